/*
 * Shows one file of a pane in a sheet with a header above and a content area that holds one page
 * at a time. The constructor builds the frame and calls load(), which puts up a busy page, refuses
 * files over the size limit, and otherwise has the pane read the file. When the bytes arrive, the
 * renderer decides whether they are text, a hex dump, a picture or unsupported. Each outcome goes
 * through showContent(), which replaces the page and records the state together. Pictures are
 * drawn by PicturePreview, whose scale follows its current size.
 */
#include "Orvane/views/browser/PreviewSheet.hpp"

#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <cmath>

#include "Orvane/core/browser/DiskBrowserPaneModel.hpp"
#include "Orvane/views/browser/BrowserWidgets.hpp"
#include "Orvane/views/buildscreen/Symbols.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"
#include "diskkit/formats/AmigaPreviewRenderer.hpp"
#include "diskkit/formats/ByteCountText.hpp"
#include "glintra/content/HexDump.hpp"
#include "glintra/window/CenteredMessage.hpp"
#include "glintra/window/ImagePreview.hpp"
#include "glintra/window/TextPreview.hpp"

namespace Orvane {

namespace {

constexpr double pictureMargin = 16;
const QColor pictureBackground = QColor::fromRgbF(0.12f, 0.12f, 0.12f);

} // namespace

std::optional<QImage> makeImage(const DiskKit::PreviewBitmap& bitmap) {
    return Glintra::makePreviewImage(bitmap);
}

// An area of 800 by 600 leaves 768 by 568 inside the margins. A picture of 320 by 200 would fit
// 2.4 times across and 2.84 times down; the smaller, 2.4, is floored to 2. A picture of 1600 by
// 400 gets 0.48, which is kept as it is, since flooring would make it 0.
double pictureScale(QSizeF area, QSizeF picture) {
    // The lower bounds of 1 avoid a division by zero for an empty picture, and a negative factor
    // for an area smaller than its margins.
    const double width = std::max(picture.width(), 1.0);
    const double height = std::max(picture.height(), 1.0);
    const double fit = std::min(std::max(1.0, area.width() - 2 * pictureMargin) / width,
                                std::max(1.0, area.height() - 2 * pictureMargin) / height);
    return fit >= 1 ? std::floor(fit) : fit;
}

PicturePreview::PicturePreview(QImage image, QWidget* parent) : QWidget(parent), image_(std::move(image)) {
    setObjectName("picturePreview");
    // Qt fills the widget with the palette's Window colour before paintEvent() runs, so the
    // painting code draws just the picture.
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, pictureBackground);
    setPalette(colours);
}

double PicturePreview::scale() const {
    return pictureScale(size(), image_.size());
}

void PicturePreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Enlarged pixels keep hard edges this way; smoothing would blur them into each other.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const double factor = scale();
    const QSizeF drawn(std::max(image_.width(), 1) * factor, std::max(image_.height(), 1) * factor);
    // Half of the space left over goes on each side: 320 by 200 at factor 2 is 640 by 400, which
    // in a widget of 800 by 600 starts at 80, 100.
    const QRectF target((width() - drawn.width()) / 2, (height() - drawn.height()) / 2, drawn.width(),
                        drawn.height());
    painter.drawImage(target, image_);
}

PreviewSheet::PreviewSheet(DiskBrowserPaneModel& pane, BrowserEntry entry, QWidget* parent)
    : QDialog(parent), pane_(&pane), entry_(std::move(entry)) {
    setObjectName("previewSheet");
    setWindowTitle(QString::fromStdString(entry_.name));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(480, 360);
    resize(640, 520);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 12, 12, 12);
    header->setSpacing(8);
    auto* symbol = new QLabel(this);
    symbol->setObjectName("previewSymbol");
    symbol->setPixmap(symbolIcon(entry_.isDirectory ? "folder" : "doc").pixmap(24, 24));
    // The pixmap doesn't tell which symbol it was made from, so the name is kept beside it as a
    // property.
    symbol->setProperty("symbol", QString(entry_.isDirectory ? "folder" : "doc"));
    header->addWidget(symbol);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    auto* name = new QLabel(QString::fromStdString(entry_.name), this);
    name->setObjectName("previewName");
    // A label guesses the format by default, so a file name that looks like markup would be shown
    // as rich text.
    name->setTextFormat(Qt::PlainText);
    name->setFont(scaledFont(name->font(), 1.1));
    titles->addWidget(name);
    auto* size = new QLabel(QString::fromStdString(DiskKit::byteCountText(entry_.size)), this);
    size->setObjectName("previewSize");
    size->setFont(scaledFont(size->font(), 0.85));
    size->setForegroundRole(QPalette::PlaceholderText);
    titles->addWidget(size);
    header->addLayout(titles);
    header->addStretch(1);
    auto* done = new QPushButton(uiText("Done"), this);
    done->setObjectName("previewDone");
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    header->addWidget(done);
    layout->addLayout(header);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    layout->addWidget(line);
    auto* area = new QWidget(this);
    content_ = new QStackedLayout(area);
    layout->addWidget(area, 1);
    // Has to come last: load() puts its first page into content_, which must exist by then.
    load();
}

