// The failure that ends an extraction, a test of entry data or a read of
// entry bytes, with the text the user sees.
#pragma once

#include <stdexcept>
#include <string>

namespace olven {

// A failure that ends an extraction; what() is the text shown to the user.
class EExtractError : public std::runtime_error {
public:
    // Which side of the copy failed, for "Stream read error" and "Stream
    // write error".
    enum class Stream { None, Read, Write };

    explicit EExtractError(const std::string& Text, Stream Side = Stream::None)
        : std::runtime_error(Text), Failed(Side) {}

    Stream Failed;
    // Filled in by the engine for a failure of one entry: the entry's path
    // as list shows it, and, for a failure while its data moved, the
    // system's text for the cause (empty when the system gave none, as for
    // data that ends early).
    std::string EntryPath;
    std::string Reason;
};

} // namespace olven
