#include "app/core/importfiles.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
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

// Calls Take with every line after the header that is not blank, and its
// line number (counted from 1, the header included). The header must have
// at least MinimumColumns columns and must not start with a number; a line
// with fewer columns than the header stops the read, as does a file
// without a header.
void ForEachDataLine(std::string_view bytes, const char* fileName, size_t minimumColumns,
                     const std::function<void(std::u16string_view, int32_t)>& take) {
  const std::u16string file = ASCIIToUTF16(fileName);
  size_t headerColumns = 0;
  int32_t number = 0;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(start, end - start);
    start = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (IsBlank(line)) continue;
    const std::u16string text = UTF8ToUTF16(line);
    const size_t columns = CountFields(text);
    const std::u16string where = u"Line " + LineText(number) + u" of " + file;
    if (headerColumns == 0) {
      if (columns < minimumColumns)
        throw EImportError(where + u" is not the export's header: it has " + LineText(int32_t(columns)) +
                           u" columns, the export has at least " + LineText(int32_t(minimumColumns)) + u".");
      if (TRawText first(text); WholeNumber(first.GetField(text.size())))
        throw EImportError(where +
                           u" is not the export's header: it starts with a number, as a line of data does.");
      headerColumns = columns;
      continue;
    }
    if (columns < headerColumns)
      throw EImportError(where + u" is cut short: it has " + LineText(int32_t(columns)) +
                         u" of the header's " + LineText(int32_t(headerColumns)) + u" columns.");
    take(text, number);
  }
  if (headerColumns == 0) throw EImportError(u"The file " + file + u" is empty.");
}

std::optional<db::TDateTime> NullForZero(db::TDateTime date) {
  if (date == db::TDateTime{}) return std::nullopt;
  return date;
}

std::u16string Trimmed(std::u16string_view text) {
  while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
  return std::u16string(text);
}

