// Randomized differential test: small tables and random queries of many
// shapes (joins of one to six tables mixing inner and left outer joins,
// sub-queries in WHERE, ON, HAVING and the select list, grouping, set
// operations over grouped queries, views and derived tables over joins,
// searches through indexes, also on columns compared ignoring case and on
// DECIMAL columns against fractional constants and FLOATs,
// changes that read the table they change, each followed by a look at
// the table, and the join shapes of TJoinShapes)
// run through a local session here and through SQLite on the same data; the
// results must agree (as multisets of rows, numbers within a tolerance).
//
// The generator keeps to this dialect's rules (README, "SQL dialect"): no
// NULL constant as an operand, no sign before a constant, strict types, no
// division, NOT always before a parenthesised condition, set operations
// written for both engines' nesting. Where SQLite's answer depends on the
// order in which it visits rows, the shape is not made (see the UPDATE
// statements below).
//
// The suite runs a few hundred queries from fixed seeds. The environment
// sets more: CVL_DIFF_QUERIES (queries in all), CVL_DIFF_SEED (the first
// seed), CVL_DIFF_ALL_SHAPES=1 (the shapes switched off below made too);
// scripts/differential.sh runs it that way.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/cvlerror.h"
#include "foundation/cvlutf.h"
#include "slt/cvlsltresult.h"
#include "slt/cvlsltrunner.h"

namespace cvl::slt::differential {
namespace {

// ---- Shapes ------------------------------------------------------------------------------

/// The shapes the generator may make; each one can be left out.
struct TShapes {
  bool LeftJoins = true;
  bool CommaJoins = true;
  bool WhereSubQueries = true;
  bool SelectSubQueries = true;
  bool Grouping = true;
  bool SetOperations = true;
  bool Views = true;
  bool DerivedTables = true;
  bool OrderBy = true;
  bool Changes = true;
  /// a LEFT OUTER JOIN b ON ... INNER JOIN c ON ...: an inner join after
  /// an outer one in one chain.
  bool InnerAfterLeft = true;
  /// a INNER JOIN b ON ... LEFT OUTER JOIN c ON c.x = a.x: the ON condition
  /// of an outer join, or of any join after one, reads tables before the
  /// one it follows.
  bool OuterChainsReadBack = true;
  /// EXISTS, IN and scalar sub-queries in an ON condition.
  bool OnSubQueries = true;
  /// CASE WHEN ... END compared in a condition.
  bool CaseConditions = true;
  /// IS [NOT] NULL over a column of a joined table.
  bool NullTestsOverJoins = true;
  /// EXISTS, NOT EXISTS, IN and NOT IN over sub-queries in HAVING.
  bool HavingSubQueries = true;
  /// Searches through indexes: fractional and out-of-range bounds on
  /// indexed integer columns, LIKE over texts that differ in trailing
  /// blanks alone.
  bool KeyedSearches = true;
  /// The join shapes of TJoinShapes (views of a self left outer join,
  /// right outer joins, sub-queries over views and joins), made after the
  /// other queries of a seed with a random stream of their own.
  bool JoinShapes = true;
  /// Searches through indexes on columns compared ignoring case (an
  /// ascending one, a descending one, one of two columns): comparisons,
  /// BETWEEN, IN lists, LIKE, a join and MIN and MAX over them.
  bool CaseSearches = true;
  /// DECIMAL columns (one indexed, one not) against fractional constants
  /// and a FLOAT column holding the same numbers: comparisons, BETWEEN, IN
  /// lists, joins and IN and EXISTS sub-queries.
  bool DecimalSearches = true;
};

/// What the suite makes by default: every shape whose faults are mended
/// (a shape left out here names its reason).
TShapes SuiteShapes() {
  return TShapes{};
}

// ---- Random choices ----------------------------------------------------------------------

class TRandom {
 public:
  explicit TRandom(uint32_t Seed) : FEngine(Seed) {}
  /// 0 .. Count - 1.
  int Below(int Count) { return static_cast<int>(FEngine() % static_cast<uint32_t>(Count)); }
  bool Chance(int Percent) { return Below(100) < Percent; }
  template <typename T>
  const T& Pick(const std::vector<T>& Items) {
    return Items[static_cast<size_t>(Below(static_cast<int>(Items.size())))];
  }

 private:
  std::mt19937 FEngine;
};

// ---- Sources: tables, views and derived tables -----------------------------------------

struct TColumn {
  std::string Name;
  bool Text = false;
  /// Never NULL (a table's id).
  bool NotNull = false;
};

/// A table or view the FROM clause can name.
struct TSource {
  std::string Name;
  std::vector<TColumn> Columns;
};

const std::vector<TColumn>& TableColumns() {
  static const std::vector<TColumn> columns{{"id", false, true}, {"a"}, {"b"}, {"c", true}};
  return columns;
}

/// One table of a FROM clause under its alias; Excluded columns are not
/// read through it.
struct TAlias {
  std::string Name;
  const TSource* Source = nullptr;
  std::vector<std::string> Excluded;
};

/// The aliases a condition or value may read: the innermost query's first.
using TScope = std::vector<TAlias>;

/// The text of one statement for each engine (the same unless the two
/// spell it otherwise).
struct TSql {
  std::string Here;
  std::string Lite;
};

TSql Same(const std::string& Text) {
  return {Text, Text};
}

TSql Join(const TSql& Left, const std::string& Middle, const TSql& Right) {
  return {Left.Here + Middle + Right.Here, Left.Lite + Middle + Right.Lite};
}

TSql operator+(const TSql& Left, const TSql& Right) {
  return {Left.Here + Right.Here, Left.Lite + Right.Lite};
}

TSql operator+(const TSql& Left, const std::string& Right) {
  return {Left.Here + Right, Left.Lite + Right};
}

TSql operator+(const std::string& Left, const TSql& Right) {
  return {Left + Right.Here, Left + Right.Lite};
}

// ---- The generator ----------------------------------------------------------------------

/// The kind of statement a sub-query sits in: in an UPDATE, a sub-query
/// that reads the target and is correlated with the row reads none of the
/// assigned columns (SQLite evaluates such a sub-query for each row while
/// it writes the rows one by one, so its answer would depend on the order
/// of the rows; an uncorrelated one it evaluates once, before any write).
struct TChangeTarget {
  const TSource* Table = nullptr;
  std::vector<std::string> Assigned;
};

class TGenerator {
 public:
  TGenerator(uint32_t Seed, const TShapes& Shapes) : FRandom(Seed), FShapes(Shapes) {}

  TRandom& Random() { return FRandom; }
  void AddTable(const TSource* Table) { FTables.push_back(Table); }
  void AddView(const TSource* View) { FViews.push_back(View); }
  void SetTarget(TChangeTarget Target) { FTarget = std::move(Target); }

  /// A column of Alias of the wanted kind (Text), null when it has none.
  const TColumn* PickColumn(const TAlias& Alias, bool Text, bool NotNull = false) {
    std::vector<const TColumn*> found;
    for (const TColumn& column : Alias.Source->Columns)
      if (column.Text == Text && (!NotNull || column.NotNull) &&
          std::find(Alias.Excluded.begin(), Alias.Excluded.end(), column.Name) == Alias.Excluded.end())
        found.push_back(&column);
    if (found.empty()) return nullptr;
    return found[static_cast<size_t>(FRandom.Below(static_cast<int>(found.size())))];
  }

  /// An alias of Scope that has a column of the kind; the innermost ones
  /// more often.
  const TAlias* PickAlias(const TScope& Scope, bool Text, bool NotNull = false) {
    std::vector<const TAlias*> found;
    for (const TAlias& alias : Scope)
      if (PickColumnExists(alias, Text, NotNull)) found.push_back(&alias);
    if (found.empty()) return nullptr;
    return found[static_cast<size_t>(FRandom.Below(static_cast<int>(found.size())))];
  }

  std::string ColumnRef(const TScope& Scope, bool Text, bool NotNull = false) {
    const TAlias* alias = PickAlias(Scope, Text, NotNull);
    if (alias == nullptr) return Text ? Quote(TextConstant()) : std::to_string(FRandom.Below(5));
    return alias->Name + "." + PickColumn(*alias, Text, NotNull)->Name;
  }

  static std::string Quote(const std::string& Text) { return "'" + Text + "'"; }
  std::string TextConstant() { return FRandom.Pick(std::vector<std::string>{"x", "y", "z", "xy", "yz"}); }

  /// An integer value: a column, a column with a constant added or taken
  /// away, a constant.
  std::string IntTerm(const TScope& Scope) {
    switch (FRandom.Below(6)) {
      case 0:
        return std::to_string(FRandom.Below(6));
      case 1:
        return ColumnRef(Scope, false) + " + " + std::to_string(1 + FRandom.Below(2));
      case 2:
        return ColumnRef(Scope, false) + " - 1";
      default:
        return ColumnRef(Scope, false);
    }
  }

  std::string CompareOperator() {
    return FRandom.Pick(std::vector<std::string>{"=", "<>", "<", "<=", ">", ">="});
  }

  /// A condition over Scope. Depth bounds AND, OR and NOT; SubQueries
  /// allows sub-queries (nested ones one level less).
  TSql Condition(const TScope& Scope, int Depth, int SubQueries, bool InOn = false) {
    const int kind = FRandom.Below(Depth > 0 ? 14 : 10);
    switch (kind) {
      case 0:
      case 1:
      case 2:
        return Same(IntTerm(Scope) + " " + CompareOperator() + " " + IntTerm(Scope));
      case 3: {
        const std::string left = ColumnRef(Scope, true);
        const std::string right = FRandom.Chance(50) ? ColumnRef(Scope, true) : Quote(TextConstant());
        return Same(left + " " + CompareOperator() + " " + right);
      }
      case 4: {
        const int low = FRandom.Below(4);
        return Same(ColumnRef(Scope, false) + (FRandom.Chance(30) ? " NOT" : "") + " BETWEEN " +
                    std::to_string(low) + " AND " + std::to_string(low + FRandom.Below(3)));
      }
      case 5:
        return Same(ColumnRef(Scope, false) + (FRandom.Chance(30) ? " NOT" : "") + " IN (" +
                    std::to_string(FRandom.Below(5)) + ", " + std::to_string(FRandom.Below(5)) + ")");
      case 6:
        if ((Scope.size() == 1 || FShapes.NullTestsOverJoins) && FRandom.Chance(70)) {
          const bool text = FRandom.Chance(30);
          return Same(ColumnRef(Scope, text) + (FRandom.Chance(50) ? " IS NULL" : " IS NOT NULL"));
        }
        return Same(IntTerm(Scope) + " " + CompareOperator() + " " + IntTerm(Scope));
      case 7:
        if (FShapes.CaseConditions && FRandom.Chance(60)) {
          const TSql when = Condition(Scope, 0, 0);
          return "CASE WHEN " + when + " THEN " + IntTerm(Scope) + " ELSE " + IntTerm(Scope) + " END " +
                 CompareOperator() + " " + std::to_string(FRandom.Below(5));
        }
        return Same(IntTerm(Scope) + " " + CompareOperator() + " " + IntTerm(Scope));
      case 8:
      case 9:
        if (SubQueries > 0 && (!InOn || FShapes.OnSubQueries))
          return SubQueryCondition(Scope, SubQueries - 1);
        return Same(IntTerm(Scope) + " " + CompareOperator() + " " + IntTerm(Scope));
      case 10:
      case 11:
        return "(" +
               Join(Condition(Scope, Depth - 1, SubQueries, InOn), " AND ",
                    Condition(Scope, Depth - 1, SubQueries, InOn)) +
               ")";
      case 12:
        return "(" +
               Join(Condition(Scope, Depth - 1, SubQueries, InOn), " OR ",
                    Condition(Scope, Depth - 1, SubQueries, InOn)) +
               ")";
      default:
        return "NOT (" + Condition(Scope, Depth - 1, SubQueries, InOn) + ")";
    }
  }

