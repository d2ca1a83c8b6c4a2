// Volumes more than one suite opens, built the same way everywhere so that
// the logic's tests and the window's tests speak of the same rows.
#pragma once

#include "VolumeBuilder.h"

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

} // namespace olven::test
