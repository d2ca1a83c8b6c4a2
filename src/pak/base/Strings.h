// The program's string table: every message and display text of the
// library, the command-line tool and the viewer's code.
//
// Placeholders are positional ("%0:s", "%1:u", "%0:.8x", ...) and filled by
// olven::Format; "%s" takes the next argument in turn.
#pragma once

namespace olven::str {

// Volume reader.
inline constexpr const char* OpenFailed = "Failed to open the volume for read (Error: $%0:.8x)";
// The "$" is plain text in front of a hexadecimal number padded to eight digits, enough for the
// full range of TErrorCode: error 5 reads "Error: $00000005". No system text goes with the code,
// so the number is the reader's sole clue to the cause.
inline constexpr const char* HeaderReadFailed = "Failed to read the volume header (Error: $%0:.8x)";
// These header checks print the refused value in hexadecimal, while the info command prints
// version and revision in decimal: a version of 16 is "$00000010" here and "16" in CliInfoVersion.
// Keep that in mind when matching a message to the info output.
inline constexpr const char* UnsupportedVersion = "Unsupported Version ($%0:.8x)";
inline constexpr const char* UnsupportedProduct = "Unsupported Product ($%0:.8x)";
inline constexpr const char* UnexpectedRevision = "Unexpected Revision ($%0:.8x)";
inline constexpr const char* UnsupportedVolumeEncryption = "Unsupported Encryption ($%0:.8x)";
inline constexpr const char* UnsupportedVolumeCompression = "Unsupported Compression ($%0:.8x)";
// A 64-bit offset is passed as two 32-bit halves, the low half as argument 0 and the high half as
// argument 1, though the high half is printed first. For $100000020 the arguments are $20 and 1,
// giving "$0000000100000020". The padding matters: without it the halves would run together as
// "$120". Swapped arguments would still format and name a wrong offset.
inline constexpr const char* UnexpectedDataOffset = "Unexpected Data Offset ($%1:.8x%0:.8x)";
inline constexpr const char* InvalidFoldersOffset = "Invalid Folders offset ($%1:.8x%0:.8x)";
inline constexpr const char* InvalidVolumeOffset = "Invalid Volume offset ($%1:.8x%0:.8x)";
inline constexpr const char* UnexpectedVolumeOffset = "Unexpected Volume offset ($%1:.8x%0:.8x)";
inline constexpr const char* SeekRootFailed = "Seek to root Folder failed (Error: $%0:.8x)";
inline constexpr const char* RootNamed = "Root entry is Named";
// The arguments are the bytes delivered, the bytes asked for and the error code. TReadFile::Read
// succeeds with fewer bytes at the end of the file, and LastError stays 0 while no call has
// failed, so "12 of 16 bytes read (Error: $00000000)" describes a file that ended early and not a
// failed system call.
inline constexpr const char* ShortRead = "%0:u of %1:u bytes read (Error: $%2:.8x)";
inline constexpr const char* StringLengthFailed = "Failed to read string length!";
inline constexpr const char* StringDataFailed = "Failed to read string data!";
inline constexpr const char* StringTerminatorFailed = "Failed to read string terminator!";
// The offending byte is shown in decimal with at least two digits, unlike the hexadecimal values
// around it: 7 reads "#07" and 255 reads "#255".
inline constexpr const char* StringTerminatorInvalid = "Invalid string terminator! (#%0:.2u)";
// The entry forms carry the entry's name as argument 1 after the value, where the volume forms
// above take the value alone. Using a volume text for an entry would drop the name and seem to
// blame the whole volume.
inline constexpr const char* UnsupportedEntryEncryption = "Unsupported Encryption ($%0:.8x, \"%1:s\")";
inline constexpr const char* UnsupportedEntryCompression = "Unsupported Compression ($%0:.8x, \"%1:s\")";
inline constexpr const char* PackedMissing = "Attribute Packed missing ($%0:.8x, \"%1:s\")";
inline constexpr const char* UnsupportedAttributes = "Unsupported Attributes ($%0:.8x, \"%1:s\")";
inline constexpr const char* CompressedStreamFound = "Compressed Stream found ($%0:.8x, \"%1:s\")";

// Message log line formats.
inline constexpr const char* LogError = "Error: %0:s";
// The argument is a message that has been formatted already. Passing it as an argument, not
// joining it into the format, keeps a "%" in an entry's name from being taken for a placeholder.
inline constexpr const char* LogWarning = "Warning: %0:s";
inline constexpr const char* LogHint = "Hint: %0:s";

// Views and formatters.
inline constexpr const char* StatusLine = "Directories: %0:s | Files: %1:s  | Bytes: %2:s";
// The count is a text argument, so a caller must turn the number into digits first and decides on
// their grouping. "file(s)" fits 1 as well as 2, so no plural form has to be chosen.
inline constexpr const char* SizeFiles = "%0:s file(s)";
inline constexpr const char* SizeBytes = "%0:s byte(s)";
inline constexpr const char* NodeRoot = "<root>";
inline constexpr const char* NodeUnnamed = "<unnamed>";
inline constexpr const char* TimeNone = "<none>";
// Like TimeNone this begins with "<", so neither can be mistaken for a date laid out by
// TimeFormat, which begins with the digits of the year.
inline constexpr const char* TimeInvalid = "<invalid>";
// Takes seven integers from year down to milliseconds, padded to fixed widths: 2024, 3, 7, 9, 5,
// 2, 40 gives "2024-03-07 09:05:02,040". With four-digit years such texts sort in time order. The
// milliseconds need their three digits, or 40 would read as ",40", which is 400.
inline constexpr const char* TimeFormat = "%0:.4d-%1:.2d-%2:.2d %3:.2d:%4:.2d:%5:.2d,%6:.3d";
// Eight hexadecimal digits behind a "$", a sign that none of the flag letters below uses, so the
// number can stand next to letters and still be told from them.
inline constexpr const char* FlagsRemainder = "$%0:.8x";
// The eleven letters from here to FlagLetterNormal are one character long and all different, which
// is what lets several be joined without separators. A new letter must avoid those in use: "C" is
// the compressed attribute, so a compressed stream has "M", and "D" is a directory, so a deletion
// has "-".
inline constexpr const char* FlagLetterDeleted = "-";
inline constexpr const char* FlagLetterPacked = "P";
inline constexpr const char* FlagLetterDirectory = "D";
inline constexpr const char* FlagLetterCompressedStream = "M";
inline constexpr const char* FlagLetterReadOnly = "R";
inline constexpr const char* FlagLetterHidden = "H";
inline constexpr const char* FlagLetterSystem = "S";
inline constexpr const char* FlagLetterArchive = "A";
inline constexpr const char* FlagLetterCompressed = "C";
inline constexpr const char* FlagLetterNotIndexed = "N";
inline constexpr const char* FlagLetterNormal = "*";

// --- Extraction engine (add below) ---
inline constexpr const char* DeletionTargetMissing =
    "Entry is marked for deletion, but target file does not exist (%0:s)";
// A name can climb out of the root through "..": below "/out", the name "../x" joins to
// "/out/../x", which TFileSystem::FullPath resolves to "/x". The message gives the name, because
// the entry is left out of the extraction.
inline constexpr const char* EntryNameOutsideRoot =
    "Entry not extracted, its name leaves the root path (%0:s)";
// Names Windows gives a meaning of their own, refused there alike.
inline constexpr const char* EntryNameDevice =
    "Entry not extracted, its name is a device name on Windows (%0:s)";
// Windows strips a trailing dot or space when it opens a path, so "a." and "a" would name the same
// file and one entry could replace the other.
inline constexpr const char* EntryNameTrailingDot =
    "Entry not extracted, its name ends with a dot or a space, which Windows drops (%0:s)";
// These two use "%s", which takes arguments in turn, so the order in the call decides: the path
// first, the reason second. The reason ends the message, which fits TFileSystem::ErrorText, whose
// result carries no trailing line break.
inline constexpr const char* CannotOpenFile = "Cannot open file \"%s\". %s";
inline constexpr const char* CannotCreateFile = "Cannot create file \"%s\". %s";
inline constexpr const char* StreamReadError = "Stream read error";
// TWriteFile reports failure as false and, unlike TReadFile, keeps no error code. Whoever wants
// the system's reason has to pick it up directly after the failed Write or Close, before another
// call replaces it.
inline constexpr const char* StreamWriteError = "Stream write error";
// In zlib this is Z_NEED_DICT, the value 2, and not one of the negative error codes. A test for
// results below zero alone would let it pass as progress.
inline constexpr const char* ZlibNeedDictionary = "need dictionary";
// Z_ERRNO, -1 in zlib: the cause is in the system's error code and not in the compressed data, so
// this text by itself says little.
inline constexpr const char* ZlibFileError = "file error";
inline constexpr const char* ZlibStreamError = "stream error";
// Z_DATA_ERROR, -3 in zlib, covers a malformed header or block as well as a check value that does
// not match at the end, so the text can belong to an entry whose bytes were all inflated.
inline constexpr const char* ZlibDataError = "data error";
inline constexpr const char* ZlibMemoryError = "insufficient memory";
// Z_BUF_ERROR, -5 in zlib, means that a call could make no progress for want of input or of output
// room. zlib does not treat it as fatal: it becomes an error when no more input is to come, as
// with a stream that was cut short.
inline constexpr const char* ZlibBufferError = "buffer error";
inline constexpr const char* ZlibVersionError = "incompatible version";
// The number is signed because zlib's error codes are negative: -7 has to read "zlib result -7",
// where an unsigned placeholder would print 4294967289.
inline constexpr const char* ZlibUnknownError = "zlib result %0:d";
// Refusals of the extraction engine: links below the root, the volume itself.
inline constexpr const char* ExtractThroughLink = "Cannot extract through the link \"%0:s\"";
// Refusing has to come before the target is opened: CreateWrite truncates an existing file as it
// opens it, so the volume would lose its contents before the first byte of the entry was written.
inline constexpr const char* RefusingToOverwriteVolume = "Refusing to overwrite the volume being read (%0:s)";
// A deletion marker can name the path of the volume itself. On POSIX an unlinked file stays
// readable through an open descriptor, so the run would go on without an error while the volume's
// name was gone.
inline constexpr const char* RefusingToDeleteVolume = "Refusing to delete the volume being read (%0:s)";
// MakeSureDirectoryPathExists reports this case with a bare false. For "/out/f/x" where "/out/f"
// is a file, mkdir fails with EEXIST before any parent was noted as absent, and the function gives
// up. This text supplies the cause the return value leaves out.
inline constexpr const char* RootNotADirectory = "Cannot extract below \"%0:s\", it is not a directory";
// The line after a stream error: the entry and the system's reason.
inline constexpr const char* StreamErrorEntry = "While extracting \"%0:s\"";
// The form for when a system reason is known. With an empty reason the line would end in a
// dangling ": ", which is why StreamErrorEntry exists beside it.
inline constexpr const char* StreamErrorEntryReason = "While extracting \"%0:s\": %1:s";
// olvenpak extract and olvenpak test.
inline constexpr const char* ExtractUnknownEntry = "no entry \"%0:s\" in the volume";
// All six arguments are texts, so rounding and padding are the caller's work. The sizes must be in
// MiB, 1048576 bytes, because the unit is fixed in the format: 3670016 bytes done are passed as
// "3.5".
inline constexpr const char* ExtractProgress = "[%0:s] %1:s / %2:s files  %3:s / %4:s MiB  %5:s MiB/s";
inline constexpr const char* TestStreamUnterminated = "Stream has no end at %0:u bytes";
// The counterpart of TestStreamUnterminated. For a size of 100, a stream that yields a 101st byte
// is longer, while one that has given 100 bytes without reaching its end mark is unterminated.
// Both mean that the stream and the stored size disagree.
inline constexpr const char* TestStreamLonger = "Stream holds more than %0:u bytes";
inline constexpr const char* TestDataOutside = "Stored bytes lie outside the volume file";
// Joins an entry's path to one of the texts above, which name no entry themselves: "a/b.bin:
// Stored bytes lie outside the volume file".
inline constexpr const char* TestProblem = "%0:s: %1:s";
inline constexpr const char* TestSummaryOk = "%0:u file entries tested, all intact";
inline constexpr const char* TestSummaryDamaged = "%0:u file entries tested, %1:u damaged";

// Mounted volumes.
inline constexpr const char* MountEntryHidden = "Entry not shown, a directory takes its path (%0:s)";
// The path is the one given to TMountReader::Open, and the cause follows a full stop, so it can be
// one of the stream or zlib texts above: Cannot read file "a/b.bin". data error.
inline constexpr const char* MountReadFailed = "Cannot read file \"%0:s\". %1:s";

// Mounted volumes: names no file can have.
inline constexpr const char* MountEntryNameTooLong =
    "Entry not shown, its name is too long for a file (%0:s)";

// --- Command-line tool (add below) ---
inline constexpr const char* CliUsage =
    "Usage:\n"
    "  olvenpak list [--json] [--codepage CP] [--include P] [--exclude P] VOLUME\n"
    "  olvenpak info [--json] [--codepage CP] VOLUME\n"
    "  olvenpak extract [--quiet] [-j N] [--codepage CP] [--include P] [--exclude P] VOLUME [ROOT "
    "[ENTRY...]]\n"
    "  olvenpak test [--json] [-j N] [--codepage CP] [--include P] [--exclude P] VOLUME\n"
    "  olvenpak cat [-j N] [--codepage CP] VOLUME ENTRY...\n"
    "  olvenpak diff [--json] [--content] [-j N] [--codepage CP] OLD NEW\n"
    "  olvenpak mount [--codepage CP] [--foreground] [--cache MiB] VOLUME MOUNTPOINT\n"
    "  olvenpak grep [-i] [-F | -E] [--json] [-j N] [--codepage CP] [--include P] [--exclude P] PATTERN "
    "VOLUME\n"
    "  olvenpak --help\n"
    "  olvenpak --version\n"
    "\n"
    "  list      every entry of the volume: a table, or JSON Lines with --json\n"
    "  info      the header, the counts of directories, files and bytes, and the messages\n"
    "  extract   the whole volume, or the ENTRY paths given, below ROOT\n"
    "  test      reads every entry as extraction would and reports damaged ones, and maps\n"
    "            the volume's bytes: shared or overlapping data, data outside the file or\n"
    "            inside the tree, bytes nothing claims\n"
    "  cat       writes the bytes of the ENTRY paths to standard output, in the order given\n"
    "  diff      what changed from the volume OLD to NEW, entry by entry; exit status 0 when\n"
    "            equal, 1 when different, 2 on trouble\n"
    "  mount     shows the volume read-only at MOUNTPOINT as extraction would write it;\n"
    "            detaches once mounted unless --foreground; fusermount3 -u MOUNTPOINT ends it\n"
    "  grep      the lines of the files that hold a match of PATTERN, an extended regular\n"
    "            expression, as PATH:OFFSET: LINE (a count for binary data); exit status 0\n"
    "            when a line matched, 1 when none did, 2 on trouble\n"
    "\n"
    "  --codepage CP  Windows code page of the stored names (default 1252; on Windows\n"
    "                 the system's ANSI code page)\n"
    "  --include P    only the entries whose name (or, with a \"/\" or \"\\\", path) matches P:\n"
    "                 * and ? within a name, ** across directories, letter case ignored;\n"
    "                 a directory that matches brings what it holds; may be repeated\n"
    "  --exclude P    leaves out the entries that match P, and what they hold; may be repeated\n"
    "  --content      diff also compares the bytes of the files, inflating both volumes\n"
    "  --json         JSON Lines instead of text (list, test, diff), one object (info)\n"
    "  --cache MiB    all the memory the mount holds for entries (default 256, at least 4):\n"
    "                 entries kept inflated, checkpoints, inflate states, read-ahead, read\n"
    "                 buffers\n"
    "  --             ends the options: what follows is a VOLUME, ROOT or ENTRY even when it\n"
    "                 starts with \"-\"\n"
    "  --threads N    threads that read and inflate (default: one per processor); also -j N\n"
    "  -i             grep ignores letter case; also --ignore-case\n"
    "  -F             grep takes PATTERN as a string; also --fixed-strings\n"
    "  -E             grep takes PATTERN as an extended regular expression (the default);\n"
    "                 also --extended-regexp\n"
    "\n"
    "Reader messages go to stderr. Exit status: 0 no error, 1 an error was reported,\n"
    "2 usage error.\n";
// Puts the program's name before a usage problem that is formatted first, so reporting one takes
// two steps: CliMissingValue with "--cache" gives "option --cache needs a value", and this gives
// "olvenpak: option --cache needs a value". The texts below begin in lower case to read on after
// the colon.
inline constexpr const char* CliUsageError = "olvenpak: %0:s";
inline constexpr const char* CliNoCommand = "no command given";
inline constexpr const char* CliUnknownCommand = "unknown command \"%0:s\"";
inline constexpr const char* CliUnknownOption = "unknown option \"%0:s\" for %1:s";
inline constexpr const char* CliMissingValue = "option %0:s needs a value";
inline constexpr const char* CliUnexpectedValue = "option %0:s takes no value";
inline constexpr const char* CliUnknownCodePage = "unknown code page \"%0:s\"";
// The second argument is one of the operand texts, such as CliOperandVolume or CliOperandsCat, so
// the message uses the same words as the usage text: "cat needs VOLUME ENTRY".
inline constexpr const char* CliMissingOperand = "%0:s needs %1:s";
inline constexpr const char* CliTooManyOperands = "too many arguments for %0:s: \"%1:s\"";
inline constexpr const char* CliOperandVolume = "VOLUME";
// This text brings its own "Error: ", unlike those meant for LogError. Sent through LogError it
// would read "Error: Error: failed to write the output".
inline constexpr const char* CliWriteFailed = "Error: failed to write the output (%0:s)";
// Fills the reason of CliWriteFailed when a write took fewer bytes than it was given. Such a write
// need not set a system error code, so there may be no other text to show.
inline constexpr const char* CliShortWrite = "short write";
inline constexpr const char* CliColumnPath = "Path";
inline constexpr const char* CliColumnSize = "Size";
inline constexpr const char* CliColumnFlags = "Flags";
inline constexpr const char* CliColumnAttributes = "Attributes";
inline constexpr const char* CliColumnCreated = "Created";
inline constexpr const char* CliColumnModified = "Modified";
inline constexpr const char* CliColumnAccessed = "Accessed";
inline constexpr const char* CliInfoVolume = "Volume: %0:s";
inline constexpr const char* CliInfoVersion = "Version: %0:u";
inline constexpr const char* CliInfoProduct = "Product: $%0:.8x";
inline constexpr const char* CliInfoRevision = "Revision: %0:u";
inline constexpr const char* CliInfoEncryption = "Encryption: %0:u";
inline constexpr const char* CliInfoCompression = "Compression: %0:u";
inline constexpr const char* CliInfoReserved = "Reserved: $%0:.8x";
// The info output gives offsets in signed decimal, where the reader's messages give the same field
// as sixteen hexadecimal digits: 4096 here is "$0000000000001000" in UnexpectedDataOffset.
inline constexpr const char* CliInfoDataOffset = "Data offset: %0:d";
inline constexpr const char* CliInfoFoldersOffset = "Folders offset: %0:d";
inline constexpr const char* CliInfoVolumeOffset = "Volume offset: %0:d";
inline constexpr const char* CliInfoState = "State: %0:s";
inline constexpr const char* CliInfoOpen = "open";
inline constexpr const char* CliInfoClosed = "closed";
inline constexpr const char* CliInfoMessages = "Messages: %0:u";
// olvenpak mount.
inline constexpr const char* CliOperandMountPoint = "MOUNTPOINT";
// The limits arrive as arguments, so this message follows whatever bounds the caller checks. The
// usage text spells "default 256, at least 4" in its own words, and its 256 must agree with
// DefaultMountCacheBytes, 256 << 20 or 268435456 bytes. Change them together.
inline constexpr const char* CliInvalidCache = "invalid cache size \"%0:s\" (MiB, %1:u to %2:u)";
inline constexpr const char* MountNotOnWindows = "mount is not available on Windows: there is no FUSE";
inline constexpr const char* MountNotBuilt = "mount is not available: this olvenpak was built without FUSE";
inline constexpr const char* MountNoFuse = "FUSE is not available: cannot open %0:s. %1:s";
inline constexpr const char* MountNotMounted = "Volume not mounted, it could not be read (%0:s)";
inline constexpr const char* MountBadMountPoint = "Cannot mount on \"%0:s\". %1:s";
// The form without a cause, for a failed mount that gives no reason to put after the full stop of
// MountBadMountPoint.
inline constexpr const char* MountFailed = "Cannot mount on \"%0:s\"";
inline constexpr const char* MountDeviceFailed = "The mount ended: cannot read its requests from %0:s. %1:s";

// Failures that end an operation without a message of their own.
inline constexpr const char* OutOfMemory = "out of memory";
// Formatting builds a string and may need memory just when there is none, so the finished line is
// spelled out. It must stay equal to what LogError makes of OutOfMemory.
inline constexpr const char* LogOutOfMemory = "Error: out of memory"; // written without formatting

// Thread count of olvenpak extract and test, and their end on Ctrl+C.
inline constexpr const char* CliInvalidThreads = "invalid thread count \"%0:s\" (1 to %1:u)";
inline constexpr const char* Interrupted = "Interrupted";

// --- Command-line tool: patterns, cat, diff and the integrity map (add below) ---
inline constexpr const char* PatternUnmatched = "No entry matches the pattern \"%0:s\"";
inline constexpr const char* CliOperandsCat = "VOLUME ENTRY";
inline constexpr const char* CliOperandsDiff = "OLD NEW";
inline constexpr const char* CatUnknownEntry = "No entry \"%0:s\" in the volume";
inline constexpr const char* CatDirectory = "\"%0:s\" is a directory";
// A deletion marker tells extraction to remove a file and has no bytes of its own. Writing nothing
// in silence would make it look like an empty file.
inline constexpr const char* CatDeletionMarker = "\"%0:s\" is a deletion marker and holds no data";
inline constexpr const char* CatReadFailed = "Cannot read \"%0:s\": %1:s";
// The parenthesis is part of the format, so this form is for a known system reason. Without one
// CatReadFailed has to be used, or the line would end in "()". DiffDamaged and DiffDamagedReason
// form the same kind of pair.
inline constexpr const char* CatReadFailedReason = "Cannot read \"%0:s\": %1:s (%2:s)";
inline constexpr const char* DiffOnlyIn = "Only in %0:s: %1:s";
inline constexpr const char* DiffChanged = "Changed %0:s: %1:s";
// One changed field: its name, the old value and the new one. The results go into the second
// argument of DiffChanged, as in "Changed a/b: kind file -> directory", which is built from
// DiffKind, DiffKindFile and DiffKindDirectory.
inline constexpr const char* DiffField = "%0:s %1:s -> %2:s";
// Stands between the changes of one entry. DiffContent can be an item on its own, since differing
// bytes have no short old and new value to print.
inline constexpr const char* DiffFieldSeparator = ", ";
inline constexpr const char* DiffContent = "content";
inline constexpr const char* DiffDamaged = "Damaged in %0:s: %1:s: %2:s";
inline constexpr const char* DiffDamagedReason = "Damaged in %0:s: %1:s: %2:s (%3:s)";
inline constexpr const char* DiffKindFile = "file";
inline constexpr const char* DiffKindDirectory = "directory";
inline constexpr const char* DiffKindDeleted = "deletion marker";
inline constexpr const char* DiffKind = "kind";
inline constexpr const char* DiffNotCompared = "Not compared, %0:s could not be read";
inline constexpr const char* MapOverlap = "Data of %0:u entries overlaps in bytes %1:d to %2:d: %3:s";
// Arguments 1 and 2 are a length and a start here, while in MapOverlap they are the two ends of a
// range. For 200 bytes at offset 4096 pass 200 and then 4096. Both are signed decimal numbers, so
// a mix-up still formats and only the meaning is wrong.
inline constexpr const char* MapShared = "%0:u entries share the same data, %1:d bytes at %2:d: %3:s";
inline constexpr const char* MapOutside =
    "The data of \"%0:s\" lies outside the file: bytes %1:d to %2:d of a file of %3:d bytes";
inline constexpr const char* MapInHeader = "The data of \"%0:s\" lies in the header: bytes %1:d to %2:d";
// The byte range comes first and the entries last, the reverse of MapOutside and MapInHeader,
// where argument 0 is the name. The last argument stands unquoted because the quotes come from
// MapName.
inline constexpr const char* MapInTree = "The entry tree, bytes %0:d to %1:d, overlaps the data of %2:s";
inline constexpr const char* MapUnclaimed =
    "%0:d bytes are claimed by no entry and no header, in %1:d runs; the largest: %2:s";
// Gives the last argument of MapUnclaimed, so the two are formatted one after the other: "24 bytes
// are claimed by no entry and no header, in 2 runs; the largest: 16 bytes at 512".
inline constexpr const char* MapRun = "%0:d bytes at %1:d";
// Shortens a long list of entries. The number counts those left out, not the total: with five
// entries and two of them listed, it is 3.
inline constexpr const char* MapNames = "%0:s and %1:u more";
// The quotes keep a name that itself holds a comma or the word "and" readable inside a list of
// names.
inline constexpr const char* MapName = "\"%0:s\"";

// --- Viewer (add below) ---
inline constexpr const char* ViewerTitle = "Olven - PAK Viewer";
// The number is part of this text, while CliVersion and ViewerVersion receive theirs as an
// argument, so a new version needs an edit here as well.
inline constexpr const char* AboutVersion = "Version 0.0.0.7";
inline constexpr const char* AboutNotice = "Copyright (C) 2026 The Olven PAK viewer developers. MIT License.";
inline constexpr const char* NothingToDo = "Nothing to do.";
inline constexpr const char* NoDirectorySelected = "No directory selected.";
inline constexpr const char* NoEntrySelected = "No entry selected.";
inline constexpr const char* UnknownError = "Unknown error";

// --- Viewer: open, preview, drag out, properties (add below) ---
inline constexpr const char* FlagNameDeleted = "Deleted";
inline constexpr const char* FlagNamePacked = "Packed";
inline constexpr const char* FlagNameDirectory = "Directory";
inline constexpr const char* FlagNameCompressedStream = "Compressed stream";
inline constexpr const char* FlagNameReadOnly = "Read-only";
inline constexpr const char* FlagNameHidden = "Hidden";
inline constexpr const char* FlagNameSystem = "System";
inline constexpr const char* FlagNameArchive = "Archive";
inline constexpr const char* FlagNameCompressed = "Compressed";
inline constexpr const char* FlagNameNotIndexed = "Not content indexed";
inline constexpr const char* FlagNameNormal = "Normal";
// Starts with a space because it is appended to a value printed before it: attributes of 1 read
// "$00000001 (Read-only)". With no names to show it has to be left off, or an empty pair of
// brackets would follow the number.
inline constexpr const char* PropertyFlagNames = " (%0:s)";
inline constexpr const char* PropertyNumber = "%0:u";
inline constexpr const char* PropertyHex = "$%0:.8x";
// The ratio is passed as whole percent and tenths, without floating point: 333 of 1000 bytes is
// 333 thousandths, passed as 33 and 3, and reads "33.3 %". The second number must be a single
// digit from 0 to 9, since hundredths would lose a leading zero. "%%" prints one percent sign.
inline constexpr const char* PropertyRatio = "%0:u.%1:u %%";
// Stands where no ratio can be formed: a size of 0 cannot be divided by.
inline constexpr const char* PropertyNoRatio = "-";
// Argument 0 is the decimal text, and the halves follow as low and then high, one place later than
// in UnexpectedDataOffset. For 4294967328 pass that text, $20 and 1 to get "4294967328
// ($0000000100000020)".
inline constexpr const char* PropertyOffset = "%0:s ($%2:.8x%1:.8x)";
inline constexpr const char* PropertyCompressionZlib = "%0:u (zlib)";
inline constexpr const char* PropertyName = "Name";
inline constexpr const char* PropertyPath = "Path";
inline constexpr const char* PropertyFlags = "Flags";
inline constexpr const char* PropertyChildCount = "Children stored";
// A row apart from the stored count because the two can differ: the stored number is what the
// volume claims, the other what was read of it.
inline constexpr const char* PropertyChildrenHeld = "Children read";
inline constexpr const char* PropertyDataOffset = "Data offset";
inline constexpr const char* PropertyPackedSize = "Packed size";
inline constexpr const char* PropertySize = "Size";
inline constexpr const char* PropertyRatioName = "Ratio";
inline constexpr const char* PropertyEncryption = "Encryption";
inline constexpr const char* PropertyCompression = "Compression";
inline constexpr const char* PropertyAttributes = "Attributes";
inline constexpr const char* PropertyCreated = "Created";
inline constexpr const char* PropertyModified = "Modified";
inline constexpr const char* PropertyAccessed = "Accessed";
inline constexpr const char* PropertyVolumeFile = "File";
inline constexpr const char* PropertyVersion = "Version";
inline constexpr const char* PropertyProduct = "Product";
inline constexpr const char* PropertyRevision = "Revision";
inline constexpr const char* PropertyReserved = "Reserved";
inline constexpr const char* PropertyFoldersOffset = "Folders offset";
inline constexpr const char* PropertyVolumeOffset = "Volume offset";
inline constexpr const char* PropertyDirectories = "Directories";
inline constexpr const char* PropertyFiles = "Files";
inline constexpr const char* PropertyBytes = "Bytes";
inline constexpr const char* PropertyFileSize = "File size";
inline constexpr const char* PropertySha256 = "SHA-256";
inline constexpr const char* PropertyComputing = "computing...";
inline constexpr const char* PropertyIntegrity = "Integrity";
inline constexpr const char* PropertyNotChecked = "not checked";
inline constexpr const char* PropertyIntact = "intact";
inline constexpr const char* PropertiesCaption = "Properties of %0:s";
inline constexpr const char* VolumePropertiesCaption = "Volume properties";
inline constexpr const char* ScratchFolderFailed = "Cannot create a temporary folder below \"%0:s\"";
inline constexpr const char* DesktopOpenFailed = "The desktop found no program to open \"%0:s\"";
inline constexpr const char* PreviewCut = "The first %0:s of %1:s bytes";
inline constexpr const char* PreviewFailed = "No preview: %0:s";
inline constexpr const char* MenuView = "&View";
inline constexpr const char* MenuPreview = "&Preview";
// The letter after "&" is the access key and should be unique within a menu. "P" belongs to
// Preview, so Properties takes "R". A translated or reworded caption needs the same check.
inline constexpr const char* MenuProperties = "P&roperties";
inline constexpr const char* PopupOpen = "&Open";
inline constexpr const char* PopupProperties = "P&roperties";
inline constexpr const char* PropertiesCheck = "&Check";

// --- Viewer: find, sort, context menu, recent volumes (add below) ---
inline constexpr const char* CaptionWithVolume = "%0:s - %1:s";
inline constexpr const char* ExtractionStopped = "Extraction stopped.";
inline constexpr const char* FoundEntries = "Found: %0:s";
inline constexpr const char* MenuEdit = "&Edit";
inline constexpr const char* MenuFind = "&Find...";
inline constexpr const char* MenuRecentVolumes = "Recent &Volumes";
inline constexpr const char* PopupExtractSelected = "Extract &Selected";
inline constexpr const char* PopupExtractDirectory = "Extract &Directory";
// The context menu's access keys are "O", "W", "R", "S", "D" and, here, "P", which is free because
// PopupProperties uses "R".
inline constexpr const char* PopupCopyPath = "Copy &Path";
inline constexpr const char* FindPlaceholder =
    "Filter: name or pattern (*.dds); Enter searches the whole volume";

// --- Viewer: the window's captions, shared by its faces (add below) ---
inline constexpr const char* CaptionFileName = "&File name:";
inline constexpr const char* CaptionRootPath = "&Root path:";
inline constexpr const char* CaptionBrowse = "...";
inline constexpr const char* CaptionExtractAll = "Extract &All";
// Same words as PopupExtractDirectory but a constant of its own, so the button and the menu item
// can change apart. The three extract buttons use the keys "A", "D" and "S".
inline constexpr const char* CaptionExtractDir = "Extract &Directory";
inline constexpr const char* CaptionExtractSel = "Extract &Selected";
inline constexpr const char* CaptionLog = "Log";
inline constexpr const char* MenuFile = "&File";
inline constexpr const char* MenuOpen = "&Open...";
inline constexpr const char* MenuClose = "&Close";
inline constexpr const char* MenuExit = "E&xit";
inline constexpr const char* MenuHelp = "&Help";
inline constexpr const char* MenuAbout = "&About";
inline constexpr const char* ColumnName = "Name";
inline constexpr const char* ColumnSize = "Size";
inline constexpr const char* ColumnFlags = "Flags";
inline constexpr const char* ColumnAttributes = "Attributes";
inline constexpr const char* ColumnCreated = "Created";
inline constexpr const char* ColumnModified = "Modified";
inline constexpr const char* ColumnAccessed = "Accessed";
inline constexpr const char* FilterVolumes = "Olven Volumes (*.pak)";
inline constexpr const char* FilterAllFiles = "All Files (*.*)";
// Holds no dot, so code that builds a file name from it has to add one. FilterVolumes spells
// "*.pak" by itself and does not follow a change made here.
inline constexpr const char* VolumeExtension = "pak";
// All files, where a "*.*" filter would leave out names without a dot.
inline constexpr const char* FilterAllNames = "All Files (*)";

// --- Viewer: daily-use mends (add below) ---
inline constexpr const char* HintTooSmall =
    "The file is too small to be a volume: it is not one, or it was cut short.";
inline constexpr const char* HintNotAVolume = "The file is not a volume of this kind.";
inline constexpr const char* HintCutShort = "The file is shorter than its header says: it was cut short.";
inline constexpr const char* ExtractFinished = "%0:s file(s) written below \"%1:s\".";
// The root is argument 2 here but argument 1 in ExtractFinished, because the planned total comes
// in between: 3, 10 and "/out" give Extraction stopped: 3 of 10 file(s) written below "/out".
inline constexpr const char* ExtractStoppedCount =
    "Extraction stopped: %0:s of %1:s file(s) written below \"%2:s\".";
inline constexpr const char* MenuSelectAll = "Select &All";
inline constexpr const char* MenuRefresh = "Re&fresh";
inline constexpr const char* NoDefaultProgram = "No program is set to open \"%0:s\" (%1:s)";
inline constexpr const char* ButtonOpenWith = "Open &With...";
inline constexpr const char* OpenWithCaption = "Open With";
inline constexpr const char* OpenWithPrompt = "&Program:";
inline constexpr const char* NoProgramForType = "No program is registered for files of type %0:s.";
inline constexpr const char* ProgramStartFailed = "Cannot start %0:s";
inline constexpr const char* PreviewDamaged = "Damaged entry: %0:s";
// Begins in lower case and has no full stop because it serves as the reason in PreviewFailed: "No
// preview: an image of 90000 x 90000 pixels is too large to show". The next text has the same
// form.
inline constexpr const char* PreviewImageTooLarge = "an image of %0:s x %1:s pixels is too large to show";
inline constexpr const char* PreviewTooSlow = "the image takes too long to decode";
inline constexpr const char* PreviewImageZoom = "%0:s x %1:s pixels, %2:u %%";

// --- Viewer in daily use, part 3 (add below) ---
inline constexpr const char* ButtonStop = "Stop";
inline constexpr const char* DesktopOpenFailedReason = "The desktop could not open \"%0:s\": %1:s";
inline constexpr const char* PopupOpenWith = "Open &With...";
inline constexpr const char* TreeColumnCaption = "Directories";
inline constexpr const char* OpenWithOther = "Another program (a command line)...";
// "%f" is something the user types into the command line and not a placeholder, so this text must
// be shown as it is and not passed through Format. With "prog %f -x" the file goes in the middle,
// with "prog -x" at the end.
inline constexpr const char* OpenWithCommandPrompt =
    "&Command line (the file goes last, or where %f stands):";
inline constexpr const char* ProgramEndedWithStatus = "%0:s ended with exit status %1:s";

// --- Entry paths: one name per stored name (add below) ---
inline constexpr const char* CodePageNotOneToOne =
    "code page \"%0:s\" cannot name files one to one (its ASCII bytes are not ASCII, it shifts, or its "
    "sequences are longer than two bytes)";
// Different stored names can reach one file, for example "A.txt" and "a.txt" on a file system that
// ignores letter case. CreateWrite truncates an existing file, so without a refusal the later
// entry would replace the earlier one unnoticed. The third argument is the shared target.
inline constexpr const char* ExtractNamesCollide =
    "Entries \"%0:s\" and \"%1:s\" differ but would be written to one file (%2:s)";
inline constexpr const char* CannotCreateDirectory = "Cannot create directory \"%0:s\". %1:s";

// --- Version and the viewer's own usage (add below) ---
inline constexpr const char* CliVersion = "olvenpak %0:s";
inline constexpr const char* ViewerVersion = "olven-pak-viewer %0:s";
// Printed as it stands, without placeholders. The numbered names it promises, such as "NAME (2)",
// have the shape of HereFolderNumbered, so a change to that format must be made in this text too.
inline constexpr const char* ViewerUsage =
    "Usage:\n"
    "  olven-pak-viewer [VOLUME [ROOT]]\n"
    "  olven-pak-viewer --extract-all VOLUME [ROOT]\n"
    "  olven-pak-viewer --extract-all --here VOLUME\n"
    "  olven-pak-viewer --compare OLD NEW [ROOT]\n"
    "  olven-pak-viewer --help\n"
    "  olven-pak-viewer --version\n"
    "\n"
    "  VOLUME         the volume to open at start\n"
    "  ROOT           the folder the extract commands write below\n"
    "                 (default: VOLUME without its extension)\n"
    "  --extract-all  extracts the whole volume below ROOT, then closes\n"
    "  --here         right after --extract-all: into a new folder beside VOLUME,\n"
    "                 named after it (NAME, or NAME (2), NAME (3), ... when that\n"
    "                 name is taken); an existing folder is never written into\n"
    "  --compare      opens NEW and shows what changed from the volume OLD\n"
    "\n"
    "--help, --version and --compare count only as the first argument.\n";
// The file manager's actions on a volume (the Windows verbs, the desktop's
// service menus).
inline constexpr const char* ShellExtractHere = "Extract here";
inline constexpr const char* ShellExtractToFolder = "Extract to a folder of its own";
// A sound in the preview.
inline constexpr const char* PreviewSoundWave = "WAV";
inline constexpr const char* PreviewSoundVorbis = "Ogg Vorbis";
// Argument 0 is PreviewSoundWave or PreviewSoundVorbis and argument 1 the playing time, for which
// PreviewSoundLengthUnknown can stand in: "WAV sound, length unknown, 44100 Hz, 2 channel(s)".
inline constexpr const char* PreviewSoundLine = "%0:s sound, %1:s, %2:s Hz, %3:s channel(s)";
// Begins with a comma because it is appended to PreviewSoundLine when a sample size is known:
// "..., 2 channel(s), 16 bit". It is separate because Vorbis, a lossy format, stores no sample
// size.
inline constexpr const char* PreviewSoundBits = ", %0:s bit";
inline constexpr const char* PreviewSoundLengthUnknown = "length unknown";
inline constexpr const char* PreviewSoundPlay = "&Play";
inline constexpr const char* PreviewSoundStop = "&Stop";
inline constexpr const char* PreviewSoundFailed = "The sound cannot be played: %0:s";
// A reason for PreviewSoundFailed, hence the lower case and the absent full stop, whereas
// PreviewSoundNoVorbis is a sentence that stands alone.
inline constexpr const char* PreviewSoundRefused = "the system's player does not take it";
inline constexpr const char* PreviewSoundNoVorbis = "This system has no player for Ogg Vorbis.";
inline constexpr const char* ViewerOutputFailed = "olven-pak-viewer: failed to write the output (%0:s)";

// --- Volume generator (add below) ---
inline constexpr const char* GenUsage =
    "usage: olven-genvolume --entries N [--dirs D] [--shuffled] OUT.pak\n"
    "       olven-genvolume --nested N [--name NAME] [--file FILE] OUT.pak\n"
    "       olven-genvolume --demo OUT.pak\n"
    "       olven-genvolume --demo-first OUT.pak\n"
    "       olven-genvolume --seeds DIR\n";
inline constexpr const char* GenWriteFailed = "olven-genvolume: %0:s: %1:s";

// --- Searching the contents of entries, olvenpak grep (add below) ---
inline constexpr const char* CliOperandsGrep = "PATTERN VOLUME";
inline constexpr const char* CliGrepMatchersExclusive = "options -F and -E exclude each other";
// PATH:OFFSET: LINE, and for an entry that does not read as text how many
// of its lines hold a match.
inline constexpr const char* GrepLine = "%0:s:%1:u: %2:s";
// The two numbers differ in kind: argument 1 is an offset as in GrepLine, argument 2 a count of
// lines. "a.bin:512: binary data, 3 line(s) match" tells of three lines, not of a match three
// bytes long.
inline constexpr const char* GrepBinary = "%0:s:%1:u: binary data, %2:u line(s) match";
// The pattern has to be turned into the bytes of the stored text's code page before it can match.
// Code page 1252 has no Cyrillic letters, so a pattern with one could not match, and saying so is
// clearer than finding nothing.
inline constexpr const char* SearchNotInCodePage =
    "the pattern \"%0:s\" holds a character code page %1:u has no bytes for";
inline constexpr const char* SearchInvalidPattern = "invalid pattern \"%0:s\": %1:s";
// The third argument is the piece of the pattern RE2 objects to, as in invalid pattern "a**": bad
// repetition operator: **. When there is no such piece SearchInvalidPattern avoids a dangling
// colon.
inline constexpr const char* SearchInvalidPatternAt = "invalid pattern \"%0:s\": %1:s: %2:s";
// What RE2 says of a pattern it refuses.
inline constexpr const char* RegexInternal = "internal error";
// RE2 has no backreferences, so a pattern such as "(a)\1" ends here although other regular
// expression engines accept it.
inline constexpr const char* RegexBadEscape = "bad escape sequence";
inline constexpr const char* RegexBadCharClass = "bad character class";
inline constexpr const char* RegexBadCharRange = "bad character class range";
inline constexpr const char* RegexMissingBracket = "missing closing ]";
inline constexpr const char* RegexMissingParen = "missing closing )";
inline constexpr const char* RegexUnexpectedParen = "unexpected closing )";
inline constexpr const char* RegexTrailingBackslash = "trailing \\ at the end of the pattern";
inline constexpr const char* RegexRepeatArgument = "nothing to repeat";
// RE2 limits counted repetition to 1000, so "a{1001}" is refused even though its syntax is in
// order.
inline constexpr const char* RegexRepeatSize = "bad repetition count";
inline constexpr const char* RegexRepeatOp = "bad repetition operator";
// Covers "(?" groups RE2 does not know, such as the lookahead "(?=x)", which it leaves out to keep
// matching time linear in the input.
inline constexpr const char* RegexBadPerlOp = "bad Perl operator";
inline constexpr const char* RegexBadUtf8 = "invalid UTF-8 in the pattern";
inline constexpr const char* RegexBadNamedCapture = "bad named group";
inline constexpr const char* RegexTooLarge = "pattern too large";

// --- The viewer's extraction beside the volume, --here (add below) ---
inline constexpr const char* HereFolderNumbered = "%0:s (%1:u)";
inline constexpr const char* HereNoFreeFolder =
    "No folder beside the volume is free to extract into (up to \"%0:s\")";

// --- Extraction: what a stop leaves, data that does not check ---
// What a stopped extraction left of the file it was writing (warnings).
inline constexpr const char* ExtractStoppedRemoved =
    "Extraction stopped while writing \"%0:s\": the incomplete file was removed";
inline constexpr const char* ExtractStoppedIncomplete =
    "Extraction stopped while writing \"%0:s\": the file is incomplete";
// An entry written as its first Size bytes whose stream does not end there
// with a matching check value (a warning, after the run's other messages).
inline constexpr const char* ExtractDataDoesNotCheck =
    "\"%0:s\" was written as stored, but its data does not check: %1:s";
// TFileSystem::DeleteFile returns a bare false, so the reason for argument 1 must be taken from
// the system directly after that call. The file is still there and incomplete, which the user has
// to be told.
inline constexpr const char* ExtractStoppedNotRemoved =
    "Extraction stopped while writing \"%0:s\": the incomplete file could not be removed: %1:s";

// --- Viewer in daily use, part 3: keys, properties, layout, the log (add below) ---
inline constexpr const char* MenuLog = "&Log";
inline constexpr const char* ButtonClose = "Close";
// A stopped run's count beside "Extraction stopped." in the status bar.
inline constexpr const char* ExtractStoppedWritten = "%0:s of %1:s file(s) written below \"%2:s\".";
// No punctuation stands between the cause and "The first", so argument 0 must bring its own full
// stop. The digest in argument 3 covers just the bytes counted in argument 1 and cannot be
// compared with that of the whole file.
inline constexpr const char* PropertySha256Damaged = "Damaged entry: %0:s The first %1:s of %2:s bytes: %3:s";
inline constexpr const char* PropertyNotComputed = "not computed";
inline constexpr const char* PropertiesComputeSha256 = "&SHA-256";
// An engine's text with the system's reason for it.
inline constexpr const char* ProblemWithReason = "%0:s (%1:s)";

// --- Viewer: comparing the shown volume with an older one (add below) ---
inline constexpr const char* MenuCompareWith = "Co&mpare With...";
inline constexpr const char* CompareAdded = "Added";
inline constexpr const char* CompareRemoved = "Removed";
inline constexpr const char* CompareChanged = "Changed";
inline constexpr const char* CompareSame = "Same";
// For a directory that holds differing entries, as opposed to CompareChanged for an entry that
// differs itself. It leads the user down a closed branch of the tree.
inline constexpr const char* CompareHoldsChanges = "Changes below";
inline constexpr const char* CompareChangedFields = "Changed: %0:s";
inline constexpr const char* CompareDamaged = "damaged in %0:s: %1:s";
inline constexpr const char* CompareSummaryStored =
    "Compared with \"%0:s\" by stored fields: %1:s added, %2:s removed, %3:s changed";
// Says that bytes were compared too. Stored fields alone can overlook a file whose contents
// changed while its size and times stayed the same, so the two summaries must not be exchanged.
inline constexpr const char* CompareSummaryContents =
    "Compared with \"%0:s\" by stored fields and contents: %1:s added, %2:s removed, %3:s changed";
// Starts with a comma and is appended to either summary, which for that reason ends without a full
// stop: "..., 3 changed, 1 damaged".
inline constexpr const char* CompareSummaryDamaged = ", %0:s damaged";
inline constexpr const char* ColumnChange = "Change";
inline constexpr const char* ButtonCompareContents = "Compare &Contents";
inline constexpr const char* CheckChangesOnly = "Changes &only";
inline constexpr const char* ButtonEndCompare = "E&nd Comparison";
inline constexpr const char* PropertyComparison = "Comparison";
inline constexpr const char* PropertyOldEntry = "In the old volume";
inline constexpr const char* PropertyComparedWith = "Compared with";
inline constexpr const char* PropertyChanges = "Changes";
inline constexpr const char* PropertyChangeCounts = "%0:s added, %1:s removed, %2:s changed";
inline constexpr const char* CompareNoVolume = "Open a volume first: a comparison shows what changed from "
                                               "another volume to the one shown.";
inline constexpr const char* CompareNotRead = "Nothing was compared: \"%0:s\" could not be read as a volume.";
inline constexpr const char* CompareStopped = "Comparison stopped.";

// --- Viewer: Find in Contents (add below) ---
inline constexpr const char* MenuFindInContents = "Find in Con&tents...";
inline constexpr const char* ContentSearchCaption = "Find in Contents";
inline constexpr const char* ContentSearchPattern = "&Pattern:";
inline constexpr const char* ContentSearchRegular = "&Regular expression";
inline constexpr const char* ContentSearchIgnoreCase = "&Ignore case";
inline constexpr const char* ButtonFindInContents = "Find";
inline constexpr const char* ButtonCancel = "Cancel";
inline constexpr const char* ColumnMatch = "Match";
// The arguments are those of GrepLine without the path, so they are numbered one lower: the offset
// is argument 0 here and argument 1 there. ContentMatchBinary is shifted in the same way against
// GrepBinary.
inline constexpr const char* ContentMatchLine = "%0:u: %1:s";
inline constexpr const char* ContentMatchBinary = "%0:u: binary data, %1:u line(s) match";
inline constexpr const char* FoundInContents = "Found in contents: %0:s";
inline constexpr const char* ContentSearchStopped = "Search stopped.";
// A preview can be cut to the first part of an entry, as PreviewCut tells. With 65536 of 1000000
// bytes shown, a match at byte 70000 has no place to be marked, and this text explains why no mark
// is seen.
inline constexpr const char* PreviewMarkBeyond = "The match at byte %0:s lies beyond what is shown.";
inline constexpr const char* PreviewMarkLine = "The first match is on line %0:s.";
// Gives a byte position for contents where a line number, as in PreviewMarkLine, would mean
// nothing.
inline constexpr const char* PreviewMarkByte = "The first match is at byte %0:s.";

} // namespace olven::str
