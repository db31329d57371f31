#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "amigapkg/index/PackageIndex.hpp"
#include "amigapkg/planning/PackageDB.hpp"

namespace AmigaPkg {

// Which recorded files of a package may be deleted: only those that are its own and unchanged
// land in `delete`. Every recorded path lands in exactly one of the five path lists, in file order.
struct RemovalPlan {
    struct SharedPath {
        std::string path;
        std::vector<std::string> otherOwners; // ascending, duplicates kept
        bool operator==(const SharedPath&) const = default;
    };

    std::vector<std::string> deletePaths; // `delete` is a C++ keyword
    std::vector<std::string> modified;
    std::vector<SharedPath> shared;
    std::vector<std::string> unverified; // present, but no digest was recorded
    std::vector<std::string> missing;    // the current digest could not be read
    std::vector<PackageScriptEdit> scriptStrips;
    std::vector<std::string> assigns;

    // Nothing modified, shared or unverified.
    bool isFullyClean() const { return modified.empty() && shared.empty() && unverified.empty(); }

    bool operator==(const RemovalPlan&) const = default;
};

namespace RemovalPlanner {

// The present SHA-256 (hex) of a recorded path, or nothing when the file cannot be read.
using CurrentDigest = std::function<std::optional<std::string>(const std::string& path)>;

// Nothing when no receipt has exactly this id. The digest function is called once per path that no
// other package records, in file order.
std::optional<RemovalPlan> plan(std::string_view id, const PackageDB& db, const CurrentDigest& currentDigest);

} // namespace RemovalPlanner

} // namespace AmigaPkg
