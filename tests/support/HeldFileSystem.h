// A file system whose readers of one file wait until the test lets them go:
// work that reads the volume is held where the window shows it busy.
#pragma once

#include "ForwardingFileSystem.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace olven::test {

class THeldFileSystem : public TForwardingFileSystem {
public:
    explicit THeldFileSystem(TFileSystem& Next = NativeFileSystem()) : TForwardingFileSystem(Next) {}
    // From now on, an open of Path waits until Release.
    void Hold(const std::string& Path) {
        std::lock_guard<std::mutex> Lock(FMutex);
        FHeld = Path;
    }
    void Release() {
        {
            std::lock_guard<std::mutex> Lock(FMutex);
            FHeld.clear();
        }
        FReleased.notify_all();
    }
    std::unique_ptr<TReadFile> OpenRead(const std::string& Path, TErrorCode& Error) override {
        {
            std::unique_lock<std::mutex> Lock(FMutex);
            FReleased.wait(Lock, [&] { return Path != FHeld; });
        }
        return Next().OpenRead(Path, Error);
    }

private:
    std::mutex FMutex;
    std::condition_variable FReleased;
    std::string FHeld;
};

} // namespace olven::test
