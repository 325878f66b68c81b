// The optional style sheet of the application, from the styles folder.
#pragma once

#include <filesystem>

namespace cvl::uikit {

/// Applies the Qt style sheet in File to the whole application (a
/// QApplication must exist). A missing or unreadable file, one larger than
/// 1 MiB, empty or not UTF-8 text is ignored and answers false; the
/// application keeps its style. Qt itself ignores a sheet it cannot parse.
bool ApplyStyleSheetFile(const std::filesystem::path& file);

}  // namespace cvl::uikit
