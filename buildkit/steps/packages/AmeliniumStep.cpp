/*
 * Installs one browser build out of a staged archive that may hold several. The CPU choice names
 * the file to take; the run unpacks into a scratch folder, gathers programs, extras and tool icons
 * in a tree shaped like the image root, and copies that tree over in one go. The drawer icon lies
 * beside the program folder and is written separately afterwards. A missing archive or build is
 * reported and ends the step, while trouble with icons leaves the programs installed.
 */
#include "buildkit/steps/packages/AmeliniumStep.hpp"

#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/Uuid.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "buildkit/packages/AminetArchiveNames.hpp"
#include "buildkit/packages/HostFileOperations.hpp"
#include "buildkit/steps/DriverDownloads.hpp"
#include "buildkit/steps/StepFiles.hpp"
#include "buildkit/steps/emu68/EmulatorCPURule.hpp"
#include "buildkit/steps/packages/PackageArchives.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "diskkit/formats/IconPatcher.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

namespace {

const char* const programFolder = "Programs/Amelinium";

// A copy into the tree that goes to the image: a failure ends the build.
void copyInto(const fs::path& source, const fs::path& destination) {
    DiskKit::copyHostFile(source, destination, fs::copy_options::overwrite_existing);
}

// Looks at the entry itself and does not follow a link, so a link whose target is gone still
// counts as present. A path that cannot be examined counts as absent.
bool present(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

} // namespace

AmeliniumStep::AmeliniumStep() : GatedBuildStep("amelinium", StepGates::amelinium) {}

// The result is both the file name looked up in the archive and the name shown in the log, so it
// must match the archive's spelling. A PiStorm target gets "Amelinium_040_JS" whatever else is
// set, and a classic target is judged by its accelerator and machine together.
std::string AmeliniumStep::variant(const FullBuildContext& context) {
    const auto& settings = context.settings;
    switch (settings.targetPlatform) {
    case TargetPlatform::pistorm:
        return "Amelinium_040_JS";
    case TargetPlatform::classic:
        return hasCPU68020OrBetter(settings.classicAccelerator.value_or(""),
                                   settings.classicMachine.value_or(""))
                   ? "Amelinium_020_JS"
                   : "Amelinium";
    case TargetPlatform::emulator:
        // Only the emulator target leaves the switch; the two others have returned their build by
        // now.
        break;
    }
    // Tested before the CPU switch because that switch never yields the plain build: its default
    // would give this profile "Amelinium_020_JS".
    if (settings.emulatorProfile == EmulatorProfile::mister)
        return "Amelinium";
    switch (effectiveEmulatorCPU(context)) {
    case EmulatorCPU::mc68040:
        return "Amelinium_040_JS";
    case EmulatorCPU::mc68060:
        return "Amelinium_060_JS";
    // Every CPU other than the 68040 and 68060 ends up here.
    default:
        return "Amelinium_020_JS";
    }
}

bool AmeliniumStep::extractFirstExisting(FullBuildContext& context, const std::vector<std::string>& paths,
                                         const fs::path& host) {
    // The order of the list is the order of preference. A path that yields no file is passed over
    // silently, and the caller learns only whether some path worked.
    for (const auto& path : paths)
        if (context.fs().extractFile(context.bootPart, path, host))
            return true;
    return false;
}

// Follows run from the archive's list of contents, without unpacking. Names are compared in lower
// case on both sides, so the names given here must be written in lower case.
void AmeliniumStep::plannedWrites(FullBuildContext& context, BuildWrites& writes) const {
    const auto archive = stagedArchiveNamed(context, "amelinium");
    if (!archive)
        return;
    const auto taken = filesNamed({lowercasedText(variant(context)), "emalinium", "amelinium.readme",
                                   "jsdemo.html", "libavc-license.txt", "mbedtls-license.txt"});
    // The copies gathered for the image lie beside the unpacked archive.
    WrittenFiles held;
    held.addArchive(*archive);
    // A file that is taken counts twice, once for the image and once for the gathered copy in the
    // scratch folder, because both exist on their own during the run.
    for (const auto& file : archiveFiles(*archive))
        if (taken(lowercasedText(file.path))) {
            writes.image.addFile(file.bytes);
            held.addFile(file.bytes);
        }
    writes.addScratch(std::move(held));
    // The three are the icon of the browser, the icon of the mail client and the drawer icon; the
    // folder counted next is the program drawer.
    writes.smallFiles(3);
    writes.image.folders += 1;
}

void AmeliniumStep::run(FullBuildContext& context) {
    const auto archive = stagedArchiveNamed(context, "amelinium");
    if (!archive) {
        context.warnLeftOut(
            "amelinium", localized("its archive is not in the staging folder"),
            localized("Amelinium requested but no Amelinium archive is staged — not installed."));
        return;
    }
    const std::string name = archive->filename().string();
    ScratchFolder work(context, "amelinium-");
    const fs::path extract = work / "extract";
    if (const auto error = unpackLHA(context, "amelinium", *archive, extract)) {
        context.warnLeftOut("amelinium", localized("its archive could not be unpacked: %@", {*error}),
                            localized("Failed to extract %@: %@ — Amelinium not installed.", {name, *error}));
        return;
    }
    const std::string chosen = variant(context);
    // Checked before anything is gathered, so an archive without the wanted build leaves the image
    // untouched.
    if (!present(extract / chosen)) {
        context.warnLeftOut(
            "amelinium", localized("its archive holds no %@", {chosen}),
            localized("%@ has no %@ — archive layout changed? Amelinium not installed.", {name, chosen}));
        return;
    }
    // The tree repeats the path from the image root: interim/Programs/Amelinium becomes
    // SYS:Programs/Amelinium. Whatever should reach the image with it must be in place before
    // copyStagedTreeToRoot is called.
    const fs::path interim = work / "interim";
    const fs::path program = interim / programFolder;
    fs::create_directories(program);
    // The program drops its CPU suffix here: "Amelinium_060_JS" is installed as plain "Amelinium",
    // so its icon and path are the same for all builds.
    copyInto(extract / chosen, program / "Amelinium");
    std::vector<std::string> programs{"Amelinium"};
    // The mail client is taken only beside the suffixed builds; the plain one goes in alone even
    // if the archive holds an Emalinium file.
    if (chosen != "Amelinium" && present(extract / "Emalinium")) {
        copyInto(extract / "Emalinium", program / "Emalinium");
        programs.push_back("Emalinium");
    }
    for (const char* extra : {"Amelinium.readme", "jsdemo.html", "libavc-LICENSE.txt", "mbedtls-LICENSE.txt"})
        if (present(extract / extra))
            copyInto(extract / extra, program / extra);

    const fs::path donor = work / "def_tool.info";
    const fs::path toolTemplate = context.assetsRoot / "IconTemplates" / "Amelinium.info";
    const bool haveDonor = extractFirstExisting(
        context, {"Prefs/Env-Archive/Sys/def_tool.info", "Tools/Calculator.info"}, donor);
    const bool haveTemplate = present(toolTemplate);
    if (!haveDonor && !haveTemplate) {
        // The programs are there and start from the Shell.
        context.warnInfo(localized("Amelinium: no icon template and no ENVARC def_tool.info — installed "
                                   "without icons."));
    } else {
        for (const auto& one : programs) {
            const fs::path icon = program / (one + ".info");
            // The template belongs to the browser alone. With a template but no donor, the browser
            // gets its icon and Emalinium is skipped by the continue below; with a donor but no
            // template, both use the donor.
            if (one == "Amelinium" && haveTemplate) {
                copyInto(toolTemplate, icon);
                try {
                    DiskKit::IconPatcher::setDefaultTool(icon.string(), std::nullopt);
                } catch (const std::exception&) {
                }
            } else if (haveDonor) {
                copyInto(donor, icon);
            } else {
                continue;
            }
            // Type 3 is a Workbench tool, needed because a donor may be of another type, and the
            // stack is set to 262144 bytes, which is 256 * 1024. Both share one try: if the type
            // cannot be changed, the stack is not touched, and the icon stays as copied.
            try {
                retypeIcon(icon, 3);
                DiskKit::IconPatcher::patchStack(icon.string(), 262144);
            } catch (const std::exception&) {
            }
        }
    }
    context.fs().copyStagedTreeToRoot(interim, context.bootPart);

    const fs::path drawer = work / "amelinium-drawer.info";
    // The two spellings of the default drawer icon come first, then the icons of common system
    // drawers as stand-bys. One of them is copied to the scratch folder and changed there, so the
    // donor on the image stays as it is.
    if (extractFirstExisting(context,
                             {"Prefs/Env-Archive/Sys/def_drawer.info",
                              "Prefs/Env-Archive/Sys/Def_Drawer.info", "Tools.info", "System.info",
                              "Prefs.info"},
                             drawer)) {
        try {
            // Type 2 is a Workbench drawer. A failure here does not prevent the write below, which
            // then uses the icon as extracted.
            retypeIcon(drawer, 2);
        } catch (const std::exception&) {
        }
        try {
            StepFiles::writeBack(context, drawer, context.bootPart, "Programs/Amelinium.info");
        } catch (const std::exception&) {
        }
    } else {
        context.warnInfo(
            localized("Amelinium: no donor for the drawer icon — the drawer is invisible on Workbench."));
    }

    // The list is made from the gathered tree and not from the image, so it has to be taken while
    // the scratch folder still exists.
    const auto records = inventoryFiles(interim, context.bootPart);
    const std::string mail = programs.size() > 1 ? localized(" (+ Emalinium mail client)") : "";
    context.log(localized("==> Amelinium: installed %@ as SYS:%@/Amelinium%@ — %@",
                          {chosen, std::string(programFolder), mail,
                           localizedCount(static_cast<int64_t>(records.size()), "file")}));
    context.receipts.recordFiles("amelinium", records);
}

FullBuildStepPtr FullBuildSteps::makeAmeliniumStep() {
    return std::make_unique<AmeliniumStep>();
}

} // namespace BuildKit
