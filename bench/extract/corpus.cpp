// olven-bench-corpus: the extraction benchmark's corpus, written both as a
// volume and as a zip with the same deflate streams, plus an index of the
// volume's entries for the inflate-only bench.
//
//   olven-bench-corpus small OUTDIR   50,000 files of 100 B to 64 KiB in 500
//                                     directories, about 10% incompressible
//                                     and stored, the rest text deflated
//   olven-bench-corpus large OUTDIR   six files of 96 MiB, deflated
//   olven-bench-corpus huge OUTDIR    one file of 2 GiB, deflated (volume only)
//   olven-bench-corpus small-v1 OUTDIR  the small corpus with every 50th file
//                                       named .txt instead of .dat
//   olven-bench-corpus small-v2 OUTDIR  small-v1 after an update: 300 files
//                                       changed, 200 of them in their bytes
//                                       only, 100 in their size
//
// Writes OUTDIR/corpus.pak, OUTDIR/corpus.zip and OUTDIR/corpus.idx (one line
// per file: offset, stored bytes, size, 1 when deflated, path). Each file is
// compressed once (zlib level 6, in parallel); the volume gets the zlib
// stream, the zip the same raw deflate data inside it.
#include "PakWriter.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#include <zlib.h>

namespace pw = olven::pakwriter;

namespace {

// One file of the corpus on its way through the program: main fills in the name, size and seed, a
// worker in Compress adds the results, and the writers of volume, zip and index only read it after
// that. The content itself is not kept for a deflated file, since Content can make it again from
// Size, Random and Seed.
struct TFile {
    std::string Directory; // empty: in the root
    std::string Name;
    std::uint32_t Size = 0;
    bool Random = false;
    // Decides the content together with Size and Random; the name has no part in it, so a renamed
    // file keeps its bytes.
    std::uint64_t Seed = 0;
    // Results.
    std::string Stream; // zlib stream, or the content when stored
    bool Deflated = false;
    // CRC-32 of the content before compression, as the zip records want it.
    std::uint32_t Crc = 0;
};

// A xorshift step: the same start gives the same sequence on every run, which keeps the corpus
// repeatable. State must not be zero, because zero stays zero forever; from 1 the first result is
// 1,082,269,761.
std::uint64_t Next(std::uint64_t& State) {
    State ^= State << 13;
    State ^= State >> 7;
    State ^= State << 17;
    return State;
}

// Text from a vocabulary of made-up words: compresses about like prose.
const std::vector<std::string>& Words() {
    // Built on the first call. The workers may arrive here at the same time; C++ lets one of them
    // run the initializer while the others wait, and afterwards the list is only read.
    static const std::vector<std::string> List = [] {
        const char* Syllables[] = {"ka",  "lo", "mir", "ten", "sa",  "vor", "el",  "dun", "ri", "pha",
                                   "gos", "ne", "thu", "ba",  "cor", "in",  "wes", "ya",  "ol", "zen"};
        std::vector<std::string> W;
        std::uint64_t S = 0x9E3779B97F4A7C15ULL;
        for (int I = 0; I < 3000; ++I) {
            std::string Word;
            // One to four syllables, so a word has 2 to 12 letters. Words may occur twice in the
            // list.
            const int Parts = 1 + static_cast<int>(Next(S) % 4);
            for (int P = 0; P < Parts; ++P)
                Word += Syllables[Next(S) % 20];
            W.push_back(Word);
        }
        return W;
    }();
    return List;
}

// Makes exactly F.Size bytes from the seed, either raw generator output or lines of words. It
// touches no shared state but the finished word list, so workers can call it in parallel.
std::string Content(const TFile& F) {
    std::string S;
    // The loops below run past Size by a few bytes: at most 7 for random data and 12 for a word of
    // 12 letters with its separator. The spare 32 bytes spare the string a second allocation.
    S.reserve(F.Size + 32);
    // The multiplication spreads neighbouring seeds far apart, and the added 1 gives seed 0 a
    // state other than zero.
    std::uint64_t State = F.Seed * 0x2545F4914F6CDD1DULL + 1;
    if (F.Random) {
        while (S.size() < F.Size) {
            const std::uint64_t V = Next(State);
            S.append(reinterpret_cast<const char*>(&V), 8);
        }
    } else {
        const auto& W = Words();
        int Column = 0;
        while (S.size() < F.Size) {
            // Zipf-like: low indexes far more often.
            const std::uint64_t R = Next(State);
            // The product of two draws below 3000, scaled back: 1500 and 1500 give 750, and the
            // greatest pair, 2999 and 2999, gives 2998, so the index stays inside the list of
            // 3000.
            const std::size_t Index = static_cast<std::size_t>((R % 3000) * ((R >> 32) % 3000) / 3000);
            S += W[Index];
            // Counts the word and its separator. The line is broken only after it has passed 72,
            // so lines come out somewhat longer than that.
            Column += static_cast<int>(W[Index].size()) + 1;
            if (Column > 72) {
                S += '\n';
                Column = 0;
            } else {
                S += ' ';
            }
        }
    }
    // Cuts off what the last word or the last 8 random bytes put beyond the size.
    S.resize(F.Size);
    return S;
}

// Fills in the results of one file. A text is kept deflated only if that makes it smaller; random
// files and texts that don't shrink are stored, and Stream is then the content itself.
void Compress(TFile& F) {
    const std::string Data = Content(F);
    F.Crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(Data.data()), static_cast<uInt>(Data.size())));
    if (!F.Random) {
        // compress2 takes the room in Out through Length and gives back the length used. With
        // compressBound's worst case as room, it can't run out of space.
        uLongf Length = compressBound(static_cast<uLong>(Data.size()));
        std::string Out(Length, '\0');
        if (compress2(reinterpret_cast<Bytef*>(Out.data()), &Length,
                      reinterpret_cast<const Bytef*>(Data.data()), static_cast<uLong>(Data.size()),
                      6) == Z_OK &&
            Length < Data.size()) {
            // Drops the unused rest of the buffer, since Stream.size() serves later as the packed
            // size and sets where the next file starts.
            Out.resize(Length);
            F.Stream = std::move(Out);
            F.Deflated = true;
            return;
        }
    }
    F.Stream = Data;
    F.Deflated = false;
}

