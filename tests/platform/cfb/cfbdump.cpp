// cfbdump FILE: prints every element below the root of a compound file as
// PATH<TAB>KIND<TAB>SIZE<TAB>SHA256, sorted by PATH; exits 1 with one line on standard
// error when the engine refuses the file.
#include <cstdio>
#include <string>

#include "tree_dump.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: cfbdump FILE\n");
    return 2;
  }
  std::string text;
  HRESULT hr = dvtest::DumpFile(argv[1], &text);
  if (FAILED(hr)) {
    std::fprintf(stderr, "cfbdump: %s: refused (0x%08X)\n", argv[1], static_cast<unsigned>(hr));
    return 1;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}
