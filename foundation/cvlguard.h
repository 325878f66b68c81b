// Scoped brackets: what a scope began is ended on every path out of it.
//
// TCVLScopeExit runs any undo when the scope ends; the named guards bracket
// the engine's own pairs (a read or update bracket of a configuration or
// catalog manager, an object or row lock, a progress bracket, a current user
// pushed on a session). The named guards are templates over the bracketed
// object, so that this lowest layer needs none of the classes they bracket.
//
// The order of errors: the first error wins. On a normal exit an error of
// the undo goes on to the caller (the body succeeded, so it is the first);
// while an error leaves the scope, an error of the undo is dropped and the
// body's error goes on. A guard never terminates the process through an
// undo that fails during unwinding. Nested guards undo in reverse order of
// their construction, and when one undo fails on a normal exit the guards
// outside it still undo (their own errors dropped).
//
// End runs the undo at once, where the bracket must close before the code
// after it; Release drops the undo (the bracket was closed another way).
//
// Thread-safety: a guard belongs to the scope, and so the thread, that made
// it.
#pragma once

#include <cstdint>
#include <exception>
#include <type_traits>
#include <utility>

namespace cvl {

namespace guard_detail {

/// Runs Undo; Uncaught is the count of errors in flight when the guard was
/// made. More of them now means an error is leaving the guard's scope, and
/// then Undo's own error is dropped.
template <typename F>
void RunUndo(F& Undo, int Uncaught) {
  if (std::uncaught_exceptions() > Uncaught) {
    try {
      Undo();
    } catch (...) {  // NOLINT(bugprone-empty-catch): the error leaving the scope came first
    }
    return;
  }
  Undo();
}

/// The common part of every guard: armed from construction until the undo
/// ran (End, or the scope's end) or was dropped (Release).
class TCVLGuardState {
 public:
  TCVLGuardState(const TCVLGuardState&) = delete;
  TCVLGuardState& operator=(const TCVLGuardState&) = delete;

  bool GetActive() const noexcept { return FActive; }

 protected:
  TCVLGuardState() noexcept = default;
  ~TCVLGuardState() = default;

  /// Disarms, then runs Undo: an undo that fails is not tried again.
  template <typename F>
  void Finish(F&& Undo) {
    if (!FActive) return;
    FActive = false;
    RunUndo(Undo, FUncaught);
  }
  void Disarm() noexcept { FActive = false; }

 private:
  int FUncaught = std::uncaught_exceptions();
  bool FActive = true;
};

}  // namespace guard_detail

/// Runs Undo while an error leaves the scope: an error of Undo is dropped
/// (the one leaving came first). For a catch block that closes a bracket
/// before it raises again.
template <typename U>
void UndoDroppingErrors(U&& Undo) noexcept {
  try {
    Undo();
  } catch (...) {  // NOLINT(bugprone-empty-catch): the error leaving the scope came first
  }
}

/// Runs Body, then Undo on every path out of it, and answers Body's answer:
/// what a TCVLScopeExit made just before Body does, by the same order of
/// errors (after a Body that failed, an error of Undo is dropped and
/// Body's goes on; after one that succeeded, Undo's goes to the caller).
/// The error path is told by where it is taken, not by asking for the
/// errors in flight at both ends, which a guard does (a lookup of the
/// thread's exception state each time): for brackets run very often.
template <typename B, typename U>
decltype(auto) RunThenUndo(B&& Body, U&& Undo) {
  if constexpr (std::is_void_v<std::invoke_result_t<B&>>) {
    try {
      Body();
    } catch (...) {
      UndoDroppingErrors(Undo);
      throw;
    }
    Undo();
  } else {
    auto result = [&] {
      try {
        return Body();
      } catch (...) {
        UndoDroppingErrors(Undo);
        throw;
      }
    }();
    Undo();
    return result;
  }
}

/// Runs Undo when the scope ends.
template <typename F>
class [[nodiscard]] TCVLScopeExit : public guard_detail::TCVLGuardState {
 public:
  explicit TCVLScopeExit(F Undo) noexcept(std::is_nothrow_move_constructible_v<F>) : FUndo(std::move(Undo)) {}
  ~TCVLScopeExit() noexcept(false) { Finish(FUndo); }

