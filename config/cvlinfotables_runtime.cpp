// The column lists of the tables of the engine's running state: the log,
// file and session statistics, backups and updates, the server's sessions
// with their locks and statistics, and the logged statements.
#include "config/cvlinfotables.h"

namespace cvl {

namespace {

using infocolumns::Clob;
using infocolumns::Decimal2;
using infocolumns::Plain;
using infocolumns::VarChar;

// Plain leaves length and scale at 0 and compares with regard to case, so this helper and the
// three below differ only in the type constant they pass.
TCVLInformationColumn Integer(std::u16string_view Name) {
  return Plain(Name, kTypeInteger);
}

TCVLInformationColumn BigInt(std::u16string_view Name) {
  return Plain(Name, kTypeBigInt);
}

TCVLInformationColumn TimeStamp(std::u16string_view Name) {
  return Plain(Name, kTypeTimeStamp);
}

TCVLInformationColumn Boolean(std::u16string_view Name) {
  return Plain(Name, kTypeBoolean);
}

/// The buffer statistics per table, of this session or of server sessions.
TCVLInformationTableStructure StatisticsTable(std::u16string_view TableName) {
  // The name is kept as a view, not copied, so the argument must outlive the structure; both
  // callers pass literals. The indexes 1 to 4 fall on SessionID, SessionName, DatabaseName and
  // TableName, the columns that identify a row's session and table; the counters after them have
  // none.
  return {TableName,
          {Integer(u"SessionID"), VarChar(u"SessionName", 40), VarChar(u"DatabaseName", 40),
           VarChar(u"TableName", 40), VarChar(u"BufferMgr", 40), Integer(u"MaxBufferSize"),
           Integer(u"CurrentBufferSize"), BigInt(u"Hits"), BigInt(u"Misses"), Decimal2(u"HitRatio"),
           BigInt(u"Reads"), BigInt(u"BytesRead"), BigInt(u"Writes"), BigInt(u"BytesWritten")},
          {1, 2, 3, 4}};
}

/// The first eight columns of the Backups and Updates tables.
std::vector<TCVLInformationColumn> StoreFileColumns() {
  // Each call builds a fresh vector, so Backups and Updates can append to their own without
  // affecting the other. Both index positions 1 and 5, Name and CreatedOn, so a column inserted or
  // moved here must be matched in both index lists. CreatedBy is the one VARCHAR here that is
  // compared with regard to case.
  return {VarChar(u"Name", 255),         Clob(u"Description"),    VarChar(u"DatabaseName", 40),
          VarChar(u"DatabasePath", 255), TimeStamp(u"CreatedOn"), VarChar(u"CreatedBy", 40, false),
          Integer(u"CompressionLevel"),  BigInt(u"Size")};
}

}  // namespace

const TCVLInformationTableStructure& LogEventsTableStructure() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // and later calls do no work; the other makers follow the same pattern. The index numbers count
  // the columns from 1: 9 and 10 are User and Process, and a column inserted before them would
  // silently move those indexes to their neighbours.
  static const TCVLInformationTableStructure structure{
      u"LogEvents",
      {VarChar(u"Category", 15), VarChar(u"Function", 40), Integer(u"ErrorCode"), Clob(u"Description"),
       TimeStamp(u"LogTimeStamp"), Decimal2(u"Version"), Integer(u"Build"), VarChar(u"ProductType", 40),
       VarChar(u"User", 40), VarChar(u"Process", 40), Integer(u"ThreadID"), Integer(u"SessionID"),
       VarChar(u"SessionName", 40), Clob(u"SessionDescription"), VarChar(u"IPAddress", 16),
       Boolean(u"Encrypted")},
      {1, 6, 9, 10}};
  return structure;
}

