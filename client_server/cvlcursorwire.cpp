// The cursor-state block, the row batch reader and the row forms by version.
#include "client_server/cvlcursorwire.h"

#include "client_server/cvlrequestcodes.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlstream.h"
#include "storage/cvlcursor.h"

namespace cvl {

namespace {

// i32 index, bool, f64, bool, i32, i32.
constexpr int32_t kStateBlockSize = 4 + 1 + 8 + 1 + 4 + 4;

}  // namespace

// It never returns, so the readers below use it as a plain statement after a failed check and need
// no else branch or dummy result.
void InvalidReplyError(const std::u16string& What) {
  throw ECVLException(1011, FormatString(u"The reply of the server is truncated or invalid (%s)", {What}));
}

// The order and widths of these writes must stay in step with LoadCursorStateBlock and
// kStateBlockSize; a field changed in one place only shifts everything read after it.
void SaveCursorStateBlock(TCVLMemoryStream& Stream, const TCVLCursorStateBlock& State) {
  Stream.WriteInteger(State.ActiveIndex);
  Stream.WriteBoolean(State.FiltersInEffect);
  Stream.WriteDouble(State.FilterExecutionTime);
  Stream.WriteBoolean(State.RangeInEffect);
  Stream.WriteInteger(State.RowCount);
  Stream.WriteInteger(State.TotalRowCount);
}

TCVLCursorStateBlock LoadCursorStateBlock(TCVLMemoryStream& Stream) {
  // One check for the whole block, 22 bytes, covers the six reads below. Bytes beyond it stay in
  // the stream for whoever reads next.
  if (Stream.GetAvailable() < kStateBlockSize) InvalidReplyError(u"the cursor state is cut short");
  TCVLCursorStateBlock state;
  state.ActiveIndex = Stream.ReadInteger();
  state.FiltersInEffect = Stream.ReadBoolean();
  state.FilterExecutionTime = Stream.ReadDouble();
  state.RangeInEffect = Stream.ReadBoolean();
  state.RowCount = Stream.ReadInteger();
  state.TotalRowCount = Stream.ReadInteger();
  // −1 is the default of the field and passes; anything lower is refused.
  if (state.ActiveIndex < -1) InvalidReplyError(u"the active index is negative");
  if (state.RowCount < 0 || state.TotalRowCount < 0) InvalidReplyError(u"a row count is negative");
  return state;
}

// The offset lies behind the rows, so the reader skips the rows, reads and checks the offset, then
// goes back to copy them. Nothing touches Rows until every check has passed.
TCVLRowBatch LoadRowBatch(TCVLMemoryStream& Stream, int32_t EntrySize, TCVLMemoryStream& Rows) {
  if (EntrySize <= 0) InvalidReplyError(u"the cursor has no row size");
  if (Stream.GetAvailable() < 2 + 4) InvalidReplyError(u"the row batch is cut short");
  TCVLRowBatch batch;
  batch.AtBOF = Stream.ReadBoolean();
  batch.AtEOF = Stream.ReadBoolean();
  const int32_t length = Stream.ReadInteger();
  // The offset follows the rows.
  if (length < 0 || length > Stream.GetAvailable() - 4) InvalidReplyError(u"the rows' length is invalid");
  // With entries of 20 bytes a length of 60 is three entries, while 50 is refused. A length of 0
  // passes as an empty batch.
  if (length % EntrySize != 0) InvalidReplyError(u"the rows are no whole number of entries");
  const int64_t rowsAt = Stream.GetPosition();
  Stream.SetPosition(rowsAt + length);
  batch.Offset = Stream.ReadInteger();
  // With entries of 20 bytes and a length of 60, the offsets 0, 20 and 40 pass; 30 falls inside an
  // entry and 60 lies past the last one.
  const bool offsetValid =
      length == 0 ? batch.Offset == 0
                  : batch.Offset >= 0 && batch.Offset <= length - EntrySize && batch.Offset % EntrySize == 0;
  if (!offsetValid) InvalidReplyError(u"the current row's offset is invalid");
  // The end of the batch is kept because the copy moves the position back to the rows; restoring
  // it lets the caller read on behind the batch.
  const int64_t after = Stream.GetPosition();
  Rows.SetSize(length);
  Rows.SetPosition(0);
  if (length > 0) {
    Stream.SetPosition(rowsAt);
    Stream.Read(Rows.GetMemory(), length);
    Stream.SetPosition(after);
  }
  Rows.SetPosition(batch.Offset);
  return batch;
}

// The two flags passed to Save are modified flags first, BLOB contents second. The form itself is
// not written, so the reader must choose the same one for LoadWireRow.
void SaveWireRow(TCVLMemoryStream& Stream, const TCVLCursorRow& Row, TCVLWireRowForm Form) {
  switch (Form) {
    case TCVLWireRowForm::rfPlain:
      Row.Save(Stream);
      return;
    case TCVLWireRowForm::rfModified:
      Row.Save(Stream, true, false);
      return;
    case TCVLWireRowForm::rfBlobs:
      Row.Save(Stream, false, true);
      return;
    case TCVLWireRowForm::rfModifiedBlobs:
      Row.Save(Stream, true, true);
      return;
  }
}

void LoadWireRow(TCVLMemoryStream& Stream, TCVLCursorRow& Row, TCVLWireRowForm Form) {
  switch (Form) {
    case TCVLWireRowForm::rfPlain:
      Row.Load(Stream);
      return;
    case TCVLWireRowForm::rfModified:
      Row.Load(Stream, true, false);
      return;
    case TCVLWireRowForm::rfBlobs:
      Row.Load(Stream, false, true);
      return;
    case TCVLWireRowForm::rfModifiedBlobs:
      Row.Load(Stream, true, true);
      return;
  }
}

// The range is half open: a client exactly at kVersionPlainLockRowEnd already gets rfBlobs, as do
// those older than kVersionRowBlobs.
TCVLWireRowForm LockRowReadForm(Currency ClientVersion) {
  if (ClientVersion >= kVersionRowBlobs && ClientVersion < kVersionPlainLockRowEnd)
    return TCVLWireRowForm::rfPlain;
  return TCVLWireRowForm::rfBlobs;
}

// The richest form is tested first, since a peer that meets both limits would otherwise stop at
// rfModified.
TCVLWireRowForm InitializeRowForm(Currency PeerVersion) {
  if (PeerVersion >= kVersionRowBlobs) return TCVLWireRowForm::rfModifiedBlobs;
  if (PeerVersion >= kVersionRowModifiedFlags) return TCVLWireRowForm::rfModified;
  return TCVLWireRowForm::rfPlain;
}

}  // namespace cvl
