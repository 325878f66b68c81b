// The text import and export of a cursor over an in-memory cursor
// (fuzz/textio_check.h): both formats, encodings and the byte-order mark,
// quoting, defaults, headers, row limits, deleted rows, the batch and lock
// brackets, progress, and the errors of malformed files.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "cursors/cvltextexport.h"
#include "cursors/cvltextimport.h"
#include "cursors/cvltextio.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlstream.h"
#include "foundation/cvlutf.h"
#include "fuzz/textio_check.h"

namespace cvl {
namespace {

using storagecheck::BytesStream;
using storagecheck::RowTexts;
using storagecheck::TMemoryCursor;
using storagecheck::TMemoryHost;

/// A cursor and its host.
struct TTable {
  // A character set of 1 makes a Unicode cursor and 0 an ANSI one. The tests see the difference in
  // what kTextEncodingDefault writes on export: marked UTF-16 for 1, UTF-8 without a mark for 0.
  explicit TTable(int32_t CharacterSet = 0) : Cursor(CharacterSet), Host(Cursor) {}

  // Each call uses a new importer, but the rows go into the same Cursor, so a second import adds
  // to the rows of the first. The result is false when the progress callback stopped the import;
  // malformed input raises ECVLException instead. The name in.txt turns up in the error messages
  // that the tests compare.
  bool Import(std::string_view Bytes, const TCVLTextTransferOptions& Options,
              const std::vector<std::u16string>& Columns = {}) {
    const auto stream = BytesStream(Bytes);
    return TCVLTextImporter(Host, u"in.txt").ImportFrom(*stream, Columns, Options);
  }
  // Expects the export to run to its end, so a test that wants it stopped or failing has to call
  // TCVLTextExporter itself, as the progress and short-write tests do.
  std::string Export(const TCVLTextTransferOptions& Options,
                     const std::vector<std::u16string>& Columns = {}) {
    TCVLMemoryStream stream(0);
    EXPECT_TRUE(TCVLTextExporter(Host, u"out.txt").ExportTo(stream, Columns, Options));
    return storagecheck::Content(stream);
  }
  // Rows count from 0, and a NULL reads as the text "<null>", which keeps it apart from a stored
  // empty text.
  std::u16string Text(size_t Row, const std::u16string& Column) { return Cursor.Text(Row, Column); }

