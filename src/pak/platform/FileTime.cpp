/*
 * Subtracts on whichever side of 1970 the time lies, so the unsigned difference never wraps, and
 * keeps Nanoseconds within 0 to 999999900.
 */
#include "FileTime.h"

namespace olven {

namespace {

constexpr std::uint64_t TicksTo1970 = 116444736000000000ULL;

} // namespace

void FileTimeToUnix(std::uint64_t FileTime, std::int64_t& Seconds, std::uint32_t& Nanoseconds) {
    // Signed 128-bit free arithmetic: split around the Unix epoch.
    if (FileTime >= TicksTo1970) {
        const std::uint64_t Ticks = FileTime - TicksTo1970;
        Seconds = static_cast<std::int64_t>(Ticks / 10000000);
        Nanoseconds = static_cast<std::uint32_t>((Ticks % 10000000) * 100);
    } else {
        const std::uint64_t Ticks = TicksTo1970 - FileTime;
        std::uint64_t Whole = Ticks / 10000000;
        std::uint64_t Part = Ticks % 10000000;
        // Rounds the seconds down so that the nanoseconds count forward: one tick before 1970
        // gives Whole 1 and Part 9999999, so -1 s and 999999900 ns.
        if (Part != 0) {
            ++Whole;
            Part = 10000000 - Part;
        }
        Seconds = -static_cast<std::int64_t>(Whole);
        Nanoseconds = static_cast<std::uint32_t>(Part * 100);
    }
}

} // namespace olven
