// Bulk build of an index: runs of encoded entries, sorted, merged and laid
// into pages from the leaves up.
#include "tables/cvlindexbulk.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <typeinfo>

#include "config/cvlindexes.h"
#include "foundation/cvlcollation.h"
#include "foundation/cvlendian.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlstream.h"
#include "foundation/cvltype.h"
#include "foundation/cvlvalues.h"
#include "storage/cvlrow.h"
#include "tables/cvlindexfile.h"
#include "tables/cvlindexkey.h"

namespace cvl {

namespace {

constexpr int32_t kRowCountSize = 2;
constexpr int32_t kLengthSize = 4;
constexpr int32_t kCountSize = 2;  // a variable text's count in its slot
// The bytes a first run starts with; it doubles them up to kGrownRunRoom,
// then takes a run's room at once.
constexpr size_t kFirstRunRoom = 512;
constexpr size_t kGrownRunRoom = 64 << 10;
constexpr int32_t kLeafHeaderSize = 11;
constexpr int32_t kInnerHeaderSize = 7;
// How many entries ahead of the merge in each run are fetched into the
// cache.
constexpr size_t kPrefetchAhead = 16;

// One entry seen as a page of one key: the layout through which an index
// key reads and writes it, pointed at the entry's bytes wherever they lie.
class TEntryLayout final : public TCVLIndexPageLayout {
 public:
  TEntryLayout(TCVLIndexPageHost& Host, int32_t KeySize) : FHost(Host), FStream(Host.GetCharacterSet()) {
    FPageStream = &FStream;
    FHeaderSize = 0;
    FKeyStreamSize = KeySize + kRowCountSize;
    FRowStreamSize = kIndexRowEntrySize;
    FKeyCount = 1;
    FRowCount = 1;
    FKeyRowCounts.assign(1, 0);
  }

  void Point(const uint8_t* Entry) {
    FStream.SetMemory(const_cast<uint8_t*>(Entry), FKeyStreamSize + FRowStreamSize);
  }
  int32_t GetPageNumber() const override { return 0; }

 protected:
  void RaiseCorrupt(const std::u16string& Message) const override { FHost.PageCorruptError(Message); }

 private:
  TCVLIndexPageHost& FHost;
  TCVLMemoryStream FStream;
};

// A huge page: a run's room of whole huge pages is mapped on its own.
constexpr size_t kHugePage = size_t{2} << 20;

}  // namespace

// ---- A run's bytes ---------------------------------------------------------------------------

// A run of whole huge pages (a full run's room, by default) is mapped at a
// huge page's boundary with the hint to back it by huge pages: its keys are
// written into fresh memory, and the kernel then maps it two megabytes at
// a fault instead of a page (the faults of pages took a twentieth of an
// ORDER BY of 100,000 rows). Other rooms, and a room the system will not
// map so, come from the heap.
void TCVLRunBytesFree::operator()(uint8_t* Bytes) const noexcept {
  if (Mapped > 0)
    ::munmap(Bytes, Mapped);
  else
    delete[] Bytes;
}

TCVLRunBytes TCVLRunRooms::Take(size_t Room) noexcept {
  for (auto room = FRooms.begin(); room != FRooms.end(); ++room) {
    if (room->Room != Room) continue;
    TCVLRunBytes bytes = std::move(room->Bytes);
    FRooms.erase(room);
    return bytes;
  }
  return nullptr;
}

TCVLRunBytes TCVLRunRooms::TakeLargest(size_t& Room) noexcept {
  Room = 0;
  const auto largest = std::max_element(FRooms.begin(), FRooms.end(),
                                        [](const TRoom& A, const TRoom& B) { return A.Room < B.Room; });
  if (largest == FRooms.end()) return nullptr;
  TCVLRunBytes bytes = std::move(largest->Bytes);
  Room = largest->Room;
  FRooms.erase(largest);
  return bytes;
}

void TCVLRunRooms::KeepSortScratch(size_t Bytes) noexcept {
  // Kept while each is within a run's room (keys of a few bytes have many
  // entries to a run).
  const auto trim = [&](std::vector<TCVLSortItem>& Items) {
    if (Items.capacity() * sizeof(TCVLSortItem) > Bytes) std::vector<TCVLSortItem>().swap(Items);
  };
  trim(FSortItems);
  trim(FSortScratch);
}

void TCVLRunRooms::Give(TCVLRunBytes Bytes, size_t Room) noexcept {
  // The capacity was reserved for kMaxKept rooms: no push allocates.
  if (Bytes == nullptr || FRooms.size() >= kMaxKept) return;
  FRooms.push_back({std::move(Bytes), Room});
}

TCVLIndexBulkBuilder::TRunBytes TCVLIndexBulkBuilder::NewRunBytes(size_t Room) {
  if (Room >= kHugePage && Room % kHugePage == 0) {
    const size_t span = Room + kHugePage;
    void* mapped = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped != MAP_FAILED) {
      const auto start = reinterpret_cast<uintptr_t>(mapped);
      const uintptr_t aligned = (start + kHugePage - 1) & ~(uintptr_t{kHugePage} - 1);
      if (aligned > start) ::munmap(mapped, aligned - start);
      if (start + span > aligned + Room)
        ::munmap(reinterpret_cast<void*>(aligned + Room), start + span - aligned - Room);
#ifdef MADV_HUGEPAGE
      ::madvise(reinterpret_cast<void*>(aligned), Room, MADV_HUGEPAGE);
#endif
      return TRunBytes(reinterpret_cast<uint8_t*>(aligned), TCVLRunBytesFree{Room});
    }
  }
  return TRunBytes(new uint8_t[Room], TCVLRunBytesFree{0});
}

