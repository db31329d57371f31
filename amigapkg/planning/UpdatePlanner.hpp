#pragma once

#include <string>
#include <vector>

#include "amigapkg/index/PackageIndex.hpp"
#include "amigapkg/planning/PackageDB.hpp"

namespace AmigaPkg {

// Whether the index offers a newer version of an installed package.
struct UpdateStatus {
    enum class Kind { updateAvailable, upToDate, versionUnknown, notInIndex };
    Kind kind = Kind::notInIndex;
    std::string from; // updateAvailable only: the installed version
    std::string to;   // updateAvailable only: the entry's version as shown to users

    static UpdateStatus updateAvailable(std::string from, std::string to) {
        return {Kind::updateAvailable, std::move(from), std::move(to)};
    }
    static UpdateStatus upToDate() { return {Kind::upToDate, {}, {}}; }
    static UpdateStatus versionUnknown() { return {Kind::versionUnknown, {}, {}}; }
    static UpdateStatus notInIndex() { return {Kind::notInIndex, {}, {}}; }

    bool operator==(const UpdateStatus&) const = default;
};

namespace UpdatePlanner {

// `candidate` is the index entry of the package, or nullptr when the index has none.
UpdateStatus status(const PackageReceipt& installed, const PackageIndex::Entry* candidate);

struct AvailableUpdate {
    std::string id;
    UpdateStatus status;
    bool operator==(const AvailableUpdate&) const = default;
};

// Only the packages with an update, in the database's receipt order.
std::vector<AvailableUpdate> availableUpdates(const PackageDB& db, const PackageIndex& index);

} // namespace UpdatePlanner

} // namespace AmigaPkg
