// The engine's common objects: the root class of every engine class, the
// handle-carrying base, freeing through a cleared variable, the abort
// exception's raiser, and the process's pseudo-random generator.
//
// The other topics of the common unit have headers of their own: byte arrays
// and CRC-32 (cvlbytes.h), bitmaps (cvlbitmap.h), threads and locks
// (cvlthread.h), streams (cvlstream.h), object lists and caches
// (cvlobjlist.h) and the handle registry (cvlhandles.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace cvl {

/// Root of every engine class. Not copyable: engine objects have identity.
class TCVLBaseObject {
 public:
  TCVLBaseObject() = default;
  TCVLBaseObject(const TCVLBaseObject&) = delete;
  TCVLBaseObject& operator=(const TCVLBaseObject&) = delete;
  virtual ~TCVLBaseObject() = default;
};

/// An engine object that a handle registry can find again by number.
/// Handle 0 means the object is in no registry.
class TCVLHandleObject : public TCVLBaseObject {
 public:
  int32_t GetHandle() const noexcept { return FHandle; }
  void SetHandle(int32_t value) noexcept { FHandle = value; }

 private:
  int32_t FHandle = 0;
};

/// Clears the variable, then frees the object it held (nothing for null), so
/// code reached from the destructor never sees the dying object through it.
template <typename T>
inline void FreeAndNil(std::unique_ptr<T>& object) noexcept {
  std::unique_ptr<T> dying(object.release());
}

/// The same for a variable that may hold null; kept as a separate name.
template <typename T>
inline void FreeAndNilObject(std::unique_ptr<T>& object) noexcept {
  if (object) FreeAndNil(object);
}

/// Raises ECVLAbortException with the message msg (no code prefix).
[[noreturn]] void RaiseAbortException(const std::u16string& msg);

/// A pseudo-random number from 0 to range − 1 (0 when range is 0), from the
/// process's generator, which is seeded from the clock once at start-up.
/// Safe from any thread.
uint32_t Random(uint32_t range);

/// A pseudo-random number in [0, 1) from the same generator.
double RandomFloat();

/// Sets a Boolean for the life of the guard and clears it afterwards, also
/// when an operation raises.
class TCVLFlagGuard {
 public:
  explicit TCVLFlagGuard(bool& Flag) : FFlag(Flag) { FFlag = true; }
  ~TCVLFlagGuard() { FFlag = false; }
  TCVLFlagGuard(const TCVLFlagGuard&) = delete;
  TCVLFlagGuard& operator=(const TCVLFlagGuard&) = delete;

 private:
  bool& FFlag;
};

}  // namespace cvl
