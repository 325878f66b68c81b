// What the lists of a schema that share one name space (tables and views,
// functions and procedures) share: the duplicate and rename checks across
// them and the guard that stops those checks from re-entering.
// Private to config/.
#pragma once

#include <initializer_list>

#include "config/cvlconfigobj.h"

namespace cvl::tablelists {

/// The duplicate checks of the schema's other lists that share the name
/// space of List's members (List itself is skipped). TSchema is the
/// schema interface of the tables.
template <class TSchema>
void CheckSchemaLists(const TCVLConfigObjects& List, const TCVLConfigObject& NewObject,
                      std::initializer_list<TCVLConfigObjects& (TSchema::*)() const> Lists) {
  auto* schema = dynamic_cast<TSchema*>(List.GetParent());
  if (schema == nullptr) return;
  for (const auto list : Lists) {
    TCVLConfigObjects& other = (schema->*list)();
    if (&other != &List) other.CheckForDuplicateObject(NewObject);
  }
}

/// The rename checks of the schema's other lists that share the name space
/// of List's members (List itself is skipped): each list's own check, so
/// that the other list does not send the check on again.
template <class TSchema>
void CheckRenameInSchemaLists(const TCVLConfigObjects& List, const TCVLConfigObject& ObjectToRename,
                              const std::u16string& NewName,
                              std::initializer_list<TCVLConfigObjects& (TSchema::*)() const> Lists) {
  auto* schema = dynamic_cast<TSchema*>(List.GetParent());
  if (schema == nullptr) return;
  for (const auto list : Lists) {
    TCVLConfigObjects& other = (schema->*list)();
    if (&other != &List) other.TCVLConfigObjects::CheckRename(ObjectToRename, NewName);
  }
}

/// Clears a guard flag when the check ends, also by an error.
class TCheckGuard {
 public:
  explicit TCheckGuard(bool& Flag) : FFlag(Flag) { FFlag = true; }
  ~TCheckGuard() { FFlag = false; }
  TCheckGuard(const TCheckGuard&) = delete;
  TCheckGuard& operator=(const TCheckGuard&) = delete;

 private:
  bool& FFlag;
};

}  // namespace cvl::tablelists
