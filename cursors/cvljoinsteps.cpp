// The join walk of a static query by steps (cursors/internal/cvljoinsteps.h).
#include "cursors/internal/cvljoinsteps.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <limits>
#include <typeinfo>
#include <unordered_set>

#include "cursors/cvlcursorindexnav.h"
#include "cursors/cvlcursorvalue.h"
#include "cursors/cvllocalcursor.h"
#include "cursors/cvllocalfilter.h"
#include "cursors/internal/cvlfromtables.h"
#include "evaluator/cvllocaleval.h"
#include "foundation/cvlcastcache.h"
#include "foundation/cvlenv.h"
#include "foundation/cvlerror.h"
#include "foundation/cvlguard.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlpath.h"
#include "foundation/cvltype.h"
#include "local/cvllocaldbmgr.h"
#include "sql/cvlexprslots.h"
#include "sql/cvlexprtoken.h"
#include "sql/cvltokenstack.h"
#include "storage/cvlcursor.h"
#include "storage/cvlenginesettings.h"
#include "storage/cvlfilemgr.h"
#include "storage/cvlosfilemgr.h"
#include "storage/cvlrow.h"
#include "storage/cvlsessionmgr.h"
#include "storage/cvlspillfilemgr.h"
#include "tables/cvlindexkey.h"
#include "tables/cvlindexnav.h"
#include "tables/cvltablemgr.h"