  /// A table for a sub-query: the change's target more often when there
  /// is one.
  const TSource* SubQueryTable() {
    if (FTarget.Table != nullptr && FRandom.Chance(60)) return FTarget.Table;
    if (!FViews.empty() && FShapes.Views && FRandom.Chance(15)) return FRandom.Pick(FViews);
    return FRandom.Pick(FTables);
  }

  /// The inner alias of a sub-query over Table, with what it must not read.
  TAlias InnerAlias(const TSource* Table, bool Correlated) {
    TAlias alias{"s" + std::to_string(++FAliases), Table, {}};
    if (Correlated && Table == FTarget.Table) alias.Excluded = FTarget.Assigned;
    return alias;
  }

  /// The inner scope of a sub-query: its own alias, then the outer ones
  /// when it is correlated.
  static TScope InnerScope(const TAlias& Inner, const TScope& Outer, bool Correlated) {
    TScope scope{Inner};
    if (Correlated) scope.insert(scope.end(), Outer.begin(), Outer.end());
    return scope;
  }

  /// The correlation of a sub-query: its alias's column compared with an
  /// outer one of the same kind.
  std::string Correlation(const TAlias& Inner, const TScope& Outer) {
    const bool text = FRandom.Chance(25) && PickColumnExists(Inner, true);
    const TColumn* column = PickColumn(Inner, text);
    if (column == nullptr) return "1 = 1";
    return Inner.Name + "." + column->Name + " " + (FRandom.Chance(70) ? "=" : CompareOperator()) + " " +
           ColumnRef(Outer, text);
  }

  /// EXISTS, IN or a comparison with a scalar sub-query.
  TSql SubQueryCondition(const TScope& Outer, int Nested) {
    const TSource* table = SubQueryTable();
    const bool correlated = FRandom.Chance(70);
    TAlias inner = InnerAlias(table, correlated);
    const TScope scope = InnerScope(inner, Outer, correlated);
    TSql where = Same(correlated ? Correlation(inner, Outer) : "1 = 1");
    if (FRandom.Chance(50)) where = Join(where, " AND ", Condition(TScope{inner}, 1, Nested));
    if (correlated && FRandom.Chance(20)) where = Join(where, " AND ", Condition(scope, 0, Nested));
    const std::string from = " FROM " + table->Name + " AS " + inner.Name + " WHERE ";
    switch (FRandom.Below(3)) {
      case 0:
        return (FRandom.Chance(30) ? "NOT EXISTS (SELECT 1" : "EXISTS (SELECT 1") + from + where + ")";
      case 1: {
        // IN over values that are never NULL on both sides (this dialect's
        // IN is never NULL for a value that is not NULL, whatever NULLs the
        // sub-query holds).
        const TColumn* column = PickColumn(inner, false);
        if (column == nullptr) return Same("1 = 1");
        const std::string value = inner.Name + "." + column->Name;
        // The outer query's first table is never NULL-extended by a join.
        const TAlias& first = Outer.front();
        const std::string left = PickColumnExists(first, false, true)
                                     ? first.Name + "." + PickColumn(first, false, true)->Name
                                     : std::to_string(FRandom.Below(5));
        return left + (FRandom.Chance(40) ? " NOT IN (SELECT " : " IN (SELECT ") + value + from + where +
               " AND " + value + " IS NOT NULL)";
      }
      default: {
        const TColumn* column = PickColumn(inner, false);
        const std::string value = column == nullptr ? "1" : inner.Name + "." + column->Name;
        const std::string aggregate =
            FRandom.Pick(std::vector<std::string>{"COUNT(*)", "MAX(" + value + ")", "MIN(" + value + ")",
                                                  "SUM(" + value + ")", "COUNT(" + value + ")"});
        return IntTerm(Outer) + " " + CompareOperator() + " (SELECT " + aggregate + from + where + ")";
      }
    }
  }

  /// A scalar sub-query for a select list or a SET value (one row always).
  TSql ScalarSubQuery(const TScope& Outer, bool& Text) {
    const TSource* table = SubQueryTable();
    const bool correlated = FRandom.Chance(60);
    TAlias inner = InnerAlias(table, correlated);
    TSql where = Same(correlated ? Correlation(inner, Outer) : "1 = 1");
    if (FRandom.Chance(40)) where = Join(where, " AND ", Condition(TScope{inner}, 1, 0));
    const TColumn* column = PickColumn(inner, Text);
    if (column == nullptr) {
      Text = false;
      column = PickColumn(inner, false);
    }
    if (column == nullptr) {
      // Nothing of the kind to read: the rows are counted.
      Text = false;
      return "(SELECT COUNT(*) FROM " + table->Name + " AS " + inner.Name + " WHERE " + where + ")";
    }
    const std::string value = inner.Name + "." + column->Name;
    std::string aggregate =
        Text ? FRandom.Pick(std::vector<std::string>{"MIN(" + value + ")", "MAX(" + value + ")"})
             : FRandom.Pick(std::vector<std::string>{"COUNT(*)", "MAX(" + value + ")", "SUM(" + value + ")",
                                                     "COUNT(" + value + ")"});
    return "(SELECT " + aggregate + " FROM " + table->Name + " AS " + inner.Name + " WHERE " + where + ")";
  }

  /// A FROM clause of Count tables (or views), its aliases added to Scope.
  TSql From(int Count, TScope& Scope, int SubQueries) {
    TSql from = Same(FromItem(Scope));
    const bool comma = FShapes.CommaJoins && Count <= 3 && FRandom.Chance(15);
    bool leftSeen = false;
    bool leftBefore = false;
    for (int i = 1; i < Count; ++i) {
      if (comma) {
        from = from + ", " + FromItem(Scope);
        continue;
      }
      // An INNER JOIN after a LEFT OUTER JOIN only when that shape is on.
      const bool left = FShapes.LeftJoins && (FRandom.Chance(50) || (leftSeen && !FShapes.InnerAfterLeft));
      leftSeen = leftSeen || left;
      const std::string kind = left ? " LEFT OUTER JOIN " : " INNER JOIN ";
      const bool afterLeft = left || leftBefore;
      leftBefore = leftSeen;
      const std::string item = FromItem(Scope);
      if (afterLeft && !FShapes.OuterChainsReadBack) {
        // The ON condition reads the table before and the joined one only.
        const TScope last(Scope.end() - 2, Scope.end());
        from = from + kind + item + " ON " + OnCondition(last, SubQueries, 1);
        continue;
      }
      from = from + kind + item + " ON " + OnCondition(Scope, SubQueries, 1);
    }
    return from;
  }

  /// An ON condition: the last Joined aliases compared with the others
  /// (an equality most often), sometimes with another condition.
  TSql OnCondition(const TScope& Scope, int SubQueries, size_t Joined = 1) {
    const size_t split = Scope.size() - std::min(Joined, Scope.size());
    const TScope right(Scope.begin() + static_cast<std::ptrdiff_t>(split), Scope.end());
    const TScope left(Scope.begin(), Scope.begin() + static_cast<std::ptrdiff_t>(split));
    TSql on;
    if (left.empty()) {
      on = Condition(right, 0, 0);
    } else {
      const bool text = FRandom.Chance(20);
      on = Same(ColumnRef(right, text) + " " + (FRandom.Chance(75) ? "=" : CompareOperator()) + " " +
                ColumnRef(left, text));
    }
    if (FRandom.Chance(35)) on = Join(on, " AND ", Condition(Scope, 1, SubQueries, true));
    return on;
  }

  /// A table or view under a new alias, added to Scope.
  std::string FromItem(TScope& Scope) {
    const TSource* source =
        !FViews.empty() && FShapes.Views && FRandom.Chance(15) ? FRandom.Pick(FViews) : FRandom.Pick(FTables);
    TAlias alias{"j" + std::to_string(++FAliases), source, {}};
    Scope.push_back(alias);
    return source->Name + " AS " + alias.Name;
  }

  /// A select list item of Scope: a column, an integer expression or a
  /// scalar sub-query; Text tells its kind.
  TSql SelectItem(const TScope& Scope, bool& Text, int SubQueries) {
    const int kind = FRandom.Below(10);
    if (kind < 2 && SubQueries > 0 && FShapes.SelectSubQueries) {
      Text = FRandom.Chance(30);
      return ScalarSubQuery(Scope, Text);
    }
    if (kind < 4) {
      Text = false;
      return Same(IntTerm(Scope));
    }
    Text = FRandom.Chance(30);
    return Same(ColumnRef(Scope, Text));
  }

