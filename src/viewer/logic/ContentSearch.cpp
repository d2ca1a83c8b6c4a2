/*
 * Runs a pattern over the contents of a volume's entries and turns the outcome into list rows and
 * log lines. The matcher is made from the query first, the step count sizes the progress, and the
 * search then gathers one summary per entry that holds a match. MatchText words such a summary
 * when the list asks for it.
 */
#include "ContentSearch.h"

#include "EntryViews.h"
#include "Format.h"
#include "Strings.h"

namespace olven::viewer::logic {

std::string MatchText(const TContentMatch& Match) {
    if (Match.Text)
        return Format(str::ContentMatchLine, {Match.Offset, Match.Line});
    return Format(str::ContentMatchBinary, {Match.Offset, Match.Lines});
}

TContentMatcher ContentMatcher(const TContentQuery& Query, const TCodePage& CodePage) {
    return TContentMatcher({Query.Pattern, !Query.Regular, Query.IgnoreCase}, CodePage);
}

std::int64_t ContentSearchSteps(const TOlvenPakEntry& Root) {
    std::int64_t Files = 0;
    ForEachEntry(Root, [&](const TOlvenPakEntry& Entry, std::uint32_t) {
        // Directories and deleted entries add no step: two live files and one deleted file give 2.
        if (!Entry.IsDirectory() && !Entry.IsDeleted())
            ++Files;
    });
    return Files;
}

TContentSearchResult SearchContents(const TOlvenPakEntry& Root, const std::string& VolumeFileName,
                                    TFileSystem& FileSystem, const TContentMatcher& Matcher,
                                    const TCodePage& CodePage, unsigned Threads,
                                    const TWorkProgress& Progress) {
    TContentSearchResult Result;
    TSearchOptions Options;
    Options.Threads = Threads;
    Options.Stop = Progress.Stop;
    // The callback for single matching lines is empty because the summary per entry already
    // carries the first match and the line count.
    Result.Failure = SearchEntries(
        Root, VolumeFileName, FileSystem, Matcher, Options, [](const TOlvenPakEntry&, const TMatchLine&) {},
        [&](const TEntryMatches& Found) {
            Progress.Add(1);
            if (!Found.Problem.empty()) {
                const std::string Path = ListPathText(*Found.Entry, CodePage);
                Result.DamageLines.push_back(MessageLine(
                    mkError, Found.Reason.empty()
                                 ? Format(str::CatReadFailed, {Path, Found.Problem})
                                 : Format(str::CatReadFailedReason, {Path, Found.Problem, Found.Reason})));
            }
            // This test comes after the damage report, so an entry that broke off midway can give
            // both a log line and a match.
            if (Found.Lines == 0)
                return;
            TContentMatch Match;
            Match.Entry = Found.Entry;
            Match.Offset = Found.FirstOffset;
            Match.Lines = Found.Lines;
            Match.Text = Found.Text;
            // For binary data Line stays empty, and MatchText shows the count of lines instead.
            if (Found.Text)
                Match.Line = ShownMatchLine(Found.FirstLine, CodePage);
            Result.Matches.push_back(std::move(Match));
        });
    return Result;
}

} // namespace olven::viewer::logic
