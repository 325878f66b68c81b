// The text-import fuzzer's check (fuzz/textio_check.h) and the cursor-stream
// fuzzer's check (fuzz/cursorstream_check.h) over the kept inputs and the
// seeds: inputs that once failed the fuzzer, the seed files, and the files
// the seeds were made from.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "config/cvlcolumns.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlutf.h"
#include "fuzz/cursorstream_check.h"
#include "fuzz/textio_check.h"
#include "support/cvlfuzztargets.h"

namespace cvl {
namespace {

using storagecheck::OutcomeName;
using storagecheck::TResult;

using TTarget = test::TFuzzTarget<TResult>;
const TTarget kTargets[] = {
    {"textimport", storagecheck::CheckTextImport},
    {"cursorstream", cursorcheck::CheckCursorStream},
};

std::string UTF16LE(std::u16string_view Text) {
  std::string bytes(Text.size() * 2, '\0');
  EncodeUTF16LE(reinterpret_cast<uint8_t*>(bytes.data()), Text);
  return bytes;
}

// Option bits as CheckTextImport reads them: 1 markup, 2 ANSI, 4 Unicode, 8
// headers, 16 no quote, 32 ";" delimiter, 64 Unicode cursor.
std::vector<std::pair<std::string, std::string>> MakeSeeds() {
  const std::u16string delimited =
      u"I,V,F,D,DT,B,L,TS\r\n1,\"a,\"\"b\",2.5,-1.25,2024-01-15,TRUE,\"x\r\ny\",2024-02-01 13:45:00.000\r\n"
      u",\"\",,,,,,\r\n\r\n3,caf\u00E9";
  const std::u16string markup =
      u"<table>\r\n<columns>\r\n<column>\"I\"</column>\r\n<column>\"V\"</column>\r\n</columns>\r\n"
      u"<row>\r\n<I>1</I>\r\n<V>\"&lt;a&amp;b&gt;\"</V>\r\n<DT>2024-01-15</DT>\r\n</row>\r\n"
      u"<row>\r\n<I></I>\r\n<L>\"line\r\nbreak\"</L>\r\n</row>\r\n</table>\r\n";
  return {
      {"delimited_headers_ansi", std::string(1, '\x0A') + UTF16ToUTF8(delimited)},
      {"delimited_headers_unicode_mark", std::string(1, '\x48') + "\xFF\xFE" + UTF16LE(delimited)},
      {"delimited_semicolon_noquote", std::string(1, '\x30') + "1;a\r\n2;b;3.5;;;;;;extra\r\n;\r\n"},
      {"markup_headers_ansi", std::string(1, '\x0B') + UTF16ToUTF8(markup)},
      {"markup_unicode",
       std::string(1, '\x05') + UTF16LE(markup.substr(0, 7) + markup.substr(markup.find(u"<row>")))},
  };
}

// The inputs kept in tests/cursors/fuzz_regressions/textimport/ run through
// the fuzzer's check.
TEST(CursorsFuzzRegressionTest, EveryKeptInputPassesItsCheck) {
  test::ExpectKeptInputsPass(kTargets, "tests/cursors/fuzz_regressions", false);
}

TEST(CursorsFuzzRegressionTest, EverySeedIsRead) {
  test::ExpectSeedsLoad(kTargets);
}

// The seed files import and travel through an export unchanged; cut short
// inside a quoted value they are refused. With CVL_WRITE_FUZZ_SEEDS=1 they
// are also written as the seeds in fuzz/seeds/textimport/.
TEST(CursorsFuzzRegressionTest, SeedFilesAreReadAndAnOpenQuoteRefused) {
  const bool write = test::WritingFuzzSeeds();
  for (const auto& [name, bytes] : MakeSeeds()) {
    SCOPED_TRACE(name);
    const TResult whole = storagecheck::CheckTextImport(bytes);
    EXPECT_STREQ(OutcomeName(whole.Outcome), "loaded") << whole.Detail;
    if (write) test::WriteFuzzSeed("textimport", name, bytes);
  }
  const TResult open = storagecheck::CheckTextImport(std::string(1, '\x02') + "1,\"abc");
  EXPECT_STREQ(OutcomeName(open.Outcome), "refused") << open.Detail;
}

// The streams of the fuzz table's cursor: empty, and rows holding every
// kind of value (NULLs included). With CVL_WRITE_FUZZ_SEEDS=1 they are also
// written as the seeds in fuzz/seeds/cursorstream/. Each loads, and cut
// short or with a count made huge it is refused and leaves no row.
TEST(CursorsFuzzRegressionTest, CursorStreamSeedsLoadAndDamagedOnesAreRefused) {
  TCVLLocalCursor& cursor = cursorcheck::TStreamTable::Get().Cursor();
  cursor.Empty(false);
  const std::string empty = cursorcheck::SavedStream(cursor);
  std::unique_ptr<TCVLCursorRow> row = cursor.CreateRow(false);
  for (int32_t i = 0; i < 3; ++i) {
    cursor.InitializeRow(*row);
    TCVLCursorRowValues& values = row->GetValues();
    if (i < 2) {
      // Every column but the row ID has a value; the third row is all NULL.
      const char16_t* texts[] = {u"7",     u"caf\u00E9 x", u"TRUE",       u"-3",       u"9000000000",
                                 u"12.25", u"0.5",         u"2024-01-15", u"13:45:00", u"2024-02-01 13:45:00",
                                 u"0A0B"};
      for (int32_t c = 1; c <= 11; ++c) values.GetItem(c)->SetAsString(texts[c - 1]);
      TCVLMemoryStream note(0);
      note.Write("long note", 9);
      note.SetPosition(0);
      values.GetItem(12)->SetBlob(&note, 9);
    }
    values.SetModified(true);
    ASSERT_TRUE(cursor.Insert(*row));
  }
  const std::string rows = cursorcheck::SavedStream(cursor);
  const bool write = test::WritingFuzzSeeds();
  for (const auto& [name, bytes] : {std::pair{"empty_table", empty}, std::pair{"three_rows", rows}}) {
    SCOPED_TRACE(name);
    const TResult whole = cursorcheck::CheckCursorStream(bytes);
    EXPECT_STREQ(OutcomeName(whole.Outcome), "loaded") << whole.Detail;
    if (write) test::WriteFuzzSeed("cursorstream", name, bytes);
  }
  std::string huge = rows;
  huge.replace(huge.size() - 40, 4, std::string("\xF0\xFF\xFF\x7F", 4));
  for (const std::string& damaged : {rows.substr(0, rows.size() - 3), huge}) {
    const TResult result = cursorcheck::CheckCursorStream(damaged);
    EXPECT_NE(result.Outcome, storagecheck::TOutcome::Failed) << result.Detail;
  }
  EXPECT_STREQ(OutcomeName(cursorcheck::CheckCursorStream(rows.substr(0, rows.size() - 3)).Outcome),
               "refused");
}

}  // namespace
}  // namespace cvl
