#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "buildkit/inspect/ADFVersionOrder.hpp"
#include "buildkit/inspect/InstallMediaCatalog.hpp"

namespace BuildKit {

// Tells the floppies of an AmigaOS install set from the other ADFs a user keeps beside them
// (games, tools, work disks): a folder of ADFs is unpacked over one system tree, so a game's C/Dir
// or S/Startup-Sequence would replace the system's own.
namespace InstallDiskRecognition {

struct Verdict {
    bool installDisk = false;
    // Why a disk is not one, for the user: "not an AmigaOS install disk (volume “Lemmings”)".
    std::string reason;
    // The volume name read from the floppy; empty when it did not open.
    std::string volumeName;
    // Whether the volume name is one of the release's own disks' ("Workbench3.2", "Install3.2"):
    // such a label names one disk of the release, which no other disk of the folder may bear too.
    bool labelCarriesRelease = false;
    // Known only by a word of its volume name with no release number ("Fonts", "MMULibs") or by
    // its Workbench drawers alone: any floppy may bear such a name, so the disk may add files to
    // the system but never replace one.
    bool knownByWordAlone = false;
};

// An ADF is an install disk of `release` when the catalogue knows its digest as AmigaOS media (of
// a version that belongs to that release, or of none it names), when its volume name is one an install disk
// carries
// ("Workbench3.2", "Install3.2", "Locale", "Update3.2.2", "ModulesA1200_3.2"...; a release in it
// must be `release`'s, see namesInstallDisk), or when its root
// holds the System and Prefs drawers of a Workbench disk. A file that cannot be read as a floppy
// is one when its file name is an install disk's (a damaged install disk, which the check before
// the build names; a word of a disk that carries its release may stand without one, as the
// window's disk list takes "Workbench.adf"), and otherwise none (a damaged game beside the set,
// left out with why).
Verdict examine(const std::filesystem::path& adf, const std::optional<ADFVersionOrder::Version>& release,
                const InstallMediaCatalog& catalog);

// Whether a volume name is one an AmigaOS install floppy carries. The Workbench, Install, Extras,
// Storage and Update disks carry their release in the name: without one, or with one that does
// not belong to a build of `release` (ADFVersionOrder::belongsTo), the volume is not an install
// disk's.
bool namesInstallDisk(const std::string& volumeName);
bool namesInstallDisk(const std::string& volumeName, const std::optional<ADFVersionOrder::Version>& release);

} // namespace InstallDiskRecognition

} // namespace BuildKit
