// Little-endian encoders for the pieces of a volume: header, strings and
// entry records. Shared by the test volume builder and olven-genvolume; they
// write exactly what they are given, valid or not. The values of the format
// are stated here on their own rather than taken from the reader, so that
// volumes written with them check the reader's values too.
#pragma once

#include "OlvenPak.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace olven::pakwriter {

inline constexpr std::uint32_t Version = 1;
inline constexpr std::uint32_t Product = 0x30563347; // "G3V0"
inline constexpr std::int64_t HeaderSize = 48;
inline constexpr std::uint32_t FlagDirectory = 0x00000010;
inline constexpr std::uint32_t FlagArchive = 0x00000020;
inline constexpr std::uint32_t FlagDeleted = 0x00008000;
inline constexpr std::uint32_t FlagPacked = 0x00020000;
inline constexpr std::uint32_t FileFlags = FlagPacked | FlagArchive;
inline constexpr std::uint32_t DirectoryFlags = FlagPacked | FlagDirectory;

inline void PutU8(std::string& Out, std::uint8_t Value) {
    Out.push_back(static_cast<char>(Value));
}

inline void PutU32(std::string& Out, std::uint32_t Value) {
    for (int I = 0; I < 4; ++I)
        Out.push_back(static_cast<char>((Value >> (8 * I)) & 0xFF));
}

inline void PutU64(std::string& Out, std::uint64_t Value) {
    for (int I = 0; I < 8; ++I)
        Out.push_back(static_cast<char>((Value >> (8 * I)) & 0xFF));
}

inline void PutI64(std::string& Out, std::int64_t Value) {
    PutU64(Out, static_cast<std::uint64_t>(Value));
}

// Overwrites 4 or 8 bytes at Offset (which must lie inside Out).
inline void PokeU32(std::string& Out, std::size_t Offset, std::uint32_t Value) {
    for (int I = 0; I < 4; ++I)
        Out[Offset + I] = static_cast<char>((Value >> (8 * I)) & 0xFF);
}

inline void PokeU64(std::string& Out, std::size_t Offset, std::uint64_t Value) {
    for (int I = 0; I < 8; ++I)
        Out[Offset + I] = static_cast<char>((Value >> (8 * I)) & 0xFF);
}

// The header's fields, those of a valid volume without entries unless set.
struct THeaderFields : TOlvenPakHeader {
    THeaderFields() : TOlvenPakHeader{} {
        Version = pakwriter::Version;
        Product = pakwriter::Product;
        DataOffset = FoldersOffset = VolumeOffset = HeaderSize;
    }
};

inline void PutHeader(std::string& Out, const THeaderFields& H) {
    PutU32(Out, H.Version);
    PutU32(Out, H.Product);
    PutU32(Out, H.Revision);
    PutU32(Out, H.Encryption);
    PutU32(Out, H.Compression);
    PutU32(Out, H.Reserved);
    PutI64(Out, H.DataOffset);
    PutI64(Out, H.FoldersOffset);
    PutI64(Out, H.VolumeOffset);
}

// A string: the count, then (only when the count is not 0) the text and the
// terminator. Count and Terminator are written as given, so a stored count
// may disagree with the text that follows it.
inline void PutString(std::string& Out, std::string_view Text, std::uint32_t Count,
                      std::uint8_t Terminator = 0) {
    PutU32(Out, Count);
    if (Count == 0)
        return;
    Out.append(Text);
    PutU8(Out, Terminator);
}

inline void PutString(std::string& Out, std::string_view Text) {
    PutString(Out, Text, static_cast<std::uint32_t>(Text.size()));
}

struct TTimes {
    std::uint64_t Creation = 0;
    std::uint64_t LastAccess = 0;
    std::uint64_t LastWrite = 0;
};

inline void PutTimes(std::string& Out, const TTimes& T) {
    PutU64(Out, T.Creation);
    PutU64(Out, T.LastAccess);
    PutU64(Out, T.LastWrite);
}

// The fields of a file body behind its name.
struct TFileFields {
    std::int64_t DataOffset = 0;
    TTimes Times;
    std::uint32_t Attributes = FlagArchive;
    std::uint32_t Encryption = 0;
    std::uint32_t Compression = 0;
    std::uint32_t PackedSize = 0;
    std::uint32_t Size = 0;
};

inline void PutFileFields(std::string& Out, const TFileFields& F) {
    PutI64(Out, F.DataOffset);
    PutTimes(Out, F.Times);
    PutU32(Out, F.Attributes);
    PutU32(Out, F.Encryption);
    PutU32(Out, F.Compression);
    PutU32(Out, F.PackedSize);
    PutU32(Out, F.Size);
}

// The fields of a directory body behind its name; its children follow.
inline void PutDirectoryFields(std::string& Out, const TTimes& Times, std::uint32_t Attributes,
                               std::uint32_t ChildCount) {
    PutTimes(Out, Times);
    PutU32(Out, Attributes);
    PutU32(Out, ChildCount);
}

// Complete records of the common shapes, Flags word first.
inline void PutFileRecord(std::string& Out, std::uint32_t Flags, std::string_view Name,
                          const TFileFields& F) {
    PutU32(Out, Flags);
    PutString(Out, Name);
    PutFileFields(Out, F);
}

inline void PutDirectoryRecord(std::string& Out, std::uint32_t Flags, std::string_view Name,
                               const TTimes& Times, std::uint32_t Attributes, std::uint32_t ChildCount) {
    PutU32(Out, Flags);
    PutString(Out, Name);
    PutDirectoryFields(Out, Times, Attributes, ChildCount);
}

} // namespace olven::pakwriter
