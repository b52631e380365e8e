// A stand-in for the key-distribution SDK, for tests only: it exports the 24 entry names
// and answers from the script in FakeKdcState (kdc/fake_kdc_state.h). It encrypts nothing:
// the "cipher" is the data behind a four-byte tag. Built without one name (FAKE_KDC_OMIT =
// its position) to test a library that lacks it.
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "kdc/fake_kdc_state.h"

// Gives a function an unmangled C name and keeps it exported even when the library is built with
// hidden visibility, so it can be found by plain name.
#define FAKE_KDC_API extern "C" __attribute__((visibility("default")))
#ifndef FAKE_KDC_OMIT
// Zero matches none of the guards below, which test for 1, 2, 5 and 24, so a default build keeps
// every entry.
#define FAKE_KDC_OMIT 0
#endif

// Both fields hold addresses of variables, not the values themselves. A reader follows data to the
// byte pointer and length to the count, so either level can be null independently.
struct KdcBuffer {
  uint8_t** data;
  uint32_t* length;
};

namespace {

constexpr char kTag[] = "FKDC";

// One handed-out buffer: the record and what it points at.
struct Held {
  // The record points at the data and length fields next to it, so a Held must stay at one address
  // for as long as the record is in use.
  KdcBuffer record;
  uint8_t* data;
  uint32_t length;
  std::string bytes;
};

FakeKdcState& State() {
  static FakeKdcState state;
  return state;
}

// Owns the buffers that are still handed out; erasing an entry frees the record together with its
// bytes.
std::set<std::unique_ptr<Held>>& Buffers() {
  static std::set<std::unique_ptr<Held>> buffers;
  return buffers;
}

// A queue of {5, 0} answers 5, then 0, and goes on answering 0 once it is empty.
int Next(std::deque<int>* codes) {
  if (codes->empty()) return 0;
  const int code = codes->front();
  codes->pop_front();
  return code;
}

// With kNoBuffer, *out keeps the caller's value and nothing is counted as outstanding.
void HandOut(const std::string& bytes, FakeBufferFault fault, KdcBuffer** out) {
  if (fault == FakeBufferFault::kNoBuffer) return;
  auto held = std::make_unique<Held>();
  held->bytes = bytes;
  // The address is taken from the stored copy, not from the argument, which may be gone when the
  // caller reads the buffer.
  held->data = reinterpret_cast<uint8_t*>(&held->bytes[0]);
  held->length = static_cast<uint32_t>(bytes.size());
  held->record.data = &held->data;
  held->record.length = &held->length;
  // The faults overwrite a complete record, each at one level: kNullData removes the outer
  // address, while kNullBytes keeps it and nulls the pointer it leads to.
  if (fault == FakeBufferFault::kNullData) held->record.data = nullptr;
  if (fault == FakeBufferFault::kNullLength) held->record.length = nullptr;
  if (fault == FakeBufferFault::kNullBytes) held->data = nullptr;
  if (fault == FakeBufferFault::kHugeLength) held->length = 0xFFFFFFF0u;
  *out = &held->record;
  // Moving the unique_ptr passes on ownership only; the Held stays where it is, so the address
  // already given to the caller remains valid.
  Buffers().insert(std::move(held));
  ++State().outstanding_buffers;
}

// Constructing a std::string from null is undefined, and the marker lets a test tell a null
// argument from an empty one.
std::string Text(const char* text) { return text ? text : "<null>"; }

}  // namespace

FAKE_KDC_API FakeKdcState* FakeKdc_State() { return &State(); }

#if FAKE_KDC_OMIT != 1
// The callback and context are only stored; a test fires them itself through the state. A second
// registration replaces the first.
FAKE_KDC_API int XdjaKdc_RegUKeyStatusRealTimeMonitor(FakeStatusCallback callback, void* context) {
  State().calls.push_back("RegUKeyStatusRealTimeMonitor");
  State().ukey_callback = callback;
  State().ukey_context = context;
  return 0;
}
#endif

#if FAKE_KDC_OMIT != 2
FAKE_KDC_API int XdjaKdc_UnRegUKeyStatusRealTimeMonitor() {
  State().calls.push_back("UnRegUKeyStatusRealTimeMonitor");
  return 0;
}
#endif

FAKE_KDC_API int XdjaKdc_RegSrvStatusRealTimeMonitor(FakeStatusCallback callback, void* context) {
  State().calls.push_back("RegSrvStatusRealTimeMonitor");
  State().service_callback = callback;
  State().service_context = context;
  return 0;
}

FAKE_KDC_API int XdjaKdc_UnRegSrvStatusRealTimeMonitor() {
  State().calls.push_back("UnRegSrvStatusRealTimeMonitor");
  return 0;
}

#if FAKE_KDC_OMIT != 5
FAKE_KDC_API int XdjaKdc_FreeBuffer(KdcBuffer* buffer) {
  State().calls.push_back("FreeBuffer");
  for (auto it = Buffers().begin(); it != Buffers().end(); ++it) {
    // Compares addresses without reading through the argument, so a stale or null pointer just
    // fails to match and ends up in bad_frees.
    if (&(*it)->record == buffer) {
      Buffers().erase(it);
      --State().outstanding_buffers;
      return 0;
    }
  }
  ++State().bad_frees;
  return -1;
}
#endif

