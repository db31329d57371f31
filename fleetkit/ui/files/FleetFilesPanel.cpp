#include "fleetkit/ui/files/FleetFilesPanel.hpp"

#include <QApplication>
#include <QDrag>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "fleetkit/ui/files/FileSizeText.hpp"
#include "fleetkit/ui/files/RemoteFileMimeData.hpp"
#include "fleetkit/ui/look/ElidedText.hpp"
#include "fleetkit/ui/look/WorkbenchLook.hpp"
#include "fleetkit/ui/qt/ImageOver.hpp"

namespace FleetKit {

namespace W = Workbench;

FileRow::FileRow(const FleetContext& context, std::shared_ptr<FilesModel> model, QWidget* parent)
    : QWidget(parent), context_(context), model_(std::move(model)) {
    setObjectName("fileRow");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(6);
    icon_ = new QLabel(this);
    icon_->setObjectName("fileIcon");
    icon_->setFixedSize(int(FleetIconStore::displaySize), int(FleetIconStore::displaySize));
    icon_->setAlignment(Qt::AlignCenter);
    icon_->setFont(W::font(10));
    name_ = W::label({}, 10, W::white(), false, this);
    name_->setObjectName("fileName");
    size_ = W::label({}, 9, W::faded(W::white(), 0.6), false, this);
    size_->setObjectName("fileSize");
    save_ = new WBButton(QStringLiteral("\u2913"), this);
    save_->setObjectName("saveFile");
    save_->setFont(W::font(10)); // no taller than the row
    save_->setToolTip(QStringLiteral("Save to this computer"));
    row->addWidget(icon_);
    row->addWidget(name_);
    row->addStretch(1);
    row->addWidget(size_);
    row->addWidget(save_);
    connect(save_, &QPushButton::clicked, this, &FileRow::save);
}

void FileRow::present(const AmigaDirEntry& entry, const std::string& dir,
                      const std::vector<AmigaDirEntry>& siblings) {
    entry_ = entry;
    name_->setText(W::text(entry.name));
    size_->setText(W::text(fileSizeText(entry.size)));
    size_->setVisible(!entry.isDir);
    save_->setVisible(!entry.isDir);
    if (!hasIcon())
        icon_->setText(entry.isDir ? QStringLiteral("\U0001F4C1") : QStringLiteral("\U0001F4C4"));
    const std::string key = dir + "|" + entry.name;
    if (key == iconKey_)
        return;
    iconKey_ = key;
    // The icon shown stays until the answer for the new key replaces it (also by none).
    QPointer<FileRow> self(this);
    context_.icons->icon(entry, dir, siblings, model_->client(), [self, key](SharedIcon icon) {
        if (!self || self->iconKey_ != key)
            return;
        if (!icon) {
            self->icon_->setPixmap(QPixmap());
            self->icon_->setText(self->entry_.isDir ? QStringLiteral("\U0001F4C1")
                                                    : QStringLiteral("\U0001F4C4"));
            return;
        }
        const auto& bitmap = icon->bitmap;
        // Shown at the store's display size through the pixel ratio: no pixel is resampled, and
        // a screen of finer pixels shows them all.
        QPixmap pixmap =
            QPixmap::fromImage(imageOver(icon, bitmap.rgba.data(), bitmap.width, bitmap.height, false));
        pixmap.setDevicePixelRatio(icon->displayWidth > 0 ? double(bitmap.width) / icon->displayWidth : 1.0);
        self->icon_->setPixmap(pixmap);
    });
}

bool FileRow::hasIcon() const {
    return !icon_->pixmap().isNull();
}

QMimeData* FileRow::makeDragData() const {
    return new RemoteFileMimeData(model_, entry_, context_.dragFolder);
}

void FileRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    if (entry_.isDir) {
        model_->open(entry_);
        emit opened();
        return;
    }
    pressed_ = true;
    pressedAt_ = event->position().toPoint();
}

void FileRow::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_ || entry_.isDir || !(event->buttons() & Qt::LeftButton))
        return;
    if ((event->position().toPoint() - pressedAt_).manhattanLength() < QApplication::startDragDistance())
        return;
    pressed_ = false;
    auto* drag = new QDrag(this);
    drag->setMimeData(makeDragData());
    if (!icon_->pixmap().isNull())
        drag->setPixmap(icon_->pixmap());
    drag->exec(Qt::CopyAction);
}

void FileRow::save() {
    if (!context_.chooseSaveFile)
        return;
    if (const auto target = context_.chooseSaveFile(window(), entry_.name))
        model_->save(entry_, *target);
}

