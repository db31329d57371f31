#pragma once

#include <optional>

// What both programs do with the arguments before any window: `Orvane`, which the user runs and
// which loads no window library, and `orvane-windows`, the windowed application it hands over to.
namespace OrvaneApp {

// The answer to arguments that need no window (help, the version, a bad argument, an unattended
// build from a profile): the exit status, once that is done. Nothing when they ask for the windows.
std::optional<int> runWithoutWindows(int argc, char** argv);

// Whether there is anything to draw on: a display of the desktop, or a platform the user named.
bool displayAvailable();

inline constexpr const char* noDisplayMessage =
    "Orvane: no display to show the window on; use --build-profile to build without one.\n";

} // namespace OrvaneApp
