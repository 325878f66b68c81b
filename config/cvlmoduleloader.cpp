// The system loader of module libraries over dlopen, dlsym and dlclose.
#include "config/cvlmoduleloader.h"

#include <dlfcn.h>

#include "foundation/cvlenv.h"
#include "foundation/cvlutf.h"

namespace cvl {

namespace {

class TSystemModuleLoader : public TCVLModuleLoader {
 public:
  uintptr_t LoadLibrary(const std::u16string& Path) override {
    // A name without a slash would be searched for along the library path;
    // a module is always the file its path names.
    std::string name = EncodeString(Path);
    if (!name.empty() && name.find('/') == std::string::npos) name = "./" + name;
    void* library = name.empty() ? nullptr : ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    Remember(library == nullptr);
    return reinterpret_cast<uintptr_t>(library);
  }

  void* GetEntryPoint(uintptr_t Library, const char* Name) override {
    if (Library == 0) return nullptr;
    ::dlerror();
    void* entry = ::dlsym(reinterpret_cast<void*>(Library), Name);
    Remember(entry == nullptr);
    return entry;
  }

  bool FreeLibrary(uintptr_t Library) override {
    if (Library == 0) return true;
    const bool freed = ::dlclose(reinterpret_cast<void*>(Library)) == 0;
    Remember(!freed);
    return freed;
  }

  std::u16string GetLastErrorText() const override { return LastError(); }

 private:
  static std::u16string& LastError() {
    thread_local std::u16string text;
    return text;
  }
  /// Keeps the loader's text of a failure (dlerror is read once).
  static void Remember(bool Failed) {
    const char* text = ::dlerror();
    if (Failed) LastError() = text != nullptr ? UTF8ToUTF16(text) : std::u16string();
  }
};

}  // namespace

TCVLModuleLoader& SystemModuleLoader() {
  static TSystemModuleLoader loader;
  return loader;
}

}  // namespace cvl
