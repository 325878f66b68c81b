// Object lists: adding and inserting (limits, unique names, identifiers,
// the modified flag), finding, removing, renaming, unique names, sorting,
// copying and the list record.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config_support.h"
#include "foundation/cvlstring.h"

namespace cvl::test {
namespace {

/// A root and an owning list of at most three members, hung below an
/// unnamed object (so that it reaches the root's modified flag while its
/// messages carry no parent clause).
struct ListFixture : ::testing::Test {
  // Declared before Anchor and List because both take its address when they are built; members are
  // destroyed in reverse order, so the root also outlives them.
  TFakeRoot Root;
  TTestObject Anchor{&Root};
  TTestList List{&Root, 3};

  void SetUp() override { List.SetParent(&Anchor); }
};

// ---- Adding -------------------------------------------------------------------------------

TEST_F(ListFixture, AddGivesParentIdentifierAndPositionAndMarksTheRoot) {
  TCVLConfigObject& a = List.AddNamed(u"Alpha");
  TCVLConfigObject& b = List.AddNamed(u"Beta");
  // A fresh root's counter stands at 1, so the first two identifiers drawn from it are 2 and 3.
  EXPECT_EQ(List.IDs(), (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(a.GetParent(), &List);
  EXPECT_EQ(b.GetPosition(), 1);
  EXPECT_TRUE(Root.Modified);
  EXPECT_EQ(List.Changes, 2);
  // Capacity is reserved storage and not the limit: it reads 8 although this list accepts three
  // members.
  EXPECT_EQ(List.GetCapacity(), 8);

  // System and temporary members do not mark the root.
  Root.Modified = false;
  auto system = std::make_unique<TTestObject>(&Root);
  system->SetName(u"Sys");
  system->SetSystemObject(true);
  List.Add(system.release());
  // The two adds above had set the flag, which is why it is cleared first; a true value here could
  // only come from adding the system member.
  EXPECT_FALSE(Root.Modified);
}

TEST_F(ListFixture, AFullListRefusesTheNextMemberButStillValidatesAndSaves) {
  List.AddNamed(u"a");
  List.AddNamed(u"b");
  List.AddNamed(u"c");
  auto extra = std::make_unique<TTestObject>(&Root);
  extra->SetName(u"d");
  // Passed with get() and not release(): a refused object stays with the caller, so the unique_ptr
  // must still free it.
  const ECVLException e = CatchCVL([&] { List.Add(extra.get()); });
  EXPECT_EQ(e.GetErrorCode(), 405);
  EXPECT_EQ(e.GetErrorMsg(), u"The maximum number of objects has been reached (3)");
  EXPECT_EQ(List.GetCount(), 3);
  EXPECT_EQ(extra->GetParent(), nullptr);
  EXPECT_EQ(extra->GetID(), 0);

  // Being exactly at the limit is valid. Add refuses a fourth member, but Validate and Save must
  // accept three of three, or a full list could not be stored.
  EXPECT_NO_THROW(List.Validate());
  TCVLMemoryStream stream(0);
  EXPECT_NO_THROW(List.Save(stream, false));
  // Only more members than allowed fail validation.
  List.SetCount(4);
  // SetCount makes the fourth member itself without checking the limit, so the excess shows up
  // when the list is validated.
  EXPECT_EQ(CatchCVL([&] { List.Validate(); }).GetErrorCode(), 405);
}

TEST(ConfigObjectsLimit, TheMessageNamesTheListsParent) {
  TFakeRoot root;
  TNamedParent table(&root, u"Orders");
  // A limit of 0 means no members at all, not unlimited: the very first Add is refused.
  TTestList list(&root, 0);
  list.SetParent(&table);
  TTestObject object(&root);
  object.SetName(u"x");
  EXPECT_EQ(CatchCVL([&] { list.Add(&object); }).GetErrorMsg(),
            u"The maximum number of objects in the table Orders has been reached (0)");
}

TEST_F(ListFixture, FailedAddsLeaveTheListAsItWas) {
  TCVLConfigObject& alpha = List.AddNamed(u"Alpha");
  struct Case {
    const char* Label;
    std::u16string Name;
    int32_t Code;
    std::u16string Text;
  };
  // The duplicate message quotes the name of the member already in the list (Alpha), not the
  // spelling that was offered (ALPHA).
  const Case cases[] = {
      {"name in other case", u"ALPHA", 400, u"The object Alpha already exists"},
      {"invalid name", u"9lives", 406, u"Invalid object identifier '9lives'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    const int32_t changes = List.Changes;
    // Lives on the stack for one turn of the loop, so a failed Add must not keep the pointer; the
    // count and first-member checks below would show a leftover entry.
    TTestObject object(&Root);
    object.SetName(c.Name);
    const ECVLException e = CatchCVL([&] { List.Add(&object); });
    EXPECT_EQ(e.GetErrorCode(), c.Code);
    EXPECT_EQ(e.GetErrorMsg(), c.Text);
    EXPECT_EQ(List.GetCount(), 1);
    EXPECT_EQ(List.GetObject(0), &alpha);
    EXPECT_EQ(object.GetParent(), nullptr);
    EXPECT_EQ(List.Changes, changes);
  }
}

TEST_F(ListFixture, AddUniqueSkipsOnlyTheSearchForADuplicate) {
  List.AddNamed(u"Alpha");
  auto beta = std::make_unique<TTestObject>(&Root);
  beta->SetName(u"Beta");
  // Kept because release() empties beta before the checks that need the object.
  TTestObject* added = beta.get();
  Root.Modified = false;
  List.AddUnique(beta.release());
  EXPECT_EQ(List.IDs(), (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(added->GetParent(), &List);
  EXPECT_EQ(added->GetPosition(), 1);
  EXPECT_TRUE(Root.Modified);
  EXPECT_EQ(List.Changes, 2);

  // The name's rules and the limit still hold; the list stays as it was.
  TTestObject invalid(&Root);
  invalid.SetName(u"9lives");
  EXPECT_EQ(CatchCVL([&] { List.AddUnique(&invalid); }).GetErrorCode(), 406);
  EXPECT_EQ(invalid.GetParent(), nullptr);
  // Gamma takes the third and last place after Alpha and Beta, so Delta meets the limit and not a
  // rule about names.
  List.AddNamed(u"Gamma");
  TTestObject extra(&Root);
  extra.SetName(u"Delta");
  EXPECT_EQ(CatchCVL([&] { List.AddUnique(&extra); }).GetErrorCode(), 405);
  EXPECT_EQ(List.GetCount(), 3);
}

TEST_F(ListFixture, TemporaryMembersTakeListLocalIdentifiers) {
  // One below the largest int32_t: t1 takes 2147483647, and t2 must wrap to 1 instead of
  // overflowing to a negative number or using 0, which marks an object without an identifier.
  List.SetLastLocalID(2147483646);
  for (const char16_t* name : {u"t1", u"t2"}) {
    auto object = std::make_unique<TTestObject>(&Root);
    object->SetName(name);
    object->SetTemporary(true);
    List.Add(object.release());
  }
  EXPECT_EQ(List.IDs(), (std::vector<int32_t>{2147483647, 1}));
  EXPECT_EQ(Root.LastID, 1);  // the root's counter untouched
}

TEST_F(ListFixture, ASystemListMakesItsMembersSystemObjects) {
  TTestList list(&Root);
  list.SetSystemObject(true);
  TCVLConfigObject& member = list.AddNamed(u"m");
  EXPECT_TRUE(member.GetSystemObject());
  // Set after the member was added, so the flag has to be passed on to existing members as well as
  // to later ones.
  list.SetTemporary(true);
  EXPECT_TRUE(member.GetTemporary());
  TCVLConfigObject* made = list.GetNewObject();
  EXPECT_TRUE(made->GetSystemObject());
  EXPECT_EQ(made->GetParent(), &list);
  // GetNewObject sets the parent but does not add the object to the list, so the caller has to
  // free it or add it.
  delete made;
}

TEST_F(ListFixture, InsertRenumbersTheLaterMembers) {
  List.AddNamed(u"a");
  List.AddNamed(u"c");
  auto b = std::make_unique<TTestObject>(&Root);
  b->SetName(u"b");
  List.Insert(1, b.release());
  for (int32_t i = 0; i < List.GetCount(); ++i) EXPECT_EQ(List.GetObject(i)->GetPosition(), i);
  EXPECT_EQ(List.GetObject(1)->GetName(), u"b");
  // Index 5 lies beyond the end of a list of three. The object is on the stack, so the list must
  // not take it.
  TTestObject beyond(&Root);
  EXPECT_THROW(List.Insert(5, &beyond), EGeneralException);
}

// ---- Finding, removing, renaming -----------------------------------------------------------

TEST_F(ListFixture, FindByIDNameAndInternalName) {
  TCVLConfigObject& a = List.AddNamed(u"Alpha");
  a.SetInternalName(u"inner");
  EXPECT_EQ(List.FindByID(a.GetID(), true), &a);
  // Name searches ignore case and trailing blanks. The second argument chooses what a miss does:
  // true raises error 401, false returns nullptr.
  EXPECT_EQ(List.FindByName(u"ALPHA  ", true), &a);
  EXPECT_EQ(List.FindByInternalName(u"INNER", true), &a);
  EXPECT_EQ(List.FindByName(u"Nope", false), nullptr);
  struct Case {
    const char* Label;
    std::function<void()> Find;
    std::u16string Text;
  };
  const Case cases[] = {
      {"by name", [&] { List.FindByName(u"Nope", true); }, u"The object Nope does not exist"},
      {"by internal name", [&] { List.FindByInternalName(u"Nope", true); },
       u"The object Nope does not exist"},
      {"by identifier", [&] { List.FindByID(77, true); }, u"The object 77 does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    const ECVLException e = CatchCVL(c.Find);
    EXPECT_EQ(e.GetErrorCode(), 401);
    EXPECT_EQ(e.GetErrorMsg(), c.Text);
  }
}

TEST_F(ListFixture, DeleteDoesNotFreeAndRemoveMarksRemoved) {
  List.AddNamed(u"a");
  TCVLConfigObject& b = List.AddNamed(u"b");
  List.AddNamed(u"c");
  const int32_t alive = TTestObject::Alive;
  // Takes ownership before the call because Delete unlinks the member without freeing it; the
  // object would leak otherwise.
  std::unique_ptr<TCVLConfigObject> deleted(List.GetObject(0));
  List.Delete(0);
  EXPECT_EQ(TTestObject::Alive, alive);
  EXPECT_EQ(List.GetObject(0), &b);
  EXPECT_EQ(b.GetPosition(), 0);
  EXPECT_FALSE(deleted->GetRemoved());

  std::unique_ptr<TCVLConfigObject> removed(&b);
  List.Remove(&b);
  EXPECT_TRUE(b.GetRemoved());
  EXPECT_EQ(List.GetCount(), 1);
  EXPECT_EQ(List.GetObject(0)->GetPosition(), 0);
  // The object is still alive in its unique_ptr, so this tests a valid pointer that is no longer
  // in the list, not a dangling one.
  EXPECT_THROW(List.Remove(deleted.get()), EGeneralException);  // not a member
}

TEST_F(ListFixture, RemoveFindsTheMemberAfterASort) {
  List.AddNamed(u"b");
  TCVLConfigObject& a = List.AddNamed(u"a");
  List.Sort(
      [](TCVLConfigObject* x, TCVLConfigObject* y) { return CompareString(x->GetName(), y->GetName()); });
  EXPECT_EQ(List.GetObject(0), &a);
  EXPECT_EQ(a.GetPosition(), 1);  // sorting leaves positions alone
  std::unique_ptr<TCVLConfigObject> removed(&a);
  // After the sort a is at index 0 but still has position 1, the index where b now is. Removing by
  // the stored position alone would take out b, so Remove has to find the member itself.
  List.Remove(&a);
  EXPECT_EQ(List.GetObject(0)->GetName(), u"b");
}

TEST_F(ListFixture, CheckRename) {
  TCVLConfigObject& a = List.AddNamed(u"Alpha");
  List.AddNamed(u"Beta");
  // The object being renamed is left out of the duplicate search, which lets a name change in case
  // alone.
  EXPECT_NO_THROW(List.CheckRename(a, u"ALPHA"));  // itself
  EXPECT_EQ(CatchCVL([&] { List.CheckRename(a, u"beta"); }).GetErrorCode(), 400);
  EXPECT_EQ(CatchCVL([&] { List.CheckRename(a, u"a*b"); }).GetErrorCode(), 406);
}

// ---- Unique names, sorting, clearing, copying --------------------------------------------------

TEST_F(ListFixture, GetUniqueNameSkipsNamesInOtherCase) {
  List.AddNamed(u"p1");
  List.AddNamed(u"P2");
  // Numbers are tried from 1 upwards: P1 clashes with p1 and P2 is taken, which gives P3. Nothing
  // starts with Q, so Q1 is free.
  EXPECT_EQ(List.GetUniqueName(u"P"), u"P3");
  EXPECT_EQ(List.GetUniqueName(u"Q"), u"Q1");
}

TEST_F(ListFixture, GetUniqueInternalNameIsAValidIdentifier) {
  const std::u16string first = List.GetUniqueInternalName(u"a*b");
  // The character not allowed in an identifier becomes an underscore. The rest of the name is left
  // open here; the check below needs it to differ once the first result is in use.
  EXPECT_EQ(first.substr(0, 3), u"a_b");
  List.AddNamed(u"x").SetInternalName(first);
  EXPECT_NE(List.GetUniqueInternalName(u"a*b"), first);
}

TEST(ConfigObjectsSort, SortsByTheComparison) {
  TFakeRoot root;
  TTestList list(&root);
  for (int32_t id : {5, 1, 4, 1, 3, 9, 2, 6}) {
    auto object = std::make_unique<TTestObject>(&root);
    // An identifier set beforehand is kept by Add, and the repeated 1 is accepted: names must be
    // unique in the list, identifiers are not checked.
    object->SetID(id);
    object->SetName(list.GetUniqueName(u"n"));
    list.Add(object.release());
  }
  list.Sort(SelectedConfigObjectCompareID);
  EXPECT_EQ(list.IDs(), (std::vector<int32_t>{1, 1, 2, 3, 4, 5, 6, 9}));
  // A comparison that contradicts itself leaves the members in the list.
  list.Sort([](TCVLConfigObject*, TCVLConfigObject*) { return -1; });
  EXPECT_EQ(list.GetCount(), 8);
}

TEST_F(ListFixture, ClearAndCountFreeTheMembers) {
  const int32_t alive = TTestObject::Alive;
  List.SetCount(3);
  EXPECT_EQ(TTestObject::Alive, alive + 3);
  EXPECT_EQ(List.GetObject(2)->GetPosition(), 2);
  List.SetCount(1);
  EXPECT_EQ(TTestObject::Alive, alive + 1);
  // Cleared after the SetCount calls so that the final check shows the effect of Clear alone.
  Root.Modified = false;
  List.Clear();
  EXPECT_EQ(TTestObject::Alive, alive);
  EXPECT_TRUE(Root.Modified);
}

TEST_F(ListFixture, AssignAndCompareMemberByMember) {
  List.AddNamed(u"a").SetDescription(u"first");
  List.AddNamed(u"b");
  TTestList copy(&Root);
  copy.Assign(List, false);
  EXPECT_EQ(copy.GetCount(), 2);
  EXPECT_EQ(copy.GetObject(0)->GetDescription(), u"first");
  EXPECT_EQ(copy.GetObject(1)->GetParent(), &copy);
  EXPECT_TRUE(copy.Compare(List, true));
  // The copy owns separate members, so this rename leaves List unchanged and makes the two differ.
  copy.GetObject(1)->SetName(u"c");
  EXPECT_FALSE(copy.Compare(List, true));

  TCVLSelectedConfigObjects selection(&Root);
  selection.Assign(List, false);
  // A selection copies the pointers, not the objects, unlike the owning list above.
  EXPECT_EQ(selection.GetConfigObject(1), List.GetObject(1));
  TCVLSelectedConfigObjects other(&Root);
  other.Assign(List, false);
  EXPECT_TRUE(selection.Compare(other, true));
}

TEST_F(ListFixture, SelectionsPointAtMembersAndFreeNothing) {
  TCVLConfigObject& a = List.AddNamed(u"a");
  const int32_t alive = TTestObject::Alive;
  {
    TCVLSelectedConfigObjects selection(&Root);
    List.AddObjects(selection);
    // The same member may be selected twice: AddObjects put it in once, this makes two entries,
    // and Remove takes out one of them.
    selection.Add(&a);
    EXPECT_EQ(selection.GetCount(), 2);
    selection.Remove(&a);
    EXPECT_EQ(selection.GetCount(), 1);
    EXPECT_FALSE(a.GetRemoved());
  }
  // The inner block ends first so that the selection's destructor has run before the live objects
  // are counted.
  EXPECT_EQ(TTestObject::Alive, alive);
  EXPECT_EQ(a.GetParent(), &List);
}

// ---- The list record ----------------------------------------------------------------------------

TEST_F(ListFixture, SaveWritesTheCountOfStoredMembersThenTheirRecords) {
  auto system = std::make_unique<TTestObject>(&Root);
  system->SetName(u"s");
  system->SetSystemObject(true);
  List.Add(system.release());
  TCVLMemoryStream onlySystem(0);
  List.Save(onlySystem, false);
  EXPECT_EQ(StreamBytes(onlySystem), (std::vector<uint8_t>{0, 0, 0, 0}));

  List.AddNamed(u"ab");
  TCVLMemoryStream crc(0);
  List.Save(crc, true);
  // The count is 1 because the system member is left out. Then come the name length 2 and the
  // letters a and b; with true as the second argument the member's identifier is not written.
  EXPECT_EQ(StreamBytes(crc), (std::vector<uint8_t>{1, 0, 0, 0, 2, 0, 0, 0, 0x61, 0x62, 0}));

  TCVLSelectedConfigObjects selection(&Root);
  selection.Assign(List, false);
  TCVLMemoryStream none(0);
  selection.Save(none, false);
  // A selection writes nothing, not even a count, whereas an owning list without stored members
  // still writes four zero bytes.
  EXPECT_EQ(none.GetSize(), 0);
}

}  // namespace
}  // namespace cvl::test
