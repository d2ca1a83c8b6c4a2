#include "RegexFilter.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#if defined(_WIN32) && !defined(PCRE2_STATIC)
#define PCRE2_STATIC
#endif
#include <pcre2.h>

#include <bitset>
#include <map>
#include <vector>

namespace olven {

namespace {

// Longer patterns are left to RE2: the first look asks RE2 for the bytes
// of each of their parts.
constexpr std::size_t FilteredPatternLength = 4096;

// What one run of PCRE2 may do before it gives up: its backtracking (the
// compiled matcher counts its steps back, not its way along the text:
// about 0.1 ms of them at most), and how deep it nests (its own stack
// bounds that too).
constexpr std::uint32_t FilterMatchLimit = 100000;
constexpr std::uint32_t FilterDepthLimit = 10000;

using TByteSet = std::bitset<256>;

bool IsDigit(char C) {
    return C >= '0' && C <= '9';
}

bool IsOctal(char C) {
    return C >= '0' && C <= '7';
}

bool IsHex(char C) {
    return IsDigit(C) || (C >= 'a' && C <= 'f') || (C >= 'A' && C <= 'F');
}

bool IsAsciiLetter(unsigned C) {
    return (C | 0x20) >= 'a' && (C | 0x20) <= 'z';
}

// The length of the escape at P[At] ('\\') as RE2 reads one that stands for
// a character; 0 for any other.
std::size_t EscapeLength(std::string_view P, std::size_t At) {
    if (At + 1 >= P.size())
        return 0;
    const char C = P[At + 1];
    if (C == '0' || (C >= '1' && C <= '7' && At + 2 < P.size() && IsOctal(P[At + 2]))) {
        std::size_t End = At + 2;
        for (int More = 0; More < 2 && End < P.size() && IsOctal(P[End]); ++More)
            ++End;
        return End - At;
    }
    if (C == 'x') {
        if (At + 2 < P.size() && P[At + 2] == '{') {
            std::size_t End = At + 3;
            while (End < P.size() && IsHex(P[End]))
                ++End;
            return End < P.size() && P[End] == '}' && End > At + 3 ? End + 1 - At : 0;
        }
        return At + 3 < P.size() && IsHex(P[At + 2]) && IsHex(P[At + 3]) ? 4 : 0;
    }
    const std::string_view Named = "nrtafv";
    if (Named.find(C) != std::string_view::npos)
        return 2;
    const auto U = static_cast<unsigned char>(C);
    return U < 0x80 && !IsDigit(C) && !IsAsciiLetter(U) ? 2 : 0;
}

bool IsPerlClass(std::string_view P, std::size_t At) {
    return At + 1 < P.size() && P[At] == '\\' &&
           std::string_view("dDsSwW").find(P[At + 1]) != std::string_view::npos;
}

// One character of a class at P[At]: its length, 0 where RE2 would not
// read one.
std::size_t ClassCharLength(std::string_view P, std::size_t At) {
    if (At >= P.size())
        return 0;
    return P[At] == '\\' ? EscapeLength(P, At) : 1;
}

// The end of the bracket expression at P[At] ('['), as RE2's parse of one
// ends; 0 where it would not.
std::size_t ClassEnd(std::string_view P, std::size_t At) {
    std::size_t J = At + 1;
    if (J < P.size() && P[J] == '^')
        ++J;
    for (bool First = true; J < P.size() && (P[J] != ']' || First); First = false) {
        if (P.size() - J > 2 && P[J] == '[' && P[J + 1] == ':') {
            const std::size_t Close = P.find(":]", J + 2);
            if (Close != std::string_view::npos) {
                J = Close + 2;
                continue;
            }
        }
        if (IsPerlClass(P, J)) {
            J += 2;
            continue;
        }
        std::size_t Length = ClassCharLength(P, J);
        if (Length == 0)
            return 0;
        J += Length;
        if (P.size() - J >= 2 && P[J] == '-' && P[J + 1] != ']') {
            Length = ClassCharLength(P, J + 1);
            if (Length == 0)
                return 0;
            J += 1 + Length;
        }
    }
    return J < P.size() ? J + 1 : 0;
}

// RE2's ParseInteger: digits without a leading zero, below 10^8.
bool RepeatCount(std::string_view P, std::size_t& At) {
    if (At >= P.size() || !IsDigit(P[At]))
        return false;
    if (P[At] == '0' && At + 1 < P.size() && IsDigit(P[At + 1]))
        return false;
    long N = 0;
    for (; At < P.size() && IsDigit(P[At]); ++At) {
        if (N >= 100000000)
            return false;
        N = N * 10 + (P[At] - '0');
    }
    return true;
}

// The length of the counted repeat at P[At] ('{'), as RE2's
// MaybeParseRepetition reads one; 0 where '{' is a character.
std::size_t RepeatLength(std::string_view P, std::size_t At) {
    std::size_t J = At + 1;
    if (!RepeatCount(P, J) || J >= P.size())
        return 0;
    if (P[J] == ',') {
        ++J;
        if (J >= P.size())
            return 0;
        if (P[J] != '}' && !RepeatCount(P, J))
            return 0;
    }
    return J < P.size() && P[J] == '}' ? J + 1 - At : 0;
}

std::string ByteText(unsigned Byte) {
    if (Byte < 0x80 && (IsDigit(static_cast<char>(Byte)) || IsAsciiLetter(Byte)))
        return std::string(1, static_cast<char>(Byte));
    static const char Hex[] = "0123456789abcdef";
    return std::string{'\\', 'x', '{', Hex[Byte >> 4], Hex[Byte & 15], '}'};
}

// The pattern being written, a frame for each open group.
class TFilterWriter {
public:
    explicit TFilterWriter(const re2::RE2::Options& Options) : FOptions(Options) {}

