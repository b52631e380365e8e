// A crypto plug-in for the tests of the plug-in host. Its cipher XORs each byte with the
// key and IV bytes at that position; it records every call it receives, and a test drives
// its behaviour through the extra exports below (found with dlsym on the same file).
// Built several times with other identify texts and kinds (FAKE_IDENTIFY, FAKE_KINDS).
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "dvsecdoc/crypto_plugin.h"

namespace {

// Behaviour bits set by FakeCryptoPluginSetBehaviour.
enum Behaviour : int {
  kBufferAll = 1,  // Update reports 0; Final hands out all, padded to 16 when encrypting
  kFailFinal = 2,
  kFailUpdate = 4,
  kCreateNull = 8,
  kCreateSameObject = 16,
  kGetKeyEmpty = 32,  // GetKey answers true with no bytes
  kGetKeyInvalidUtf8 = 64,
  kGetKeyWithNul = 128,
  kFailSetUsage = 256,
  kNullIdentify = 512,
};

// These three globals are shared by every cipher and factory in the loaded library. The log and
// the destroy count only grow, so a test that needs a difference must note the earlier value.
int g_behaviour = 0;
std::string g_log;
int g_destroyed = 0;

void Log(const std::string& line) { g_log += line + "\n"; }

// Control sets the key, IV and direction; Update puts transformed bytes in held_; Update or Final
// moves them to ready_ and reports the size; GetOutput copies them to a buffer the caller has
// sized from that report.
class FakeCipher : public IDVCryptoInterface {
 public:
  bool Control(int id, CryptoControlValue* value) override {
    char line[96];
    if (value && value->tag == CryptoControlValue::kBytes) {
      std::snprintf(line, sizeof(line), "Control %d bytes %zu", id, value->bytes.size());
    } else if (value) {
      std::snprintf(line, sizeof(line), "Control %d int %d", id, value->integer);
    } else {
      std::snprintf(line, sizeof(line), "Control %d none", id);
    }
    Log(line);
    switch (static_cast<CryptoControlId>(id)) {
      case CryptoControlId::SetKey:
        // SetKey, SetIv and GetKey use value directly and so need a non-null one; the other ids
        // act without it.
        key_ = value->bytes;
        return true;
      case CryptoControlId::SetIv:
        iv_ = value->bytes;
        return true;
      case CryptoControlId::Encrypt:
      case CryptoControlId::Decrypt:
        // Starting a direction rewinds the position and drops pending input but keeps the key and
        // IV, so a second pass uses the same byte sequence.
        encrypt_ = id == static_cast<int>(CryptoControlId::Encrypt);
        position_ = 0;
        held_.clear();
        return true;
      case CryptoControlId::GenerateKey:
        return true;
      case CryptoControlId::GetKey:
        // Leaves value->bytes as the caller passed it. This bit is tested first and wins over the
        // other two GetKey bits.
        if (g_behaviour & kGetKeyEmpty) return true;
        if (g_behaviour & kGetKeyInvalidUtf8) {
          // 0xC3 opens a two-byte sequence, but 0x28 is not a continuation byte.
          value->bytes.assign({0xC3, 0x28, 'a'});
        } else if (g_behaviour & kGetKeyWithNul) {
          value->bytes.assign({'a', 0, 'b'});
        } else {
          const char key[] = "plugin-key-0123456789";
          value->bytes.assign(key, key + std::strlen(key));
        }
        return true;
      case CryptoControlId::SetMode:
        return true;
      case CryptoControlId::SetUsage:
        return (g_behaviour & kFailSetUsage) == 0;
    }
    return false;
  }

  bool Update(const uint8_t* input, int length, int* outLength) override {
    Log("Update " + std::to_string(length));
    if (g_behaviour & kFailUpdate) return false;
    for (int i = 0; i < length; ++i) held_.push_back(Transform(input[i]));
    if (g_behaviour & kBufferAll) {
      *outLength = 0;
    } else {
      // The swap leaves the previous ready_ content in held_, so it must be cleared. Output not
      // fetched before the next Update is lost.
      ready_.swap(held_);
      held_.clear();
      *outLength = static_cast<int>(ready_.size());
    }
    return true;
  }

