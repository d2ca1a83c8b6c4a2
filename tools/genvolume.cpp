// olven-genvolume: writes volumes for benchmarks, the demo and fuzz seeds.
//
//   olven-genvolume --entries N [--dirs D] [--shuffled] OUT.pak
//       N file entries spread evenly over D directories below the root
//       (D = 0: all in the root). Streamed to disk; a million entries take
//       about a second. The names are numbered in stored order, or with
//       --shuffled in an order of their own (the same names), as a
//       directory that grew over the years holds them.
//   olven-genvolume --nested N [--name NAME] [--file FILE] OUT.pak
//       a chain of N directories, one inside the other, nameless or each
//       named NAME (whose paths then grow with the depth), the innermost
//       empty or holding an empty file named FILE.
//   olven-genvolume --demo OUT.pak
//       a small volume to look at: a few directories, text files, some of
//       them compressed, a deletion marker, varied times and attributes.
//   olven-genvolume --demo-first OUT.pak
//       the demo volume as it was first released, to compare the demo with:
//       files that changed since, a directory and a file that went, a map
//       that became a deletion marker, and without what came later.
//   olven-genvolume --seeds DIR
//       a seed corpus for the fuzzer: small volumes, valid and damaged.
#include "Format.h"
#include "PakWriter.h"
#include "Strings.h"
#include "VolumeBuilder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

namespace pw = olven::pakwriter;
using namespace olven::test;

