/*
 * Measures the file afresh and compares it with the header kept from the last Open, testing the
 * size first because a shorter file can't fill a header.
 */
#include "VolumeHint.h"

#include "Strings.h"

namespace olven {

std::string VolumeHint(const TOlvenPakVolume& Volume, const std::string& FileName, TFileSystem& FileSystem) {
    TErrorCode Error = 0;
    const std::unique_ptr<TReadFile> File = FileSystem.OpenRead(FileName, Error);
    if (!File)
        return {};
    const std::int64_t Size = File->Size();
    if (Size < PakHeaderSize)
        return str::HintTooSmall;
    const TOlvenPakHeader& Header = Volume.Header();
    if (!Volume.IsOpen() && (Header.Version != PakVersion || Header.Product != PakProduct))
        return str::HintNotAVolume;
    // Reached for open volumes too, since Open only warns about this mismatch.
    if (Header.VolumeOffset > Size)
        return str::HintCutShort;
    return {};
}

} // namespace olven