// Takes ownership of `content`. The page before it is deleted at once, not later, so this must not
// be called from a signal handler of that page.
void PreviewSheet::showContent(const QString& state, QWidget* content) {
    state_ = state;
    // A layout item doesn't own its widget, so both are deleted, the widget first because it is
    // reached through the item.
    while (QLayoutItem* old = content_->takeAt(0)) {
        delete old->widget();
        delete old;
    }
    content_->addWidget(content);
    content_->setCurrentWidget(content);
}

void PreviewSheet::showMessage(const QString& state, const QString& title, const QString& detail) {
    auto* message = new Glintra::CenteredMessage(title, detail);
    message->setObjectName("previewMessage");
    showContent(state, message);
}

void PreviewSheet::load() {
    auto* busy = new QProgressBar;
    busy->setObjectName("previewLoading");
    // An empty range makes the bar show activity without a percentage, as the progress of the read
    // isn't known here.
    busy->setRange(0, 0);
    busy->setMaximumWidth(200);
    auto* holder = new QWidget;
    auto* centred = new QHBoxLayout(holder);
    centred->addWidget(busy);
    showContent("loading", holder);
    // The size from the listing is checked before any byte is read. A file of exactly the limit is
    // still previewed.
    if (entry_.size > previewSizeLimit) {
        showMessage("tooLarge", uiText("Too large to preview"),
                    uiText("Files over %1 aren't previewed. Copy it out to open it.")
                        .arg(QString::fromStdString(DiskKit::byteCountText(previewSizeLimit))));
        return;
    }
    if (!pane_)
        return;
    // The sheet may be closed and deleted before the read answers, so the guard is tested before
    // any member is touched through `this`. The callback builds widgets and therefore has to run
    // on the GUI thread.
    pane_->readFile(entry_, [this, guard = QPointer<PreviewSheet>(this)](Outcome<DiskKit::Bytes> read) {
        if (!guard)
            return;
        if (!read.ok()) {
            showMessage("failed", uiText("Couldn't preview this file"),
                        QString::fromStdString(failureText(read.error())));
            return;
        }
        const DiskKit::Bytes& bytes = read.value();
        const DiskKit::PreviewResult result = DiskKit::AmigaPreviewRenderer::render(entry_.name, bytes);
        using Kind = DiskKit::PreviewResult::Kind;
        // There is no default case: a kind added to the renderer would leave the busy page up
        // until it gets a case here.
        switch (result.kind) {
        case Kind::text: {
            const QString text = QString::fromStdString(result.text);
            // An empty text gets a note in its place, so that an empty file doesn't look like a
            // preview that failed.
            auto* view = new Glintra::TextPreview(text.isEmpty() ? uiText("(empty file)") : text);
            view->setObjectName("previewText");
            showContent("text", view);
            break;
        }
        case Kind::hex: {
            auto* view = new Glintra::TextPreview(
                QString::fromStdString(Glintra::hexDump(result.hex, previewHexLimit)));
            view->setObjectName("previewHex");
            view->setFont(monospacedFont(0.85));
            // Wrapping would break the columns of the dump, so long lines scroll sideways instead.
            view->setLineWrapMode(QPlainTextEdit::NoWrap);
            view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            showContent("hex", view);
            break;
        }
        case Kind::bitmap: {
            // The renderer can decode a bitmap that makeImage() still turns down, which is why
            // this has a state apart from "failed" and "unsupported".
            if (const auto image = makeImage(result.bitmap))
                showContent("bitmap", new PicturePreview(*image));
            else
                showMessage("unrenderable", uiText("Couldn't render image"),
                            uiText("The bitmap decoded but could not be displayed."));
            break;
        }
        case Kind::unsupported:
            showMessage("unsupported", uiText("No preview available"),
                        uiText("Orvane doesn't recognize this file type yet."));
            break;
        }
    });
}

} // namespace Orvane
