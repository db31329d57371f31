/*
 * Copies the staged system to the root of the boot partition, then sets its Workbench preferences.
 * Each preferences edit follows one path: extract the file from the image into the stage folder,
 * change the host copy, and put it back through writeBack. The edits therefore need the system's
 * files to be on the partition already. A file that cannot be extracted is reported and its edit
 * skipped, while the remaining edits still run.
 */
#include <algorithm>
#include <map>

#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/nativecore/MemoryStagedTree.hpp"
#include "buildkit/steps/system/ExtractionPlanBuilder.hpp"
#include "buildkit/steps/system/SystemPrefs.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "diskkit/formats/PrefsPatcher.hpp"

namespace BuildKit {

namespace fs = std::filesystem;

namespace {

// The staged system copied into the boot partition in one pass.
class BootRootBulkCopyStep : public GatedBuildStep {
public:
    BootRootBulkCopyStep() : GatedBuildStep("sys-bulk-copy", StepGates::always) {}

    void plannedWrites(FullBuildContext&, BuildWrites& writes) const override {
        writes.image.add(writes.system);
    }

    void run(FullBuildContext& context) override {
        const std::string label = "merged SYS payload";
        // The staged system is either held in memory or lies in a host folder. The cast yields
        // null for any other tree type, and for no tree at all, and the copy then comes from
        // sysHost.
        if (const auto* memory = dynamic_cast<const MemoryStagedTree*>(context.systemTree.get()))
            context.fs().copyTreeToRoot(memory->tree().item(), context.bootPart, label);
        else
            context.fs().copyDirectoryToRoot(context.sysHost, context.bootPart, label);
    }
};

// A failed read gives an empty string, the same as an empty file; patchWBConfig catches both with
// its size check.
std::string readBytes(const fs::path& path) {
    const auto bytes = DiskKit::readHostFile(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    DiskKit::writeHostFileAtomically(path, DiskKit::Bytes(bytes.begin(), bytes.end()));
}

} // namespace

const std::string& SystemPrefs::emptyWBPatternPrefs() {
    // The length is passed explicitly because the data contains zero bytes; without it the string
    // would end after "FORM". It must change together with the literal, as must the form size,
    // 0x12 = 18, which is the 26 bytes less the 8 of the leading id and size.
    static const std::string bytes("FORM\0\0\0\x12PREFPRHD\0\0\0\x06\0\0\0\0\0\0", 26);
    return bytes;
}

std::optional<std::string> SystemPrefs::keymapFor(const std::string& localesCSV) {
    static const std::map<std::string, std::string> keymaps{{"de", "d"}, {"fr", "f"},  {"it", "i"},
                                                            {"nl", "n"}, {"dk", "dk"}, {"es", "e"},
                                                            {"se", "s"}, {"uk", "gb"}, {"gb", "gb"}};
    // List order decides, and codes without an entry are passed over: for the codes en, DE, fr the
    // result is "d", because en has no entry and DE is lowered to de before the lookup.
    for (const auto& code : ExtractionPlanBuilder::locales(localesCSV)) {
        std::string lower = code;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (const auto found = keymaps.find(lower); found != keymaps.end())
            return found->second;
    }
    return std::nullopt;
}

PrefsStep::PrefsStep()
    : GatedBuildStep("binary-prefs", StepGates::always), wbConfigRel("Prefs/Env-Archive/Sys/WBConfig.prefs"),
      wbPatternRel("Prefs/Env-Archive/Sys/WBPattern.prefs"), inputRel("Prefs/Env-Archive/Sys/input.prefs") {}

void PrefsStep::plannedWrites(FullBuildContext&, BuildWrites& writes) const {
    // WBConfig, WBPattern and input preferences, each written back once.
    writes.smallFiles(3);
}

// Creates the parent folder first, since the empty pattern file is written without checking that
// anything exists at its destination. For "Prefs/Env-Archive/Sys/WBConfig.prefs" the parent is
// "Prefs/Env-Archive/Sys"; a path without a slash gives an empty one.
void PrefsStep::writeBack(FullBuildContext& context, const fs::path& host,
                          const std::string& amigaPath) const {
    const auto slash = amigaPath.find_last_of('/');
    context.fs().makeDirectory(context.bootPart,
                               slash == std::string::npos ? "" : amigaPath.substr(0, slash));
    context.sessions.session(context.bootPart).copyFromHost(host, amigaPath, false);
}

void PrefsStep::run(FullBuildContext& context) {
    const auto& settings = context.settings;
    patchWBConfig(context);
    // The order of these branches matters. An installed PNG backdrop wins on every platform; after
    // that, classic targets and cards with a FAT root are left alone. What remains gets the 3.9
    // picture only if backdrops are enabled, so a 3.9 system with backdrops disabled ends up with
    // the empty pattern.
    if (settings.backdropEnabled && context.rtgBackdropPNGInstalled) {
        patchWBPattern(context, "Sys:Prefs/Presets/Backdrops/backdrop.png");
    } else if (settings.targetPlatform == TargetPlatform::classic || context.hasFatRoot) {
        // The media's own pattern stays.
    } else if (context.detectedWBVersion == "3.9" && settings.backdropEnabled) {
        patchWBPattern(context, "Sys:Prefs/Presets/Backdrops/AOS.jpg");
    } else {
        const fs::path empty = context.stageDir / "mister-empty-wbpattern.prefs";
        writeBytes(empty, SystemPrefs::emptyWBPatternPrefs());
        writeBack(context, empty, wbPatternRel);
    }
    // Without a match input.prefs is not touched at all.
    if (const auto keymap = SystemPrefs::keymapFor(settings.localesCSV))
        patchKeymap(context, *keymap);
}

void PrefsStep::patchWBConfig(FullBuildContext& context) const {
    const fs::path host = context.stageDir / "WBConfig.prefs";
    if (!context.fs().extractFile(context.bootPart, wbConfigRel, host)) {
        context.warnInfo(localized("WBConfig.prefs not found on image — cannot set backdrop"));
        return;
    }
    std::string bytes = readBytes(host);
    // Index 51 needs at least 52 bytes; a file of 51 bytes ends at index 50.
    if (bytes.size() <= 51) {
        context.warnInfo(localized("WBConfig.prefs too small (%lld bytes) — cannot patch backdrop",
                                   {static_cast<long long>(bytes.size())}));
        return;
    }
    const bool enabled = context.settings.backdropEnabled;
    // Written in both directions, so disabling the backdrop also clears a flag that the media had
    // set.
    bytes[51] = enabled ? 1 : 0;
    writeBytes(host, bytes);
    writeBack(context, host, wbConfigRel);
    context.log(localized("==> Patched WBConfig.prefs byte 51 = 0x%@ (backdrop=%@)",
                          {enabled ? "01" : "00", enabled ? "enabled" : "disabled"}));
}

// Only alters a pattern file already on the image and does not create one. backdropPath is an
// Amiga path that is stored in the preferences, not a host path to read from.
void PrefsStep::patchWBPattern(FullBuildContext& context, const std::string& backdropPath) const {
    const fs::path host = context.stageDir / "WBPattern_backdrop.prefs";
    if (!context.fs().extractFile(context.bootPart, wbPatternRel, host)) {
        context.warnInfo(localized("WBPattern.prefs not found on image — cannot set backdrop path"));
        return;
    }
    DiskKit::PrefsPatcher::patchWBPattern(host.string(), backdropPath);
    writeBack(context, host, wbPatternRel);
    context.log(localized("==> Patched WBPattern.prefs: PTRN[0] → %@", {backdropPath}));
}

void PrefsStep::patchKeymap(FullBuildContext& context, const std::string& keymap) const {
    const fs::path host = context.stageDir / "input.prefs";
    if (!context.fs().extractFile(context.bootPart, inputRel, host)) {
        context.log(localized("==> NOTE: input.prefs not present — keymap left at default"));
        return;
    }
    // Works on the extracted host file by path, so writeBack has to follow for the change to reach
    // the image.
    DiskKit::PrefsPatcher::patchKeymap(host.string(), keymap);
    writeBack(context, host, inputRel);
}

FullBuildStepPtr FullBuildSteps::makeBootRootBulkCopyStep() {
    return std::make_unique<BootRootBulkCopyStep>();
}

FullBuildStepPtr FullBuildSteps::makePrefsStep() {
    return std::make_unique<PrefsStep>();
}

} // namespace BuildKit
