// Users and roles: login, stored password hashes and passwords in clear from
// older bodies, the blank-password error, role grants, the shared name
// space, the user limit, dependencies on grantors, the records and the SQL
// text.
#include <string>
#include <vector>

#include "config/cvlconfig.h"
#include "config/cvlpassword.h"
#include "foundation/cvlstring.h"
#include "foundation/cvlutf.h"
#include "security_support.h"

namespace cvl::test {
namespace {

// Members are built in the order they are declared, so Root must come first: Alice is added to it.
// GoogleTest makes a new fixture for each test, so users, roles and counters do not carry over
// from one test to the next.
struct UsersFixture : ::testing::Test {
  TSecurityRoot Root;
  TCVLUser& Alice = Root.AddUser(u"Alice", u"Secret pw");
};

TEST_F(UsersFixture, LoginCases) {
  TCVLUser& disabled = Root.AddUser(u"Bob", u"Secret pw");
  // Bob has the right password, so only the Disabled flag can explain the refusal in his case.
  disabled.SetDisabled(true);
  const struct {
    const char* Label;
    const TCVLUser* User;
    std::u16string Given;
    bool Expected;
  } cases[] = {
      {"the password", &Alice, u"Secret pw", true},
      {"case matters", &Alice, u"secret pw", false},
      {"trailing blanks do not", &Alice, u"Secret pw   ", true},
      {"leading blanks do", &Alice, u" Secret pw", false},
      {"a prefix", &Alice, u"Secret", false},
      {"an empty password", &Alice, u"", false},
      {"the System user never logs in", Root.System, u"secret", false},
      {"a disabled user never logs in", &disabled, u"Secret pw", false},
      {"the built-in administrator", Root.Admin, u"XKPStandby", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    EXPECT_EQ(c.User->Login(c.Given), c.Expected);
  }
}

TEST_F(UsersFixture, PasswordsAreStoredAsTaggedSaltedHashes) {
  const std::u16string& stored = Alice.GetPassword();
  EXPECT_TRUE(Alice.GetPasswordHashed());
  EXPECT_EQ(stored.find(u"Secret"), std::u16string::npos);
  // rfind with position 0 can match only at the very start, which makes this a prefix test. The
  // prefix records the iteration count, here the 1000 of the test roots.
  EXPECT_EQ(stored.rfind(u"$pbkdf2-sha256$1000$", 0), 0u);
  // The prefix has 20 characters, then come 32 hex digits for a salt of 16 bytes, a '$' and 64 hex
  // digits for a key of 32 bytes: 20 + 32 + 1 + 64 = 117.
  EXPECT_EQ(stored.size(), std::u16string(u"$pbkdf2-sha256$1000$").size() + 32 + 1 + 64);
  // The same password for another user gets another salt.
  TCVLUser& bob = Root.AddUser(u"Bob", u"Secret pw");
  // Password and iteration count are the same for both users, so the two strings can differ only
  // through the salt.
  EXPECT_NE(bob.GetPassword(), stored);
  EXPECT_TRUE(bob.Login(u"Secret pw"));
}

TEST(PasswordHashes, ANewPasswordCarriesTheRootsIterationCountAndTheDefaultIs600000) {
  // Made directly and not with TestSettings(), because the defaults themselves are under test.
  TCVLSecuritySettings settings;
  EXPECT_EQ(settings.PasswordIterations, 600000);
  EXPECT_EQ(settings.AdminPassword, u"XKPStandby");
  const std::u16string stored = HashPassword(u"pw", settings.PasswordIterations);
  // The count is part of the stored form, and VerifyPasswordHash gets nothing else to work from,
  // so old hashes stay verifiable after the setting changes.
  EXPECT_EQ(stored.rfind(u"$pbkdf2-sha256$600000$", 0), 0u);
  EXPECT_TRUE(VerifyPasswordHash(u"pw ", stored));
}

TEST(PasswordHashes, MalformedHashesNeverVerify) {
  // A valid hash with a small count, from which the cases below are built by changing one part at
  // a time.
  const std::u16string good = HashPassword(u"pw", 10);
  ASSERT_TRUE(VerifyPasswordHash(u"pw", good));
  // In "$pbkdf2-sha256$10$" the '$' after the count is at index 17. The search starts at 16 to
  // skip the ones at 0 and 14, so the salt is taken from 18 to 49.
  const std::u16string salt = good.substr(good.find(u'$', 16) + 1, 32);
  const std::u16string key = good.substr(good.size() - 64);
  // The password given is right for the original hash, so a case fails because of its changed
  // part. The count 99999999999 does not fit in 32 bits and must not wrap round to a usable
  // number.
  const std::u16string cases[] = {
      u"$pbkdf2-sha256$0$" + salt + u"$" + key,         // no iterations
      u"$pbkdf2-sha256$10000001$" + salt + u"$" + key,  // beyond the bound: never run
      u"$pbkdf2-sha256$99999999999$" + salt + u"$" + key,
      u"$pbkdf2-sha256$1x$" + salt + u"$" + key,
      u"$pbkdf2-sha256$10$" + salt.substr(2) + u"$" + key,  // salt of 15 bytes is fine, odd length not
      u"$pbkdf2-sha256$10$" + salt + u"$" + key.substr(2),  // key of 31 bytes
      u"$pbkdf2-sha256$10$" + salt + u"$" + key + u"00",
      u"$pbkdf2-sha256$10$" + salt + key,
      u"$pbkdf2-sha256$10$AB" + salt.substr(2) + u"$" + key,  // upper-case digits
      u"$pbkdf2-sha256$",
  };
  for (const auto& stored : cases) {
    SCOPED_TRACE(std::string(stored.begin(), stored.end()));
    // A malformed form gives false and no exception, so a damaged record acts like a wrong
    // password.
    EXPECT_FALSE(VerifyPasswordHash(u"pw", stored));
  }
  // Making a hash is stricter than checking one: a count outside the range throws, at 0 as well as
  // one above the maximum.
  EXPECT_THROW(HashPassword(u"pw", 0), EGeneralException);
  EXPECT_THROW(HashPassword(u"pw", kMaxPasswordIterations + 1), EGeneralException);
}

TEST_F(UsersFixture, BlankPasswordsRaise100AndTheSamePasswordKeepsItsTimeStamp) {
  for (const std::u16string blank : {u"", u"   "}) {
    // Blanks alone count as no password, just like the empty string, because trailing blanks are
    // not significant.
    const ECVLException e = CatchCVL([&] { Alice.SetPassword(blank); });
    EXPECT_EQ(e.GetErrorCode(), 100);
    EXPECT_EQ(e.GetErrorMsg(),
              u"There is an error in the metadata for the user Alice (The user password cannot be blank)");
  }
  // The refused calls left the earlier password in force.
  EXPECT_TRUE(Alice.Login(u"Secret pw"));
  // A copy and not a reference, so that it still holds the old text after SetPassword has run.
  const std::u16string stored = Alice.GetPassword();
  const int64_t changed = Alice.GetPasswordChanged();
  EXPECT_NE(changed, 0);
  // Cleared here because the setup has already changed the root; from now on the mark shows only
  // what SetPassword does.
  Root.Modified = false;
  // With its trailing blanks dropped this is the current password. Hashing it again would draw a
  // new salt, so an equal stored string shows that the call returned without doing anything.
  Alice.SetPassword(u"Secret pw  ");
  EXPECT_EQ(Alice.GetPassword(), stored);
  EXPECT_EQ(Alice.GetPasswordChanged(), changed);
  EXPECT_FALSE(Root.Modified);
  Alice.SetPassword(u"Other");
  EXPECT_TRUE(Root.Modified);
  EXPECT_TRUE(Alice.Login(u"Other"));
  EXPECT_FALSE(Alice.Login(u"Secret pw"));
}

/// A user record of an older engine: ID 5, name "ab", no description,
/// flags, no attributes (2.03), the password in clear, Disabled, LockSlot,
/// MaxSessionCount and no role grants.
std::vector<uint8_t> OldUserRecord(const std::string& Password) {
  // Numbers are little-endian and strings carry a length of four bytes: ID 5, length 2 and "ab",
  // length 0 for the description, then one byte for each of the two flags.
  std::vector<uint8_t> bytes = {5, 0, 0, 0, 2, 0, 0, 0, 'a', 'b', 0, 0, 0, 0, 0, 0};
  // Only the low byte of the length is taken from the password and the next three are zero, so
  // this works for passwords of up to 255 bytes.
  bytes.push_back(static_cast<uint8_t>(Password.size()));
  bytes.insert(bytes.end(), {0, 0, 0});
  bytes.insert(bytes.end(), Password.begin(), Password.end());
  // Disabled is 0, the lock slot is 3, the session maximum is the bytes 0, 16, 0, 0 (16 * 256 =
  // 4096), and the last four bytes are a count of zero grants.
  bytes.insert(bytes.end(), {0, 3, 0, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0});
  return bytes;
}

TEST_F(UsersFixture, APasswordInClearFromAnOlderBodyLogsInAndIsHashedAtTheNextSave) {
  // The root's version selects the record layout for Load and must be set before it. Raw values
  // have four decimals, so 20300 is 2.03.
  Root.Version = Currency::FromRaw(20300);
  TCVLUser old(&Root);
  auto stream = StreamOf(OldUserRecord("Pass word"));
  old.Load(*stream);
  // The whole record was consumed; a field read with the wrong width would leave bytes over or run
  // past the end.
  EXPECT_EQ(stream->GetAvailable(), 0);
  EXPECT_EQ(old.GetPasswordChanged(), 0);  // 2.03 has no time stamp
  EXPECT_EQ(old.GetLockSlot(), 3);
  EXPECT_EQ(old.GetMaxSessionCount(), 4096);
  // Loading keeps the clear text as it is. Login must therefore handle both forms, with the same
  // rules for case and trailing blanks.
  EXPECT_FALSE(old.GetPasswordHashed());
  EXPECT_TRUE(old.Login(u"Pass word "));
  EXPECT_FALSE(old.Login(u"pass word"));

  Root.Version = Currency::FromRaw(20500);
  TCVLMemoryStream saved(0);
  // Saving is what turns the clear text into a hash, both in the bytes written and in the user
  // object itself.
  old.Save(saved, false);
  EXPECT_TRUE(old.GetPasswordHashed());
  const std::vector<uint8_t> bytes = StreamBytes(saved);
  const std::string text(bytes.begin(), bytes.end());
  // The search finds text stored with one byte per character. The search for the prefix that
  // follows shows that strings are stored this way here, so the absence of the password means
  // something.
  EXPECT_EQ(text.find("Pass word"), std::string::npos);
  EXPECT_NE(text.find("$pbkdf2-sha256$1000$"), std::string::npos);
  EXPECT_TRUE(old.Login(u"Pass word"));
}

TEST_F(UsersFixture, TheUserRecord) {
  // A user with attributes, no password, slot 3 and one role grant. A
  // stored hash is read and written back unchanged.
  TCVLUser& carol = Root.AddUser(u"ab");
  // The IDs of the user and, below, of its grant are set by hand so that the expected bytes do not
  // depend on how the root numbers its objects.
  carol.SetID(5);
  carol.SetAttributes(u"x");
  carol.SetLockSlot(3);
  // A grant without a grantor is recorded as granted by System, which is the name that ends the
  // expected record.
  carol.GrantRole(nullptr, Root.PublicRole);
  carol.GetUserRoles().GetObject(0)->SetID(9);
  TCVLMemoryStream stream(0);
  carol.Save(stream, false);
  // All numbers are little-endian. The password and its time stamp are zero because none was ever
  // set, and 0, 16, 0, 0 is the default session maximum of 4096.
  const std::vector<uint8_t> expected = {5, 0,  0, 0, 2,   0,   0,   0,   'a', 'b',
                                         0, 0,  0, 0, 0,   0,            // base record
                                         1, 0,  0, 0, 'x',               // attributes
                                         0, 0,  0, 0,                    // password
                                         0, 0,  0, 0, 0,   0,   0,   0,  // password changed
                                         0,                              // disabled
                                         3, 0,  0, 0,                    // lock slot
                                         0, 16, 0, 0,                    // max sessions
                                         1, 0,  0, 0,                    // one granted role:
                                         9, 0,  0, 0, 0,   0,            //   ID, Hidden, ReadOnly
                                         3, 0,  0, 0,                    //   role identifier (Public)
                                         6, 0,  0, 0, 'S', 'y', 's', 't', 'e', 'm'};  //   granted by
  // The record holds the role's ID and not its name, so the 3 in the expected bytes is right only
  // while Public has this ID.
  ASSERT_EQ(Root.PublicRole->GetID(), 3);
  EXPECT_EQ(StreamBytes(stream), expected);

  TCVLMemoryStream hashed(0);
  Alice.Save(hashed, false);
  // Save leaves the position at the end of what it wrote, so the stream must be rewound before
  // Load.
  hashed.SetPosition(0);
  TCVLUser copy(&Root);
  copy.Load(hashed);
  // An equal string shows that neither Save nor Load hashed the hash again; that would have
  // changed it and made the login below fail.
  EXPECT_EQ(copy.GetPassword(), Alice.GetPassword());
  EXPECT_EQ(copy.GetPasswordChanged(), Alice.GetPasswordChanged());
  EXPECT_TRUE(copy.Login(u"Secret pw"));
}

TEST_F(UsersFixture, SQLTextNeverShowsThePassword) {
  Alice.SetDescription(u"It's me  ");
  // The quote is doubled for SQL and the trailing blanks of the description are dropped. The
  // password clause holds a fixed placeholder.
  EXPECT_EQ(Alice.GetCreateSQL(false, false, false),
            u"CREATE USER \"Alice\"\r\nPASSWORD '<Password>'\r\nDESCRIPTION 'It''s me'");
  Alice.SetAttributes(u"a");
  EXPECT_EQ(Alice.GetCreateSQL(false, false, false),
            u"CREATE USER \"Alice\"\r\nPASSWORD '<Password>'\r\nDESCRIPTION 'It''s me'\r\nATTRIBUTES 'a'");
  // The stored hash must stay out of the text as well, not only the clear password.
  EXPECT_EQ(Alice.GetCreateSQL(false, false, false).find(Alice.GetPassword()), std::u16string::npos);
  EXPECT_EQ(Alice.GetDropSQL(false, false), u"DROP USER \"Alice\"");
  TCVLRole& role = Root.AddRole(u"Clerks");
  EXPECT_EQ(role.GetCreateSQL(false, false, false), u"CREATE ROLE \"Clerks\"");
  EXPECT_EQ(role.GetDropSQL(false, false), u"DROP ROLE \"Clerks\"");
  Alice.GrantRole(Root.Admin, &role);
  TCVLUserRole* grant = Alice.GetUserRoles().GetUserRole(0);
  EXPECT_EQ(grant->GetCreateSQL(false, false, false), u"GRANT \"Clerks\" TO \"Alice\"");
  EXPECT_EQ(grant->GetDropSQL(false, false), u"REVOKE \"Clerks\" FROM \"Alice\"");
  EXPECT_EQ(grant->GetGrantedBy(), Root.Admin);
}

TEST_F(UsersFixture, UsersAndRolesShareOneNameSpace) {
  const struct {
    const char* Label;
    std::function<void()> Action;
    std::u16string Text;
  } cases[] = {
      {"a role named like a user", [&] { Root.AddRole(u"alice"); }, u"The user Alice already exists"},
      {"a user named like a role", [&] { Root.AddUser(u"PUBLIC"); }, u"The role Public already exists"},
      {"a user named like a user", [&] { Root.AddUser(u"ALICE"); }, u"The user Alice already exists"},
      {"a role renamed like a user", [&] { Root.Roles.CheckRename(*Root.PublicRole, u"Alice"); },
       u"The user Alice already exists"},
      {"a user renamed like a role", [&] { Root.Users.CheckRename(Alice, u"administrators"); },
       u"The role Administrators already exists"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    const ECVLException e = CatchCVL(c.Action);
    // Names are compared without regard to case, and the message gives the kind and spelling of
    // the object that already exists: adding the role "alice" reports the user Alice.
    EXPECT_EQ(e.GetErrorCode(), 400);
    EXPECT_EQ(e.GetErrorMsg(), c.Text);
  }
  // Public and Administrators are still the only roles, so the refused one was not left in the
  // list.
  EXPECT_EQ(Root.Roles.GetCount(), 2);
  // A user does not collide with itself, so a rename may change just the case of its name.
  EXPECT_NO_THROW(Root.Users.CheckRename(Alice, u"alice"));
}

TEST_F(UsersFixture, AChangeOfEitherListsMembersRefreshesTheAuthorizationsAndAdvancesTheGeneration) {
  // Filled by the first two actions and used by the last two, so the cases depend on running in
  // the order of the table.
  TCVLUser* bob = nullptr;
  TCVLRole* clerks = nullptr;
  const struct {
    const char* Label;
    std::function<void()> Action;
  } cases[] = {
      {"a user added", [&] { bob = &Root.AddUser(u"Bob"); }},
      {"a role added", [&] { clerks = &Root.AddRole(u"Clerks"); }},
      {"a user removed",
       [&] {
         // Remove only takes the user out of the list and leaves it to the caller to delete, in
         // this order, so that the list never holds a dead pointer.
         Root.Users.Remove(bob);
         delete bob;
       }},
      {"a role removed",
       [&] {
         Root.Roles.Remove(clerks);
         delete clerks;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    const int32_t refreshes = Root.Refreshes;
    const uint64_t generation = Root.GetAuthorizationGeneration();
    c.Action();
    // Exactly one refresh and one step of the generation for each change; the values are read anew
    // before each action.
    EXPECT_EQ(Root.Refreshes, refreshes + 1);
    EXPECT_EQ(Root.GetAuthorizationGeneration(), generation + 1);
  }
}

TEST_F(UsersFixture, AuthorizationNamesAreSecurityIdentifiers) {
  // A dot is allowed in such a name, while the '#' below is not.
  EXPECT_NO_THROW(Root.AddUser(u"first.last"));
  const ECVLException e = CatchCVL([&] { Root.AddRole(u"bad#name"); });
  EXPECT_EQ(e.GetErrorCode(), 406);
}

TEST(UserLimit, The4097thUserRaises405) {
  TSecurityRoot root;
  // The built-in users count towards the limit, so the loop adds only what is left up to
  // kMaxUsers. Numbering from this count keeps the names unique.
  const int32_t builtIn = root.Users.GetCount();
  for (int32_t i = builtIn; i < kMaxUsers; ++i) root.AddUser(u"u" + ASCIIToUTF16(std::to_string(i)));
  ASSERT_EQ(root.Users.GetCount(), 4096);
  const ECVLException e = CatchCVL([&] { root.AddUser(u"one_more"); });
  EXPECT_EQ(e.GetErrorCode(), 405);
  EXPECT_EQ(e.GetErrorMsg(), u"The maximum number of users has been reached (4096)");
}

TEST_F(UsersFixture, GrantingTwiceKeepsOneGrantAndRevokingWhatIsNotGrantedChangesNothing) {
  TCVLRole& role = Root.AddRole(u"Clerks");
  Alice.GrantRole(Root.Admin, &role);
  // The second grant names another grantor, yet the first grant stays as it was, with
  // Administrator as its grantor.
  Alice.GrantRole(Root.System, &role);
  ASSERT_EQ(Alice.GetUserRoles().GetCount(), 1);
  EXPECT_EQ(Alice.GetUserRoles().GetUserRole(0)->GetGrantedByName(), u"Administrator");
  EXPECT_TRUE(Alice.HasBeenGrantedRole(&role));
  // Alice was not granted Public, so this is a revoke without a match and must leave the Clerks
  // grant alone.
  Alice.RevokeRole(Root.PublicRole);
  EXPECT_EQ(Alice.GetUserRoles().GetCount(), 1);
  Alice.RevokeRole(&role);
  EXPECT_EQ(Alice.GetUserRoles().GetCount(), 0);
  EXPECT_FALSE(Alice.HasBeenGrantedRole(&role));
}

TEST_F(UsersFixture, DroppingTheGrantorLeavesTheGrantWithSystemAsGrantor) {
  TCVLRole& role = Root.AddRole(u"Clerks");
  TCVLUser& bob = Root.AddUser(u"Bob");
  Alice.GrantRole(&bob, &role);
  // Bob and the role are referenced by Alice's grant.
  bob.UpdateDependencies();
  ASSERT_TRUE(bob.GetHasDependencies());
  // The dependent object is the user who holds the grant, not the grant itself.
  EXPECT_EQ(bob.GetDependencies().GetConfigObject(0), &Alice);
  role.UpdateDependencies();
  EXPECT_EQ(CatchCVL([&] { role.CheckDependencies(u"dropped"); }).GetErrorCode(), 201);
  // Must run while Bob is still in the list: it hands his grants over to System before he is
  // removed and deleted.
  bob.DropDependencies();
  Root.Users.Remove(&bob);
  delete &bob;
  TCVLUserRole* grant = Alice.GetUserRoles().GetUserRole(0);
  EXPECT_EQ(grant->GetGrantedByName(), u"System");
  EXPECT_EQ(grant->GetGrantedBy(), Root.System);
  EXPECT_TRUE(Alice.HasBeenGrantedRole(&role));
}

TEST_F(UsersFixture, AGrantOfARoleThatNoLongerExistsRaises401) {
  TCVLRole& role = Root.AddRole(u"Clerks");
  Alice.GrantRole(nullptr, &role);
  // Removed without DropDependencies, so Alice's grant stays behind and refers to a role that can
  // no longer be found. Asking for its name needs that role and raises the error.
  Root.Roles.Remove(&role);
  delete &role;
  EXPECT_EQ(CatchCVL([&] { Alice.GetUserRoles().GetUserRole(0)->GetName(); }).GetErrorCode(), 401);
}

TEST(SecuritySettings, TheAdministratorsPasswordIsASetting) {
  TCVLSecuritySettings settings = TestSettings();
  settings.AdminPassword = u"Chosen";
  TSecurityRoot root(0, settings);
  EXPECT_TRUE(root.Admin->Login(u"Chosen"));
  EXPECT_FALSE(root.Admin->Login(u"XKPStandby"));
}

// A holder that makes many roots hashes the administrator's password once:
// a new root stores that hash as it is, and a stored form must be a hash.
TEST(SecuritySettings, ANewRootTakesTheAdministratorsHashAsItIs) {
  TCVLSecuritySettings settings = TestSettings();
  settings.AdminPassword = u"Chosen";
  settings.AdminPasswordHash = HashPassword(u"Chosen", settings.PasswordIterations);
  TCVLConfig root(kCharacterSetUnicode, settings);
  // Hashing the password again would have drawn a new salt, so equality shows that the given hash
  // was taken over.
  EXPECT_EQ(root.GetAdminUser()->GetPassword(), settings.AdminPasswordHash);
  EXPECT_TRUE(root.GetAdminUser()->Login(u"Chosen"));
  // Clear text is refused here, and the hash stored before stays in place.
  EXPECT_THROW(root.GetAdminUser()->SetPasswordHash(u"Chosen"), EGeneralException);
  EXPECT_EQ(root.GetAdminUser()->GetPassword(), settings.AdminPasswordHash);
}

// A new root's administrator takes the default password without hashing it
// (a stored configuration usually replaces it): the hash is made at its first
// use, once per process for one password and count, and the password is
// never held or written in clear.
TEST(SecuritySettings, TheAdministratorsDefaultIsHashedWhenFirstUsedOncePerProcess) {
  TCVLSecuritySettings settings = TestSettings();
  settings.AdminPassword = u"Deferred default";
  // Two roots with equal settings, to show below that they share one hash.
  TCVLConfig first(kCharacterSetUnicode, settings);
  TCVLConfig second(kCharacterSetUnicode, settings);
  TCVLUser& admin = *first.GetAdminUser();
  EXPECT_TRUE(admin.GetPasswordHashed());
  EXPECT_NE(admin.GetPasswordChanged(), 0);

  TCVLMemoryStream saved(0);
  // Save needs the stored form and so has the deferred hash made.
  admin.Save(saved, false);
  const std::vector<uint8_t> bytes = StreamBytes(saved);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(text.find("Deferred"), std::string::npos);
  EXPECT_NE(text.find("$pbkdf2-sha256$1000$"), std::string::npos);
  // Equal down to the salt, which two separate calls of HashPassword would not give.
  EXPECT_EQ(second.GetAdminUser()->GetPassword(), admin.GetPassword());
  EXPECT_TRUE(second.GetAdminUser()->Login(u"Deferred default  "));
  EXPECT_FALSE(second.GetAdminUser()->Login(u"deferred default"));

  // Another count (or password) gets a hash of its own.
  TCVLSecuritySettings other = settings;
  other.PasswordIterations = kTestIterations + 1;
  TCVLConfig third(kCharacterSetUnicode, other);
  EXPECT_NE(third.GetAdminUser()->GetPassword(), admin.GetPassword());
  EXPECT_TRUE(third.GetAdminUser()->Login(u"Deferred default"));

  // A stored record read over a new root's default replaces it; a copy of a
  // default not hashed yet carries its hash.
  other.AdminPassword = u"Another default";
  TCVLConfig fourth(kCharacterSetUnicode, other);
  saved.SetPosition(0);
  // The fourth root has another default that was not used yet. Loading the first administrator's
  // record must discard it, or the old default would still log in.
  fourth.GetAdminUser()->Load(saved);
  EXPECT_EQ(fourth.GetAdminUser()->GetPassword(), admin.GetPassword());
  EXPECT_TRUE(fourth.GetAdminUser()->Login(u"Deferred default"));
  EXPECT_FALSE(fourth.GetAdminUser()->Login(u"Another default"));
  TCVLConfig fifth(kCharacterSetUnicode, other);
  TCVLUser copy(&fifth);
  // The source has not been hashed at this point, so Assign must not pass on an empty or clear
  // password.
  copy.Assign(*fifth.GetAdminUser(), false);
  EXPECT_TRUE(IsPasswordHash(copy.GetPassword()));
  EXPECT_TRUE(copy.Login(u"Another default"));

  // What the hash refuses is refused when the root is made.
  other.AdminPassword = u"   ";
  // The hash is deferred but the check is not: a blank password raises 100 in the constructor.
  EXPECT_EQ(CatchCVL([&] { TCVLConfig blank(kCharacterSetUnicode, other); }).GetErrorCode(), 100);
  // A valid password again, so that the count of 0 is the only reason for the next refusal.
  other.AdminPassword = u"Deferred default";
  other.PasswordIterations = 0;
  EXPECT_THROW(TCVLConfig(kCharacterSetUnicode, other), EGeneralException);
}

}  // namespace
}  // namespace cvl::test
