/*
 * Builds package plans from selections and checks which packages they hold, in what order, and
 * where each record's fields come from. A selection goes into ResolvedBuildPlanInputs, catalogPlan
 * turns it into records, and the download queries then split those records by source. The offering
 * tests cover the step before that: which catalog packages a network stack or emulator setting
 * leaves to choose from, and how they are grouped for display. The expected totals depend on the
 * built-in catalog, so adding or removing a package there means updating them.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "buildkit/packages/PackageInstallCatalog.hpp"
#include "buildkit/packages/ResolvedBuildPlanBuilder.hpp"

using namespace BuildKit;

namespace {

using IDs = std::vector<std::string>;

// Returns the first match, so with a repeated id only the earliest record is seen. The reference
// points into the plan; a temporary plan may be passed only if the result is used within the same
// expression.
const ResolvedPackage& find(const ResolvedBuildPlan& plan, const std::string& id) {
    const auto it = std::find_if(plan.packages.begin(), plan.packages.end(),
                                 [&](const ResolvedPackage& p) { return p.id == id; });
    if (it == plan.packages.end())
        throw std::runtime_error("no " + id + " in the plan");
    return *it;
}

IDs ids(const std::vector<PackageInstall>& list) {
    IDs out;
    for (const auto& p : list)
        out.push_back(p.id);
    return out;
}

bool contains(const IDs& list, const std::string& id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

} // namespace

TEST(PlanBuilder, OrderAndEmptyPlans) {
    ResolvedBuildPlanInputs in;
    // Defining a custom package does not select it, so the plan stays empty until its id appears
    // in a selection.
    in.customPackages = {CustomPackageDefinition::make("My Tool", "https://x/tool.lha")};
    EXPECT_TRUE(ResolvedBuildPlanBuilder::catalogPlan(in).packages.empty());

    in.effectiveSelectedPackageIDs = {"b"};
    // The main selection comes first in its own order, then the Aminet ids in sorted order without
    // those already planned: b is not repeated, and c, a becomes a, c.
    in.effectiveSelectedAminetPackageIDs = {"c", "a", "b"};
    EXPECT_EQ(ResolvedBuildPlanBuilder::catalogPlan(in).packageIDs(), (IDs{"b", "a", "c"}));

    // Repeats inside the main selection are kept as given; only the Aminet additions are checked
    // against what is already there.
    in.effectiveSelectedPackageIDs = {"x", "b", "x"};
    EXPECT_EQ(ResolvedBuildPlanBuilder::catalogPlan(in).packageIDs(), (IDs{"x", "b", "x", "a", "c"}));
    // The installed builder is the catalog builder.
    EXPECT_EQ(ResolvedBuildPlanBuilder::installed()->build(in), ResolvedBuildPlanBuilder::catalogPlan(in));
}

TEST(PlanBuilder, RecordsFromDescriptorsCatalogAndUserPackages) {
    ResolvedBuildPlanInputs in;
    const auto user = CustomPackageDefinition::make("My Tool", "https://example.org/dl/tool.lha");
    in.customPackages = {user};
    // The nine ids cover the different origins of a record: catalog entries with a descriptor,
    // build-option ids, a user package, and an id that nothing knows.
    in.effectiveSelectedPackageIDs = {"igame", "ibrowse",  "riva",  "xadmaster", "scummvm",
                                      "bass",  "dreamweb", user.id, "nosuch"};
    in.explicitSelectedPackageIDs = {"igame", user.id};
    const auto plan = ResolvedBuildPlanBuilder::catalogPlan(in);

    EXPECT_EQ(find(plan, "igame").postInstallActions, (IDs{"dock-entry:SYS:Programs/iGame/iGame"}));
    EXPECT_EQ(find(plan, "igame").sourceType, PackageSourceType::aminet);
    EXPECT_EQ(find(plan, "igame").name, "iGame");
    EXPECT_EQ(
        find(plan, "ibrowse").postInstallActions,
        (IDs{"borderless-icon:Programs/Ibrowse.info", "borderless-icon:Programs/Ibrowse/IBrowse.info"}));
    EXPECT_EQ(find(plan, "ibrowse").sourceType, PackageSourceType::external);
    EXPECT_EQ(find(plan, "ibrowse").strategy, InstallStrategy::custom);
    EXPECT_EQ(find(plan, "riva").cpuMin, "68040");
    EXPECT_EQ(find(plan, "xadmaster").cpuMin, "68020");
    EXPECT_EQ(find(plan, "scummvm").cpuMin, "68060");
    // bass has a descriptor with a CPU minimum but no downloadable source, whereas dreamweb has no
    // descriptor of its own and gets the archive-map default without a CPU minimum.
    EXPECT_EQ(find(plan, "bass").cpuMin, "68060");
    EXPECT_EQ(find(plan, "bass").sourceType, PackageSourceType::unknown);
    EXPECT_EQ(find(plan, "dreamweb").cpuMin, std::nullopt);
    EXPECT_EQ(find(plan, "dreamweb").strategy, InstallStrategy::archiveMap);
    // An unknown id is planned rather than rejected, with the id standing in for the name and the
    // source left unknown.
    EXPECT_EQ(find(plan, "nosuch").name, "nosuch");
    EXPECT_EQ(find(plan, "nosuch").sourceType, PackageSourceType::unknown);

    // Everything here is derived from the name and the address: "My Tool" loses its blank to
    // become the drawer "Programs/MyTool", and the archive is the last part of the URL.
    const ResolvedPackage& mine = find(plan, user.id);
    EXPECT_EQ(mine.name, "My Tool");
    EXPECT_EQ(mine.sourceType, PackageSourceType::custom);
    EXPECT_EQ(mine.strategy, InstallStrategy::archiveTree);
    EXPECT_EQ(mine.touchedPaths, IDs{"Programs/MyTool"});
    EXPECT_EQ(mine.archive, "tool.lha");
    EXPECT_TRUE(mine.postInstallActions.empty());
    EXPECT_EQ(mine.inclusionReason, PackageInclusionReason::userSelected);

    // The two sets do not overlap and do not cover the plan: two direct and four Aminet downloads
    // out of nine, with bass, dreamweb and nosuch in neither because their source is unknown.
    EXPECT_EQ(PackageInstallCatalog::directDownloadIDs(plan), (std::set<std::string>{"ibrowse", user.id}));
    EXPECT_EQ(plan.aminetDownloadIDs(), (std::set<std::string>{"igame", "riva", "scummvm", "xadmaster"}));

    // The dock entry was the only action of igame, so excluding it from the dock empties the list.
    in.dockExcludedPackageIDs = {"igame"};
    EXPECT_TRUE(find(ResolvedBuildPlanBuilder::catalogPlan(in), "igame").postInstallActions.empty());
}

TEST(PlanBuilder, SourcePrecedenceAndInclusionReasons) {
    ResolvedBuildPlanInputs in;
    // Each id sits in a different combination of the sets below, so every row of the table tests
    // one rule of precedence.
    in.effectiveSelectedPackageIDs = {"poseidondrivers", "hippoplayer", "dup",       "asset1",
                                      "asset2",          "wbdock",      "picasso96", "bass"};
    // dup is both an explicit choice and an automatic dependency; the explicit choice must win.
    in.explicitSelectedPackageIDs = {"dup"};
    in.dependencyAutoIncludedIDs = {"dup"};
    // Being a known asset gives asset1 only its reason, and its source stays unknown. The explicit
    // asset set is what gives asset2 the asset source, and it also turns the reason into a user
    // selection.
    in.knownAssetPackageIDs = {"asset1", "asset2"};
    in.explicitAssetPackageIDs = {"asset2"};
    in.effectiveSelectedAminetPackageIDs = {"wbdock"};
    in.platformFallbackPackageIDs = {"picasso96"};
    const auto plan = ResolvedBuildPlanBuilder::catalogPlan(in);

    struct Expect {
        std::string id;
        PackageSourceType source;
        PackageInclusionReason reason;
    };
    using S = PackageSourceType;
    using R = PackageInclusionReason;
    // poseidondrivers and hippoplayer appear in no set besides the main selection, yet one counts
    // as a dependency and the other as a user choice, so the default reason depends on the package
    // itself.
    for (const auto& e : std::vector<Expect>{
             {"poseidondrivers", S::aminet, R::dependency},
             {"hippoplayer", S::aminet, R::userSelected},
             {"dup", S::unknown, R::userSelected},
             {"asset1", S::unknown, R::assetAutoInclude},
             {"asset2", S::asset, R::userSelected},
             {"wbdock", S::aminet, R::userSelected},
             {"picasso96", S::aminet, R::platformFallback},
             {"bass", S::unknown, R::userSelected},
         }) {
        EXPECT_EQ(find(plan, e.id).sourceType, e.source) << e.id;
        EXPECT_EQ(find(plan, e.id).inclusionReason, e.reason) << e.id;
    }
    // A package must have one download route at most, or it would be fetched twice. bass has none.
    EXPECT_FALSE(PackageInstallCatalog::directDownloadIDs(plan).count("wbdock"));
    EXPECT_TRUE(plan.aminetDownloadIDs().count("wbdock"));
    EXPECT_FALSE(PackageInstallCatalog::directDownloadIDs(plan).count("bass") ||
                 plan.aminetDownloadIDs().count("bass"));
}

TEST(PackageOffering, StacksEmulatorAndVisibility) {
    using namespace PackageInstallCatalog;
    // These six need a Roadshow stack. The full catalog of 62 therefore shrinks to 56 without a
    // stack, and the emulator flag brings back rovik alone, giving 57.
    const IDs roadshowOnly{"roadie", "rovik", "diz2ur", "lumiftp", "lumiweather", "uhctools"};
    const IDs none = ids(filteredPackages(NetworkStack::none, false));
    for (const auto& id : roadshowOnly)
        EXPECT_FALSE(contains(none, id)) << id;
    EXPECT_EQ(none.size(), 56u);
    const IDs emulator = ids(filteredPackages(NetworkStack::none, true));
    EXPECT_EQ(emulator.size(), 57u);
    EXPECT_TRUE(contains(emulator, "rovik"));
    EXPECT_EQ(filteredPackages(NetworkStack::roadshowFull, false).size(), 62u);

    // A requirement of none is a real condition, not the lack of one: the package is offered only
    // when no stack is chosen, and the emulator flag does not lift that.
    PackageInstall needsNone;
    needsNone.id = "needs-none";
    needsNone.networkStackRequirement = NetworkStack::none;
    EXPECT_TRUE(isOffered(needsNone, NetworkStack::none, false));
    EXPECT_FALSE(isOffered(needsNone, NetworkStack::roadshowDemo, true));

    const auto user = CustomPackageDefinition::make("Mine", "https://x/m.lha").asPackageInstall();
    // User packages are appended after the catalog in the given order, and passing the same one
    // twice lists it twice.
    const IDs withUser = ids(filteredPackages(NetworkStack::none, false, {user, user}));
    EXPECT_EQ(IDs(withUser.end() - 2, withUser.end()), (IDs{user.id, user.id}));

    const IDs filtered = ids(filteredPackages(NetworkStack::roadshowDemo, false));
    const IDs visible = ids(visiblePackages(NetworkStack::roadshowDemo, false));
    // Hidden packages must remain in the filtered list, since other packages can still need them;
    // only the visible list leaves them out.
    for (const auto& hidden : {"poseidondrivers", "texteditormcc", "nlistmcc68k", "asyncio", "mpega"}) {
        EXPECT_TRUE(contains(filtered, hidden)) << hidden;
        EXPECT_FALSE(contains(visible, hidden)) << hidden;
    }
}

TEST(PackageOffering, GroupsInByteOrderKeepingCatalogOrder) {
    const auto user = CustomPackageDefinition::make("Mine", "https://x/m.lha").asPackageInstall();
    const auto groups = PackageInstallCatalog::groupedPackages(NetworkStack::roadshowDemo, false, {user});
    IDs names;
    for (const auto& [group, entries] : groups)
        names.push_back(group);
    EXPECT_EQ(names, (IDs{"Custom", "Datatypes", "Games", "Input", "Internet", "Libraries", "Multimedia",
                          "Network", "System", "Utilities"}));
    // Group names are sorted, but inside a group the catalog order stands. Index 7 is "Network",
    // counting from "Custom" at 0.
    EXPECT_EQ(ids(groups.front().second), IDs{user.id});
    EXPECT_EQ(ids(groups[7].second),
              (IDs{"roadie", "rovik", "diz2ur", "rcftpd", "lumiftp", "lumiweather", "lumireg"}));
    // Without user packages there is no "Custom" group, so empty groups are not listed and
    // "Datatypes" moves to the front.
    const auto offline = PackageInstallCatalog::groupedPackages(NetworkStack::none, false);
    EXPECT_EQ(offline.front().first, "Datatypes");
}