  /// A query whose columns are named r1, r2, ...; Columns gets their kinds.
  /// Grouped makes a grouped query.
  TSql Query(int Tables, bool Grouped, std::vector<TColumn>& Columns, bool& Ordered, bool AllowOrder) {
    TScope scope;
    const TSql from = From(Tables, scope, 1);
    TSql select = Same("SELECT ");
    if (!Grouped && FRandom.Chance(10)) select = select + "DISTINCT ";
    Columns.clear();
    std::vector<std::string> groupBy;
    const int count = 1 + FRandom.Below(3);
    for (int i = 0; i < count; ++i) {
      bool text = false;
      TSql item;
      if (Grouped) {
        // A column always: SQLite reads an integer constant in GROUP BY as
        // a position in the select list.
        text = FRandom.Chance(25);
        if (PickAlias(scope, text) == nullptr) text = !text;
        item = Same(ColumnRef(scope, text));
        groupBy.push_back(item.Here);
      } else {
        item = SelectItem(scope, text, 1);
      }
      const std::string name = "r" + std::to_string(i + 1);
      select = select + (i > 0 ? ", " : "") + item + " AS " + name;
      Columns.push_back({name, text});
    }
    if (Grouped) {
      const int aggregates = 1 + FRandom.Below(2);
      for (int i = 0; i < aggregates; ++i) {
        const std::string value = ColumnRef(scope, false);
        const std::string text = ColumnRef(scope, true);
        bool isText = false;
        std::string aggregate;
        switch (FRandom.Below(6)) {
          case 0:
            aggregate = "COUNT(*)";
            break;
          case 1:
            aggregate = "SUM(" + value + ")";
            break;
          case 2:
            aggregate = "MIN(" + value + ")";
            break;
          case 3:
            aggregate = "COUNT(DISTINCT " + value + ")";
            break;
          case 4:
            aggregate = "MAX(" + text + ")";
            isText = true;
            break;
          default:
            aggregate = "MAX(" + value + ")";
            break;
        }
        const std::string name = "r" + std::to_string(Columns.size() + 1);
        select = select + ", " + aggregate + " AS " + name;
        Columns.push_back({name, isText});
      }
    }
    TSql query = Join(select, " FROM ", from);
    if (FRandom.Chance(70))
      query = Join(query, " WHERE ", Condition(scope, 2, FShapes.WhereSubQueries ? 1 : 0));
    if (Grouped) {
      std::string list;
      for (const std::string& column : groupBy) list += (list.empty() ? "" : ", ") + column;
      query = query + " GROUP BY " + list;
      if (FRandom.Chance(30))
        query = query + " HAVING COUNT(*) " + CompareOperator() + " 1";
      else if (FShapes.HavingSubQueries && FRandom.Chance(30))
        query = Join(query, " HAVING ", HavingSubQuery(groupBy, Columns));
    }
    Ordered = AllowOrder && FShapes.OrderBy && FRandom.Chance(20);
    if (Ordered) {
      std::string list;
      for (size_t i = 0; i < Columns.size(); ++i) list += (i > 0 ? ", " : "") + Columns[i].Name;
      query = query + " ORDER BY " + list;
    }
    return query;
  }

  /// A HAVING condition over a sub-query: EXISTS or NOT EXISTS, correlated
  /// with a group column or not; a group column (made never NULL) IN or NOT
  /// IN a sub-query, correlated or not; COUNT(*) IN or NOT IN a sub-query
  /// without correlation (a sub-query searched for a value over aggregates
  /// cannot read the grouped query's columns here); sometimes beside a
  /// condition on COUNT(*). Groups holds the GROUP BY items, Kinds their
  /// select columns (the first ones) with their kinds. A correlation reads
  /// group columns only: another column's value in a group depends on the
  /// row an engine takes.
  TSql HavingSubQuery(const std::vector<std::string>& Groups, const std::vector<TColumn>& Kinds) {
    const TSource* table = FRandom.Pick(FTables);
    const TAlias inner{"h" + std::to_string(++FAliases), table, {}};
    const size_t group = static_cast<size_t>(FRandom.Below(static_cast<int>(Groups.size())));
    const bool text = Kinds[group].Text;
    const TColumn* innerColumn = PickColumn(inner, text);
    const TColumn* innerNumber = PickColumn(inner, false);
    const bool correlated = innerColumn != nullptr && FRandom.Chance(60);
    TSql own = Same("1 = 1");
    if (FRandom.Chance(40)) own = Condition(TScope{inner}, 1, 0);
    TSql where = own;
    if (correlated)
      where = Join(Same(inner.Name + "." + innerColumn->Name + " " +
                        (FRandom.Chance(70) ? "=" : CompareOperator()) + " " + Groups[group]),
                   " AND ", own);
    const std::string from = " FROM " + table->Name + " AS " + inner.Name + " WHERE ";
    TSql condition;
    const int kind = innerNumber == nullptr ? 0 : FRandom.Below(3);
    if (kind == 0) {
      condition = (FRandom.Chance(35) ? "NOT EXISTS (SELECT 1" : "EXISTS (SELECT 1") + from + where + ")";
    } else {
      const std::string value = inner.Name + "." + innerNumber->Name;
      const std::string in = FRandom.Chance(40) ? " NOT IN (SELECT " : " IN (SELECT ";
      // IN over values that are never NULL on both sides (see
      // SubQueryCondition).
      if (kind == 1 || text)
        condition = "COUNT(*)" + in + value + from + own + " AND " + value + " IS NOT NULL)";
      else
        condition = "COALESCE(" + Groups[group] + ", 9)" + in + value + from + where + " AND " + value +
                    " IS NOT NULL)";
    }
    if (FRandom.Chance(25))
      condition = Join(Same("COUNT(*) " + CompareOperator() + " 1"), FRandom.Chance(50) ? " AND " : " OR ",
                       condition);
    return condition;
  }

  /// Two or three grouped queries of the same columns joined by set
  /// operations; this dialect nests a chain to the right, so SQLite reads
  /// the right part as a derived table.
  TSql SetOperation() {
    const auto member = [this] {
      TScope scope;
      TSql from = From(1 + FRandom.Below(2), scope, 0);
      // The key is an integer column (see Query).
      while (PickAlias(scope, false) == nullptr) {
        scope.clear();
        from = From(1 + FRandom.Below(2), scope, 0);
      }
      const std::string key = ColumnRef(scope, false);
      TSql query = "SELECT " + key + " AS r1, COUNT(*) AS r2 FROM " + from;
      if (FRandom.Chance(50)) query = Join(query, " WHERE ", Condition(scope, 1, 0));
      return query + " GROUP BY " + key;
    };
    const auto operation = [this] {
      return FRandom.Pick(std::vector<std::string>{" UNION ", " UNION ALL ", " EXCEPT ", " INTERSECT "});
    };
    const TSql first = member();
    const std::string op1 = operation();
    TSql second = member();
    if (FRandom.Chance(40)) {
      const std::string op2 = operation();
      const TSql third = member();
      const TSql right = Join(second, op2, third);
      return {first.Here + op1 + right.Here, first.Lite + op1 + "SELECT * FROM (" + right.Lite + ")"};
    }
    return Join(first, op1, second);
  }

  int NextName() { return ++FNames; }

 private:
  bool PickColumnExists(const TAlias& Alias, bool Text, bool NotNull = false) const {
    for (const TColumn& column : Alias.Source->Columns)
      if (column.Text == Text && (!NotNull || column.NotNull) &&
          std::find(Alias.Excluded.begin(), Alias.Excluded.end(), column.Name) == Alias.Excluded.end())
        return true;
    return false;
  }

  TRandom FRandom;
  TShapes FShapes;
  std::vector<const TSource*> FTables;
  std::vector<const TSource*> FViews;
  TChangeTarget FTarget;
  int FAliases = 0;
  int FNames = 0;
};

// ---- Join shapes ------------------------------------------------------------------------

/// Queries of the join shapes that once left the join steps or ran their
/// sub-queries again for every row: a view of a view (a left outer join
/// over a self left outer join by a non-equality) joined to a table and
/// then left outer joined on a condition of the joined table alone or an
/// OR; a left outer join whose target drives a join of its own (a RIGHT
/// OUTER JOIN turned round); EXISTS in an ON condition over views; NOT
/// EXISTS over a left outer join inside the sub-query; EXCEPT and INTERSECT
/// over derived tables and joined views; IN over a correlated DISTINCT
/// sub-query in WHERE of a view join; a correlated scalar sub-query over a
/// join view. Then the shapes over views of grouping (GroupedQuery), which
/// once took seconds where they take milliseconds.
class TJoinShapes {
 public:
  /// Generator draws from its own random stream; Tables are the base
  /// tables, Views the views it may read (its own two among them once
  /// made).
  TJoinShapes(TGenerator& Generator, std::vector<const TSource*> Tables, std::vector<const TSource*> Views)
      : FGenerator(Generator), FTables(std::move(Tables)), FViews(std::move(Views)) {}

  /// The statements that make the two views: a self left outer join of a
  /// table by a non-equality, and a view of it left outer joined to a
  /// table by an equality. Each source goes to Made.
  std::vector<std::pair<TSql, std::unique_ptr<TSource>>> MakeViews(const std::string& NotFlattened) {
    TRandom& random = FGenerator.Random();
    std::vector<std::pair<TSql, std::unique_ptr<TSource>>> made;
    const TSource& self = *random.Pick(FTables);
    const std::string op = random.Pick(std::vector<std::string>{">", "<", ">=", "<>"});
    const int low = random.Below(3);
    auto first = std::make_unique<TSource>(
        TSource{"jv1", {{"c0", false, true}, {"c1", false, false}, {"c2", true, false}}});
    made.emplace_back(
        Same("CREATE VIEW jv1 AS SELECT z1.id AS c0, z2.a AS c1, z2.c AS c2 FROM " + self.Name +
             " AS z1 LEFT OUTER JOIN " + self.Name + " AS z2 ON z1.id " + op + " z2.a AND z2.b BETWEEN " +
             std::to_string(low) + " AND " + std::to_string(low + 2)) +
            TSql{"", NotFlattened},
        std::move(first));
    const TSource& other = *random.Pick(FTables);
    auto second = std::make_unique<TSource>(
        TSource{"jv2", {{"c0", false, false}, {"c1", false, true}, {"c2", true, false}}});
    made.emplace_back(
        Same("CREATE VIEW jv2 AS SELECT jv1.c1 AS c0, jv1.c0 AS c1, " + other.Name +
             ".c AS c2 FROM jv1 LEFT OUTER JOIN " + other.Name + " ON jv1.c1 = " + other.Name + ".id") +
            TSql{"", NotFlattened},
        std::move(second));
    return made;
  }

  void AddView(const TSource* View) { FViews.push_back(View); }

  /// The statements that make two views over grouping: gv1 a table grouped
  /// by a column (the group, its count, its largest text) and gv2 a table
  /// joined to gv1. Each source goes to Made; GroupedQuery reads them.
  std::vector<std::pair<TSql, std::unique_ptr<TSource>>> MakeGroupedViews(const std::string& NotFlattened) {
    std::vector<std::pair<TSql, std::unique_ptr<TSource>>> made;
    const TSource& grouped = Table();
    made.emplace_back(Same("CREATE VIEW gv1 AS SELECT a AS c0, COUNT(*) AS c1, MAX(c) AS c2 FROM " +
                           grouped.Name + " GROUP BY a") +
                          TSql{"", NotFlattened},
                      std::make_unique<TSource>(
                          TSource{"gv1", {{"c0", false, false}, {"c1", false, true}, {"c2", true, false}}}));
    const TSource& joined = Table();
    made.emplace_back(
        Same("CREATE VIEW gv2 AS SELECT " + joined.Name + ".id AS c0, gv1.c1 AS c1, " + joined.Name +
             ".c AS c2 FROM " + joined.Name + " INNER JOIN gv1 ON gv1.c0 = " + joined.Name + ".a") +
            TSql{"", NotFlattened},
        std::make_unique<TSource>(
            TSource{"gv2", {{"c0", false, true}, {"c1", false, true}, {"c2", true, false}}}));
    for (const auto& [sql, view] : made) FGrouped.push_back(view.get());
    return made;
  }