std::string Path(const TFile& F) {
    return F.Directory.empty() ? F.Name : F.Directory + "/" + F.Name;
}

// Low byte first, as zip fields are: 0x1234 goes out as 34 12.
void Put16(std::string& Out, std::uint16_t V) {
    Out.push_back(static_cast<char>(V & 0xFF));
    Out.push_back(static_cast<char>(V >> 8));
}

// The DOS format has the hour from bit 11, the minutes from bit 5 and the seconds halved below;
// noon is 12 * 2048 = 24,576.
constexpr std::uint16_t DosTime = (12 << 11) | (0 << 5) | 0;           // 12:00:00
// Years count from 1980 and start at bit 9, the month at bit 5: 40 * 512 + 32 + 1 = 20,513.
constexpr std::uint16_t DosDate = ((2020 - 1980) << 9) | (1 << 5) | 1; // 2020-01-01
// Units of 100 ns since 1601: midnight of 2020-01-01 plus 12 hours, 43,200 s * 10,000,000. The
// volume thus carries the same noon as the zip.
constexpr std::uint64_t FileTime2020 = 132223104000000000ULL + 432000000000ULL;

bool WriteAll(const std::string& Name, const std::string& Bytes) {
    std::FILE* F = std::fopen(Name.c_str(), "wb");
    if (F == nullptr)
        return false;
    // The result is held back so that the file is closed after a short write too. fclose counts as
    // well, because buffered bytes may fail to reach the disk only then.
    const bool Ok = std::fwrite(Bytes.data(), 1, Bytes.size(), F) == Bytes.size();
    return std::fclose(F) == 0 && Ok;
}

