/*
 * Creates one randomly named private directory on demand, hands out numbered subdirectories of it,
 * and deletes the whole tree in the destructor. NewFolder does the lazy creation, and FPath
 * records the result, so an empty FPath means that there is nothing to delete and that no path can
 * lie inside. Paths are kept as UTF-8 strings and converted to file system paths at each use.
 */
#include "ScratchFolder.h"

#include "Format.h"
#include "Inflate.h"
#include "Strings.h"

#include <filesystem>
#include <random>

namespace olven::viewer::logic {

namespace fs = std::filesystem;

namespace {

// Goes through u8string because a plain string conversion would use the platform's native narrow
// encoding, which need not be UTF-8.
std::string Utf8(const fs::path& Path) {
    const std::u8string Text = Path.u8string();
    return std::string(Text.begin(), Text.end());
}

fs::path FromUtf8(const std::string& Text) {
    return fs::path(std::u8string(Text.begin(), Text.end()));
}

// A new directory of the owner's alone; false when the name is taken.
bool MakePrivateDirectory(const fs::path& Path, std::error_code& Error) {
    // An existing directory makes create_directory return false without setting Error, so the
    // caller can tell a taken name from a real failure.
    if (!fs::create_directory(Path, Error))
        return false;
    fs::permissions(Path, fs::perms::owner_all, fs::perm_options::replace, Error);
    // A directory whose permissions could not be set is removed again. Error still holds the
    // reason, as the removal reports into a variable of its own.
    if (Error) {
        std::error_code Ignored;
        fs::remove(Path, Ignored);
        return false;
    }
    return true;
}

} // namespace

TScratchFolder::TScratchFolder(std::string Base) : FBase(std::move(Base)) {}

TScratchFolder::~TScratchFolder() {
    if (FPath.empty())
        return;
    // remove_all takes links themselves away, never what they point to.
    std::error_code Ignored;
    fs::remove_all(FromUtf8(FPath), Ignored);
}

std::string TScratchFolder::NewFolder() {
    if (FPath.empty()) {
        std::error_code Error;
        fs::path Base = FBase.empty() ? fs::temp_directory_path(Error) : FromUtf8(FBase);
        if (Error)
            throw EExtractError(Format(str::ScratchFolderFailed, {Utf8(Base)}));
        std::random_device Seed;
        std::mt19937 Random(Seed());
        static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        // A name nobody can guess ahead of us, in case another user's folder
        // waits under a predictable one.
        for (int Attempt = 0; Attempt < 100 && FPath.empty(); ++Attempt) {
            std::string Name = "olven-pak-viewer-";
            for (int I = 0; I < 6; ++I)
                Name += Letters[Random() % (sizeof Letters - 1)];
            const fs::path Candidate = Base / Name;
            // Error is cleared for each attempt. A taken name leads to the next attempt, while
            // another error ends the loop at once, as a different name would not help.
            Error.clear();
            if (MakePrivateDirectory(Candidate, Error))
                FPath = Utf8(Candidate);
            else if (Error && Error != std::errc::file_exists)
                break;
        }
        if (FPath.empty())
            throw EExtractError(Format(str::ScratchFolderFailed, {Utf8(Base)}));
    }
    const fs::path Folder = FromUtf8(FPath);
    for (;;) {
        // The counter is raised before use, so the first folder is named 1. It reaches 0 only by
        // wrapping around, which ends the search with an exception instead of starting over.
        const fs::path Candidate = Folder / std::to_string(++FNext);
        std::error_code Error;
        // A name taken by something else is passed over, never reused.
        if (fs::create_directory(Candidate, Error))
            return Utf8(Candidate);
        if ((Error && Error != std::errc::file_exists) || FNext == 0)
            throw EExtractError(Format(str::ScratchFolderFailed, {FPath}));
    }
}

bool TScratchFolder::Holds(const std::string& Path) const {
    if (FPath.empty() || Path.empty())
        return false;
    std::error_code Error;
    // Normalising resolves ".." as text, so a path that climbs out of the folder does not count as
    // inside it.
    const fs::path Full = fs::absolute(FromUtf8(Path), Error).lexically_normal();
    if (Error)
        return false;
    // The slash at the end keeps a sibling whose name merely begins with the folder's name from
    // matching, and the size test below leaves out the folder itself.
    const std::u8string Inside = FromUtf8(FPath).lexically_normal().generic_u8string() + u8"/";
    const std::u8string Text = Full.generic_u8string();
    return Text.size() > Inside.size() && Text.compare(0, Inside.size(), Inside) == 0;
}

} // namespace olven::viewer::logic
