// The local evaluator's database maintenance statements: backups, published
// updates, comparison, migration, table checks and the text transfer of
// tables. The managers do the work; these handlers collect the statement's
// arguments and, for the database-wide operations, log what was done once
// it succeeded.
#include <string>
#include <vector>

#include "config/cvldatabases.h"
#include "evaluator/cvllocaleval.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstring.h"
#include "local/cvllocaldbmgr.h"
#include "local/cvllocalsession.h"
#include "sql/cvlexprslots.h"
#include "storage/cvlcursor.h"
#include "tables/cvltablemgr.h"

namespace cvl {

namespace {

/// Compression level when the statement gives none.
constexpr int32_t kDefaultCompression = 6;
/// The AM and PM texts are the time format's own two slots.
constexpr int32_t kTimeFormatAm = 0;
constexpr int32_t kTimeFormatPm = 1;

// A clause left out shows up either as an empty slot or as an argument list too short to reach it;
// both give null here, so callers need no count check of their own. Index must not be negative.
TCVLExprToken* SlotOf(const TCVLExprToken* Token, int32_t Index) {
  return Index < Token->GetNumArguments() ? Token->GetArgumentTokens(Index) : nullptr;
}

// Tells whether the clause was written, not what it holds: a clause whose value is NULL still
// counts as present.
bool Present(const TCVLExprToken* Token, int32_t Index) {
  return SlotOf(Token, Index) != nullptr;
}

// Reads the token's name without evaluating it. An empty text stands for a missing slot, which
// EvaluateMIGRATEDB uses to fall back to the session's migrator.
std::u16string NameOf(const TCVLExprToken* Token, int32_t Index) {
  const TCVLExprToken* name = SlotOf(Token, Index);
  return name != nullptr ? name->GetName() : std::u16string();
}

/// The names of a TABLES (or column) clause; empty without one.
std::vector<std::u16string> NamesOf(const TCVLExprToken* Token, int32_t Index) {
  std::vector<std::u16string> names;
  const TCVLExprToken* list = SlotOf(Token, Index);
  if (list == nullptr) return names;
  for (int32_t i = 0; i < list->GetNumArguments(); ++i) {
    const TCVLExprToken* item = list->GetArgumentTokens(i);
    // Empty slots are skipped, so the result can be shorter than the list; order and repeated
    // names are kept.
    if (item != nullptr) names.push_back(item->GetName());
  }
  return names;
}

/// The table list as the log shows it.
std::u16string TablesText(const std::vector<std::u16string>& Tables) {
  // An empty list is logged as "All Tables", while the names A and B give "A, B".
  if (Tables.empty()) return u"All Tables";
  std::u16string text;
  for (const std::u16string& table : Tables) {
    if (!text.empty()) text += u", ";
    text += table;
  }
  return text;
}

const char16_t* YesNo(bool Value) {
  return Value ? u"Yes" : u"No";
}

/// The compression level a statement's argument text gives; the default
/// for an empty one (no argument, or NULL).
int32_t CompressionOf(const std::u16string& Text) {
  return Text.empty() ? kDefaultCompression : StringToInt(Text);
}

/// What BACKUP and SAVE UPDATES both name, at the same argument positions:
/// the database, the backup or update file, the store, the tables, the
/// description and the compression level.
struct TArchiveArguments {
  std::u16string Database;
  std::u16string Name;
  std::u16string Store;
  std::vector<std::u16string> Tables;
  std::u16string Description;
  int32_t Compression = kDefaultCompression;
};

// ArchiveArgumentsOf reads both statements through the kBackup positions. Should one layout change
// without the other, the build stops here instead of SAVE UPDATES picking up the wrong argument.
static_assert(kUpdatesDatabase == kBackupDatabase && kUpdatesName == kBackupName &&
              kUpdatesStore == kBackupStore && kUpdatesTables == kBackupTables &&
              kSaveUpdatesDescription == kBackupDescription && kSaveUpdatesCompression == kBackupCompression);

/// The shared arguments of Token; Text(Index) gives an argument's text.
template <typename TText>
TArchiveArguments ArchiveArgumentsOf(const TCVLExprToken* Token, TText&& Text) {
  // The names are read from the tokens directly, while description and compression go through
  // Text, because reading an argument's text is left to the handler that calls this.
  TArchiveArguments arguments;
  arguments.Database = NameOf(Token, kBackupDatabase);
  arguments.Name = NameOf(Token, kBackupName);
  arguments.Store = NameOf(Token, kBackupStore);
  arguments.Tables = NamesOf(Token, kBackupTables);
  arguments.Description = Text(kBackupDescription);
  arguments.Compression = CompressionOf(Text(kBackupCompression));
  return arguments;
}

/// The first character of a text; none (0) for an empty one.
char16_t FirstChar(const std::u16string& Text) {
  return Text.empty() ? u'\0' : Text.front();
}

}  // namespace

// Binds each maintenance operator to its handler in the evaluator's statement table. The table
// must already reach to these operators, since at() throws std::out_of_range instead of growing
// it.
void TCVLLocalExprEvaluator::BuildMaintenanceSlots() {
  const auto slot = [this](TCVLTokenOperator Code, void (TCVLLocalExprEvaluator::*Handler)(TCVLExprToken*)) {
    // The index is the operator's distance from kFirstStatementOperator, so that operator itself
    // has index 0 and the one five codes later index 5. The stored callable holds this, which ties
    // the entry to this evaluator object: it must not be called after the object is gone.
    FStatementsTable.at(static_cast<size_t>(Code - kFirstStatementOperator)) =
        [this, Handler](TCVLExprToken* Token) { (this->*Handler)(Token); };
  };
  slot(toBACKUPDB, &TCVLLocalExprEvaluator::EvaluateBACKUPDB);
  slot(toRESTOREDB, &TCVLLocalExprEvaluator::EvaluateRESTOREDB);
  slot(toPUBLISH, &TCVLLocalExprEvaluator::EvaluatePUBLISH);
  slot(toUNPUBLISH, &TCVLLocalExprEvaluator::EvaluateUNPUBLISH);
  slot(toSAVEDBUPDATES, &TCVLLocalExprEvaluator::EvaluateSAVEDBUPDATES);
  slot(toLOADDBUPDATES, &TCVLLocalExprEvaluator::EvaluateLOADDBUPDATES);
  slot(toCOMPAREDB, &TCVLLocalExprEvaluator::EvaluateCOMPAREDB);
  slot(toMIGRATEDB, &TCVLLocalExprEvaluator::EvaluateMIGRATEDB);
  slot(toVERIFYTABLE, &TCVLLocalExprEvaluator::EvaluateVERIFYTABLE);
  slot(toREPAIRTABLE, &TCVLLocalExprEvaluator::EvaluateREPAIRTABLE);
  slot(toOPTIMIZETABLE, &TCVLLocalExprEvaluator::EvaluateOPTIMIZETABLE);
  slot(toIMPORTTABLE, &TCVLLocalExprEvaluator::EvaluateIMPORTTABLE);
  slot(toEXPORTTABLE, &TCVLLocalExprEvaluator::EvaluateEXPORTTABLE);
}

// ---- Backups and published updates ----------------------------------------------------------------

void TCVLLocalExprEvaluator::EvaluateBACKUPDB(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kBackupDatabaseFunction, [&] {
    const TArchiveArguments args =
        ArchiveArgumentsOf(Token, [&](int32_t Index) { return ArgumentText(Token, Index); });
    const bool catalog = Present(Token, kBackupIncludeCatalog);
    const bool catalogOnly = Present(Token, kBackupCatalogOnly);
    // The clause excludes, the manager's last argument includes: with the clause present the call
    // gets false and the log says "Published Updates Excluded: Yes".
    const bool excludeUpdates = Present(Token, kBackupExcludeUpdates);
    session.BackupDatabase(args.Database, args.Name, args.Store, args.Tables, args.Description,
                           args.Compression, catalog, catalogOnly, !excludeUpdates);
    // The eight texts must stand in the order of the eight placeholders; a new field has to be
    // added to both. An exception from BackupDatabase skips this entry.
    session.LogEvent(
        kLogInformation, kBackupDatabaseFunction, 0,
        FormatString(u"Database: %s Backup Name: %s Destination: %s Tables: %s Description: %s "
                     u"Compression: %s Catalog Included: %s Published Updates Excluded: %s",
                     {args.Database, args.Name, args.Store, TablesText(args.Tables), args.Description,
                      IntToString(args.Compression), YesNo(catalog), YesNo(excludeUpdates)}));
  });
}

