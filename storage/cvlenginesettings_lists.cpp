// The buffering rules and the slow-statement list of the engine settings.
#include <algorithm>

#include "foundation/cvlclock.h"
#include "foundation/cvlenv.h"
#include "foundation/cvlerror.h"
#include "foundation/cvllike.h"
#include "foundation/cvlmessage.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstring.h"
#include "sql/cvlexprlexer.h"
#include "storage/cvlenginesettings.h"

namespace cvl {
namespace {

// Keeps two ordered lists of the engine settings: buffering rules, looked up by file name, and
// slow statements, sorted with the longest execution time first. Changes to the rules go through
// CheckNotOpened, while the statement list relies on a read/write lock that its writers take
// themselves and its readers bracket with BeginRead and EndRead. SQL text passes through Redact
// before it is logged; Redact walks the tokens, calls itself for string literals that hold
// statements, and collects the values it masks. RedactPasswordsInText uses that collection to mask
// the same values in a second text, such as one that quotes the statement.
[[noreturn]] void IndexError(int32_t index) {
  throw EGeneralException(FormatString(u"Index out of range (%s)", {IntToString(index)}));
}

constexpr std::u16string_view kModifyEngine = u"MODIFY ENGINE";

// Holds a read/write lock for writing for the life of the guard.
class TWriteGuard {
 public:
  // Waits without a time limit, so a writer is held up for as long as a reader stays between
  // BeginRead and EndRead.
  explicit TWriteGuard(TCVLReadWriteLock& lock) : FLock(lock) { FLock.EnterWrite(kCVLInfinite); }
  ~TWriteGuard() { FLock.LeaveWrite(); }
  // A copy would leave the same lock a second time in its destructor, so copying is ruled out.
  TWriteGuard(const TWriteGuard&) = delete;
  TWriteGuard& operator=(const TWriteGuard&) = delete;

