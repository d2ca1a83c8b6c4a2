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

constexpr std::size_t NoFloor = static_cast<std::size_t>(-1);

bool IsSeparator(char32_t C) {
    return C == U'/' || C == U'\\';
}

bool IsStar(char32_t T) {
    return T == AnyRun || T == AnyPath || T == AnyDirectories;
}

// Appends Token to Tokens, keeping each run of stars to a form that says
// the same in fewer positions: "**" with any star beside it is "**", a
// star twice is one, and "?" goes before the "*" it follows. A match then
// never holds more than one star of a run.
void AppendToken(std::u32string& Tokens, char32_t Token) {
    const char32_t Last = Tokens.empty() ? 0 : Tokens.back();
    if (Token == AnyPath) {
        while (!Tokens.empty() && IsStar(Tokens.back()))
            Tokens.pop_back();
        Tokens += AnyPath;
    } else if (Token == AnyRun || Token == AnyDirectories) {
        if (Last != Token && Last != AnyPath)
            Tokens += Token;
    } else if (Token == AnyOne && Last == AnyRun) {
        Tokens.back() = AnyOne;
        Tokens += AnyRun;
    } else {
        Tokens += Token;
    }
}

bool HasNonAscii(std::string_view Text) {
    return !IsAsciiText(Text);
}

} // namespace

TNamePattern::TNamePattern(std::string_view Pattern) {
    std::u32string Folded;
    FoldUtf8(Pattern, Folded);
    if (Folded.empty())
        return;
    if (Folded.find_first_of(U"*?") == std::u32string::npos)
        Folded = U"*" + Folded + U"*";
    // A run of "*" is one, and "?" goes before the "*" it follows, so that
    // the work of a match stays within the name's length squared however
    // long the pattern.
    for (const char32_t C : Folded) {
        const bool AfterStar = !FPattern.empty() && FPattern.back() == U'*';
        if (C == U'*' && AfterStar)
            continue;
        if (C == U'?' && AfterStar) {
            FPattern.back() = U'?';
            FPattern += U'*';
        } else {
            FPattern += C;
        }
        if (C != U'*')
            ++FNeeds;
    }
}

bool TNamePattern::Matches(std::string_view Name) const {
    if (FPattern.empty())
        return true;
    thread_local std::u32string Folded;
    FoldUtf8(Name, Folded);
    return Folded.size() >= FNeeds && WildcardMatch(FPattern, Folded);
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
                AppendToken(FTokens, AnyDirectories);
                ++I;
            } else {
                AppendToken(FTokens, AnyPath);
            }
            FWholePath = true;
        } else if (C == U'*') {
            AppendToken(FTokens, AnyRun);
        } else if (C == U'?') {
            AppendToken(FTokens, AnyOne);
        } else if (IsSeparator(C)) {
            AppendToken(FTokens, Separator);
            FWholePath = true;
        } else {
            AppendToken(FTokens, C);
        }
    }
    const std::size_t N = FTokens.size();
    FNeeds.assign(N + 1, 0);
    for (std::size_t P = N; P-- > 0;)
        FNeeds[P] = FNeeds[P + 1] + (IsStar(FTokens[P]) ? 0 : 1);
    // What a star reached makes of the positions before it: "**" takes
    // whatever they would have taken on the way to it, and so does "**/"
    // after a separator; "*" does so for those of its own name, which
    // take no separator.
    FFloor.assign(N, NoFloor);
    std::size_t NameStart = 0;
    for (std::size_t P = 0; P < N; ++P) {
        const char32_t T = FTokens[P];
        if (T == AnyPath || (T == AnyDirectories && (P == 0 || FTokens[P - 1] == Separator)))
            FFloor[P] = 0;
        else if (T == AnyRun)
            FFloor[P] = NameStart;
        if (T == Separator || T == AnyPath || T == AnyDirectories)
            NameStart = P + 1;
    }
}

// The positions In reached, with those a star lets a match go on to without
// a character ("*" and "**" at any point, "**/" only where it was entered),
// into Out; then without the positions a star reached makes of no account
// and those that need more characters than Left.
void TPathPattern::Close(const TState& In, TState& Out, std::size_t Left) const {
    const std::size_t N = FTokens.size();
    Out.clear();
    for (std::size_t I = 0; I < In.size();) {
        Out.push_back(In[I++]);
        while (Out.back().At < N) {
            const TPosition Last = Out.back();
            const char32_t T = FTokens[Last.At];
            if (!IsStar(T) || (T == AnyDirectories && !Last.Entered))
                break;
            if (I < In.size() && In[I].At == Last.At + 1)
                ++I;
            Out.push_back({Last.At + 1, true});
        }
    }
    std::size_t Kept = Out.size();
    std::size_t Floor = NoFloor;
    for (std::size_t R = Out.size(); R-- > 0;) {
        const TPosition P = Out[R];
        if ((Floor != NoFloor && P.At >= Floor) || FNeeds[P.At] > Left)
            continue;
        if (P.At < N && FFloor[P.At] != NoFloor)
            Floor = FFloor[P.At];
        Out[--Kept] = P;
    }
    Out.erase(Out.begin(), Out.begin() + static_cast<std::ptrdiff_t>(Kept));
}

void TPathPattern::Step(TState& State, char32_t C, std::size_t Left) const {
    thread_local TState Moved;
    const std::size_t N = FTokens.size();
    if (IsSeparator(C))
        C = Separator;
    // From ascending positions come ascending ones: each stays or moves on by one.
    Moved.clear();
    auto Reach = [&](std::size_t At, bool Entered) {
        if (!Moved.empty() && Moved.back().At == At)
            Moved.back().Entered = Moved.back().Entered || Entered;
        else
            Moved.push_back({At, Entered});
    };
    for (const TPosition& P : State) {
        if (P.At == N)
            continue;
        const char32_t T = FTokens[P.At];
        if (T == AnyRun) {
            if (C != Separator)
                Reach(P.At, false);
        } else if (T == AnyPath) {
            Reach(P.At, false);
        } else if (T == AnyDirectories) {
            Reach(P.At, false);
            if (C == Separator)
                Reach(P.At + 1, true);
        } else if (T == AnyOne ? C != Separator : T == C) {
            Reach(P.At + 1, true);
        }
    }
    Close(Moved, State, Left);
}

void TPathPattern::Start(TState& State) const {
    static const TState Origin{{0, true}};
    Close(Origin, State, Unknown);
}

bool TPathPattern::Feed(TState& State, std::string_view Text, std::size_t MoreAtMost) const {
    if (State.empty())
        return false;
    thread_local std::u32string Folded;
    FoldUtf8(Text, Folded);
    std::size_t Left = Unknown;
    if (MoreAtMost != Unknown && MoreAtMost < Unknown - Folded.size())
        Left = Folded.size() + MoreAtMost;
    // The furthest position needs the fewest characters.
    if (FNeeds[State.back().At] > Left) {
        State.clear();
        return false;
    }
    for (char32_t C : Folded) {
        if (Left != Unknown)
            --Left;
        Step(State, C, Left);
        if (State.empty())
            return false;
    }
    return true;
}

bool TPathPattern::Matches(std::string_view Text) const {
    TState State;
    Start(State);
    return Feed(State, Text, 0) && Accepts(State);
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
        // A file's name ends its path.
        const bool Hit = Rule.Pattern.Feed(State, Name, Directory ? TPathPattern::Unknown : 0) &&
                         Rule.Pattern.Accepts(State);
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
