// Stopping a long operation from the keyboard or by a termination request.
//
// While a TInterruptGuard lives, SIGINT and SIGTERM (on Windows Ctrl+C, and
// Ctrl+Break or closing the console) no longer end the process: they set a
// flag that extraction and the test of a volume poll, so that they stop
// cleanly, and the program reports it. A second request ends the process
// the system's way.
#pragma once

#include <atomic>
#include <stdexcept>

namespace olven {

// The failure an operation ends with once the flag it polls is set.
class EStopped : public std::runtime_error {
public:
    EStopped();
};

class TInterruptGuard {
public:
    TInterruptGuard();
    ~TInterruptGuard();
    TInterruptGuard(const TInterruptGuard&) = delete;
    TInterruptGuard& operator=(const TInterruptGuard&) = delete;
};

// Set once a request came while a guard was installed.
const std::atomic<bool>& InterruptRequested();

// The exit status of a program stopped by the request: 130 for SIGINT
// (Ctrl+C), 143 for SIGTERM; 0 while none came.
int InterruptStatus();

} // namespace olven
