#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "buildkit/engine/FullBuildStep.hpp"
#include "buildkit/packages/AminetRules.hpp"

namespace BuildKit {

class FullBuildContext;

// "aminet-packages": installs the package archives staged for the build, one after another in name
// order, each by the rows of the package list ("ListofPackagestoInstall.CSV") or by a dedicated
// installer, leaving to their own steps the archives those own and skipping what the target cannot
// use. Around that it makes sure the LhA archiver every system needs is installed, also when no
// package was chosen (downloading it from Aminet when none was staged), adds codesets.library for the
// programs that need it, makes the icons packages name borderless, and fails the build when C/lha is missing
// at the end.
class AminetPackageInstallStep : public GatedBuildStep {
public:
    AminetPackageInstallStep();
    void run(FullBuildContext& context) override;
    // Each staged archive the step installs, at most whole, and unpacked in the staging folder
    // while it is installed; LhA from the download cache when none is staged.
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override;

    // Whether the step leaves a staged archive to another step or to no one: what the target
    // cannot use, what another step owns.
    static bool skipsArchive(const std::string& name, const FullBuildContext& context);

    // The staged archives that count as the mandatory LhA (compared lower-cased).
    static const std::vector<std::string>& mandatoryLhAArchiveNames();
    // What the build's record calls the archiver every system gets, whichever archive brought it.
    static inline const std::string lhaName = "LhA";
    // The name an archive is reported by: "LhA" for the mandatory LhA archives, else its own.
    static std::string outcomeName(const std::string& archive);
    // The LhA archive downloaded from Aminet (main site, then the mirror) through the cache as an
    // optional asset; nothing when it cannot be had. Logs the archive's SHA-256 when it is used.
    static std::optional<std::filesystem::path> fetchMandatoryLhA(FullBuildContext& context);
    // The download of that archive, for the check before the build: none when the package cache
    // or the download cache already holds an LhA archive, so the build has it without a network.
    static std::optional<RequiredDownload> mandatoryLhADownload();
    // Why a system is left without C/lha, for the build's failure: the LhA archive the step took
    // (`archives`, the first one named, a link into the package cache by its target) and that it is
    // damaged, or what became of it; that none could be had when there is none.
    static std::string lhaMissingReason(const std::vector<std::filesystem::path>& archives,
                                        const FullBuildContext& context);
    // codesets.library in LIBS: for LumiFTP and LumiWeather: the AmigaOS 3 build of the release
    // archive (address: the "codesets" row of StepEndpoints). Warns and goes on when it cannot.
    static void ensureCodesetsLibrary(FullBuildContext& context);

    // The CPU text the hardware skips see for the build's target: "68060" on FAT-boot cards and BigMig;
    // the accelerator on classic machines; nothing on MiSTer or an emulator without a profile; else
    // the emulated CPU after the package upgrade rule.
    static std::string cpuLabel(const FullBuildContext& context);

    // How a staged archive is installed: a CPU build of ScummVM or mpega.library, a dedicated
    // installer, a user package unpacked whole (each from the archive unpacked once), or the package
    // rows (which gather what they pick from it in a tree of their own first).
    enum class ArchiveInstall { scummVMVariant, mpegaVariant, dedicated, wholeTree, rows };
    static ArchiveInstall installKind(const std::string& name, const FullBuildContext& context);
    // One staged archive the step decided to install: a CPU build of ScummVM or mpega.library, a
    // dedicated installer, a user package unpacked whole, or the package rows.
    static void installArchive(const std::filesystem::path& archive, const std::string& name,
                               const std::string& csv, FullBuildContext& context);
    // The rows of the archive staged from the unpacked archive into a tree laid out like the system
    // partition, the tree finished for the image; the number of items staged and the rows that
    // edit a script.
    static std::pair<int64_t, std::vector<AminetRules::InstallRow>>
    stageArchiveByRules(const std::filesystem::path& extractDir, const std::string& archive,
                        const std::string& csv, const std::filesystem::path& stageRoot);
    // The warning of an archive whose rows installed nothing, without the prefix of a warning.
    static std::string installedNothingLine(const std::string& archive);
    // The package id the receipts file an archive under: the built-in catalog's, a resolved
    // package's, else the archive name without extension, lower-cased.
    static std::string receiptID(const std::string& archive, const FullBuildContext& context);
    // A row's User-Startup edit: its overlay file (from the archive, the assets or the input files;
    // never from outside them) copied to S/ and its text added as a named block at the end of the
    // user startup script, the edit recorded in the receipts. A script that exists but cannot be
    // read is left alone with a warning. Throws only when the script cannot be written.
    static void applyStartupRow(const AminetRules::InstallRow& row, const std::filesystem::path& extractDir,
                                const std::string& packageID, FullBuildContext& context);
};

// Unpacks an application archive and copies its folder named `appName` (or the whole archive when
// it has none) to `destPath` on the boot partition, with a drawer icon beside it; the copied files
// and their digests go into the package's receipt. False when the archive cannot be unpacked;
// throws when its scratch folder cannot be made or the copy fails.
bool installAppArchive(const std::filesystem::path& archive, const std::string& appName,
                       const std::string& destPath, const std::string& packageID, FullBuildContext& context);

// Makes one icon of the boot partition borderless; an empty path, a missing icon or a name the
// volume refuses changes nothing. A disk that fails is thrown.
void patchBorderlessIcon(const std::string& amigaPath, FullBuildContext& context);

// Every regular file below `folder` whose name equals `name` ignoring case, sorted by full path;
// none when the folder cannot be read.
std::vector<std::filesystem::path> findFiles(const std::string& name, const std::filesystem::path& folder);

} // namespace BuildKit
