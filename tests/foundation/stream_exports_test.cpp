/*
 * Checks the exported functions that create and release streams, and the helpers that load a
 * library and look up its entry points. Streams are made in memory, from a buffer or on a file,
 * then written and read back through IStream. Refused calls are checked for their result code and,
 * where an output is given, for leaving it untouched. A stream handed out carries a reference that
 * the test gives back through DVReleaseStream or through a ComPtr that adopts it.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <string>

#include "dvsecdoc/streams.h"
#include "foundation/dyn_library.h"
#include "platform/com_ptr.h"
#include "platform/module.h"
#include "support/test_support.h"

namespace {

using dv::ComPtr;
using dvtest::U16;

// Rewinds first, so the result does not depend on the current position, and stops at a read of
// zero bytes. The position is then at the end, so a following write appends.
std::string ReadAll(IStream* stream) {
  EXPECT_HR_OK(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr));
  std::string out;
  char buffer[256];
  for (;;) {
    ULONG got = 0;
    EXPECT_HR_OK(stream->Read(buffer, sizeof(buffer), &got));
    if (got == 0) return out;
    out.append(buffer, got);
  }
}

TEST(StreamExportsTest, FastStreamSpecial) {
  EXPECT_EQ(SDK_INVALID_ARGUMENT, DVCreateFastStreamSpecial(nullptr));
  IStream* stream = nullptr;
  ASSERT_EQ(SDK_SUCCESS, DVCreateFastStreamSpecial(&stream));
  ASSERT_NE(nullptr, stream);
  ASSERT_HR_OK(stream->Write("abc", 3, nullptr));
  EXPECT_EQ("abc", ReadAll(stream));
  DVReleaseStream(stream);
  DVReleaseStream(nullptr);
}

TEST(StreamExportsTest, StreamOnBufferHoldsACopy) {
  char buffer[] = "payload";
  IStream* raw = nullptr;
  ASSERT_EQ(SDK_SUCCESS, DVCreateStreamOnBuffer(buffer, 7, &raw));
  // Attach takes over the reference the call returned without adding one, so the stream is
  // released once.
  ComPtr<IStream> stream = ComPtr<IStream>::Attach(raw);
  // Changing the source after the call shows whether the stream reads its own copy.
  buffer[0] = 'X';
  EXPECT_EQ("payload", ReadAll(stream.Get()));
  ASSERT_HR_OK(stream->Write("++", 2, nullptr));
  EXPECT_EQ("payload++", ReadAll(stream.Get()));

  ASSERT_EQ(SDK_SUCCESS, DVCreateStreamOnBuffer(buffer, 0, &raw));
  ComPtr<IStream> empty = ComPtr<IStream>::Attach(raw);
  EXPECT_EQ("", ReadAll(empty.Get()));
}

TEST(StreamExportsTest, StreamOnBufferRefusesBadArguments) {
  const char buffer[] = "x";
  IStream* raw = nullptr;
  // Cut to 32 bits, (1 << 32) + 1 would become 1, a length this buffer could satisfy, so the full
  // 64-bit value has to be checked.
  const struct {
    const void* buffer;
    int64_t length;
    IStream** out;
  } cases[] = {
      {nullptr, 1, &raw},
      {buffer, 1, nullptr},
      {buffer, -1, &raw},
      {buffer, 1LL << 32, &raw},
      {buffer, (1LL << 32) + 1, &raw},  // no use of the low 32 bits
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SDK_INVALID_ARGUMENT, DVCreateStreamOnBuffer(c.buffer, c.length, c.out));
  }
  EXPECT_EQ(nullptr, raw);
}

TEST(StreamExportsTest, StreamOnFileCreatesOrOpensWithoutTruncating) {
  dvtest::TempDir dir;
  const std::u16string path = U16(dir.File("new.bin"));
  IStream* raw = nullptr;
  ASSERT_EQ(SDK_SUCCESS, DVCreateStreamOnFile(path.c_str(), &raw));
  ASSERT_HR_OK(raw->Write("0123456789", 10, nullptr));
  DVReleaseStream(raw);
  EXPECT_EQ("0123456789", dvtest::ReadFile(dir.File("new.bin")));

  ASSERT_EQ(SDK_SUCCESS, DVCreateStreamOnFile(path.c_str(), &raw));
  // A reopened stream starts at position 0, so two bytes are replaced and the other eight show
  // that nothing was truncated.
  ASSERT_HR_OK(raw->Write("ab", 2, nullptr));
  DVReleaseStream(raw);
  EXPECT_EQ("ab23456789", dvtest::ReadFile(dir.File("new.bin")));
}

TEST(StreamExportsTest, StreamOnFileFailures) {
  dvtest::TempDir dir;
  IStream* raw = nullptr;
  EXPECT_EQ(SDK_INVALID_ARGUMENT, DVCreateStreamOnFile(nullptr, &raw));
  EXPECT_EQ(SDK_INVALID_ARGUMENT, DVCreateStreamOnFile(u"x", nullptr));
  // The path exists but is a folder, so opening it for writing fails even though its parent is
  // usable.
  ASSERT_EQ(0, mkdir(dir.File("folder").c_str(), 0700));
  EXPECT_EQ(SDK_STREAM_FAILED, DVCreateStreamOnFile(U16(dir.File("folder")).c_str(), &raw));
  EXPECT_EQ(SDK_STREAM_FAILED,
            DVCreateStreamOnFile(U16(dir.File("no/such/folder/f")).c_str(), &raw));
  EXPECT_EQ(nullptr, raw);
}

TEST(DynLibraryTest, LoadsByPathOnlyAndResolvesNames) {
  // Finds the C library through the address of one of its functions, which avoids assuming where
  // the system keeps it.
  const std::string libc = dv::ModulePathOfAddress(reinterpret_cast<void*>(&fopen));
  ASSERT_NE(std::string::npos, libc.find('/'));
  HMODULE module = DynLoadLibrary(U16(libc).c_str());
  ASSERT_NE(nullptr, module);
  // Starts non-null, so the failed lookup further down has to clear it. The address is delivered
  // twice, as return value and through this output.
  void* out = &out;
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "fopen"), DynGetProcAddress(module, "fopen", &out));
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "fopen"), out);
  EXPECT_EQ(nullptr, DynGetProcAddress(module, "no_such_entry_point", &out));
  EXPECT_EQ(nullptr, out);
  DynFreeLibrary(module);
  DynFreeLibrary(nullptr);

  // A bare name is never looked up on the loader's search path.
  const std::string bare = libc.substr(libc.rfind('/') + 1);
  EXPECT_EQ(nullptr, DynLoadLibrary(U16(bare).c_str()));
  EXPECT_EQ(nullptr, DynLoadLibrary(nullptr));
}

}  // namespace