  /// One query over the grouped views of a shape chosen at random: a table
  /// joined to them (two or three joins, an OR of equalities in ON); a
  /// LEFT OUTER JOIN to one ON a condition of it alone under DISTINCT; a
  /// derived EXCEPT inside an INTERSECT over a join of views; a correlated
  /// scalar AVG whose WHERE holds an IN over one.
  TSql GroupedQuery() {
    const auto grouped = [this]() -> const TSource& {
      return Random().Chance(70) ? *Random().Pick(FGrouped) : View();
    };
    switch (Random().Below(4)) {
      case 0: {
        const TAlias x = Alias("x", Table()), q = Alias("q", grouped()), r = Alias("r", grouped());
        std::string sql = " FROM " + x.Source->Name + " AS x INNER JOIN " + q.Source->Name + " AS q ON " +
                          Int(q) + " = " + Int(x) + " OR " + Int(q) + " = " + Int(x) +
                          (Random().Chance(40) ? " LEFT OUTER JOIN " : " INNER JOIN ") + r.Source->Name +
                          " AS r ON " + Int(r) + " = " + Int(q) + " OR " + Int(r) + " = " + Int(x);
        if (Random().Chance(50)) {
          const TAlias y = Alias("y", Table());
          sql += " INNER JOIN " + y.Source->Name + " AS y ON y.id = " + Int(r, true);
        }
        return Same(Random().Chance(50) ? "SELECT COUNT(*), MAX(" + Int(q) + ")" + sql
                                        : "SELECT DISTINCT x.id, " + Int(q) + ", " + Int(r) + sql);
      }
      case 1: {
        const TAlias x = Alias("x", Table()), q = Alias("q", grouped());
        std::string from = x.Source->Name + " AS x";
        if (Random().Chance(50)) {
          const TAlias y = Alias("y", Table());
          from += " INNER JOIN " + y.Source->Name + " AS y ON " + Int(y) + " = " + Int(x);
        }
        const std::string column = Int(q);
        TSql on =
            Same(Random().Chance(50)
                     ? column + " >= NULLIF(" + column + ", " + std::to_string(Random().Below(6)) + ")"
                     : column + " " + FGenerator.CompareOperator() + " " + std::to_string(Random().Below(5)));
        if (Random().Chance(40)) on = Join(on, " AND ", FGenerator.Condition(TScope{q}, 0, 0));
        return "SELECT DISTINCT " + Int(x) + ", " + Int(q) + ", " + Int(q) + " FROM " + from +
               " LEFT OUTER JOIN " + q.Source->Name + " AS q ON " + on;
      }
      case 2: {
        const TAlias y = Alias("y", Table()), e = Alias("e", grouped());
        const TAlias q = Alias("q", grouped()), b = Alias("b", View());
        const std::string derived = "SELECT d.r1 FROM (SELECT " + Int(y) + " AS r1 FROM " + y.Source->Name +
                                    " AS y EXCEPT SELECT " + Int(e) + " FROM " + e.Source->Name +
                                    " AS e) AS d";
        return Same(derived + (Random().Chance(70) ? " INTERSECT " : " EXCEPT ") + "SELECT " + Int(q) +
                    " FROM " + q.Source->Name + " AS q INNER JOIN " + b.Source->Name + " AS b ON " + Int(q) +
                    " = " + Int(b));
      }
      default: {
        const TAlias x = Alias("x", Table()), y = Alias("y", Table()), e = Alias("e", grouped());
        // AVG of integers is an integer here (README): a FLOAT's average
        // is the same number on both sides.
        return Same("SELECT x.id, (SELECT AVG(CAST(" + Int(y) + " AS FLOAT)) FROM " + y.Source->Name +
                    " AS y WHERE " + Int(y) + " = " + Int(x) + " AND " + Int(y) + " IN (SELECT " + Int(e) +
                    " FROM " + e.Source->Name + " AS e)) FROM " + x.Source->Name + " AS x");
      }
    }
  }

  /// One query of a shape chosen at random.
  TSql Query() {
    switch (FGenerator.Random().Below(7)) {
      case 0:
        return ViewOfViewJoin();
      case 1:
        return OuterTargetDrivingJoins();
      case 2:
        return ExistsInOn();
      case 3:
        return NotExistsOverOuterJoin();
      case 4:
        return SetChain();
      case 5:
        return InDistinctSubQuery();
      default:
        return ScalarOverJoinView();
    }
  }

 private:
  TRandom& Random() { return FGenerator.Random(); }

  const TSource& Table() { return *Random().Pick(FTables); }

  /// A view, the two of this class more often.
  const TSource& View() {
    std::vector<const TSource*> own;
    for (const TSource* view : FViews)
      if (view->Name.rfind("jv", 0) == 0) own.push_back(view);
    if (!own.empty() && Random().Chance(60)) return *Random().Pick(own);
    return *Random().Pick(FViews);
  }

  /// A table or a view.
  const TSource& Source() { return Random().Chance(40) ? View() : Table(); }

  /// An integer column of Alias, "alias.column"; a constant when it has
  /// none.
  std::string Int(const TAlias& Alias, bool NotNull = false) {
    const TColumn* column = FGenerator.PickColumn(Alias, false, NotNull);
    if (column == nullptr && NotNull) column = FGenerator.PickColumn(Alias, false);
    return column != nullptr ? Alias.Name + "." + column->Name : std::to_string(Random().Below(4));
  }

  static TAlias Alias(const std::string& Name, const TSource& Source) { return TAlias{Name, &Source, {}}; }

  // jv2 (or a view) joined to a table, then left outer joined on a
  // condition of the joined table alone or an OR.
  TSql ViewOfViewJoin() {
    const TSource& view = View();
    const TAlias q = Alias("q", view), y = Alias("y", Table()), z = Alias("z", Table());
    TSql on;
    switch (Random().Below(3)) {
      case 0:
        on = FGenerator.Condition(TScope{z}, 1, 0);
        break;
      case 1:
        on = Same(Int(z) + " = " + Int(y) + " OR " + Int(z) + " = " + Int(q));
        break;
      default:
        on =
            "(" + Join(Same(Int(z) + " = " + Int(y)), " OR ", FGenerator.Condition(TScope{z, q}, 0, 0)) + ")";
        break;
    }
    std::string select;
    switch (Random().Below(3)) {
      case 0:
        select = "COUNT(DISTINCT " + Int(q) + ")";
        break;
      case 1:
        select = "COUNT(*), MAX(z.c)";
        break;
      default:
        select = Int(q) + ", y.id, z.id";
        break;
    }
    return "SELECT " + select + " FROM " + view.Name + " AS q INNER JOIN " + y.Source->Name + " AS y ON " +
           Int(q) + " = " + Int(y) + " LEFT OUTER JOIN " + z.Source->Name + " AS z ON " + on;
  }

  // x RIGHT OUTER JOIN'ed to y INNER JOIN z: the turned round join's target
  // y drives the join to z.
  TSql OuterTargetDrivingJoins() {
    const TAlias y = Alias("y", Table()), z = Alias("z", Source()), x = Alias("x", Table());
    // The ON condition reads the turned round join's target and the
    // outer table (the join below the target is out of its scope here).
    TSql on = Same(Int(y) + " = " + Int(x));
    if (Random().Chance(50)) on = Join(on, " AND ", FGenerator.Condition(TScope{y, x}, 1, 0));
    return "SELECT x.id, y.id, " + Int(z) + " FROM " + y.Source->Name + " AS y INNER JOIN " + z.Source->Name +
           " AS z ON " + Int(z) + " = " + Int(y) + " RIGHT OUTER JOIN " + x.Source->Name + " AS x ON " + on;
  }

  // EXISTS over a view in the ON condition of a join of views.
  TSql ExistsInOn() {
    const TAlias x = Alias("x", Source()), q = Alias("q", View()), e = Alias("e", View());
    TSql exists = Same(std::string(Random().Chance(30) ? "NOT " : "") + "EXISTS (SELECT 1 FROM " +
                       e.Source->Name + " AS e WHERE " + Int(e) + " = " + Int(q));
    if (Random().Chance(40)) exists = Join(exists, " AND ", FGenerator.Condition(TScope{e}, 0, 0));
    exists = exists + ")";
    const std::string kind = Random().Chance(50) ? " INNER JOIN " : " LEFT OUTER JOIN ";
    std::string select = "COUNT(*), MAX(" + Int(q) + ")";
    if (Random().Chance(50)) select = Int(x) + ", " + Int(q);
    return "SELECT " + select + " FROM " + x.Source->Name + " AS x" + kind + q.Source->Name + " AS q ON " +
           Join(Same(Int(q) + " = " + Int(x)), " AND ", exists);
  }

  // NOT EXISTS over a left outer join, correlated with a join.
  TSql NotExistsOverOuterJoin() {
    const TAlias x = Alias("x", Table()), y = Alias("y", Table());
    const TAlias p = Alias("p", Table()), r = Alias("r", Random().Chance(50) ? View() : Table());
    TSql where = Same(Int(p) + " = " + Int(x));
    switch (Random().Below(3)) {
      case 0:
        where = where + " AND " + Int(r) + " IS NULL";
        break;
      case 1:
        where = Join(where, " AND ", FGenerator.Condition(TScope{r, p}, 1, 0));
        break;
      default:
        break;
    }
    return "SELECT x.id, y.id FROM " + x.Source->Name + " AS x INNER JOIN " + y.Source->Name + " AS y ON " +
           Int(x) + " = " + Int(y) + " WHERE NOT EXISTS (SELECT 1 FROM " + p.Source->Name +
           " AS p LEFT OUTER JOIN " + r.Source->Name + " AS r ON " + Int(r) + " = " + Int(p) + " WHERE " +
           where + ")";
  }

