#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace WindowExerciser {

class RandomInput;

// One top-level window of the application as the exerciser drives it: made through the
// application's window factory and registry as the program makes it, over throw-away files and
// folders, disks that are image files, an Amiga's agent on loopback and panels that answer at
// random with those files. A window the input closed is opened again, as a user would.
class ExercisedWindow {
public:
    virtual ~ExercisedWindow() = default;
    // Opens the window when it is not open (the first time, or after the input closed it).
    virtual void keepOpen() = 0;
    // Closes every window, as quitting does, and waits for their background work; answers what
    // the closed windows still hold of the application (sources, cards, a managed image).
    virtual std::vector<std::string> closeAll() = 0;
};

// The windows: "main-simple", "main-advanced", "settings", "guided-build", "files-image",
// "files-floppy", "files-archive", "files-card", "files-folder", "manage", "fleet", "save-card".
const std::vector<std::string>& exercisedWindowNames();

// Makes the window's world in `folder` (which it fills); none for an unknown name.
std::unique_ptr<ExercisedWindow> makeExercisedWindow(const std::string& name,
                                                     const std::filesystem::path& folder, RandomInput& input);

} // namespace WindowExerciser
