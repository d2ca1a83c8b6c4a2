// A read-only in-memory file system for the fuzz targets: the volume is the
// fuzz input itself, so no file is written per run.
#pragma once

#include "ForwardingFileSystem.h"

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
class TMemoryVolumeFileSystem final : public TForwardingFileSystem {
public:
    TMemoryVolumeFileSystem(std::string Name, const unsigned char* Data, std::size_t Size, TFileSystem& Next)
        : TForwardingFileSystem(Next), FName(std::move(Name)), FData(Data), FSize(Size) {}

    std::unique_ptr<TReadFile> OpenRead(const std::string& Path, TErrorCode& Error) override {
        if (Path == FName) {
            Error = 0;
            return std::make_unique<TMemoryReadFile>(FData, FSize);
        }
        return Next().OpenRead(Path, Error);
    }

private:
    std::string FName;
    const unsigned char* FData;
    std::size_t FSize;
};

} // namespace olven::fuzz
