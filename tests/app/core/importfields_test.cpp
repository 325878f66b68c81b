// The field readers of the export files, one field consumed at a time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/core.h"
#include "app/core/importfields.h"
#include "foundation/cvlutf.h"

namespace cvl::app {
namespace {

std::vector<std::u16string> Fields(std::u16string_view line, size_t count) {
  TRawText raw(line);
  std::vector<std::u16string> fields;
  for (size_t i = 0; i < count; ++i) fields.push_back(raw.GetField(100));
  return fields;
}

TEST(RawTextTest, FieldsAreTakenFromTheFrontOfTheLine) {
  struct TCase {
    std::u16string Line;
    std::vector<std::u16string> Fields;  // then the line is used up
    bool Open = false;                   // the last field has no closing quote
  };
  const TCase cases[] = {
      {u"a,b,c", {u"a", u"b", u"c"}},
      {u"a,,c", {u"a", u"", u"c"}},
      {u"\"x, y\",z", {u"x, y", u"z"}},
      {u"\"\",z", {u"", u"z"}},
      {u"\"\"", {u""}},
      {u"\"\"\"x\"\"\",z", {u"x", u"z"}},
      {u"\"\"\"x, y\"\"\"", {u"x, y"}},
      {u"\"say \"\"hi\"\"\",z", {u"say \"hi\"", u"z"}},
      {u"\"a\"\",b\",c", {u"a\",b", u"c"}},  // a doubled quote before a comma does not end the value
      {u"\"\"\"\",z", {u"\"", u"z"}},
      {u"\"\"\"open,z", {u"\"open,z"}, true},  // no closing triple: an ordinary quoted value
      {u"a,\"last", {u"a", u"last"}, true},    // a quoted last field without its closing quote
      {u"a,\"last\"", {u"a", u"last"}},
      {u"a,\"last\"\"", {u"a", u"last\""}, true},  // a doubled quote closes nothing
      {u"\"", {u""}, true},
      {u"a,last field whole", {u"a", u"last field whole"}},
      {u"a\"b,\"c\"d\",e", {u"a\"b", u"c\"d", u"e"}},
      // A comma at the end: an empty last field.
      {u"a,", {u"a", u""}},
      {u"\"x\",", {u"x", u""}},
      {u"\"\"\"x\"\"\",", {u"x", u""}},
      {u",,", {u"", u"", u""}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(UTF16ToUTF8(c.Line));
    std::vector<std::u16string> expected = c.Fields;
    expected.push_back(u"");  // every reader reads empty at the end
    EXPECT_EQ(Fields(c.Line, expected.size()), expected);
    // The count of a line's columns agrees with the readers.
    EXPECT_EQ(CountFields(c.Line), c.Fields.size());
    EXPECT_EQ(EndsInOpenField(c.Line), c.Open);
  }
}

TEST(RawTextTest, ReadersCutAndConvertTheirField) {
  TRawText raw(u"Abcdefghijklmnopqrstuvwxy,\"(555) 123-4567\",skipped,x\U0001F600y,(555) 987-6543,ab");
  EXPECT_EQ(raw.GetField(20), u"Abcdefghijklmnopqrst");
  EXPECT_TRUE(raw.FieldCut());
  EXPECT_EQ(raw.GetPhone(), u"555-123-4567");
  EXPECT_FALSE(raw.FieldCut());
  raw.SkipField();
  EXPECT_EQ(raw.GetField(2), u"x");  // the pair of surrogates is not split
  EXPECT_TRUE(raw.FieldCut());
  EXPECT_EQ(raw.GetPhone(), u"555-987-6543");
  EXPECT_EQ(raw.GetField(2), u"ab");  // exactly its width
  EXPECT_FALSE(raw.FieldCut());
  EXPECT_EQ(raw.RawText(), u"");

  struct TPhone {
    std::u16string Field;
    std::u16string Phone;
    bool Cut;
  };
  const TPhone phones[] = {
      {u"555.123.45678", u"555.123.4567", true},
      {u"(555)123-4567", u"555)123-4567", false},
      {u"+44 (20) 7946 0958", u"+44 20-7946 ", true},
      {u"", u"", false},
  };
  for (const TPhone& p : phones) {
    TRawText phone(p.Field);
    EXPECT_EQ(phone.GetPhone(), p.Phone) << UTF16ToUTF8(p.Field);
    EXPECT_EQ(phone.FieldCut(), p.Cut) << UTF16ToUTF8(p.Field);
  }
}

TEST(RawTextTest, DatesAreMonthFirstAndTheSentinelsAreTheZeroDate) {
  struct TCase {
    std::u16string Field;
    int32_t Year, Month, Day;  // 0: the zero date
    bool Lost = false;         // a text that was no date: its value is lost
  };
  const TCase cases[] = {
      {u"2019-03-04", 2019, 3, 4},
      {u"3/4/2019", 2019, 3, 4},
      {u"03/04/2019", 2019, 3, 4},
      {u"\"12/31/1999\"", 1999, 12, 31},
      {u"2/29/2020", 2020, 2, 29},
      {u"1800-01-01", 0, 0, 0},
      {u"01/01/1800", 0, 0, 0},
      {u"1/1/1800", 0, 0, 0},
      {u"", 0, 0, 0},
      {u"  ", 0, 0, 0},
      {u"13/1/2019", 0, 0, 0, true},
      {u"2/30/2020", 0, 0, 0, true},
      {u"1980-02-30", 0, 0, 0, true},
      {u"2019-3-4", 0, 0, 0, true},
      {u"3/4/19", 0, 0, 0, true},
      {u"soon", 0, 0, 0, true},
      {u"2020-", 0, 0, 0, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(UTF16ToUTF8(c.Field));
    const db::TDateTime expected = c.Year == 0 ? db::TDateTime{} : db::EncodeDateTime(c.Year, c.Month, c.Day);
    TRawText raw(c.Field);
    EXPECT_EQ(raw.GetDate(), expected);
    EXPECT_EQ(raw.DateLost(), c.Lost);
  }
  EXPECT_EQ(DecodeSQLDate(u"2019-03-04"), u"03/04/2019");
  EXPECT_EQ(DecodeSQLDate(u"2019-"), u"//2019");
}

}  // namespace
}  // namespace cvl::app
