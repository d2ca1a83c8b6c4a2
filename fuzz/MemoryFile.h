// A read-only in-memory file system for the fuzz targets: the volume is the
// fuzz input itself, so no file is written per run.
#pragma once

#include "Platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace olven::fuzz {

class TMemoryReadFile final : public TReadFile {
public:
    TMemoryReadFile(const unsigned char* Data, std::size_t Size) : FData(Data), FSize(Size) {}

    bool Read(void* Buffer, std::uint32_t Count, std::uint32_t& Delivered) override {
        std::size_t Left = FPosition < FSize ? FSize - FPosition : 0;
        Delivered = static_cast<std::uint32_t>(std::min<std::size_t>(Count, Left));
        if (Delivered != 0)
            std::memcpy(Buffer, FData + FPosition, Delivered);
        FPosition += Delivered;
        return true;
    }
    bool Seek(std::int64_t Position) override {
        if (Position < 0)
            return false;
        FPosition = static_cast<std::size_t>(Position);
        return true;
    }
    std::int64_t Size() override { return static_cast<std::int64_t>(FSize); }
    TErrorCode LastError() const override { return 0; }

private:
    const unsigned char* FData;
    std::size_t FSize;
    std::size_t FPosition = 0;
};

// Serves one named in-memory volume for reading and forwards everything else
// to another file system.
class TMemoryVolumeFileSystem final : public TFileSystem {
public:
    TMemoryVolumeFileSystem(std::string Name, const unsigned char* Data, std::size_t Size, TFileSystem& Next)
        : FName(std::move(Name)), FData(Data), FSize(Size), FNext(Next) {}

    std::unique_ptr<TReadFile> OpenRead(const std::string& Path, TErrorCode& Error) override {
        if (Path == FName) {
            Error = 0;
            return std::make_unique<TMemoryReadFile>(FData, FSize);
        }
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
    bool SetFileTimes(const std::string& Path, bool Directory, std::uint64_t C, std::uint64_t A,
                      std::uint64_t W) override {
        return FNext.SetFileTimes(Path, Directory, C, A, W);
    }
    std::string FullPath(const std::string& Path) override { return FNext.FullPath(Path); }
    std::string ErrorText(TErrorCode Error) override { return FNext.ErrorText(Error); }

private:
    std::string FName;
    const unsigned char* FData;
    std::size_t FSize;
    TFileSystem& FNext;
};

} // namespace olven::fuzz
