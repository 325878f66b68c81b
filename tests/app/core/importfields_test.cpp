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
      {u"\"\"\"open,z", {u"\"open,z"}},  // no closing triple: an ordinary quoted value
      {u"a,\"last", {u"a", u"last"}},    // a quoted last field without its closing quote
      {u"a,\"last\"", {u"a", u"last"}},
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
  }
}

TEST(RawTextTest, ReadersCutAndConvertTheirField) {
  TRawText raw(u"Abcdefghijklmnopqrstuvwxy,\"(555) 123-4567\",skipped,x\U0001F600y,(555) 987-6543");
  EXPECT_EQ(raw.GetField(20), u"Abcdefghijklmnopqrst");
  EXPECT_EQ(raw.GetPhone(), u"555-123-4567");
  raw.SkipField();
  EXPECT_EQ(raw.GetField(2), u"x");  // the pair of surrogates is not split
  EXPECT_EQ(raw.GetPhone(), u"555-987-6543");
  EXPECT_EQ(raw.RawText(), u"");

  struct TPhone {
    std::u16string Field;
    std::u16string Phone;
  };
  const TPhone phones[] = {
      {u"555.123.45678", u"555.123.4567"},
      {u"(555)123-4567", u"555)123-4567"},
      {u"", u""},
  };
  for (const TPhone& p : phones) EXPECT_EQ(TRawText(p.Field).GetPhone(), p.Phone) << UTF16ToUTF8(p.Field);
}

TEST(RawTextTest, DatesAreMonthFirstAndTheSentinelsAreTheZeroDate) {
  struct TCase {
    std::u16string Field;
    int32_t Year, Month, Day;  // 0: the zero date
  };
  const TCase cases[] = {
      {u"2019-03-04", 2019, 3, 4}, {u"3/4/2019", 2019, 3, 4},
      {u"03/04/2019", 2019, 3, 4}, {u"\"12/31/1999\"", 1999, 12, 31},
      {u"1800-01-01", 0, 0, 0},    {u"01/01/1800", 0, 0, 0},
      {u"1/1/1800", 0, 0, 0},      {u"", 0, 0, 0},
      {u"13/1/2019", 0, 0, 0},     {u"2/30/2020", 0, 0, 0},
      {u"2019-3-4", 0, 0, 0},      {u"3/4/19", 0, 0, 0},
      {u"soon", 0, 0, 0},          {u"2020-", 0, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(UTF16ToUTF8(c.Field));
    const db::TDateTime expected = c.Year == 0 ? db::TDateTime{} : db::EncodeDateTime(c.Year, c.Month, c.Day);
    EXPECT_EQ(TRawText(c.Field).GetDate(), expected);
  }
  EXPECT_EQ(DecodeSQLDate(u"2019-03-04"), u"03/04/2019");
  EXPECT_EQ(DecodeSQLDate(u"2019-"), u"//2019");
}

}  // namespace
}  // namespace cvl::app
