// Stored times as the file systems take them.
#pragma once

#include <cstdint>

namespace olven {

// FILETIME (100 ns ticks since 1601-01-01) to Unix seconds and nanoseconds
// (may be negative for times before 1970).
void FileTimeToUnix(std::uint64_t FileTime, std::int64_t& Seconds, std::uint32_t& Nanoseconds);

} // namespace olven
