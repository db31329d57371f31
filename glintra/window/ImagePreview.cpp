/*
 * Converts a raw RGBA bitmap into a QImage once, then paints it fitted to the widget. The
 * constructor keeps only the converted image, and paintEvent() asks pictureRect() for the place at
 * each repaint, so a resize needs no new conversion. An empty image_ marks a bitmap that could not
 * be drawn: a message takes its place and painting does nothing.
 */
#include "glintra/window/ImagePreview.hpp"

#include <algorithm>

#include <QPainter>
#include <QVBoxLayout>

#include "glintra/content/PreviewContent.hpp"
#include "glintra/content/PreviewTexts.hpp"
#include "glintra/window/CenteredMessage.hpp"

namespace Glintra {

namespace {

constexpr int padding = 16;
const QColor background = QColor::fromRgbF(0.12f, 0.12f, 0.12f);

} // namespace

std::optional<QImage> makePreviewImage(const DiskKit::PreviewBitmap& bitmap) {
    // QImage takes its sizes and its bytes per line as int, and a line here is width * 4 bytes, so
    // larger values would not survive the casts below.
    if (!isDrawable(bitmap) || bitmap.width > INT32_MAX / 4 || bitmap.height > INT32_MAX)
        return std::nullopt;
    // Refers to the bitmap's own bytes without copying them, so it must not leave this function.
    QImage wrapped(bitmap.rgba.data(), int(bitmap.width), int(bitmap.height), int(bitmap.width * 4),
                   QImage::Format_RGBA8888);
    // Owns its pixels once the bitmap goes. A picture larger than any screen is kept at a size a
    // screen can show, each pixel the mean of a square of the picture's: a copy whole beside the
    // bitmap (or the converted copy a smooth scaling makes first) would double what it costs.
    constexpr int64_t largestSide = 2048;
    // Rounded up, so that neither side exceeds 2048: 5000 by 3000 gives (5000 + 2047) / 2048 = 3,
    // and an image of 1667 by 1000.
    const int64_t step = (std::max(bitmap.width, bitmap.height) + largestSide - 1) / largestSide;
    QImage image;
    if (step > 1) {
        image = QImage(int((bitmap.width + step - 1) / step), int((bitmap.height + step - 1) / step),
                       QImage::Format_RGBA8888);
        for (int y = 0; y < image.height() && !image.isNull(); ++y) {
            uchar* out = image.scanLine(y);
            for (int x = 0; x < image.width(); ++x) {
                uint64_t sum[4] = {0, 0, 0, 0};
                uint64_t count = 0;
                // Squares are cut off at the right and bottom edges: at step 3, column 1666 of a
                // picture 5000 wide covers only 4998 and 4999. Each still holds at least one
                // pixel, so count is not zero in the division below.
                for (int64_t sy = y * step; sy < std::min<int64_t>((y + 1) * step, bitmap.height); ++sy)
                    for (int64_t sx = x * step; sx < std::min<int64_t>((x + 1) * step, bitmap.width); ++sx) {
                        const uint8_t* pixel = bitmap.rgba.data() + size_t(sy * bitmap.width + sx) * 4;
                        for (int c = 0; c < 4; ++c)
                            sum[c] += pixel[c];
                        ++count;
                    }
                for (int c = 0; c < 4; ++c)
                    out[size_t(x) * 4 + size_t(c)] = uchar(sum[c] / count);
            }
        }
    } else {
        image = wrapped.copy();
    }
    // Null when memory for the pixels could not be had.
    if (image.isNull())
        return std::nullopt;
    return image;
}

ImagePreview::ImagePreview(const DiskKit::PreviewBitmap& bitmap, QWidget* parent)
    : QWidget(parent), image_(makePreviewImage(bitmap)) {
    setObjectName("imagePreview");
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::PlaceholderText, QColor(200, 200, 200));
    setPalette(palette);
    if (!image_) {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new CenteredMessage(QString::fromUtf8(cannotRenderImageTitle), QString(), this));
    }
}

// For a 320 by 256 image in a 660 by 440 widget, the area is 628 by 408 and the picture 510 by
// 408, at x = 16 + 118 / 2 = 75 and y = 16.
QRect ImagePreview::pictureRect() const {
    if (!image_)
        return {};
    const QRect area = rect().adjusted(padding, padding, -padding, -padding);
    const QSize size = image_->size().scaled(area.size(), Qt::KeepAspectRatio);
    return QRect(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2,
                 size.width(), size.height());
}

void ImagePreview::paintEvent(QPaintEvent*) {
    if (!image_)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(pictureRect(), *image_);
}

} // namespace Glintra
