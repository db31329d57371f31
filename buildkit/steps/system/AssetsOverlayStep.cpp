/*
 * Lays the assets' AmigaFiles/System tree over the staged boot partition, one top-level folder at
 * a time. run() tests each source folder first, so a missing one is passed over, and then either
 * hands the folder whole to copyDirectory or walks it entry by entry through copyEntry, where
 * names can be held back. A FAT root in the context is what lets the PiStorm folder and most
 * PiStorm files through. plannedWrites() uses the same root and the same FAT root condition, so
 * the two have to change together.
 */
#include <algorithm>
#include <filesystem>
#include <set>
#include <vector>

#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/steps/StepFiles.hpp"

namespace BuildKit {

namespace {

namespace fs = std::filesystem;

// The error_code overload does not throw: a missing or unreadable path answers false, which the
// callers take as nothing to overlay.
bool isFolder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

// The entries of a host folder sorted by name; an unreadable folder has none.
std::vector<fs::path> listing(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        entries.push_back(it->path());
    // A directory iterator promises no order, so the sort keeps the writes and log lines the same
    // from host to host.
    std::sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().string() < b.filename().string();
    });
    return entries;
}

// "assets-overlay": the assets' system tree over the staged system partition. Some folders merge
// entry by entry, some are copied whole, and what only a PiStorm card can use stays off other
// targets. The startup fragments are left to the script overlay step.
class AssetsOverlayStep : public GatedBuildStep {
public:
    AssetsOverlayStep() : GatedBuildStep("assets-overlay", StepGates::assetsOverlay) {}

    // At most the whole system tree of the assets, and on a card the text files of its PiStorm
    // folder once more (they are laid over the copy with Amiga line ends).
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override {
        const fs::path root = context.assetsRoot / "AmigaFiles" / "System";
        writes.image.addTree(root);
        if (context.hasFatRoot)
            writes.image.addTree(root / "PiStorm");
    }

    void run(FullBuildContext& context) override {
        const fs::path root = context.assetsRoot / "AmigaFiles" / "System";
        // A OneTimeRun folder inside S and the top-level one both land in SYS:S/OneTimeRun. S is
        // done first, so for a name found in both the top-level file is written last.
        overlayS(root / "S", context);
        if (context.hasFatRoot && isFolder(root / "PiStorm")) {
            context.log(localized("==> Overlay: System/PiStorm -> SYS:PiStorm"));
            // The copy has to come first: the overlay then puts the text files with Amiga line
            // ends over the ones copied as they were.
            context.fs().copyDirectory(root / "PiStorm", context.bootPart, "PiStorm");
            context.fs().overlayDirectory(root / "PiStorm", context.bootPart, "PiStorm");
        }
        if (isFolder(root / "Programs")) {
            context.log(localized("==> Overlay: System/Programs -> SYS:Programs"));
            context.fs().copyDirectory(root / "Programs", context.bootPart, "Programs");
        }
        // The loop variable is a std::string because "S/" + name could not be built from two plain
        // literals.
        for (const std::string name : {"OneTimeRun", "OneTimeRunWB"}) {
            if (!isFolder(root / name))
                continue;
            context.log(localized("==> Overlay: System/%@ -> SYS:S/%@", {name, name}));
            overlayOneTimeRun(root / name, "S/" + name, context);
        }
        // These folders go to copyDirectory whole and never pass copyEntry, so none of the name
        // filters in this class apply to what they hold.
        for (const std::string name : {"Other", "Patch", "Support", "Locale"}) {
            if (!isFolder(root / name))
                continue;
            context.log(localized("==> Overlay: System/%@ -> SYS:%@", {name, name}));
            context.fs().copyDirectory(root / name, context.bootPart, name);
        }
        for (const std::string name : {"C", "Devs", "Libs", "Prefs"}) {
            if (!isFolder(root / name))
                continue;
            context.log(
                localized("==> Overlay: Assets/System/%@ -> SYS:%@ (file-by-file additions)", {name, name}));
            // The drawer is made before the loop because its entries are written one by one, each
            // to a path below it.
            context.fs().makeDirectory(context.bootPart, name);
            for (const fs::path& entry : listing(root / name)) {
                // Devs entries are offered to overlayDevsEntry first; true means the entry is
                // already dealt with, either left out or copied there.
                if (name == "Devs" && overlayDevsEntry(entry.filename().string(), entry, context))
                    continue;
                copyEntry(entry, name + "/" + entry.filename().string(), context);
            }
        }
    }

private:
    // A folder as a tree, a file on its own unless it is desktop clutter.
    static void copyEntry(const fs::path& entry, const std::string& path, FullBuildContext& context) {
        // The junk test covers only a file met at this level; what lies inside a folder is left to
        // copyDirectory.
        if (isFolder(entry))
            context.fs().copyDirectory(entry, context.bootPart, path);
        else if (!EngineFS::isHostJunk(entry.filename()))
            StepFiles::writeBack(context, entry, context.bootPart, path);
    }

