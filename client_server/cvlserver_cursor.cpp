// The server thread's cursor requests: every request names its cursor by the
// handle the client was given, carries what the operation needs (and for
// positional requests the synchronisation block that puts the cursor back
// on the client's row, and the rows-to-read value), runs the operation on
// the session's cursor and answers, mostly, with the cursor-state block and
// a row batch.
#include <memory>
#include <utility>
#include <vector>

#include "client_server/cvlcursorwire.h"
#include "client_server/cvlserver.h"
#include "cursors/cvllocalcursor.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstream.h"
#include "storage/cvlcursor.h"
#include "storage/cvldbmgr.h"
#include "storage/cvlsessionmgr.h"
#include "tables/cvltablemgr.h"

namespace cvl {

namespace {

// HandleCursorRequest resolves the handle to a session entry, reads the operands in wire order,
// runs the operation and builds the reply. Each case finishes reading before StartWriting begins
// the reply. Positional requests first put the server's cursor back on the client's row, because
// sending an earlier batch has moved it ahead. FRowsToRead links the two halves of a request:
// LoadCursorRowsToRead sets it and SaveCursorRows takes its batch size from it. FRowsStream is a
// buffer kept on the thread between batches.
constexpr int32_t kForward = 0;
// SaveCursorRows tests for this value alone; any other direction reads forward from the current
// row.
constexpr int32_t kBackward = 2;

/// A list read from a request that the cursor's active index cannot hold.
[[noreturn]] void InvalidKeyError() {
  throw ECVLException(kErrorInvalidRequest, u"An invalid or unknown request was sent to the server");
}

/// Key values of Cursor's active index read from the request; more values
/// than the index has columns are refused.
std::unique_ptr<TCVLContainedCursorKeyValues> ReadKeyValues(TCVLMemoryStream& In, TCVLCursor& Cursor) {
  auto values = std::make_unique<TCVLContainedCursorKeyValues>(Cursor);
  // The count is taken before Load, which can change it. With an index of two columns, a list of
  // three values gives 3 > 2 and is refused, while a list of one passes as a partial key.
  const int32_t columns = values->GetCount();
  values->Load(In);
  if (values->GetCount() > columns) InvalidKeyError();
  return values;
}

std::vector<std::u16string> ReadStrings(TCVLMemoryStream& In) {
  // A request too short to hold a count gets -1 and so fails the same test as a negative count.
  // The limit is checked before the vector is allocated: with 40 bytes left after the count, at
  // most 10 strings are accepted.
  const int32_t count = In.GetAvailable() >= 4 ? In.ReadInteger() : -1;
  // Every string takes at least its 4-byte length.
  if (count < 0 || count > In.GetAvailable() / 4) InvalidKeyError();
  std::vector<std::u16string> values(static_cast<size_t>(count));
  for (std::u16string& value : values) In.ReadString(value, false, 0);
  return values;
}

void ReadTextTransfer(TCVLMemoryStream& In, std::u16string& File, std::u16string& Store,
                      std::vector<std::u16string>& Columns, TCVLTextTransferOptions& Options) {
  // Import and export share this layout. The fields carry no tags, so the order of the reads is
  // the format, and a field added or moved here must change on the client too.
  In.ReadString(File, false, 0);
  In.ReadString(Store, false, 0);
  Columns = ReadStrings(In);
  Options.Format = In.ReadInteger();
  Options.Encoding = In.ReadInteger();
  Options.DelimiterChar = In.ReadChar();
  Options.QuoteChar = In.ReadChar();
  In.ReadString(Options.DateFormatStr, false, 0);
  In.ReadString(Options.TimeFormatStr, false, 0);
  In.ReadString(Options.AMStr, false, 0);
  In.ReadString(Options.PMStr, false, 0);
  Options.DecimalChar = In.ReadChar();
  In.ReadString(Options.TrueStr, false, 0);
  In.ReadString(Options.FalseStr, false, 0);
  Options.Headers = In.ReadBoolean();
  Options.MaxRows = In.ReadInteger();
}

}  // namespace

// ---- The shared blocks -------------------------------------------------------------

void TCVLServerThread::SaveCursorState(TCVLMemoryStream& Stream, TCVLCursor& Cursor) {
  // A snapshot at the moment of the call. The request cases write it after their operation, so the
  // client learns the index, filters, range and row counts that resulted.
  TCVLCursorStateBlock state;
  state.ActiveIndex = Cursor.GetActiveIndex();
  state.FiltersInEffect = Cursor.GetFiltersInEffect();
  state.FilterExecutionTime = Cursor.GetFilterExecutionTime();
  state.RangeInEffect = Cursor.GetRangeInEffect();
  state.RowCount = Cursor.GetRowCount();
  state.TotalRowCount = Cursor.GetTotalRowCount();
  SaveCursorStateBlock(Stream, state);
}

void TCVLServerThread::SynchronizeCursorRow(TCVLMemoryStream& Stream, TCVLCursor& Cursor) {
  // The key values are read against the index active now, so this must run before an operation
  // that changes the active index.
  std::unique_ptr<TCVLContainedCursorKeyValues> bookmark = ReadKeyValues(Stream, Cursor);
  const bool bof = Stream.ReadBoolean();
  const bool eof = Stream.ReadBoolean();
  // A local cursor has its own way back to a bookmark, including the two flags. The steps below
  // serve the other kinds of cursor.
  if (auto* local = dynamic_cast<TCVLLocalCursor*>(&Cursor)) {
    local->SynchronizeToBookmark(*bookmark, bof, eof);
    return;
  }
  // With an active index the row is searched by its key values, and a bookmark without values
  // counts as not found. With no index (a negative number) the row ID serves as the row number.
  bool found = false;
  if (Cursor.GetActiveIndex() >= 0) {
    if (bookmark->GetCount() > 0) found = Cursor.SetToBookmark(*bookmark);
  } else if (bookmark->GetRowID() > 0) {
    Cursor.SetRowNumber(bookmark->GetRowID());
    // The position is compared afterwards, because the cursor may have come to rest on another row
    // than the one asked for.
    found = Cursor.GetRowNumber() == bookmark->GetRowID();
  }
  if (found) return;
  // The row could not be found, so the flags decide. Last followed by Next puts the cursor past
  // the last row rather than on it. The end is tested first and wins if both flags are set; with
  // neither, the cursor stays where the search left it.
  if (eof) {
    Cursor.Last();
    Cursor.Next();
  } else if (bof) {
    Cursor.First();
  }
}

void TCVLServerThread::LoadCursorRowsToRead(TCVLMemoryStream& Stream) {
  const int32_t value = Stream.ReadInteger();
  // Zero or a negative value becomes 1, so a batch always has room for the current row.
  FRowsToRead = value < 1 ? 1 : value;
}

void TCVLServerThread::SaveCursorRows(TCVLMemoryStream& Stream, TCVLCursor& Cursor, int32_t Direction,
                                      bool LockFirst) {
  // The flags are taken before the walk below moves the cursor, because they describe the client's
  // position and not the end of the batch.
  const bool bof = Cursor.GetBOF();
  const bool eof = Cursor.GetEOF();
  int32_t count = FRowsToRead;
  // A backward batch first steps back, then reads forward, so its rows are in cursor order with
  // the client's row last. For example, with FRowsToRead at 5 and two rows before the current one,
  // count goes from 1 to 3, and the third Prior reports BOF and ends the loop.
  if (Direction == kBackward) {
    count = 1;
    while (!Cursor.GetBOF() && FRowsToRead > count) {
      Cursor.Prior();
      // A step that reports BOF found no further row, so it is not counted.
      if (!Cursor.GetBOF()) ++count;
    }
  }
  // The rows are gathered aside because their length in bytes has to precede them in the reply.
  if (!FRowsStream) FRowsStream = std::make_unique<TCVLMemoryStream>(Cursor.GetCharacterSet());
  TCVLMemoryStream& rows = *FRowsStream;
  // The buffer outlives this call, so it is emptied on leaving too, also when reading a row
  // throws.
  TCVLScopeExit empty([&] { rows.SetSize(0); });
  rows.SetSize(0);
  // Both flags: an empty cursor, no row to read.
  if (!(bof && eof)) {
    std::unique_ptr<TCVLCursorRow> row = Cursor.CreateRow(true);
    for (int32_t i = 0; i < count; ++i) {
      rows.WriteInteger(Cursor.GetRowNumber());
      // Only the first row of the batch is read with the lock flag; the rows sent ahead behind it
      // are read without it.
      Cursor.GetCurrentRow(*row, LockFirst && i == 0);
      row->Save(rows);
      // Leaving before Next keeps the cursor on the last row written instead of one past the
      // batch.
      if (i + 1 == count) break;
      Cursor.Next();
      if (Cursor.GetEOF()) break;
    }
  }
  const int32_t length = static_cast<int32_t>(rows.GetSize());
  // One entry is the 4-byte row number plus the fixed size of a saved row.
  const int32_t entry = 4 + Cursor.GetColumns().GetRowsetRowSize();
  Stream.WriteBoolean(bof);
  Stream.WriteBoolean(eof);
  Stream.WriteInteger(length);
  if (length > 0) Stream.Write(rows.GetMemory(), length);
  // The offset of the client's row within the batch. Going backward it is the last entry: three
  // entries of 104 bytes give a length of 312 and an offset of 208. Going forward, or with no
  // rows, it is 0.
  Stream.WriteInteger(Direction == kBackward && length > 0 ? length - entry : 0);
}

// Routes the session's progress, status and log events to the client while Body runs. The scope
// guard clears the handlers also when Body throws, so none that captured this thread stays on the
// session. Each event waits for the client's answer, and other client requests may be served in
// the middle of Body.
template <typename TBody>
void TCVLServerThread::WithForwardedEvents(TCVLSessionManager& Session, TBody&& Body) {
  Session.SetOnProgress([this](int32_t PercentDone, bool& Continue) { DoProgress(PercentDone, Continue); });
  Session.SetOnStatusMessage([this](const std::u16string& Text) { DoStatusMessage(Text); });
  Session.SetOnLogMessage([this](const std::u16string& Text) { DoLogMessage(Text); });
  TCVLScopeExit uninstall([&] {
    Session.SetOnProgress(nullptr);
    Session.SetOnStatusMessage(nullptr);
    Session.SetOnLogMessage(nullptr);
  });
  Body();
}

// ---- The requests ------------------------------------------------------------------

bool TCVLServerThread::HandleCursorRequest(TCVLCommsRequest& Request, TCVLSessionManager& Session) {
  const int32_t code = FClientRequestCode;
  // This switch only decides whether the request belongs here. For a foreign code it returns
  // before anything is read, so another handler finds the stream untouched. A new request must be
  // listed both here and in the switch below, or its case is not reached.
  switch (code) {
    case kRequestRefreshCursor:
    case kRequestFlushCursor:
    case kRequestEmptyCursor:
    case kRequestFreeCursor:
    case kRequestReadBlob:
    case kRequestSetActiveIndex:
    case kRequestFirstRow:
    case kRequestLastRow:
    case kRequestNextRow:
    case kRequestPriorRow:
    case kRequestSetToSequenceNumber:
    case kRequestSetRowNumber:
    case kRequestSetToRowValues:
    case kRequestSetToBookmark:
    case kRequestLocateRow:
    case kRequestFindRow:
    case kRequestSetRange:
    case kRequestCancelRange:
    case kRequestCreateFilter:
    case kRequestDropFilter:
    case kRequestActivateFilter:
    case kRequestDeactivateFilter:
    case kRequestLockRow:
    case kRequestUnlockRow:
    case kRequestUnlockAllRows:
    case kRequestInitializeRow:
    case kRequestGetCurrentRow:
    case kRequestInsertRow:
    case kRequestUpdateRow:
    case kRequestDeleteRow:
    case kRequestCancelRow:
    case kRequestLoadFromStream:
    case kRequestSaveToStream:
    case kRequestApplyUpdates:
    case kRequestImport:
    case kRequestExport:
      break;
    default:
      return false;
  }
  TCVLCommsMemoryStream& in = Request.GetReadStream();
  const int32_t handle = in.ReadInteger();
  if (FEngineManager.GetTracing()) FCommsManager->TraceRequest(Request, u"Handle: " + IntToString(handle));
  TCVLServerCursor* entry = FindServerCursor(Request, Session, handle);
  // FindServerCursor has already dealt with the unknown handle as an invalid request, so the
  // request counts as handled.
  if (entry == nullptr) return true;
  TCVLCursor& cursor = entry->GetCursor();
  TCVLMemoryStream& out = Request.GetWriteStream();
  // The common tail: the synchronisation block and rows-to-read where the
  // request has them, the operation, the state and a batch.
  const auto sync = [&] { SynchronizeCursorRow(in, cursor); };
  // Both helpers consume the request stream, so each case must call them in wire order: its own
  // operands first, then the synchronisation block, then the rows-to-read value.
  const auto rowsToRead = [&] { LoadCursorRowsToRead(in); };
  const auto answer = [&](int32_t Direction, bool LockFirst) {
    Request.StartWriting(kReplySuccess);
    SaveCursorState(out, cursor);
    SaveCursorRows(out, cursor, Direction, LockFirst);
  };
  switch (code) {
    case kRequestRefreshCursor: {
      sync();
      rowsToRead();
      const bool result = cursor.Refresh();
      Request.StartWriting(kReplySuccess);
      // The result stands in front of the state block. An older client does not expect it and
      // would read everything after it one field out of place.
      if (FClientVersion >= kVersionRefreshResult) out.WriteBoolean(result);
      SaveCursorState(out, cursor);
      SaveCursorRows(out, cursor, kForward, false);
      break;
    }
    case kRequestFlushCursor:
      cursor.Flush();
      Request.StartWriting(kReplySuccess);
      break;
    case kRequestEmptyCursor: {
      const bool ignoreConstraints = in.ReadBoolean();
      rowsToRead();
      cursor.Empty(ignoreConstraints);
      answer(kForward, false);
      break;
    }
    case kRequestFreeCursor: {
      // The database is fetched while the entry still exists. The entry leaves the session's list
      // first, then the cursor leaves the database's list, and each is deleted by hand after its
      // removal. Neither may be touched after this.
      TCVLDatabaseManager& database = entry->GetDatabase();
      Session.GetCursors().RemoveObject(entry, false);
      delete entry;
      database.GetCursors().RemoveObject(&cursor, false);
      delete &cursor;
      Request.StartWriting(kReplySuccess);
      break;
    }
    case kRequestReadBlob: {
      const int32_t version = in.ReadInteger();
      const int32_t block = in.ReadInteger();
      const bool decompress = in.ReadBoolean();
      // The blob goes to a temporary stream first, because its length has to be written before its
      // bytes.
      TCVLMemoryStream blob(cursor.GetCharacterSet());
      cursor.ReadBlobStream(version, block, blob, decompress);
      Request.StartWriting(kReplySuccess);
      const int32_t length = static_cast<int32_t>(blob.GetSize());
      out.WriteInteger(length);
      if (length > 0) out.Write(blob.GetMemory(), length);
      break;
    }
    case kRequestSetActiveIndex: {
      const int32_t index = in.ReadInteger();
      // The block holds key values of the old index, so the cursor must be put back before
      // SetActiveIndex switches to the new one.
      sync();
      rowsToRead();
      cursor.SetActiveIndex(index);
      answer(kForward, false);
      break;
    }
    case kRequestFirstRow:
      // First and Last do not depend on the client's position, so their requests carry no
      // synchronisation block.
      rowsToRead();
      cursor.First();
      answer(kForward, false);
      break;
    case kRequestLastRow:
      rowsToRead();
      cursor.Last();
      // Nothing lies after the last row, so the batch is filled with the rows that lead up to it.
      answer(kBackward, false);
      break;
    case kRequestNextRow:
      // Without this, Next would step on from the last row of the previous batch rather than from
      // the row the client is on.
      sync();
      rowsToRead();
      cursor.Next();
      answer(kForward, false);
      break;
    case kRequestPriorRow:
      sync();
      rowsToRead();
      cursor.Prior();
      answer(kBackward, false);
      break;
    case kRequestSetToSequenceNumber: {
      const int32_t value = in.ReadInteger();
      rowsToRead();
      cursor.SetToSequenceNumber(value);
      answer(kForward, false);
      break;
    }
    case kRequestSetRowNumber: {
      const int32_t value = in.ReadInteger();
      rowsToRead();
      cursor.SetRowNumber(value);
      answer(kForward, false);
      break;
    }
    case kRequestSetToRowValues: {
      std::unique_ptr<TCVLCursorRow> row = cursor.CreateRow(true);
      row->GetValues().Load(in);
      rowsToRead();
      cursor.SetToRowValues(row->GetValues());
      answer(kForward, false);
      break;
    }
    case kRequestSetToBookmark: {
      std::unique_ptr<TCVLContainedCursorKeyValues> bookmark = ReadKeyValues(in, cursor);
      rowsToRead();
      const bool found = cursor.SetToBookmark(*bookmark);
      answer(kForward, false);
      // The result follows the rows here, and the batch is sent even when nothing was found.
      // Locate and Find answer the same way.
      out.WriteBoolean(found);
      break;
    }
    case kRequestLocateRow: {
      // The columns must be loaded before the values, whose list is built on them.
      TCVLMappedCursorColumns columns(cursor.GetCursorColumns());
      columns.Load(in);
      TCVLContainedCursorColumnValues values(columns);
      values.Load(in);
      const int32_t partialLength = in.ReadInteger();
      const bool caseInsensitive = in.ReadBoolean();
      sync();
      rowsToRead();
      const bool found = cursor.Locate(columns, values, partialLength, caseInsensitive);
      answer(kForward, false);
      out.WriteBoolean(found);
      break;
    }
    case kRequestFindRow: {
      std::unique_ptr<TCVLContainedCursorKeyValues> key = ReadKeyValues(in, cursor);
      const bool nearest = in.ReadBoolean();
      const bool caseInsensitive = in.ReadBoolean();
      sync();
      rowsToRead();
      const bool found = cursor.Find(*key, nearest, caseInsensitive);
      answer(kForward, false);
      out.WriteBoolean(found);
      break;
    }
    case kRequestSetRange: {
      std::unique_ptr<TCVLContainedCursorKeyValues> start = ReadKeyValues(in, cursor);
      std::unique_ptr<TCVLContainedCursorKeyValues> end = ReadKeyValues(in, cursor);
      sync();
      rowsToRead();
      cursor.SetRange(*start, *end);
      answer(kForward, false);
      break;
    }
    case kRequestCancelRange:
      sync();
      rowsToRead();
      cursor.CancelRange();
      answer(kForward, false);
      break;
    case kRequestCreateFilter: {
      std::u16string expression;
      in.ReadString(expression, false, 0);
      const bool caseInsensitive = in.ReadBoolean();
      const bool noPartialMatch = in.ReadBoolean();
      const bool optimizationCosts = in.ReadBoolean();
      const int32_t filter =
          cursor.CreateFilter(expression, caseInsensitive, noPartialMatch, optimizationCosts);
      // Creating a filter answers with its number alone, without state or rows. The client passes
      // that number back to activate, deactivate or drop the filter.
      Request.StartWriting(kReplySuccess);
      out.WriteInteger(filter);
      break;
    }
    case kRequestDropFilter:
    case kRequestActivateFilter:
    case kRequestDeactivateFilter: {
      const int32_t filter = in.ReadInteger();
      sync();
      rowsToRead();
      if (code == kRequestDropFilter)
        cursor.DropFilter(filter);
      else if (code == kRequestActivateFilter)
        cursor.ActivateFilter(filter);
      else
        cursor.DeactivateFilter(filter);
      // Changing the filters can change which rows are visible, so the client gets a new state and
      // a new batch.
      answer(kForward, false);
      break;
    }
    case kRequestLockRow: {
      std::unique_ptr<TCVLCursorRow> row = cursor.CreateRow(true);
      LoadWireRow(in, *row, LockRowReadForm(FClientVersion));
      // An older client sends neither value, and -1 is then passed to LockRow for both.
      int32_t retries = -1;
      int32_t wait = -1;
      if (FClientVersion >= kVersionLockRowWait) {
        retries = in.ReadInteger();
        wait = in.ReadInteger();
      }
      cursor.LockRow(*row, retries, wait);
      Request.StartWriting(kReplySuccess);
      break;
    }
    case kRequestUnlockRow: {
      std::unique_ptr<TCVLCursorRow> row = cursor.CreateRow(true);
      LoadWireRow(in, *row, LockRowReadForm(FClientVersion));
      cursor.UnlockRow(*row);
      Request.StartWriting(kReplySuccess);
      break;
    }
    case kRequestUnlockAllRows:
      cursor.UnlockAllRows();
      Request.StartWriting(kReplySuccess);
      break;
    case kRequestInitializeRow: {
      std::unique_ptr<TCVLCursorRow> row = cursor.CreateRow(true);
      cursor.InitializeRow(*row);
      Request.StartWriting(kReplySuccess);
      SaveWireRow(out, *row, InitializeRowForm(FClientVersion));
      break;
    }
    case kRequestGetCurrentRow: {
      std::unique_ptr<TCVLCursorRow> row = cursor.CreateRow(true);
      // The client's row is read only to get past it in the stream. The answer is built from the
      // position that the synchronisation block restores.
      LoadWireRow(in, *row, LockRowReadForm(FClientVersion));
      sync();
      rowsToRead();
      // The one request in this switch that asks for the first row of the batch to be read with
      // the lock flag.
      answer(kForward, true);
      break;
    }
    case kRequestInsertRow:
    case kRequestUpdateRow:
    case kRequestDeleteRow: {
      std::unique_ptr<TCVLCursorRow> row = cursor.CreateRow(true);
      // A delete sends its row in the same version-dependent form as the lock requests, while
      // insert and update use the form for modified blobs.
      LoadWireRow(
          in, *row,
          code == kRequestDeleteRow ? LockRowReadForm(FClientVersion) : TCVLWireRowForm::rfModifiedBlobs);
      // An insert request has no synchronisation block; reading one would consume the rows-to-read
      // value and fail on what follows.
      if (code != kRequestInsertRow) sync();
      rowsToRead();
      WithForwardedEvents(Session, [&] {
        if (code == kRequestInsertRow)
          cursor.Insert(*row);
        else if (code == kRequestUpdateRow)
          cursor.Update(*row);
        else
          cursor.Delete(*row);
      });
      answer(kForward, false);
      break;
    }
    case kRequestCancelRow: {
      std::unique_ptr<TCVLCursorRow> row = cursor.CreateRow(true);
      LoadWireRow(in, *row, LockRowReadForm(FClientVersion));
      cursor.Cancel(*row);
      Request.StartWriting(kReplySuccess);
      break;
    }
    case kRequestLoadFromStream: {
      const int32_t length = in.ReadInteger();
      // The length comes from the client, so it is checked against the bytes really left before
      // the cursor loads from the stream.
      if (length < 0 || length > in.GetAvailable()) InvalidKeyError();
      cursor.LoadFromStream(in, length);
      // The block lies behind the data in the stream, so it can be read only after the load.
      sync();
      rowsToRead();
      answer(kForward, false);
      break;
    }
    case kRequestApplyUpdates: {
      // The options, as their load options; an older client sends only
      // whether missing updates are ignored.
      TCVLLoadUpdatesOptions options;
      // Each call reads one boolean, so the order of the calls below is the order on the wire.
      const auto option = [&](TCVLLoadUpdatesOption Option) {
        if (in.ReadBoolean()) options.Include(Option);
      };
      if (FClientVersion >= kVersionApplyOptions) {
        option(TCVLLoadUpdatesOption::loMergeDuplicateInserts);
        option(TCVLLoadUpdatesOption::loIgnoreMissingUpdates);
        option(TCVLLoadUpdatesOption::loInsertMissingUpdates);
      } else {
        option(TCVLLoadUpdatesOption::loIgnoreMissingUpdates);
      }
      const int32_t length = in.ReadInteger();
      if (length < 0 || length > in.GetAvailable()) InvalidKeyError();
      auto* local = dynamic_cast<TCVLLocalCursor*>(&cursor);
      // Cached updates are loaded only into a local cursor; for another kind the request is
      // refused before anything is changed.
      if (local == nullptr) InvalidKeyError();
      // The sync block follows the updates, however much of them the load
      // read.
      const int64_t after = in.GetPosition() + length;
      local->LoadCachedUpdates(in, length, options);
      // For example, updates that start at position 100 with a length of 50 put the
      // synchronisation block at 150, even if the load stopped at 130.
      in.SetPosition(after);
      sync();
      rowsToRead();
      answer(kForward, false);
      break;
    }
    case kRequestSaveToStream: {
      sync();
      rowsToRead();
      Request.StartWriting(kReplySuccess);
      // The saved data goes straight into the reply, ahead of the state and the batch, so the
      // reply must already have been started.
      cursor.SaveToStream(out, true);
      SaveCursorState(out, cursor);
      SaveCursorRows(out, cursor, kForward, false);
      break;
    }
    case kRequestImport:
    case kRequestExport: {
      std::u16string file;
      std::u16string store;
      std::vector<std::u16string> columns;
      TCVLTextTransferOptions options;
      ReadTextTransfer(in, file, store, columns, options);
      if (code == kRequestImport)
        cursor.Import(file, store, columns, options);
      else
        cursor.Export(file, store, columns, options);
      // The transfer has run by now and may have moved the cursor, so putting it back on the
      // client's row here lets the batch start there.
      sync();
      rowsToRead();
      answer(kForward, false);
      break;
    }
    // Not reached: the first switch has already turned away every code without a case here.
    default:
      break;
  }
  return true;
}

}  // namespace cvl
