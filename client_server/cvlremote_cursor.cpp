// The remote cursor: its row cache, the cursor state it keeps from the
// replies, and one request per operation that the cache cannot answer.
#include <algorithm>
#include <utility>

#include "client_server/cvlcursorwire.h"
#include "client_server/cvlremote.h"
#include "client_server/cvlremote_eval.h"
#include "client_server/cvlrequestcodes.h"
#include "cursors/cvlcachedupdates.h"
#include "cursors/cvlindexedcursor.h"
#include "foundation/cvlenv.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstream.h"

namespace cvl {

namespace {

// Passed to ValidateFilteredPosition once an operation is done: First and Next pass forward, Last
// and Prior backward, and operations with no direction of travel pass none.
constexpr int32_t kDirectionNone = 0;
constexpr int32_t kDirectionForward = 1;
constexpr int32_t kDirectionBackward = 2;
constexpr int32_t kMaxFilters = 256;

// Writes the count ahead of the strings, so a reader knows how many follow; an empty list is a
// single zero.
void WriteStrings(TCVLMemoryStream& Out, const std::vector<std::u16string>& Values) {
  Out.WriteInteger(static_cast<int32_t>(Values.size()));
  for (const std::u16string& value : Values) Out.WriteString(value, 0, false, 0);
}

// Shared by Import and Export, so both requests carry the same layout. The order of the writes is
// the wire format: moving, adding or dropping one shifts every value after it, including the
// synchronize state that the callers append.
void WriteTextTransfer(TCVLMemoryStream& Out, const std::u16string& File, const std::u16string& Store,
                       const std::vector<std::u16string>& Columns, const TCVLTextTransferOptions& Options) {
  Out.WriteString(File, 0, false, 0);
  Out.WriteString(Store, 0, false, 0);
  WriteStrings(Out, Columns);
  Out.WriteInteger(Options.Format);
  Out.WriteInteger(Options.Encoding);
  Out.WriteChar(Options.DelimiterChar);
  Out.WriteChar(Options.QuoteChar);
  Out.WriteString(Options.DateFormatStr, 0, false, 0);
  Out.WriteString(Options.TimeFormatStr, 0, false, 0);
  Out.WriteString(Options.AMStr, 0, false, 0);
  Out.WriteString(Options.PMStr, 0, false, 0);
  Out.WriteChar(Options.DecimalChar);
  Out.WriteString(Options.TrueStr, 0, false, 0);
  Out.WriteString(Options.FalseStr, 0, false, 0);
  Out.WriteBoolean(Options.Headers);
  Out.WriteInteger(Options.MaxRows);
}

/// Copies the values of Source into Target's own values (the common
/// positions) and the row identifier; Target keeps no reference to Source.
void CopyKeyValues(TCVLKeyValues& Target, const TCVLKeyValues& Source) {
  const int32_t count = std::min(Target.GetCount(), Source.GetCount());
  for (int32_t i = 0; i < count; ++i) Target.GetItem(i)->Assign(*Source.GetItem(i));
  Target.SetRowID(Source.GetRowID());
}

}  // namespace

// Needs a handle the server has already given out, as Request puts it at the head of each request.
// The cursor enters itself in the manager's list, which the destructor undoes. InitializeIndex
// comes last because it builds its rows and key values from this cursor.
TCVLRemoteCursor::TCVLRemoteCursor(TCVLRemoteDatabaseManager& DatabaseManagerToUse, int32_t ServerHandleToUse,
                                   const std::u16string& CursorName, bool OpenReadOnly, bool OpenExclusive)
    : TCVLCursor(CursorName, DatabaseManagerToUse.GetSessionManager().GetCharacterSet(), OpenReadOnly,
                 OpenExclusive),
      FDatabaseManager(DatabaseManagerToUse),
      FServerHandle(ServerHandleToUse),
      FFilters(std::make_unique<TCVLHandleObjects>(kMaxFilters, false)),
      FCachedRowsStream(std::make_unique<TCVLMemoryStream>(GetCharacterSet())) {
  FDatabaseManager.GetCursors().AddObject(this, false);
  InitializeIndex();
}

// Frees the cached updates cursor first, while this object is still whole. The row locks are
// dropped through the base class alone, because the override would send a request. The free
// request goes out only while the session is connected, and what it throws is swallowed, since an
// exception must not leave a destructor.
TCVLRemoteCursor::~TCVLRemoteCursor() {
  if (FCachedUpdatesManager != nullptr) {
    try {
      FCachedUpdatesManager->FreeCacheCursor(FCachedUpdatesCursor);
    } catch (...) {  // NOLINT(bugprone-empty-catch): the cache goes with its private session
    }
  }
  TCVLCursor::UnlockAllRows();
  FDatabaseManager.GetCursors().RemoveObject(this, false);
  if (FFreeOnServer && FDatabaseManager.GetSessionManager().GetConnected()) {
    try {
      Request(kRequestFreeCursor, nullptr, nullptr);
    } catch (...) {  // NOLINT(bugprone-empty-catch): the server frees it with its session
    }
  }
}

// ---- The cache ------------------------------------------------------------------

int32_t TCVLRemoteCursor::EntrySize() const {
  // An entry is a 4-byte row number followed by the row's data. With a row size of 100 an entry
  // takes 104 bytes, so entries start at 0, 104, 208 and so on.
  return 4 + GetColumns().GetRowsetRowSize();
}

// Decides which fields a request or reply has. Refresh, LockRow, InitializeRow, Cancel and
// ApplyCachedUpdates test it, since client and server must agree on the layout byte for byte.
Currency TCVLRemoteCursor::ServerVersion() const {
  return FDatabaseManager.GetSessionManager().GetServerEngineVersion();
}

// Replaces the synchronize row, its bookmark values and both sets of range values with fresh ones.
// It must run again whenever the active index changes. FLoadedEntry goes to -1, which matches no
// stream position, because the new bookmark values hold no cached row yet.
void TCVLRemoteCursor::InitializeIndex() {
  FSynchronizeRow = CreateRow(true);
  FSynchronizeBookmarkValues = std::make_unique<TCVLContainedBookmarkValues>(*this);
  FRangeStartValues = std::make_unique<TCVLContainedCursorKeyValues>(*this);
  FRangeEndValues = std::make_unique<TCVLContainedCursorKeyValues>(*this);
  FLoadedEntry = -1;
}

// Expects the stream at the start of an entry and leaves it 4 bytes further, on the row's data.
// The cache rests there between calls, and the arithmetic of NextCachedRow and PriorCachedRow
// counts on it.
void TCVLRemoteCursor::LoadRowState() {
  FRowNumber = FCachedRowsStream->ReadInteger();
}

// Loads the entry the cache rests on into Row, and always refreshes the synchronize bookmark
// values too, whichever row object the caller passes. FLoadedEntry therefore tells which entry the
// bookmark values came from, not what FSynchronizeRow holds.
void TCVLRemoteCursor::LoadCachedRow(TCVLCursorRow& Row) {
  const int64_t position = FCachedRowsStream->GetPosition();
  Row.Load(*FCachedRowsStream);
  // Loading moves the stream past the row. Without going back, the next cache move would start its
  // arithmetic from the wrong offset.
  FCachedRowsStream->SetPosition(position);
  CopyKeyValues(*FSynchronizeBookmarkValues, Row.GetBookmarkValues());
  // Without an active index the row number is what finds the row again.
  if (GetActiveIndex() < 0) FSynchronizeBookmarkValues->SetRowID(FRowNumber);
  FLoadedEntry = position;
}

// Steps to the following entry without a request, or returns false with the position unchanged.
// Both end flags are cleared even on false, so the request InternalNext then sends reports neither
// end.
bool TCVLRemoteCursor::NextCachedRow() {
  FCachedBOF = false;
  FCachedEOF = false;
  const int64_t position = FCachedRowsStream->GetPosition();
  const int32_t rowSize = GetColumns().GetRowsetRowSize();
  // The sum is where the next entry would start. With rows of 100 bytes and three entries the size
  // is 312: from rest position 4 the sum is 104 and the move succeeds, from 212 it is 312 and
  // there is no next entry.
  if (FCachedRowsStream->GetSize() == 0 || position + rowSize >= FCachedRowsStream->GetSize()) return false;
  FCachedRowsStream->SetPosition(position + rowSize);
  LoadRowState();
  return true;
}

bool TCVLRemoteCursor::PriorCachedRow() {
  FCachedBOF = false;
  FCachedEOF = false;
  // Goes back over the current entry's 4-byte number and the whole previous entry, which is its
  // own 4 bytes plus the row: hence the 8. With rows of 100 bytes, rest position 108 gives 0, the
  // first entry, while position 4 gives -104 and the move fails.
  const int64_t position = FCachedRowsStream->GetPosition() - (GetColumns().GetRowsetRowSize() + 8);
  if (FCachedRowsStream->GetSize() == 0 || position < 0) return false;
  FCachedRowsStream->SetPosition(position);
  LoadRowState();
  return true;
}

// Takes over what the server reports. The client's active index changes here and not when
// SetActiveIndex is called, so a failed request leaves the old one in place.
void TCVLRemoteCursor::ApplyCursorState(const TCVLCursorStateBlock& State) {
  if (State.ActiveIndex != FActiveIndex) {
    // The qualified call runs the base class version; the override in this class would send
    // another request from inside the handling of a reply.
    TCVLCursor::SetActiveIndex(State.ActiveIndex);
    FActiveIndex = State.ActiveIndex;
    InitializeIndex();
  }
  FFiltersInEffect = State.FiltersInEffect;
  FFilterExecutionTime = State.FilterExecutionTime;
  FRangeInEffect = State.RangeInEffect;
  FRowCount = State.RowCount;
  FTotalRowCount = State.TotalRowCount;
}

// Checks the block without applying it. Only the upper bound is tested, because a negative index
// is valid and means that no index is active. With three indexes, 2 passes and 3 is refused.
TCVLCursorStateBlock TCVLRemoteCursor::ReadCursorState(TCVLMemoryStream& Reply) {
  const TCVLCursorStateBlock state = LoadCursorStateBlock(Reply);
  if (state.ActiveIndex >= GetIndexes().GetCount()) InvalidReplyError(u"the active index is unknown");
  return state;
}

// Reads and applies in one step. PositionRequest keeps the two apart, so that it can read the rest
// of the reply before changing anything.
void TCVLRemoteCursor::LoadCursorState(TCVLMemoryStream& Reply) {
  ApplyCursorState(ReadCursorState(Reply));
}

// Takes ownership of the new batch and drops the old one. The current row is the entry at which
// the new stream stands on arrival. An empty batch leaves the bookmark values as they were, so the
// last loaded place can still be sent to the server.
void TCVLRemoteCursor::ApplyCachedRows(const TCVLRowBatch& Batch, std::unique_ptr<TCVLMemoryStream> Rows) {
  FCachedBOF = Batch.AtBOF;
  FCachedEOF = Batch.AtEOF;
  FCachedRowsStream = std::move(Rows);
  FLoadedEntry = -1;
  if (FCachedRowsStream->GetSize() == 0) return;
  LoadRowState();
  LoadCachedRow(*FSynchronizeRow);
}

// Fills a separate stream first, so a batch that cannot be read leaves the present cache
// untouched.
void TCVLRemoteCursor::LoadCachedRows(TCVLMemoryStream& Reply) {
  auto rows = std::make_unique<TCVLMemoryStream>(GetCharacterSet());
  const TCVLRowBatch batch = LoadRowBatch(Reply, EntrySize(), *rows);
  ApplyCachedRows(batch, std::move(rows));
}

// ---- Requests -----------------------------------------------------------------

void TCVLRemoteCursor::Request(int32_t Code, const TWrite& Write, const TRead& Read,
                               const std::u16string& TraceInfo) {
  FDatabaseManager.GetSessionManager().Execute(
      Code,
      [&](TCVLCommsMemoryStream& Out) {
        Out.WriteInteger(FServerHandle);
        if (Write) Write(Out);
      },
      Read, GetName() + TraceInfo);
}

// Runs an operation whose reply brings a new cursor state and a new batch of rows. The reply is
// read in a fixed order: what Before takes, the state, the batch, then what After takes.
// Everything is decoded before anything is applied, so a malformed reply leaves the cursor's state
// and cache as they were.
void TCVLRemoteCursor::PositionRequest(int32_t Code, const TWrite& Write, const TRead& Before,
                                       const TRead& After, const std::u16string& TraceInfo) {
  Request(
      Code, Write,
      [&](TCVLCommsMemoryStream& In) {
        if (Before) Before(In);
        const TCVLCursorStateBlock state = ReadCursorState(In);
        // The batch is read with the entry size of the columns, which no
        // state changes.
        auto rows = std::make_unique<TCVLMemoryStream>(GetCharacterSet());
        const TCVLRowBatch batch = LoadRowBatch(In, EntrySize(), *rows);
        if (After) After(In);
        // The state goes first: a changed index makes ApplyCursorState replace the synchronize row
        // and bookmark values, and ApplyCachedRows then fills the new ones. The other way round,
        // the place just loaded would be lost.
        ApplyCursorState(state);
        ApplyCachedRows(batch, std::move(rows));
      },
      TraceInfo);
}

// Writes the place the server is to work from: bookmark values, then the two end flags. For
// example, a cache move from position 4 to 108 leaves FLoadedEntry at 4, so the row at 108 is
// loaded here before its values are saved. With an empty cache the last loaded values are sent.
void TCVLRemoteCursor::SaveSynchronizeState(TCVLMemoryStream& Stream) {
  // The row the client stands on, also when a move inside the cache did not
  // load it.
  if (FCachedRowsStream->GetSize() > 0 && FLoadedEntry != FCachedRowsStream->GetPosition())
    LoadCachedRow(*FSynchronizeRow);
  FSynchronizeBookmarkValues->Save(Stream);
  Stream.WriteBoolean(FCachedBOF);
  Stream.WriteBoolean(FCachedEOF);
}

void TCVLRemoteCursor::SaveRowsToRead(TCVLMemoryStream& Stream) {
  Stream.WriteInteger(GetRowsToRead());
}

TCVLKeyValues* TCVLRemoteCursor::GetRangeStartValues() {
  return FRangeStartValues.get();
}

TCVLKeyValues* TCVLRemoteCursor::GetRangeEndValues() {
  return FRangeEndValues.get();
}

// Answers from the cache alone. With no cached rows the caller gets an initialized row instead of
// an error.
void TCVLRemoteCursor::InternalGetCurrentRow(TCVLCursorRow& Row) {
  if (FCachedRowsStream->GetSize() == 0) {
    Row.Initialize();
    return;
  }
  LoadCachedRow(Row);
}

std::u16string TCVLRemoteCursor::GetCollationName(int32_t ID) {
  return FDatabaseManager.GetSessionManager().GetCollationName(ID);
}

void TCVLRemoteCursor::Evaluate(TCVLExprToken* Tokens, TCVLRowValues& RowValues, TCVLValue& Target) {
  FDatabaseManager.GetSessionManager().GetEvaluator().EvaluateRow(Tokens, RowValues, Target);
}

void TCVLRemoteCursor::WriteBlobStream(int32_t, int32_t&, TCVLMemoryStream&, int32_t, int32_t&) {}

// The place is saved while the old index is still the active one on this side; the new index takes
// effect when the reply's state is applied.
void TCVLRemoteCursor::SetActiveIndex(int32_t Value) {
  PositionRequest(
      kRequestSetActiveIndex,
      [&](TCVLCommsMemoryStream& Out) {
        Out.WriteInteger(Value);
        SaveSynchronizeState(Out);
        SaveRowsToRead(Out);
      },
      nullptr, nullptr, u": " + IntToString(Value));
  ValidateFilteredPosition(kDirectionNone);
}

// Sends no synchronize state, because the target does not depend on where the cursor stands.
// First, Last, SetToBookmark, SetToSequenceNumber and SetToRowValues do the same.
void TCVLRemoteCursor::SetRowNumber(int32_t Value) {
  PositionRequest(
      kRequestSetRowNumber,
      [&](TCVLCommsMemoryStream& Out) {
        Out.WriteInteger(Value);
        SaveRowsToRead(Out);
      },
      nullptr, nullptr, u": " + IntToString(Value));
  ValidateFilteredPosition(kDirectionNone);
}

void TCVLRemoteCursor::First() {
  PositionRequest(kRequestFirstRow, [&](TCVLCommsMemoryStream& Out) { SaveRowsToRead(Out); });
  ValidateFilteredPosition(kDirectionForward);
}

void TCVLRemoteCursor::Last() {
  PositionRequest(kRequestLastRow, [&](TCVLCommsMemoryStream& Out) { SaveRowsToRead(Out); });
  ValidateFilteredPosition(kDirectionBackward);
}

// Asks the server only when the cache holds no further entry. The synchronize state is needed
// then, since moves inside the cache were never reported to the server. The filtered position is
// left to the caller, Next.
void TCVLRemoteCursor::InternalNext() {
  if (NextCachedRow()) return;
  PositionRequest(kRequestNextRow, [&](TCVLCommsMemoryStream& Out) {
    SaveSynchronizeState(Out);
    SaveRowsToRead(Out);
  });
}

void TCVLRemoteCursor::InternalPrior() {
  if (PriorCachedRow()) return;
  PositionRequest(kRequestPriorRow, [&](TCVLCommsMemoryStream& Out) {
    SaveSynchronizeState(Out);
    SaveRowsToRead(Out);
  });
}

// Adds the filter validation that InternalNext leaves out; Prior does the same for InternalPrior.
void TCVLRemoteCursor::Next() {
  InternalNext();
  ValidateFilteredPosition(kDirectionForward);
}

void TCVLRemoteCursor::Prior() {
  InternalPrior();
  ValidateFilteredPosition(kDirectionBackward);
}

// Servers below kVersionRefreshResult send no result, and the method then returns false whatever
// happened.
bool TCVLRemoteCursor::Refresh() {
  bool result = false;
  const bool withResult = ServerVersion() >= kVersionRefreshResult;
  PositionRequest(
      kRequestRefreshCursor,
      [&](TCVLCommsMemoryStream& Out) {
        SaveSynchronizeState(Out);
        SaveRowsToRead(Out);
      },
      [&](TCVLCommsMemoryStream& In) {
        // The flag stands ahead of the cursor state, so it is read in the Before step. Reading it
        // from an older server would eat into the state block and shift the rest of the reply.
        if (withResult) result = In.ReadBoolean();
      });
  ValidateFilteredPosition(kDirectionNone);
  return result;
}

// Uses a plain Request, so neither the position nor the row cache changes. BlobStream's former
// content is replaced and its position is left at 0; an empty BLOB gives a stream of size 0.
void TCVLRemoteCursor::ReadBlobStream(int32_t RowVersion, int32_t BlockNumber, TCVLMemoryStream& BlobStream,
                                      bool Decompress) {
  Request(
      kRequestReadBlob,
      [&](TCVLCommsMemoryStream& Out) {
        Out.WriteInteger(RowVersion);
        Out.WriteInteger(BlockNumber);
        Out.WriteBoolean(Decompress);
      },
      [&](TCVLCommsMemoryStream& In) {
        // A reply too short to hold the length counts as -1 and fails the same test as a bad
        // length. The test comes before SetSize, so the stream is never sized from a length the
        // reply cannot fill.
        const int32_t length = In.GetAvailable() >= 4 ? In.ReadInteger() : -1;
        if (length < 0 || length > In.GetAvailable()) InvalidReplyError(u"the BLOB's length is invalid");
        BlobStream.SetSize(length);
        BlobStream.SetPosition(0);
        if (length > 0) In.Read(BlobStream.GetMemory(), length);
      });
}

// Locks on the server first and records the lock in the base class only after the request has
// succeeded. Servers below kVersionLockRowWait are not sent the retry count and wait time.
void TCVLRemoteCursor::LockRow(TCVLCursorRow& RowToLock, int32_t RetryCount, int32_t WaitTime) {
  Request(
      kRequestLockRow,
      [&](TCVLCommsMemoryStream& Out) {
        SaveWireRow(Out, RowToLock, TCVLWireRowForm::rfBlobs);
        if (ServerVersion() >= kVersionLockRowWait) {
          Out.WriteInteger(RetryCount);
          Out.WriteInteger(WaitTime);
        }
      },
      nullptr, u": " + IntToString(RowToLock.GetNumber()));
  TCVLCursor::LockRow(RowToLock, RetryCount, WaitTime);
}

// As in LockRow, the base class follows the server, so a failed request leaves the lock recorded
// here. UnlockAllRows keeps the same order.
void TCVLRemoteCursor::UnlockRow(TCVLCursorRow& RowToUnlock) {
  Request(
      kRequestUnlockRow,
      [&](TCVLCommsMemoryStream& Out) { SaveWireRow(Out, RowToUnlock, TCVLWireRowForm::rfBlobs); }, nullptr,
      u": " + IntToString(RowToUnlock.GetNumber()));
  TCVLCursor::UnlockRow(RowToUnlock);
}

void TCVLRemoteCursor::UnlockAllRows() {
  Request(kRequestUnlockAllRows, nullptr, nullptr);
  TCVLCursor::UnlockAllRows();
}

// The base class fills the row first, and that result stands with older servers. Newer ones send a
// row that is loaded over it, in a form that again depends on the version.
void TCVLRemoteCursor::InitializeRow(TCVLCursorRow& NewRow) {
  TCVLCursor::InitializeRow(NewRow);
  if (ServerVersion() < kVersionInitializeRow) return;
  const TCVLWireRowForm form = InitializeRowForm(ServerVersion());
  Request(kRequestInitializeRow, nullptr, [&](TCVLCommsMemoryStream& In) { LoadWireRow(In, NewRow, form); });
}

// Without LockIt the row comes straight from the cache. With it, the server is asked first and the
// cache is replaced by its reply, so the row handed back is the one the server has just sent.
void TCVLRemoteCursor::GetCurrentRow(TCVLCursorRow& CurrentRow, bool LockIt) {
  if (LockIt) {
    PositionRequest(kRequestGetCurrentRow, [&](TCVLCommsMemoryStream& Out) {
      SaveWireRow(Out, CurrentRow, TCVLWireRowForm::rfBlobs);
      SaveSynchronizeState(Out);
      SaveRowsToRead(Out);
    });
  }
  InternalGetCurrentRow(CurrentRow);
  if (LockIt)
    ValidatePosition();
  else
    ValidateFilteredPosition(kDirectionNone);
}

// Once the request is done, NewRow is reloaded from the entry the reply put the cursor on, so it
// no longer holds just what the caller passed in. The result is true whenever the method returns
// at all. Unlike Update and Delete, it sends no synchronize state.
bool TCVLRemoteCursor::Insert(TCVLCursorRow& NewRow) {
  CheckUpdateable();
  PositionRequest(kRequestInsertRow, [&](TCVLCommsMemoryStream& Out) {
    SaveWireRow(Out, NewRow, TCVLWireRowForm::rfModifiedBlobs);
    SaveRowsToRead(Out);
  });
  InternalGetCurrentRow(NewRow);
  ValidateFilteredPosition(kDirectionNone);
  return true;
}

bool TCVLRemoteCursor::Update(TCVLCursorRow& ExistingRow) {
  CheckUpdateable();
  PositionRequest(kRequestUpdateRow, [&](TCVLCommsMemoryStream& Out) {
    // Insert and Update send the row in the rfModifiedBlobs form; Delete, like the lock requests,
    // uses rfBlobs.
    SaveWireRow(Out, ExistingRow, TCVLWireRowForm::rfModifiedBlobs);
    SaveSynchronizeState(Out);
    SaveRowsToRead(Out);
  });
  InternalGetCurrentRow(ExistingRow);
  ValidateFilteredPosition(kDirectionNone);
  return true;
}

bool TCVLRemoteCursor::Delete(TCVLCursorRow& ExistingRow) {
  CheckUpdateable();
  PositionRequest(kRequestDeleteRow, [&](TCVLCommsMemoryStream& Out) {
    SaveWireRow(Out, ExistingRow, TCVLWireRowForm::rfBlobs);
    SaveSynchronizeState(Out);
    SaveRowsToRead(Out);
  });
  // After a delete this is the row the cursor has come to stand on, or an initialized row if the
  // reply brought none.
  InternalGetCurrentRow(ExistingRow);
  ValidateFilteredPosition(kDirectionNone);
  return true;
}

// Servers below kVersionCancelRow do not get the cancel request; unlocking the row takes its
// place.
void TCVLRemoteCursor::Cancel(TCVLCursorRow& ExistingRow) {
  if (ServerVersion() < kVersionCancelRow) {
    UnlockRow(ExistingRow);
    return;
  }
  Request(
      kRequestCancelRow,
      [&](TCVLCommsMemoryStream& Out) { SaveWireRow(Out, ExistingRow, TCVLWireRowForm::rfBlobs); }, nullptr);
}

void TCVLRemoteCursor::Flush() {
  Request(kRequestFlushCursor, nullptr, nullptr);
}

// The found flag comes after the batch in the reply, so the After step reads it. Locate and Find
// receive theirs the same way.
bool TCVLRemoteCursor::SetToBookmark(TCVLKeyValues& BookmarkValues) {
  bool found = false;
  PositionRequest(
      kRequestSetToBookmark,
      [&](TCVLCommsMemoryStream& Out) {
        BookmarkValues.Save(Out);
        SaveRowsToRead(Out);
      },
      nullptr, [&](TCVLCommsMemoryStream& In) { found = In.ReadBoolean(); });
  ValidateFilteredPosition(kDirectionNone);
  return found;
}

void TCVLRemoteCursor::SetToSequenceNumber(int32_t Value) {
  PositionRequest(kRequestSetToSequenceNumber, [&](TCVLCommsMemoryStream& Out) {
    Out.WriteInteger(Value);
    SaveRowsToRead(Out);
  });
  ValidateFilteredPosition(kDirectionNone);
}

void TCVLRemoteCursor::SetToRowValues(TCVLRowValues& Values) {
  PositionRequest(kRequestSetToRowValues, [&](TCVLCommsMemoryStream& Out) {
    Values.Save(Out);
    SaveRowsToRead(Out);
  });
  ValidateFilteredPosition(kDirectionNone);
}

// The server's answer stands only if ValidateFilteredPosition returns true. Otherwise
// ValidateRowValues decides from the search columns and values, and the server's flag is ignored.
bool TCVLRemoteCursor::CheckSearch(bool Found, TCVLMappedCursorColumns& Columns, TCVLValues& Values,
                                   int32_t PartialLength, bool CaseInsensitive) {
  if (ValidateFilteredPosition(kDirectionNone)) return Found;
  return ValidateRowValues(Columns, Values, PartialLength, CaseInsensitive);
}

bool TCVLRemoteCursor::Locate(TCVLMappedCursorColumns& ColumnsToSearch, TCVLValues& ColumnValues,
                              int32_t PartialLength, bool CaseInsensitive) {
  bool found = false;
  PositionRequest(
      kRequestLocateRow,
      [&](TCVLCommsMemoryStream& Out) {
        ColumnsToSearch.Save(Out, false);
        ColumnValues.Save(Out);
        Out.WriteInteger(PartialLength);
        Out.WriteBoolean(CaseInsensitive);
        SaveSynchronizeState(Out);
        SaveRowsToRead(Out);
      },
      nullptr, [&](TCVLCommsMemoryStream& In) { found = In.ReadBoolean(); });
  return CheckSearch(found, ColumnsToSearch, ColumnValues, PartialLength, CaseInsensitive);
}

bool TCVLRemoteCursor::Find(TCVLKeyValues& Values, bool NearestMatch, bool CaseInsensitive) {
  // Used only for the check on this side and not sent. An exact search passes 0.
  const int32_t partialLength = NearestMatch ? GetPartialLength(Values) : 0;
  bool found = false;
  PositionRequest(
      kRequestFindRow,
      [&](TCVLCommsMemoryStream& Out) {
        Values.Save(Out);
        Out.WriteBoolean(NearestMatch);
        Out.WriteBoolean(CaseInsensitive);
        SaveSynchronizeState(Out);
        SaveRowsToRead(Out);
      },
      nullptr, [&](TCVLCommsMemoryStream& In) { found = In.ReadBoolean(); });
  // Fetched after the request, so the columns belong to the active index the reply has just
  // confirmed.
  std::unique_ptr<TCVLMappedCursorColumns> columns = GetColumnsForActiveIndex();
  return CheckSearch(found, *columns, Values, partialLength, CaseInsensitive);
}

void TCVLRemoteCursor::SetRange(TCVLKeyValues& StartValues, TCVLKeyValues& EndValues) {
  PositionRequest(kRequestSetRange, [&](TCVLCommsMemoryStream& Out) {
    StartValues.Save(Out);
    EndValues.Save(Out);
    SaveSynchronizeState(Out);
    SaveRowsToRead(Out);
  });
  // Copied only after the request. A refused range keeps the old values, and a changed index in
  // the reply has by then replaced the objects being written to.
  CopyKeyValues(*FRangeStartValues, StartValues);
  CopyKeyValues(*FRangeEndValues, EndValues);
  ValidateFilteredPosition(kDirectionNone);
}

void TCVLRemoteCursor::CancelRange() {
  PositionRequest(kRequestCancelRange, [&](TCVLCommsMemoryStream& Out) {
    SaveSynchronizeState(Out);
    SaveRowsToRead(Out);
  });
  FRangeStartValues->Clear();
  FRangeEndValues->Clear();
  ValidateFilteredPosition(kDirectionNone);
}

// Unlike SetRange, the bounds are not kept on this side; the client learns of the range only
// through the state in the reply.
void TCVLRemoteCursor::SetSequenceRange(int32_t StartSeqNumber, int32_t EndSeqNumber) {
  PositionRequest(kRequestSetSequenceRange, [&](TCVLCommsMemoryStream& Out) {
    Out.WriteInteger(StartSeqNumber);
    Out.WriteInteger(EndSeqNumber);
    SaveSynchronizeState(Out);
    SaveRowsToRead(Out);
  });
  ValidateFilteredPosition(kDirectionNone);
}

void TCVLRemoteCursor::CancelSequenceRange() {
  PositionRequest(kRequestCancelSequenceRange, [&](TCVLCommsMemoryStream& Out) {
    SaveSynchronizeState(Out);
    SaveRowsToRead(Out);
  });
  ValidateFilteredPosition(kDirectionNone);
}

// Maps a handle from CreateFilter to its object. An unknown handle gives a null pointer, which the
// cast passes on. FilterError must not return, as the next line dereferences the pointer.
TCVLRemoteFilter& TCVLRemoteCursor::FindFilter(int32_t FilterHandle) {
  auto* filter = dynamic_cast<TCVLRemoteFilter*>(FFilters->FindObject(FilterHandle));
  if (filter == nullptr) FilterError(u"Filter not found");
  return *filter;
}

// A filter has two handles: the server's, kept inside the object, and the local one returned here,
// which DropFilter, ActivateFilter and DeactivateFilter expect. The local object is made only
// after the server has accepted the expression.
int32_t TCVLRemoteCursor::CreateFilter(const std::u16string& FilterExpression, bool CaseInsensitiveMatch,
                                       bool NoPartialMatch, bool OptimizationCosts) {
  int32_t serverHandle = 0;
  Request(
      kRequestCreateFilter,
      [&](TCVLCommsMemoryStream& Out) {
        Out.WriteString(FilterExpression, 0, false, 0);
        Out.WriteBoolean(CaseInsensitiveMatch);
        Out.WriteBoolean(NoPartialMatch);
        Out.WriteBoolean(OptimizationCosts);
      },
      [&](TCVLCommsMemoryStream& In) {
        if (In.GetAvailable() < 4) InvalidReplyError(u"the filter's handle is missing");
        serverHandle = In.ReadInteger();
      });
  auto filter = std::make_unique<TCVLRemoteFilter>(serverHandle, FilterExpression);
  FFilters->AddObject(filter.get(), false);
  // Ownership is given up only once the list holds the pointer; had AddObject thrown, the
  // unique_ptr would have freed the filter. From here on FilterRequest deletes it when it is
  // dropped.
  return filter.release()->GetHandle();
}

// Translates the local handle into the server's, so an unknown filter fails before anything is
// sent.
void TCVLRemoteCursor::FilterRequest(int32_t Code, int32_t FilterHandle, bool Drop) {
  TCVLRemoteFilter& filter = FindFilter(FilterHandle);
  const int32_t serverHandle = filter.GetServerHandle();
  PositionRequest(Code, [&](TCVLCommsMemoryStream& Out) {
    Out.WriteInteger(serverHandle);
    SaveSynchronizeState(Out);
    SaveRowsToRead(Out);
  });
  // Done after the request, so a drop the server refuses leaves the filter usable. It leaves the
  // list before it is deleted, and both happen before the position is validated.
  if (Drop) {
    FFilters->RemoveObject(&filter, false);
    delete &filter;
  }
  ValidateFilteredPosition(kDirectionNone);
}

void TCVLRemoteCursor::DropFilter(int32_t FilterHandle) {
  FilterRequest(kRequestDropFilter, FilterHandle, true);
}

void TCVLRemoteCursor::ActivateFilter(int32_t FilterHandle) {
  FilterRequest(kRequestActivateFilter, FilterHandle, false);
}

void TCVLRemoteCursor::DeactivateFilter(int32_t FilterHandle) {
  FilterRequest(kRequestDeactivateFilter, FilterHandle, false);
}

void TCVLRemoteCursor::LoadFromStream(TCVLStream& SourceStream, int32_t) {
  PositionRequest(kRequestLoadFromStream, [&](TCVLCommsMemoryStream& Out) {
    // Sends from the source's current position to its end: a stream of 1000 bytes standing at 200
    // sends 800. The length goes first because the synchronize state follows directly after the
    // data.
    const int64_t length = SourceStream.GetSize() - SourceStream.GetPosition();
    Out.WriteInteger(static_cast<int32_t>(length));
    Out.CopyFrom(SourceStream, length);
    SaveSynchronizeState(Out);
    SaveRowsToRead(Out);
  });
  ValidateFilteredPosition(kDirectionNone);
}

void TCVLRemoteCursor::SaveToStream(TCVLStream& DestinationStream, bool) {
  PositionRequest(
      kRequestSaveToStream,
      [&](TCVLCommsMemoryStream& Out) {
        SaveSynchronizeState(Out);
        SaveRowsToRead(Out);
      },
      [&](TCVLCommsMemoryStream& In) {
        // The saved data stands ahead of the cursor state in the reply, so it must be taken in
        // full here for the state to be read from the right place. A missing or oversized length
        // is refused before anything is copied.
        const int32_t length = In.GetAvailable() >= 4 ? In.ReadInteger() : -1;
        if (length < 0 || length > In.GetAvailable()) InvalidReplyError(u"the stream's length is invalid");
        DestinationStream.CopyFrom(In, length);
      });
  ValidateFilteredPosition(kDirectionNone);
}

// Sends only the names of the file and store, the columns and the options, not the file's content.
// Export does the same.
void TCVLRemoteCursor::Import(const std::u16string& ImportFile, const std::u16string& StoreName,
                              const std::vector<std::u16string>& ColumnsToImport,
                              const TCVLTextTransferOptions& Options) {
  PositionRequest(kRequestImport, [&](TCVLCommsMemoryStream& Out) {
    WriteTextTransfer(Out, ImportFile, StoreName, ColumnsToImport, Options);
    SaveSynchronizeState(Out);
    SaveRowsToRead(Out);
  });
  ValidateFilteredPosition(kDirectionNone);
}

void TCVLRemoteCursor::Export(const std::u16string& ExportFile, const std::u16string& StoreName,
                              const std::vector<std::u16string>& ColumnsToExport,
                              const TCVLTextTransferOptions& Options) {
  PositionRequest(kRequestExport, [&](TCVLCommsMemoryStream& Out) {
    WriteTextTransfer(Out, ExportFile, StoreName, ColumnsToExport, Options);
    SaveSynchronizeState(Out);
    SaveRowsToRead(Out);
  });
  ValidateFilteredPosition(kDirectionNone);
}

void TCVLRemoteCursor::Copy(TCVLCursor&) {
  ValidateFilteredPosition(kDirectionNone);
}

void TCVLRemoteCursor::Empty(bool IgnoreConstraints) {
  PositionRequest(kRequestEmptyCursor, [&](TCVLCommsMemoryStream& Out) {
    Out.WriteBoolean(IgnoreConstraints);
    SaveRowsToRead(Out);
  });
  ValidateFilteredPosition(kDirectionNone);
}

// Starts caching on the first call; later calls reuse the same cursor and load it again from this
// one. The manager pointer is set only after StartCachingCursor has succeeded, so the destructor
// never frees a cache that was not started.
TCVLCursor* TCVLRemoteCursor::StartCachedUpdates() {
  if (FCachedUpdatesCursor == nullptr) {
    TCVLCachedUpdatesManager& manager = FDatabaseManager.GetSessionManager().GetCachedUpdatesManager();
    FCachedUpdatesCursor = manager.StartCachingCursor(*this);
    FCachedUpdatesManager = &manager;
  }
  FCachedUpdatesManager->LoadCursor(*this, *FCachedUpdatesCursor);
  return FCachedUpdatesCursor;
}

// Does nothing if caching was never started. The updates are gathered in a memory stream before
// the request, so their length can be written ahead of them. With no updates a zero length is
// still sent, and the reply refreshes the cursor as usual.
void TCVLRemoteCursor::ApplyCachedUpdates(TCVLApplyUpdatesOptions ApplyOptions) {
  if (FCachedUpdatesCursor == nullptr) return;
  TCVLMemoryStream updates(GetCharacterSet());
  FCachedUpdatesManager->GetUpdatesForCursor(*FCachedUpdatesCursor, updates, false);
  // The cache table's save refuses more than an Integer's worth.
  const auto length = static_cast<int32_t>(updates.GetSize());
  PositionRequest(kRequestApplyUpdates, [&](TCVLCommsMemoryStream& Out) {
    // Newer servers read three flags in this order, older ones a single flag. With an older server
    // the merge and insert options have no effect.
    if (ServerVersion() >= kVersionApplyOptions) {
      Out.WriteBoolean(ApplyOptions.Contains(TCVLApplyUpdatesOption::aoMergeDuplicateInserts));
      Out.WriteBoolean(ApplyOptions.Contains(TCVLApplyUpdatesOption::aoIgnoreMissingUpdates));
      Out.WriteBoolean(ApplyOptions.Contains(TCVLApplyUpdatesOption::aoInsertMissingUpdates));
    } else {
      Out.WriteBoolean(ApplyOptions.Contains(TCVLApplyUpdatesOption::aoIgnoreMissingUpdates));
    }
    Out.WriteInteger(length);
    if (length > 0) Out.Write(updates.GetMemory(), length);
    SaveSynchronizeState(Out);
    SaveRowsToRead(Out);
  });
  // Only now: an apply the server refused keeps the updates.
  FCachedUpdatesManager->DiscardUpdatesForCursor(*FCachedUpdatesCursor);
  ValidateFilteredPosition(kDirectionNone);
}

// Empties the row cache even if caching was never started, so the next move cannot be answered
// locally and goes to the server. The bookmark values are kept, and that request still carries the
// last loaded place.
void TCVLRemoteCursor::CancelCachedUpdates() {
  if (FCachedUpdatesCursor != nullptr) FCachedUpdatesManager->DiscardUpdatesForCursor(*FCachedUpdatesCursor);
  FCachedRowsStream->SetSize(0);
  FLoadedEntry = -1;
}

}  // namespace cvl
