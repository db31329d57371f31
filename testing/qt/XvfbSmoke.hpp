#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace OrvaneTesting {

// What became of one window program started on a screen of its own.
struct XvfbSmokeResult {
    bool windowSeen = false; // a window of that name was on the screen
    std::string windowTree;  // `xwininfo -root -tree` once the window was seen (or at the end)
    bool screenshotTaken = false;
    bool endedInTime = false;  // the program ended within five seconds of SIGTERM
    int exitStatus = -1;       // its exit status; 128 + signal when a signal ended it
    std::string programErrors; // what it wrote on standard error
};

// Starts `command` under `xvfb-run -a` (a fresh X server on a free display), waits up to
// `waitSeconds` for a window named `windowName` (`xwininfo -root -tree`), takes the whole screen
// with `import -window root` into `screenshot`, then sends the program SIGTERM and waits five
// seconds for it to end. The program inherits the caller's environment with DISPLAY pointing at
// the new server and without QT_QPA_PLATFORM (name a platform in `command`, through `env`, to use
// another). Missing tools fail with the package to install.
XvfbSmokeResult runXvfbSmoke(const std::vector<std::string>& command, const std::string& windowName,
                             const std::filesystem::path& screenshot, int waitSeconds = 30);

} // namespace OrvaneTesting
