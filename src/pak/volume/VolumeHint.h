// A plain-words hint for a volume that did not open or read whole, on top of
// the reader's exact messages: the file is not a volume of this kind, or it
// was cut short.
#pragma once

#include "OlvenPak.h"
#include "Platform.h"

#include <string>

namespace olven {

// The hint for the last Open of Volume on FileName; empty where the cause is
// not plain (a failure of the system, a volume damaged inside).
std::string VolumeHint(const TOlvenPakVolume& Volume, const std::string& FileName,
                       TFileSystem& FileSystem = NativeFileSystem());

} // namespace olven
