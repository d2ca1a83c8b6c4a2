/*
 * Assembles JPEG, GIF, PNG, WebP and ICO files in memory and returns each as one string. Small
 * helpers append numbers in the byte order their format asks for, and on top of them sit helpers
 * for repeated parts such as a PNG chunk or a JPEG scan. Many length fields are constants worked
 * out from the bytes that follow, so a change to a part must be carried into the length before it.
 * The builders share no state.
 */
#include "HostileImages.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace olven::test {

namespace {

void Be16(std::string& Out, std::uint32_t V) {
    Out += static_cast<char>(V >> 8);
    Out += static_cast<char>(V);
}
void Be32(std::string& Out, std::uint32_t V) {
    Be16(Out, V >> 16);
    Be16(Out, V & 0xFFFF);
}
void Le16(std::string& Out, std::uint32_t V) {
    Out += static_cast<char>(V);
    Out += static_cast<char>(V >> 8);
}
void Le24(std::string& Out, std::uint32_t V) {
    Le16(Out, V & 0xFFFF);
    Out += static_cast<char>(V >> 16);
}
void Le32(std::string& Out, std::uint32_t V) {
    Le16(Out, V & 0xFFFF);
    Le16(Out, V >> 16);
}

// Entropy-coded bits, most significant first, a 0 after every 0xFF byte and
// the last byte filled with ones.
class TJpegBits {
public:
    void Put(std::uint32_t Value, int Count) {
        for (int I = Count - 1; I >= 0; --I) {
            FByte = static_cast<unsigned>(FByte << 1 | ((Value >> I) & 1));
            if (++FBits == 8)
                Flush();
        }
    }
    // Pads with ones until Flush empties the byte; when the bits already end on a byte, nothing is
    // added. The output is moved out, so a writer is good for one stream.
    std::string Finish() {
        while (FBits != 0)
            Put(1, 1);
        return std::move(FOut);
    }

private:
    // A bare 0xFF in scan data would read as the start of a marker, so the stuffed 0 has to follow
    // it at once.
    void Flush() {
        FOut += static_cast<char>(FByte);
        if ((FByte & 0xFF) == 0xFF)
            FOut += '\0';
        FByte = 0;
        FBits = 0;
    }
    std::string FOut;
    unsigned FByte = 0;
    int FBits = 0;
};

// A Huffman table of one symbol, coded by the one bit 0.
void OneSymbolTable(std::string& Out, int Class, unsigned char Symbol) {
    Out += "\xFF\xC4";
    // 20 bytes: the length itself, the class and table number, 16 counts of codes by length, and
    // the one symbol. The counts are 1 for length one and 0 for the other fifteen.
    Be16(Out, 2 + 1 + 16 + 1);
    Out += static_cast<char>(Class << 4);
    Out += '\x01';
    Out.append(15, '\0');
    Out += static_cast<char>(Symbol);
}

void ScanHeader(std::string& Out, int First, int Last) {
    Out += "\xFF\xDA";
    Be16(Out, 8);
    Out += "\x01\x01";
    Out += '\0'; // tables 0
    Out += static_cast<char>(First);
    Out += static_cast<char>(Last);
    Out += '\0'; // no successive approximation
}

// The length counts Data alone, while the checksum runs over the type and Data together, hence the
// joined string. Type must have four characters, as four are read whatever it holds.
void PngChunk(std::string& Out, const char* Type, const std::string& Data) {
    Be32(Out, static_cast<std::uint32_t>(Data.size()));
    const std::string Typed = std::string(Type, 4) + Data;
    Out += Typed;
    Be32(Out, static_cast<std::uint32_t>(
                  crc32(0, reinterpret_cast<const Bytef*>(Typed.data()), static_cast<uInt>(Typed.size()))));
}

std::string PngHeader(std::uint32_t Width, std::uint32_t Height) {
    std::string Data;
    Be32(Data, Width);
    Be32(Data, Height);
    Data += std::string("\x08\x00\x00\x00\x00", 5); // 8-bit grey, no interlace
    return Data;
}

std::string Png(std::uint32_t Width, std::uint32_t Height, const std::string& BeforeData) {
    std::string Out = "\x89PNG\r\n\x1A\n";
    PngChunk(Out, "IHDR", PngHeader(Width, Height));
    Out += BeforeData;
    PngChunk(Out, "IDAT", std::string("\x78\x9C\x03\x00\x00\x00\x00\x01", 8));
    PngChunk(Out, "IEND", "");
    return Out;
}

} // namespace

std::string ManyScanJpeg(std::uint32_t Side, std::uint32_t Scans) {
    std::string Out = "\xFF\xD8";
    Out += "\xFF\xDB";
    Be16(Out, 67);
    Out += '\0';
    Out.append(64, '\x01');
    Out += "\xFF\xC2"; // progressive
    Be16(Out, 11);
    Out += '\x08';
    Be16(Out, Side);
    Be16(Out, Side);
    Out += "\x01\x01\x11";
    Out += '\0';
    OneSymbolTable(Out, 0, 0x00); // DC: no difference
    OneSymbolTable(Out, 1, 0xE0); // AC: an end-of-band run of 2^14 and 14 more bits
    const std::uint64_t Blocks = std::uint64_t{(Side + 7) / 8} * ((Side + 7) / 8);
    ScanHeader(Out, 0, 0);
    {
        TJpegBits Bits;
        for (std::uint64_t I = 0; I < Blocks; ++I)
            Bits.Put(0, 1);
        Out += Bits.Finish();
    }
    TJpegBits Runs;
    // One run is the code 0 and fourteen ones, 16384 + 16383 = 32767 blocks in 15 bits. For Side
    // 64, with 64 blocks, one run is enough; padded it is 7F FF, and the stuffed 00 makes three
    // bytes.
    for (std::uint64_t Covered = 0; Covered < Blocks; Covered += 32767) {
        Runs.Put(0, 1);
        Runs.Put(32767 - 16384, 14);
    }
    const std::string Band = Runs.Finish();
    // The band is encoded once and repeated, so at Side 64 a further scan adds 13 bytes: 10 of
    // header and 3 of runs.
    for (std::uint32_t Scan = 0; Scan < Scans; ++Scan) {
        ScanHeader(Out, 1, 63);
        Out += Band;
    }
    Out += "\xFF\xD9";
    return Out;
}

