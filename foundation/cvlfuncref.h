// TCVLFunctionRef: a callable passed down a call without being owned.
//
// A parameter of this type takes any callable (a lambda, a function) and
// calls it; unlike std::function it copies nothing and allocates nothing,
// so a frame that wraps every row operation in a callback costs no more
// than the call. The callable must outlive the reference: take it as a
// parameter and call it during the call, never keep it.
//
// Thread-safety: as the referred callable.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace cvl {

template <typename TSignature>
class TCVLFunctionRef;

template <typename R, typename... TArgs>
class TCVLFunctionRef<R(TArgs...)> {
 public:
  template <typename F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, TCVLFunctionRef> && std::is_invocable_r_v<R, F&, TArgs...>)
      // NOLINTNEXTLINE(google-explicit-constructor): a callable converts where a reference is asked for
      TCVLFunctionRef(F&& Callable)
  noexcept
      : FCallable(const_cast<void*>(static_cast<const void*>(std::addressof(Callable)))),
        FCall([](void* Target, TArgs... Args) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(Target))(std::forward<TArgs>(Args)...);
        }) {}

  R operator()(TArgs... Args) const { return FCall(FCallable, std::forward<TArgs>(Args)...); }

 private:
  void* FCallable;
  R (*FCall)(void*, TArgs...);
};

}  // namespace cvl
