#include "EntryQuery.h"

#include "EntryWalk.h"

#include <algorithm>
#include <vector>

namespace olven {

namespace {

bool IsAsciiText(std::string_view Bytes) {
    return std::all_of(Bytes.begin(), Bytes.end(),
                       [](char C) { return static_cast<unsigned char>(C) < 0x80; });
}

// The folded code points of UTF-8 text into Out; a byte that starts no valid
// sequence stands for itself.
void FoldUtf8(std::string_view Text, std::u32string& Out) {
    Out.clear();
    while (!Text.empty()) {
        const auto Lead = static_cast<unsigned char>(Text.front());
        char32_t Code = Lead;
        const std::size_t Length = Lead < 0x80 ? 1 : Utf8Sequence(Text, Code);
        if (Lead < 0x80)
            Out += Lead >= 'A' && Lead <= 'Z' ? static_cast<char32_t>(Lead - 'A' + 'a') : Code;
        else
            Out += Length == 0 ? static_cast<char32_t>(Lead) : LowerCase(Code);
        Text.remove_prefix(Length == 0 ? 1 : Length);
    }
}

// Whether Name matches Pattern, "*" and "?" as wildcards. One way back to the
// last "*" is kept, so the work stays within length of name times length of
// pattern and nothing recurses.
bool WildcardMatch(const std::u32string& Pattern, const std::u32string& Name) {
    std::size_t P = 0, N = 0;
    std::size_t Star = std::u32string::npos, Mark = 0;
    while (N < Name.size()) {
        if (P < Pattern.size() && Pattern[P] == U'*') {
            Star = P++;
            Mark = N;
        } else if (P < Pattern.size() && (Pattern[P] == U'?' || Pattern[P] == Name[N])) {
            ++P;
            ++N;
        } else if (Star != std::u32string::npos) {
            P = Star + 1;
            N = ++Mark;
        } else {
            return false;
        }
    }
    while (P < Pattern.size() && Pattern[P] == U'*')
        ++P;
    return P == Pattern.size();
}

// Tokens of a path pattern; Separator stands for either separator.
constexpr char32_t Separator = U'/';
constexpr char32_t AnyRun = 0x110000;         // "*": a run within one name
constexpr char32_t AnyPath = 0x110001;        // "**": any run, separators included
constexpr char32_t AnyDirectories = 0x110002; // "**/": nothing, or a run that ends with a separator
constexpr char32_t AnyOne = 0x110003;         // "?": one character of a name

bool IsSeparator(char32_t C) {
    return C == U'/' || C == U'\\';
}

// The positions of a path pattern that a match has reached: each is either
// entered by the last character (or before any) or stayed in by a starred
// token that took it. The set holds length of pattern plus one places, so a
// step costs that much, whatever came before, and nothing recurses.
enum : char { Unreached, Entered, Stayed };

// "*" and "**" may end at any point; "**/" may stand for nothing only where
// it begins.
void ClosePattern(const std::u32string& Tokens, std::vector<char>& Set) {
    for (std::size_t P = 0; P < Tokens.size(); ++P) {
        const char32_t T = Tokens[P];
        if (Set[P] == Entered || (Set[P] == Stayed && T != AnyDirectories))
            if (T == AnyRun || T == AnyPath || T == AnyDirectories)
                Set[P + 1] = Entered;
    }
}

// One character on; false when no position is left.
bool StepPattern(const std::u32string& Tokens, std::vector<char>& Now, char32_t C) {
    thread_local std::vector<char> Next;
    const std::size_t N = Tokens.size();
    Next.assign(N + 1, Unreached);
    if (IsSeparator(C))
        C = Separator;
    auto Stay = [&](std::size_t P) {
        if (Next[P] == Unreached)
            Next[P] = Stayed;
    };
    bool Any = false;
    for (std::size_t P = 0; P < N; ++P) {
        if (Now[P] == Unreached)
            continue;
        const char32_t T = Tokens[P];
        if (T == AnyRun) {
            if (C != Separator)
                Stay(P);
        } else if (T == AnyPath) {
            Stay(P);
        } else if (T == AnyDirectories) {
            Stay(P);
            if (C == Separator)
                Next[P + 1] = Entered;
        } else if (T == AnyOne ? C != Separator : T == C) {
            Next[P + 1] = Entered;
        }
    }
    ClosePattern(Tokens, Next);
    for (char Reached : Next)
        Any = Any || Reached != Unreached;
    Now.swap(Next);
    return Any;
}

bool HasNonAscii(std::string_view Text) {
    return !IsAsciiText(Text);
}

} // namespace

TNamePattern::TNamePattern(std::string_view Pattern) {
    FoldUtf8(Pattern, FPattern);
    if (FPattern.empty())
        return;
    if (FPattern.find_first_of(U"*?") == std::u32string::npos)
        FPattern = U"*" + FPattern + U"*";
}

bool TNamePattern::Matches(std::string_view Name) const {
    if (FPattern.empty())
        return true;
    thread_local std::u32string Folded;
    FoldUtf8(Name, Folded);
    return WildcardMatch(FPattern, Folded);
}

bool TNamePattern::Matches(const TOlvenPakEntry& Entry, const TCodePage& CodePage) const {
    const std::string& Name = Entry.Data.Name;
    if (FPattern.empty() || IsAsciiText(Name))
        return Matches(std::string_view(Name));
    return Matches(std::string_view(EntryName(CodePage, Name)));
}

TPathPattern::TPathPattern(std::string_view Pattern) {
    std::u32string Folded;
    FoldUtf8(Pattern, Folded);
    for (std::size_t I = 0; I < Folded.size(); ++I) {
        const char32_t C = Folded[I];
        if (C == U'*' && I + 1 < Folded.size() && Folded[I + 1] == U'*') {
            // Stars beyond two say no more than two.
            while (I + 1 < Folded.size() && Folded[I + 1] == U'*')
                ++I;
            if (I + 1 < Folded.size() && IsSeparator(Folded[I + 1])) {
                FPattern += AnyDirectories;
                ++I;
            } else {
                FPattern += AnyPath;
            }
            FWholePath = true;
        } else if (C == U'*') {
            FPattern += AnyRun;
        } else if (C == U'?') {
            FPattern += AnyOne;
        } else if (IsSeparator(C)) {
            FPattern += Separator;
            FWholePath = true;
        } else {
            FPattern += C;
        }
    }
}

void TPathPattern::Start(TState& State) const {
    State.assign(FPattern.size() + 1, Unreached);
    State[0] = Entered;
    ClosePattern(FPattern, State);
}

bool TPathPattern::Feed(TState& State, std::string_view Text) const {
    if (State.empty())
        return false;
    thread_local std::u32string Folded;
    FoldUtf8(Text, Folded);
    for (char32_t C : Folded)
        if (!StepPattern(FPattern, State, C)) {
            State.clear();
            return false;
        }
    return true;
}

bool TPathPattern::Matches(std::string_view Text) const {
    TState State;
    Start(State);
    return Feed(State, Text) && Accepts(State);
}

TEntrySelection::TEntrySelection(const TOlvenPakEntry& Root, const TCodePage& CodePage,
                                 const std::vector<std::string>& Include,
                                 const std::vector<std::string>& Exclude) {
    // A path pattern goes on, below each directory, from the state the
    // directory's path left it in: one state for each depth of the walk, in
    // each form of the names it is tried on.
    struct TRule {
        TPathPattern Pattern;
        bool Stored; // also tried against the stored bytes
        bool Matched = false;
        std::vector<TPathPattern::TState> ByDepth[2];
    };
    auto Rules = [](const std::vector<std::string>& Texts) {
        std::vector<TRule> Result;
        for (const std::string& Text : Texts)
            Result.push_back({TPathPattern(Text), HasNonAscii(Text), false, {}});
        return Result;
    };
    std::vector<TRule> Includes = Rules(Include), Excludes = Rules(Exclude);

    TEntryWalkOptions Decoding = DecodedWalk(CodePage);
    Decoding.MaxLength = 0; // names only
    TEntryWalk Walk(Root, std::move(Decoding));

    struct TLevel {
        const TOlvenPakEntry* Entry;
        bool Included, Excluded, Kept;
    };
    std::vector<TLevel> Levels; // the entries on the way down, by depth
    auto PathHit = [&](TRule& Rule, int Form, std::string_view Name, std::uint32_t Depth, bool Directory) {
        std::vector<TPathPattern::TState>& States = Rule.ByDepth[Form];
        States.resize(Depth + 1);
        TPathPattern::TState& State = States[Depth];
        // Below a directory without a name a path starts afresh.
        if (Levels.back().Entry->Data.Name.empty())
            Rule.Pattern.Start(State);
        else
            State = States[Depth - 1];
        const bool Hit = Rule.Pattern.Feed(State, Name) && Rule.Pattern.Accepts(State);
        if (Directory)
            Rule.Pattern.Feed(State, "\\");
        else
            State.clear();
        return Hit;
    };
    auto AnyMatch = [&](std::vector<TRule>& Set, const TOlvenPakEntry& Entry, std::uint32_t Depth) {
        bool Any = false;
        for (TRule& Rule : Set) {
            bool Hit;
            if (Rule.Pattern.MatchesPath()) {
                Hit = PathHit(Rule, 0, Walk.Name(), Depth, Entry.IsDirectory());
                if (Rule.Stored)
                    Hit = PathHit(Rule, 1, Entry.Data.Name, Depth, Entry.IsDirectory()) || Hit;
            } else {
                Hit = Rule.Pattern.Matches(Walk.Name()) ||
                      (Rule.Stored && Rule.Pattern.Matches(std::string_view(Entry.Data.Name)));
            }
            Rule.Matched = Rule.Matched || Hit;
            Any = Any || Hit;
        }
        return Any;
    };
    while (Walk.Next()) {
        if (!Walk.Entering())
            continue;
        const TOlvenPakEntry& Entry = Walk.Entry();
        const std::uint32_t Depth = Walk.Depth();
        Levels.resize(Depth);
        if (Depth == 0) {
            Levels.push_back({&Entry, Includes.empty(), false, false});
            continue;
        }
        const TLevel& Up = Levels.back();
        const bool Matched = AnyMatch(Includes, Entry, Depth);
        const bool Included = Matched || Up.Included;
        const bool Excluded = AnyMatch(Excludes, Entry, Depth) || Up.Excluded;
        const bool Chosen = Included && !Excluded;
        Levels.push_back({&Entry, Included, Excluded, Chosen});
        if (!Chosen)
            continue;
        FChosen.push_back(&Entry);
        FKept[&Entry] = true;
        // The way down to it, as far as it is not kept already.
        for (std::size_t Level = Depth; Level-- > 0 && !Levels[Level].Kept;) {
            Levels[Level].Kept = true;
            FKept.emplace(Levels[Level].Entry, false);
        }
    }
    for (const auto* Set : {&Includes, &Excludes})
        for (std::size_t I = 0; I < Set->size(); ++I)
            if (!(*Set)[I].Matched)
                FUnmatched.push_back(Set == &Includes ? Include[I] : Exclude[I]);
}

std::vector<const TOlvenPakEntry*> FindEntries(const TOlvenPakEntry& Root, const TCodePage& CodePage,
                                               const TNamePattern& Pattern) {
    std::vector<const TOlvenPakEntry*> Found;
    ForEachEntry(Root, [&](const TOlvenPakEntry& Entry, std::uint32_t Depth) {
        if (Depth > 0 && Pattern.Matches(Entry, CodePage))
            Found.push_back(&Entry);
    });
    return Found;
}

} // namespace olven