TCVLIndexBulkBuilder::TRunBytes TCVLIndexBulkBuilder::RunBytesFor(size_t Room) {
  if (FRooms != nullptr && Room == FRunBytes)
    if (TRunBytes kept = FRooms->Take(Room); kept != nullptr) return kept;
  return NewRunBytes(Room);
}

// ---- The order of the entries ----------------------------------------------------------------

// Encodes entries and compares them as the index orders its keys. Keys of
// numbers and variable texts in the table's character set are compared on
// their bytes, as their values compare them (NULL first, numbers by value,
// texts by the collation's comparison, turned round for a descending
// column); any other key goes through the values' own comparison.
class TCVLIndexBulkBuilder::TOrder {
 public:
  TOrder(TCVLIndexPageHost& Host, TCVLIndex& Index, int32_t KeySize)
      : FKeySize(KeySize),
        FLayoutA(Host, KeySize),
        FLayoutB(Host, KeySize),
        FKeyA(Host.GetCharacterSet(), Index),
        FKeyB(Host.GetCharacterSet(), Index) {
    FKeyA.SetIndexPage(&FLayoutA);
    FKeyB.SetIndexPage(&FLayoutB);
    const int32_t characterSet = Host.GetCharacterSet();
    FTyped = characterSet == kCharacterSetANSI || characterSet == kCharacterSetUnicode;
    for (int32_t i = 0; i < FKeyA.GetCount() && FTyped; ++i) {
      const auto* value = dynamic_cast<const TCVLIndexKeyValue*>(FKeyA.GetItem(i));
      if (value == nullptr) {
        FTyped = false;
        break;
      }
      TSlot slot;
      slot.Offset = value->GetKeyOffset();
      slot.Descending = FKeyA.GetColumnDescending(i);
      slot.Collation = FKeyA.GetColumnCollation(i);
      // A slot of a value type of its own takes its values through it.
      const bool own = typeid(*value) == typeid(TCVLIndexKeyValue);
      slot.DataType = value->GetDataType();
      slot.ColumnSize = value->GetColumnSize();
      if (value->GetNumberWidth() > 0) {
        slot.Kind = TKind::Number;
        slot.Width = value->GetNumberWidth();
        // What the slot's AssignNumber takes: decimals and intervals keep
        // to their values' Assign.
        slot.Direct = own && slot.DataType != kTypeDecimal && slot.DataType != kTypeYearMonthInterval &&
                      slot.DataType != kTypeDayTimeInterval && slot.ColumnSize >= slot.Width;
      } else if (value->GetDataType() == kTypeChar && value->GetSubType() == kSubTypeNone) {
        slot.Kind = characterSet == kCharacterSetUnicode ? TKind::Text16 : TKind::Text8;
        slot.Width = value->GetColumnLength();
        slot.Direct = own && slot.Kind == TKind::Text16;
      } else {
        FTyped = false;
      }
      FSlots.push_back(slot);
    }
  }

  /// Writes the entry of Values and Number into the zeroed bytes at Full,
  /// an entry as a page of one key holds it.
  void Encode(uint8_t* Full, const TCVLKeyValues& Values, int32_t Number) {
    FLayoutA.Point(Full);
    FKeyA.First();
    FKeyA.AssignEntry(Values);
    FKeyA.SetRowCount(1);
    FKeyA.SetNumber(Number);
  }

