// The version texts of a program or library file, as an external module's
// registration reads them. No version block is read from the file: only the
// file name is set, every other text is empty.
//
// Immutable after construction; safe to read from any thread.
#pragma once

#include <string>

#include "foundation/cvlcommon.h"

namespace cvl {

/// Version information of one module file.
class TCVLVersionInfo : public TCVLBaseObject {
 public:
  explicit TCVLVersionInfo(const std::u16string& ModuleFileName);

  const std::u16string& GetFileName() const noexcept { return FFileName; }
  const std::u16string& GetFileDescription() const noexcept { return FFileDescription; }
  const std::u16string& GetFileVersion() const noexcept { return FFileVersion; }
  const std::u16string& GetOriginalFilename() const noexcept { return FOriginalFilename; }
  const std::u16string& GetCompanyName() const noexcept { return FCompanyName; }
  const std::u16string& GetProductName() const noexcept { return FProductName; }
  const std::u16string& GetProductVersion() const noexcept { return FProductVersion; }
  const std::u16string& GetInternalName() const noexcept { return FInternalName; }
  const std::u16string& GetLegalCopyright() const noexcept { return FLegalCopyright; }

 private:
  std::u16string FFileName;
  std::u16string FFileDescription;
  std::u16string FFileVersion;
  std::u16string FOriginalFilename;
  std::u16string FCompanyName;
  std::u16string FProductName;
  std::u16string FProductVersion;
  std::u16string FInternalName;
  std::u16string FLegalCopyright;
};

}  // namespace cvl