std::string CanvasGif(std::uint16_t Screen, std::uint16_t Frame) {
    std::string Out = "GIF89a";
    Le16(Out, Screen);
    Le16(Out, Screen);
    Out += "\x80";                 // a global table of two colours
    Out += std::string("\0\0", 2); // background, aspect
    Out += std::string("\0\0\0\xFF\xFF\xFF", 6);
    Out += '\x2C';
    Le32(Out, 0); // at the top left
    Le16(Out, Frame);
    Le16(Out, Frame);
    Out += '\0';
    Out += '\x02'; // codes of 3 bits: clear 4, end 5
    // Colour 0 for every pixel, two at a time between clear codes, so that
    // the codes stay 3 bits wide.
    std::vector<unsigned> Codes;
    // The side is widened before it is squared, since 65535 x 65535 overflows an int. An odd count
    // leaves one pixel in the last group, and Frame 0 leaves the end code alone.
    for (std::uint32_t Left = std::uint32_t{Frame} * Frame; Left > 0;) {
        Codes.push_back(4);
        for (int I = 0; I < 2 && Left > 0; ++I, --Left)
            Codes.push_back(0);
    }
    Codes.push_back(5);
    std::string Data;
    unsigned Byte = 0;
    int Bits = 0;
    for (const unsigned Code : Codes)
        for (int I = 0; I < 3; ++I) {
            // GIF packs codes from the low bit up, the reverse of TJpegBits: the codes 4, 0, 0
            // start with the byte 0x04.
            Byte |= ((Code >> I) & 1) << Bits;
            if (++Bits == 8) {
                Data += static_cast<char>(Byte);
                Byte = 0;
                Bits = 0;
            }
        }
    if (Bits != 0)
        Data += static_cast<char>(Byte);
    // The data goes out in blocks led by a length byte, hence at most 255 bytes each; the 0 after
    // the loop is the empty block that ends them.
    for (std::size_t At = 0; At < Data.size(); At += 255) {
        const std::size_t Count = std::min<std::size_t>(255, Data.size() - At);
        Out += static_cast<char>(Count);
        Out += Data.substr(At, Count);
    }
    Out += '\0';
    Out += '\x3B';
    return Out;
}

std::string AnimatedPngFrame(std::uint32_t Side) {
    std::string Control;
    Be32(Control, 1); // one frame
    Be32(Control, 0); // played for ever
    std::string Frame;
    Be32(Frame, 0); // sequence number
    Be32(Frame, Side);
    Be32(Frame, Side);
    Be32(Frame, 0); // at the top left
    Be32(Frame, 0);
    Be32(Frame, 0x00010001); // a delay of 1/1 s
    Frame += std::string("\0\0", 2);
    std::string Chunks;
    PngChunk(Chunks, "acTL", Control);
    PngChunk(Chunks, "fcTL", Frame);
    return Png(16, 16, Chunks);
}

std::string AnimatedWebpCanvas(std::uint32_t Side) {
    std::string Chunks = "VP8X";
    Le32(Chunks, 10);
    Chunks += '\x02'; // animated
    Chunks.append(3, '\0');
    // Canvas sizes are stored less one in 24 bits, so Side must be at least 1.
    Le24(Chunks, Side - 1);
    Le24(Chunks, Side - 1);
    Chunks += "ANIM";
    Le32(Chunks, 6);
    Chunks.append(6, '\0');
    std::string Lossless = "VP8L";
    Le32(Lossless, 5);
    Lossless += '\x2F';
    Le32(Lossless, 15 | 15u << 14); // 16 x 16
    Lossless += '\0';               // padding
    Chunks += "ANMF";
    // 16 bytes of frame fields, five of 3 bytes and one of flags, come before the nested chunk: 16
    // + 14 = 30.
    Le32(Chunks, static_cast<std::uint32_t>(16 + Lossless.size()));
    Le24(Chunks, 0);
    Le24(Chunks, 0);
    Le24(Chunks, 15);
    Le24(Chunks, 15);
    Le24(Chunks, 100); // duration
    Chunks += '\0';
    Chunks += Lossless;
    std::string Out = "RIFF";
    Le32(Out, static_cast<std::uint32_t>(4 + Chunks.size()));
    Out += "WEBP" + Chunks;
    return Out;
}

std::string IconWithLargePng(std::uint32_t Side) {
    const std::string Picture = Png(Side, Side, "");
    std::string Out;
    Le16(Out, 0);
    Le16(Out, 1); // an icon
    Le16(Out, 1); // of one picture
    Out += std::string("\x10\x10\0\0", 4);
    Le16(Out, 1);  // planes
    Le16(Out, 32); // bits per pixel
    Le32(Out, static_cast<std::uint32_t>(Picture.size()));
    // The picture starts after the 6-byte header and one 16-byte entry.
    Le32(Out, 22);
    return Out + Picture;
}

} // namespace olven::test
