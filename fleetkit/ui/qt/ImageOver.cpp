/*
 * Wraps existing pixels in a QImage and ties their owner's lifetime to it through Qt's cleanup
 * callback.
 */
#include "fleetkit/ui/qt/ImageOver.hpp"

namespace FleetKit {

namespace {

void release(void* held) {
    delete static_cast<std::shared_ptr<const void>*>(held);
}

} // namespace

QImage imageOver(std::shared_ptr<const void> owner, const uint8_t* rgba, int64_t width, int64_t height,
                 bool opaque) {
    if (width <= 0 || height <= 0 || !rgba || !owner)
        return QImage();
    // A heap copy of the pointer, because the callback takes only a void*; release deletes it.
    auto* held = new std::shared_ptr<const void>(std::move(owner));
    return QImage(rgba, int(width), int(height), qsizetype(width) * 4,
                  opaque ? QImage::Format_RGBX8888 : QImage::Format_RGBA8888, release, held);
}

} // namespace FleetKit