  // A derived table EXCEPT or INTERSECT a join of a view, EXCEPT or
  // INTERSECT a derived table over a view (nested to the right here, a
  // derived table on SQLite's side).
  TSql SetChain() {
    const TAlias a = Alias("y", Table());
    TSql first = Same("SELECT " + Int(a) + " AS r1 FROM " + a.Source->Name + " AS y");
    if (Random().Chance(50)) first = Join(first, " WHERE ", FGenerator.Condition(TScope{a}, 1, 0));
    const TAlias q = Alias("q", View()), b = Alias("b", Table());
    const std::string second = "SELECT " + Int(q) + " FROM " + q.Source->Name + " AS q INNER JOIN " +
                               b.Source->Name + " AS b ON " + Int(q) + " = " + Int(b, true);
    const TAlias e = Alias("e", View());
    const std::string third =
        "SELECT g.r1 FROM (SELECT " + Int(e) + " AS r1 FROM " + e.Source->Name + " AS e) AS g";
    const auto operation = [this] { return Random().Chance(50) ? " EXCEPT " : " INTERSECT "; };
    const std::string op1 = operation(), op2 = operation();
    const TSql derived = "SELECT d.r1 FROM (" + first + ") AS d";
    return {derived.Here + op1 + second + op2 + third,
            derived.Lite + op1 + "SELECT * FROM (" + second + op2 + third + ")"};
  }

  // IN over a correlated DISTINCT sub-query in WHERE of a join of a view.
  TSql InDistinctSubQuery() {
    const TAlias q = Alias("q", View()), y = Alias("y", Table()), p = Alias("p", Table());
    const std::string value = Int(p);
    return Same("SELECT " + Int(q) + ", y.id FROM " + q.Source->Name + " AS q INNER JOIN " + y.Source->Name +
                " AS y ON " + Int(q) + " = " + Int(y) + " WHERE y.id" + (Random().Chance(30) ? " NOT" : "") +
                " IN (SELECT DISTINCT " + value + " FROM " + p.Source->Name + " AS p WHERE " + Int(p) +
                " = " + Int(q) + " AND " + value + " IS NOT NULL)");
  }

  // A correlated scalar sub-query over a view of a join in the select list
  // of a join.
  TSql ScalarOverJoinView() {
    const TAlias y = Alias("y", Table()), x = Alias("x", Table()), q = Alias("q", View());
    const std::string value = Int(q);
    const std::string aggregate = Random().Pick(std::vector<std::string>{
        "COUNT(*)", "MAX(" + value + ")", "SUM(" + value + ")", "MIN(" + value + ")"});
    TSql where = Same(Int(q) + " = " + Int(y));
    if (Random().Chance(30)) where = Join(where, " AND ", FGenerator.Condition(TScope{q}, 0, 0));
    return "SELECT y.id, x.id, (SELECT " + aggregate + " FROM " + q.Source->Name + " AS q WHERE " + where +
           ") FROM " + y.Source->Name + " AS y INNER JOIN " + x.Source->Name + " AS x ON " + Int(x) + " = " +
           Int(y);
  }

  TGenerator& FGenerator;
  std::vector<const TSource*> FTables;
  std::vector<const TSource*> FViews;
  /// The views over grouping (MakeGroupedViews).
  std::vector<const TSource*> FGrouped;
};

// ---- The two engines ---------------------------------------------------------------------

/// A result: its rows as printed values, in the order they came.
struct TResult {
  bool Error = false;
  std::string Message;
  std::vector<std::vector<std::string>> Rows;
};

/// A number as compared: integral values as integers, others to six
/// significant digits (both engines' floating sums differ in the last
/// places).
std::string NumberText(double Value) {
  if (std::fabs(Value) < 1e15 && Value == std::floor(Value))
    return std::to_string(static_cast<int64_t>(Value));
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", Value);
  return text;
}

class TLite {
 public:
  TLite() {
    if (sqlite3_open(":memory:", &FDatabase) != SQLITE_OK) throw std::runtime_error("SQLite cannot open");
  }
  ~TLite() { sqlite3_close(FDatabase); }
  TLite(const TLite&) = delete;
  TLite& operator=(const TLite&) = delete;

  TResult Run(const std::string& Sql) {
    TResult result;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(FDatabase, Sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      result.Error = true;
      result.Message = sqlite3_errmsg(FDatabase);
      return result;
    }
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        switch (sqlite3_column_type(statement, i)) {
          case SQLITE_NULL:
            row.emplace_back("NULL");
            break;
          case SQLITE_INTEGER:
            row.push_back(std::to_string(sqlite3_column_int64(statement, i)));
            break;
          case SQLITE_FLOAT:
            row.push_back(NumberText(sqlite3_column_double(statement, i)));
            break;
          default:
            row.push_back(
                "'" + std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, i))) + "'");
            break;
        }
      }
      result.Rows.push_back(std::move(row));
    }
    if (step != SQLITE_DONE) {
      result.Error = true;
      result.Message = sqlite3_errmsg(FDatabase);
    }
    sqlite3_finalize(statement);
    return result;
  }

 private:
  sqlite3* FDatabase = nullptr;
};

/// CVL_DIFF_TRACE=1: every statement is written to the error output with
/// its time here (to find the statements a disagreement depends on).
bool Tracing() {
  static const bool tracing = [] {
    const char* text = std::getenv("CVL_DIFF_TRACE");
    return text != nullptr && *text == '1';
  }();
  return tracing;
}

/// Writes a statement and its time when tracing.
struct TScopeTrace {
  const std::string& Sql;
  std::chrono::steady_clock::time_point Started;
  ~TScopeTrace() {
    if (!Tracing()) return;
    const auto elapsed = std::chrono::steady_clock::now() - Started;
    std::fprintf(
        stderr, "%lld ms: %s\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()),
        Sql.c_str());
  }
};

TResult RunHere(TScriptRunner& Runner, const std::string& Sql) {
  const auto started = std::chrono::steady_clock::now();
  TResult result;
  TScopeTrace trace{Sql, started};
  try {
    size_t columns = 0;
    const std::vector<TCell> cells = Runner.Execute(Sql, columns);
    for (size_t at = 0; columns > 0 && at + columns <= cells.size(); at += columns) {
      std::vector<std::string> row;
      for (size_t i = 0; i < columns; ++i) {
        const TCell& cell = cells[at + i];
        switch (cell.Kind) {
          case TCell::TKind::Null:
            row.emplace_back("NULL");
            break;
          case TCell::TKind::Integer:
            row.push_back(std::to_string(cell.Integer));
            break;
          case TCell::TKind::Real:
            row.push_back(NumberText(cell.Real));
            break;
          case TCell::TKind::Text:
            row.push_back("'" + cell.Text + "'");
            break;
        }
      }
      result.Rows.push_back(std::move(row));
    }
  } catch (const ECVLException& error) {
    result.Error = true;
    result.Message = "error " + std::to_string(error.GetErrorCode()) + ": " + UTF16ToUTF8(error.GetMessage());
  } catch (const std::exception& error) {
    result.Error = true;
    result.Message = error.what();
  }
  return result;
}

std::string Show(const TResult& Result) {
  if (Result.Error) return Result.Message;
  std::string text;
  size_t shown = 0;
  for (const std::vector<std::string>& row : Result.Rows) {
    if (++shown > 12) {
      text += " ... (" + std::to_string(Result.Rows.size()) + " rows)";
      break;
    }
    text += " (";
    for (size_t i = 0; i < row.size(); ++i) text += (i > 0 ? ", " : "") + row[i];
    text += ")";
  }
  return text.empty() ? " no rows" : text;
}

// ---- The run -----------------------------------------------------------------------------

/// Runs the statements of one seed on both engines and collects the
/// disagreements.
class TDifferentialRun {
 public:
  /// Runner is the engine's session, shared by the seeds (an engine is slow
  /// to start under the sanitizers); each run drops what it made.
  TDifferentialRun(uint32_t Seed, const TShapes& Shapes, TScriptRunner& Runner)
      : FSeed(Seed),
        FGenerator(Seed, Shapes),
        FJoinGenerator(Seed * 2654435761u + 1, Shapes),
        FShapes(Shapes),
        FRunner(Runner) {}
  ~TDifferentialRun() {
    for (auto view = FJoinViews.rbegin(); view != FJoinViews.rend(); ++view)
      RunHere(FRunner, "DROP VIEW " + (*view)->Name);
    for (const std::string& name : FKeyedViews) RunHere(FRunner, "DROP VIEW " + name);
    for (auto view = FViews.rbegin(); view != FViews.rend(); ++view)
      RunHere(FRunner, "DROP VIEW " + (*view)->Name);
    for (const std::unique_ptr<TSource>& table : FTables) RunHere(FRunner, "DROP TABLE " + table->Name);
  }
  TDifferentialRun(const TDifferentialRun&) = delete;
  TDifferentialRun& operator=(const TDifferentialRun&) = delete;

  /// Tables (and views) made, then Queries statements; the disagreements.
  std::vector<std::string> Run(int Queries) {
    MakeTables();
    if (FShapes.Views) MakeViews();
    for (int i = 0; i < Queries; ++i) {
      TRandom& random = FGenerator.Random();
      const int kind = random.Below(20);
      if (kind < 2 && FShapes.Changes)
        Change();
      else if (kind == 2 && FShapes.Changes && random.Chance(50))
        FailingChange();
      else if (kind < 4 && FShapes.SetOperations)
        Compare(FGenerator.SetOperation(), false);
      else if (kind < 6 && FShapes.DerivedTables)
        DerivedTable();
      else if (kind < 8 && FShapes.Views && !FViews.empty())
        ViewQuery();
      else {
        std::vector<TColumn> columns;
        bool ordered = false;
        const int tables = 1 + std::min(random.Below(4), random.Below(7));
        const TSql query =
            FGenerator.Query(tables, FShapes.Grouping && random.Chance(25), columns, ordered, true);
        Compare(query, ordered);
      }
    }
    if (FShapes.JoinShapes && FShapes.Views) JoinShapeQueries(std::max(1, Queries / 5));
    if (FShapes.KeyedSearches) {
      MakeKeyedTable();
      for (int i = 0; i < std::max(1, Queries / 4); ++i) KeyedQuery();
    }
    if (FShapes.CaseSearches) {
      MakeCaseTable();
      for (int i = 0; i < std::max(1, Queries / 4); ++i) CaseQuery();
    }
    if (FShapes.DecimalSearches) {
      MakeDecimalTable();
      for (int i = 0; i < std::max(1, Queries / 4); ++i) DecimalQuery();
    }
    return FFaults;
  }

 private:
  /// Runs a statement that must succeed on both.
  void Setup(const TSql& Sql) {
    const TResult here = RunHere(FRunner, Sql.Here);
    const TResult lite = FLite.Run(Sql.Lite);
    if (lite.Error)
      FFaults.push_back("seed " + std::to_string(FSeed) + ": SQLite refused " + Sql.Lite + ": " +
                        lite.Message);
    if (here.Error)
      FFaults.push_back("seed " + std::to_string(FSeed) + ": " + Sql.Here + ": " + here.Message);
  }

