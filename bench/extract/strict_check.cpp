// The library's strict inflater over a stream held in memory, for the
// engines benchmark (a C program): read in pieces as from a volume, the
// output checked and dropped, as the test command runs it.
#include "StrictInflate.h"

#include <algorithm>
#include <cstring>

namespace {

class TMemoryStream final : public olven::TReadFile {
public:
    TMemoryStream(const unsigned char* Data, std::size_t Size) : FData(Data), FSize(Size) {}
    bool Read(void* Buffer, std::uint32_t Count, std::uint32_t& Delivered) override {
        Delivered = static_cast<std::uint32_t>(std::min<std::size_t>(Count, FSize - FAt));
        std::memcpy(Buffer, FData + FAt, Delivered);
        FAt += Delivered;
        return true;
    }
    bool Seek(std::int64_t Position) override {
        FAt = std::min<std::size_t>(static_cast<std::size_t>(Position), FSize);
        return true;
    }
    std::int64_t Size() override { return static_cast<std::int64_t>(FSize); }
    olven::TErrorCode LastError() const override { return 0; }

private:
    const unsigned char* FData;
    std::size_t FSize, FAt = 0;
};

} // namespace

extern "C" int OlvenStrictInflate(const unsigned char* Data, std::size_t Available, unsigned long Size) {
    static olven::TStrictInflater Inflater;
    TMemoryStream Stream(Data, Available);
    return Inflater.Run(Stream, nullptr, static_cast<std::uint32_t>(Size), true, {}) ==
                   olven::TInflateEnd::Done
               ? 1
               : 0;
}