  /// Encode's entry for the key of Row's values at Positions, written
  /// straight from the values, as the slots' own AssignNumber and
  /// AssignText store them (a NULL leaves its slot's zeros): a number of
  /// its slot's own type, a variable UTF-16 text (its stored bytes copied
  /// as they are), the row ID and Number after them. False, with the bytes
  /// at Full left undefined, for a key or value of any other kind: Encode
  /// writes those.
  bool EncodeRow(uint8_t* Full, const TCVLValues& Row, const std::vector<int32_t>& Positions, int32_t RowID,
                 int32_t Number, int32_t& KeyBytes) {
    if (!FTyped || FSlots.size() != Positions.size()) return false;
    // The bytes kept (UsedKeyBytes): every byte written lies within its
    // slot's presence byte and value, so the last slot's end is the end.
    KeyBytes = 0;
    for (size_t i = 0; i < FSlots.size(); ++i) {
      const TSlot& slot = FSlots[i];
      const TCVLValue* value = Row.GetItem(Positions[i]);
      if (!slot.Direct || value == nullptr) return false;
      if (value->GetNull()) {
        KeyBytes = std::max(KeyBytes, slot.Offset + 1);
        continue;
      }
      uint8_t* data = Full + slot.Offset;
      if (slot.Kind == TKind::Number) {
        if (value->GetDataType() != slot.DataType) return false;
        const int64_t number = IndexValueNumber(*value);
        StoreIndexNumber(data, slot.Width, number);
        data[0] = 1;
        KeyBytes = std::max(KeyBytes, slot.Offset + 1 + slot.Width);
        continue;
      }
      if (value->GetDataType() != kTypeChar || value->GetSubType() != kSubTypeNone ||
          value->GetCharacterSet() != kCharacterSetUnicode)
        return false;
      // A row's stored text is UTF-16 little-endian, as a slot keeps it:
      // its bytes are taken where they lie, at any address.
      const uint8_t* text = nullptr;
      int32_t units = 0;
      if (typeid(*value) == typeid(TCVLStaticRowValue)) {
        int32_t bytes = 0;
        text = value->GetRawBytes(bytes);
        units = bytes / 2;
      } else {
        text = reinterpret_cast<const uint8_t*>(value->GetRawUnicodeString(units));
      }
      if (text == nullptr || units < 0) return false;
      units = std::min(units, slot.Width);
      if (2 * units + kCountSize > slot.ColumnSize) return false;
      data[0] = 1;
      StoreLE<uint16_t>(data + 1, static_cast<uint16_t>(units));
      if (units > 0) std::memcpy(data + 1 + kCountSize, text, 2 * static_cast<size_t>(units));
      KeyBytes = std::max(KeyBytes, slot.Offset + 1 + kCountSize + 2 * units);
    }
    StoreLE<uint16_t>(Full + FKeySize, 1);
    StoreLE<int32_t>(Full + FKeySize + kRowCountSize, RowID);
    StoreLE<int32_t>(Full + FKeySize + kRowCountSize + 4, Number);
    return true;
  }

  /// The key bytes of the entry Full that are kept: every byte that is not
  /// zero and every byte a comparison reads (a slot's presence byte, a
  /// number, a text's count and characters). The bytes after them are
  /// zeros. A key the values compare keeps all of its bytes.
  int32_t UsedKeyBytes(const uint8_t* Full) const noexcept {
    if (!FTyped) return FKeySize;
    int32_t used = FKeySize;
    while (used >= 8 && LoadLE<uint64_t>(Full + used - 8) == 0) used -= 8;
    while (used > 0 && Full[used - 1] == 0) --used;
    for (const TSlot& slot : FSlots) {
      const uint8_t* data = Full + slot.Offset;
      int32_t end = slot.Offset + 1;
      if (data[0] != 0) {
        if (slot.Kind == TKind::Number)
          end += slot.Width;
        else
          end += 2 + StoredCount(data, slot.Width) * (slot.Kind == TKind::Text16 ? 2 : 1);
      }
      used = std::max(used, end);
    }
    return used;
  }

  // A gathered entry: the count of its key bytes kept (4 bytes), those key
  // bytes, then the row count, row ID and number as a page holds them.
  static uint32_t KeyBytes(const uint8_t* Entry) noexcept { return LoadLE<uint32_t>(Entry); }
  static const uint8_t* Key(const uint8_t* Entry) noexcept { return Entry + kLengthSize; }
  static size_t EntrySize(const uint8_t* Entry) noexcept {
    return kLengthSize + KeyBytes(Entry) + kRowCountSize + kIndexRowEntrySize;
  }
  static int32_t RowID(const uint8_t* Entry) noexcept {
    return LoadLE<int32_t>(Key(Entry) + KeyBytes(Entry) + kRowCountSize);
  }
  static int32_t Number(const uint8_t* Entry) noexcept {
    return LoadLE<int32_t>(Key(Entry) + KeyBytes(Entry) + kRowCountSize + 4);
  }

  /// The keys' order (row IDs not compared) of two gathered entries.
  int32_t CompareKeys(const uint8_t* A, const uint8_t* B) {
    if (!FTyped) {
      // Kept whole: the entry after the count is one as a page holds it.
      FLayoutA.Point(Key(A));
      FLayoutB.Point(Key(B));
      FKeyA.First();
      FKeyB.First();
      return FKeyA.Compare(FKeyB, 0, false);
    }
    // Every byte read lies within the kept ones.
    for (const TSlot& slot : FSlots) {
      const int32_t result = CompareSlot(slot, Key(A) + slot.Offset, Key(B) + slot.Offset);
      if (result != 0) return slot.Descending ? -result : result;
    }
    return 0;
  }

