// The library's strict stream check over a stream held whole in memory, for
// the engines benchmark (a C program): one piece, as libdeflate gets it.
#include "Inflate.h"

namespace {

class TWholeStream final : public olven::TStreamPieces {
public:
    TWholeStream(const unsigned char* Data, std::size_t Size) : FData(Data), FSize(Size) {}
    std::size_t Next(const unsigned char*& Piece) override {
        Piece = FData;
        const std::size_t Given = FSize;
        FSize = 0;
        return Given;
    }

private:
    const unsigned char* FData;
    std::size_t FSize;
};

} // namespace

extern "C" int OlvenStrictCheck(const unsigned char* Data, std::size_t Available, unsigned long Size) {
    TWholeStream Stream(Data, Available);
    return olven::IsStrictZlibStream(Stream, Size) ? 1 : 0;
}
