// A file system for tests: the machine's own, with faults injected on
// request and a count of the files it has open.
#pragma once

#include "ForwardingFileSystem.h"

#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <string>

namespace olven::test {

class TFaultFileSystem final : public TForwardingFileSystem {
public:
    TFaultFileSystem() : TForwardingFileSystem(NativeFileSystem()) {}

    // Faults, all off by default.
    TErrorCode FailOpenRead = 0;       // OpenRead fails with this code
    int FailOpenReadFrom = 1;          // ... from this call on (1 is the first)
    TErrorCode FailCreate = 0;         // creating a target file fails with this code
    std::int64_t ReadFailsAfter = -1;  // a read that would pass this many bytes fails
    std::int64_t WriteFailsAfter = -1; // a write that would pass this many bytes fails
    std::int64_t WriteShortAfter = -1; // ... or is taken only in part (disk full)
    bool FailClose = false;            // closing a written file reports a failure
    TErrorCode FailDelete = 0;         // deleting a target file is refused with this code
    std::string OnlyTarget;            // when set, create and write faults hit only this path
    bool Folds = false;                // names that differ in ASCII case name one file
    // Called with the path (root path joined with the relative one) once a
    // target file is created, and before each write to it.
    std::function<void(const std::string&Path)> OnCreated, OnWrite;

    bool FoldsCase() const override { return Folds; }

    int OpenFiles() const { return FOpen; }
    int ReadOpens() const { return FReadOpens; }

    std::unique_ptr<TReadFile> OpenRead(const std::string& Path, TErrorCode& Error) override {
        ++FReadOpens;
        if (FailOpenRead != 0 && FReadOpens >= FailOpenReadFrom) {
            Error = FailOpenRead;
            return nullptr;
        }
        auto File = Next().OpenRead(Path, Error);
        if (!File)
            return nullptr;
        return std::make_unique<TReadFault>(*this, std::move(File));
    }

    std::unique_ptr<TTargetFolder> OpenTarget(const std::string& RootPath, const std::string& VolumePath,
                                              TTargetStatus& Status) override {
        auto Folder = Next().OpenTarget(RootPath, VolumePath, Status);
        if (!Folder)
            return nullptr;
        std::string Prefix = RootPath;
        if (!Prefix.empty() && Prefix.back() != '/')
            Prefix += '/';
        return std::make_unique<TFolderFault>(*this, std::move(Folder), Prefix);
    }

private:
    // Create and write faults on the files of a target folder; OnlyTarget
    // is compared with the root path joined with the relative path.
    class TFolderFault final : public TForwardingTargetFolder {
    public:
        TFolderFault(TFaultFileSystem& Owner, std::unique_ptr<TTargetFolder> Folder, std::string Prefix)
            : TForwardingTargetFolder(std::move(Folder)), FOwner(Owner), FPrefix(std::move(Prefix)) {}
        std::unique_ptr<TTargetFile> CreateFile(const TTargetPath& Path, TTargetStatus& Status) override {
            const bool Faulty =
                FOwner.OnlyTarget.empty() || FOwner.OnlyTarget == FPrefix + std::string(Path.Text);
            if (FOwner.FailCreate != 0 && Faulty) {
                Status = {TTargetFault::System, FOwner.FailCreate, {}};
                return nullptr;
            }
            auto File = Next().CreateFile(Path, Status);
            if (!File)
                return nullptr;
            if (FOwner.OnCreated)
                FOwner.OnCreated(FPrefix + std::string(Path.Text));
            return std::make_unique<TWriteFault>(FOwner, std::move(File), Faulty,
                                                 FPrefix + std::string(Path.Text));
        }

