/*
 * Builds user-facing failure text from a plain message or from an extraction error's path and
 * reason.
 */
#include "Messages.h"

#include "Format.h"
#include "Strings.h"

namespace olven {

std::string ErrorBoxText(const std::string& Message) {
    // The casts make bytes from 0x80 up, as in UTF-8 text, count as above "." even where char is
    // signed; "!" (33) stays below "." (46).
    if (!Message.empty() && static_cast<unsigned char>(Message.back()) > static_cast<unsigned char>('.'))
        return Message + ".";
    return Message;
}

std::string FailedEntryLine(const EExtractError& Error) {
    if (Error.EntryPath.empty())
        return {};
    // Escaping runs on the formatted line, so it covers the path and reason put into it.
    return EscapeControls(Error.Reason.empty()
                              ? Format(str::StreamErrorEntry, {Error.EntryPath})
                              : Format(str::StreamErrorEntryReason, {Error.EntryPath, Error.Reason}));
}

} // namespace olven