  /// Runs a query on both and notes a disagreement (After follows its
  /// text).
  void Compare(const TSql& Sql, bool Ordered, const std::string& After = {}) {
    TResult here = RunHere(FRunner, Sql.Here);
    TResult lite = FLite.Run(Sql.Lite);
    if (lite.Error) {
      FFaults.push_back("seed " + std::to_string(FSeed) + ": SQLite refused " + Sql.Lite + ": " +
                        lite.Message);
      return;
    }
    if (!Ordered) {
      std::sort(here.Rows.begin(), here.Rows.end());
      std::sort(lite.Rows.begin(), lite.Rows.end());
    }
    if (here.Error || here.Rows != lite.Rows)
      FFaults.push_back("seed " + std::to_string(FSeed) + ": " + Sql.Here + "\n  here:  " + Show(here) +
                        "\n  SQLite:" + Show(lite) + After);
  }

  void MakeTables() {
    TRandom& random = FGenerator.Random();
    for (int t = 1; t <= 4; ++t) {
      auto table = std::make_unique<TSource>(TSource{"t" + std::to_string(t), TableColumns()});
      Setup(Same("CREATE TABLE " + table->Name + " (id INTEGER, a INTEGER, b INTEGER, c VARCHAR(8))"));
      const int rows = 3 + random.Below(5);
      std::string values;
      for (int r = 1; r <= rows; ++r) {
        const auto number = [&] {
          return random.Chance(20) ? std::string("NULL") : std::to_string(random.Below(5));
        };
        const std::string text = random.Chance(20) ? "NULL" : TGenerator::Quote(FGenerator.TextConstant());
        values += (r > 1 ? ", " : "") + std::string("(") + std::to_string(r) + ", " + number() + ", " +
                  number() + ", " + text + ")";
      }
      Setup(Same("INSERT INTO " + table->Name + " VALUES " + values));
      FGenerator.AddTable(table.get());
      FTables.push_back(std::move(table));
    }
  }

  /// SQLite's side of a view ends with it: SQLite (3.40) then reads the
  /// view as its own result instead of merging it into the query. Merged as
  /// the inner side of a LEFT OUTER JOIN, a view whose column is a scalar
  /// sub-query without correlation gave NULL-extended rows where the view's
  /// row matched (t LEFT OUTER JOIN v ON v.r1 <> t.id, v one row of
  /// (SELECT COUNT(*) ...) = 4: t.id 5 got NULL).
  static constexpr const char* kNotFlattened = " LIMIT -1";

  /// Views of joins (one over another too), their columns named.
  void MakeViews() {
    for (int v = 1; v <= 2; ++v) {
      std::vector<TColumn> columns;
      bool ordered = false;
      const TSql query = FGenerator.Query(1 + FGenerator.Random().Below(3), v == 2, columns, ordered, false);
      auto view = std::make_unique<TSource>(TSource{"v" + std::to_string(v), columns});
      Setup("CREATE VIEW " + view->Name + " AS " + query + TSql{"", kNotFlattened});
      FViews.push_back(std::move(view));
    }
    // A view over the first view.
    const TSource& under = *FViews.front();
    auto over = std::make_unique<TSource>(TSource{"v3", {}});
    std::string list;
    for (size_t i = 0; i < under.Columns.size(); ++i) {
      list += (i > 0 ? ", " : "") + under.Columns[i].Name + " AS w" + std::to_string(i + 1);
      over->Columns.push_back({"w" + std::to_string(i + 1), under.Columns[i].Text});
    }
    Setup(Same("CREATE VIEW v3 AS SELECT " + list + " FROM v1 WHERE r1 IS NOT NULL") +
          TSql{"", kNotFlattened});
    FViews.push_back(std::move(over));
    for (const std::unique_ptr<TSource>& view : FViews) FGenerator.AddView(view.get());
  }

  void ViewQuery() {
    TRandom& random = FGenerator.Random();
    const TSource& view = *random.Pick(FViews);
    TScope scope{TAlias{"w", &view, {}}};
    if (random.Chance(40)) {
      std::string list;
      for (const TColumn& column : view.Columns)
        list += (list.empty() ? "" : ", ") + ("MAX(w." + column.Name + ")");
      Compare(Same("SELECT COUNT(*), " + list + " FROM " + view.Name + " AS w"), false);
      return;
    }
    std::string list;
    for (const TColumn& column : view.Columns) list += (list.empty() ? "" : ", ") + ("w." + column.Name);
    TSql query = Same("SELECT " + list + " FROM " + view.Name + " AS w");
    if (random.Chance(70)) query = Join(query, " WHERE ", FGenerator.Condition(scope, 1, 1));
    Compare(query, false);
  }

  void DerivedTable() {
    TRandom& random = FGenerator.Random();
    std::vector<TColumn> columns;
    bool ordered = false;
    const TSql inner =
        FGenerator.Query(1 + random.Below(3), FShapes.Grouping && random.Chance(30), columns, ordered, false);
    const TSource derived{"(" + inner.Here + ")", columns};
    TScope scope{TAlias{"d", &derived, {}}};
    std::string list;
    for (const TColumn& column : columns) list += (list.empty() ? "" : ", ") + ("d." + column.Name);
    if (random.Chance(30)) {
      list = "COUNT(*)";
      for (const TColumn& column : columns) list += ", MAX(d." + column.Name + ")";
    }
    TSql query = "SELECT " + list + " FROM (" + inner + ") AS d";
    if (list.rfind("COUNT", 0) != 0 && random.Chance(50))
      query = Join(query, " WHERE ", FGenerator.Condition(scope, 1, 0));
    Compare(query, false);
  }

  /// A change of a copy of a table whose conditions, values or source read
  /// the copy itself, then the copy's rows compared.
  void Change() {
    TRandom& random = FGenerator.Random();
    const TSource& original = *random.Pick(FTables);
    auto copy =
        std::make_unique<TSource>(TSource{"d" + std::to_string(FGenerator.NextName()), TableColumns()});
    const std::string name = copy->Name;
    Setup(Same("CREATE TABLE " + name + " (id INTEGER, a INTEGER, b INTEGER, c VARCHAR(8))"));
    Setup(Same("INSERT INTO " + name + " SELECT id, a, b, c FROM " + original.Name));
    const TScope scope{TAlias{name, copy.get(), {}}};
    TSql statement;
    switch (random.Below(5)) {
      case 0:
      case 1:
        FGenerator.SetTarget({copy.get(), {}});
        statement = Join(Same("DELETE FROM " + name), " WHERE ", FGenerator.Condition(scope, 1, 2));
        break;
      case 2: {
        const bool text = random.Chance(30);
        const std::string column = text ? "c" : "a";
        FGenerator.SetTarget({copy.get(), {column}});
        bool kind = text;
        TSql value = random.Chance(70) ? FGenerator.ScalarSubQuery(scope, kind)
                     : text            ? Same(FGenerator.ColumnRef(scope, true))
                                       : Same(FGenerator.IntTerm(scope));
        if (kind != text) value = Same(text ? "c" : "a + 1");
        if (!text && random.Chance(40)) value = value + " + 1";
        statement = "UPDATE " + name + " SET " + column + " = " + value;
        if (random.Chance(70)) statement = Join(statement, " WHERE ", FGenerator.Condition(scope, 1, 2));
        break;
      }
      case 3: {
        FGenerator.SetTarget({copy.get(), {}});
        TScope source{TAlias{"y", copy.get(), {}}};
        TSql query = Same("SELECT y.id + 100, y.a, y.b, y.c FROM " + name + " AS y");
        if (random.Chance(70)) query = Join(query, " WHERE ", FGenerator.Condition(source, 1, 2));
        statement = "INSERT INTO " + name + " " + query;
        break;
      }
      default: {
        FGenerator.SetTarget({copy.get(), {}});
        std::string rows;
        for (int r = 0; r < 2 + random.Below(2); ++r)
          rows += std::string(r > 0 ? ", " : "") + "((SELECT MAX(s.id) FROM " + name +
                  " AS s) + 1, (SELECT COUNT(*) FROM " + name + " AS s WHERE s.a IS NOT NULL), " +
                  std::to_string(random.Below(5)) + ", 'x')";
        statement = Same("INSERT INTO " + name + " VALUES " + rows);
        break;
      }
    }
    FGenerator.SetTarget({});
    const TResult here = RunHere(FRunner, statement.Here);
    const TResult lite = FLite.Run(statement.Lite);
    if (lite.Error) {
      FFaults.push_back("seed " + std::to_string(FSeed) + ": SQLite refused " + statement.Lite + ": " +
                        lite.Message);
    } else if (here.Error) {
      FFaults.push_back("seed " + std::to_string(FSeed) + ": " + statement.Here + ": " + here.Message);
    }
    Compare(Same("SELECT id, a, b, c FROM " + name), false, "\n  after: " + statement.Here);
    FTables.push_back(std::move(copy));
  }

  /// A statement that fails part-way on a duplicate key, outside a
  /// transaction or inside one (after a change that succeeds, then
  /// committed or rolled back): both engines undo the statement alone, and
  /// the table's rows are compared after it and after the transaction.
  void FailingChange() {
    TRandom& random = FGenerator.Random();
    auto copy =
        std::make_unique<TSource>(TSource{"p" + std::to_string(FGenerator.NextName()), TableColumns()});
    const std::string name = copy->Name;
    Setup(Same("CREATE TABLE " + name +
               " (id INTEGER NOT NULL, a INTEGER, b INTEGER, c VARCHAR(8), PRIMARY KEY (id))"));
    const int rows = 8 + random.Below(40);
    std::string values;
    for (int r = 1; r <= rows; ++r)
      values += (r > 1 ? ", (" : "(") + std::to_string(r) + ", " + std::to_string(random.Below(9)) + ", " +
                std::to_string(random.Below(5)) + ", 'c" + std::to_string(r % 4) + "')";
    Setup(Same("INSERT INTO " + name + " VALUES " + values));
    const TScope scope{TAlias{name, copy.get(), {}}};
    FGenerator.SetTarget({copy.get(), {}});
    const int first = 1 + random.Below(rows);
    const int second = 1 + (first + random.Below(rows - 1)) % rows;
    TSql failing;
    switch (random.Below(3)) {
      case 0:
        // Two rows end on one key whatever order the rows are visited in.
        failing = Same("UPDATE " + name + " SET a = a + 1, id = CASE WHEN id = " + std::to_string(first) +
                       " THEN " + std::to_string(second + 1000) + " ELSE id + 1000 END");
        break;
      case 1: {
        TSql query = Same("SELECT y.id + " + std::to_string(1 + random.Below(rows - 1)) +
                          ", y.a, y.b, y.c FROM " + name + " AS y WHERE y.id = 1 OR ");
        failing = Join(Same("INSERT INTO " + name + " "), "", query) +
                  FGenerator.Condition(TScope{TAlias{"y", copy.get(), {}}}, 1, 2);
        break;
      }
      default:
        failing = Same("INSERT INTO " + name + " VALUES (" + std::to_string(rows + 1) + ", 1, 1, 'n'), (" +
                       std::to_string(rows + 2) + ", 2, 2, 'n'), (" + std::to_string(first) + ", 3, 3, 'n')");
        break;
    }
    const bool inTransaction = random.Chance(50);
    const bool commit = random.Chance(50);
    if (inTransaction) {
      FRunner.StartTransaction();
      Setup({"SELECT COUNT(*) FROM " + name, "BEGIN"});
      Setup(Join(Same("UPDATE " + name + " SET b = b + 7 WHERE "), "", FGenerator.Condition(scope, 1, 2)));
    }
    FGenerator.SetTarget({});
    const TResult here = RunHere(FRunner, failing.Here);
    const TResult lite = FLite.Run(failing.Lite);
    if (!here.Error || !lite.Error)
      FFaults.push_back("seed " + std::to_string(FSeed) + ": " + failing.Here + " must fail on both: here " +
                        (here.Error ? here.Message : "succeeded") + ", SQLite " +
                        (lite.Error ? lite.Message : "succeeded"));
    Compare(Same("SELECT id, a, b, c FROM " + name), false, "\n  after the failed: " + failing.Here);
    if (inTransaction) {
      FRunner.EndTransaction(commit);
      Setup({"SELECT COUNT(*) FROM " + name, commit ? "COMMIT" : "ROLLBACK"});
      Compare(Same("SELECT id, a, b, c FROM " + name), false,
              std::string("\n  after ") + (commit ? "COMMIT" : "ROLLBACK") + " of: " + failing.Here);
    }
    FTables.push_back(std::move(copy));
  }