  // Must stay declared before Host: members are initialised in the order of their declaration, and
  // Host is constructed from Cursor.
  TMemoryCursor Cursor;
  TMemoryHost Host;
};

TCVLTextTransferOptions Delimited() {
  return {};
}

TCVLTextTransferOptions Markup() {
  TCVLTextTransferOptions options;
  options.Format = kTextFormatMarkup;
  return options;
}

// Makes two bytes for each UTF-16 code unit, so a character outside the basic plane takes four. It
// adds no byte-order mark; callers that want one put "\xFF\xFE" in front.
std::string UTF16LE(std::u16string_view Text) {
  std::string bytes(Text.size() * 2, '\0');
  EncodeUTF16LE(reinterpret_cast<uint8_t*>(bytes.data()), Text);
  return bytes;
}

// ---- Encodings -----------------------------------------------------------------------------

TEST(TextExportTest, UnicodeCursorWritesTheMarkAndAnImportDetectsIt) {
  TTable source(1);
  // Cells are given in column order, starting with I, V, F. Columns after the last cell given hold
  // NULL.
  source.Cursor.AddRow({u"1", u"caf\u00E9", u"2.5"});
  TCVLTextTransferOptions options = Delimited();
  options.Encoding = kTextEncodingDefault;
  const std::string bytes = source.Export(options, {u"I", u"V", u"F"});
  // Only the text value is quoted; the integer and the float are written bare. The mark is not
  // part of the encoded text, so it is added in front as two raw bytes.
  EXPECT_EQ(bytes, "\xFF\xFE" + UTF16LE(u"1,\"caf\u00E9\",2.5\r\n"));

  TTable target(0);
  // The target is an ANSI cursor, so reading these bytes rightly has to come from the mark in the
  // file, not from the character set of the cursor that receives it.
  EXPECT_TRUE(target.Import(bytes, options, {u"I", u"V", u"F"}));
  ASSERT_EQ(target.Cursor.Rows().size(), 1u);
  EXPECT_EQ(target.Text(0, u"V"), u"caf\u00E9");
  EXPECT_EQ(target.Text(0, u"F"), u"2.5");

  // An ANSI cursor writes UTF-8 bytes without a mark.
  TTable ansi(0);
  ansi.Cursor.AddRow({u"1", u"caf\u00E9"});
  EXPECT_EQ(ansi.Export(options, {u"I", u"V"}), "1,\"caf\xC3\xA9\"\r\n");
}

TEST(TextImportTest, EncodingIsDetectedOrTakenAsGiven) {
  TCVLTextTransferOptions options = Delimited();
  struct TCase {
    const char* Name;
    int32_t Encoding;
    std::string Bytes;
  } cases[] = {
      {"zero byte without mark: Unicode", kTextEncodingDefault, UTF16LE(u"4,\u00FCx")},
      {"Unicode given, mark skipped", kTextEncodingUnicode, "\xFF\xFE" + UTF16LE(u"4,\u00FCx")},
      {"Unicode given, no mark", kTextEncodingUnicode, UTF16LE(u"4,\u00FCx")},
      {"ANSI detected", kTextEncodingDefault, "4,\xC3\xBCx"},
      {"ANSI given", kTextEncodingANSI, "4,\xC3\xBCx"},
  };
  // All five cases hold the same row in different bytes. As UTF-16LE the text "4," is 34 00 2C 00,
  // whose zero bytes tell it from ANSI when there is no mark; as UTF-8 the field is C3 BC 78 and
  // the file has no zero byte.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTable table;
    options.Encoding = c.Encoding;
    EXPECT_TRUE(table.Import(c.Bytes, options, {u"I", u"V"}));
    ASSERT_EQ(table.Cursor.Rows().size(), 1u);
    EXPECT_EQ(table.Text(0, u"I"), u"4");
    EXPECT_EQ(table.Text(0, u"V"), u"\u00FCx");
  }
}

// Characters cut by the boundary of a 64 KB piece are read whole, in both
// encodings, and a long CLOB field is taken.
TEST(TextImportTest, PiecesOfTheFileJoinInsideCharacters) {
  for (const bool unicode : {false, true})
    for (int32_t shift = 0; shift < 4; ++shift) {
      SCOPED_TRACE((unicode ? "Unicode " : "ANSI ") + std::to_string(shift));
      // Counted in code units of the encoding: a piece of 64 KB is 65536 UTF-8 bytes but only
      // 32768 UTF-16 units of two bytes.
      const int32_t boundary = unicode ? kTextTransferBufferSize / 2 : kTextTransferBufferSize;
      // The three characters 1," come first, so the special characters start at offset boundary -
      // shift. In UTF-8, shift 1 cuts the two-byte U+00E9 after its first byte and shift 3 does
      // the same to the three-byte U+20AC. In UTF-16, shift 3 leaves the high surrogate of U+1F600
      // in the first piece and the low one in the next.
      std::u16string value(static_cast<size_t>(boundary - 3 - shift), u'a');
      value += u"\u00E9\u20AC\U0001F600z";
      const std::u16string file = u"1,\"" + value + u"\"\r\n2,\"b\"";
      TTable table;
      TCVLTextTransferOptions options = Delimited();
      options.Encoding = unicode ? kTextEncodingUnicode : kTextEncodingANSI;
      EXPECT_TRUE(table.Import(unicode ? UTF16LE(file) : UTF16ToUTF8(file), options, {u"I", u"L"}));
      ASSERT_EQ(table.Cursor.Rows().size(), 2u);
      EXPECT_EQ(table.Text(0, u"L"), value);
      // A second row that reads right shows that the reader found the closing quote and the line
      // end after the cut.
      EXPECT_EQ(table.Text(1, u"L"), u"b");
    }
}

// A CR at the end of one piece and its LF at the start of the next are one
// line end: the line and column of a later error stay right.
TEST(TextImportTest, ALineEndCutByPiecesCountsOnce) {
  for (const bool unicode : {false, true}) {
    SCOPED_TRACE(unicode ? "Unicode" : "ANSI");
    const size_t piece = unicode ? kTextTransferBufferSize / 2 : kTextTransferBufferSize;
    const std::u16string file = u"1," + std::u16string(piece - 3, u'x') + u"\r\n2\r\n 7x";
    TCVLTextTransferOptions options = Delimited();
    options.Encoding = unicode ? kTextEncodingUnicode : kTextEncodingANSI;
    TTable table;
    try {
      // The mark is read on its own, so the text's pieces start after it.
      table.Import(unicode ? "\xFF\xFE" + UTF16LE(file) : UTF16ToUTF8(file), options, {u"I"});
      // ADD_FAILURE lets the loop go on; FAIL would return from the test and leave the next
      // encoding untried.
      ADD_FAILURE() << "no error";
    } catch (const ECVLException& e) {
      // The search text ends at the opening parenthesis, so only the position is fixed here, not
      // the wording of the conversion error behind it.
      EXPECT_NE(e.GetErrorMsg().find(u"at line 3 and column 2 ("), std::u16string::npos)
          << UTF16ToUTF8(e.GetErrorMsg());
    }
  }
}

// ---- Format 0 ------------------------------------------------------------------------------

TEST(TextImportTest, QuotedFieldHoldsDelimiterDoubledQuoteAndLineBreak) {
  TTable table;
  // The doubled quote after b stands right before a line break: it has to be read as one quote
  // inside the field, not as the end of the field. Only the single quote after c closes it.
  EXPECT_TRUE(table.Import("1,\"a,\"\"b\"\"\r\nc\"\r\n2,x", Delimited(), {u"I", u"V"}));
  ASSERT_EQ(table.Cursor.Rows().size(), 2u);
  EXPECT_EQ(table.Text(0, u"V"), u"a,\"b\"\r\nc");
  EXPECT_EQ(table.Text(1, u"V"), u"x");
}

TEST(TextImportTest, EmptyFieldsDefaultsBlankLinesAndTheLastLine) {
  TTable table;
  // Empty unquoted fields keep the defaults; "" stores an empty text; blank
  // lines are no rows; the last line needs no line end; leading blanks are
  // not part of a field.
  EXPECT_TRUE(table.Import(",\r\n\r\n  \n8,\"\"\r\r9,  nine", Delimited(), {u"I", u"V"}));
  // The text splits like this: a lone comma gives row 0, then come an empty line and a line of
  // blanks, then 8 with an empty quoted text gives row 1. Each bare CR ends a line, so the second
  // CR makes another blank line, and the last text gives row 2.
  ASSERT_EQ(table.Cursor.Rows().size(), 3u);
  EXPECT_EQ(table.Text(0, u"I"), u"7");
  EXPECT_EQ(table.Text(0, u"V"), u"dflt");
  EXPECT_EQ(table.Text(1, u"I"), u"8");
  EXPECT_EQ(table.Text(1, u"V"), u"");
  EXPECT_EQ(table.Text(2, u"V"), u"nine");
  EXPECT_EQ(table.Text(2, u"F"), u"<null>");
}

TEST(TextImportTest, HeaderNamesChooseColumnsAndUnknownNamesSkipFields) {
  TTable table;
  TCVLTextTransferOptions options = Delimited();
  options.Headers = true;
  // With headers the names in the first line decide the columns, and the list {F} passed here has
  // no effect. Nope matches no column, so its field zz is dropped; "v" finds V although the case
  // differs and the name is quoted.
  EXPECT_TRUE(table.Import("Nope,\"v\",I\r\nzz,hello,3\r\n", options, {u"F"}));
  ASSERT_EQ(table.Cursor.Rows().size(), 1u);
  EXPECT_EQ(table.Text(0, u"V"), u"hello");
  EXPECT_EQ(table.Text(0, u"I"), u"3");
  EXPECT_EQ(table.Text(0, u"F"), u"<null>");
}

// A field may hold its column's limit of characters and not one more, read
// bare or quoted (a header name's limit is kTextFieldSlack).
TEST(TextImportTest, AFieldHoldsItsLimitAndNoMore) {
  for (const bool quoted : {false, true})
    for (const int32_t length : {kTextFieldSlack, kTextFieldSlack + 1}) {
      SCOPED_TRACE((quoted ? "quoted " : "bare ") + std::to_string(length));
      const std::string name(static_cast<size_t>(length), 'n');
      const std::string file = (quoted ? "\"" + name + "\"" : name) + ",I\r\nx,7\r\n";
      TTable table;
      TCVLTextTransferOptions options = Delimited();
      options.Headers = true;
      // At the limit the name is merely an unknown column, whose field x is skipped, so the import
      // succeeds.
      if (length == kTextFieldSlack) {
        EXPECT_TRUE(table.Import(file, options));
        ASSERT_EQ(table.Cursor.Rows().size(), 1u);
        EXPECT_EQ(table.Text(0, u"I"), u"7");
        continue;
      }
      try {
        table.Import(file, options);
        ADD_FAILURE() << "no error";
      } catch (const ECVLException& e) {
        // The column name in the message is empty because a header field belongs to no column yet.
        // The position is where the field starts, column 1 in both forms, not where the limit was
        // passed.
        EXPECT_NE(e.GetErrorMsg().find(u"at line 1 and column 1 (The value is too long for the column )"),
                  std::u16string::npos)
            << UTF16ToUTF8(e.GetErrorMsg());
      }
    }
}

// Fields beyond the import columns are ignored: more fields than columns is
// no error.
TEST(TextImportTest, FieldsBeyondTheColumnsAreIgnored) {
  TTable table;
  EXPECT_TRUE(
      table.Import("1,a,\"extra\",more," + std::string(100000, 'x') + "\r\n2,b", Delimited(), {u"I", u"V"}));
  // The ignored field of 100000 characters is not measured against a column limit either, and the
  // line end behind it is still found, so row 2 is read from its start.
  ASSERT_EQ(table.Cursor.Rows().size(), 2u);
  EXPECT_EQ(table.Text(0, u"V"), u"a");
  EXPECT_EQ(table.Text(1, u"I"), u"2");
}

TEST(TextImportTest, ValuesConvertUnderTheGivenFormats) {
  TTable table;
  TCVLTextTransferOptions options = Delimited();
  // The delimiter has to change together with the decimal character: with a comma for both, 2,5
  // would split into two fields.
  options.DelimiterChar = u';';
  options.DecimalChar = u',';
  options.DateFormatStr = u"dd/mm/yyyy";
  options.TimeFormatStr = u"hh:mm";
  options.TrueStr = u"yes";
  options.FalseStr = u"no";
  EXPECT_TRUE(
      table.Import("2,5;3,25;15/01/2024;yes;01/02/2024 13:45", options, {u"F", u"D", u"DT", u"B", u"TS"}));
  ASSERT_EQ(table.Cursor.Rows().size(), 1u);
  EXPECT_EQ(table.Text(0, u"F"), u"2.5");
  EXPECT_EQ(table.Text(0, u"D"), u"3.25");
  EXPECT_EQ(table.Text(0, u"DT"), u"2024-01-15");
  EXPECT_EQ(table.Text(0, u"B"), u"TRUE");
  // Only the first 16 characters are compared, which end with the minutes, because the format
  // hh:mm gives nothing finer. The day comes first, so 01/02/2024 is 1 February.
  EXPECT_EQ(table.Text(0, u"TS").substr(0, 16), u"2024-02-01 13:45");
}

TEST(TextExportTest, DelimitedTextWithHeaderQuotingAndNulls) {
  TTable table;
  table.Cursor.AddRow({u"1", u"a\"b", nullptr, u"3.5", u"2024-01-15", u"True", u"x\r\ny"});
  // Only three cells are given, so D, DT, B and L are NULL in this row.
  table.Cursor.AddRow({nullptr, u"", u"0.25"});
  TCVLTextTransferOptions options = Delimited();
  options.Headers = true;
  options.DelimiterChar = u';';
  options.DecimalChar = u',';
  options.DateFormatStr = u"dd.mm.yyyy";
  // A NULL is written as nothing and an empty text as two quotes, so the two can be told apart: F
  // is empty in the first line, V is "" in the second. Numbers, dates and Booleans stay unquoted,
  // and the stored True is written as TRUE.
  EXPECT_EQ(table.Export(options, {u"I", u"V", u"F", u"D", u"DT", u"B", u"L"}),
            "\"I\";\"V\";\"F\";\"D\";\"DT\";\"B\";\"L\"\r\n"
            "1;\"a\"\"b\";;3,5;15.01.2024;TRUE;\"x\r\ny\"\r\n"
            ";\"\";0,25;;;;\r\n");
  // Without a quote character nothing is quoted.
  options.QuoteChar = 0;
  options.Headers = false;
  EXPECT_EQ(table.Export(options, {u"I", u"V"}), "1;a\"b\r\n;\r\n");
}

// ---- Limits, deleted rows, brackets and progress ----------------------------------------------

TEST(TextTransferTest, MaxRowsLimitsBothDirections) {
  std::string file;
  for (int i = 0; i < 15; ++i) file += std::to_string(i) + "\r\n";
  TTable table;
  TCVLTextTransferOptions options = Delimited();
  options.MaxRows = 10;
  // Reaching the limit is a normal end, not a stop: the import still returns true.
  EXPECT_TRUE(table.Import(file, options, {u"I"}));
  EXPECT_EQ(table.Cursor.Rows().size(), 10u);
  // Default options set no limit that matters here, so all 15 lines are added to the 10 rows
  // already present, giving 25.
  table.Import(file, Delimited(), {u"I"});
  ASSERT_EQ(table.Cursor.Rows().size(), 25u);
  const std::string exported = table.Export(options, {u"I"});
  EXPECT_EQ(std::count(exported.begin(), exported.end(), '\n'), 10);
  options.MaxRows = 0;
  // A limit of 0 means no rows at all, not an unlimited transfer.
  EXPECT_EQ(table.Export(options, {u"I"}), "");
  TTable none;
  EXPECT_TRUE(none.Import(file, options, {u"I"}));
  EXPECT_TRUE(none.Cursor.Rows().empty());
}

TEST(TextExportTest, DeletedRowsAreSkippedAndNotCounted) {
  TTable table;
  table.Cursor.AddRow({u"1"});
  // The second argument marks the row as deleted, so the exporter has to pass over it.
  table.Cursor.AddRow({u"2"}, 1);
  table.Cursor.AddRow({u"3"});
  table.Cursor.AddRow({u"4"});
  TCVLTextTransferOptions options = Delimited();
  options.MaxRows = 2;
  // With a limit of 2, rows 1 and 3 are written. If the deleted row counted towards the limit, the
  // output would end after row 1.
  EXPECT_EQ(table.Export(options, {u"I"}), "1\r\n3\r\n");
  EXPECT_EQ(table.Host.Locks, 1);
  EXPECT_EQ(table.Host.Unlocks, 1);
}

TEST(TextImportTest, RowsAreWrittenInBatchesInsideOneUpdate) {
  TTable table;
  table.Host.BatchSize = 3;
  EXPECT_TRUE(table.Import("1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7", Delimited(), {u"I"}));
  EXPECT_EQ(table.Cursor.Rows().size(), 7u);
  // Seven rows with a batch size of 3 are flushed after the third and the sixth row. The seventh
  // is left to the end of the update, so there are two flushes but one begin and one end.
  EXPECT_EQ(table.Host.Begins, 1);
  EXPECT_EQ(table.Host.Flushes, 2);
  EXPECT_EQ(table.Host.Ends, 1);
  EXPECT_EQ(table.Host.Aborts, 0);
  EXPECT_EQ(table.Host.LastPercent, 100);
  EXPECT_EQ(table.Host.ProgressEnds, 1);
  // An empty file opens no batch.
  TTable empty;
  EXPECT_TRUE(empty.Import("", Delimited(), {u"I"}));
  EXPECT_EQ(empty.Host.Begins, 0);
}

TEST(TextTransferTest, TheProgressCallbackStopsBothDirections) {
  TTable table;
  table.Host.StopAtProgress = 2;
  // The second progress call asks to stop, when one row is in. A stop is not an error: the update
  // is ended and not aborted, so that row stays.
  EXPECT_FALSE(table.Import("1\r\n2\r\n3\r\n4", Delimited(), {u"I"}));
  EXPECT_EQ(table.Cursor.Rows().size(), 1u);
  EXPECT_EQ(table.Host.Ends, 1);
  EXPECT_EQ(table.Host.ProgressEnds, 1);

  // The host keeps counting across transfers, so the counter goes back to 0 before StopAtProgress
  // can mean the first call of the export.
  table.Host.ProgressCalls = 0;
  table.Host.StopAtProgress = 1;
  TCVLMemoryStream stream(0);
  EXPECT_FALSE(TCVLTextExporter(table.Host, u"out.txt").ExportTo(stream, {u"I"}, Markup()));
  // Even a stopped export writes the closing tag of the table, so the file is complete markup with
  // the rows done so far.
  EXPECT_EQ(storagecheck::Content(stream), "<table>\r\n<row>\r\n<I>1</I>\r\n</row>\r\n</table>\r\n");
  EXPECT_EQ(table.Host.Unlocks, 1);
}

/// A stream that takes no bytes.
class TFullStream : public TCVLMemoryStream {
 public:
  TFullStream() : TCVLMemoryStream(0) {}
  using TCVLMemoryStream::Write;
  // The result is the number of bytes taken, so 0 is a short write for any request with content.
  // The using-declaration above keeps the other Write overloads of the base visible, which this
  // override would otherwise hide.
  int32_t Write(const void*, int32_t) override { return 0; }
};

TEST(TextExportTest, AShortWriteRaisesTheExportError) {
  TTable table;
  table.Cursor.AddRow({u"1"});
  TFullStream stream;
  try {
    TCVLTextExporter(table.Host, u"out.txt").ExportTo(stream, {u"I"}, Delimited());
    FAIL() << "no error";
  } catch (const ECVLException& e) {
    EXPECT_EQ(e.GetErrorCode(), kExportErrorCode);
    EXPECT_EQ(e.GetErrorMsg(),
              u"Error exporting the table Members to the file out.txt (Error writing to the file)");
  }
  // The lock count must balance on the way out through an exception too; otherwise a failed export
  // would leave the cursor locked.
  EXPECT_EQ(table.Host.Unlocks, table.Host.Locks);
  EXPECT_EQ(table.Host.ProgressEnds, 1);
}

// ---- Format 1 --------------------------------------------------------------------------------

TEST(TextTransferTest, MarkupRoundTripEscapesAndQuotes) {
  TTable source;
  source.Cursor.AddRow(
      {u"1", u"<a&'\"b>", u"2.5", u"-1.25", u"2024-01-15", u"False", u"line\r\nbreak", nullptr});
  source.Cursor.AddRow({nullptr, u"", nullptr, nullptr, nullptr, nullptr, u"a/b"});
  TCVLTextTransferOptions options = Markup();
  options.Headers = true;
  options.DateFormatStr = u"mm/dd/yyyy";
  const std::string file = source.Export(options, {u"I", u"V", u"DT", u"L"});
  // The quotes around a text value are markup of the format, while a quote inside it becomes
  // &quot;. NULL gives an element with nothing in it and an empty text gives "" inside the
  // element, which the import below relies on to tell them apart.
  EXPECT_EQ(file,
            "<table>\r\n<columns>\r\n<column>\"I\"</column>\r\n<column>\"V\"</column>\r\n"
            "<column>\"DT\"</column>\r\n<column>\"L\"</column>\r\n</columns>\r\n"
            "<row>\r\n<I>1</I>\r\n<V>\"&lt;a&amp;&apos;&quot;b&gt;\"</V>\r\n<DT>01/15/2024</DT>\r\n"
            "<L>\"line\r\nbreak\"</L>\r\n</row>\r\n"
            "<row>\r\n<I></I>\r\n<V>\"\"</V>\r\n<DT></DT>\r\n<L>\"a/b\"</L>\r\n</row>\r\n</table>\r\n");

  TTable target;
  // No column list is passed: the columns element of the file names them.
  EXPECT_TRUE(target.Import(file, options));
  ASSERT_EQ(target.Cursor.Rows().size(), 2u);
  EXPECT_EQ(target.Text(0, u"V"), u"<a&'\"b>");
  EXPECT_EQ(target.Text(0, u"DT"), u"2024-01-15");
  EXPECT_EQ(target.Text(0, u"L"), u"line\r\nbreak");
  EXPECT_EQ(target.Text(1, u"I"), u"7") << "an empty element keeps the default";
  EXPECT_EQ(target.Text(1, u"V"), u"");
  EXPECT_EQ(target.Text(1, u"L"), u"a/b");

  // Every column of every type, also without a quote character.
  TTable all;
  all.Cursor.AddRow(
      {u"1", u"<a&'\"b>", u"2.5", u"-1.25", u"2024-01-15", u"False", u"a/b c", u"2024-02-01 13:45:00"});
  // NULL is written as nothing, which imports as the column's default:
  // only columns without one keep NULL.
  all.Cursor.AddRow({u"2", u"v", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr});
  options.QuoteChar = 0;
  TTable plain;
  // Without quotes an empty text would look like a NULL, so no row here holds one.
  EXPECT_TRUE(plain.Import(all.Export(options), options));
  EXPECT_EQ(RowTexts(plain.Cursor), RowTexts(all.Cursor));
}

TEST(TextImportTest, MarkupSkipsUnknownElementsAndColumns) {
  TTable table;
  EXPECT_TRUE(
      table.Import("<meta><table><row></row></table></meta>\r\n<table>\r\n <note>x</note>"
                   "<row><Nope>1</Nope><I> 5</I></row></table>trailing",
                   Markup()));
  // The table nested in meta is skipped along with its row, so only the later table counts. The
  // note element and the unknown column Nope are passed over, the blank before 5 is dropped, and
  // the text after the closing table tag is not an error.
  ASSERT_EQ(table.Cursor.Rows().size(), 1u);
  EXPECT_EQ(table.Text(0, u"I"), u"5");
}

// ---- Malformed files -----------------------------------------------------------------------

// Each malformed file raises 904 naming the line and column, inserts no row
// for the line at fault, and aborts the batch (no row stays).
TEST(TextImportTest, MalformedFilesRaiseTheImportErrorAndKeepNoRow) {
  const std::string tooLong = "1,ok\r\n2," + std::string(10 * 1024 * 1024, 'v') + "\r\n";
  TCVLTextTransferOptions headers = Markup();
  headers.Headers = true;
  TCVLTextTransferOptions unicode = Delimited();
  unicode.Encoding = kTextEncodingUnicode;
  struct TCase {
    const char* Name;
    std::string File;
    TCVLTextTransferOptions Options;
    std::vector<std::u16string> Columns;
    // Counts the rows handed to the cursor before the error. They are taken out again by the
    // abort, which is why this can be 1 or 2 while no row stays.
    int32_t InsertsBefore;
    const char16_t* Where;  // "at line L and column C (message"
  } cases[] = {
      {"unterminated quote",
       "1,a\r\n2,\"bc\r\n3,d",
       Delimited(),
       {u"I", u"V"},
       1,
       u"at line 2 and column 3 (The quoted value is not terminated)"},
      {"text after the closing quote",
       "1,\"a\"b,2",
       Delimited(),
       {u"V", u"I"},
       0,
       u"at line 1 and column 6 (A delimiter or line end must follow the quoted value)"},
      {"invalid float",
       "1,2.5\r\n\"q\r\nq\",abc",
       Delimited(),
       {u"V", u"F"},
       1,
       u"at line 3 and column 4 (Improperly-formatted float value)"},
      {"invalid decimal",
       "1\r\n2\r\nx",
       Delimited(),
       {u"D"},
       2,
       u"at line 3 and column 1 (Improperly-formatted decimal value)"},
      {"invalid date",
       "2024-13-01",
       Delimited(),
       {u"DT"},
       0,
       u"at line 1 and column 1 (Improperly-formatted date value)"},
      {"invalid Boolean",
       "1,maybe",
       Delimited(),
       {u"I", u"B"},
       0,
       u"at line 1 and column 3 (Improperly-formatted boolean value)"},
      {"invalid integer", "1\r\n  12x", Delimited(), {u"I"}, 1, u"at line 2 and column 3 ("},
      {"10 MB field into VarChar(10)",
       tooLong,
       Delimited(),
       {u"I", u"V"},
       1,
       u"at line 2 and column 3 (The value is too long for the column V)"},
      {"odd Unicode length",
       "\xFF\xFE" + UTF16LE(u"1\r\n2") + "x",
       unicode,
       {u"I"},
       0,
       u"(The import file is truncated or incomplete)"},
      {"columns without headers",
       "<table><columns></columns></table>",
       Markup(),
       {},
       0,
       u"at line 1 and column 8 (Invalid starting header columns tag)"},
      {"header element not a column",
       "<table><columns><x>I</x>",
       headers,
       {},
       0,
       u"(Invalid starting header column tag)"},
      {"wrong closing tag",
       "<table><row><I>1</I></row>\r\n<row><I>2</V></row></table>",
       Markup(),
       {},
       1,
       u"at line 2 and column 10 (Invalid ending column tag)"},
      {"row not closed", "<table><row><I>1</I>", Markup(), {}, 0, u"(Invalid ending row tag)"},
      {"table not closed", "<table><row><I>1</I></row>", Markup(), {}, 1, u"(Invalid ending table tag)"},
      {"text inside a row",
       "<table><row>5</row></table>",
       Markup(),
       {},
       0,
       u"at line 1 and column 13 (Invalid starting column tag)"},
      {"tag without its end", "<table><row><I\r\n>", Markup(), {}, 0, u"(Invalid tag character)"},
      {"too long in markup",
       "<table><row><V>" + std::string(100000, 'x') + "</V></row></table>",
       Markup(),
       {},
       0,
       u"(The value is too long for the column V)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTable table;
    try {
      table.Import(c.File, c.Options, c.Columns);
      ADD_FAILURE() << "no error";
    } catch (const ECVLException& e) {
      EXPECT_EQ(e.GetErrorCode(), kImportErrorCode);
      // rfind with position 0 only matches at the start of the message, so this is a test of the
      // prefix.
      EXPECT_EQ(e.GetErrorMsg().rfind(u"Error importing the file in.txt into the table Members ", 0), 0u)
          << UTF16ToUTF8(e.GetErrorMsg());
      EXPECT_NE(e.GetErrorMsg().find(c.Where), std::u16string::npos) << UTF16ToUTF8(e.GetErrorMsg());
    }
    // The call counter is not taken back by the abort, so it still shows how far the import got.
    EXPECT_EQ(table.Cursor.GetInsertCalls(), c.InsertsBefore);
    EXPECT_TRUE(table.Cursor.Rows().empty());
    // One abort is expected in each case, also where no row was inserted: the update is already
    // open when the first row is read.
    EXPECT_EQ(table.Host.Aborts, 1);
    EXPECT_EQ(table.Host.Ends, 0);
    EXPECT_EQ(table.Host.ProgressEnds, 1);
  }
}

TEST(TextImportTest, TheErrorNamesFileTableLineAndColumn) {
  TTable table;
  try {
    table.Import("1,a\r\n2,\"bc", Delimited(), {u"I", u"V"});
    FAIL() << "no error";
  } catch (const ECVLException& e) {
    EXPECT_EQ(e.GetErrorMsg(),
              u"Error importing the file in.txt into the table Members at line 2 and column 3 "
              u"(The quoted value is not terminated)");
  }
}

TEST(TextTransferTest, UnknownColumnNamesAndBadFormatsRaise) {
  TTable table;
  // The text would be a valid row for I; it is the column name alone that raises, in either
  // direction.
  EXPECT_THROW(table.Import("1", Delimited(), {u"Missing"}), ECVLException);
  EXPECT_THROW(table.Export(Delimited(), {u"Missing"}), ECVLException);
  TCVLTextTransferOptions options = Delimited();
  options.DateFormatStr = u"yyyy-mm";
  try {
    table.Import("1", options, {u"I"});
    FAIL() << "no error";
  } catch (const ECVLException& e) {
    EXPECT_EQ(e.GetErrorCode(), 1400);
  }
  EXPECT_TRUE(table.Cursor.Rows().empty());
}

}  // namespace
}  // namespace cvl
