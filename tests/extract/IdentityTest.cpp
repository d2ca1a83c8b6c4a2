// One file per entry, told by the identity of what a name reaches: names
// that a file system takes for one another (letter case, short aliases) end
// the extraction with the collision error before the earlier file is
// changed, whatever the names look like to the engine.
#include "ExtractFixture.h"
#include "Format.h"
#include "ForwardingFileSystem.h"
#include "Strings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sys/mount.h>
#include <unistd.h>

namespace olven::test {
namespace {

using Set = std::set<std::string>;

// The machine's file system, as one would see it whose names fold: each
// name is lower-cased, and a short alias replaced by its long name, before
// it reaches the machine. It says nothing of folding, so that only the
// identities of what names reach tell the engine.
class TAliasingFileSystem final : public TForwardingFileSystem {
public:
    TAliasingFileSystem() : TForwardingFileSystem(NativeFileSystem()) {}

    // Map looks a name up after lower-casing it, so a key with a capital letter would not match.
    // The long name goes out as it stands, neither lower-cased nor looked up again, and has to be
    // given in lower case to agree with the other names.
    std::map<std::string, std::string> Aliases; // short name (lower case) -> long name

    std::unique_ptr<TTargetFolder> OpenTarget(const std::string& RootPath, const std::string& VolumePath,
                                              TTargetStatus& Status) override {
        auto Folder = Next().OpenTarget(RootPath, VolumePath, Status);
        // The root path goes to the machine unchanged; names are mapped only below it, in the
        // folder wrapper. A null folder is passed on, with Status as the machine left it.
        return Folder ? std::make_unique<TFolder>(*this, std::move(Folder)) : nullptr;
    }

private:
    // Creating, deleting, finishing, removing and looking up identities all go through the same
    // Map. If one of them skipped it, the engine would ask about a different object from the one
    // it wrote.
    class TFolder final : public TForwardingTargetFolder {
    public:
        TFolder(const TAliasingFileSystem& Owner, std::unique_ptr<TTargetFolder> Next)
            : TForwardingTargetFolder(std::move(Next)), FOwner(Owner) {}

        std::unique_ptr<TTargetFile> CreateFile(const TTargetPath& Path, TTargetStatus& Status) override {
            return Next().CreateFile(Map(std::string(Path.Text)), Status);
        }
        std::unique_ptr<TTargetFile> CreateNewFile(const TTargetPath& Path, TTargetStatus& Status,
                                                   std::vector<std::string>* Made) override {
            return Next().CreateNewFile(Map(std::string(Path.Text)), Status, Made);
        }
        void FinishDirectory(const TTargetPath& Path, std::uint32_t Attributes, std::uint64_t CreationTime,
                             std::uint64_t LastAccessTime, std::uint64_t LastWriteTime,
                             TTargetStatus& Status) override {
            Next().FinishDirectory(Map(std::string(Path.Text)), Attributes, CreationTime, LastAccessTime,
                                   LastWriteTime, Status);
        }
        bool DeleteFile(const TTargetPath& Path, TTargetStatus& Status) override {
            return Next().DeleteFile(Map(std::string(Path.Text)), Status);
        }
        // This is where the engine can notice a collision: Read.me and READ.ME both become read.me
        // and so give one identity, though the engine holds two different names.
        TFileIdentity IdentityAt(const TTargetPath& Path) override {
            return Next().IdentityAt(Map(std::string(Path.Text)));
        }
        // Mapping a name twice gives the same result as mapping it once, as long as the long names
        // are in lower case and are not aliases themselves. Path may therefore come in the entry's
        // spelling or in the mapped one.
        bool RemoveCreatedFile(const std::string& Path, const TFileIdentity& Identity) override {
            return Next().RemoveCreatedFile(Map(Path), Identity);
        }
        bool RemoveEmptyDirectory(const std::string& Path) override {
            return Next().RemoveEmptyDirectory(Map(Path));
        }
        // The workers write ahead through the same names.
        std::unique_ptr<TTargetFolder> OpenAnother() override {
            // The second folder needs its own wrapper with the same owner; handed out bare, it
            // would reach the machine with unmapped names.
            auto Other = Next().OpenAnother();
            return Other ? std::make_unique<TFolder>(FOwner, std::move(Other)) : nullptr;
        }

