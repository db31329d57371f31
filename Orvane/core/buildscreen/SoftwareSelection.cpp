/*
 * Filters the offered packages by what the hardware can carry and derives from them the counts,
 * the game, dock and key rows, and what the bulk switches cover. The community-tools switch is
 * worked out in two passes: first from each package's own state, then again with the dependencies
 * that trial plans pull in. Edits write through the view model's configuration. The switch also
 * keeps there the ids it ticked itself, so that turning it off can tell them from the user's own
 * ticks.
 */
#include "Orvane/core/buildscreen/SoftwareSelection.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/PackageExclusions.hpp"
#include "buildkit/packages/PackageResolver.hpp"
#include "buildkit/packages/StepEndpoints.hpp"

namespace Orvane::SoftwareSelection {

using namespace BuildKit;

namespace {

const std::string picasso96 = "picasso96";
const std::string scummvm = "scummvm";
const std::string scummvmFilesEndpoint = "scummvm-files"; // the ScummVM file server of the games step
// At most one of these is left after setPackageSelected turns one on.
const std::array<std::string, 3> wheelDrivers{"tankmouse", "hid2ami", "ryswheel"};

bool contains(const std::set<std::string>& set, const std::string& id) {
    return set.count(id) > 0;
}

// Each call is one editConfiguration round trip. The change gets the selection by reference inside
// that callback, so it must finish its work there and not keep the reference.
template <class Edit> void editSelection(MainViewModel& vm, Edit change) {
    vm.editConfiguration([&](BuildConfiguration& c) { change(c.packages.selectedPackageIDs); });
}

} // namespace

std::set<std::string> excludedPackageIDsForHardware(const BuildConfiguration::Hardware& hardware) {
    switch (hardware.targetPlatform) {
    case TargetPlatform::emulator:
        return PackageInstallCatalog::excludedPackageIDs(hardware.emulatorProfile);
    case TargetPlatform::classic:
        return PackageInstallCatalog::classicExcludedPackageIDs(hardware.classicAccelerator);
    case TargetPlatform::pistorm:
        break;
    }
    // Reached for PiStorm, which hides nothing.
    return {};
}

ShownPackagesInputs shownPackagesInputs(const MainViewModel& vm) {
    return {vm.packageGroupsInputs(), excludedPackageIDsForHardware(vm.sectionHardware())};
}

// Groups and packages keep their incoming order, and hidden ids are only left out of the copy: the
// selection itself is not touched.
Groups shownGroups(const Groups& groups, const std::set<std::string>& hidden) {
    Groups shown;
    for (const auto& [name, packages] : groups) {
        std::vector<PackageInstall> kept;
        for (const auto& package : packages)
            if (!contains(hidden, package.id))
                kept.push_back(package);
        if (!kept.empty())
            shown.emplace_back(name, std::move(kept));
    }
    return shown;
}

std::set<std::string> visibleIDs(const Groups& shown) {
    std::set<std::string> ids;
    for (const auto& group : shown)
        for (const auto& package : group.second)
            ids.insert(package.id);
    return ids;
}

// Erasing an id that is not visible does nothing, so the result is always a subset of `visible`.
// TankMouse stays in as the one wheel driver.
std::set<std::string> selectAllSet(const std::set<std::string>& visible, bool ownPicasso96Archive) {
    std::set<std::string> set = visible;
    set.erase("hid2ami");
    set.erase("ryswheel");
    if (ownPicasso96Archive)
        set.erase(picasso96);
    return set;
}

bool allPackagesSelected(const std::set<std::string>& visible, const std::set<std::string>& selected,
                         bool ownPicasso96Archive) {
    const auto set = selectAllSet(visible, ownPicasso96Archive);
    // std::includes needs both ranges sorted alike, which std::set gives. It is true for an empty
    // second range, so without the empty check a list with nothing to select would read as fully
    // selected.
    return !set.empty() && std::includes(selected.begin(), selected.end(), set.begin(), set.end());
}

std::string selectedCountText(const std::set<std::string>& visible, const std::set<std::string>& selected) {
    // Counts from the visible side, so a selected id that is hidden does not show: visible {a, b,
    // c} with selected {b, c, x} gives 2/3.
    const auto n = std::count_if(visible.begin(), visible.end(),
                                 [&](const std::string& id) { return contains(selected, id); });
    return localized("%lld/%lld selected", {int64_t(n), int64_t(visible.size())});
}

std::pair<int64_t, int64_t> groupCount(const std::vector<PackageInstall>& packages,
                                       const std::set<std::string>& selected) {
    const auto k = std::count_if(packages.begin(), packages.end(),
                                 [&](const PackageInstall& p) { return contains(selected, p.id); });
    return {int64_t(k), int64_t(packages.size())};
}

bool isGame(const std::string& id) {
    return contains(PackageInstallCatalog::scummvmGameIDs(), id);
}

// Without ScummVM selected the list is empty, even if game ids are still in the selection.
std::vector<PackageInstall> shownGames(const std::vector<PackageInstall>& packages,
                                       const std::set<std::string>& selected) {
    std::vector<PackageInstall> games;
    if (!contains(selected, scummvm))
        return games;
    for (const auto& package : packages)
        if (isGame(package.id))
            games.push_back(package);
    return games;
}

// `selected` only decides whether WBDock is on; the candidates are returned as passed, without a
// check against it.
std::vector<std::string> shownDockItems(const std::string& groupName, const std::set<std::string>& selected,
                                        const std::set<std::string>& dockCandidates) {
    if (groupName != "Utilities" || !contains(selected, "wbdock"))
        return {};
    return {dockCandidates.begin(), dockCandidates.end()}; // a std::set is in ascending order
}

std::string dockItemLabel(const std::string& id) {
    const auto entry = PackageInstallCatalog::package(id);
    return entry ? entry->name : id;
}

// The group names are matched against these fixed English words. Each group has one entry in the
// table, so the first match is the only one.
std::optional<KeyRow> keyRow(const std::string& groupName, const std::set<std::string>& selected) {
    struct Row {
        const char* group;
        const char* package;
        KeyRow row;
    };
    static const Row rows[] = {
        {"System", "whdload", KeyRow::whdloadKickstarts},
        {"Internet", "ibrowse", KeyRow::ibrowseKey},
        {"Utilities", "govd", KeyRow::govdKey},
        {"Multimedia", "imp3", KeyRow::imp3Registration},
    };
    for (const Row& row : rows)
        if (groupName == row.group && contains(selected, row.package))
            return row.row;
    return std::nullopt;
}

// Sorts each package by its own state alone; dependencies are left to the view model's overload,
// which feeds them in through the two `without` sets.
CommunityTools communityTools(const Groups& groups, const BuildConfiguration::Hardware& hardware,
                              const std::set<std::string>& withoutRows,
                              const std::set<std::string>& withoutAddress) {
    CommunityTools tools;
    const auto hidden = excludedPackageIDsForHardware(hardware);
    for (const auto& [name, packages] : groups)
        for (const auto& package : packages) {
            // The insert comes last on purpose: the user's own and hidden packages are skipped
            // before they can enter `available`. Its result also drops a package listed in a
            // second group, so that it is neither counted nor named twice.
            if (package.isUserDefined || contains(hidden, package.id) ||
                !tools.available.insert(package.id).second)
                continue;
            // These stay in `available` but are neither switched nor counted as left out.
            if (package.id == picasso96 || package.id == "hid2ami" || package.id == "ryswheel")
                continue;
            // The address is tested before the rules, so a package lacking both is counted once,
            // under withoutAddress.
            if (contains(withoutAddress, package.id)) {
                ++tools.withoutAddress;
                continue;
            }
            if (contains(withoutRows, package.id)) {
                ++tools.withoutRules;
                continue;
            }
            tools.switchSet.insert(package.id);
            tools.switchNames.push_back(package.name);
        }
    return tools;
}

namespace {

// Works on a copy of the configuration with only the selection replaced. Assets, custom packages
// and the detected system version carry over from `base`, so the trial differs from the real build
// in nothing but the choice.
ResolvedBuildPlan planWith(const PackageResolver& base, std::set<std::string> selection) {
    BuildConfiguration c = base.config();
    c.packages.selectedPackageIDs = std::move(selection);
    const PackageResolver resolver(std::move(c), base.assetPackageList(), base.customPackages(),
                                   base.detectedOSVersion());
    return resolver.resolvedBuildPlan();
}

// The ids of the packages a build of `base`'s configuration installs with `selection` chosen.
std::set<std::string> installedWith(const PackageResolver& base, std::set<std::string> selection) {
    std::set<std::string> ids;
    for (const auto& package : planWith(base, std::move(selection)).packages)
        ids.insert(package.id);
    return ids;
}

} // namespace

std::set<std::string> packagesWithoutAddress(const MainViewModel& vm) {
    std::set<std::string> all;
    for (const auto& [name, packages] : vm.packageGroups())
        for (const auto& package : packages)
            if (!package.isUserDefined)
                all.insert(package.id);
    // Where each package comes from does not depend on what else is chosen: one plan of all.
    std::set<std::string> out =
        PackageInstallCatalog::directDownloadsWithoutAddress(planWith(vm.packageResolver(), std::move(all)));
    // The window only asks what it can offer: with the table unreadable it offers no games, and
    // the build, which reads the table again, fails naming the file.
    bool gamesReachable = false;
    try {
        gamesReachable = StepEndpoints::current().endpoint(scummvmFilesEndpoint).hasUsableAddress();
    } catch (const std::system_error&) {
    }
    // With no usable server address the whole game catalogue is marked, whether or not a game is
    // in the listed groups.
    if (!gamesReachable)
        for (const auto& game : PackageInstallCatalog::scummvmGameIDs())
            out.insert(game);
    return out;
}

CommunityTools communityTools(const MainViewModel& vm) {
    const auto groups = vm.packageGroups();
    // A package counts as installable only with all it pulls into the build: one whose
    // dependency the rules cannot install would still install nothing of that dependency.
    std::set<std::string> withoutRows = vm.packagesWithoutInstallRows();
    std::set<std::string> withoutAddress = packagesWithoutAddress(vm);
    const PackageResolver base = vm.packageResolver();
    // What gets installed with nothing selected. These packages come with every build, so they
    // must not count against a candidate that also brings them in.
    const std::set<std::string> always = installedWith(base, {});
    // The candidates come from a result returned by value, so adding to the two sets inside the
    // loop does not disturb the iteration. Each candidate costs one full plan.
    for (const auto& id : communityTools(groups, vm.sectionHardware(), withoutRows, withoutAddress).switchSet)
        for (const auto& added : installedWith(base, {id})) {
            if (contains(always, added))
                continue;
            // The blame goes to the candidate, not only to the dependency: if a pulls in b and b
            // has no address, a is marked too. The break keeps it to one reason, the first found
            // in ascending id order.
            if (contains(withoutAddress, added)) {
                withoutAddress.insert(id);
                break;
            }
            if (contains(withoutRows, added)) {
                withoutRows.insert(id);
                break;
            }
        }
    // The second pass uses the widened sets, which moves the marked candidates out of switchSet
    // and into the left-out counts.
    return communityTools(groups, vm.sectionHardware(), withoutRows, withoutAddress);
}

std::string communityToolsNote(const CommunityTools& tools, const std::filesystem::path& rulesFolder) {
    std::string names;
    // Joins the names as a sentence would: two give "A and B", three give "A, B and C", and a
    // single one stands alone because the first-item test comes first.
    for (size_t i = 0; i < tools.switchNames.size(); ++i)
        names += (i == 0                              ? ""
                  : i + 1 == tools.switchNames.size() ? localized(" and ")
                                                      : ", ") +
                 tools.switchNames[i];
    std::string note = tools.switchNames.empty()
                           ? localized("The install rules at hand install none of the optional packages.")
                           : localized("Installs %@.", {names});
    // One package and several have separate sentences, so each can be translated whole; a count of
    // zero adds nothing.
    if (tools.withoutAddress > 0)
        note.append(" ").append(
            tools.withoutAddress == 1
                ? localized("Another package is left out: no download address for it ships "
                            "with Orvane.")
                : localized("Another %lld packages are left out: no download address for them "
                            "ships with Orvane.",
                            {tools.withoutAddress}));
    if (tools.withoutRules > 0)
        note.append(" ").append(tools.withoutRules == 1
                                    ? localized("Another package needs install rules of your own: put a "
                                                "ListofPackagestoInstall.CSV with rows for it into %@.",
                                                {rulesFolder.string()})
                                    : localized("Another %lld packages need install rules of your own: put a "
                                                "ListofPackagestoInstall.CSV with rows for them into %@.",
                                                {tools.withoutRules, rulesFolder.string()}));
    return note;
}

// Extra selected ids do not matter. The empty check keeps the switch off when it has nothing to
// install.
bool communityToolsOn(const CommunityTools& tools, const std::set<std::string>& selected) {
    return !tools.switchSet.empty() &&
           std::includes(selected.begin(), selected.end(), tools.switchSet.begin(), tools.switchSet.end());
}

void setPackageSelected(MainViewModel& vm, const std::string& id, bool selected) {
    if (!selected) {
        editSelection(vm, [&](std::set<std::string>& ids) { ids.erase(id); });
        // Games are removed in a second edit, after ScummVM itself has left the selection.
        if (id == scummvm)
            editSelection(vm, [](std::set<std::string>& ids) {
                for (const auto& game : PackageInstallCatalog::scummvmGameIDs())
                    ids.erase(game);
            });
        return;
    }
    // Turning on hid2ami takes three edits: it is added, then tankmouse leaves, then ryswheel. An
    // id that is not a wheel driver stops after the first.
    editSelection(vm, [&](std::set<std::string>& ids) { ids.insert(id); });
    if (std::find(wheelDrivers.begin(), wheelDrivers.end(), id) == wheelDrivers.end())
        return;
    for (const auto& other : wheelDrivers)
        if (other != id)
            editSelection(vm, [&](std::set<std::string>& ids) { ids.erase(other); });
}

void setAllPackagesSelected(MainViewModel& vm, const std::set<std::string>& visible, bool selected) {
    const bool ownArchive = vm.sectionPackages().p96IcompArchiveURL.has_value();
    // On only adds, and leaves alone what is already selected. Off clears the full visible set
    // rather than selectAllSet, so a Picasso96 or wheel driver ticked by hand goes as well. Hidden
    // ids stay in both cases.
    editSelection(vm, [&](std::set<std::string>& ids) {
        if (selected) {
            for (const auto& id : selectAllSet(visible, ownArchive))
                ids.insert(id);
        } else {
            for (const auto& id : visible)
                ids.erase(id);
        }
    });
}

void setCommunityTools(MainViewModel& vm, bool on) {
    // Worked out before the edit starts, from the configuration as it stands.
    const CommunityTools tools = communityTools(vm);
    // A reference to the view model's own record, so the ticks last from switching on until
    // switching off.
    std::set<std::string>& ticked = vm.communitySwitchTicks();
    editSelection(vm, [&](std::set<std::string>& ids) {
        if (on) {
            // Only ids that were not yet selected are recorded. With switchSet {a, b, c} and b
            // ticked by hand, on records {a, c}, and off removes those two and leaves b.
            for (const auto& id : tools.switchSet)
                if (ids.insert(id).second)
                    ticked.insert(id);
            return;
        }
        // Off takes back what the switch ticked; what the user ticked by hand stays. A switch that
        // reads on without having ticked anything (a loaded profile) takes back its own set.
        const std::set<std::string>& taken = ticked.empty() ? tools.switchSet : ticked;
        for (const auto& id : taken)
            ids.erase(id);
        // `taken` may refer to `ticked` itself, so clearing has to wait until the loop is done.
        ticked.clear();
    });
}

void setGameSelected(MainViewModel& vm, const std::string& id, bool selected) {
    editSelection(vm, [&](std::set<std::string>& ids) {
        if (selected)
            ids.insert(id);
        else
            ids.erase(id);
    });
}

void setDocked(MainViewModel& vm, const std::string& id, bool docked) {
    // The configuration stores exclusions, not docked items: an id that was never touched counts
    // as docked, and docking it means removing its entry.
    vm.editConfiguration([&](BuildConfiguration& c) {
        if (docked)
            c.packages.dockExcludedPackageIDs.erase(id);
        else
            c.packages.dockExcludedPackageIDs.insert(id);
    });
}

} // namespace Orvane::SoftwareSelection