  TPrefix Prefix(const uint8_t* Entry) const noexcept {
    TPrefix prefix;
    if (!FTyped || FSlots.empty()) return prefix;
    const TSlot& slot = FSlots.front();
    const uint8_t* data = Key(Entry) + slot.Offset;
    if (data[0] != 0) {
      switch (slot.Kind) {
        case TKind::Number:
          prefix.High =
              static_cast<uint64_t>(TCVLIndexKey::StoredNumber(data + 1, slot.Width)) ^ (uint64_t{1} << 63);
          break;
        case TKind::Text8:
        case TKind::Text16: {
          const int32_t unit = slot.Kind == TKind::Text16 ? 2 : 1;
          const uint8_t* text = data + 3;
          int32_t count = StoredCount(data, slot.Width);
          while (count > 0 && Unit(text, count - 1, unit) == 0x20) --count;
          const int32_t perWord = 8 / unit;
          for (int32_t i = 0; i < 2 * perWord; ++i) {
            const uint64_t value = i < count ? Unit(text, i, unit) : 0;
            uint64_t& word = i < perWord ? prefix.High : prefix.Low;
            word = (word << (8 * unit)) | value;
          }
          break;
        }
      }
    }
    if (slot.Descending) {
      prefix.High = ~prefix.High;
      prefix.Low = ~prefix.Low;
    }
    return prefix;
  }

  /// The entries' order: the keys', then the row IDs'.
  int32_t Compare(const uint8_t* A, const uint8_t* B) {
    const int32_t result = CompareKeys(A, B);
    if (result != 0) return result;
    const int32_t a = RowID(A);
    const int32_t b = RowID(B);
    return a < b ? -1 : (b < a ? 1 : 0);
  }

 private:
  enum class TKind { Number, Text8, Text16 };
  struct TSlot {
    int32_t Offset = 0;
    TKind Kind = TKind::Number;
    int32_t Width = 0;  // a number's bytes, a text's column length
    int32_t Collation = 0;
    bool Descending = false;
    int32_t DataType = 0;
    int32_t ColumnSize = 0;  // the slot's bytes after its presence byte
    bool Direct = false;     // EncodeRow writes its values
  };

  // Code unit Index of a text of Unit-byte units (little-endian).
  static uint32_t Unit(const uint8_t* Text, int32_t Index, int32_t Unit) noexcept {
    return Unit == 2 ? LoadLE<uint16_t>(Text + 2 * Index) : Text[Index];
  }

  // The stored count of a text, within its column (the entries were
  // encoded here, cut to the column).
  static int32_t StoredCount(const uint8_t* Slot, int32_t Length) noexcept {
    return std::min<int32_t>(LoadLE<uint16_t>(Slot + 1), Length);
  }

  int32_t CompareSlot(const TSlot& Slot, const uint8_t* A, const uint8_t* B) {
    const bool nullA = A[0] == 0;
    const bool nullB = B[0] == 0;
    if (nullA || nullB) return nullA == nullB ? 0 : (nullA ? -1 : 1);
    switch (Slot.Kind) {
      case TKind::Number: {
        const int64_t a = TCVLIndexKey::StoredNumber(A + 1, Slot.Width);
        const int64_t b = TCVLIndexKey::StoredNumber(B + 1, Slot.Width);
        return a < b ? -1 : (b < a ? 1 : 0);
      }
      case TKind::Text8:
        return CompareStrings(Slot.Collation, A + 3, StoredCount(A, Slot.Width), B + 3,
                              StoredCount(B, Slot.Width), 0, false);
      case TKind::Text16: {
        // The characters of a slot need not lie at an even address.
        const int32_t countA = StoredCount(A, Slot.Width);
        const int32_t countB = StoredCount(B, Slot.Width);
        FTextA.resize(static_cast<size_t>(countA));
        FTextB.resize(static_cast<size_t>(countB));
        std::memcpy(FTextA.data(), A + 3, static_cast<size_t>(countA) * 2);
        std::memcpy(FTextB.data(), B + 3, static_cast<size_t>(countB) * 2);
        return CompareStrings(Slot.Collation, FTextA.data(), countA, FTextB.data(), countB, 0, false);
      }
    }
    return 0;
  }

  int32_t FKeySize;
  TEntryLayout FLayoutA;
  TEntryLayout FLayoutB;
  TCVLIndexKey FKeyA;
  TCVLIndexKey FKeyB;
  bool FTyped = false;
  std::vector<TSlot> FSlots;
  std::u16string FTextA;
  std::u16string FTextB;
};

// ---- Runs and levels ------------------------------------------------------------------------------

// Gathered entries one after the other; the bytes are not zeroed first.
// Once sorted, Order holds the offsets of its entries in their order: the
// entries stay where they were written.
struct TCVLIndexBulkBuilder::TRun {
  TRunBytes Bytes;
  size_t Room = 0;  // the bytes Bytes holds
  size_t Size = 0;
  int64_t Count = 0;
  bool Sorted = false;
  std::vector<uint32_t> Order;
};

// The entries gathered for the next page of one level of the tree.
struct TCVLIndexBulkBuilder::TLevel {
  std::vector<const uint8_t*> Keys;               // the key bytes of each key
  std::vector<int32_t> KeyRows;                   // its row entries
  std::vector<std::pair<int32_t, int32_t>> Rows;  // row ID, number
  int32_t Size = 0;                               // bytes of the keys and row entries
  int64_t Pages = 0;                              // pages written at this level
  const uint8_t* LastKey = nullptr;               // the level's last entry, also on
  int32_t LastRowID = 0;                          // a page written already
  TPrefix LastPrefix;                             // and its prefix
};

