#include "EntrySearch.h"

#include "EntryRead.h"
#include "EntryWork.h"
#include "FileText.h"
#include "Format.h"
#include "Interrupt.h"
#include "RegexFilter.h"
#include "Strings.h"
#include "VolumeOpen.h"
#include "WorkerPool.h"

#include <re2/re2.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace olven {

namespace {

const char* RegexErrorText(re2::RE2::ErrorCode Code) {
    using R = re2::RE2;
    switch (Code) {
    case R::ErrorBadEscape:
        return str::RegexBadEscape;
    case R::ErrorBadCharClass:
        return str::RegexBadCharClass;
    case R::ErrorBadCharRange:
        return str::RegexBadCharRange;
    case R::ErrorMissingBracket:
        return str::RegexMissingBracket;
    case R::ErrorMissingParen:
        return str::RegexMissingParen;
    case R::ErrorUnexpectedParen:
        return str::RegexUnexpectedParen;
    case R::ErrorTrailingBackslash:
        return str::RegexTrailingBackslash;
    case R::ErrorRepeatArgument:
        return str::RegexRepeatArgument;
    case R::ErrorRepeatSize:
        return str::RegexRepeatSize;
    case R::ErrorRepeatOp:
        return str::RegexRepeatOp;
    case R::ErrorBadPerlOp:
        return str::RegexBadPerlOp;
    case R::ErrorBadUTF8:
        return str::RegexBadUtf8;
    case R::ErrorBadNamedCapture:
        return str::RegexBadNamedCapture;
    case R::ErrorPatternTooLarge:
        return str::RegexTooLarge;
    default:
        return str::RegexInternal;
    }
}

const char* NextLineBreak(const char* From, std::size_t Length) {
    return static_cast<const char*>(std::memchr(From, '\n', Length));
}

const char* LastLineBreak(const char* From, std::size_t Length) {
    for (const char* P = From + Length; P > From;)
        if (*--P == '\n')
            return P;
    return nullptr;
}

// The first place of Needle (two bytes or more) in [Begin, End), or null.
// Sixteen places at a time are tried on the needle's first and last bytes
// and only those where both stand compared whole: in text most places fail
// on one of the two, where RE2 stops at every first byte (on one core of the
// build machine, 4.7 GB/s for RE2 and 19 GB/s for this on the corpus's text).
const char* FindString(const char* Begin, const char* End, std::string_view Needle) {
    const std::size_t N = Needle.size();
    if (static_cast<std::size_t>(End - Begin) < N)
        return nullptr;
    const char* const Stop = End - N + 1; // past the last place
    const char* P = Begin;
#if defined(__SSE2__)
    const __m128i First = _mm_set1_epi8(Needle.front());
    const __m128i Last = _mm_set1_epi8(Needle.back());
    for (; Stop - P >= 16; P += 16) {
        const __m128i A = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P));
        const __m128i B = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + N - 1));
        auto Mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(A, First), _mm_cmpeq_epi8(B, Last))));
        for (; Mask != 0; Mask &= Mask - 1) {
            const char* At = P + std::countr_zero(Mask);
            if (std::memcmp(At + 1, Needle.data() + 1, N - 2) == 0)
                return At;
        }
    }
#endif
    for (; P < Stop; ++P)
        if (*P == Needle.front() && std::memcmp(P, Needle.data(), N) == 0)
            return P;
    return nullptr;
}

// What a search does with a line that holds a match; false ends the search.
using TLineFound = std::function<bool(const TMatchLine& Line)>;

// One entry's bytes, searched line by line as they come: its copy's target.
// What is buffered starts on a line (or piece) and, past the entry's first
// byte, with the byte before it, so that "^" and "\b" see what stands there.
class TLineSearch final : public TWriteFile {
public:
    TLineSearch(const TContentMatcher& Matcher, std::uint64_t Size, TEntryMatches& Result, TLineFound Found)
        : FMatcher(Matcher), FSize(Size), FResult(Result), FFound(std::move(Found)) {}

    bool Write(const void* Bytes, std::uint32_t Count) override {
        if (FEnded)
            return false;
        const auto* In = static_cast<const char*>(Bytes);
        FReceived += Count;
        // An entry that comes in one piece is searched where it lies.
        if (FPending.empty() && !FJudged && FReceived == FSize) {
            const std::string_view Text(In, Count);
            FFirst = Text;
            FEnded = !Search(Text, 0, Text.size(), true);
            FFinished = true;
            return !FEnded;
        }
        FPending.append(In, Count);
        if (FPending.size() - FFrom >= (FJudged ? SearchStep : TextJudgedLength))
            FEnded = !Drain(false);
        return !FEnded;
    }
    bool Close() override { return true; }

