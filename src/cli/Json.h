// The JSON writer of every --json output: RapidJSON's Writer over a string
// buffer, both growing through an allocator that throws std::bad_alloc when
// memory runs out. RapidJSON's own allocator returns null then, which its
// buffer and stack write through; a throw ends the command with the error
// line "out of memory" as any other allocation does.
#pragma once

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdlib>
#include <new>
#include <string_view>

namespace olven::cli {

class TJsonAllocator {
public:
    static const bool kNeedFree = true;
    void* Malloc(std::size_t Size) {
        if (Size == 0)
            return nullptr;
        void* Block = std::malloc(Size);
        if (Block == nullptr)
            throw std::bad_alloc();
        return Block;
    }
    // On a throw the original block stays allocated and owned by the caller.
    void* Realloc(void* Original, std::size_t /*OriginalSize*/, std::size_t NewSize) {
        if (NewSize == 0) {
            std::free(Original);
            return nullptr;
        }
        void* Block = std::realloc(Original, NewSize);
        if (Block == nullptr)
            throw std::bad_alloc();
        return Block;
    }
    static void Free(void* Block) { std::free(Block); }
};

using TJsonBuffer = rapidjson::GenericStringBuffer<rapidjson::UTF8<>, TJsonAllocator>;
using TJsonWriter = rapidjson::Writer<TJsonBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, TJsonAllocator>;

inline void Key(TJsonWriter& Writer, std::string_view Name) {
    Writer.Key(Name.data(), static_cast<rapidjson::SizeType>(Name.size()));
}

inline void String(TJsonWriter& Writer, std::string_view Text) {
    Writer.String(Text.data(), static_cast<rapidjson::SizeType>(Text.size()));
}

inline std::string_view JsonText(const TJsonBuffer& Buffer) {
    return {Buffer.GetString(), Buffer.GetSize()};
}

} // namespace olven::cli
