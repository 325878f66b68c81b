// The blocks that cursor requests and replies share: the cursor-state block
// (active index, filter and range flags, row counts), the row batch with
// which a reply fills the client's row cache, and the forms in which a
// cursor row travels by the peer's version.
//
// A row batch: BOF and EOF of the server cursor where the batch starts, the
// byte length N of the rows block, N bytes of entries (the cursor's row
// number, then the row in its plain form: 4 + the rowset row size bytes
// each), and the offset of the client's new current entry (0 forward, the
// last entry backward). A reader checks every count, length and offset
// against the reply and the entry size before it uses one, and raises the
// invalid-reply error instead.
//
// Thread-safety: none; the blocks belong to the request being read or
// written.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/cvltype.h"

namespace cvl {

class TCVLCursorRow;
class TCVLMemoryStream;

/// The cursor-state block.
struct TCVLCursorStateBlock {
  int32_t ActiveIndex = -1;
  bool FiltersInEffect = false;
  double FilterExecutionTime = 0;
  bool RangeInEffect = false;
  int32_t RowCount = 0;
  int32_t TotalRowCount = 0;
};

void SaveCursorStateBlock(TCVLMemoryStream& Stream, const TCVLCursorStateBlock& State);
/// An active index below −1, a negative row count or a block cut short
/// raises the invalid-reply error.
TCVLCursorStateBlock LoadCursorStateBlock(TCVLMemoryStream& Stream);

/// The flags and the current entry of a row batch; its rows go to a stream
/// of their own.
struct TCVLRowBatch {
  bool AtBOF = false;
  bool AtEOF = false;
  int32_t Offset = 0;
};

/// Reads a row batch whose entries are EntrySize bytes long: the rows block
/// replaces Rows's contents, whose position is left at the current entry's
/// offset. Raises the invalid-reply error (Rows unchanged) for a length that
/// is negative, exceeds the reply or is no whole number of entries, and for
/// an offset that is not the start of an entry (0 for an empty block).
TCVLRowBatch LoadRowBatch(TCVLMemoryStream& Stream, int32_t EntrySize, TCVLMemoryStream& Rows);

/// Error 1011 "The reply of the server is truncated or invalid (<What>)",
/// as for any other saved form that cannot be read.
[[noreturn]] void InvalidReplyError(const std::u16string& What);

/// The forms of a cursor row on the wire.
enum class TCVLWireRowForm : int32_t {
  /// Fields and row bytes.
  rfPlain = 0,
  /// With modified flags, without BLOB contents.
  rfModified = 1,
  /// Without modified flags, with BLOB contents.
  rfBlobs = 2,
  /// With modified flags and BLOB contents.
  rfModifiedBlobs = 3,
};

void SaveWireRow(TCVLMemoryStream& Stream, const TCVLCursorRow& Row, TCVLWireRowForm Form);
void LoadWireRow(TCVLMemoryStream& Stream, TCVLCursorRow& Row, TCVLWireRowForm Form);

/// The form in which a server reads the row of Lock Row, Unlock Row, Get
/// Current Row, Delete Row and Cancel Row from a client of ClientVersion
/// (the client always writes them with BLOB contents).
TCVLWireRowForm LockRowReadForm(Currency ClientVersion);
/// The form of the Initialize Row reply between a server and a client, by
/// the other side's version.
TCVLWireRowForm InitializeRowForm(Currency PeerVersion);

}  // namespace cvl
