// The script and call record of the fake U-key middleware (fake_sof.cpp), shared by the
// fake and the tests that drive it. The tests reach the fake's copy through dlopen of the
// file the table loaded and the hooks at the end.
#ifndef DVSECDOC_TESTS_FAKES_FAKE_SOF_H_
#define DVSECDOC_TESTS_FAKES_FAKE_SOF_H_

// How the fake misreports an output length on a scripted call.
enum FakeSofLie : int {
  kFakeSofTruthful = 0,
  kFakeSofZero = 1,      // 0
  kFakeSofNegative = 2,  // -1
  kFakeSofLonger = 3,    // one byte more than the buffer the caller gave (or huge on a query)
};

// What the fake answers. Every "result" is the answer of that entry point (0 success); call
// numbers count the entry point's calls from 1 since the last FakeSofClearCalls (0: never).
struct FakeSofScript {
  int initialize_result = 0;
  int set_method_result = 0;
  int user_list_result = 0;
  int user_count = 1;            // users the list reports
  bool entries_missing = false;  // the count without entries
  bool cert_id_missing = false;  // entries whose identifier is null
  int retry_result = 0;
  int retries = 3;             // tries left that SOF_GetPinRetryCount reports
  int export_result = 0;       // answer of the first (length) export call
  int export_fill_result = 0;  // answer of the second export call
  FakeSofLie export_query_lie = kFakeSofTruthful;
  FakeSofLie export_fill_lie = kFakeSofTruthful;
  int validate_result = 0;
  int login_result = 0;
  int random_result = 0;
  int random_fill = -1;  // 0 to 255: GenRandom gives bytes of this value instead of random ones
  int encrypt_fail_call = 0;  // that call answers 9
  int encrypt_lie_call = 0;
  FakeSofLie encrypt_lie = kFakeSofTruthful;
  int decrypt_fail_call = 0;
  int decrypt_lie_call = 0;
  FakeSofLie decrypt_lie = kFakeSofTruthful;
  // Names an entry point ("GetUserListEx", "Login", ...) whose next call first delivers one
  // device event on the calling thread, as a middleware that reports changes synchronously
  // may; cleared when it fires.
  char event_inside[24] = {0};
  // Names an entry point ("GetUserListEx", "Login", "SymEncryptData", ...) whose next call,
  // once it has left the middleware's lock, has a thread of the middleware's take that lock
  // and, holding it, deliver one device event; the call returns once that thread holds the
  // lock, so the caller's next entry point waits until the delivery has ended. Cleared when it
  // fires.
  char event_thread_after[24] = {0};
};

// The certificate the fake exports for every user.
inline constexpr char kFakeSofCertificate[] = "FAKE-SOF-USER-CERTIFICATE";

extern "C" {
// The fake's script, changed in place by the tests.
using FakeSofControlFn = FakeSofScript* (*)();
// One line per call into the fake, such as "Login app=ok cert=CERT-0 pin=1234\n".
using FakeSofCallsFn = const char* (*)();
// Forgets the calls recorded so far and starts the call numbers of the script afresh.
using FakeSofClearCallsFn = void (*)();
// Delivers a device event to the callback SOF_InitializeEx registered (nothing without).
using FakeSofFireEventFn = void (*)(int event);
// User lists handed out and not yet released.
using FakeSofListsHeldFn = int (*)();
// Waits until every event delivered on a thread of the fake's own has been delivered.
using FakeSofAwaitEventsFn = void (*)();
}

#endif  // DVSECDOC_TESTS_FAKES_FAKE_SOF_H_
