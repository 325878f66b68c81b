// Stores: defaults with and without an owner, CREATE STORE text in full and
// restricted form (passwords never shown), setters and letter case, the
// record, lock space and the information tables.
#include <gtest/gtest.h>

#include "config_support.h"
#include "config_support_root.h"
#include "foundation/cvlstream.h"

namespace cvl {
namespace {

using test::StreamOf;
using test::TTestConfig;

/// A remote store "Backups" with every default.
TCVLStore& RemoteStore(TTestConfig& Root) {
  // The store gets an owner here, so address, port and signature come from the constructor's
  // defaults. A test that wants another value has to set it itself.
  TCVLStore& store = Root.AddStore(u"Backups", Root.GetAdminUser());
  // A new store has type none, and the CREATE text of such a store has no REMOTE lines at all, so
  // the type must be set before the text is compared.
  store.SetStoreType(kStoreTypeRemote);
  return store;
}

// The owner argument decides between two kinds of construction: with an owner the fields get
// working defaults, without one they stay blank, ready to be filled by Load.
TEST(Store, DefaultsComeOnlyWithAnOwner) {
  TCVLSecuritySettings settings = test::TestSettings();
  // A value unlike the built-in one proves that the store asks the root's settings and does not
  // fall back on a constant.
  settings.DefaultEncryptionPassword = u"other";
  TCVLConfig root(kCharacterSetUnicode, settings);
  TCVLStore created(&root, root.GetSystemUser());
  EXPECT_EQ(created.GetAddress(), u"127.0.0.1");
  EXPECT_EQ(created.GetPort(), 12010);
  EXPECT_EQ(created.GetSignature(), kDefaultSignature);
  EXPECT_EQ(created.GetEncryptionPassword(), u"other");  // the root's setting
  EXPECT_EQ(created.GetCompression(), 6);
  EXPECT_EQ(created.GetTimeout(), 180);
  EXPECT_TRUE(created.GetPing());
  EXPECT_EQ(created.GetPingInterval(), 30);
  EXPECT_EQ(created.GetStoreType(), kStoreTypeNone);
  // No owner is passed, so address, signature, port and ping must all be empty, zero or false.
  TCVLStore loaded(&root);
  EXPECT_TRUE(loaded.GetAddress().empty());
  EXPECT_EQ(loaded.GetPort(), 0);
  EXPECT_TRUE(loaded.GetSignature().empty());
  EXPECT_FALSE(loaded.GetPing());
  // The built-in defaults are the settings' own.
  EXPECT_EQ(TCVLSecuritySettings().DefaultEncryptionPassword, u"quorbinalex");
  EXPECT_EQ(TCVLSecuritySettings().AdminPassword, u"XKPStandby");
}

// Both forms keep the same clauses in the same order. The restricted form differs only in blanking
// the values, so the text still shows what kind of store it is.
TEST(Store, CreateTextOfADefaultRemoteStoreInFullAndRestrictedForm) {
  TTestConfig root;
  TCVLStore& store = RemoteStore(root);
  // Signature, compression, timeout and ping interval are at their defaults here and therefore add
  // no lines, while an empty user or store name is still written as a quoted empty name.
  EXPECT_EQ(store.GetCreateSQL(false, false, false),
            u"CREATE STORE \"Backups\" AS\r\nREMOTE ADDRESS '127.0.0.1'\r\nPORT 12010\r\nUSER \"\"\r\n"
            u"PASSWORD ''\r\nSTORE \"\"");
  store.SetUserName(u"Ann");
  // A password that is set appears as the placeholder <Password>, an empty one as ''. A reader can
  // tell the two apart without seeing the value.
  store.SetPassword(u"s3cret");
  store.SetRemoteStore(u"Main");
  EXPECT_EQ(store.GetCreateSQL(false, false, false),
            u"CREATE STORE \"Backups\" AS\r\nREMOTE ADDRESS '127.0.0.1'\r\nPORT 12010\r\nUSER \"Ann\"\r\n"
            u"PASSWORD '<Password>'\r\nSTORE \"Main\"");
  // User, password and store name were set just above, yet the restricted text shows them empty,
  // with port 0 in place of 12010.
  EXPECT_EQ(store.GetCreateSQL(false, false, true),
            u"CREATE STORE \"Backups\" AS\r\nREMOTE ADDRESS ''\r\nPORT 0\r\nUSER \"\"\r\nPASSWORD ''\r\n"
            u"STORE \"\"");
  EXPECT_EQ(store.GetDropSQL(false, false), u"DROP STORE \"Backups\"");
}

// Each row starts from the default remote store, applies one change and compares all the text
// after the first line, so an unexpected extra clause fails as well as a missing one.
TEST(Store, CreateTextLines) {
  struct TCase {
    const char* Name;
    // A plain function pointer is enough because the lambdas capture nothing; a change can reach
    // only the store it is given.
    void (*Change)(TCVLStore&);
    bool Restricted;
    const char16_t* Lines;  // the text after the first line
  };
  // Port 0 selects the SERVICE clause and an empty address selects HOST. The restricted form makes
  // the same choice from the real values and blanks them afterwards, which gives SERVICE '' and
  // not PORT 0.
  const TCase cases[] = {
      {"service instead of port", [](TCVLStore& s) { s.SetPort(0), s.SetService(u"cvl"); }, false,
       u"\r\nREMOTE ADDRESS '127.0.0.1'\r\nSERVICE 'cvl'\r\nUSER \"\"\r\nPASSWORD ''\r\nSTORE \"\""},
      {"host instead of address", [](TCVLStore& s) { s.SetAddress(u""), s.SetHostName(u"db.example"); },
       false, u"\r\nREMOTE HOST 'db.example'\r\nPORT 12010\r\nUSER \"\"\r\nPASSWORD ''\r\nSTORE \"\""},
      {"restricted host and service",
       [](TCVLStore& s) { s.SetAddress(u""), s.SetHostName(u"db"), s.SetPort(0), s.SetService(u"cvl"); },
       true, u"\r\nREMOTE HOST ''\r\nSERVICE ''\r\nUSER \"\"\r\nPASSWORD ''\r\nSTORE \"\""},
      {"signature in other case is the default",
       [](TCVLStore& s) { s.SetSignature(u"cvl.engine.SIGNATURE"); }, false,
       u"\r\nREMOTE ADDRESS '127.0.0.1'\r\nPORT 12010\r\nUSER \"\"\r\nPASSWORD ''\r\nSTORE \"\""},
      {"everything that differs",
       [](TCVLStore& s) {
         // Each value differs from its default (compression 9 against 6, timeout 60 against 180,
         // ping 10 against 30), so each one earns its own line.
         s.SetSignature(u"Mine"), s.SetEncrypted(true), s.SetEncryptionPassword(u"hidden");
         s.SetCompression(9), s.SetTimeout(60), s.SetPingInterval(10);
       },
       false,
       u"\r\nREMOTE ADDRESS '127.0.0.1'\r\nPORT 12010\r\nUSER \"\"\r\nPASSWORD ''\r\nSTORE \"\"\r\n"
       u"SIGNATURE 'Mine'\r\nENCRYPTED\r\nENCRYPTION PASSWORD '<Password>'\r\nCOMPRESSION 9\r\nTIMEOUT 60\r\n"
       u"PING 10"},
      {"everything that differs, restricted",
       [](TCVLStore& s) {
         // Restriction blanks the signature and the encryption password, but the ENCRYPTED flag
         // and the numbers for compression, timeout and ping stay readable.
         s.SetSignature(u"Mine"), s.SetEncrypted(true), s.SetEncryptionPassword(u"hidden");
         s.SetCompression(9), s.SetTimeout(60), s.SetPingInterval(10);
       },
       true,
       u"\r\nREMOTE ADDRESS ''\r\nPORT 0\r\nUSER \"\"\r\nPASSWORD ''\r\nSTORE \"\"\r\nSIGNATURE ''\r\n"
       u"ENCRYPTED\r\nENCRYPTION PASSWORD ''\r\nCOMPRESSION 9\r\nTIMEOUT 60\r\nPING 10"},
      {"no ping line without ping", [](TCVLStore& s) { s.SetPing(false), s.SetPingInterval(10); }, false,
       u"\r\nREMOTE ADDRESS '127.0.0.1'\r\nPORT 12010\r\nUSER \"\"\r\nPASSWORD ''\r\nSTORE \"\""},
      {"local", [](TCVLStore& s) { s.SetStoreType(kStoreTypeLocal), s.SetPath(u"/backups"); }, false,
       u"\r\nLOCAL PATH '/backups'"},
      {"local restricted", [](TCVLStore& s) { s.SetStoreType(kStoreTypeLocal), s.SetPath(u"/backups"); },
       true, u"\r\nLOCAL PATH ''"},
      {"no type, with description and attributes",
       [](TCVLStore& s) {
         // The line break that ends the description is dropped from the text. Description and
         // attributes keep their values even in the restricted form.
         s.SetStoreType(kStoreTypeNone), s.SetDescription(u"Nightly\r\n"), s.SetAttributes(u"A=1");
       },
       true, u"\r\nDESCRIPTION 'Nightly'\r\nATTRIBUTES 'A=1'"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new root for each row keeps one row's change from leaking into the next.
    TTestConfig root;
    TCVLStore& store = RemoteStore(root);
    c.Change(store);
    EXPECT_EQ(store.GetCreateSQL(false, false, c.Restricted),
              u"CREATE STORE \"Backups\" AS" + std::u16string(c.Lines));
  }
}

// The passwords must survive saving and loading the configuration, yet stay out of the SQL text
// and be marked as withheld in the information table.
TEST(Store, PasswordsStayInTheBodyOnly) {
  TTestConfig root;
  TCVLStore& store = RemoteStore(root);
  store.SetPassword(u"s3cret");
  store.SetEncryptionPassword(u"hidden");
  for (bool restricted : {false, true}) {
    const std::u16string sql = store.GetCreateSQL(false, false, restricted);
    EXPECT_EQ(sql.find(u"s3cret"), std::u16string::npos);
    EXPECT_EQ(sql.find(u"hidden"), std::u16string::npos);
  }
  TCVLMemoryStream stream(kCharacterSetUnicode);
  // The whole configuration is saved and loaded into a second root, so the passwords found there
  // can only have come through the stream.
  root.Save(stream, false);
  TTestConfig again;
  again.Load(*StreamOf(test::StreamBytes(stream), kCharacterSetUnicode));
  // The added store is found at position 1 of the list, not at 0.
  EXPECT_EQ(again.GetStores().GetStore(1)->GetPassword(), u"s3cret");
  EXPECT_EQ(again.GetStores().GetStore(1)->GetEncryptionPassword(), u"hidden");
  // The Stores table has both columns but never fills them.
  std::vector<std::u16string> withheld;
  // Collects the flagged columns in table order; a new column that is marked as withheld has to be
  // added to the expected list.
  for (const TCVLInformationColumn& column : TCVLStores::GetTableStructure().Columns)
    if (column.Withheld) withheld.emplace_back(column.Name);
  EXPECT_EQ(withheld, (std::vector<std::u16string>{u"Password", u"EncryptionPassword"}));
}

TEST(Store, SettersCompareSomeFieldsWithoutRegardToCase) {
  const struct {
    const char* Name;
    void (*Set)(TCVLStore&, const std::u16string&);
    const std::u16string& (*Get)(const TCVLStore&);
    // True when a change of letter case alone counts as a change: the new spelling is stored and
    // the root is marked as modified. When false, the setter ignores it and the first spelling
    // stays.
    bool CaseCounts;
  } cases[] = {
      {"address", [](TCVLStore& s, const std::u16string& v) { s.SetAddress(v); },
       [](const TCVLStore& s) -> const std::u16string& { return s.GetAddress(); }, false},
      {"host", [](TCVLStore& s, const std::u16string& v) { s.SetHostName(v); },
       [](const TCVLStore& s) -> const std::u16string& { return s.GetHostName(); }, false},
      {"service", [](TCVLStore& s, const std::u16string& v) { s.SetService(v); },
       [](const TCVLStore& s) -> const std::u16string& { return s.GetService(); }, false},
      {"user", [](TCVLStore& s, const std::u16string& v) { s.SetUserName(v); },
       [](const TCVLStore& s) -> const std::u16string& { return s.GetUserName(); }, false},
      {"remote store", [](TCVLStore& s, const std::u16string& v) { s.SetRemoteStore(v); },
       [](const TCVLStore& s) -> const std::u16string& { return s.GetRemoteStore(); }, false},
      {"signature", [](TCVLStore& s, const std::u16string& v) { s.SetSignature(v); },
       [](const TCVLStore& s) -> const std::u16string& { return s.GetSignature(); }, true},
      {"password", [](TCVLStore& s, const std::u16string& v) { s.SetPassword(v); },
       [](const TCVLStore& s) -> const std::u16string& { return s.GetPassword(); }, true},
      {"path", [](TCVLStore& s, const std::u16string& v) { s.SetPath(v); },
       [](const TCVLStore& s) -> const std::u16string& { return s.GetPath(); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TTestConfig root;
    TCVLStore& store = RemoteStore(root);
    c.Set(store, u"Mixed");
    // The first Set marks the root as modified, so the flag is cleared here to let the second Set
    // answer alone.
    root.SetModified(false);
    c.Set(store, u"MIXED");
    EXPECT_EQ(root.GetModified(), c.CaseCounts);
    EXPECT_EQ(c.Get(store), c.CaseCounts ? u"MIXED" : u"Mixed");
  }
}

// Load and Assign are checked against one list of expected values, so a field added to the store
// belongs in the setters, in Save and Load, in Assign and in the list below.
TEST(Store, TheRecordKeepsEveryFieldAndAssignCopiesAllButTheSlot) {
  TTestConfig root;
  TCVLStore& store = RemoteStore(root);
  store.SetPath(u"/p");
  store.SetInMemory(true);
  store.SetHostName(u"h");
  store.SetService(u"s");
  store.SetEncrypted(true);
  // Small distinct numbers (1, 2, 3) would show two neighbouring fields being swapped in the
  // record.
  store.SetCompression(1);
  store.SetTimeout(2);
  store.SetPingInterval(3);
  store.SetUserName(u"u");
  store.SetPassword(u"pw");
  store.SetRemoteStore(u"r");
  TCVLMemoryStream stream(kCharacterSetUnicode);
  store.Save(stream, false);
  auto copyStream = StreamOf(test::StreamBytes(stream), kCharacterSetUnicode);
  // Built without an owner, this store starts blank, so the address and port checked below must
  // have been read from the record.
  TCVLStore copy(&root);
  copy.Load(*copyStream);
  // Nothing may be left over: Load has to consume exactly the bytes that Save wrote.
  EXPECT_EQ(copyStream->GetAvailable(), 0);
  TCVLStore assigned(&root, nullptr);
  assigned.Assign(store, false);
  for (TCVLStore* other : {&copy, &assigned}) {
    EXPECT_EQ(other->GetStoreType(), kStoreTypeRemote);
    EXPECT_EQ(other->GetPath(), u"/p");
    EXPECT_TRUE(other->GetInMemory());
    EXPECT_EQ(other->GetAddress(), u"127.0.0.1");
    EXPECT_EQ(other->GetHostName(), u"h");
    EXPECT_EQ(other->GetPort(), 12010);
    EXPECT_EQ(other->GetService(), u"s");
    EXPECT_EQ(other->GetSignature(), kDefaultSignature);
    EXPECT_TRUE(other->GetEncrypted());
    EXPECT_EQ(other->GetEncryptionPassword(), kDefaultEncryptionPassword);
    EXPECT_EQ(other->GetCompression(), 1);
    EXPECT_EQ(other->GetTimeout(), 2);
    EXPECT_TRUE(other->GetPing());
    EXPECT_EQ(other->GetPingInterval(), 3);
    EXPECT_EQ(other->GetUserName(), u"u");
    EXPECT_EQ(other->GetPassword(), u"pw");
    EXPECT_EQ(other->GetRemoteStore(), u"r");
  }
  // The lock slot is part of the record, so the loaded store has the same one, while the assigned
  // store keeps 0 and does not share the slot of its source.
  EXPECT_EQ(copy.GetLockSlot(), store.GetLockSlot());
  EXPECT_EQ(assigned.GetLockSlot(), 0);
}

TEST(Store, LockSpaceAndInformationTables) {
  TTestConfig root;
  TCVLStore& store = RemoteStore(root);
  store.SetLockSlot(2);
  EXPECT_EQ(store.GetLockSpaceOffset(TCVLLockType::ltExclusive), 33566722 + 4096);
  EXPECT_EQ(store.GetLockSpaceRange(TCVLLockType::ltShared), 4096);
  EXPECT_EQ(store.GetLockIndex(TCVLLockType::ltShared), 8197);
  // A lock type without an index for stores gives -1, so callers must check for it before using
  // the result as a position.
  EXPECT_EQ(store.GetLockIndex(TCVLLockType::ltRead), -1);
  EXPECT_EQ(root.GetStores().GetTableName(), u"Stores");
  // The checks below address columns by position, so inserting a column means adjusting both this
  // count and those positions.
  EXPECT_EQ(TCVLStores::GetTableStructure().Columns.size(), 21u);
  EXPECT_EQ(TCVLStores::GetTableStructure().Columns[5].Length, 16);  // Address
  EXPECT_EQ(TCVLStorePrivileges::GetTableStructure().TableName, u"StorePrivileges");
  const TCVLInformationTableStructure& files = TCVLStoreFiles::GetTableStructure();
  EXPECT_EQ(files.TableName, u"Files");
  EXPECT_EQ(files.Columns[3].DataType, kTypeBigInt);
  EXPECT_EQ(files.IndexedColumns, (std::vector<int32_t>{1, 2, 3}));
}

}  // namespace
}  // namespace cvl