    bool Open() {
        FFrames.emplace_back();
        return true;
    }
    bool Close() {
        if (FFrames.size() < 2)
            return false;
        std::string Group = "(?:" + Joined(FFrames.back()) + ")";
        FFrames.pop_back();
        return Item(std::move(Group));
    }
    bool Alternative() {
        TFrame& Frame = FFrames.back();
        Frame.Done += Concatenated(Frame) + "|";
        Frame.Items.clear();
        return true;
    }
    bool Item(std::string Text) {
        FFrames.back().Items.push_back(std::move(Text));
        return true;
    }
    // A repeat applies to the item before it, which may be a repeat itself.
    bool Repeat(std::string_view Operator) {
        std::vector<std::string>& Items = FFrames.back().Items;
        if (Items.empty())
            return false;
        Items.back() = "(?:" + Items.back() + ")" + std::string(Operator);
        return true;
    }
    // One character, class or escape; false when RE2 cannot read it alone.
    bool Set(std::string_view Text) {
        const auto Known = FSets.find(std::string(Text));
        TByteSet Bytes;
        if (Known != FSets.end()) {
            Bytes = Known->second;
        } else {
            const re2::RE2 Part(re2::StringPiece(Text.data(), Text.size()), FOptions);
            if (!Part.ok())
                return false;
            for (unsigned Byte = 0; Byte < 256; ++Byte) {
                const char C = static_cast<char>(Byte);
                Bytes[Byte] = Part.Match(re2::StringPiece(&C, 1), 0, 1, re2::RE2::ANCHOR_BOTH, nullptr, 0);
            }
            FSets.emplace(std::string(Text), Bytes);
        }
        FPlain = FPlain && Bytes.count() == 1 && FOptions.case_sensitive();
        return Item(SetText(Bytes));
    }
    bool NotPlain() {
        FPlain = false;
        return true;
    }

    std::optional<TFilterPattern> Finish() {
        if (FFrames.size() != 1)
            return std::nullopt;
        if (FPlain) {
            // Each part stands for one byte and nothing else is in the
            // pattern: the bytes themselves, unless they hold a line break,
            // which no match holds.
            std::string Literal;
            for (const std::string& Part : FFrames.back().Items) {
                const auto Byte = FSingle.at(Part);
                if (Byte == '\n')
                    return std::nullopt;
                Literal += static_cast<char>(Byte);
            }
            if (!Literal.empty())
                return TFilterPattern{Literal, true};
        }
        return TFilterPattern{Joined(FFrames.back()), false};
    }

private:
    struct TFrame {
        std::string Done; // the alternatives before the one being read, each with its '|'
        std::vector<std::string> Items;
    };

    static std::string Concatenated(const TFrame& Frame) {
        std::string Text;
        for (const std::string& Item : Frame.Items)
            Text += Item;
        return Text;
    }
    static std::string Joined(const TFrame& Frame) { return Frame.Done + Concatenated(Frame); }

