// Helpers shared by the compound-file tests: building files in memory, reading streams
// back, and a structural check of written images (tree shape, colours, sector use).
#ifndef DVSECDOC_TESTS_PLATFORM_CFB_CFB_TEST_UTIL_H_
#define DVSECDOC_TESTS_PLATFORM_CFB_CFB_TEST_UTIL_H_

#include <cstdint>
#include <string>
#include <vector>

#include "dvsecdoc/com.h"
#include "memory_lock_bytes.h"
#include "platform/com_ptr.h"

namespace dvtest {

constexpr DWORD kCreateRW = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;  // 0x1012
constexpr DWORD kOpenRead = STGM_READ | STGM_SHARE_EXCLUSIVE;                     // 0x10
constexpr DWORD kOpenTransactedRead = STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READ;

// Deterministic bytes for stream contents.
std::string Pattern(size_t size, uint32_t seed);

// Writes `data` as a new stream `name` in `parent`.
HRESULT PutStream(IStorage* parent, const std::u16string& name, const std::string& data);
// Reads the whole stream `name` of `parent`.
HRESULT GetStream(IStorage* parent, const std::u16string& name, std::string* data);

// Creates a new compound file on memory lock bytes; *lb receives the lock bytes.
dv::ComPtr<IStorage> NewMemoryStorage(dv::ComPtr<MemoryLockBytes>* lb);
// Opens a compound file image held in memory.
HRESULT OpenImage(const std::string& image, DWORD mode, dv::ComPtr<IStorage>* root);

// Checks a version-3 image the engine wrote: header counts, every directory tree a binary
// search tree in name order and a valid red-black tree, every sector either free, a table
// sector or in exactly one chain, every chain the length its size needs. Returns "" when
// sound, else what is wrong.
std::string CheckImage(const std::string& image);

// Runs argv (no shell) and returns its standard output; *status gets the exit status, -1
// when the program did not exit normally.
std::string RunTool(const std::vector<std::string>& argv, int* status);
// The path of a script under tests/platform/cfb/crosscheck/.
std::string CrosscheckScript(const std::string& name);

}  // namespace dvtest

#endif  // DVSECDOC_TESTS_PLATFORM_CFB_CFB_TEST_UTIL_H_
