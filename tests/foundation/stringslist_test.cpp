/*
 * Checks a growable list of strings: adding, deleting and searching, entries of the form
 * name=value, comma-separated text, copying and storage in a stream. Two helpers fill a list and
 * read its entries back, and a subclass counts the change notifications. Filling a list notifies
 * too, so tests that count set the counter to zero afterwards. Stream tests must move the position
 * back to the start between saving and loading.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/cvlerror.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlstringslist.h"
#include "foundation/cvlutf.h"
#include "support/cvltest.h"

namespace cvl {
namespace {

// GetStrings returns the whole storage, whose size is the capacity: 32 slots for 17 entries. Only
// the first GetCount slots are entries, so comparing the full vector would include the spare ones.
std::vector<std::u16string> Entries(const TCVLStringsList& list) {
  return std::vector<std::u16string>(list.GetStrings().begin(), list.GetStrings().begin() + list.GetCount());
}

// Clear keeps the capacity, so a list that is filled again does not start from 0 slots.
TCVLStringsList& Fill(TCVLStringsList& list, std::initializer_list<std::u16string> entries) {
  list.Clear();
  for (const auto& e : entries) list.Add(e);
  return list;
}

// Counts the notifications.
class CountingList : public TCVLStringsList {
 public:
  void StringsModified() override { ++modified; }
  int modified = 0;
};

TEST(TCVLStringsListTest, AddDeleteAndSearchIgnoringCaseAndTrailingBlanks) {
  CountingList list;
  EXPECT_EQ(list.GetCapacity(), 0);
  for (int i = 0; i < 17; ++i) list.Add(u"e" + std::u16string(1, static_cast<char16_t>(u'a' + i)));
  EXPECT_EQ(list.GetCount(), 17);
  EXPECT_EQ(list.GetCapacity(), 32);
  EXPECT_EQ(list.GetStrings().size(), 32u);
  EXPECT_EQ(list.modified, 17);

  list.Clear();
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetCapacity(), 32);
  Fill(list, {u"alpha", u"beta", u"gamma", u"beta"});
  // Searching follows the same rule as SameString: case and trailing blanks are ignored, leading
  // blanks are not.
  EXPECT_EQ(list.IndexOf(u"ALPHA "), 0);
  EXPECT_EQ(list.IndexOf(u"Beta"), 1);
  EXPECT_EQ(list.IndexOf(u" alpha"), -1);
  list.modified = 0;
  // Only the first match goes; the later "beta" stays.
  EXPECT_TRUE(list.Remove(u"BETA"));
  EXPECT_EQ(Entries(list), (std::vector<std::u16string>{u"alpha", u"gamma", u"beta"}));
  EXPECT_FALSE(list.Remove(u"delta"));
  list.Delete(0);
  EXPECT_EQ(Entries(list), (std::vector<std::u16string>{u"gamma", u"beta"}));
  // One notification for the successful Remove and one for Delete; the Remove that found nothing
  // sends none.
  EXPECT_EQ(list.modified, 2);
  // The line break stands between entries, with none after the last.
  EXPECT_EQ(list.GetText(), u"gamma\r\nbeta");

  // An entry of the list itself can be added while the array grows.
  Fill(list, {});
  for (int i = 0; i < 16; ++i) list.Add(u"x");
  list.Add(list.GetStrings()[0]);
  EXPECT_EQ(list.GetStrings()[16], u"x");

  // Index 17 is one past the last entry. The storage has a slot there, so the check must be made
  // against the count and not the capacity.
  EXPECT_THROW(list.Delete(17), EGeneralException);
  EXPECT_THROW(list.Delete(-1), EGeneralException);
  EXPECT_THROW(list.GetName(17), EGeneralException);
  EXPECT_THROW(list.GetValueFromIndex(-1), EGeneralException);
  EXPECT_EQ(list.GetCount(), 17);
}

TEST(TCVLStringsListTest, NameValueEntries) {
  CountingList list;
  // The first equals sign ends the name, so the value of the first entry is "x=y". An entry
  // without the sign has an empty name and an empty value.
  Fill(list, {u"Name=x=y", u"plain", u"other=1"});
  EXPECT_EQ(list.GetValue(u"name"), u"x=y");
  EXPECT_EQ(list.GetValue(u"OTHER  "), u"1");
  EXPECT_EQ(list.GetValue(u"missing"), u"");
  EXPECT_EQ(list.GetName(0), u"Name");
  EXPECT_EQ(list.GetValueFromIndex(0), u"x=y");
  EXPECT_EQ(list.GetName(1), u"");
  EXPECT_EQ(list.GetValueFromIndex(1), u"");

  list.modified = 0;
  // Only the value is replaced; the name keeps its stored spelling.
  list.SetValue(u"NAME", u"z");
  EXPECT_EQ(list.GetStrings()[0], u"Name=z");
  EXPECT_EQ(list.modified, 1);
  // An unknown name is neither added nor notified.
  list.SetValue(u"absent", u"v");
  EXPECT_EQ(Entries(list), (std::vector<std::u16string>{u"Name=z", u"plain", u"other=1"}));
  EXPECT_EQ(list.modified, 1);
}

TEST(TCVLStringsListTest, CommaText) {
  TCVLStringsList list;
  EXPECT_EQ(list.GetCommaText(), u"");
  Fill(list, {u"a", u"b c", u"say \"hi\""});
  // GetCommaText puts every entry in quotes, whereas GetCommaString below does so only for a text
  // with a blank, comma, tab or quote.
  EXPECT_EQ(list.GetCommaText(), u"\"a\",\"b c\",\"say \"\"hi\"\"\"");

  struct Case {
    std::u16string text;
    std::vector<std::u16string> items;
  };
  // A comma at the end adds no empty entry, but one at the start does. Text directly behind a
  // closing quote becomes an entry of its own, and blanks around unquoted entries are kept.
  const Case cases[] = {
      {u"", {}},
      {u"a,b,", {u"a", u"b"}},
      {u",a", {u"", u"a"}},
      {u" a , b", {u" a ", u" b"}},
      {u"\"x\"y,z", {u"x", u"y", u"z"}},
      {u"\"a\"\"b\",c", {u"a\"b", u"c"}},
      {u"\"a\"\"\"\"b\"", {u"a\"b"}},  // doubled quotes collapse twice
      {u"\"a,b\",\"\"", {u"a,b", u""}},
      {u"x\"\"y", {u"x\"y"}},
      {u"\"open", {u"open"}},
  };
  for (const Case& c : cases) {
    list.SetCommaText(c.text);
    EXPECT_EQ(Entries(list), c.items) << test::U8(c.text);
  }

  // Written comma text reads back to the same entries.
  Fill(list, {u"a", u"", u"with, comma", u"q\"", u" pad "});
  const std::u16string text = list.GetCommaText();
  TCVLStringsList back;
  back.SetCommaText(text);
  EXPECT_EQ(Entries(back), Entries(list));

  EXPECT_EQ(list.GetCommaString(u"plain"), u"plain");
  EXPECT_EQ(list.GetCommaString(u"two words"), u"\"two words\"");
  EXPECT_EQ(list.GetCommaString(u"a,b"), u"\"a,b\"");
  EXPECT_EQ(list.GetCommaString(u"tab\there"), u"\"tab\there\"");
  EXPECT_EQ(list.GetCommaString(u"say \"x\""), u"\"say \"\"x\"\"\"");
}

TEST(TCVLStringsListTest, AssignCopiesEntriesAndCapacity) {
  TCVLStringsList source;
  for (int i = 0; i < 20; ++i) source.Add(u"s" + std::u16string(1, static_cast<char16_t>(u'a' + i)));
  CountingList copy;
  Fill(copy, {u"old"});
  copy.modified = 0;
  copy.Assign(source);
  EXPECT_EQ(Entries(copy), Entries(source));
  // The capacity comes from the source: 20 entries with room for 32.
  EXPECT_EQ(copy.GetCapacity(), 32);
  EXPECT_EQ(copy.modified, 1 + 20 + 1);  // Clear, each Add, then once more

  std::vector<std::u16string> platform{u"x", u"y"};
  copy.Assign(platform);
  EXPECT_EQ(Entries(copy), platform);
  std::vector<std::u16string> out{u"stale"};
  // The target's old content is replaced and its size is the number of entries; the list's
  // capacity is only reserved.
  source.AssignTo(out);
  EXPECT_EQ(out, Entries(source));
  EXPECT_GE(out.capacity(), 32u);
}

TEST(TCVLStringsListTest, SaveLoadRoundTripOnBothCharacterSets) {
  for (int32_t characterSet : {0, 1}) {
    TCVLStringsList list;
    Fill(list, {u"alpha", u"", u"\u00E9t\u00E9 \u20AC", u"name=value"});
    TCVLMemoryStream stream(characterSet);
    list.Save(stream);
    stream.SetPosition(0);
    CountingList loaded;
    // Six old entries against four in the stream: Load must also shrink the list.
    Fill(loaded, {u"to", u"be", u"replaced", u"by", u"the", u"stream"});
    loaded.modified = 0;
    loaded.Load(stream);
    EXPECT_EQ(Entries(loaded), Entries(list)) << characterSet;
    // Slot 4 held "the" and now lies beyond the count; it must be emptied, not just left out.
    EXPECT_EQ(loaded.GetStrings()[4], u"") << characterSet;
    // Unlike Assign, Load sends no notification.
    EXPECT_EQ(loaded.modified, 0);
    EXPECT_EQ(stream.GetPosition(), stream.GetSize());
  }

  // The bytes: the count, then each entry with its 32-bit character count.
  TCVLStringsList list;
  Fill(list, {u"ab"});
  TCVLMemoryStream unicode(1);
  list.Save(unicode);
  // Numbers are stored with the low byte first. The length is 2 characters, not 4 bytes, and each
  // character takes two bytes in this character set.
  EXPECT_EQ(std::vector<uint8_t>(unicode.GetMemory(), unicode.GetMemory() + unicode.GetSize()),
            (std::vector<uint8_t>{1, 0, 0, 0, 2, 0, 0, 0, 0x61, 0, 0x62, 0}));

  TCVLStringsList empty;
  TCVLMemoryStream stream(0);
  empty.Save(stream);
  EXPECT_EQ(stream.GetSize(), 4);
  stream.SetPosition(0);
  Fill(list, {u"x"});
  list.Load(stream);
  EXPECT_EQ(list.GetCount(), 0);
}

TEST(TCVLStringsListTest, SaveToAStreamWithoutTextRaisesAndWritesNothing) {
  TCVLStringsList list;
  Fill(list, {u"alpha", u"beta"});
  for (int32_t characterSet : {2, -1}) {
    TCVLMemoryStream stream(characterSet);
    // Caught by hand because the message is checked as well as the type.
    try {
      list.Save(stream);
      ADD_FAILURE() << "no error for character set " << characterSet;
    } catch (const EGeneralException& e) {
      EXPECT_EQ(e.GetMessage(), u"Strings list stream of character set " +
                                    ASCIIToUTF16(std::to_string(characterSet)) + u" holds no text");
    }
    // The character set must be checked before the count is written, or four bytes would remain in
    // the stream.
    EXPECT_EQ(stream.GetSize(), 0) << characterSet;
  }
}

TEST(TCVLStringsListTest, CorruptCountsAreRefusedAndChangeNothing) {
  struct Case {
    const char* name;
    int32_t characterSet;
    std::vector<uint8_t> bytes;
  };
  // Each row breaks one promise of the format. In "string beyond the stream", for example, 3
  // characters need 6 bytes, but only 4 follow.
  const Case cases[] = {
      {"huge count", 1, {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0}},
      {"negative count", 0, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"count beyond the entries", 0, {2, 0, 0, 0, 1, 0, 0, 0, 0x61}},
      {"string beyond the stream", 1, {1, 0, 0, 0, 3, 0, 0, 0, 0x61, 0, 0x62, 0}},
      {"negative string length", 0, {1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}},
      {"missing count", 0, {1, 0}},
      // Well formed for a text stream, but this one holds no text.
      {"character set without text", 2, {1, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    TCVLMemoryStream stream(c.characterSet);
    stream.Write(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
    stream.SetPosition(0);
    TCVLStringsList list;
    Fill(list, {u"kept"});
    EXPECT_THROW(list.Load(stream), EGeneralException) << c.name;
    // The old entry survives only if Load replaces the content after everything has been read and
    // checked.
    EXPECT_EQ(Entries(list), std::vector<std::u16string>{u"kept"}) << c.name;
  }
}

}  // namespace
}  // namespace cvl