FleetFilesPanel::FleetFilesPanel(const FleetContext& context, const AmigaClient& client, QWidget* parent)
    : QWidget(parent), context_(context), model_(FilesModel::make(context.main, context.workers, client)) {
    setObjectName("filesPanel");
    setFixedWidth(260);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, W::over(W::blue(), 0.5, W::gray()));
    setPalette(palette);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);
    column->addWidget(W::label(QStringLiteral("Files"), 11, W::white(), true, this));

    auto* pathRow = new QHBoxLayout;
    pathRow->setSpacing(4);
    path_ = new QLineEdit(W::text(model_->path.get()), this);
    path_->setObjectName("path");
    path_->setPlaceholderText(QStringLiteral("Vol:path"));
    path_->setFrame(false);
    path_->setFont(W::font(10));
    path_->setTextMargins(3, 3, 3, 3);
    QPalette fieldPalette = path_->palette();
    fieldPalette.setColor(QPalette::Base, W::gray());
    fieldPalette.setColor(QPalette::Text, Qt::black);
    path_->setPalette(fieldPalette);
    auto* up = new WBButton(QStringLiteral("\u2191"), this);
    up->setObjectName("up");
    auto* reload = new WBButton(QStringLiteral("\u27F3"), this);
    reload->setObjectName("reload");
    pathRow->addWidget(path_, 1);
    pathRow->addWidget(up);
    pathRow->addWidget(reload);
    column->addLayout(pathRow);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("fileList");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette listPalette = scroll->palette();
    listPalette.setColor(QPalette::Window, W::over(W::darkGray(), 0.25, palette.color(QPalette::Window)));
    scroll->setPalette(listPalette);
    scroll->viewport()->setPalette(listPalette);
    scroll->viewport()->setAutoFillBackground(true);
    list_ = new QWidget;
    auto* listOuter = new QVBoxLayout(list_);
    listOuter->setContentsMargins(0, 0, 0, 0);
    listColumn_ = new QVBoxLayout;
    listColumn_->setSpacing(1);
    listOuter->addLayout(listColumn_);
    listOuter->addStretch(1);
    scroll->setWidget(list_);
    list_->setAutoFillBackground(false); // the scroller turns it on
    column->addWidget(scroll, 1);
    status_ = new ElidedText(W::font(9), W::faded(W::white(), 0.7), this);
    status_->setObjectName("filesStatus");
    column->addWidget(status_);

    connect(path_, &QLineEdit::returnPressed, this, [this] { model_->go(path_->text().toStdString()); });
    connect(up, &QPushButton::clicked, this, [this] {
        model_->path.set(amigaParentPath(model_->path.get()));
        model_->reload();
        path_->setText(W::text(model_->path.get()));
    });
    connect(reload, &QPushButton::clicked, this, [this] { model_->reload(); });
    watches_.watch(model_->entries, [this](const auto&) { showEntries(); });
    watches_.watch(model_->status, [this](const std::string& text) { status_->setText(W::text(text)); });
}

void FleetFilesPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!listed_) {
        listed_ = true;
        model_->reload();
    }
}

std::vector<FileRow*> FleetFilesPanel::rows() const {
    std::vector<FileRow*> out;
    for (const auto& entry : model_->entries.get())
        if (auto* found = row(entry.name))
            out.push_back(found);
    return out;
}

FileRow* FleetFilesPanel::row(const std::string& name) const {
    const auto found = rows_.find(name);
    return found == rows_.end() ? nullptr : found->second;
}

// Rows keep their identity by name, so that an entry of the same name in the next directory
// keeps its icon until the store answers for its new place.
void FleetFilesPanel::showEntries() {
    const auto& entries = model_->entries.get();
    const std::string dir = model_->path.get();
    std::map<std::string, FileRow*> kept;
    while (QLayoutItem* item = listColumn_->takeAt(0))
        delete item;
    for (const auto& entry : entries) {
        FileRow* row = nullptr;
        if (auto found = rows_.find(entry.name); found != rows_.end()) {
            row = found->second;
            rows_.erase(found);
        } else if (!kept.count(entry.name)) {
            row = new FileRow(context_, model_, list_);
            connect(row, &FileRow::opened, this, [this] { path_->setText(W::text(model_->path.get())); });
        }
        if (!row)
            continue;
        row->present(entry, dir, entries);
        listColumn_->addWidget(row);
        row->show();
        kept[entry.name] = row;
    }
    for (const auto& [name, row] : rows_) {
        row->hide();
        row->deleteLater();
    }
    rows_ = std::move(kept);
}

} // namespace FleetKit
