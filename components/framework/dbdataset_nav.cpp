// Moving through the records: the window of record buffers, First, Last,
// MoveBy, Resync and Refresh.
#include <algorithm>

#include "components/framework/dbconsts.h"
#include "components/framework/dbdataset.h"
#include "foundation/cvlguard.h"

namespace cvl::db {

// Reads the record after the window's last one into the spare buffer and
// adds it to the window, shifting the window by one when it is full (the
// active record keeps pointing at the same record while it stays inside).
bool TDataSet::GetNextRecord() {
  // The source reads relative to its cursor, so the cursor must first stand on the window's last
  // record; otherwise the record added would not follow it.
  if (FRecordCount > 0 && FCurrentRecord != FRecordCount - 1) {
    InternalSetToRecord(FBuffers[static_cast<size_t>(FRecordCount - 1)].get());
    FCurrentRecord = FRecordCount - 1;
  }
  TRecordBuffer spare = TempBuffer();
  if (GetRecord(spare, TGetMode::gmNext, true) != TGetResult::grOK) {
    // The failed read may have moved the cursor off the last record, so its position must not be
    // relied on for the next read.
    CursorPosChanged();
    return false;
  }
  spare->BookmarkFlag = TBookmarkFlag::bfCurrent;
  if (FRecordCount == 0) {
    ActivateBuffers();
  } else if (FRecordCount < FBufferCount) {
    // The spare buffer lies just behind the window, at index FRecordCount, so raising the count is
    // enough to take it in.
    ++FRecordCount;
  } else {
    // In a full window of three, A B C with spare D becomes B C D with spare A. The active index
    // drops by one to stay on its record; at 0 it stays 0 and now means B.
    std::rotate(FBuffers.begin(), FBuffers.begin() + 1, FBuffers.begin() + FRecordCount + 1);
    if (FActiveRecord > 0) --FActiveRecord;
  }
  FCurrentRecord = FRecordCount - 1;
  return true;
}

// The mirror image: the record before the window's first one goes in front.
bool TDataSet::GetPriorRecord() {
  if (FRecordCount > 0 && FCurrentRecord != 0) {
    InternalSetToRecord(FBuffers[0].get());
    FCurrentRecord = 0;
  }
  TRecordBuffer spare = TempBuffer();
  if (GetRecord(spare, TGetMode::gmPrior, true) != TGetResult::grOK) {
    CursorPosChanged();
    return false;
  }
  spare->BookmarkFlag = TBookmarkFlag::bfCurrent;
  if (FRecordCount == 0) {
    ActivateBuffers();
  } else {
    // Brings the spare to the front: A B C with spare Z becomes Z A B C. If the window was full at
    // three, C is now the spare; otherwise the count grows to four. The active index moves up with
    // its record unless that record fell out at the end.
    std::rotate(FBuffers.begin(), FBuffers.begin() + FRecordCount, FBuffers.begin() + FRecordCount + 1);
    if (FRecordCount < FBufferCount) ++FRecordCount;
    if (FActiveRecord < FRecordCount - 1) ++FActiveRecord;
  }
  FCurrentRecord = 0;
  return true;
}

// Fills the window downwards until it is full or no record follows, and returns how many records
// were added.
int32_t TDataSet::GetNextRecords() {
  int32_t count = 0;
  while (FRecordCount < FBufferCount && GetNextRecord()) ++count;
  return count;
}

int32_t TDataSet::GetPriorRecords() {
  int32_t count = 0;
  while (FRecordCount < FBufferCount && GetPriorRecord()) ++count;
  return count;
}

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  // The window is already empty here, so a failure must still report the change before the
  // exception goes on; otherwise listeners would keep showing the old records.
  try {
    InternalFirst();
    GetNextRecords();
  } catch (...) {
    FBOF = true;
    DataEvent(TDataEvent::deDataSetChange);
    throw;
  }
  FBOF = true;
  FEOF = FRecordCount == 0;
  DataEvent(TDataEvent::deDataSetChange);
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalLast();
    GetPriorRecords();
  } catch (...) {
    FEOF = true;
    DataEvent(TDataEvent::deDataSetChange);
    throw;
  }
  // The window was filled backwards from the end, so its last slot is the last record. An empty
  // window keeps index 0, not -1.
  FActiveRecord = std::max(FRecordCount - 1, 0);
  FEOF = true;
  FBOF = FRecordCount == 0;
  DataEvent(TDataEvent::deDataSetChange);
  DoAfterScroll();
}

