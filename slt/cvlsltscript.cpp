/*
 * Turns a script's text into records in one forward pass. The text is first cut into lines, and
 * the parser then walks them with a single cursor, FAt, that never moves back: it skips blanks and
 * comments, reads any condition lines and the head line, and lets the branch for that record type
 * take the lines that follow. The lines are views into the caller's text, while records copy what
 * they keep into strings and so may outlive it. An unreadable record becomes a Malformed one, and
 * parsing resumes at the next blank line.
 */
#include "slt/cvlsltscript.h"

#include <charconv>
#include <cstddef>

namespace cvl::slt {
namespace {

/// The lines of Text without their ends.
std::vector<std::string_view> SplitLines(std::string_view Text) {
  std::vector<std::string_view> lines;
  while (!Text.empty()) {
    // Without a further "\n", end is npos: substr then takes the whole rest and the loop stops
    // after it. A final "\n" adds no empty line, so "a\n\nb\n" gives "a", "" and "b".
    const size_t end = Text.find('\n');
    std::string_view line = Text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    Text.remove_prefix(end + 1);
  }
  return lines;
}

std::vector<std::string_view> Words(std::string_view Line) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < Line.size()) {
    while (at < Line.size() && (Line[at] == ' ' || Line[at] == '\t')) ++at;
    const size_t begin = at;
    while (at < Line.size() && Line[at] != ' ' && Line[at] != '\t') ++at;
    if (at > begin) words.push_back(Line.substr(begin, at - begin));
  }
  return words;
}

bool Blank(std::string_view Line) {
  return Line.find_first_not_of(" \t") == std::string_view::npos;
}

/// A non-negative decimal number that fills Text.
bool ParseCount(std::string_view Text, int64_t& Value) {
  if (Text.empty()) return false;
  const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  // from_chars reports overflow as an error but accepts a minus sign and stops quietly at the
  // first non-digit, so "-5" is refused by the sign test and "12x" by the end test.
  return error == std::errc() && end == Text.data() + Text.size() && Value >= 0;
}

bool ParseHashLine(std::string_view Line, TRecord& Record) {
  const std::vector<std::string_view> words = Words(Line);
  if (words.size() != 5 || words[1] != "values" || words[2] != "hashing" || words[3] != "to") return false;
  if (!ParseCount(words[0], Record.HashedCount)) return false;
  if (words[4].size() != 32 || words[4].find_first_not_of("0123456789abcdef") != std::string_view::npos)
    return false;
  // Set only after every check has passed: a line refused for its hash may already have written
  // HashedCount, so Hashed alone tells whether the count means anything.
  Record.Hashed = true;
  Record.Hash = std::string(words[4]);
  return true;
}

class TParser {
 public:
  explicit TParser(std::string_view Text) : FLines(SplitLines(Text)) {}

  std::vector<TRecord> Parse() {
    std::vector<TRecord> records;
    while (SkipBlankAndComments()) records.push_back(Record());
    return records;
  }

 private:
  /// Moves to the next line that starts a record; false at the end.
  bool SkipBlankAndComments() {
    while (FAt < FLines.size() && (Blank(FLines[FAt]) || FLines[FAt].front() == '#')) ++FAt;
    return FAt < FLines.size();
  }

  /// Skips the rest of a record, up to its blank line.
  void SkipRecord() {
    while (FAt < FLines.size() && !Blank(FLines[FAt])) ++FAt;
  }

  /// Joins the lines up to a blank line or to Stop.
  std::string Text(std::string_view Stop) {
    std::string text;
    // An empty Stop never ends the loop by itself, since an empty line is already blank; a
    // statement therefore keeps a "----" line as SQL. Lines starting with "#" are kept too.
    while (FAt < FLines.size() && !Blank(FLines[FAt]) && FLines[FAt] != Stop) {
      if (!text.empty()) text += '\n';
      text += FLines[FAt++];
    }
    return text;
  }

  // Keeps the line number and conditions gathered so far, so a caller can still place the record
  // and apply its conditions. Skipping to the blank line keeps the leftover lines from being read
  // as new records.
  TRecord Malformed(TRecord Record, std::string Error) {
    Record.Kind = TRecordKind::Malformed;
    Record.Error = std::move(Error);
    SkipRecord();
    return Record;
  }

