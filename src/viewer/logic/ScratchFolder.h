// The private folder that receives the copies opened with the default
// program or dragged out: the user's own (owner-only access) below the
// system's temporary folder, made when first needed and removed with its
// contents when this object goes at the end of the program. Each extraction
// gets a new subfolder, so a copy handed to another program is neither
// overwritten nor removed while this one runs, however often the same entry
// is handed out again.
#pragma once

#include <string>

namespace olven::viewer::logic {

class TScratchFolder {
public:
    // Below Base; the system's temporary folder when empty.
    explicit TScratchFolder(std::string Base = {});
    ~TScratchFolder();
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;

    // A new empty folder for one extraction. Throws EExtractError when the
    // folder cannot be made.
    std::string NewFolder();
    // The private folder; empty until the first NewFolder.
    const std::string& Path() const { return FPath; }
    // True when Path lies inside the private folder (not the folder itself):
    // a drop of one of our own copies is no volume to open.
    bool Holds(const std::string& Path) const;

private:
    std::string FBase;
    std::string FPath;
    unsigned FNext = 0;
};

} // namespace olven::viewer::logic
