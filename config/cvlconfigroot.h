// What a configuration or catalog object needs of the root that owns it.
//
// Every object keeps a reference to its root: the root gives identifiers,
// holds the modified flag that decides whether the body is written again,
// the character set and version of the body, and the notification of
// objects that a reload removed. The configuration root and each catalog
// implement this interface; objects never see more of them.
#pragma once

#include <cstdint>

#include "foundation/cvltype.h"

namespace cvl {

class TCVLConfigObject;

/// The services of a configuration or catalog root that its objects call.
class TCVLConfigRoot {
 public:
  virtual ~TCVLConfigRoot() = default;

  /// The character set of the root's body: 0 ANSI, 1 Unicode.
  virtual int32_t GetCharacterSet() const = 0;
  /// The version of the root's body (2.05 for what this engine writes).
  virtual Currency GetVersion() const = 0;
  virtual bool GetModified() const = 0;
  virtual void SetModified(bool Value) = 0;
  /// The next identifier: the counter incremented, wrapping from
  /// 2,147,483,647 back to 1.
  virtual int32_t GetNextID() = 0;
  /// Called with a member that a list's merging load dropped, just before
  /// the list frees it.
  virtual void ObjectRemoved(TCVLConfigObject& Object) = 0;
};

}  // namespace cvl
