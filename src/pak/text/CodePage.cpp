#include "CodePage.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#ifndef _WIN32
#include <iconv.h>
#else
#include "WinApi.h"
#endif

namespace olven {

namespace {

bool IsAscii(std::string_view Bytes) {
    for (unsigned char C : Bytes)
        if (C >= 0x80)
            return false;
    return true;
}

constexpr const char* Replacement = "\xEF\xBF\xBD"; // U+FFFD

// No character: an undefined sequence, or one a name writes as escapes.
constexpr char32_t NoCharacter = 0xFFFFFFFF;

// The character a byte that starts no defined sequence becomes in a name.
char32_t Escape(unsigned char Byte) {
    return Byte < 0xA0 ? char32_t{Byte} : char32_t{0xEF00} + Byte;
}

bool IsEscape(char32_t C) {
    return (C >= 0x80 && C <= 0x9F) || (C >= 0xEFA0 && C <= 0xEFFF);
}

} // namespace

std::size_t Utf8Sequence(std::string_view Text, char32_t& CodePoint) {
    if (Text.empty())
        return 0;
    const auto B = [&](std::size_t I) { return static_cast<unsigned char>(Text[I]); };
    const unsigned char Lead = B(0);
    std::size_t Length;
    char32_t Min;
    if (Lead < 0x80) {
        CodePoint = Lead;
        return 1;
    } else if (Lead >= 0xC2 && Lead <= 0xDF) {
        Length = 2, Min = 0x80, CodePoint = Lead & 0x1F;
    } else if (Lead >= 0xE0 && Lead <= 0xEF) {
        Length = 3, Min = 0x800, CodePoint = Lead & 0x0F;
    } else if (Lead >= 0xF0 && Lead <= 0xF4) {
        Length = 4, Min = 0x10000, CodePoint = Lead & 0x07;
    } else {
        return 0;
    }
    if (Text.size() < Length)
        return 0;
    for (std::size_t I = 1; I < Length; ++I) {
        if ((B(I) & 0xC0) != 0x80)
            return 0;
        CodePoint = (CodePoint << 6) | (B(I) & 0x3F);
    }
    if (CodePoint < Min || CodePoint > 0x10FFFF || (CodePoint >= 0xD800 && CodePoint <= 0xDFFF))
        return 0;
    return Length;
}

void AppendUtf8(std::string& Out, char32_t C) {
    if (C < 0x80) {
        Out += static_cast<char>(C);
    } else if (C < 0x800) {
        Out += static_cast<char>(0xC0 | (C >> 6));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    } else if (C < 0x10000) {
        Out += static_cast<char>(0xE0 | (C >> 12));
        Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    } else {
        Out += static_cast<char>(0xF0 | (C >> 18));
        Out += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    }
}

std::string TCodePage::Decode(std::string_view Bytes) const {
    if (IsAscii(Bytes))
        return std::string(Bytes);
    if (FNumber != 65001)
        return DecodeNative(Bytes);
    // UTF-8 is checked here: the system decoders differ (glibc's takes
    // sequences beyond U+10FFFF), and what comes out must be valid UTF-8.
    std::string Out;
    Out.reserve(Bytes.size() + 8);
    while (!Bytes.empty()) {
        char32_t CodePoint = 0;
        const std::size_t Length = Utf8Sequence(Bytes, CodePoint);
        if (Length == 0)
            Out += Replacement;
        else
            Out.append(Bytes.substr(0, Length));
        Bytes.remove_prefix(Length == 0 ? 1 : Length);
    }
    return Out;
}

#ifndef _WIN32

namespace {

std::string IconvName(unsigned CodePage) {
    if (CodePage == 65001)
        return "UTF-8";
    if (CodePage == 20127)
        return "ASCII";
    if (CodePage >= 28591 && CodePage <= 28599)
        return "ISO-8859-" + std::to_string(CodePage - 28590);
    return "CP" + std::to_string(CodePage);
}

iconv_t OpenDecoder(unsigned CodePage) {
    return ::iconv_open("UTF-8", IconvName(CodePage).c_str());
}

} // namespace

struct TCodePage::TImpl {
    explicit TImpl(unsigned CodePage) : Handle(OpenDecoder(CodePage)) {
        if (Handle != reinterpret_cast<iconv_t>(-1))
            BuildTable();
    }
    ~TImpl() {
        if (Handle != reinterpret_cast<iconv_t>(-1))
            ::iconv_close(Handle);
    }
    TImpl(const TImpl&) = delete;
    TImpl& operator=(const TImpl&) = delete;

