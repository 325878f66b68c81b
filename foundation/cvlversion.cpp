/*
 * Copies the file name in; no file is opened or checked.
 */
#include "foundation/cvlversion.h"

namespace cvl {

TCVLVersionInfo::TCVLVersionInfo(const std::u16string& ModuleFileName) : FFileName(ModuleFileName) {}

}  // namespace cvl
