// Filling a system table (a Configuration table or an Information schema
// table) through its table manager: the load bracket that empties the
// table and runs its loader inside one batch update, and the row appender
// the loaders fill rows with.
//
// A loader runs with the System user current, so the read-only mark of a
// system table and the privilege checks do not stop the inserts.
//
// Thread-safety: none; a table manager belongs to one session.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/cvlguard.h"

namespace cvl {

class TCVLRowsetRow;
class TCVLRowsetRowValues;
class TCVLSessionManager;
class TCVLTableManager;
class TCVLValue;

/// Appends rows to the table a manager holds open. Each row starts with
/// every column NULL; the loader sets the columns it knows by name and
/// appends the row.
class TCVLTableLoad {
 public:
  /// A new row of the manager's table, its values in CharacterSet.
  TCVLTableLoad(TCVLTableManager& Manager, int32_t CharacterSet);
  ~TCVLTableLoad();
  TCVLTableLoad(const TCVLTableLoad&) = delete;
  TCVLTableLoad& operator=(const TCVLTableLoad&) = delete;

  /// Starts a row: every column NULL.
  void BeginRow();
  /// The value of the named column of the row being filled; a name the
  /// table lacks raises 401 through the column list.
  TCVLValue& Column(std::u16string_view Name);
  /// Text; NULL when Value is empty and NullWhenEmpty.
  void SetText(std::u16string_view Name, const std::u16string& Value, bool NullWhenEmpty = false);
  void SetInteger(std::u16string_view Name, int32_t Value);
  void SetBigInt(std::u16string_view Name, int64_t Value);
  void SetBoolean(std::u16string_view Name, bool Value);
  /// A time stamp in the engine's milliseconds; NULL for 0 when
  /// NullWhenZero.
  void SetTimeStamp(std::u16string_view Name, int64_t Value, bool NullWhenZero = false);
  /// The type columns of a value of DataType and SubType: "Type" its type
  /// name; "Collation" (the session's name of Collation) for character
  /// values and CLOBs; "Length" for character and byte values; "Precision"
  /// 16 for Float and 19 for Decimal; "Scale" for SmallInt, Integer, BigInt
  /// and Decimal (Decimal only with ScaleForDecimalOnly). The columns not
  /// named for the type stay NULL.
  void SetTypeDetails(TCVLSessionManager& Session, int32_t DataType, int32_t SubType, int32_t Length,
                      int32_t Scale, int32_t Collation, bool ScaleForDecimalOnly = false);
  /// Appends the row (an insert that keeps no existing values).
  void AppendRow();

  int32_t GetRowsAppended() const noexcept { return FRowsAppended; }

 private:
  TCVLTableManager& FManager;
  std::unique_ptr<TCVLRowsetRow> FRow;
  std::unique_ptr<TCVLRowsetRowValues> FValues;
  int32_t FRowsAppended = 0;
};

/// The name of a parameter's mode: "Unknown", "In", "Out" or "InOut" for
/// types 0 to 3; empty for any other.
std::u16string ParamModeName(int32_t ParamType);

/// Runs Read between Object's BeginRead and EndRead (EndRead in any case).
template <class TReadable, class TRead>
void InReadBracket(TReadable& Object, TRead Read) {
  TCVLReadGuard readGuard(Object);
  Read();
}

/// The load bracket: the manager's batch update, the table emptied (no
/// constraint checks), Fill, the batch update ended. When any step raises,
/// the batch update is aborted and the error goes on.
void LoadSystemTable(TCVLTableManager& Manager, const std::function<void()>& Fill);

}  // namespace cvl
