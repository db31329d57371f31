/*
 * Merges text fragments from the host's asset folder into two scripts on the boot partition, the
 * Startup-Sequence and the user startup script. run() decides from the platform, the emulator
 * profile and the package selection which fragments apply, and hands them to injectOverlay(),
 * which reads the target, has the block inserted and writes the result. No script text is kept
 * between blocks, so each block is placed in a script that already holds the ones before it.
 * System blocks go first, beside fixed commands, and the user fragments follow at the end of their
 * script.
 */
#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/TextTrim.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/nativecore/StartupBlock.hpp"
#include "buildkit/packages/AminetRules.hpp"
#include "buildkit/steps/StepFiles.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "diskkit/formats/TextEncoding.hpp"

namespace BuildKit {

namespace {

namespace fs = std::filesystem;

bool regularFileAt(const fs::path& path) {
    // With the error code overload, a path that is missing or cannot be examined answers false
    // instead of throwing.
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// No folder, or one that cannot be opened, gives an empty list, and an error on the way ends the
// list early; nothing is thrown. The names come in the order the host returns them, so a caller
// that depends on order must sort.
std::vector<std::string> folderNames(const std::optional<std::string>& folder) {
    std::vector<std::string> names;
    if (!folder)
        return names;
    std::error_code error;
    for (fs::directory_iterator it(*folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    return names;
}

// "inject-script-overlays": the assets' script fragments go into the startup scripts as named
// blocks at fixed places; a block already in a script is never added twice.
class InjectScriptOverlaysStep : public GatedBuildStep {
public:
    InjectScriptOverlaysStep() : GatedBuildStep("inject-script-overlays", StepGates::injectScriptOverlays) {}

    // A script written for each of the four Startup-Sequence blocks and each User-Startup fragment.
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override {
        // An upper limit, not an exact count: fragments that run() passes over, such as those of
        // unselected packages, are counted too.
        int64_t fragments = 4;
        for (const auto& entry : folderNames((context.assetsRoot / "AmigaFiles" / "System" / "S").string()))
            if (entry.starts_with("User-Startup_"))
                ++fragments;
        writes.smallFiles(fragments);
    }

    void run(FullBuildContext& context) override {
        const fs::path overlays = context.assetsRoot / "AmigaFiles" / "System" / "S";
        const auto& settings = context.settings;
        const bool classic = settings.targetPlatform == TargetPlatform::classic;
        const std::string startup = "S/Startup-Sequence";
        context.log(localized("==> Injecting script overlays from Assets/System/S/"));
        // A system block missing from the Startup-Sequence is named by what it is; on the classic
        // target the Iconlib block is there only for the chosen remlib.
        const auto block = [&](const std::string& name) {
            return localized("the %@ block of %@", {name, startup});
        };
        // The classic target gets the Iconlib block at most, and only with remlib selected. The
        // other targets get it regardless of the selection, together with the blocks nested below.
        if (!classic || isOverlayPackageSelected("remlib", context)) {
            injectOverlay(overlays / "Startup-Sequence_Iconlib", startup, "Iconlib",
                          StartupBlockPlacement::after("SetPatch"), classic ? "remlib" : block("Iconlib"),
                          context);
            if (!classic) {
                const fs::path rexx = overlays / "Startup-Sequence_REXXMAST";
                if (regularFileAt(rexx)) {
                    const auto text = StepFiles::readScript(context, context.bootPart, startup, "pull-");
                    // The test ignores case, as AmigaDOS does for command names, so "RexxMast" in
                    // the script counts as a call. If the script cannot be read, the code still
                    // goes on to injectOverlay(), whose own failed read then records the block as
                    // left out.
                    if (text && lowercasedText(*text).find("rexxmast") != std::string::npos)
                        context.log(localized(
                            "==> REXXMAST overlay: skipped (Startup-Sequence already calls RexxMast)"));
                    else
                        injectOverlay(rexx, startup, "REXXMAST", StartupBlockPlacement::before("BindDrivers"),
                                      block("REXXMAST"), context);
                }
                injectOverlay(overlays / "Startup-Sequence_OneTimeRun", startup, "OneTimeRun",
                              StartupBlockPlacement::before("BindDrivers"), block("OneTimeRun"), context);
                if (settings.emulatorProfile != EmulatorProfile::mister)
                    injectOverlay(overlays / "Startup-Sequence_UAEGFX", startup, "UAEGFX",
                                  StartupBlockPlacement::after("BindDrivers"), block("UAEGFX"), context);
            }
        }

        // The lower-case name is used where the image reports it. Otherwise the target is
        // S/User-Startup without a check that it exists; if it cannot be read, injectOverlay()
        // records the fragment as left out.
        const std::string userStartup =
            context.fs().exists(context.bootPart, "S/user-startup") ? "S/user-startup" : "S/User-Startup";
        std::vector<std::string> entries = folderNames(overlays.string());
        // Blocks are added at the end one after another, so sorting makes their order independent
        // of the host's directory order.
        std::sort(entries.begin(), entries.end());
        static const std::string prefix = "User-Startup_";
        for (const std::string& entry : entries) {
            if (!entry.starts_with(prefix) || !regularFileAt(overlays / entry))
                continue;
            // The rest of the file name serves as package key, block name and record item at once:
            // "User-Startup_Roadshow" gives "Roadshow". Renaming a fragment therefore changes
            // which package selects it and which block name is looked for in the script.
            const std::string package = entry.substr(prefix.size());
            // This fragment is passed over without a log line, even when its package is selected.
            if (package == "CardPatch")
                continue;
            if (isOverlayPackageSelected(package, context))
                injectOverlay(overlays / entry, userStartup, package, StartupBlockPlacement::atEnd(), package,
                              context);
            else
                context.log(localized("==> Skipping overlay %@ (package %@ not selected)", {entry, package}));
        }
    }

    // A package counts as selected if the settings list it, if a setting implies it, or if its
    // archive lies in the staging folder. All comparisons with the key ignore case.
    static bool isOverlayPackageSelected(const std::string& key, const FullBuildContext& context) {
        const std::string wanted = lowercasedText(key);
        const auto& settings = context.settings;
        size_t start = 0;
        const std::string& list = settings.packagesCSV;
        // For "remlib, AmiSSL" the first field is 0 to 6 and the second 7 to 14, the end of the
        // list, with its leading space trimmed; start then becomes 15 and the loop ends. The bound
        // keeps substr() within range. Requiring comma > start keeps an empty field, as in "a,,b",
        // from matching an empty key.
        while (start <= list.size()) {
            const size_t comma = std::min(list.find(',', start), list.size());
            if (lowercasedText(trimmed(list.substr(start, comma - start), TrimSet::spacesAndNewlines)) ==
                    wanted &&
                comma > start)
                return true;
            start = comma + 1;
        }
        // Here the key only has to contain the word, so a longer fragment name also matches.
        if (wanted.find("picasso96") != std::string::npos && settings.p96IcompArchivePath)
            return true;
        if (wanted.find("roadshow") != std::string::npos && settings.networkStackValue == "roadshow")
            return true;
        for (const std::string& name : folderNames(settings.packagesStagingDirPath)) {
            const std::string lower = lowercasedText(name);
            if (!lower.ends_with(".lha"))
                continue;
            // For AmiSSL the start of the archive name is enough, whatever follows it. Other
            // archives must yield a package name equal to the whole key.
            if (wanted.find("amissl") != std::string::npos && lower.starts_with("amissl"))
                return true;
            if (const auto package = AminetRules::packageName(name);
                package && lowercasedText(*package) == wanted)
                return true;
        }
        return false;
    }

    // `item`: what the build's record names as left out when the block cannot be added.
    static void injectOverlay(const fs::path& overlay, const std::string& target, const std::string& name,
                              const StartupBlockPlacement& placement, const std::string& item,
                              FullBuildContext& context) {
        // A missing fragment is only logged, while an unreadable target script is also recorded as
        // left out. The fragment is tested first, so the image is not read when there is nothing
        // to add.
        if (!regularFileAt(overlay)) {
            context.log(localized("==> Overlay file not found: %@ (skipping %@)",
                                  {overlay.filename().string(), name}));
            return;
        }
        const auto script = StepFiles::readScript(context, context.bootPart, target, "inject-target-",
                                                  StepFiles::ScriptDecoding::utf8OrLatin1);
        if (!script) {
            context.warnLeftOut(
                item,
                localized("%@ could not be read from the image, so its %@ block was not added",
                          {target, name}),
                localized("Cannot pull %@ from image; skipping overlay %@", {target, name}));
            return;
        }
        const auto bytes = DiskKit::readHostFile(overlay);
        const std::string body = bytes ? DiskKit::decodeUtf8OrLatin1(*bytes).text : std::string();
        const auto result = insertStartupBlock(*script, body, name, context.scriptVersion, placement);
        // Returning before the write leaves the script untouched when a build is repeated on the
        // same image.
        if (result.outcome == StartupBlockOutcome::alreadyPresent) {
            context.log(localized("==> Overlay %@ already in %@; skipping", {name, target}));
            return;
        }
        // Latin-1 letters of the user's script and of the fragment stay Latin-1 on the Amiga.
        StepFiles::writeScript(context, context.bootPart, target, result.text, "inject-result-");
    }
};

} // namespace

FullBuildStepPtr FullBuildSteps::makeInjectScriptOverlaysStep() {
    return std::make_unique<InjectScriptOverlaysStep>();
}

} // namespace BuildKit
