// The errors of the configuration object: 100 (metadata), 200 (system
// object), 201 (dependency) and 406 (invalid identifier). Each names the
// object by type and name, and its parent when both of the parent's type
// name and name are known.
#include "config/cvlconfigobj.h"

#include "foundation/cvlerror.h"
#include "foundation/cvlstring.h"

namespace cvl {

namespace {

/// " in the <type> <name>" when both are known, else empty.
std::u16string InClause(const std::u16string& TypeName, const std::u16string& Name) {
  if (TypeName.empty() || Name.empty()) return {};
  return FormatString(u" in the %s %s", {TypeName, Name});
}

}  // namespace

std::u16string TCVLConfigObject::ParentClause() const {
  return InClause(GetParentTypeName(), GetParentName());
}

void TCVLConfigObject::ValidateError(const std::u16string& Msg, int32_t Line, int32_t Column) const {
  // A name derived from a reference (a granted role's) may not be found in
  // a damaged body: the message then names the stored one, and the error
  // stays the metadata error.
  std::u16string name;
  try {
    name = GetName();
  } catch (const ECVLException&) {
    name = FName;
  }
  throw ECVLException(100,
                      FormatString(u"There is an error in the metadata for the %s %s%s (%s)",
                                   {GetTypeName(), name, ParentClause(), Msg}),
                      Line, Column);
}

void TCVLConfigObject::SystemObjectError() const {
  throw ECVLException(200, FormatString(u"This operation cannot be performed on the system %s %s%s or any "
                                        u"privileges granted to it",
                                        {GetTypeName(), GetName(), ParentClause()}));
}

void TCVLConfigObject::InvalidNameError(const std::u16string& InvalidName) const {
  throw ECVLException(
      406, FormatString(u"Invalid %s identifier '%s'%s", {GetTypeName(), InvalidName, ParentClause()}));
}

void TCVLConfigObject::DependencyError(const TCVLConfigObject& Dependent,
                                       const std::u16string& OperationName) const {
  throw ECVLException(
      201, FormatString(u"The %s %s%s cannot be %s because it is still referenced by the %s %s%s",
                        {GetTypeName(), GetName(), ParentClause(), OperationName, Dependent.GetTypeName(),
                         Dependent.GetName(), Dependent.ParentClause()}));
}

}  // namespace cvl
