#include "Output.h"

#include "Format.h"
#include "Strings.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace olven::cli {

TOutput::TOutput(std::FILE* File) : FFile(File) {
    FBuffer.reserve(FlushSize + FlushSize / 4);
}

TOutput::TOutput(std::string& Capture) : FCapture(&Capture) {}

TOutput::~TOutput() {
    Flush();
}

void TOutput::SetBinary() {
#ifdef _WIN32
    if (FFile != nullptr) {
        Flush();
        _setmode(_fileno(FFile), _O_BINARY);
    }
#endif
}

bool TOutput::Flush() {
    if (FCapture != nullptr) {
        FCapture->append(FBuffer);
    } else if (!FBuffer.empty() && !FFailed) {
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