// ---- The builder ----------------------------------------------------------------------------------

TCVLIndexBulkBuilder::TCVLIndexBulkBuilder(TCVLIndexManager& Manager, int32_t IndexNumber, int64_t RunBytes,
                                           TCVLRunRooms* Rooms)
    : FManager(Manager),
      FIndexNumber(IndexNumber),
      FIndex((Manager.SetActiveIndexNumber(IndexNumber), Manager.GetActiveIndex())),
      FKeySize(IndexKeySize(FIndex, Manager.GetCharacterSet())),
      FEntrySize(FKeySize + kRowCountSize + kIndexRowEntrySize),
      FPageSize(Manager.GetIndexPageSize()),
      FRunBytes(static_cast<size_t>(std::max<int64_t>(RunBytes, FEntrySize + kLengthSize))),
      FRooms(Rooms),
      FOrder(std::make_unique<TOrder>(Manager, FIndex, FKeySize)),
      FFull(static_cast<size_t>(FEntrySize)) {
  if (!Supports(FIndex))
    throw EGeneralException(FormatString(u"The index %s cannot be built in bulk", {FIndex.GetName()}));
}

// Every room is kept for the next build: a full run's, and the room a
// first run grew to when it was the only one (the next build of a result
// of as many rows starts in it instead of growing a room again on memory
// that the heap may first have to fault in).
void TCVLIndexBulkBuilder::ReleaseRuns() noexcept {
  for (const std::unique_ptr<TRun>& run : FRuns)
    if (FRooms != nullptr) FRooms->Give(std::move(run->Bytes), run->Room);
  FRuns.clear();
  if (FRooms != nullptr) FRooms->KeepSortScratch(FRunBytes);
}

TCVLIndexBulkBuilder::~TCVLIndexBulkBuilder() {
  ReleaseRuns();
}

bool TCVLIndexBulkBuilder::Supports(const TCVLIndex& Index) {
  return Index.GetIndexType() == kIndexTypeOrdinary && !Index.GetUniqueKeys();
}

void TCVLIndexBulkBuilder::Add(const TCVLKeyValues& Values, int32_t Number) {
  uint8_t* full = FFull.data();
  std::memset(full, 0, FFull.size());
  FOrder->Encode(full, Values, Number);
  Keep(FOrder->UsedKeyBytes(full));
}

bool TCVLIndexBulkBuilder::AddRow(const TCVLValues& Row, const std::vector<int32_t>& Positions, int32_t RowID,
                                  int32_t Number) {
  uint8_t* full = FFull.data();
  std::memset(full, 0, FFull.size());
  int32_t keyBytes = 0;
  if (!FOrder->EncodeRow(full, Row, Positions, RowID, Number, keyBytes)) return false;
  Keep(keyBytes);
  return true;
}

void TCVLIndexBulkBuilder::Keep(int32_t KeyBytes) {
  // Encoded whole, then kept without the zeros that end its key: a text
  // key takes the bytes of its characters, not of its column's length.
  const uint8_t* full = FFull.data();
  const size_t size = static_cast<size_t>(kLengthSize + KeyBytes + FEntrySize - FKeySize);
  if (FRuns.empty() || (FRuns.back()->Count > 0 && FRuns.back()->Size + size > FRunBytes)) {
    if (!FRuns.empty()) SortRun(*FRuns.back());
    auto run = std::make_unique<TRun>();
    // A first run starts small: the keys of a few rows (a point query's
    // result, built at every execution) would have the heap grow by a
    // run's room and give it back each time. The runs after it take a
    // run's room at once; a first run takes the largest room an earlier
    // build left.
    if (FRooms != nullptr) {
      if (FRuns.empty()) {
        run->Bytes = FRooms->TakeLargest(run->Room);
      } else {
        run->Bytes = FRooms->Take(FRunBytes);
        run->Room = FRunBytes;
      }
    }
    if (run->Bytes == nullptr) {
      run->Room = FRuns.empty() ? std::min(FRunBytes, std::max(kFirstRunRoom, size)) : FRunBytes;
      run->Bytes = NewRunBytes(run->Room);
    }
    FRuns.push_back(std::move(run));
  }
  TRun& run = *FRuns.back();
  if (run.Size + size > run.Room) {
    // Twice the room while it is small, then a run's (a run that is full
    // starts the next): rooms doubled up to megabytes, each freed as the
    // next is taken, left the heap holding their pages at the build's peak
    // (2.5 MB more for 100,000 rows of v).
    const size_t room =
        run.Room >= kGrownRunRoom ? FRunBytes : std::min(FRunBytes, std::max(run.Room * 2, run.Size + size));
    TRunBytes bytes = RunBytesFor(room);
    std::memcpy(bytes.get(), run.Bytes.get(), run.Size);
    run.Bytes = std::move(bytes);
    run.Room = room;
  }
  uint8_t* entry = run.Bytes.get() + run.Size;
  StoreLE<uint32_t>(entry, static_cast<uint32_t>(KeyBytes));
  std::memcpy(entry + kLengthSize, full, static_cast<size_t>(KeyBytes));
  std::memcpy(entry + kLengthSize + KeyBytes, full + FKeySize, static_cast<size_t>(FEntrySize - FKeySize));
  run.Size += size;
  ++run.Count;
  ++FCount;
  FBytes += static_cast<int64_t>(size);
}

