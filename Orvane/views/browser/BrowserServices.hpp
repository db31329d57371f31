#pragma once

#include <functional>
#include <memory>
#include <string>

namespace Orvane {

class BuildActivityState;
class DiskService;
class FileDialogs;
class Reveal;

// What the file manager's views use of the application around them. Each may be absent in a
// window made for tests; what needs an absent one is then left out.
struct BrowserServices {
    std::shared_ptr<FileDialogs> dialogs;   // open and save panels
    std::shared_ptr<DiskService> disks;     // the disks of the computer, for the device menu
    BuildActivityState* activity = nullptr; // the last built image
    std::shared_ptr<Reveal> reveal;         // "Show in File Manager"
    std::function<void(const std::string& scene)> openWindow; // other windows, by scene
};

} // namespace Orvane