    static void overlayS(const fs::path& folder, FullBuildContext& context) {
        if (!isFolder(folder))
            return;
        context.log(localized("==> Overlay: System/S -> SYS:S (file-by-file)"));
        context.fs().makeDirectory(context.bootPart, "S");
        for (const fs::path& entry : listing(folder)) {
            const std::string name = entry.filename().string();
            const std::string lower = lowercasedText(name);
            // The tests run on the lowercased name and before any folder check, so they hold back
            // folders too. "User-Startup_Net" is skipped by its prefix, while a plain
            // "User-Startup" has no underscore after it and is copied.
            if (lower == "startup-sequence" || lower.starts_with("user-startup_") ||
                lower.starts_with("startup-sequence_") || lower.find("_pist") != std::string::npos ||
                lower.find("_videocore") != std::string::npos)
                continue;
            // This folder needs its own walk so that the PiStorm filter reaches the scripts inside
            // it; the target spelling is fixed whatever case the source uses.
            if (isFolder(entry) && lower == "onetimerun")
                overlayOneTimeRun(entry, "S/OneTimeRun", context);
            else
                copyEntry(entry, "S/" + name, context);
        }
    }

    static void overlayOneTimeRun(const fs::path& folder, const std::string& target,
                                  FullBuildContext& context) {
        context.fs().makeDirectory(context.bootPart, target);
        for (const fs::path& entry : listing(folder)) {
            const std::string name = entry.filename().string();
            // Wider than the test in overlayS: "pist" counts anywhere in the name, but only
            // without a FAT root. "01PiStormSetup" is therefore copied for a card and skipped
            // otherwise.
            if (!context.hasFatRoot && lowercasedText(name).find("pist") != std::string::npos) {
                context.log(localized("==> NOTE: Skipping PiStorm-specific OneTimeRun script: %@", {name}));
                continue;
            }
            copyEntry(entry, target + "/" + name, context);
        }
    }

    // Returns true when the entry needs nothing more from the caller, and false to have it copied
    // like the entries of the other merged folders.
    static bool overlayDevsEntry(const std::string& name, const fs::path& entry, FullBuildContext& context) {
        if (lowercasedText(name).starts_with("videocore")) {
            context.log(localized("==> NOTE: Skipping PiStorm-specific VideoCore device file: %@", {name}));
            return true;
        }
        // This choice follows the target platform, not the FAT root: only a classic build gets the
        // file.
        if (name == "Picasso96Settings" && context.settings.targetPlatform != TargetPlatform::classic) {
            context.log(localized("==> NOTE: Skipping bundled Picasso96Settings (PiStorm-specific)"));
            return true;
        }
        if (name != "NetInterfaces")
            return false;
        // Names are compared exactly, case included, and each icon is listed beside its interface
        // so that no icon stays behind alone.
        static const std::set<std::string> pistormInterfaces{"genet", "wifipi", "genet.info", "wifipi.info"};
        const bool filtering = !context.hasFatRoot;
        context.log(filtering ? localized("==> Overlay: Devs/NetInterfaces (filtering PiStorm interfaces)")
                              : localized("==> Overlay: Devs/NetInterfaces"));
        context.fs().makeDirectory(context.bootPart, "Devs/NetInterfaces");
        for (const fs::path& item : listing(entry)) {
            const std::string itemName = item.filename().string();
            if (filtering && pistormInterfaces.contains(itemName)) {
                context.log(localized("==> NOTE: Skipping PiStorm-specific interface: %@", {itemName}));
                continue;
            }
            StepFiles::writeBack(context, item, context.bootPart, "Devs/NetInterfaces/" + itemName);
        }
        return true;
    }
};

} // namespace

// The class sits in an unnamed namespace, so other code gets the step through this factory.
FullBuildStepPtr FullBuildSteps::makeAssetsOverlayStep() {
    return std::make_unique<AssetsOverlayStep>();
}

} // namespace BuildKit
