/*
 * Reads the two CSV files of a register export, from a folder or a zip archive, and turns their
 * lines into person and family records. The sources deliver raw bytes; the two CSV readers send
 * them through ForEachDataLine, which checks encoding, header and column count before a line's
 * fields are taken strictly in column order. A malformed line or a bad or repeated id stops the
 * read with EImportError, while shortened texts and unreadable dates are only noted. NameFamilies
 * then joins both lists and has to run before RemoveUnkeptFamilies, which drops the families left
 * unmarked.
 */
#include "app/core/importfiles.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <span>
#include <system_error>

#include "app/core/importfields.h"
#include "app/uikit/zipfile.h"
#include "foundation/cvlutf.h"

namespace cvl::app {

namespace fs = std::filesystem;

namespace {

bool IsBlank(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

std::u16string LineText(int32_t number) {
  return ASCIIToUTF16(std::to_string(number));
}

std::u16string Trimmed(std::u16string_view text) {
  while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
  return std::u16string(text);
}

// What a refusal of a file in another encoding tells the user to do.
constexpr char16_t kSaveAsUTF8[] =
    u" Save it from the spreadsheet as \"CSV UTF-8\" (or export it again from the register) and import it "
    u"again.";

// The export is UTF-8 text. A UTF-16 file (a byte-order mark, or a start
// whose every other byte is zero, as Latin text in UTF-16 is) is refused
// before its lines are counted: read as UTF-8 every line of it would be cut
// short.
void CheckNotUTF16(std::string_view bytes, const std::u16string& file) {
  if (bytes.size() < 2) return;
  const uint8_t first = static_cast<uint8_t>(bytes[0]);
  const uint8_t second = static_cast<uint8_t>(bytes[1]);
  bool utf16 = (first == 0xFF && second == 0xFE) || (first == 0xFE && second == 0xFF);
  // At most 16 bytes are looked at, rounded down to an even number so that they form whole
  // two-byte units.
  const size_t start = std::min<size_t>(bytes.size() & ~size_t(1), 16);
  for (size_t zero = 0; zero < 2 && !utf16 && start >= 2; ++zero) {
    utf16 = true;
    // The first pass expects zeros at the even offsets (big-endian), the second at the odd ones
    // (little-endian). The bytes 'p' 0 'e' 0 fail the first pass at offset 0 and match the second;
    // plain ASCII fails both, as it has no zero byte.
    for (size_t i = 0; i < start && utf16; ++i) utf16 = (bytes[i] == 0) == (i % 2 == zero);
  }
  if (utf16)
    throw EImportError(u"The file " + file + u" is UTF-16 text; the import reads UTF-8 text." + kSaveAsUTF8);
}

// The offset of the first byte of Line that is not part of a well-formed
// UTF-8 character (no overlong forms, no surrogates, nothing past U+10FFFF),
// or npos when the whole line is UTF-8.
size_t FirstNonUTF8(std::string_view line) {
  size_t i = 0;
  while (i < line.size()) {
    const uint8_t lead = static_cast<uint8_t>(line[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t length = 0;
    uint8_t low = 0x80, high = 0xBF;  // the second byte's range
    // Leads C0 and C1 could encode nothing but characters that fit in one byte, so the range
    // starts at C2. They fall to the last branch, as does a continuation byte (80 to BF) found
    // where a character should start.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      // The narrowed second-byte ranges are what exclude the forbidden forms: E0 9F BF would be
      // U+07FF, which fits in two bytes, ED A0 80 would be the surrogate U+D800, and F4 90 80 80
      // would be U+110000.
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return i;
    }
    // A character broken off by the end of the line is reported at its lead byte. This test also
    // keeps the reads of the following bytes inside the line.
    if (line.size() - i < length) return i;
    const uint8_t second = static_cast<uint8_t>(line[i + 1]);
    if (second < low || second > high) return i;
    for (size_t k = 2; k < length; ++k)
      if ((static_cast<uint8_t>(line[i + k]) & 0xC0) != 0x80) return i;
    i += length;
  }
  return std::string_view::npos;
}

std::u16string HexByte(uint8_t byte) {
  constexpr char digits[] = "0123456789ABCDEF";
  return {u'0', u'x', char16_t(digits[byte >> 4]), char16_t(digits[byte & 15])};
}

// A header's column name as compared: lower case, without blanks,
// underscores and hyphens ("Last Name" and "last_name" are one).
std::u16string ColumnKey(std::u16string_view name) {
  std::u16string key;
  for (char16_t c : name) {
    if (c == u' ' || c == u'_' || c == u'-') continue;
    // Only A to Z are lowered; other letters are compared as they stand.
    key += (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c;
  }
  return key;
}

// The columns an export file is read by, by position, with the names the
// register's header gives them.
struct TKnownColumn {
  // Counted from 1, as TLineReader counts its columns.
  size_t Column;
  const char16_t* Name;
};
// These positions must agree with the order of calls in ReadPersonLine. The gaps at 8, 11 to 13,
// 24 to 26 and 29 are the columns it skips, so a change in one place needs the same change in the
// other.
constexpr TKnownColumn kPeopleHeader[] = {
    {1, u"person_id"},      {2, u"last_name"},        {3, u"first_name"},
    {4, u"middle_name"},    {5, u"suffix"},           {6, u"salutation"},
    {7, u"occupation"},     {9, u"marital_status"},   {10, u"family_id"},
    {14, u"gender"},        {15, u"marriage_date"},   {16, u"birth_date"},
    {17, u"email"},         {18, u"member_status"},   {19, u"member_status_date"},
    {20, u"membership_by"}, {21, u"membership_date"}, {22, u"baptized_by"},
    {23, u"event"},         {27, u"school_type"},     {28, u"school_name"},
    {30, u"mobile_phone"},  {31, u"work_phone"}};
// The same agreement holds with ReadFamilyLine, whose skips cover columns 3 to 8, 14 to 26 and 32
// to 45. In both address groups the second address line stands before the first.
constexpr TKnownColumn kFamiliesHeader[] = {
    {1, u"family_id"},          {2, u"primary_contact_id"}, {9, u"default_address_2"},
    {10, u"default_address_1"}, {11, u"default_city"},      {12, u"default_state"},
    {13, u"default_zip"},       {27, u"mail_address_2"},    {28, u"mail_address_1"},
    {29, u"mail_city"},         {30, u"mail_state"},        {31, u"mail_zip"},
    {46, u"home_phone"}};

// The columns are read by position: a header that names a read column in
// another place (columns moved in a spreadsheet) would store one field's
// values in another's, so it is refused. Names the import does not know are
// left alone.
void CheckHeaderOrder(std::u16string_view header, const std::u16string& file, size_t columns) {
  const std::span<const TKnownColumn> known = file == ASCIIToUTF16(kPeopleFileName)
                                                  ? std::span<const TKnownColumn>(kPeopleHeader)
                                                  : std::span<const TKnownColumn>(kFamiliesHeader);
  TRawText raw(header);
  for (size_t column = 1; column <= columns; ++column) {
    const std::u16string name = Trimmed(raw.GetField(64));
    const std::u16string key = ColumnKey(name);
    for (const TKnownColumn& c : known) {
      // A name in its own column passes, and so does one that is not in the table. "Last Name" in
      // column 3 has the key "lastname", whose place is 2, and is refused. A known name that the
      // header lacks altogether is not reported here.
      if (c.Column == column || ColumnKey(c.Name) != key) continue;
      throw EImportError(u"The header of " + file + u" names \"" + name + u"\" in column " +
                         LineText(int32_t(column)) + u", where the register's export has it in column " +
                         LineText(int32_t(c.Column)) +
                         u": the columns are in another order, and the import reads them by position. Export "
                         u"the file again from the register, or put its columns back in their order.");
    }
  }
}

// Calls Take with every line after the header that is not blank, and its
// line number (counted from 1, the header included). The file must be
// UTF-8 text; the header must have at least MinimumColumns columns, must
// not start with a number and must not name a read column in another
// place; a line with fewer or more columns than the header stops the read,
// as does a file without a header.
void ForEachDataLine(std::string_view bytes, const char* fileName, size_t minimumColumns,
                     const std::function<void(std::u16string_view, int32_t)>& take) {
  const std::u16string file = ASCIIToUTF16(fileName);
  CheckNotUTF16(bytes, file);
  size_t headerColumns = 0;
  int32_t number = 0;
  size_t start = 0;
  // Lines are split at the newline before quotes are looked at, so a value cannot run over several
  // lines. A last line without a newline ends at the end of the bytes.
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(start, end - start);
    start = end + 1;
    // Blank lines are counted too, so that the number in a message is the one a text editor shows.
    ++number;
    // With a carriage return left at the end, a closing quote would not be the line's last
    // character and the last field would be taken as open.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (IsBlank(line)) continue;
    const std::u16string where = u"Line " + LineText(number) + u" of " + file;
    // The check runs on the raw bytes before the conversion, so the message can name the offending
    // byte and its position, counted from 1.
    if (const size_t bad = FirstNonUTF8(line); bad != std::string_view::npos)
      throw EImportError(where + u" is not UTF-8 text: its byte " + LineText(int32_t(bad + 1)) + u" (" +
                         HexByte(static_cast<uint8_t>(line[bad])) +
                         u") is no UTF-8 character. The file may have been saved as Windows-1252 text "
                         u"(a spreadsheet's plain \"CSV\")." +
                         kSaveAsUTF8);
    const std::u16string text = UTF8ToUTF16(line);
    const size_t columns = CountFields(text);
    // Zero stands for "no header yet". CountFields gives at least 1, so the value cannot be zero
    // once a header has been accepted.
    if (headerColumns == 0) {
      if (columns < minimumColumns)
        throw EImportError(where + u" is not the export's header: it has " + LineText(int32_t(columns)) +
                           u" columns, the export has at least " + LineText(int32_t(minimumColumns)) + u".");
      // The limit is the whole line's length, so the first field cannot be cut before it is tested
      // as a number.
      if (TRawText first(text); WholeNumber(first.GetField(text.size())))
        throw EImportError(where +
                           u" is not the export's header: it starts with a number, as a line of data does.");
      CheckHeaderOrder(text, file, columns);
      headerColumns = columns;
      continue;
    }
    // The header's own width is the measure, not minimumColumns: an export with extra columns at
    // the end is accepted as long as its data lines have them too.
    if (columns < headerColumns)
      throw EImportError(where + u" is cut short: it has " + LineText(int32_t(columns)) +
                         u" of the header's " + LineText(int32_t(headerColumns)) + u" columns.");
    if (columns > headerColumns)
      throw EImportError(where + u" has " + LineText(int32_t(columns)) +
                         u" columns, more than the header's " + LineText(int32_t(headerColumns)) +
                         u": a value holds a comma outside quotes (a blank before a value's opening quote "
                         u"makes the quotes part of the value).");
    // A value left open on the file's last line: the file ends inside it.
    if (bytes.find_first_not_of(" \t\r\n", start) == std::string_view::npos && EndsInOpenField(text))
      throw EImportError(where + u" is cut short: its last value has no closing quote.");
    take(text, number);
  }
  // Reached with no header for an empty file and for one that holds only blank lines.
  if (headerColumns == 0) throw EImportError(u"The file " + file + u" is empty.");
}

std::optional<db::TDateTime> NullForZero(db::TDateTime date) {
  // GetDate gives the zero date for an empty field, for the 1800 sentinels and for unreadable
  // text; all of them become null. A field that names 1899-12-30 itself becomes null as well.
  if (date == db::TDateTime{}) return std::nullopt;
  return date;
}

// Reads the fields of a line in column order and notes the values it
// changes.
class TLineReader {
 public:
  // The reader keeps a view of the line, so the line must outlive it. A null changes means that
  // nothing is noted.
  TLineReader(std::u16string_view line, TLineChanges* changes) : FRaw(line), FChanges(changes) {}

  std::u16string Text(const char16_t* name, size_t maximum) {
    // The column is advanced before the read, so that Note records the number of this field,
    // counted from 1.
    ++FColumn;
    std::u16string value = FRaw.GetField(maximum);
    if (FRaw.FieldCut()) Note(&TLineChanges::Cut, name);
    return value;
  }
  std::u16string Phone(const char16_t* name) {
    ++FColumn;
    std::u16string value = FRaw.GetPhone();
    if (FRaw.FieldCut()) Note(&TLineChanges::Cut, name);
    return value;
  }
  std::optional<db::TDateTime> Date(const char16_t* name) {
    ++FColumn;
    const db::TDateTime date = FRaw.GetDate();
    if (FRaw.DateLost()) Note(&TLineChanges::LostDates, name);
    return NullForZero(date);
  }
  void Skip(int32_t count) {
    // Skipped fields advance FColumn too; otherwise later notes would name the wrong column, and
    // the id checks of ReadPeopleCsv, which go by column 1 and 10, would miss.
    for (int32_t i = 0; i < count; ++i, ++FColumn) FRaw.SkipField();
  }
  /// The last field read was cut.
  bool Cut() const noexcept { return FRaw.FieldCut(); }

 private:
  // The member pointer chooses between the Cut and LostDates lists, so both kinds of change are
  // recorded in the same way.
  void Note(std::vector<TChangedColumn> TLineChanges::*list, const char16_t* name) {
    if (FChanges != nullptr) (FChanges->*list).push_back({FColumn, name});
  }

  TRawText FRaw;
  TLineChanges* FChanges;
  int32_t FColumn = 0;
};

// "Ana Smith", or the one name given.
std::u16string FullName(const TImportedPerson& person) {
  if (person.xFirstName.empty()) return person.xLastName;
  if (person.xLastName.empty()) return person.xFirstName;
  return person.xFirstName + u" " + person.xLastName;
}

// "Ana Smith 1001": a person as the messages name it.
std::u16string PersonText(const TImportedPerson& person) {
  const std::u16string name = FullName(person);
  return name.empty() ? person.xPersonID : name + u" " + person.xPersonID;
}

void AddChanges(std::vector<TChangedField>& fields, const std::vector<TChangedColumn>& columns,
                const std::u16string& whose) {
  for (const TChangedColumn& column : columns) {
    // The fields are kept sorted by column with one entry each. With entries for 2 and 10, a
    // change in column 5 finds the entry of 10 and is inserted before it; a second change in
    // column 5 finds the new entry and only raises its count.
    auto it = std::find_if(fields.begin(), fields.end(),
                           [&](const TChangedField& field) { return field.Column >= column.Column; });
    if (it == fields.end() || it->Column != column.Column)
      it = fields.insert(it, TChangedField{column.Column, std::u16string(column.Name), 0, {}});
    ++it->Count;
    // Count goes on past the limit while the names stop at kNamedChanges, so Count can be larger
    // than the list of names.
    if (it->Whose.size() < kNamedChanges) it->Whose.push_back(whose);
  }
}

std::string PathText(const fs::path& path) {
  return path.string();
}

}  // namespace

std::optional<int32_t> WholeNumber(std::u16string_view text) {
  while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == u'-' || text.front() == u'+')) {
    negative = text.front() == u'-';
    text.remove_prefix(1);
  }
  // A text that is empty, blank or only a sign is no number.
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (const char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + (c - u'0');
    // The loop lets 2147483648 through because "-2147483648" is a valid value; without the minus
    // sign it is refused by the range test below. Leaving as soon as the bound is passed also
    // keeps value far from overflowing 64 bits, however many digits follow.
    if (value > int64_t(std::numeric_limits<int32_t>::max()) + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return static_cast<int32_t>(value);
}

// The order of the calls is the column layout: each one consumes the next field of the line.
// Adding, removing or moving a call shifts every field after it unless a Skip is adjusted to
// match.
TImportedPerson ReadPersonLine(std::u16string_view line, TLineChanges* changes) {
  TLineReader raw(line, changes);
  TImportedPerson p;
  p.xPersonID = raw.Text(u"person id", 8);
  p.xLastName = raw.Text(u"last name", 20);
  p.xFirstName = raw.Text(u"first name", 20);
  p.xMiddleName = raw.Text(u"middle name", 20);
  p.xSuffix = raw.Text(u"suffix", 10);
  p.xSalutation = raw.Text(u"salutation", 10);
  p.xOccupation = raw.Text(u"occupation", 40);
  raw.Skip(1);
  p.xMaritalStatus = raw.Text(u"marital status", 20);
  p.xFamilyUnitID = raw.Text(u"family id", 8);
  raw.Skip(3);
  p.xGender = raw.Text(u"gender", 10);
  p.xMarriageDate = raw.Date(u"marriage date");
  p.xBirthDate = raw.Date(u"birth date");
  p.xEmail = raw.Text(u"e-mail", 40);
  p.xMemberStatus = raw.Text(u"member status", 30);
  // The comparison is exact, letter case included. Any other status stays as the file has it;
  // KeepPerson then decides on it, and ReadPeopleCsv uses that text as the key when it counts
  // skipped people by status.
  if (p.xMemberStatus == u"Member")
    p.xMemberStatus = kActiveMember;
  else if (p.xMemberStatus == u"Nonmember")
    p.xMemberStatus = kNonMemberAttender;
  p.xMemberStatusDate = raw.Date(u"member status date");
  p.xMembershipBy = raw.Text(u"membership by", 40);
  p.xMembershipDate = raw.Date(u"membership date");
  p.xBaptizedBy = raw.Text(u"baptized by", 40);
  p.xEvent = raw.Text(u"event", 40);
  raw.Skip(3);
  p.xSchoolType = raw.Text(u"school type", 20);
  p.xSchoolName = raw.Text(u"school name", 40);
  raw.Skip(1);
  p.xMobilePhone = raw.Phone(u"mobile phone");
  p.xWorkPhone = raw.Phone(u"work phone");
  p.xIsReconciled = false;
  return p;
}

bool KeepPerson(const TImportedPerson& person) {
  // Expects the status as ReadPersonLine leaves it: the register's raw words "Member" and
  // "Nonmember" have been replaced by then.
  return person.xMemberStatus == kActiveMember || person.xMemberStatus == kNonMemberAttender;
}

TImportedFamily ReadFamilyLine(std::u16string_view line, int32_t lineNumber, TLineChanges* changes) {
  TLineReader raw(line, changes);
  TImportedFamily f;
  // A cut id would be another family's: refused.
  const std::u16string id = raw.Text(u"family id", 8);
  const std::u16string where = u"Line " + LineText(lineNumber) + u" of families.csv: the family id \"";
  // Cut() speaks of the last field read, so it has to be asked before the next Text call. The
  // number test alone would not do: "123456789" is cut to "12345678", which is a whole number.
  if (raw.Cut()) throw EImportError(where + id + u"...\" is longer than 8 characters.");
  const std::optional<int32_t> number = WholeNumber(id);
  if (!number) throw EImportError(where + id + u"\" is not a whole number.");
  f.xFamilyUnitID = *number;
  f.xPrimaryContactID = raw.Text(u"primary contact id", 8);
  // Passes over columns 3 to 8, so that the next read is column 9.
  raw.Skip(6);
  f.xDefaultOptionalLine = raw.Text(u"optional line", 40);
  f.xDefaultAddress = raw.Text(u"address", 40);
  // The city is the one family field stored without its outer blanks; the mail city below is kept
  // as it was read.
  f.xDefaultCity = Trimmed(raw.Text(u"city", 20));
  f.xDefaultState = raw.Text(u"state", 4);
  f.xDefaultZip = raw.Text(u"zip", 10);
  raw.Skip(13);
  f.xMailOptionalLine = raw.Text(u"mail optional line", 40);
  f.xMailAddress = raw.Text(u"mail address", 40);
  f.xMailCity = raw.Text(u"mail city", 20);
  f.xMailState = raw.Text(u"mail state", 4);
  f.xMailZip = raw.Text(u"mail zip", 10);
  raw.Skip(14);
  f.xHomePhone = raw.Phone(u"home phone");
  return f;
}

void TChangedValues::Add(const TLineChanges& line, const std::u16string& whose) {
  AddChanges(Cut, line.Cut, whose);
  AddChanges(LostDates, line.LostDates, whose);
}

std::vector<TImportedPerson> ReadPeopleCsv(std::string_view bytes, TSkippedPeople* skipped,
                                           TChangedValues* changed) {
  // People are collected only after their ids have passed the checks. An exception from the
  // callback ends the whole read, so the caller does not get a partial list, though skipped and
  // changed may already have been filled by earlier lines.
  std::vector<TImportedPerson> people;
  // The line and the person of each stored id.
  std::map<int32_t, std::pair<int32_t, std::u16string>> ids;
  int32_t lines = 0;
  ForEachDataLine(bytes, kPeopleFileName, kPeopleColumns, [&](std::u16string_view line, int32_t number) {
    // Counts skipped people as well, which lets the end tell a file without data lines from one
    // whose people were all left out.
    ++lines;
    TLineChanges changes;
    TImportedPerson person = ReadPersonLine(line, &changes);
    // The filter comes before the id checks, so a bad or repeated id of a skipped person does not
    // stop the import, and cuts in that person's fields are not reported.
    if (!KeepPerson(person)) {
      if (skipped != nullptr) {
        ++skipped->Count;
        ++skipped->ByStatus[person.xMemberStatus];
      }
      return;
    }
    // The two ids are whole numbers in the table; an empty family id is
    // none. A cut id would be another person's or family's.
    const std::u16string where = u"Line " + LineText(number) + u" of people.csv: the ";
    // Builds the error for either id and picks the wording by whether that column is among the
    // line's cuts.
    const auto badId = [&](int32_t column, const char16_t* what, const std::u16string& id) {
      const bool cut = std::any_of(changes.Cut.begin(), changes.Cut.end(),
                                   [&](const TChangedColumn& c) { return c.Column == column; });
      return EImportError(where + what + u" \"" + id +
                          (cut ? u"...\" is longer than 8 characters." : u"\" is not a whole number."));
    };
    const std::optional<int32_t> id = WholeNumber(person.xPersonID);
    const bool familyGiven = !person.xFamilyUnitID.empty();
    // Cuts are tested before the numbers, since a shortened id can still read as a whole number.
    // Cuts in other columns are left for the report.
    for (const TChangedColumn& c : changes.Cut) {
      if (c.Column == 1) throw badId(1, u"person id", person.xPersonID);
      if (c.Column == 10) throw badId(10, u"family id", person.xFamilyUnitID);
    }
    if (!id) throw badId(1, u"person id", person.xPersonID);
    // An empty family id is accepted, but one made only of blanks is not empty and has no number,
    // so it is refused.
    if (familyGiven && !WholeNumber(person.xFamilyUnitID))
      throw badId(10, u"family id", person.xFamilyUnitID);
    // The number is the key, not the text, so "007" and "7" count as the same person. When the key
    // exists, try_emplace leaves the earlier line and name in place for the message.
    const auto [earlier, added] = ids.try_emplace(*id, number, FullName(person));
    if (!added)
      throw EImportError(u"Lines " + LineText(earlier->second.first) + u" and " + LineText(number) +
                         u" of people.csv have the same person id " + LineText(*id) + u": " +
                         earlier->second.second + u" and " + FullName(person) + u".");
    // The person's name has to be taken before the move below empties the record.
    if (changed != nullptr) changed->Add(changes, PersonText(person));
    people.push_back(std::move(person));
  });
  if (lines == 0) throw EImportError(u"The file people.csv holds no person after its header.");
  // Data lines were found, but KeepPerson turned every one of them down.
  if (people.empty()) throw EImportError(u"The file people.csv holds no member or non-member to import.");
  return people;
}

std::vector<TImportedFamily> ReadFamiliesCsv(std::string_view bytes, std::vector<TLineChanges>* changes) {
  std::vector<TImportedFamily> families;
  std::map<int32_t, int32_t> lines;  // the line of each family id
  ForEachDataLine(bytes, kFamiliesFileName, kFamiliesColumns, [&](std::u16string_view line, int32_t number) {
    TLineChanges lineChanges;
    TImportedFamily family = ReadFamilyLine(line, number, &lineChanges);
    const auto [earlier, added] = lines.try_emplace(family.xFamilyUnitID, number);
    if (!added)
      throw EImportError(u"Lines " + LineText(earlier->second) + u" and " + LineText(number) +
                         u" of families.csv have the same family id " + LineText(family.xFamilyUnitID) +
                         u".");
    // One entry is added per family, even when nothing was changed. If the caller passes an empty
    // vector, changes and the returned families therefore share their indexes.
    if (changes != nullptr) changes->push_back(std::move(lineChanges));
    families.push_back(std::move(family));
  });
  // A file with a header and no data lines gives an empty list here, whereas ReadPeopleCsv treats
  // that case as an error.
  return families;
}

std::vector<const TImportedPerson*> PeopleWithoutFamily(const std::vector<TImportedPerson>& people,
                                                        const std::vector<TImportedFamily>& families) {
  // The ids are compared as numbers, so a person's "0042" matches family 42. People whose family
  // id is empty are not listed here; PeopleWithoutFamilyId finds those.
  std::set<int32_t> ids;
  for (const TImportedFamily& family : families) ids.insert(family.xFamilyUnitID);
  // The pointers lead into the caller's people vector and stay valid only while it is neither
  // changed nor destroyed.
  std::vector<const TImportedPerson*> without;
  for (const TImportedPerson& person : people)
    if (const std::optional<int32_t> family = WholeNumber(person.xFamilyUnitID);
        family && !ids.contains(*family))
      without.push_back(&person);
  return without;
}

std::vector<const TImportedPerson*> PeopleWithoutFamilyId(const std::vector<TImportedPerson>& people) {
  std::vector<const TImportedPerson*> without;
  for (const TImportedPerson& person : people)
    if (person.xFamilyUnitID.empty()) without.push_back(&person);
  return without;
}

std::u16string FamilyDisplayName(const TImportedPerson& person) {
  // The separator is added even when one name is empty: a person with only the first name Ana
  // gives ", Ana".
  return person.xLastName + u", " + person.xFirstName;
}

void NameFamilies(std::vector<TImportedFamily>& families, const std::vector<TImportedPerson>& people) {
  // The first person of each id and of each family id, in file order.
  std::map<int32_t, const TImportedPerson*> byId;
  std::map<int32_t, const TImportedPerson*> byFamily;
  for (const TImportedPerson& person : people) {
    // emplace does not replace an existing entry, which is how the first person in file order
    // stays the one found.
    if (const std::optional<int32_t> id = WholeNumber(person.xPersonID)) byId.emplace(*id, &person);
    if (const std::optional<int32_t> family = WholeNumber(person.xFamilyUnitID))
      byFamily.emplace(*family, &person);
  }
  for (TImportedFamily& family : families) {
    const TImportedPerson* found = nullptr;
    // The primary contact is looked up among all the people, whatever family they belong to. A
    // contact id that is empty, not a number or not among the people leaves found null, and the
    // family's own first person is tried next.
    if (const std::optional<int32_t> contact = WholeNumber(family.xPrimaryContactID)) {
      const auto it = byId.find(*contact);
      if (it != byId.end()) found = it->second;
    }
    if (found == nullptr) {
      const auto it = byFamily.find(family.xFamilyUnitID);
      if (it != byFamily.end()) found = it->second;
    }
    // A family with neither a known contact nor a person of its own keeps its name and its flag as
    // they were.
    if (found == nullptr) continue;
    family.xFamilyName = FamilyDisplayName(*found);
    family.xKeepFamily = true;
  }
}

void RemoveUnkeptFamilies(std::vector<TImportedFamily>& families) {
  // NameFamilies has to run first, because it sets the flag tested here.
  std::erase_if(families, [](const TImportedFamily& family) { return !family.xKeepFamily; });
}

// ---- Sources ---------------------------------------------------------------------

namespace {

std::string Lower(std::string text) {
  // Only A to Z are changed, so the bytes of other characters in a file name stay as they are.
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The entry of the two (by index into Names) that Name is, or -1.
int32_t WhichFile(const std::string& name) {
  const std::string lower = Lower(name);
  if (lower == kPeopleFileName) return 0;
  if (lower == kFamiliesFileName) return 1;
  return -1;
}

// Of several names of one file in different letter case, the lower-case one
// wins, else the first met.
bool Better(const std::string& name, const std::string& chosen) {
  // Going through "PEOPLE.CSV", "People.csv", "people.csv": the first is taken because nothing is
  // chosen yet, the second is not all lower case and is passed over, and the third replaces the
  // first.
  return chosen.empty() || (name == Lower(name) && chosen != Lower(chosen));
}

std::string ReadWholeFile(const fs::path& file) {
  std::error_code error;
  const uintmax_t size = fs::file_size(file, error);
  if (error) throw EImportError(UTF8ToUTF16("Cannot read \"" + PathText(file) + "\": " + error.message()));
  // The size is tested before the buffer is allocated, so an oversized file costs no memory.
  if (size > kMaxExportFileSize)
    throw EImportError(UTF8ToUTF16("The file \"" + PathText(file) + "\" is too large to import."));
  // Binary mode keeps line ends as they are on disk; a translating read could deliver fewer bytes
  // than file_size gave, and the count below would then fail.
  std::ifstream in(file, std::ios::binary);
  std::string bytes(static_cast<size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  // A file that became shorter after its size was taken is refused rather than returned with zero
  // bytes at its end.
  if (!in || in.gcount() != static_cast<std::streamsize>(size))
    throw EImportError(UTF8ToUTF16("Cannot read \"" + PathText(file) + "\"."));
  return bytes;
}

[[noreturn]] void Missing(const std::string& where, const char* name) {
  throw EImportError(
      UTF8ToUTF16("The file \"" + std::string(name) + "\" was not found in \"" + where + "\"."));
}

// The folder ("export/", with its separator) of the first entry one folder
// deep in Entries whose name is people.csv in any letter case, when no
// entry at the archive's top has that name; else "" (the archive's top).
std::string ExportFolderInZip(const std::vector<uikit::TZipEntry>& entries) {
  std::string found;
  for (const uikit::TZipEntry& entry : entries) {
    if (entry.IsFolder) continue;
    const size_t slash = entry.Name.find_first_of("/\\");
    if (slash == std::string::npos) {
      // A people.csv at the top wins even when a folder has been found already, since entries may
      // come in any order.
      if (WhichFile(entry.Name) == 0) return {};
      continue;
    }
    // "export/people.csv" leaves "people.csv" and gives "export/". "a/b/people.csv" leaves another
    // separator and is passed over, and so is a name that begins with a separator.
    const std::string rest = entry.Name.substr(slash + 1);
    if (found.empty() && slash > 0 && rest.find_first_of("/\\") == std::string::npos && WhichFile(rest) == 0)
      found = entry.Name.substr(0, slash + 1);
  }
  return found;
}

// Where a file of an archive was looked for: the archive, or its folder.
std::string ZipPlace(const fs::path& archive, const std::string& folder) {
  // The folder's own separator is dropped: archive "a.zip" with folder "export/" reads
  // "a.zip/export".
  return folder.empty() ? PathText(archive) : PathText(archive) + "/" + folder.substr(0, folder.size() - 1);
}

}  // namespace

TExportFiles ReadExportFolder(const fs::path& folder) {
  std::string chosen[2];
  std::vector<std::string> names;
  std::error_code error;
  // Listing with an error code stops the loop at the first failure, which is reported after it
  // instead of leaving as a filesystem exception.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    names.push_back(it->path().filename().string());
  if (error)
    throw EImportError(
        UTF8ToUTF16("Cannot read the folder \"" + PathText(folder) + "\": " + error.message()));
  // A directory lists its names in no fixed order. Sorting makes the choice between names that
  // differ only in letter case the same on every run.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const int32_t which = WhichFile(name);
    // A folder that happens to be called people.csv is passed over.
    if (which < 0 || !fs::is_regular_file(folder / name, error)) continue;
    if (Better(name, chosen[which])) chosen[which] = name;
  }
  if (chosen[0].empty()) Missing(PathText(folder), kPeopleFileName);
  if (chosen[1].empty()) Missing(PathText(folder), kFamiliesFileName);
  return {ReadWholeFile(folder / chosen[0]), ReadWholeFile(folder / chosen[1])};
}

TExportFiles ReadExportZip(const fs::path& archive) {
  try {
    const uikit::TZipReader reader = uikit::TZipReader::OpenFile(archive);
    const std::vector<uikit::TZipEntry>& entries = reader.Entries();
    // The files at the archive's top, else in the first folder at its top
    // that holds people.csv (an export zipped with its folder).
    const std::string folder = ExportFolderInZip(entries);
    std::string chosen[2];
    // Remembers the chosen entries' places in the archive, because the reader fetches contents by
    // index.
    size_t index[2] = {0, 0};
    for (size_t i = 0; i < entries.size(); ++i) {
      const uikit::TZipEntry& entry = entries[i];
      // With an empty folder the comparison covers no characters and every file passes; the
      // separator test below then leaves those at the top. With "export/" only that folder's
      // direct files remain, so both CSV files must lie in the same place.
      if (entry.IsFolder || entry.Name.compare(0, folder.size(), folder) != 0) continue;
      const std::string name = entry.Name.substr(folder.size());
      if (name.find_first_of("/\\") != std::string::npos) continue;
      const int32_t which = WhichFile(name);
      if (which < 0 || !Better(name, chosen[which])) continue;
      chosen[which] = name;
      index[which] = i;
    }
    // This message can name the archive itself: a folder is chosen only when it holds people.csv,
    // so the file can be missing only when folder is empty. families.csv may be missing from
    // either place.
    if (chosen[0].empty()) Missing(PathText(archive), kPeopleFileName);
    if (chosen[1].empty()) Missing(ZipPlace(archive, folder), kFamiliesFileName);
    std::string contents[2];
    for (int32_t which = 0; which < 2; ++which) {
      const uikit::TZipEntry& entry = entries[index[which]];
      const auto tooLarge = [&] {
        return EImportError(UTF8ToUTF16("The file \"" + entry.Name + "\" of \"" + PathText(archive) +
                                        "\" is too large to import."));
      };
      // Refuses early by the stated size, which also bounds the reserve below.
      if (entry.Size > kMaxExportFileSize) throw tooLarge();
      std::string& bytes = contents[which];
      bytes.reserve(static_cast<size_t>(entry.Size));
      // The size the archive claims is not trusted: the data read is counted.
      reader.Read(index[which], [&](std::span<const uint8_t> piece) {
        // Written as a subtraction because bytes.size() stays within the limit, so the difference
        // cannot wrap around, whereas the sum of both sizes would have to be kept from
        // overflowing. The test precedes the append, so the buffer does not grow past the limit.
        if (piece.size() > kMaxExportFileSize - bytes.size()) throw tooLarge();
        bytes.append(reinterpret_cast<const char*>(piece.data()), piece.size());
      });
    }
    return {std::move(contents[0]), std::move(contents[1])};
  } catch (const uikit::EZipError& e) {
    // Errors of the zip reader leave as EImportError with the same text, so that callers handle
    // one type for folders and archives.
    throw EImportError(e.GetMessage());
  }
}

}  // namespace cvl::app
