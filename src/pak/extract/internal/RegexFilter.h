// A faster, looser first look for a search's regular expression: a pattern
// for PCRE2's compiled matcher that matches wherever the RE2 pattern it is
// made from does (and perhaps elsewhere), so that RE2 looks only at the
// lines it points at, and decides. PCRE2 backtracks: every run of it has a
// limit, and a run that reaches it hands the search back to RE2.
#pragma once

#include <re2/re2.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace olven {

// What a pattern is for the first look.
struct TFilterPattern {
    std::string Text;     // PCRE2's pattern, or the literal bytes
    bool Literal = false; // the pattern is nothing but these bytes
};

// The first look's pattern for an RE2 pattern in the search's syntax and
// options (POSIX extended with Perl's classes and \b, Latin-1 bytes, never
// matching '\n'): each character, class and escape stands for the very set
// of bytes RE2 gives it, asked of RE2 itself; groups, alternatives, repeats
// and anchors are written out as PCRE2 reads them. Nullopt for a pattern of
// another kind (UTF-8, or beyond what is written out here): RE2 alone
// searches for it.
std::optional<TFilterPattern> FilterPatternOf(std::string_view Pattern, const re2::RE2::Options& Options);

// PCRE2's compiled matcher of a first look's pattern. Each thread has its
// own (its match state).
class TRegexFilter {
public:
    // Null where PCRE2 cannot compile it to machine code, or where it
    // would not be faster than RE2: where a match may start at any byte.
    static std::unique_ptr<TRegexFilter> Make(const std::string& Pattern, bool IgnoreCase);
    ~TRegexFilter();
    TRegexFilter(const TRegexFilter&) = delete;
    TRegexFilter& operator=(const TRegexFilter&) = delete;

    enum class TResult { None, Found, GaveUp };
    // Where the first match at or after From in Subject starts. The bytes
    // before From count for "^" and "\b". GaveUp: PCRE2 reached its limit.
    TResult Find(std::string_view Subject, std::size_t From, std::size_t& At);

private:
    struct TImpl;
    explicit TRegexFilter(std::unique_ptr<TImpl> Impl);
    std::unique_ptr<TImpl> FImpl;
};

} // namespace olven
