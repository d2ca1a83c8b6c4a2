#include "CodePage.h"

#include <array>
#include <cerrno>
#include <string>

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

// A byte that starts no defined sequence: U+FFFD for display, or the byte's
// own value for a file name.
void AppendUndefined(std::string& Out, char Byte, bool KeepUndefined) {
    const auto B = static_cast<unsigned char>(Byte);
    if (!KeepUndefined) {
        Out += Replacement;
    } else if (B >= 0x80 && B <= 0x9F) {
        Out += '\xC2';
        Out += Byte;
    } else {
        Out += Byte;
    }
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

std::string TCodePage::Decode(std::string_view Bytes) const {
    return Decode(Bytes, false);
}

std::string TCodePage::Decode(std::string_view Bytes, bool KeepUndefined) const {
    if (IsAscii(Bytes))
        return std::string(Bytes);
    if (FNumber != 65001)
        return DecodeNative(Bytes, KeepUndefined);
    // UTF-8 is checked here: the system decoders differ (glibc's takes
    // sequences beyond U+10FFFF), and what comes out must be valid UTF-8.
    std::string Out;
    Out.reserve(Bytes.size() + 8);
    while (!Bytes.empty()) {
        char32_t CodePoint = 0;
        const std::size_t Length = Utf8Sequence(Bytes, CodePoint);
        if (Length == 0)
            AppendUndefined(Out, Bytes.front(), KeepUndefined);
        else
            Out.append(Bytes.substr(0, Length));
        Bytes.remove_prefix(Length == 0 ? 1 : Length);
    }
    return Out;
}

std::string TCodePage::DecodeFileName(std::string_view Bytes) const {
    return Decode(Bytes, true);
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

bool TCodePage::IsSupported(unsigned CodePage) {
    iconv_t Handle = OpenDecoder(CodePage);
    if (Handle == reinterpret_cast<iconv_t>(-1))
        return false;
    ::iconv_close(Handle);
    return true;
}

std::string TCodePage::DecodeNative(std::string_view Bytes, bool KeepUndefined) const {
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
                AppendUndefined(Out, Byte, KeepUndefined);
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
        AppendUndefined(Out, *In, KeepUndefined);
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

void AppendUtf8(std::string& Out, const std::wstring& Wide) {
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

bool TCodePage::IsSupported(unsigned CodePage) {
    // The escape-sequence and symbol code pages cannot report undefined
    // sequences (MB_ERR_INVALID_CHARS is refused for them).
    const bool Strict = CodePage != 42 && CodePage != 65000 && (CodePage < 50220 || CodePage > 50229) &&
                        (CodePage < 57002 || CodePage > 57011);
    return Strict && CodePage != 0 && CodePage <= 0xFFFF && ::IsValidCodePage(CodePage);
}

std::string TCodePage::DecodeNative(std::string_view Bytes, bool KeepUndefined) const {
    std::string Out;
    if (Bytes.size() < 0x7FFFFFFF) {
        std::wstring Whole = DecodeStrict(FNumber, Bytes.data(), static_cast<int>(Bytes.size()));
        if (!Whole.empty()) {
            AppendUtf8(Out, Whole);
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
            AppendUndefined(Out, Bytes[Pos], KeepUndefined);
            ++Pos;
            continue;
        }
        AppendUtf8(Out, Char);
        Pos += Length;
    }
    return Out;
}

#endif

TCodePage::TCodePage() : FImpl(std::make_unique<TImpl>(DefaultCodePage)) {}

TCodePage::TCodePage(const TCodePage& Other)
    : FNumber(Other.FNumber), FImpl(std::make_unique<TImpl>(Other.FNumber)) {}

TCodePage& TCodePage::operator=(const TCodePage& Other) {
    if (this != &Other) {
        FNumber = Other.FNumber;
        FImpl = std::make_unique<TImpl>(Other.FNumber);
    }
    return *this;
}

TCodePage::~TCodePage() = default;

bool TCodePage::Select(unsigned CodePage) {
    if (!IsSupported(CodePage))
        return false;
    FNumber = CodePage;
    FImpl = std::make_unique<TImpl>(CodePage);
    return true;
}

} // namespace olven
