// The export files' column maps, the families' names and clean-up, and the
// two files read from a folder or a zip archive.
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/core/importfiles.h"
#include "foundation/cvlutf.h"
#include "tests/app/uikit/uikittest.h"

namespace cvl::app {
namespace {

namespace fs = std::filesystem;
using uikit::test::TScratch;
using uikit::test::WriteFile;

// A line of Count columns, the given ones (counted from 1) set as written.
std::string Line(int32_t count, const std::map<int32_t, std::string>& columns) {
  // Line(3, {{2, "x"}}) gives ",x,": a comma goes before every column but the first, so a line has
  // Count - 1 commas of its own. Values are not quoted here, so a value with a bare comma adds a
  // column. Keys outside 1 to Count are ignored.
  std::string line;
  for (int32_t i = 1; i <= count; ++i) {
    if (i > 1) line += ',';
    const auto it = columns.find(i);
    if (it != columns.end()) line += it->second;
  }
  return line;
}

// A header of Count column names.
std::string Header(int32_t count) {
  // The names c1, c2 and so on begin with a letter and match no column the import reads, so such a
  // header passes both the check for a leading number and the check of the columns' places.
  std::map<int32_t, std::string> names;
  for (int32_t i = 1; i <= count; ++i) names[i] = "c" + std::to_string(i);
  return Line(count, names);
}

// A people.csv line of 31 columns with the five values most tests need. Since emplace leaves an
// existing key alone, an entry of "more" for column 1, 2, 3, 10 or 18 wins over the argument. The
// map is taken by value, so the caller's own is not changed.
std::string Person(const std::string& id, const std::string& last, const std::string& first,
                   const std::string& family, const std::string& status,
                   std::map<int32_t, std::string> more = {}) {
  more.emplace(1, id);
  more.emplace(2, last);
  more.emplace(3, first);
  more.emplace(10, family);
  more.emplace(18, status);
  return Line(31, more);
}

// A families.csv line of 46 columns, built the same way. The home phone is the last column, 46,
// which is why the tests of an unclosed last quote put their value there.
std::string Family(const std::string& id, const std::string& contact,
                   std::map<int32_t, std::string> more = {}) {
  more.emplace(1, id);
  more.emplace(2, contact);
  return Line(46, more);
}

// Two files that a read refuses, and a part of the refusal's text.
struct TRefusal {
  // People is read before Families, so a case meant for the families file needs a people file that
  // is read without error.
  const char* Name;
  std::string People, Families;
  const char* Error;
};

// Passes when one of the two reads throws EImportError with the expected text in it. An exception
// of another type is not caught here and fails the test.
void ExpectRefused(const TRefusal& c) {
  SCOPED_TRACE(c.Name);
  try {
    // A refusal here skips the families read, so the cases about people.csv can give a bare header
    // as their families file.
    ReadPeopleCsv(c.People);
    ReadFamiliesCsv(c.Families);
    ADD_FAILURE() << "read";
  } catch (const EImportError& e) {
    EXPECT_NE(std::string(e.what()).find(c.Error), std::string::npos) << e.what();
  }
}

// Sets all 31 columns and compares the whole record, so a value that lands in the wrong field
// shows up, as does one taken from a column that should be skipped.
TEST(ImportFilesTest, APersonLineFillsEveryMappedColumn) {
  std::map<int32_t, std::string> columns;
  // The value at index i goes to column i + 1. "SKIPPED" and the values s11 to s29 mark columns
  // that are not stored: none of them appears in the expected record.
  const char* values[] = {"1001",
                          "Abernathy-Quill-Longname",
                          "Mara",
                          "J",
                          "Jr.",
                          "Dr.",
                          "\"Baker, pastry\"",
                          "SKIPPED",
                          "Married",
                          "77",
                          "s11",
                          "s12",
                          "s13",
                          "F",
                          "2001-06-09",
                          "",
                          "m@x.org",
                          "Member",
                          "5/6/2010",
                          "Baptism",
                          "01/01/1800",
                          "Rev. K",
                          "Retreat",
                          "s24",
                          "s25",
                          "s26",
                          "College",
                          "State",
                          "s29",
                          "\"(555) 123-4567\"",
                          "(555) 222-3333"};
  for (int32_t i = 0; i < 31; ++i) columns[i + 1] = values[i];
  // ReadPersonLine sees one line without its header, so three more columns do no harm here.
  // ReadPeopleCsv, which can compare with the header, refuses a line that is too long.
  const std::string line = Line(31, columns) + ",extra,columns";
  TImportedPerson expected;
  expected.xPersonID = u"1001";
  // The last name is cut to 20 characters: "Abernathy-Quill-" is 16 and "Long" fills the rest, so
  // "name" is lost.
  expected.xLastName = u"Abernathy-Quill-Long";
  expected.xFirstName = u"Mara";
  expected.xMiddleName = u"J";
  expected.xSuffix = u"Jr.";
  expected.xSalutation = u"Dr.";
  expected.xOccupation = u"Baker, pastry";
  expected.xMaritalStatus = u"Married";
  expected.xFamilyUnitID = u"77";
  expected.xGender = u"F";
  expected.xMarriageDate = db::EncodeDateTime(2001, 6, 9);
  expected.xBirthDate = std::nullopt;
  expected.xEmail = u"m@x.org";
  // The status is translated on reading: the file says "Member", the record "Active Member".
  expected.xMemberStatus = u"Active Member";
  // Slashed dates are month first: 5/6/2010 is the 6th of May.
  expected.xMemberStatusDate = db::EncodeDateTime(2010, 5, 6);
  expected.xMembershipBy = u"Baptism";
  expected.xMembershipDate = std::nullopt;  // the sentinel: no date
  expected.xBaptizedBy = u"Rev. K";
  expected.xEvent = u"Retreat";
  expected.xSchoolType = u"College";
  expected.xSchoolName = u"State";
  // The phone reader drops the brackets and turns the blank after the area code into a dash,
  // whether or not the column was quoted.
  expected.xMobilePhone = u"555-123-4567";
  expected.xWorkPhone = u"555-222-3333";
  EXPECT_EQ(ReadPersonLine(UTF8ToUTF16(line)), expected);
}

// Eight people with different statuses, of whom 1, 2 and 5 are stored. The other five are counted
// and do not stop the load.
TEST(ImportFilesTest, OnlyMembersAndNonMembersAreStored) {
  // Line ends are mixed on purpose, CRLF and plain LF, with empty lines and a line of three blanks
  // between the people; none of these counts as a person or as a line cut short.
  const std::string csv =
      Header(31) + "\r\n\r\n" + Person("1", "A", "a", "10", "Member") + "\r\n" +
      Person("2", "B", "b", "10", "Nonmember") + "\r\n   \r\n" +
      Person("3", "C", "c", "10", "Former Member") + "\n" + Person("4", "D", "d", "10", "Visitor") + "\n" +
      Person("5", "E", "e", "10", "Active Member", {{16, "1800-01-01"}, {15, "01/01/1800"}}) + "\n" +
      Person("6", "F", "f", "10", "") + "\n" + Person("7", "G", "g", "10", "\xEF\xBF\xBD#\x01") + "\n" +
      Person("8", "H", "h", "10", "Visitor") + "\n\n";
  // Optional output: the other tests call ReadPeopleCsv without it, and people are left out all
  // the same.
  TSkippedPeople skipped;
  const std::vector<TImportedPerson> people = ReadPeopleCsv(csv, &skipped);
  ASSERT_EQ(people.size(), 3u);
  EXPECT_EQ(people[0].xMemberStatus, u"Active Member");
  EXPECT_EQ(people[1].xMemberStatus, u"Non-Member Attender");
  // Stored people keep the order of the file, so the third is id 5, after 3 and 4 were left out.
  EXPECT_EQ(people[2].xPersonID, u"5");
  // No date, or a sentinel: none, whatever the column.
  for (const std::optional<db::TDateTime>* date : {&people[2].xBirthDate, &people[2].xMarriageDate,
                                                   &people[2].xMemberStatusDate, &people[2].xMembershipDate})
    EXPECT_EQ(*date, std::nullopt);
  // Every line left out is counted by its status, an empty or garbled one too.
  EXPECT_EQ(skipped.Count, 5);
  // The counts add up to the total: 1 + 1 + 2 + 1 = 5. The garbled status is valid UTF-8 (the
  // replacement character, "#" and a control character), so it is an unknown status and not a
  // reason to refuse the file.
  EXPECT_EQ(skipped.ByStatus, (std::map<std::u16string, int32_t>{
                                  {u"", 1}, {u"Former Member", 1}, {u"Visitor", 2}, {u"\uFFFD#\x01", 1}}));
}

// A file that is no export, or one cut short, is refused whole, naming the
// file and the line, before any of it is used.
TEST(ImportFilesTest, AFileThatIsNoExportOrIsCutShortIsRefusedWithItsLine) {
  // Bytes of no text at all, the same on every run.
  std::string noise;
  // The fixed seed gives the same bytes on each run. Arithmetic on uint32_t wraps by definition,
  // so the sequence does not depend on the platform.
  uint32_t seed = 20240611;
  for (int i = 0; i < 4096; ++i) {
    seed = seed * 1103515245u + 12345u;
    // Takes bits 23 to 30: the shift leaves nine bits and the cast keeps the lower eight. The low
    // bits of a generator of this kind repeat after a short period, so they are not used.
    noise += static_cast<char>(seed >> 23);
  }
  // This line has 47 characters. Its first 40 end six commas after "Member", which makes 23 commas
  // and so the 24 columns that the cut case expects.
  const std::string person = Person("1", "Smith", "Ann", "10", "Member");
  const std::string family = Family("10", "1");
  const TRefusal cases[] = {
      {"noise as people", noise, Header(46), "Line 1 of people.csv is not UTF-8 text"},
      {"noise as families", Header(31) + "\n" + person, noise, "Line 1 of families.csv is not UTF-8 text"},
      {"a text line as people", "people of the congregation\nnone", Header(46),
       "Line 1 of people.csv is not the export's header: it has 1 columns"},
      {"no header", person + "\n" + person, Header(46),
       "Line 1 of people.csv is not the export's header: it starts with a number"},
      {"empty people", "\n \r\n", Header(46), "The file people.csv is empty."},
      {"empty families", Header(31) + "\n" + person, "", "The file families.csv is empty."},
      {"a person cut mid-line", Header(31) + "\n" + person + "\n\n" + person.substr(0, 40), Header(46),
       "Line 4 of people.csv is cut short: it has 24 of the header's 31 columns."},
      {"a line shorter than the header", Header(32) + "\n" + person, Header(46),
       "Line 2 of people.csv is cut short: it has 31 of the header's 32 columns."},
      {"a family cut mid-line", Header(31) + "\n" + person,
       Header(46) + "\n" + family + "\n" + family.substr(0, 12), "Line 3 of families.csv is cut short"},
      {"no person after the header", Header(31) + "\n\n", Header(46),
       "The file people.csv holds no person after its header."},
      {"no member", Header(31) + "\n" + Person("1", "Gone", "Cy", "10", "Former Member"), Header(46),
       "The file people.csv holds no member or non-member to import."},
      // Cut inside the last value, which has all its columns but no closing quote.
      {"families cut inside its last quoted value", Header(31) + "\n" + person,
       Header(46) + "\r\n" + family + "\r\n" + Family("11", "", {{46, "\"(555) 300-1000"}}),
       "Line 3 of families.csv is cut short: its last value has no closing quote."},
      {"people cut inside its last quoted value",
       Header(31) + "\n" + person + "\n" + Person("2", "Lee", "Bo", "10", "Member", {{31, "\"(555) 300-10"}}),
       Header(46), "Line 3 of people.csv is cut short: its last value has no closing quote."},
      {"an open value, then blank lines", Header(31) + "\n" + person,
       Header(46) + "\n" + Family("11", "", {{46, "\"(555"}}) + "\r\n\r\n",
       "Line 2 of families.csv is cut short: its last value has no closing quote."},
      // A blank before a quoted value leaves its comma outside quotes.
      {"a line longer than the header", Header(31) + "\n" + person + "\n" + person + ",more", Header(46),
       "Line 3 of people.csv has 32 columns, more than the header's 31: a value holds a comma outside "
       "quotes"},
      {"a blank before a quoted value", Header(31) + "\n" + Person("2", "Lee", " \"Bo, Jr\"", "10", "Member"),
       Header(46), "Line 2 of people.csv has 32 columns, more than the header's 31"},
      // What a spreadsheet saves as plain "CSV": Windows-1252 bytes.
      {"Windows-1252 people",
       Header(31) + "\n" + person + "\n" + Person("2", "M\xFCller", "Zo\xEB", "10", "Member"), Header(46),
       "Line 3 of people.csv is not UTF-8 text: its byte 4 (0xFC) is no UTF-8 character. The file may have "
       "been saved as Windows-1252 text"},
      {"Windows-1252 families", Header(31) + "\n" + person,
       Header(46) + "\n" +
           Family("10", "1",
                  {{11,
                    "N\xFA\xF1"
                    "ez"}}),
       "Line 2 of families.csv is not UTF-8 text"},
      {"a cut UTF-8 character", Header(31) + "\n" + Person("2", "M\xC3", "Zoe", "10", "Member"), Header(46),
       "Line 2 of people.csv is not UTF-8 text: its byte 4 (0xC3)"},
      {"UTF-16 with its mark", std::string("\xFF\xFE", 2) + std::string("p\0e\0r\0", 6), Header(46),
       "The file people.csv is UTF-16 text; the import reads UTF-8 text. Save it from the spreadsheet as "
       "\"CSV UTF-8\""},
      {"UTF-16 without a mark", Header(31) + "\n" + person, std::string("f\0a\0m\0", 6),
       "The file families.csv is UTF-16 text"},
  };
  for (const TRefusal& c : cases) ExpectRefused(c);
  // A last value closed at the very end of the file is whole; UTF-8 text
  // with a byte-order mark, accents and characters of four bytes is read.
  const std::vector<TImportedPerson> read =
      ReadPeopleCsv("\xEF\xBB\xBF" + Header(31) + "\n" +
                    Person("2", "M\xC3\xBCller", "Zo\xC3\xAB \xF0\x9F\x98\x80", "10", "Member"));
  // ASSERT, not EXPECT: the lines below index the first person, which must exist.
  ASSERT_EQ(read.size(), 1u);
  // The two bytes C3 BC become one character. The mark at the start of the file does not upset the
  // header check.
  EXPECT_EQ(read[0].xLastName, u"M\u00FCller");
  // The four-byte character becomes a pair of surrogates in the UTF-16 text.
  EXPECT_EQ(read[0].xFirstName, u"Zo\u00EB \U0001F600");
  // The same kind of value as in the refused case above, now with its closing quote and no line
  // end after it: a missing final newline alone does not mean a file was cut.
  EXPECT_EQ(ReadFamiliesCsv(Header(46) + "\n" + Family("11", "", {{46, "\"(555) 300-1000\""}})).size(), 1u);
}

// The register's header, with the names of the read columns in their place.
std::string NamedHeader(int32_t count, const std::map<int32_t, std::string>& names) {
  // Starts from the neutral names of Header and lays the given ones over them. Here operator[]
  // replaces the name already there, which emplace would not do. A column above Count is dropped
  // by Line.
  std::map<int32_t, std::string> all;
  for (int32_t i = 1; i <= count; ++i) all[i] = "c" + std::to_string(i);
  for (const auto& [column, name] : names) all[column] = name;
  return Line(count, all);
}

// Columns are read by position, so a header that puts a known name elsewhere would store values in
// the wrong fields. Headers with unknown names, such as c4, are accepted.
TEST(ImportFilesTest, AHeaderThatNamesAReadColumnInAnotherPlaceIsRefused) {
  const std::string person = Person("1", "Smith", "Ann", "10", "Member");
  // The places of the five columns that Person fills. The other 26 keep their neutral names and
  // are not objected to.
  const std::map<int32_t, std::string> inOrder = {
      {1, "person_id"}, {2, "last_name"}, {3, "first_name"}, {10, "family_id"}, {18, "member_status"}};
  // The register's names in their place, in any spelling, are read.
  EXPECT_EQ(ReadPeopleCsv(NamedHeader(31, inOrder) + "\n" + person)[0].xLastName, u"Smith");
  // Quotes, capitals, and a blank or dash in place of the underscore make no difference when names
  // are compared.
  EXPECT_EQ(
      ReadPeopleCsv(NamedHeader(31, {{2, "\"Last Name\""}, {3, "First-Name"}}) + "\n" + person)[0].xFirstName,
      u"Ann");
  // With the names swapped, both column 2 and column 3 are wrong, and the message is about the
  // first from the left. In the second case column 8 is one the import skips, yet a read column's
  // name there is still refused. The third gives a sound people file so that the families header
  // is reached.
  const TRefusal cases[] = {
      {"first and last name swapped", NamedHeader(31, {{2, "first_name"}, {3, "last_name"}}) + "\n" + person,
       Header(46),
       "The header of people.csv names \"first_name\" in column 2, where the register's export has it in "
       "column 3: the columns are in another order, and the import reads them by position."},
      {"a read column moved into a skipped one", NamedHeader(31, {{8, "Birth Date"}}) + "\n" + person,
       Header(46),
       "The header of people.csv names \"Birth Date\" in column 8, where the register's export has it "
       "in column 16"},
      {"a family's city moved", Header(31) + "\n" + person,
       NamedHeader(46, {{11, "mail_city"}, {29, "default_city"}}) + "\n" + Family("10", "1"),
       "The header of families.csv names \"mail_city\" in column 11, where the register's export has it in "
       "column 29"},
  };
  for (const TRefusal& c : cases) ExpectRefused(c);
}

// Sets the columns that are read, 1, 2, 9 to 13, 27 to 31 and 46, and leaves the rest empty. The
// whole record is compared, so the two addresses cannot be mixed up unnoticed.
TEST(ImportFilesTest, AFamilyLineFillsEveryMappedColumn) {
  const std::string line = Family("42", "1001",
                                  {{9, "c/o"},
                                   {10, "1 Elm St"},
                                   {11, "\"  Springfield  \""},
                                   {12, "ILLX"},
                                   {13, "62701"},
                                   {27, "PO"},
                                   {28, "Box 5"},
                                   {29, "  Shelbyville "},
                                   {30, "IL"},
                                   {31, "62565"},
                                   {46, "(555) 444-1212"}});
  TImportedFamily expected;
  // The family's own id is stored as a number, while a person's family id stays text, so matching
  // the two needs a conversion.
  expected.xFamilyUnitID = 42;
  expected.xPrimaryContactID = u"1001";
  expected.xDefaultOptionalLine = u"c/o";
  expected.xDefaultAddress = u"1 Elm St";
  // The blanks at both ends of the default city are removed, although they stand inside quotes.
  expected.xDefaultCity = u"Springfield";
  // Four characters just fit the state's width; a fifth would be cut, as "ILLX1" is in a later
  // test.
  expected.xDefaultState = u"ILLX";
  expected.xDefaultZip = u"62701";
  expected.xMailOptionalLine = u"PO";
  expected.xMailAddress = u"Box 5";
  // Unlike the default city, the mail city keeps its blanks: two before and one after.
  expected.xMailCity = u"  Shelbyville ";
  expected.xMailState = u"IL";
  expected.xMailZip = u"62565";
  expected.xHomePhone = u"555-444-1212";
  EXPECT_EQ(ReadFamilyLine(UTF8ToUTF16(line), 2), expected);
}

// A family id that is no whole number, is cut to its width (it would be
// another family's) or is an earlier family's stops the load with its line.
TEST(ImportFilesTest, AFamilyIdThatIsNoWholeNumberTooLongOrRepeatedStopsTheLoadWithItsLine) {
  struct TCase {
    std::string Id;
    const char* Error;  // null: read
  };
  const TCase cases[] = {
      {"x1", "Line 4 of families.csv: the family id \"x1\" is not a whole number."},
      {"1", "Lines 2 and 4 of families.csv have the same family id 1."},
      {"+001", "Lines 2 and 4 of families.csv have the same family id 1."},
      {"123456789", "Line 4 of families.csv: the family id \"12345678...\" is longer than 8 characters."},
      {"12345678", nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Id);
    const std::string csv =
        Header(46) + "\n" + Family("1", "") + "\n\n" + Family(c.Id, "") + "\n" + Family("2", "") + "\n";
    try {
      EXPECT_EQ(ReadFamiliesCsv(csv).size(), 3u);
      // Reached when the file was read: a case that expects an error fails here, since nothing was
      // thrown.
      EXPECT_EQ(c.Error, nullptr);
    } catch (const EImportError& e) {
      // Has to stop the test when no error was expected: the next comparison would otherwise build
      // on a null text.
      ASSERT_NE(c.Error, nullptr) << e.what();
      // The whole message is compared here, so a change of wording has to be made in the table
      // too.
      EXPECT_EQ(std::string(e.what()), c.Error);
    }
  }
  // Blank lines, at the end too, are no families.
  EXPECT_EQ(ReadFamiliesCsv(Header(46) + "\n" + Family("1", "") + "\n\n\r\n").size(), 1u);
}

// A stored person's id must be a whole number that fits its field and is no
// earlier stored person's; the family id, when given, a whole number that
// fits. Both lines of a repeated id are named.
TEST(ImportFilesTest, AStoredPersonsIdThatIsNoWholeNumberTooLongOrRepeatedStopsTheLoadWithItsLine) {
  struct TCase {
    std::string Id, Family, Status;
    const char* Error;  // null: read
  };
  // "Former" is not a stored status, so a bad or repeated id in such a line is passed over.
  // "12345678x" is both too long and no number, and the length is reported. " 001" equals 1
  // despite the blank and the zeros. "1O" ends in the letter O. People are named first name first:
  // last name "A" with first name "B" gives "B A".
  const TCase cases[] = {
      {"7", "", "Member", nullptr},     // no family id: none
      {"x7", "10", "Former", nullptr},  // not stored: not looked at
      {"x7", "10", "Member", "Line 3 of people.csv: the person id \"x7\""},
      {"", "10", "Member", "Line 3 of people.csv: the person id \"\""},
      {"7", "1O", "Member", "Line 3 of people.csv: the family id \"1O\""},
      {"12345678", "87654321", "Member", nullptr},
      {"123456789", "10", "Member",
       "Line 3 of people.csv: the person id \"12345678...\" is longer than 8 characters."},
      {"12345678x", "10", "Member",
       "Line 3 of people.csv: the person id \"12345678...\" is longer than 8 characters."},
      {"7", "123456789", "Member",
       "Line 3 of people.csv: the family id \"12345678...\" is longer than 8 characters."},
      {"1", "10", "Member", "Lines 2 and 3 of people.csv have the same person id 1: B A and Ann Smith."},
      {" 001", "20", "Nonmember",
       "Lines 2 and 3 of people.csv have the same person id 1: B A and Ann Smith."},
      {"1", "10", "Former", nullptr},  // not stored: the id is no one's twice
  };
  for (const TCase& c : cases) {
    const std::string csv = Header(31) + "\n" + Person("1", "A", "B", "10", "Member") + "\n" +
                            Person(c.Id, "Smith", "Ann", c.Family, c.Status) + "\n";
    try {
      ReadPeopleCsv(csv);
      EXPECT_EQ(c.Error, nullptr) << c.Id << " " << c.Family;
    } catch (const EImportError& e) {
      ASSERT_NE(c.Error, nullptr) << e.what();
      // A part is enough here: the messages about ids that are no number are given in the table
      // without their endings.
      EXPECT_NE(std::string(e.what()).find(c.Error), std::string::npos) << e.what();
    }
  }
}

// The values the reads cut to their field's width and the dates that are
// no day (stored as no date) are counted by field, in column order, with
// the first few stored people named; the values themselves are stored as
// before.
TEST(ImportFilesTest, TheValuesAReadChangesAreCountedByFieldWithTheFirstFewNamed) {
  // Cut to 40 characters, the e-mail ends in "example.o" and the occupation below in "ministrie".
  const std::string email = "ana.maria.underhill.and.family@example.org";      // 42 characters
  const std::string occupation = "Coordinator of volunteer music ministries";  // 41 characters
  std::string csv =
      Header(31) + "\r\n" +
      Person("200031", "Underhill",
             "Ana-Mar\xc3\xad"
             "a",
             "500", "Member", {{7, "\"" + occupation + "\""}, {16, "1980-02-30"}, {17, email}}) +
      "\r\n";
  // Three more people with the same long e-mail. With the first person that makes four cuts, one
  // more than are named, so the last of them, Bo3, is counted but not listed.
  for (int i = 1; i <= 3; ++i)
    csv +=
        Person("20004" + std::to_string(i), "Lee", "Bo" + std::to_string(i), "500", "Member", {{17, email}}) +
        "\r\n";
  // Left out: its changes are not counted.
  csv += Person("200050", "Gone", "Cy", "500", "Former Member", {{17, email}, {16, "2/30/2001"}}) + "\r\n";
  // Dates that are no date, sentinels and values that fit change nothing.
  csv +=
      Person("200060", "Park", "Jo", "500", "Nonmember",
             {{15, "1800-01-01"}, {16, ""}, {19, "01/01/1800"}, {21, "2001-01-07"}, {17, "jo@example.org"}}) +
      "\r\n";
  // Three changes in one line: the last name of 25 characters is cut to 20, "unknown" is lost as a
  // date, and the phone is longer than its 12 characters even after its brackets are taken out.
  csv += Person("200070", "Okonkwo-Vasquez-Delacroix", "Ines", "500", "Member",
                {{15, "unknown"}, {30, "\"+44 (20) 7946 0958\""}}) +
         "\r\n";
  // The second argument, the people left out, is null here: either output can be asked for without
  // the other.
  TChangedValues changed;
  const std::vector<TImportedPerson> people = ReadPeopleCsv(csv, nullptr, &changed);
  // Seven people are in the file; the former member is left out, which leaves six.
  ASSERT_EQ(people.size(), 6u);
  const std::u16string ana = u"Ana-Mar\u00eda Underhill 200031";
  // People are named with the values as stored, so the last name appears here already cut.
  const std::u16string ines = u"Ines Okonkwo-Vasquez-Dela 200070";
  // One entry for each field, by column number, with a count and at most three names in file
  // order. The former member's long e-mail is not in it, or the count would be 5.
  EXPECT_EQ(changed.Cut, (std::vector<TChangedField>{
                             {2, u"last name", 1, {ines}},
                             {7, u"occupation", 1, {ana}},
                             {17, u"e-mail", 4, {ana, u"Bo1 Lee 200041", u"Bo2 Lee 200042"}},
                             {30, u"mobile phone", 1, {ines}},
                         }));
  // Only texts that were meant as dates and are none count. The empty date and the 1800 sentinels
  // of the person with id 200060 also end as no date, but nothing was lost there.
  EXPECT_EQ(changed.LostDates,
            (std::vector<TChangedField>{{15, u"marriage date", 1, {ines}}, {16, u"birth date", 1, {ana}}}));
  // Stored as before: cut, and no date.
  EXPECT_EQ(people[0].xEmail, UTF8ToUTF16(email.substr(0, 40)));
  EXPECT_EQ(people[0].xOccupation, UTF8ToUTF16(occupation.substr(0, 40)));
  EXPECT_EQ(people[0].xBirthDate, std::nullopt);

  // Families report their changes line by line, not summed up by field as for people.
  std::vector<TLineChanges> changes;
  const std::vector<TImportedFamily> families = ReadFamiliesCsv(
      Header(46) + "\n" +
          Family("500", "200031", {{10, "\"" + std::string(45, 'x') + "\""}, {12, "ILLX1"}, {13, "98225"}}) +
          "\n" + Family("501", "") + "\n",
      &changes);
  // One entry for each family read, also for one with no change, so an entry's index is its
  // family's index.
  ASSERT_EQ(changes.size(), 2u);
  // The address of 45 characters and the state of five are cut; the zip code fits and is not
  // listed.
  EXPECT_EQ(changes[0].Cut, (std::vector<TChangedColumn>{{10, u"address"}, {12, u"state"}}));
  EXPECT_TRUE(changes[1].Cut.empty());
  EXPECT_EQ(families[0].xDefaultState, u"ILLX");
}

// Two separate questions: a family id that no family line has, and no family id at all. Person 3,
// who has none, is in the second list and not in the first.
TEST(ImportFilesTest, PeopleWhoseFamilyIsInNoLineOfTheFamiliesFileOrWithoutAFamilyIdAreFound) {
  const std::vector<TImportedPerson> people = ReadPeopleCsv(
      Header(31) + "\n" + Person("1", "A", "a", "10", "Member") + "\n" +
      Person("2", "B", "b", "20", "Member") + "\n" + Person("3", "C", "c", "", "Member") + "\n" +
      Person("4", "D", "d", "030", "Member") + "\n" + Person("5", "E", "e", "20", "Member") + "\n");
  const std::vector<TImportedFamily> families =
      ReadFamiliesCsv(Header(46) + "\n" + Family("10", "1") + "\n" + Family("30", "") + "\n");
  std::vector<std::u16string> ids;
  for (const TImportedPerson* person : PeopleWithoutFamily(people, families))
    ids.push_back(person->xPersonID);
  // "030" finds family 30 because ids are compared as numbers. Both people of family 20 are
  // listed, not just the first.
  EXPECT_EQ(ids, (std::vector<std::u16string>{u"2", u"5"}));
  ids.clear();
  for (const TImportedPerson* person : PeopleWithoutFamilyId(people)) ids.push_back(person->xPersonID);
  EXPECT_EQ(ids, (std::vector<std::u16string>{u"3"}));
}

TEST(ImportFilesTest, FamiliesAreNamedByTheirContactElseTheirFirstMemberElseRemoved) {
  // Person 4 is a former member and so is not stored, which leaves family 30 without a contact and
  // without a member.
  const std::vector<TImportedPerson> people = ReadPeopleCsv(
      Header(31) + "\n" + Person("1", "Smith", "Ann", "10", "Member") + "\n" +
      Person("2", "Jones", "Bo", "20", "Member") + "\n" + Person("3", "Jones", "Cy", "20", "Member") + "\n" +
      Person("4", "Gone", "Di", "30", "Former") + "\n" + Person("5", "Lee", "Ed", "50", "Member") + "\n");
  std::vector<TImportedFamily> families = ReadFamiliesCsv(
      Header(46) + "\n" + Family("10", "1") + "\n" + Family("20", "99") + "\n" + Family("30", "4") + "\n" +
      Family("40", "") + "\n" + Family("50", "abc") + "\n" + Family("60", "3") + "\n");
  // Works in place, filling in xFamilyName and xKeepFamily. It needs the people already read,
  // since names come from stored people alone.
  NameFamilies(families, people);
  const std::vector<std::pair<std::u16string, bool>> named = {
      {u"Smith, Ann", true},  // its contact
      {u"Jones, Bo", true},   // contact 99 is not stored: its first member
      {u"", false},           // contact and member not stored
      {u"", false},           // no contact id, no member
      {u"Lee, Ed", true},     // a contact id that is no number finds no one
      {u"Jones, Cy", true},   // a contact of another family still names it
  };
  // The loop below indexes both lists together, so their lengths have to agree first. No family
  // has been removed at this point.
  ASSERT_EQ(families.size(), named.size());
  for (size_t i = 0; i < named.size(); ++i) {
    EXPECT_EQ(families[i].xFamilyName, named[i].first) << i;
    EXPECT_EQ(families[i].xKeepFamily, named[i].second) << i;
  }
  RemoveUnkeptFamilies(families);
  std::vector<int32_t> ids;
  for (const TImportedFamily& family : families) ids.push_back(family.xFamilyUnitID);
  // Families 30 and 40, which got no name, are gone; the others keep their order.
  EXPECT_EQ(ids, (std::vector<int32_t>{10, 20, 50, 60}));
}

// Writes an archive of the named entries, as named.
void Craft(const fs::path& archive, const std::vector<std::pair<std::string, std::string>>& entries) {
  int code = 0;
  // ZIP_TRUNCATE discards an archive already at this path, so a test can craft several in turn
  // under one name without old entries remaining.
  zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(zip, nullptr);
  for (const auto& [name, data] : entries) {
    // The last argument, 0, leaves the buffer with the caller. libzip reads it when the archive is
    // closed, so the loop takes its entries by reference: a copy made for each turn would be gone
    // by then.
    zip_source_t* source = zip_source_buffer(zip, data.data(), data.size(), 0);
    ASSERT_NE(source, nullptr);
    // On success the archive takes over the source. The result is the entry's index, which may be
    // 0, hence the comparison with zero.
    ASSERT_GE(zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0) << name;
  }
  // The archive is written to disk here, and errors in writing it show up here too.
  ASSERT_EQ(zip_close(zip), 0);
}

TEST(ImportFilesTest, TheTwoFilesAreFoundInAFolderInAnyLetterCase) {
  TScratch scratch;
  WriteFile(scratch.Path() / "People.CSV", "people");
  WriteFile(scratch.Path() / "FAMILIES.csv", "families");
  WriteFile(scratch.Path() / "other.csv", "other");
  // The exact name is not needed: both files are found although their names are in capitals or in
  // mixed case.
  TExportFiles files = ReadExportFolder(scratch.Path());
  EXPECT_EQ(files.People, "people");
  EXPECT_EQ(files.Families, "families");
  WriteFile(scratch.Path() / "people.csv", "lower case wins");
  // With two spellings side by side the lower-case name is preferred. On a file system that
  // ignores case the write above replaces the old file, and the result is the same.
  EXPECT_EQ(ReadExportFolder(scratch.Path()).People, "lower case wins");
  fs::remove(scratch.Path() / "FAMILIES.csv");
  // The people file is still there; one missing file of the two is enough to refuse the folder.
  EXPECT_THROW(ReadExportFolder(scratch.Path()), EImportError);
}

TEST(ImportFilesTest, OnlyTheTwoFilesAtTheTopOfAnArchiveAreRead) {
  TScratch scratch;
  const fs::path archive = scratch.Path() / "member_data.zip";
  // The deeper people.csv comes first in the archive and is spelled exactly, yet the one at the
  // top is taken: place counts before order and spelling.
  Craft(archive, {{"sub/people.csv", "deeper"},
                  {"PEOPLE.csv", "people"},
                  {"families.CSV", "families"},
                  {"officers.csv", "x"}});
  const TExportFiles files = ReadExportZip(archive);
  EXPECT_EQ(files.People, "people");
  EXPECT_EQ(files.Families, "families");
  // Nothing is extracted beside the archive.
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch.Path()), fs::directory_iterator()), 1);

  Craft(archive, {{"people.csv", "p"}});
  EXPECT_THROW(ReadExportZip(archive), EImportError);
  // Each name is added to an otherwise complete pair of files, so the refusal is due to that name
  // alone: one climbs out of the archive's folder, the other is an absolute path.
  for (const char* evil : {"../people.csv", "/families.csv"}) {
    SCOPED_TRACE(evil);
    Craft(archive, {{"people.csv", "p"}, {"families.csv", "f"}, {evil, "x"}});
    EXPECT_THROW(ReadExportZip(archive), EImportError);
  }
  // Replaces the archive with plain text: a file that cannot be opened as a zip gives the same
  // exception type as one with missing files.
  WriteFile(archive, "not an archive");
  EXPECT_THROW(ReadExportZip(archive), EImportError);
}

