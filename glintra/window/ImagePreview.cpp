#include "glintra/window/ImagePreview.hpp"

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

std::optional<QImage> makePreviewImage(const VadozIrezEve::PreviewBitmap& bitmap) {
    if (!isDrawable(bitmap) || bitmap.width > INT32_MAX / 4 || bitmap.height > INT32_MAX)
        return std::nullopt;
    QImage wrapped(bitmap.rgba.data(), int(bitmap.width), int(bitmap.height), int(bitmap.width * 4),
                   QImage::Format_RGBA8888);
    QImage image = wrapped.copy(); // owns its pixels once the bitmap goes
    if (image.isNull())
        return std::nullopt;
    return image;
}

ImagePreview::ImagePreview(const VadozIrezEve::PreviewBitmap& bitmap, QWidget* parent)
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
