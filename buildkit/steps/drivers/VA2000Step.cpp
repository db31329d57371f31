/*
 * Installs the VA2000 graphics card's driver files, a Picasso96 monitor and the RysWheel mouse
 * program with its startup block. The driver archive comes first, and all other work hangs on
 * finding the card driver in it. RysWheel has an archive of its own, taken from the staged
 * packages if it lies there and downloaded otherwise. The write estimate and the check for missing
 * inputs look for the staged copy in the same way, so they have to change together with the
 * install.
 */
#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/packages/EngineDownloadCache.hpp"
#include "buildkit/steps/DriverDownloads.hpp"
#include "buildkit/steps/StepFiles.hpp"
#include "buildkit/steps/drivers/CardArchive.hpp"
#include "buildkit/steps/drivers/RTGCardMonitor.hpp"
#include "buildkit/steps/drivers/UserStartupOverlay.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

namespace {

const char* const driversKey = "va2000-drivers";
const char* const wheelKey = "ryswheel";
// Used both as the file name looked for in the staging folder and as the download's name, so a
// staged copy must match it exactly, version included.
const char* const wheelArchive = "RysWheel_Installer_v0.14.2.lha";

// "va2000-rtg": the MNT VA2000's card driver (or its older name, mntgfx.card), settings and
// va2000cx from the maker's archive, a generic Picasso96 monitor under the card's name, and the
// mouse-wheel program of the Rys MKII adapter with the block of S:User-Startup that starts it.
class VA2000Step : public GatedBuildStep {
public:
    VA2000Step() : GatedBuildStep("va2000-rtg", StepGates::va2000) {}

    // The card driver, its settings and tool from the driver archive, RysWheel from its own, the
    // monitor with its icon and the User-Startup block.
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override {
        // These names repeat the ones install searches for; a file added there needs its name here
        // too, or the estimate misses it.
        plannedCachedArchive("va2000-drivers.lha", writes,
                             filesNamed({"va2000.card", "mntgfx.card", "picasso96settings.64",
                                         "picasso96settings", "va2000cx"}));
        // The staged archive goes before the cached one, the order installRysWheel follows too.
        if (const auto wheel = stagedWheel(context))
            plannedArchive(*wheel, writes, filesNamed({"ryswheel"}));
        else
            plannedCachedArchive(wheelArchive, writes, filesNamed({"ryswheel"}));
        writes.smallFiles(3);
    }

    void run(FullBuildContext& context) override {
        withCardArchive(context, "VA2000", driversKey, "va2000-drivers.lha", "va2000-extract",
                        "Failed to extract VA2000 driver package",
                        [&](const fs::path& unpacked) { install(context, unpacked); });
    }

    std::vector<MissingInput> missingInputs(const FullBuildContext& context) const override {
        std::vector<MissingInput> missing;
        // The driver entry keeps the severity missingEndpoint gives it, while the wheel's is
        // lowered to a warning, because the card can be set up without the mouse program.
        if (auto drivers = missingEndpoint(context, driversKey, "va2000-drivers.lha"))
            missing.push_back(*drivers);
        // With a staged archive no address is needed, so nothing is reported as missing.
        if (!stagedWheel(context))
            if (auto wheel = missingEndpoint(context, wheelKey, wheelArchive)) {
                wheel->warnOnly = true;
                wheel->leftOut = "RysWheel";
                missing.push_back(*wheel);
            }
        return missing;
    }

private:
    static void install(FullBuildContext& context, const fs::path& unpacked) {
        // Either name is accepted, and the file is installed as VA2000.card in both cases.
        const auto card = findFile(unpacked, std::vector<std::string>{"va2000.card", "mntgfx.card"});
        if (!card) {
            context.warnLeftOut("VA2000", localized("its driver package holds no %@", {"VA2000.card"}),
                                localized("VA2000.card / mntgfx.card not found in driver package"));
            // Without the card driver nothing further is written: no settings, monitor, tool,
            // RysWheel or startup block.
            return;
        }
        StepFiles::writeBack(context, *card, context.bootPart, "Libs/Picasso96/VA2000.card");
        context.log(localized("==> VA2000: installed Libs/Picasso96/VA2000.card (from %@)",
                              {card->filename().string()}));
        // Settings and the va2000cx tool are optional; when absent they are skipped without a
        // warning.
        if (const auto settings =
                findFile(unpacked, std::vector<std::string>{"picasso96settings.64", "picasso96settings"})) {
            StepFiles::writeBack(context, *settings, context.bootPart, "Devs/Picasso96Settings");
            context.log(localized("==> VA2000: installed Devs/Picasso96Settings"));
        }
        installP96Monitor("VA2000", context);
        if (const auto tool = findFile(unpacked, "va2000cx")) {
            StepFiles::writeBack(context, *tool, context.bootPart, "Programs/va2000cx");
            context.log(localized("==> VA2000: installed Programs/va2000cx"));
        }
        installRysWheel(context);
        injectRysUserStartup(context);
    }

