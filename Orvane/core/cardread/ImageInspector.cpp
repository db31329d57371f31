/*
 * Reads an image in two stages, each on a worker thread: parseImage supplies the summary, then
 * each mountable partition is opened for its volume name and free space. load gives every read a
 * number that travels with its results, and applyParse and applyFreeSpace compare it with loadID_
 * before they write.
 */
#include "Orvane/core/cardread/ImageInspector.hpp"

#include <QPointer>

#include <thread>

#include "Orvane/core/browser/BackgroundWork.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"

namespace Orvane {

void ImageInspector::load(const std::optional<std::filesystem::path>& image) {
    if (!image) {
        // Raising the number here too makes a read still under way stale, so its result cannot
        // fill the emptied inspector again.
        ++loadID_;
        inspectedURL_.reset();
        inspection_.reset();
        errorText_.reset();
        isLoading_ = false;
        emit changed();
        return;
    }
    // A failed read leaves inspection_ empty and isLoading_ false, so the same path passes this
    // test and is read again.
    if (inspectedURL_ == image && (inspection_ || isLoading_))
        return;
    const int64_t id = ++loadID_;
    inspectedURL_ = image;
    inspection_.reset();
    errorText_.reset();
    isLoading_ = true;
    emit changed();
    QPointer<ImageInspector> self(this);
    std::thread([self, id, path = *image] {
        auto outcome = parseImage(path);
        onMainThread([self, id, path, outcome = std::move(outcome)]() mutable {
            if (self)
                self->applyParse(id, path, std::move(outcome));
        });
    }).detach();
}

void ImageInspector::applyParse(int64_t id, const std::filesystem::path& image,
                                std::variant<ImageParseResult, std::string> outcome) {
    if (id != loadID_)
        return;
    isLoading_ = false;
    if (auto* failure = std::get_if<std::string>(&outcome)) {
        errorText_ = *failure;
        emit changed();
        return;
    }
    auto& result = std::get<ImageParseResult>(outcome);
    inspection_ = std::move(result.inspection);
    // Emitted before the free space is read, so the summary shows without waiting for it. A
    // listener that calls load here empties inspection_, and loadFreeSpace then returns at once.
    emit changed();
    loadFreeSpace(image, result.sliceStartLBA, id);
}

void ImageInspector::loadFreeSpace(const std::filesystem::path& image, int64_t sliceStartLBA, int64_t id) {
    if (!inspection_)
        return;
    // The names are copied out, as the worker must not read inspection_, which the main thread may
    // replace meanwhile.
    std::vector<std::string> names;
    for (const auto& partition : inspection_->partitions)
        if (partition.mountable)
            names.push_back(partition.name);
    if (names.empty())
        return;
    QPointer<ImageInspector> self(this);
    std::thread([self, id, image, sliceStartLBA, names = std::move(names)] {
        for (const auto& name : names) {
            // The try block sits inside the loop, so one unreadable volume does not keep the
            // following ones from being read.
            try {
                auto device = DiskKit::BlockDevice::open(image, 512, true);
                auto volume = DiskKit::openAmigaVolume(device, name, sliceStartLBA, false);
                const auto info = volume->volumeInfo();
                onMainThread([self, id, name, info] {
                    if (self)
                        self->applyFreeSpace(id, name, info.volumeName, info.freeBytes);
                });
            } catch (...) {
                // A volume that cannot be read keeps its free space unknown.
            }
        }
    }).detach();
}

void ImageInspector::applyFreeSpace(int64_t id, const std::string& name, const std::string& volumeName,
                                    int64_t freeBytes) {
    // The worker goes on through its names after a newer load; its results end here.
    if (id != loadID_ || !inspection_)
        return;
    for (auto& partition : inspection_->partitions) {
        if (partition.name != name)
            continue;
        partition.freeBytes = freeBytes;
        // An empty volume name leaves volumeName unset, while the free space is still stored.
        if (!volumeName.empty())
            partition.volumeName = volumeName;
        emit changed();
        return;
    }
}

} // namespace Orvane
