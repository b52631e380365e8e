// Lists a compound file the way cfbdump prints it: one line per element below the root,
// PATH<TAB>KIND<TAB>SIZE<TAB>SHA256, sorted by the bytes of PATH.
#ifndef DVSECDOC_TESTS_PLATFORM_CFB_TREE_DUMP_H_
#define DVSECDOC_TESTS_PLATFORM_CFB_TREE_DUMP_H_

#include <string>
#include <vector>

#include "dvsecdoc/com.h"

namespace dvtest {

// Escapes a UTF-8 element path: control characters become \xNN.
std::string EscapePath(const std::string& utf8);
// Lowercase hexadecimal SHA-256 of `bytes`.
std::string Sha256Hex(const std::string& bytes);

// Walks `root` and returns the sorted lines (each ending in '\n'); reads every stream.
HRESULT DumpTree(IStorage* root, std::vector<std::string>* lines);
// Opens `path` read-only (transacted, deny none) and dumps it.
HRESULT DumpFile(const std::string& path, std::string* text);

}  // namespace dvtest

#endif  // DVSECDOC_TESTS_PLATFORM_CFB_TREE_DUMP_H_
