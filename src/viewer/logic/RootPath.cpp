#include "RootPath.h"

#include "CodePage.h"
#include "EntryQuery.h"
#include "Extract.h"

namespace olven::viewer::logic {

namespace {

// Code points, each lower-cased; a byte that starts no valid sequence stands
// for itself, so two different invalid names never match.
std::u32string Lowered(std::string_view Text) {
    std::u32string Result;
    Result.reserve(Text.size());
    while (!Text.empty()) {
        char32_t CodePoint = 0;
        std::size_t Length = Utf8Sequence(Text, CodePoint);
        if (Length == 0) {
            CodePoint = 0x110000u + static_cast<unsigned char>(Text.front());
            Length = 1;
        } else {
            CodePoint = LowerCase(CodePoint);
        }
        Result.push_back(CodePoint);
        Text.remove_prefix(Length);
    }
    return Result;
}

} // namespace

TCommandLineOptions ParseCommandLine(const std::vector<std::string>& Arguments,
                                     std::string_view ExtensionSeparators) {
    auto Argument = [&](std::size_t Index) {
        return Index < Arguments.size() ? Arguments[Index] : std::string();
    };
    TCommandLineOptions Options;
    std::size_t Volume = 0;
    if (Argument(0) == ExtractAllOption) {
        Options.ExtractAll = true;
        Volume = 1;
    }
    Options.FileName = Argument(Volume);
    Options.RootPath = Argument(Volume + 1);
    if (Options.RootPath.empty())
        Options.RootPath = WithoutExtension(Options.FileName, ExtensionSeparators);
    return Options;
}

std::string FileNamePart(const std::string& Path, const TPathStyle& Style) {
    const std::size_t Separator = Path.find_last_of(Style.Separators);
    return Separator == std::string::npos ? Path : Path.substr(Separator + 1);
}

std::string FolderPart(const std::string& Path, const TPathStyle& Style) {
    const std::size_t Separator = Path.find_last_of(Style.Separators);
    return Separator == std::string::npos ? std::string() : Path.substr(0, Separator + 1);
}

std::string BaseName(const std::string& Path, const TPathStyle& Style) {
    return WithoutExtension(FileNamePart(Path, Style), Style.Separators);
}

std::string WithoutTrailingSeparator(const std::string& Path, const TPathStyle& Style) {
    if (!Path.empty() && Path.back() == Style.Separator)
        return Path.substr(0, Path.size() - 1);
    return Path;
}

std::string WithTrailingSeparator(const std::string& Path, const TPathStyle& Style) {
    if (!Path.empty() && Path.back() == Style.Separator)
        return Path;
    return Path + Style.Separator;
}

std::string LastComponent(const std::string& Path, const TPathStyle& Style) {
    return FileNamePart(WithoutTrailingSeparator(Path, Style), Style);
}

bool NamesMatch(const std::string& A, const std::string& B) {
    return Lowered(A) == Lowered(B);
}

std::string RootPathOnOpen(const std::string& PreviousVolume, const std::string& RootPath,
                           const std::string& NewVolume, const TPathStyle& Style) {
    const std::string Old = BaseName(PreviousVolume, Style);
    if (Old.empty())
        return WithoutExtension(NewVolume, Style.Separators);
    const std::string New = BaseName(NewVolume, Style);
    std::string R = RootPath;
    if (NamesMatch(Old, LastComponent(R, Style)))
        R = FolderPart(WithoutTrailingSeparator(R, Style), Style);
    if (!R.empty())
        R = WithTrailingSeparator(R, Style);
    return R + New;
}

std::string RootPathOnClose(const std::string& Volume, const std::string& RootPath, const TPathStyle& Style) {
    const std::string Old = BaseName(Volume, Style);
    if (NamesMatch(Old, LastComponent(RootPath, Style)))
        return WithoutTrailingSeparator(FolderPart(WithoutTrailingSeparator(RootPath, Style), Style), Style);
    return RootPath;
}

} // namespace olven::viewer::logic
