// The viewer's command line and the path rules that work on text alone, as
// the window's logic has them (RootPath.h): the Qt face uses them under the
// names it always had.
#pragma once

#include "RootPath.h"

namespace olven::viewer::qt {

using logic::BaseName;
using logic::ExtractAllOption;
using logic::FileNamePart;
using logic::FolderPart;
using logic::HelpOption;
using logic::HereOption;
using logic::InfoRequest;
using logic::LastComponent;
using logic::NamesMatch;
using logic::NativeExtensionSeparators;
using logic::NativePaths;
using logic::ParseCommandLine;
using logic::PosixExtensionSeparators;
using logic::PosixPaths;
using logic::RootPathOnClose;
using logic::RootPathOnOpen;
using logic::SplitCommandLine;
using logic::TCommandLineOptions;
using logic::TInfoRequest;
using logic::TPathStyle;
using logic::VersionOption;
using logic::WindowsExtensionSeparators;
using logic::WindowsPaths;
using logic::WithoutTrailingSeparator;
using logic::WithTrailingSeparator;
using olven::HereRootPath;

} // namespace olven::viewer::qt