 private:
  TCVLReadWriteLock& FLock;
};

}  // namespace

// ---- One buffering rule ----------------------------------------------------------

TCVLBufferedFileIOSetting::TCVLBufferedFileIOSetting(std::u16string_view fileName,
                                                     int32_t fileBufferBlockSize,
                                                     int32_t maximumFileBufferSize,
                                                     int32_t fileBufferFlushAge, bool fileBufferFlushDisk) {
  Update(fileName, fileBufferBlockSize, maximumFileBufferSize, fileBufferFlushAge, fileBufferFlushDisk);
}

// The constructor and Assign both end here, so a new field has to be added to this parameter list
// and to both of those calls. The values are stored as given, without range checks.
void TCVLBufferedFileIOSetting::Update(std::u16string_view fileName, int32_t fileBufferBlockSize,
                                       int32_t maximumFileBufferSize, int32_t fileBufferFlushAge,
                                       bool fileBufferFlushDisk) {
  FFileName = fileName;
  FFileBufferBlockSize = fileBufferBlockSize;
  FMaximumFileBufferSize = maximumFileBufferSize;
  FFileBufferFlushAge = fileBufferFlushAge;
  FFileBufferFlushDisk = fileBufferFlushDisk;
}

void TCVLBufferedFileIOSetting::Assign(const TCVLBufferedFileIOSetting& fromSetting) {
  Update(fromSetting.FFileName, fromSetting.FFileBufferBlockSize, fromSetting.FMaximumFileBufferSize,
         fromSetting.FFileBufferFlushAge, fromSetting.FFileBufferFlushDisk);
}

// ---- The rules -----------------------------------------------------------------------

void TCVLBufferedFileIOSettings::CheckNotOpened() const {
  // A list without an owner has no engine to ask and can be changed at any time.
  if (FOwner != nullptr) FOwner->CheckNotOpened(kModifyEngine);
}

TCVLBufferedFileIOSetting& TCVLBufferedFileIOSettings::GetFileSetting(int32_t index) const {
  if (index < 0 || index >= GetCount()) IndexError(index);
  return *FFileSettings[static_cast<size_t>(index)];
}

// Names identify rules: adding a name that is already listed overwrites that rule in place. It
// keeps its position, and with it its rank in Find, and pointers to it stay valid.
void TCVLBufferedFileIOSettings::Add(std::u16string_view fileName, int32_t fileBufferBlockSize,
                                     int32_t maximumFileBufferSize, int32_t fileBufferFlushAge,
                                     bool fileBufferFlushDisk) {
  CheckNotOpened();
  for (const auto& setting : FFileSettings) {
    if (SameString(setting->GetFileName(), fileName)) {
      setting->Update(fileName, fileBufferBlockSize, maximumFileBufferSize, fileBufferFlushAge,
                      fileBufferFlushDisk);
      return;
    }
  }
  FFileSettings.push_back(std::make_unique<TCVLBufferedFileIOSetting>(
      fileName, fileBufferBlockSize, maximumFileBufferSize, fileBufferFlushAge, fileBufferFlushDisk));
}

// Answers false when no rule has the name. The check for an opened engine comes first, so it
// applies even when there is nothing to remove.
bool TCVLBufferedFileIOSettings::Remove(std::u16string_view fileName) {
  CheckNotOpened();
  const auto it = std::find_if(FFileSettings.begin(), FFileSettings.end(), [&](const auto& setting) {
    return SameString(setting->GetFileName(), fileName);
  });
  if (it == FFileSettings.end()) return false;
  FFileSettings.erase(it);
  return true;
}

void TCVLBufferedFileIOSettings::Clear() {
  CheckNotOpened();
  FFileSettings.clear();
}

void TCVLBufferedFileIOSettings::Assign(const TCVLBufferedFileIOSettings& fromSettings) {
  // Without this test the clear below would empty the source as well, and all rules would be lost.
  if (&fromSettings == this) return;
  CheckNotOpened();
  FFileSettings.clear();
  // The rules are copied one by one, so the two lists share no objects, and in the same order,
  // because Find depends on it. The owner is left as it is.
  for (const auto& setting : fromSettings.FFileSettings) {
    auto copy = std::make_unique<TCVLBufferedFileIOSetting>();
    copy->Assign(*setting);
    FFileSettings.push_back(std::move(copy));
  }
}

// Searches from the last rule to the first, with the rule's name as the pattern, so a later rule
// overrides an earlier one: if A and then B were added and both match, B is returned. The pointer
// still belongs to the list and dies with Remove, Clear or Assign; null means that no rule
// matches.
TCVLBufferedFileIOSetting* TCVLBufferedFileIOSettings::Find(std::u16string_view fileName) const {
  for (auto it = FFileSettings.rbegin(); it != FFileSettings.rend(); ++it) {
    if (MatchString(fileName, (*it)->GetFileName(), 0, false)) return it->get();
  }
  return nullptr;
}

// ---- Slow statements -------------------------------------------------------------------

TCVLLoggedStatements::TCVLLoggedStatements(TCVLEnvironment* environment)
    : FEnvironment(environment != nullptr ? environment : &Environment()) {}

// The reference points into the list, which Add, Clear and SetMaxCount change under the write
// lock. No lock is taken here, so callers hold BeginRead while they use it.
const TCVLLoggedStatement& TCVLLoggedStatements::GetStatement(int32_t index) const {
  if (index < 0 || index >= GetCount()) IndexError(index);
  return FStatements[static_cast<size_t>(index)];
}

// Binary search in a list sorted by falling time; gives the index at which an entry with this time
// keeps the order. For times 50, 30, 10 and a new 20, the middle 30 is larger, so low becomes 2;
// there 10 is smaller, and the answer is 2. A time of 5 ends past the last entry, at 3, and an
// empty list gives 0. Among equal times it returns whichever one it meets first. The caller holds
// the lock.
int32_t TCVLLoggedStatements::FindPosition(uint32_t executionTime) const {
  int32_t low = 0;
  int32_t high = GetCount() - 1;
  int32_t middle = 0;
  bool smaller = false;
  while (low <= high) {
    middle = (low + high) / 2;
    const uint32_t time = FStatements[static_cast<size_t>(middle)].ExecutionTime;
    if (executionTime > time) {
      high = middle - 1;
      smaller = false;
    } else if (executionTime < time) {
      low = middle + 1;
      smaller = true;
    } else {
      smaller = false;
      break;
    }
  }
  // When the last entry looked at was slower, the place is just after it; otherwise it is that
  // entry's own index.
  return smaller ? middle + 1 : middle;
}

namespace {

/// Reads the tokens of a statement; an unreadable text raises.
class TStatementTokens : public TCVLExprLexer {
 public:
  explicit TStatementTokens(std::u16string_view Text) { ResetLexer(Text); }

