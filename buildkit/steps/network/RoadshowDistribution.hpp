#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace BuildKit {

class FullBuildContext;
struct BuildWrites;

// The Roadshow TCP/IP stack as its maker ships it: an LHA archive the user supplies (the demo or
// the full edition), which may nest the stack's own archives (the edition, an update, a compact
// variant), with the stack in a folder "Workbench" laid out like the system partition. What the
// Roadshow step and the MiSTer network step both do with it; each keeps its own messages.
namespace RoadshowDistribution {

// The folders of the Workbench folder copied to the folders of the same name, in this order.
inline constexpr const char* systemFolders[] = {"C", "Libs", "Devs", "Locale", "Storage"};
// The network drivers the distribution builds per CPU, installed one by one, in this order.
inline constexpr const char* cpuDrivers[] = {"ppp-ethernet.device", "ppp-serial.device"};

// The archive to install: the user's path when something exists there (nothing else is checked),
// else the first ".lha" in name order, in the package staging folder, then the assets'
// "AmigaFiles/LocalAmigaPackages" and "AmigaFiles/Packages/Roadshow", that `isDemo` accepts (when
// the variant is "demo"), else the first whose lower-cased name begins "roadshow".
std::optional<std::filesystem::path>
locateArchive(const FullBuildContext& context, const std::string& variant,
              const std::function<bool(const std::string& lowerName)>& isDemo);

// The ".lha" files directly in a folder (hidden ones included, extension in any case), sorted by
// file name; none when the folder cannot be listed.
std::vector<std::filesystem::path> lhaArchivesIn(const std::filesystem::path& folder);

// The edition among nested archives (sorted by name, not empty): for the variant "demo" the first
// whose lower-cased name holds "demo"; otherwise, or when none does, the first holding "roadshow"
// and none of "update", "compact" and "demo"; else the first.
std::filesystem::path chooseMainArchive(const std::vector<std::filesystem::path>& nested,
                                        const std::string& variant);

// An unpacked distribution: the folder the archive went into and the root of the stack (the
// folder of the main nested archive, or the same folder when nothing is nested or the nested
// archive does not unpack). Both scratch folders go when it does.
struct Unpacked {
    Unpacked() = default;
    Unpacked(const Unpacked&) = delete;
    Unpacked& operator=(const Unpacked&) = delete;
    Unpacked(Unpacked&& other) noexcept;
    ~Unpacked();

    std::filesystem::path folder;
    std::filesystem::path root;
};
// Unpacks the archive into "<prefix><UUID>" in the staging folder, and a nested main archive into
// "roadshow-main-<UUID>". Nothing, with the folder removed, when the archive does not unpack
// (a folder or special file at the path, no LHA archive, names that would leave the folder).
std::optional<Unpacked> unpack(const std::filesystem::path& archive, const std::string& variant,
                               const std::string& prefix, const FullBuildContext& context);

// What unpack and the copies from the stack write, for plannedWrites: both unpacked trees held
// in the staging folder, and on the image at most the whole stack, with the CPU build's library
// and drivers once more.
void plannedInstall(const std::filesystem::path& archive, const std::string& variant, BuildWrites& writes);

// The Workbench folder's system folders onto the partition's folders of the same names; a folder
// that cannot be copied is passed over.
void copySystemFolders(const std::filesystem::path& workbench, FullBuildContext& context);

// Every regular file below the distribution's S folder onto "S/" + its relative path, except host
// junk and files named "User-Startup" or "Network-Startup" at any depth: the build writes those
// itself. A file that cannot be copied is passed over.
void copyStartupScripts(const std::filesystem::path& scripts, FullBuildContext& context);

// The CPU-specific files of a Workbench folder: bsdsocket.library from "Libs/020" when `cpu020`
// and the archive has it there (`library020`), else from "Libs"; the folder of the PPP drivers,
// "Devs/Networks" or, with `cpu020`, its "020" subfolder when there.
struct CPUBuild {
    std::optional<std::filesystem::path> library;
    bool library020 = false;
    std::optional<std::filesystem::path> drivers;
};
CPUBuild cpuBuild(const std::filesystem::path& workbench, bool cpu020);

// Copies a file onto the boot partition (its drawer made first); nothing when it landed, else why not.
std::optional<std::string> install(const std::filesystem::path& host, const std::string& amigaPath,
                                   FullBuildContext& context);
// The same, with a warning naming the file and the reason when it did not land, and `item` (what
// the user chose it for) left out for it; true when it did, so that the caller says "installed"
// only then.
bool installOrWarn(const std::filesystem::path& host, const std::string& amigaPath, FullBuildContext& context,
                   const std::string& item);

} // namespace RoadshowDistribution

} // namespace BuildKit