    // A single-byte code page decodes through a table of its 256 bytes. One
    // byte at a time also keeps glibc's 1255 and 1258 from composing a
    // letter with the accent stored behind it into the character another
    // byte stands for (as Windows does not either), which would make two
    // stored names one.
    void BuildTable() {
        for (unsigned B = 0; B < 256; ++B) {
            char Byte = static_cast<char>(B);
            char* In = &Byte;
            std::size_t InLeft = 1;
            char Buffer[32];
            char* Dest = Buffer;
            std::size_t DestLeft = sizeof Buffer;
            ::iconv(Handle, nullptr, nullptr, nullptr, nullptr);
            if (::iconv(Handle, &In, &InLeft, &Dest, &DestLeft) == static_cast<std::size_t>(-1)) {
                if (errno != EILSEQ)
                    return; // a byte that starts a longer sequence: not single-byte
                continue;
            }
            ::iconv(Handle, nullptr, nullptr, &Dest, &DestLeft);
            Table[B].assign(Buffer, static_cast<std::size_t>(Dest - Buffer));
            Defined[B] = true;
        }
        SingleByte = true;
    }

    iconv_t Handle;
    bool SingleByte = false;
    std::array<bool, 256> Defined{};
    std::array<std::string, 256> Table;
};

namespace {

enum class TSequence { Defined, Undefined, CutShort };

// Decodes one byte sequence at a time into code points, for the name table.
class TSequenceDecoder {
public:
    explicit TSequenceDecoder(unsigned CodePage)
        : FHandle(::iconv_open("UTF-32LE", IconvName(CodePage).c_str())) {}
    ~TSequenceDecoder() {
        if (IsOpen())
            ::iconv_close(FHandle);
    }
    TSequenceDecoder(const TSequenceDecoder&) = delete;
    TSequenceDecoder& operator=(const TSequenceDecoder&) = delete;

    bool IsOpen() const { return FHandle != reinterpret_cast<iconv_t>(-1); }
    // Known only once a pair is cut short (Decode).
    bool LongerSequences() const { return false; }