    // Searches what is left once no more bytes come: at the entry's end or
    // at its damage. False when the search was ended.
    bool Finish() {
        if (FFinished || FEnded)
            return !FEnded;
        FFinished = true;
        FEnded = !Drain(true);
        return !FEnded;
    }
    bool Ended() const { return FEnded; }

private:
    static constexpr std::size_t SearchStep = std::size_t{256} << 10;

    // Only an entry that holds a match, or one whose first bytes are about
    // to go, is judged: what it shows of a match depends on it, and most
    // entries of a search hold none.
    void Judge() {
        FJudged = true;
        FResult.Text = LooksLikeText({reinterpret_cast<const unsigned char*>(FFirst.data()), FFirst.size()});
    }

    // Searches the pending bytes: all of them at the end, else the lines they
    // hold whole and the pieces of a line too long to wait for.
    bool Drain(bool AtEnd) {
        const std::string_view Text(FPending);
        if (!FJudged)
            FFirst = Text.substr(FFrom);
        std::size_t End = Text.size();
        if (!AtEnd) {
            // Only what came since the last drain can hold a new line break:
            // a long line is not scanned again with every piece.
            const std::size_t Unscanned = std::max(FFrom, FNoBreakBefore);
            const char* Break = LastLineBreak(Text.data() + Unscanned, Text.size() - Unscanned);
            End = Break != nullptr ? static_cast<std::size_t>(Break - Text.data()) + 1 : FFrom;
            // Pieces of a long line are cut at whole lengths from its start,
            // however its bytes came.
            if (Text.size() - End > SearchLineLength)
                End += (Text.size() - End - 1) / SearchLineLength * SearchLineLength;
        }
        if (!Search(Text, FFrom, End, AtEnd))
            return false;
        if (!FJudged && !AtEnd)
            Judge();
        if (AtEnd) {
            FPending.clear();
            return true;
        }
        FBase += End - FFrom;
        if (End > 0) {
            FPending.erase(0, End - 1);
            FFrom = 1;
        }
        FNoBreakBefore = FPending.size();
        return true;
    }

    // The lines of Text[From, End), Text[From] starting one (or a piece of
    // one) at entry offset FBase. A match that begins at End belongs to the
    // line after it, unless End is the entry's end and no line break stands
    // before it.
    bool Search(std::string_view Text, std::size_t From, std::size_t End, bool AtEnd) {
        constexpr std::size_t L = SearchLineLength;
        for (std::size_t Pos = From; Pos < End;) {
            std::size_t Begin = 0, MatchEnd = 0;
            if (!FMatcher.Find(Text, Pos, End, Begin, MatchEnd))
                return true;
            if (Begin == End && !(AtEnd && Text[End - 1] != '\n'))
                return true;
            const char* Before = LastLineBreak(Text.data() + Pos, Begin - Pos);
            const std::size_t LineStart =
                Before != nullptr ? static_cast<std::size_t>(Before - Text.data()) + 1 : Pos;
            const char* After = NextLineBreak(Text.data() + Begin, End - Begin);
            const std::size_t Break = After != nullptr ? static_cast<std::size_t>(After - Text.data()) : End;
            // The piece that holds the match; the end of a line belongs to
            // its last piece.
            const std::size_t Into = std::min(Begin, Break > LineStart ? Break - 1 : LineStart) - LineStart;
            const std::size_t Start = LineStart + Into / L * L;
            const std::size_t LineEnd = std::min(Break, Start + L);
            if (MatchEnd > LineEnd) {
                // It runs on into the next piece of a long line: the piece's
                // own match, if it has one (one at its end is the next's).
                if (!FMatcher.Find(Text, Begin, LineEnd, Begin, MatchEnd) || Begin == LineEnd) {
                    Pos = LineEnd;
                    continue;
                }
            }
            const std::uint64_t Offset = FBase + (Begin - From);
            const std::string_view Line = Text.substr(Start, LineEnd - Start);
            if (FResult.Lines++ == 0) {
                if (!FJudged)
                    Judge();
                FResult.FirstOffset = Offset;
                FResult.FirstLine.assign(Line);
            }
            if (FResult.Text && !FFound(TMatchLine{Offset, Line}))
                return false;
            Pos = LineEnd < Break ? LineEnd : Break + 1;
        }
        return true;
    }

