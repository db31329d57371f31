#pragma once

#include <future>
#include <memory>
#include <optional>
#include <string>

#include "buildkit/model/Emu68Types.hpp"
#include "diskkit/device/BlockDevice.hpp"

namespace Orvane {

// One partition of a managed target: its drive name and, when it could be read, its volume name.
struct ManagePartition {
    std::string name;
    std::optional<std::string> volumeName;
    bool operator==(const ManagePartition&) const = default;
};

// Where a package stands on the managed target.
struct ManageRowStatus {
    enum class Kind {
        installed,
        updateAvailable,
        versionUnknown,
        notInstalled,
        buildOnly,
        installedUnmanaged,
        installedByBuild
    };
    Kind kind = Kind::notInstalled;
    std::string version; // installed, installedByBuild: the receipt's version
    std::string from;    // updateAvailable: the receipt's version
    std::string to;      // updateAvailable: the entry's version
    std::string reason;  // buildOnly: why this computer cannot install it

    static ManageRowStatus installed(std::string version) {
        return {Kind::installed, std::move(version), {}, {}, {}};
    }
    static ManageRowStatus updateAvailable(std::string from, std::string to) {
        return {Kind::updateAvailable, {}, std::move(from), std::move(to), {}};
    }
    static ManageRowStatus versionUnknown() { return {Kind::versionUnknown, {}, {}, {}, {}}; }
    static ManageRowStatus notInstalled() { return {Kind::notInstalled, {}, {}, {}, {}}; }
    static ManageRowStatus buildOnly(std::string reason = {}) {
        return {Kind::buildOnly, {}, {}, {}, std::move(reason)};
    }
    static ManageRowStatus installedUnmanaged() { return {Kind::installedUnmanaged, {}, {}, {}, {}}; }
    // A tool the build installed of itself (LhA): listed and updatable, never offered.
    static ManageRowStatus installedByBuild(std::string version) {
        return {Kind::installedByBuild, std::move(version), {}, {}, {}};
    }

    // Rows are listed by this, lowest first: updates, unknown versions, installed (by the user or
    // by the build), unmanaged, not installed, build-only.
    int sortKey() const;
    bool operator==(const ManageRowStatus&) const = default;
};

// One package as the software manager lists it.
struct ManageRow {
    std::string id;
    std::string name;
    std::string category;
    ManageRowStatus status;
    bool archiveCached = false;
    bool operator==(const ManageRow&) const = default;
};

// What the info sheet shows of one package.
struct ManagePackageInfo {
    std::string id, name, category, version, description, archiveURL;
    bool requiresNetwork = false;
    bool installable = false;
    std::string notInstallableReason; // why not, when it is not
    bool operator==(const ManagePackageInfo&) const = default;
};

// Emu68 on the managed target and what the release check found for it.
struct ManageEmu68Status {
    BuildKit::Emu68Installation installation;
    BuildKit::Emu68Channel channel = BuildKit::Emu68Channel::stable;
    bool needsV11 = false;
    std::optional<std::string> latestTag;
    std::optional<BuildKit::Emu68UpdatePlan> plan;
    bool checking = false;
    bool operator==(const ManageEmu68Status&) const = default;
};

// Tells through its future when the object holding it has gone (its last member destroyed).
class ReleaseNotice {
public:
    ReleaseNotice() : future_(promise_.get_future().share()) {}
    ~ReleaseNotice() { promise_.set_value(); }
    ReleaseNotice(const ReleaseNotice&) = delete;
    ReleaseNotice& operator=(const ReleaseNotice&) = delete;
    std::shared_future<void> future() const { return future_; }

private:
    std::promise<void> promise_;
    std::shared_future<void> future_;
};

// The one holder of a device through which the session, the inspections and the jobs reach a
// card (or, for one check, an image): the device closes when the last holder lets go.
class DeviceBox {
public:
    explicit DeviceBox(DiskKit::BlockDevicePtr device) : device_(std::move(device)) {}
    const DiskKit::BlockDevicePtr& device() const { return device_; }
    // Ready once the box, and with it this holder of the device, is gone.
    std::shared_future<void> released() const { return notice_.future(); }

private:
    ReleaseNotice notice_; // first, so that it goes last
    const DiskKit::BlockDevicePtr device_;
};
using DeviceBoxPtr = std::shared_ptr<DeviceBox>;

} // namespace Orvane
