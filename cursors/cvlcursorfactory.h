// What the cursors area hands the layers below it, which know only their
// abstract bases:
// - TCVLLocalCursorFactory, the local databases' object factory: the cursor
//   of an opened table or view (a local cursor in physical order, or an
//   indexed local cursor on the primary-key index, else the first ordinary
//   index), the local statement, procedure and script managers, the query
//   of a view, the manager of a query's temporary result table, the
//   session's cached-updates manager, and the text import and export of
//   IMPORT TABLE and EXPORT TABLE on a local cursor;
// - TCVLCursorValueFactory, the evaluator's values of FROM tables,
//   sub-queries, statements and routine calls;
// - CursorEvaluatorFactory, the local evaluator with that value factory.
//
// Thread-safety: none of its own; it holds no state.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "evaluator/cvlvaluefactory.h"
#include "local/cvllocaldbmgr.h"
#include "storage/cvlevaluator.h"

namespace cvl {

class TCVLLocalCursorFactory : public TCVLLocalObjectFactory {
 public:
  /// The local statement, procedure and script managers.
  std::unique_ptr<TCVLStatementManager> CreateStatementManager(TCVLLocalDatabaseManager& Database) override;
  std::unique_ptr<TCVLProcedureManager> CreateProcedureManager(TCVLLocalDatabaseManager& Database) override;
  std::unique_ptr<TCVLScriptManager> CreateScriptManager(TCVLLocalDatabaseManager& Database) override;
  /// The cursor takes over the use of Table that the database counted.
  std::unique_ptr<TCVLCursor> CreateCursor(TCVLLocalDatabaseManager& Database, TCVLVirtualTableManager& Table,
                                           const std::u16string& Name, bool ReadOnly, bool Exclusive,
                                           bool Indexed) override;
  /// A local cursor's Reset; nothing for another cursor.
  void ResetCursor(TCVLCursor& Cursor) override;
  /// IMPORT TABLE and EXPORT TABLE: a local cursor's ImportFrom and
  /// ExportTo (the base's refusal for another cursor).
  bool ImportFrom(TCVLLocalDatabaseManager& Database, TCVLCursor& Cursor, TCVLStream& Stream,
                  const std::u16string& FileName, const std::vector<std::u16string>& ColumnsToImport,
                  const TCVLTextTransferOptions& Options) override;
  bool ExportTo(TCVLLocalDatabaseManager& Database, TCVLCursor& Cursor, TCVLStream& Stream,
                const std::u16string& FileName, const std::vector<std::u16string>& ColumnsToExport,
                const TCVLTextTransferOptions& Options) override;
  /// A local cursor's controller table: the last view it was opened
  /// through, else its table.
  TCVLPrivilegedSchemaObject* GetTransferObject(TCVLCursor& Cursor) override;
  /// The query of a view (TCVLViewQueryManager, cvlviewquerymgr.h).
  std::unique_ptr<TCVLViewQuery> CreateViewQueryManager(TCVLLocalDatabaseManager& Database,
                                                        TCVLViewManager& ViewManager) override;
  /// The manager of a query's temporary result table
  /// (TCVLQueryResultTableManager, cvlquerymgr.h).
  std::unique_ptr<TCVLTableManager> CreateQueryResultTableManager(TCVLLocalDatabaseManager& Database,
                                                                  TCVLBaseTable& Table) override;
  /// A cached-updates manager (cvlcachedupdates.h) for the session.
  std::unique_ptr<TCVLSessionCachedUpdatesManager> CreateCachedUpdatesManager(
      TCVLLocalSessionManager& Session) override;
};

/// The cursors area's value factory: table references become cursor
/// values, query tokens query values (cvlqueryvalue.h), statement and routine
/// tokens statement and routine values.
class TCVLCursorValueFactory : public TCVLValueFactory {
 public:
  std::unique_ptr<TCVLValue> CreateValue(TCVLLocalExprEvaluator& Evaluator, TCVLExprToken* Token) override;
};

/// The local evaluator with the cursors area's value factory installed:
/// what an engine or session running queries makes its evaluator with.
TCVLEvaluatorFactory CursorEvaluatorFactory();

}  // namespace cvl
