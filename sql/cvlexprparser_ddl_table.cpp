// CREATE TABLE and ALTER TABLE: the element lists between the table name and
// the table attributes (columns, table constraints, LIKE copies, the AS and
// FROM forms of CREATE, and ALTER's ADD, ALTER, RENAME and DROP elements).
#include <array>

#include "sql/internal/cvlexprgrammar.h"

namespace cvl {

// ---- CREATE TABLE ----

void TCVLExprGrammar::ParseTableCreate(TCVLExprToken& Statement, TCVLParseOptions Options) {
  // One of three forms is read: AS query, FROM updates, or a list in parentheses. The first two
  // clauses stay null unless used, while elements exists in every case and is merely empty for the
  // other forms.
  TCVLTokenTreePtr asClause;
  TCVLTokenTreePtr fromClause;
  TCVLTokenTreePtr elements = DdlClause();
  if (CheckSymbol(u"AS")) {
    asClause = DdlClause();
    NextToken();
    // The query gets its own copy of the options, so the changes do not reach the table elements.
    TCVLParseOptions queryOptions = Options;
    queryOptions.Include(poNoOrderBy).Include(poNoRange).Exclude(poAllowInto);
    if (SkipToken(u'(')) {
      TCVLTokenTreePtr query = ParseQuery(queryOptions);
      // The parentheses are consumed here and not by ParseQuery, so the query has to be told that
      // it had them.
      query->SetParentheses(true);
      DdlAppend(*asClause, std::move(query));
      ErrorIfNotSkipToken(u')');
    } else {
      DdlAppend(*asClause, ParseQuery(queryOptions));
    }
    ErrorIfNotSkipSymbol(u"WITH");
    if (SkipSymbol(u"NO")) {
      ErrorIfNotSkipSymbol(u"DATA");
      // WITH NO DATA is kept as an empty slot and WITH DATA as a clause in the same slot, so the
      // argument exists in both cases.
      DdlAppend(*asClause, nullptr);
    } else {
      // Checks without consuming, because DdlOptionalClause takes the word DATA itself. Skipping
      // it here would make that call find nothing and return the result meant for NO DATA.
      ErrorIfNotSymbol(u"DATA");
      DdlAppend(*asClause, DdlOptionalClause(u"DATA"));
    }
  } else if (CheckSymbol(u"FROM")) {
    fromClause = DdlClause();
    NextToken();
    if (SkipSymbol(u"PUBLISHED")) {
      ErrorIfNotSkipSymbol(u"UPDATES");
      // The FROM clause has three slots: tables, updates name, store. PUBLISHED UPDATES fills at
      // most the first, and leaves it null without TABLES; the UPDATES form fills the other two.
      TCVLTokenTreePtr tables;
      if (CheckSymbol(u"TABLES")) {
        tables = DdlClause();
        NextToken();
        do {
          DdlAppend(*tables, ParseTableName(TCVLParseOptions{}, std::u16string()));
        } while (SkipToken(u','));
      }
      DdlAppend(*fromClause, std::move(tables));
      DdlAppend(*fromClause, nullptr);
      DdlAppend(*fromClause, nullptr);
    } else if (SkipSymbol(u"UPDATES")) {
      DdlAppend(*fromClause, nullptr);
      DdlAppend(*fromClause, ParseUpdatesName());
      DdlRequire({u"IN", u"STORE"});
      DdlAppend(*fromClause, ParseStoreName());
    }
  } else {
    ErrorIfNotSkipToken(u'(');
    do {
      DdlAppend(*elements, ParseTableElement(Options));
    } while (SkipToken(u','));
    ErrorIfNotSkipToken(u')');
  }
  // ParseTableAlter appends its arguments in this same order, with null for the first two, so a
  // change here must be made there too.
  DdlAppend(Statement, std::move(asClause));
  DdlAppend(Statement, std::move(fromClause));
  DdlAppend(Statement, std::move(elements));
}

// Wraps each element in a toADD clause, the same shape that ParseAlterElement builds for ADD.
TCVLTokenTreePtr TCVLExprGrammar::ParseTableElement(TCVLParseOptions Options) {
  TNestingLevel level(*this);
  TCVLTokenTreePtr element = DdlClause(toADD);
  // Constraints and LIKE must be tested before the column branch, which reads whatever comes next
  // as a column name.
  if (AtTableConstraint()) {
    TCVLTokenTreePtr constraint = ParseConstraint(Options + TCVLParseOptions{poColumnsRequired});
    // The error and description slots are added by the caller, after ParseConstraint has finished
    // with its own arguments. ParseAlterConstraint does the same.
    DdlAppend(*constraint, ParseConstraintError());
    DdlAppend(*constraint, ParseConstraintDescription());
    DdlAppend(*element, std::move(constraint));
  } else if (CheckSymbol(u"LIKE")) {
    DdlAppend(*element, ParseTableLike(Options));
  } else {
    TCVLTokenTreePtr column = ParseColumnName();
    ParseColumnDefinition(*column, Options, false);
    DdlAppend(*element, std::move(column));
  }
  return element;
}

// Returns the name of the copied table with one slot per part. INCLUDING puts an empty clause in
// the part's slot; EXCLUDING leaves it null, as if the part had not been named.
TCVLTokenTreePtr TCVLExprGrammar::ParseTableLike(TCVLParseOptions Options) {
  NextToken();  // LIKE
  TCVLTokenTreePtr table = ParseTableName(Options, std::u16string());
  // The index of a word is its slot number on the table token, so the order must match what
  // readers of those slots expect.
  constexpr std::array<std::u16string_view, kLikeSlots> kParts = {u"IDENTITY",    u"DEFAULTS", u"GENERATED",
                                                                  u"CONSTRAINTS", u"INDEXES",  u"TRIGGERS"};
  for (size_t i = 0; i < kParts.size(); ++i) DdlAppend(*table, nullptr);
  const auto allSet = [&] {
    for (size_t i = 0; i < kParts.size(); ++i)
      if (table->GetArgumentTokens(static_cast<int32_t>(i)) == nullptr) return false;
    return true;
  };
  // The allSet test ends the loop once every slot is filled, since no part could then be accepted.
  while (!allSet() && (CheckSymbol(u"INCLUDING") || CheckSymbol(u"EXCLUDING"))) {
    const bool including = CheckSymbol(u"INCLUDING");
    NextToken();
    // Only a part whose slot is still empty is accepted.
    size_t part = kParts.size();
    std::u16string open;
    // The loop runs on after a match so that open collects every part still allowed. After
    // INCLUDING DEFAULTS, for example, the message for a wrong word names the other five.
    for (size_t i = 0; i < kParts.size(); ++i) {
      if (table->GetArgumentTokens(static_cast<int32_t>(i)) != nullptr) continue;
      AddExpected(open, kParts[i]);
      if (part == kParts.size() && CheckSymbol(kParts[i])) part = i;
    }
    // Must come before SetArgument, because at this point part is one past the last slot.
    if (part == kParts.size()) ExpectedExpression(open);
    if (including) {
      TCVLTokenTreePtr clause = DdlClause();
      table->SetArgument(static_cast<int32_t>(part), clause.get());
      static_cast<void>(clause.release());
    }
    NextToken();
  }
  return table;
}

// ---- ALTER TABLE ----

void TCVLExprGrammar::ParseTableAlter(TCVLExprToken& Statement, TCVLParseOptions Options) {
  TCVLTokenTreePtr elements = DdlClause();
  const auto atAction = [&] {
    return CheckSymbol(u"ADD") || CheckSymbol(u"ALTER") || CheckSymbol(u"RENAME") || CheckSymbol(u"DROP");
  };
  // The element list may be missing altogether; the statement then carries an empty clause.
  if (atAction()) {
    for (;;) {
      DdlAppend(*elements, ParseAlterElement(Options));
      if (!SkipToken(u',')) break;
      // ParseAlterElement treats any word other than ALTER, RENAME or DROP as ADD and skips it, so
      // the action word has to be verified before each call.
      if (!atAction()) ExpectedExpression(u"ADD, ALTER, RENAME, DROP");
    }
  }
  // These stand for the AS and FROM clauses of CREATE TABLE and keep the elements at the same
  // position in both statements.
  DdlAppend(Statement, nullptr);
  DdlAppend(Statement, nullptr);
  DdlAppend(Statement, std::move(elements));
}

TCVLTokenTreePtr TCVLExprGrammar::ParseAlterElement(TCVLParseOptions Options) {
  TNestingLevel level(*this);
  TCVLTokenOperator action = toADD;
  if (CheckSymbol(u"ALTER")) {
    action = toALTER;
  } else if (CheckSymbol(u"RENAME")) {
    action = toRENAME;
  } else if (CheckSymbol(u"DROP")) {
    action = toDROP;
  }
  TCVLTokenTreePtr element = DdlClause(action);
  // Skips the action word, whichever it was. It relies on the caller having checked that there is
  // one.
  NextToken();
  if (AtTableConstraint()) {
    DdlAppend(*element, ParseAlterConstraint(action, Options));
  } else {
    DdlAppend(*element, ParseAlterColumn(action, Options));
  }
  return element;
}

// ADD reads a whole constraint; the other actions start from CONSTRAINT and a name. DROP needs
// nothing more, so it returns the bare name token.
TCVLTokenTreePtr TCVLExprGrammar::ParseAlterConstraint(TCVLTokenOperator Action, TCVLParseOptions Options) {
  const TCVLParseOptions tableOptions = Options + TCVLParseOptions{poColumnsRequired};
  if (Action == toADD) {
    TCVLTokenTreePtr constraint = ParseConstraint(tableOptions);
    DdlAppend(*constraint, ParseConstraintError());
    DdlAppend(*constraint, ParseConstraintDescription());
    return constraint;
  }
  ErrorIfNotSkipSymbol(u"CONSTRAINT");
  TCVLTokenTreePtr constraint = ParseConstraintName();
  if (Action == toALTER) {
    if (SkipSymbol(u"AS")) {
      ParseConstraintOptions(*constraint, tableOptions);
      DdlAppend(*constraint, ParseConstraintError());
      DdlAppend(*constraint, ParseConstraintDescription());
    } else if (SkipSymbol(u"DESCRIPTION")) {
      constraint->SetTokenOperator(toSETDESC);
      // Pads the name token with empty slots so that the new description lands exactly at index
      // kConstraintNewDescription.
      for (int32_t i = 0; i < kConstraintNewDescription; ++i) DdlAppend(*constraint, nullptr);
      DdlAppend(*constraint, ParseValue(TCVLParseOptions{}));
    } else {
      ExpectedExpression(u"AS, DESCRIPTION");
    }
  } else if (Action == toRENAME) {
    ErrorIfNotSkipSymbol(u"TO");
    DdlAppend(*constraint, ParseConstraintName());
  }
  return constraint;
}

TCVLTokenTreePtr TCVLExprGrammar::ParseAlterColumn(TCVLTokenOperator Action, TCVLParseOptions Options) {
  // COLUMN is optional, so the result is ignored on purpose.
  SkipSymbol(u"COLUMN");
  TCVLTokenTreePtr column = ParseColumnName();
  // The order of the tests matters: AS is consumed only for ALTER, and if it is absent the token
  // is left for the single-change branch below.
  if (Action == toADD || (Action == toALTER && SkipSymbol(u"AS"))) {
    ParseColumnDefinition(*column, Options, true);
    // Two more slots follow the definition: the position after AT, which ADD alone can have, and
    // one that stays empty in both cases.
    DdlAppend(*column, Action == toADD ? DdlOptionalValue(u"AT") : nullptr);
    DdlAppend(*column, nullptr);
  } else if (Action == toALTER) {
    // Exactly one change; the other slots stay empty.
    std::array<TCVLTokenTreePtr, kAlterColumnSlots> slots;
    if (SkipSymbol(u"MOVE")) {
      ErrorIfNotSkipSymbol(u"TO");
      column->SetTokenOperator(toMOVECOLUMN);
      slots[kColumnPosition] = ParseValue(TCVLParseOptions{});
    } else if (SkipSymbol(u"SET")) {
      column->SetTokenOperator(toSETDEFAULT);
      slots[kColumnValue] = ParseColumnDefault(false);
    } else if (SkipSymbol(u"DROP")) {
      ErrorIfNotSkipSymbol(u"DEFAULT");
      // Nothing is stored in the slots for this change; the operator on the column token carries
      // all of it.
      column->SetTokenOperator(toDROPDEFAULT);
    } else if (SkipSymbol(u"DESCRIPTION")) {
      column->SetTokenOperator(toSETDESC);
      slots[kColumnDescription] = ParseValue(TCVLParseOptions{});
    } else if (SkipSymbol(u"RESTART")) {
      ErrorIfNotSkipSymbol(u"WITH");
      column->SetTokenOperator(toRESTARTIDENTITY);
      slots[kColumnRestart] = ParseValue(TCVLParseOptions{});
    } else {
      ExpectedExpression(u"SET, DROP, MOVE, DESCRIPTION, RESTART");
    }
    // All slots are appended in index order, filled or not, so each value is found at its
    // constant. RESTART WITH 100 leaves 100 at kColumnRestart and null elsewhere.
    for (TCVLTokenTreePtr& slot : slots) DdlAppend(*column, std::move(slot));
  } else if (Action == toRENAME) {
    ErrorIfNotSkipSymbol(u"TO");
    // The new name becomes a child of the old one. DROP reaches the return without any branch and
    // yields just the column name.
    DdlAppend(*column, ParseColumnName());
  }
  return column;
}

}  // namespace cvl
