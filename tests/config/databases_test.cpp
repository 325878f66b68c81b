// Database definitions: CREATE and DROP text, the record and its version
// gates, defaults with and without an owner, grants, lock spaces, locks
// mirrored on the catalog's Default schema, and the information tables.
#include <gtest/gtest.h>

#include "config_support.h"
#include "config_support_root.h"
#include "foundation/cvlstream.h"

namespace cvl {
namespace {

using test::StreamOf;
using test::TTestConfig;

TEST(DatabaseDefinition, CreateAndDropText) {
  TTestConfig root;
  TCVLDatabaseContainer& sales = root.AddDatabase(u"Sales");
  // An in-memory database has IN MEMORY where the other one has PATH, and without attributes the
  // ATTRIBUTES clause is left out.
  sales.SetInMemory(true);
  sales.SetDescription(u"Main");
  EXPECT_EQ(sales.GetCreateSQL(false, false, false),
            u"CREATE DATABASE \"Sales\"\r\nIN MEMORY\r\nUNENCRYPTED CATALOG\r\nDESCRIPTION 'Main'");
  EXPECT_EQ(sales.GetDropSQL(false, false), u"DROP DATABASE \"Sales\"");

  TCVLDatabaseContainer& disk = root.AddDatabase(u"Disk");
  disk.SetPath(u"/data/it's");
  disk.SetEncryptedCatalog(true);
  disk.SetDescription(u"Line one\r\nLine two\r\n  ");
  disk.SetAttributes(u"Kind=Archive");
  // The restricted text empties the path and keeps the rest. In both rows the line break inside
  // the description stays, while the break and spaces at its end are cut, so "Line two\r\n  " ends
  // as "Line two".
  const struct {
    bool Restricted;
    const char16_t* Expected;
  } cases[] = {
      {false,
       u"CREATE DATABASE \"Disk\"\r\nPATH '/data/it''s'\r\nENCRYPTED CATALOG\r\nDESCRIPTION 'Line "
       u"one\r\nLine "
       u"two'\r\nATTRIBUTES 'Kind=Archive'"},
      {true,
       u"CREATE DATABASE \"Disk\"\r\nPATH ''\r\nENCRYPTED CATALOG\r\nDESCRIPTION 'Line one\r\nLine "
       u"two'\r\nATTRIBUTES 'Kind=Archive'"},
  };
  for (const auto& c : cases) EXPECT_EQ(disk.GetCreateSQL(false, false, c.Restricted), c.Expected);
}

TEST(DatabaseDefinition, MaxSessionCountComesOnlyWithAnOwner) {
  TTestConfig root;
  // GetNewObject hands over a bare pointer, so both objects are owned here and neither is added to
  // the list. Without an owner argument the count is 0, with one it starts at 4096.
  std::unique_ptr<TCVLConfigObject> loaded(root.GetDatabases().GetNewObject());
  std::unique_ptr<TCVLConfigObject> created(root.GetDatabases().GetNewObject(root.GetAdminUser()));
  EXPECT_EQ(static_cast<TCVLDatabaseContainer&>(*loaded).GetMaxSessionCount(), 0);
  EXPECT_EQ(static_cast<TCVLDatabaseContainer&>(*created).GetMaxSessionCount(), 4096);
  EXPECT_EQ(static_cast<TCVLDatabaseContainer&>(*created).GetOwnerName(), u"Administrator");
}

/// The record of Database as a body of the version holds it: the object's
/// record, the attributes (from 2.04), the owner (by name from 2.00, by
/// identifier before), the privileges, then the fields the version has.
std::vector<uint8_t> RecordOfVersion(TCVLDatabaseContainer& Database, int64_t VersionRaw) {
  TCVLMemoryStream stream(kCharacterSetUnicode);
  // The qualified call bypasses the override of Save and writes only the base class part; the
  // remaining fields follow by hand in the order that Load expects.
  Database.TCVLConfigObject::Save(stream, false);
  if (VersionRaw >= 20400) stream.WriteString(Database.GetAttributes(), 0, false, 0);
  // Below 20000 the owner is dereferenced for its identifier, so a database written for such a
  // version must have one.
  if (VersionRaw >= 20000)
    stream.WriteString(Database.GetOwnerName(), 0, false, 0);
  else
    stream.WriteInteger(Database.GetOwner()->GetID());
  Database.GetPrivileges().Save(stream, false);
  stream.WriteString(Database.GetPath(), 0, false, 0);
  stream.WriteBoolean(Database.GetInMemory());
  // The comparison is strict: 10600 itself has no flag yet, while 10700 has one.
  if (VersionRaw > 10600) stream.WriteBoolean(Database.GetEncryptedCatalog());
  stream.WriteInteger(Database.GetMaxSessionCount());
  if (VersionRaw >= 20400) stream.WriteInteger(Database.GetDefaultCollation());
  return test::StreamBytes(stream);
}

TEST(DatabaseDefinition, OlderRecordsKeepTheDefaultsOfFieldsTheyLack) {
  // The rows lie on different sides of the gates: 10600 lacks the encryption flag, 10700 has it
  // but stores the owner's identifier, 20300 stores the owner's name but no attributes or
  // collation, and 20500 has all of them. A missing field must load as false or 0.
  const struct {
    int64_t Version;
    bool EncryptedCatalog;
    int32_t DefaultCollation;
  } cases[] = {{10600, false, 0}, {10700, true, 0}, {20300, true, 0}, {20500, true, 1032}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Version);
    TTestConfig root;
    TCVLDatabaseContainer& source = root.AddDatabase(u"Sales", root.GetAdminUser());
    source.SetPath(u"/data");
    source.SetEncryptedCatalog(true);
    source.SetDefaultCollation(1032);
    source.SetMaxSessionCount(12);
    const std::vector<uint8_t> record = RecordOfVersion(source, c.Version);
    // Load is given only the stream and takes the version from the root, so the version must be
    // set before loading and must match the one the record was built for.
    root.SetVersion(Currency::FromRaw(c.Version));
    TCVLDatabaseContainer target(&root);
    auto stream = StreamOf(record, kCharacterSetUnicode);
    target.Load(*stream);
    EXPECT_EQ(stream->GetAvailable(), 0);
    EXPECT_EQ(target.GetName(), u"Sales");
    EXPECT_EQ(target.GetPath(), u"/data");
    // The count is stored right after the encryption flag, so a wrong gate there would shift its
    // bytes and 12 would not come back.
    EXPECT_EQ(target.GetMaxSessionCount(), 12);
    EXPECT_EQ(target.GetEncryptedCatalog(), c.EncryptedCatalog);
    EXPECT_EQ(target.GetDefaultCollation(), c.DefaultCollation);
    EXPECT_EQ(target.GetOwnerName(), u"Administrator");
  }
}

TEST(DatabaseDefinition, SaveWritesEveryFieldAndACutRecordIsDamaged) {
  TTestConfig root;
  TCVLDatabaseContainer& source = root.AddDatabase(u"Sales");
  source.SetPath(u"/data");
  source.SetInMemory(true);
  source.SetDefaultCollation(7);
  TCVLMemoryStream stream(kCharacterSetUnicode);
  source.Save(stream, false);
  std::vector<uint8_t> bytes = test::StreamBytes(stream);
  // This ties the layout written by hand above to the real Save: a field added to only one of them
  // fails here.
  EXPECT_EQ(bytes, RecordOfVersion(source, 20500));
  TCVLDatabaseContainer copy(&root);
  copy.Load(*StreamOf(bytes, kCharacterSetUnicode));
  EXPECT_TRUE(copy.GetInMemory());
  EXPECT_EQ(copy.GetDefaultCollation(), 7);
  // The record ends with the collation's integer, so one byte less leaves it incomplete, and Load
  // must raise 100 instead of accepting a partial value.
  bytes.pop_back();
  EXPECT_EQ(test::CatchCVL([&] { copy.Load(*StreamOf(bytes, kCharacterSetUnicode)); }).GetErrorCode(), 100);
}

TEST(DatabaseDefinition, SettersMarkTheConfigurationModifiedOnlyOnAChange) {
  TTestConfig root;
  TCVLDatabaseContainer& sales = root.AddDatabase(u"Sales");
  root.SetModified(false);
  sales.SetPath(u"");
  // AddDatabase passes an owner argument, and although it is null here, the count is already 4096.
  // Setting an equal value must leave the flag clear.
  sales.SetMaxSessionCount(4096);
  EXPECT_FALSE(root.GetModified());
  sales.SetInMemory(true);
  EXPECT_TRUE(root.GetModified());
}

// Collects the privilege numbers in list order and matches the receiver by exact name, so the
// expected vectors depend on the order of the list as well as on its content.
std::vector<int32_t> Granted(const TCVLPrivilegedConfigObject& Object, const TCVLAuthorization& To) {
  std::vector<int32_t> numbers;
  for (int32_t i = 0; i < Object.GetPrivileges().GetCount(); ++i) {
    const TCVLPrivilege* privilege = Object.GetPrivileges().GetPrivilege(i);
    if (privilege->GetGrantedToName() == To.GetName()) numbers.push_back(privilege->GetNumber());
  }
  return numbers;
}

TEST(DatabaseDefinition, GrantsOfAllAndOfRestrictedPrivileges) {
  TTestConfig root;
  TCVLUser& ann = root.AddUser(u"Ann");
  TCVLUser& bob = root.AddUser(u"Bob");
  TCVLDatabaseContainer& sales = root.AddDatabase(u"Sales");
  TCVLStore& store = root.AddStore(u"Files");
  const struct {
    TCVLPrivilegedConfigObject* Object;
    std::vector<int32_t> All;
    std::vector<int32_t> Restricted;
  } cases[] = {
      {&sales, {0, 4, 5, 6, 7, 8, 9}, {0}},
      {&store, {0, 4, 5, 6}, {0}},
      {root.GetTemporaryStore(), {0, 4, 5, 6}, {}},  // a system store gets nothing restricted
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(test::U8(c.Object->GetName()));
    // Ann and Bob get different kinds of grant on the same object, and Granted tells them apart by
    // name.
    c.Object->GrantAllPrivileges(root.GetSystemUser(), &ann);
    c.Object->GrantRestrictedPrivileges(root.GetSystemUser(), &bob);
    EXPECT_EQ(Granted(*c.Object, ann), c.All);
    EXPECT_EQ(Granted(*c.Object, bob), c.Restricted);
  }
  // The temporary store's default grants: all to System, nothing to the
  // roles.
  EXPECT_EQ(Granted(*root.GetTemporaryStore(), *root.GetSystemUser()), (std::vector<int32_t>{0, 4, 5, 6}));
  EXPECT_TRUE(Granted(*root.GetTemporaryStore(), *root.GetPublicRole()).empty());
}

TEST(DatabaseDefinition, LockSpacesInTheDatabaseLockFile) {
  TTestConfig root;
  TCVLDatabaseContainer& sales = root.AddDatabase(u"Sales");
  // Shared and exclusive locks use one space, and so do read and write locks. The latter begins
  // where the transaction space ends: 16789505 + 4096 = 16793601, and for the index 4099 + 4096 =
  // 8195. ltNone has an empty range and the index -1.
  const struct {
    TCVLLockType Type;
    int32_t Offset, Range, Index;
  } cases[] = {{TCVLLockType::ltShared, 4096, 4096, 0},
               {TCVLLockType::ltExclusive, 4096, 4096, 0},
               {TCVLLockType::ltTransaction, 16789505, 4096, 4099},
               {TCVLLockType::ltRead, 16793601, 16777216, 8195},
               {TCVLLockType::ltWrite, 16793601, 16777216, 8195},
               {TCVLLockType::ltNone, 0, 0, -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(sales.GetLockSpaceOffset(c.Type), c.Offset);
    EXPECT_EQ(sales.GetLockSpaceRange(c.Type), c.Range);
    EXPECT_EQ(sales.GetLockIndex(c.Type), c.Index);
  }
}

TEST(DatabaseDefinition, LocksAndTransactionsAreMirroredOnTheDefaultSchema) {
  TTestConfig root;
  TCVLDatabaseContainer& sales = root.AddDatabase(u"Sales");
  sales.Lock(TCVLLockType::ltShared);  // without a catalog only the definition
  EXPECT_TRUE(sales.GetLockState().Contains(TCVLLockState::lsSharedLocked));
  sales.Unlock(TCVLLockType::ltShared);
  // The shared lock was released before this, so the schema starts with nothing to mirror and the
  // states seen below come from the calls that follow.
  sales.SetCatalog(std::make_unique<TCVLCatalog>(&root));
  TCVLSchema& schema = sales.GetCatalog()->GetDefaultSchema();
  sales.Lock(TCVLLockType::ltWrite);
  sales.IncTransactionLockCount();
  sales.StartTransaction();
  EXPECT_TRUE(schema.GetLockState().Contains(TCVLLockState::lsWriteLocked));
  EXPECT_EQ(schema.GetTransactionLockCount(), 1);
  EXPECT_TRUE(schema.GetObjectState().Contains(TCVLObjectState::osInTransaction));
  // The three steps are undone in reverse order, after which the schema's lock state and count and
  // the definition's object state must be back to empty.
  sales.EndTransaction();
  sales.DecTransactionLockCount();
  sales.Unlock(TCVLLockType::ltWrite);
  EXPECT_TRUE(schema.GetLockState().Empty());
  EXPECT_EQ(schema.GetTransactionLockCount(), 0);
  EXPECT_TRUE(sales.GetObjectState().Empty());
  // The size includes the catalog's and something for the definition itself, hence strictly
  // greater.
  EXPECT_GT(sales.GetMemorySize(), sales.GetCatalog()->GetMemorySize());
}

TEST(DatabaseDefinition, InformationTables) {
  TTestConfig root;
  EXPECT_EQ(root.GetDatabases().GetTableName(), u"Databases");
  const TCVLInformationTableStructure& databases = TCVLDatabaseContainers::GetTableStructure();
  std::vector<std::u16string> names;
  for (const TCVLInformationColumn& column : databases.Columns) names.emplace_back(column.Name);
  // The indexes below count from 0 in this order: 8 is CatalogVersion, whose scale of 2 can hold a
  // version such as 2.05, 9 is CreateSQL and 1 is Description.
  EXPECT_EQ(names,
            (std::vector<std::u16string>{u"Name", u"Description", u"Attributes", u"Path", u"InMemory",
                                         u"EncryptedCatalog", u"DefaultCollation", u"CatalogCharacterSet",
                                         u"CatalogVersion", u"CreateSQL", u"DropSQL"}));
  const TCVLInformationColumn& version = databases.Columns[8];
  EXPECT_EQ(version.DataType, kTypeDecimal);
  EXPECT_EQ(version.Scale, 2);
  EXPECT_TRUE(databases.Columns[9].IgnoreCase);
  EXPECT_EQ(databases.Columns[9].SubType, kSubTypeCLOB);
  EXPECT_FALSE(databases.Columns[1].IgnoreCase);
  EXPECT_EQ(databases.IndexedColumns, std::vector<int32_t>{1});
  const TCVLInformationTableStructure& privileges = TCVLDatabasePrivileges::GetTableStructure();
  EXPECT_EQ(privileges.TableName, u"DatabasePrivileges");
  EXPECT_EQ(privileges.Columns[1].Length, 15);
  EXPECT_EQ(privileges.IndexedColumns, (std::vector<int32_t>{1, 3}));
}

}  // namespace
}  // namespace cvl
