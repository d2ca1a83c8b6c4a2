/*
 * Turns the command line into options and derives the root path from volume names, working on text
 * alone. SplitCommandLine makes the arguments; InfoRequest and ParseCommandLine read them by
 * position, so a program name must be dropped first. The path helpers split at any of
 * Style.Separators but add and remove only Style.Separator. RootPathOnOpen and RootPathOnClose
 * build on them to replace or drop a last folder named after the volume.
 */
#include "RootPath.h"

#include "CodePage.h"
#include "EntryQuery.h"
#include "Format.h"
#include "Strings.h"
#include "Version.h"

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
            // Unicode ends at 0x10FFFF, so a stray byte 0xFF becomes 0x1100FF and cannot equal a
            // real code point.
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

bool IsBlank(char C) {
    // Without the cast, a signed char would make the bytes of non-ASCII UTF-8 negative and so
    // blank.
    return static_cast<unsigned char>(C) <= ' ';
}

} // namespace

TInfoRequest InfoRequest(const std::vector<std::string>& Arguments) {
    if (Arguments.empty())
        return TInfoRequest::None;
    if (Arguments[0] == HelpOption)
        return TInfoRequest::Help;
    if (Arguments[0] == VersionOption)
        return TInfoRequest::Version;
    return TInfoRequest::None;
}

std::string InfoText(TInfoRequest Request) {
    switch (Request) {
    case TInfoRequest::Help:
        return str::ViewerUsage;
    case TInfoRequest::Version:
        return Format(str::ViewerVersion, {ProgramVersion}) + "\n";
    case TInfoRequest::None:
        break;
    }
    return {};
}

std::vector<std::string> SplitCommandLine(std::string_view CommandLine) {
    std::vector<std::string> Arguments;
    std::size_t I = 0;
    const std::size_t N = CommandLine.size();
    auto More = [&] { return I < N && CommandLine[I] != '\0'; };
    while (true) {
        while (More() && IsBlank(CommandLine[I]))
            ++I;
        if (!More())
            break;
        std::string Argument;
        // Quotes may open and close inside an argument: a"b c"d gives ab cd. A pair with nothing
        // between still yields an empty argument, and an unclosed quote runs to the end.
        while (More() && !IsBlank(CommandLine[I])) {
            if (CommandLine[I] == '"') {
                ++I;
                while (More() && CommandLine[I] != '"')
                    Argument.push_back(CommandLine[I++]);
                if (More())
                    ++I;
            } else {
                Argument.push_back(CommandLine[I++]);
            }
        }
        Arguments.push_back(std::move(Argument));
    }
    return Arguments;
}

TCommandLineOptions ParseCommandLine(const std::vector<std::string>& Arguments,
                                     std::string_view ExtensionSeparators) {
    // A missing argument reads as empty, so the positions below need no count check.
    auto Argument = [&](std::size_t Index) {
        return Index < Arguments.size() ? Arguments[Index] : std::string();
    };
    TCommandLineOptions Options;
    // Index of the volume's argument, with the root path right after it: 0 in the plain form, 1
    // after ExtractAllOption, 2 after CompareOption and the older volume.
    std::size_t Volume = 0;
    if (Argument(0) == CompareOption) {
        Options.CompareWith = Argument(1);
        Volume = 2;
    } else if (Argument(0) == ExtractAllOption) {
        Options.ExtractAll = true;
        Volume = 1;
        // This form returns early, so RootPath stays empty instead of getting the default, and an
        // argument after the volume is ignored.
        if (Argument(1) == HereOption) {
            Options.Here = true;
            Options.FileName = Argument(2);
            return Options;
        }
    }
    Options.FileName = Argument(Volume);
    // A new folder is found for it on load; until then the root path shows
    // the default.
    Options.RootPath = Options.Here ? std::string() : Argument(Volume + 1);
    if (Options.RootPath.empty())
        Options.RootPath = DefaultRootPath(Options.FileName, ExtensionSeparators);
    return Options;
}

std::string FileNamePart(const std::string& Path, const TPathStyle& Style) {
    const std::size_t Separator = Path.find_last_of(Style.Separators);
    return Separator == std::string::npos ? Path : Path.substr(Separator + 1);
}

std::string FolderPart(const std::string& Path, const TPathStyle& Style) {
    const std::size_t Separator = Path.find_last_of(Style.Separators);
    // The separator stays on the folder, so FolderPart and FileNamePart joined give Path again.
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
    // A last folder named after the old volume is replaced, while another root path is extended:
    // going from volume one to two, both /out/one and /out become /out/two.
    if (NamesMatch(Old, LastComponent(R, Style)))
        R = FolderPart(WithoutTrailingSeparator(R, Style), Style);
    // WithTrailingSeparator turns an empty path into a bare separator, which would make a relative
    // root path absolute: one must become two, not /two.
    if (!R.empty())
        R = WithTrailingSeparator(R, Style);
    return R + New;
}

std::string RootPathOnClose(const std::string& Volume, const std::string& RootPath, const TPathStyle& Style) {
    const std::string Old = BaseName(Volume, Style);
    // Only a last folder named after the volume goes: /out/one becomes /out for volume one, while
    // a root path ending in another name is kept as it is.
    if (NamesMatch(Old, LastComponent(RootPath, Style)))
        return WithoutTrailingSeparator(FolderPart(WithoutTrailingSeparator(RootPath, Style), Style), Style);
    return RootPath;
}

} // namespace olven::viewer::logic
