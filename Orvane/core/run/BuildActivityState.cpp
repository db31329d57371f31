/*
 * Answers whether a disk or image is free to be opened, written or replaced, and words the reason
 * when it is not. Disks are matched by ID against the fields and counters kept here, while image
 * files are looked up in HeldHostFiles, where setBuildingImagePath() places the build's own hold.
 * Retains and releases must pair up, since a count left over on a disk keeps cardWriteBusyReason()
 * refusing it. Where several reasons apply, only the first in the order of the tests is given.
 */
#include "Orvane/core/run/BuildActivityState.hpp"

#include <variant>

#include "Orvane/core/model/HeldHostFiles.hpp"
#include "buildkit/model/Localization.hpp"

namespace Orvane {

namespace fs = std::filesystem;
using BuildKit::localized;

using HeldHostFiles::Holder;

BuildActivityState& BuildActivityState::shared() {
    // Allocated and never deleted, so the record stays usable while other static objects are torn
    // down at exit.
    static BuildActivityState* instance = new BuildActivityState();
    return *instance;
}

std::string BuildActivityState::standardizedPath(const fs::path& url) {
    std::error_code ec;
    const fs::path absolute = url.is_absolute() ? url : fs::absolute(url, ec);
    std::string text = absolute.lexically_normal().string();
    // Normalising keeps a trailing slash, so "/a/b/" would differ from "/a/b" as text. The size
    // test leaves the root "/" whole.
    if (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

void BuildActivityState::setBuildingImagePath(const std::optional<std::string>& path) {
    // The hold changes before assign() emits changed(), so a listener that asks isBeingBuilt()
    // gets the new state. Setting the same path again keeps the hold already taken.
    if (path != buildingImagePath_)
        buildingHold_ = path ? HeldHostFiles::hold(*path, Holder::build) : nullptr;
    assign(buildingImagePath_, path);
}

void BuildActivityState::retainBrowserKey(const std::string& key) {
    ++browserOpenKeys_[key];
    emit changed();
}

void BuildActivityState::releaseBrowserKey(const std::string& key) {
    const auto it = browserOpenKeys_.find(key);
    if (it != browserOpenKeys_.end()) {
        // The entry goes with its last holder instead of staying at zero: a count of 2 becomes 1,
        // a count of 1 is erased.
        if (it->second > 1)
            --it->second;
        else
            browserOpenKeys_.erase(it);
    }
    emit changed();
}

void BuildActivityState::retainDeviceReader(const std::string& diskID) {
    ++deviceReaders_[diskID];
    emit changed();
}

void BuildActivityState::releaseDeviceReader(const std::string& diskID) {
    const auto it = deviceReaders_.find(diskID);
    // A release without a matching retain changes nothing and emits nothing. Erasing at the last
    // release matters, because cardWriteBusyReason() tests only whether the disk has an entry.
    if (it == deviceReaders_.end())
        return;
    if (it->second > 1)
        --it->second;
    else
        deviceReaders_.erase(it);
    emit changed();
}

// The disk is tested before the image, so a disk that is being flashed is named even if the image
// is busy too.
std::optional<std::string> BuildActivityState::cardWriteBusyReason(const std::string& diskID,
                                                                   const fs::path& image,
                                                                   bool ownBuild) const {
    if (flashingDiskID_ && *flashingDiskID_ == diskID)
        return localized("%@ is currently being flashed.", {diskID});
    if (managedDeviceID_ && *managedDeviceID_ == diskID)
        return localized("%@ is open in Manage Amiga Software. Close it there first.", {diskID});
    // The counts are kept under identity keys, not disk IDs, so the key has to be built here
    // exactly as it was when the source was retained.
    const auto open = browserOpenKeys_.find(
        BrowserSourceDescriptor{BrowserSourceDescriptor::PhysicalDevice{diskID, diskID}}.identityKey());
    if (open != browserOpenKeys_.end() && open->second > 0)
        return localized("%@ is open in the file manager. Close it there first.", {diskID});
    if (deviceReaders_.contains(diskID))
        return localized("%@ is being read. Wait until that has ended.", {diskID});
    const std::string name = image.filename().string();
    // A build still holds its image while its delivery step runs, so without `ownBuild` it would
    // be refused because of itself.
    if (!ownBuild && isBeingBuilt(image))
        return localized("%@ is still being built.", {name});
    if (HeldHostFiles::isHeldBy(image, Holder::softwareManager))
        return localized("%@ is open in Manage Amiga Software. Close it there first.", {name});
    return std::nullopt;
}

bool BuildActivityState::isOpenInBrowser(const fs::path& imageURL) const {
    return HeldHostFiles::isHeldBy(imageURL, Holder::fileManager);
}

bool BuildActivityState::isBeingBuilt(const fs::path& imageURL) const {
    return HeldHostFiles::isHeldBy(imageURL, Holder::build);
}

std::optional<std::string> BuildActivityState::imageOpenInWindowReason(const fs::path& image) const {
    const std::string name = image.filename().string();
    if (isOpenInBrowser(image))
        return localized("%@ is open in the file manager. Close it there first.", {name});
    if (HeldHostFiles::isHeldBy(image, Holder::softwareManager))
        return localized("%@ is open in Manage Amiga Software. Close it there first.", {name});
    return std::nullopt;
}

// Returning normally means that the source may be opened. Images and ADF files go through the same
// test by file, physical devices are compared by `bsdName`, and a source of another kind passes
// without a test.
void BuildActivityState::busyReason(const BrowserSourceDescriptor& descriptor) const {
    auto imageBusy = [&](const fs::path& url) {
        const std::string name = url.filename().string();
        if (isBeingBuilt(url))
            throw BrowserError::sourceBusy(localized("%@ is currently being written by a build.", {name}));
        if (HeldHostFiles::isHeldBy(url, Holder::softwareManager))
            throw BrowserError::sourceBusy(
                localized("%@ is open in Manage Amiga Software. Close it there first.", {name}));
    };
    if (const auto* image = std::get_if<BrowserSourceDescriptor::Image>(&descriptor.source))
        imageBusy(image->url);
    else if (const auto* adf = std::get_if<BrowserSourceDescriptor::Adf>(&descriptor.source))
        imageBusy(adf->url);
    else if (const auto* device = std::get_if<BrowserSourceDescriptor::PhysicalDevice>(&descriptor.source)) {
        if (flashingDiskID_ && *flashingDiskID_ == device->bsdName)
            throw BrowserError::sourceBusy(localized("%@ is currently being flashed.", {device->bsdName}));
        if (managedDeviceID_ && *managedDeviceID_ == device->bsdName)
            throw BrowserError::sourceBusy(
                localized("%@ is open in Manage Amiga Software. Close it there first.", {device->bsdName}));
    }
}

} // namespace Orvane