namespace {

// Reads errno while building the message, so call it straight after the failing call, before
// anything else can change errno. It leaves through std::exit, which does not run the destructors
// of local objects, and a partly written file stays on disk.
[[noreturn]] void WriteFailed(const std::string& Path) {
    std::fprintf(stderr, "%s\n",
                 olven::Format(olven::str::GenWriteFailed, {Path, std::strerror(errno)}).c_str());
    std::exit(1);
}

// FILETIME of a Unix time in seconds.
std::uint64_t FileTime(std::int64_t UnixSeconds, unsigned Milliseconds = 0) {
    return static_cast<std::uint64_t>(UnixSeconds + 11644473600LL) * 10000000ULL +
           static_cast<std::uint64_t>(Milliseconds) * 10000ULL;
}

// Buffered output to one file with a patchable header.
class TOutput {
public:
    explicit TOutput(const std::string& Path) : FPath(Path), FFile(std::fopen(Path.c_str(), "wb")) {
        if (FFile == nullptr)
            Fail();
        // Room for two chunks, so that the record that carries the buffer past one chunk does not
        // normally make it grow.
        Buffer.reserve(Chunk * 2);
    }
    // Closes the file if Finish was not reached; Finish sets FFile to null so that it is not
    // closed twice.
    ~TOutput() {
        if (FFile != nullptr)
            std::fclose(FFile);
    }
    // Public because the encoders of pakwriter append to it directly. Bytes added here count in
    // Written() at once, but reach the file with the next Flush.
    std::string Buffer;
    // The file offset at which the next appended byte will land, whether or not the bytes before
    // it have been flushed. The writers take the header's offsets from it.
    std::int64_t Written() const { return FWritten + static_cast<std::int64_t>(Buffer.size()); }
    // Meant to be called between records: the buffer may run past Chunk by the last record, and
    // nothing is split or lost by that.
    void FlushIfFull() {
        if (Buffer.size() >= Chunk)
            Flush();
    }
    void Flush() {
        if (!Buffer.empty() && std::fwrite(Buffer.data(), 1, Buffer.size(), FFile) != Buffer.size())
            Fail();
        FWritten += static_cast<std::int64_t>(Buffer.size());
        Buffer.clear();
    }
    // Rewrites the header at offset 0 and closes the file.
    void Finish(const pw::THeaderFields& H) {
        // Must come before the seek: for a small volume the placeholder itself is still in the
        // buffer and would otherwise land behind the real header.
        Flush();
        std::string Header;
        pw::PutHeader(Header, H);
        if (std::fseek(FFile, 0, SEEK_SET) != 0 || std::fwrite(Header.data(), 1, Header.size(), FFile) != 48)
            Fail();
        // The C runtime may hold back bytes until the close, so a full disk can first show here.
        // The stream is gone even when fclose fails, hence the null before Fail.
        if (std::fclose(FFile) != 0) {
            FFile = nullptr;
            Fail();
        }
        FFile = nullptr;
    }

private:
    [[noreturn]] void Fail() { WriteFailed(FPath); }
    static constexpr std::size_t Chunk = 1 << 20;
    std::string FPath;
    std::FILE* FFile;
    std::int64_t FWritten = 0;
};

// The number in the name of file I of Files: I itself, or shuffled, I times
// a stride that shares no factor with Files (so every number comes once).
std::uint64_t NameNumber(std::uint64_t I, std::uint64_t Files, bool Shuffled) {
    if (!Shuffled || Files < 2)
        return I;
    std::uint64_t Stride = 7919 * 7927;
    while (std::gcd(Stride, Files) != 1)
        ++Stride;
    return I * Stride % Files;
}

// N files over D directories. All files share one small data area: file i
// holds its first (i % 61) + 1 bytes, so every entry can be extracted.
void WriteEntries(const std::string& Path, std::uint64_t Files, std::uint64_t Dirs, bool Shuffled) {
    TOutput Out(Path);
    pw::THeaderFields H;
    pw::PutHeader(Out.Buffer, H); // rewritten at the end
    const std::string Data = "The quick brown fox jumps over the lazy dog, again and again.\n";
    Out.Buffer += Data;
    H.FoldersOffset = Out.Written();

    const pw::TTimes Times{FileTime(1247558703, 250), FileTime(1247558703, 250), FileTime(1247558703, 250)};
    auto PutFile = [&](std::uint64_t I) {
        char Name[32];
        std::snprintf(Name, sizeof Name, "file%07llu.txt",
                      static_cast<unsigned long long>(NameNumber(I, Files, Shuffled)));
        pw::TFileFields F;
        F.DataOffset = pw::HeaderSize;
        F.Times = Times;
        F.PackedSize = F.Size = static_cast<std::uint32_t>(I % 61 + 1);
        pw::PutFileRecord(Out.Buffer, pw::FileFlags, Name, F);
        Out.FlushIfFull();
    };

    pw::PutString(Out.Buffer, "");
    if (Dirs == 0) {
        pw::PutDirectoryFields(Out.Buffer, Times, pw::FlagDirectory, static_cast<std::uint32_t>(Files));
        for (std::uint64_t I = 0; I < Files; ++I)
            PutFile(I);
    } else {
        pw::PutDirectoryFields(Out.Buffer, Times, pw::FlagDirectory, static_cast<std::uint32_t>(Dirs));
        std::uint64_t Next = 0;
        for (std::uint64_t D = 0; D < Dirs; ++D) {
            // Spread the remainder over the first directories.
            const std::uint64_t Here = Files / Dirs + (D < Files % Dirs ? 1 : 0);
            char Name[32];
            std::snprintf(Name, sizeof Name, "dir%05llu", static_cast<unsigned long long>(D));
            pw::PutDirectoryRecord(Out.Buffer, pw::DirectoryFlags, Name, Times, pw::FlagDirectory,
                                   static_cast<std::uint32_t>(Here));
            for (std::uint64_t I = 0; I < Here; ++I)
                PutFile(Next++);
        }
    }
    H.VolumeOffset = Out.Written();
    Out.Finish(H);
}

void WriteNested(const std::string& Path, std::uint64_t Depth, const std::string& Name,
                 const std::string& File) {
    TOutput Out(Path);
    pw::THeaderFields H;
    pw::PutHeader(Out.Buffer, H);
    H.FoldersOffset = Out.Written();
    pw::PutString(Out.Buffer, "");
    pw::PutDirectoryFields(Out.Buffer, {}, pw::FlagDirectory, Depth == 0 ? 0 : 1);
    for (std::uint64_t I = 0; I < Depth; ++I) {
        pw::PutDirectoryRecord(Out.Buffer, pw::DirectoryFlags, Name, {}, pw::FlagDirectory,
                               I + 1 < Depth || !File.empty() ? 1 : 0);
        Out.FlushIfFull();
    }
    if (!File.empty()) {
        pw::TFileFields Empty;
        Empty.DataOffset = pw::HeaderSize;
        pw::PutFileRecord(Out.Buffer, pw::FileFlags, File, Empty);
    }
    H.VolumeOffset = Out.Written();
    Out.Finish(H);
}

// Numbers the lines from 1, so that they repeat for the compressor without being identical. A
// count of 0 gives an empty text.
std::string Lines(const std::string& Line, int Count) {
    std::string Out;
    for (int I = 1; I <= Count; ++I)
        Out += std::to_string(I) + ": " + Line + "\n";
    return Out;
}

// A small picture of an island in the sea as a 24-bit BMP, drawn here so
// that the demo's preview has an image to show.
std::string IslandPicture() {
    // Rows of a BMP are padded to a multiple of 4 bytes. A row here has 192 * 3 = 576 bytes and
    // needs no padding; a width that breaks this would need it added in the loop and in the file
    // size.
    const int Scale = 2, Width = 96 * Scale, Height = 64 * Scale;
    std::string Out = "BM";
    // The whole file: 14 bytes of file header, 40 of picture header and 576 * 128 of pixels, 73782
    // in all.
    pw::PutU32(Out, 54 + Width * 3 * Height);
    pw::PutU32(Out, 0);
    pw::PutU32(Out, 54);
    pw::PutU32(Out, 40);
    pw::PutU32(Out, Width);
    pw::PutU32(Out, static_cast<std::uint32_t>(-Height)); // rows top down
    pw::PutU32(Out, 1 | (24 << 16));                      // one plane, 24 bits per pixel
    for (int I = 0; I < 6; ++I)
        pw::PutU32(Out, 0);
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X) {
            const int PX = X / Scale, PY = Y / Scale;
            // Distance from the island's centre at (48, 34). The vertical part is stretched by
            // 3/2, which makes the island wider than it is high.
            const int DX = PX - 48, DY = (PY - 34) * 3 / 2;
            const int D = DX * DX + DY * DY;
            // Sea, beach, grass and the lighthouse, as blue, green, red.
            std::uint8_t Pixel[3] = {170, 110, 30};
            // The order of these tests matters, as each later one paints over the earlier: grass
            // lies inside the beach, and the tower stands on top of both.
            if (D < 26 * 26)
                Pixel[0] = 120, Pixel[1] = 200, Pixel[2] = 230;
            if (D < 21 * 21)
                Pixel[0] = 60, Pixel[1] = 150, Pixel[2] = 50;
            // Bands of three rows: row 14 gives 14 / 3 = 4, even and light, and rows 15 to 17 give
            // 5, dark.
            if (PX >= 46 && PX <= 50 && PY >= 14 && PY <= 30)
                Pixel[0] = Pixel[1] = Pixel[2] = (PY / 3) % 2 == 0 ? 240 : 40;
            Out.append(reinterpret_cast<const char*>(Pixel), 3);
        }
    return Out;
}