  // ---- Searches through indexes --------------------------------------------------------

  /// A table whose integer columns (the primary key, a SMALLINT with a
  /// descending index, a BIGINT) and text column are indexed, its texts
  /// differing in trailing blanks alone, and a view over it. Neither is
  /// read by the other shapes: their texts compare otherwise in SQLite
  /// (trailing blanks count there).
  void MakeKeyedTable() {
    TRandom& random = FGenerator.Random();
    auto table = std::make_unique<TSource>(TSource{"k" + std::to_string(FGenerator.NextName()), {}});
    const std::string name = table->Name;
    Setup(Same("CREATE TABLE " + name +
               " (id INTEGER NOT NULL, s SMALLINT, g BIGINT, c VARCHAR(8), PRIMARY KEY (id))"));
    Setup(Same("CREATE INDEX " + name + "s ON " + name + " (s DESC)"));
    Setup(Same("CREATE INDEX " + name + "g ON " + name + " (g)"));
    Setup(Same("CREATE INDEX " + name + "c ON " + name + " (c)"));
    // The texts go in in a random order: the index keeps the first of
    // those equal but for trailing blanks as its key's text.
    std::vector<std::string> texts{"'x'", "'x '", "'x  '", "'xy'", "'x y'", "' x'", "''", "' '", "NULL"};
    for (size_t i = texts.size(); i > 1; --i)
      std::swap(texts[i - 1], texts[static_cast<size_t>(random.Below(static_cast<int>(i)))]);
    const int rows = 5 + random.Below(5);
    std::string values;
    for (int r = 0; r < rows; ++r) {
      const auto number = [&] {
        const int n = random.Below(7) - 3;
        return random.Chance(10) ? std::string("NULL")
               : n < 0           ? "(0 - " + std::to_string(-n) + ")"
                                 : std::to_string(n);
      };
      values += (r > 0 ? ", " : "") + std::string("(") + std::to_string(r - 3) + ", " + number() + ", " +
                number() + ", " + texts[static_cast<size_t>(r) % texts.size()] + ")";
    }
    Setup(Same("INSERT INTO " + name + " VALUES " + values));
    FKeyed = name;
    Setup(Same("CREATE VIEW " + name + "v AS SELECT id AS vid, s AS vs, g AS vg, c AS vc FROM " + name) +
          TSql{"", kNotFlattened});
    FKeyedViews.push_back(name + "v");
    FTables.push_back(std::move(table));
  }

  /// A bound with a fraction, or beyond the SMALLINT's and INTEGER's
  /// ranges, as both engines read it (no sign before a constant here).
  std::string Bound() {
    TRandom& random = FGenerator.Random();
    static const std::vector<std::string> bounds{
        "0.5", "1.5", "2.5", "3.0", "1.25", "100000", "100000000000.5", "0"};
    const std::string bound = random.Pick(bounds);
    return random.Chance(35) ? "(0 - " + bound + ")" : bound;
  }

  /// A LIKE pattern: one of the table's texts (or near one) as it is,
  /// with "%" after or before it, or with "_" for one of its characters.
  std::string Pattern() {
    TRandom& random = FGenerator.Random();
    static const std::vector<std::string> texts{"x", "x ", "x  ", "xy", "x y", " x", "", " "};
    std::string pattern = random.Pick(texts);
    switch (random.Below(5)) {
      case 0:
        pattern += "%";
        break;
      case 1:
        pattern = "%" + pattern;
        break;
      case 2:
        if (!pattern.empty())
          pattern[static_cast<size_t>(random.Below(static_cast<int>(pattern.size())))] = '_';
        break;
      default:
        break;
    }
    return "'" + pattern + "'";
  }

  /// A query of the keyed table or its view: an indexed integer column
  /// against bounds that an integer column cannot hold as they are, IN
  /// over a sub-query of such a column with a fractional value, or LIKE
  /// and NOT LIKE over the text column.
  void KeyedQuery() {
    TRandom& random = FGenerator.Random();
    const bool view = random.Chance(30);
    const std::string from = view ? FKeyed + "v" : FKeyed;
    const std::string id = view ? "vid" : "id";
    const std::string column =
        random.Pick(std::vector<std::string>{view ? "vid" : "id", view ? "vs" : "s", view ? "vg" : "g"});
    std::string where;
    switch (random.Below(6)) {
      case 0:
      case 1:
        where = column + " " + FGenerator.CompareOperator() + " " + Bound();
        break;
      case 2:
        where = column + (random.Chance(30) ? " NOT" : "") + " BETWEEN " + Bound() + " AND " + Bound();
        break;
      case 3:
        // IN over values that are never NULL on both sides (see
        // SubQueryCondition).
        where = "(" + id + " + " + Bound() + ")" + (random.Chance(40) ? " NOT IN" : " IN") +
                " (SELECT q.s FROM " + FKeyed + " AS q WHERE q.s IS NOT NULL)";
        break;
      default:
        where = (view ? "vc" : "c") + std::string(random.Chance(30) ? " NOT LIKE " : " LIKE ") + Pattern();
        break;
    }
    Compare(Same("SELECT " + id + " FROM " + from + " WHERE " + where), false);
  }

  /// Count queries of the join shapes (TJoinShapes), after their two
  /// views are made; their random choices are drawn from a stream of their
  /// own, so the other queries of a seed stay as they were.
  void JoinShapeQueries(int Count) {
    std::vector<const TSource*> tables, views;
    for (size_t t = 0; t < FTables.size() && t < 4; ++t) tables.push_back(FTables[t].get());
    for (const std::unique_ptr<TSource>& view : FViews) views.push_back(view.get());
    for (const TSource* table : tables) FJoinGenerator.AddTable(table);
    for (const TSource* view : views) FJoinGenerator.AddView(view);
    TJoinShapes shapes(FJoinGenerator, tables, views);
    for (auto& [sql, view] : shapes.MakeViews(kNotFlattened)) {
      Setup(sql);
      shapes.AddView(view.get());
      FJoinGenerator.AddView(view.get());
      FJoinViews.push_back(std::move(view));
    }
    for (int i = 0; i < Count; ++i) Compare(shapes.Query(), false);
    // The views over grouping and their shapes come after the others, so
    // that those draw the same choices as before.
    for (auto& [sql, view] : shapes.MakeGroupedViews(kNotFlattened)) {
      Setup(sql);
      FJoinViews.push_back(std::move(view));
    }
    for (int i = 0; i < Count; ++i) Compare(shapes.GroupedQuery(), false);
  }

  // ---- Searches ignoring case ----------------------------------------------------------

  /// The texts of the columns compared ignoring case: letters and digits
  /// only, without trailing blanks. SQLite's NOCASE folds to lower case and
  /// counts trailing blanks, this dialect's collations fold to upper case
  /// and leave them out: over these texts both give the same order.
  static const std::vector<std::string>& CaseTexts() {
    static const std::vector<std::string> texts{"a",  "A",  "ab", "Ab", "aB", "AB", "b",   "B",
                                                "ba", "bA", "a1", "A1", "1",  "ac", "abc", "ABC"};
    return texts;
  }

  /// A table whose text columns are compared ignoring case (UNI_CI here,
  /// NOCASE in SQLite): c under an ascending index, d under a descending
  /// one, e under one of (e, id); its rows go in in a random order, and a
  /// view over it. Neither is read by the other shapes. No unique key is
  /// on such a column (SQLite's would refuse a value equal to another
  /// ignoring case; this dialect's compares exactly), and nothing groups,
  /// orders or makes distinct by one (this dialect goes by the exact texts).
  void MakeCaseTable() {
    TRandom& random = FGenerator.Random();
    auto table = std::make_unique<TSource>(TSource{"n" + std::to_string(FGenerator.NextName()), {}});
    const std::string name = table->Name;
    const std::string columns =
        "(id INTEGER NOT NULL, c VARCHAR(8) COLLATE %, d VARCHAR(8) COLLATE %, "
        "e VARCHAR(8) COLLATE %, PRIMARY KEY (id))";
    TSql create = Same("CREATE TABLE " + name + " ");
    for (const char c : columns) {
      if (c == '%')
        create = create + TSql{"UNI_CI", "NOCASE"};
      else
        create = create + std::string(1, c);
    }
    Setup(create);
    Setup(Same("CREATE INDEX " + name + "c ON " + name + " (c)"));
    Setup(Same("CREATE INDEX " + name + "d ON " + name + " (d DESC)"));
    Setup(Same("CREATE INDEX " + name + "e ON " + name + " (e, id)"));
    const auto text = [&] {
      return random.Chance(10) ? std::string("NULL") : TGenerator::Quote(random.Pick(CaseTexts()));
    };
    const int rows = 8 + random.Below(12);
    std::vector<int> ids(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) ids[static_cast<size_t>(r)] = r;
    for (size_t i = ids.size(); i > 1; --i)
      std::swap(ids[i - 1], ids[static_cast<size_t>(random.Below(static_cast<int>(i)))]);
    std::string values;
    for (int r = 0; r < rows; ++r)
      values += (r > 0 ? ", " : "") + std::string("(") + std::to_string(ids[static_cast<size_t>(r)]) + ", " +
                text() + ", " + text() + ", " + text() + ")";
    Setup(Same("INSERT INTO " + name + " VALUES " + values));
    FCased = name;
    FCasedRows = rows;
    Setup(Same("CREATE VIEW " + name + "v AS SELECT id AS vid, c AS vc, d AS vd, e AS ve FROM " + name) +
          TSql{"", kNotFlattened});
    FKeyedViews.push_back(name + "v");
    FTables.push_back(std::move(table));
  }

