// Path and file-name routines of the file managers.
//
// The engine builds and takes apart every file and folder name itself, with
// "/" as the only separator. A folder path as the engine keeps it ends in "/"
// (IncludeTrailingBackslash); a file name is a folder path plus a name. An
// extension is written with its leading dot («.CVLTbl») and belongs to the
// last name of the path only: a "." in a folder name is never the start of an
// extension. Extensions compare without regard to case. Beside them: the
// orderings with which a file manager keeps its open files sorted by name and
// a file its byte-range locks sorted by offset, and the two statistics
// formulas of the file managers' I/O figures.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/cvltype.h"

namespace cvl {

// ---- Orderings ----------------------------------------------------------------

/// -1, 0 or 1 as a lock's BeginOffset is below, at or above Offset.
int32_t CompareLocks(int64_t BeginOffset, int64_t Offset) noexcept;
/// -1, 0 or 1: a file's FileName against FileName, case-insensitive
/// (CompareString).
int32_t CompareFileNames(std::u16string_view AFileName, std::u16string_view FileName) noexcept;
/// The same, case-sensitive (CompareStringSensitive).
int32_t CompareFileNamesSensitive(std::u16string_view AFileName, std::u16string_view FileName) noexcept;

// ---- Paths and names ------------------------------------------------------------

/// False only for a path that begins with "/".
bool IsRelativePath(std::u16string_view Path);
/// The text before the last "/", without it; the whole FileName without "/".
std::u16string ExtractFilePath(std::u16string_view FileName);
/// The text after the last "/"; the whole FileName without "/".
std::u16string ExtractFileName(std::u16string_view FileName);
/// From the last "." of the last name to the end, the "." included; empty when
/// the last name has no ".".
std::u16string ExtractFileExt(std::u16string_view FileName);
/// FileName without its extension, the folder part kept; the extension is
/// taken off only when Extension is empty or equals it (ignoring case).
std::u16string ExtractFileRoot(std::u16string_view FileName, std::u16string_view Extension);
/// FileName with its extension replaced by Extension. A name in a path
/// without any "." comes back unchanged; a name without an extension whose
/// folders contain a "." gets Extension appended.
std::u16string ChangeFileExt(std::u16string_view FileName, std::u16string_view Extension);
/// The trimmed FileName with its extension changed to NewExtension when it is
/// OldExtension (ignoring case; OldExtension not empty), else with
/// NewExtension appended.
std::u16string EnsureFileExt(std::u16string_view FileName, std::u16string_view OldExtension,
                             std::u16string_view NewExtension);
/// The trimmed Path ending in "/"; empty for an empty or all-blank Path.
std::u16string IncludeTrailingBackslash(std::u16string_view Path);
/// The trimmed Path without its final "/".
std::u16string ExcludeTrailingBackslash(std::u16string_view Path);

// ---- Names that become file names -------------------------------------------------

/// The error code of a name that cannot stand as a file name.
inline constexpr int32_t kInvalidFileNameError = 409;
/// Whether Name can stand as one name inside a folder: not empty, not "."
/// or "..", and without "/" or NUL. Names that come from settings, SQL or
/// peers (configuration, catalog, table, store, backup and update file
/// names) pass this before they become part of a path, so that a joined
/// path never leaves its folder.
bool IsSafeFileNamePart(std::u16string_view Name) noexcept;
/// Raises 409 "The name %s cannot be used as a file name" unless
/// IsSafeFileNamePart.
void CheckSafeFileNamePart(std::u16string_view Name);
/// Folder (with a trailing "/" added) followed by Name, after
/// CheckSafeFileNamePart: the one way such a name is joined to its folder.
/// An empty Folder gives Name alone.
std::u16string SafeJoinFileName(std::u16string_view Folder, std::u16string_view Name);

// ---- Statistics ------------------------------------------------------------------

/// Hits / (Hits + Misses) to 4 places (a tie to even), then rounded to 2
/// places; 0 when Hits + Misses <= 0.
Currency CalculateHitRatio(int64_t Hits, int64_t Misses);
/// Total / Count the same way; 0 when Count <= 0.
Currency CalculateAverage(int64_t Count, int64_t Total);

}  // namespace cvl