// The demo volume, at its update 1.1 or as it was first released.
Vol Demo(bool FirstRelease = false) {
    const std::uint64_t Released = FileTime(1247558703, 250);                     // 2009-07-14 08:05:03,250
    const std::uint64_t Patched = FirstRelease ? Released : FileTime(1262304000); // 2010-01-01 00:00:00,000
    const std::uint64_t Touched = FileTime(1278936000, 999);                      // 2010-07-12 12:00:00,999
    Vol V;
    V.Root().Times(Released, Touched, Patched);
    V.Add(Dir("docs",
              {File("readme.txt", "Welcome to the archive of the island.\r\n"
                                  "Open a directory on the left to see what it holds.\r\n")
                   .Times(Released, Touched, Released),
               File("license.txt", Lines("Permission is granted to look, but not to touch.", 40))
                   .Compressed()
                   .Attributes(0x21)
                   .Times(Released, Released, Released),
               File("changes.txt", FirstRelease ? std::string("1.0  First release.\r\n")
                                                : std::string("1.1  The harbour got its lighthouse back.\r\n"
                                                              "1.0  First release.\r\n"))
                   .Times(Patched, Touched, Patched)})
              .Times(Released, Touched, Patched));
    Entry Maps =
        Dir("maps",
            {File("island.map",
                  Lines(FirstRelease ? "~~~~####........####~~~~" : "~~~~####....^^^^....####~~~~", 60))
                 .Compressed()
                 .Times(Released, Touched, Patched),
             File("cave.map", "#####\n#...#\n#.@.#\n#...#\n#####\n").Times(Released, Released, Released),
             File("island.bmp", IslandPicture()).Compressed().Times(Released, Touched, Patched),
             FirstRelease
                 ? File("island_v0.map", Lines("~~~~########~~~~", 20)).Times(Released, Released, Released)
                 : File("island_v0.map").Deleted().Times(Patched, Patched, Patched)})
            .Times(Released, Touched, Patched);
    if (!FirstRelease)
        Maps.Add(Dir("old", {File("island_v1.map").Deleted().Times(Patched, Patched, Patched),
                             File("notes.txt", "Kept for the record.\n")
                                 .Attributes(0x22)
                                 .Times(Released, Released, Released)})
                     .Times(Released, Patched, Patched));
    V.Add(std::move(Maps));
    Entry Sounds =
        Dir("sounds", {File("wind.wav", std::string("RIFF\x24\0\0\0WAVEfmt ", 16) + std::string(24, '\x01'))
                           .Times(Released, Released, Released)})
            .Attributes(0x11)
            .Times(Released, Released, Released);
    if (FirstRelease)
        Sounds.Add(File("thunder.wav", std::string("RIFF\x24\0\0\0WAVEfmt ", 16) + std::string(24, '\x02'))
                       .Times(Released, Released, Released));
    V.Add(std::move(Sounds));
    if (FirstRelease)
        V.Add(Dir("saves", {File("slot1.sav", "day 1"), File("slot2.sav", "day 2")})
                  .Times(Released, Released, Released));
    V.Add(Dir("empty").Times(Patched, Patched, Patched));
    V.Add(File("config.ini", FirstRelease ? "[game]\r\nlanguage=en\r\nvolume=100\r\n"
                                          : "[game]\r\nlanguage=en\r\nvolume=80\r\n")
              .Attributes(0x21)
              .Times(Released, Touched, Patched));
    return V;
}

