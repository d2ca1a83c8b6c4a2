// A file system whose target folders show each call to a watcher before
// passing it on, so that a test can stop a run, press a key or count what a
// folder is given at the moment extraction gets to a file. A file made
// exclusively is shown as one created.
#pragma once

#include "ForwardingFileSystem.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace olven::test {

class TWatchedTargets final : public TForwardingFileSystem {
public:
    enum class TCall { CreateFile, FinishDirectory, DeleteFile, IdentityAt };
    using TWatch = std::function<void(TCall Call, const TTargetPath& Path)>;

    explicit TWatchedTargets(TWatch Watch, TFileSystem& Next = NativeFileSystem())
        : TForwardingFileSystem(Next), FWatch(std::move(Watch)) {}

    std::unique_ptr<TTargetFolder> OpenTarget(const std::string& RootPath, const std::string& VolumePath,
                                              TTargetStatus& Status) override {
        std::unique_ptr<TTargetFolder> Inner = Next().OpenTarget(RootPath, VolumePath, Status);
        if (!Inner)
            return nullptr;
        return std::make_unique<TFolder>(FWatch, std::move(Inner));
    }

    // Whether Path ends with Name.
    static bool EndsWith(const TTargetPath& Path, const std::string& Name) {
        return Path.Text.size() >= Name.size() &&
               Path.Text.compare(Path.Text.size() - Name.size(), Name.size(), Name) == 0;
    }

private:
    class TFolder final : public TForwardingTargetFolder {
    public:
        TFolder(TWatch& Watch, std::unique_ptr<TTargetFolder> Inner)
            : TForwardingTargetFolder(std::move(Inner)), FWatch(Watch) {}
        std::unique_ptr<TTargetFile> CreateFile(const TTargetPath& Path, TTargetStatus& Status) override {
            FWatch(TCall::CreateFile, Path);
            return Next().CreateFile(Path, Status);
        }
        std::unique_ptr<TTargetFile> CreateNewFile(const TTargetPath& Path, TTargetStatus& Status,
                                                   std::vector<std::string>* Made) override {
            FWatch(TCall::CreateFile, Path);
            return Next().CreateNewFile(Path, Status, Made);
        }
        void FinishDirectory(const TTargetPath& Path, std::uint32_t Attributes, std::uint64_t CreationTime,
                             std::uint64_t LastAccessTime, std::uint64_t LastWriteTime,
                             TTargetStatus& Status) override {
            FWatch(TCall::FinishDirectory, Path);
            Next().FinishDirectory(Path, Attributes, CreationTime, LastAccessTime, LastWriteTime, Status);
        }
        bool DeleteFile(const TTargetPath& Path, TTargetStatus& Status) override {
            FWatch(TCall::DeleteFile, Path);
            return Next().DeleteFile(Path, Status);
        }
        TFileIdentity IdentityAt(const TTargetPath& Path) override {
            FWatch(TCall::IdentityAt, Path);
            return Next().IdentityAt(Path);
        }

    private:
        TWatch& FWatch;
    };

    TWatch FWatch;
};

} // namespace olven::test
