#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "diskkit/volume/CopySource.hpp"

namespace BuildKit {

struct BuildSettings;

// The files a build of one output writes for itself, beside its image and in the temporary folder:
// the image at the output (and the link the user names it by), its hidden working image, the lock
// file that holds the output, the emulator configurations beside the image and their working
// files, the unfinished images set aside there ("NAME-unfinished.EXT", "NAME-unfinished-2.EXT"…),
// and the build folders in the temporary folder (TMPDIR) and in the memory folder. None of them is the user's
// content, even where it lies in a folder the build copies: every copy of a build passes over them without
// naming them as left out, and the room check before the build does not count them. This is also
// where their names come from.
class BuildOwnFiles {
public:
    // ---- their names, beside `image`: the file the output names, through its links ----

    // The tag of the hidden files a build writes beside the image until they move in
    // (".NAME.building-PID-…", inspect/HiddenWorkFiles.hpp): the working image and the
    // configurations.
    static constexpr const char* workingTag = "building";
    // ".NAME.build-lock", which holds the output while a build writes it.
    static std::filesystem::path lockFileOf(const std::filesystem::path& image);
    // "NAME-unfinished.EXT" for n = 1, "NAME-unfinished-n.EXT" after.
    static std::filesystem::path unfinishedName(const std::filesystem::path& image, int n);
    // The extensions of the emulator configurations an emulator build writes beside its image:
    // "uae" (WinUAE, Amiberry) and "fs-uae".
    static const std::vector<std::string>& configurationExtensions();
    // "NAME.uae" for "NAME.hdf" and the extension "uae".
    static std::filesystem::path configurationOf(const std::filesystem::path& image,
                                                 const std::string& extension);

    // ---- the list of one build ----

    // The files of a build of `output` as the user named it (the image or a link to it), whose
    // working image is `working` when one is known (the hidden working names beside the image
    // are its own in any case).
    explicit BuildOwnFiles(const std::filesystem::path& output,
                           const std::optional<std::filesystem::path>& working = std::nullopt);
    // Those of the build the settings describe.
    static BuildOwnFiles of(const BuildSettings& settings);
    // Adds a file or folder of the build's own (its staging folder), told by what it is and by name.
    void add(const std::filesystem::path& path);

    // Whether `path` is one of them: the same file or folder (device and inode) as one that was
    // there when the list was made or added to, also through a link that leads to it; or one of
    // their names in their folder (itself told by what it is, so also when reached by another
    // path), which tells the files made later and those of an output not yet built.
    bool contains(const std::filesystem::path& path) const;
    // The same, with what lstat told of `path` already at hand.
    bool contains(const std::filesystem::path& path, const struct stat& status) const;

private:
    using Identity = std::pair<dev_t, ino_t>;
    enum class Pattern { image, temporary };
    struct Folder {
        std::filesystem::path path;
        std::optional<Identity> identity;
        std::set<std::string> names;
        // The names of the build's own kinds that it holds: those beside the image of `image`, or the
        // build folders in the temporary folder.
        std::optional<Pattern> pattern;
        std::filesystem::path image;
        bool holds(const std::string& name) const;
    };

    Folder& folder(const std::filesystem::path& path);
    void addIdentity(const std::filesystem::path& path);
    bool sameFolder(const Folder& folder, const std::filesystem::path& parent) const;
    bool containsByName(const std::filesystem::path& path) const;

    std::vector<Folder> folders_;
    std::vector<Identity> identities_;
};

// The log line of a copy that passed over the build's own file at `location`: none for a hidden
// one (its working and lock files), which the user never sees there.
std::optional<std::string> passedOverLine(const std::string& location);

// `source` (a host file or folder) without the items below it, at any depth, that are `own`'s
// (which outlives the source); `passedOver` is told where each of them is.
std::unique_ptr<DiskKit::CopySourceItem>
withoutOwnFiles(std::unique_ptr<DiskKit::CopySourceItem> source, const BuildOwnFiles& own,
                std::function<void(const std::string& location)> passedOver);

} // namespace BuildKit
