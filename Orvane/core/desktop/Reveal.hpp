#pragma once

#include <filesystem>

namespace Orvane {

// Shows files to the user in the desktop's file manager. The windowed executable implements it;
// services take it as an argument so they stay free of any desktop.
class Reveal {
public:
    virtual ~Reveal() = default;
    // Opens the file's folder with the file selected.
    virtual void revealFile(const std::filesystem::path& file) = 0;
    // Opens the folder itself.
    virtual void revealFolder(const std::filesystem::path& folder) = 0;
};

} // namespace Orvane