    // Gives no path when no staging folder is set, or when the archive in it is missing or no
    // regular file. Callers read an empty result as "use the download".
    static std::optional<fs::path> stagedWheel(const FullBuildContext& context) {
        if (!context.settings.packagesStagingDirPath)
            return std::nullopt;
        const fs::path staged = fs::path(*context.settings.packagesStagingDirPath) / wheelArchive;
        std::error_code ec;
        if (!fs::is_regular_file(staged, ec))
            return std::nullopt;
        return staged;
    }

    static void installRysWheel(FullBuildContext& context) {
        std::optional<fs::path> archive = stagedWheel(context);
        if (archive) {
            context.log(localized("==> VA2000: RysWheel found in staged packages"));
        } else {
            try {
                archive = obtainEndpointDownload(wheelKey, wheelArchive, context);
            } catch (const EngineDownloadError&) {
            }
        }
        if (!archive) {
            context.warnLeftOut("RysWheel",
                                EngineDownloadCache::unavailableReason(context.settings.downloadPolicy),
                                localized("VA2000: RysWheel unavailable; C:RysWheel not installed"));
            return;
        }
        const ExtractionFolder folder(context, "ryswheel-extract");
        if (!folder.unpackLha(*archive, "RysWheel")) {
            context.outcome.leftOut("RysWheel", localized("%@ could not be unpacked", {wheelArchive}));
            return;
        }
        // The program's spelling in the archive does not matter for the target, which is written
        // as C/RysWheel.
        const auto wheel = findFile(folder.path(), "ryswheel");
        if (!wheel) {
            context.warnLeftOut("RysWheel", localized("%@ holds no RysWheel program", {wheelArchive}),
                                localized("VA2000: RysWheel binary not found in installer package"));
            return;
        }
        // A failed write is not caught here and leaves the step as an exception, unlike the
        // failures above, which only leave RysWheel out.
        StepFiles::writeBack(context, *wheel, context.bootPart, "C/RysWheel");
        context.log(localized("==> VA2000: installed C/RysWheel"));
    }

    static void injectRysUserStartup(FullBuildContext& context) {
        switch (appendUserStartupOverlay(context, "System/S/User-Startup_RysMKII", "RysMKII", "VA2000")) {
        case UserStartupOverlay::appended:
            context.log(localized("==> VA2000: injected RysMKII User-Startup overlay"));
            break;
        case UserStartupOverlay::assetMissing:
            context.warnLeftOut("RysWheel",
                                localized("the User-Startup block that starts it is not among the assets"),
                                localized("VA2000: User-Startup_RysMKII asset missing"));
            break;
        // appendUserStartupOverlay has already warned and recorded this case under the label
        // "VA2000", so a second message here would repeat it. A missing asset is only returned,
        // which is why the case above does its own reporting.
        case UserStartupOverlay::scriptUnreadable:
            break;
        }
    }
};

} // namespace

FullBuildStepPtr FullBuildSteps::makeVA2000Step() {
    return std::make_unique<VA2000Step>();
}

} // namespace BuildKit