void TCVLLocalExprEvaluator::EvaluateRESTOREDB(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kRestoreDatabaseFunction, [&] {
    const std::u16string database = NameOf(Token, kRestoreDatabase);
    const std::u16string backup = NameOf(Token, kRestoreBackup);
    const std::u16string store = NameOf(Token, kRestoreStore);
    const std::vector<std::u16string> tables = NamesOf(Token, kRestoreTables);
    const bool catalog = Present(Token, kRestoreIncludeCatalog);
    const bool resetPublished = Present(Token, kRestoreResetPublished);
    session.RestoreDatabase(database, backup, store, tables, catalog, Present(Token, kRestoreCatalogOnly),
                            resetPublished);
    session.LogEvent(
        kLogInformation, kRestoreDatabaseFunction, 0,
        FormatString(u"Database: %s Backup Name: %s Destination: %s Tables: %s Catalog Included: "
                     u"%s Published Tables Reset: %s",
                     {database, backup, store, TablesText(tables), YesNo(catalog), YesNo(resetPublished)}));
  });
}

void TCVLLocalExprEvaluator::EvaluatePUBLISH(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kPublishDatabaseFunction, [&] {
    const std::u16string database = NameOf(Token, kPublishDatabase);
    const std::vector<std::u16string> tables = NamesOf(Token, kPublishTables);
    // The BY clause counts through its token ID, and 0 stands for a statement without one.
    const TCVLExprToken* by = SlotOf(Token, kPublishBy);
    session.PublishDatabase(database, tables, by != nullptr ? by->GetTokenID() : 0);
    session.LogEvent(kLogInformation, kPublishDatabaseFunction, 0,
                     FormatString(u"Database: %s Tables: %s", {database, TablesText(tables)}));
  });
}

