/*
 * Reads the start of an entry's data into a vector through a write target that refuses to outgrow
 * its reservation. Both functions cap the request at the smaller of Size and Limit, seek, and then
 * inflate or copy. One lets failures throw; the other stores their text beside the bytes already
 * received, and runs the integrity check on compressed data that fits in Limit.
 */
#include "EntryHead.h"

#include "EntryCheck.h"

#include "Strings.h"
#include "VolumeOpen.h"

#include <algorithm>

namespace olven {

namespace {

// Collects what is written, up to the capacity reserved for it.
class TMemoryTarget final : public TWriteFile {
public:
    explicit TMemoryTarget(std::vector<unsigned char>& Bytes) : FBytes(Bytes) {}
    bool Write(const void* Buffer, std::uint32_t Count) override {
        // Refusing a piece that does not fit keeps the vector from reallocating, so the caller's
        // reserve must come first: with no capacity, the first non-empty piece would fail.
        if (FBytes.capacity() - FBytes.size() < Count)
            return false;
        const auto* Bytes = static_cast<const unsigned char*>(Buffer);
        FBytes.insert(FBytes.end(), Bytes, Bytes + Count);
        return true;
    }
    bool Close() override { return true; }

private:
    std::vector<unsigned char>& FBytes;
};

} // namespace

std::vector<unsigned char> ReadEntryHead(TFileSystem& FileSystem, const std::string& VolumeFileName,
                                         const TOlvenPakEntryData& Data, std::uint32_t Limit) {
    std::vector<unsigned char> Bytes;
    const std::uint32_t Wanted = std::min(Data.Size, Limit);
    // Returns before the volume is opened, so an unopenable volume goes unnoticed here, unlike in
    // ReadEntryHeadChecked.
    if (Wanted == 0)
        return Bytes;
    std::unique_ptr<TReadFile> Volume = OpenVolumeReadFile(FileSystem, VolumeFileName);
    if (!Volume->Seek(Data.DataOffset))
        throw EExtractError(str::StreamReadError);
    Bytes.reserve(Wanted);
    TMemoryTarget Target(Bytes);
    TEntryCopier Copier;
    if (IsCompressedData(Data))
        Copier.Inflate(*Volume, Target, Wanted);
    else
        Copier.CopyStored(*Volume, Target, Wanted);
    return Bytes;
}

TEntryHead ReadEntryHeadChecked(TFileSystem& FileSystem, const std::string& VolumeFileName,
                                const TOlvenPakEntryData& Data, std::uint32_t Limit) {
    TEntryHead Head;
    // Opened outside the try block, so that a failure to open throws instead of becoming Problem.
    std::unique_ptr<TReadFile> Volume = OpenVolumeReadFile(FileSystem, VolumeFileName);
    const std::uint32_t Wanted = std::min(Data.Size, Limit);
    TEntryCopier Copier;
    try {
        if (Wanted > 0) {
            if (!Volume->Seek(Data.DataOffset))
                throw EExtractError(str::StreamReadError);
            Head.Bytes.reserve(Wanted);
            TMemoryTarget Target(Head.Bytes);
            if (IsCompressedData(Data))
                Copier.Inflate(*Volume, Target, Wanted);
            else
                Copier.CopyStored(*Volume, Target, Wanted);
        }
    } catch (const EExtractError& Failure) {
        // What was written before the failure stays, as extraction leaves it.
        Head.Problem = Failure.what();
        return Head;
    }
    // What extraction accepts but the check does not: a stream that goes on
    // past Size bytes or has no end there.
    if (IsCompressedData(Data) && Data.Size <= Limit) {
        // The check seeks to DataOffset itself and decodes the stream a second time, so the
        // position left by Inflate does not matter. With Limit 4096, a Size of 100 gets this pass
        // and a Size of 5000 does not. A Size of 0 skips the read above but is still checked.
        TOlvenPakEntry Entry;
        Entry.Data = Data;
        Head.Problem = CheckEntryData(Entry, *Volume, Volume->Size(), Copier);
    }
    return Head;
}

} // namespace olven
