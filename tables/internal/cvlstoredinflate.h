// Inflating what a table stores compressed: the BLOB values of a
// compressing column, the published-update records of a compressing table
// and the items of a compressed update file. None of these formats records
// the inflated size, and a record carries whole BLOB values, so the most a
// value or record may inflate to is what a memory stream holds; the reader
// passes that limit, and a stream that holds more is refused before the
// target grows past it.
//
// Thread-safety: none; each call works on its caller's streams.
#pragma once

#include <cstdint>

namespace cvl {

class TCVLCompressionManager;
class TCVLMemoryStream;

/// The most bytes a stored BLOB value or published-update record inflates
/// to: the size limit of a memory stream.
inline constexpr int32_t kMaxInflatedSize = 2147483647;

/// Empties Target and, when Packed is not empty, inflates Packed from its
/// start into it; Target ends positioned at 0. More than MaxSize bytes
/// raise 1201 (the compression manager's error) before Target holds more
/// than MaxSize + 1, and leave it empty.
void InflateStored(TCVLCompressionManager& Compression, TCVLMemoryStream& Packed, TCVLMemoryStream& Target,
                   int32_t MaxSize);

}  // namespace cvl
