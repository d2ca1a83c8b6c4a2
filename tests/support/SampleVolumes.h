// Volumes more than one suite opens, built the same way everywhere so that
// the logic's tests and the window's tests speak of the same rows.
#pragma once

#include "VolumeBuilder.h"

#include <string>

namespace olven::test {

// Names to find in several directories, one of them nested, in mixed case:
// textures/{Stone.DDS, wood.dds, old/stone_old.dds}, sound/stone.wav and
// readme.txt.
inline Vol FindVolume() {
    return std::move(Vol()
                         .Add(Dir("textures", {File("Stone.DDS", "s"), File("wood.dds", "w"),
                                               Dir("old", {File("stone_old.dds", "o")})}))
                         .Add(Dir("sound", {File("stone.wav", "x")}))
                         .Add(File("readme.txt", "r")));
}

// Contents to find in: "granite" in sub/b.txt ("two Granite" at byte 8), in
// the binary bin.dat (at byte 2) and, out of sight in a preview, in line 301
// of the compressed log.txt (400 lines); sub/none.txt holds no match.
inline Vol ContentSearchVolume() {
    std::string Log;
    for (int I = 0; I < 400; ++I)
        Log += "entry " + std::to_string(I) + (I == 300 ? " the granite gate\n" : "\n");
    return std::move(Vol()
                         .Add(Dir("sub", {File("b.txt", "one\ntwo Granite\n"), File("none.txt", "nothing")}))
                         .Add(File("bin.dat", std::string("\0\1granite\0", 11)))
                         .Add(File("log.txt", Log).Compressed()));
}

} // namespace olven::test
