// Decoding of the 8-bit names stored in a volume for display.
//
// Names are kept in the tree exactly as stored; only what is shown (views,
// JSON, names quoted inside messages, target paths on POSIX) is decoded.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace olven {

inline constexpr unsigned DefaultCodePage = 1252;

class TCodePage {
public:
    // Windows-1252.
    TCodePage();
    TCodePage(const TCodePage& Other);
    TCodePage& operator=(const TCodePage& Other);
    ~TCodePage();

    // Selects a Windows code page number (1252, 1250, 1251, 437, 850, 932, ...).
    // Returns false and keeps the current one when the platform cannot
    // decode it.
    bool Select(unsigned CodePage);
    unsigned Number() const { return FNumber; }

    // The bytes as UTF-8; a byte sequence the code page does not define
    // becomes U+FFFD.
    std::string Decode(std::string_view Bytes) const;
    // The bytes as a POSIX file name: as Decode, but each byte that starts
    // no defined sequence keeps its own value, so that names differing only
    // there stay apart on disk. $80 to $9F become the C1 control of the same
    // value (what Windows makes of the bytes its ANSI code pages leave
    // undefined); any other such byte stays as the raw byte.
    std::string DecodeFileName(std::string_view Bytes) const;

    // True when the code page is known to the platform.
    static bool IsSupported(unsigned CodePage);

private:
    struct TImpl;
    std::string Decode(std::string_view Bytes, bool KeepUndefined) const;
    std::string DecodeNative(std::string_view Bytes, bool KeepUndefined) const;
    unsigned FNumber = DefaultCodePage;
    std::unique_ptr<TImpl> FImpl;
};

// The length of the valid UTF-8 sequence at the start of Text (shortest
// form, no surrogate, at most U+10FFFF) with its code point in CodePoint;
// 0 when the first byte starts none.
std::size_t Utf8Sequence(std::string_view Text, char32_t& CodePoint);

} // namespace olven
