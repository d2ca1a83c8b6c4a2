// Output of olvenpak: one large buffer per stream, written with fwrite when
// it fills and at the end, and the reader's messages as log lines. Text is
// UTF-8; a Windows console gets it in UTF-16 (WriteConsoleW), which it shows
// whatever its code page, while a pipe or a file gets the UTF-8 bytes.
#pragma once

#include "OlvenPak.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace olven::cli {

class TOutput {
public:
    // Writes to File (stdout or stderr).
    explicit TOutput(std::FILE* File);
    // Collects everything in Capture instead (in-process tests).
    explicit TOutput(std::string& Capture);
    TOutput(const TOutput&) = delete;
    TOutput& operator=(const TOutput&) = delete;
    ~TOutput();

    void Write(std::string_view Text) {
        FBuffer.append(Text);
        if (FBuffer.size() >= FlushSize)
            Flush();
    }
    void Line(std::string_view Text) {
        FBuffer.append(Text);
        FBuffer.push_back('\n');
        if (FBuffer.size() >= FlushSize)
            Flush();
    }
    // The buffer itself, for writers that append directly; call Written()
    // after appending.
    std::string& Buffer() { return FBuffer; }
    void Written() {
        if (FBuffer.size() >= FlushSize)
            Flush();
    }

    // Bytes go out as they are, also where the system would turn line
    // ends into its own (Windows).
    void SetBinary();

    // Hands the buffer to the file; false once any write has failed.
    bool Flush();
    bool Failed() const { return FFailed; }
    // The system's reason for the first failed write.
    const std::string& FailureText() const { return FFailureText; }

    static constexpr std::size_t FlushSize = std::size_t{1} << 20;

private:
    bool WriteToConsole();

    std::FILE* FFile = nullptr;
    std::string* FCapture = nullptr;
    void* FConsole = nullptr; // the Windows console File writes to
    bool FBinary = false;
    std::string FBuffer;
    bool FFailed = false;
    std::string FFailureText;
};

// Turns the reader's messages into the log lines "Error: <text>" and
// "Warning: <text>" on Err, in the order they come, and remembers whether an
// error was among them.
class TMessageLog {
public:
    explicit TMessageLog(TOutput& Err) : FErr(Err) {}

    // The receiver to assign to a volume's (or an extractor's) OnMessage.
    TMessageEvent Receiver();
    void Add(int Kind, const std::string& Text);

    // Keeps every message as well (for commands that show them again).
    void KeepMessages() { FKeep = true; }
    struct TMessage {
        int Kind;
        std::string Text;
    };
    const std::vector<TMessage>& Messages() const { return FMessages; }

    bool HasErrors() const { return FErrors != 0; }
    unsigned Errors() const { return FErrors; }
    unsigned Warnings() const { return FWarnings; }

    // The log line of one message, its control characters escaped
    // (EscapeControls), so that it stays one line whatever it quotes.
    static std::string LineOf(int Kind, const std::string& Text);

private:
    TOutput& FErr;
    unsigned FErrors = 0;
    unsigned FWarnings = 0;
    bool FKeep = false;
    std::vector<TMessage> FMessages;
};

// Flushes Out and Err at the end of a command. When Out could not be
// written, says so on Err and turns Status into FailureStatus.
int FinishOutput(TOutput& Out, TOutput& Err, int Status, int FailureStatus = 1);

} // namespace olven::cli
