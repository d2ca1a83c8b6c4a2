// <windows.h> as every unit of ours includes it: without the rarely used
// parts and without the min and max macros. The file layer's members carry
// the plain names that <windows.h> maps onto their A/W forms; those macros
// are dropped, the code calls the W functions by their full names. Also the
// handle owner of the library and the Windows tests.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#undef CreateDirectory
#undef CreateFile
#undef DeleteFile
#undef GetFileAttributes
#undef SetFileAttributes

namespace olven {

// A handle that is closed when it goes out of scope.
class THandle {
public:
    explicit THandle(HANDLE Handle = INVALID_HANDLE_VALUE) : FHandle(Handle) {}
    ~THandle() { Close(); }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    THandle(THandle&& Other) noexcept : FHandle(Other.FHandle) { Other.FHandle = INVALID_HANDLE_VALUE; }
    THandle& operator=(THandle&& Other) noexcept {
        if (this != &Other) {
            Close();
            FHandle = Other.FHandle;
            Other.FHandle = INVALID_HANDLE_VALUE;
        }
        return *this;
    }

    // False for what the opening functions return on failure.
    bool Valid() const { return FHandle != INVALID_HANDLE_VALUE && FHandle != nullptr; }
    HANDLE Get() const { return FHandle; }
    // Closes the handle now; false when the system reports a failure.
    bool Close() {
        HANDLE Handle = FHandle;
        FHandle = INVALID_HANDLE_VALUE;
        return Handle == INVALID_HANDLE_VALUE || Handle == nullptr || ::CloseHandle(Handle) != FALSE;
    }

private:
    HANDLE FHandle;
};

} // namespace olven
