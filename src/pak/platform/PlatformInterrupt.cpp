#include "Interrupt.h"

#include "Strings.h"

#ifdef _WIN32
#include "WinApi.h"
#else
#include <csignal>
#endif

namespace olven {

namespace {

std::atomic<bool> Requested{false};
std::atomic<int> Status{0};

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the flags are set from a signal handler");

void Request(int ExitStatus) {
    Status.store(ExitStatus);
    Requested.store(true);
}

#ifdef _WIN32
BOOL WINAPI OnConsoleEvent(DWORD Event) {
    static std::atomic<int> Count{0};
    if (Count.fetch_add(1) > 0)
        return FALSE; // the second one ends the process
    Request(Event == CTRL_C_EVENT ? 130 : 143);
    return TRUE;
}
#else
struct sigaction OldInt, OldTerm;

void OnSignal(int Signal) {
    Request(128 + Signal);
}
#endif

} // namespace

EStopped::EStopped() : std::runtime_error(str::Interrupted) {}

TInterruptGuard::TInterruptGuard() {
#ifdef _WIN32
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
    struct sigaction Action {};
    Action.sa_handler = OnSignal;
    sigemptyset(&Action.sa_mask);
    // Calls in progress go on; the handler is the default again after one
    // signal, so that a second one ends the process.
    Action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &Action, &OldInt);
    sigaction(SIGTERM, &Action, &OldTerm);
#endif
}

TInterruptGuard::~TInterruptGuard() {
#ifdef _WIN32
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
#else
    sigaction(SIGINT, &OldInt, nullptr);
    sigaction(SIGTERM, &OldTerm, nullptr);
#endif
}

const std::atomic<bool>& InterruptRequested() {
    return Requested;
}

int InterruptStatus() {
    return Status.load();
}

} // namespace olven
