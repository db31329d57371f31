/*
 * Builds the program's drawer on the host and puts it on the boot partition only when it is
 * complete. run unpacks the staged archive into a scratch folder, gathers the files in an interim
 * tree whose root stands for the volume's root, chooses one CPU build, adds the settings, then
 * copies the tree over in one call. Whatever stops it before that copy leaves the image without
 * the package. A missing or odd archive is a warning and an early return; a failed host copy
 * throws. plannedWrites uses the same archive lookup to estimate the space beforehand.
 */
#include "buildkit/steps/packages/Diz2URStep.hpp"

#include <algorithm>

#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/model/ControlCharacters.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/TextTrim.hpp"
#include "buildkit/model/Uuid.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "buildkit/packages/AminetArchiveNames.hpp"
#include "buildkit/packages/HostFileOperations.hpp"
#include "buildkit/steps/DriverDownloads.hpp"
#include "buildkit/steps/StepFiles.hpp"
#include "buildkit/steps/packages/PackageArchives.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "diskkit/formats/IconPatcher.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

namespace {

const char* const programFolder = "Programs/diz2ur";

void writeFileText(const fs::path& file, const std::string& text) {
    DiskKit::writeHostFileAtomically(file, DiskKit::Bytes(text.begin(), text.end()));
}

} // namespace

Diz2URStep::Diz2URStep() : GatedBuildStep("diz2ur", StepGates::diz2ur) {}

std::string Diz2URStep::diz2urVariant(const BuildSettings& settings) {
    switch (settings.targetPlatform) {
    case TargetPlatform::pistorm:
        return "diz2ur.020";
    case TargetPlatform::classic:
        // An accelerator or machine that is not set goes into the CPU test as empty text.
        return hasCPU68020OrBetter(settings.classicAccelerator.value_or(""),
                                   settings.classicMachine.value_or(""))
                   ? "diz2ur.020"
                   : "diz2ur.000";
    case TargetPlatform::emulator:
        return settings.emulatorProfile == EmulatorProfile::mister ? "diz2ur.000" : "diz2ur.020";
    }
    // Reached only by a value outside the named platforms, as each case above returns.
    return "diz2ur.020";
}

std::string Diz2URStep::diz2urConfigText(const std::string& host, int64_t port, const std::string& label) {
    // Host "ha.local", port 8123 and label "Hall" give three lines: host, tokenfile and label;
    // port 8124 adds a port line after the host. The text is put together unchecked, so a line
    // break in host or label would start a line of its own: the caller must rule that out first,
    // as run does.
    std::string text = "host       " + host + "\n";
    if (port != 8123)
        text += "port       " + std::to_string(port) + "\n";
    text += "tokenfile  SYS:Programs/diz2ur/ha.token\n";
    if (const std::string shown = trimmed(label, TrimSet::spaces); !shown.empty())
        text += "label      " + shown + "\n";
    return text;
}

void Diz2URStep::plannedWrites(FullBuildContext& context, BuildWrites& writes) const {
    // The same lookup as in run, so without a staged archive nothing is planned and nothing is
    // installed.
    const auto archive = stagedArchiveNamed(context, "diz2ur");
    if (!archive)
        return;
    WrittenFiles unpacked;
    unpacked.addArchive(*archive);
    writes.image.add(unpacked);
    // The largest file stands for the build that is copied as diz2ur, whichever one that turns out
    // to be. The empty case is handled apart because max_element would return the end, which must
    // not be dereferenced.
    const int64_t largest = unpacked.fileBytes.empty()
                                ? 0
                                : *std::max_element(unpacked.fileBytes.begin(), unpacked.fileBytes.end());
    writes.image.addFile(largest);
    // The unpacked files and their interim copy lie in the scratch folder at the same time, with
    // the extra program copy on top. Files of 10, 30 and 20 bytes plan 60 + 30 = 90 bytes on the
    // image and 60 + 60 + 30 = 150 in scratch.
    WrittenFiles held = unpacked;
    held.add(unpacked);
    held.addFile(largest);
    writes.addScratch(std::move(held));
    writes.smallFiles(4);
    writes.image.folders += 1;
}

