/*
 * Checks a rights set, DVRights, and its entries, DVUserRight, mostly through their interfaces.
 * Table cases cover a single set: an act step changes a new set and a check step reads back what
 * it left. The later tests cover what passes between objects: cloning, merging, the pointer from
 * an entry back to its set, and interface queries. The dirty flags and that back pointer are the
 * state to watch, since adding an entry leaves the flags alone while setting, removing and
 * clearing raise bit 1.
 */
#include "container/rights.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/test_support.h"

namespace {

typedef dv::ComPtr<DVRights> Rights;
typedef dv::ComPtr<IXUserRight> Right;

Rights NewRights() { return Rights::Attach(DVRights::Create()); }

// Starts from -1 so that a call which fails or leaves its output unwritten cannot pass for an
// empty set.
int32_t Count(IXRights* rights) {
  int32_t count = -1;
  EXPECT_HR_OK(rights->GetCount(&count));
  return count;
}

// Both steps get the same set. They are separate functions because a failed ASSERT leaves only the
// lambda it is in, so check still runs after an act that stopped early.
struct RightsCase {
  const char* what;
  std::function<void(DVRights*)> act;
  std::function<void(DVRights*)> check;
};

const RightsCase kCases[] = {
    {"a second add of one key fails and keeps one entry",
     [](DVRights* r) {
       ASSERT_HR_OK(r->AddUserRight(u"1234", 1, 0x01, nullptr));
       Right present;
       // The failing add still hands out the entry already present. Its mask stays 0x01, so the
       // 0x02 of the refused add is not merged in, and the caller holds a reference despite the
       // error code.
       EXPECT_HR_EQ(E_FAIL, r->AddUserRight(u"1234", 1, 0x02, present.Put()));
       ASSERT_TRUE(present);
       EXPECT_EQ(0x01, present->GetMask());
     },
     [](DVRights* r) {
       EXPECT_EQ(1, Count(r));
       EXPECT_EQ(0, r->GetDirty());
     }},
    {"the key is id then decimal type: 12/31 and 123/1 collide",
     [](DVRights* r) {
       ASSERT_HR_OK(r->AddUserRight(u"12", 31, 1, nullptr));
       // "12" + "31" and "123" + "1" both give the key "1231", so the second add counts as a
       // duplicate. The check finds the same entry through "1" + "231".
       EXPECT_HR_EQ(E_FAIL, r->AddUserRight(u"123", 1, 1, nullptr));
     },
     [](DVRights* r) {
       Right found;
       EXPECT_HR_OK(r->GetUserRight(u"1", 231, found.Put()));
       EXPECT_EQ(1, Count(r));
     }},
    {"set user right ORs a new bit in and marks the set dirty",
     [](DVRights* r) {
       ASSERT_HR_OK(r->AddUserRight(u"7", 1, 0x01, nullptr));
       ASSERT_HR_OK(r->SetUserRight(u"7", 1, 0x02, nullptr));
     },
     [](DVRights* r) {
       Right found;
       ASSERT_HR_OK(r->GetUserRight(u"7", 1, found.Put()));
       // 0x01 | 0x02 = 0x03: the bits held before survive.
       EXPECT_EQ(0x03, found->GetMask());
       EXPECT_EQ(1, r->GetDirty() & 1);
     }},
    {"set user right with bits already held changes nothing",
     [](DVRights* r) {
       ASSERT_HR_OK(r->AddUserRight(u"7", 1, 0x01, nullptr));
       // 0x01 | 0x01 equals the mask already held, so no change is recorded and the dirty flags
       // stay 0.
       ASSERT_HR_OK(r->SetUserRight(u"7", 1, 0x01, nullptr));
     },
     [](DVRights* r) {
       Right found;
       ASSERT_HR_OK(r->GetUserRight(u"7", 1, found.Put()));
       EXPECT_EQ(0x01, found->GetMask());
       EXPECT_EQ(0, r->GetDirty());
     }},
    {"set user right adds an absent entry and marks dirty",
     [](DVRights* r) {
       Right made;
       // A null id is accepted and reads back as an empty string, not as null.
       ASSERT_HR_OK(r->SetUserRight(nullptr, 2, 0x04, made.Put()));
       EXPECT_EQ(u"", std::u16string(made->GetPrincipalId()));
     },
     [](DVRights* r) {
       EXPECT_EQ(1, Count(r));
       EXPECT_EQ(1, r->GetDirty());
     }},
    {"absent keys: get and remove fail and change nothing",
     [](DVRights* r) {
       Right found;
       EXPECT_HR_EQ(E_FAIL, r->GetUserRight(u"9", 1, found.Put()));
       // Leaving out the output pointer does not alter the code: a missing key gives E_FAIL either
       // way.
       EXPECT_HR_EQ(E_FAIL, r->GetUserRight(u"9", 1, nullptr));
       EXPECT_HR_EQ(E_FAIL, r->RemoveUserRight(u"9", 1));
     },
     [](DVRights* r) {
       EXPECT_EQ(0, Count(r));
       EXPECT_EQ(0, r->GetDirty());
     }},
    {"remove takes the entry out and marks dirty",
     [](DVRights* r) {
       ASSERT_HR_OK(r->AddUserRight(u"5", 1, 1, nullptr));
       ASSERT_HR_OK(r->RemoveUserRight(u"5", 1));
     },
     [](DVRights* r) {
       EXPECT_EQ(0, Count(r));
       EXPECT_EQ(1, r->GetDirty());
     }},
    {"index checks: -1 invalid, count fails, above count invalid",
     [](DVRights* r) {
       Right out;
       // With no entries, index 0 equals the count and gives E_FAIL, while 1 lies above it and
       // gives E_INVALIDARG. After two adds the same boundary moves to index 2.
       EXPECT_HR_EQ(E_FAIL, r->GetUserRightAt(0, out.Put()));
       EXPECT_HR_EQ(E_INVALIDARG, r->GetUserRightAt(-1, out.Put()));
       EXPECT_HR_EQ(E_INVALIDARG, r->GetUserRightAt(1, out.Put()));
       ASSERT_HR_OK(r->AddUserRight(u"b", 1, 1, nullptr));
       ASSERT_HR_OK(r->AddUserRight(u"a", 1, 2, nullptr));
       ASSERT_HR_OK(r->GetUserRightAt(0, out.Put()));
       // "b" was added first, yet "a" is at 0. Positions do not follow the order of adding, so an
       // index taken before an add may name another entry after it.
       EXPECT_EQ(u"a", std::u16string(out->GetPrincipalId()));
       EXPECT_HR_EQ(E_FAIL, r->GetUserRightAt(2, out.Put()));
     },
     [](DVRights* r) { EXPECT_EQ(2, Count(r)); }},
    {"limits: none on a new entry, one set is enough",
     [](DVRights* r) {
       Right made;
       ASSERT_HR_OK(r->AddUserRight(u"1", 1, 0, made.Put()));
       EXPECT_EQ(0, made->HasLimits());
       // -1 leaves a limit unset, so only the fourth counts here, and that alone turns HasLimits
       // to 1.
       made->SetLimits(-1, -1, -1, 5);
       EXPECT_EQ(1, made->HasLimits());
       int64_t fourth = 0;
       // Outputs the caller does not want may be null.
       EXPECT_HR_OK(made->GetLimits(nullptr, nullptr, nullptr, &fourth));
       EXPECT_EQ(5, fourth);
     },
     [](DVRights*) {}},
    {"my right: checked by any shared bit, absent answers 0",
     [](DVRights* r) {
       // Without a right of its own the set answers 0 even for -1, the mask with all bits on.
       EXPECT_EQ(0, r->CheckMyRight(-1));
       Right mine;
       EXPECT_HR_EQ(E_FAIL, r->GetMyRight(mine.Put()));
       ASSERT_HR_OK(r->SetMyRight(u"42", 1, 0x06, nullptr));
     },
     [](DVRights* r) {
       // 0x06 & 0x02 is not zero, so the answer is 1; 0x06 & 0x01 is zero, so it is 0.
       EXPECT_EQ(1, r->CheckMyRight(0x02));
       EXPECT_EQ(0, r->CheckMyRight(0x01));
       // The set's own right is held apart from the entries: it is not counted, and setting it
       // does not mark the set dirty.
       EXPECT_EQ(0, Count(r));
       EXPECT_EQ(0, r->GetDirty());
       Right mine;
       // A null output gives E_FAIL even though the right exists, unlike Clone and MergeFrom,
       // which answer null with E_INVALIDARG.
       EXPECT_HR_EQ(E_FAIL, r->GetMyRight(nullptr));
       ASSERT_HR_OK(r->GetMyRight(mine.Put()));
       EXPECT_EQ(1, static_cast<DVUserRight*>(mine.Get())->mine());
     }},
    {"clear drops entries and my right, value 0, dirty 1",
     [](DVRights* r) {
       ASSERT_HR_OK(r->AddUserRight(u"1", 1, 1, nullptr));
       ASSERT_HR_OK(r->SetMyRight(u"1", 1, 1, nullptr));
       r->SetValue(9);
       ASSERT_HR_OK(r->Clear());
     },
     [](DVRights* r) {
       EXPECT_EQ(0, Count(r));
       EXPECT_EQ(0, r->GetValue());
       EXPECT_EQ(1, r->GetDirty());
       EXPECT_EQ(0, r->CheckMyRight(1));
     }},
};

TEST(RightsTest, EdgeCases) {
  for (const RightsCase& item : kCases) {
    SCOPED_TRACE(item.what);
    // A new set for each case keeps entries and flags of one case out of the next, and this
    // pointer keeps the set alive through both steps.
    Rights rights = NewRights();
    item.act(rights.Get());
    item.check(rights.Get());
  }
}

TEST(RightsTest, CloneCopiesEntriesTextsMyRightAndValue) {
  Rights rights = NewRights();
  Right entry;
  ASSERT_HR_OK(rights->AddUserRight(u"1", 3, 0x11, entry.Put()));
  entry->SetText1(u"one");
  entry->SetText2(u"two");
  entry->SetText3(u"three");
  entry->SetLimits(1, 2, 3, 4);
  ASSERT_HR_OK(rights->SetMyRight(u"me", 1, 0x08, nullptr));
  rights->SetValue(17);
  rights->SetDirty(5);

  dv::ComPtr<IXRights> copy;
  ASSERT_HR_OK(rights->Clone(copy.Put()));
  EXPECT_HR_EQ(E_INVALIDARG, rights->Clone(nullptr));
  EXPECT_EQ(17, copy->GetValue());
  // The value travels with the clone but the flags do not: the source has 5, the copy starts at 0.
  EXPECT_EQ(0, copy->GetDirty());
  Right copied;
  ASSERT_HR_OK(copy->GetUserRight(u"1", 3, copied.Put()));
  // The clone holds entry objects of its own, so later changes to one set's entry do not show in
  // the other.
  EXPECT_NE(entry.Get(), copied.Get());
  EXPECT_EQ(0x11, copied->GetMask());
  EXPECT_EQ(u"one", std::u16string(copied->GetText1()));
  EXPECT_EQ(u"three", std::u16string(copied->GetText3()));
  EXPECT_EQ(0, copied->HasLimits());  // limits stay with the source entry
  EXPECT_EQ(1, copy->CheckMyRight(0x08));
}

TEST(RightsTest, MergeKeepsEntriesWithRightsOrOfTypeFive) {
  Rights source = NewRights();
  // Entry "1" has mask 0 and type 1, so the merge drops it. "2" also has mask 0 but stays for its
  // type 5, and "3" stays for its mask, which leaves two.
  ASSERT_HR_OK(source->AddUserRight(u"1", 1, 0, nullptr));
  ASSERT_HR_OK(source->AddUserRight(u"2", 5, 0, nullptr));
  ASSERT_HR_OK(source->AddUserRight(u"3", 1, 0x40, nullptr));
  ASSERT_HR_OK(source->SetMyRight(u"me", 1, 0x01, nullptr));
  source->SetValue(3);
  source->SetDirty(4);

  Rights target = NewRights();
  // The merge replaces the target's content instead of adding to it, so this entry must be gone
  // afterwards.
  ASSERT_HR_OK(target->AddUserRight(u"old", 1, 1, nullptr));
  ASSERT_HR_OK(target->MergeFrom(source.Get()));
  EXPECT_EQ(2, Count(target.Get()));
  Right found;
  EXPECT_HR_OK(target->GetUserRight(u"2", 5, found.Put()));
  EXPECT_HR_OK(target->GetUserRight(u"3", 1, found.Put()));
  EXPECT_HR_EQ(E_FAIL, target->GetUserRight(u"1", 1, found.Put()));
  EXPECT_HR_EQ(E_FAIL, target->GetUserRight(u"old", 1, found.Put()));
  EXPECT_EQ(3, target->GetValue());
  // Bit 1 records the target's own change, and the 4 is taken over from the source, whose flags
  // drop to 0.
  EXPECT_EQ(1 | 4, target->GetDirty());
  EXPECT_EQ(1, target->CheckMyRight(0x01));
  // The source lost its entry without rights and its dirty flags.
  EXPECT_EQ(2, Count(source.Get()));
  EXPECT_HR_EQ(E_FAIL, source->GetUserRight(u"1", 1, found.Put()));
  EXPECT_EQ(0, source->GetDirty());
  EXPECT_HR_EQ(E_INVALIDARG, target->MergeFrom(nullptr));
}

TEST(RightsTest, MergeIntoItselfChangesNothing) {
  Rights rights = NewRights();
  ASSERT_HR_OK(rights->AddUserRight(u"1", 1, 0, nullptr));
  ASSERT_HR_OK(rights->AddUserRight(u"2", 1, 2, nullptr));
  rights->SetValue(8);
  // Merging a set into itself has to be a successful no-op. The ordinary path would drop entry
  // "1", which has mask 0 and a type other than 5.
  ASSERT_HR_OK(rights->MergeFrom(rights.Get()));
  EXPECT_EQ(2, Count(rights.Get()));
  EXPECT_EQ(8, rights->GetValue());
  EXPECT_EQ(0, rights->GetDirty());
}

// A set whose change hook is watched: changes reach only the set an entry belongs to.
class WatchedRights {
 public:
  // Compares the back pointer only and triggers no change. The cast is unchecked, so the entry
  // must really be a DVUserRight.
  static bool EntryCallsBack(DVRights* set, IXUserRight* entry) {
    return static_cast<DVUserRight*>(entry)->owner() == set;
  }
};

TEST(RightsTest, EntriesLeftBehindStopCallingTheirSet) {
  Rights rights = NewRights();
  Right removed, cleared, mine;
  ASSERT_HR_OK(rights->AddUserRight(u"1", 1, 1, removed.Put()));
  ASSERT_HR_OK(rights->AddUserRight(u"2", 1, 1, cleared.Put()));
  EXPECT_TRUE(WatchedRights::EntryCallsBack(rights.Get(), removed.Get()));
  ASSERT_HR_OK(rights->RemoveUserRight(u"1", 1));
  // The caller's reference keeps the entry alive after its removal, so its back pointer has to be
  // cleared, or a later change would still call the set.
  EXPECT_EQ(nullptr, static_cast<DVUserRight*>(removed.Get())->owner());
  ASSERT_HR_OK(rights->SetMyRight(u"me", 1, 1, mine.Put()));
  ASSERT_HR_OK(rights->Clear());
  EXPECT_EQ(nullptr, static_cast<DVUserRight*>(cleared.Get())->owner());
  EXPECT_EQ(nullptr, static_cast<DVUserRight*>(mine.Get())->owner());

  // An entry kept past its set's life, and a clone of it, change without reaching it.
  Right survivor, clone;
  {
    Rights doomed = NewRights();
    ASSERT_HR_OK(doomed->AddUserRight(u"3", 1, 1, survivor.Put()));
    ASSERT_HR_OK(survivor->Clone(clone.Put()));
    // A clone reports to the same set as its original, although the set was never asked to add it.
    // When the set goes away, the clone has to be let go as well as the listed entries.
    EXPECT_TRUE(WatchedRights::EntryCallsBack(doomed.Get(), clone.Get()));
  }
  EXPECT_EQ(nullptr, static_cast<DVUserRight*>(survivor.Get())->owner());
  EXPECT_EQ(nullptr, static_cast<DVUserRight*>(clone.Get())->owner());
  // With the set gone, changing the mask must still work and simply notify nobody.
  EXPECT_HR_OK(survivor->SetMask(0x10));
  EXPECT_HR_OK(clone->SetMask(0x10));
  EXPECT_EQ(0x10, survivor->GetMask());
}

TEST(RightsTest, OnlyTheSetAnEntryReportsToLetsItGo) {
  // An entry that a host pointed at another set keeps that set when the first one clears.
  Rights first = NewRights(), second = NewRights();
  Right moved;
  ASSERT_HR_OK(first->AddUserRight(u"1", 1, 1, moved.Put()));
  // The entry is still listed in the first set but now reports to the second. Clear may therefore
  // reset a back pointer only where it still names the set being cleared.
  ASSERT_HR_OK(moved->SetOwner(second.Get()));
  ASSERT_HR_OK(first->Clear());
  EXPECT_TRUE(WatchedRights::EntryCallsBack(second.Get(), moved.Get()));

  // An entry that a merge takes out of its source no longer reports to the source.
  Rights source = NewRights(), target = NewRights();
  Right dropped, kept;
  ASSERT_HR_OK(source->AddUserRight(u"2", 1, 0, dropped.Put()));
  ASSERT_HR_OK(source->AddUserRight(u"3", 1, 4, kept.Put()));
  ASSERT_HR_OK(target->MergeFrom(source.Get()));
  EXPECT_EQ(nullptr, static_cast<DVUserRight*>(dropped.Get())->owner());
  EXPECT_TRUE(WatchedRights::EntryCallsBack(source.Get(), kept.Get()));
  Right copied;
  // The source's entry and the target's are different objects, each reporting to its own set.
  ASSERT_HR_OK(target->GetUserRight(u"3", 1, copied.Put()));
  EXPECT_TRUE(WatchedRights::EntryCallsBack(target.Get(), copied.Get()));
}

TEST(RightsTest, UserRightCloneCopiesFieldsButNotMine) {
  Rights rights = NewRights();
  Right mine, copy;
  ASSERT_HR_OK(rights->SetMyRight(u"9", 4, 0x80, mine.Put()));
  mine->SetText2(u"two");
  mine->SetLimits(7, -1, -1, -1);
  ASSERT_HR_OK(mine->Clone(copy.Put()));
  EXPECT_HR_EQ(E_INVALIDARG, mine->Clone(nullptr));
  EXPECT_EQ(u"9", std::u16string(copy->GetPrincipalId()));
  EXPECT_EQ(4, copy->GetPrincipalType());
  EXPECT_EQ(0x80, copy->GetMask());
  EXPECT_EQ(u"two", std::u16string(copy->GetText2()));
  // An entry's own Clone carries the limits over, whereas cloning a whole set leaves them behind.
  EXPECT_EQ(1, copy->HasLimits());
  EXPECT_EQ(0, static_cast<DVUserRight*>(copy.Get())->mine());
  EXPECT_HR_EQ(E_NOTIMPL, copy->Reserved13(nullptr));
  EXPECT_EQ(0, copy->Reserved14());
}

TEST(RightsTest, QueryInterfaceAnswersOnlyItsOwnAndIUnknown) {
  Rights rights = NewRights();
  Right entry;
  ASSERT_HR_OK(rights->AddUserRight(u"1", 1, 1, entry.Put()));
  void* out = nullptr;
  ASSERT_HR_OK(rights->QueryInterface(IID_IXRights, &out));
  // A successful query hands out a counted reference in a raw pointer, so it has to be released by
  // hand.
  static_cast<IUnknown*>(out)->Release();
  EXPECT_HR_EQ(E_NOINTERFACE, rights->QueryInterface(IID_IXUserRight, &out));
  // The variable still held the address from the query before, so this shows that a refused query
  // clears its output.
  EXPECT_EQ(nullptr, out);
  ASSERT_HR_OK(entry->QueryInterface(IID_IXUserRight, &out));
  static_cast<IUnknown*>(out)->Release();
  ASSERT_HR_OK(entry->QueryInterface(IID_IUnknown, &out));
  static_cast<IUnknown*>(out)->Release();
  EXPECT_HR_EQ(E_NOINTERFACE, entry->QueryInterface(IID_IXRights, &out));
}

}  // namespace
