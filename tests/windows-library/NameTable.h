// The names and paths Windows treats in its own way, as a table of generated
// volumes with what extraction must leave below the root and report: device
// names, trailing dots and spaces, letter case beyond A to Z, short aliases,
// long paths, names of other code pages, a folder beyond the ANSI code page
// and a junction below the root. Shared by the library's Windows tests
// (olvenpak.exe and the engine) and the viewer's window tests (Extract All).
#pragma once

#include "ForwardingFileSystem.h"
#include "VolumeBuilder.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace olven::wintest {

struct TNameRow {
    std::string Label;
    test::Vol Volume;
    unsigned CodePage = 0; // 0: the one the system gives
    // The folder (UTF-8, below the test's own) that holds the volume and the
    // root; empty: the test's folder itself.
    std::string Folder;
    // Run on the root before the extraction; returns why the row cannot run
    // here (empty when it can).
    std::function<std::string(const std::string& Root)> Prepare;
    // What lies below the root afterwards: relative paths ("\" between
    // names, a directory with "\" at its end) with the bytes of each file.
    std::map<std::string, std::string> Tree;
    // The engine's warnings, in order, and the text of the error that ends
    // the extraction ("<root>" stands for the root's full path); the entry
    // the error names.
    std::vector<std::string> Warnings;
    std::string Error;
    std::string ErrorEntry;
    int Status = 0;   // olvenpak extract's exit status
    std::string Skip; // why the row cannot run here
};

// The rows; Scratch is a folder of the test's where the system's short
// aliases of long names are looked up, RootLength the length of the full
// path of the root (in UTF-16 units) that the long paths are measured from.
std::vector<TNameRow> NameRows(const std::string& Scratch, std::size_t RootLength);

// The text of Row's error with the root filled in.
std::string ErrorText(const TNameRow& Row, const std::string& Root);

// Everything below Root (UTF-8) in TNameRow::Tree's form, read through the
// \\?\ form, so that paths of any length are seen.
std::map<std::string, std::string> TreeBelow(const std::string& Root);

// Removes Path and everything below it, paths of any length; links
// themselves, never what they lead to.
void RemoveTree(const std::string& Path);

// A file system that records every path handed to a target folder, so that
// a test can tell which names reached the system at all.
class TRecordingFileSystem final : public TForwardingFileSystem {
public:
    TRecordingFileSystem();
    std::unique_ptr<TTargetFolder> OpenTarget(const std::string& RootPath, const std::string& VolumePath,
                                              TTargetStatus& Status) override;
    std::vector<std::string> Paths;
};

} // namespace olven::wintest
