/*
 * Text gathers in one buffer and leaves through Flush by one of three ways: appended to the
 * capture string, converted to UTF-16 for a Windows console, or written with fwrite. The first
 * failed write sets a flag that is not reset, so later flushes write nothing more and return
 * false. That lets a command check once, at its end, in FinishOutput. The message log counts
 * errors and warnings and sends its lines through such an output.
 */
#include "Output.h"

#include "Format.h"
#include "Strings.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include "Platform.h"
#include "CodePage.h"
#include "WinApi.h"

#include <fcntl.h>
#include <io.h>
#endif

namespace olven::cli {

namespace {

#ifdef _WIN32
// The console File writes to, null for a pipe or a file.
HANDLE ConsoleOf(std::FILE* File) {
    const int Descriptor = _fileno(File);
    if (Descriptor < 0)
        return nullptr;
    const auto Handle = reinterpret_cast<HANDLE>(_get_osfhandle(Descriptor));
    DWORD Mode = 0;
    // GetConsoleMode succeeds only on a console handle, which tells a console from a pipe or a
    // file.
    return Handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(Handle, &Mode) ? Handle : nullptr;
}
#endif

} // namespace

TOutput::TOutput(std::FILE* File) : FFile(File) {
    FBuffer.reserve(FlushSize + FlushSize / 4);
#ifdef _WIN32
    FConsole = ConsoleOf(File);
#endif
}

TOutput::TOutput(std::string& Capture) : FCapture(&Capture) {}

TOutput::~TOutput() {
    Flush();
}

void TOutput::SetBinary() {
#ifdef _WIN32
    if (FFile != nullptr) {
        // What is already buffered must go out under the old mode, before FBinary turns the
        // console path off.
        Flush();
        _setmode(_fileno(FFile), _O_BINARY);
        FBinary = true;
    }
#endif
}

// The text of the buffer in UTF-16; a sequence cut at its end waits for the
// rest, unless the buffer is flushed at the end.
bool TOutput::WriteToConsole() {
#ifdef _WIN32
    std::size_t Complete = FBuffer.size();
    // Three bytes back are enough, as a UTF-8 sequence has at most four. With E2 82 at the end,
    // Back = 2 finds a lead of Length 3, so both bytes are held back.
    for (std::size_t Back = 1; Back <= 3 && Back <= FBuffer.size(); ++Back) {
        const auto Byte = static_cast<unsigned char>(FBuffer[FBuffer.size() - Back]);
        if ((Byte & 0xC0) == 0x80)
            continue; // a trail byte: look further back for its lead
        const std::size_t Length = Byte >= 0xF0 ? 4 : Byte >= 0xE0 ? 3 : Byte >= 0xC0 ? 2 : 1;
        if (Length > Back)
            Complete = FBuffer.size() - Back;
        break;
    }
    const std::wstring Text = Utf16(std::string_view(FBuffer).substr(0, Complete));
    for (std::size_t Done = 0; Done < Text.size();) {
        const DWORD Piece = static_cast<DWORD>(std::min<std::size_t>(Text.size() - Done, 16384));
        DWORD Written = 0;
        // A call may write less than Piece; zero counts as failure, or the loop would never end.
        if (!::WriteConsoleW(FConsole, Text.data() + Done, Piece, &Written, nullptr) || Written == 0) {
            FFailed = true;
            FFailureText = NativeFileSystem().ErrorText(static_cast<TErrorCode>(::GetLastError()));
            return false;
        }
        Done += Written;
    }
    FBuffer.erase(0, Complete);
#endif
    return true;
}

bool TOutput::Flush() {
    if (FConsole != nullptr && !FBinary && FCapture == nullptr) {
        if (!FBuffer.empty() && !FFailed)
            WriteToConsole();
        return !FFailed;
    }
    if (FCapture != nullptr) {
        FCapture->append(FBuffer);
    } else if (!FBuffer.empty() && !FFailed) {
        // Cleared so that a short write that sets no errno gets the fixed text, not an older
        // error.
        errno = 0;
        const std::size_t Done = std::fwrite(FBuffer.data(), 1, FBuffer.size(), FFile);
        if (Done != FBuffer.size() || std::fflush(FFile) != 0) {
            FFailed = true;
            FFailureText = errno != 0 ? std::strerror(errno) : str::CliShortWrite;
        }
    }
    FBuffer.clear();
    return !FFailed;
}

TMessageEvent TMessageLog::Receiver() {
    // The receiver holds this log by pointer, so the log must outlive it.
    return [this](int Kind, const std::string& Text) { Add(Kind, Text); };
}

std::string TMessageLog::LineOf(int Kind, const std::string& Text) {
    return MessageLine(Kind, EscapeControls(Text));
}

void TMessageLog::Add(int Kind, const std::string& Text) {
    if (Kind == mkError)
        ++FErrors;
    else if (Kind == mkWarning)
        ++FWarnings;
    FErr.Line(LineOf(Kind, Text));
    if (FKeep)
        FMessages.push_back({Kind, Text});
}

int FinishOutput(TOutput& Out, TOutput& Err, int Status, int FailureStatus) {
    if (!Out.Flush()) {
        Err.Line(Format(str::CliWriteFailed, {Out.FailureText()}));
        Status = FailureStatus;
    }
    Err.Flush();
    return Status;
}

} // namespace olven::cli
