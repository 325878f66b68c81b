// What the name binding of a catalog-bound expression keeps while its
// validation runs: the table found for each table token (the column
// references of a statement name their tables again and again), and the
// binding of a column to the table found so.
// Private to config/.
#pragma once

#include <cstdint>
#include <vector>

#include "sql/cvlexprtoken.h"

namespace cvl {

class TCVLSchema;
class TCVLUser;
class TCVLVirtualTable;

namespace tablememo {

/// Binds the column reference Token to its column of Table, the table its
/// source token names: what the catalog's column binding does once it has
/// found the table.
void BindTableColumn(TCVLExprToken& Token, TCVLVirtualTable& Table);

/// The tables found during one validation of one expression, on the thread
/// that runs it. Made when the validation starts, it is the thread's memo
/// until it ends (also on failure); a validation within it (a view compiled
/// while a column binds) has a memo of its own, and the outer one comes
/// back after it.
///
/// An entry holds while its token still has the table's name, its schema
/// is the same and the schema holds as many temporary tables and views (a
/// derived table adds a temporary view, which may hide a table; binding or
/// unbinding one empties the memo). Found for a user, an entry also
/// answers the search without a user (which tests no visibility).
class TTableMemo {
 public:
  explicit TTableMemo(const void* Owner) : FOwner(Owner), FOuter(Current()) { Current() = this; }
  ~TTableMemo() { Current() = FOuter; }
  TTableMemo(const TTableMemo&) = delete;
  TTableMemo& operator=(const TTableMemo&) = delete;

  /// The memo of Owner's running validation on this thread, else null.
  static TTableMemo* Of(const void* Owner) {
    TTableMemo* memo = Current();
    return memo != nullptr && memo->FOwner == Owner ? memo : nullptr;
  }

  /// The table found before for Token in Schema (holding Temporaries
  /// temporary tables and views) for User, else null.
  TCVLVirtualTable* Find(const TCVLExprToken* Token, const TCVLSchema* Schema, const TCVLUser* User,
                         int32_t Temporaries) const;
  void Add(const TCVLExprToken* Token, const TCVLSchema* Schema, const TCVLUser* User,
           TCVLVirtualTable* Table, int32_t Temporaries) {
    FEntries.push_back({Token, Schema, User, Table, Temporaries});
  }
  void Clear() noexcept { FEntries.clear(); }

 private:
  struct TEntry {
    const TCVLExprToken* Token;
    const TCVLSchema* Schema;
    const TCVLUser* User;
    TCVLVirtualTable* Table;
    int32_t Temporaries;
  };

  static TTableMemo*& Current() noexcept {
    static thread_local TTableMemo* current = nullptr;
    return current;
  }

  const void* FOwner;
  TTableMemo* FOuter;
  std::vector<TEntry> FEntries;
};

}  // namespace tablememo
}  // namespace cvl
