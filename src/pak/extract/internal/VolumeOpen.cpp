/*
 * Opens a volume through the given file system, turning a failure's code into an exception that
 * carries the message.
 */
#include "VolumeOpen.h"

#include "ExtractError.h"
#include "Format.h"
#include "Strings.h"

namespace olven {

std::string CannotOpenText(TFileSystem& FileSystem, const std::string& FileName, TErrorCode Error) {
    return Format(str::CannotOpenFile, {FileSystem.FullPath(FileName), FileSystem.ErrorText(Error)});
}

std::unique_ptr<TReadFile> OpenVolumeReadFile(TFileSystem& FileSystem, const std::string& FileName) {
    TErrorCode Error = 0;
    std::unique_ptr<TReadFile> Volume = FileSystem.OpenRead(FileName, Error);
    // A null result alone signals failure; Error is read only then, for the text.
    if (!Volume)
        throw EExtractError(CannotOpenText(FileSystem, FileName, Error));
    return Volume;
}

} // namespace olven