// OUTDIR/corpus.pak holding one file of 2 GiB of text, deflated at level 1
// while it is written, so that no copy of it is held in memory.
int WriteHuge(const std::string& OutDir) {
    constexpr std::uint64_t Size = std::uint64_t{2} << 30;
    std::FILE* Out = std::fopen((OutDir + "/corpus.pak").c_str(), "wb");
    if (Out == nullptr)
        return 1;
    std::string Head;
    // Holds the place of the header, whose offsets are known only after the data and the tree. The
    // data follows directly, so its length must be HeaderSize, the offset given to the file below.
    pw::PutHeader(Head, pw::THeaderFields{});
    std::fwrite(Head.data(), 1, Head.size(), Out);
    z_stream Z{};
    deflateInit(&Z, 1);
    TFile Piece;
    // The text is made in pieces of 1 MiB, 2048 of them for the 2 GiB, all going into one zlib
    // stream.
    Piece.Size = 1 << 20;
    std::vector<unsigned char> Buffer(2 << 20);
    std::uint64_t Done = 0, Packed = 0;
    while (Done < Size || Z.avail_in > 0) {
        // A different seed for each piece; with one seed the file would repeat itself every 1 MiB.
        Piece.Seed = Done + 1;
        const std::string Data = Content(Piece);
        // zlib's next_in is usually not const, but deflate only reads from it. Data must live
        // until the inner loop has used it up.
        Z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data.data()));
        Z.avail_in = static_cast<uInt>(Data.size());
        Done += Data.size();
        // Done already includes this piece, so the 2048th is the one that ends the stream.
        const int Flush = Done >= Size ? Z_FINISH : Z_NO_FLUSH;
        // A full output buffer means that deflate may have more to give, so it is called again
        // until it leaves room. Only then may the next piece replace the input.
        do {
            Z.next_out = Buffer.data();
            Z.avail_out = static_cast<uInt>(Buffer.size());
            deflate(&Z, Flush);
            const std::size_t Have = Buffer.size() - Z.avail_out;
            std::fwrite(Buffer.data(), 1, Have, Out);
            Packed += Have;
        } while (Z.avail_out == 0 || (Flush == Z_FINISH && Z.avail_in > 0));
        if (Flush == Z_FINISH)
            break;
    }
    deflateEnd(&Z);
    // The tree starts right after the packed data, which starts right after the header.
    const std::int64_t FoldersOffset = pw::HeaderSize + static_cast<std::int64_t>(Packed);
    std::string Tree;
    const pw::TTimes Times{FileTime2020, FileTime2020, FileTime2020};
    pw::PutString(Tree, "");
    // The root record, with an empty name and one child.
    pw::PutDirectoryFields(Tree, Times, pw::FlagDirectory, 1);
    pw::TFileFields Fields;
    Fields.DataOffset = pw::HeaderSize;
    Fields.Times = Times;
    Fields.Compression = 2;
    // The size fields have 32 bits; 2 GiB is 2,147,483,648 and fits below 4,294,967,296.
    Fields.PackedSize = static_cast<std::uint32_t>(Packed);
    Fields.Size = static_cast<std::uint32_t>(Size);
    pw::PutFileRecord(Tree, pw::FileFlags, "huge.dat", Fields);
    std::fwrite(Tree.data(), 1, Tree.size(), Out);
    Head.clear();
    pw::THeaderFields H;
    H.FoldersOffset = FoldersOffset;
    // The end of the tree, which is also the end of the file.
    H.VolumeOffset = FoldersOffset + static_cast<std::int64_t>(Tree.size());
    pw::PutHeader(Head, H);
    // Overwrites the placeholder in place with a header of the same length, now with the real
    // offsets.
    std::fseek(Out, 0, SEEK_SET);
    std::fwrite(Head.data(), 1, Head.size(), Out);
    return std::fclose(Out) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // Handled apart from the other modes, which build the whole volume and the zip in memory.
    if (argc == 3 && std::strcmp(argv[1], "huge") == 0)
        return WriteHuge(argv[2]);
    // A wrong number of arguments gives an empty mode, which the next test turns into the usage
    // text.
    const std::string Mode = argc == 3 ? argv[1] : "";
    if (Mode != "small" && Mode != "large" && Mode != "small-v1" && Mode != "small-v2") {
        std::fprintf(stderr, "usage: olven-bench-corpus small|large|huge|small-v1|small-v2 OUTDIR\n");
        return 2;
    }
    const bool Small = Mode != "large";
    const bool Texts = Mode == "small-v1" || Mode == "small-v2";
    const bool Update = Mode == "small-v2";
    const std::string OutDir = argv[2];

    std::vector<std::string> Directories;
    std::vector<TFile> Files;
    // A fixed start, so that each run draws the same sizes and kinds.
    std::uint64_t State = 42;
    if (Small) {
        for (int D = 0; D < 500; ++D) {
            char Name[16];
            std::snprintf(Name, sizeof Name, "dir%03d", D);
            Directories.push_back(Name);
            for (int I = 0; I < 100; ++I) {
                TFile F;
                F.Directory = Name;
                char FileName[32];
                // Numbers run through all directories: file 7 of dir003 is 307.
                const int Number = D * 100 + I;
                std::snprintf(FileName, sizeof FileName,
                              Texts && Number % 50 == 0 ? "file%05d.txt" : "file%05d.dat", Number);
                F.Name = FileName;
                // 100 plus a draw from 0 to 65,436 gives 100 to 65,536 bytes. Each file takes
                // exactly two draws, this and the next, in every small mode; a draw made in one
                // mode only would shift all later files and break the likeness between small,
                // small-v1 and small-v2.
                F.Size = 100 + static_cast<std::uint32_t>(Next(State) % (65536 - 100 + 1));
                F.Random = Next(State) % 10 == 0;
                // Counts from 1 to 50,000 in the small corpus, the same in all its modes.
                F.Seed = Files.size() + 1;
                // The update: every 167th file gets other bytes, one in three
                // of those another size too.
                if (Update && Number % 167 == 3) {
                    // Lies beyond the 50,000 seeds in use, so the new content is no other file's.
                    // The numbers hit are 3, 170, 337 and so on to 49,936, which makes 300.
                    F.Seed += 1000000;
                    // 167 * K + 3 divides by 3 just when K does: 100 of the 300. The new size
                    // stays in range, as 65,536 becomes 32,818 and 100 stays 100.
                    if (Number % 3 == 0)
                        F.Size = F.Size / 2 + 50;
                }
                Files.push_back(F);
            }
        }
    } else {
        for (int I = 0; I < 6; ++I) {
            TFile F;
            F.Name = "large" + std::to_string(I) + ".dat";
            // No directory is set, so these files go into the root.
            F.Size = 96u << 20;
            F.Seed = static_cast<std::uint64_t>(I) + 1;
            Files.push_back(F);
        }
    }

    // Hands out the files: each increment gives one index to one thread, so no two work on the
    // same TFile. Files must not grow while they run.
    std::atomic<std::size_t> NextFile{0};
    std::vector<std::thread> Workers;
    // hardware_concurrency may return 0 when the number is unknown.
    const unsigned Threads = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned T = 0; T < Threads; ++T)
        Workers.emplace_back([&] {
            for (std::size_t I; (I = NextFile++) < Files.size();)
                Compress(Files[I]);
        });
    // Everything below reads the results, so all workers must be done first.
    for (std::thread& W : Workers)
        W.join();

    // The volume: header, data area, then the tree (root, directories with
    // their files, then the root's own files).
    std::string Volume;
    pw::THeaderFields H;
    // Written with default fields; the two offsets are patched in when the tree is complete.
    pw::PutHeader(Volume, H);
    std::vector<std::int64_t> Offsets(Files.size());
    for (std::size_t I = 0; I < Files.size(); ++I) {
        // Taken before the stream is appended, so it is the position of the file's first byte. The
        // tree and the index both use it.
        Offsets[I] = static_cast<std::int64_t>(Volume.size());
        Volume += Files[I].Stream;
    }
    const std::int64_t FoldersOffset = static_cast<std::int64_t>(Volume.size());
    const pw::TTimes Times{FileTime2020, FileTime2020, FileTime2020};
    std::size_t RootFiles = 0;
    for (const TFile& F : Files)
        RootFiles += F.Directory.empty() ? 1 : 0;
    pw::PutString(Volume, "");
    pw::PutDirectoryFields(Volume, Times, pw::FlagDirectory,
                           static_cast<std::uint32_t>(Directories.size() + RootFiles));
    // Appends the record of one file; a directory's files must directly follow its own record.
    auto PutFile = [&](std::size_t I) {
        const TFile& F = Files[I];
        pw::TFileFields Fields;
        Fields.DataOffset = Offsets[I];
        Fields.Times = Times;
        Fields.Compression = F.Deflated ? 2 : 0;
        Fields.PackedSize = static_cast<std::uint32_t>(F.Stream.size());
        Fields.Size = F.Size;
        pw::PutFileRecord(Volume, pw::FileFlags, F.Name, Fields);
    };
    std::size_t Cursor = 0;
    // Relies on Files being grouped by directory in the order of Directories, as they were made
    // above. A file out of its group would end the count early and be left out of the tree.
    for (const std::string& D : Directories) {
        std::size_t Count = 0;
        while (Cursor + Count < Files.size() && Files[Cursor + Count].Directory == D)
            ++Count;
        // The record states the number of children ahead of them, so they are counted before
        // anything is written.
        pw::PutDirectoryRecord(Volume, pw::DirectoryFlags, D, Times, pw::FlagDirectory,
                               static_cast<std::uint32_t>(Count));
        for (std::size_t I = 0; I < Count; ++I)
            PutFile(Cursor + I);
        Cursor += Count;
    }
    for (std::size_t I = 0; I < Files.size(); ++I)
        if (Files[I].Directory.empty())
            PutFile(I);
    // The same two fields that WriteHuge sets through THeaderFields: where the tree starts, and
    // where it ends. The second must come after the last record, when the size is final.
    pw::PokeU64(Volume, 32, static_cast<std::uint64_t>(FoldersOffset));
    pw::PokeU64(Volume, 40, Volume.size());

    // The zip: the same raw deflate data (the zlib stream without its two
    // header bytes and four check bytes), stored files as they are.
    std::string Zip, Central;
    std::uint16_t Entries = 0;
    std::uint32_t EntryCount = 0;
    // Appends a local header with name and data to Zip and the matching central record to Central,
    // which is kept apart because it follows all the data.
    auto AddZip = [&](const std::string& Name, const char* Data, std::uint32_t Packed, std::uint32_t Size,
                      std::uint32_t Crc, bool Deflated) {
        // Where the local header begins, taken before anything is appended; the central record
        // points back to it.
        const std::uint32_t Local = static_cast<std::uint32_t>(Zip.size());
        pw::PutU32(Zip, 0x04034b50);
        Put16(Zip, 20);
        Put16(Zip, 0);
        // Method 8 is deflate, 0 is stored.
        Put16(Zip, Deflated ? 8 : 0);
        Put16(Zip, DosTime);
        Put16(Zip, DosDate);
        pw::PutU32(Zip, Crc);
        pw::PutU32(Zip, Packed);
        pw::PutU32(Zip, Size);
        Put16(Zip, static_cast<std::uint16_t>(Name.size()));
        Put16(Zip, 0);
        Zip += Name;
        Zip.append(Data, Packed);
        pw::PutU32(Central, 0x02014b50);
        Put16(Central, (3 << 8) | 20); // made by Unix
        Put16(Central, 20);
        Put16(Central, 0);
        Put16(Central, Deflated ? 8 : 0);
        Put16(Central, DosTime);
        Put16(Central, DosDate);
        pw::PutU32(Central, Crc);
        pw::PutU32(Central, Packed);
        pw::PutU32(Central, Size);
        Put16(Central, static_cast<std::uint16_t>(Name.size()));
        Put16(Central, 0);
        Put16(Central, 0);
        Put16(Central, 0);
        Put16(Central, 0);
        const bool IsDir = !Name.empty() && Name.back() == '/';
        // Unix puts the file mode in the upper 16 bits: a directory with 0755, or a regular file
        // with 0644. The trailing slash of the name tells which.
        pw::PutU32(Central, (IsDir ? 040755u : 0100644u) << 16);
        pw::PutU32(Central, Local);
        Central += Name;
        ++EntryCount;
    };
    Cursor = 0;
    // Directories go in as empty stored entries ahead of the files in them.
    for (const std::string& D : Directories)
        AddZip(D + "/", "", 0, 0, 0, false);
    for (const TFile& F : Files) {
        // A zlib stream of 1000 bytes gives 994 bytes of raw data, starting at its third byte.
        if (F.Deflated)
            AddZip(Path(F), F.Stream.data() + 2, static_cast<std::uint32_t>(F.Stream.size() - 6), F.Size,
                   F.Crc, true);
        else
            AddZip(Path(F), F.Stream.data(), F.Size, F.Size, F.Crc, false);
    }
    // The old end record has 16 bits for the count; 0xFFFF sends the reader to the Zip64 record.
    // The small corpus has 50,000 files and 500 directories, 50,500 entries, and does without it.
    Entries = EntryCount > 0xFFFF ? 0xFFFF : static_cast<std::uint16_t>(EntryCount);
    const std::uint32_t CentralOffset = static_cast<std::uint32_t>(Zip.size());
    Zip += Central;
    if (EntryCount > 0xFFFF) {
        // Zip64 end records for the entry count.
        const std::uint64_t Z64 = Zip.size();
        pw::PutU32(Zip, 0x06064b50);
        // Counts the bytes of the record after this field: 12 for versions and disk numbers, 32
        // for the four 64-bit values.
        pw::PutU64(Zip, 44);
        Put16(Zip, 45);
        Put16(Zip, 45);
        pw::PutU32(Zip, 0);
        pw::PutU32(Zip, 0);
        pw::PutU64(Zip, EntryCount);
        pw::PutU64(Zip, EntryCount);
        pw::PutU64(Zip, Central.size());
        pw::PutU64(Zip, CentralOffset);
        pw::PutU32(Zip, 0x07064b50);
        pw::PutU32(Zip, 0);
        // The locator gives the position of the Zip64 end record, so that a reader coming from the
        // end of the file can find it.
        pw::PutU64(Zip, Z64);
        pw::PutU32(Zip, 1);
    }
    pw::PutU32(Zip, 0x06054b50);
    Put16(Zip, 0);
    Put16(Zip, 0);
    Put16(Zip, Entries);
    Put16(Zip, Entries);
    pw::PutU32(Zip, static_cast<std::uint32_t>(Central.size()));
    pw::PutU32(Zip, CentralOffset);
    Put16(Zip, 0);

    std::string Index;
    for (std::size_t I = 0; I < Files.size(); ++I) {
        char Line[64];
        // Four numbers with their spaces take at most 54 characters here, so 64 are enough. The
        // path is added separately and has no limit.
        std::snprintf(Line, sizeof Line, "%lld %zu %u %d ", static_cast<long long>(Offsets[I]),
                      Files[I].Stream.size(), Files[I].Size, Files[I].Deflated ? 1 : 0);
        Index += Line;
        Index += Path(Files[I]);
        Index += '\n';
    }

    if (!WriteAll(OutDir + "/corpus.pak", Volume) || !WriteAll(OutDir + "/corpus.zip", Zip) ||
        !WriteAll(OutDir + "/corpus.idx", Index)) {
        std::fprintf(stderr, "olven-bench-corpus: cannot write to %s\n", OutDir.c_str());
        return 1;
    }
    std::uint64_t Bytes = 0, Packed = 0;
    std::size_t Stored = 0;
    for (const TFile& F : Files) {
        Bytes += F.Size;
        Packed += F.Stream.size();
        Stored += F.Deflated ? 0 : 1;
    }
    std::printf("%s: %zu files (%zu stored), %llu bytes, %llu packed\n", argv[1], Files.size(), Stored,
                static_cast<unsigned long long>(Bytes), static_cast<unsigned long long>(Packed));
    return 0;
}
