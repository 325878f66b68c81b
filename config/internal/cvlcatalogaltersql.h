// The texts that a table's difference runs for one of its columns,
// constraints, indexes or triggers: the CREATE, ALTER and DROP texts those
// objects prepare in BuildAlterSQL, and the quoting of their names. Private
// to config/.
#pragma once

#include <string>
#include <string_view>

#include "config/cvlconfigobj.h"
#include "foundation/cvlstring.h"

namespace cvl::catalogsql {

/// Name in double quotes, as the SQL texts write object names.
inline std::u16string Quoted(const std::u16string& Name) {
  return QuotedString(Name, u'"');
}

/// The text that turns Object into Target for the change Kind.
/// ckCreate: CreatePrefix and the object's CREATE text; ckDrop: its DROP
/// text (both with WithDependents for the dependent objects); ckAlter: for a
/// Target of the same type that differs, AlterHead(target), the target's
/// definition and the object's alteration of the extensions. Empty otherwise.
/// TObject has GetCreateSQL, GetDropSQL, Compare, GetSQL(bool) and
/// GetExtensionsAlterSQL.
template <class TObject, class TAlterHead>
std::u16string AlterSQL(TObject& Object, TCVLConfigChangeKind Kind, TCVLConfigObject* Target,
                        std::u16string_view CreatePrefix, bool WithDependents, TAlterHead AlterHead) {
  switch (Kind) {
    case TCVLConfigChangeKind::ckCreate:
      return std::u16string(CreatePrefix) + Object.GetCreateSQL(WithDependents, false, false);
    case TCVLConfigChangeKind::ckAlter: {
      auto* target = dynamic_cast<TObject*>(Target);
      if (target == nullptr || Object.Compare(*target, false)) return {};
      std::u16string sql = AlterHead(*target) + target->GetSQL(false);
      Object.GetExtensionsAlterSQL(*target, sql);
      return sql;
    }
    case TCVLConfigChangeKind::ckDrop:
      return Object.GetDropSQL(WithDependents, false);
  }
  return {};
}

}  // namespace cvl::catalogsql