TEST(ImportFilesTest, AnArchiveWhoseFilesSitInOneFolderIsReadFromThatFolder) {
  TScratch scratch;
  const fs::path archive = scratch.Path() / "member_data.zip";
  // No file is at the top, so the folder that holds the people file is used. "notes" does not
  // qualify, since its people file is a .txt, and the families file of "other" is ignored.
  Craft(archive, {{"notes/people.txt", "x"},
                  {"member_data/People.csv", "people"},
                  {"member_data/families.csv", "families"},
                  {"other/families.csv", "other"}});
  const TExportFiles files = ReadExportZip(archive);
  EXPECT_EQ(files.People, "people");
  EXPECT_EQ(files.Families, "families");
  // The families file of another folder is not taken: the message says
  // where it was looked for.
  Craft(archive, {{"member_data/people.csv", "people"}, {"other/families.csv", "other"}});
  // The message is checked, not just the exception, because it has to name the folder searched;
  // EXPECT_THROW would not look at the text.
  try {
    ReadExportZip(archive);
    ADD_FAILURE() << "read";
  } catch (const EImportError& e) {
    EXPECT_NE(std::string(e.what()).find("families.csv\" was not found in \"" + archive.string() +
                                         "/member_data\""),
              std::string::npos)
        << e.what();
  }
  // Two folders deep is not looked into.
  Craft(archive, {{"a/b/people.csv", "p"}, {"a/b/families.csv", "f"}});
  // Both files are present and in the same folder, so the depth alone is the reason for the
  // refusal.
  EXPECT_THROW(ReadExportZip(archive), EImportError);
}

}  // namespace
}  // namespace cvl::app