namespace {

// The byte Index (0 the lowest of Low, 15 the highest of High) of a prefix.
template <typename TPrefixType>
uint32_t PrefixByte(const TPrefixType& Prefix, int32_t Index) noexcept {
  const uint64_t word = Index < 8 ? Prefix.Low : Prefix.High;
  return static_cast<uint32_t>(word >> (8 * (Index % 8))) & 0xFF;
}

// Sorts Items by their prefixes, a byte at a time from the lowest (a
// counting sort, stable; a byte that every item has alike is skipped: a
// text's high bytes, a number's sign), then each range of equal prefixes by
// Less. The order is that of a comparison sort whose items compare their
// prefixes first and Less for equal ones, without its mispredicted
// branches.
// Scratch holds the items between the passes (its size is set here). Items
// already in that order (keys added in their order: a result whose rows
// come in the order of its index) are left as they are.
template <typename TItem, typename TLess>
void SortByPrefix(std::vector<TItem>& Items, std::vector<TItem>& Scratch, const TLess& Less) {
  const size_t count = Items.size();
  bool ordered = true;
  for (size_t i = 1; i < count && ordered; ++i) {
    const TItem& before = Items[i - 1];
    const TItem& item = Items[i];
    ordered = before.Prefix == item.Prefix ? !Less(item, before) : before.Prefix < item.Prefix;
  }
  if (ordered) return;
  constexpr int32_t kBytes = 16;
  std::vector<std::array<uint32_t, 256>> counts(kBytes);
  for (const TItem& item : Items)
    for (int32_t b = 0; b < kBytes; ++b) ++counts[static_cast<size_t>(b)][PrefixByte(item.Prefix, b)];
  TItem* from = Items.data();
  TItem* to = nullptr;
  for (int32_t b = 0; b < kBytes && count > 1; ++b) {
    std::array<uint32_t, 256>& bucket = counts[static_cast<size_t>(b)];
    if (bucket[PrefixByte(from[0].Prefix, b)] == count) continue;
    if (to == nullptr) {
      Scratch.resize(count);
      to = Scratch.data();
    }
    uint32_t next = 0;
    for (uint32_t& slot : bucket) {
      const uint32_t here = slot;
      slot = next;
      next += here;
    }
    for (size_t i = 0; i < count; ++i) to[bucket[PrefixByte(from[i].Prefix, b)]++] = from[i];
    std::swap(from, to);
  }
  if (from != Items.data()) std::copy(from, from + count, Items.data());
  for (size_t first = 0; first < count;) {
    size_t last = first + 1;
    while (last < count && Items[last].Prefix == Items[first].Prefix) ++last;
    if (last - first > 1)
      std::sort(Items.begin() + static_cast<std::ptrdiff_t>(first),
                Items.begin() + static_cast<std::ptrdiff_t>(last), Less);
    first = last;
  }
}

}  // namespace

void TCVLIndexBulkBuilder::SortRun(TRun& Run) {
  if (Run.Sorted) return;
  Run.Sorted = true;
  if (Run.Count <= 1) {
    Run.Order.assign(static_cast<size_t>(Run.Count), 0);
    return;
  }
  const uint8_t* base = Run.Bytes.get();
  // The items and the sort's scratch are those of the last run sorted, or
  // of the last build (kept with the rooms): their memory is taken once.
  std::vector<TCVLSortItem>& order = FRooms != nullptr ? FRooms->FSortItems : FSortItems;
  std::vector<TCVLSortItem>& scratch = FRooms != nullptr ? FRooms->FSortScratch : FSortScratch;
  order.resize(static_cast<size_t>(Run.Count));
  size_t at = 0;
  for (TCVLSortItem& item : order) {
    item = {FOrder->Prefix(base + at), static_cast<uint32_t>(at)};
    at += TOrder::EntrySize(base + at);
  }
  SortByPrefix(order, scratch, [&](const TCVLSortItem& A, const TCVLSortItem& B) {
    return FOrder->Compare(base + A.Offset, base + B.Offset) < 0;
  });
  // The entries stay where they are: the merge reads them through their
  // offsets (copied into their order, a run's bytes more were at the
  // build's peak, and the copy took as long as the sort).
  Run.Order.resize(order.size());
  for (size_t i = 0; i < order.size(); ++i) Run.Order[i] = order[i].Offset;
}

