// Opening a volume file for the engine's readers, and the one text they
// all give when it will not open.
#pragma once

#include "Platform.h"

#include <memory>
#include <string>

namespace olven {

// "Cannot open file ..." with FileName's full path and the system's text
// for Error.
std::string CannotOpenText(TFileSystem& FileSystem, const std::string& FileName, TErrorCode Error);

// Opens FileName for reading; a failure throws EExtractError with that text.
std::unique_ptr<TReadFile> OpenVolumeReadFile(TFileSystem& FileSystem, const std::string& FileName);

} // namespace olven
