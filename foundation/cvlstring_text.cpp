// Quoting and XML escapes, case conversion, line wrapping, trims and pads.
#include <algorithm>
#include <string>

#include "foundation/cvlchars.h"
#include "foundation/cvlcollation.h"
#include "foundation/cvlstrbuilder.h"
#include "foundation/cvlstring.h"

namespace cvl {

// ---- Quoting and escapes ----

std::u16string QuotedString(std::u16string_view S, char16_t QuoteChar) {
  TCVLStringBuilder builder;
  builder.Append(QuoteChar);
  for (const char16_t c : S) {
    if (c == QuoteChar) builder.Append(QuoteChar);
    builder.Append(c);
  }
  builder.Append(QuoteChar);
  return builder.ToString();
}

// Doubles each QuoteChar like QuotedString but adds no quotes around the result, for text that
// goes inside quotes written elsewhere.
std::u16string ExpandQuotes(char16_t QuoteChar, std::u16string_view S) {
  TCVLStringBuilder builder;
  for (const char16_t c : S) {
    if (c == QuoteChar) builder.Append(QuoteChar);
    builder.Append(c);
  }
  return builder.ToString();
}

// Turns each pair of adjacent QuoteChars into one, editing a copy in place. Going backwards means
// a removal shifts only characters already handled, so i stays valid. An unpaired quote stays:
// three in a row become two, since the right-hand two collapse and the first has no partner.
std::u16string ConvertQuotes(char16_t QuoteChar, std::u16string_view S) {
  TCVLStringBuilder builder(S);
  // From the last character towards the second (0-based index 1).
  for (int32_t i = builder.GetLength() - 1; i >= 1;) {
    if (builder.GetChar(i) == QuoteChar && builder.GetChar(i - 1) == QuoteChar) {
      builder.Remove(i, 1);
      // Steps over the kept quote as well as the removed one. With a step of 1, the kept quote
      // would pair again with the one before it, and four quotes would shrink to one instead of
      // two.
      i -= 2;
    } else {
      --i;
    }
  }
  return builder.ToString();
}

// Builds a single-quoted literal in which a control character closes the quotes, is written as #
// and its decimal code, and opens them again: a, tab, b gives 'a'+#9+'b'. Characters 10 and 13 are
// left inside the quotes as they are.
std::u16string ConvertToLiteral(std::u16string_view S) {
  TCVLStringBuilder builder(u"'");
  for (const char16_t c : S) {
    if (c == u'\'') {
      builder.Append(u"''");
    } else if (c < 32 && c != 10 && c != 13) {
      builder.Append(u"'+#");
      // Codes here are below 32, so two digits are enough. The tens digit is written only from 10
      // on: 9 gives "9" and 27 gives "27".
      if (c >= 10) builder.Append(static_cast<char16_t>(u'0' + c / 10));
      builder.Append(static_cast<char16_t>(u'0' + c % 10));
      builder.Append(u"+'");
    } else {
      builder.Append(c);
    }
  }
  builder.Append(u'\'');
  return builder.ToString();
}

namespace {

// An XML entity: its name (between "&" and ";") and the character it stands
// for. The one table of escaping and unescaping.
struct TXMLEntity {
  std::u16string_view Name;
  char16_t Value;
};

// No name is the beginning of another, so at most one entry can match at a given "&". A new name
// must keep this, because the search in UnEscapeXMLString lets the last match win.
constexpr TXMLEntity kXMLEntities[] = {
    {u"lt", u'<'}, {u"gt", u'>'}, {u"amp", u'&'}, {u"apos", u'\''}, {u"quot", u'"'},
};

}  // namespace

// Reads each character of S once and never its own output, so the "&" of an entity just written is
// not escaped again.
std::u16string EscapeXMLString(std::u16string_view S) {
  TCVLStringBuilder builder;
  for (const char16_t c : S) {
    const TXMLEntity* entity = nullptr;
    for (const TXMLEntity& e : kXMLEntities)
      if (e.Value == c) entity = &e;
    if (entity) {
      builder.Append(u'&');
      builder.Append(entity->Name);
      builder.Append(u';');
    } else {
      builder.Append(c);
    }
  }
  return builder.ToString();
}

// Decodes in a single pass: "&amp;lt;" becomes "&lt;" and not "<", because i moves past the whole
// entity and the decoded "&" is not looked at again. An "&" that starts no known name is copied
// unchanged.
std::u16string UnEscapeXMLString(std::u16string_view S) {
  TCVLStringBuilder builder;
  size_t i = 0;
  while (i < S.size()) {
    const char16_t c = S[i];
    const TXMLEntity* match = nullptr;
    if (c == u'&') {
      const std::u16string_view rest = S.substr(i + 1);
      for (const TXMLEntity& e : kXMLEntities)
        if (rest.substr(0, e.Name.size()) == e.Name) match = &e;
    }
    if (match) {
      // "&", the name and the place of the semicolon, cut at the end.
      builder.Append(match->Value);
      i += std::min(match->Name.size() + 2, S.size() - i);
    } else {
      builder.Append(c);
      ++i;
    }
  }
  return builder.ToString();
}

// ---- Case ----

std::u16string UpperCaseString(std::u16string_view S) {
  return UpperString(0, S);
}

// Raises only the first character of each word; the others keep their case. A separator leaves
// wordStart set, so a run of separators still raises the letter after it.
std::u16string ProperCaseString(std::u16string_view S) {
  const TCVLCharSet& separators = WordSeparatorChars();
  std::u16string result(S);
  bool wordStart = true;
  for (char16_t& c : result) {
    if (wordStart) c = UpperCharMap[c];
    wordStart = separators.CharInSet(c);
  }
  return result;
}

// ---- Line wrapping ----

std::u16string WrapString(std::u16string_view S, std::u16string_view LineBreak,
                          std::u16string_view BreakChars, int32_t MaxLength, bool ForceBreak) {
  const TCVLCharSet& lineFeeds = LineFeedChars();
  TCVLStringBuilder out;
  int64_t lineLen = 0;
  int64_t breakAt = 0;   // position in S (from 1) of the line's last break character, 0 for none
  // Kept apart from breakAt because each LineBreak put into out can make positions there differ
  // from those in S.
  int32_t breakOut = 0;  // index in out (from 0) where that character stands
  for (size_t index = 0; index < S.size(); ++index) {
    const int64_t i = static_cast<int64_t>(index) + 1;
    const char16_t c = S[index];
    if (lineFeeds.CharInSet(c)) {
      // A new line has no break character yet.
      lineLen = 0;
      breakAt = 0;
    } else if (BreakChars.find(c) != std::u16string_view::npos) {
      breakAt = i;
      breakOut = out.GetLength();
    }
    // Without a break character and without ForceBreak, a long line runs on until the next break
    // character arrives.
    if (lineLen >= MaxLength && (breakAt > 0 || ForceBreak)) {
      if (breakAt > 0 && breakAt != i) {
        // Appending c first puts it behind the new break, and breakOut stays valid because it lies
        // before c. With "ab cdefg", a blank as break character and MaxLength 5, "e" arrives at
        // lineLen 5 with breakOut 2: the blank gives way to LineBreak, leaving "ab" and "cde".
        out.Append(c);
        out.Remove(breakOut, 1);
        out.Insert(breakOut, LineBreak);
      } else if (ForceBreak) {
        breakAt = i;
        out.Append(c);
        out.Append(LineBreak);
      } else {
        // Reached only when c itself is the break character, so c is dropped and LineBreak takes
        // its place.
        out.Append(LineBreak);
      }
      lineLen = i - breakAt;
      breakAt = 0;
    } else {
      out.Append(c);
    }
    ++lineLen;
  }
  return out.ToString();
}

// ---- Trims and pads ----

std::u16string LTrimString(std::u16string_view S, char16_t Ch) {
  const size_t first = S.find_first_not_of(Ch);
  return first == std::u16string_view::npos ? std::u16string() : std::u16string(S.substr(first));
}

std::u16string RTrimString(std::u16string_view S, char16_t Ch) {
  const size_t last = S.find_last_not_of(Ch);
  return last == std::u16string_view::npos ? std::u16string() : std::u16string(S.substr(0, last + 1));
}

std::u16string AllTrimString(std::u16string_view S, char16_t Ch) {
  return RTrimString(LTrimString(S, Ch), Ch);
}

std::u16string LTrimString(std::u16string_view S, std::u16string_view Pattern) {
  // An empty pattern matches at every position and removes nothing, so the loop below would never
  // end.
  if (Pattern.empty()) return std::u16string(S);
  while (S.substr(0, Pattern.size()) == Pattern) S.remove_prefix(Pattern.size());
  return std::u16string(S);
}

std::u16string RTrimString(std::u16string_view S, std::u16string_view Pattern) {
  if (Pattern.empty()) return std::u16string(S);
  // The size test comes first because the subtraction would wrap around for a text shorter than
  // the pattern.
  while (S.size() >= Pattern.size() && S.substr(S.size() - Pattern.size()) == Pattern)
    S.remove_suffix(Pattern.size());
  return std::u16string(S);
}

// The left side goes first, which matters when matches overlap: "ababa" with pattern "aba" gives
// "ba".
std::u16string AllTrimString(std::u16string_view S, std::u16string_view Pattern) {
  return RTrimString(LTrimString(S, Pattern), Pattern);
}

// Returns a view into the caller's characters, so it is valid only as long as they are; TrimString
// makes a copy of its own.
std::u16string_view TrimmedView(std::u16string_view S) noexcept {
  // Blanks at both ends first, then whole line breaks at both ends (a
  // blank inside them stays).
  const size_t first = S.find_first_not_of(u' ');
  if (first == std::u16string_view::npos) return {};
  S = S.substr(first, S.find_last_not_of(u' ') - first + 1);
  constexpr std::u16string_view kLineBreak = u"\r\n";
  while (S.starts_with(kLineBreak)) S.remove_prefix(kLineBreak.size());
  while (S.ends_with(kLineBreak)) S.remove_suffix(kLineBreak.size());
  return S;
}

std::u16string TrimString(std::u16string_view S) {
  return std::u16string(TrimmedView(S));
}

// Gives exactly Width characters: "7" padded with "0" to 3 is "007", while a longer text keeps its
// first characters, "abcd" at 2 being "ab". PadInteger, in contrast, never cuts.
std::u16string PadL(std::u16string_view S, int32_t Width, char16_t PadChar) {
  if (Width <= 0) return {};
  const size_t width = static_cast<size_t>(Width);
  if (S.size() >= width) return std::u16string(S.substr(0, width));
  return std::u16string(width - S.size(), PadChar) + std::u16string(S);
}

std::u16string PadInteger(std::u16string_view S, int32_t Width) {
  if (Width <= 0 || S.size() >= static_cast<size_t>(Width)) return std::u16string(S);
  return std::u16string(static_cast<size_t>(Width) - S.size(), u'0') + std::u16string(S);
}

// Fills the digits after the last Separator up to Scale, adding the separator if there is none:
// with Scale 3, "1.5" becomes "1.500" and "12" becomes "12.000". Surplus digits stay.
std::u16string PadDecimal(std::u16string_view S, int32_t Scale, char16_t Separator) {
  std::u16string result(S);
  const size_t separator = S.rfind(Separator);
  int64_t digits = 0;
  if (separator == std::u16string_view::npos) {
    result += Separator;
  } else {
    digits = static_cast<int64_t>(S.size() - separator - 1);
  }
  if (digits < Scale) result.append(static_cast<size_t>(Scale - digits), u'0');
  return result;
}

std::u16string RCopy(std::u16string_view S, int32_t Count) {
  if (Count <= 0) return {};
  // Limiting the count to the size keeps the subtraction below from wrapping around.
  const size_t count = std::min(static_cast<size_t>(Count), S.size());
  return std::u16string(S.substr(S.size() - count));
}

void Extract(std::u16string& S, std::u16string_view Separator, std::u16string& Head) {
  // Searching for an empty separator would succeed at 0 and remove nothing, so a caller looping
  // until S is empty would never finish. It counts as not found instead.
  const size_t at = Separator.empty() ? std::u16string::npos : S.find(Separator);
  if (at == std::u16string::npos) {
    Head = std::move(S);
    // A moved-from string has unspecified content, so it is emptied explicitly.
    S.clear();
  } else {
    Head = S.substr(0, at);
    S.erase(0, at + Separator.size());
  }
}

}  // namespace cvl