const TCVLInformationTableStructure& FileIOStatisticsTableStructure() {
  // The ratio and the two averages are decimals with two places, while the counters and byte
  // totals are 64-bit. Only FileName, column 1, has an index.
  static const TCVLInformationTableStructure structure{
      u"FileIOStatistics",
      {VarChar(u"FileName", 255), Integer(u"BlockSize"), BigInt(u"MaxSize"), BigInt(u"Hits"),
       BigInt(u"Misses"), Decimal2(u"HitRatio"), BigInt(u"Reads"), BigInt(u"BytesRead"), Decimal2(u"AvgRead"),
       BigInt(u"Writes"), BigInt(u"BytesWritten"), Decimal2(u"AvgWrite"), BigInt(u"TotalAllocated"),
       BigInt(u"TotalDirty"), BigInt(u"TotalFlushes")},
      {1}};
  return structure;
}

const TCVLInformationTableStructure& SessionStatisticsTableStructure() {
  // This function and the next each hold their own static structure, since the table name is part
  // of it; only that name differs between the two.
  static const TCVLInformationTableStructure structure = StatisticsTable(u"SessionStatistics");
  return structure;
}

const TCVLInformationTableStructure& ServerSessionStatisticsTableStructure() {
  static const TCVLInformationTableStructure structure = StatisticsTable(u"ServerSessionStatistics");
  return structure;
}

const TCVLInformationTableStructure& BackupsTableStructure() {
  // The lambda lets the shared columns be extended before the structure becomes const, and it runs
  // only once.
  static const TCVLInformationTableStructure structure = [] {
    TCVLInformationTableStructure backups{u"Backups", StoreFileColumns(), {1, 5}};
    // Appended at the end, these become columns 9 to 12, so the index positions 1 and 5 given
    // above still mean Name and CreatedOn.
    backups.Columns.insert(backups.Columns.end(), {Boolean(u"IncludesCatalog"), Decimal2(u"CatalogVersion"),
                                                   Integer(u"NumTables"), Clob(u"Tables")});
    return backups;
  }();
  return structure;
}

const TCVLInformationTableStructure& UpdatesTableStructure() {
  static const TCVLInformationTableStructure structure = [] {
    TCVLInformationTableStructure updates{u"Updates", StoreFileColumns(), {1, 5}};
    // The two appended columns are 9 and 10 here, whereas in Backups the same pair is 11 and 12;
    // look them up by name, not by a position shared between the tables.
    updates.Columns.insert(updates.Columns.end(), {Integer(u"NumTables"), Clob(u"Tables")});
    return updates;
  }();
  return structure;
}

const TCVLInformationTableStructure& ServerSessionsTableStructure() {
  // Indexes 1 and 2 are ID and Name.
  static const TCVLInformationTableStructure structure{
      u"ServerSessions",
      {Integer(u"ID"), VarChar(u"Name", 40), Clob(u"Description"), TimeStamp(u"Created"),
       TimeStamp(u"LastConnected"), Boolean(u"Connected"), Boolean(u"Encrypted"), VarChar(u"IPAddress", 16),
       VarChar(u"User", 40), VarChar(u"Process", 40)},
      {1, 2}};
  return structure;
}

const TCVLInformationTableStructure& ServerSessionLocksTableStructure() {
  // The three indexes cover the session's number and name and the database; the locked object's
  // name and type and the kind of lock are left without one.
  static const TCVLInformationTableStructure structure{
      u"ServerSessionLocks",
      {Integer(u"SessionID"), VarChar(u"SessionName", 40), VarChar(u"DatabaseName", 40),
       VarChar(u"ObjectName", 40), VarChar(u"ObjectType", 15), VarChar(u"LockType", 15), Integer(u"Number")},
      {1, 2, 3}};
  return structure;
}

const TCVLInformationTableStructure& LoggedStatementsTableStructure() {
  // SQL is the only CLOB here that ignores case, through the second argument; SessionDescription
  // keeps the default and regards it. ExecutionTime calls Plain directly because no helper above
  // makes a float column.
  static const TCVLInformationTableStructure structure{
      u"LoggedStatements",
      {TimeStamp(u"ExecutedOn"), VarChar(u"User", 40), VarChar(u"Process", 40), Integer(u"SessionID"),
       VarChar(u"SessionName", 40), Clob(u"SessionDescription"), VarChar(u"DatabaseName", 40),
       Clob(u"SQL", true), Plain(u"ExecutionTime", kTypeFloat), Integer(u"RowsAffected")},
      {}};
  return structure;
}

}  // namespace cvl
