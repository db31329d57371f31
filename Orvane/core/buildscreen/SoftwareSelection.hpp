#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "buildkit/model/BuildConfiguration.hpp"
#include "buildkit/packages/PackageInstallCatalog.hpp"

namespace Orvane {

// The rules of the optional-software list: what the hardware hides, which groups and packages are
// shown, "Select all", the wheel-mouse drivers and ScummVM with its games, the community-tools
// switch, the WBDock items and the key-file rows. The edits take the view model and write through
// its configuration, one round trip per step, in a fixed order.
namespace SoftwareSelection {

using Groups = std::vector<std::pair<std::string, std::vector<BuildKit::PackageInstall>>>;

// What a build for this hardware cannot carry, so the list does not offer it.
std::set<std::string> excludedPackageIDsForHardware(const BuildKit::BuildConfiguration::Hardware& hardware);
// All the list of offered packages is worked out from: while these stay equal, so does the list,
// and a view need not ask the view model for its groups again.
struct ShownPackagesInputs {
    MainViewModel::PackageGroupsInputs groups;
    std::set<std::string> hidden; // excludedPackageIDsForHardware
    bool operator==(const ShownPackagesInputs&) const = default;
};
ShownPackagesInputs shownPackagesInputs(const MainViewModel& vm);
// The groups without their hidden packages; a group left empty is dropped.
Groups shownGroups(const Groups& groups, const std::set<std::string>& hidden);
// Every id of the shown groups, the games included.
std::set<std::string> visibleIDs(const Groups& shown);

// "Select all" covers what is visible but the two wheel drivers it cannot have together with
// TankMouse, and the shareware Picasso96 while the user's own archive replaces it.
std::set<std::string> selectAllSet(const std::set<std::string>& visible, bool ownPicasso96Archive);
bool allPackagesSelected(const std::set<std::string>& visible, const std::set<std::string>& selected,
                         bool ownPicasso96Archive);
// "3/12 selected": the visible ids selected, of all visible ids.
std::string selectedCountText(const std::set<std::string>& visible, const std::set<std::string>& selected);
// A group's label count: its packages (games included) that are selected, and how many it has.
std::pair<int64_t, int64_t> groupCount(const std::vector<BuildKit::PackageInstall>& packages,
                                       const std::set<std::string>& selected);

// The package grid leaves the ScummVM games out; they have their own list.
bool isGame(const std::string& id);
// The game list of a group: shown only while ScummVM is selected.
std::vector<BuildKit::PackageInstall> shownGames(const std::vector<BuildKit::PackageInstall>& packages,
                                                 const std::set<std::string>& selected);
// The WBDock items: under "Utilities", while WBDock is selected, the selected packages that have a
// dock launcher, in ascending id order.
std::vector<std::string> shownDockItems(const std::string& groupName, const std::set<std::string>& selected,
                                        const std::set<std::string>& dockCandidates);
// A dock item's label: the catalogue's name, or the id when the catalogue has none.
std::string dockItemLabel(const std::string& id);

// The key-file and folder rows, each under its group while its package is selected.
enum class KeyRow { whdloadKickstarts, ibrowseKey, govdKey, imp3Registration };
std::optional<KeyRow> keyRow(const std::string& groupName, const std::set<std::string>& selected);

// The community-tools switch: the catalogue's packages available for the hardware (never the
// user's own packages, which stay as the user set them). On, it selects those the installed
// package rules and the shipped addresses can install, leaving out Picasso96 and the two wheel
// drivers; off, it takes back what it ticked, so the user's own ticks stay.
struct CommunityTools {
    std::set<std::string> available;
    std::set<std::string> switchSet;
    std::vector<std::string> switchNames; // of switchSet, in the list's order
    int64_t withoutRules = 0;             // available packages the package list has no rows for
    int64_t withoutAddress = 0;           // available packages no shipped address can fetch
    bool operator==(const CommunityTools&) const = default;
};
// `withoutRows`: the catalogue packages the package list cannot install. The view model's: those
// of MainViewModel::packagesWithoutInstallRows and those that pull one of them into the build.
CommunityTools communityTools(const Groups& groups, const BuildKit::BuildConfiguration::Hardware& hardware,
                              const std::set<std::string>& withoutRows,
                              const std::set<std::string>& withoutAddress = {});
CommunityTools communityTools(const MainViewModel& vm);
bool communityToolsOn(const CommunityTools& tools, const std::set<std::string>& selected);
// The catalogue packages no build can fetch with the addresses that ship: direct downloads the
// catalogue gives no address for (unless the assets hold them), and the ScummVM games while the
// endpoint table has no address for the ScummVM file server. Every list marks them.
std::set<std::string> packagesWithoutAddress(const MainViewModel& vm);
// The switch's note: what it installs and, when some need rules of the user's own, how many and
// where the rules go.
std::string communityToolsNote(const CommunityTools& tools, const std::filesystem::path& rulesFolder);

// ---- edits ----
// One checkbox: on, the id is added, then the other wheel drivers leave; off, the id leaves, and
// ScummVM takes its games with it.
void setPackageSelected(MainViewModel& vm, const std::string& id, bool selected);
void setAllPackagesSelected(MainViewModel& vm, const std::set<std::string>& visible, bool selected);
void setCommunityTools(MainViewModel& vm, bool on);
// A game checkbox changes only its own id.
void setGameSelected(MainViewModel& vm, const std::string& id, bool selected);
void setDocked(MainViewModel& vm, const std::string& id, bool docked);

} // namespace SoftwareSelection

} // namespace Orvane