    private:
        // Works one path component at a time, so an alias has to match a whole name:
        // Docs/LONGFI~1.TXT becomes docs/longfilename.txt. Slashes are kept where they stand.
        std::string Map(const std::string& Path) const {
            std::string Out, Name;
            // The loop runs one step past the last character so that the final name, which has no
            // slash after it, is looked up and appended too. The bound is tested before Path[I] is
            // read.
            for (std::size_t I = 0; I <= Path.size(); ++I) {
                if (I < Path.size() && Path[I] != '/') {
                    // std::tolower is undefined for negative values, which bytes above 127 would
                    // be where char is signed.
                    Name += static_cast<char>(std::tolower(static_cast<unsigned char>(Path[I])));
                    continue;
                }
                const auto Alias = FOwner.Aliases.find(Name);
                Out += Alias == FOwner.Aliases.end() ? Name : Alias->second;
                if (I < Path.size())
                    Out += '/';
                Name.clear();
            }
            return Out;
        }

        // Refers to the file system's alias table rather than copying it: the file system must
        // outlive its folders, and the table must stay unchanged while workers read it.
        const TAliasingFileSystem& FOwner;
    };
};

// First and Second are the names as the volume spells them; Path is the target of the second one,
// also in its own spelling and not the mapped one.
std::string Collision(const std::string& First, const std::string& Second, const std::string& Path) {
    return Format(str::ExtractNamesCollide, {First, Second, NativeFileSystem().FullPath(Path)});
}

class IdentityTest : public ExtractTest {
protected:
    // Returns the text of the extraction error, or an empty string on success. Other exceptions
    // pass through and fail the test. The engine is new on each call, so nothing it remembers of
    // one run reaches the next.
    std::string ExtractWith(TFileSystem& FileSystem, unsigned Threads = 0) {
        TExtractor Engine(FileSystem);
        Engine.Threads = Threads;
        Engine.RootPath = Out();
        Engine.VolumeFileName = VolumePath;
        try {
            Engine.ExtractEntry(Volume.Root());
        } catch (const EExtractError& E) {
            return E.what();
        }
        return {};
    }
};

TEST_F(IdentityTest, NamesThatReachOneObjectCollideBeforeItIsChanged) {
    struct TCase {
        const char* What;
        Vol Volume;
        std::string Error;                        // empty: no error
        std::map<std::string, std::string> Files; // what the root holds afterwards
    };
    // The local hides the fixture's Out() and is already in scope in its own initializer, so the
    // call needs this->.
    const std::string Out = this->Out();
    // Expected files have lower-case paths because the machine sees only mapped names. After a
    // collision the earlier file keeps its content and later entries are missing: in the first
    // case read.me still holds "first" and z was not written. An entry repeated under the same
    // spelling is no collision, so Same ends as "two". A deleted file's identity may come back for
    // a new file, so Next must not be taken for Gone.
    const TCase Cases[] = {
        {"letter case",
         Vol().Add(File("Read.me", "first")).Add(File("READ.ME", "second")).Add(File("z", "z")),
         Collision("Read.me", "READ.ME", Out + "/READ.ME"),
         {{"read.me", "first"}}},
        {"a short alias",
         Vol().Add(File("longfilename.txt", "long")).Add(File("LONGFI~1.TXT", "short")),
         Collision("longfilename.txt", "LONGFI~1.TXT", Out + "/LONGFI~1.TXT"),
         {{"longfilename.txt", "long"}}},
        {"a directory's alias, before anything goes into it",
         Vol().Add(Dir("Docs", {File("a", "a")})).Add(Dir("DOCS", {File("b", "b")})),
         Collision("Docs", "DOCS", Out + "/DOCS"),
         {{"docs/a", "a"}}},
        {"a file where a directory of the run stands",
         Vol().Add(Dir("Sub", {File("a", "a")})).Add(File("sub", "x")),
         Collision("Sub", "sub", Out + "/sub"),
         {{"sub/a", "a"}}},
        {"a directory of the run where an earlier file stands",
         Vol()
             .Add(File("big", std::string(3000000, 'b')))
             .Add(File("sub", "x"))
             .Add(Dir("Sub", {File("a", "a")})),
         Collision("sub", "Sub", Out + "/Sub"),
         {{"big", std::string(3000000, 'b')}, {"sub", "x"}}},
        {"the same name again is written again",
         Vol().Add(File("Same", "one")).Add(Dir("d")).Add(File("Same", "two")),
         "",
         {{"same", "two"}}},
        {"a deleted file's object is given to the next one",
         Vol()
             .Add(File("Gone", "g"))
             .Add(File("Gone").Deleted())
             .Add(File("Next", "n"))
             .Add(File("Gone", "again")),
         "",
         {{"gone", "again"}, {"next", "n"}}},
    };
    // In order, and with workers that write ahead through the same names.
    for (const unsigned Threads : {1u, 16u})
        for (const TCase& C : Cases) {
            SCOPED_TRACE(std::string(C.What) + ", " + std::to_string(Threads) + " workers");
            // Files left by the case before would show up in the comparison, and would be replaced
            // as files the run did not write.
            std::filesystem::remove_all(Out);
            Load(C.Volume);
            TAliasingFileSystem Aliasing;
            Aliasing.Aliases["longfi~1.txt"] = "longfilename.txt";
            EXPECT_EQ(ExtractWith(Aliasing, Threads), C.Error);
            std::map<std::string, std::string> Files;
            // Paths ending in a slash are directories and are left out, so the empty directory d
            // does not appear in the expected files.
            for (const std::string& Path : TreeOf(Out))
                if (Path.back() != '/')
                    Files[Path] = ReadFileBytes(Out + "/" + Path);
            EXPECT_EQ(Files, C.Files);
            Volume.Close();
        }
}

// A file the run did not write is replaced, whatever name reaches it.
TEST_F(IdentityTest, WhatWasThereBeforeIsReplaced) {
    // The old file is set up in lower case because the entry DOCS, A is mapped to docs/a.
    std::filesystem::create_directories(Out("docs"));
    Temp.Write("out/docs/a", "old");
    Load(Vol().Add(Dir("DOCS", {File("A", "new")})));
    TAliasingFileSystem Aliasing;
    EXPECT_EQ(ExtractWith(Aliasing), "");
    EXPECT_EQ(ReadFileBytes(Out("docs/a")), "new");
}

// ---------------------------------------------------------------------------
// A real FAT file system below the root, where the machine lets the test
// make and mount one.

std::string RunShell(const std::string& Command) {
    std::string Output;
    FILE* Pipe = ::popen((Command + " 2>&1").c_str(), "r");
    if (Pipe == nullptr)
        return "cannot run " + Command;
    char Buffer[256];
    // Reads to the end before pclose, so the command is not cut off while writing. Lines longer
    // than the buffer arrive in parts and are joined again.
    while (std::fgets(Buffer, sizeof Buffer, Pipe) != nullptr)
        Output += Buffer;
    const int Status = ::pclose(Pipe);
    // An empty result means success, so output of a successful command is dropped and a silent
    // failure gets a text of its own.
    return Status == 0 ? std::string() : (Output.empty() ? Command + " failed" : Output);
}

TEST_F(IdentityTest, FatFileSystemBelowTheRootGetsTheCollisionError) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a FAT image needs root";
    const std::string Image = Temp / "fat.img";
    std::filesystem::create_directories(Out("fat"));
    std::string Problem = RunShell("truncate -s 4M '" + Image + "' && mkfs.vfat '" + Image + "'");
    if (!Problem.empty())
        GTEST_SKIP() << "no FAT image: " << Problem;
    Problem = RunShell("mount -o loop,uid=0 '" + Image + "' '" + Out("fat") + "'");
    if (!Problem.empty())
        GTEST_SKIP() << "no FAT file system here: " << Problem;
    // Declared only after the mount succeeded, so the skips above unmount nothing. The destructor
    // runs however the test body ends, before the fixture is torn down, and MNT_DETACH detaches
    // the mount even if something still has it open.
    struct TUnmount {
        std::string Path;
        ~TUnmount() { ::umount2(Path.c_str(), MNT_DETACH); }
    } Unmount{Out("fat")};

    // Both entries lie in the directory that is the mount point, so FAT itself, which ignores
    // letter case, makes the two names reach one file; no aliasing wrapper is involved.
    Load(Vol().Add(Dir("fat", {File("Read.me", "first"), File("READ.ME", "second")})));
    EXPECT_EQ(Extract(), Collision("fat\\Read.me", "fat\\READ.ME", Out("fat/READ.ME")));
    EXPECT_EQ(ReadFileBytes(Out("fat/Read.me")), "first");
}

} // namespace
} // namespace olven::test