void Skip(TRawText& raw, int32_t count) {
  for (int32_t i = 0; i < count; ++i) raw.SkipField();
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
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (const char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + (c - u'0');
    if (value > int64_t(std::numeric_limits<int32_t>::max()) + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return static_cast<int32_t>(value);
}

TImportedPerson ReadPersonLine(std::u16string_view line) {
  TRawText raw(line);
  TImportedPerson p;
  p.xPersonID = raw.GetField(8);
  p.xLastName = raw.GetField(20);
  p.xFirstName = raw.GetField(20);
  p.xMiddleName = raw.GetField(20);
  p.xSuffix = raw.GetField(10);
  p.xSalutation = raw.GetField(10);
  p.xOccupation = raw.GetField(40);
  Skip(raw, 1);
  p.xMaritalStatus = raw.GetField(20);
  p.xFamilyUnitID = raw.GetField(8);
  Skip(raw, 3);
  p.xGender = raw.GetField(10);
  p.xMarriageDate = NullForZero(raw.GetDate());
  p.xBirthDate = NullForZero(raw.GetDate());
  p.xEmail = raw.GetField(40);
  p.xMemberStatus = raw.GetField(30);
  if (p.xMemberStatus == u"Member")
    p.xMemberStatus = kActiveMember;
  else if (p.xMemberStatus == u"Nonmember")
    p.xMemberStatus = kNonMemberAttender;
  p.xMemberStatusDate = NullForZero(raw.GetDate());
  p.xMembershipBy = raw.GetField(40);
  p.xMembershipDate = NullForZero(raw.GetDate());
  p.xBaptizedBy = raw.GetField(40);
  p.xEvent = raw.GetField(40);
  Skip(raw, 3);
  p.xSchoolType = raw.GetField(20);
  p.xSchoolName = raw.GetField(40);
  Skip(raw, 1);
  p.xMobilePhone = raw.GetPhone();
  p.xWorkPhone = raw.GetPhone();
  p.xIsReconciled = false;
  return p;
}

bool KeepPerson(const TImportedPerson& person) {
  return person.xMemberStatus == kActiveMember || person.xMemberStatus == kNonMemberAttender;
}

TImportedFamily ReadFamilyLine(std::u16string_view line, int32_t lineNumber) {
  TRawText raw(line);
  TImportedFamily f;
  const std::u16string id = raw.GetField(8);
  const std::optional<int32_t> number = WholeNumber(id);
  if (!number)
    throw EImportError(u"Line " + LineText(lineNumber) + u" of families.csv: the family id \"" + id +
                       u"\" is not a whole number.");
  f.xFamilyUnitID = *number;
  f.xPrimaryContactID = raw.GetField(8);
  Skip(raw, 6);
  f.xDefaultOptionalLine = raw.GetField(40);
  f.xDefaultAddress = raw.GetField(40);
  f.xDefaultCity = Trimmed(raw.GetField(20));
  f.xDefaultState = raw.GetField(4);
  f.xDefaultZip = raw.GetField(10);
  Skip(raw, 13);
  f.xMailOptionalLine = raw.GetField(40);
  f.xMailAddress = raw.GetField(40);
  f.xMailCity = raw.GetField(20);
  f.xMailState = raw.GetField(4);
  f.xMailZip = raw.GetField(10);
  Skip(raw, 14);
  f.xHomePhone = raw.GetPhone();
  return f;
}

std::vector<TImportedPerson> ReadPeopleCsv(std::string_view bytes, TSkippedPeople* skipped) {
  std::vector<TImportedPerson> people;
  int32_t lines = 0;
  ForEachDataLine(bytes, kPeopleFileName, kPeopleColumns, [&](std::u16string_view line, int32_t number) {
    ++lines;
    TImportedPerson person = ReadPersonLine(line);
    if (!KeepPerson(person)) {
      if (skipped != nullptr) {
        ++skipped->Count;
        ++skipped->ByStatus[person.xMemberStatus];
      }
      return;
    }
    // The two ids are whole numbers in the table; an empty family id is none.
    const auto notANumber = [&](const char16_t* what, const std::u16string& id) {
      return EImportError(u"Line " + LineText(number) + u" of people.csv: the " + what + u" \"" + id +
                          u"\" is not a whole number.");
    };
    if (!WholeNumber(person.xPersonID)) throw notANumber(u"person id", person.xPersonID);
    if (!person.xFamilyUnitID.empty() && !WholeNumber(person.xFamilyUnitID))
      throw notANumber(u"family id", person.xFamilyUnitID);
    people.push_back(std::move(person));
  });
  if (lines == 0) throw EImportError(u"The file people.csv holds no person after its header.");
  if (people.empty()) throw EImportError(u"The file people.csv holds no member or non-member to import.");
  return people;
}

std::vector<TImportedFamily> ReadFamiliesCsv(std::string_view bytes) {
  std::vector<TImportedFamily> families;
  ForEachDataLine(bytes, kFamiliesFileName, kFamiliesColumns, [&](std::u16string_view line, int32_t number) {
    families.push_back(ReadFamilyLine(line, number));
  });
  return families;
}

std::u16string FamilyDisplayName(const TImportedPerson& person) {
  return person.xLastName + u", " + person.xFirstName;
}

void NameFamilies(std::vector<TImportedFamily>& families, const std::vector<TImportedPerson>& people) {
  // The first person of each id and of each family id, in file order.
  std::map<int32_t, const TImportedPerson*> byId;
  std::map<int32_t, const TImportedPerson*> byFamily;
  for (const TImportedPerson& person : people) {
    if (const std::optional<int32_t> id = WholeNumber(person.xPersonID)) byId.emplace(*id, &person);
    if (const std::optional<int32_t> family = WholeNumber(person.xFamilyUnitID))
      byFamily.emplace(*family, &person);
  }
  for (TImportedFamily& family : families) {
    const TImportedPerson* found = nullptr;
    if (const std::optional<int32_t> contact = WholeNumber(family.xPrimaryContactID)) {
      const auto it = byId.find(*contact);
      if (it != byId.end()) found = it->second;
    }
    if (found == nullptr) {
      const auto it = byFamily.find(family.xFamilyUnitID);
      if (it != byFamily.end()) found = it->second;
    }
    if (found == nullptr) continue;
    family.xFamilyName = FamilyDisplayName(*found);
    family.xKeepFamily = true;
  }
}

void RemoveUnkeptFamilies(std::vector<TImportedFamily>& families) {
  std::erase_if(families, [](const TImportedFamily& family) { return !family.xKeepFamily; });
}

// ---- Sources ---------------------------------------------------------------------

namespace {

std::string Lower(std::string text) {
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
  return chosen.empty() || (name == Lower(name) && chosen != Lower(chosen));
}

std::string ReadWholeFile(const fs::path& file) {
  std::error_code error;
  const uintmax_t size = fs::file_size(file, error);
  if (error) throw EImportError(UTF8ToUTF16("Cannot read \"" + PathText(file) + "\": " + error.message()));
  if (size > kMaxExportFileSize)
    throw EImportError(UTF8ToUTF16("The file \"" + PathText(file) + "\" is too large to import."));
  std::ifstream in(file, std::ios::binary);
  std::string bytes(static_cast<size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  if (!in || in.gcount() != static_cast<std::streamsize>(size))
    throw EImportError(UTF8ToUTF16("Cannot read \"" + PathText(file) + "\"."));
  return bytes;
}

[[noreturn]] void Missing(const std::string& where, const char* name) {
  throw EImportError(
      UTF8ToUTF16("The file \"" + std::string(name) + "\" was not found in \"" + where + "\"."));
}

}  // namespace

TExportFiles ReadExportFolder(const fs::path& folder) {
  std::string chosen[2];
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    names.push_back(it->path().filename().string());
  if (error)
    throw EImportError(
        UTF8ToUTF16("Cannot read the folder \"" + PathText(folder) + "\": " + error.message()));
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const int32_t which = WhichFile(name);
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
    std::string chosen[2];
    size_t index[2] = {0, 0};
    for (size_t i = 0; i < entries.size(); ++i) {
      const uikit::TZipEntry& entry = entries[i];
      if (entry.IsFolder || entry.Name.find_first_of("/\\") != std::string::npos) continue;
      const int32_t which = WhichFile(entry.Name);
      if (which < 0 || !Better(entry.Name, chosen[which])) continue;
      chosen[which] = entry.Name;
      index[which] = i;
    }
    if (chosen[0].empty()) Missing(PathText(archive), kPeopleFileName);
    if (chosen[1].empty()) Missing(PathText(archive), kFamiliesFileName);
    std::string contents[2];
    for (int32_t which = 0; which < 2; ++which) {
      const uikit::TZipEntry& entry = entries[index[which]];
      const auto tooLarge = [&] {
        return EImportError(UTF8ToUTF16("The file \"" + entry.Name + "\" of \"" + PathText(archive) +
                                        "\" is too large to import."));
      };
      if (entry.Size > kMaxExportFileSize) throw tooLarge();
      std::string& bytes = contents[which];
      bytes.reserve(static_cast<size_t>(entry.Size));
      // The size the archive claims is not trusted: the data read is counted.
      reader.Read(index[which], [&](std::span<const uint8_t> piece) {
        if (piece.size() > kMaxExportFileSize - bytes.size()) throw tooLarge();
        bytes.append(reinterpret_cast<const char*>(piece.data()), piece.size());
      });
    }
    return {std::move(contents[0]), std::move(contents[1])};
  } catch (const uikit::EZipError& e) {
    throw EImportError(e.GetMessage());
  }
}

}  // namespace cvl::app
