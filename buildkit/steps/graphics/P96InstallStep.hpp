#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "buildkit/engine/FullBuildStep.hpp"
#include "buildkit/model/BuildEnvironment.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/nativecore/NativeBuildEngine.hpp"
#include "buildkit/packages/EngineDownloadCache.hpp"

namespace BuildKit {

// "p96-install": Picasso96 on the boot partition, from the user's iComp archive or ADF, else the
// Aminet shareware archive the package preparation staged, else the shareware through the download
// cache. On PiStorm cards ("pistorm-p96" runs the same work) the version of rtg.library decides
// whether the archive's core suits VideoCore.card or the version-40 shareware core replaces it.
// Classic and BigMig builds keep the unpacked archive and copies of its generic monitors and
// settings files for the RTG card steps that follow.
class P96InstallStep : public GatedBuildStep {
public:
    P96InstallStep();
    void run(FullBuildContext& context) override;
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override {
        plannedInstall(context, writes);
    }
    std::vector<RequiredDownload> requiredDownloads(const FullBuildContext& context) const override;
    // The shareware archive when the build has no other Picasso96 to install: no iComp archive of
    // the user's, none the package preparation staged or will stage from the package cache.
    // `feature` names what needs it.
    static std::vector<RequiredDownload> sharewareWhenNoOtherSource(const BuildSettings& settings,
                                                                    const std::string& feature);

    // ---- the archive (the boot menu unpacks the user's Picasso96 with these too) ----

    // Unpacks an LHA archive, or copies an ADF floppy's tree into "_adf" of the destination and
    // unpacks the Picasso96 archive it carries (the Picasso96 drawer of the floppy itself when it
    // has one), and returns the top-level folder whose name begins with "Picasso96". Nothing on
    // any failure (what was unpacked stays); never throws. Only regular files are opened. The
    // members of an LHA archive not unpacked as it stores them go to `notUnpacked` when given, a
    // reason each.
    static std::optional<std::filesystem::path>
    extractArchive(const std::filesystem::path& archive, const std::filesystem::path& destination,
                   std::vector<std::string>* notUnpacked = nullptr);
    // What extractArchive unpacks of it: an archive's members, or a floppy's files and those of
    // the Picasso96 archive it carries.
    static WrittenFiles unpackedFiles(const std::filesystem::path& archive);
    // What the step and "pistorm-p96" write: at most the whole archive of the build's source on the
    // image (with the shareware core on a card whose archive's core is too new), held unpacked in
    // the staging folder (kept there for the card steps on classic machines).
    static void plannedInstall(const FullBuildContext& context, BuildWrites& writes);
    // The request of the Aminet shareware archive ("picasso96-shareware", cached as
    // "Picasso96-shareware.lha"); without a usable Aminet address it has no candidate address.
    static CachedEngineAssetRequest sharewareRequest();
    // The Aminet shareware archive through the engine download cache; the cache's errors are
    // thrown unchanged.
    static std::filesystem::path obtainSharewareArchive(const BuildDownloadPolicy& policy,
                                                        const BuildLog& log, std::stop_token stop = {});
    // The first sub-folder, by name in plain text order, whose name begins with "Picasso96"
    // (exact case); nothing when there is none or the folder cannot be listed.
    static std::optional<std::filesystem::path> findPicasso96Root(const std::filesystem::path& folder);
    // The tool types of a tool-type file already decoded: a plain list (lines that are empty or
    // begin with "#" or ";" once trimmed are skipped, the others kept as written) or, when the
    // first line holds ";", a table whose tool-type column ("NewValue", "NewToolType", "Value",
    // "ToolType" in any spelling of the header) or, without one, first column gives the values.
    static std::vector<std::string> readToolTypeTable(const std::string& text);

    // Major and minor version after the first occurrence of `marker` directly followed by a digit;
    // a number past 64 bits counts as the largest value.
    using Version = std::pair<int64_t, int64_t>;
    static std::optional<Version> versionNumber(std::span<const uint8_t> marker,
                                                std::span<const uint8_t> buffer);
    // The same for a text marker; nothing for an empty one.
    static std::optional<Version> libraryVersion(std::span<const uint8_t> bytes, const std::string& marker);

    // ---- the installation ----

    // Libraries, the CyberGraphX alias, monitors (VideoCore and uaegfx with the template's tool
    // types, or the classic monitors and the card steps' caches), programs, preferences editors,
    // commodity and catalogs onto the boot partition. The core root gives the libraries and the
    // VideoCore monitor, the archive root the rest; the alias is prepared in `workFolder`.
    static void installFiles(FullBuildContext& context, const std::filesystem::path& coreRoot,
                             const std::filesystem::path& archiveRoot, bool keepLegacyID,
                             const std::filesystem::path& workFolder);
    // The monitors of "devs/monitors" into Devs/Monitors (the generic ones only for cards without
    // their own driver) and, for the card steps, the monitor and settings caches in the stage.
    static void installMonitorsAndCaches(FullBuildContext& context, const std::filesystem::path& root,
                                         const std::string& partition);
    // The template's tool types, with their board line, on the VideoCore and uaegfx monitor icons.
    static void applyMonitorToolTypes(FullBuildContext& context, bool keepLegacyID);
    // Replaces the tool types of an icon of the boot partition; an icon that is not there or not
    // an icon is left alone.
    static void replaceIconToolTypes(const std::vector<std::string>& lines, const std::string& iconPath,
                                     FullBuildContext& context);

    // Where a classic build keeps its unpacked archive for the card steps, and the caches.
    static constexpr const char* classicExtractFolder = "p96-extract";
    static constexpr const char* monitorCacheFolder = "p96-monitor-cache";
    static constexpr const char* settingsCacheFolder = "p96-settings-cache";
    // The VideoCore monitor's tool types, below the assets folder.
    static constexpr const char* monitorToolTypeTemplate =
        "AmigaFiles/System/Devs/Monitors/Videocore.info.txt";
    // The generic monitor files of the archives, in the order the card steps try them.
    static const std::vector<std::string>& genericMonitorFiles();
};

} // namespace BuildKit
