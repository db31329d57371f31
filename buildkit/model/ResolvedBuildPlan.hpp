/*
 * Defines the records that describe what a build installs, and the enums they use with their JSON
 * spellings. A ResolvedBuildPlan owns an ordered list of ResolvedPackage values, each saying where
 * a package comes from, how it is installed and why it is included. PackageInstallDescriptor holds
 * the same kind of strategy, path, action and CPU details, but keyed by package id in a fixed
 * table. The records are plain values, compared member by member.
 */
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "buildkit/model/JsonCoding.hpp"

namespace BuildKit {

// How a package's files reach the image.
enum class InstallStrategy { assetOverlay, archiveMap, archiveTree, scriptOverlay, firstBootOnly, custom };
// The texts are what encode writes and decode matches, so changing one makes JSON written earlier
// unreadable for that case. The array size must grow with the enum.
template <> struct EnumTable<InstallStrategy> {
    static constexpr std::array<EnumCase<InstallStrategy>, 6> cases{{
        {InstallStrategy::assetOverlay, "asset-overlay"},
        {InstallStrategy::archiveMap, "archive-map"},
        {InstallStrategy::archiveTree, "archive-tree"},
        {InstallStrategy::scriptOverlay, "script-overlay"},
        {InstallStrategy::firstBootOnly, "first-boot-only"},
        {InstallStrategy::custom, "custom"},
    }};
};

// Where a resolved package comes from.
enum class PackageSourceType { asset, aminet, external, custom, unknown };
// Here "unknown" is a case with its own spelling, and it is also the value a default-constructed
// ResolvedPackage starts with.
template <> struct EnumTable<PackageSourceType> {
    static constexpr std::array<EnumCase<PackageSourceType>, 5> cases{{
        {PackageSourceType::asset, "asset"},
        {PackageSourceType::aminet, "aminet"},
        {PackageSourceType::external, "external"},
        {PackageSourceType::custom, "custom"},
        {PackageSourceType::unknown, "unknown"},
    }};
};

// Why a package is in the plan.
enum class PackageInclusionReason { userSelected, dependency, platformFallback, assetAutoInclude };
template <> struct EnumTable<PackageInclusionReason> {
    static constexpr std::array<EnumCase<PackageInclusionReason>, 4> cases{{
        {PackageInclusionReason::userSelected, "user-selected"},
        {PackageInclusionReason::dependency, "dependency"},
        {PackageInclusionReason::platformFallback, "platform-fallback"},
        {PackageInclusionReason::assetAutoInclude, "asset-auto-include"},
    }};
};

struct ResolvedPackage {
    std::string id;
    std::string name;
    PackageSourceType sourceType = PackageSourceType::unknown;
    InstallStrategy strategy = InstallStrategy::archiveMap;
    // Order counts in the comparison below: two packages with the same paths in a different order
    // are unequal.
    std::vector<std::string> touchedPaths;
    std::vector<std::string> postInstallActions; // "kind:argument"
    // Unset means no minimum is recorded; where the install table sets one it is a plain model
    // number such as "68020".
    std::optional<std::string> cpuMin;
    PackageInclusionReason inclusionReason = PackageInclusionReason::userSelected;
    std::optional<std::string> archive;

    bool operator==(const ResolvedPackage&) const = default;
    static ResolvedPackage decode(const JsonValue& value);
    Json encode() const;
};

// The packages one build installs, in plan order.
struct ResolvedBuildPlan {
    std::vector<ResolvedPackage> packages;

    std::vector<std::string> packageIDs() const;
    // The packages included for exactly this reason, in plan order; empty when none match.
    std::vector<std::string> packageIDs(PackageInclusionReason reason) const;
    std::string packagesCSV() const; // ids joined with ","
    std::set<std::string> aminetDownloadIDs() const;

    bool operator==(const ResolvedBuildPlan&) const = default;
};

// Install details of one catalogue package.
struct PackageInstallDescriptor {
    // The install table initialises these members by position. Swapping two of the same type, such
    // as cpuMin and dockEntry, would still compile but put every row's values in the wrong place.
    InstallStrategy strategy = InstallStrategy::archiveMap;
    std::vector<std::string> touchedPaths;
    std::vector<std::string> postInstallActions;
    std::optional<std::string> cpuMin;
    // An Amiga path such as "SYS:Programs/iGame/iGame", unlike touchedPaths, which carry no volume
    // name.
    std::optional<std::string> dockEntry;

    bool operator==(const PackageInstallDescriptor&) const = default;

    static const PackageInstallDescriptor& archiveMapDefault();
    static const std::map<std::string, PackageInstallDescriptor>& table();
    // The table's row, or the default descriptor.
    static const PackageInstallDescriptor& descriptor(const std::string& id);
};

} // namespace BuildKit