  bool Final(int* outLength) override {
    Log("Final");
    if (g_behaviour & kFailFinal) return false;
    ready_.swap(held_);
    held_.clear();
    if (g_behaviour & kBufferAll) {
      if (encrypt_) {
        // Always between 1 and 16: 13 bytes gain 3, and a full 16 gain another 16.
        const size_t pad = 16 - ready_.size() % 16;
        ready_.insert(ready_.end(), pad, static_cast<uint8_t>(pad));
      } else if (!ready_.empty()) {
        const size_t pad = ready_.back();
        // These bounds keep the subtraction below from wrapping around.
        if (pad == 0 || pad > 16 || pad > ready_.size()) return false;
        ready_.resize(ready_.size() - pad);
      }
    }
    *outLength = static_cast<int>(ready_.size());
    return true;
  }

  bool GetOutput(uint8_t* output) override {
    Log("GetOutput " + std::to_string(ready_.size()));
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!ready_.empty()) std::memcpy(output, ready_.data(), ready_.size());
    ready_.clear();
    return true;
  }

 private:
  // The position runs on across Update calls, so splitting the input differently does not change
  // the result. XOR undoes itself: with no key or IV, 0x41 becomes 0x1B and 0x1B becomes 0x41
  // again.
  uint8_t Transform(uint8_t byte) {
    uint8_t k = key_.empty() ? 0 : key_[position_ % key_.size()];
    uint8_t v = iv_.empty() ? 0 : iv_[position_ % iv_.size()];
    ++position_;
    return static_cast<uint8_t>(byte ^ k ^ v ^ 0x5A);
  }

  std::vector<uint8_t> key_, iv_, held_, ready_;
  size_t position_ = 0;
  bool encrypt_ = true;
};

class FakeFactory : public IDVCryptoInterfaceFactory {
 public:
  bool Supports(int kind) override {
    Log("Supports " + std::to_string(kind));
    // FAKE_KINDS is pasted between the braces, so the build can supply a comma-separated list.
    const std::set<int> kinds = {FAKE_KINDS};
    return kinds.count(kind) != 0;
  }
  const char* GetIdentify() override {
    return (g_behaviour & kNullIdentify) ? nullptr : FAKE_IDENTIFY;
  }
  IDVCryptoInterface* Create(int kind) override {
    Log("Create " + std::to_string(kind));
    if (g_behaviour & kCreateNull) return nullptr;
    // Every caller gets the same cipher, so key, position and pending bytes carry over between
    // them.
    if (g_behaviour & kCreateSameObject) return &shared_;
    return new FakeCipher();
  }
  void Destroy(IDVCryptoInterface* object) override {
    Log("Destroy");
    ++g_destroyed;
    // The shared cipher is a member of the factory and must not be deleted, though its Destroy is
    // still counted.
    if (object != &shared_) delete object;
  }

 private:
  FakeCipher shared_;
};

}  // namespace

#ifndef FAKE_NO_FACTORY
// FAKE_NO_FACTORY removes this symbol altogether, while FAKE_NULL_FACTORY keeps it and answers
// null, giving a host two different load failures.
extern "C" __attribute__((visibility("default"))) IDVCryptoInterfaceFactory*
CryptoInterfaceFatoryInstance() {
#ifdef FAKE_NULL_FACTORY
  return nullptr;
#else
  static FakeFactory factory;
  return &factory;
#endif
}
#endif

// Replaces the whole set of bits; 0 restores normal behaviour.
extern "C" __attribute__((visibility("default"))) void FakeCryptoPluginSetBehaviour(int bits) {
  g_behaviour = bits;
}
// The pointer leads into g_log and may dangle after the next logged call, so copy the text first.
extern "C" __attribute__((visibility("default"))) const char* FakeCryptoPluginLog() {
  return g_log.c_str();
}
extern "C" __attribute__((visibility("default"))) int FakeCryptoPluginDestroyCount() {
  return g_destroyed;
}
