#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "diskkit/device/HostFileLocks.hpp"
#include "diskkit/device/ScratchPaths.hpp"

namespace BuildKit {

// A build writes its image under a hidden working name beside the output and moves it over the
// output only once it is complete, so a build that fails or is cancelled never costs the user the
// image that was there. An unfinished working image is set aside under a name of its own.
namespace ImageStaging {

// A build's hold on its output: while one lives, no other build, in this process or another, can
// take the same output file (whatever link it is reached through). Inside one process the hold is
// shared, so a build that took it early takes it again when its engine starts.
class OutputHold;

// Another build holds the output; what() is the message: "another build is writing …", with that
// build's process.
class OutputBusy : public std::runtime_error {
public:
    explicit OutputBusy(const std::string& message) : std::runtime_error(message) {}
};

// Takes the hold on `output`; throws OutputBusy when another build holds it, and
// NativeBuildEngineError::buildFailed when its folder takes no file. A process that ends, however
// it ends, lets go of its holds.
[[nodiscard]] std::shared_ptr<OutputHold> holdOutput(const std::filesystem::path& output);

// The line for the log when the hold was taken over from a lock file that another user's ended
// build left: it names the lock, its owner and that its process is gone. Given once, to the first
// that asks, since a build takes its shared hold again when its engine starts.
std::optional<std::string> takeTookOverNote(OutputHold& hold);

// A build's hold on its working image: while it lives, the file is locked as being written, so the
// sweep of another build into the same folder does not take it for one a killed build left; its
// output is held; and the working image is scratch, flushed once by commit().
struct Claim {
    std::shared_ptr<OutputHold> output;
    std::shared_ptr<DiskKit::HostFileLockHold> lock;
    std::shared_ptr<DiskKit::ScratchPath> scratch;
};

// A fresh hidden name for one build's working image, beside the file `output` names (through its
// links, in the folder where the image will be).
std::filesystem::path workingPath(const std::filesystem::path& output);

// Why no image can be written in the folder of `output` (the system's reason: "Read-only file
// system", "Permission denied"), found by creating and removing a hidden file there; none when it
// can, or when the folder does not exist (which is a problem of its own).
std::optional<std::string> folderProblem(const std::filesystem::path& output);

// Holds the output, then creates the empty working file (and the output's folder when it is
// missing) and locks it for the build, after removing the working images that killed builds left
// in that folder. The file gets the permissions of the image it will replace (an image can hold
// key files), else those of the user's umask. An output that is a link leading nowhere, or that is
// no file, is refused. A failure says which output cannot be written and why, in the user's path,
// never the working name.
[[nodiscard]] Claim claim(const std::filesystem::path& working, const std::filesystem::path& output);

// Moves the complete working image over the file the output names (a link at the output stays),
// keeping the permissions of the image it replaces, and makes the image and the move last
// through a power cut. Throws, with the output as it was, while the image is not yet in place.
// Once it is, nothing is undone: a folder the disk then fails to flush is told in the returned
// warning (the image itself is flushed whole before the move), as a build that failed after
// replacing the earlier image would leave the user neither image as promised.
[[nodiscard]] std::optional<std::string> commit(const std::filesystem::path& working,
                                                const std::filesystem::path& output);

// Gives an unfinished working image a visible name beside the file the output names, without
// replacing any file:
// "NAME-unfinished.EXT" (then "NAME-unfinished-2.EXT" and so on), never the output's own name,
// where it would later pass for a finished build. Returns where it is now; the working path itself
// when no free name could be taken.
std::filesystem::path setAside(const std::filesystem::path& working, const std::filesystem::path& output);

// "NAME-unfinished.EXT" for n = 1, "NAME-unfinished-n.EXT" after.
std::filesystem::path unfinishedName(const std::filesystem::path& output, int n);

} // namespace ImageStaging

} // namespace BuildKit