// DirPath must exist already, since fopen creates no directories. Seeds of the same name are
// overwritten.
void WriteSeeds(const std::string& DirPath) {
    auto Put = [&](const std::string& Name, const std::string& Bytes) {
        const std::string Path = DirPath + "/" + Name;
        std::FILE* F = std::fopen(Path.c_str(), "wb");
        if (F == nullptr || std::fwrite(Bytes.data(), 1, Bytes.size(), F) != Bytes.size() ||
            std::fclose(F) != 0)
            WriteFailed(Path);
    };
    Put("demo.pak", Demo().Bytes());
    Put("example.pak", Vol().Add(File("a.txt", "hello")).Bytes());
    Put("compressed.pak", Vol().Add(File("a.txt", "hello hello hello").Compressed()).Bytes());
    Put("nested.pak", NestedVolume(20));
    Put("empty-root.pak", Vol().Bytes());
    // Replaces the root itself, which takes a named volume, hence the lambda called on the spot.
    Put("named-root.pak", [] {
        Vol V;
        V.Root() = Dir("x", {File("f", "1")});
        return V.Bytes();
    }());
    // States three children but supplies two, so the count promises an entry that is not there.
    Put("short-children.pak", Vol().Add(Dir("d", {File("a"), File("b")}).ChildCount(3)).Bytes());
    // Ends the name with a byte of 7 where PutString would write 0 by default.
    Put("bad-terminator.pak", Vol().Add(File("abc", "x").NameTerminator(7)).Bytes());
    Put("warnings.pak", Vol()
                            .Revision(1)
                            .DataOffset(0)
                            .Add(File("e", "1").Encryption(1).Compression(1).Flags(0x00002020))
                            .Add(File("m", "2").Compression(2).AddFlags(0x00040000))
                            .Bytes());
    Put("deleted.pak", Vol().Add(Dir("d", {File("gone").Deleted(), File("kept", "k")})).Bytes());
}

// Accepts decimal numbers up to 0xFFFFFFFF, the largest count a 32-bit field can hold. Value is
// left alone on failure.
bool ParseCount(const char* Text, std::uint64_t& Value) {
    char* End = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old error would be
    // taken for a new one.
    errno = 0;
    const unsigned long long V = std::strtoull(Text, &End, 10);
    // The minus sign is tested because strtoull accepts it and wraps the value; *End rejects
    // trailing text such as "12x".
    if (errno != 0 || End == Text || *End != '\0' || Text[0] == '-' || V > 0xFFFFFFFFULL)
        return false;
    Value = V;
    return true;
}

// Exit status 2 tells a wrong command line from a failed write, which ends with 1.
[[noreturn]] void UsageError() {
    std::fputs(olven::str::GenUsage, stderr);
    std::exit(2);
}

} // namespace

int main(int Argc, char** Argv) {
    std::vector<std::string> Args(Argv + 1, Argv + Argc);
    if (Args.size() == 2 && (Args[0] == "--demo" || Args[0] == "--demo-first")) {
        Demo(Args[0] == "--demo-first").WriteTo(Args[1]);
        return 0;
    }
    if (Args.size() == 2 && Args[0] == "--seeds") {
        WriteSeeds(Args[1]);
        return 0;
    }
    std::uint64_t Count = 0;
    if (Args.size() >= 3 && Args.size() % 2 == 1 && Args[0] == "--nested" &&
        ParseCount(Args[1].c_str(), Count)) {
        std::string Name, File;
        bool Known = true;
        for (std::size_t I = 2; I + 1 < Args.size() && Known; I += 2) {
            if (Args[I] == "--name" && Name.empty())
                Name = Args[I + 1];
            else if (Args[I] == "--file" && File.empty() && !Args[I + 1].empty())
                File = Args[I + 1];
            else
                Known = false;
        }
        if (Known) {
            WriteNested(Args.back(), Count, Name, File);
            return 0;
        }
    }
    if (Args.size() >= 3 && Args[0] == "--entries" && ParseCount(Args[1].c_str(), Count)) {
        std::uint64_t Dirs = 0;
        bool Shuffled = false;
        for (std::size_t I = 2; I + 1 < Args.size(); ++I) {
            if (Args[I] == "--shuffled" && !Shuffled)
                Shuffled = true;
            else if (Args[I] == "--dirs" && I + 2 < Args.size() && ParseCount(Args[I + 1].c_str(), Dirs))
                ++I;
            else
                UsageError();
        }
        WriteEntries(Args.back(), Count, Dirs, Shuffled);
        return 0;
    }
    UsageError();
}