void TCVLIndexBulkBuilder::Merge(const std::function<void(const uint8_t*, const TPrefix&)>& Visit) {
  for (const std::unique_ptr<TRun>& run : FRuns) SortRun(*run);
  // The entries of a run are read in their order, which is not the order
  // they lie in: each is asked for well before it is read, so that the
  // reads from memory overlap instead of waiting one after the other.
  const auto prefetch = [](const TRun& Run, size_t Position) {
    if (Position >= Run.Order.size()) return;
    // An entry's key may go on over the next cache line.
    const uint8_t* entry = Run.Bytes.get() + Run.Order[Position];
    __builtin_prefetch(entry);
    __builtin_prefetch(entry + 64);
  };
  if (FRuns.size() == 1) {
    const TRun& run = *FRuns.front();
    for (size_t i = 0; i < kPrefetchAhead; ++i) prefetch(run, i);
    for (size_t i = 0; i < run.Order.size(); ++i) {
      prefetch(run, i + kPrefetchAhead);
      const uint8_t* entry = run.Bytes.get() + run.Order[i];
      Visit(entry, FOrder->Prefix(entry));
    }
    return;
  }
  // A heap of the runs by their next entry; ties go to the earlier run.
  struct TCursor {
    const uint8_t* At;
    size_t Next;  // the position in the run's order after At's
    size_t Run;
    TPrefix Prefix;
  };
  std::vector<TCursor> heap;
  for (size_t r = 0; r < FRuns.size(); ++r) {
    const TRun& run = *FRuns[r];
    if (run.Order.empty()) continue;
    for (size_t i = 0; i < kPrefetchAhead; ++i) prefetch(run, i);
    const uint8_t* first = run.Bytes.get() + run.Order.front();
    heap.push_back({first, 1, r, FOrder->Prefix(first)});
  }
  const auto after = [&](const TCursor& A, const TCursor& B) {
    if (!(A.Prefix == B.Prefix)) return B.Prefix < A.Prefix;
    const int32_t result = FOrder->Compare(A.At, B.At);
    return result != 0 ? result > 0 : A.Run > B.Run;
  };
  std::make_heap(heap.begin(), heap.end(), after);
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), after);
    TCursor& next = heap.back();
    Visit(next.At, next.Prefix);
    const TRun& run = *FRuns[next.Run];
    if (next.Next == run.Order.size()) {
      heap.pop_back();
    } else {
      prefetch(run, next.Next + kPrefetchAhead);
      next.At = run.Bytes.get() + run.Order[next.Next++];
      next.Prefix = FOrder->Prefix(next.At);
      std::push_heap(heap.begin(), heap.end(), after);
    }
  }
}

void TCVLIndexBulkBuilder::AddToLevel(size_t Depth, const uint8_t* Entry, const TPrefix& Prefix,
                                      int32_t RowID, int32_t Number) {
  if (Depth == FLevels.size()) {
    if (Depth >= static_cast<size_t>(TCVLIndexManager::kMaxDepth))
      FManager.PageCorruptError(FormatString(u"The index %s is too deep", {FIndex.GetName()}));
    FLevels.emplace_back();
    // The lists an earlier build's level of this depth grew.
    if (FRooms != nullptr && Depth < FRooms->FLevelLists.size()) {
      TCVLRunRooms::TLevelLists& kept = FRooms->FLevelLists[Depth];
      FLevels.back().Keys.swap(kept.Keys);
      FLevels.back().KeyRows.swap(kept.KeyRows);
      FLevels.back().Rows.swap(kept.Rows);
    }
  }
  const int32_t header = Depth == 0 ? kLeafHeaderSize : kInnerHeaderSize;
  const int32_t keyBytes = FKeySize + kRowCountSize;
  bool same = false;
  {
    TLevel& level = FLevels[Depth];
    same = level.LastKey != nullptr && level.LastPrefix == Prefix &&
           FOrder->CompareKeys(level.LastKey, Entry) == 0;
    if (same && Depth == 0 && level.LastRowID == RowID)
      FManager.PageCorruptError(FormatString(u"The index %s contains duplicate keys", {FIndex.GetName()}));
    const int32_t needed = same && !level.Keys.empty() ? kIndexRowEntrySize : keyBytes + kIndexRowEntrySize;
    if (!level.Keys.empty() && header + level.Size + needed > FPageSize) WritePage(Depth, false);
  }
  TLevel& level = FLevels[Depth];
  if (level.Keys.empty() || !same) {
    level.Keys.push_back(Entry);
    level.KeyRows.push_back(0);
    level.Size += keyBytes;
  }
  ++level.KeyRows.back();
  level.Rows.emplace_back(RowID, Number);
  level.Size += kIndexRowEntrySize;
  level.LastKey = Entry;
  level.LastPrefix = Prefix;
  level.LastRowID = RowID;
}

