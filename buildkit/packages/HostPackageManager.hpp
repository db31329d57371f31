#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "amigapkg/index/PackageIndex.hpp"
#include "amigapkg/planning/PackageDB.hpp"
#include "amigapkg/planning/RemovalPlanner.hpp"
#include "amigapkg/planning/UpdatePlanner.hpp"
#include "diskkit/volume/AmigaVolumeOperations.hpp"

namespace DiskKit {
class LHAArchive;
}

namespace BuildKit {

// Why the host package manager refused; the window words the cases for the user.
class PackageError : public std::exception {
public:
    enum class Case {
        notInstalled,
        notInstallable,
        noRecipe,
        unknownVolume,
        emptyDrawer,
        unsafeRecipe,
        noFileList
    };
    PackageError(Case c, std::string subject, std::vector<std::string> details = {});
    Case errorCase() const { return case_; }
    // The id, volume prefix or drawer path the error is about.
    const std::string& subject() const { return subject_; }
    // The missing capabilities (notInstallable) or the refused operations (unsafeRecipe).
    const std::vector<std::string>& details() const { return details_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    Case case_;
    std::string subject_;
    std::vector<std::string> details_;
    std::string message_;
};

// Installs, adopts, lists and removes packages on an Amiga volume the host has open, keeping the
// receipt database on that volume in step so the Amiga-side package manager agrees. One manager
// per open system volume, called from one serial queue; it never prompts.
class HostPackageManager {
public:
    using Volume = std::shared_ptr<DiskKit::AmigaVolumeOperations>;
    using VolumeResolver = std::function<Volume(const std::string& name)>;
    using Log = std::function<void(const std::string&)>;

    struct AdoptOutcome {
        int64_t fileCount = 0;
        std::string drawer;
        bool replacedExisting = false;
        bool operator==(const AdoptOutcome&) const = default;
    };
    struct RemovalOutcome {
        bool performed = false;
        std::vector<std::string> deleted, keptModified, keptShared, keptUnverified, scriptsStripped;
        bool operator==(const RemovalOutcome&) const = default;
    };
    struct ResolvedPath {
        Volume volume;
        std::string path;
        std::string volumeName;
    };

    HostPackageManager(Volume volume, std::string bootPart, std::string scriptVersion, Log log);

    // Hands out the disk's other partitions by name; none at first.
    VolumeResolver volumeResolver;

    // "NAME:path" on the named volume, a path without ":" (or "SYS:", or the boot partition's
    // name) on the system volume; none for a volume this disk does not have.
    std::optional<ResolvedPath> resolveVolumePath(const std::string& path) const;

    // Never throws: a missing or unreadable database is an empty one.
    AmigaPkg::PackageDB loadDB() const;
    std::vector<AmigaPkg::UpdatePlanner::AvailableUpdate>
    availableUpdates(const AmigaPkg::PackageIndex& index) const;
    AmigaPkg::RemovalPlan planRemoval(const std::string& id) const;

    // Each of these returns only once its changes are on the disk: a failed flush of a volume it
    // changed is thrown (the volume's own error), never reported as done.

    // Records a drawer already on the disk as a package; nothing is copied.
    AdoptOutcome adopt(const std::string& id, const std::string& drawerPath, const std::string& version,
                       int64_t indexVersion);
    // Deletes the package's unchanged own files and its script blocks; refuses (changing nothing)
    // while modified or unverified files remain, unless forced. A receipt that lists no files
    // cannot tell the package's files from the rest: noFileList, and nothing changes.
    RemovalOutcome remove(const std::string& id, bool force);
    // Both installs replace an earlier version's receipt; what that version placed and this one
    // does not is deleted when it is still as that version left it and no other package records it.

    // An entry with a recipe: unpacked, staged by the recipe, copied onto the system volume.
    void install(const AmigaPkg::PackageIndex::Entry& entry, const std::filesystem::path& archive,
                 int64_t indexVersion);
    // An entry without a recipe (an LHA or ADF archive): unpacked into a drawer of `installDirRel`.
    void installGeneric(const AmigaPkg::PackageIndex::Entry& entry, const std::filesystem::path& archive,
                        int64_t indexVersion, const std::string& installDirRel);

    // A text file of the system volume, read and written as ISO Latin-1.
    std::optional<std::string> readVolumeText(const std::string& path) const;
    void writeVolumeText(const std::string& text, const std::string& path) const;

private:
    std::optional<std::string> receiptSectionText(const std::string& path) const;
    void saveDB(const std::vector<AmigaPkg::PackageReceipt>& receipts,
                const std::vector<std::string>& removedIDs) const;
    std::optional<std::string> currentDigest(const std::string& recordedPath) const;
    bool stripScriptEdit(const std::string& overlayName, const std::string& scriptVersion) const;
    void pruneEmptyDrawers(const std::vector<std::string>& deleted) const;
    // Deletes the files of the receipt `before` holds for `fresh`'s package that `fresh` does not
    // list; the volumes it changed.
    std::vector<Volume> retireEarlierFiles(const AmigaPkg::PackageDB& before,
                                           const AmigaPkg::PackageReceipt& fresh) const;
    void replaceReceipt(AmigaPkg::PackageReceipt receipt) const;
    void checkUnpackedSize(const DiskKit::LHAArchive& lha, const std::filesystem::path& archive,
                           const Volume& target) const;

    Volume vol_;
    std::string bootPart_;
    std::string scriptVersion_;
    Log log_;
};

} // namespace BuildKit