    const TContentMatcher& FMatcher;
    const std::uint64_t FSize;
    TEntryMatches& FResult;
    TLineFound FFound;
    std::string FPending;
    std::string_view FFirst;        // the entry's first bytes, until judged
    std::size_t FFrom = 0;          // where the pending lines start: 1 once a byte before them is kept
    std::size_t FNoBreakBefore = 0; // the pending bytes before it hold no line break
    std::uint64_t FBase = 0;        // the entry offset of FPending[FFrom]
    std::uint64_t FReceived = 0;
    bool FJudged = false;
    bool FFinished = false;
    bool FEnded = false;
};

// Searches the entry's bytes as extraction reads them into Search. Problem
// and Reason as extraction gives them; none when the search was ended.
void SearchEntry(const TOlvenPakEntry& Entry, TReadFile& Volume, TEntryCopier& Copier,
                 TFileSystem& FileSystem, TLineSearch& Search, TEntryMatches& Result) {
    TEntryReadEnd End = ReadEntryData(Entry, Volume, Copier, Search, FileSystem);
    // A search that ended itself stopped the read: that is no damage.
    if (Search.Ended())
        return;
    Result.Problem = std::move(End.Problem);
    Result.Reason = std::move(End.Reason);
    Search.Finish();
}

// Lines a worker found, held until the calling thread reports them: one
// entry's at a time in each slot of the run, its buffers kept for the next
// entry while they are small.
struct TFound {
    struct TLine {
        std::uint64_t Offset;
        std::size_t End; // in Bytes, where the line before it ends
    };
    TEntryMatches Matches;
    std::string Bytes; // the lines, one after another
    std::vector<TLine> Lines;
    std::size_t Held = 0;    // counted against the budget
    bool Overflowed = false; // the budget ran out: searched again, lines reported as found

    void Start(const TOlvenPakEntry& Entry) {
        Matches.Entry = &Entry;
        Matches.Text = false;
        Matches.Lines = Matches.FirstOffset = 0;
        Matches.FirstLine.clear();
        Matches.Problem.clear();
        Matches.Reason.clear();
        Bytes.clear();
        Lines.clear();
        Held = 0;
        Overflowed = false;
    }
    // Lets go of buffers that an entry with many lines made large.
    void Trim() {
        constexpr std::size_t Kept = 4096;
        if (Bytes.capacity() > Kept)
            std::string().swap(Bytes);
        if (Matches.FirstLine.capacity() > Kept)
            std::string().swap(Matches.FirstLine);
        if (Lines.capacity() * sizeof(TLine) > Kept)
            std::vector<TLine>().swap(Lines);
    }
};

// What holding a line costs beyond its bytes.
constexpr std::size_t HeldPerLine = 64;

} // namespace

struct TContentMatcher::TImpl {
    std::unique_ptr<re2::RE2> Regex;
    // A string of two bytes or more whose letter case counts, found by
    // FindString (one with a line break is never found, and is left to RE2).
    std::string Literal;
    // The first look for Regex, where there is one; dropped once it gives up.
    std::unique_ptr<TRegexFilter> Filter;

    bool RegexFind(std::string_view Text, std::size_t From, std::size_t To, std::size_t& Begin,
                   std::size_t& End) const {
        re2::StringPiece Match;
        if (!Regex->Match(re2::StringPiece(Text.data(), Text.size()), From, To, re2::RE2::UNANCHORED, &Match,
                          1))
            return false;
        Begin = static_cast<std::size_t>(Match.data() - Text.data());
        End = Begin + Match.size();
        return true;
    }

