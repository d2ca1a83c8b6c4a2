/*
 * Splits a raw command line into arguments, reads an information request or the volume and root
 * path from them, and works out the root path anew when a volume is opened or closed. The list
 * SplitCommandLine builds is the form InfoRequest and ParseCommandLine take. The path helpers
 * share no state and get their separators from the TPathStyle passed in; RootPathOnOpen and
 * RootPathOnClose are built from them, one putting a volume's base name at the end of the root
 * path, the other taking it off.
 */
#include "CommandLine.h"

#include <QLocale>
#include <QString>

namespace olven::viewer {

namespace {

bool IsBlank(char C) {
    // The cast keeps bytes from 0x80 up, as in UTF-8 names, from counting as blanks where char is
    // signed. NUL does count as one, so the loops below test for it first.
    return static_cast<unsigned char>(C) <= ' ';
}

// Position of the last separator of Path, or npos.
std::size_t LastSeparator(const std::string& Path, std::string_view Separators) {
    return Path.find_last_of(Separators);
}

} // namespace

// Quotes only stop blanks from splitting and may open in mid-argument: a"b c"d gives ab cd, and ""
// gives an empty argument. A NUL ends the line; a quote left open runs to the end.
std::vector<std::string> SplitCommandLine(std::string_view CommandLine) {
    std::vector<std::string> Arguments;
    std::size_t I = 0;
    const std::size_t N = CommandLine.size();
    while (true) {
        while (I < N && CommandLine[I] != '\0' && IsBlank(CommandLine[I]))
            ++I;
        if (I >= N || CommandLine[I] == '\0')
            break;
        std::string Argument;
        while (I < N && CommandLine[I] != '\0' && !IsBlank(CommandLine[I])) {
            if (CommandLine[I] == '"') {
                ++I;
                while (I < N && CommandLine[I] != '\0' && CommandLine[I] != '"')
                    Argument.push_back(CommandLine[I++]);
                if (I < N && CommandLine[I] == '"')
                    ++I;
            } else {
                Argument.push_back(CommandLine[I++]);
            }
        }
        Arguments.push_back(std::move(Argument));
    }
    return Arguments;
}

TInfoRequest InfoRequest(const std::vector<std::string>& Arguments) {
    if (Arguments.empty())
        return TInfoRequest::None;
    if (Arguments[0] == HelpOption)
        return TInfoRequest::Help;
    if (Arguments[0] == VersionOption)
        return TInfoRequest::Version;
    return TInfoRequest::None;
}

TCommandLineOptions ParseCommandLine(const std::vector<std::string>& Arguments,
                                     std::string_view ExtensionSeparators) {
    auto Argument = [&](std::size_t Index) {
        return Index < Arguments.size() ? Arguments[Index] : std::string();
    };
    TCommandLineOptions Options;
    // Index of the volume, with the root path right after it. A missing argument reads as empty,
    // so a volume on its own gets the default root path.
    std::size_t Volume = 0;
    if (Argument(0) == ExtractAllOption) {
        Options.ExtractAll = true;
        Volume = 1;
    }
    Options.FileName = Argument(Volume);
    Options.RootPath = Argument(Volume + 1);
    if (Options.RootPath.empty())
        Options.RootPath = DefaultRootPath(Options.FileName, ExtensionSeparators);
    return Options;
}

std::string FileNamePart(const std::string& Path, const TPathStyle& Style) {
    const std::size_t Separator = LastSeparator(Path, Style.Separators);
    return Separator == std::string::npos ? Path : Path.substr(Separator + 1);
}

std::string FolderPart(const std::string& Path, const TPathStyle& Style) {
    const std::size_t Separator = LastSeparator(Path, Style.Separators);
    return Separator == std::string::npos ? std::string() : Path.substr(0, Separator + 1);
}

std::string BaseName(const std::string& Path, const TPathStyle& Style) {
    return WithoutExtension(FileNamePart(Path, Style), Style.Separators);
}

std::string WithoutTrailingSeparator(const std::string& Path, const TPathStyle& Style) {
    // Takes off one separator at most, and only Style.Separator.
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
    const QLocale Locale;
    const QString LowerA = Locale.toLower(QString::fromStdString(A));
    const QString LowerB = Locale.toLower(QString::fromStdString(B));
    return QString::localeAwareCompare(LowerA, LowerB) == 0;
}

std::string RootPathOnOpen(const std::string& PreviousVolume, const std::string& RootPath,
                           const std::string& NewVolume, const TPathStyle& Style) {
    const std::string Old = BaseName(PreviousVolume, Style);
    // Without a previous volume there is no name to replace, and RootPath is ignored.
    if (Old.empty())
        return WithoutExtension(NewVolume, Style.Separators);
    const std::string New = BaseName(NewVolume, Style);
    std::string R = RootPath;
    // Going from volume one to two, /out/one is cut to /out/ and becomes /out/two; a plain /out is
    // kept and becomes /out/two as well.
    if (NamesMatch(Old, LastComponent(R, Style)))
        R = FolderPart(WithoutTrailingSeparator(R, Style), Style);
    // An empty path would turn into a lone separator in front of New.
    if (!R.empty())
        R = WithTrailingSeparator(R, Style);
    return R + New;
}

std::string RootPathOnClose(const std::string& Volume, const std::string& RootPath, const TPathStyle& Style) {
    const std::string Old = BaseName(Volume, Style);
    // For volume one, /out/one gives /out: the outer call drops the separator that FolderPart
    // keeps.
    if (NamesMatch(Old, LastComponent(RootPath, Style)))
        return WithoutTrailingSeparator(FolderPart(WithoutTrailingSeparator(RootPath, Style), Style), Style);
    return RootPath;
}

} // namespace olven::viewer
