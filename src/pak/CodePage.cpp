#include "CodePage.h"

#include <cerrno>
#include <string>

#ifndef _WIN32
#include <iconv.h>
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

} // namespace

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
    explicit TImpl(unsigned CodePage) : Handle(OpenDecoder(CodePage)) {}
    ~TImpl() {
        if (Handle != reinterpret_cast<iconv_t>(-1))
            ::iconv_close(Handle);
    }
    TImpl(const TImpl&) = delete;
    TImpl& operator=(const TImpl&) = delete;
    iconv_t Handle;
};

bool TCodePage::IsSupported(unsigned CodePage) {
    iconv_t Handle = OpenDecoder(CodePage);
    if (Handle == reinterpret_cast<iconv_t>(-1))
        return false;
    ::iconv_close(Handle);
    return true;
}

std::string TCodePage::Decode(std::string_view Bytes) const {
    if (IsAscii(Bytes) || !FImpl || FImpl->Handle == reinterpret_cast<iconv_t>(-1))
        return std::string(Bytes);
    iconv_t Handle = FImpl->Handle;
    ::iconv(Handle, nullptr, nullptr, nullptr, nullptr);
    std::string Out;
    Out.reserve(Bytes.size() * 2);
    char* In = const_cast<char*>(Bytes.data());
    std::size_t InLeft = Bytes.size();
    char Buffer[256];
    while (InLeft > 0) {
        char* Dest = Buffer;
        std::size_t DestLeft = sizeof Buffer;
        std::size_t Result = ::iconv(Handle, &In, &InLeft, &Dest, &DestLeft);
        Out.append(Buffer, static_cast<std::size_t>(Dest - Buffer));
        if (Result != static_cast<std::size_t>(-1))
            continue;
        if (errno == E2BIG)
            continue;
        // An undefined or incomplete sequence: show one replacement per byte.
        Out += Replacement;
        ++In;
        --InLeft;
        ::iconv(Handle, nullptr, nullptr, nullptr, nullptr);
    }
    char* Dest = Buffer;
    std::size_t DestLeft = sizeof Buffer;
    ::iconv(Handle, nullptr, nullptr, &Dest, &DestLeft);
    Out.append(Buffer, static_cast<std::size_t>(Dest - Buffer));
    return Out;
}

#else // _WIN32: MultiByteToWideChar / WideCharToMultiByte branch

struct TCodePage::TImpl {
    explicit TImpl(unsigned) {}
};

bool TCodePage::IsSupported(unsigned CodePage) {
    return CodePage == DefaultCodePage;
}

std::string TCodePage::Decode(std::string_view Bytes) const {
    if (IsAscii(Bytes))
        return std::string(Bytes);
    (void)Replacement;
    return std::string(Bytes);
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
