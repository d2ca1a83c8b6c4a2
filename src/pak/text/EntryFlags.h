// The bits of an entry's Flags and Attributes words, with their letters and
// names. The formatter shows a word as letters, the properties as names; both
// walk the one table so that a bit added here shows up in both.
#pragma once

#include "Strings.h"

#include <array>
#include <cstdint>

namespace olven {

inline constexpr std::uint32_t PakFlagReadOnly = 0x00000001;
inline constexpr std::uint32_t PakFlagHidden = 0x00000002;
inline constexpr std::uint32_t PakFlagSystem = 0x00000004;
inline constexpr std::uint32_t PakFlagDirectory = 0x00000010;
inline constexpr std::uint32_t PakFlagArchive = 0x00000020;
inline constexpr std::uint32_t PakFlagNormal = 0x00000080;
inline constexpr std::uint32_t PakFlagCompressed = 0x00000800;
inline constexpr std::uint32_t PakFlagNotIndexed = 0x00002000;
inline constexpr std::uint32_t PakFlagDeleted = 0x00008000;
inline constexpr std::uint32_t PakFlagPacked = 0x00020000;
inline constexpr std::uint32_t PakFlagCompressedStream = 0x00040000;

struct TFlagBit {
    std::uint32_t Bit;
    const char* Letter;
    const char* Name;
};

// In the order shown: the volume's own bits first, then the file
// attributes.
inline constexpr std::array<TFlagBit, 11> PakFlagBits{{
    {PakFlagDeleted, str::FlagLetterDeleted, str::FlagNameDeleted},
    {PakFlagPacked, str::FlagLetterPacked, str::FlagNamePacked},
    {PakFlagDirectory, str::FlagLetterDirectory, str::FlagNameDirectory},
    {PakFlagCompressedStream, str::FlagLetterCompressedStream, str::FlagNameCompressedStream},
    {PakFlagReadOnly, str::FlagLetterReadOnly, str::FlagNameReadOnly},
    {PakFlagHidden, str::FlagLetterHidden, str::FlagNameHidden},
    {PakFlagSystem, str::FlagLetterSystem, str::FlagNameSystem},
    {PakFlagArchive, str::FlagLetterArchive, str::FlagNameArchive},
    {PakFlagCompressed, str::FlagLetterCompressed, str::FlagNameCompressed},
    {PakFlagNotIndexed, str::FlagLetterNotIndexed, str::FlagNameNotIndexed},
    {PakFlagNormal, str::FlagLetterNormal, str::FlagNameNormal},
}};

} // namespace olven