    TSequence Decode(const char* Bytes, std::size_t Length, std::u32string& Out) {
        Out.clear();
        char Input[2] = {Bytes[0], Length > 1 ? Bytes[1] : '\0'};
        char* In = Input;
        std::size_t InLeft = Length;
        char Buffer[64];
        char* Dest = Buffer;
        std::size_t DestLeft = sizeof Buffer;
        ::iconv(FHandle, nullptr, nullptr, nullptr, nullptr);
        if (::iconv(FHandle, &In, &InLeft, &Dest, &DestLeft) == static_cast<std::size_t>(-1))
            return errno == EINVAL ? TSequence::CutShort : TSequence::Undefined;
        // A character held back for a combining one that might follow.
        ::iconv(FHandle, nullptr, nullptr, &Dest, &DestLeft);
        for (const char* P = Buffer; P + 4 <= Dest; P += 4) {
            const auto* U = reinterpret_cast<const unsigned char*>(P);
            Out += static_cast<char32_t>(U[0] | U[1] << 8 | U[2] << 16 | static_cast<char32_t>(U[3]) << 24);
        }
        return TSequence::Defined;
    }

private:
    iconv_t FHandle;
};

} // namespace

std::string TCodePage::DecodeNative(std::string_view Bytes) const {
    if (!FImpl || FImpl->Handle == reinterpret_cast<iconv_t>(-1))
        return std::string(Bytes);
    std::string Out;
    Out.reserve(Bytes.size() * 2);
    if (FImpl->SingleByte) {
        for (char Byte : Bytes) {
            const auto B = static_cast<unsigned char>(Byte);
            if (FImpl->Defined[B])
                Out += FImpl->Table[B];
            else
                Out += Replacement;
        }
        return Out;
    }
    iconv_t Handle = FImpl->Handle;
    ::iconv(Handle, nullptr, nullptr, nullptr, nullptr);
    char* In = const_cast<char*>(Bytes.data());
    std::size_t InLeft = Bytes.size();
    char Buffer[256];
    // A decoder may hold a character back until it knows that no combining
    // one follows (as glibc's 1255 and 1258 do); it is written out before
    // whatever comes next.
    auto Flush = [&] {
        char* Dest = Buffer;
        std::size_t DestLeft = sizeof Buffer;
        ::iconv(Handle, nullptr, nullptr, &Dest, &DestLeft);
        Out.append(Buffer, static_cast<std::size_t>(Dest - Buffer));
    };
    while (InLeft > 0) {
        char* Dest = Buffer;
        std::size_t DestLeft = sizeof Buffer;
        std::size_t Result = ::iconv(Handle, &In, &InLeft, &Dest, &DestLeft);
        Out.append(Buffer, static_cast<std::size_t>(Dest - Buffer));
        if (Result != static_cast<std::size_t>(-1))
            continue;
        if (errno == E2BIG)
            continue;
        // An undefined or incomplete sequence: one byte at a time.
        Flush();
        Out += Replacement;
        ++In;
        --InLeft;
    }
    Flush();
    return Out;
}

#else // _WIN32: MultiByteToWideChar / WideCharToMultiByte branch

namespace {

// The Windows ANSI code pages (874, 1250 to 1258) leave some of the bytes
// $80 to $9F undefined, yet the system's tables pass them through as the C1
// control of the same value; they count as undefined here.
bool HasUndefinedC1(unsigned CodePage, const std::wstring& Wide) {
    if (CodePage != 874 && (CodePage < 1250 || CodePage > 1258))
        return false;
    for (wchar_t C : Wide)
        if (C >= 0x80 && C <= 0x9F)
            return true;
    return false;
}

// UTF-16 of Bytes, empty when the code page does not define some sequence.
std::wstring DecodeStrict(unsigned CodePage, const char* Bytes, int Length) {
    const int Wide = ::MultiByteToWideChar(CodePage, MB_ERR_INVALID_CHARS, Bytes, Length, nullptr, 0);
    if (Wide <= 0)
        return {};
    std::wstring Out(static_cast<std::size_t>(Wide), L'\0');
    if (::MultiByteToWideChar(CodePage, MB_ERR_INVALID_CHARS, Bytes, Length, Out.data(), Wide) != Wide ||
        HasUndefinedC1(CodePage, Out))
        return {};
    return Out;
}

void AppendWide(std::string& Out, const std::wstring& Wide) {
    if (Wide.empty())
        return;
    const int Length = ::WideCharToMultiByte(CP_UTF8, 0, Wide.data(), static_cast<int>(Wide.size()), nullptr,
                                             0, nullptr, nullptr);
    if (Length <= 0)
        return;
    const std::size_t Start = Out.size();
    Out.resize(Start + static_cast<std::size_t>(Length));
    ::WideCharToMultiByte(CP_UTF8, 0, Wide.data(), static_cast<int>(Wide.size()), Out.data() + Start, Length,
                          nullptr, nullptr);
}

} // namespace

struct TCodePage::TImpl {
    explicit TImpl(unsigned) {}
};

namespace {

enum class TSequence { Defined, Undefined, CutShort };

// Decodes one byte sequence at a time into code points, for the name table.
class TSequenceDecoder {
public:
    explicit TSequenceDecoder(unsigned CodePage) : FCodePage(CodePage) {
        CPINFO Info{};
        // The escape-sequence and symbol code pages cannot report undefined
        // sequences (MB_ERR_INVALID_CHARS is refused for them).
        const bool Strict = CodePage != 42 && CodePage != 65000 && (CodePage < 50220 || CodePage > 50229) &&
                            (CodePage < 57002 || CodePage > 57011);
        FOpen = CodePage != 0 && CodePage <= 0xFFFF && ::IsValidCodePage(CodePage);
        FLonger = !Strict || !::GetCPInfo(CodePage, &Info) || Info.MaxCharSize > 2;
    }

