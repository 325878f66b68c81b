// The navigator's position rule.
#include "storage/cvlnavigate.h"

namespace cvl {

bool TCVLNavigator::RowValid(int32_t, int32_t, bool& FoundChanges) {
  FoundChanges = false;
  return true;
}

int32_t TCVLNavigator::GetReadAhead(int32_t, int32_t, int32_t) {
  return 1;
}

bool TCVLNavigator::First(bool&) {
  return true;
}

bool TCVLNavigator::Last(bool&) {
  return true;
}

TCVLNavigator::TWalk TCVLNavigator::Walk(bool Forward, bool& FoundChanges) {
  for (;;) {
    if (Forward ? FEOF : FBOF) return TWalk::Exhausted;
    bool changed = false;
    if (RowValid(GetRowNumber(), Forward ? kDirectionForward : kDirectionBackward, changed))
      return TWalk::Found;
    if (changed) return TWalk::Switch;
    if (Forward)
      Next(FoundChanges);
    else
      Prior(FoundChanges);
    if (FoundChanges) return TWalk::Stopped;
  }
}

void TCVLNavigator::NoValidRow() {
  ClearActiveRow();
  FBOF = true;
  FEOF = true;
}

void TCVLNavigator::ValidatePosition(int32_t Direction, bool& FoundChanges) {
  if (FValidating) return;
  struct TGuard {
    bool& Flag;
    explicit TGuard(bool& Value) : Flag(Value) { Flag = true; }
    ~TGuard() { Flag = false; }
    TGuard(const TGuard&) = delete;
    TGuard& operator=(const TGuard&) = delete;
  } guard(FValidating);

  if (GetRowCount() <= 0) {
    NoValidRow();
    return;
  }
  const bool forwardFirst = Direction < kDirectionBackward;
  // The flag of the far side of the first walk is kept: finding a row on
  // the first walk puts it back.
  const bool kept = forwardFirst ? FBOF : FEOF;
  bool& keptFlag = forwardFirst ? FBOF : FEOF;

  switch (Walk(forwardFirst, FoundChanges)) {
    case TWalk::Found:
      keptFlag = kept;
      return;
    case TWalk::Stopped:
      return;
    case TWalk::Switch:
    case TWalk::Exhausted:
      break;
  }
  switch (Walk(!forwardFirst, FoundChanges)) {
    case TWalk::Found:
      // A row found on the way back: the first walk's end stays marked.
      if (forwardFirst) {
        FBOF = kept;
        FEOF = true;
      } else {
        FBOF = true;
        FEOF = kept;
      }
      return;
    case TWalk::Stopped:
      return;
    case TWalk::Switch:
    case TWalk::Exhausted:
      break;
  }
  NoValidRow();
}

}  // namespace cvl
