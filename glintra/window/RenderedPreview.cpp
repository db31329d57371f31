#include "glintra/window/RenderedPreview.hpp"

#include <QImage>
#include <QLayout>
#include <QPixmap>
#include <cstring>

#include "glintra/window/PreviewViews.hpp"

namespace Glintra {

DiskKit::PreviewBitmap renderPreview(const QLContent& content) {
    PreviewWindow window;
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.install(content);
    window.resize(previewWidth, previewHeight);
    // Laid out before its window exists: size limits that change once it exists go to the
    // platform, which offscreen cannot take (and says so on standard error).
    window.ensurePolished();
    if (window.layout())
        window.layout()->activate();
    window.show(); // lays the widgets out; nothing reaches a screen
    const QImage image = window.grab().toImage().convertToFormat(QImage::Format_RGBA8888);
    DiskKit::PreviewBitmap bitmap{image.width(), image.height(), {}};
    bitmap.rgba.resize(size_t(image.width()) * size_t(image.height()) * 4);
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(bitmap.rgba.data() + size_t(y) * size_t(image.width()) * 4, image.constScanLine(y),
                    size_t(image.width()) * 4);
    return bitmap;
}

} // namespace Glintra
