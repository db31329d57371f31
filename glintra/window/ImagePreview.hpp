#pragma once

#include <QImage>
#include <QWidget>
#include <optional>

#include "diskkit/formats/PreviewBitmap.hpp"

namespace Glintra {

// The bitmap as an image of its own size (8-bit RGBA, alpha not premultiplied); none when it
// cannot be drawn.
std::optional<QImage> makePreviewImage(const DiskKit::PreviewBitmap& bitmap);

// A picture scaled to fit with its proportions kept, enlarged as well as reduced, drawn without
// smoothing so Amiga pixels stay sharp, on a dark grey; "Couldn’t render image" when the bitmap
// cannot be drawn.
class ImagePreview : public QWidget {
public:
    explicit ImagePreview(const DiskKit::PreviewBitmap& bitmap, QWidget* parent = nullptr);

    // Where the picture lands in the widget's current size.
    QRect pictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QImage> image_;
};

} // namespace Glintra
