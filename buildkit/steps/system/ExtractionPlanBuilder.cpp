#include "buildkit/steps/system/ExtractionPlanBuilder.hpp"

#include <algorithm>

#include "buildkit/inspect/InstallDiskRecognition.hpp"
#include "buildkit/model/BuildSettings.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/TextTrim.hpp"
#include "buildkit/steps/system/ModulesStep.hpp"
#include "diskkit/device/HostFolderListing.hpp"

namespace BuildKit {

namespace fs = std::filesystem;
using OSInstallStaging::ExtractionPlan;

namespace {

// The folder's entries; none for a folder that is not there (a build is refused for it before),
// and one that cannot be listed throws (std::filesystem::filesystem_error, with the system's
// reason): a listing cut short would plan a set without the disks it did not see.
std::vector<fs::path> folderEntries(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::vector<DiskKit::HostFolderEntry> listed;
    try {
        listed = DiskKit::listHostFolder(folder.string());
    } catch (const fs::filesystem_error& error) {
        if (error.code() == std::errc::no_such_file_or_directory ||
            error.code() == std::errc::not_a_directory)
            return {};
        throw;
    }
    for (const auto& entry : listed)
        // Hidden names are no install disks: a Mac leaves "._Workbench3.2.adf" (its file
        // attributes, a few kilobytes) beside every file it touched on a stick, and the disk list
        // of the window leaves them out too.
        if (!entry.name.starts_with("."))
            entries.push_back(folder / entry.name);
    return entries;
}

// The release's Update disks change the files of the disks before them, and the Modules disk of
// the machine built for puts its own versions of the Workbench disk's; no other disk replaces a
// file. A Modules disk of another machine ("ModulesA4000T" beside "ModulesA4000") is no more
// than another disk.
bool replacesEarlierDisks(InstallDiskRecognition::Role role, const std::string& lowerName,
                          const std::string& chosenModules) {
    using Role = InstallDiskRecognition::Role;
    if (role == Role::update)
        return true;
    if (role != Role::modules || !lowerName.starts_with(chosenModules))
        return false;
    const char next = lowerName.size() > chosenModules.size() ? lowerName[chosenModules.size()] : '\0';
    return next == '_' || next == '.' || next == '-';
}

} // namespace

std::vector<std::string> ExtractionPlanBuilder::locales(const std::string& localesCSV) {
    std::vector<std::string> list;
    size_t start = 0;
    while (start <= localesCSV.size()) {
        const size_t comma = std::min(localesCSV.find(',', start), localesCSV.size());
        std::string item = trimmed(localesCSV.substr(start, comma - start), TrimSet::spacesAndNewlines);
        if (!item.empty())
            list.push_back(std::move(item));
        start = comma + 1;
    }
    return list;
}

ExtractionPlan ExtractionPlanBuilder::build(const fs::path& adfFolder, const BuildSettings& settings,
                                            bool hasFatRoot) {
    ExtractionPlan plan;
    const bool classic = settings.targetPlatform == TargetPlatform::classic;
    plan.classicOrder = classic;
    const bool fallbackIcons = classic || hasFatRoot;
    const auto wantedLocales = locales(settings.localesCSV);

    // Directory order differs between hosts; name order keeps the plan the same everywhere.
    const auto entries = OSInstallStaging::sortedByFileName(folderEntries(adfFolder));
    std::vector<fs::path> candidates = OSInstallStaging::files(".adf", entries);
    const auto upper = OSInstallStaging::files(".ADF", entries);
    candidates.insert(candidates.end(), upper.begin(), upper.end());

    const auto version = ADFVersionOrder::buildRelease(candidates, settings.installMediaVersion);
    if (version) {
        const auto kept = ADFVersionOrder::matching(candidates, *version);
        // A disk of another release is named with its release: unpacked, it would mix two
        // systems; dropped unnamed, the build would end as complete without it.
        for (const auto& adf : candidates) {
            if (std::find(kept.begin(), kept.end(), adf) != kept.end())
                continue;
            const auto own = ADFVersionOrder::version(adf.filename().string());
            plan.otherReleases.push_back(
                {adf, localized("another release (%@) than the one being built (%@)",
                                {own ? OSInstallStaging::versionText(*own) : std::string("?"),
                                 OSInstallStaging::versionText(*version)})});
        }
        plan.resolvedVersion = version;
        plan.resolvedVersionWasChosen = ADFVersionOrder::components(settings.installMediaVersion).has_value();
        candidates = kept;
    }

    const auto catalog = InstallMediaCatalog::shared();
    std::vector<fs::path> workbenchDisks;
    const std::string chosenModules =
        OSInstallStaging::lowercased(ModulesStep::modulesADFName(settings.classicMachine));
    for (const auto& adf : candidates) {
        const std::string name = adf.filename().string();
        const std::string lower = OSInstallStaging::lowercased(name);
        // The classic target's Modules come from the Modules step, for the machine chosen.
        if (classic && InstallDiskRecognition::role(name) == InstallDiskRecognition::Role::modules)
            continue;
        // Every disk is unpacked over the same tree: another disk's files would replace the
        // system's own.
        const auto verdict = InstallDiskRecognition::examine(adf, plan.resolvedVersion, *catalog);
        if (!verdict.installDisk) {
            plan.notInstallDisks.push_back({adf, verdict.reason});
            continue;
        }
        if (verdict.role == InstallDiskRecognition::Role::workbench)
            workbenchDisks.push_back(adf);
        if (verdict.labelCarriesRelease) {
            const std::string key = OSInstallStaging::lowercased(verdict.volumeName);
            auto same = std::find_if(plan.sameLabel.begin(), plan.sameLabel.end(), [&](const auto& group) {
                return OSInstallStaging::lowercased(group.label) == key;
            });
            if (same == plan.sameLabel.end())
                same = plan.sameLabel.insert(plan.sameLabel.end(),
                                             ExtractionPlan::SameLabel{verdict.volumeName, {}});
            same->disks.push_back(adf);
        }
        plan.all.push_back(adf);
        if (verdict.knownByWordAlone)
            plan.addingOnly.push_back(adf);
        else if (replacesEarlierDisks(verdict.role, lower, chosenModules))
            plan.replacing.push_back(adf);
        switch (InstallDiskRecognition::unpackGroup(verdict.role, classic)) {
        case 0:
            plan.base.push_back(adf);
            break;
        case 1:
            plan.patch.push_back(adf);
            break;
        case 2:
            if (ADFVersionOrder::passesLocaleFilter(name, wantedLocales))
                plan.locale.push_back(adf);
            else
                ++plan.localeSkipped;
            break;
        case 3:
            plan.icon4.push_back(adf);
            break;
        default:
            plan.iconGlow.push_back(adf);
            break;
        }
    }

    std::erase_if(plan.sameLabel, [](const auto& group) { return group.disks.size() < 2; });

    const bool glow = settings.iconSet == "glowicons";
    const auto& preferred = glow ? plan.iconGlow : plan.icon4;
    const auto& other = glow ? plan.icon4 : plan.iconGlow;
    if (!preferred.empty())
        plan.selectedIconSet = preferred;
    else if (fallbackIcons)
        plan.selectedIconSet = other;

    const auto order = plan.extractionOrder();
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (std::find(workbenchDisks.begin(), workbenchDisks.end(), *it) != workbenchDisks.end()) {
            plan.workbenchADF = *it;
            break;
        }
    return plan;
}

} // namespace BuildKit
