/*
 * Puts a CompactFlash driver on the boot partition: it stops if the device is already there, finds
 * the archive locally or by download, unpacks it to a scratch folder and copies out what it needs.
 * The device decides whether the item counts as installed; the mount entry and the icon are extras
 * that may fail without ending the step. plannedWrites looks for the local archive in the same
 * places and order as localOrDownloaded, so the two have to change together.
 */
#include "buildkit/emu68/Emu68Endpoints.hpp"
#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/Uuid.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/packages/EngineDownloadCache.hpp"
#include "buildkit/steps/DriverDownloads.hpp"
#include "buildkit/steps/StepFiles.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

namespace {

// The link itself is looked at, not its target, so a symbolic link to an archive does not count.
// With the error code a missing path gives false instead of an exception.
bool isLocalCopy(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

// "cfcard-device": compactflash.device with its CF0 mount entry (fat95, mounted at boot) and icon
// for the PCMCIA slot of an A600 or A1200 and for PiStorm systems, from CFD133.lha in the assets
// or on Aminet. The driver is a convenience: an archive that cannot be had or read is a warning.
class CFCardDeviceStep : public GatedBuildStep {
    // As the user knows it: the archive it comes in.
    static inline const std::string outcomeName = "CFD133";

public:
    CFCardDeviceStep() : GatedBuildStep("cfcard-device", StepGates::cfCardDevice) {}

    // The device, its mount entry and icon from the archive.
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override {
        // These are the names run looks for in the unpacked folder, so a file added there belongs
        // here too. The last two are alternatives: run copies at most one icon.
        const auto taken = filesNamed({"compactflash.device", "cf0", "cf0.info", "def_cf0.info"});
        const fs::path local = context.assetsRoot / "AmigaFiles" / "LocalAmigaPackages";
        // Both spellings are tried because the host's file system may tell upper from lower case;
        // the first that exists is used.
        for (const char* name : {"CFD133.lha", "cfd133.lha"})
            if (isLocalCopy(local / name)) {
                plannedArchive(local / name, writes, taken);
                return;
            }
        plannedCachedArchive("CFD133.lha", writes, taken);
        writes.image.folders += 1;
    }

    void run(FullBuildContext& context) override {
        // The build adds it of itself; the system starts from its own disk without it.
        context.outcome.addedByBuild(outcomeName);
        auto& fsys = context.fs();
        const fs::path check = context.stageDir / "cfcard-check";
        // Extracting the file is the test for its presence, and the copy is thrown away at once. A
        // driver already there is kept, and its mount entry and icon are then not looked at
        // either.
        if (fsys.extractFile(context.bootPart, "Devs/compactflash.device", check)) {
            EngineFS::removeHostItem(check);
            context.log(localized("==> cfcard: compactflash.device already present"));
            return;
        }
        const auto archive = localOrDownloaded(context);
        if (!archive) {
            context.warnLeftOut(outcomeName,
                                EngineDownloadCache::unavailableReason(context.settings.downloadPolicy),
                                localized("CFD133 not available — skipping cfcard.device"));
            return;
        }
        // The random part of the name keeps this folder apart from one left by another run. The
        // object has to live to the end of the method, as the files found below lie inside its
        // folder.
        const ExtractionFolder extraction(context, "cfd133-extract-" + Uuid::random().text());
        const fs::path& folder = extraction.path();
        if (!extraction.unpackLha(*archive, outcomeName)) {
            context.warnLeftOut(outcomeName, localized("its archive could not be unpacked"),
                                localized("CFD133 extract failed — skipping cfcard.device"));
            return;
        }
        const auto device = findFile(folder, "compactflash.device");
        if (!device) {
            context.warnLeftOut(outcomeName, localized("its archive holds no %@", {"compactflash.device"}),
                                localized("compactflash.device not found in CFD133 — skipping"));
            return;
        }
        // Unlike the copies further down, a failure here is not caught: it leaves run as an
        // exception, so the item is not recorded as installed without its device.
        StepFiles::writeBack(context, *device, context.bootPart, "Devs/compactflash.device");
        context.log(
            localized("==> cfcard: installed Devs/compactflash.device (A600/A1200 PCMCIA CompactFlash)"));
        // Recorded before the extras are tried, so a missing mount entry or icon does not change
        // the outcome.
        context.outcome.installed(outcomeName);

        fsys.makeDirectory(context.bootPart, "Devs/DOSDrivers");
        if (const auto mount = findFile(folder, "cf0")) {
            if (copyQuietly(context, *mount, "Devs/DOSDrivers/CF0"))
                context.log(
                    localized("==> cfcard: installed Devs/DOSDrivers/CF0 (auto-mounts at boot, fat95)"));
        }
        // Stored as CF0.info whatever it was called in the archive, since Workbench finds an icon
        // by the file's name plus ".info".
        if (const auto icon = findFile(folder, std::vector<std::string>{"cf0.info", "def_cf0.info"}))
            copyQuietly(context, *icon, "Devs/DOSDrivers/CF0.info");
    }

private:
    // Turns a failed copy into false so that an extra cannot stop the build. For the mount entry
    // the result decides about the log line; for the icon it is ignored.
    static bool copyQuietly(FullBuildContext& context, const fs::path& host, const std::string& path) {
        try {
            StepFiles::writeBack(context, host, context.bootPart, path);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    static std::optional<fs::path> localOrDownloaded(FullBuildContext& context) {
        const fs::path local = context.assetsRoot / "AmigaFiles" / "LocalAmigaPackages";
        for (const char* name : {"CFD133.lha", "cfd133.lha"})
            if (isLocalCopy(local / name))
                return local / name;
        context.log(localized("==> cfcard: downloading CFD133.lha (compactflash.device) from Aminet"));
        return obtainOptionalAminetArchive("cfd133", "CFD133.lha", "/driver/media/CFD133.lha", context);
    }
};

} // namespace

FullBuildStepPtr FullBuildSteps::makeCFCardDeviceStep() {
    return std::make_unique<CFCardDeviceStep>();
}

} // namespace BuildKit