FAKE_KDC_API int XdjaKdc_VerifyPIN(const char* pin, int length, int* out) {
  State().calls.push_back("VerifyPIN");
  State().last["pin"] = pin && length >= 0 ? std::string(pin, length) : "<bad>";
  // Written whatever code is scripted, so callers have to judge by the return value.
  if (out) *out = 1;
  return Next(&State().verify_pin_codes);
}

FAKE_KDC_API int XdjaKdc_GetChallenge(int flag, const char* token, KdcBuffer** out) {
  State().calls.push_back("GetChallenge");
  State().last["token"] = Text(token);
  State().last["flag"] = std::to_string(flag);
  const int code = Next(&State().challenge_codes);
  // A scripted failure hands out nothing and leaves *out as it was, so there is nothing to free.
  if (code == 0) HandOut(State().challenge, State().challenge_fault, out);
  return code;
}

FAKE_KDC_API int XdjaKdc_InitSDK(const char* answer, const char* index, const char* user,
                                 int* out) {
  State().calls.push_back("InitSDK");
  State().last["answer"] = Text(answer);
  State().last["index"] = Text(index);
  State().last["user"] = Text(user);
  if (out) *out = 1;
  return Next(&State().init_codes);
}

FAKE_KDC_API int XdjaKdc_Release() {
  State().calls.push_back("Release");
  return 0;
}

// The name is pasted into the exported symbol and also turned into the recorded text, so the two
// cannot drift apart.
#define FAKE_KDC_UNUSED(name)         \
  FAKE_KDC_API int XdjaKdc_##name() { \
    State().calls.push_back(#name);   \
    return 0;                         \
  }

FAKE_KDC_UNUSED(Refresh)

FAKE_KDC_API int XdjaKdc_EncryptData_Ex(const char* session, const uint8_t* data, int length,
                                        KdcBuffer** cipher, KdcBuffer** key) {
  State().calls.push_back("EncryptData_Ex");
  State().last["session"] = Text(session);
  State().last["data"] = std::string(reinterpret_cast<const char*>(data), length);
  // One code covers both outputs: on failure neither the cipher nor the key is handed out.
  const int code = Next(&State().encrypt_codes);
  if (code != 0) return code;
  // Data "ab" becomes the six bytes "FKDCab".
  HandOut(State().cipher_set ? State().cipher : kTag + State().last["data"], State().cipher_fault,
          cipher);
  // The key is a second buffer with its own fault, so a successful call without faults raises
  // outstanding_buffers by two.
  HandOut(State().key, State().key_fault, key);
  return 0;
}

FAKE_KDC_API int XdjaKdc_DecryptData_Ex(const char* session, const char* key, int key_length,
                                        const uint8_t* data, int length, KdcBuffer** plain) {
  State().calls.push_back("DecryptData_Ex");
  State().last["session"] = Text(session);
  State().last["key"] = key && key_length >= 0 ? std::string(key, key_length) : "<bad>";
  const std::string cipher(reinterpret_cast<const char*>(data), length);
  State().last["data"] = cipher;
  const int code = Next(&State().decrypt_codes);
  if (code != 0) return code;
  // substr throws when it starts past the end, hence the limit: "FKDCab" gives "ab", and a
  // three-byte input gives an empty text.
  HandOut(State().plain_set ? State().plain : cipher.substr(cipher.size() < 4 ? cipher.size() : 4),
          State().plain_fault, plain);
  return 0;
}

FAKE_KDC_UNUSED(ClearCacheData)
FAKE_KDC_UNUSED(CacheSessionKey)
FAKE_KDC_UNUSED(InitSDK_OffLine)

FAKE_KDC_API int XdjaKdc_Release_OffLine() {
  State().calls.push_back("Release_OffLine");
  return Next(&State().release_offline_codes);
}

FAKE_KDC_UNUSED(EncryptData_OffLine_Ex)
FAKE_KDC_UNUSED(DecryptData_OffLine_Ex)
FAKE_KDC_UNUSED(EncryptFile_Ex)
FAKE_KDC_UNUSED(DecryptFile_Ex)
FAKE_KDC_UNUSED(EncryptFile_OffLine_Ex)
FAKE_KDC_UNUSED(DecryptFile_OffLine_Ex)

FAKE_KDC_API int XdjaKdc_ExportKey(const char* session, const char* chip, char* buffer,
                                   int* length) {
  State().calls.push_back("ExportKey");
  State().last["session"] = Text(session);
  State().last["chip"] = Text(chip);
  State().last["size"] = length ? std::to_string(*length) : "<null>";
  const int code = Next(&State().export_codes);
  // On entry *length is the room in the buffer, on return the reported count. Without either
  // pointer, a successful code is returned and nothing is written.
  if (code != 0 || !buffer || !length) return code;
  const std::string& text = State().exported;
  const int written =
      static_cast<int>(text.size()) < *length ? static_cast<int>(text.size()) : *length;
  // The default text has 13 bytes, so a capacity of 8 receives the first 8, with no terminator
  // added.
  std::memcpy(buffer, text.data(), written);
  *length = State().export_length_set ? State().export_length : written;
  return 0;
}

#if FAKE_KDC_OMIT != 24
FAKE_KDC_UNUSED(ImportKey_OffLine)
#endif
