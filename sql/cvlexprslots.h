// The names of the argument slots of token trees: for every node shape the
// parser builds, which slot holds what. The parser fills the slots, the
// builder, the tree operations and every later stage read them through these
// names instead of bare numbers.
//
// A shape is a token type, usually with an operation code and, for the
// definition statements, an object kind (the statement's TokenID). The
// slots of each shape, the kinds of node each may hold and whether it may be
// empty are listed as data in cvlexprshapes.h (the table the parser fuzzer
// checks every tree against) and described in docs/formats/token-trees.md.
// A slot "may be empty" when it exists but holds null; a node that lists its
// items (clauses of lists, row values, call arguments) has one slot per item.
//
// Constant data; safe from any thread.
#pragma once

#include <cstdint>

namespace cvl {

// ---- Expressions ----

/// ttEXTBINARY: slot 0 is the left operand; the rest depends on the operator.
inline constexpr int32_t kExtBinaryValue = 0;
inline constexpr int32_t kBetweenLow = 1;  ///< BETWEEN, NOT BETWEEN
inline constexpr int32_t kBetweenHigh = 2;
inline constexpr int32_t kLikePattern = 1;     ///< LIKE, NOT LIKE
inline constexpr int32_t kLikeEscape = 2;      ///< may be missing
inline constexpr int32_t kInFirstItem = 1;     ///< IN, NOT IN: the items, one slot each
inline constexpr int32_t kIsNullConstant = 1;  ///< IS [NOT] NULL: the NULL constant
inline constexpr int32_t kContainsWords = 1;   ///< [DOES NOT] CONTAIN[S] [ANY]

/// ttCOLUMNREF (and the reference types the validater gives it: ttPARAMREF,
/// ttVARIABLEREF, ttARRAYREF, ttARRAYELEMENTREF).
inline constexpr int32_t kColumnRefSubscript = 0;  ///< a subscript clause, or empty
inline constexpr int32_t kColumnRefCollate = 1;    ///< a COLLATE clause, or empty
/// The subscript clause ([index]) and the COLLATE clause.
inline constexpr int32_t kSubscriptIndex = 0;
inline constexpr int32_t kCollateCollation = 0;

/// ttSELECTCOLUMN (select list item).
inline constexpr int32_t kSelectColumnExpression = 0;
/// ttSELECTCOLUMNREF (GROUP BY and ORDER BY item).
inline constexpr int32_t kItemExpression = 0;
inline constexpr int32_t kItemCollate = 1;    ///< a COLLATE clause, or empty
inline constexpr int32_t kItemDirection = 2;  ///< ORDER BY: an ASC or DESC clause, or empty

// ---- Built-in function calls (ttFUNCREF) ----
// A call's slots are its arguments in the order they are written; an
// omitted optional argument is missing, not an empty slot. The calls whose
// slots the code reads by meaning:

/// The aggregates (SUM, AVG, COUNT, MIN, MAX, STDDEV, RUNSUM, LIST) and the
/// one-argument calls.
inline constexpr int32_t kCallValue = 0;
inline constexpr int32_t kListSeparator = 1;  ///< LIST: may be missing
/// CASE: two lists of one slot per branch; option i pairs with result i, the
/// last option is the catch-all TRUE constant (toDEFAULT).
inline constexpr int32_t kCaseOptions = 0;
inline constexpr int32_t kCaseResults = 1;
/// CAST (and the FORMAT options of IMPORT and EXPORT, which follow the same
/// order from their own first slot).
inline constexpr int32_t kCastValue = 0;
inline constexpr int32_t kCastType = 1;
inline constexpr int32_t kCastDateFormat = 2;       ///< may be empty
inline constexpr int32_t kCastTimeFormat = 3;       ///< may be empty; AM and PM are its last two slots
inline constexpr int32_t kCastDecimalChar = 4;      ///< may be empty
inline constexpr int32_t kCastBooleanLiterals = 5;  ///< a clause of the TRUE and FALSE texts, or empty
inline constexpr int32_t kFormatSlots = 4;          ///< DATE, TIME, DECIMAL, BOOLEAN
inline constexpr int32_t kBooleanTrueText = 0;
inline constexpr int32_t kBooleanFalseText = 1;
/// TRIM (LEADING, TRAILING, BOTH) and LTRIM, RTRIM, ALLTRIM.
inline constexpr int32_t kTrimCharacters = 0;
inline constexpr int32_t kTrimValue = 1;
/// SUBSTRING(value FROM start [FOR length]).
inline constexpr int32_t kSubstringValue = 0;
inline constexpr int32_t kSubstringStart = 1;
inline constexpr int32_t kSubstringLength = 2;  ///< may be missing
/// IF and IFNULL: three values.
inline constexpr int32_t kIfCondition = 0;
inline constexpr int32_t kIfThen = 1;
inline constexpr int32_t kIfElse = 2;
/// The calls on cursors (BOF, EOF, ROWCOUNT, COLUMNCOUNT, COLUMNNAME,
/// SENSITIVE) and on statements (ROWSAFFECTED, STMTRESULT).
inline constexpr int32_t kCallCursor = 0;
inline constexpr int32_t kColumnNameIndex = 1;
inline constexpr int32_t kCallStatement = 0;

// ---- Queries (ttQUERY) ----

inline constexpr int32_t kQueryHead = 0;          ///< an empty clause
inline constexpr int32_t kQuerySetOperation = 1;  ///< a clause: the set operator before this query
inline constexpr int32_t kQuerySelectList = 2;    ///< a clause (ALL or DISTINCT) of select columns
inline constexpr int32_t kQueryValues = 3;        ///< INSERT rows, UPDATE values; empty in a SELECT
inline constexpr int32_t kQuerySource = 4;        ///< INSERT ... SELECT's query; empty in a SELECT
inline constexpr int32_t kQueryInto = 5;          ///< INTO targets, or empty
inline constexpr int32_t kQueryFrom = 6;          ///< the FROM tables, or empty
inline constexpr int32_t kQueryWhere = 7;         ///< a clause holding the WHERE condition, or empty
inline constexpr int32_t kQueryGroupBy = 8;       ///< GROUP BY items, or empty
inline constexpr int32_t kQueryHaving = 9;        ///< the HAVING condition itself, or empty
inline constexpr int32_t kQueryNext = 10;         ///< the next query of a set operation, or empty
inline constexpr int32_t kQueryOrderBy = 11;      ///< ORDER BY items, or empty
inline constexpr int32_t kQueryFirstHint = 12;    ///< RANGE and the join hints, only those present
inline constexpr int32_t kQueryFixedSlots = 12;
/// A FROM table (ttTABLEREF; a DML target has the same slots).
inline constexpr int32_t kTableDerivedQuery = 0;  ///< the query of a derived table, else empty
inline constexpr int32_t kTableConditions = 1;    ///< a clause of conditions attached to the table
inline constexpr int32_t kTableJoins = 2;         ///< a clause of the joins that start at it
/// A join (ttJOIN): its ON conditions (one, until a later stage adds more).
inline constexpr int32_t kJoinCondition = 0;
/// The WHERE clause, the RANGE clause and the JOININDEXTHRESHHOLD clause.
inline constexpr int32_t kWhereCondition = 0;
inline constexpr int32_t kRangeFirst = 0;
inline constexpr int32_t kRangeLast = 1;  ///< may be empty
inline constexpr int32_t kThresholdValue = 0;

/// INSERT, UPDATE and DELETE (ttDYNSTATEMENT): slot 0 holds a query-shaped
/// node whose slots follow a query's numbering.
inline constexpr int32_t kDmlQuery = 0;
inline constexpr int32_t kDmlColumns = kQuerySelectList;  ///< INSERT columns, UPDATE targets
inline constexpr int32_t kDmlValues = kQueryValues;       ///< INSERT VALUES rows, UPDATE values
inline constexpr int32_t kDmlSource = kQuerySource;       ///< INSERT ... SELECT
inline constexpr int32_t kDmlTable = kQueryFrom;          ///< a clause holding the target table
inline constexpr int32_t kDmlWhere = kQueryWhere;         ///< UPDATE, DELETE: WHERE clause or empty
inline constexpr int32_t kDmlSlots = 7;                   ///< INSERT; UPDATE and DELETE have 8
/// EMPTY TABLE.
inline constexpr int32_t kEmptyTableTable = 0;
inline constexpr int32_t kEmptyTableIgnoreConstraints = 1;

// ---- Data types (ttDATATYPE) ----

inline constexpr int32_t kDataTypeLength = 0;     ///< character and byte types
inline constexpr int32_t kDataTypePrecision = 0;  ///< DECIMAL, FLOAT
inline constexpr int32_t kDataTypeScale = 1;      ///< DECIMAL, FLOAT
inline constexpr int32_t kDataTypeCollation = 1;  ///< character types and CLOB

// ---- Definition statements (ttDYNSTATEMENT CREATE and ALTER) ----

/// Object kinds: the TokenID of CREATE, ALTER, DROP, RENAME, ENABLE and
/// DISABLE statements.
inline constexpr int32_t kKindDatabase = 1;
inline constexpr int32_t kKindFunction = 3;
inline constexpr int32_t kKindIndex = 4;
inline constexpr int32_t kKindJob = 5;
inline constexpr int32_t kKindStore = 6;
inline constexpr int32_t kKindMigrator = 7;
inline constexpr int32_t kKindProcedure = 8;
inline constexpr int32_t kKindRole = 9;
inline constexpr int32_t kKindTable = 10;
inline constexpr int32_t kKindTextFilter = 11;
inline constexpr int32_t kKindTextIndex = 12;
inline constexpr int32_t kKindTrigger = 13;
inline constexpr int32_t kKindUser = 14;
inline constexpr int32_t kKindView = 15;
inline constexpr int32_t kKindWordGenerator = 16;
inline constexpr int32_t kKindModule = 17;
inline constexpr int32_t kKindDefaults = 19;
inline constexpr int32_t kKindGenerated = 20;
inline constexpr int32_t kKindStatementLogging = 25;

/// The first slot of every definition statement: the object's name.
inline constexpr int32_t kObjectName = 0;
/// DATABASE.
inline constexpr int32_t kDatabasePath = 1;  ///< empty: IN MEMORY
inline constexpr int32_t kDatabaseEncrypted = 2;
inline constexpr int32_t kDatabaseDescription = 3;
inline constexpr int32_t kDatabaseAttributes = 4;
/// USER and ROLE.
inline constexpr int32_t kUserPassword = 1;
inline constexpr int32_t kUserDescription = 2;
inline constexpr int32_t kUserAttributes = 3;
inline constexpr int32_t kRoleDescription = 1;
inline constexpr int32_t kRoleAttributes = 2;
/// MODULE; TEXT FILTER; WORD GENERATOR and MIGRATOR.
inline constexpr int32_t kModulePath = 1;
inline constexpr int32_t kModuleDescription = 2;
inline constexpr int32_t kTextFilterType = 1;    ///< empty in ALTER
inline constexpr int32_t kTextFilterModule = 2;  ///< empty in ALTER
inline constexpr int32_t kTextFilterDescription = 3;
inline constexpr int32_t kModuleObjectModule = 1;  ///< empty in ALTER
inline constexpr int32_t kModuleObjectDescription = 2;
/// TABLE (CREATE and ALTER; ALTER leaves AS and FROM empty).
inline constexpr int32_t kTableDefAs = 1;        ///< CREATE TABLE ... AS query WITH [NO] DATA
inline constexpr int32_t kTableDefFrom = 2;      ///< CREATE TABLE ... FROM [PUBLISHED] UPDATES
inline constexpr int32_t kTableDefElements = 3;  ///< a clause of ADD, ALTER, RENAME, DROP elements
inline constexpr int32_t kTableDefDescription = 4;
inline constexpr int32_t kTableDefVersion = 5;
inline constexpr int32_t kTableDefReadOnly = 6;
inline constexpr int32_t kTableDefEncrypted = 7;
inline constexpr int32_t kTableDefIndexPageSize = 8;
inline constexpr int32_t kTableDefBlobBlockSize = 9;
inline constexpr int32_t kTableDefPublishBlockSize = 10;
inline constexpr int32_t kTableDefPublishCompression = 11;
inline constexpr int32_t kTableDefMaxRowBuffer = 12;  ///< then INDEX, BLOB and PUBLISH buffers
inline constexpr int32_t kTableDefMaxIndexBuffer = 13;
inline constexpr int32_t kTableDefMaxBlobBuffer = 14;
inline constexpr int32_t kTableDefMaxPublishBuffer = 15;
inline constexpr int32_t kTableDefAttributes = 16;
inline constexpr int32_t kTableDefNoBackupFiles = 17;
inline constexpr int32_t kTableDefSlots = 18;
/// The AS clause and the FROM clause of CREATE TABLE.
inline constexpr int32_t kTableAsQuery = 0;
inline constexpr int32_t kTableAsWithData = 1;   ///< a clause for WITH DATA, empty for WITH NO DATA
inline constexpr int32_t kTableFromTables = 0;   ///< PUBLISHED UPDATES: TABLES list, or empty
inline constexpr int32_t kTableFromUpdates = 1;  ///< UPDATES name IN STORE store
inline constexpr int32_t kTableFromStore = 2;
/// An element clause (toADD, toALTER, toRENAME, toDROP): the column, the
/// constraint or the LIKE table.
inline constexpr int32_t kElementObject = 0;
/// LIKE table (a ttTABLE): one slot per part, a clause when INCLUDING.
inline constexpr int32_t kLikeIdentity = 0;
inline constexpr int32_t kLikeDefaults = 1;
inline constexpr int32_t kLikeGenerated = 2;
inline constexpr int32_t kLikeConstraints = 3;
inline constexpr int32_t kLikeIndexes = 4;
inline constexpr int32_t kLikeTriggers = 5;
inline constexpr int32_t kLikeSlots = 6;

/// A column definition (ttCOLUMN).
inline constexpr int32_t kColumnType = 0;
inline constexpr int32_t kColumnCompression = 1;
inline constexpr int32_t kColumnValue = 2;  ///< DEFAULT, GENERATED or COMPUTED clause
inline constexpr int32_t kColumnNotNull = 3;
inline constexpr int32_t kColumnConstraints = 4;
inline constexpr int32_t kColumnDescription = 5;
inline constexpr int32_t kColumnPosition = 6;  ///< ALTER TABLE: AT or MOVE TO
inline constexpr int32_t kColumnRestart = 7;   ///< ALTER TABLE: RESTART WITH
inline constexpr int32_t kColumnDefinitionSlots = 6;
inline constexpr int32_t kAlterColumnSlots = 8;
inline constexpr int32_t kColumnNewName = 0;  ///< RENAME COLUMN: the new name
/// A column of an index (ttCOLUMN): slot 0 stays empty.
inline constexpr int32_t kIndexColumnCollate = 1;
inline constexpr int32_t kIndexColumnDirection = 2;  ///< not in a text index
/// The clauses of a column: COMPRESSION, DEFAULT / GENERATED / COMPUTED,
/// IDENTITY, NOT NULL and a constraint's ERROR.
inline constexpr int32_t kClauseValue = 0;
inline constexpr int32_t kIdentityStart = 0;      ///< empty without (START WITH ...)
inline constexpr int32_t kIdentityIncrement = 1;  ///< empty, or missing when only START is given
inline constexpr int32_t kErrorCode = 0;          ///< NOT NULL ERROR, constraint ERROR
inline constexpr int32_t kErrorMessage = 1;
/// A constraint (ttCONSTRAINT).
inline constexpr int32_t kConstraintColumns = 0;    ///< PRIMARY KEY, UNIQUE, FOREIGN KEY
inline constexpr int32_t kConstraintCondition = 0;  ///< CHECK
inline constexpr int32_t kConstraintTable = 1;      ///< FOREIGN KEY: the referenced table
inline constexpr int32_t kConstraintReferencedColumns = 2;
inline constexpr int32_t kConstraintOnUpdate = 3;
inline constexpr int32_t kConstraintOnDelete = 4;
inline constexpr int32_t kConstraintError = 5;
inline constexpr int32_t kConstraintDescription = 6;     ///< table constraints only
inline constexpr int32_t kConstraintNewDescription = 5;  ///< ALTER CONSTRAINT ... DESCRIPTION (toSETDESC)
inline constexpr int32_t kConstraintNewName = 0;         ///< RENAME CONSTRAINT
inline constexpr int32_t kConstraintRuleSlots = 5;

/// VIEW.
inline constexpr int32_t kViewQuery = 1;
inline constexpr int32_t kViewCheckOption = 2;
inline constexpr int32_t kViewDescription = 3;
inline constexpr int32_t kViewVersion = 4;
inline constexpr int32_t kViewAttributes = 5;
/// INDEX and TEXT INDEX (DROP INDEX fills the same numbering).
inline constexpr int32_t kIndexTable = 1;
inline constexpr int32_t kIndexColumns = 2;
inline constexpr int32_t kIndexDescription = 3;
inline constexpr int32_t kIndexWordLength = 4;     ///< TEXT INDEX: INDEXED WORD LENGTH
inline constexpr int32_t kIndexFilterColumn = 5;   ///< TEXT INDEX: FILTER TYPE COLUMN
inline constexpr int32_t kIndexWordGenerator = 6;  ///< TEXT INDEX: WORD GENERATOR
inline constexpr int32_t kIndexNoBackupFiles = 7;
/// TRIGGER (DROP, RENAME, ENABLE and DISABLE TRIGGER keep slots 0 to 2).
inline constexpr int32_t kTriggerColumns = 1;  ///< OF columns, or empty
inline constexpr int32_t kTriggerTable = 2;
inline constexpr int32_t kTriggerPosition = 3;
inline constexpr int32_t kTriggerCondition = 4;
inline constexpr int32_t kTriggerDescription = 5;
/// FUNCTION and PROCEDURE: slot 0 is the routine (see the routine slots).
inline constexpr int32_t kRoutineDefDescription = 1;
inline constexpr int32_t kRoutineDefVersion = 2;
inline constexpr int32_t kRoutineDefAttributes = 3;
/// JOB.
inline constexpr int32_t kJobRunAs = 1;
inline constexpr int32_t kJobFromDate = 2;
inline constexpr int32_t kJobToDate = 3;
inline constexpr int32_t kJobSchedule = 4;  ///< a clause whose TokenID is the run type
inline constexpr int32_t kJobInterval = 5;
inline constexpr int32_t kJobDays = 6;  ///< a clause of seven day slots
inline constexpr int32_t kJobDayOfMonth = 7;
inline constexpr int32_t kJobWeekdayOfMonth = 8;  ///< a constant (1-5) whose slot 0 is the weekday
inline constexpr int32_t kJobMonths = 9;          ///< a clause of twelve month slots
inline constexpr int32_t kJobStartTime = 10;
inline constexpr int32_t kJobEndTime = 11;
inline constexpr int32_t kJobCategory = 12;
inline constexpr int32_t kJobDescription = 13;
inline constexpr int32_t kJobVersion = 14;
inline constexpr int32_t kJobAttributes = 15;
inline constexpr int32_t kWeekdayDay = 0;
inline constexpr int32_t kDaySlots = 7;
inline constexpr int32_t kMonthSlots = 12;
/// STORE.
inline constexpr int32_t kStorePath = 1;
inline constexpr int32_t kStoreAddress = 2;
inline constexpr int32_t kStoreHost = 3;
inline constexpr int32_t kStorePort = 4;
inline constexpr int32_t kStoreService = 5;
inline constexpr int32_t kStoreUser = 6;
inline constexpr int32_t kStorePassword = 7;
inline constexpr int32_t kStoreRemoteStore = 8;
inline constexpr int32_t kStoreSignature = 9;
inline constexpr int32_t kStoreEncrypted = 10;
inline constexpr int32_t kStoreEncryptionPassword = 11;
inline constexpr int32_t kStoreCompression = 12;
inline constexpr int32_t kStoreTimeout = 13;
inline constexpr int32_t kStorePing = 14;
inline constexpr int32_t kStoreDescription = 15;
inline constexpr int32_t kStoreAttributes = 16;
inline constexpr int32_t kStoreSlots = 17;

// ---- Routines (ttFUNCTION, ttPROCEDURE, ttSCRIPT, ttJOB, ttTRIGGER) ----

inline constexpr int32_t kRoutineParams = 0;   ///< a clause of parameters
inline constexpr int32_t kRoutineRows = 1;     ///< TRIGGER: the old and the new row
inline constexpr int32_t kRoutineReturns = 2;  ///< FUNCTION: the RETURNS clause
inline constexpr int32_t kRoutineModule = 4;   ///< EXTERNAL NAME module, or empty
inline constexpr int32_t kRoutineBody = 5;     ///< the body block, or empty
inline constexpr int32_t kRoutineSlots = 6;
/// A parameter (ttPARAM).
inline constexpr int32_t kParamType = 0;
inline constexpr int32_t kParamDescription = 1;  ///< missing in a RETURNS result

// ---- Other statements (ttDYNSTATEMENT) ----

/// DROP: the object, then by kind: DATABASE and STORE KEEP CONTENTS; INDEX
/// and TRIGGER the slots of their CREATE up to the table.
inline constexpr int32_t kDropKeepContents = 1;
/// RENAME: the object, [INDEX: table | TRIGGER: empty, table], the new name.
/// RENAME FILE: file, store, new file name.
inline constexpr int32_t kRenameFileStore = 1;
inline constexpr int32_t kRenameFileNewName = 2;
/// ENABLE and DISABLE: TRIGGER[S] name (or empty), empty, table; JOB[S]
/// name (or empty); DEFAULTS and GENERATED the table; ENABLE STATEMENT
/// LOGGING its two limits.
inline constexpr int32_t kEnableTable = 0;  ///< DEFAULTS, GENERATED
inline constexpr int32_t kLoggingMinimumExecution = 0;
inline constexpr int32_t kLoggingMaximumLogged = 1;
/// GRANT and REVOKE of roles (toGRANTROLES, toREVOKEROLES) and of
/// privileges (toGRANTPRIVILEGES, toREVOKEPRIVILEGES).
inline constexpr int32_t kGrantRoles = 0;
inline constexpr int32_t kGrantUsers = 1;
inline constexpr int32_t kGrantPrivileges = 0;
inline constexpr int32_t kGrantObject = 1;
inline constexpr int32_t kGrantGrantees = 2;
/// SET BACKUPS / FILES / UPDATES STORE, INFORMATION COLLATE, MIGRATOR: the
/// value (TokenID: which setting).
inline constexpr int32_t kSetDynValue = 0;
/// BACKUP DATABASE.
inline constexpr int32_t kBackupDatabase = 0;
inline constexpr int32_t kBackupName = 1;
inline constexpr int32_t kBackupStore = 2;
inline constexpr int32_t kBackupTables = 3;
inline constexpr int32_t kBackupDescription = 4;
inline constexpr int32_t kBackupCompression = 5;
inline constexpr int32_t kBackupIncludeCatalog = 6;
inline constexpr int32_t kBackupCatalogOnly = 7;
inline constexpr int32_t kBackupExcludeUpdates = 8;
/// RESTORE DATABASE.
inline constexpr int32_t kRestoreDatabase = 0;
inline constexpr int32_t kRestoreBackup = 1;
inline constexpr int32_t kRestoreStore = 2;
inline constexpr int32_t kRestoreTables = 3;
inline constexpr int32_t kRestoreIncludeCatalog = 4;
inline constexpr int32_t kRestoreCatalogOnly = 5;
inline constexpr int32_t kRestoreResetPublished = 6;
/// COMPARE DATABASE.
inline constexpr int32_t kCompareDatabase = 0;
inline constexpr int32_t kCompareWith = 1;
inline constexpr int32_t kCompareStatementTerm = 2;
/// MIGRATE DATABASE: migrator, USING pairs (name = value), WITH DATA, START
/// AT TABLE.
inline constexpr int32_t kMigrateMigrator = 0;
inline constexpr int32_t kMigrateParameters = 1;
inline constexpr int32_t kMigrateWithData = 2;
inline constexpr int32_t kMigrateStartTable = 3;
/// SAVE UPDATES and LOAD UPDATES.
inline constexpr int32_t kUpdatesDatabase = 0;
inline constexpr int32_t kUpdatesName = 1;
inline constexpr int32_t kUpdatesStore = 2;
inline constexpr int32_t kUpdatesTables = 3;
inline constexpr int32_t kSaveUpdatesDescription = 4;
inline constexpr int32_t kSaveUpdatesCompression = 5;
inline constexpr int32_t kSaveUpdatesIfNotEmpty = 6;
inline constexpr int32_t kLoadUpdatesMergeDuplicates = 4;
inline constexpr int32_t kLoadUpdatesIgnoreMissing = 5;
inline constexpr int32_t kLoadUpdatesInsertMissing = 6;
inline constexpr int32_t kLoadUpdatesDisableTriggers = 7;
/// PUBLISH and UNPUBLISH DATABASE.
inline constexpr int32_t kPublishDatabase = 0;
inline constexpr int32_t kPublishTables = 1;
inline constexpr int32_t kPublishBy = 2;  ///< a clause whose TokenID is 0 COLUMN or 1 ROW
/// REPAIR, VERIFY and OPTIMIZE TABLE.
inline constexpr int32_t kMaintainTable = 0;
inline constexpr int32_t kMaintainStructureOnly = 1;  ///< REPAIR, VERIFY
inline constexpr int32_t kRepairStatistics = 2;
inline constexpr int32_t kOptimizeIndex = 1;
inline constexpr int32_t kOptimizeNoBackupFiles = 2;
/// IMPORT and EXPORT TABLE.
inline constexpr int32_t kTransferTable = 0;
inline constexpr int32_t kTransferFile = 1;
inline constexpr int32_t kTransferStore = 2;
inline constexpr int32_t kTransferColumns = 3;
inline constexpr int32_t kTransferEncoding = 4;  ///< a clause whose TokenID is the encoding
inline constexpr int32_t kTransferDelimiter = 5;
inline constexpr int32_t kTransferQuote = 6;
inline constexpr int32_t kTransferFirstFormat = 7;  ///< the four FORMAT slots as in CAST
inline constexpr int32_t kTransferHeaders = 11;
inline constexpr int32_t kTransferMaxRows = 12;
/// COPY FILE, DELETE FILE; server sessions; RESET.
inline constexpr int32_t kFileName = 0;
inline constexpr int32_t kFileStore = 1;
inline constexpr int32_t kCopyFileTarget = 2;
inline constexpr int32_t kCopyFileTargetStore = 3;
inline constexpr int32_t kSessionValue = 0;
inline constexpr int32_t kResetValue = 0;

// ---- Procedural statements (ttCONTROL) and blocks ----

/// A block (ttBLOCK).
inline constexpr int32_t kBlockDeclarations = 0;  ///< a block clause of DECLAREs
inline constexpr int32_t kBlockStatements = 1;    ///< a block clause of statements
inline constexpr int32_t kBlockReturn = 2;        ///< a RETURN statement, or empty
inline constexpr int32_t kBlockHandler = 3;       ///< FINALLY (TokenID 0) or EXCEPTION (1), or empty
inline constexpr int32_t kReturnValue = 0;        ///< RETURN
/// DECLARE: names (ttVARIABLE, ttARRAY, ttSTATEMENT or one ttCURSOR), then
/// for variables and arrays their type, array size and default.
inline constexpr int32_t kDeclareNames = 0;
inline constexpr int32_t kDeclareType = 1;
inline constexpr int32_t kDeclareArraySize = 2;
inline constexpr int32_t kDeclareDefault = 3;
/// A declared cursor (ttCURSOR).
inline constexpr int32_t kCursorWithReturn = 0;  ///< a ttSTATEMENT for WITH RETURN, or empty
inline constexpr int32_t kCursorStatement = 1;
/// IF and CASE: a clause of conditions (empty for ELSE) and a clause of the
/// statement lists, one slot per branch each.
inline constexpr int32_t kBranchConditions = 0;
inline constexpr int32_t kBranchBodies = 1;
/// LOOP, WHILE, REPEAT.
inline constexpr int32_t kLoopBody = 0;
inline constexpr int32_t kWhileCondition = 0;
inline constexpr int32_t kWhileBody = 1;
inline constexpr int32_t kRepeatBody = 0;
inline constexpr int32_t kRepeatCondition = 1;
/// CALL, RAISE; the statements of one value (SET STATEMENT/PROCEDURE CACHE,
/// SET LOG/STATUS MESSAGE, SET PROGRESS, LOG EVENT).
inline constexpr int32_t kCallProcedure = 0;
inline constexpr int32_t kRaiseCode = 0;
inline constexpr int32_t kRaiseMessage = 1;
inline constexpr int32_t kControlValue = 0;
/// START TRANSACTION, USE, COMMIT.
inline constexpr int32_t kStartTables = 0;
inline constexpr int32_t kStartTimeout = 1;
inline constexpr int32_t kUseDatabase = 0;
inline constexpr int32_t kCommitNoFlush = 0;
/// Dynamic SQL: EXECUTE [IMMEDIATE], PREPARE, UNPREPARE.
inline constexpr int32_t kExecuteStatement = 0;  ///< EXECUTE IMMEDIATE: the statement text
inline constexpr int32_t kExecuteUsing = 1;
inline constexpr int32_t kPrepareStatement = 0;
inline constexpr int32_t kPrepareText = 1;
/// Cursors: OPEN, CLOSE, REFRESH, FETCH and the cursor forms of INSERT,
/// UPDATE and DELETE. Pairs are clauses with the column (left operand) and
/// the value (right operand).
inline constexpr int32_t kCursorRef = 0;
inline constexpr int32_t kOpenUsing = 1;
inline constexpr int32_t kFetchOrientation = 0;  ///< a clause: TokenID the direction, slot 0 the position
inline constexpr int32_t kFetchCursor = 1;
inline constexpr int32_t kFetchInto = 2;    ///< a clause of pairs, or empty
inline constexpr int32_t kCursorPairs = 1;  ///< INSERT and UPDATE on a cursor
inline constexpr int32_t kOrientationPosition = 0;

}  // namespace cvl