    // Every match of Regex is one of the first look's, which may find more:
    // RE2 looks at the line where the first look's first match starts, and
    // at none before it, and the first look goes on after that line when
    // RE2 finds nothing in it (no match spans a line break).
    bool FilteredFind(std::string_view Text, std::size_t From, std::size_t To, std::size_t& Begin,
                      std::size_t& End) {
        // The byte after To counts for "$" and "\b" as RE2 has it; a match
        // of the first look may take it in, which only makes it look more.
        const std::string_view Subject = Text.substr(0, To < Text.size() ? To + 1 : To);
        for (std::size_t Pos = From;;) {
            std::size_t At = 0;
            switch (Filter->Find(Subject, Pos, At)) {
            case TRegexFilter::TResult::None:
                return false;
            case TRegexFilter::TResult::GaveUp:
                Filter.reset();
                return RegexFind(Text, Pos, To, Begin, End);
            case TRegexFilter::TResult::Found:
                break;
            }
            if (At > To)
                return false;
            const char* Break = NextLineBreak(Text.data() + At, To - At);
            const std::size_t LineEnd = Break != nullptr ? static_cast<std::size_t>(Break - Text.data()) : To;
            if (RegexFind(Text, At, LineEnd, Begin, End))
                return true;
            if (LineEnd == To)
                return false;
            Pos = LineEnd + 1;
        }
    }
};

TContentMatcher::TContentMatcher(const TSearchPattern& Pattern, const TCodePage& CodePage)
    : FPattern(Pattern), FCodePage(CodePage), FImpl(std::make_unique<TImpl>()) {
    std::string Bytes;
    if (!CodePage.Encode(Pattern.Text, Bytes)) {
        FError = Format(str::SearchNotInCodePage, {Pattern.Text, CodePage.Number()});
        return;
    }
    re2::RE2::Options Options;
    Options.set_encoding(CodePage.Number() == 65001 ? re2::RE2::Options::EncodingUTF8
                                                    : re2::RE2::Options::EncodingLatin1);
    Options.set_posix_syntax(true);
    Options.set_perl_classes(true);
    Options.set_word_boundary(true);
    Options.set_one_line(false);
    Options.set_never_nl(true);
    Options.set_never_capture(true);
    Options.set_literal(Pattern.Fixed);
    Options.set_case_sensitive(!Pattern.IgnoreCase);
    Options.set_log_errors(false);
    if (Pattern.Fixed && !Pattern.IgnoreCase && Bytes.size() >= 2 && Bytes.find('\n') == std::string::npos) {
        FImpl->Literal = Bytes;
        return;
    }
    FImpl->Regex = std::make_unique<re2::RE2>(Bytes, Options);
    const re2::RE2& Regex = *FImpl->Regex;
    if (Regex.ok()) {
        // A string whose letter case is ignored is the pattern of its
        // characters quoted.
        re2::RE2::Options Quoted = Options;
        Quoted.set_literal(false);
        const std::optional<TFilterPattern> First =
            FilterPatternOf(Pattern.Fixed ? re2::RE2::QuoteMeta(Bytes) : Bytes, Quoted);
        if (First && First->Literal && First->Text.size() >= 2)
            FImpl->Literal = First->Text;
        else if (First && !First->Literal)
            FImpl->Filter = TRegexFilter::Make(First->Text, Pattern.IgnoreCase);
        return;
    }
    const std::string& At = Regex.error_arg();
    FError = At.empty()
                 ? Format(str::SearchInvalidPattern, {Pattern.Text, RegexErrorText(Regex.error_code())})
                 : Format(str::SearchInvalidPatternAt,
                          {Pattern.Text, RegexErrorText(Regex.error_code()), FCodePage.Decode(At)});
}

TContentMatcher::TContentMatcher(const TContentMatcher& Other)
    : TContentMatcher(Other.FPattern, Other.FCodePage) {}

TContentMatcher::~TContentMatcher() = default;

bool TContentMatcher::Find(std::string_view Text, std::size_t From, std::size_t To, std::size_t& Begin,
                           std::size_t& End) const {
    if (!FError.empty())
        return false;
    if (!FImpl->Literal.empty()) {
        const char* At = FindString(Text.data() + From, Text.data() + To, FImpl->Literal);
        if (At == nullptr)
            return false;
        Begin = static_cast<std::size_t>(At - Text.data());
        End = Begin + FImpl->Literal.size();
        return true;
    }
    if (FImpl->Filter)
        return FImpl->FilteredFind(Text, From, To, Begin, End);
    return FImpl->RegexFind(Text, From, To, Begin, End);
}

TContentMatcher::TEngine TContentMatcher::Engine() const {
    if (!FImpl->Literal.empty())
        return TEngine::String;
    return FImpl->Filter ? TEngine::FilteredRegex : TEngine::Regex;
}

