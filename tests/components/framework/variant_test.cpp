// The framework's variant: conversions between kinds, date-times, errors.
#include "components/framework/dbvariant.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "components/framework/dberrors.h"

namespace cvl::db {
namespace {

TEST(VariantTest, ConvertsBetweenKinds) {
  struct Case {
    const char* what;
    TVariant value;
    std::function<TVariant(const TVariant&)> read;
    TVariant expected;
  };
  // Each reader wraps its result in a variant again, so one table can hold results of different
  // types. As equality keeps kinds apart, a case also fails when the value is right but its kind
  // is not.
  auto asInt = [](const TVariant& v) { return TVariant(v.AsInteger()); };
  auto asInt64 = [](const TVariant& v) { return TVariant(v.AsInt64()); };
  auto asDouble = [](const TVariant& v) { return TVariant(v.AsDouble()); };
  auto asString = [](const TVariant& v) { return TVariant(v.AsString()); };
  auto asBool = [](const TVariant& v) { return TVariant(v.AsBoolean()); };
  auto asCurrency = [](const TVariant& v) { return TVariant(v.AsCurrency()); };
  // A raw currency value counts ten-thousandths: 15000 is 1.5, and 1.23456 rounds at the fourth
  // decimal to 1.2346, raw 12346. Ties go to the even neighbour, so 2.5 gives 2 while 3.5 gives 4
  // and -1.5 gives -2. A null reads as the zero or empty value of the type asked for and raises
  // nothing.
  const Case cases[] = {
      {"double rounds half to even", 2.5, asInt, 2},
      {"double rounds half to even upward", 3.5, asInt, 4},
      {"negative double rounds", -2.6, asInt, -3},
      {"text with blanks to integer", u" 42 ", asInt, 42},
      {"64-bit text", u"-9000000000", asInt64, int64_t{-9000000000}},
      {"currency to double", Currency::FromRaw(15000), asDouble, 1.5},
      {"currency rounds half to even", Currency::FromRaw(25000), asInt, 2},
      {"negative currency rounds", Currency::FromRaw(-15000), asInt, -2},
      {"double to currency", 1.23456, asCurrency, Currency::FromRaw(12346)},
      {"text to currency", u"12.5", asCurrency, Currency::FromRaw(125000)},
      {"Boolean text any case", u"tRuE", asBool, true},
      {"number text as Boolean", u"0", asBool, false},
      {"Boolean to text", true, asString, u"True"},
      {"integer to text", -7, asString, u"-7"},
      {"double to text", 0.25, asString, u"0.25"},
      {"bytes to text as UTF-8", TBytes{0x61, 0xC3, 0xA9}, asString, u"a\u00E9"},
      {"null reads as zero", TVariant(), asInt, 0},
      {"null reads as empty text", TVariant(), asString, u""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.read(c.value), c.expected) << c.what;
}

TEST(VariantTest, RefusesWhatDoesNotConvert) {
  struct Case {
    const char* what;
    std::function<void()> read;
    std::u16string message;
  };
  // Messages quote the text or number that failed, or name the kinds when no conversion exists.
  // The shift by 40 gives 1099511627776, which fits 64 bits but not 32. A comma is not accepted as
  // the decimal sign.
  const Case cases[] = {
      {"letters as integer", [] { TVariant(u"12a").AsInteger(); }, u"'12a' is not a valid integer value"},
      {"empty text as integer", [] { TVariant(u"").AsInt64(); }, u"'' is not a valid integer value"},
      {"beyond 32 bits", [] { TVariant(int64_t{1} << 40).AsInteger(); },
       u"1099511627776 is outside the range of a 32-bit integer"},
      {"word as Boolean", [] { TVariant(u"yes").AsBoolean(); }, u"'yes' is not a valid Boolean value"},
      {"letters as double", [] { TVariant(u"1,5").AsDouble(); },
       u"'1,5' is not a valid floating point value"},
      {"array as one value",
       [] {
         // The expected message names Int64 although the 32-bit read is called.
         VarArrayOf({1, 2}).AsInteger();
       },
       u"A value of kind Array cannot be read as Int64"},
      {"bytes as a number", [] { TVariant(TBytes{1}).AsDouble(); },
       u"A value of kind Bytes cannot be read as Double"},
      {"scalar as array", [] { TVariant(1).Elements(); }, u"A value of kind Integer cannot be read as Array"},
      {"bad date", [] { TVariant(u"2024-02-30").AsDateTime(); },
       u"'2024-02-30' is not a valid date and time"},
      {"huge double as integer", [] { TVariant(1e300).AsInt64(); },
       u"A value of kind Double cannot be read as Int64"},
  };
  for (const Case& c : cases) {
    try {
      c.read();
      // This failure does not throw, so the remaining cases still run. It is reached only when the
      // read raised nothing.
      ADD_FAILURE() << c.what << ": no error";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.GetMessage(), c.message) << c.what;
    }
  }
}

TEST(VariantTest, DateTimesCountDaysFrom1899_12_30) {
  EXPECT_EQ(EncodeDateTime(1899, 12, 30).Value, 0.0);
  // 31 December 1899 is day 1, which makes 1 January 1900 day 2.
  EXPECT_EQ(EncodeDateTime(1900, 1, 1).Value, 2.0);
  // Six hours are a quarter of a day, hence the fraction .25.
  EXPECT_EQ(EncodeDateTime(2000, 1, 1, 6).Value, 36526.25);
  // Before day 0 the fraction still counts the time forward from midnight.
  EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6).Value, -1.25);

