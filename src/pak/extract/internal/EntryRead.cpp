/*
 * Seeks to an entry's data and lets the copier inflate or copy it into the target, turning only
 * EExtractError into returned text.
 */
#include "EntryRead.h"

#include "ExtractError.h"
#include "Strings.h"

namespace olven {

TEntryReadEnd ReadEntryData(const TOlvenPakEntry& Entry, TReadFile& Volume, TEntryCopier& Copier,
                            TWriteFile& Target, TFileSystem& FileSystem) {
    TEntryReadEnd End;
    const TOlvenPakEntryData& Data = Entry.Data;
    // Returns before the seek, so an empty entry's offset is never used.
    if (Data.Size == 0)
        return End;
    try {
        if (!Volume.Seek(Data.DataOffset))
            throw EExtractError(str::StreamReadError, EExtractError::Stream::Read);
        if (Entry.IsCompressed())
            Copier.Inflate(Volume, Target, Data.Size);
        else
            Copier.CopyStored(Volume, Target, Data.Size);
    } catch (const EExtractError& E) {
        End.Problem = E.what();
        // A write failure gets no reason here, since the volume's last error would not explain it.
        if (E.Failed == EExtractError::Stream::Read && Volume.LastError() != 0)
            End.Reason = FileSystem.ErrorText(Volume.LastError());
    }
    return End;
}

} // namespace olven
