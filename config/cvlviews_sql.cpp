// Views: CREATE, ALTER and DROP text and the record in the catalog body.
#include "config/cvlviews.h"
#include "config/internal/cvlcatalogaltersql.h"
#include "foundation/cvlliteral.h"
#include "foundation/cvlnumtext.h"
#include "foundation/cvlstream.h"

namespace cvl {

using catalogsql::Quoted;

namespace {

// Load compares this with the raw version of the configuration: 20399 still takes the early read
// of the user version, 20400 no longer does.
constexpr int64_t kVersion204 = 20400;  // the user version follows the privileges

std::u16string QuotedText(const std::u16string& Value) {
  return QuotedString(TCVLConfigObject::TrimCatalogExpression(Value), u'\'');
}

std::u16string VersionText(Currency Value) {
  return DecimalToSQLStr(Value, 2);
}

}  // namespace

// ---- SQL text ----

std::u16string TCVLView::GetSQL(bool IncludeExtensions) {
  // The part that CREATE and ALTER share, without the leading verb. Quoted puts the name in double
  // quotes, and the query is trimmed before it is joined.
  std::u16string sql =
      u"VIEW " + Quoted(GetName()) + u" AS\r\n" + TrimCatalogExpression(FDefinition->GetExpression());
  // AlterSQL asks for the text without extensions, because GetExtensionsAlterSQL then adds just
  // those that changed. GetCreateSQL asks for all of them.
  if (!IncludeExtensions) return sql;
  if (FWithCheck) sql += u"\r\nWITH CHECK OPTION";
  if (!TrimCatalogExpression(GetDescription()).empty())
    sql += u"\r\nDESCRIPTION " + QuotedText(GetDescription());
  // The version is written in every full text, whereas the check option, description and
  // attributes are left out when unset or empty after trimming.
  sql += u"\r\nVERSION " + VersionText(GetUserVersion());
  if (!TrimCatalogExpression(GetAttributes()).empty())
    sql += u"\r\nATTRIBUTES " + QuotedText(GetAttributes());
  return sql;
}

std::u16string TCVLView::GetCreateSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/,
                                      bool /*Restricted*/) {
  return u"CREATE " + GetSQL(true);
}

std::u16string TCVLView::GetDropSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/) {
  return u"DROP VIEW " + Quoted(GetName());
}

// This view holds the old state, NewView the new one, and equal values add nothing. A removed
// value has to be spelled out: a check option switched off gives WITHOUT CHECK OPTION, and a
// description changed from "A" to nothing gives DESCRIPTION with an empty quoted text.
void TCVLView::GetExtensionsAlterSQL(TCVLView& NewView, std::u16string& SQL) {
  if (NewView.FWithCheck != FWithCheck)
    SQL += NewView.FWithCheck ? u"\r\nWITH CHECK OPTION" : u"\r\nWITHOUT CHECK OPTION";
  if (NewView.GetDescription() != GetDescription())
    SQL += u"\r\nDESCRIPTION " + QuotedText(NewView.GetDescription());
  if (NewView.GetUserVersion() != GetUserVersion())
    SQL += u"\r\nVERSION " + VersionText(NewView.GetUserVersion());
  if (NewView.GetAttributes() != GetAttributes())
    SQL += u"\r\nATTRIBUTES " + QuotedText(NewView.GetAttributes());
}

void TCVLView::BuildAlterSQL(TCVLConfigChangeKind Kind, TCVLConfigObject* Target,
                             char16_t StatementTerminator) {
  // GetSQL starts with VIEW, so the head supplies just the verb. The query is part of every ALTER
  // text, even if only the description changed; equal views give an empty text.
  FAlterSQL = catalogsql::AlterSQL(*this, Kind, Target, u"", true, [](const TCVLView&) { return u"ALTER "; });
  auto* newView = dynamic_cast<TCVLView*>(Target);
  if (Kind != TCVLConfigChangeKind::ckAlter || newView == nullptr ||
      newView->FDefinition->GetExpression() == FDefinition->GetExpression())
    return;
  // A new query rebuilds the view's structure: its indexes are made again.
  TCVLIndexes& indexes = newView->GetIndexes();
  // The indexes come from the new view, so the texts describe the state after the change. Hidden
  // ones are left out.
  for (int32_t i = 0; i < indexes.GetCount(); ++i) {
    TCVLIndex* index = indexes.GetIndex(i);
    if (index->GetHidden()) continue;
    // The terminator goes between statements, not after the last. With ";" and two indexes the
    // text is ALTER, ";", CREATE, ";", CREATE; without a preceding text no terminator is written.
    if (!FAlterSQL.empty()) FAlterSQL += std::u16string(1, StatementTerminator) + u"\r\n\r\n";
    FAlterSQL += index->GetCreateSQL(true, false, false);
  }
}

// ---- Record ----

void TCVLView::Save(TCVLMemoryStream& Stream, bool CRCOnly) {
  // CRCOnly affects just the inherited part; the definition and both flags are written in either
  // mode. Load reads by position, so a change of order here must be made there too.
  TCVLVirtualTable::Save(Stream, CRCOnly);
  FDefinition->Save(Stream);
  Stream.WriteBoolean(FWithCheck);
  Stream.WriteBoolean(FUpdateable);
}

void TCVLView::Load(TCVLMemoryStream& Stream) {
  // The inherited part comes first, as Save writes it. In older bodies the user version stands
  // between it and the definition; leaving it unread would make the definition start at the wrong
  // bytes.
  TCVLVirtualTable::Load(Stream);
  // Bodies before 2.04 keep the user version after the lock slot.
  if (GetConfigVersion().Raw() < kVersion204) LoadUserVersion(Stream);
  FDefinition->SetExpression(ReadCheckedString(Stream));
  FWithCheck = ReadCheckedBoolean(Stream);
  FUpdateable = ReadCheckedBoolean(Stream);
}

}  // namespace cvl