 protected:
  // Turns a lexer error into an exception, which makes Redact stop; its callers decide what then
  // happens to the text.
  void ExpressionError(const std::u16string& Msg, int32_t /*Line*/, int32_t /*Column*/) override {
    throw EGeneralException(Msg);
  }
};

constexpr std::u16string_view kPasswordMask = u"'<Password>'";
// How deep string literals holding statements are looked into (a statement
// that EXECUTE IMMEDIATE runs, one inside it ...).
constexpr int32_t kMaxNestedStatements = 4;

// Words that end a name called Password (a column in a query) rather than
// start the value of a PASSWORD clause.
bool EndsAName(std::u16string_view Word) {
  // In SELECT Password FROM Users the word after Password is FROM, so Password is taken for a
  // column and nothing is masked.
  static constexpr std::u16string_view kWords[] = {
      u"FROM",  u"AS",    u"AND",   u"OR",     u"IS",      u"IN",    u"NOT",    u"LIKE",      u"BETWEEN",
      u"WHERE", u"ORDER", u"GROUP", u"HAVING", u"COLLATE", u"ASC",   u"DESC",   u"THEN",      u"ELSE",
      u"END",   u"WHEN",  u"INTO",  u"SET",    u"ON",      u"UNION", u"EXCEPT", u"INTERSECT", u"ESCAPE"};
  for (std::u16string_view word : kWords)
    if (SameString(Word, word)) return true;
  return false;
}

// A cheap test that spares parsing literals without the word. It also accepts the word inside a
// longer name; the parse that follows sorts that out.
bool MentionsPassword(std::u16string_view Text) {
  return UpperCaseString(Text).find(u"PASSWORD") != std::u16string::npos;
}

// Commas and operators are not values, so SELECT Password, Name stays as it is. An opening
// parenthesis is handled separately in Redact.
bool ValueToken(char16_t Kind) {
  return Kind == tkString || Kind == tkQuotedSymbol || Kind == tkSymbol || Kind == tkInteger ||
         Kind == tkNumber || Kind == tkBytes || Kind == tkCharCode;
}

// The text of Sql with the value of every PASSWORD clause replaced by
// '<Password>': a constant, a quoted or bare name, a parenthesized
// expression, a function call. A string literal that holds a statement
// (EXECUTE IMMEDIATE) has its own passwords replaced. Each value replaced is
// added to Passwords (as written and as its value). Raises when the text
// cannot be read.
std::u16string Redact(std::u16string_view Sql, int32_t Depth, std::vector<std::u16string>& Passwords) {
  TStatementTokens tokens(Sql);
  std::u16string redacted;
  // Everything in Sql before this offset is already in the output or replaced by a mask. It only
  // moves forward, so unmasked text is copied exactly as written, blanks included.
  size_t copied = 0;
  bool afterPassword = false;
  // A name in the value's place: replaced once it is known whether a call's
  // arguments follow it.
  bool pendingName = false;
  size_t nameStart = 0;
  size_t nameEnd = 0;
  int32_t nesting = 0;  // inside the parentheses of a value
  size_t groupStart = 0;
  // From must not lie before copied, or the unsigned subtraction would wrap; replacing strictly
  // from left to right ensures that.
  const auto replace = [&](size_t From, size_t To) {
    redacted.append(Sql.substr(copied, From - copied));
    redacted.append(kPasswordMask);
    copied = To;
  };
  for (char16_t kind = tokens.NextToken(); kind != tkEndOfText; kind = tokens.NextToken()) {
    // Token positions count from 1, offsets in Sql from 0.
    const size_t start = static_cast<size_t>(tokens.GetTokenPos() - 1);
    const std::u16string literal = tokens.GetTokenAsLiteral();
    const size_t end = start + literal.size();
    // Inside a parenthesized value tokens only adjust the depth. For PASSWORD (a + (b)) the depth
    // goes 1, 2, 1, 0, and at 0 the whole group is replaced by one mask.
    if (nesting > 0) {
      if (kind == u'(') ++nesting;
      if (kind == u')' && --nesting == 0) {
        Passwords.emplace_back(Sql.substr(groupStart, end - groupStart));
        replace(groupStart, end);
      }
      continue;
    }
    // The token after a name decides: with a parenthesis the name was a call, and the group starts
    // at the name so that both go; otherwise the name alone is masked and the current token is
    // processed as usual.
    if (pendingName) {
      pendingName = false;
      if (kind == u'(') {
        nesting = 1;
        groupStart = nameStart;
        continue;
      }
      replace(nameStart, nameEnd);
    }
    if (afterPassword && kind == u'(') {
      afterPassword = false;
      nesting = 1;
      groupStart = start;
      continue;
    }
    if (afterPassword && ValueToken(kind) && !(kind == tkSymbol && EndsAName(literal))) {
      afterPassword = false;
      // Both spellings are kept, 'abc' with its quotes and abc without, since another text may
      // quote either.
      Passwords.push_back(literal);
      Passwords.push_back(tokens.GetTokenAsString());
      if (kind == tkSymbol || kind == tkQuotedSymbol) {
        pendingName = true;
        nameStart = start;
        nameEnd = end;
      } else {
        replace(start, end);
      }
      continue;
    }
    // The flag holds for one token only, so a value is recognized just when it directly follows
    // the word.
    afterPassword = kind == tkSymbol && SameString(literal, u"PASSWORD");
    // Depth starts at 0, so literals are opened at depths 0 to 3.
    if (kind == tkString && Depth < kMaxNestedStatements) {
      // A statement inside the literal: its passwords go too, the literal
      // written again around the redacted statement.
      const std::u16string inner = tokens.GetTokenAsString();
      if (!MentionsPassword(inner)) continue;
      std::u16string innerRedacted;
      try {
        innerRedacted = Redact(inner, Depth + 1, Passwords);
      } catch (const Exception&) {
        // Unreadable, yet it may hold a password: none of it is kept.
        Passwords.push_back(inner);
        replace(start, end);
        continue;
      }
      // With nothing masked the literal keeps its original spelling, because copied has not moved.
      if (innerRedacted == inner) continue;
      redacted.append(Sql.substr(copied, start - copied));
      redacted.push_back(u'\'');
      // Quotes are doubled again, as the inner text was read without its escapes: PASSWORD
      // '<Password>' becomes PASSWORD ''<Password>'' inside the outer literal.
      for (char16_t c : innerRedacted) {
        redacted.push_back(c);
        if (c == u'\'') redacted.push_back(c);
      }
      redacted.push_back(u'\'');
      copied = end;
    }
  }
  // The text ended right after a name, so no parenthesis can follow and the name is masked now.
  if (pendingName) replace(nameStart, nameEnd);
  // A value still open at the end: the rest goes.
  if (nesting > 0) {
    Passwords.emplace_back(Sql.substr(groupStart));
    replace(groupStart, Sql.size());
  }
  redacted.append(Sql.substr(copied));
  return redacted;
}

}  // namespace

std::u16string RedactStatementPasswords(std::u16string_view sql) {
  std::vector<std::u16string> passwords;
  try {
    return Redact(sql, 0, passwords);
  } catch (const Exception&) {
    // The caller gets an empty text rather than one that may still show a password.
    return {};
  }
}

std::u16string RedactPasswordsInText(std::u16string_view text, std::u16string_view sql) {
  std::vector<std::u16string> passwords;
  std::u16string redacted(text);
  try {
    // The redacted statement is dropped; only the collected values matter here. Values found
    // before an error stay in the list.
    Redact(sql, 0, passwords);
  } catch (const Exception&) {
    // An unreadable statement: whatever follows the word is taken for a
    // password, whole and each blank-separated piece without its quotes.
    const size_t word = UpperCaseString(sql).find(u"PASSWORD");
    if (word == std::u16string::npos) return redacted;
    // 8 is the length of the word PASSWORD.
    const std::u16string rest = TrimString(sql.substr(word + 8));
    passwords.push_back(rest);
    size_t from = 0;
    while (from < rest.size()) {
      size_t to = rest.find_first_of(u" \t\r\n", from);
      if (to == std::u16string::npos) to = rest.size();
      std::u16string piece = rest.substr(from, to - from);
      // For a piece made only of quotes the search finds nothing, which erases the whole piece;
      // such empty pieces are skipped below.
      piece.erase(0, piece.find_first_not_of(u"'\""));
      while (!piece.empty() && (piece.back() == u'\'' || piece.back() == u'"')) piece.pop_back();
      passwords.push_back(std::move(piece));
      from = to + 1;
    }
  }
  // The longest first, so that a value inside another goes with it.
  std::sort(passwords.begin(), passwords.end(),
            [](const std::u16string& a, const std::u16string& b) { return a.size() > b.size(); });
  for (const std::u16string& password : passwords) {
    // An empty value would match at every position, and the loop below would insert masks without
    // end.
    if (password.empty()) continue;
    // The search goes on behind the inserted mask, so a value that occurs in the mask's own text
    // cannot be found there again and again.
    for (size_t at = redacted.find(password); at != std::u16string::npos;
         at = redacted.find(password, at + kPasswordMask.size()))
      redacted.replace(at, password.size(), kPasswordMask);
  }
  return redacted;
}

void TCVLLoggedStatements::Add(std::u16string_view userName, std::u16string_view processName,
                               int32_t sessionID, std::u16string_view sessionName,
                               std::u16string_view sessionDescription, std::u16string_view databaseName,
                               std::u16string_view sql, uint32_t executionTime, int32_t rowsAffected) {
  TWriteGuard guard(FLock);
  // The last entry, the quickest one, makes room before the position is searched, so the index
  // fits the shortened list.
  if (GetCount() >= FMaxCount && !FStatements.empty()) FStatements.pop_back();
  const int32_t position = FindPosition(executionTime);
  TCVLLoggedStatement entry;
  entry.DateTime = CurrentTimeStamp(false, *FEnvironment);
  entry.UserName = userName;
  entry.ProcessName = processName;
  entry.SessionID = sessionID;
  entry.SessionName = sessionName;
  entry.SessionDescription = sessionDescription;
  entry.DatabaseName = databaseName;
  entry.SQL = RedactStatementPasswords(sql);
  entry.ExecutionTime = executionTime;
  entry.RowsAffected = rowsAffected;
  FStatements.insert(FStatements.begin() + position, std::move(entry));
}

// Keeps the entries in front of the position found: with times 50, 30, 10 a minimum of 20 leaves
// 50 and 30. A minimum of 0 empties the list.
void TCVLLoggedStatements::Clear(uint32_t minExecutionTime) {
  TWriteGuard guard(FLock);
  const int32_t cut = minExecutionTime == 0 ? 0 : FindPosition(minExecutionTime);
  FStatements.resize(static_cast<size_t>(cut));
}

void TCVLLoggedStatements::SetMaxCount(int32_t value) {
  TWriteGuard guard(FLock);
  if (value < 0) value = 0;
  // The list runs from slow to quick, so cutting its tail keeps the slowest statements.
  if (value < FMaxCount && value < GetCount()) FStatements.resize(static_cast<size_t>(value));
  FMaxCount = value;
}

// Needs a matching EndRead on every path, or later writers wait forever.
void TCVLLoggedStatements::BeginRead() {
  FLock.EnterRead(kCVLInfinite);
}

void TCVLLoggedStatements::EndRead() {
  FLock.LeaveRead();
}

}  // namespace cvl
