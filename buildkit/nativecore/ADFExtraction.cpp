#include <algorithm>

#include "buildkit/model/Localization.hpp"
#include "buildkit/model/NameLists.hpp"
#include "buildkit/nativecore/MemoryStagedTree.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "buildkit/nativecore/OSInstallStaging.hpp"
#include "diskkit/device/DiskFault.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/volume/HostExtraction.hpp"
#include "diskkit/volume/HostPathResolver.hpp"

namespace BuildKit::OSInstallStaging {

namespace fs = std::filesystem;
using namespace DiskKit;

namespace {

// "2 files could not be unpacked: C/Dir, Libs/mmu.library", at most five named.
std::string lostEntries(const std::vector<HostCopyFailure>& skipped) {
    std::string names;
    for (size_t i = 0; i < skipped.size() && i < 5; ++i)
        names += (names.empty() ? "" : ", ") + skipped[i].hostPath;
    if (skipped.size() > 5)
        names += ", …";
    return localized("%lld of its entries could not be unpacked: %@", {int64_t(skipped.size()), names});
}

} // namespace

std::vector<DiskLeftOut> extractADFs(const ExtractionPlan& plan, const StagedTree& sys, const BuildLog& log,
                                     std::stop_token stop) {
    std::vector<DiskLeftOut> leftOut;
    const auto order = plan.extractionOrder();
    log(localized("==> Extracting %@ to host staging...", {localizedCount(int64_t(order.size()), "ADF")}));
    std::vector<std::string> failedBase;
    bool baseExtracted = false;
    // Each disk unpacks on its own, in memory, then joins the system: a folder of floppies is
    // where a user keeps every disk they own, and one that is not the release's own must not put
    // its C/Dir or S/Startup-Sequence in the place of the system's.
    PathOwners owners;
    sys.makeDirectories("");
    const auto has = [](const std::vector<fs::path>& group, const fs::path& adf) {
        return std::find(group.begin(), group.end(), adf) != group.end();
    };
    for (const auto& adf : order) {
        throwIfStopped(stop);
        const std::string name = adf.filename().string();
        log("  -> " + name);
        const bool isBase = has(plan.base, adf);
        try {
            MemoryStagedTree unpacked;
            auto volume = FFSFileSystem::openADF(adf, true);
            try {
                volume->extractInto("", unpacked.tree());
            } catch (const HostExtractionIncomplete& incomplete) {
                // The rest of the disk did arrive; the user hears what did not.
                log(localized("==> WARN: Failed to extract %@: %@", {name, std::string(incomplete.what())}));
                // A name given another host name still arrived; only what was skipped is lost.
                if (!incomplete.skipped().empty())
                    leftOut.push_back({name, lostEntries(incomplete.skipped())});
            }
            const auto merged =
                mergeDisk(unpacked, sys, name, has(plan.replacing, adf),
                          has(plan.selectedIconSet, adf) && !has(plan.addingOnly, adf), owners);
            if (!merged.replaced.empty())
                log(localized("==> %@ replaced %@ of the earlier disks: %@",
                              {name, localizedCount(int64_t(merged.replaced.size()), "file"),
                               firstFewNames(merged.replaced)}));
            for (const auto& [owner, paths] : merged.kept) {
                const std::string why =
                    localized(paths.size() == 1 ? "would replace %@ of %@; %@'s was kept"
                                                : "would replace %@ of %@; %@'s were kept",
                              {firstFewNames(paths), owner, owner});
                log(localized("==> WARN: %@ %@", {name, why}));
                leftOut.push_back({name, why});
            }
            baseExtracted = baseExtracted || isBase;
        } catch (const std::bad_alloc&) {
            // No damaged floppy either: the build ran out of memory, and one that went on would
            // leave the disk out unnamed.
            throw;
        } catch (const std::exception& error) {
            // A disk of this computer that fails while the floppy is read or unpacked is no
            // damaged floppy: left out, its files would be missing from a build that goes on.
            if (DiskKit::isDiskFault(error))
                throw;
            log(localized("==> WARN: Failed to extract %@: %@", {name, std::string(error.what())}));
            leftOut.push_back({name, localized("it could not be unpacked: %@", {std::string(error.what())})});
            if (isBase)
                failedBase.push_back(name);
        }
    }
    // Going on without a single Workbench-class disk would build an image with no system in it
    // and call it a success.
    if (!failedBase.empty() && !baseExtracted) {
        std::string names;
        for (const auto& name : failedBase)
            names += (names.empty() ? "" : ", ") + name;
        throw NativeBuildEngineError::buildFailed(
            localized("none of the Workbench install disks could be extracted: %@", {names}));
    }
    return leftOut;
}

void mergeItem(const StagedTree& folder, const std::string& source, const std::string& destination) {
    switch (folder.kind(source)) {
    case EntryKind::directory:
        mergeDirectory(folder, source, destination);
        break;
    case EntryKind::file:
        if (folder.exists(destination))
            folder.remove(destination);
        folder.copyFile(source, destination);
        break;
    default:
        // Nothing there, or a link: never read through.
        break;
    }
}

void mergeDirectory(const StagedTree& folder, const std::string& source, const std::string& destination) {
    if (!folder.isDirectory(source))
        return;
    const auto entries = folder.list(source);
    folder.makeDirectories(destination);
    // One listing of the destination for all its names: each name placed is one asked for.
    DiskKit::HostNameCache names;
    for (const auto& entry : entries) {
        const std::string target =
            joinRelative(destination, folder.resolveName(destination, entry.name, names));
        mergeItem(folder, joinRelative(source, entry.name), target);
    }
}

void mergeLocale(const StagedTree& sys, const BuildLog& log) {
    const std::string locale = sys.resolveName("", "Locale");
    sys.makeDirectories(locale);
    // Locale drawers one or two levels below a top-level folder, shallower ones first so the
    // deeper ones win; walk order among equals.
    std::vector<std::pair<int, std::string>> found;
    sys.walk("", [&](const std::string& path, EntryKind kind) {
        const int pieces = int(std::count(path.begin(), path.end(), '/')) + 1;
        if ((pieces == 2 || pieces == 3) && relativeName(path) == "Locale" && kind == EntryKind::directory)
            found.emplace_back(pieces, path);
        return pieces >= 3 ? StagedTree::Walk::skip : StagedTree::Walk::descend;
    });
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [pieces, path] : found) {
        if (!sys.isDirectory(path))
            continue;
        sys.makeDirectories(locale);
        DiskKit::HostNameCache names;
        for (const auto& entry : sys.list(path))
            mergeItem(sys, joinRelative(path, entry.name),
                      joinRelative(locale, sys.resolveName(locale, entry.name, names)));
    }
    for (const char* name : {"Catalogs", "Help", "Languages", "Countries"}) {
        if (!sys.isDirectory(name))
            continue;
        log(localized("==> Locale merge: %@ -> Locale/%@", {name, name}));
        const std::string target = joinRelative(locale, sys.resolveName(locale, name));
        sys.makeDirectories(target);
        mergeDirectory(sys, name, target);
    }
}

} // namespace BuildKit::OSInstallStaging