void Diz2URStep::run(FullBuildContext& context) {
    const auto& settings = context.settings;
    const auto archive = stagedArchiveNamed(context, "diz2ur");
    if (!archive) {
        context.warnLeftOut(
            "diz2ur", localized("its archive is not in the staging folder"),
            localized("diz2ur requested but no diz2ur archive is staged — package not installed."));
        return;
    }
    const std::string name = archive->filename().string();
    // Its destructor clears the scratch folder on each return and throw below, so no exit needs
    // its own cleanup.
    ScratchFolder work(context, "diz2ur-");
    const fs::path extract = work / "extract";
    if (const auto error = unpackLHA(context, "diz2ur", *archive, extract)) {
        context.warnLeftOut("diz2ur", localized("its archive could not be unpacked: %@", {*error}),
                            localized("Failed to extract %@: %@ — diz2ur not installed.", {name, *error}));
        return;
    }
    const fs::path drawer = extract / "diz2ur";
    std::error_code ec;
    // With the error code given, a path that cannot be examined counts as no drawer instead of
    // throwing.
    if (!fs::is_directory(drawer, ec)) {
        context.warnLeftOut(
            "diz2ur", localized("its archive holds no diz2ur drawer"),
            localized("%@ has no diz2ur/ drawer — archive layout changed? diz2ur not installed.", {name}));
        return;
    }
    const fs::path interim = work / "interim";
    // The path below interim is the path on the volume, which lets the copy and the inventory at
    // the end work from interim alone.
    const fs::path program = interim / programFolder;
    fs::create_directories(program);
    for (const auto& item : fs::directory_iterator(drawer))
        if (!copyItemReplacing(item.path(), program / item.path().filename()))
            throw NativeBuildEngineError::buildFailed(
                localized("diz2ur: %@ could not be copied from %@", {item.path().filename().string(), name}));

    const std::string variant = diz2urVariant(settings);
    if (!fs::exists(fs::symlink_status(program / variant, ec))) {
        context.warnLeftOut("diz2ur", localized("its archive holds no %@", {variant}),
                            localized("%@ is missing %@ — diz2ur not installed.", {name, variant}));
        return;
    }
    // The chosen build is copied, not renamed: diz2ur.020 or diz2ur.000 stays in the drawer beside
    // it, which is why plannedWrites counts one program more than the archive holds.
    DiskKit::copyHostFile(program / variant, program / "diz2ur", fs::copy_options::overwrite_existing);
    if (fs::exists(program / "icons" / "diz2ur.info", ec))
        DiskKit::copyHostFile(program / "icons" / "diz2ur.info", program / "diz2ur.info",
                              fs::copy_options::overwrite_existing);
    removeHostJunkFiles(program);
    removeFiles(program, {"Install", "Install.info", "Install *", "Install *.info", "*.installer",
                          "*.installer.info"});
    // Must come after the program icon has been taken out of this folder.
    removeItemIgnoringErrors(program / "icons");

    // Both go into a text file line by line: anything that could end a line, or a port no server
    // listens on, leaves the program unconfigured.
    const std::string host = trimmed(settings.diz2urHost, TrimSet::spacesAndNewlines);
    const std::string token = trimmed(settings.diz2urToken, TrimSet::spacesAndNewlines);
    const std::string label = trimmed(settings.diz2urLabel, TrimSet::spacesAndNewlines);
    // Tested on the trimmed texts, so a line break pasted at the end of the host does no harm,
    // while one in the middle makes the settings unusable. Ports 0 and 65536 are both refused.
    const bool usable = !hasControlCharacter(host) && !hasControlCharacter(label) &&
                        settings.diz2urPort >= 1 && settings.diz2urPort <= 65535;
    // Bad values are reported only when host and token are both given; with either one missing,
    // the later branches report that instead.
    if (!host.empty() && !token.empty() && !usable) {
        // Named apart from the program, which is installed: what is missing is its configuration.
        context.warnLeftOut(
            localized("diz2ur settings"),
            localized("the host or label holds a control character, or the port is not between 1 and 65535"),
            localized("diz2ur: the host or label holds a control character, or the port is not "
                      "between 1 and 65535 — installed UNCONFIGURED (correct them in Settings → Remote "
                      "Access, or configure on the Amiga; see diz2ur.guide)."));
    } else if (!host.empty() && !token.empty()) {
        writeFileText(program / "diz2ur.cfg", diz2urConfigText(host, settings.diz2urPort, label));
        writeFileText(program / "ha.token", token + "\n");
        if (fs::exists(program / "diz2ur.info", ec)) {
            // The import reads its tool types from a host file, so the line goes through the
            // scratch folder. It names the configuration by its path on the running Amiga, not on
            // the host.
            writeFileText(work / "diz2ur-tt.txt", "CONFIG=SYS:Programs/diz2ur/diz2ur.cfg\n");
            // The icon is optional to the installation: if the import fails, the configuration
            // file is still installed and the build goes on.
            try {
                DiskKit::IconPatcher::importToolTypes((program / "diz2ur.info").string(),
                                                      (work / "diz2ur-tt.txt").string());
            } catch (const std::exception&) {
            }
        }
        // The label as entered, blanks and all, but never a line break of it in the log.
        std::string shownLabel = settings.diz2urLabel;
        // The unsigned parameter matters: bytes of UTF-8 letters, 0x80 and up, would be negative
        // as signed chars, fall below 0x20 and be erased.
        std::erase_if(shownLabel, [](unsigned char c) { return c < 0x20 || c == 0x7F; });
        context.log(localized("==> diz2ur: configured for %@ (label \"%@\")", {host, shownLabel}));
        context.log(
            localized("==> diz2ur: NOTE — this image now contains your Home Assistant access token (SYS:%@"
                      "/ha.token). The token controls your house: treat the image as personal and never "
                      "share it.",
                      {std::string(programFolder)}));
    } else if (host.empty() && token.empty()) {
        context.log(localized(
            "==> diz2ur: installed unconfigured — configure on the Amiga (see diz2ur.guide), or set "
            "host + token in Settings → Remote Access before building."));
    } else {
        context.log(
            localized("==> diz2ur: host or token missing — installed UNCONFIGURED (set both in Settings → "
                      "Remote Access, or configure on the Amiga; see diz2ur.guide)."));
    }

    context.fs().copyStagedTreeToRoot(interim, context.bootPart);
    const fs::path drawerIcon = work / "diz2ur-drawer.info";
    // The drawer's icon is made from the default drawer icon already on the image. If that is not
    // there, or cannot be retyped or written back, the drawer simply has no icon.
    if (context.fs().extractFile(context.bootPart, "Prefs/Env-Archive/Sys/def_drawer.info", drawerIcon)) {
        try {
            retypeIcon(drawerIcon, 2);
            StepFiles::writeBack(context, drawerIcon, context.bootPart, "Programs/diz2ur.info");
        } catch (const std::exception&) {
        }
    }
    // Counts and records what the interim tree holds. The drawer icon was written straight to the
    // image, so it is not among these files.
    const auto records = inventoryFiles(interim, context.bootPart);
    context.log(localized("    installed %@ at build time (%@)",
                          {localizedCount(static_cast<int64_t>(records.size()), "file"), name}));
    // PackageReceiptsDBStep later looks receipts up by this id and hashes the recorded files again
    // from the image.
    context.receipts.recordFiles("diz2ur", records);
}

FullBuildStepPtr FullBuildSteps::makeDiz2URStep() {
    return std::make_unique<Diz2URStep>();
}

} // namespace BuildKit
