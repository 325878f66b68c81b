// The check that the export-file fuzzer and the application core's
// regression test run on one input: the input is read as "people.csv" and as
// "families.csv". A refusal of a file (EImportError: a header or a line that
// fails the checks, an id or family id that is no whole number, too long or
// repeated, no person to store) is normal; the input is refused when both
// reads refuse it. Every value read must fit its field, every stored person
// must have one of the two kept statuses, the values the read changed must
// be counted field by field in column order, every field reader must
// consume what it reads, and the families kept after naming must carry a
// name. Anything else is a failure.
//
// Header-only so that the fuzzer and the test binary share it.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/core/importfields.h"
#include "app/core/importfiles.h"
#include "foundation/cvlutf.h"

namespace cvl::exportcheck {

enum class TOutcome { Loaded, Refused, Failed };

struct TResult {
  TOutcome Outcome = TOutcome::Loaded;
  std::string Detail;
};

inline const char* OutcomeName(TOutcome Outcome) {
  switch (Outcome) {
    case TOutcome::Loaded:
      return "loaded";
    case TOutcome::Refused:
      return "refused";
    case TOutcome::Failed:
      return "failed";
  }
  return "?";
}

// The first field (by name) longer than its size, or empty.
inline std::string Oversized(
    const std::vector<std::pair<const char*, std::pair<const std::u16string*, size_t>>>& fields) {
  for (const auto& [name, field] : fields)
    if (field.first->size() > field.second) return name;
  return {};
}

inline std::string CheckPerson(const app::TImportedPerson& p) {
  const std::string over = Oversized({{"xPersonID", {&p.xPersonID, 8}},
                                      {"xLastName", {&p.xLastName, 20}},
                                      {"xFirstName", {&p.xFirstName, 20}},
                                      {"xMiddleName", {&p.xMiddleName, 20}},
                                      {"xSuffix", {&p.xSuffix, 10}},
                                      {"xSalutation", {&p.xSalutation, 10}},
                                      {"xOccupation", {&p.xOccupation, 40}},
                                      {"xMaritalStatus", {&p.xMaritalStatus, 20}},
                                      {"xFamilyUnitID", {&p.xFamilyUnitID, 8}},
                                      {"xGender", {&p.xGender, 10}},
                                      {"xEmail", {&p.xEmail, 40}},
                                      {"xMemberStatus", {&p.xMemberStatus, 30}},
                                      {"xMembershipBy", {&p.xMembershipBy, 40}},
                                      {"xBaptizedBy", {&p.xBaptizedBy, 40}},
                                      {"xEvent", {&p.xEvent, 40}},
                                      {"xSchoolType", {&p.xSchoolType, 20}},
                                      {"xSchoolName", {&p.xSchoolName, 40}},
                                      {"xMobilePhone", {&p.xMobilePhone, 12}},
                                      {"xWorkPhone", {&p.xWorkPhone, 12}}});
  if (!over.empty()) return "the person's " + over + " exceeds its size";
  if (!app::KeepPerson(p))
    return "a person of the status \"" + UTF16ToUTF8(p.xMemberStatus) + "\" was stored";
  for (const std::optional<db::TDateTime>* date :
       {&p.xBirthDate, &p.xMarriageDate, &p.xMemberStatusDate, &p.xMembershipDate})
    if (*date == db::TDateTime{}) return "a zero date was not made NULL";
  return {};
}

inline std::string CheckFamily(const app::TImportedFamily& f) {
  const std::string over = Oversized({{"xPrimaryContactID", {&f.xPrimaryContactID, 8}},
                                      {"xDefaultOptionalLine", {&f.xDefaultOptionalLine, 40}},
                                      {"xDefaultAddress", {&f.xDefaultAddress, 40}},
                                      {"xDefaultCity", {&f.xDefaultCity, 20}},
                                      {"xDefaultState", {&f.xDefaultState, 4}},
                                      {"xDefaultZip", {&f.xDefaultZip, 10}},
                                      {"xMailOptionalLine", {&f.xMailOptionalLine, 40}},
                                      {"xMailAddress", {&f.xMailAddress, 40}},
                                      {"xMailCity", {&f.xMailCity, 20}},
                                      {"xMailState", {&f.xMailState, 4}},
                                      {"xMailZip", {&f.xMailZip, 10}},
                                      {"xHomePhone", {&f.xHomePhone, 12}}});
  if (!over.empty()) return "the family's " + over + " exceeds its size";
  return {};
}

// The changed values of a read are counted in column order, each field once,
// with at most the first few people named.
inline std::string CheckChanged(const std::vector<app::TChangedField>& fields) {
  int32_t column = 0;
  for (const app::TChangedField& field : fields) {
    if (field.Column <= column) return "the changed fields are not in column order";
    column = field.Column;
    if (field.Count < 1 || field.Whose.empty() || field.Whose.size() > app::kNamedChanges ||
        field.Whose.size() > size_t(field.Count))
      return "a changed field's count or names are wrong";
  }
  return {};
}

// Every reader consumes its field: the rest of the line shrinks until it is
// empty, and an empty rest stays empty.
inline std::string CheckReaders(std::u16string_view line) {
  app::TRawText raw(line);
  for (size_t i = 0; i <= line.size() + 1; ++i) {
    const size_t before = raw.RawText().size();
    switch (i % 4) {
      case 0:
        raw.GetField(8);
        break;
      case 1:
        raw.GetPhone();
        break;
      case 2:
        raw.GetDate();
        break;
      default:
        raw.SkipField();
    }
    if (before == 0 && !raw.RawText().empty()) return "a reader made the used-up line grow";
    if (before > 0 && raw.RawText().size() >= before) return "a reader did not consume its field";
  }
  if (!raw.RawText().empty()) return "the line was not used up";
  return {};
}

inline TResult CheckExportCsv(std::string_view Input) {
  try {
    const std::u16string firstLine = UTF8ToUTF16(Input.substr(0, Input.find('\n')));
    if (std::string failure = CheckReaders(firstLine); !failure.empty()) return {TOutcome::Failed, failure};

    std::vector<app::TImportedPerson> people;
    std::vector<app::TImportedFamily> families;
    std::string refusals;
    try {
      app::TChangedValues changed;
      people = app::ReadPeopleCsv(Input, nullptr, &changed);
      for (const app::TImportedPerson& person : people)
        if (std::string failure = CheckPerson(person); !failure.empty()) return {TOutcome::Failed, failure};
      for (const auto* fields : {&changed.Cut, &changed.LostDates})
        if (std::string failure = CheckChanged(*fields); !failure.empty()) return {TOutcome::Failed, failure};
    } catch (const app::EImportError& e) {
      refusals = UTF16ToUTF8(e.GetMessage());
    }
    try {
      families = app::ReadFamiliesCsv(Input);
    } catch (const app::EImportError& e) {
      if (!refusals.empty()) return {TOutcome::Refused, refusals + " / " + UTF16ToUTF8(e.GetMessage())};
    }
    for (const app::TImportedFamily& family : families)
      if (std::string failure = CheckFamily(family); !failure.empty()) return {TOutcome::Failed, failure};
    app::NameFamilies(families, people);
    app::RemoveUnkeptFamilies(families);
    for (const app::TImportedFamily& family : families)
      if (!family.xKeepFamily || family.xFamilyName.size() < 2)
        return {TOutcome::Failed, "a kept family has no name"};
    return {TOutcome::Loaded,
            std::to_string(people.size()) + " people, " + std::to_string(families.size()) + " families"};
  } catch (const std::exception& e) {
    return {TOutcome::Failed, std::string("exception: ") + e.what()};
  }
}

}  // namespace cvl::exportcheck
