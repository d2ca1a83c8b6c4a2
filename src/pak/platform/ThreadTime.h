// The processor time of the calling thread, for work that has a budget of
// it: a busy machine does not use such a budget up, as it would one of
// wall-clock time.
#pragma once

#include <chrono>

namespace olven {

// User and system time the calling thread has used so far.
std::chrono::nanoseconds ThreadProcessorTime();

} // namespace olven
