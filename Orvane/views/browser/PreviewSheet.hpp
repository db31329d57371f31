#pragma once

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QSizeF>

#include <optional>
#include <string>

#include "Orvane/core/browser/BrowserValues.hpp"
#include "diskkit/formats/PreviewBitmap.hpp"

class QStackedLayout;
class QScrollArea;

namespace Orvane {

class DiskBrowserPaneModel;

// Files larger than this are not read for a preview; the hex dump shows at most the first
// previewHexLimit bytes.
inline constexpr int64_t previewSizeLimit = 33'554'432;
inline constexpr size_t previewHexLimit = 16'384;

// A decoded picture as an image of its own size (a copy in RGBA8888); none for an empty size or a
// byte count that is not width × height × 4.
std::optional<QImage> makeImage(const DiskKit::PreviewBitmap& bitmap);
// The factor a picture of `picture` pixels is drawn at in an area, 16 points kept free on every
// side: enlarged by whole multiples only, reduced to fit by any factor.
double pictureScale(QSizeF area, QSizeF picture);

// The sheet that shows what one file of a pane holds: its picture (sharp pixels), its text, or a
// hex dump, read through the pane without copying the file out. It closes only through "Done".
class PreviewSheet : public QDialog {
public:
    PreviewSheet(DiskBrowserPaneModel& pane, BrowserEntry entry, QWidget* parent = nullptr);

    // The state of the content area: "loading", "tooLarge", "failed", "bitmap", "text", "hex",
    // "unsupported" or "unrenderable".
    QString state() const { return state_; }

private:
    void load();
    void showMessage(const QString& state, const QString& title, const QString& detail);
    void showContent(const QString& state, QWidget* content);

    QPointer<DiskBrowserPaneModel> pane_;
    BrowserEntry entry_;
    QString state_;
    QStackedLayout* content_;
};

// Draws a picture at pictureScale() of its area, centred, without smoothing, on the dark preview
// background, inside a scroll area when it does not fit.
class PicturePreview : public QWidget {
public:
    PicturePreview(QImage image, QWidget* parent = nullptr);
    double scale() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
};

} // namespace Orvane