void TCVLLocalExprEvaluator::EvaluateUNPUBLISH(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kUnpublishDatabaseFunction, [&] {
    // UNPUBLISH shares PUBLISH's slots for database and tables, so moving one of those positions
    // affects both statements.
    const std::u16string database = NameOf(Token, kPublishDatabase);
    const std::vector<std::u16string> tables = NamesOf(Token, kPublishTables);
    session.UnpublishDatabase(database, tables);
    session.LogEvent(kLogInformation, kUnpublishDatabaseFunction, 0,
                     FormatString(u"Database: %s Tables: %s", {database, TablesText(tables)}));
  });
}

void TCVLLocalExprEvaluator::EvaluateSAVEDBUPDATES(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kSaveUpdatesFunction, [&] {
    const TArchiveArguments args =
        ArchiveArgumentsOf(Token, [&](int32_t Index) { return ArgumentText(Token, Index); });
    // The statement has no clause that empties the published records: they
    // stay, so that a lost update file loses nothing.
    session.SaveDatabaseUpdates(args.Database, args.Name, args.Store, args.Tables, false, args.Description,
                                args.Compression, Present(Token, kSaveUpdatesIfNotEmpty));
    session.LogEvent(kLogInformation, kSaveUpdatesFunction, 0,
                     FormatString(u"Database: %s Updates Name: %s Destination: %s Tables: %s Description: %s "
                                  u"Compression: %s",
                                  {args.Database, args.Name, args.Store, TablesText(args.Tables),
                                   args.Description, IntToString(args.Compression)}));
  });
}

void TCVLLocalExprEvaluator::EvaluateLOADDBUPDATES(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kLoadUpdatesFunction, [&] {
    const std::u16string database = NameOf(Token, kUpdatesDatabase);
    const std::u16string updates = NameOf(Token, kUpdatesName);
    const std::u16string store = NameOf(Token, kUpdatesStore);
    const std::vector<std::u16string> tables = NamesOf(Token, kUpdatesTables);
    // The four clauses are independent of each other: each one present adds its option, so a
    // statement may pass several at once.
    TCVLLoadUpdatesOptions options;
    if (Present(Token, kLoadUpdatesMergeDuplicates))
      options.Include(TCVLLoadUpdatesOption::loMergeDuplicateInserts);
    if (Present(Token, kLoadUpdatesIgnoreMissing))
      options.Include(TCVLLoadUpdatesOption::loIgnoreMissingUpdates);
    if (Present(Token, kLoadUpdatesInsertMissing))
      options.Include(TCVLLoadUpdatesOption::loInsertMissingUpdates);
    if (Present(Token, kLoadUpdatesDisableTriggers))
      options.Include(TCVLLoadUpdatesOption::loDisableTriggers);
    session.LoadDatabaseUpdates(database, updates, store, tables, options);
    session.LogEvent(kLogInformation, kLoadUpdatesFunction, 0,
                     FormatString(u"Database: %s Updates Name: %s Destination: %s Tables: %s",
                                  {database, updates, store, TablesText(tables)}));
  });
}

