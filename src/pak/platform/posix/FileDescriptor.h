// The owner of a POSIX file descriptor, as THandle (WinApi.h) is of a Windows
// handle: whoever holds it closes it by going, on every way out.
#pragma once

#include <unistd.h>
#include <utility>

namespace olven {

class TFileDescriptor {
public:
    TFileDescriptor() = default;
    // Takes Fd over; a negative one (what the opening calls return on
    // failure) owns nothing.
    explicit TFileDescriptor(int Fd) : FFd(Fd) {}
    ~TFileDescriptor() { Close(); }
    TFileDescriptor(TFileDescriptor&& Other) noexcept : FFd(Other.Release()) {}
    TFileDescriptor& operator=(TFileDescriptor&& Other) noexcept {
        if (this != &Other) {
            Close();
            FFd = Other.Release();
        }
        return *this;
    }
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;

    bool Valid() const { return FFd >= 0; }
    int Get() const { return FFd; }
    // Closes the descriptor now; false, with errno set, when the system
    // reports a failure (the descriptor is gone all the same).
    bool Close() {
        const int Fd = std::exchange(FFd, -1);
        return Fd < 0 || ::close(Fd) == 0;
    }
    // Gives the descriptor up without closing it.
    int Release() { return std::exchange(FFd, -1); }

private:
    int FFd = -1;
};

} // namespace olven
