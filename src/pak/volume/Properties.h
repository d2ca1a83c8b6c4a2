// What a properties view lists: every stored field of an entry, and the
// header and counts of a volume, as (name, value) rows of display text.
#pragma once

#include "CodePage.h"
#include "OlvenPak.h"

#include <cstdint>
#include <string>
#include <vector>

namespace olven {

struct TProperty {
    std::string Name;
    std::string Value;
};
using TProperties = std::vector<TProperty>;

// The word in hexadecimal, then the names of its known bits in the order the
// list's letters use, then any unknown remainder: "$00020020 (Packed,
// Archive)".
std::string DescribeFlags(std::uint32_t Flags);

// The stored size as a share of the unpacked one ("25.0 %"); "-" for an
// empty entry.
std::string FormatRatio(std::uint32_t PackedSize, std::uint32_t Size);

// Name, path, flags, data offset, packed and unpacked size, ratio,
// encryption, compression, attributes and the three times; for a
// directory also the stored child count and the children held.
TProperties EntryProperties(const TOlvenPakEntry& Entry, const TCodePage& CodePage);

// The volume's file name, its header fields in stored order and the counts
// of directories, files and bytes below the root.
TProperties VolumeProperties(const TOlvenPakVolume& Volume, const std::string& FileName);

} // namespace olven