    std::string SetText(const TByteSet& Bytes) {
        const std::size_t Count = Bytes.count();
        if (Count == 0)
            return "(*FAIL)";
        if (Count == 1 || (Count == 2 && !FOptions.case_sensitive())) {
            for (unsigned Byte = 0; Byte < 256; ++Byte) {
                if (!Bytes[Byte])
                    continue;
                // PCRE2 ignores the letter case of ASCII letters as RE2
                // does, and nothing beyond them: a pair of an ASCII
                // letter's cases is the letter.
                const bool Pair = Count == 2 && IsAsciiLetter(Byte) && Bytes[Byte ^ 0x20];
                if (Count == 1 || Pair) {
                    std::string Text = ByteText(Byte);
                    if (Count == 1)
                        FSingle.emplace(Text, Byte);
                    return Text;
                }
                break;
            }
        }
        std::string Text = "[";
        for (unsigned Byte = 0; Byte < 256;) {
            if (!Bytes[Byte]) {
                ++Byte;
                continue;
            }
            unsigned Last = Byte;
            while (Last + 1 < 256 && Bytes[Last + 1])
                ++Last;
            Text += "\\x{" + ByteHex(Byte) + "}";
            if (Last > Byte)
                Text += "-\\x{" + ByteHex(Last) + "}";
            Byte = Last + 1;
        }
        return Text + "]";
    }
    static std::string ByteHex(unsigned Byte) {
        static const char Hex[] = "0123456789abcdef";
        return {Hex[Byte >> 4], Hex[Byte & 15]};
    }

    const re2::RE2::Options& FOptions;
    std::vector<TFrame> FFrames{1};
    std::map<std::string, TByteSet> FSets;
    std::map<std::string, unsigned> FSingle; // the text written for a single byte, and that byte
    bool FPlain = true;
};

// PCRE2's "\b" looks at the word characters of the character tables it
// was built with, RE2's at ASCII letters, digits and '_': the first look is
// used only where they are the same.
bool WordCharactersAsRe2Has() {
    static const bool Same = [] {
        int Error = 0;
        PCRE2_SIZE ErrorAt = 0;
        pcre2_code* Code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>("\\w"), 2,
                                         PCRE2_NEVER_UTF | PCRE2_NEVER_UCP, &Error, &ErrorAt, nullptr);
        pcre2_match_data* Data =
            Code != nullptr ? pcre2_match_data_create_from_pattern(Code, nullptr) : nullptr;
        bool Result = Data != nullptr;
        for (unsigned Byte = 0; Result && Byte < 256; ++Byte) {
            const auto C = static_cast<unsigned char>(Byte);
            const bool Word = C == '_' || IsDigit(static_cast<char>(C)) || IsAsciiLetter(C);
            Result = (pcre2_match(Code, &C, 1, 0, PCRE2_ANCHORED, Data, nullptr) >= 0) == Word;
        }
        pcre2_match_data_free(Data);
        pcre2_code_free(Code);
        return Result;
    }();
    return Same;
}

} // namespace

std::optional<TFilterPattern> FilterPatternOf(std::string_view P, const re2::RE2::Options& Options) {
    if (P.size() > FilteredPatternLength || Options.encoding() != re2::RE2::Options::EncodingLatin1 ||
        Options.literal() || !Options.posix_syntax() || Options.one_line() || !Options.never_nl() ||
        Options.dot_nl() || Options.longest_match())
        return std::nullopt;
    TFilterWriter Writer(Options);
    for (std::size_t At = 0; At < P.size();) {
        const char C = P[At];
        bool Ok = true;
        std::size_t Length = 1;
        switch (C) {
        case '(':
            Ok = Writer.NotPlain() && Writer.Open();
            break;
        case ')':
            Ok = Writer.Close();
            break;
        case '|':
            Ok = Writer.NotPlain() && Writer.Alternative();
            break;
        case '^':
        case '$':
            Ok = Writer.NotPlain() && Writer.Item(std::string(1, C));
            break;
        case '*':
        case '+':
        case '?':
            Ok = Writer.NotPlain() && Writer.Repeat(P.substr(At, 1));
            break;
        case '{':
            Length = RepeatLength(P, At);
            if (Length > 0) {
                Ok = Writer.NotPlain() && Writer.Repeat(P.substr(At, Length));
            } else {
                Length = 1;
                Ok = Writer.Set(P.substr(At, 1));
            }
            break;
        case '[': {
            const std::size_t End = ClassEnd(P, At);
            Length = End > At ? End - At : 0;
            Ok = Length > 0 && Writer.NotPlain() && Writer.Set(P.substr(At, Length));
            break;
        }
        case '.':
            Ok = Writer.NotPlain() && Writer.Set(P.substr(At, 1));
            break;
        case '\\':
            if (At + 1 < P.size() && (P[At + 1] == 'b' || P[At + 1] == 'B')) {
                Length = 2;
                Ok = Writer.NotPlain() && Writer.Item(std::string(P.substr(At, 2)));
            } else if (IsPerlClass(P, At)) {
                Length = 2;
                Ok = Writer.NotPlain() && Writer.Set(P.substr(At, 2));
            } else {
                Length = EscapeLength(P, At);
                Ok = Length > 0 && Writer.Set(P.substr(At, Length));
            }
            break;
        default:
            Ok = Writer.Set(P.substr(At, 1));
            break;
        }
        if (!Ok || Length == 0)
            return std::nullopt;
        At += Length;
    }
    return Writer.Finish();
}

