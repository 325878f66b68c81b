// Statement classification by the first words of an SQL text.
#include <string>
#include <string_view>

#include "foundation/cvlprescan.h"
#include "foundation/cvlstring.h"

namespace cvl {

namespace {

// A statement form fixed by up to three words (an empty word ends the form).
struct TFixedForm {
  std::u16string_view Words[3];
  int32_t Code;
};

// Tried in order; the first form whose words all match decides.
constexpr TFixedForm kFixedForms[] = {
    {{u"SELECT"}, 1},
    {{u"INSERT"}, 2},
    {{u"UPDATE"}, 3},
    {{u"DELETE", u"FILE"}, 88},
    {{u"DELETE"}, 4},
    {{u"CREATE", u"TEXT", u"FILTER"}, 11},
    {{u"CREATE", u"TEXT", u"INDEX"}, 18},
    {{u"CREATE", u"TEMPORARY"}, 14},
    {{u"RENAME", u"FILE"}, 87},
    {{u"GRANT"}, 66},
    {{u"REVOKE"}, 67},
    {{u"REPAIR", u"TABLE"}, 68},
    {{u"VERIFY", u"TABLE"}, 69},
    {{u"OPTIMIZE", u"TABLE"}, 70},
    {{u"EMPTY", u"TABLE"}, 71},
    {{u"EXPORT", u"TABLE"}, 72},
    {{u"IMPORT", u"TABLE"}, 73},
    {{u"SET", u"BACKUPS"}, 74},
    {{u"BACKUP", u"DATABASE"}, 75},
    {{u"RESTORE", u"DATABASE"}, 76},
    {{u"SET", u"UPDATES"}, 77},
    {{u"SAVE", u"UPDATES"}, 78},
    {{u"LOAD", u"UPDATES"}, 79},
    {{u"PUBLISH"}, 80},
    {{u"UNPUBLISH"}, 81},
    {{u"MIGRATE", u"DATABASE"}, 82},
    {{u"DISCONNECT", u"SERVER", u"SESSION"}, 83},
    {{u"REMOVE", u"SERVER", u"SESSION"}, 84},
    {{u"SET", u"FILES"}, 85},
    {{u"COPY", u"FILE"}, 86},
    {{u"SET", u"INFORMATION"}, 89},
    {{u"COMPARE", u"DATABASE"}, 90},
    {{u"ENABLE", u"JOB"}, 91},
    {{u"ENABLE", u"JOBS"}, 92},
    {{u"ENABLE", u"TRIGGER"}, 93},
    {{u"ENABLE", u"TRIGGERS"}, 94},
    {{u"ENABLE", u"DEFAULTS"}, 95},
    {{u"ENABLE", u"GENERATED"}, 96},
    {{u"DISABLE", u"JOB"}, 98},
    {{u"DISABLE", u"JOBS"}, 99},
    {{u"DISABLE", u"TRIGGER"}, 100},
    {{u"DISABLE", u"TRIGGERS"}, 101},
    {{u"DISABLE", u"DEFAULTS"}, 102},
    {{u"DISABLE", u"GENERATED"}, 103},
    {{u"SET", u"STATEMENT"}, 105},
    {{u"SET", u"PROCEDURE"}, 106},
    {{u"SCRIPT"}, 107},
    {{u"CALL"}, 108},
};

// The object words of CREATE, DROP, ALTER and RENAME with the code of each
// verb (CREATE TEXT is decided by its third word among the fixed forms).
struct TObjectForm {
  std::u16string_view Word;
  int32_t Create, Drop, Alter, Rename;
};

constexpr TObjectForm kObjectForms[] = {
    {u"DATABASE", 5, 21, 36, 51}, {u"USER", 6, 22, 37, 52},      {u"ROLE", 7, 23, 38, 53},
    {u"JOB", 8, 24, 39, 54},      {u"STORE", 9, 25, 40, 55},     {u"MODULE", 10, 26, 41, 56},
    {u"TEXT", 0, 27, 42, 57},     {u"WORD", 12, 28, 43, 58},     {u"MIGRATOR", 13, 29, 44, 59},
    {u"TABLE", 14, 30, 45, 60},   {u"VIEW", 15, 31, 46, 61},     {u"INDEX", 16, 32, 47, 62},
    {u"TRIGGER", 17, 33, 48, 63}, {u"FUNCTION", 19, 34, 49, 64}, {u"PROCEDURE", 20, 35, 50, 65},
};

bool Matches(const TFixedForm& Form, const std::u16string (&Words)[3]) {
  for (int i = 0; i < 3 && !Form.Words[i].empty(); ++i) {
    if (!SameString(Words[i], Form.Words[i])) return false;
  }
  return true;
}

int32_t ObjectStatementType(const std::u16string& Verb, const std::u16string& Object) {
  for (const TObjectForm& form : kObjectForms) {
    if (!SameString(Object, form.Word)) continue;
    if (SameString(Verb, u"CREATE")) return form.Create;
    if (SameString(Verb, u"DROP")) return form.Drop;
    if (SameString(Verb, u"ALTER")) return form.Alter;
    if (SameString(Verb, u"RENAME")) return form.Rename;
    return 0;
  }
  return 0;
}

}  // namespace

int32_t SQLStatementType(std::u16string_view SQL) {
  // No form needs more than three words; reading them ahead changes nothing.
  int32_t pos = 1;
  std::u16string words[3];
  for (std::u16string& word : words) word = NextSQLKeyword(SQL, pos);
  if (words[0].empty()) return 0;
  for (const TFixedForm& form : kFixedForms) {
    if (Matches(form, words)) return form.Code;
  }
  return ObjectStatementType(words[0], words[1]);
}

}  // namespace cvl
