/*
 * Copies the mouse wheel programs from a floppy image onto the boot partition and has them started
 * at boot. run finds the floppy locally or through the cache, unpacks it whole into a scratch
 * folder, and picks the programs out of that folder. WheelDriver and FreeWheel are both required
 * before anything is written to the image, and the startup hook follows only after the programs
 * and the start script. plannedWrites and missingInputs search the same local places as run,
 * without downloading.
 */
#include "buildkit/steps/network/MiSTerWheelStep.hpp"

#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/Uuid.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/steps/DriverDownloads.hpp"
#include "buildkit/steps/StepFiles.hpp"
#include "buildkit/steps/network/MiSTerExtras.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

namespace {

const char* const wheelEndpointKey = "mister-wheel";
// Serves both as the file name looked for locally and as the key of the cached copy, so renaming
// it also loses sight of copies already in the cache.
const char* const adfName = "WheelDriverAkiko.adf";

const std::string wheelStartupBody = "IF EXISTS SYS:S/StartMiSTerWheel\n"
                                     "  Run >NIL: Execute SYS:S/StartMiSTerWheel\n"
                                     "ENDIF\n";

// True for whatever lies at the path, even a link whose target is gone. run sorts out later
// whether it is a file that can be opened.
bool somethingAt(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

} // namespace

MiSTerWheelStep::MiSTerWheelStep() : GatedBuildStep("mister-wheel", StepGates::misterWheel) {}

const std::string& MiSTerWheelStep::startScript() {
    // Run detaches each program, so neither holds up the script or the other. The driver is
    // started first and gets a second's head start before FreeWheel. Each is tested for on its
    // own, so removing one still lets the other start.
    static const std::string script = "; Orvane: start MiSTer mouse wheel support\n"
                                      "FailAt 30\n"
                                      "IF EXISTS C:WheelDriver\n"
                                      "  Run >NIL: C:WheelDriver\n"
                                      "ENDIF\n"
                                      "Wait 1\n"
                                      "IF EXISTS C:FreeWheel\n"
                                      "  Run >NIL: C:FreeWheel\n"
                                      "ENDIF\n";
    return script;
}

// The ADF folder ranks before the assets, so the user's floppy wins. The second spelling of the
// suffix is there for hosts that tell upper from lower case, and is tried in the ADF folder only.
std::optional<fs::path> MiSTerWheelStep::localWheelADF(const FullBuildContext& context) {
    std::vector<fs::path> candidates;
    if (context.effectiveADFDir) {
        candidates.push_back(*context.effectiveADFDir / adfName);
        candidates.push_back(*context.effectiveADFDir / "WheelDriverAkiko.ADF");
    }
    candidates.push_back(context.assetsRoot / "AmigaFiles/LocalAmigaPackages" / adfName);
    candidates.push_back(context.assetsRoot / "LocalAmigaPackages" / adfName);
    for (const auto& candidate : candidates)
        if (somethingAt(candidate))
            return candidate;
    return std::nullopt;
}

std::optional<fs::path> MiSTerWheelStep::locateWheelADF(FullBuildContext& context) {
    if (auto local = localWheelADF(context))
        return local;
    context.log(localized("==> MiSTer wheel: downloading WheelDriverAkiko.adf"));
    return MiSTerExtras::fetchOptional(context, wheelEndpointKey, adfName);
}

void MiSTerWheelStep::plannedWrites(FullBuildContext& context, BuildWrites& writes) const {
    auto adf = localWheelADF(context);
    // Only a copy already in the cache is considered. With neither a local nor a cached floppy,
    // the estimate covers just the small files.
    if (!adf)
        adf = cachedDownload(adfName);
    if (adf) {
        // run unpacks the whole floppy, so the scratch space is reckoned from all of it, while the
        // image is charged for the three named programs alone. Paths are lowered in case first,
        // since the names to match are given in small letters.
        WrittenFiles unpacked;
        unpacked.addFloppy(*adf);
        writes.addScratch(std::move(unpacked));
        for (const auto& file : floppyFiles(*adf))
            if (filesNamed({"wheeldriver", "freewheel", "setakiko"})(lowercasedText(file.path)))
                writes.image.addFile(file.bytes);
    }
    // The start script and the edited startup sequence.
    writes.smallFiles(2);
}

void MiSTerWheelStep::run(FullBuildContext& context) {
    const auto adf = locateWheelADF(context);
    if (!adf) {
        context.warnLeftOut(localized("MiSTer mouse wheel"),
                            localized("WheelDriverAkiko.adf could not be had"),
                            localized("MiSTer wheel: WheelDriverAkiko.adf unavailable"));
        return;
    }
    const fs::path folder = context.stageDir / ("mister-wheel-" + Uuid::random().text());
    struct Cleanup {
        fs::path folder;
        ~Cleanup() { removeItemIgnoringErrors(folder); }
    } cleanup{folder};
    std::error_code ec;
    // An error is not reported here; if the folder stays unusable, the test for the two programs
    // below ends the step with a warning.
    fs::create_directories(folder, ec);
    std::shared_ptr<DiskKit::FFSFileSystem> floppy;
    try {
        std::error_code typeError;
        // Only a file is opened: a folder or a pipe at the path is no floppy.
        if (fs::is_regular_file(*adf, typeError))
            floppy = DiskKit::FFSFileSystem::openADF(*adf, true);
    } catch (const std::exception&) {
    }
    // Empty both when the path is no regular file and when opening it threw, so the two cases
    // share one warning.
    if (!floppy) {
        context.warnLeftOut(localized("MiSTer mouse wheel"),
                            localized("WheelDriverAkiko.adf could not be read"),
                            localized("MiSTer wheel: cannot read WheelDriverAkiko.adf"));
        return;
    }
    try {
        floppy->extractToHost("", folder);
    } catch (const std::exception&) {
        // What did arrive decides below.
    }
    // Let go as soon as the files are copied out; from here on only the scratch folder is used.
    floppy.reset();
    const auto driver = findFile(folder, "wheeldriver");
    const auto freeWheel = findFile(folder, "freewheel");
    // A partial extraction is good enough if these two arrived. The test stands before the first
    // write, so the image never gets one without the other from a floppy that lacks it.
    if (!driver || !freeWheel) {
        context.warnLeftOut(localized("MiSTer mouse wheel"),
                            localized("WheelDriverAkiko.adf holds no WheelDriver or no FreeWheel"),
                            localized("MiSTer wheel: WheelDriver or FreeWheel missing in ADF"));
        return;
    }
    StepFiles::writeBack(context, *driver, context.bootPart, "C/WheelDriver");
    StepFiles::writeBack(context, *freeWheel, context.bootPart, "C/FreeWheel");
    // SetAkiko is optional: neither the start script nor the startup block calls it, so its
    // absence passes without a warning.
    if (const auto setAkiko = findFile(folder, "setakiko"))
        StepFiles::writeBack(context, *setAkiko, context.bootPart, "C/SetAkiko");
    context.fs().writeScript(startScript(), context.bootPart, "S/StartMiSTerWheel");
    MiSTerExtras::hookIntoStartupSequence(context, "MiSTerWheel", wheelStartupBody);
    context.log(localized("==> MiSTer wheel: installed WheelDriver + FreeWheel startup support"));
}

std::vector<MissingInput> MiSTerWheelStep::missingInputs(const FullBuildContext& context) const {
    // Only a build that asks for the wheel is told it will go without.
    if (!shouldRun(context))
        return {};
    return MiSTerExtras::warnWhenUnobtainable(context, wheelEndpointKey, adfName,
                                              localWheelADF(context).has_value(),
                                              localized("MiSTer mouse wheel"));
}

FullBuildStepPtr FullBuildSteps::makeMiSTerWheelStep() {
    return std::make_unique<MiSTerWheelStep>();
}

} // namespace BuildKit
