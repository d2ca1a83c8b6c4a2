// Entry trees built in memory, without a volume behind them, for the rules
// that walk or match entries.
#pragma once

#include "OlvenPak.h"

#include <memory>
#include <string>

namespace olven::test {

// A child named Name under Parent, a directory or a file by its flags.
inline TOlvenPakEntry* AddEntry(TOlvenPakEntry& Parent, const std::string& Name, bool Directory = false) {
    auto E = std::make_unique<TOlvenPakEntry>();
    E->Data.Name = Name;
    E->Data.Flags = Directory ? 0x00020010 : 0x00020020;
    TOlvenPakEntry* Raw = E.get();
    Parent.AddChild(std::move(E));
    return Raw;
}

} // namespace olven::test
