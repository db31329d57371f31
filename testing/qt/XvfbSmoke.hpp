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

// `command` run on an X server of its own (Xvfb, screen WIDTHxHEIGHTxDEPTH), with DISPLAY set;
// the server ends with it and its status is the command's. The server picks a free display
// itself (-displayfd): `xvfb-run -a` picks one before starting the server, and two runs at once,
// of this suite or of any other on the machine, can pick the same. Needs the "xvfb" package.
std::vector<std::string> onOwnXvfb(const std::vector<std::string>& command,
                                   const std::string& screen = "1600x1000x24");

// Starts `command` on an X server of its own (see onOwnXvfb), waits up to
// `waitSeconds` for a window named `windowName` (`xwininfo -root -tree`), takes the whole screen
// with `import -window root` into `screenshot`, then sends the program SIGTERM and waits five
// seconds for it to end. The program inherits the caller's environment with DISPLAY pointing at
// the new server and without QT_QPA_PLATFORM (name a platform in `command`, through `env`, to use
// another). With `firstWindow`, it first waits for that window, focuses it and types `keys` (xdotool
// key names such as "ctrl+comma"), then waits for `windowName`. With `awaitText`, once the window
// is there it also waits (up to `waitSeconds`) until a file below `awaitIn` holds that text, for
// what the program does in the background after its window shows. Missing tools fail with the
// package to install.
XvfbSmokeResult runXvfbSmoke(const std::vector<std::string>& command, const std::string& windowName,
                             const std::filesystem::path& screenshot, int waitSeconds = 30,
                             const std::string& firstWindow = {}, const std::vector<std::string>& keys = {},
                             const std::string& awaitText = {}, const std::filesystem::path& awaitIn = {});

// Checks a run as every smoke test wants it (in the widgets' testing library, beside the
// screenshot checks): the window seen, a drawn screenshot, a clean exit on
// SIGTERM within five seconds, and nothing on the program's error output but its own "[Orvane]"
// notes (anything else is a warning of Qt or the desktop).
void expectCleanRun(const XvfbSmokeResult& run, const std::filesystem::path& screenshot);

// Runs one test of this test program again on its own X server (the xcb platform, through
// ORVANE_VIEWS_PLATFORM) and expects it to pass there, not skip. On X, Qt keeps a D-Bus connection
// (accessibility) for the life of the process, which the leak checker of sanitizer builds would
// report at exit: that leak is suppressed there; the offscreen run checks our own code for leaks.
void expectPassesOnOwnXvfb(const std::string& test, int timeoutSeconds);

} // namespace OrvaneTesting
