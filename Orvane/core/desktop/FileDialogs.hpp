#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Orvane {

// An open panel: one file or one folder.
struct OpenPanelRequest {
    bool choosesFolder = false;
    // Name patterns the panel offers, e.g. "*.rom *.bin"; empty for any file.
    std::string nameFilter;
    std::string title;
    std::string message;
    std::optional<std::filesystem::path> startFolder;

    bool operator==(const OpenPanelRequest&) const = default;
};

// A save panel proposing a name; the panel itself asks before replacing what the user picked.
struct SavePanelRequest {
    std::string nameFilter;
    std::string proposedName;
    std::optional<std::filesystem::path> startFolder;
    std::string title;
    std::string message;
    // Why the last choice in this panel was refused: shown over the panel as it opens.
    std::string warning = {};

    bool operator==(const SavePanelRequest&) const = default;
};

// The chosen path, or none when the panel was cancelled.
using PanelCompletion = std::function<void(const std::optional<std::filesystem::path>&)>;

// The file panels of the windowed application. Panels are shown without blocking; the completion
// runs later on the main thread, exactly once. The windows implement it.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    virtual void showOpenPanel(const OpenPanelRequest& request, PanelCompletion done) = 0;
    virtual void showSavePanel(const SavePanelRequest& request, PanelCompletion done) = 0;
};

} // namespace Orvane
