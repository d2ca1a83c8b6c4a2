// olvenpak mount: the FUSE face over the library's mount view and reader.
#pragma once

#include "Output.h"

#include <cstddef>
#include <string>

namespace olven::cli {

struct TMountOptions {
    std::string VolumeFileName;
    std::string MountPoint;
    unsigned CodePage;
    bool Foreground;
    std::size_t CacheBytes;
};

// Reads the volume, mounts it read-only at MountPoint and serves it until it
// is unmounted (or, in the foreground, interrupted). Without Foreground it
// returns in the parent process as soon as the mount is ready. Returns the
// exit status.
int MountVolume(const TMountOptions& Options, TOutput& Err);

} // namespace olven::cli
