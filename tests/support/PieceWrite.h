// A target file in memory that keeps every piece it is handed, for checking
// both what was written and in which piece sizes.
#pragma once

#include "Platform.h"

#include <cstdint>
#include <string>
#include <vector>

namespace olven::test {

class TPieceWrite final : public TWriteFile {
public:
    bool Write(const void* Buffer, std::uint32_t Count) override {
        Pieces.push_back(Count);
        Bytes.append(static_cast<const char*>(Buffer), Count);
        return true;
    }
    bool Close() override { return true; }
    std::string Bytes;
    std::vector<std::uint32_t> Pieces;
};

} // namespace olven::test