void TCVLIndexBulkBuilder::WritePage(size_t Depth, bool Root) {
  const bool leaf = Depth == 0;
  int32_t type = kIndexPageInternal;
  if (leaf)
    type = Root ? kIndexPageRootExternal : kIndexPageExternal;
  else if (Root)
    type = kIndexPageRoot;
  FManager.SetActiveIndexNumber(FIndexNumber);
  TCVLIndexPage* page = FManager.GetNextFreePage(type);
  const uint8_t* firstKey = nullptr;
  int32_t firstRowID = 0;
  int32_t number = 0;
  {
    TLevel& level = FLevels[Depth];
    uint8_t* memory = page->Memory();
    const int32_t keyBytes = FKeySize + kRowCountSize;
    int32_t at = page->GetHeaderSize();
    for (size_t k = 0; k < level.Keys.size(); ++k, at += keyBytes) {
      const uint32_t kept = TOrder::KeyBytes(level.Keys[k]);
      std::memcpy(memory + at, TOrder::Key(level.Keys[k]), kept);
      std::memset(memory + at + kept, 0, static_cast<size_t>(FKeySize) - kept);
      StoreLE<uint16_t>(memory + at + FKeySize, static_cast<uint16_t>(level.KeyRows[k]));
    }
    for (const auto& [rowID, rowNumber] : level.Rows) {
      StoreLE<int32_t>(memory + at, rowID);
      StoreLE<int32_t>(memory + at + 4, rowNumber);
      at += kIndexRowEntrySize;
    }
    page->SetKeyCount(static_cast<int32_t>(level.Keys.size()));
    number = page->GetNumber();
    if (leaf && !Root) page->SetPriorNumber(FPriorLeaf);
    if (leaf)
      FLeafEntries += static_cast<int64_t>(level.Rows.size());
    else if (!Root)
      FInternalEntries += static_cast<int64_t>(level.Rows.size());
    firstKey = level.Keys.front();
    firstRowID = level.Rows.front().first;
    level.Keys.clear();
    level.KeyRows.clear();
    level.Rows.clear();
    level.Size = 0;
    ++level.Pages;
  }
  FManager.PutPage(page);
  if (leaf) {
    if (FPriorLeaf != 0) {
      TCVLIndexPage* prior = FManager.GetPage(FPriorLeaf);
      prior->SetNextNumber(number);
      FManager.PutPage(prior);
    }
    FPriorLeaf = number;
  }
  if (Root)
    FManager.SetRootNumber(number);
  else
    AddToLevel(Depth + 1, firstKey, FOrder->Prefix(firstKey), firstRowID, number);
  // No page is in use here: the pages made so far may be written out.
  if (FWritePages && FManager.GetWriteBufferCount() >= FManager.GetMaxBufferCount()) {
    FWritePages();
    FManager.SetActiveIndexNumber(FIndexNumber);
  }
}

// The levels' lists go to FRooms emptied, with the room they grew to: the
// next build of a result of as many rows fills them without growing them
// on fresh memory again.
void TCVLIndexBulkBuilder::KeepLevelLists() noexcept {
  if (FRooms == nullptr) return;
  std::vector<TCVLRunRooms::TLevelLists>& kept = FRooms->FLevelLists;
  if (kept.size() < FLevels.size()) {
    try {
      kept.resize(FLevels.size());
    } catch (const std::bad_alloc&) {
      return;
    }
  }
  for (size_t depth = 0; depth < FLevels.size(); ++depth) {
    TLevel& level = FLevels[depth];
    level.Keys.clear();
    level.KeyRows.clear();
    level.Rows.clear();
    kept[depth].Keys.swap(level.Keys);
    kept[depth].KeyRows.swap(level.KeyRows);
    kept[depth].Rows.swap(level.Rows);
  }
}

void TCVLIndexBulkBuilder::Finish() {
  // A level that wrote no page yet holds the last level's entries: the root.
  for (size_t depth = 0; depth < FLevels.size(); ++depth) {
    if (FLevels[depth].Keys.empty()) continue;
    WritePage(depth, FLevels[depth].Pages == 0);
  }
}

void TCVLIndexBulkBuilder::Build(const std::function<void()>& WritePages) {
  FManager.SetActiveIndexNumber(FIndexNumber);
  if (FManager.GetRootNumber() != 0)
    throw EGeneralException(
        FormatString(u"The index %s must be empty to be built in bulk", {FIndex.GetName()}));
  FWritePages = WritePages;
  FLevels.clear();
  FLevels.reserve(static_cast<size_t>(TCVLIndexManager::kMaxDepth));
  FPriorLeaf = 0;
  FLeafEntries = 0;
  FInternalEntries = 0;
  if (FCount > 0) {
    Merge([&](const uint8_t* Entry, const TPrefix& Prefix) {
      AddToLevel(0, Entry, Prefix, FOrder->RowID(Entry), FOrder->Number(Entry));
    });
    Finish();
  }
  FManager.SetActiveIndexNumber(FIndexNumber);
  FManager.SetExternalKeys(TCVLIndexManager::AddCount(FManager.GetExternalKeys(), FLeafEntries));
  FManager.SetInternalKeys(TCVLIndexManager::AddCount(FManager.GetInternalKeys(), FInternalEntries));
  KeepLevelLists();
  FLevels.clear();
  ReleaseRuns();
  FCount = 0;
  FBytes = 0;
  FWritePages = nullptr;
}

}  // namespace cvl
