// Decoding of the 8-bit names stored in a volume.
//
// Names are kept in the tree exactly as stored; only what is shown (views,
// JSON, names quoted inside messages, target paths) is decoded, and
// always through DecodeName, so that every face names an entry alike.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace olven {

// The code page names are decoded from unless another is chosen: the
// system's ANSI code page on Windows, which its programs store names in
// (where it decodes names one to one), Windows-1252 elsewhere.
unsigned DefaultCodePage();

class TCodePage {
public:
    // DefaultCodePage().
    TCodePage();
    TCodePage(const TCodePage& Other);
    TCodePage& operator=(const TCodePage& Other);
    ~TCodePage();

    // Selects a Windows code page number (1252, 1250, 1251, 437, 850, 932, ...).
    // Returns false and keeps the current one when the code page is not
    // Supported.
    bool Select(unsigned CodePage);
    unsigned Number() const { return FNumber; }

    // The bytes as UTF-8 text (a file's contents); a byte sequence the code
    // page does not define becomes U+FFFD.
    std::string Decode(std::string_view Bytes) const;
    // A stored name as valid UTF-8, one to one: two different stored names
    // never give the same text. It is what extraction writes and
    // what every view, listing and message shows of the name.
    //
    // A sequence the code page defines becomes its character. A byte that
    // starts none becomes an escape of its own: $80 to $9F the C1 control of
    // that value (what Windows makes of the bytes its ANSI code pages leave
    // undefined), $A0 to $FF the private-use character U+EF00 plus the byte.
    // So that no escape reads as a character, a defined sequence whose
    // character is an escape of another byte, or the character of an earlier
    // sequence (a code page that gives two sequences one character), is
    // written as escapes of its bytes, its ASCII bytes as they stand.
    // Exact, when given, tells whether no byte was escaped.
    std::string DecodeName(std::string_view Bytes, bool* Exact = nullptr) const;

    // Text (UTF-8) in the code page's bytes, each character as the sequence
    // DecodeName reads as it: what a search for the text must look for in a
    // file of this code page. False when a character has no sequence of its
    // own here, or Text is not valid UTF-8.
    bool Encode(std::string_view Text, std::string& Bytes) const;

    enum class TSupport {
        Supported,
        Unknown,    // the platform does not know it
        NotOneToOne // ASCII is not itself, a shift state or sequences past two bytes
    };
    // Only the code pages whose names DecodeName can decode one to one are
    // used: UTF-8 and the ASCII-compatible single- and double-byte pages.
    static TSupport Support(unsigned CodePage);
    static bool IsSupported(unsigned CodePage) { return Support(CodePage) == TSupport::Supported; }

    struct TNameTable;

private:
    struct TImpl;
    std::string DecodeNative(std::string_view Bytes) const;
    unsigned FNumber;
    std::unique_ptr<TImpl> FImpl;
    std::shared_ptr<const TNameTable> FNames;
};

// The length of the valid UTF-8 sequence at the start of Text (shortest
// form, no surrogate, at most U+10FFFF) with its code point in CodePoint;
// 0 when the first byte starts none.
std::size_t Utf8Sequence(std::string_view Text, char32_t& CodePoint);

// CodePoint appended to Out as UTF-8.
void AppendUtf8(std::string& Out, char32_t CodePoint);

#ifdef _WIN32
// Text between UTF-8, which the program speaks everywhere, and the UTF-16 of
// the system's W functions. A sequence that does not convert becomes U+FFFD.
std::wstring Utf16(std::string_view Utf8);
std::string Utf8(std::wstring_view Utf16);
#endif

} // namespace olven
