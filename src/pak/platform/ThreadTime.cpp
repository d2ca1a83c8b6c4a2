/*
 * Asks the system for the calling thread's own processor clock, GetThreadTimes on Windows and
 * clock_gettime elsewhere; a failed query yields zero.
 */
#include "ThreadTime.h"

#ifdef _WIN32
#include "WinApi.h"
#else
#include <time.h>
#endif

namespace olven {

std::chrono::nanoseconds ThreadProcessorTime() {
#ifdef _WIN32
    FILETIME Created, Exited, Kernel, User;
    if (!::GetThreadTimes(::GetCurrentThread(), &Created, &Exited, &Kernel, &User))
        return std::chrono::nanoseconds(0);
    const auto Ticks = [](const FILETIME& T) {
        // The high half is widened first, as a 32-bit value cannot be shifted by 32.
        return (static_cast<unsigned long long>(T.dwHighDateTime) << 32) | T.dwLowDateTime;
    };
    // FILETIME counts 100 ns.
    return std::chrono::nanoseconds(static_cast<long long>((Ticks(Kernel) + Ticks(User)) * 100));
#else
    timespec Now{};
    if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Now) != 0)
        return std::chrono::nanoseconds(0);
    // 2 s and 5 ns give 2000000005 ns.
    return std::chrono::seconds(Now.tv_sec) + std::chrono::nanoseconds(Now.tv_nsec);
#endif
}

} // namespace olven
