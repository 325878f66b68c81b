// Expression filters: the filter expression's binding and optimization,
// and the evaluation of a condition tree into row bitmaps.
#include <algorithm>

#include "analysis/cvlexprvalidater.h"
#include "config/cvlcolumns.h"
#include "config/cvlconfigroot.h"
#include "config/cvlindexes.h"
#include "config/cvltables.h"
#include "cursors/cvlfilternav.h"
#include "cursors/cvllocalcursor.h"
#include "cursors/cvllocalfilter.h"
#include "evaluator/cvllocaleval.h"
#include "foundation/cvlbitmap.h"
#include "foundation/cvlcollation.h"
#include "foundation/cvlguard.h"
#include "foundation/cvllike.h"
#include "foundation/cvlstring.h"
#include "foundation/cvlwords.h"
#include "local/cvllocalsession.h"
#include "sql/cvlexprops.h"
#include "sql/cvlexprslots.h"
#include "storage/cvlevaluator.h"
#include "tables/cvlindexfile.h"
#include "tables/cvlrowfile.h"
#include "tables/cvlviewmgr.h"
#include "tables/cvlvtablemgr.h"

namespace cvl {

namespace {

bool IsComparison(TCVLTokenOperator Op) noexcept {
  return Op == toEQ || Op == toGE || Op == toGT || Op == toLE || Op == toLT || Op == toNE;
}

bool IsTextSearch(TCVLTokenOperator Op) noexcept {
  return Op == toCONTAINS || Op == toCONTAINSANY || Op == toNOTCONTAINS || Op == toNOTCONTAINSANY;
}

// The column side of a condition the filter answers from an index.
TCVLExprToken* ColumnSide(TCVLExprToken* Token) {
  if (Token->GetTokenType() == ttBINARY) return Token->GetLeftToken();
  if (Token->GetTokenType() == ttEXTBINARY && Token->GetNumArguments() > 0)
    return Token->GetArgumentTokens(kExtBinaryValue);
  return nullptr;
}

// Whether an IN list item is a sub-query: its value is the current row
// of the sub-query's result, not every value the IN compares with.
bool HasQueryItem(const TCVLExprToken* Token) {
  for (int32_t i = kInFirstItem; i < Token->GetNumArguments(); ++i) {
    const TCVLExprToken* item = Token->GetArgumentTokens(i);
    if (item != nullptr && item->GetTokenType() == ttQUERY) return true;
  }
  return false;
}

// Whether a condition of this shape is answered from an index when its
// column side has one. IN over a sub-query is tested row by row (the
// sub-query's result is searched for each row's value).
bool IndexShape(TCVLExprToken* Token) {
  const TCVLTokenOperator op = Token->GetTokenOperator();
  if (Token->GetTokenType() == ttBINARY) return IsComparison(op);
  if (Token->GetTokenType() != ttEXTBINARY) return false;
  switch (op) {
    case toIN:
    case toNOTIN:
      return !HasQueryItem(Token);
    case toBETWEEN:
    case toNOTBETWEEN:
    case toISNULL:
    case toISNOTNULL:
    case toLIKE:
    case toNOTLIKE:
      return true;
    default:
      return IsTextSearch(op);
  }
}

// MIN or MAX of a column of the cursor: its one row comes from the
// column's index.
bool IsMinMax(const TCVLExprToken* Token) {
  const TCVLTokenOperator op = Token->GetTokenOperator();
  if (Token->GetTokenType() != ttFUNCREF || (op != toMIN && op != toMAX) || Token->GetNumArguments() < 1)
    return false;
  const TCVLExprToken* column = Token->GetArgumentTokens(0);
  return column != nullptr && column->GetTokenType() == ttCOLUMNREF;
}

int32_t LocaleOf(int32_t Collation) {
  ClearLocaleFlags(Collation);
  return Collation;
}

// The escape character of a LIKE (its third argument), 0 when none.
char16_t EscapeOf(TCVLExprToken* Token) {
  if (Token->GetNumArguments() < 3) return 0;
  TCVLExprToken* escape = Token->GetArgumentTokens(kLikeEscape);
  if (escape == nullptr || escape->GetValue() == nullptr || escape->GetValue()->GetNull()) return 0;
  const std::u16string text = escape->GetValue()->GetAsString();
  return text.empty() ? 0 : text.front();
}

// Whether a word list can be searched word by word in a text index.
bool WordListOptimizable(const TCVLWordList& Words, int32_t Collation) {
  if (Words.ContainsWildcardWords()) return false;
  return !Words.ContainsEndingWildcardWords() || LocaleOf(Collation) == 0;
}

// The table whose columns a filter of Cursor sees: the outermost view the
// cursor was opened through (a view's live cursor reads the view's base
// table, whose other columns the view does not show), else the cursor's
// table.
TCVLVirtualTable& FilterTable(TCVLLocalCursor& Cursor) {
  const int32_t views = Cursor.GetViewManagerCount();
  if (views > 0) return Cursor.GetViewManager(views - 1)->GetVirtualTable();
  return Cursor.GetTableManager().GetVirtualTable();
}

}  // namespace

// ---- TCVLFilterExpr ---------------------------------------------------------------------------

TCVLFilterExpr::TCVLFilterExpr(TCVLLocalFilter& OwnerFilter)
    : TCVLCatalogExpr(nullptr), FFilter(&OwnerFilter) {
  TCVLVirtualTableManager& table = OwnerFilter.GetCursor().GetTableManager();
  SetCatalog(FilterTable(OwnerFilter.GetCursor()).GetCatalog());
  if (auto* session = dynamic_cast<TCVLLocalSessionManager*>(&table.GetSessionManager()))
    SetEffectiveUser(session->GetCurrentUser());
}

TCVLFilterExpr::~TCVLFilterExpr() {
  DetachTokenInfos();
}

void TCVLFilterExpr::DetachTokenInfos() {
  // A tree shared with a query outlives the filter's information.
  if (GetTokens() != nullptr && !GetOwnsTokens())
    for (const std::unique_ptr<TCVLFilterTokenInfo>& info : FTokenInfos)
      if (info->Token->GetFilterObject() == info.get()) info->Token->SetFilterObject(nullptr);
  FTokenInfos.clear();
}

std::u16string TCVLFilterExpr::GetTypeName() const {
  return u"filter expression";
}

TCVLParseOptions TCVLFilterExpr::GetParseOptions() const {
  return {poAllowSchemaQualifier, poAllowTableQualifier, poAllowContains};
}

TCVLVirtualTable* TCVLFilterExpr::DefaultTable() {
  return &FilterTable(FFilter->GetCursor());
}

std::u16string TCVLFilterExpr::DefaultSchemaName(const TCVLExprToken* /*Token*/) {
  return FilterTable(FFilter->GetCursor()).GetParentName();
}

std::u16string TCVLFilterExpr::DefaultTableName(const TCVLExprToken* /*Token*/) {
  return FilterTable(FFilter->GetCursor()).GetName();
}

std::u16string TCVLFilterExpr::GetRowTableName() {
  return FilterTable(FFilter->GetCursor()).GetName();
}

int32_t TCVLFilterExpr::GetRowSize() {
  return FFilter->GetCursor().GetTableManager().GetRowSize();
}

int32_t TCVLFilterExpr::GetRowCount() {
  return FFilter->GetCursor().GetTableManager().GetRowCount();
}

TCVLCursorColumn* TCVLFilterExpr::RenamedCursorColumn(const TCVLExprToken& Token) const {
  if (Token.GetSourceToken() != nullptr || !Token.GetSourceName().empty()) return nullptr;
  TCVLCursorColumn* shown = FFilter->GetCursor().GetCursorColumns().FindByName(Token.GetName(), false);
  if (shown == nullptr) return nullptr;
  const TCVLColumn* source = shown->GetSourceColumn();
  return source != nullptr && !SameString(source->GetName(), shown->GetName()) ? shown : nullptr;
}

void TCVLFilterExpr::BindReference(TCVLExprToken* Token, TCVLTokenType ReferenceType) {
  TCVLCursorColumn* shown =
      ReferenceType == ttCOLUMNREF && Token != nullptr ? RenamedCursorColumn(*Token) : nullptr;
  if (shown == nullptr) {
    TCVLCatalogExpr::BindReference(Token, ReferenceType);
    return;
  }
  // The cursor's rows hold the column under it at its position (a live
  // result's row is the whole base row, its expressions after it); the
  // origin name tells an index on that column (see ServesComparison).
  TCVLColumn& source = *shown->GetSourceColumn();
  Token->SetOriginName(source.GetName());
  Token->SetPosition(source.GetPosition());
  Token->SetCorrelationDescription(shown->GetDescription());
  source.AssignTypeTo(*Token);
}

bool TCVLFilterExpr::TextIndexExists(TCVLExprToken* Token) {
  if (Token == nullptr || RenamedCursorColumn(*Token) == nullptr)
    return TCVLCatalogExpr::TextIndexExists(Token);
  return FFilter->GetCursor().GetTableManager().GetIndexes().GetTextIndexNumberForToken(*Token) != -1;
}

void TCVLFilterExpr::Validate() {
  ResetCatalog();
  TCVLConfigRoot* config = GetConfigRoot();
  TCVLExprValidater* validater = config != nullptr ? config->GetValidater() : nullptr;
  if (validater == nullptr) return;
  validater->Initialize(*this);
  validater->SetTransformBooleans(true);
  validater->SetRequiredDataType(kTypeBoolean);
  validater->SetRequiredSubType(0);
  TCVLScopeExit unlockOnFailure([&] {
    validater->Initialize(*this);
    validater->Unlock();
  });
  validater->Validate();
  unlockOnFailure.Release();
}

void TCVLFilterExpr::Clear() {
  DetachTokenInfos();
  TCVLCatalogExpr::Clear();
}

TCVLFilterTokenInfo& TCVLFilterExpr::TokenInfo(TCVLExprToken* Token) {
  auto* info = dynamic_cast<TCVLFilterTokenInfo*>(Token->GetFilterObject());
  if (info != nullptr && info->Owner == this) return *info;
  FTokenInfos.push_back(std::make_unique<TCVLFilterTokenInfo>(this));
  FTokenInfos.back()->Token = Token;
  Token->SetFilterObject(FTokenInfos.back().get());
  return *FTokenInfos.back();
}

void TCVLFilterExpr::SetOptimization(TCVLExprToken* Token) {
  auto* filter = dynamic_cast<TCVLExprFilter*>(FFilter);
  if (filter == nullptr) return;
  if (!ContainsColumns(Token)) {
    // Evaluated once: the whole table or nothing, without a scan.
    Token->SetOptimizeType(2);
    Token->SetOptimizeCount(0);
    Token->SetOptimizeCost(0);
    return;
  }
  if (IsMinMax(Token)) {
    // Decided key by key within the rows of the filters before it, so it
    // keeps optimize type 0.
    TCVLIndexes& indexes = filter->GetCursor().GetTableManager().GetIndexes();
    TokenInfo(Token).IndexNumber = indexes.GetIndexNumberForToken(*Token->GetArgumentTokens(0));
    return;
  }
  if (!IndexShape(Token)) return;
  TCVLExprToken* column = ColumnSide(Token);
  if (column == nullptr) return;
  SetTokenOptimization(*filter, Token, column, IsTextSearch(Token->GetTokenOperator()));
}

void TCVLFilterExpr::SetTokenOptimization(TCVLExprFilter& Filter, TCVLExprToken* Token,
                                          TCVLExprToken* ColumnSide, bool TextSearch) {
  TCVLVirtualTableManager& table = Filter.GetCursor().GetTableManager();
  TCVLIndexes& indexes = table.GetIndexes();
  const int32_t number = TextSearch ? indexes.GetTextIndexNumberForToken(*ColumnSide)
                                    : indexes.GetIndexNumberForToken(*ColumnSide);
  TCVLFilterTokenInfo& info = TokenInfo(Token);
  info.IndexNumber = number;
  info.Optimizable = false;
  if (number < 0) return;
  Token->SetOptimizeType(2);
  Token->SetOptimizeNumber(number);
  Token->SetOptimizeName(table.GetVirtualTable().GetName() + u"." + indexes.GetIndex(number)->GetName());
  if (!GetCostOptimization()) return;
  TCVLFilterIndexNavigator& navigator = Filter.GetIndexNavigator(number);
  const TCVLTokenOperator op = Token->GetTokenOperator();
  int32_t count = 0;
  if (op == toLIKE || op == toNOTLIKE) {
    TCVLExprToken* pattern = Token->GetArgumentTokens(kLikePattern);
    Filter.EvaluateValue(pattern);
    if (Token->GetNumArguments() > 2) Filter.EvaluateValue(Token->GetArgumentTokens(kLikeEscape));
    const TCVLValue* value = pattern->GetValue();
    const std::u16string text =
        value == nullptr || value->GetNull() ? std::u16string() : value->GetAsString();
    const char16_t escape = EscapeOf(Token);
    info.Optimizable = LocaleOf(ColumnSide->GetCollation()) == 0 && text.find(u'_') == std::u16string::npos &&
                       (text.find(u'%') == std::u16string::npos || EndsWithWildCard(text, u'%', escape));
    count = info.Optimizable ? navigator.CountOptimized(Token) : navigator.CountUnoptimized(Token);
  } else if (TextSearch) {
    Filter.EvaluateValue(Token->GetArgumentTokens(kContainsWords));
    std::unique_ptr<TCVLWordList> words = Filter.SearchWords(Token, number);
    info.Optimizable = words != nullptr && WordListOptimizable(*words, ColumnSide->GetCollation());
    count = info.Optimizable ? navigator.CountOptimizedContains(Token, *words)
                             : navigator.CountUnoptimized(Token);
  } else if (op == toNOTIN) {
    count = navigator.CountUnoptimized(Token);
  } else {
    for (int32_t i = 1; i < Token->GetNumArguments(); ++i) Filter.EvaluateValue(Token->GetArgumentTokens(i));
    if (Token->GetTokenType() == ttBINARY) Filter.EvaluateValue(Token->GetRightToken());
    count = navigator.CountOptimized(Token);
  }
  Token->SetOptimizeCount(count);
  Token->SetOptimizeCost(table.IndexManager()->GetCostForCount(count));
}

// ---- TCVLExprFilter ---------------------------------------------------------------------------

TCVLExprFilter::TCVLExprFilter(TCVLLocalCursor& OwnerCursor, TCVLEvaluatorContext& ContextToUse)
    : TCVLLocalFilter(OwnerCursor), FEvaluator(&OwnerCursor.GetTableManager().GetEvaluator()) {
  SetExecutionType(kExprExecution);
  FContext = FEvaluator->CreateContext();
  FContext->Assign(ContextToUse);
  FContext->SetCurrentRowValues(nullptr);
  Construct();
}

TCVLExprFilter::~TCVLExprFilter() {
  try {
    UnPrepare();
  } catch (const std::exception&) {
    // A destructor raises nothing; the values go with the tree.
  }
}

void TCVLExprFilter::Construct() {
  FExpr = CreateExpression();
}

std::unique_ptr<TCVLFilterExpr> TCVLExprFilter::CreateExpression() {
  return std::make_unique<TCVLFilterExpr>(*this);
}

void TCVLExprFilter::Prepare(int32_t /*IndexNumber*/) {
  TCVLExprToken* tokens = FExpr->GetTokens();
  if (tokens == FPreparedTokens) return;
  UnPrepare();
  if (tokens == nullptr) return;
  FEvaluator->InitializeRowExpression(tokens);
  FPreparedTokens = tokens;
}

void TCVLExprFilter::UnPrepare() {
  if (FPreparedTokens == nullptr) return;
  TCVLExprToken* tokens = FPreparedTokens;
  FPreparedTokens = nullptr;
  // A tree shared with a query is the query's to release.
  if (FExpr && FExpr->GetTokens() == tokens && FExpr->GetOwnsTokens()) FEvaluator->ResetRowExpression(tokens);
}

void TCVLExprFilter::Optimize() {
  FExpr->Optimize();
  TCVLExprToken* root = FExpr->GetTokens();
  SetOptimizeType(root != nullptr ? root->GetOptimizeType() : 2);
}

void TCVLExprFilter::EvaluateValue(TCVLExprToken* Token) {
  if (Token == nullptr || Token->GetTokenType() == ttROWVALUE) {
    // A row value is its arguments' values.
    if (Token != nullptr)
      for (int32_t i = 0; i < Token->GetNumArguments(); ++i) EvaluateValue(Token->GetArgumentTokens(i));
    return;
  }
  TCVLContainedValue target(GetCursor().GetCharacterSet());
  target.SetRaiseTruncationErrors(false);
  target.SetDataType(Token->GetDataType());
  target.SetSubType(Token->GetSubType());
  target.SetLength(Token->GetLength());
  target.SetScale(Token->GetScale());
  FEvaluator->EvaluateRowExpression(*FContext, GetRowsetNavigator().GetRowValues(), Token, target);
}

bool TCVLExprFilter::EvaluateCondition(TCVLExprToken* Token, TCVLRowValues& RowValues) {
  if (Token == nullptr) return true;
  if (!FConditionValue) {
    FConditionValue = std::make_unique<TCVLContainedValue>(GetCursor().GetCharacterSet());
    FConditionValue->SetDataType(kTypeBoolean);
  }
  // Every evaluation assigns the value (NULL included).
  TCVLContainedValue& target = *FConditionValue;
  TCVLRowValues* row = &RowValues;
  const TCVLColumns& columns = GetCursor().GetColumns();
  if (RowValues.GetCount() < columns.GetCount() ||
      (!RowValues.GetCreateComputedColumns() && columns.GetHasComputedColumns())) {
    // A table row, tested on the columns of a live query result too (a
    // query over a view with expressions), and with the computed columns
    // of the table (a row scan reads the stored values only).
    if (!FCursorRow) FCursorRow = GetCursor().CreateRow(true);
    FCursorRow->GetValues().Assign(RowValues);
    GetCursor().PrepareLiveRow(*FCursorRow);
    row = &FCursorRow->GetValues();
  }
  FEvaluator->EvaluateRowExpression(*FContext, *row, Token, target);
  return !target.GetNull() && target.GetAsBoolean();
}

bool TCVLExprFilter::CheckRow(TCVLRowValues& RowValues) {
  Prepare(-1);
  return EvaluateCondition(FExpr->GetTokens(), RowValues);
}

bool TCVLExprFilter::BuildNonDeletedBitmap(TCVLSparseBitmap& Bitmap, bool WantProgress) {
  TCVLIndexes& indexes = GetCursor().GetTableManager().GetIndexes();
  int32_t number = indexes.GetIndexNumberForType(kIndexTypePrimaryKey);
  if (number < 0 && indexes.GetCount() > 0 && indexes.GetIndex(0)->GetIndexType() != kIndexTypeText)
    number = 0;
  if (number >= 0) return GetIndexNavigator(number).BuildNonDeletedBitmap(Bitmap, WantProgress);
  return GetRowsetNavigator().BuildNonDeletedBitmap(Bitmap, toNONE, WantProgress);
}

std::unique_ptr<TCVLWordList> TCVLExprFilter::SearchWords(TCVLExprToken* Token, int32_t IndexNumber) {
  TCVLExprToken* search =
      Token->GetNumArguments() > kContainsWords ? Token->GetArgumentTokens(kContainsWords) : nullptr;
  if (search == nullptr || search->GetValue() == nullptr || search->GetValue()->GetNull()) return nullptr;
  TCVLIndex& index = *GetCursor().GetTableManager().GetIndexes().GetIndex(IndexNumber);
  return index.BuildWordList(search->GetValue()->GetAsString(), true);
}

bool TCVLExprFilter::Update(TCVLTokenOperator UpperOperator, int32_t /*IndexNumberToUse*/, bool ForceUpdate,
                            bool WantProgress) {
  Prepare(-1);
  TCVLExprToken* root = FExpr->GetTokens();
  TCVLSparseBitmap& bitmap = GetBitmap();
  const int32_t bitCount = bitmap.GetBitCount();
  if (root == nullptr) {
    if (UpperOperator != toAND) BuildNonDeletedBitmap(bitmap, WantProgress);
    return true;
  }
  // The cached bitmaps of the tokens hold only while the table is as it
  // was when they were built.
  const int32_t counter = GetCursor().GetTableManager().GetUpdateCounter();
  if (counter != FUpdateCounter) ForceUpdate = true;
  FUpdateCounter = counter;
  if (UpperOperator != toAND && BuildOneRow(root, bitmap, WantProgress)) {
    bitmap.SetBitCount(bitCount);
    return true;
  }
  if (auto* local = dynamic_cast<TCVLLocalExprEvaluator*>(FEvaluator))
    local->UpdateBitmapValues(root, ForceUpdate);
  else if (ForceUpdate)
    FExpr->ResetBitmaps();
  bool evaluated = false;
  if (UpperOperator == toAND) {
    TCVLSparseBitmap upper(true, false, 0);
    upper.Assign(bitmap);
    if (!Evaluate(root, &upper, WantProgress, evaluated)) return false;
    bitmap.AndBits(*root->GetBitmap());
  } else {
    if (!Evaluate(root, nullptr, WantProgress, evaluated)) return false;
    bitmap.Assign(*root->GetBitmap());
  }
  bitmap.SetBitCount(bitCount);
  return true;
}

// A condition whose one index search gives one row at most (an equality
// on a unique key's whole key, the point query's shape) goes straight into
// the filter's bitmap. The node's own bitmap would hold that row only to
// be copied here at every execution, with the parameters' values compared
// and kept for it: all that a later execution with the same values saves
// is the search. The node keeps no bitmap meanwhile, so a later build
// through it (another shape of optimization) starts anew.
bool TCVLExprFilter::BuildOneRow(TCVLExprToken* Root, TCVLSparseBitmap& Bitmap, bool WantProgress) {
  if (Root->GetTokenType() != ttBINARY || Root->GetTokenOperator() != toEQ || Root->GetOptimizeType() == 0)
    return false;
  TCVLFilterTokenInfo& info = FExpr->TokenInfo(Root);
  if (info.IndexNumber < 0 || !ContainsColumns(Root)) return false;
  TCVLFilterIndexNavigator& navigator = GetIndexNavigator(info.IndexNumber);
  if (!navigator.OneRowEquality(Root)) return false;
  Root->FreeBitmap();
  info.Complete = false;
  EvaluateValue(Root->GetRightToken());
  return navigator.BuildOptimizedBitmap(Bitmap, Root, WantProgress);
}

bool TCVLExprFilter::Evaluate(TCVLExprToken* Token, TCVLSparseBitmap* Upper, bool WantProgress,
                              bool& Evaluated) {
  Evaluated = false;
  const int32_t bitCount = GetBitmap().GetBitCount();
  const bool stale = Token->CheckBitmap();
  TCVLSparseBitmap& bitmap = *Token->GetBitmap();
  TCVLFilterTokenInfo& info = FExpr->TokenInfo(Token);
  // A bitmap computed within an upper one holds only part of the rows.
  if (!stale && Upper == nullptr && info.Complete && bitmap.GetBitCount() == bitCount) return true;
  bitmap.SetBitCount(bitCount);
  info.Complete = false;
  Evaluated = true;
  const bool andOr = Token->GetTokenType() == ttBINARY &&
                     (Token->GetTokenOperator() == toAND || Token->GetTokenOperator() == toOR);
  if (andOr && ContainsColumns(Token)) {
    TCVLExprToken* left = Token->GetLeftToken();
    TCVLExprToken* right = Token->GetRightToken();
    bool leftEvaluated = false;
    bool rightEvaluated = false;
    if (!Evaluate(left, Upper, WantProgress, leftEvaluated)) return false;
    const bool isAnd = Token->GetTokenOperator() == toAND;
    if (!Evaluate(right, isAnd ? left->GetBitmap() : Upper, WantProgress, rightEvaluated)) return false;
    bitmap.Assign(*left->GetBitmap());
    if (isAnd)
      bitmap.AndBits(*right->GetBitmap());
    else
      bitmap.OrBits(*right->GetBitmap());
    bitmap.SetBitCount(bitCount);
  } else if (!EvaluateCondition(Token, bitmap, Upper, WantProgress)) {
    return false;
  }
  info.Complete = Upper == nullptr;
  return true;
}

bool TCVLExprFilter::ScanRows(TCVLExprToken* Token, TCVLSparseBitmap& Bitmap, TCVLSparseBitmap* Upper,
                              bool WantProgress) {
  const int32_t bitCount = Bitmap.GetBitCount();
  if (Upper != nullptr) {
    Bitmap.Assign(*Upper);
    Bitmap.SetBitCount(bitCount);
  }
  return GetRowsetNavigator().BuildUnoptimizedBitmap(Bitmap, Upper != nullptr ? toAND : toNONE, Token, *this,
                                                     WantProgress);
}

bool TCVLExprFilter::EvaluateCondition(TCVLExprToken* Token, TCVLSparseBitmap& Bitmap,
                                       TCVLSparseBitmap* Upper, bool WantProgress) {
  const int32_t bitCount = Bitmap.GetBitCount();
  if (!ContainsColumns(Token)) {
    EvaluateValue(Token);
    const TCVLValue* value = Token->GetValue();
    if (value == nullptr || value->GetNull() || !value->GetAsBoolean()) {
      Bitmap.ClearBits();
      return true;
    }
    if (Upper == nullptr) return BuildNonDeletedBitmap(Bitmap, WantProgress);
    Bitmap.Assign(*Upper);
    Bitmap.SetBitCount(bitCount);
    return true;
  }
  const TCVLFilterTokenInfo& info = FExpr->TokenInfo(Token);
  if (IsMinMax(Token) && info.IndexNumber >= 0) {
    if (Upper == nullptr)
      return GetIndexNavigator(info.IndexNumber).BuildUnoptimizedBitmap(Bitmap, toNONE, Token, WantProgress);
    Bitmap.Assign(*Upper);
    Bitmap.SetBitCount(bitCount);
    return GetIndexNavigator(info.IndexNumber).BuildUnoptimizedBitmap(Bitmap, toAND, Token, WantProgress);
  }
  if (Token->GetOptimizeType() == 0 || info.IndexNumber < 0 || !IndexShape(Token) ||
      TCVLFilterIndexNavigator::MixedCase(ColumnSide(Token)))
    return ScanRows(Token, Bitmap, Upper, WantProgress);
  TCVLFilterIndexNavigator& navigator = GetIndexNavigator(info.IndexNumber);
  const TCVLTokenOperator op = Token->GetTokenOperator();
  if (Token->GetTokenType() == ttBINARY) {
    EvaluateValue(Token->GetRightToken());
    return navigator.BuildOptimizedBitmap(Bitmap, Token, WantProgress);
  }
  for (int32_t i = 1; i < Token->GetNumArguments(); ++i) EvaluateValue(Token->GetArgumentTokens(i));
  switch (op) {
    case toNOTIN:
      return navigator.BuildUnoptimizedBitmap(Bitmap, toNONE, Token, WantProgress);
    case toLIKE:
    case toNOTLIKE: {
      // The index keeps values that differ in trailing blanks alone under
      // one key, where LIKE tells them apart: a pattern the index cannot
      // search is tested on the rows' texts, and a search that is not exact
      // has each row it finds tested (NOT LIKE, whose search leaves such
      // rows out, is tested on every row).
      if (!info.Optimizable) return ScanRows(Token, Bitmap, Upper, WantProgress);
      const bool exact = navigator.LikeSearchExact(Token);
      if (!exact && op == toNOTLIKE) return ScanRows(Token, Bitmap, Upper, WantProgress);
      if (!navigator.BuildOptimizedBitmap(Bitmap, Token, WantProgress)) return false;
      return exact || GetRowsetNavigator().BuildUnoptimizedBitmap(Bitmap, toAND, Token, *this, WantProgress);
    }
    case toCONTAINS:
    case toCONTAINSANY:
    case toNOTCONTAINS:
    case toNOTCONTAINSANY: {
      std::unique_ptr<TCVLWordList> words = SearchWords(Token, info.IndexNumber);
      bool going = true;
      if (words == nullptr || words->GetNumWords() == 0) {
        Bitmap.ClearBits();
      } else {
        TCVLIndex& index = *GetCursor().GetTableManager().GetIndexes().GetIndex(info.IndexNumber);
        const int32_t collation = index.GetColumns().GetIndexColumn(0)->GetCollation();
        going = WordListOptimizable(*words, collation)
                    ? navigator.BuildOptimizedContainsBitmap(Bitmap, Token, *words, WantProgress)
                    : navigator.BuildUnoptimizedContainsBitmap(Bitmap, Token, *words, WantProgress);
      }
      if (going && (op == toNOTCONTAINS || op == toNOTCONTAINSANY)) {
        Bitmap.NotBits();
        TCVLSparseBitmap live(true, false, 0);
        live.SetBitCount(bitCount);
        going = BuildNonDeletedBitmap(live, WantProgress);
        Bitmap.AndBits(live);
      }
      return going;
    }
    default:
      return navigator.BuildOptimizedBitmap(Bitmap, Token, WantProgress);
  }
}

// ---- TCVLQueryFilter --------------------------------------------------------------------------

TCVLQueryFilter::TCVLQueryFilter(TCVLLocalCursor& OwnerCursor, TCVLEvaluatorContext& ContextToUse)
    : TCVLExprFilter(OwnerCursor, ContextToUse) {
  Construct();
}

std::unique_ptr<TCVLFilterExpr> TCVLQueryFilter::CreateExpression() {
  auto expr = std::make_unique<TCVLQueryFilterExpr>(*this);
  FQueryExpr = expr.get();
  return expr;
}

}  // namespace cvl
