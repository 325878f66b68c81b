// The tables of the engine's running state: names, columns in order with
// their types, indexes, the shared statistics layout, the sizes every
// information table is built with, and the log's lock space.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/cvlruntimetables.h"
#include "config_support.h"

namespace cvl {
namespace {

/// "Name TYPE" per column: VARCHAR(n), CLOB, INTEGER, BIGINT, FLOAT,
/// DECIMAL(2), BOOLEAN, TIMESTAMP; " ci" for a case-insensitive column.
std::vector<std::string> Columns(const TCVLInformationTableStructure& Table) {
  // Each column becomes one string, so a whole structure can be compared with a literal list, and
  // a wrong order, type, length or case flag shows as readable text in the failure.
  std::vector<std::string> columns;
  for (const TCVLInformationColumn& column : Table.Columns) {
    std::string type;
    switch (column.DataType) {
      case kTypeChar:
        type = "VARCHAR(" + std::to_string(column.Length) + ")";
        break;
      case kTypeBlob:
        // The data type alone can't tell the two apart: kSubTypeCLOB gives CLOB, and a blob column
        // with another subtype gives BLOB.
        type = column.SubType == kSubTypeCLOB ? "CLOB" : "BLOB";
        break;
      case kTypeInteger:
        type = "INTEGER";
        break;
      case kTypeBigInt:
        type = "BIGINT";
        break;
      case kTypeFloat:
        type = "FLOAT";
        break;
      case kTypeDecimal:
        type = "DECIMAL(" + std::to_string(column.Scale) + ")";
        break;
      case kTypeBoolean:
        type = "BOOLEAN";
        break;
      case kTypeTimeStamp:
        type = "TIMESTAMP";
        break;
      default:
        // A type outside the list still yields an entry, with its number, so the column count
        // stays right and the comparison fails on that entry.
        type = "type " + std::to_string(column.DataType);
    }
    // The suffix depends on IgnoreCase alone, not on the type, which is how a blob column can read
    // "SQL CLOB ci" in the LoggedStatements case.
    columns.push_back(test::U8(std::u16string(column.Name)) + " " + type + (column.IgnoreCase ? " ci" : ""));
  }
  return columns;
}

// One expected table beside what the engine answers. Structure is only referred to, while both
// names are held as strings of their own, because the list objects that answer GetTableName are
// temporaries that end with the array's initialization.
struct TTableCase {
  std::u16string TableName;
  std::u16string ListTableName;  // what the list class answers
  const TCVLInformationTableStructure& Structure;
  std::vector<std::string> Columns;
  // Compared with IndexedColumns as it stands, order included. An empty list means that no column
  // is indexed, as for LoggedStatements.
  std::vector<int32_t> Indexes;
};

TEST(RuntimeTables, ColumnsAndIndexes) {
  test::TFakeRoot root;
  // The eight columns that Backups and Updates have in common. Both tables start with them in this
  // order, so a change here changes what is expected of both.
  const std::vector<std::string> storeFile = {"Name VARCHAR(255) ci",        "Description CLOB",
                                              "DatabaseName VARCHAR(40) ci", "DatabasePath VARCHAR(255) ci",
                                              "CreatedOn TIMESTAMP",         "CreatedBy VARCHAR(40)",
                                              "CompressionLevel INTEGER",    "Size BIGINT"};
  // Backups adds four columns after the shared eight, twelve in all. They have to be appended,
  // since position counts in the comparison.
  std::vector<std::string> backups = storeFile;
  backups.insert(backups.end(), {"IncludesCatalog BOOLEAN", "CatalogVersion DECIMAL(2)", "NumTables INTEGER",
                                 "Tables CLOB"});
  // Updates adds only two, which makes ten. It has no catalog columns, so its NumTables comes
  // straight after Size.
  std::vector<std::string> updates = storeFile;
  updates.insert(updates.end(), {"NumTables INTEGER", "Tables CLOB"});
  const TTableCase cases[] = {
      {u"LogEvents",
       TCVLLogEvents(&root).GetTableName(),
       TCVLLogEvents::GetTableStructure(),
       {"Category VARCHAR(15) ci", "Function VARCHAR(40) ci", "ErrorCode INTEGER", "Description CLOB",
        "LogTimeStamp TIMESTAMP", "Version DECIMAL(2)", "Build INTEGER", "ProductType VARCHAR(40) ci",
        "User VARCHAR(40) ci", "Process VARCHAR(40) ci", "ThreadID INTEGER", "SessionID INTEGER",
        "SessionName VARCHAR(40) ci", "SessionDescription CLOB", "IPAddress VARCHAR(16) ci",
        "Encrypted BOOLEAN"},
       {1, 6, 9, 10}},
      {u"FileIOStatistics",
       TCVLFileIOStatistics(&root).GetTableName(),
       TCVLFileIOStatistics::GetTableStructure(),
       {"FileName VARCHAR(255) ci", "BlockSize INTEGER", "MaxSize BIGINT", "Hits BIGINT", "Misses BIGINT",
        "HitRatio DECIMAL(2)", "Reads BIGINT", "BytesRead BIGINT", "AvgRead DECIMAL(2)", "Writes BIGINT",
        "BytesWritten BIGINT", "AvgWrite DECIMAL(2)", "TotalAllocated BIGINT", "TotalDirty BIGINT",
        "TotalFlushes BIGINT"},
       {1}},
      {u"SessionStatistics",
       TCVLSessionStatistics(&root).GetTableName(),
       TCVLSessionStatistics::GetTableStructure(),
       {"SessionID INTEGER", "SessionName VARCHAR(40) ci", "DatabaseName VARCHAR(40) ci",
        "TableName VARCHAR(40) ci", "BufferMgr VARCHAR(40) ci", "MaxBufferSize INTEGER",
        "CurrentBufferSize INTEGER", "Hits BIGINT", "Misses BIGINT", "HitRatio DECIMAL(2)", "Reads BIGINT",
        "BytesRead BIGINT", "Writes BIGINT", "BytesWritten BIGINT"},
       {1, 2, 3, 4}},
      {u"Backups", TCVLBackups(&root).GetTableName(), TCVLBackups::GetTableStructure(), backups, {1, 5}},
      {u"Updates", TCVLUpdates(&root).GetTableName(), TCVLUpdates::GetTableStructure(), updates, {1, 5}},
      {u"ServerSessions",
       TCVLServerSessions(&root).GetTableName(),
       TCVLServerSessions::GetTableStructure(),
       {"ID INTEGER", "Name VARCHAR(40) ci", "Description CLOB", "Created TIMESTAMP",
        "LastConnected TIMESTAMP", "Connected BOOLEAN", "Encrypted BOOLEAN", "IPAddress VARCHAR(16) ci",
        "User VARCHAR(40) ci", "Process VARCHAR(40) ci"},
       {1, 2}},
      {u"ServerSessionLocks",
       TCVLServerSessionLocks(&root).GetTableName(),
       TCVLServerSessionLocks::GetTableStructure(),
       {"SessionID INTEGER", "SessionName VARCHAR(40) ci", "DatabaseName VARCHAR(40) ci",
        "ObjectName VARCHAR(40) ci", "ObjectType VARCHAR(15) ci", "LockType VARCHAR(15) ci",
        "Number INTEGER"},
       {1, 2, 3}},
      {u"LoggedStatements",
       TCVLStatementsLogged(&root).GetTableName(),
       TCVLStatementsLogged::GetTableStructure(),
       {"ExecutedOn TIMESTAMP", "User VARCHAR(40) ci", "Process VARCHAR(40) ci", "SessionID INTEGER",
        "SessionName VARCHAR(40) ci", "SessionDescription CLOB", "DatabaseName VARCHAR(40) ci", "SQL CLOB ci",
        "ExecutionTime FLOAT", "RowsAffected INTEGER"},
       {}},
  };
  // The name is checked at both places that give it, the list class and the structure, so the two
  // cannot drift apart unnoticed.
  for (const TTableCase& c : cases) {
    SCOPED_TRACE(test::U8(c.TableName));
    EXPECT_EQ(c.ListTableName, c.TableName);
    EXPECT_EQ(c.Structure.TableName, c.TableName);
    EXPECT_EQ(Columns(c.Structure), c.Columns);
    EXPECT_EQ(c.Structure.IndexedColumns, c.Indexes);
  }
}

// Only the table name sets server statistics apart. The layout is checked against the session
// table instead of a second literal list; the literal columns of that table are checked in
// ColumnsAndIndexes.
TEST(RuntimeTables, ServerStatisticsShareTheSessionStatisticsLayout) {
  test::TFakeRoot root;
  EXPECT_EQ(TCVLServerStatistics(&root).GetTableName(), u"ServerSessionStatistics");
  const TCVLInformationTableStructure& server = TCVLServerStatistics::GetTableStructure();
  const TCVLInformationTableStructure& session = TCVLSessionStatistics::GetTableStructure();
  // The rendered columns are compared, not the addresses, so the test holds whether both classes
  // return one structure or two equal ones.
  EXPECT_EQ(Columns(server), Columns(session));
  EXPECT_EQ(server.IndexedColumns, session.IndexedColumns);
}

// The list classes describe a table but refuse members: Add has to throw, and the list must still
// be empty afterwards.
TEST(RuntimeTables, ListsHoldNoMembers) {
  test::TFakeRoot root;
  TCVLLogEvents events(&root);
  test::TTestObject member(&root);
  member.SetName(u"Event");
  // The count is checked after the error because member lives on the stack and is destroyed before
  // events. Had the list kept it, the list would be left with a dangling pointer.
  EXPECT_EQ(test::CatchCVL([&] { events.Add(&member); }).GetErrorCode(), 405);
  EXPECT_EQ(events.GetCount(), 0);
}

// Only the BLOB block size follows the character set, 64 for ANSI and 128 for Unicode. The three
// buffer sizes are the same for both.
TEST(RuntimeTables, EveryInformationTableTakesTheSizesOfItsCharacterSet) {
  const TCVLInformationTableSizes ansi = InformationTableSizes(kCharacterSetANSI);
  const TCVLInformationTableSizes unicode = InformationTableSizes(kCharacterSetUnicode);
  EXPECT_EQ(ansi.BlobBlockSize, 64);
  EXPECT_EQ(unicode.BlobBlockSize, 128);
  for (const TCVLInformationTableSizes& sizes : {ansi, unicode}) {
    EXPECT_EQ(sizes.MaxRowBufferSize, 4096);
    EXPECT_EQ(sizes.MaxIndexBufferSize, 8192);
    EXPECT_EQ(sizes.MaxBlobBufferSize, 4096);
  }
}

// Checks where each lock type falls in the log's lock space: its offset, the length of its range
// and its lock index.
TEST(RuntimeTables, TheLogIsLockedThroughTheLogRows) {
  test::TFakeRoot root;
  TCVLLog log(&root);
  EXPECT_EQ(log.GetTypeName(), u"log");
  using LT = TCVLLockType;
  // The transaction lock takes the single position 8193, so it ends just before the rows. Read and
  // write locks share one range of 4096 positions, 8194 to 12289 (8194 + 4096 - 1), and the same
  // index, 3. Shared and exclusive locks have no place here: offset and range are 0 and the index
  // is -1.
  const struct {
    LT Type;
    int32_t Offset, Range, Index;
  } cases[] = {{LT::ltTransaction, 8193, 1, 2},
               {LT::ltRead, 8194, 4096, 3},
               {LT::ltWrite, 8194, 4096, 3},
               {LT::ltShared, 0, 0, -1},
               {LT::ltExclusive, 0, 0, -1}};
  for (const auto& c : cases) {
    // A lock type may have an empty name; the question mark then keeps the trace line from being
    // blank.
    SCOPED_TRACE(LockTypeName(c.Type) == u"" ? "?" : test::U8(LockTypeName(c.Type)));
    EXPECT_EQ(log.GetLockSpaceOffset(c.Type), c.Offset);
    EXPECT_EQ(log.GetLockSpaceRange(c.Type), c.Range);
    EXPECT_EQ(log.GetLockIndex(c.Type), c.Index);
  }
  EXPECT_EQ(log.GetLockTimeout(LT::ltTransaction), 90000);
}

}  // namespace
}  // namespace cvl