  /// A LIKE pattern over the case texts: one of them in either case, with
  /// "%" after or before it, or "_" for one of its characters.
  std::string CasePattern() {
    TRandom& random = FGenerator.Random();
    std::string pattern = random.Pick(CaseTexts());
    switch (random.Below(4)) {
      case 0:
        pattern += "%";
        break;
      case 1:
        pattern = "%" + pattern;
        break;
      case 2:
        pattern[static_cast<size_t>(random.Below(static_cast<int>(pattern.size())))] = '_';
        break;
      default:
        break;
    }
    return TGenerator::Quote(pattern);
  }

  /// A query of the table compared ignoring case or its view: a column
  /// against texts, a row value of (e, id), IN lists, LIKE, a join of the
  /// table with itself on two such columns, or MIN and MAX (upper-cased:
  /// of values equal ignoring case either may be the answer).
  void CaseQuery() {
    TRandom& random = FGenerator.Random();
    const bool view = random.Chance(30);
    const std::string from = view ? FCased + "v" : FCased;
    const std::string id = view ? "vid" : "id";
    const std::string column = (view ? "v" : "") + random.Pick(std::vector<std::string>{"c", "d", "e"});
    const auto text = [&] { return TGenerator::Quote(random.Pick(CaseTexts())); };
    std::string where;
    switch (random.Below(8)) {
      case 0:
      case 1:
        where = column + " " + FGenerator.CompareOperator() + " " + text();
        break;
      case 2:
        where = column + (random.Chance(30) ? " NOT" : "") + " BETWEEN " + text() + " AND " + text();
        break;
      case 3:
        where = column + (random.Chance(30) ? " NOT IN (" : " IN (") + text() + ", " + text() + ")";
        break;
      case 4:
        where = column + (random.Chance(30) ? " NOT LIKE " : " LIKE ") + CasePattern();
        break;
      case 5: {
        // A NULL member makes a row value's comparison NULL here (also <>
        // with another member unequal, which SQLite holds True).
        const std::string e = view ? "ve" : "e";
        where = e + " IS NOT NULL AND (" + e + ", " + id + ") " + FGenerator.CompareOperator() + " (" +
                text() + ", " + std::to_string(random.Below(FCasedRows)) + ")";
        break;
      }
      case 6: {
        const std::string other = random.Pick(std::vector<std::string>{"c", "d", "e"});
        Compare(Same("SELECT x.id, y.id FROM " + FCased + " AS x INNER JOIN " + FCased + " AS y ON y." +
                     other + " = x." + column.substr(view ? 1 : 0)),
                false);
        return;
      }
      default:
        Compare(Same("SELECT UPPER(MIN(" + column + ")), UPPER(MAX(" + column + ")) FROM " + from), false);
        return;
    }
    Compare(Same("SELECT " + id + " FROM " + from + " WHERE " + where), false);
  }

  // ---- DECIMAL against fractional numbers ----------------------------------------------

  /// Numbers of two decimal places at most, as SQL constants (no sign
  /// before a constant here). SQLite holds them as the nearest doubles,
  /// which order and compare as the decimals do; here a DECIMAL holds them
  /// exactly and a FLOAT or a constant stands for its decimal.
  static const std::vector<std::string>& DecimalNumbers() {
    static const std::vector<std::string> numbers{"0.3",  "0.30", "0.31",       "2.65",      "19.99",
                                                  "20",   "0.1",  "0.2",        "1.15",      "1234.56",
                                                  "0.07", "0",    "(0 - 7.59)", "(0 - 0.3)", "(0 - 19.99)"};
    return numbers;
  }

  /// A table of two DECIMAL(10,2) columns, p under an index and q without
  /// one, and a FLOAT f, each filled from the same numbers in another
  /// order. No NULLs: IN and NOT IN over them answer alike in both
  /// engines.
  void MakeDecimalTable() {
    TRandom& random = FGenerator.Random();
    auto table = std::make_unique<TSource>(TSource{"m" + std::to_string(FGenerator.NextName()), {}});
    const std::string name = table->Name;
    Setup(Same("CREATE TABLE " + name +
               " (id INTEGER NOT NULL, p DECIMAL(10,2) NOT NULL, q DECIMAL(10,2) NOT NULL, f FLOAT NOT NULL, "
               "PRIMARY KEY (id))"));
    Setup(Same("CREATE INDEX " + name + "p ON " + name + " (p)"));
    const int rows = 6 + random.Below(8);
    std::string values;
    for (int r = 0; r < rows; ++r)
      values += (r > 0 ? ", " : "") + std::string("(") + std::to_string(r) + ", " +
                random.Pick(DecimalNumbers()) + ", " + random.Pick(DecimalNumbers()) + ", " +
                random.Pick(DecimalNumbers()) + ")";
    Setup(Same("INSERT INTO " + name + " VALUES " + values));
    FDecimal = name;
    FTables.push_back(std::move(table));
  }

  /// A number to search for: one the table holds, or one that lies
  /// between them or past the DECIMAL's two places.
  std::string DecimalBound() {
    TRandom& random = FGenerator.Random();
    static const std::vector<std::string> between{"0.305", "2.649",  "2.651",
                                                  "1.155", "19.995", "(0 - 7.591)"};
    return random.Chance(70) ? random.Pick(DecimalNumbers()) : random.Pick(between);
  }

  /// A query of the DECIMAL table: a DECIMAL column (or the FLOAT) against
  /// constants, a DECIMAL column against the FLOAT, a join of the table
  /// with itself on them, or IN and EXISTS over a sub-query of the other.
  void DecimalQuery() {
    TRandom& random = FGenerator.Random();
    const std::string& m = FDecimal;
    const std::string decimal = random.Chance(50) ? "p" : "q";
    const std::string column = random.Chance(80) ? decimal : "f";
    std::string where;
    switch (random.Below(9)) {
      case 0:
      case 1:
        where = column + " " + FGenerator.CompareOperator() + " " + DecimalBound();
        break;
      case 2:
        where = DecimalBound() + " " + FGenerator.CompareOperator() + " " + column;
        break;
      case 3:
        where = column + (random.Chance(30) ? " NOT" : "") + " BETWEEN " + DecimalBound() + " AND " +
                DecimalBound();
        break;
      case 4:
        where = column + (random.Chance(30) ? " NOT IN (" : " IN (") + DecimalBound() + ", " +
                DecimalBound() + ", " + DecimalBound() + ")";
        break;
      case 5:
        where = random.Chance(50) ? decimal + " " + FGenerator.CompareOperator() + " f"
                                  : "f " + FGenerator.CompareOperator() + " " + decimal;
        break;
      case 6: {
        const bool floatFirst = random.Chance(50);
        const std::string on = floatFirst ? "y." + decimal + " = x.f" : "y.f = x." + decimal;
        Compare(Same("SELECT x.id, y.id FROM " + m + " AS x INNER JOIN " + m + " AS y ON " + on +
                     (random.Chance(40) ? " AND y." + decimal + " <= " + DecimalBound() : "")),
                false);
        return;
      }
      case 7:
        where = random.Chance(50)
                    ? decimal + (random.Chance(30) ? " NOT IN" : " IN") + " (SELECT y.f FROM " + m +
                          " AS y WHERE y.f >= " + DecimalBound() + ")"
                    : "f" + std::string(random.Chance(30) ? " NOT IN" : " IN") + " (SELECT y." + decimal +
                          " FROM " + m + " AS y WHERE y." + decimal + " <= " + DecimalBound() + ")";
        break;
      default:
        where = std::string(random.Chance(30) ? "NOT EXISTS" : "EXISTS") + " (SELECT 1 FROM " + m +
                " AS y WHERE y." + decimal + " = " + m + ".f AND y.id <> " + m + ".id)";
        break;
    }
    Compare(Same("SELECT id FROM " + m + " WHERE " + where), false);
  }

  uint32_t FSeed;
  TGenerator FGenerator;
  TGenerator FJoinGenerator;
  TShapes FShapes;
  TScriptRunner& FRunner;
  TLite FLite;
  std::vector<std::unique_ptr<TSource>> FTables;
  std::vector<std::unique_ptr<TSource>> FViews;
  std::vector<std::unique_ptr<TSource>> FJoinViews;
  std::vector<std::string> FFaults;
  /// The keyed table and its view (MakeKeyedTable).
  std::string FKeyed;
  std::vector<std::string> FKeyedViews;
  /// The table compared ignoring case (MakeCaseTable) and its row count.
  std::string FCased;
  int FCasedRows = 0;
  /// The table of DECIMAL and FLOAT columns (MakeDecimalTable).
  std::string FDecimal;
};

int EnvironmentNumber(const char* Name, int Default) {
  const char* text = std::getenv(Name);
  if (text == nullptr || *text == '\0') return Default;
  return std::atoi(text);
}

TEST(Differential, AgreesWithSQLite) {
  TShapes shapes = SuiteShapes();
  if (EnvironmentNumber("CVL_DIFF_ALL_SHAPES", 0) != 0) shapes = TShapes{};
  const int queries = std::max(1, EnvironmentNumber("CVL_DIFF_QUERIES", 200));
  const auto first = static_cast<uint32_t>(EnvironmentNumber("CVL_DIFF_SEED", 1));
  // A fresh database for every seed, each with its own tables and views.
  constexpr int kQueriesPerSeed = 60;
  std::vector<std::string> faults;
  TScriptRunner runner;
  for (int done = 0, seed = 0; done < queries; done += kQueriesPerSeed, ++seed) {
    TDifferentialRun run(first + static_cast<uint32_t>(seed), shapes, runner);
    const std::vector<std::string> found = run.Run(std::min(kQueriesPerSeed, queries - done));
    faults.insert(faults.end(), found.begin(), found.end());
  }
  std::string report;
  for (size_t i = 0; i < faults.size() && i < 200; ++i) report += faults[i] + "\n";
  EXPECT_TRUE(faults.empty()) << faults.size() << " disagreements, the first ones:\n" << report;
}

}  // namespace
}  // namespace cvl::slt::differential
