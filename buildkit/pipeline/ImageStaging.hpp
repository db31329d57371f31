#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "buildkit/model/BuildSettings.hpp"
#include "diskkit/device/FileDescriptor.hpp"
#include "diskkit/device/HostFileLocks.hpp"
#include "diskkit/device/ScratchPaths.hpp"

namespace BuildKit {

// A build writes its image under a hidden working name beside the output and moves it over the
// output only once it is complete, so a build that fails or is cancelled never costs the user the
// image that was there. An unfinished working image is set aside under a name of its own. The
// names of these files come from BuildOwnFiles (nativecore/BuildOwnFiles.hpp).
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

// The output as one build resolved it (below).
class Target;

// Resolves `output` and opens the folder of the file it names; `working` is the working image,
// which lies in that folder (none: a fresh hidden name there). Never throws: what keeps the output
// from being written is the claim's to say.
std::shared_ptr<Target> target(const std::filesystem::path& output,
                               const std::optional<std::filesystem::path>& working = std::nullopt);

// A build's hold on its working image: while it lives, the file is locked as being written, so the
// sweep of another build into the same folder does not take it for one a killed build left; its
// output is held; and the working image is scratch, flushed once by commit().
struct Claim {
    std::shared_ptr<Target> target;
    std::shared_ptr<OutputHold> output;
    std::shared_ptr<DiskKit::HostFileLockHold> lock;
    std::shared_ptr<DiskKit::ScratchPath> scratch;
};

// Why no image can be written in the folder of `output` (the system's reason: "Read-only file
// system", "Permission denied"), found by creating and removing a hidden file there; none when it
// can, or when the folder does not exist (which is a problem of its own).
std::optional<std::string> folderProblem(const std::filesystem::path& output);

// Holds the output, then creates the empty working file (and the output's folder when it is
// missing) and locks it for the build, after removing the working files that killed builds left
// in that folder. The file gets the permissions of the image it will replace (an image can hold
// key files), else those of the user's umask. An output that is a link leading nowhere, or that is
// no file, is refused. A failure says which output cannot be written and why, in the user's path,
// never the working name.
[[nodiscard]] Claim claim(std::shared_ptr<Target> target);

// Puts the complete working image in place of the image, keeping the permissions of the image it
// replaces, together with `companions` beside it, and makes all of it last through a power cut.
// Each companion is written and flushed under a hidden name first, and the image flushed whole;
// then the companions move in, each earlier one kept under a hidden name, and the image last. A
// failure before the image is in place puts the earlier companions back and throws, naming the
// file: the earlier image and its companions stay as they were, never a new image beside old
// companions nor old beside new. Once the image is in place nothing is undone: a folder the disk
// then fails to flush is told in the returned warning, as a build that failed after replacing
// the earlier image would leave the user neither image as promised.
[[nodiscard]] std::optional<std::string> commit(const Claim& claim,
                                                const std::vector<CompanionFile>& companions = {});

// Gives an unfinished working image a visible name beside the image, without replacing any file:
// "NAME-unfinished.EXT" (then "NAME-unfinished-2.EXT" and so on), never the output's own name,
// where it would later pass for a finished build. Returns where it is now; the working path itself
// when no free name could be taken.
std::filesystem::path setAside(const Target& target);

// The output as one build resolved it, once, as it began: the file the output names (through its
// links, as the checks before the build resolved them) in its folder as the system finds it, that
// folder held open, and the working image's name in it. Everything the build later does beside the
// image (the claim, the move of the finished image and of the configurations beside it, the
// setting aside of an unfinished image) is done relative to that open folder under these names, so
// a link changed while the build runs changes nothing of where it writes.
class Target {
public:
    // The output as the user named it, for messages.
    const std::filesystem::path& output() const { return output_; }
    // The file the output names, where the image goes.
    const std::filesystem::path& image() const { return image_; }
    const std::filesystem::path& workingPath() const { return working_; }

private:
    friend std::shared_ptr<Target> target(const std::filesystem::path&,
                                          const std::optional<std::filesystem::path>&);
    friend Claim claim(std::shared_ptr<Target>);
    friend std::optional<std::string> commit(const Claim&, const std::vector<CompanionFile>&);
    friend std::filesystem::path setAside(const Target&);

    std::filesystem::path output_;
    std::filesystem::path image_;
    std::filesystem::path working_;
    // Why the output cannot be resolved (a link that leads nowhere), for the claim to refuse it.
    std::optional<std::string> linkProblem_;
    // The image's folder; none until it exists (the claim then makes it).
    DiskKit::FileDescriptor folder_;
};

} // namespace ImageStaging

} // namespace BuildKit