        bool DeleteFile(const TTargetPath& Path, TTargetStatus& Status) override {
            if (FOwner.FailDelete == 0)
                return Next().DeleteFile(Path, Status);
            Status = {TTargetFault::System, FOwner.FailDelete, {}};
            return true;
        }
        // The files written ahead meet the same faults.
        std::unique_ptr<TTargetFile> CreateNewFile(const TTargetPath& Target, TTargetStatus& Status,
                                                   std::vector<std::string>* Made) override {
            const std::string Path(Target.Text);
            const bool Faulty = FOwner.OnlyTarget.empty() || FOwner.OnlyTarget == FPrefix + Path;
            if (FOwner.FailCreate != 0 && Faulty) {
                Status = {TTargetFault::System, FOwner.FailCreate, {}};
                return nullptr;
            }
            auto File = Next().CreateNewFile(Target, Status, Made);
            if (!File)
                return nullptr;
            if (FOwner.OnCreated)
                FOwner.OnCreated(FPrefix + Path);
            return std::make_unique<TWriteFault>(FOwner, std::move(File), Faulty, FPrefix + Path);
        }
        std::unique_ptr<TTargetFolder> OpenAnother() override {
            auto Folder = Next().OpenAnother();
            if (!Folder)
                return nullptr;
            return std::make_unique<TFolderFault>(FOwner, std::move(Folder), FPrefix);
        }

    private:
        TFaultFileSystem& FOwner;
        std::string FPrefix;
    };

    class TReadFault final : public TReadFile {
    public:
        TReadFault(TFaultFileSystem& Owner, std::unique_ptr<TReadFile> File)
            : FOwner(Owner), FFile(std::move(File)) {
            ++FOwner.FOpen;
        }
        ~TReadFault() override { --FOwner.FOpen; }
        bool Read(void* Buffer, std::uint32_t Count, std::uint32_t& Delivered) override {
            if (FOwner.ReadFailsAfter >= 0 && FRead + Count > FOwner.ReadFailsAfter) {
                Delivered = 0;
                FError = EIO;
                return false;
            }
            const bool Ok = FFile->Read(Buffer, Count, Delivered);
            FRead += Delivered;
            return Ok;
        }
        bool Seek(std::int64_t Position) override { return FFile->Seek(Position); }
        std::int64_t Size() override { return FFile->Size(); }
        TErrorCode LastError() const override { return FError != 0 ? FError : FFile->LastError(); }

    private:
        TFaultFileSystem& FOwner;
        std::unique_ptr<TReadFile> FFile;
        std::int64_t FRead = 0;
        TErrorCode FError = 0;
    };

    class TWriteFault final : public TTargetFile {
    public:
        TWriteFault(TFaultFileSystem& Owner, std::unique_ptr<TTargetFile> File, bool Faulty, std::string Path)
            : FOwner(Owner), FFile(std::move(File)), FFaulty(Faulty), FPath(std::move(Path)) {
            ++FOwner.FOpen;
        }
        ~TWriteFault() override { --FOwner.FOpen; }
        bool Write(const void* Buffer, std::uint32_t Count) override {
            if (FOwner.OnWrite)
                FOwner.OnWrite(FPath);
            if (FFaulty && FOwner.WriteFailsAfter >= 0 && FWritten + Count > FOwner.WriteFailsAfter) {
                FError = EIO;
                return false;
            }
            if (FFaulty && FOwner.WriteShortAfter >= 0 && FWritten + Count > FOwner.WriteShortAfter) {
                const auto Part = static_cast<std::uint32_t>(FOwner.WriteShortAfter - FWritten);
                FFile->Write(Buffer, Part);
                FWritten += Part;
                FError = ENOSPC;
                return false;
            }
            FWritten += Count;
            return FFile->Write(Buffer, Count);
        }
        bool Close() override {
            const bool Ok = FFile->Close();
            if (Ok && FFaulty && FOwner.FailClose) {
                FError = EDQUOT;
                return false;
            }
            return Ok;
        }
        TErrorCode LastError() const override { return FError != 0 ? FError : FFile->LastError(); }
        bool Replaced() const override { return FFile->Replaced(); }
        bool SetAttributes(std::uint32_t Attributes) override { return FFile->SetAttributes(Attributes); }
        bool SetTimes(std::uint64_t CreationTime, std::uint64_t LastAccessTime,
                      std::uint64_t LastWriteTime) override {
            return FFile->SetTimes(CreationTime, LastAccessTime, LastWriteTime);
        }
        TFileIdentity Identity() const override { return FFile->Identity(); }

    private:
        TFaultFileSystem& FOwner;
        std::unique_ptr<TTargetFile> FFile;
        bool FFaulty;
        std::string FPath;
        std::int64_t FWritten = 0;
        TErrorCode FError = 0;
    };

    std::atomic<int> FOpen{0}; // files written ahead open and close on workers
    int FReadOpens = 0;
};

} // namespace olven::test
