/*
 * Turns a configuration snapshot into the id lists a build plan is made from.
 * effectiveSelectedPackages does the central work: it merges asset and user choices, filters them
 * by platform and system version, then adds what the hardware, the games folder and other packages
 * call for. The Aminet set, the Picasso96 fallback and packagesNeeding build on that list or on
 * the raw selection, and resolvedBuildPlan gathers the results and sorts the ids by why they are
 * present before handing them to the builder. The constructor drops unsafe ids up front, so the
 * const methods need no check of their own and can be called in any order.
 */
#include "buildkit/packages/PackageResolver.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "amigapkg/index/PackageID.hpp"
#include "buildkit/model/PackageExclusions.hpp"
#include "buildkit/model/RawEnum.hpp"
#include "buildkit/model/ScreenModes.hpp"

namespace BuildKit {

namespace {

using IDList = std::vector<std::string>;

// Taking unsigned char keeps bytes above 127 from reaching std::tolower as negative values, which
// would be undefined behaviour.
std::string lowered(const std::string& id) {
    std::string s = id;
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

bool contains(const IDList& list, const std::string& id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

// An id that is already present keeps its earlier place, so the order of the calls decides the
// order of the list.
void appendUnlessPresent(IDList& list, const std::string& id) {
    if (!contains(list, id))
        list.push_back(id);
}

template <class Pred> void removeIf(IDList& list, Pred pred) {
    list.erase(std::remove_if(list.begin(), list.end(), pred), list.end());
}

// Only the list's ids are lowered, so lowerID must be passed in lower case: "poseidon" removes
// "Poseidon" too, while "Poseidon" as the argument would match nothing.
void removeLoosely(IDList& list, const std::string& lowerID) {
    removeIf(list, [&](const std::string& id) { return lowered(id) == lowerID; });
}

bool isSafe(const std::string& id) {
    return AmigaPkg::isSafePackageID(id);
}

std::set<std::string> safeIDs(const std::set<std::string>& ids) {
    std::set<std::string> kept;
    for (const auto& id : ids)
        if (isSafe(id))
            kept.insert(id);
    return kept;
}

// Packages that bring others into the package list, in the order they are added.
const std::vector<std::pair<std::string, IDList>>& listDependencies() {
    // effectiveSelectedPackages walks this table once, which is enough because no id on the right
    // is also a needer on the left. A chained dependency would have to stand after the row that
    // brings in its needer.
    static const std::vector<std::pair<std::string, IDList>> table{
        {"amigaamp", {"asyncio", "mpega"}}, {"riva", {"mpega"}}, {"amelinium", {"amissl"}}};
    return table;
}

} // namespace

// The table's needers are looked up in the effective list, so automatically added ones count.
// "diz2ur" and iGame are looked up in the user's own selection, the same set from which
// effectiveSelectedAminetPackages derives their dependencies.
std::vector<std::string> PackageResolver::packagesNeeding(const std::string& id) const {
    IDList needers;
    const IDList effective = effectiveSelectedPackages();
    const auto& selected = config_.packages.selectedPackageIDs;
    const auto add = [&](const std::string& needer, bool present) {
        if (needer != id && present)
            appendUnlessPresent(needers, needer);
    };
    for (const auto& [needer, needed] : listDependencies())
        if (contains(needed, id))
            add(needer, contains(effective, needer));
    if (id == "mui38")
        add("diz2ur", selected.count("diz2ur") > 0);
    // The answer depends on the processor: "texteditormcc68k" is needed by iGame only when
    // cpuIs020Plus is false, "texteditormcc" only when it is true, and "mui38" in both cases.
    const auto& iGameNeeds =
        cpuIs020Plus() ? iGameDependencyPackageIDs020Plus() : iGameDependencyPackageIDs68000();
    if (iGameNeeds.count(id))
        add(iGamePackageID, selected.count(iGamePackageID) > 0);
    return needers;
}

const std::set<std::string>& PackageResolver::iGameDependencyPackageIDs020Plus() {
    static const std::set<std::string> ids = {"mui38", "texteditormcc", "nlistmcc", "betterstringmcc"};
    return ids;
}

const std::set<std::string>& PackageResolver::iGameDependencyPackageIDs68000() {
    static const std::set<std::string> ids = {"mui38", "texteditormcc68k", "nlistmcc68k",
                                              "betterstringmcc68k"};
    return ids;
}

PackageResolver::PackageResolver(BuildConfiguration config, std::vector<AssetPackage> assetPackages,
                                 std::vector<CustomPackageDefinition> customPackages,
                                 AmigaOSVersion detectedOSVersion,
                                 std::shared_ptr<const ResolvedBuildPlanBuilder> builder)
    : config_(std::move(config)), detectedOSVersion_(detectedOSVersion), builder_(std::move(builder)) {
    // Profiles are shared files: an id that could name a path outside a folder never enters a list.
    config_.packages.selectedPackageIDs = safeIDs(config_.packages.selectedPackageIDs);
    config_.packages.dockExcludedPackageIDs = safeIDs(config_.packages.dockExcludedPackageIDs);
    // The id is tested before the move, since a moved-from string no longer has a dependable
    // value. Unsafe entries are dropped silently and the order of the rest is kept.
    for (auto& asset : assetPackages)
        if (isSafe(asset.id))
            assetPackageList_.push_back(std::move(asset));
    for (auto& custom : customPackages)
        if (isSafe(custom.id))
            customPackages_.push_back(std::move(custom));
}

// The emulator switch and a custom screen mode each settle the answer before the predefined modes
// are searched. A selected mode id that matches no predefined mode counts as not RTG.
bool PackageResolver::selectedModeUsesRTG() const {
    const auto& hw = config_.hardware;
    if (hw.targetPlatform == TargetPlatform::emulator && hw.emulatorEnableRTG)
        return true;
    if (config_.screen.useCustomScreenMode)
        return true;
    for (const auto& mode : ScreenModeConfig::predefinedModes())
        if (mode.id == config_.screen.selectedScreenModeID)
            return mode.isRTG();
    return false;
}

// "p96" must be the whole id, while "picasso96" may stand anywhere in it: "Picasso96-Extra"
// matches, "p96-extra" does not.
bool PackageResolver::looksLikePicasso96(const std::string& id) {
    const std::string s = lowered(id);
    return s == "p96" || s.find("picasso96") != std::string::npos;
}

// When true, neither a Picasso96 asset nor the Aminet fallback is added automatically.
bool PackageResolver::rtgCardProvidesOwnDriver() const {
    return config_.hardware.targetPlatform == TargetPlatform::classic &&
           config_.hardware.classicRTGCard == ClassicRTGCard::pVision;
}

// False only for a classic A500, A600 or A2000 without an accelerator. Other platforms,
// accelerated machines and the remaining classic models count as 68020 or better.
bool PackageResolver::cpuIs020Plus() const {
    const auto& hw = config_.hardware;
    if (hw.targetPlatform != TargetPlatform::classic || hw.classicAccelerator != ClassicAccelerator::none)
        return true;
    return hw.classicMachine != ClassicMachine::a500 && hw.classicMachine != ClassicMachine::a600 &&
           hw.classicMachine != ClassicMachine::a2000;
}

// An explicit choice of install media wins over the detected version. Nothing is returned for an
// unknown version, and effectiveSelectedPackages then skips its version filter.
std::optional<std::string> PackageResolver::osVersionText() const {
    const auto choice = config_.media.installMediaVersionChoice;
    const AmigaOSVersion version =
        choice == InstallMediaVersionChoice::auto_ ? detectedOSVersion_ : amigaOSVersion(choice).value();
    if (version == AmigaOSVersion::unknown)
        return std::nullopt;
    return rawString(version);
}

std::vector<std::string> PackageResolver::selectedAssetPackageIDs() const {
    IDList ids;
    for (const auto& asset : assetPackageList_)
        if (asset.isSelected)
            ids.push_back(asset.id);
    return ids;
}

// The order of the steps matters: exclusions and the version filter run on what was chosen, and
// the automatic additions come afterwards, so they are not filtered by either. Dependencies follow
// the additions that might need them, and the USB rules come last.
std::vector<std::string> PackageResolver::effectiveSelectedPackages() const {
    const auto& hw = config_.hardware;
    const auto& packages = config_.packages;
    IDList list = selectedAssetPackageIDs();
    for (const auto& id : packages.selectedPackageIDs) // a std::set: ascending order
        appendUnlessPresent(list, id);

    std::set<std::string> excluded;
    if (hw.targetPlatform == TargetPlatform::classic)
        excluded = PackageInstallCatalog::classicExcludedPackageIDs(hw.classicAccelerator);
    else if (hw.targetPlatform == TargetPlatform::emulator)
        excluded = PackageInstallCatalog::excludedPackageIDs(hw.emulatorProfile);
    removeIf(list, [&](const std::string& id) { return excluded.count(id) > 0; });

    // The requirement is compared as a prefix: "3.2" accepts a version text of "3.2.1" but not
    // "3.1". Ids that are not in the catalog, or have no requirement there, stay.
    if (const auto version = osVersionText()) {
        const auto catalog = PackageInstallCatalog::packages();
        removeIf(list, [&](const std::string& id) {
            auto entry =
                std::find_if(catalog->begin(), catalog->end(), [&](const auto& e) { return e.id == id; });
            return entry != catalog->end() && entry->osVersionRequirement &&
                   !version->starts_with(*entry->osVersionRequirement);
        });
    }

    // The user's own archive takes the place of other Picasso96 packages, so those are removed
    // here and the step below adds none.
    const bool ownPicasso96Archive = packages.p96IcompArchiveURL.has_value();
    if (ownPicasso96Archive)
        removeIf(list, [](const std::string& id) { return looksLikePicasso96(id); });

    // Takes the first matching asset even if it is not selected, and stops there so that only one
    // is added. Without a matching asset the list stays as it is, which leaves room for the Aminet
    // fallback.
    if (selectedModeUsesRTG() && !rtgCardProvidesOwnDriver() && !ownPicasso96Archive &&
        std::none_of(list.begin(), list.end(),
                     [](const std::string& id) { return looksLikePicasso96(id); })) {
        for (const auto& asset : assetPackageList_) {
            if (looksLikePicasso96(asset.id)) {
                list.push_back(asset.id);
                break;
            }
        }
    }

    if (config_.transfer.whdGamesFolderURL && config_.build.mode != BuildMode::buildBlank) {
        appendUnlessPresent(list, "whdload");
        appendUnlessPresent(list, iGamePackageID);
    }
    for (const auto& [needer, needed] : listDependencies())
        if (contains(list, needer))
            for (const auto& id : needed)
                appendUnlessPresent(list, id);

    // On a classic machine the USB card alone decides about "poseidon", whatever the user chose.
    // On PiStorm the USB option only adds it, and the Unicam removal has to come after that
    // addition to win. On the emulator the user's choice stands.
    if (hw.targetPlatform == TargetPlatform::classic) {
        if (hw.classicUSBCard != ClassicUSBCard::none)
            appendUnlessPresent(list, "poseidon");
        else
            removeLoosely(list, "poseidon");
    } else if (hw.targetPlatform == TargetPlatform::pistorm) {
        if (hw.pistormUSBEnabled)
            appendUnlessPresent(list, "poseidon");
        // The USB stack and Unicam capture cannot run together.
        if (config_.screen.unicamSettings.enabled)
            removeLoosely(list, "poseidon");
    }
    // The drivers follow the card and not the selection: they are removed first and come back only
    // for three classic cards. This also makes the plain push_back below free of duplicates.
    removeLoosely(list, "poseidondrivers");
    if (hw.targetPlatform == TargetPlatform::classic && contains(list, "poseidon") &&
        (hw.classicUSBCard == ClassicUSBCard::subway || hw.classicUSBCard == ClassicUSBCard::highway ||
         hw.classicUSBCard == ClassicUSBCard::algor))
        list.push_back("poseidondrivers");
    return list;
}

// Any Picasso96 package already in the effective list rules the fallback out, and so does a
// catalog that does not offer it for the chosen network stack. effectiveSelectedPackages never
// calls back here, so there is no recursion.
bool PackageResolver::shouldAutoInstallSharewarePicasso96FromAminet() const {
    if (!selectedModeUsesRTG() || config_.packages.p96IcompArchiveURL || rtgCardProvidesOwnDriver())
        return false;
    const IDList effective = effectiveSelectedPackages();
    if (std::any_of(effective.begin(), effective.end(),
                    [](const std::string& id) { return looksLikePicasso96(id); }))
        return false;
    const auto offered = PackageInstallCatalog::filteredPackages(config_.network.networkStack, false);
    return std::any_of(offered.begin(), offered.end(),
                       [](const PackageInstall& p) { return p.id == aminetPicasso96PackageID; });
}

// Starts from the user's selection, not from the effective list. With "igame" selected on an
// unaccelerated A500 the set gains "mui38" and the three 68k classes.
std::set<std::string> PackageResolver::effectiveSelectedAminetPackages() const {
    const auto& selected = config_.packages.selectedPackageIDs;
    std::set<std::string> ids;
    for (const auto& id : selected)
        if (PackageInstallCatalog::isAminet(id))
            ids.insert(id);
    if (selected.count(iGamePackageID)) {
        const auto& deps =
            cpuIs020Plus() ? iGameDependencyPackageIDs020Plus() : iGameDependencyPackageIDs68000();
        ids.insert(deps.begin(), deps.end());
    }
    if (selected.count("diz2ur"))
        ids.insert("mui38");
    if (shouldAutoInstallSharewarePicasso96FromAminet())
        ids.insert(aminetPicasso96PackageID);
    return ids;
}

// The selection can still hold the id after a filter took it out of the effective list; the
// package then counts as chosen, not as automatic.
bool PackageResolver::willAutoIncludeAminetPicasso96Shareware() const {
    return shouldAutoInstallSharewarePicasso96FromAminet() &&
           !config_.packages.selectedPackageIDs.count(aminetPicasso96PackageID);
}

// A blank build gets an empty plan and needs no builder; in any other mode a null builder ends the
// program.
ResolvedBuildPlan PackageResolver::resolvedBuildPlan() const {
    if (config_.build.mode == BuildMode::buildBlank)
        return {};
    if (!builder_) {
        std::fputs("PackageResolver: no plan builder installed\n", stderr);
        std::abort();
    }
    ResolvedBuildPlanInputs in;
    in.effectiveSelectedPackageIDs = effectiveSelectedPackages();
    in.effectiveSelectedAminetPackageIDs = effectiveSelectedAminetPackages();
    // Unselected assets are recorded too, because the loop below uses this set to tell an
    // automatically added asset from a dependency.
    for (const auto& asset : assetPackageList_)
        in.knownAssetPackageIDs.insert(asset.id);
    in.explicitAssetPackageIDs = selectedAssetPackageIDs();
    in.explicitSelectedPackageIDs = config_.packages.selectedPackageIDs;

    // What remains after the user's choices was added automatically. With a games folder set and
    // nothing chosen, "whdload" lands among the asset inclusions if it is a known asset, otherwise
    // among the dependencies.
    std::set<std::string> userChosen(in.explicitAssetPackageIDs.begin(), in.explicitAssetPackageIDs.end());
    userChosen.insert(in.explicitSelectedPackageIDs.begin(), in.explicitSelectedPackageIDs.end());
    for (const auto& id : in.effectiveSelectedPackageIDs) {
        if (userChosen.count(id))
            continue;
        if (in.knownAssetPackageIDs.count(id))
            in.assetAutoIncludedPackageIDs.insert(id);
        else
            in.dependencyAutoIncludedIDs.insert(id);
    }
    if (shouldAutoInstallSharewarePicasso96FromAminet() &&
        !in.explicitSelectedPackageIDs.count(aminetPicasso96PackageID))
        in.platformFallbackPackageIDs.insert(aminetPicasso96PackageID);
    // Catches Aminet ids the effective list lacks, such as "mui38" brought in by "diz2ur". The
    // fallback id must be recorded before this loop, or it would also be counted as a dependency.
    for (const auto& id : in.effectiveSelectedAminetPackageIDs)
        if (!contains(in.effectiveSelectedPackageIDs, id) && !in.platformFallbackPackageIDs.count(id))
            in.dependencyAutoIncludedIDs.insert(id);
    in.dockExcludedPackageIDs = config_.packages.dockExcludedPackageIDs;
    in.customPackages = customPackages_;
    return builder_->build(in);
}

} // namespace BuildKit
