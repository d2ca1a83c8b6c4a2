// The texts every face makes of a failure the library reports, so that the
// viewer and the command line show one failure alike.
#pragma once

#include "ExtractError.h"

#include <string>

namespace olven {

// The text an error box shows for a message: "." appended when the last
// character sorts after ".".
std::string ErrorBoxText(const std::string& Message);

// The line that names the entry a failure of the engine ended on, with the
// system's reason when it gave one; empty when the failure is not an entry's.
std::string FailedEntryLine(const EExtractError& Error);

} // namespace olven
