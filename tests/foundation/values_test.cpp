/*
 * Exercises the value lists through their public calls: plain TCVLValues, which own their values,
 * and TCVLKeyValues, which refer to the values of another list. The small classes and builders at
 * the top supply values that report when they are freed and how they were compared, so the tests
 * can observe ownership and argument passing as well as results. Lists are filled with raw
 * pointers from the builders, while keys are sized first and then filled by Assign. The later
 * tests write lists to a memory stream, rewind it and load it again, or feed it damaged bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/cvlerror.h"
#include "foundation/cvlstream.h"
#include "foundation/cvltype.h"
#include "foundation/cvlvalue.h"
#include "foundation/cvlvalues.h"
#include "support/cvltest.h"
#include "value_support.h"

namespace cvl {
namespace {

using test::SetStreamBytes;
using test::StreamBytes;
constexpr int32_t kUnicode = kCharacterSetUnicode;

/// A contained value that counts its destruction and records the arguments
/// of the comparisons it makes.
class SpyValue : public TCVLContainedValue {
 public:
  // The counter is optional and is only borrowed, so it must outlive the value. That is why the
  // tests declare their counter before the list that will free the values.
  explicit SpyValue(int* freed = nullptr) : TCVLContainedValue(kUnicode), FFreed(freed) {}
  ~SpyValue() override {
    if (FFreed != nullptr) ++*FFreed;
  }
  // Records what the list passed in and then leaves the result to the base class, so spying
  // doesn't alter any ordering. Only the value on the left side of a comparison records anything.
  int32_t Compare(const TCVLValue& ValueToCompare, int32_t PartialLength, bool CaseInsensitive,
                  int32_t CompareCollation) const override {
    lastPartial = PartialLength;
    lastCaseInsensitive = CaseInsensitive;
    lastCollation = CompareCollation;
    return TCVLContainedValue::Compare(ValueToCompare, PartialLength, CaseInsensitive, CompareCollation);
  }
  // Mutable because Compare is const. The starting values -1 are never passed by these tests, so a
  // comparison that did not happen can't look like one made with 0.
  mutable int32_t lastPartial = -1;
  mutable bool lastCaseInsensitive = false;
  mutable int32_t lastCollation = -1;

 private:
  int* FFreed;
};

// Returns a raw pointer that the caller must hand over: an owning list takes it through Add or
// Insert, and a lone probe goes into a unique_ptr.
SpyValue* IntValue(int32_t value, int* freed = nullptr) {
  auto* result = new SpyValue(freed);
  result->SetDataType(kTypeInteger);
  result->SetAsInteger(value);
  return result;
}

SpyValue* TextValue(const std::u16string& text, int32_t collation = 0) {
  auto* result = new SpyValue();
  result->SetDataType(kTypeChar);
  result->SetLength(10);
  result->SetCollation(collation);
  result->SetAsString(text);
  return result;
}

// Reads only the positions below the count and dereferences each one, so every slot in use must
// hold a value.
std::vector<int32_t> Integers(const TCVLValues& list) {
  std::vector<int32_t> result;
  for (int32_t i = 0; i < list.GetCount(); ++i) result.push_back(list.GetItem(i)->GetAsInteger());
  return result;
}

/// A key over columns whose collations and directions the test gives.
class TestKey : public TCVLKeyValues {
 public:
  // One entry per column is needed in both vectors, since the getters use at() and throw for a
  // column beyond them. The key itself owns nothing: values it was assigned must stay alive for as
  // long as they are reached through it.
  TestKey(std::vector<int32_t> collations, std::vector<bool> descending)
      : TCVLKeyValues(kUnicode), FCollations(std::move(collations)), FDescending(std::move(descending)) {}
  int32_t GetColumnCollation(int32_t Index) const override {
    return FCollations.at(static_cast<size_t>(Index));
  }
  bool GetColumnDescending(int32_t Index) const override {
    return FDescending.at(static_cast<size_t>(Index));
  }
  int32_t GetRowID() const override { return FRowID; }
  void SetRowID(int32_t Value) override { FRowID = Value; }

 private:
  std::vector<int32_t> FCollations;
  std::vector<bool> FDescending;
  int32_t FRowID = 0;
};

/// An owning list that creates Integer values when it loads into empty slots.
class IntegerList : public TCVLValues {
 public:
  explicit IntegerList(int* freed = nullptr) : TCVLValues(kUnicode), FFreed(freed) {}
  // Values made here share the list's counter with those added by hand, so a test sees the freeing
  // of both kinds in one number. The position is ignored because every slot gets the same type.
  std::unique_ptr<TCVLValue> CreateValueObject(int32_t) override {
    auto value = std::make_unique<SpyValue>(FFreed);
    value->SetDataType(kTypeInteger);
    return value;
  }

 private:
  int* FFreed;
};

TEST(TCVLValuesTest, SlotsGrowAndShrinkInStepsOfEight) {
  int freed = 0;
  TCVLValues list(kUnicode);
  EXPECT_TRUE(list.GetOwnsValues());
  EXPECT_EQ(list.GetCapacity(), 0);
  list.Add(IntValue(0, &freed));
  EXPECT_EQ(list.GetCapacity(), 8);
  EXPECT_EQ(list.GetItems().size(), 8u);
  // Adds values 1 to 8. The ninth value overall no longer fits in eight slots, so the capacity
  // goes to 16.
  for (int32_t i = 1; i < 9; ++i) list.Add(IntValue(i, &freed));
  EXPECT_EQ(list.GetCapacity(), 16);
  list.Add(IntValue(9, &freed));

  // Shrinking below the count frees the values cut off.
  list.SetCapacity(5);
  EXPECT_EQ(list.GetCapacity(), 8);
  EXPECT_EQ(list.GetCount(), 8);
  EXPECT_EQ(freed, 2);
  EXPECT_EQ(Integers(list), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));

  // A request that rounds to the present capacity changes nothing.
  list.SetCapacity(3);
  EXPECT_EQ(list.GetCapacity(), 8);
  EXPECT_EQ(list.GetCount(), 8);
  EXPECT_EQ(freed, 2);

  EXPECT_THROW(list.SetCapacity(-1), EGeneralException);
  // The capacity is 8 here, so a count of 9 is refused rather than growing the list. This is why
  // the keys below call SetCapacity before SetCount.
  EXPECT_THROW(list.SetCount(9), EGeneralException);
  EXPECT_THROW(list.SetCount(-1), EGeneralException);
}

TEST(TCVLValuesTest, InsertDeleteAndDeleteAllMoveSlotsWithoutFreeing) {
  int freed = 0;
  TCVLValues list(kUnicode);
  list.Add(IntValue(1, &freed));
  list.Add(IntValue(3, &freed));
  list.Insert(1, IntValue(2, &freed));
  list.Insert(0, IntValue(0, &freed));
  // The index equals the count, which is allowed and appends.
  list.Insert(4, IntValue(4, &freed));
  EXPECT_EQ(Integers(list), (std::vector<int32_t>{0, 1, 2, 3, 4}));

  // Delete only closes the gap and gives up the pointer, so the test must take ownership first or
  // the value would leak.
  std::unique_ptr<TCVLValue> removed(list.GetItem(1));
  list.Delete(1);
  EXPECT_EQ(Integers(list), (std::vector<int32_t>{0, 2, 3, 4}));
  // The slot vacated by the move must be emptied. If it still pointed at value 4, that value would
  // sit in two slots and be freed twice.
  EXPECT_EQ(list.GetItems()[4], nullptr);
  EXPECT_EQ(freed, 0);
  removed.reset();
  EXPECT_EQ(freed, 1);

  // With four values left, 4 is the first index past the end for Delete and GetItem, yet still
  // valid for Insert, which refuses only from 5 on.
  for (int32_t bad : {-1, 4}) {
    EXPECT_THROW(list.Delete(bad), EGeneralException) << bad;
    EXPECT_THROW(list.GetItem(bad), EGeneralException) << bad;
  }
  EXPECT_THROW(list.Insert(5, nullptr), EGeneralException);
  EXPECT_THROW(list.Insert(-1, nullptr), EGeneralException);

  // Takes over all four remaining values before DeleteAll forgets them. The counter therefore
  // stays at 1 until the vector is cleared and then reaches 5.
  std::vector<std::unique_ptr<TCVLValue>> dropped;
  for (int32_t i = 0; i < list.GetCount(); ++i) dropped.emplace_back(list.GetItem(i));
  list.DeleteAll();
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(freed, 1);
  list.Delete(0);  // nothing on an empty list
  dropped.clear();
  EXPECT_EQ(freed, 5);
}

TEST(TCVLValuesTest, ValuesLeftAboveALoweredCountAreFreedOnce) {
  int freed = 0;
  {
    TCVLValues list(kUnicode);
    list.Add(IntValue(1, &freed));
    list.Add(IntValue(2, &freed));
    // Lowering the count frees nothing: 1 and 2 stay in their slots. The next Add frees 1 as it
    // reuses slot 0, and the list's destructor frees 3 together with 2, which still lies above the
    // count. That gives 3 in total.
    list.SetCount(0);
    list.Add(IntValue(3, &freed));  // takes the slot of 1
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(Integers(list), (std::vector<int32_t>{3}));
  }
  EXPECT_EQ(freed, 3);
}

TEST(TCVLValuesTest, ClearMakesEveryValueNull) {
  TCVLValues list(kUnicode);
  list.Add(IntValue(1));
  list.Add(TextValue(u"abc"));
  list.Clear();
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_TRUE(list.GetItem(0)->GetNull());
  EXPECT_TRUE(list.GetItem(1)->GetNull());
}

TEST(TCVLValuesTest, AssignCopiesValuesOrReferences) {
  TCVLValues source(kUnicode);
  source.Add(IntValue(7));
  source.Add(IntValue(8));
  source.Add(IntValue(9));

  // An owning list assigns the common positions and keeps its count.
  TCVLValues owner(kUnicode);
  owner.Add(IntValue(0));
  owner.Add(IntValue(0));
  owner.Assign(source);
  EXPECT_EQ(Integers(owner), (std::vector<int32_t>{7, 8}));
  // Equal contents at different addresses show that the owning list copied the values instead of
  // sharing them, which would end in a double free.
  EXPECT_NE(owner.GetItem(0), source.GetItem(0));

  // A key list of the same count refers to the source's values.
  TestKey key({0, 0, 0}, {false, false, false});
  key.SetCount(0);
  key.SetCapacity(3);
  key.SetCount(3);
  key.SetRowID(5);
  key.Assign(source);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(key.GetItem(i), source.GetItem(i));
  EXPECT_EQ(key.GetRowID(), 5);  // a plain list brings no row ID

  // Key to key: the row ID comes along; a shorter key keeps no stray slots.
  TestKey other({0}, {false});
  other.SetCapacity(1);
  other.SetCount(1);
  key.SetRowID(42);
  other.Assign(key);
  EXPECT_EQ(other.GetRowID(), 42);
  EXPECT_EQ(other.GetItem(0), source.GetItem(0));
  // The source key has three references but only position 0 is in use here. Capacity is rounded
  // up, so slot 1 exists and can be checked for a leftover pointer.
  EXPECT_EQ(other.GetItems()[1], nullptr);
}

TEST(TCVLValuesTest, CompareUsesEachTextValuesCollationAndPartialLengthOnlyAtTheLastPosition) {
  TCVLValues left(kUnicode);
  left.Add(IntValue(1));
  auto* text = TextValue(u"abc", 7);
  left.Add(text);
  TCVLValues right(kUnicode);
  right.Add(IntValue(1));
  right.Add(TextValue(u"abd"));

  EXPECT_EQ(left.Compare(right, 0, false), -1);
  EXPECT_EQ(text->lastCollation, 7);
  // Partial length 2 reduces "abc" and "abd" to "ab", so the lists that differed above now compare
  // equal.
  EXPECT_EQ(left.Compare(right, 2, true), 0);
  EXPECT_EQ(text->lastPartial, 2);
  EXPECT_TRUE(text->lastCaseInsensitive);
  EXPECT_EQ(right.Compare(left, 0, false), 1);

  // Against a shorter list the text is no longer at the other's last
  // position: whole texts compare, and the common positions decide.
  TCVLValues shorter(kUnicode);
  shorter.Add(IntValue(1));
  // The extra text in the longer list doesn't count: position 0 is equal on both sides, so the
  // result is 0 despite different counts.
  EXPECT_EQ(left.Compare(shorter, 2, false), 0);
  TCVLValues longer(kUnicode);
  longer.Add(TextValue(u"abd"));
  longer.Add(IntValue(1));
  TCVLValues first(kUnicode);
  auto* firstText = TextValue(u"abc");
  first.Add(firstText);
  // With partial length 2 the texts would be equal. The result -1 and the recorded 0 show that
  // whole texts were compared, because the text is not at the last position of the other list.
  EXPECT_EQ(first.Compare(longer, 2, false), -1);
  EXPECT_EQ(firstText->lastPartial, 0);

  // Non-text values compare case-sensitively under collation 0.
  auto* number = static_cast<SpyValue*>(left.GetItem(0));
  left.GetItem(0)->SetAsInteger(2);
  // The first position now decides with 2 against 1, so the text is not needed. The case flag
  // passed as true must arrive at the number as false.
  EXPECT_EQ(left.Compare(right, 2, true), 1);
  EXPECT_EQ(number->lastPartial, 0);
  EXPECT_FALSE(number->lastCaseInsensitive);
  EXPECT_EQ(number->lastCollation, 0);
}

TEST(TCVLKeyValuesTest, CompareUsesColumnCollationAndDirection) {
  TestKey five({11, 0}, {false, true});
  five.SetCapacity(2);
  five.SetCount(2);
  TestKey three({11, 0}, {false, true});
  three.SetCapacity(2);
  three.SetCount(2);
  TCVLValues fiveSource(kUnicode);
  fiveSource.Add(TextValue(u"abc"));
  fiveSource.Add(IntValue(5));
  TCVLValues threeSource(kUnicode);
  threeSource.Add(TextValue(u"abc"));
  threeSource.Add(IntValue(3));
  five.Assign(fiveSource);
  three.Assign(threeSource);
  // The cast is valid because the key refers to the very objects TextValue created, not to copies
  // of another type.
  auto* text = static_cast<SpyValue*>(five.GetItem(0));

  // The descending Integer column turns 5 against 3 around.
  EXPECT_EQ(five.Compare(three, 0, false), -1);
  EXPECT_EQ(three.Compare(five, 0, false), 1);
  EXPECT_EQ(text->lastCollation, 11);
  EXPECT_EQ(text->lastPartial, 0);
  // Writes through the key into the value held by fiveSource, which makes both keys equal.
  five.GetItem(1)->SetAsInteger(3);
  EXPECT_EQ(five.Compare(three, 0, false), 0);

  // PartialLength reaches the text only when it is the other key's last.
  TestKey prefix({11}, {false});
  prefix.SetCapacity(1);
  prefix.SetCount(1);
  TCVLValues prefixSource(kUnicode);
  prefixSource.Add(TextValue(u"ab"));
  prefix.Assign(prefixSource);
  EXPECT_EQ(five.Compare(prefix, 2, false), 0);
  EXPECT_EQ(text->lastPartial, 2);

  TestKey empty({}, {});
  // An empty key on either side gives -1, even against itself. Here -1 is no ordering, and
  // swapping the operands does not change the sign.
  EXPECT_EQ(empty.Compare(five, 0, false), -1);
  EXPECT_EQ(five.Compare(empty, 0, false), -1);
  EXPECT_EQ(empty.Compare(empty, 0, false), -1);
}

TEST(TCVLValuesTest, FindValuePositions) {
  TCVLValues list(kUnicode);
  std::unique_ptr<TCVLValue> probe(IntValue(0));
  // Starts at a value no search can return, so the 0 expected below must have been written by
  // FindValue.
  int32_t index = -5;
  EXPECT_EQ(list.FindValue(*probe, 0, index), 1);
  EXPECT_EQ(index, 0);

  for (int32_t v : {1, 3, 5, 7}) list.Add(IntValue(v));
  struct Case {
    int32_t value, result, index;
  };
  // The index is where the value is or would be inserted, and the result is that of the last
  // comparison made, list value against probe. The pairs fit a halving search that takes the lower
  // middle: probe 2 meets 3 (1), then 1 (-1), and ends with -1 at index 1, although the value
  // there is larger. So only 0 is a dependable answer: the value was found.
  for (const Case& c : {Case{4, 1, 2}, Case{5, 0, 2}, Case{9, -1, 4}, Case{0, 1, 0}, Case{1, 0, 0},
                        Case{7, 0, 3}, Case{6, 1, 3}, Case{2, -1, 1}}) {
    probe->SetAsInteger(c.value);
    EXPECT_EQ(list.FindValue(*probe, 0, index), c.result) << c.value;
    EXPECT_EQ(index, c.index) << c.value;
  }
}

TEST(TCVLValuesTest, SortOrdersValuesAscending) {
  TCVLValues texts(kUnicode);
  for (const char16_t* s : {u"b", u"A", u"a"}) texts.Add(TextValue(s));
  texts.Sort(0);
  std::vector<std::u16string> sorted;
  for (int32_t i = 0; i < texts.GetCount(); ++i) sorted.push_back(texts.GetItem(i)->GetAsString());
  EXPECT_EQ(sorted, (std::vector<std::u16string>{u"A", u"a", u"b"}));

  // Many values with duplicates and runs: a sorted permutation.
  std::mt19937 random(12345);
  for (int32_t size : {0, 1, 2, 3, 17, 500}) {
    TCVLValues list(kUnicode);
    std::vector<int32_t> expected;
    for (int32_t i = 0; i < size; ++i) {
      // Every seventh value is a 5, which guarantees duplicates in the larger lists. The others
      // range from 0 to 49, and the fixed seed repeats the same lists on each run.
      const int32_t v = (i % 7 == 0) ? 5 : static_cast<int32_t>(random() % 50);
      expected.push_back(v);
      list.Add(IntValue(v));
    }
    list.Sort(0);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Integers(list), expected) << size;
  }
}

/// A value that claims to be below every value, itself included.
class AlwaysBelow : public TCVLContainedValue {
 public:
  explicit AlwaysBelow(int32_t tag) : TCVLContainedValue(kUnicode) {
    SetDataType(kTypeInteger);
    SetAsInteger(tag);
  }
  // Even a pivot compared with itself is "below", so a sorting scan that relies on meeting an
  // equal or larger value to stop would run off the list.
  int32_t Compare(const TCVLValue&, int32_t, bool, int32_t) const override { return -1; }
};

/// A value whose comparisons contradict each other.
class Erratic : public TCVLContainedValue {
 public:
  Erratic(int32_t tag, std::mt19937* random) : TCVLContainedValue(kUnicode), FRandom(random) {
    SetDataType(kTypeInteger);
    SetAsInteger(tag);
  }
  int32_t Compare(const TCVLValue&, int32_t, bool, int32_t) const override {
    // Maps the generator's output to -1, 0 or 1. The cast comes before the subtraction because the
    // generator's type is unsigned, where 0 - 1 would wrap around.
    return static_cast<int32_t>((*FRandom)() % 3) - 1;
  }

 private:
  std::mt19937* FRandom;
};

TEST(TCVLValuesTest, SortStaysInsideTheListWhenComparisonsAreInconsistent) {
  std::mt19937 random(7);
  for (int round = 0; round < 2; ++round) {
    TCVLValues list(kUnicode);
    std::vector<int32_t> tags;
    for (int32_t i = 0; i < 40; ++i) {
      tags.push_back(i);
      if (round == 0) {
        list.Add(new AlwaysBelow(i));
      } else {
        list.Add(new Erratic(i, &random));
      }
    }
    list.Sort(0);
    // No order can be expected, so the tags are sorted here and compared as a set of 40. A lost or
    // doubled pointer would show up as a missing or repeated tag.
    std::vector<int32_t> after = Integers(list);
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, tags) << round;
  }
}

TEST(TCVLValuesTest, EmptySlotsInUseAreRefused) {
  TCVLValues list(kUnicode);
  list.Add(IntValue(1));
  // Adding null still raises the count, so slot 1 is in use but empty.
  list.Add(nullptr);
  TCVLValues other(kUnicode);
  other.Add(IntValue(1));
  other.Add(IntValue(2));
  // The probe 2 is larger than the 1 in slot 0, so the search can't settle its position without
  // the empty slot 1.
  std::unique_ptr<TCVLValue> probe(IntValue(2));
  int32_t index = 0;
  TCVLMemoryStream stream(kUnicode);
  EXPECT_THROW(list.Compare(other, 0, false), EGeneralException);
  EXPECT_THROW(other.Compare(list, 0, false), EGeneralException);
  EXPECT_THROW(list.Sort(0), EGeneralException);
  EXPECT_THROW(list.FindValue(*probe, 0, index), EGeneralException);
  EXPECT_THROW(list.Save(stream), EGeneralException);
  // Save must refuse before it writes anything, even the count; otherwise the stream would hold
  // the start of a list that can't be loaded.
  EXPECT_EQ(stream.GetSize(), 0);
  list.Clear();  // nothing to make null in an empty slot
  EXPECT_TRUE(list.GetItem(0)->GetNull());
}

TEST(TCVLValuesTest, SavedBytesOfListsAndKeys) {
  TCVLValues list(kUnicode);
  list.Add(IntValue(1));
  list.Add(IntValue(0));
  list.GetItem(1)->SetAsNull(true);
  TCVLMemoryStream stream(kUnicode);
  list.Save(stream);
  // The count 2 takes four bytes, low byte first. Each value then starts with a null flag: 00
  // followed by the Integer 1 in four bytes, then 01 for the null value, which has no data bytes.
  const std::vector<uint8_t> listBytes{0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01};
  EXPECT_EQ(StreamBytes(stream), listBytes);

  TestKey key({0, 0}, {false, false});
  key.SetCapacity(2);
  key.SetCount(2);
  key.Assign(list);
  key.SetRowID(0x01020304);
  TCVLMemoryStream keyStream(kUnicode);
  key.Save(keyStream);
  std::vector<uint8_t> keyBytes = listBytes;
  // A key is saved as a plain list followed by its row ID, low byte first, so 0x01020304 ends as
  // 04 03 02 01.
  for (uint8_t b : {0x04, 0x03, 0x02, 0x01}) keyBytes.push_back(b);
  EXPECT_EQ(StreamBytes(keyStream), keyBytes);

  // Loading reads into the referred values and takes the row ID.
  TCVLValues targets(kUnicode);
  targets.Add(IntValue(9));
  targets.Add(IntValue(9));
  TestKey loaded({0, 0}, {false, false});
  loaded.SetCapacity(2);
  loaded.SetCount(2);
  loaded.Assign(targets);
  // Saving leaves the position at the end, so the stream must be rewound before it is read.
  keyStream.SetPosition(0);
  loaded.Load(keyStream);
  EXPECT_EQ(loaded.GetRowID(), 0x01020304);
  EXPECT_EQ(targets.GetItem(0)->GetAsInteger(), 1);
  EXPECT_TRUE(targets.GetItem(1)->GetNull());
  EXPECT_EQ(keyStream.GetAvailable(), 0);
}

TEST(TCVLValuesTest, LoadCreatesMissingValuesAndFreesSurplusOnes) {
  int freed = 0;
  IntegerList source;
  for (int32_t v : {4, 5, 6}) source.Add(IntValue(v));
  TCVLMemoryStream stream(kUnicode);
  source.Save(stream);

  IntegerList target(&freed);
  for (int32_t i = 0; i < 5; ++i) target.Add(IntValue(0, &freed));
  stream.SetPosition(0);
  target.Load(stream);
  // The stream holds three values and the target five, so two are freed. A count above 2 would
  // mean that the first three had been replaced instead of loaded in place.
  EXPECT_EQ(freed, 2);
  EXPECT_EQ(Integers(target), (std::vector<int32_t>{4, 5, 6}));

  IntegerList fresh;
  stream.SetPosition(0);
  fresh.Load(stream);
  EXPECT_EQ(Integers(fresh), (std::vector<int32_t>{4, 5, 6}));

  // A plain owning list creates nothing: it needs a value in every slot.
  TCVLValues plain(kUnicode);
  stream.SetPosition(0);
  EXPECT_THROW(plain.Load(stream), EGeneralException);
}

TEST(TCVLValuesTest, BadSavedListsAreRefused) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // Each saved value needs at least its flag byte, so a count above the bytes left is already
  // impossible: 0x40000000 or 3 with two bytes to go. In the last case the count 2 is plausible
  // with five bytes left, and the fault appears only when the second value is read.
  const std::vector<Case> cases{
      {"no count", {0x01, 0x00}},
      {"negative count", {0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
      {"count beyond the bytes", {0x00, 0x00, 0x00, 0x40, 0x01, 0x01}},
      {"count beyond the values", {0x03, 0x00, 0x00, 0x00, 0x01, 0x01}},
      {"value missing", {0x02, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    IntegerList list;
    TCVLMemoryStream stream(kUnicode);
    SetStreamBytes(stream, c.bytes);
    try {
      list.Load(stream);
      ADD_FAILURE() << c.name;
    } catch (const ECVLException& e) {
      EXPECT_EQ(e.GetErrorCode(), 1011) << c.name;
      // rfind with start 0 tests for a prefix only, because the detail inside the parentheses
      // differs between cases.
      EXPECT_EQ(e.GetErrorMsg().rfind(u"The saved value list is truncated or invalid (", 0), 0u)
          << c.name << ": " << test::U8(e.GetErrorMsg());
    }
    // Shows that a huge announced count is refused before slots are reserved for it.
    EXPECT_LE(list.GetCapacity(), 8) << c.name;
  }

  // A key without its row ID.
  TCVLValues targets(kUnicode);
  targets.Add(IntValue(0));
  TestKey key({0}, {false});
  key.SetCapacity(1);
  key.SetCount(1);
  key.Assign(targets);
  TCVLMemoryStream stream(kUnicode);
  // The list part is complete, one Integer 5, but only one of the four row ID bytes follows.
  SetStreamBytes(stream, {0x01, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x07});
  try {
    key.Load(stream);
    ADD_FAILURE() << "row ID";
  } catch (const ECVLException& e) {
    EXPECT_EQ(e.GetErrorMsg(), u"The saved key is truncated or invalid (the row ID is missing)");
  }

  // A referencing list must hold a value in every position the stream covers.
  TestKey shortKey({0, 0}, {false, false});
  shortKey.SetCapacity(2);
  shortKey.SetCount(1);
  shortKey.Assign(targets);
  // The bytes form a complete key: two null values and row ID 0. It is refused only because
  // position 1 has no value to load into and a key can't create one.
  SetStreamBytes(stream, {0x02, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00});
  EXPECT_THROW(shortKey.Load(stream), EGeneralException);
}

}  // namespace
}  // namespace cvl
