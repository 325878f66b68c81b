// Privileges and privileged objects: privilege names and sets, grants and
// revokes, effective privileges through users and roles and their cache,
// visibility and the visibility-aware finds, default grants, dropping an
// authorization, owners, and the records.
#include <string>
#include <vector>

#include "foundation/cvlstring.h"
#include "foundation/cvlutf.h"
#include "security_support.h"

namespace cvl::test {
namespace {

// A security root with two users, a role and one store owned by Alice. The members are initialized
// in the order declared, and each builds on earlier ones: Stores needs Root, and Store needs both
// Stores and Alice, so they cannot be reordered freely.
struct PrivilegesFixture : ::testing::Test {
  TSecurityRoot Root;
  TTestPrivilegedList Stores{&Root};
  TCVLUser& Alice = Root.AddUser(u"Alice");
  TCVLUser& Bob = Root.AddUser(u"Bob");
  TCVLRole& Clerks = Root.AddRole(u"Clerks");
  TTestPrivileged& Store = Stores.AddNamed(u"Main", &Alice);

  void SetUp() override { Root.ExtraLists.push_back(&Stores); }
};

TEST(PrivilegeNames, NamesNumbersAndSets) {
  const std::u16string names[] = {u"Select", u"Insert",   u"Update", u"Delete",  u"Create",  u"Alter",
                                  u"Drop",   u"Maintain", u"Backup", u"Restore", u"Execute", u"All"};
  // The position in the array is the privilege number, so Select is 0 and All is 11. Names are
  // looked up in upper case but returned in mixed case, hence the conversion for the way back.
  for (int32_t i = 0; i < 12; ++i) {
    EXPECT_EQ(GetPrivilegeName(i), names[i]);
    EXPECT_EQ(GetPrivilegeNumber(UpperCaseString(names[i])), i);
  }
  EXPECT_EQ(GetPrivilegeName(12), u"");
  EXPECT_EQ(GetPrivilegeName(-1), u"");
  EXPECT_EQ(GetPrivilegeNumber(u"Usage"), -1);
  int32_t set = 0;
  SetPrivilege(set, kPrivilegeExecute);
  SetPrivilege(set, 40);  // outside the set: nothing
  // Execute is number 10, so only that bit is set. Number 40 has no bit in a 32-bit set, and
  // shifting by it would be undefined, so it has to be turned away before the shift.
  EXPECT_EQ(set, 1 << 10);
  EXPECT_TRUE(PrivilegeSet(set, kPrivilegeExecute));
  EXPECT_FALSE(PrivilegeSet(set, kPrivilegeSelect));
  // In -1 all 32 bits are set, so no bit could give false here. Only a range check on the number
  // 32 can.
  EXPECT_FALSE(PrivilegeSet(-1, 32));
}

TEST_F(PrivilegesFixture, GrantingTwiceKeepsOneGrant) {
  // The second grant names the same grantee and privilege but no grantor. It adds no entry and
  // leaves the first one as it was, so the grantor is still Alice.
  Store.GrantPrivilege(&Alice, &Clerks, kPrivilegeSelect);
  Store.GrantPrivilege(nullptr, &Clerks, kPrivilegeSelect);
  ASSERT_EQ(Store.GetPrivileges().GetCount(), 1);
  const TCVLPrivilege* grant = Store.GetPrivileges().GetPrivilege(0);
  EXPECT_EQ(grant->GetName(), u"Select");
  EXPECT_EQ(grant->GetGrantedToName(), u"Clerks");
  EXPECT_EQ(grant->GetGrantedByName(), u"Alice");
  // Bob has no grant of his own here. Revoking from him does nothing and raises nothing, and the
  // grant to Clerks stays.
  Store.RevokePrivilege(&Bob, kPrivilegeSelect);
  EXPECT_EQ(Store.GetPrivileges().GetCount(), 1);
  Store.RevokePrivilege(&Clerks, kPrivilegeSelect);
  EXPECT_EQ(Store.GetPrivileges().GetCount(), 0);
}

TEST_F(PrivilegesFixture, ExecuteOnlySeesTheObjectInsertOnlyDoesNot) {
  // Visibility hangs on Select or Execute alone. The last case grants numbers 1 to 9, Insert
  // through Restore, and the store still cannot be seen.
  const struct {
    const char* Label;
    std::vector<int32_t> Granted;
    bool Visible;
  } cases[] = {
      {"nothing", {}, false},
      {"Execute only", {kPrivilegeExecute}, true},
      {"Select only", {kPrivilegeSelect}, true},
      {"Insert only", {kPrivilegeInsert}, false},
      {"every privilege but Select and Execute", {1, 2, 3, 4, 5, 6, 7, 8, 9}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    // All cases share one store, so the grants of the previous round are cleared first. In the
    // first round there are none, which is allowed.
    Store.RevokeAllPrivileges(&Bob);
    for (int32_t number : c.Granted) Store.GrantPrivilege(&Alice, &Bob, number);
    EXPECT_EQ(Store.ObjectVisible(&Bob), c.Visible);
    // The privileges themselves are held even when the object is not visible: Bob with Insert
    // alone passes CheckPrivilege but not ObjectVisible.
    for (int32_t number : c.Granted) EXPECT_TRUE(Store.CheckPrivilege(&Bob, number));
  }
}

TEST_F(PrivilegesFixture, PrivilegesComeFromTheUserAndItsRoles) {
  Store.GrantPrivilege(&Alice, &Clerks, kPrivilegeSelect);
  Store.GrantPrivilege(&Alice, &Bob, kPrivilegeUpdate);
  EXPECT_EQ(Store.GetEffectivePrivileges(&Bob), 1 << kPrivilegeUpdate);
  // Only Bob changes here, not the store, whose mask for him was worked out just before. With
  // Update as number 2 and Select as number 0 the mask goes from 4 to 5, so the stored result must
  // have been dropped.
  Bob.GrantRole(&Alice, &Clerks);
  EXPECT_EQ(Store.GetEffectivePrivileges(&Bob), (1 << kPrivilegeUpdate) | (1 << kPrivilegeSelect));
  // No shortcut for administrators or System: only their grants count.
  EXPECT_EQ(Store.GetEffectivePrivileges(Root.Admin), 0);
  EXPECT_EQ(Store.GetEffectivePrivileges(Root.System), 0);
}

TEST_F(PrivilegesFixture, TheCacheFollowsRoleGrantsRevokesAndDisabledUsers) {
  Store.GrantPrivilege(&Alice, &Clerks, kPrivilegeSelect);
  // The steps run in order on the same objects, each starting from what the one before left. None
  // of them calls a method of the store, so it has to notice by itself that its cached mask is out
  // of date.
  const struct {
    const char* Label;
    std::function<void()> Change;
    bool Visible;
  } steps[] = {
      {"before", [] {}, false},
      {"the role granted", [&] { Bob.GrantRole(&Alice, &Clerks); }, true},
      {"the user disabled", [&] { Bob.SetDisabled(true); }, false},
      {"the user enabled", [&] { Bob.SetDisabled(false); }, true},
      {"the role revoked", [&] { Bob.RevokeRole(&Clerks); }, false},
      {"the role granted again", [&] { Bob.GrantRole(&Alice, &Clerks); }, true},
      {"the role dropped",
       [&] {
         // The dependencies are dropped while the role is still in its list, then it is removed,
         // and last it is deleted, since Remove leaves the object to the caller. The fixture's
         // Clerks refers to nothing afterwards, so this must stay the last step.
         Clerks.DropDependencies();
         Root.Roles.Remove(&Clerks);
         delete &Clerks;
       },
       false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.Label);
    step.Change();
    EXPECT_EQ(Store.ObjectVisible(&Bob), step.Visible);
    // The cached user is Bob after each step, also when the answer is false. The changed answers
    // thus come from a renewed cache for the same user and not from a switch between users.
    EXPECT_EQ(Store.GetEffectiveUserID(), Bob.GetID());
  }
}

TEST_F(PrivilegesFixture, AnotherUserRecomputesTheCacheTheSameUserDoesNot) {
  // The cache is filled for Bob by the check that follows, and that is the result the test then
  // tries to make stale.
  Store.GrantPrivilege(&Alice, &Bob, kPrivilegeSelect);
  EXPECT_TRUE(Store.ObjectVisible(&Bob));
  // A grant changed behind the object's back (no grant, revoke or
  // generation) is not seen by the same user, but by the next one.
  Store.GetPrivileges().GetPrivilege(0)->SetGrantedToName(u"Alice");
  EXPECT_TRUE(Store.ObjectVisible(&Bob));
  // The cache holds the mask of one user at a time. Asking for Alice replaces Bob's entry, so the
  // next question about Bob is worked out anew and finds that the grant is no longer his.
  EXPECT_TRUE(Store.ObjectVisible(&Alice));
  EXPECT_FALSE(Store.ObjectVisible(&Bob));
}

TEST_F(PrivilegesFixture, VisibilityAwareFinds) {
  // Alice gets Select explicitly although she owns the store, so that her finds rest on a grant.
  // Bob gets nothing and serves as the user who cannot see it.
  TTestPrivileged& hidden = Stores.AddNamed(u"Secret", &Alice);
  hidden.SetInternalName(u"secret_1");
  hidden.GrantPrivilege(nullptr, &Alice, kPrivilegeSelect);
  const int32_t id = hidden.GetID();
  // Visible to Alice, to a caller without a user, not to Bob.
  EXPECT_EQ(Stores.FindByName(u"secret", &Alice, true), &hidden);
  // Without a user the visibility check does not apply, so internal callers can find hidden
  // objects. The lower-case name also shows that the search ignores case.
  EXPECT_EQ(Stores.FindByName(u"secret", nullptr, true), &hidden);
  EXPECT_EQ(Stores.FindByID(id, &Alice, false), &hidden);
  // With false as the last argument an object the user may not see gives nullptr, the same answer
  // as a name that does not exist.
  const struct {
    const char* Label;
    std::function<TCVLConfigObject*()> Find;
  } quiet[] = {
      {"by identifier", [&] { return Stores.FindByID(id, &Bob, false); }},
      {"by name", [&] { return Stores.FindByName(u"Secret", &Bob, false); }},
      {"by internal name", [&] { return Stores.FindByInternalName(u"secret_1", &Bob, false); }},
      {"a missing name", [&] { return Stores.FindByName(u"Nothing", &Bob, false); }},
  };
  for (const auto& c : quiet) {
    SCOPED_TRACE(c.Label);
    EXPECT_EQ(c.Find(), nullptr);
  }
  // An invisible object raises the same error 401, with the same wording, as a missing one, so the
  // message does not reveal that it exists. The text repeats whatever the caller searched with:
  // the identifier, the name or the internal name. By identifier the two cases part when false is
  // passed: the invisible store gives nullptr, the missing one still raises.
  const struct {
    const char* Label;
    std::function<void()> Find;
    std::u16string Text;
  } raising[] = {
      {"invisible by identifier", [&] { Stores.FindByID(id, &Bob, true); },
       u"The store " + ASCIIToUTF16(std::to_string(id)) + u" does not exist"},
      {"invisible by name", [&] { Stores.FindByName(u"Secret", &Bob, true); },
       u"The store Secret does not exist"},
      {"invisible by internal name", [&] { Stores.FindByInternalName(u"secret_1", &Bob, true); },
       u"The store secret_1 does not exist"},
      {"a missing identifier raises even when asked not to", [&] { Stores.FindByID(9999, &Alice, false); },
       u"The store 9999 does not exist"},
  };
  for (const auto& c : raising) {
    SCOPED_TRACE(c.Label);
    const ECVLException e = CatchCVL(c.Find);
    EXPECT_EQ(e.GetErrorCode(), 401);
    EXPECT_EQ(e.GetErrorMsg(), c.Text);
  }
}

TEST_F(PrivilegesFixture, FindsAndVisibilityRunTheDynamicCreationOnce) {
  // Both the find and the visibility check can start the creation. The find comes first and does
  // the work, and the check then finds it done, so the counter stays at 1.
  Store.SetDynamicCreation(true);
  Stores.FindByName(u"Main", nullptr, false);
  Store.ObjectVisible(&Bob);
  EXPECT_EQ(Store.Creations, 1);
  EXPECT_TRUE(Store.GetDynamicallyCreated());
}

/// The grants of an object as "grantee:number" texts.
std::vector<std::u16string> Grants(const TCVLPrivilegedConfigObject& Object) {
  // The texts keep the order of the grants in the list, so comparing two results also checks the
  // order in which the grants were made. A typical entry is "Bob:0 by Alicia".
  std::vector<std::u16string> grants;
  for (int32_t i = 0; i < Object.GetPrivileges().GetCount(); ++i) {
    const TCVLPrivilege* p = Object.GetPrivileges().GetPrivilege(i);
    grants.push_back(p->GetGrantedToName() + u":" + ASCIIToUTF16(std::to_string(p->GetNumber())) + u" by " +
                     p->GetGrantedByName());
  }
  return grants;
}

// Builds the list that Grants should return, one text per number in the order of the rows. A row
// of System with 0 and 1 gives "System:0 by System" and "System:1 by System". The grantor is
// fixed, so this fits default grants only.
std::vector<std::u16string> Expect(
    std::initializer_list<std::pair<std::u16string, std::vector<int32_t>>> Rows) {
  std::vector<std::u16string> grants;
  for (const auto& [grantee, numbers] : Rows) {
    for (int32_t n : numbers)
      grants.push_back(grantee + u":" + ASCIIToUTF16(std::to_string(n)) + u" by System");
  }
  return grants;
}

TEST_F(PrivilegesFixture, DefaultGrants) {
  // The full set ends at 10, because number 11, All, is not stored as a grant of its own. The
  // restricted set is Select, Insert, Update and Delete.
  const std::vector<int32_t> all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const std::vector<int32_t> restricted = {0, 1, 2, 3};
  TTestPrivileged owned(&Root, &Alice);
  owned.GrantDefaultPrivileges();
  EXPECT_EQ(Grants(owned),
            Expect({{u"System", all}, {u"Administrators", all}, {u"Alice", all}, {u"Public", restricted}}));
  // Owned by System: the owner grant is the only one to System.
  TTestPrivileged bySystem(&Root);
  // No owner was passed, and the object falls back to System. Its grants to System then come in
  // the owner's place, after Administrators, instead of at the front.
  EXPECT_EQ(bySystem.GetOwnerName(), u"System");
  bySystem.GrantDefaultPrivileges();
  EXPECT_EQ(Grants(bySystem), Expect({{u"Administrators", all}, {u"System", all}, {u"Public", restricted}}));
  TTestPrivileged system(&Root);
  // For a system object the administrators get only the four restricted privileges, the same as
  // Public, and System alone has the full set.
  system.SetSystemObject(true);
  system.GrantDefaultPrivileges();
  EXPECT_EQ(Grants(system),
            Expect({{u"System", all}, {u"Administrators", restricted}, {u"Public", restricted}}));
}

TEST_F(PrivilegesFixture, DroppingAUserRemovesItsGrantsHandsItsObjectsAndGrantsToSystem) {
  // Bob appears in each role a user can have: grantee and grantor on Main, owner of Other, and
  // both grantee and grantor of one grant there.
  TTestPrivileged& other = Stores.AddNamed(u"Other", &Bob);
  Store.GrantPrivilege(&Alice, &Bob, kPrivilegeSelect);
  Store.GrantPrivilege(&Bob, &Clerks, kPrivilegeInsert);
  other.GrantPrivilege(&Bob, &Bob, kPrivilegeDelete);
  Bob.UpdateDependencies();
  // The count is per object and not per reference: Main mentions Bob in two grants but counts
  // once, and Other is the second. The list is filled by the UpdateDependencies call above.
  ASSERT_EQ(Bob.GetDependencies().GetCount(), 2);
  EXPECT_EQ(CatchCVL([&] { Bob.CheckDependencies(u"dropped"); }).GetErrorMsg(),
            u"The user Bob cannot be dropped because it is still referenced by the store Main");
  Bob.DropDependencies();
  // The grant Bob received is gone, while the one he gave to Clerks stays with System as its
  // grantor. On Other the grant from Bob to himself is removed, since being the grantee decides.
  EXPECT_EQ(Grants(Store), (std::vector<std::u16string>{u"Clerks:1 by System"}));
  EXPECT_EQ(Grants(other), std::vector<std::u16string>{});
  EXPECT_EQ(other.GetOwnerName(), u"System");
  EXPECT_EQ(Store.GetOwnerName(), u"Alice");
}

TEST_F(PrivilegesFixture, RenamingAUserFollowsToOwnersAndGrants) {
  Store.GrantPrivilege(&Alice, &Bob, kPrivilegeSelect);
  // Passes the new name on to the objects that refer to Alice, as owner and as grantor. The
  // grantee Bob must stay as he is.
  Alice.AlterDependencies(u"Alicia");
  EXPECT_EQ(Store.GetOwnerName(), u"Alicia");
  EXPECT_EQ(Grants(Store), (std::vector<std::u16string>{u"Bob:0 by Alicia"}));
}

TEST_F(PrivilegesFixture, AnOwnerNoUserHasBecomesSystem) {
  TTestPrivileged orphan(&Root, &Bob);
  // Taking Bob out of the list is enough to make the owner unknown, although the object still
  // exists. GetOwner then answers System, and the name follows. Remove does not delete, so the
  // test does that itself at the end.
  Root.Users.Remove(&Bob);
  EXPECT_EQ(orphan.GetOwner(), Root.System);
  EXPECT_EQ(orphan.GetOwnerName(), u"System");
  delete &Bob;
}

TEST_F(PrivilegesFixture, TheRecordAndOwnersStoredByIdentifierInOldBodies) {
  // The record contains identifiers, so the store gets 7 and its grant 8 to make the bytes below
  // predictable.
  Store.SetID(7);
  Store.SetAttributes(u"a");
  Store.GrantPrivilege(&Alice, &Bob, kPrivilegeExecute);
  Store.GetPrivileges().GetObject(0)->SetID(8);
  TCVLMemoryStream stream(0);
  Store.Save(stream, false);
  // Integers take four bytes with the low byte first, and texts carry their length in front. The
  // base record is 18 bytes and the attributes take 4 + 1, so the owner's name starts at offset
  // 23.
  const std::vector<uint8_t> expected = {7,   0,   0,   0, 4,   0,   0,   0,   'M',
                                         'a', 'i', 'n', 0, 0,   0,   0,   0,   0,    // base record
                                         1,   0,   0,   0, 'a',                      // attributes
                                         5,   0,   0,   0, 'A', 'l', 'i', 'c', 'e',  // owner name
                                         1,   0,   0,   0,                           // one privilege:
                                         8,   0,   0,   0, 0,   0,                   //   ID, Hidden, ReadOnly
                                         10,  0,   0,   0,                           //   number
                                         3,   0,   0,   0, 'B', 'o', 'b',            //   granted to
                                         5,   0,   0,   0, 'A', 'l', 'i', 'c', 'e'};  //   granted by
  EXPECT_EQ(StreamBytes(stream), expected);
  // The CRC form leaves out the owner and the grants.
  TCVLMemoryStream crc(0);
  // The identifier and the attributes are missing as well. Only nine bytes remain: the length 4,
  // "Main" and one zero byte.
  Store.Save(crc, true);
  EXPECT_EQ(StreamBytes(crc), (std::vector<uint8_t>{4, 0, 0, 0, 'M', 'a', 'i', 'n', 0}));

  // A 1.xx body: no attributes, the owner as an identifier.
  Root.Version = Currency::FromRaw(15000);
  std::vector<uint8_t> old = {7, 0, 0, 0, 4, 0, 0, 0, 'M', 'a', 'i', 'n', 0, 0, 0, 0, 0, 0};
  // Only the low byte of the identifier is written and zeros follow, so the test needs Bob's
  // identifier to be below 256.
  old.push_back(static_cast<uint8_t>(Bob.GetID()));
  old.insert(old.end(), {0, 0, 0, 0, 0, 0, 0});
  TTestPrivileged loaded(&Root);
  loaded.Load(*StreamOf(old));
  EXPECT_EQ(loaded.GetOwnerName(), u"Bob");
  // The raw value has four decimal places, so this is 2.05 after the 1.5 set above. It must be set
  // before saving, or the record would not be written in the newer form.
  Root.Version = Currency::FromRaw(20500);
  TCVLMemoryStream again(0);
  loaded.Save(again, false);
  const std::vector<uint8_t> bytes = StreamBytes(again);
  // The loaded object has no attributes, so their field is just a length of 4 bytes and the owner
  // starts at 18 + 4 = 22. The seven bytes are the length 3 and "Bob"; the explicit 7 is needed
  // because the literal contains zero bytes.
  EXPECT_EQ(std::string(bytes.begin() + 22, bytes.begin() + 29), std::string("\3\0\0\0Bob", 7));
}

TEST_F(PrivilegesFixture, DamagedPrivilegeRecordsRaise100) {
  // A privilege number outside 0 to 11 is never used as a bit.
  const std::vector<uint8_t> record = {1, 0, 0, 0, 0, 0, 99, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // The record is complete apart from its number: four bytes of identifier, two flags, then 99 at
  // offset 6 and two empty names. The error 100 can therefore only come from the range check.
  TCVLPrivilege privilege(&Root);
  EXPECT_EQ(CatchCVL([&] { privilege.Load(*StreamOf(record)); }).GetErrorCode(), 100);
}

TEST_F(PrivilegesFixture, ObjectStatesAreFlags) {
  // Started twice and ended once, the transaction state is gone, so the states are single bits and
  // not counters. The repair bit, 4, is not touched by EndTransaction.
  Store.StartTransaction();
  Store.StartTransaction();
  Store.StartRepair();
  EXPECT_EQ(Store.GetObjectState().Mask(), 1u | 4u);
  Store.EndTransaction();
  EXPECT_EQ(Store.GetObjectState().Mask(), 4u);
}

}  // namespace
}  // namespace cvl::test