std::string SearchEntries(const TOlvenPakEntry& Top, const std::string& VolumeFileName,
                          TFileSystem& FileSystem, const TContentMatcher& Matcher,
                          const TSearchOptions& Options, const TOnMatchLine& OnLine,
                          const TOnEntrySearched& OnEntry) {
    if (!Matcher.Error().empty())
        throw std::invalid_argument(Matcher.Error());
    const unsigned Workers = ThreadCount(Options.Threads);
    std::vector<std::unique_ptr<TContentMatcher>> Matchers;
    for (unsigned I = 0; I < Workers; ++I)
        Matchers.push_back(std::make_unique<TContentMatcher>(Matcher));

    // Each worker's result waits in its entry's slot for the entry's turn.
    std::vector<TFound> Slots(EntryWorkSlots(Workers));
    std::atomic<std::size_t> Held{0};

    auto Work = [&](const TOlvenPakEntry& Entry, TEntryWorker& Worker) -> std::string {
        TFound& Found = Slots[Worker.Slot];
        Found.Start(Entry);
        TLineSearch Search(*Matchers[Worker.Index], Entry.Data.Size, Found.Matches,
                           [&](const TMatchLine& Line) {
                               const std::size_t Cost = Line.Bytes.size() + HeldPerLine;
                               if (Held.fetch_add(Cost) + Cost > Options.LineBudget) {
                                   Held -= Cost;
                                   Found.Overflowed = true;
                                   return false;
                               }
                               Found.Held += Cost;
                               Found.Bytes.append(Line.Bytes);
                               Found.Lines.push_back({Line.Offset, Found.Bytes.size()});
                               return true;
                           });
        SearchEntry(Entry, Worker.Volume, Worker.Copier, FileSystem, Search, Found.Matches);
        if (Found.Overflowed) {
            Held -= Found.Held;
            Found.Held = 0;
            Found.Bytes.clear();
            Found.Lines.clear();
        }
        return {};
    };

    // What the calling thread needs to search an entry again.
    std::unique_ptr<TReadFile> OwnVolume;
    TEntryCopier OwnCopier;
    OwnCopier.SetStop(Options.Stop);
    auto Done = [&](const TOlvenPakEntry& Entry, const std::string&, std::size_t Slot) {
        TFound& Found = Slots[Slot];
        if (Found.Overflowed) {
            if (!OwnVolume)
                OwnVolume = OpenVolumeReadFile(FileSystem, VolumeFileName);
            Found.Start(Entry);
            TLineSearch Search(Matcher, Entry.Data.Size, Found.Matches, [&](const TMatchLine& Line) {
                OnLine(Entry, Line);
                return true;
            });
            SearchEntry(Entry, *OwnVolume, OwnCopier, FileSystem, Search, Found.Matches);
        } else {
            std::size_t Begin = 0;
            for (const TFound::TLine& Line : Found.Lines) {
                OnLine(Entry, TMatchLine{Line.Offset,
                                         std::string_view(Found.Bytes).substr(Begin, Line.End - Begin)});
                Begin = Line.End;
            }
            Held -= Found.Held;
            Found.Held = 0;
        }
        OnEntry(Found.Matches);
        Found.Trim();
    };
    return RunEntryWork(Top, VolumeFileName, FileSystem, Workers, Work, Done, Options.Stop, Options.Keep);
}

std::string DecodedMatchLine(std::string_view Bytes, const TCodePage& CodePage) {
    if (!Bytes.empty() && Bytes.back() == '\r')
        Bytes.remove_suffix(1);
    return CodePage.Decode(Bytes);
}

std::string ShownMatchLine(std::string_view Bytes, const TCodePage& CodePage) {
    // Most lines are printable ASCII, the same in every code page.
    std::string_view Line = Bytes;
    if (!Line.empty() && Line.back() == '\r')
        Line.remove_suffix(1);
    if (std::all_of(Line.begin(), Line.end(), [](char C) { return (C >= 0x20 && C < 0x7F) || C == '\t'; }))
        return std::string(Line);
    const std::string Text = DecodedMatchLine(Bytes, CodePage);
    std::string Shown;
    Shown.reserve(Text.size());
    for (std::size_t Start = 0;;) {
        const std::size_t Tab = Text.find('\t', Start);
        Shown += EscapeControls(std::string_view(Text).substr(Start, Tab - Start));
        if (Tab == std::string::npos)
            return Shown;
        Shown += '\t';
        Start = Tab + 1;
    }
}

} // namespace olven