struct TRegexFilter::TImpl {
    pcre2_code* Code = nullptr;
    pcre2_match_data* Data = nullptr;
    pcre2_match_context* Context = nullptr;

    ~TImpl() {
        pcre2_match_context_free(Context);
        pcre2_match_data_free(Data);
        pcre2_code_free(Code);
    }
};

TRegexFilter::TRegexFilter(std::unique_ptr<TImpl> Impl) : FImpl(std::move(Impl)) {}

TRegexFilter::~TRegexFilter() = default;

std::unique_ptr<TRegexFilter> TRegexFilter::Make(const std::string& Pattern, bool IgnoreCase) {
    if (!WordCharactersAsRe2Has())
        return nullptr;
    auto Impl = std::make_unique<TImpl>();
    pcre2_compile_context* Compile = pcre2_compile_context_create(nullptr);
    if (Compile == nullptr)
        return nullptr;
    pcre2_set_newline(Compile, PCRE2_NEWLINE_LF);
    int Error = 0;
    PCRE2_SIZE ErrorAt = 0;
    // Lines as RE2's are: "^" and "$" at each line break, "^" after a last
    // one too; parentheses only group; bytes, never UTF-8.
    const std::uint32_t Options = PCRE2_MULTILINE | PCRE2_ALT_CIRCUMFLEX | PCRE2_NO_AUTO_CAPTURE |
                                  PCRE2_NEVER_UTF | PCRE2_NEVER_UCP | PCRE2_NEVER_BACKSLASH_C |
                                  (IgnoreCase ? PCRE2_CASELESS : 0u);
    Impl->Code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(Pattern.data()), Pattern.size(), Options, &Error,
                               &ErrorAt, Compile);
    pcre2_compile_context_free(Compile);
    if (Impl->Code == nullptr || pcre2_jit_compile(Impl->Code, PCRE2_JIT_COMPLETE) != 0)
        return nullptr;
    // Worth it only where PCRE2 can skip to where a match may start: a
    // byte it knows, a line's start, or a few bytes.
    std::uint32_t First = 0;
    const std::uint8_t* Starts = nullptr;
    if (pcre2_pattern_info(Impl->Code, PCRE2_INFO_FIRSTCODETYPE, &First) != 0 ||
        pcre2_pattern_info(Impl->Code, PCRE2_INFO_FIRSTBITMAP, &Starts) != 0)
        return nullptr;
    if (First == 0) {
        if (Starts == nullptr)
            return nullptr;
        std::size_t Count = 0;
        for (int I = 0; I < 32; ++I)
            Count += std::bitset<8>(Starts[I]).count();
        if (Count > 4)
            return nullptr;
    }
    Impl->Data = pcre2_match_data_create(1, nullptr);
    Impl->Context = pcre2_match_context_create(nullptr);
    if (Impl->Data == nullptr || Impl->Context == nullptr)
        return nullptr;
    pcre2_set_match_limit(Impl->Context, FilterMatchLimit);
    pcre2_set_depth_limit(Impl->Context, FilterDepthLimit);
    return std::unique_ptr<TRegexFilter>(new TRegexFilter(std::move(Impl)));
}

TRegexFilter::TResult TRegexFilter::Find(std::string_view Subject, std::size_t From, std::size_t& At) {
    if (Subject.data() == nullptr)
        Subject = std::string_view("", 0);
    const int Result = pcre2_jit_match(FImpl->Code, reinterpret_cast<PCRE2_SPTR>(Subject.data()),
                                       Subject.size(), From, 0, FImpl->Data, FImpl->Context);
    if (Result == PCRE2_ERROR_NOMATCH)
        return TResult::None;
    if (Result < 0)
        return TResult::GaveUp;
    At = pcre2_get_ovector_pointer(FImpl->Data)[0];
    return TResult::Found;
}

} // namespace olven