    bool IsOpen() const { return FOpen; }
    // Sequences of more than two bytes, or none the system can check.
    bool LongerSequences() const { return FLonger; }

    TSequence Decode(const char* Bytes, std::size_t Length, std::u32string& Out) {
        Out.clear();
        if (Length == 1 && ::IsDBCSLeadByteEx(FCodePage, static_cast<BYTE>(Bytes[0])))
            return TSequence::CutShort;
        const std::wstring Wide = DecodeStrict(FCodePage, Bytes, static_cast<int>(Length));
        if (Wide.empty())
            return TSequence::Undefined;
        for (std::size_t I = 0; I < Wide.size(); ++I) {
            const auto C = static_cast<char32_t>(Wide[I]);
            if (C >= 0xD800 && C <= 0xDBFF && I + 1 < Wide.size()) {
                Out += 0x10000 + ((C - 0xD800) << 10) + (static_cast<char32_t>(Wide[I + 1]) - 0xDC00);
                ++I;
            } else {
                Out += C;
            }
        }
        return TSequence::Defined;
    }

private:
    unsigned FCodePage;
    bool FOpen = false, FLonger = true;
};

} // namespace

std::string TCodePage::DecodeNative(std::string_view Bytes) const {
    std::string Out;
    if (Bytes.size() < 0x7FFFFFFF) {
        std::wstring Whole = DecodeStrict(FNumber, Bytes.data(), static_cast<int>(Bytes.size()));
        if (!Whole.empty()) {
            AppendWide(Out, Whole);
            return Out;
        }
    }
    // Some sequence is undefined or cut short: decode one character at a
    // time, the shortest sequence that decodes, and each byte that starts
    // none on its own.
    Out.reserve(Bytes.size() * 2);
    std::size_t Pos = 0;
    while (Pos < Bytes.size()) {
        const std::size_t Longest = Bytes.size() - Pos < 4 ? Bytes.size() - Pos : 4;
        std::wstring Char;
        std::size_t Length = 1;
        for (; Length <= Longest; ++Length) {
            Char = DecodeStrict(FNumber, Bytes.data() + Pos, static_cast<int>(Length));
            if (!Char.empty())
                break;
        }
        if (Char.empty()) {
            Out += Replacement;
            ++Pos;
            continue;
        }
        AppendWide(Out, Char);
        Pos += Length;
    }
    return Out;
}

#endif

// The name table of a code page: for each byte the character it stands for
// alone, or the row of its pairs when it leads one; NoCharacter wherever a
// name writes escapes instead. Tables are made once per code page and
// shared by every copy.
struct TCodePage::TNameTable {
    bool Utf8 = false;
    std::array<char32_t, 256> Single{};
    std::array<std::int16_t, 256> Row{};
    std::vector<char32_t> Pairs; // Row * 256 + trail byte
};

namespace {

struct TTableEntry {
    TCodePage::TSupport Support;
    std::shared_ptr<const TCodePage::TNameTable> Table;
};

TTableEntry BuildNameTable(unsigned CodePage) {
    using TSupport = TCodePage::TSupport;
    auto Table = std::make_shared<TCodePage::TNameTable>();
    if (CodePage == 65001) {
        Table->Utf8 = true;
        return {TSupport::Supported, Table};
    }
    TSequenceDecoder Decoder(CodePage);
    if (!Decoder.IsOpen())
        return {TSupport::Unknown, nullptr};
    if (Decoder.LongerSequences())
        return {TSupport::NotOneToOne, nullptr};
    // The characters given so far: a later sequence of the same character
    // is written as escapes, so that every character read back names one
    // sequence.
    std::unordered_set<char32_t> Given;
    std::u32string Out;
    std::int16_t Rows = 0;
    for (unsigned B = 0; B < 256; ++B) {
        const char Byte = static_cast<char>(B);
        const TSequence Result = Decoder.Decode(&Byte, 1, Out);
        Table->Single[B] = NoCharacter;
        Table->Row[B] = -1;
        if (B < 0x80) {
            // ASCII stands for itself: names are split, checked and matched
            // on it before any decoding. Some IBM pages swap a few control
            // characters; a name keeps those bytes as they are.
            const auto Control = [](char32_t C) { return C < 0x20 || C == 0x7F; };
            if (Result != TSequence::Defined || Out.size() != 1 ||
                (Out[0] != B && !(Control(B) && Control(Out[0]))))
                return {TSupport::NotOneToOne, nullptr};
            Table->Single[B] = B;
            Given.insert(B);
            continue;
        }
        if (Result == TSequence::CutShort) {
            Table->Row[B] = Rows++;
            continue;
        }
        if (Result != TSequence::Defined || Out.size() != 1)
            continue;
        const char32_t C = Out[0];
        if ((!IsEscape(C) || C == Escape(static_cast<unsigned char>(B))) && Given.insert(C).second)
            Table->Single[B] = C;
    }
    Table->Pairs.assign(static_cast<std::size_t>(Rows) * 256, NoCharacter);
    for (unsigned Lead = 0; Lead < 256; ++Lead) {
        if (Table->Row[Lead] < 0)
            continue;
        for (unsigned Trail = 0; Trail < 256; ++Trail) {
            const char Pair[2] = {static_cast<char>(Lead), static_cast<char>(Trail)};
            const TSequence Result = Decoder.Decode(Pair, 2, Out);
            if (Result == TSequence::CutShort)
                return {TSupport::NotOneToOne, nullptr};
            if (Result != TSequence::Defined || Out.size() != 1 || IsEscape(Out[0]) ||
                !Given.insert(Out[0]).second)
                continue;
            Table->Pairs[static_cast<std::size_t>(Table->Row[Lead]) * 256 + Trail] = Out[0];
        }
    }
    return {TSupport::Supported, Table};
}

const TTableEntry& NameTable(unsigned CodePage) {
    static std::mutex Mutex;
    static std::map<unsigned, TTableEntry> Tables;
    const std::lock_guard<std::mutex> Lock(Mutex);
    auto It = Tables.find(CodePage);
    if (It == Tables.end())
        It = Tables.emplace(CodePage, BuildNameTable(CodePage)).first;
    return It->second;
}

} // namespace

TCodePage::TSupport TCodePage::Support(unsigned CodePage) {
    return NameTable(CodePage).Support;
}

std::string TCodePage::DecodeName(std::string_view Bytes, bool* Exact) const {
    if (Exact != nullptr)
        *Exact = true;
    if (IsAscii(Bytes))
        return std::string(Bytes);
    const TNameTable& Table = *FNames;
    std::string Out;
    Out.reserve(Bytes.size() * 2);
    for (std::size_t I = 0; I < Bytes.size();) {
        const auto B = static_cast<unsigned char>(Bytes[I]);
        char32_t C = NoCharacter;
        std::size_t Length = 1;
        if (B < 0x80) {
            C = B;
        } else if (Table.Utf8) {
            char32_t Code = 0;
            Length = Utf8Sequence(Bytes.substr(I), Code);
            if (Length > 0 && !IsEscape(Code))
                C = Code;
        } else if (Table.Row[B] < 0) {
            C = Table.Single[B];
        } else if (I + 1 < Bytes.size()) {
            C = Table.Pairs[static_cast<std::size_t>(Table.Row[B]) * 256 +
                            static_cast<unsigned char>(Bytes[I + 1])];
            Length = 2;
        }
        if (C == NoCharacter) {
            C = Escape(B);
            Length = 1;
            if (Exact != nullptr)
                *Exact = false;
        }
        AppendUtf8(Out, C);
        I += Length;
    }
    return Out;
}

unsigned DefaultCodePage() {
#ifdef _WIN32
    static const unsigned Default = [] {
        const unsigned Ansi = ::GetACP();
        return TCodePage::IsSupported(Ansi) ? Ansi : 1252u;
    }();
    return Default;
#else
    return 1252;
#endif
}

bool TCodePage::Encode(std::string_view Text, std::string& Bytes) const {
    Bytes.clear();
    const TNameTable& Table = *FNames;
    for (std::size_t I = 0; I < Text.size();) {
        char32_t C = 0;
        const std::size_t Length = Utf8Sequence(Text.substr(I), C);
        if (Length == 0)
            return false;
        if (C < 0x80 || Table.Utf8) {
            Bytes.append(Text.substr(I, Length));
            I += Length;
            continue;
        }
        // Few characters of a pattern lie beyond ASCII: a scan of the table
        // costs less than an inverse table made for each.
        bool Found = false;
        for (unsigned B = 0x80; B < 256 && !Found; ++B) {
            if (Table.Row[B] < 0) {
                if ((Found = Table.Single[B] == C))
                    Bytes.push_back(static_cast<char>(B));
                continue;
            }
            const std::size_t Row = static_cast<std::size_t>(Table.Row[B]) * 256;
            for (unsigned Trail = 0; Trail < 256 && !Found; ++Trail)
                if ((Found = Table.Pairs[Row + Trail] == C)) {
                    Bytes.push_back(static_cast<char>(B));
                    Bytes.push_back(static_cast<char>(Trail));
                }
        }
        if (!Found)
            return false;
        I += Length;
    }
    return true;
}

TCodePage::TCodePage()
    : FNumber(DefaultCodePage()), FImpl(std::make_unique<TImpl>(FNumber)), FNames(NameTable(FNumber).Table) {}

TCodePage::TCodePage(const TCodePage& Other)
    : FNumber(Other.FNumber), FImpl(std::make_unique<TImpl>(Other.FNumber)), FNames(Other.FNames) {}

TCodePage& TCodePage::operator=(const TCodePage& Other) {
    if (this != &Other) {
        FNumber = Other.FNumber;
        FImpl = std::make_unique<TImpl>(Other.FNumber);
        FNames = Other.FNames;
    }
    return *this;
}

TCodePage::~TCodePage() = default;

bool TCodePage::Select(unsigned CodePage) {
    const TTableEntry& Entry = NameTable(CodePage);
    if (Entry.Support != TSupport::Supported)
        return false;
    FNumber = CodePage;
    FImpl = std::make_unique<TImpl>(CodePage);
    FNames = Entry.Table;
    return true;
}

#ifdef _WIN32

std::wstring Utf16(std::string_view Text) {
    if (Text.empty() || Text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return std::wstring();
    const int Size = static_cast<int>(Text.size());
    const int Length = ::MultiByteToWideChar(CP_UTF8, 0, Text.data(), Size, nullptr, 0);
    if (Length <= 0)
        return std::wstring();
    std::wstring Result(static_cast<std::size_t>(Length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, Text.data(), Size, Result.data(), Length);
    return Result;
}

std::string Utf8(std::wstring_view Text) {
    if (Text.empty() || Text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return std::string();
    const int Size = static_cast<int>(Text.size());
    const int Length = ::WideCharToMultiByte(CP_UTF8, 0, Text.data(), Size, nullptr, 0, nullptr, nullptr);
    if (Length <= 0)
        return std::string();
    std::string Result(static_cast<std::size_t>(Length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, Text.data(), Size, Result.data(), Length, nullptr, nullptr);
    return Result;
}

#endif

} // namespace olven