namespace cvl {

namespace {

TCVLExprToken* Slot(const TCVLExprToken* Token, int32_t Index) {
  if (Token == nullptr || Index < 0 || Index >= Token->GetNumArguments()) return nullptr;
  return Token->GetArgumentTokens(Index);
}

int32_t SlotCount(const TCVLExprToken* Token) {
  return Token != nullptr ? Token->GetNumArguments() : 0;
}

bool IsNumeric(int32_t Type) {
  switch (Type) {
    case kTypeSmallInt:
    case kTypeInteger:
    case kTypeBigInt:
    case kTypeFloat:
    case kTypeDecimal:
      return true;
    default:
      return false;
  }
}

bool IsComparison(TCVLTokenOperator Op) {
  return Op == toEQ || Op == toNE || Op == toLT || Op == toLE || Op == toGT || Op == toGE;
}

// The conditions of a WHERE list, its ANDs taken apart, in order.
void AddConjuncts(TCVLExprToken* Condition, std::vector<TCVLExprToken*>& Conjuncts) {
  if (Condition == nullptr) return;
  if (Condition->GetTokenType() == ttBINARY && Condition->GetTokenOperator() == toAND) {
    AddConjuncts(Condition->GetLeftToken(), Conjuncts);
    AddConjuncts(Condition->GetRightToken(), Conjuncts);
    return;
  }
  Conjuncts.push_back(Condition);
}

// The positions (in Tables) of the tables whose columns Condition reads,
// also inside sub-queries.
std::vector<size_t> TablesRead(TCVLExprToken* Condition, const std::vector<TCVLExprToken*>& Tables) {
  std::vector<size_t> read;
  TCVLTokenStack<TCVLExprToken*> pending{Condition};
  while (!pending.empty()) {
    TCVLExprToken* token = pending.back();
    pending.pop_back();
    if (token == nullptr) continue;
    if (token->GetTokenType() == ttCOLUMNREF || token->GetTokenType() == ttLINKEDCOLUMNREF) {
      const auto found = std::find(Tables.begin(), Tables.end(), token->GetSourceToken());
      if (found != Tables.end()) {
        const auto position = static_cast<size_t>(found - Tables.begin());
        if (std::find(read.begin(), read.end(), position) == read.end()) read.push_back(position);
      }
    }
    pending.push_back(token->GetLeftToken());
    pending.push_back(token->GetRightToken());
    for (int32_t i = 0; i < token->GetNumArguments(); ++i) pending.push_back(token->GetArgumentTokens(i));
  }
  return read;
}

// Whether Token is an operand that reads without error: a column of one of
// the query's tables (also a linked one, as an ON condition names the
// tables before its target) or a constant. Its data type into Type.
bool PlainOperand(TCVLLocalExprEvaluator& Evaluator, TCVLExprToken* Token,
                  const std::vector<TCVLExprToken*>& Tables, int32_t& Type) {
  if (Token == nullptr) return false;
  const TCVLTokenType type = Token->GetTokenType();
  if (type == ttCOLUMNREF || type == ttLINKEDCOLUMNREF) {
    if (std::find(Tables.begin(), Tables.end(), Token->GetSourceToken()) == Tables.end()) return false;
  } else if (type != ttCONST) {
    return false;
  }
  const TCVLValue* value = Evaluator.GetTokenValue(Token);
  if (value == nullptr) return false;
  Type = value->GetDataType();
  return true;
}

// Two operands compared without a conversion that could fail: both numbers
// or of one type.
bool Comparable(int32_t Left, int32_t Right) {
  return (IsNumeric(Left) && IsNumeric(Right)) || Left == Right;
}

// Whether Condition can be tested on any row combination without raising an
// error or changing anything, so that testing it earlier than the nested
// loop would changes no result: comparisons (=, <>, <, <=, >, >=, BETWEEN,
// IN a list of constants, IS NULL) of plain operands, and AND, OR and NOT
// of such conditions.
bool RaisesNoError(TCVLLocalExprEvaluator& Evaluator, TCVLExprToken* Condition,
                   const std::vector<TCVLExprToken*>& Tables) {
  if (Condition == nullptr) return false;
  const TCVLTokenOperator op = Condition->GetTokenOperator();
  int32_t left = 0, right = 0;
  switch (Condition->GetTokenType()) {
    case ttBINARY:
      if (op == toAND || op == toOR)
        return RaisesNoError(Evaluator, Condition->GetLeftToken(), Tables) &&
               RaisesNoError(Evaluator, Condition->GetRightToken(), Tables);
      return IsComparison(op) && PlainOperand(Evaluator, Condition->GetLeftToken(), Tables, left) &&
             PlainOperand(Evaluator, Condition->GetRightToken(), Tables, right) && Comparable(left, right);
    case ttUNARY:
      return op == toNOT && RaisesNoError(Evaluator, Condition->GetLeftToken(), Tables);
    case ttEXTBINARY: {
      if (!PlainOperand(Evaluator, Slot(Condition, kExtBinaryValue), Tables, left)) return false;
      if (op == toISNULL || op == toISNOTNULL) return true;
      if (op == toBETWEEN || op == toNOTBETWEEN)
        return SlotCount(Condition) == 3 &&
               PlainOperand(Evaluator, Slot(Condition, kBetweenLow), Tables, right) &&
               Comparable(left, right) &&
               PlainOperand(Evaluator, Slot(Condition, kBetweenHigh), Tables, right) &&
               Comparable(left, right);
      if (op != toIN && op != toNOTIN) return false;
      for (int32_t i = kInFirstItem; i < SlotCount(Condition); ++i) {
        TCVLExprToken* item = Slot(Condition, i);
        if (item == nullptr || item->GetTokenType() != ttCONST ||
            !PlainOperand(Evaluator, item, Tables, right) || !Comparable(left, right))
          return false;
      }
      return true;
    }
    default:
      return false;
  }
}

// Whether Condition is an equality of two columns of two different tables
// of the query (Linked: linked column references count too), both numeric
// or both text, fit to be a hash key.
bool KeyEquality(TCVLLocalExprEvaluator& Evaluator, TCVLExprToken* Condition,
                 const std::vector<TCVLExprToken*>& Tables, bool Linked) {
  if (Condition == nullptr || Condition->GetTokenType() != ttBINARY || Condition->GetTokenOperator() != toEQ)
    return false;
  TCVLExprToken* sides[2] = {Condition->GetLeftToken(), Condition->GetRightToken()};
  int32_t types[2] = {0, 0};
  for (size_t i = 0; i < 2; ++i) {
    TCVLExprToken* side = sides[i];
    if (side == nullptr ||
        !(side->GetTokenType() == ttCOLUMNREF || (Linked && side->GetTokenType() == ttLINKEDCOLUMNREF)) ||
        !PlainOperand(Evaluator, side, Tables, types[i]))
      return false;
  }
  const bool numbers = IsNumeric(types[0]) && IsNumeric(types[1]);
  const bool texts = types[0] == kTypeChar && types[1] == kTypeChar;
  return (numbers || texts) && sides[0]->GetSourceToken() != sides[1]->GetSourceToken();
}

// The hash key of a text: its units up to its trailing blanks, letters of
// ASCII in upper case and each run of other units as one mark, in either
// character set. Texts that compare equal (case-insensitively or not,
// trailing blanks ignored, in one character set or across both) get one
// key; texts that differ may share one too, which the equality tested on
// each row found sorts out.
template <typename Unit>
uint64_t TextKey(const Unit* Text, int32_t Length) noexcept {
  while (Length > 0 && Text[Length - 1] == Unit{0x20}) --Length;
  uint64_t hash = 0xcbf29ce484222325ULL;
  bool inOther = false;
  for (int32_t i = 0; i < Length; ++i) {
    auto unit = static_cast<uint32_t>(Text[i]);
    if (unit >= 0x80) {
      if (inOther) continue;
      inOther = true;
      unit = 0x80;
    } else {
      inOther = false;
      if (unit >= 'a' && unit <= 'z') unit -= 'a' - 'A';
    }
    hash = (hash ^ unit) * 0x100000001b3ULL;
  }
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdULL;
  return hash ^ (hash >> 33);
}

// Whether Value's cursor is on a stored table (not a view's or a query's
// result, whose cursor reads the result again as it is refreshed).
bool StoredTable(const TCVLCursorValue& Value) {
  TCVLVirtualTableManager& manager = Value.GetCursor()->GetTableManager();
  return typeid(manager) == typeid(TCVLTableManager);
}

}  // namespace

bool TCVLJoinSteps::KeyOf(const TCVLValue* Value, double& Key) {
  if (Value == nullptr || Value->GetNull()) return false;
  if (Value->GetDataType() == kTypeChar) {
    // A text's hash key as a whole number a double holds exactly (a step's
    // keys are all texts or all numbers).
    int32_t length = 0;
    uint64_t hash = 0;
    if (Value->GetCharacterSet() == kCharacterSetUnicode) {
      const char16_t* text = Value->GetRawUnicodeString(length);
      hash = TextKey(text, text != nullptr ? length : 0);
    } else if (Value->GetCharacterSet() == kCharacterSetANSI) {
      const uint8_t* text = Value->GetRawAnsiString(length);
      hash = TextKey(text, text != nullptr ? length : 0);
    } else {
      const std::u16string text = Value->GetString();
      hash = TextKey(text.data(), static_cast<int32_t>(text.size()));
    }
    Key = static_cast<double>(hash >> 11);
    return true;
  }
  Key = Value->GetAsDouble();
  if (Key == 0) Key = 0;  // -0 and 0 are one key
  return Key == Key;      // NaN is no key
}

bool TCVLJoinSteps::Build(TCVLLocalExprEvaluator& Evaluator, TCVLExprToken* Query, bool KeepOrder) {
  FEvaluator = &Evaluator;
  FSteps.clear();
  FLate.clear();
  const TCVLFromTables from(Query);
  if (from.size() < 2) return false;
  std::vector<TCVLExprToken*> tables(from.begin(), from.end());
  std::vector<TCVLCursorValue*> values;
  for (TCVLExprToken* table : tables) {
    auto* value = ClassCast<TCVLCursorValue>(Evaluator.GetTokenValue(table));
    if (value == nullptr || value->GetCursor() == nullptr) return false;
    values.push_back(value);
  }
  const auto positionOf = [&](const TCVLExprToken* Table) -> size_t {
    const auto found = std::find(tables.begin(), tables.end(), Table);
    return found != tables.end() ? static_cast<size_t>(found - tables.begin()) : tables.size();
  };

  // The nested-loop walk's order: the first table, then each join's target
  // followed by the tables it drives, depth first.
  struct TFlat {
    size_t Table;
    TCVLExprToken* Join;  // null for the first table
    int32_t Depth;
  };
  std::vector<TFlat> flat;
  std::vector<bool> reached(tables.size(), false);
  bool allCross = true;
  struct TPending {
    size_t Table;
    TCVLExprToken* Join;
    int32_t Depth;
  };
  std::vector<TPending> pending{{0, nullptr, 0}};
  while (!pending.empty()) {
    const TPending next = pending.back();
    const size_t table = next.Table;
    pending.pop_back();
    if (table >= tables.size() || reached[table]) return false;
    reached[table] = true;
    flat.push_back({table, next.Join, next.Depth});
    const TCVLExprToken* list = Slot(tables[table], kTableJoins);
    std::vector<TPending> children;
    for (int32_t j = 0; j < SlotCount(list); ++j) {
      TCVLExprToken* child = list->GetArgumentTokens(j);
      if (child == nullptr) continue;
      const TCVLTokenOperator op = child->GetTokenOperator();
      if (op != toCROSSJOIN && op != toINNERJOIN && op != toLEFTOUTERJOIN) return false;
      if (op != toCROSSJOIN) allCross = false;
      const size_t target = positionOf(child->GetTargetToken());
      if (target >= tables.size()) return false;
      children.push_back({target, child, next.Depth + 1});
    }
    for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(*it);
  }
  if (flat.size() != tables.size()) return false;
  // A left outer join's target and the tables it drives (its operand) are
  // one group of steps, flat[i] to flat[end[i]]: the group's NULL row comes
  // when no combination of them meets their join conditions.
  std::vector<size_t> groupEnd(flat.size(), 0);
  for (size_t i = 0; i < flat.size(); ++i) {
    size_t end = i;
    while (end + 1 < flat.size() && flat[end + 1].Depth > flat[i].Depth) ++end;
    groupEnd[i] = end;
  }

  // The WHERE clause's conditions: comparisons of columns and constants are
  // tested early (they raise no error and change nothing), the others on
  // the complete row combination.
  struct TConjunct {
    TCVLExprToken* Token;
    std::vector<size_t> Tables;
    bool Early;
    /// An equality of two numeric (or two text) columns of two tables: a
    /// hash key.
    bool Key;
  };
  std::vector<TConjunct> conjuncts;
  {
    std::vector<TCVLExprToken*> list;
    const TCVLExprToken* where = Slot(Query, kQueryWhere);
    for (int32_t i = 0; i < SlotCount(where); ++i) AddConjuncts(where->GetArgumentTokens(i), list);
    for (TCVLExprToken* token : list) {
      TConjunct conjunct{token, TablesRead(token, tables), false, false};
      conjunct.Early = RaisesNoError(Evaluator, token, tables);
      conjunct.Key = conjunct.Tables.size() == 2 && KeyEquality(Evaluator, token, tables, false);
      conjuncts.push_back(std::move(conjunct));
    }
  }

  // A key equality that reaches Table from the placed tables: its index
  // in conjuncts, or -1.
  const auto keyFor = [&](size_t Table, const std::vector<bool>& Placed) -> int32_t {
    for (size_t c = 0; c < conjuncts.size(); ++c) {
      const TConjunct& conjunct = conjuncts[c];
      if (!conjunct.Key) continue;
      const size_t a = conjunct.Tables[0], b = conjunct.Tables[1];
      if ((a == Table && Placed[b]) || (b == Table && Placed[a])) return static_cast<int32_t>(c);
    }
    return -1;
  };

  std::vector<size_t> order;  // indexes into flat
  if (KeepOrder || !allCross) {
    for (size_t i = 0; i < flat.size(); ++i) order.push_back(i);
  } else {
    std::vector<int32_t> counts;
    for (const TFlat& entry : flat) counts.push_back(values[entry.Table]->GetCursor()->GetRowCount());
    std::vector<bool> placed(tables.size(), false);
    std::vector<bool> used(flat.size(), false);
    while (order.size() < flat.size()) {
      size_t best = flat.size();
      bool bestReached = false;
      for (size_t i = 0; i < flat.size(); ++i) {
        if (used[i]) continue;
        const bool isReached = !order.empty() && keyFor(flat[i].Table, placed) >= 0;
        if (best == flat.size() || (isReached && !bestReached) ||
            (isReached == bestReached && counts[i] < counts[best])) {
          best = i;
          bestReached = isReached;
        }
      }
      used[best] = true;
      placed[flat[best].Table] = true;
      order.push_back(best);
    }
  }

  // For each step, the start of the innermost outer group it stands in
  // after that start (-1: none), and of the outermost one it stands in,
  // its start included; when the steps keep the flat order (which a query
  // with joins does).
  std::vector<int32_t> innerGroup(flat.size(), -1), outerGroup(flat.size(), -1);
  for (size_t i = 0; i < flat.size() && !allCross; ++i) {
    const TCVLExprToken* join = flat[i].Join;
    if (join == nullptr || join->GetTokenOperator() != toLEFTOUTERJOIN || groupEnd[i] == i) continue;
    // The outer join's own condition is tested before its operand's other
    // tables are placed: it may read none of them.
    const std::vector<size_t> read = TablesRead(Slot(join, kJoinCondition), tables);
    for (size_t k = i; k <= groupEnd[i]; ++k) {
      if (k > i && std::find(read.begin(), read.end(), flat[k].Table) != read.end()) return false;
      if (k > i) innerGroup[k] = static_cast<int32_t>(i);
      if (outerGroup[k] < 0) outerGroup[k] = static_cast<int32_t>(i);
    }
  }
  std::vector<size_t> stepOf(tables.size(), 0);
  std::vector<bool> placed(tables.size(), false);
  for (size_t s = 0; s < order.size(); ++s) {
    const TFlat& entry = flat[order[s]];
    TStep step;
    step.Table = tables[entry.Table];
    step.Value = values[entry.Table];
    step.GroupEnd = static_cast<int32_t>(allCross ? s : groupEnd[s]);
    // The tables whose rows decide which rows of this one match.
    std::vector<size_t> reads;
    if (s == 0) {
      step.Access = TAccess::aFirst;
      step.FirstInOneOperation = !StoredTable(*step.Value);
    } else {
      const TCVLTokenOperator op = entry.Join != nullptr ? entry.Join->GetTokenOperator() : toCROSSJOIN;
      step.Outer = op == toLEFTOUTERJOIN;
      auto* filter =
          op != toCROSSJOIN ? dynamic_cast<TCVLQueryFilter*>(entry.Join->GetFilterObject()) : nullptr;
      TCVLExprToken* condition = op != toCROSSJOIN ? Slot(entry.Join, kJoinCondition) : nullptr;
      step.JoinCondition = condition;
      if (condition != nullptr) reads = TablesRead(condition, tables);
      if (op != toCROSSJOIN && filter == nullptr) step.RowTest = condition;
      const bool many = step.Value->GetCursor()->GetRowCount() > kMaxHeldRows;
      // An equality of the ON condition between a numeric (or text) column of this
      // table and one of a placed table: the hash key of its rows read
      // once. When another part of the condition may raise an error, only
      // its first part serves: a row whose key differs from the probe's
      // makes it false before the rest is evaluated, and the rows whose key
      // is NULL are tested for every probe (the rest is evaluated for them).
      TCVLExprToken* hashKey = nullptr;
      TCVLExprToken* orKey = nullptr;
      bool nullKeys = false;
      if ((filter != nullptr || step.RowTest != nullptr) && condition != nullptr) {
        const bool noError = RaisesNoError(Evaluator, condition, tables);
        std::vector<TCVLExprToken*> parts;
        AddConjuncts(condition, parts);
        for (size_t i = 0; i < parts.size() && (noError || i == 0); ++i) {
          TCVLExprToken* part = parts[i];
          if (!KeyEquality(Evaluator, part, tables, true)) continue;
          const bool leftOwn = part->GetLeftToken()->GetSourceToken() == step.Table;
          TCVLExprToken* probe = leftOwn ? part->GetRightToken() : part->GetLeftToken();
          if (!leftOwn && part->GetRightToken()->GetSourceToken() != step.Table) continue;
          if (!placed[positionOf(probe->GetSourceToken())]) continue;
          hashKey = part;
          break;
        }
        nullKeys = hashKey != nullptr && !noError;
        // An OR of two such equalities (a part of the condition that
        // raises no error): the rows of either key.
        for (size_t i = 0; i < parts.size() && noError && hashKey == nullptr; ++i) {
          TCVLExprToken* part = parts[i];
          if (part->GetTokenType() != ttBINARY || part->GetTokenOperator() != toOR) continue;
          TCVLExprToken* sides[2] = {part->GetLeftToken(), part->GetRightToken()};
          TCVLExprToken* own[2] = {nullptr, nullptr};
          TCVLExprToken* probe[2] = {nullptr, nullptr};
          for (size_t k = 0; k < 2; ++k) {
            TCVLExprToken* side = sides[k];
            if (!KeyEquality(Evaluator, side, tables, true)) break;
            const bool leftOwn = side->GetLeftToken()->GetSourceToken() == step.Table;
            if (!leftOwn && side->GetRightToken()->GetSourceToken() != step.Table) break;
            own[k] = leftOwn ? side->GetLeftToken() : side->GetRightToken();
            probe[k] = leftOwn ? side->GetRightToken() : side->GetLeftToken();
            if (!placed[positionOf(probe[k]->GetSourceToken())]) own[k] = nullptr;
          }
          if (own[0] == nullptr || own[1] == nullptr) continue;
          hashKey = sides[0];
          orKey = part;
          step.KeyColumn2 = own[1];
          step.KeyProbe2 = probe[1];
        }
      }
      const bool stored = StoredTable(*step.Value);
      // A stored table's key column that an index serves is looked up
      // through the ON filter (or an index lookup): for a large table that
      // reads only the matching rows.
      if (hashKey != nullptr && stored && filter != nullptr && step.KeyColumn2 == nullptr) {
        const bool leftOwn = hashKey->GetLeftToken()->GetSourceToken() == step.Table;
        const TCVLExprToken& own = leftOwn ? *hashKey->GetLeftToken() : *hashKey->GetRightToken();
        if (step.Value->GetCursor()->GetTableManager().GetIndexes().GetIndexNumberForToken(own) >= 0)
          hashKey = nullptr;
      }
      // An ON condition that reads no other table of the query (its own
      // columns, constants, the outer query's rows, sub-queries over other
      // tables) selects the same rows for every row before it.
      bool ownRows = condition != nullptr;
      for (const size_t table : reads) ownRows = ownRows && table == entry.Table;
      if (ownRows) {
        // Answered once per walk: its filter activated once, or its test
        // made on the rows as they are read; the rows that pass are held
        // (a table of more than kMaxHeldRows rows is walked through its
        // cursor for each row before it).
        step.OwnRows = true;
        if (filter != nullptr) {
          step.Filter = filter;
          step.Access = many ? TAccess::aFilter : TAccess::aRows;
        } else {
          step.Access = many ? TAccess::aScan : TAccess::aRows;
          step.RowsTested = !many;
        }
      } else if ((filter != nullptr || hashKey != nullptr) && (!many || hashKey != nullptr) &&
                 condition != nullptr && (!stored || hashKey != nullptr)) {
        // A view's or a query's result, or a stored table reached through
        // an equality no index serves, reached through its ON condition:
        // its rows are read once and the condition tested on each (found
        // in a hash by an equality of it), where activating the filter
        // would refresh the cursor (a result read again, a table's file
        // checked again) and test every row of it for each row before it.
        // So is any table whose ON condition no filter answers (it reads a
        // sub-query) when such an equality finds its rows. A hash is built
        // at any size (its rows past the bound go to a work file); without
        // one, a result of more rows than the bound is read through its
        // filter for each row before it.
        step.Filter = filter;
        step.RowTest = condition;
        step.Access = TAccess::aRows;
        if (hashKey != nullptr) {
          const bool leftOwn = hashKey->GetLeftToken()->GetSourceToken() == step.Table;
          step.Access = TAccess::aHash;
          step.NullKeys = nullKeys;
          step.KeyEquality = hashKey;
          step.KeyColumn = leftOwn ? hashKey->GetLeftToken() : hashKey->GetRightToken();
          step.KeyProbe = leftOwn ? hashKey->GetRightToken() : hashKey->GetLeftToken();
          if (orKey != nullptr) step.KeyEquality = orKey;
        }
      } else if (filter != nullptr) {
        step.Access = TAccess::aFilter;
        step.Filter = filter;
        if (IndexLookup(step, entry.Join, tables, placed)) step.Access = TAccess::aIndex;
      } else if (const int32_t key = step.Outer || innerGroup[s] >= 0 ? -1 : keyFor(entry.Table, placed);
                 key >= 0) {
        // Hashed at any size, as above.
        step.Access = TAccess::aHash;
        TCVLExprToken* equality = conjuncts[static_cast<size_t>(key)].Token;
        step.KeyEquality = equality;
        const bool leftOwn = equality->GetLeftToken()->GetSourceToken() == step.Table;
        step.KeyColumn = leftOwn ? equality->GetLeftToken() : equality->GetRightToken();
        step.KeyProbe = leftOwn ? equality->GetRightToken() : equality->GetLeftToken();
        reads.push_back(positionOf(step.KeyProbe->GetSourceToken()));
      } else if (many) {
        step.Access = TAccess::aScan;
      } else {
        step.Access = TAccess::aRows;
      }
    }
    if (step.Access != TAccess::aHash) step.KeyColumn2 = step.KeyProbe2 = nullptr;
    for (const size_t table : reads)
      if (table != entry.Table && table < tables.size() && placed[table])
        step.Back = std::max(step.Back, static_cast<int32_t>(stepOf[table]));
    // A step of an outer join's operand goes back no further than the
    // operand's start, whose NULL row the rows before it may still need.
    if (!allCross && innerGroup[s] >= 0) step.Back = std::max(step.Back, innerGroup[s]);
    placed[entry.Table] = true;
    stepOf[entry.Table] = s;
    FSteps.push_back(std::move(step));
  }
  for (const TConjunct& conjunct : conjuncts) {
    if (!conjunct.Early || conjunct.Tables.empty()) {
      FLate.push_back(conjunct.Token);
      continue;
    }
    size_t last = 0;
    for (const size_t table : conjunct.Tables) last = std::max(last, stepOf[table]);
    // Within an outer join's operand, once the operand is complete: the
    // WHERE clause may not keep the group from finding its match.
    if (!allCross && outerGroup[last] >= 0) last = groupEnd[static_cast<size_t>(outerGroup[last])];
    FSteps[last].Tests.push_back(conjunct.Token);
  }
  FClosing.assign(FSteps.size(), {});
  for (size_t i = 0; i < FSteps.size(); ++i)
    if (FSteps[i].Outer) FClosing[static_cast<size_t>(FSteps[i].GroupEnd)].push_back(i);
  return true;
}

bool TCVLJoinSteps::IndexLookup(TStep& Step, TCVLExprToken* Join, const std::vector<TCVLExprToken*>& Tables,
                                const std::vector<bool>& Placed) {
  TCVLExprToken* condition = Slot(Join, kJoinCondition);
  if (condition == nullptr || condition->GetTokenType() != ttBINARY || condition->GetTokenOperator() != toEQ)
    return false;
  TCVLExprToken* left = condition->GetLeftToken();
  TCVLExprToken* right = condition->GetRightToken();
  // The filter names the other table's column as a linked one.
  const auto column = [](const TCVLExprToken* Side) {
    return Side != nullptr &&
           (Side->GetTokenType() == ttCOLUMNREF || Side->GetTokenType() == ttLINKEDCOLUMNREF);
  };
  if (!column(left) || !column(right)) return false;
  const bool leftOwn = left->GetSourceToken() == Step.Table;
  TCVLExprToken* own = leftOwn ? left : right;
  TCVLExprToken* probe = leftOwn ? right : left;
  if (own->GetSourceToken() != Step.Table) return false;
  const auto source = std::find(Tables.begin(), Tables.end(), probe->GetSourceToken());
  if (source == Tables.end() || !Placed[static_cast<size_t>(source - Tables.begin())]) return false;
  // Integers of one type: the probe is the searched key as it is, and
  // equal values are equal keys.
  const TCVLValue* ownValue = FEvaluator->GetTokenValue(own);
  const TCVLValue* probeValue = FEvaluator->GetTokenValue(probe);
  if (ownValue == nullptr || probeValue == nullptr) return false;
  const int32_t type = ownValue->GetDataType();
  if ((type != kTypeSmallInt && type != kTypeInteger && type != kTypeBigInt) ||
      probeValue->GetDataType() != type)
    return false;
  // A cursor in an index's order gives its rows in that order, which the
  // row numbers found do not keep; a cursor whose own filters leave out
  // rows walks them through the filters (their bitmaps meet the ON
  // filter's at once, where the index would step over every row left out).
  TCVLLocalCursor& cursor = *Step.Value->GetCursor();
  if (cursor.GetActiveIndex() >= 0 || ClassCast<TCVLTableManager>(&cursor.GetTableManager()) == nullptr)
    return false;
  if (Step.Filter->GetActive()) cursor.DeactivateQueryFilters({Step.Filter});
  if (cursor.GetFiltersInEffect()) return false;
  const int32_t number = cursor.GetIndexes().GetIndexNumberForToken(*own);
  if (number < 0 || cursor.GetIndexes().GetIndex(number)->GetColumns().GetCount() != 1) return false;
  std::shared_ptr<TCVLMappedCursorColumns> columns =
      cursor.GetColumnsForNames(std::vector<std::u16string>{own->GetName()});
  if (!columns || columns->GetCount() != 1) return false;
  Step.IndexNumber = number;
  Step.UniqueKeys = cursor.GetIndexes().GetIndex(number)->GetUniqueKeys();
  Step.SearchColumns = columns;
  Step.Search = std::make_shared<TCVLContainedCursorColumnValues>(*columns);
  Step.KeyEquality = condition;
  Step.KeyColumn = own;
  Step.KeyProbe = probe;
  return true;
}

bool TCVLJoinSteps::LookUp(TStep& Step, const TCVLValue& Probe) {
  Step.Found.clear();
  TCVLLocalCursor& cursor = *Step.Value->GetCursor();
  auto* table = ClassCast<TCVLTableManager>(&cursor.GetTableManager());
  if (table == nullptr) return false;
  // The probe is an integer of the key column's type. A key searched
  // before in this walk has the same rows while the table is unchanged
  // (a write of this session moves its update counter).
  const int64_t key = Probe.GetAsLargeInt();
  TCVLValues& search = *Step.Search;
  // A key of a primary key's index names one row at most: the search
  // itself is as cheap as a look into the keys kept, and keeping each
  // probe's rows would cost an allocation per row before the table.
  if (Step.UniqueKeys) {
    search.GetItem(0)->Assign(Probe);
    TCVLIndexNavigator& navigator = *table->GetIndexNavigator(Step.IndexNumber);
    bool changes = false;
    navigator.Search(search, 0, false, changes);
    if (changes) return false;
    if (!navigator.GetEoF() && navigator.GetKey().Compare(search, 0, false) == 0 &&
        navigator.GetRowNumber() > 0)
      Step.Found.push_back(navigator.GetRowNumber());
    return true;
  }
  const int32_t counter = table->GetUpdateCounter();
  if (Step.FoundByKey.empty() || counter != Step.FoundCounter) {
    Step.FoundByKey.clear();
    Step.FoundCounter = counter;
  }
  if (const auto known = Step.FoundByKey.find(key); known != Step.FoundByKey.end()) {
    Step.Found = known->second;
    return true;
  }
  search.GetItem(0)->Assign(Probe);
  // The cursor has every row of its table (no filter is in effect): the
  // table's own navigator walks the index.
  TCVLIndexNavigator& navigator = *table->GetIndexNavigator(Step.IndexNumber);
  bool changes = false;
  navigator.Search(search, 0, false, changes);
  while (!changes && !navigator.GetEoF() && navigator.GetKey().Compare(search, 0, false) == 0) {
    const int32_t number = navigator.GetRowNumber();
    if (number <= 0) break;
    Step.Found.push_back(number);
    navigator.Next(changes);
  }
  if (changes) return false;
  std::sort(Step.Found.begin(), Step.Found.end());
  // Every key of the table once at most: the rows found add up to its
  // rows; the keys kept are bounded as the rows held are.
  if (Step.FoundByKey.size() < static_cast<size_t>(kMaxHeldRows)) Step.FoundByKey.emplace(key, Step.Found);
  return true;
}

namespace {

// The rows a step holds in memory (TCVLJoinSteps::GetHeldRowsBound).
std::atomic<int32_t> HeldRowsBound{TCVLJoinSteps::kMaxHeldRows};

// A held row in the work file: its four counters, its status, the size of
// its bytes, then the bytes.
constexpr size_t kSpilledHeader = 4 * sizeof(int32_t) + 1 + sizeof(uint32_t);
// The work file is written and read in blocks of this size (a row larger
// than it is read whole).
constexpr size_t kSpillBlock = 64 * 1024;
// A work file stays in memory up to this size, then moves to the disk.
constexpr int64_t kWorkFileSpillSize = 256 * 1024;

}  // namespace

TCVLJoinSteps::TCVLJoinSteps() = default;
TCVLJoinSteps::~TCVLJoinSteps() = default;

std::unique_ptr<TCVLFileStream> TCVLJoinSteps::CreateWorkFile(const TCVLCursorValue& Value) {
  TCVLLocalDatabaseManager* database = Value.GetDatabaseManager();
  if (database == nullptr) return nullptr;
  // Unique in the process and among processes sharing the folder (a disk
  // file lives under its name for a moment only).
  static std::atomic<int64_t> next{0};
  const TCVLEnvironment* environment = database->GetEnvironment();
  const std::u16string name = u"Join" +
                              (environment != nullptr ? environment->GetComputerName() + u"_" +
                                                            IntToString(environment->GetProcessID())
                                                      : std::u16string()) +
                              u"_" + IntToString(++next) + u".tmp";
  const TCVLFileOptions options{TCVLFileOption::foTemporary};
  TCVLFileManager& files = database->GetFileManager();
  if (auto* disk = dynamic_cast<TCVLOSFileManager*>(&files)) {
    TCVLSpillFileManager* manager = nullptr;
    for (const auto& made : FWorkFiles)
      if (&made->GetFileSystem() == &disk->GetFileSystem()) manager = made.get();
    if (manager == nullptr) {
      FWorkFiles.push_back(std::make_unique<TCVLSpillFileManager>(disk->GetFileSystem(), kWorkFileSpillSize));
      manager = FWorkFiles.back().get();
      manager->Initialize();
    }
    return manager->CreateFile(
        IncludeTrailingBackslash(database->GetSessionSettings().GetTempTablesPath()) + name, options);
  }
  return files.CreateFile(
      SafeJoinFileName(database->GetSessionManager().GetProcessName(), u"Join") + u"/" + name, options);
}

int32_t TCVLJoinSteps::GetHeldRowsBound() noexcept {
  return HeldRowsBound.load(std::memory_order_relaxed);
}

void TCVLJoinSteps::SetHeldRowsBound(int32_t Rows) noexcept {
  HeldRowsBound.store(std::max(1, Rows), std::memory_order_relaxed);
}

void TCVLJoinSteps::THeldRows::SetSpill(size_t Bound,
                                        std::function<std::unique_ptr<TCVLFileStream>()> MakeFile) {
  FBound = Bound;
  FMakeFile = std::move(MakeFile);
}

void TCVLJoinSteps::THeldRows::Add(const TCVLCursorRow& Row) {
  const TCVLMemoryStream* buffer = Row.GetValues().GetBufferStream();
  size_t size = 0;
  const uint8_t* bytes = nullptr;
  if (buffer != nullptr && buffer->GetSize() > kRowBufferHeaderSize) {
    size = static_cast<size_t>(buffer->GetSize() - kRowBufferHeaderSize);
    bytes = buffer->GetMemory() + kRowBufferHeaderSize;
  }
  if (FFile == nullptr && FFields.size() >= FBound && FMakeFile) FFile = FMakeFile();
  if (FFile != nullptr) {
    if (size > std::numeric_limits<uint32_t>::max()) throw ECVLException(1000, u"A joined row is too large");
    FSpilled.push_back(FFileEnd);
    const int32_t counters[4] = {Row.GetNumber(), Row.GetVersion(), Row.GetUpdateCounter(),
                                 Row.GetInternalCounter()};
    const uint8_t status = Row.GetStatus();
    const auto length = static_cast<uint32_t>(size);
    const size_t at = FPending.size();
    FPending.resize(at + kSpilledHeader + size);
    uint8_t* out = FPending.data() + at;
    std::memcpy(out, counters, sizeof counters);
    out[sizeof counters] = status;
    std::memcpy(out + sizeof counters + 1, &length, sizeof length);
    if (size > 0) std::memcpy(out + kSpilledHeader, bytes, size);
    FFileEnd += static_cast<int64_t>(kSpilledHeader + size);
    if (FPending.size() >= kSpillBlock) WritePending();
    return;
  }
  TFields fields;
  fields.Number = Row.GetNumber();
  fields.Version = Row.GetVersion();
  fields.UpdateCounter = Row.GetUpdateCounter();
  fields.InternalCounter = Row.GetInternalCounter();
  fields.Status = Row.GetStatus();
  fields.Start = FBytes.size();
  fields.Size = size;
  if (size > 0) FBytes.insert(FBytes.end(), bytes, bytes + size);
  FFields.push_back(fields);
}

void TCVLJoinSteps::THeldRows::WritePending() {
  if (FPending.empty()) return;
  TCVLFile& file = *FFile->GetFileObject();
  for (size_t done = 0; done < FPending.size();) {
    const auto count = static_cast<int32_t>(std::min<size_t>(FPending.size() - done, kSpillBlock));
    if (file.Write(FPendingStart + static_cast<int64_t>(done), count, FPending.data() + done) != count)
      throw ECVLException(1000, u"The join's work file could not be written");
    done += static_cast<size_t>(count);
  }
  FPendingStart = FFileEnd;
  FPending.clear();
  // The block read may hold what was the file's end.
  FBlock.clear();
}

void TCVLJoinSteps::THeldRows::Restore(size_t Index, TCVLCursorRow& Target) {
  int32_t counters[4] = {0, 0, 0, 0};
  uint8_t status = 0;
  const uint8_t* bytes = nullptr;
  size_t size = 0;
  if (Index < FFields.size()) {
    const TFields& fields = FFields[Index];
    counters[0] = fields.Number;
    counters[1] = fields.Version;
    counters[2] = fields.UpdateCounter;
    counters[3] = fields.InternalCounter;
    status = fields.Status;
    bytes = FBytes.data() + fields.Start;
    size = fields.Size;
  } else {
    const size_t spilled = Index - FFields.size();
    WritePending();
    const int64_t start = FSpilled[spilled];
    const int64_t end = spilled + 1 < FSpilled.size() ? FSpilled[spilled + 1] : FFileEnd;
    const auto length = static_cast<size_t>(end - start);
    if (FBlock.empty() || start < FBlockStart || end > FBlockStart + static_cast<int64_t>(FBlock.size())) {
      const auto count = static_cast<size_t>(
          std::min<int64_t>(FFileEnd - start, static_cast<int64_t>(std::max(length, kSpillBlock))));
      FBlock.resize(count);
      if (count > static_cast<size_t>(std::numeric_limits<int32_t>::max()) ||
          FFile->GetFileObject()->Read(start, static_cast<int32_t>(count), FBlock.data()) !=
              static_cast<int32_t>(count)) {
        FBlock.clear();
        throw ECVLException(1000, u"The join's work file could not be read");
      }
      FBlockStart = start;
    }
    const uint8_t* record = FBlock.data() + (start - FBlockStart);
    uint32_t recorded = 0;
    std::memcpy(counters, record, sizeof counters);
    status = record[sizeof counters];
    std::memcpy(&recorded, record + sizeof counters + 1, sizeof recorded);
    // The row's size as written, checked against its room in the file.
    if (length < kSpilledHeader || recorded != length - kSpilledHeader)
      throw ECVLException(1000, u"The join's work file is damaged");
    bytes = record + kSpilledHeader;
    size = recorded;
  }
  Target.SetNumber(counters[0]);
  Target.SetStatus(status);
  Target.SetVersion(counters[1]);
  Target.SetUpdateCounter(counters[2]);
  Target.SetInternalCounter(counters[3]);
  TCVLCursorRowValues& values = Target.GetValues();
  values.Reset();
  TCVLMemoryStream* buffer = values.GetBufferStream();
  if (buffer == nullptr || buffer->GetSize() <= kRowBufferHeaderSize) return;
  const size_t copied = std::min(size, static_cast<size_t>(buffer->GetSize() - kRowBufferHeaderSize));
  if (copied > 0) std::memcpy(buffer->GetMemory() + kRowBufferHeaderSize, bytes, copied);
}

void TCVLJoinSteps::THeldRows::clear() noexcept {
  // The memory goes too: a walk's rows are not kept beyond it. The work
  // file is a temporary one: freeing its stream deletes it.
  std::vector<TFields>().swap(FFields);
  std::vector<uint8_t>().swap(FBytes);
  std::vector<int64_t>().swap(FSpilled);
  std::vector<uint8_t>().swap(FPending);
  std::vector<uint8_t>().swap(FBlock);
  FFile.reset();
  FFileEnd = 0;
  FPendingStart = 0;
  FBlockStart = 0;
}

size_t TCVLJoinSteps::TKeyedRows::SlotOf(double Key) const noexcept {
  // Whole numbers differ in the high bits of a double only: every bit is
  // mixed into the low ones that choose the slot, else keys in a run
  // (1, 2, 3, ...) crowd into long chains of neighbouring slots.
  uint64_t bits = 0;
  std::memcpy(&bits, &Key, sizeof bits);
  bits ^= bits >> 33;
  bits *= 0xff51afd7ed558ccdULL;
  bits ^= bits >> 33;
  bits *= 0xc4ceb9fe1a85ec53ULL;
  bits ^= bits >> 33;
  const size_t mask = FSlots.size() - 1;
  size_t slot = static_cast<size_t>(bits) & mask;
  while (FSlots[slot].First != kEnd && FSlots[slot].Key != Key) slot = (slot + 1) & mask;
  return slot;
}

void TCVLJoinSteps::TKeyedRows::Grow() {
  std::vector<TSlot> old(std::max<size_t>(FSlots.size() * 2, 64));
  old.swap(FSlots);
  for (const TSlot& entry : old)
    if (entry.First != kEnd) FSlots[SlotOf(entry.Key)] = entry;
}

void TCVLJoinSteps::TKeyedRows::Reserve(size_t Rows) {
  if (FKeys != 0 || Rows == 0) return;
  size_t slots = 64;
  while (slots < Rows * 2) slots *= 2;
  if (slots > FSlots.size()) FSlots.assign(slots, TSlot{});
  FNext.reserve(Rows);
}

void TCVLJoinSteps::TKeyedRows::Add(double Key, uint32_t Row) {
  if ((FKeys + 1) * 2 > FSlots.size()) Grow();
  if (FNext.size() <= Row) FNext.resize(static_cast<size_t>(Row) + 1, kEnd);
  TSlot& slot = FSlots[SlotOf(Key)];
  if (slot.First == kEnd) {
    slot.Key = Key;
    slot.First = Row;
    FLowest = FKeys == 0 ? Key : std::min(FLowest, Key);
    FHighest = FKeys == 0 ? Key : std::max(FHighest, Key);
    ++FKeys;
  } else {
    FNext[slot.Last] = Row;
  }
  slot.Last = Row;
}

uint32_t TCVLJoinSteps::TKeyedRows::First(double Key) const noexcept {
  if (FKeys == 0 || Key < FLowest || Key > FHighest) return kEnd;
  return FSlots[SlotOf(Key)].First;
}

void TCVLJoinSteps::TKeyedRows::clear() noexcept {
  std::vector<TSlot>().swap(FSlots);
  std::vector<uint32_t>().swap(FNext);
  FKeys = 0;
}

bool TCVLJoinSteps::ReadRows(TStep& Step) {
  Step.Rows.clear();
  Step.Hash.clear();
  Step.Hash2.clear();
  Step.NullKeyRows.clear();
  Step.Read = true;
  TCVLCursorValue& value = *Step.Value;
  // Past the bound the rows go to a work file of the table's session.
  Step.Rows.SetSpill(static_cast<size_t>(GetHeldRowsBound()),
                     [this, &value] { return CreateWorkFile(value); });
  if (Step.OwnRows && Step.Filter != nullptr) {
    // The condition reads the table alone: its filter selects the rows
    // once.
    if (!value.GetCursor()->ActivateQueryFilter(Step.Filter, false)) return false;
  } else if (Step.Filter != nullptr && Step.Filter->GetActive()) {
    // A result reached through its ON condition is read whole: the
    // condition is tested on each row.
    value.GetCursor()->DeactivateQueryFilters({Step.Filter});
  }
  // The hash is made for the table's rows at once (its filters may keep
  // fewer), where growing it rehashed every key again and again.
  if (Step.Access == TAccess::aHash) {
    const int32_t rows = value.GetCursor()->GetRowCount();
    Step.Hash.Reserve(
        static_cast<size_t>(std::clamp(Step.ProbeKeysKnown ? std::min(rows, 1024) : rows, 0, 1 << 21)));
    if (Step.KeyColumn2 != nullptr) Step.Hash2.Reserve(static_cast<size_t>(std::clamp(rows, 0, 1 << 21)));
  }
  // One check of the table (a view's: of the tables under it) for the
  // whole read, where each row's move checked it again.
  value.GetCursor()->ReadInOneOperation([&] {
    for (bool found = value.ReadFirst(); found; found = value.ReadNext()) {
      ++FRowsRead;
      if (Step.RowsTested && !RowTestHolds(Step)) continue;
      if (Step.Access == TAccess::aHash && Step.KeyColumn2 != nullptr) {
        // A row neither of whose keys is known meets neither equality.
        const auto row = static_cast<uint32_t>(Step.Rows.size());
        double key = 0, key2 = 0;
        const bool keyed = KeyOf(value.GetColumnValue(Step.KeyColumn), key);
        const bool keyed2 = KeyOf(value.GetColumnValue(Step.KeyColumn2), key2);
        if (!keyed && !keyed2) continue;
        if (keyed) Step.Hash.Add(key, row);
        if (keyed2) Step.Hash2.Add(key2, row);
      } else if (Step.Access == TAccess::aHash) {
        double key = 0;
        if (KeyOf(value.GetColumnValue(Step.KeyColumn), key)) {
          if (Step.ProbeKeysKnown && Step.ProbeKeys.First(key) == TKeyedRows::kEnd) continue;
          Step.Hash.Add(key, static_cast<uint32_t>(Step.Rows.size()));
        } else if (Step.NullKeys)
          Step.NullKeyRows.push_back(static_cast<uint32_t>(Step.Rows.size()));
        else
          continue;
      }
      Step.Rows.Add(*value.GetActiveRow());
    }
  });
  FRowsHeld += static_cast<int64_t>(Step.Rows.size());
  if (Step.Rows.GetSpilled())
    FRowsSpilled += static_cast<int64_t>(Step.Rows.size()) - static_cast<int64_t>(GetHeldRowsBound());
  return true;
}

bool TCVLJoinSteps::TestsHold(const TStep& Step) {
  for (TCVLExprToken* test : Step.Tests) {
    FEvaluator->EvaluateExpression(test);
    const TCVLValue* value = FEvaluator->GetTokenValue(test);
    if (value == nullptr || value->GetNull() || !value->GetAsBoolean()) return false;
  }
  return true;
}

bool TCVLJoinSteps::RowTestHolds(const TStep& Step) {
  if (Step.RowTest == nullptr) return true;
  FEvaluator->EvaluateExpression(Step.RowTest);
  const TCVLValue* value = FEvaluator->GetTokenValue(Step.RowTest);
  return value != nullptr && !value->GetNull() && value->GetAsBoolean();
}

void TCVLJoinSteps::Completed(size_t Index) {
  for (const size_t start : FClosing[Index]) FSteps[start].OperandMatched = true;
}

bool TCVLJoinSteps::PlaceMatch(size_t Index, const std::function<bool()>& Emit, bool& Matched) {
  const TStep& step = FSteps[Index];
  if (!step.RowsTested && !RowTestHolds(step)) return true;
  Matched = true;
  Completed(Index);
  return !TestsHold(step) || Place(Index + 1, Emit);
}

bool TCVLJoinSteps::Leaving(size_t Index) {
  if (FJump == kNoJump) return false;
  if (FJump < static_cast<int32_t>(Index)) return true;
  FJump = kNoJump;
  return false;
}

bool TCVLJoinSteps::Walk(const std::function<bool()>& Emit, const std::function<bool()>& Progress) {
  FProgress = Progress;
  // The rows read belong to this walk: the tables' cursors may be gone
  // before the next.
  TCVLScopeExit release([this] {
    for (TStep& step : FSteps) {
      step.Rows.clear();
      step.Hash.clear();
      step.Hash2.clear();
      step.NullKeyRows.clear();
      step.ProbeKeys.clear();
      step.ProbeKeysKnown = false;
      step.FoundByKey.clear();
      step.Read = false;
    }
  });
  FJump = kNoJump;
  FRowsRead = 0;
  FRowsSpilled = 0;
  FRowsHeld = 0;
  for (TStep& step : FSteps) {
    step.Read = false;
    step.Activated = false;
    step.FoundByKey.clear();
    // The index lookup takes every row of the key: it serves while no
    // filter of the cursor is in effect (the ON filter was taken off as the
    // steps were built), else the ON filter does.
    if (step.Access == TAccess::aIndex) step.IndexServes = !step.Value->GetCursor()->GetFiltersInEffect();
  }
  if (FSteps.empty()) return true;
  GatherProbeKeys();
  TStep& first = FSteps.front();
  if (first.FirstInOneOperation) {
    // An error of the walk leaves the operation before it goes on: the
    // operation that raised it (a move of a cursor) reported it, the frame
    // does not again.
    bool go = true;
    std::exception_ptr failure;
    first.Value->GetCursor()->ReadInOneOperation([&] {
      try {
        for (bool found = first.Value->ReadFirst(); found; found = first.Value->ReadNext()) {
          ++FRowsRead;
          if (TestsHold(first) && !Place(1, Emit)) {
            go = false;
            return;
          }
          if (Leaving(0)) return;
          if (FProgress && !FProgress()) {
            go = false;
            return;
          }
        }
      } catch (...) {
        failure = std::current_exception();
      }
    });
    if (failure) std::rethrow_exception(failure);
    return go;
  }
  for (bool found = first.Value->ReadFirst(); found; found = first.Value->ReadNext()) {
    ++FRowsRead;
    if (TestsHold(first) && !Place(1, Emit)) return false;
    if (Leaving(0)) return true;
    if (FProgress && !FProgress()) return false;
  }
  return true;
}

void TCVLJoinSteps::GatherProbeKeys() {
  TStep& first = FSteps.front();
  const int32_t driverRows = first.Value->GetCursor()->GetRowCount();
  if (driverRows > GetHeldRowsBound()) return;
  // Worth a second pass over the first table when the hashed one is much
  // larger: its rows are then read once and few are held.
  std::vector<TStep*> reduced;
  for (size_t s = 1; s < FSteps.size(); ++s) {
    TStep& step = FSteps[s];
    if (step.Access != TAccess::aHash || step.KeyColumn2 != nullptr || step.KeyProbe == nullptr) continue;
    if (FEvaluator->GetTokenValue(step.KeyProbe->GetSourceToken()) != first.Value) continue;
    if (static_cast<int64_t>(step.Value->GetCursor()->GetRowCount()) <
        4 * static_cast<int64_t>(driverRows) + 256)
      continue;
    step.ProbeKeys.Reserve(static_cast<size_t>(driverRows));
    step.ProbeKeysKnown = true;
    reduced.push_back(&step);
  }
  if (reduced.empty()) return;
  uint32_t added = 0;
  std::exception_ptr failure;
  first.Value->GetCursor()->ReadInOneOperation([&] {
    try {
      for (bool found = first.Value->ReadFirst(); found; found = first.Value->ReadNext()) {
        ++FRowsRead;
        if (!TestsHold(first)) continue;
        for (TStep* step : reduced) {
          double key = 0;
          if (KeyOf(first.Value->GetColumnValue(step->KeyProbe), key))
            step->ProbeKeys.Add(key, added);
          else if (step->NullKeys)
            step->ProbeKeysKnown = false;  // a NULL probe reads every row
        }
        ++added;
      }
    } catch (...) {
      failure = std::current_exception();
    }
  });
  if (failure) std::rethrow_exception(failure);
}

bool TCVLJoinSteps::WalkFilter(size_t Index, const std::function<bool()>& Emit, bool& Matched) {
  TStep& step = FSteps[Index];
  TCVLCursorValue& value = *step.Value;
  // An OwnRows filter selects the same rows for every row before it.
  if (step.Access != TAccess::aScan && !(step.OwnRows && step.Activated)) {
    if (!value.GetCursor()->ActivateQueryFilter(step.Filter, false)) return false;
    step.Activated = true;
  }
  for (bool found = value.ReadFirst(); found; found = value.ReadNext()) {
    ++FRowsRead;
    if (!PlaceMatch(Index, Emit, Matched)) return false;
    if (Leaving(Index)) return true;
  }
  return true;
}

// Places the table of step Index beside the rows placed before it: false
// when the walk stops.
bool TCVLJoinSteps::Place(size_t Index, const std::function<bool()>& Emit) {
  if (Index >= FSteps.size()) return Emit();
  TStep& step = FSteps[Index];
  TCVLCursorValue& value = *step.Value;
  bool matched = false;
  step.OperandMatched = false;
  switch (step.Access) {
    case TAccess::aFirst:
      break;
    case TAccess::aFilter:
    case TAccess::aScan:
      if (!WalkFilter(Index, Emit, matched)) return false;
      break;
    case TAccess::aIndex: {
      TCVLExprToken* source = step.KeyProbe->GetSourceToken();
      auto* probeTable = ClassCast<TCVLCursorValue>(FEvaluator->GetTokenValue(source));
      const TCVLValue* probe = probeTable != nullptr ? probeTable->GetColumnValue(step.KeyProbe) : nullptr;
      if (!step.IndexServes) {
        if (!WalkFilter(Index, Emit, matched)) return false;
        break;
      }
      if (probe == nullptr || probe->GetNull()) break;
      if (!LookUp(step, *probe)) {
        // The index changed under the search: this row's matches come
        // through the ON filter, which is taken off again for the next.
        TCVLLocalCursor& cursor = *value.GetCursor();
        TCVLScopeExit off([&] {
          if (step.Filter->GetActive()) cursor.DeactivateQueryFilters({step.Filter});
        });
        if (!WalkFilter(Index, Emit, matched)) return false;
        break;
      }
      TCVLLocalCursor& cursor = *value.GetCursor();
      for (const int32_t number : step.Found) {
        cursor.SetRowNumber(number);
        if (cursor.GetRowNumber() != number) continue;
        cursor.GetCurrentRow(*value.GetActiveRow(), false);
        ++FRowsRead;
        if (value.GetActiveRow()->GetStatus() != 0) continue;
        if (!PlaceMatch(Index, Emit, matched)) return false;
        if (Leaving(Index)) return true;
      }
      break;
    }
    case TAccess::aRows:
      if (!step.Read && !ReadRows(step)) return false;
      for (size_t row = 0; row < step.Rows.size(); ++row) {
        step.Rows.Restore(row, *value.GetActiveRow());
        if (!PlaceMatch(Index, Emit, matched)) return false;
        if (Leaving(Index)) return true;
      }
      break;
    case TAccess::aHash: {
      if (!step.Read) ReadRows(step);
      TCVLExprToken* source = step.KeyProbe->GetSourceToken();
      auto* probeTable = ClassCast<TCVLCursorValue>(FEvaluator->GetTokenValue(source));
      double key = 0;
      const bool keyed = probeTable != nullptr && KeyOf(probeTable->GetColumnValue(step.KeyProbe), key);
      if (step.KeyColumn2 != nullptr) {
        // An OR of two equalities: the rows of either key, in read order,
        // each once.
        auto* probeTable2 =
            ClassCast<TCVLCursorValue>(FEvaluator->GetTokenValue(step.KeyProbe2->GetSourceToken()));
        double key2 = 0;
        const bool keyed2 =
            probeTable2 != nullptr && KeyOf(probeTable2->GetColumnValue(step.KeyProbe2), key2);
        uint32_t first = keyed ? step.Hash.First(key) : TKeyedRows::kEnd;
        uint32_t second = keyed2 ? step.Hash2.First(key2) : TKeyedRows::kEnd;
        while (first != TKeyedRows::kEnd || second != TKeyedRows::kEnd) {
          const uint32_t next = std::min(first, second);
          if (first == next) first = step.Hash.Next(first);
          if (second == next) second = step.Hash2.Next(second);
          step.Rows.Restore(next, *value.GetActiveRow());
          if (!PlaceMatch(Index, Emit, matched)) return false;
          if (Leaving(Index)) return true;
        }
        break;
      }
      if (!keyed && !step.NullKeys) break;
      // The rows of the probe's key and those whose key is NULL, in the
      // order they were read; every row for a NULL probe.
      const auto total = static_cast<uint32_t>(step.Rows.size());
      uint32_t inBucket = keyed ? step.Hash.First(key) : TKeyedRows::kEnd;
      size_t inNulls = 0;
      for (uint32_t next = 0;;) {
        if (keyed) {
          const uint32_t fromBucket = inBucket != TKeyedRows::kEnd ? inBucket : total;
          const uint32_t fromNulls = inNulls < step.NullKeyRows.size() ? step.NullKeyRows[inNulls] : total;
          next = std::min(fromBucket, fromNulls);
          if (next == total) break;
          if (fromBucket < fromNulls)
            inBucket = step.Hash.Next(inBucket);
          else
            ++inNulls;
        } else if (next == total) {
          break;
        }
        step.Rows.Restore(next, *value.GetActiveRow());
        if (!PlaceMatch(Index, Emit, matched)) return false;
        if (Leaving(Index)) return true;
        if (!keyed) ++next;
      }
      break;
    }
  }
  // An inner join without a matching row has none for any rows of the
  // steps after the last one its condition reads: the walk goes back there.
  if (!step.Outer && !matched && step.Back < static_cast<int32_t>(Index) - 1) {
    FJump = step.Back;
    return true;
  }
  if (step.Outer && !step.OperandMatched) {
    // No combination of the operand met its join conditions: it reads as
    // NULLs, once.
    const auto end = static_cast<size_t>(step.GroupEnd);
    for (size_t k = Index; k <= end; ++k) FSteps[k].Value->ClearActiveRow();
    Completed(end);
    if (TestsHold(FSteps[end]) && !Place(end + 1, Emit)) return false;
  }
  return true;
}

}  // namespace cvl