// Returns the signed number of records actually moved, which is smaller than distance when an end
// is met. With a full window of three and the active index at 1, MoveBy(3) takes one step inside
// the window and two that scroll it, so it returns 3 and reports a shift of 2.
int32_t TDataSet::MoveBy(int32_t distance) {
  CheckBrowseMode();
  int32_t moved = 0;
  if ((distance > 0 && !FEOF) || (distance < 0 && !FBOF)) {
    // Reaching the last record does not set FEOF; only a failed attempt to step beyond it does.
    // The same holds for FBOF at the front.
    FBOF = false;
    FEOF = false;
    DoBeforeScroll();
    int32_t shift = 0;
    for (; distance > 0; --distance, ++moved) {
      if (FActiveRecord < FRecordCount - 1) {
        ++FActiveRecord;
        continue;
      }
      // Tested before the read, because a read that merely fills the last free slot does not
      // scroll the window.
      bool full = FRecordCount == FBufferCount;
      if (!GetNextRecord()) {
        FEOF = true;
        break;
      }
      if (full) ++shift;
      FActiveRecord = FRecordCount - 1;
    }
    for (; distance < 0; ++distance, --moved) {
      if (FActiveRecord > 0) {
        --FActiveRecord;
        continue;
      }
      bool full = FRecordCount == FBufferCount;
      if (!GetPriorRecord()) {
        FBOF = true;
        break;
      }
      if (full) --shift;
      FActiveRecord = 0;
    }
    DataEvent(TDataEvent::deDataSetScroll, nullptr, shift);
    DoAfterScroll();
  }
  return moved;
}

void TDataSet::Resync(uint32_t mode) {
  // A new window size takes effect here, with one buffer more for the spare. It must come before
  // TempBuffer, since the spare is one of the buffers in this list.
  if (FWantedBufferCount != FBufferCount) {
    FBufferCount = FWantedBufferCount;
    SetBufListSize(FBufferCount + 1);
  }
  TRecordBuffer spare = TempBuffer();
  // An exact resync accepts only the record at the cursor and raises if it is gone. Otherwise the
  // next record and then the prior one may stand in, and if there is none the window is left
  // empty.
  if ((mode & rmExact) != 0) {
    CursorPosChanged();
    if (GetRecord(spare, TGetMode::gmCurrent, false) != TGetResult::grOK) DatabaseError(SRecordNotFound);
  } else if (GetRecord(spare, TGetMode::gmCurrent, false) != TGetResult::grOK &&
             GetRecord(spare, TGetMode::gmNext, false) != TGetResult::grOK &&
             GetRecord(spare, TGetMode::gmPrior, false) != TGetResult::grOK) {
    ClearBuffers();
    DataEvent(TDataEvent::deDataSetChange);
    return;
  }
  spare->BookmarkFlag = TBookmarkFlag::bfCurrent;
  // The number of records wanted above the current one: with ten buffers, centring asks for (10 -
  // 1) / 2 = 4. Without rmCenter the record keeps its row, cut down if the window has shrunk.
  int32_t before =
      (mode & rmCenter) != 0 ? (FBufferCount - 1) / 2 : std::min(FActiveRecord, FBufferCount - 1);
  // Puts the record just read into slot 0, from which ActivateBuffers starts a new window.
  std::swap(FBuffers[0], FBuffers[static_cast<size_t>(FRecordCount)]);
  ActivateBuffers();
  // Reports the change even when one of the reads below raises, as the window has already been
  // replaced.
  TCVLScopeExit changed([&] { DataEvent(TDataEvent::deDataSetChange); });
  while (before > 0 && GetPriorRecord()) --before;
  GetNextRecords();
  // Near the end of the data the window is not full yet, so the free slots are filled from above:
  // with ten buffers, four records above and two below leave three for this call.
  GetPriorRecords();
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  DoBeforeRefresh();
  // Must precede InternalRefresh and Resync, so that the window is rebuilt around the active
  // record.
  UpdateCursorPos();
  InternalRefresh();
  Resync(0);
  DoAfterRefresh();
}

// Settles a pending edit before the caller moves or searches: a changed record is posted and an
// unchanged one cancelled. An exception from Post reaches the caller, which then does not move.
void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(TDataEvent::deCheckBrowseMode);
  switch (FState) {
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
      // Must run before FModified is tested, since it may still bring changes into the record.
      UpdateRecord();
      if (FModified)
        Post();
      else
        Cancel();
      break;
    case TDataSetState::dsSetKey:
      Post();
      break;
    default:
      break;
  }
}

}  // namespace cvl::db
