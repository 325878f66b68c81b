// Casts for hot paths: a remembered dynamic_cast for one that casts the same
// object again and again (a column reference reading its table's value for
// every row), and a cast that tells an object of the target class itself at
// once.
#pragma once

#include <typeinfo>

namespace cvl {

// The result of dynamic_cast<To*> depends only on the object's address and
// its dynamic type, so both are kept with the result: an object freed and
// another made at the same address is cast anew unless it has the same
// type, for which the cast is the same. One owner, one thread.
template <class To>
class TCVLCastCache {
 public:
  template <class From>
  To* Cast(From* Value) {
    if (Value == nullptr) return nullptr;
    const std::type_info* type = &typeid(*Value);
    if (static_cast<const void*>(Value) != FFrom || type != FType) {
      FTo = dynamic_cast<To*>(Value);
      FFrom = Value;
      FType = type;
    }
    return FTo;
  }

 private:
  const void* FFrom = nullptr;
  const std::type_info* FType = nullptr;
  To* FTo = nullptr;
};

/// dynamic_cast<To*>(Value), answered at once when Value's class is To itself
/// (the common case where it is used: a stored table's column copied from a
/// column, an index's own list); another class searches the hierarchy.
template <class To, class From>
To* ClassCast(From* Value) {
  if (Value == nullptr) return nullptr;
  if (typeid(*Value) == typeid(To)) return static_cast<To*>(Value);
  return dynamic_cast<To*>(Value);
}

}  // namespace cvl
