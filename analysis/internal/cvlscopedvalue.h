// Sets a variable for the length of a scope and gives its old value back
// when the scope ends, also through an exception.
#pragma once

#include <utility>

namespace cvl::analysis {

/// Holds Variable at Value while it lives.
template <typename T>
class TScopedValue {
 public:
  TScopedValue(T& Variable, T Value) : FVariable(Variable), FSaved(std::move(Variable)) {
    FVariable = std::move(Value);
  }
  ~TScopedValue() { FVariable = std::move(FSaved); }
  TScopedValue(const TScopedValue&) = delete;
  TScopedValue& operator=(const TScopedValue&) = delete;

 private:
  T& FVariable;
  T FSaved;
};

}  // namespace cvl::analysis
