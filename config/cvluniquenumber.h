// The process-wide counter of unique numbers from which lists form unique
// internal names.
//
// Safe from any thread: the counter is changed only atomically.
#pragma once

#include <cstdint>

namespace cvl {

/// The next value of the process's counter: 1 first, then 2, 3, ...,
/// wrapping from 2,147,483,647 back to 1.
int32_t GetNextUniqueNumber();

}  // namespace cvl