  int32_t y, m, d, h, n, s, ms;
  // The last millisecond of a leap day shows a rounding slip at once: carried up, it would read as
  // midnight on 1 March.
  DecodeDateTime(EncodeDateTime(2024, 2, 29, 23, 59, 59, 999), y, m, d, h, n, s, ms);
  EXPECT_EQ((std::vector<int32_t>{y, m, d, h, n, s, ms}),
            (std::vector<int32_t>{2024, 2, 29, 23, 59, 59, 999}));
  // The whole part -1 gives 29 December and the size of the fraction, .25, gives 06:00. Plain
  // arithmetic on the number line would land on 28 December at 18:00 instead.
  DecodeDateTime(TDateTime{-1.25}, y, m, d, h, n, s, ms);
  EXPECT_EQ((std::vector<int32_t>{y, m, d, h}), (std::vector<int32_t>{1899, 12, 29, 6}));

  // A date-time at midnight is written as the date alone; the next case shows milliseconds padded
  // to three digits.
  EXPECT_EQ(TVariant(EncodeDateTime(2024, 3, 5)).AsString(), u"2024-03-05");
  EXPECT_EQ(TVariant(EncodeDateTime(2024, 3, 5, 7, 8, 9, 10)).AsString(), u"2024-03-05 07:08:09.010");
  EXPECT_EQ(TimeToString(EncodeDateTime(1899, 12, 30, 13, 0, 5)), u"13:00:05");
  // The short date text has no leading zeros and reads back as the same day.
  EXPECT_EQ(ShortDateText(EncodeDateTime(2016, 12, 18, 15, 30)), u"12/18/2016");
  // The month comes first, so 5 March is 3/5.
  EXPECT_EQ(ShortDateText(EncodeDateTime(2024, 3, 5)), u"3/5/2024");
  EXPECT_EQ(StringToDateTime(ShortDateText(EncodeDateTime(2024, 3, 5))), EncodeDateTime(2024, 3, 5));

  struct Case {
    const char16_t* text;
    TDateTime expected;
  };
  // Parts left out of the time count as zero, and a time alone falls on day 0, 30 December 1899.
  // Digits after the point are a fraction of a second, so .5 means 500 milliseconds and not 5.
  const Case texts[] = {
      {u"2024-03-05", EncodeDateTime(2024, 3, 5)},
      {u"3/5/2024", EncodeDateTime(2024, 3, 5)},
      {u"2024-03-05 07:08", EncodeDateTime(2024, 3, 5, 7, 8)},
      {u"2024-03-05 07:08:09.5", EncodeDateTime(2024, 3, 5, 7, 8, 9, 500)},
      {u"12:30", EncodeDateTime(1899, 12, 30, 12, 30)},
  };
  // The failure label is the first three characters narrowed one by one, so a new case needs at
  // least three characters, and plain ASCII ones to be readable.
  for (const Case& c : texts)
    EXPECT_EQ(StringToDateTime(c.text), c.expected) << std::string(c.text, c.text + 3);
  // In turn: a month past 12, a character left over after a complete date, an hour past 23 and a
  // date without its year.
  for (const char16_t* bad : {u"2024-13-01", u"2024-03-05x", u"25:00", u"5/5"})
    EXPECT_THROW(StringToDateTime(bad), EConvertError);
}

TEST(VariantTest, EqualityKeepsKindsApart) {
  EXPECT_NE(TVariant(1), TVariant(int64_t{1}));
  // Both hold the number 1.0, yet a date-time never equals a plain double.
  EXPECT_NE(TVariant(1.0), TVariant(TDateTime{1.0}));
  // Arrays compare element by element, and text elements compare with case, as the next line
  // shows.
  EXPECT_EQ(VarArrayOf({1, u"X"}), VarArrayOf({1, u"X"}));
  EXPECT_NE(VarArrayOf({1, u"X"}), VarArrayOf({1, u"x"}));
  EXPECT_TRUE(TVariant().IsNull());
  // A null still takes its place as an element, so the array has two.
  EXPECT_EQ(VarArrayOf({1, TVariant()}).Elements().size(), 2u);
}

}  // namespace
}  // namespace cvl::db