  /// Runs the undo now.
  void End() { Finish(FUndo); }
  /// The undo will not run.
  void Release() noexcept { Disarm(); }

 private:
  F FUndo;
};

/// A read bracket: BeginRead now, EndRead when the scope ends.
template <typename T>
class [[nodiscard]] TCVLReadGuard : public guard_detail::TCVLGuardState {
 public:
  explicit TCVLReadGuard(T& Object) : FObject(Object) { FObject.BeginRead(); }
  ~TCVLReadGuard() noexcept(false) { End(); }

  void End() {
    Finish([this] { FObject.EndRead(); });
  }

 private:
  T& FObject;
};

/// An update bracket: BeginUpdate now; End closes it with EndUpdate, and a
/// scope left without End (or through a failed EndUpdate, which leaves the
/// bracket open) cancels it with CancelUpdate.
template <typename T>
class [[nodiscard]] TCVLUpdateGuard : public guard_detail::TCVLGuardState {
 public:
  explicit TCVLUpdateGuard(T& Object) : FObject(Object) { FObject.BeginUpdate(); }
  ~TCVLUpdateGuard() noexcept(false) { Cancel(); }

  void End() {
    if (!GetActive()) return;
    FObject.EndUpdate();
    Disarm();
  }
  void Cancel() {
    Finish([this] { FObject.CancelUpdate(); });
  }

 private:
  T& FObject;
};

/// An object lock: LockObject(Type) now; UnlockObject(Type) when the scope
/// ends, only when LockObject answered that it took the lock.
template <typename T, typename L>
class [[nodiscard]] TCVLLockGuard : public guard_detail::TCVLGuardState {
 public:
  TCVLLockGuard(T& Object, L Type) : FObject(Object), FType(Type) {
    if (!FObject.LockObject(FType)) Disarm();
  }
  ~TCVLLockGuard() noexcept(false) { End(); }

  void End() {
    Finish([this] { FObject.UnlockObject(FType); });
  }
  /// Whether the guard holds a lock to give back.
  bool GetLocked() const noexcept { return GetActive(); }
  /// The lock stays held: giving it back is the caller's.
  void Release() noexcept { Disarm(); }

 private:
  T& FObject;
  L FType;
};

/// A row lock already taken: UnlockRow(Row) when the scope ends.
template <typename T>
class [[nodiscard]] TCVLRowLockGuard : public guard_detail::TCVLGuardState {
 public:
  TCVLRowLockGuard(T& Object, int32_t Row) noexcept : FObject(Object), FRow(Row) {}
  ~TCVLRowLockGuard() noexcept(false) { End(); }

  void End() {
    Finish([this] { FObject.UnlockRow(FRow); });
  }
  void Release() noexcept { Disarm(); }

 private:
  T& FObject;
  int32_t FRow;
};

/// A progress bracket: StartProgress now, EndProgress when the scope ends.
template <typename T>
class [[nodiscard]] TCVLProgressGuard : public guard_detail::TCVLGuardState {
 public:
  explicit TCVLProgressGuard(T& Object) : FObject(Object) { FObject.StartProgress(); }
  ~TCVLProgressGuard() noexcept(false) { End(); }

  void End() {
    Finish([this] { FObject.EndProgress(); });
  }

 private:
  T& FObject;
};

/// A session's current user switched: PushCurrentUser now (the current user
/// may then be set), PopCurrentUser when the scope ends.
template <typename T>
class [[nodiscard]] TCVLCurrentUserGuard : public guard_detail::TCVLGuardState {
 public:
  explicit TCVLCurrentUserGuard(T& Session) : FSession(Session) { FSession.PushCurrentUser(); }
  ~TCVLCurrentUserGuard() noexcept(false) { End(); }

  void End() {
    Finish([this] { FSession.PopCurrentUser(); });
  }

 private:
  T& FSession;
};

}  // namespace cvl
