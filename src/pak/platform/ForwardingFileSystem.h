// A file system that passes every call on to another one. File systems that
// change a few operations (fault injection, a volume held in memory) derive
// from it and override only those.
#pragma once

#include "Platform.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace olven {

// A target folder that passes every call on to another one; a wrapper that
// changes how files are created derives from it and overrides CreateFile and
// CreateNewFile (a file written in order is made exclusively first).
// It offers no other view of its root unless it says how to wrap one
// (OpenAnother, with CreateNewFile): a view taken from the folder below
// would create files past the wrapper's own CreateFile, so by default
// everything is written in order, through it.
class TForwardingTargetFolder : public TTargetFolder {
public:
    explicit TForwardingTargetFolder(std::unique_ptr<TTargetFolder> Next) : FNext(std::move(Next)) {}

    std::unique_ptr<TTargetFile> CreateFile(const TTargetPath& Path, TTargetStatus& Status) override {
        return FNext->CreateFile(Path, Status);
    }
    void FinishDirectory(const TTargetPath& Path, std::uint32_t Attributes, std::uint64_t CreationTime,
                         std::uint64_t LastAccessTime, std::uint64_t LastWriteTime,
                         TTargetStatus& Status) override {
        FNext->FinishDirectory(Path, Attributes, CreationTime, LastAccessTime, LastWriteTime, Status);
    }
    bool DeleteFile(const TTargetPath& Path, TTargetStatus& Status) override {
        return FNext->DeleteFile(Path, Status);
    }
    // Asked for only once OpenAnother gave views of the root.
    bool MakeRoot(std::vector<std::string>& Made) override { return FNext->MakeRoot(Made); }
    void RemoveRoot(const std::vector<std::string>& Made) override { FNext->RemoveRoot(Made); }
    std::unique_ptr<TTargetFile> CreateNewFile(const TTargetPath& Path, TTargetStatus& Status,
                                               std::vector<std::string>* Made) override {
        return FNext->CreateNewFile(Path, Status, Made);
    }
    TFileIdentity IdentityAt(const TTargetPath& Path) override { return FNext->IdentityAt(Path); }
    bool RemoveCreatedFile(const std::string& Path, const TFileIdentity& Identity) override {
        return FNext->RemoveCreatedFile(Path, Identity);
    }
    bool RemoveEmptyDirectory(const std::string& Path) override { return FNext->RemoveEmptyDirectory(Path); }

protected:
    // The folder every call goes to.
    TTargetFolder& Next() const { return *FNext; }

private:
    std::unique_ptr<TTargetFolder> FNext;
};

class TForwardingFileSystem : public TFileSystem {
public:
    explicit TForwardingFileSystem(TFileSystem& Next) : FNext(Next) {}

    std::unique_ptr<TReadFile> OpenRead(const std::string& Path, TErrorCode& Error) override {
        return FNext.OpenRead(Path, Error);
    }
    std::unique_ptr<TWriteFile> CreateWrite(const std::string& Path, TErrorCode& Error) override {
        return FNext.CreateWrite(Path, Error);
    }
    bool DirectoryExists(const std::string& Path) override { return FNext.DirectoryExists(Path); }
    bool FileExists(const std::string& Path) override { return FNext.FileExists(Path); }
    bool MakeSureDirectoryPathExists(const std::string& Path) override {
        return FNext.MakeSureDirectoryPathExists(Path);
    }
    bool CreateDirectory(const std::string& Path) override { return FNext.CreateDirectory(Path); }
    bool GetFileAttributes(const std::string& Path, std::uint32_t& Attributes) override {
        return FNext.GetFileAttributes(Path, Attributes);
    }
    bool SetFileAttributes(const std::string& Path, std::uint32_t Attributes) override {
        return FNext.SetFileAttributes(Path, Attributes);
    }
    bool DeleteFile(const std::string& Path) override { return FNext.DeleteFile(Path); }
    bool SetFileTimes(const std::string& Path, bool Directory, std::uint64_t CreationTime,
                      std::uint64_t LastAccessTime, std::uint64_t LastWriteTime) override {
        return FNext.SetFileTimes(Path, Directory, CreationTime, LastAccessTime, LastWriteTime);
    }
    std::unique_ptr<TTargetFolder> OpenTarget(const std::string& RootPath, const std::string& VolumePath,
                                              TTargetStatus& Status) override {
        return FNext.OpenTarget(RootPath, VolumePath, Status);
    }
    std::string FullPath(const std::string& Path) override { return FNext.FullPath(Path); }
    std::string ErrorText(TErrorCode Error) override { return FNext.ErrorText(Error); }
    bool FoldsCase() const override { return FNext.FoldsCase(); }

protected:
    // The file system every call goes to.
    TFileSystem& Next() const { return FNext; }

private:
    TFileSystem& FNext;
};

} // namespace olven
