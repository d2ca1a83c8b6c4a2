// The SHA-256 rows of the properties windows (what is fed to the face's hash:
// the bytes extraction writes of an entry, the volume file's bytes) and what
// Ctrl+C copies of its rows.
#include "PropertiesText.h"

#include "EntryHead.h"
#include "Format.h"
#include "ForwardingFileSystem.h"
#include "Strings.h"
#include "VolumeBuilder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace olven::viewer::logic {
namespace {

using olven::test::File;
using olven::test::TempDir;
using olven::test::Vol;

// A hash that keeps what it was fed: its digest names how many bytes came,
// and the test compares the bytes themselves.
struct TFedBytes {
    // Shared with the hash objects, so the test can still read the bytes after the hash that took
    // them is gone.
    std::shared_ptr<std::string> Bytes = std::make_shared<std::string>();
    // Returns a maker of hashes, not a hash. Each hash made empties the shared buffer first, so
    // one TFedBytes serves many calls and holds what the latest hash was fed; compare it before
    // the next call.
    TNewSha256 NewSha256() const {
        class TKeeper final : public TSha256 {
        public:
            explicit TKeeper(std::shared_ptr<std::string> Into) : FInto(std::move(Into)) {}
            void Add(const unsigned char* Bytes, std::size_t Size) override {
                FInto->append(reinterpret_cast<const char*>(Bytes), Size);
            }
            std::string Hex() override { return "fed " + std::to_string(FInto->size()); }

        private:
            std::shared_ptr<std::string> FInto;
        };
        // Captures the shared pointer by value, so the maker does not depend on this struct
        // staying alive.
        return [Into = Bytes] {
            Into->clear();
            return std::make_unique<TKeeper>(Into);
        };
    }
};

// A volume file whose reads fail after its first bytes.
class TFailingReads final : public TForwardingFileSystem {
public:
    using TForwardingFileSystem::TForwardingFileSystem;
    // The path whose reads fail; files opened under another path are passed through untouched.
    std::string Failing;
    std::unique_ptr<TReadFile> OpenRead(const std::string& Path, TErrorCode& Error) override {
        std::unique_ptr<TReadFile> File = Next().OpenRead(Path, Error);
        // A failed open is returned as it is, with the error the real file system set.
        if (!File || Path != Failing)
            return File;
        class TFault final : public TReadFile {
        public:
            explicit TFault(std::unique_ptr<TReadFile> Real) : FReal(std::move(Real)) {}
            bool Read(void* Buffer, std::uint32_t Count, std::uint32_t& Got) override {
                // The first read that yields bytes succeeds and the next one fails. The count
                // belongs to the opened file, so opening the path again allows one more good read.
                if (FDone > 0) {
                    FError = 5;
                    Got = 0;
                    return false;
                }
                const bool Ok = FReal->Read(Buffer, Count, Got);
                FDone += Got;
                return Ok;
            }
            bool Seek(std::int64_t Offset) override { return FReal->Seek(Offset); }
            std::int64_t Size() override { return FReal->Size(); }
            // The made-up error comes first; until it occurs, the real file's error is reported.
            TErrorCode LastError() const override { return FError != 0 ? FError : FReal->LastError(); }

        private:
            std::unique_ptr<TReadFile> FReal;
            std::uint64_t FDone = 0;
            TErrorCode FError = 0;
        };
        return std::make_unique<TFault>(std::move(File));
    }
};

TEST(PropertiesText, AnEntrysSha256IsOfTheBytesExtractionWrites) {
    // Fixes digit grouping to threes with a comma, so the texts do not depend on the system's
    // settings; cleared again at the end of the test.
    SetNumberFormatOverride("3;0", ",");
    TempDir Temp;
    const std::string Text = olven::test::NumberedLines(100000);
    std::size_t FirstBlock = 0;
    const std::string TwoBlocks = olven::test::DeflateDamagedAfterFirstBlock(Text, FirstBlock);
    const std::string Path =
        Temp.Write("h.pak", Vol()
                                .Add(File("stored.txt", "stored bytes"))
                                .Add(File("packed.txt", Text).Compressed())
                                .Add(File("empty"))
                                .Add(File("damaged.txt", Text).Stored(TwoBlocks).Compression(2))
                                .Add(File("large.bin", std::string(3000000, 'l')))
                                .Bytes());
    TOlvenPakVolume Volume;
    Volume.Open(Path);
    // The items are used below by index, in the order they were added.
    ASSERT_EQ(Volume.Root().Count(), 5);
    const TOlvenPakEntry& Root = Volume.Root();
    TFedBytes Fed;
    std::atomic<bool> Stop{false};
    // Each call makes a new hash and so replaces the contents of Fed.Bytes.
    auto Sha256Of = [&](int Item) {
        return EntrySha256(NativeFileSystem(), Path, Root.Items(Item)->Data, Fed.NewSha256(), Stop);
    };
    EXPECT_EQ(Sha256Of(0), "fed 12");
    EXPECT_EQ(*Fed.Bytes, "stored bytes");
    // The count is that of the unpacked text, not of the packed data.
    EXPECT_EQ(Sha256Of(1), "fed " + std::to_string(Text.size()));
    // Compared inside EXPECT_TRUE so that a mismatch does not print the whole text.
    EXPECT_TRUE(*Fed.Bytes == Text);
    // An entry without data still gets a digest, that of no bytes.
    EXPECT_EQ(Sha256Of(2), "fed 0");
    // A damaged entry says so, and what its digest is of: what extraction
    // writes of it before the damage.
    const TEntryHead Head = ReadEntryHeadChecked(NativeFileSystem(), Path, Root.Items(3)->Data, UINT32_MAX);
    ASSERT_EQ(Head.Problem, "data error");
    ASSERT_LT(Head.Bytes.size(), Text.size());
    EXPECT_EQ(Sha256Of(3), Format(str::PropertySha256Damaged, {"data error.", FormatNumber(Head.Bytes.size()),
                                                               FormatNumber(std::uint64_t{Text.size()}),
                                                               "fed " + std::to_string(Head.Bytes.size())}));
    EXPECT_TRUE(*Fed.Bytes == std::string(Head.Bytes.begin(), Head.Bytes.end()));
    // A volume that went away: the system's reason, no damage.
    TFailingReads Failing(NativeFileSystem());
    Failing.Failing = Path;
    const std::string Gone = Temp / "gone.pak";
    // Opening the missing file here yields the system's own error code, so the expected reason is
    // right on each platform.
    TErrorCode Error = 0;
    (void)NativeFileSystem().OpenRead(Gone, Error);
    EXPECT_EQ(EntrySha256(NativeFileSystem(), Gone, Root.Items(0)->Data, Fed.NewSha256(), Stop),
              NativeFileSystem().ErrorText(Error));
    // A read that fails midway: the engine's text with the system's reason.
    const std::string Failed = EntrySha256(Failing, Path, Root.Items(4)->Data, Fed.NewSha256(), Stop);
    // rfind from position 0 tests for a prefix; what follows the bracket is the system's reason
    // and is left open.
    EXPECT_EQ(Failed.rfind("Damaged entry: Stream read error (", 0), 0u) << Failed;
    // Stopped: nothing to show.
    Stop = true;
    // The same entry gave a digest above; with Stop set the result is empty, neither a digest of
    // part of it nor an error. Stop stays set, so this check comes last.
    EXPECT_EQ(Sha256Of(1), "");
    ClearNumberFormatOverride();
}

TEST(PropertiesText, TheVolumesSha256IsOfItsFilesBytes) {
    TempDir Temp;
    const std::string Bytes = Vol().Add(File("a", std::string(3000000, 'a'))).Bytes();
    const std::string Path = Temp.Write("v.pak", Bytes);
    TFedBytes Fed;
    std::atomic<bool> Stop{false};
    EXPECT_EQ(FileSha256(NativeFileSystem(), Path, Fed.NewSha256(), Stop),
              "fed " + std::to_string(Bytes.size()));
    // All bytes of the file count, the volume's own structures as well as the entry's data.
    EXPECT_TRUE(*Fed.Bytes == Bytes);
    TFailingReads Failing(NativeFileSystem());
    Failing.Failing = Path;
    // 5 is the code TFault reports. For a plain file the system's text stands alone, without the
    // "Damaged entry" an entry's failed read gets.
    EXPECT_EQ(FileSha256(Failing, Path, Fed.NewSha256(), Stop), NativeFileSystem().ErrorText(5));
}

TEST(PropertiesText, CopyTakesTheValuesOfTheSelectedRowsInTheirOrder) {
    const TProperties Rows{{"Name", "a.txt"}, {"Size", "3 byte(s)"}, {"SHA-256", "cafe"}};
    // {2, 0} is copied as row 0, then row 2, with a line break between but none at the end. In
    // {-1, 3, 1} only 1 is a row of the three, and the others are passed over.
    const struct {
        std::vector<int> Selected;
        const char* Copied;
    } Cases[] = {
        {{2}, "cafe"},
        {{2, 0}, "a.txt\ncafe"},
        {{}, ""},
        {{-1, 3, 1}, "3 byte(s)"},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(CopiedPropertyValues(Rows, C.Selected), C.Copied);
}

TEST(PropertiesText, TheWindowWidensForItsValuesWithinTheScreen) {
    // The arguments are the width the window was made with, the width its values need and the
    // screen's; 610 lies between the other two and is taken as it is.
    EXPECT_EQ(PropertiesWindowWidth(420, 610, 1920), 610);
    EXPECT_EQ(PropertiesWindowWidth(420, 2400, 1920), 1920); // the screen's width at most
    EXPECT_EQ(PropertiesWindowWidth(700, 610, 1920), 700);   // never narrower than made
}

} // namespace
} // namespace olven::viewer::logic
