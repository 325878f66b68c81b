// The loading of module libraries: a small interface over the platform's
// dynamic loader, so that a configuration can be given another one (a test
// answers entry points from functions of its own).
//
// The system loader opens a library with every symbol bound at once and
// kept local to it (dlopen with RTLD_NOW | RTLD_LOCAL), looks entry points
// up with dlsym and closes with dlclose; the text of its last failure is the
// loader's own (dlerror) text. A path that names no file fails to load; it
// is never searched for along a library path.
//
// Thread-safety: the system loader may be used from any thread; the text of
// the last failure is the calling thread's.
#pragma once

#include <cstdint>
#include <string>

namespace cvl {

/// Loads, resolves and frees module libraries.
class TCVLModuleLoader {
 public:
  virtual ~TCVLModuleLoader() = default;
  /// The library at Path; 0 when it cannot be loaded.
  virtual uintptr_t LoadLibrary(const std::u16string& Path) = 0;
  /// The address of an exported entry point; null when it is not exported.
  virtual void* GetEntryPoint(uintptr_t Library, const char* Name) = 0;
  /// Closes a library; false when the platform refused.
  virtual bool FreeLibrary(uintptr_t Library) = 0;
  /// The text of the last failure of this loader on the calling thread
  /// (empty when there was none).
  virtual std::u16string GetLastErrorText() const = 0;
};

/// The process's loader over the platform's dynamic loader.
TCVLModuleLoader& SystemModuleLoader();

}  // namespace cvl
