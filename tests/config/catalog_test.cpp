/*
 * Checks how a catalog saves and loads its body, hands out identifiers and lock slots, and marks
 * itself modified when its objects change. Each test builds its own TCatalogConfig, so no state
 * passes between tests. The load tests take bytes from BodyOf or Header, patch them at fixed
 * offsets (version at 0, LastID at 8, schema count at 12) and load them back. Refusals are caught
 * as exceptions and compared by error code, followed by checks that the catalog or list is as it
 * was.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "catalog_support.h"
#include "foundation/cvlendian.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstream.h"

namespace cvl::test {
namespace {

// The body of a catalog: version, LastID, then the schema list.
std::vector<uint8_t> BodyOf(TCVLCatalog& Catalog) {
  TCVLMemoryStream stream(0);
  // Saving also clears the catalog's modified flag, so a test that looks at the flag must do so
  // before it calls this helper.
  Catalog.Save(stream, false);
  return StreamBytes(stream);
}

// Lays out the 12 bytes in front of the schema count, little-endian: the raw version in bytes 0 to
// 7, LastID in bytes 8 to 11. Version 20500 is hex 5014, so the result starts with 14 50.
std::vector<uint8_t> Header(int64_t Version, int32_t LastID) {
  std::vector<uint8_t> bytes(12);
  StoreLE(bytes.data(), Version);
  StoreLE(bytes.data() + 8, LastID);
  return bytes;
}

TEST(Catalog, ANewCatalogHasItsSchemasAndSavesVersionLastIDAndTheDefaultSchema) {
  TCatalogConfig config;
  TCVLCatalog& catalog = config.Sales();
  EXPECT_EQ(catalog.GetID(), 1);
  EXPECT_EQ(catalog.GetLastID(), 2);
  EXPECT_FALSE(catalog.GetModified());
  ASSERT_EQ(catalog.GetSchemas().GetCount(), 2);
  EXPECT_EQ(&catalog.GetInformationSchema(), catalog.GetSchemas().GetObject(0));
  EXPECT_TRUE(catalog.GetInformationSchema().GetSystemObject());
  EXPECT_EQ(catalog.GetInformationSchema().GetDescription(), u"Information Schema");
  EXPECT_EQ(catalog.GetDefaultSchema().GetName(), u"Default");
  EXPECT_FALSE(catalog.GetDefaultSchema().GetSystemObject());

  // A raw value is the version times 10000, so 20300 is 2.03. The second call leaves 2.05 as the
  // version the body has to carry.
  catalog.SetVersion(Currency::FromRaw(20300));
  EXPECT_TRUE(catalog.GetModified());
  catalog.SetVersion(Currency::FromRaw(20500));
  const std::vector<uint8_t> body = BodyOf(catalog);
  EXPECT_FALSE(catalog.GetModified());
  // Stops the test before the reads below run past a short body: 8 bytes of version, 4 of LastID
  // and 4 of count make 16.
  ASSERT_GT(body.size(), 16u);
  const std::vector<uint8_t> header = Header(20500, 2);
  EXPECT_TRUE(std::equal(header.begin(), header.end(), body.begin()));
  EXPECT_EQ(LoadLE<int32_t>(body.data() + 12), 1);  // the Default schema only
  TCVLMemoryStream defaultRecord(0);
  catalog.GetDefaultSchema().Save(defaultRecord, false);
  // The fixed 16 bytes and one Default record account for the whole body, so nothing of the
  // information schema is written.
  EXPECT_EQ(body.size(), 16 + static_cast<size_t>(defaultRecord.GetSize()));
}

TEST(Catalog, GetNextIDWrapsFromTheLargestIdentifierToOne) {
  TCatalogConfig config;
  TCVLCatalog& catalog = config.Sales();
  std::vector<uint8_t> body = BodyOf(catalog);
  // Puts LastID at 2147483646. The first GetNextID then gives 2147483647, and the second must go
  // back to 1 instead of overflowing to a negative number.
  StoreLE(body.data() + 8, std::numeric_limits<int32_t>::max() - 1);
  catalog.Load(*StreamOf(body));
  EXPECT_FALSE(catalog.GetModified());
  EXPECT_EQ(catalog.GetNextID(), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(catalog.GetNextID(), 1);
  EXPECT_EQ(catalog.GetNextID(), 2);
  EXPECT_TRUE(catalog.GetModified());
}

TEST(Catalog, ABodyRoundTripsWithItsSchemasAndMembersKeepTheirIdentity) {
  TCatalogConfig config;
  TCVLCatalog& catalog = config.Sales();
  std::unique_ptr<TCVLSchema> extra(static_cast<TCVLSchema*>(catalog.GetSchemas().GetNewObject()));
  extra->SetName(u"Archive");
  catalog.GetSchemas().Add(extra.get());
  TCVLSchema* archive = extra.release();
  EXPECT_EQ(archive->GetID(), 3);
  const std::vector<uint8_t> body = BodyOf(catalog);

  // Databases holds pointers, so adding a second one may move the vector's storage but leaves the
  // reference in catalog valid.
  TCVLCatalog& other = config.AddDatabase(u"Copy");
  other.Load(*StreamOf(body));
  EXPECT_EQ(other.GetLastID(), 3);
  // The body carries two schemas, Default and Archive; the third is the information schema, which
  // the target already had and the load must keep.
  ASSERT_EQ(other.GetSchemas().GetCount(), 3);
  EXPECT_EQ(other.GetSchemas().GetObject(2)->GetName(), u"Archive");
  EXPECT_EQ(BodyOf(other), body);

  catalog.Load(*StreamOf(body));
  // Comparing addresses shows that a reload fills the existing schema object instead of replacing
  // it, so pointers held to it stay good.
  EXPECT_EQ(catalog.GetSchemas().GetObject(2), archive);
}

TEST(Catalog, ANewerBodyIsRefusedBeforeAnythingElseIsRead) {
  TCatalogConfig config;
  TCVLCatalog& catalog = config.Sales();
  // The schema records of 2.04 and 2.05 are alike.
  for (const int64_t version : {int64_t{20500}, int64_t{20400}}) {
    std::vector<uint8_t> body = BodyOf(catalog);
    StoreLE(body.data(), version);
    EXPECT_NO_THROW(catalog.Load(*StreamOf(body))) << version;
    EXPECT_EQ(catalog.GetVersion().Raw(), version);
  }
  std::vector<uint8_t> body = Header(20600, 77);  // nothing after the header
  auto stream = StreamOf(body);
  const ECVLException error = CatchCVL([&] { catalog.Load(*stream); });
  EXPECT_EQ(error.GetErrorCode(), 100);
  EXPECT_NE(error.GetErrorMsg().find(u"updated by a newer version of the engine"), std::u16string::npos);
  // Only the eight version bytes may be consumed. Reading on would take 77 as LastID, or fail on
  // the absent schema list with the same code 100, which is why the message is checked too.
  EXPECT_EQ(stream->GetPosition32(), 8);
  EXPECT_EQ(catalog.GetLastID(), 2);
}

// Every prefix of a sound body, and bodies whose counts and lengths say more
// than the bytes hold, raise error 100; the catalog keeps its schemas.
TEST(Catalog, ADamagedBodyRaisesError100AndLeavesTheCatalogWhole) {
  TCatalogConfig config;
  TCVLCatalog& catalog = config.Sales();
  const std::vector<uint8_t> sound = BodyOf(catalog);
  std::vector<std::vector<uint8_t>> damaged;
  // Starts with the empty body and stops one byte short of the whole, since the full length is
  // valid.
  for (size_t size = 0; size < sound.size(); ++size)
    damaged.emplace_back(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(size));
  std::vector<uint8_t> hugeCount = sound;
  // The count follows version and LastID, at 8 + 4 = 12. A count of 2147483647 has to end in error
  // 100, not in an attempt to make room for that many schemas.
  StoreLE(&hugeCount.at(12), std::numeric_limits<int32_t>::max());
  damaged.push_back(hugeCount);
  std::vector<uint8_t> negativeCount = sound;
  StoreLE(&negativeCount.at(12), -1);
  damaged.push_back(negativeCount);
  std::vector<uint8_t> noSchema = Header(20500, 2);
  noSchema.resize(16, 0);  // a sound list without the Default schema
  damaged.push_back(noSchema);
  for (const std::vector<uint8_t>& body : damaged) {
    SCOPED_TRACE(body.size());
    EXPECT_EQ(CatchCVL([&] { catalog.Load(*StreamOf(body)); }).GetErrorCode(), 100);
    EXPECT_EQ(catalog.GetDefaultSchema().GetName(), u"Default");
    EXPECT_TRUE(catalog.GetInformationSchema().GetSystemObject());
  }
  // All damaged bodies went into this one catalog in turn, so a clean load and an identical save
  // show that no failed load left anything behind.
  EXPECT_NO_THROW(catalog.Load(*StreamOf(sound)));
  EXPECT_EQ(BodyOf(catalog), sound);
}

TEST(Catalog, LockSlotsAreTheLowestFreeAndAFullCatalogRefusesTheCreate) {
  TCatalogConfig config;
  TCVLCatalog& catalog = config.Sales();
  for (const int32_t slot : {1, 2, 4}) AddTable(catalog, u"t" + IntToString(slot), {}, slot);
  EXPECT_EQ(catalog.GetNewVirtualTableLockSlot(), 3);
  // Routines have slots of their own: 1 is free here although a table holds table slot 1.
  EXPECT_EQ(catalog.GetNewRoutineLockSlot(), 1);
  AddRoutine<TCVLProcedure>(catalog, catalog.GetDefaultSchema().GetProcedures(), u"p");
  AddRoutine<TCVLFunction>(catalog, catalog.GetDefaultSchema().GetFunctions(), u"f");
  // Procedures and functions draw on the same slots: p took 1 and f took 2.
  EXPECT_EQ(catalog.GetNewRoutineLockSlot(), 3);

  TCatalogConfig full;
  TCVLCatalog& crowded = full.Sales();
  for (int32_t slot = 1; slot <= kMaxLockSlots; ++slot) AddTable(crowded, u"t" + IntToString(slot), {}, slot);
  EXPECT_EQ(crowded.GetNewVirtualTableLockSlot(), 0);
  // No slot is set, as 0 from the call above means none is free. Add refuses the table and leaves
  // it without a parent, so the unique_ptr still owns it.
  auto table = std::make_unique<TCVLBaseTable>(&full, nullptr, &crowded);
  table->SetName(u"one_more");
  EXPECT_EQ(CatchCVL([&] { crowded.GetDefaultSchema().GetTables().Add(table.get()); }).GetErrorCode(), 405);
  EXPECT_EQ(table->GetParent(), nullptr);
  // Without a slot a table answers no lock at all, never another's bytes.
  EXPECT_EQ(table->GetLockSpaceOffset(TCVLLockType::ltShared), 0);
  EXPECT_EQ(table->GetLockIndex(TCVLLockType::ltShared), -1);

  // Slot 0 is refused whatever the count.
  auto routine = std::make_unique<TCVLProcedure>(&config, nullptr, &catalog);
  routine->SetName(u"q");
  EXPECT_EQ(CatchCVL([&] { catalog.GetDefaultSchema().GetProcedures().Add(routine.get()); }).GetErrorCode(),
            405);
}

TEST(Catalog, LockSpacesOfTheDatabaseLockFile) {
  TCatalogConfig config;
  TCVLCatalog& catalog = config.Sales();
  TCVLBaseTable& table = AddTable(catalog, u"t", {}, 3);
  TCVLProcedure& routine =
      AddRoutine<TCVLProcedure>(catalog, catalog.GetDefaultSchema().GetProcedures(), u"p");
  routine.SetLockSlot(2);
  struct TCase {
    const TCVLLockableConfigObject* Object;
    TCVLLockType Type;
    TCVLLockSpace Space;
  };
  using enum TCVLLockType;
  // Each space is offset, range and index. The areas lie end to end with room for 4096 slots:
  // table ltShared starts at 12289 and takes 4096 bytes a slot, so table ltTransaction starts at
  // 12289 + 4096 * 4096 = 16789505, and its index at 3 + 4096 = 4099. Slot 3 is two steps into an
  // area, hence the + 2; the routine in slot 2 is one step in. An offset of 0 with index -1 means
  // the object has no lock of that type.
  const TCase cases[] = {
      {&catalog, ltTransaction, {8192, 1, 1}},
      {&catalog, ltRead, {8193, 4096, 2}},
      {&catalog, ltWrite, {8193, 4096, 2}},
      {&catalog, ltShared, {0, 0, -1}},
      {&table, ltShared, {12289 + 2 * 4096, 4096, 3 + 2}},
      {&table, ltTransaction, {16789505 + 2, 1, 4099 + 2}},
      {&table, ltRead, {16793601 + 2 * 4096, 4096, 8195 + 2}},
      {&routine, ltExclusive, {33570817 + 4096, 4096, 12291 + 1}},
      {&routine, ltRead, {0, 0, -1}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Object->GetTypeName() + u" " + LockTypeName(c.Type)));
    // The outer parentheses are needed because the commas inside the braces would otherwise split
    // the macro's arguments.
    EXPECT_EQ((TCVLLockSpace{c.Object->GetLockSpaceOffset(c.Type), c.Object->GetLockSpaceRange(c.Type),
                             c.Object->GetLockIndex(c.Type)}),
              c.Space);
  }
}

TEST(CatalogObjects, ChangesMarkTheCatalogOnlyForAddedObjectsThatAreNeitherSystemNorTemporary) {
  TCatalogConfig config;
  TCVLCatalog& catalog = config.Sales();
  TCVLBaseTable& table = AddTable(catalog, u"t", {u"a"});
  EXPECT_EQ(table.GetID(), catalog.GetLastID());  // identifiers come from the catalog's counter
  EXPECT_GT(table.GetID(), 2);
  catalog.Save(*std::make_unique<TCVLMemoryStream>(0), false);

  auto column = std::make_unique<TCVLColumn>(&config, &catalog);
  column->SetName(u"b");
  column->SetDataType(kTypeInteger);
  column->SetDescription(u"not yet added");
  EXPECT_FALSE(catalog.GetModified());
  table.GetColumns().Add(column.get());
  TCVLColumn& added = *column.release();
  // Adding the column may itself have marked the catalog; clearing the flag leaves the description
  // as the only possible cause below.
  catalog.SetModified(false);
  added.SetDescription(u"added");
  EXPECT_TRUE(catalog.GetModified());
  EXPECT_TRUE(added.GetModified());

  TCVLTemporaryTables& temporaries = catalog.GetDefaultSchema().GetTemporaryTables();
  std::unique_ptr<TCVLBaseTable> temporary(static_cast<TCVLBaseTable*>(temporaries.GetNewObject()));
  temporary->SetName(u"tmp");
  temporary->GetColumns().AddColumn(u"c", kTypeInteger);
  temporaries.Add(temporary.get());
  TCVLBaseTable& tmp = *temporary.release();
  catalog.SetModified(false);
  tmp.GetColumns().GetColumn(0)->SetDescription(u"changed");
  tmp.SetDescription(u"changed");
  EXPECT_FALSE(catalog.GetModified());
  EXPECT_TRUE(tmp.GetColumns().GetColumn(0)->GetTemporary());
  catalog.GetInformationSchema().SetDescription(u"changed");
  EXPECT_FALSE(catalog.GetModified());
}

TEST(CatalogObjects, ColumnAndIndexListsRefuseMembersBeyondTheirMaximum) {
  TCatalogConfig config;
  TCVLColumns columns(&config, nullptr);
  TCVLIndexes indexes(&config, nullptr);
  struct TCase {
    TCVLConfigObjects* List;
    int32_t Maximum;
    std::function<void(const std::u16string&)> AddOne;
    std::u16string Message;
  };
  const TCase cases[] = {
      {&columns, 2048, [&](const std::u16string& Name) { columns.AddColumn(Name, kTypeInteger); },
       u"The maximum number of columns has been reached (2048)"},
      {&indexes, 512,
       [&](const std::u16string& Name) {
         // The list owns the index once Add returns, so release comes after it. When the full list
         // throws, the unique_ptr still frees the index.
         std::unique_ptr<TCVLIndex> index = indexes.NewIndex(Name, 0);
         indexes.Add(index.get());
         index.release();
       },
       // The template appends "s" to the type name.
       u"The maximum number of indexs has been reached (512)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Message));
    EXPECT_EQ(c.List->MaximumObjectsAllowed(), c.Maximum);
    for (int32_t i = 1; i <= c.Maximum; ++i) c.AddOne(u"c" + IntToString(i));
    c.List->Validate();  // a full list is valid
    const ECVLException e = CatchCVL([&] { c.AddOne(u"one_more"); });
    EXPECT_EQ(e.GetErrorCode(), 405);
    EXPECT_EQ(e.GetErrorMsg(), c.Message);
    EXPECT_EQ(c.List->GetCount(), c.Maximum);
  }
}

TEST(CatalogObjects, AListWithoutACatalogAnswersItsOwnVersionAndCharacterSet) {
  TCatalogConfig config;
  TCVLColumns columns(&config, nullptr);
  columns.SetCatalogVersion(Currency::FromRaw(20300));
  columns.SetCatalogCharacterSet(1);
  EXPECT_EQ(columns.GetCatalogVersion().Raw(), 20300);
  EXPECT_EQ(columns.GetCatalogCharacterSet(), 1);
  EXPECT_EQ(columns.GetConfigCharacterSet(), 1);
  TCVLColumn& column = columns.AddColumn(u"c", kTypeInteger);
  EXPECT_EQ(column.GetConfigVersion().Raw(), 0);
  EXPECT_EQ(column.GetID(), 0);  // no catalog hands out identifiers
  EXPECT_FALSE(column.GetModified());

  TCVLColumns& bound = AddTable(config.Sales(), u"t", {}).GetColumns();
  // The list was made before this call, so 2.04 shows that a list inside a catalog follows the
  // catalog's version.
  config.Sales().SetVersion(Currency::FromRaw(20400));
  EXPECT_EQ(bound.GetCatalogVersion().Raw(), 20400);
}

}  // namespace
}  // namespace cvl::test
