// The navigator: the abstract walker of the rows of one order (the row
// file's physical order, an index). Its implementations move through the
// rows; the base owns the rule that moves the position off rows that are no
// longer valid (ValidatePosition) and keeps the beginning and end flags.
//
// Directions: 1 forward, 2 backward; 0 (and any value below 2) behaves as
// forward, any value of 2 or more as backward. FoundChanges reports that the
// navigator found its file changed by another session while it read.
//
// Thread-safety: none; a navigator belongs to one cursor.
#pragma once

#include <cstdint>

#include "foundation/cvlcommon.h"

namespace cvl {

class TCVLValues;

inline constexpr int32_t kDirectionForward = 1;
inline constexpr int32_t kDirectionBackward = 2;

/// Walks the rows of one order and keeps the position on a valid row.
class TCVLNavigator : public TCVLBaseObject {
 public:
  virtual int32_t GetRowCount() = 0;
  /// Forgets the current row.
  virtual void ClearActiveRow() = 0;
  /// Whether the row may stay current: True here, with no changes found.
  virtual bool RowValid(int32_t RowNumber, int32_t Direction, bool& FoundChanges);
  virtual int32_t GetRowNumber() = 0;
  /// The rows to read ahead from StartingRowNumber: 1 here.
  virtual int32_t GetReadAhead(int32_t StartingRowNumber, int32_t Direction, int32_t MaxReadAhead);
  virtual int32_t Search(TCVLValues& SearchValues, int32_t PartialLength, bool CaseInsensitive,
                         bool& FoundChanges) = 0;
  virtual bool GotoNumber(int32_t NewNumber, int32_t Direction, bool& FoundChanges) = 0;
  virtual void GotoSequenceNumber(int32_t NewSequenceNumber, bool& FoundChanges) = 0;
  /// True here.
  virtual bool First(bool& FoundChanges);
  virtual bool Next(bool& FoundChanges) = 0;
  virtual bool Prior(bool& FoundChanges) = 0;
  /// True here.
  virtual bool Last(bool& FoundChanges);
  /// Moves off an invalid current row: first in Direction, then the other
  /// way; with no valid row at all the active row is cleared and both flags
  /// are set. Nothing while a validation is already running (a call from
  /// inside RowValid, Next or Prior). Stops at once when a move reports
  /// changes through FoundChanges.
  virtual void ValidatePosition(int32_t Direction, bool& FoundChanges);

  bool GetBoF() const noexcept { return FBOF; }
  bool GetEoF() const noexcept { return FEOF; }

 protected:
  void SetBOF(bool Value) noexcept { FBOF = Value; }
  void SetEOF(bool Value) noexcept { FEOF = Value; }

 private:
  enum class TWalk { Found, Switch, Stopped, Exhausted };
  /// One walk of ValidatePosition toward the end (Forward) or the
  /// beginning: Found on a valid row, Switch when RowValid reported changes,
  /// Stopped when a move reported changes, Exhausted at the flag.
  TWalk Walk(bool Forward, bool& FoundChanges);
  /// No valid row: the active row cleared, both flags set.
  void NoValidRow();

  bool FBOF = false;
  bool FEOF = false;
  bool FValidating = false;
};

}  // namespace cvl
