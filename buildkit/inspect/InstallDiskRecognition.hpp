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

// What a disk is to its release. The plan unpacks by it, lets only the Update and the machine's
// Modules disks replace files, and takes the system's version from the Workbench disk.
enum class Role {
    workbench,
    install,
    // Extras, Storage, Classes, Fonts, DiskDoctor and any disk named by none of the words below.
    releaseDisk,
    modules,
    // Update, hotfix and patch disks.
    update,
    locale,
    fourColorIcons,
    glowIcons,
};

// The role a disk's name gives it: its first word of locale, 4ColorIcons, GlowIcons, update,
// hotfix or patch, install, extras, storage, classes, modules, workbench, found anywhere in the
// name and taken in that order ("Locale-Update" is a locale disk, "Workbench_Install" an Install
// disk).
Role role(const std::string& name);

// Where the disks of a role unpack: 0 the base disks, 1 the patches, 2 the locale disks, 3 and 4
// the four-colour and glow icon sets. The classic target unpacks the whole release as its base and
// only the Update disks as patches, which it applies last; the other targets apply every disk of
// the release after the Workbench disk.
int unpackGroup(Role role, bool classicOrder);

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
    // By the file name; by the volume name when only that names a role of the release's (the
    // Workbench disk kept as "Disk1.adf"; such a disk, unless the catalogue knows it, is known by
    // its label's word alone).
    Role role = Role::releaseDisk;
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
