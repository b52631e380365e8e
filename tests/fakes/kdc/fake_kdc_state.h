// The script and the record of the fake key-distribution SDK (fake_kdc_sdk.cpp), reached
// by the tests through its extra export "FakeKdc_State".
#ifndef DVSECDOC_TESTS_FAKES_KDC_FAKE_KDC_STATE_H_
#define DVSECDOC_TESTS_FAKES_KDC_FAKE_KDC_STATE_H_

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

// How one handed-out buffer is spoilt.
enum class FakeBufferFault {
  kNone,
  kNoBuffer,    // no buffer at all (the out pointer stays null)
  kNullData,    // the record's data address is null
  kNullLength,  // the record's length address is null
  kNullBytes,   // the data pointer is null, the length is not 0
  kHugeLength,  // the length says far more than the bytes
};

// One callback registration of the status monitors.
using FakeStatusCallback = int (*)(int* status, void* context);

struct FakeKdcState {
  // Codes: each call takes the front of its queue; an empty queue answers 0.
  std::deque<int> verify_pin_codes;
  std::deque<int> challenge_codes;
  std::deque<int> init_codes;
  std::deque<int> release_offline_codes;
  std::deque<int> encrypt_codes;
  std::deque<int> decrypt_codes;
  std::deque<int> export_codes;

  // Contents. The cipher is "FKDC" + the data unless `cipher` is set; decryption gives
  // the data after those four bytes unless `plain` is set.
  std::string challenge = "{\"challenge\":\"challenge-1\",\"index\":\"index-1\"}";
  std::string key = "fake-key-1";
  bool cipher_set = false;
  std::string cipher;
  bool plain_set = false;
  std::string plain;
  std::string exported = "exported-keys";
  bool export_length_set = false;  // reports `export_length` instead of the written length
  int export_length = 0;

  FakeBufferFault challenge_fault = FakeBufferFault::kNone;
  FakeBufferFault cipher_fault = FakeBufferFault::kNone;
  FakeBufferFault key_fault = FakeBufferFault::kNone;
  FakeBufferFault plain_fault = FakeBufferFault::kNone;

  // Record.
  std::vector<std::string> calls;           // entry names without the prefix, in call order
  std::map<std::string, std::string> last;  // last argument texts: "pin", "token",
                                            // "answer", "index", "user", "session", "key",
                                            // "data", "chip"
  int outstanding_buffers = 0;              // handed out and not yet freed
  int bad_frees = 0;                        // frees of a buffer not handed out (or freed twice)
  FakeStatusCallback service_callback = nullptr;
  void* service_context = nullptr;
  FakeStatusCallback ukey_callback = nullptr;
  void* ukey_context = nullptr;

  int Count(const std::string& name) const {
    int n = 0;
    for (const std::string& call : calls) n += call == name;
    return n;
  }
};

#endif  // DVSECDOC_TESTS_FAKES_KDC_FAKE_KDC_STATE_H_