  TRecord Record() {
    TRecord record;
    record.Line = static_cast<int32_t>(FAt + 1);
    std::vector<std::string_view> words = Words(FLines[FAt]);
    while (!words.empty() && (words[0] == "skipif" || words[0] == "onlyif")) {
      if (words.size() < 2) return Malformed(std::move(record), "a condition without an engine name");
      record.Conditions.push_back({words[0] == "onlyif", std::string(words[1])});
      // The record must follow its conditions directly. Comments are not skipped here, so a "#"
      // line in between ends up as an unknown record type.
      if (++FAt == FLines.size() || Blank(FLines[FAt]))
        return Malformed(std::move(record), "a condition without a record");
      words = Words(FLines[FAt]);
    }
    const std::string_view type = words.empty() ? std::string_view() : words[0];
    ++FAt;
    if (type == "statement") {
      if (words.size() != 2 || (words[1] != "ok" && words[1] != "error"))
        return Malformed(std::move(record), "statement must be followed by ok or error");
      record.Kind = TRecordKind::Statement;
      record.ExpectError = words[1] == "error";
      record.Sql = Text({});
      if (record.Sql.empty()) return Malformed(std::move(record), "a statement without SQL");
      return record;
    }
    if (type == "query") return Query(std::move(record), words);
    if (type == "hash-threshold") {
      if (words.size() != 2 || !ParseCount(words[1], record.Threshold))
        return Malformed(std::move(record), "hash-threshold needs a number");
      record.Kind = TRecordKind::HashThreshold;
      SkipRecord();
      return record;
    }
    if (type == "halt") {
      record.Kind = TRecordKind::Halt;
      SkipRecord();
      return record;
    }
    return Malformed(std::move(record), "unknown record type \"" + std::string(type) + "\"");
  }

  TRecord Query(TRecord Record, const std::vector<std::string_view>& Words) {
    if (Words.size() < 2 || Words.size() > 4)
      return Malformed(std::move(Record), "query needs its types, a sort mode and at most a label");
    if (Words[1].find_first_not_of("IRT") != std::string_view::npos)
      return Malformed(std::move(Record), "query types are I, R and T");
    Record.Types = std::string(Words[1]);
    // With two words, as in "query IT", the sort mode keeps its default "nosort".
    if (Words.size() > 2) Record.SortMode = std::string(Words[2]);
    if (Record.SortMode != "nosort" && Record.SortMode != "rowsort" && Record.SortMode != "valuesort")
      return Malformed(std::move(Record), "unknown sort mode \"" + Record.SortMode + "\"");
    if (Words.size() > 3) Record.Label = std::string(Words[3]);
    Record.Kind = TRecordKind::Query;
    Record.Sql = Text("----");
    if (Record.Sql.empty()) return Malformed(std::move(Record), "a query without SQL");
    // Text stopped at the end, at a blank line or at "----"; only the last leads on to a result. A
    // "----" followed by nothing gives HasResult with no values, which differs from having no
    // result to compare.
    if (FAt == FLines.size() || FLines[FAt] != "----") return Record;
    ++FAt;
    Record.HasResult = true;
    // Only the first result line can be a hash line; the same wording further down is an ordinary
    // value.
    if (FAt < FLines.size() && !Blank(FLines[FAt]) && ParseHashLine(FLines[FAt], Record)) {
      ++FAt;
      if (FAt < FLines.size() && !Blank(FLines[FAt]))
        return Malformed(std::move(Record), "values after a hash line");
      return Record;
    }
    while (FAt < FLines.size() && !Blank(FLines[FAt])) Record.Values.emplace_back(FLines[FAt++]);
    return Record;
  }

  std::vector<std::string_view> FLines;
  size_t FAt = 0;
};

}  // namespace

std::vector<TRecord> ParseScript(std::string_view Text) {
  return TParser(Text).Parse();
}

bool RunsOn(const std::vector<TCondition>& Conditions, std::string_view Engine) {
  // For engine "cvl", "skipif cvl" compares true with false and "onlyif other" false with true, so
  // both rule the record out; "skipif other" and "onlyif cvl" compare equal and let it run. No
  // conditions means it runs.
  for (const TCondition& condition : Conditions)
    if ((condition.Engine == Engine) != condition.OnlyIf) return false;
  return true;
}

}  // namespace cvl::slt
