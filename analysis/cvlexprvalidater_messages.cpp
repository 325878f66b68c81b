// The lists of acceptable types and token kinds in the validater's
// messages. Every list is built here from one table, so that what the user
// reads follows the sets that a check used.
#include <array>
#include <string_view>
#include <vector>

#include "analysis/cvlexprvalidater.h"
#include "foundation/cvltype.h"

namespace cvl {

namespace {

// A subtype value meaning "whatever the subtypes asked for".
constexpr int32_t kAnySubTypeLiteral = -1;

// One literal of the type list: shown when its data type is asked for and
// its subtype is among the subtypes asked for (always, for -1).
struct TTypeLiteral {
  int32_t DataType;
  int32_t SubType;
  std::u16string_view Literal;
};

// In the order in which the lists name them.
constexpr std::array<TTypeLiteral, 35> kTypeLiterals = {{
    {kTypeUnknown, kAnySubTypeLiteral, u"NULL"},
    {kTypeChar, kSubTypeFixed, u"Char"},
    {kTypeChar, kSubTypeGUID, u"GUID"},
    {kTypeChar, kSubTypeNone, u"VarChar"},
    {kTypeBytes, kSubTypeFixed, u"Byte"},
    {kTypeBytes, kSubTypeGUID, u"GUID"},
    {kTypeBytes, kSubTypeNone, u"VarByte"},
    {kTypeBlob, kSubTypeCLOB, u"CLOB"},
    {kTypeBlob, kSubTypeNone, u"BLOB"},
    {kTypeBoolean, kAnySubTypeLiteral, u"Boolean"},
    {kTypeSmallInt, kAnySubTypeLiteral, u"SmallInt"},
    {kTypeInteger, kAnySubTypeLiteral, u"Integer"},
    {kTypeBigInt, kAnySubTypeLiteral, u"BigInt"},
    {kTypeFloat, kAnySubTypeLiteral, u"Float"},
    {kTypeDecimal, kAnySubTypeLiteral, u"Decimal"},
    {kTypeDate, kAnySubTypeLiteral, u"Date"},
    {kTypeTime, kAnySubTypeLiteral, u"Time"},
    {kTypeTimeStamp, kAnySubTypeLiteral, u"Timestamp"},
    // A Month interval (subtype 2) has no literal of its own.
    {kTypeYearMonthInterval, 4, u"Interval Year"},
    {kTypeYearMonthInterval, 6, u"Interval Year To Month"},
    {kTypeDayTimeInterval, 128, u"Interval Day"},
    {kTypeDayTimeInterval, 192, u"Interval Day To Hour"},
    {kTypeDayTimeInterval, 224, u"Interval Day To Minute"},
    {kTypeDayTimeInterval, 240, u"Interval Day To Second"},
    {kTypeDayTimeInterval, 248, u"Interval Day To MSecond"},
    {kTypeDayTimeInterval, 64, u"Interval Hour"},
    {kTypeDayTimeInterval, 96, u"Interval Hour To Minute"},
    {kTypeDayTimeInterval, 112, u"Interval Hour To Second"},
    {kTypeDayTimeInterval, 120, u"Interval Hour To MSecond"},
    {kTypeDayTimeInterval, 32, u"Interval Minute"},
    {kTypeDayTimeInterval, 48, u"Interval Minute To Second"},
    {kTypeDayTimeInterval, 56, u"Interval Minute To MSecond"},
    {kTypeDayTimeInterval, 16, u"Interval Second"},
    {kTypeDayTimeInterval, 24, u"Interval Second To MSecond"},
    {kTypeDayTimeInterval, 8, u"Interval MSecond"},
}};

struct TTokenTypeLiteral {
  TCVLTokenType TokenType;
  std::u16string_view Literal;
};

constexpr std::array<TTokenTypeLiteral, 17> kTokenTypeLiterals = {{
    {ttARRAYREF, u"array variable name"},
    {ttARRAYELEMENTREF, u"array variable element name"},
    {ttBINARY, u"binary operator"},
    {ttCOLUMNREF, u"column name"},
    {ttLINKEDCOLUMNREF, u"column name"},
    {ttROWCOLUMNREF, u"column name"},
    {ttCONST, u"constant value"},
    {ttCURSORREF, u"cursor name"},
    {ttEXTBINARY, u"extended binary operator"},
    {ttFUNCREF, u"function name"},
    {ttPARAMREF, u"parameter name"},
    {ttQUERY, u"query"},
    {ttROWVALUE, u"row value"},
    {ttSTATEMENTREF, u"statement name"},
    {ttTABLEREF, u"table name"},
    {ttUNARY, u"unary operator"},
    {ttVARIABLEREF, u"variable name"},
}};

// Joins the items: "A expression", "A or B expression", "A, B, or C
// expression".
std::u16string JoinLiterals(const std::vector<std::u16string_view>& Items) {
  std::u16string text;
  for (size_t i = 0; i < Items.size(); ++i) {
    if (i > 0) text += Items.size() == 2 ? u" or " : (i + 1 == Items.size() ? u", or " : u", ");
    text += Items[i];
  }
  text += u" expression";
  return text;
}

// Adds a literal unless it repeats the one before (the three kinds of
// column reference share one).
void AddLiteral(std::vector<std::u16string_view>& Items, std::u16string_view Literal) {
  if (Literal.empty() || (!Items.empty() && Items.back() == Literal)) return;
  Items.push_back(Literal);
}

}  // namespace

std::u16string TCVLExprValidater::GetTypeLiterals(const TCVLTypeSet& DataTypes, const TCVLTypeSet& SubTypes) {
  std::vector<std::u16string_view> items;
  for (const TTypeLiteral& entry : kTypeLiterals)
    if (DataTypes.Contains(entry.DataType) &&
        (entry.SubType == kAnySubTypeLiteral || SubTypes.Contains(entry.SubType)))
      AddLiteral(items, entry.Literal);
  return JoinLiterals(items);
}

std::u16string TCVLExprValidater::GetTokenTypeLiterals(TCVLTokenTypes TokenTypes) {
  std::vector<std::u16string_view> items;
  for (const TTokenTypeLiteral& entry : kTokenTypeLiterals)
    if (TokenTypes.Contains(entry.TokenType)) AddLiteral(items, entry.Literal);
  return JoinLiterals(items);
}

}  // namespace cvl
