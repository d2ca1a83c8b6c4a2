// Generated volumes and what the window shows of them, as tables shared by
// the logic's tests and the tests of each face: the same rows, colours and
// orders are expected whichever face shows them. The expected texts assume
// the number format "3;0" with a comma (SetNumberFormatOverride).
#pragma once

#include "EntryViews.h"
#include "VolumeBuilder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace olven::viewer::logic::test {

using olven::test::Dir;
using olven::test::File;
using olven::test::Vol;

// 1970-01-01 00:00:00 as a FILETIME.
inline constexpr std::uint64_t UnixEpoch = 116444736000000000ULL;

// Prefix followed by Number ("+" with to_string draws a false -Wrestrict
// warning from GCC 12).
inline std::string Numbered(std::string Prefix, int Number) {
    Prefix += std::to_string(Number);
    return Prefix;
}

// Directories at two levels and files in the root and below.
inline Vol SmallVolume() {
    return std::move(Vol()
                         .Add(Dir("a", {Dir("c"), File("y", std::string(1500, 'y'))}))
                         .Add(File("x", std::string(10, 'x')))
                         .Add(Dir("b")));
}
// Its tree, in tree index order, two spaces of indent per level.
inline const std::vector<std::string> SmallVolumeTree{"<root>", "  a", "    c", "  b"};
inline const char* const SmallVolumeStatus = "Directories: 3 | Files: 2  | Bytes: 1,510";

// One root row per kind of entry the list tells apart.
inline Vol CellsVolume() {
    const std::string Packed(1000, 'p');
    return std::move(Vol()
                         .Add(File("plain", "abc")
                                  .Attributes(0x21)
                                  .CreationTime(UnixEpoch)
                                  .LastAccessTime(0x8000000000000000ULL))
                         .Add(File("gone").Deleted().Times(UnixEpoch, UnixEpoch, UnixEpoch))
                         .Add(File("packed", Packed).Compressed().Attributes(0x4000))
                         .Add(File("both", Packed).Compressed().Deleted().Times(1, 2, 3))
                         .Add(File("big").Size(3000000000U))
                         .Add(Dir("d", {File("in")}))
                         .Add(File("caf\xe9 \x80")));
}

struct TCellRow {
    const char* What;
    std::vector<std::string> Cells;
    TRowColour Colour;
    int Image;
};

// The root's rows of CellsVolume, in stored order.
inline const std::vector<TCellRow> CellRows{
    {"plain file",
     {"plain", "3 byte(s)", "PA", "RA", "1970-01-01 00:00:00,000", "<none>", "<invalid>"},
     TRowColour::Normal,
     imgPage},
    {"deleted: red, no times", {"gone", "0 byte(s)", "-PA", "A", "", "", ""}, TRowColour::Red, imgPage},
    {"compressed: blue",
     {"packed", "1,000 byte(s)", "PA", "$00004000", "<none>", "<none>", "<none>"},
     TRowColour::Blue,
     imgPage},
    {"deleted and compressed: red",
     {"both", "1,000 byte(s)", "-PA", "A", "", "", ""},
     TRowColour::Red,
     imgPage},
    {"size is unsigned",
     {"big", "3,000,000,000 byte(s)", "PA", "A", "<none>", "<none>", "<none>"},
     TRowColour::Normal,
     imgPage},
    {"directory",
     {"d", "1 file(s)", "PD", "D", "<none>", "<none>", "<none>"},
     TRowColour::Normal,
     imgClosedFolder},
    {"Windows-1252 name decoded",
     {"caf\xc3\xa9 \xe2\x82\xac", "0 byte(s)", "PA", "A", "<none>", "<none>", "<none>"},
     TRowColour::Normal,
     imgPage},
};

// Two directories and files at several levels, one of them compressed.
inline Vol ExtractVolume() {
    return std::move(Vol()
                         .Add(Dir("data", {File("a.txt", "alpha"), Dir("sub", {File("b.txt", "beta")})}))
                         .Add(File("top.txt", "top"))
                         .Add(File("z.bin", std::string(5000, 'z')).Compressed()));
}

} // namespace olven::viewer::logic::test
