#pragma once

#include <QObject>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Orvane/core/model/BrowserSourceDescriptor.hpp"

#include "Orvane/core/model/ObservedValue.hpp"

namespace Orvane {

// The one application-wide record of what is busy: the image a build writes, the card being
// written, the file manager's open sources, what the software manager holds and whether an Emu68
// update runs. Each field is set by the flow that owns the activity; main thread only. Whether a
// file of this computer is held, under whatever name it is reached, is asked of the holders the
// disk kit records (HeldHostFiles.hpp); the image being built is held there too.
class BuildActivityState : public QObject {
    Q_OBJECT
public:
    static BuildActivityState& shared();

    explicit BuildActivityState(QObject* parent = nullptr) : QObject(parent) {}

    const std::optional<std::string>& buildingImagePath() const { return buildingImagePath_; }
    const std::optional<std::string>& flashingDiskID() const { return flashingDiskID_; }
    const std::optional<std::filesystem::path>& lastBuiltImageURL() const { return lastBuiltImageURL_; }
    const std::map<std::string, int>& browserOpenKeys() const { return browserOpenKeys_; }
    const std::optional<std::string>& managedImagePath() const { return managedImagePath_; }
    const std::optional<std::string>& managedDeviceID() const { return managedDeviceID_; }
    bool emu68UpdateRunning() const { return emu68UpdateRunning_; }

    // Holds the image's name for the build (HeldHostFiles) until another or none is set.
    void setBuildingImagePath(const std::optional<std::string>& path);
    void setFlashingDiskID(const std::optional<std::string>& id) { assign(flashingDiskID_, id); }
    void setLastBuiltImageURL(const std::optional<std::filesystem::path>& url) {
        assign(lastBuiltImageURL_, url);
    }
    // What the software manager shows; the file itself is held by its session.
    void setManagedImagePath(const std::optional<std::string>& path) { assign(managedImagePath_, path); }
    void setManagedDeviceID(const std::optional<std::string>& id) { assign(managedDeviceID_, id); }
    void setEmu68UpdateRunning(bool running) { assign(emu68UpdateRunning_, running); }

    void retainBrowserKey(const std::string& key);
    void releaseBrowserKey(const std::string& key);
    // Disks being read whole (saved as an image, imported from), by kernel name, counted: each
    // retain is matched by one release when the reading ends.
    const std::map<std::string, int>& deviceReaders() const { return deviceReaders_; }
    void retainDeviceReader(const std::string& diskID);
    void releaseDeviceReader(const std::string& diskID);
    // Whether the file manager holds the image open, under whatever name.
    bool isOpenInBrowser(const std::filesystem::path& imageURL) const;
    // Whether a build is writing the image that is to take the place of this file (or of what is
    // to be there), under whatever name.
    bool isBeingBuilt(const std::filesystem::path& imageURL) const;

    // Why a build must not replace the image at `image` now: a window holds it open and would go
    // on writing to the replaced file, so that its later edits were lost. None when none holds it.
    std::optional<std::string> imageOpenInWindowReason(const std::filesystem::path& image) const;

    // Throws BrowserError::sourceBusy with the user's message when the source must not be opened
    // now. Images are compared by what they are, not by how they were named: a link to the image
    // being built is that image.
    void busyReason(const BrowserSourceDescriptor& descriptor) const;

    // Why the disk must not be written with the image now: it is being written or read already, or
    // is open in the file manager or the software manager; or the image is being built, or is open
    // in the software manager (compared by what the file is). None when nothing holds either. The
    // build that has just made the image and now writes it passes `ownBuild`.
    std::optional<std::string> cardWriteBusyReason(const std::string& diskID,
                                                   const std::filesystem::path& image,
                                                   bool ownBuild = false) const;

    // The standardised path (".", ".." and doubled separators folded, links kept) the build and
    // the software manager record for an image.
    static std::string standardizedPath(const std::filesystem::path& url);

signals:
    void changed();

private:
    template <typename T> void assign(T& field, const T& value) {
        if (assignIfChanged(field, value))
            emit changed();
    }

    std::optional<std::string> buildingImagePath_;
    std::shared_ptr<void> buildingHold_;
    std::optional<std::string> flashingDiskID_;
    std::optional<std::filesystem::path> lastBuiltImageURL_;
    std::map<std::string, int> browserOpenKeys_;
    std::map<std::string, int> deviceReaders_;
    std::optional<std::string> managedImagePath_;
    std::optional<std::string> managedDeviceID_;
    bool emu68UpdateRunning_ = false;
};

} // namespace Orvane
