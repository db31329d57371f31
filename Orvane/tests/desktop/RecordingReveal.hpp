#pragma once

// A file manager that only notes what it was asked to show.

#include <filesystem>
#include <vector>

#include "Orvane/core/desktop/Reveal.hpp"

namespace Orvane::DesktopTesting {

class RecordingReveal : public Reveal {
public:
    void revealFile(const std::filesystem::path& file) override { revealed.push_back(file); }
    void revealFolder(const std::filesystem::path& folder) override { revealed.push_back(folder); }
    std::vector<std::filesystem::path> revealed;
};

} // namespace Orvane::DesktopTesting
