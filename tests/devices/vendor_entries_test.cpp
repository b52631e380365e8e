#include "devices/vendor_entries.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

constexpr char kMissing[] = "dv_vendor_entries_test_no_such_entry";

// Stands in for a slot that resolution must not reach.
int untouched_marker = 0;
void* const kUntouched = &untouched_marker;

// Resolves against the program's own global scope, where the C library's names are found.
class VendorEntriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = dlopen(nullptr, RTLD_NOW);
    ASSERT_NE(nullptr, module_);
  }
  void TearDown() override {
    if (module_) dlclose(module_);
  }
  void* Address(const char* name) { return dlsym(module_, name); }

  HMODULE module_ = nullptr;
};

TEST_F(VendorEntriesTest, AllNamesResolveInTheirSlots) {
  void* first = kUntouched;
  void* second = kUntouched;
  const VendorEntry entries[] = {{"strlen", &first}, {"memcpy", nullptr}, {"memcmp", &second}};
  EXPECT_TRUE(ResolveVendorEntries(module_, entries));
  EXPECT_EQ(Address("strlen"), first);
  EXPECT_EQ(Address("memcmp"), second);
}

// The first missing name ends resolution: what comes before it is resolved, its own slot is
// cleared, and nothing after it is looked up.
TEST_F(VendorEntriesTest, StopsAtTheFirstMissingName) {
  struct Case {
    int missing_at;
  } const cases[] = {{0}, {1}, {2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing_at);
    void* slots[3] = {kUntouched, kUntouched, kUntouched};
    const char* names[3] = {"strlen", "memcpy", "memcmp"};
    names[c.missing_at] = kMissing;
    const VendorEntry entries[] = {
        {names[0], &slots[0]}, {names[1], &slots[1]}, {names[2], &slots[2]}};
    EXPECT_FALSE(ResolveVendorEntries(module_, entries));
    for (int i = 0; i < 3; ++i) {
      void* const expected = i < c.missing_at    ? Address(names[i])
                             : i == c.missing_at ? nullptr
                                                 : kUntouched;
      EXPECT_EQ(expected, slots[i]) << "slot " << i;
    }
  }
}

TEST_F(VendorEntriesTest, AMissingNameWithoutSlotStillLeavesTheTableNotReady) {
  void* last = kUntouched;
  const VendorEntry entries[] = {{"strlen", nullptr}, {kMissing, nullptr}, {"memcpy", &last}};
  EXPECT_FALSE(ResolveVendorEntries(module_, entries));
  EXPECT_EQ(kUntouched, last);
}

TEST_F(VendorEntriesTest, NoModuleIsNotReady) {
  void* slot = kUntouched;
  const VendorEntry entries[] = {{"strlen", &slot}};
  EXPECT_FALSE(ResolveVendorEntries(nullptr, entries));
  EXPECT_EQ(kUntouched, slot);
}

int calls = 0;
int Add(int a, int b) {
  ++calls;
  return a + b;
}
using AddFn = int (*)(int, int);

TEST(CallVendorEntryTest, CallsOnlyWhenReady) {
  calls = 0;
  void* add = reinterpret_cast<void*>(&Add);
  EXPECT_EQ(-1, CallVendorEntry<AddFn>(false, add, -1, 2, 3));
  EXPECT_EQ(0, CallVendorEntry<AddFn>(false, nullptr, 0, 2, 3));
  EXPECT_EQ(0, calls);
  EXPECT_EQ(5, CallVendorEntry<AddFn>(true, add, -1, 2, 3));
  EXPECT_EQ(1, calls);
}

}  // namespace