// ---- Comparison and migration ---------------------------------------------------------------------

void TCVLLocalExprEvaluator::EvaluateCOMPAREDB(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kCompareDatabaseFunction, [&] {
    // The terminator is a single character. Only the first one of the given text counts, so "go"
    // gives 'g', and an empty text keeps the semicolon.
    char16_t terminator = u';';
    if (Present(Token, kCompareStatementTerm)) {
      const std::u16string text = ArgumentText(Token, kCompareStatementTerm);
      if (!text.empty()) terminator = text.front();
    }
    session.CompareDatabase(NameOf(Token, kCompareDatabase), NameOf(Token, kCompareWith), terminator);
  });
}

void TCVLLocalExprEvaluator::EvaluateMIGRATEDB(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kMigrateDatabaseFunction, [&] {
    std::u16string migrator = NameOf(Token, kMigrateMigrator);
    if (migrator.empty()) migrator = session.GetMigrator();
    // The parameters go on as an unevaluated token, null without such a clause, and the start
    // table as an empty name when none is given. The target is the current database, not one named
    // by the statement.
    CurrentDatabase().Migrate(migrator, SlotOf(Token, kMigrateParameters), Present(Token, kMigrateWithData),
                              NameOf(Token, kMigrateStartTable));
  });
}

// ---- Table checks ---------------------------------------------------------------------------------

void TCVLLocalExprEvaluator::EvaluateVERIFYTABLE(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kVerifyTableFunction, [&] {
    // The table is looked for in the current database; unlike TransferTable, this handler does not
    // switch to another one named with the table.
    CurrentDatabase().VerifyTable(NameOf(Token, kMaintainTable), Present(Token, kMaintainStructureOnly));
  });
}

void TCVLLocalExprEvaluator::EvaluateREPAIRTABLE(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kRepairTableFunction, [&] {
    CurrentDatabase().RepairTable(NameOf(Token, kMaintainTable), Present(Token, kMaintainStructureOnly));
  });
}

void TCVLLocalExprEvaluator::EvaluateOPTIMIZETABLE(TCVLExprToken* Token) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, kOptimizeTableFunction, [&] {
    // The clause is a negation: when it is present the last argument is false. Without an index
    // clause the manager gets an empty index name.
    CurrentDatabase().OptimizeTable(NameOf(Token, kMaintainTable), NameOf(Token, kOptimizeIndex),
                                    !Present(Token, kOptimizeNoBackupFiles));
  });
}

// ---- Import and export ----------------------------------------------------------------------------

void TCVLLocalExprEvaluator::EvaluateIMPORTTABLE(TCVLExprToken* Token) {
  TransferTable(Token, true);
}

void TCVLLocalExprEvaluator::EvaluateEXPORTTABLE(TCVLExprToken* Token) {
  TransferTable(Token, false);
}

// Carries out both directions, which differ in the function given to RunHandled and in the manager
// call at the end. The table's database is made current first, then the options are built, and
// only then is the manager called. Both directions share the same default texts for delimiter,
// quote and formats.
void TCVLLocalExprEvaluator::TransferTable(TCVLExprToken* Token, bool Import) {
  TCVLLocalSessionManager& session = ConfigSession();
  RunHandled(session, Import ? kImportTableFunction : kExportTableFunction, [&] {
    const TCVLExprToken* table = SlotOf(Token, kTransferTable);
    TCVLEvaluatorContext& context = Context();
    // A table of another database: that database is current for the
    // statement only, and the one current before is current again on every
    // path.
    TCVLDatabaseManager* previous = context.GetCurrentDatabaseManager();
    // The guard is armed before OpenDatabase, so it also runs when the opening or anything after
    // it throws. The previous manager has to be read before the switch, or there would be nothing
    // to go back to.
    TCVLScopeExit reset([&context, previous] {
      context.ResetDatabaseManager();
      context.SetCurrentDatabaseManager(previous);
    });
    // A switch is needed only when the table carries a database name that differs from the current
    // one; an unqualified table, or one qualified with the current database, stays where it is.
    if (table != nullptr && !table->GetDatabaseName().empty() &&
        !SameString(CurrentDatabase().GetDatabase().GetName(), table->GetDatabaseName())) {
      context.SetCurrentDatabaseManager(
          session.OpenDatabase(table->GetDatabaseName(), TCVLLockType::ltShared));
    } else {
      // Nothing was switched, so the guard is disarmed; left armed, it would reset a manager this
      // statement did not set.
      reset.Release();
    }

    const std::vector<std::u16string> columns = NamesOf(Token, kTransferColumns);
    // A format text given (and not NULL), else its default.
    const auto text = [this](TCVLExprToken* Owner, int32_t Index, const char16_t* Default) {
      // Owner is null when a nested clause such as the time format is missing altogether, and its
      // inner texts then take their defaults.
      if (Owner == nullptr || SlotOf(Owner, Index) == nullptr) return std::u16string(Default);
      TCVLExprToken* given = SlotOf(Owner, Index);
      // The argument is evaluated first, because its value is read from the token right after.
      EvaluateNextToken(given);
      const TCVLValue* value = given->GetValue();
      // Only a missing value or NULL gives the default. An empty text that was given is returned
      // as it is, so an empty delimiter becomes character 0 through FirstChar, not a comma.
      return value == nullptr || value->GetNull() ? std::u16string(Default) : value->GetAsString();
    };
    // The FORMAT slots follow CAST's order from their own first slot.
    const auto formatSlot = [](int32_t CastSlot) {
      // CAST's date slot lands on kTransferFirstFormat itself, and a CAST slot two places after it
      // lands on kTransferFirstFormat + 2. The two orders must stay equal, or formats would be
      // read from each other's clauses.
      return kTransferFirstFormat + CastSlot - kCastDateFormat;
    };

    TCVLTextTransferOptions options;
    options.Format = Token->GetTokenID();
    const TCVLExprToken* encoding = SlotOf(Token, kTransferEncoding);
    options.Encoding = encoding != nullptr ? encoding->GetTokenID() : 0;
    // Only the first character is used: a delimiter of "||" becomes '|'.
    options.DelimiterChar = FirstChar(text(Token, kTransferDelimiter, u","));
    options.QuoteChar = FirstChar(text(Token, kTransferQuote, u"\""));
    options.DateFormatStr = text(Token, formatSlot(kCastDateFormat), u"yyyy-mm-dd");
    options.TimeFormatStr = text(Token, formatSlot(kCastTimeFormat), u"hh:mm:ss.zzz");
    // The time format token is used twice: its own value is the format text, read above, and its
    // two arguments are the AM and PM texts.
    TCVLExprToken* timeFormat = SlotOf(Token, formatSlot(kCastTimeFormat));
    options.AMStr = text(timeFormat, kTimeFormatAm, u"AM");
    options.PMStr = text(timeFormat, kTimeFormatPm, u"PM");
    options.DecimalChar = FirstChar(text(Token, formatSlot(kCastDecimalChar), u"."));
    // The two texts are arguments of the clause's token, and each falls back by itself, so a
    // clause holding only the true text keeps FALSE.
    TCVLExprToken* booleans = SlotOf(Token, formatSlot(kCastBooleanLiterals));
    options.TrueStr = text(booleans, kBooleanTrueText, u"TRUE");
    options.FalseStr = text(booleans, kBooleanFalseText, u"FALSE");
    options.Headers = Present(Token, kTransferHeaders);
    // -1 marks that no row count was given and also stays when the clause's text is empty; "500"
    // gives 500.
    options.MaxRows = -1;
    if (Present(Token, kTransferMaxRows)) {
      const std::u16string rows = ArgumentText(Token, kTransferMaxRows);
      if (!rows.empty()) options.MaxRows = StringToInt(rows);
    }

    // Taken only now, after the possible switch: fetched earlier, it would be the database that
    // was current before, not the table's.
    TCVLLocalDatabaseManager& database = CurrentDatabase();
    const std::u16string file = NameOf(Token, kTransferFile);
    const std::u16string store = NameOf(Token, kTransferStore);
    const std::u16string schema = table != nullptr ? table->GetSourceName() : std::u16string();
    const std::u16string name = table != nullptr ? table->GetName() : std::u16string();
    if (Import) {
      database.ImportTable(schema, name, file, store, columns, options);
    } else {
      database.ExportTable(schema, name, file, store, columns, options);
    }
  });
}

}  // namespace cvl
