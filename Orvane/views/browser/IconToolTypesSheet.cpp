/*
 * Shows one icon's tool types, default tool and stack size in a dialog and sends the edits back
 * through the pane. The constructor builds the widgets, then load() asks for the icon's bytes and
 * fills the fields from the answer. The answers to load() and save() update the members and then
 * call follow(), which sets visibility, enabled states and the Save button from them. Edits are
 * found by comparing the fields with three original texts, which are renewed by a load and by a
 * successful save.
 */
#include "Orvane/views/browser/IconToolTypesSheet.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Orvane/core/browser/DiskBrowserPaneModel.hpp"
#include "Orvane/views/browser/BrowserIconStore.hpp"
#include "Orvane/views/browser/IconEditTexts.hpp"
#include "Orvane/views/browser/PaneTexts.hpp"
#include "Orvane/views/browser/PreviewSheet.hpp"
#include "Orvane/views/buildscreen/Symbols.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"
#include "diskkit/formats/IconImageDecoder.hpp"
#include "diskkit/formats/IconMetadata.hpp"
#include "fonts/FixedPitchFont.hpp"

namespace Orvane {

// The pane is not owned: it is held by a QPointer and may go away while the sheet is open, so
// later uses check it first. The widgets must all exist before load() and follow() run at the end,
// as both use them without a check.
IconToolTypesSheet::IconToolTypesSheet(DiskBrowserPaneModel& pane, BrowserEntry entry, QWidget* parent)
    : QDialog(parent), pane_(&pane), entry_(std::move(entry)) {
    setObjectName("toolTypesSheet");
    setWindowTitle(uiText("Icon & Tool Types"));
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(520);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    picture_ = new QLabel(this);
    picture_->setObjectName("toolTypesIcon");
    picture_->setFixedSize(44, 44);
    // Shown only once a picture has been decoded, so an icon without one leaves no gap in the
    // header.
    picture_->hide();
    header->addWidget(picture_);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    title_ = new QLabel(QString::fromStdString(entry_.name), this);
    title_->setObjectName("toolTypesTitle");
    // A label guesses at rich text by default; a name with markup characters in it must appear as
    // it is.
    title_->setTextFormat(Qt::PlainText);
    QFont headline = scaledFont(title_->font(), 1.1);
    headline.setBold(true);
    title_->setFont(headline);
    titles->addWidget(title_);
    subtitle_ = new QLabel(uiText("Workbench icon"), this);
    subtitle_->setObjectName("toolTypesSubtitle");
    subtitle_->setFont(scaledFont(subtitle_->font(), 0.85));
    subtitle_->setForegroundRole(QPalette::PlaceholderText);
    titles->addWidget(subtitle_);
    header->addLayout(titles, 1);
    layout->addLayout(header);

    failure_ = new QLabel(this);
    failure_->setObjectName("toolTypesLoadFailed");
    failure_->setText(uiText("This file isn't a readable Workbench icon."));
    setTextColour(failure_, warningColour());
    failure_->hide();
    layout->addWidget(failure_);

    // Holds the fields, the caption and the lock note together, so that follow() can swap them all
    // for the failure text at once.
    editor_ = new QWidget(this);
    auto* editorLayout = new QVBoxLayout(editor_);
    editorLayout->setContentsMargins(0, 0, 0, 0);
    editorLayout->setSpacing(12);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);
    const QFont mono = OrvaneFonts::fixedPitchFont();
    auto* toolLabel = new QLabel(uiText("Default tool"), editor_);
    toolLabel->setForegroundRole(QPalette::PlaceholderText);
    grid->addWidget(toolLabel, 0, 0);
    defaultTool_ = new QLineEdit(editor_);
    defaultTool_->setObjectName("defaultToolField");
    defaultTool_->setPlaceholderText(uiText("(none)"));
    defaultTool_->setFont(mono);
    grid->addWidget(defaultTool_, 0, 1);
    auto* stackLabel = new QLabel(uiText("Stack"), editor_);
    stackLabel->setForegroundRole(QPalette::PlaceholderText);
    grid->addWidget(stackLabel, 1, 0);
    stack_ = new QLineEdit(editor_);
    stack_->setObjectName("stackField");
    // Only a hint: an empty field is passed on as no stack size, not as 4096.
    stack_->setPlaceholderText("4096");
    stack_->setFixedWidth(120);
    grid->addWidget(stack_, 1, 1, Qt::AlignLeft);
    editorLayout->addLayout(grid);
    auto* caption = new QLabel(
        uiText("Tool types \u2014 one per line, e.g. <code>SCSI_DEVICE_NAME=scsi.device</code>"), editor_);
    caption->setTextFormat(Qt::RichText);
    caption->setFont(scaledFont(caption->font(), 0.85));
    caption->setForegroundRole(QPalette::PlaceholderText);
    editorLayout->addWidget(caption);
    toolTypes_ = new QPlainTextEdit(editor_);
    toolTypes_->setObjectName("toolTypesEditor");
    toolTypes_->setFont(mono);
    toolTypes_->setMinimumSize(460, 220);
    editorLayout->addWidget(toolTypes_, 1);
    lockNote_ =
        new QLabel(uiText("This source is open read-only \u2014 enable writing to save changes."), editor_);
    lockNote_->setObjectName("toolTypesLocked");
    lockNote_->setFont(scaledFont(lockNote_->font(), 0.85));
    lockNote_->setForegroundRole(QPalette::PlaceholderText);
    editorLayout->addWidget(lockNote_);
    layout->addWidget(editor_, 1);

    statusLabel_ = new QLabel(this);
    statusLabel_->setObjectName("toolTypesStatus");
    statusLabel_->setTextFormat(Qt::PlainText);
    statusLabel_->setWordWrap(true);
    statusLabel_->setFont(scaledFont(statusLabel_->font(), 0.85));
    layout->addWidget(statusLabel_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* close = new QPushButton(uiText("Close"), this);
    close->setObjectName("toolTypesClose");
    // An auto-default button becomes the default while it has the focus; with that off, Save stays
    // the default throughout.
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(close);
    saveButton_ = new QPushButton(this);
    saveButton_->setObjectName("toolTypesSave");
    saveButton_->setDefault(true);
    connect(saveButton_, &QPushButton::clicked, this, [this] { save(); });
    buttons->addWidget(saveButton_);
    layout->addLayout(buttons);

    connect(defaultTool_, &QLineEdit::textChanged, this, [this] { follow(); });
    connect(stack_, &QLineEdit::textChanged, this, [this] { follow(); });
    connect(toolTypes_, &QPlainTextEdit::textChanged, this, [this] { follow(); });
    // canEdit() depends on the pane's state and place, so these can lock or unlock the fields
    // while the sheet is open.
    connect(&pane, &DiskBrowserPaneModel::busyChanged, this, [this] { follow(); });
    connect(&pane, &DiskBrowserPaneModel::levelsChanged, this, [this] { follow(); });
    load();
    follow();
}

// Compares the raw texts, so a blank added at the end of a line counts as an edit although save()
// trims it, and undoing an edit by hand makes the sheet unchanged again. Until the icon is loaded,
// fields and originals are all empty and nothing is dirty.
bool IconToolTypesSheet::isDirty() const {
    return toolTypes_->toPlainText() != originalText_ || defaultTool_->text() != originalDefaultTool_ ||
           stack_->text() != originalStack_;
}

// Needs an open session, a writable source, an idle pane and a supported partition. It is asked
// afresh at each follow(), not remembered.
bool IconToolTypesSheet::canEdit() const {
    if (!pane_ || !pane_->currentSession() || pane_->isCurrentSourceReadOnly() || pane_->isBusy())
        return false;
    const auto partition = pane_->currentPartition();
    return partition && partition->isSupported();
}

void IconToolTypesSheet::load() {
    infoName_ = iconFileName(entry_.name);
    title_->setText(QString::fromStdString(infoName_));
    // An icon that is not in the pane's listing fails here without a read. This path does not call
    // follow(); the constructor does so right after.
    if (!pane_ || !findInfoEntry(pane_->entries(), infoName_)) {
        loadFailed_ = true;
        return;
    }
    // The answer may arrive after the sheet has been closed and deleted; the guarded pointer then
    // reads null and the answer is dropped.
    QPointer<IconToolTypesSheet> self(this);
    BrowserIconStore::shared().loadInfoData(infoName_, *pane_, [self](std::optional<DiskKit::Bytes> bytes) {
        if (!self)
            return;
        // Missing bytes and bytes that don't parse end the same way, in the failure text.
        const auto icon = bytes ? DiskKit::IconMetadataParser::parse(*bytes) : std::nullopt;
        if (!icon) {
            self->loadFailed_ = true;
            return self->follow();
        }
        QStringList lines;
        for (const std::string& toolType : icon->toolTypes)
            lines << QString::fromStdString(toolType);
        self->originalText_ = lines.join('\n');
        self->originalDefaultTool_ = QString::fromStdString(icon->defaultTool.value_or(""));
        // A size of 0 leaves the field empty, and an empty field is saved as no stack size; 8192
        // is shown as "8192".
        self->originalStack_ = icon->stackSize >= 1 ? QString::number(icon->stackSize) : QString();
        {
            // Each setter would otherwise run follow() with some fields filled and others not, and
            // the sheet would look edited for a moment. One follow() at the end does instead.
            const QSignalBlocker a(self->toolTypes_), b(self->defaultTool_), c(self->stack_);
            self->toolTypes_->setPlainText(self->originalText_);
            self->defaultTool_->setText(self->originalDefaultTool_);
            self->stack_->setText(self->originalStack_);
        }
        const QString type = iconTypeText(*icon);
        self->subtitle_->setText(type.isEmpty() ? uiText("Workbench icon")
                                                : uiText("Workbench icon · %1").arg(type));
        // The bytes are present here, since the icon was parsed from them. A picture that can't be
        // decoded is no load failure: the texts stay editable and the picture stays hidden.
        if (const auto bitmap = DiskKit::IconImageDecoder::decode(*bytes))
            if (const auto image = makeImage(*bitmap)) {
                // Stretched to the square whatever its shape, so an 80 by 40 picture loses its
                // proportions; the fast transformation keeps pixel edges hard.
                self->picture_->setPixmap(
                    QPixmap::fromImage(image->scaled(44, 44, Qt::IgnoreAspectRatio, Qt::FastTransformation)));
                self->picture_->show();
            }
        self->follow();
    });
}

// Derives the whole look of the sheet from the members and the fields, so it can be called at any
// time and any number of times. Code that changes loadFailed_, saving_ or status_ has to call it
// afterwards for the change to show.
void IconToolTypesSheet::follow() {
    const bool editable = canEdit();
    failure_->setVisible(loadFailed_);
    editor_->setVisible(!loadFailed_);
    toolTypes_->setReadOnly(!editable);
    defaultTool_->setEnabled(editable);
    stack_->setEnabled(editable);
    toolTypes_->setEnabled(editable);
    lockNote_->setVisible(!editable);
    statusLabel_->setVisible(status_.has_value());
    statusLabel_->setText(status_.value_or(QString()));
    setTextColour(statusLabel_, statusIsSuccess_ ? successColour() : errorColour());
    saveButton_->setText(saving_ ? uiText("Saving…") : uiText("Save"));
    saveButton_->setEnabled(editable && isDirty() && !saving_ && !loadFailed_);
}

void IconToolTypesSheet::save() {
    if (!pane_ || loadFailed_)
        return;
    // Set before the pane is called, so the button reads "Saving…" and is disabled while the save
    // runs, and the answer can clear the flag whenever it comes. The old status goes too, so it
    // can't be taken for this save's result.
    saving_ = true;
    status_.reset();
    follow();
    const auto toolTypes = splitToolTypes(toolTypes_->toPlainText());
    const QString tool = trimHorizontal(defaultTool_->text());
    // A field of blanks alone is passed as no default tool rather than as an empty name.
    const std::optional<std::string> defaultTool =
        tool.isEmpty() ? std::nullopt : std::optional<std::string>(tool.toStdString());
    const auto stack = parseStackText(stack_->text());
    QPointer<IconToolTypesSheet> self(this);
    pane_->saveToolTypes(infoName_, toolTypes, defaultTool, stack, [self](std::exception_ptr error) {
        if (!self)
            return;
        self->saving_ = false;
        if (error) {
            // The originals are left alone on failure, so the edits still count as unsaved and can
            // be saved again.
            self->status_ = uiText("Save failed: %1").arg(QString::fromStdString(failureText(error)));
            self->statusIsSuccess_ = false;
        } else {
            // Takes the raw field texts, not the trimmed values sent: with " 8192" typed, 8192 is
            // sent but " 8192" becomes the original. Otherwise the sheet would still look edited
            // after the save.
            self->originalText_ = self->toolTypes_->toPlainText();
            self->originalDefaultTool_ = self->defaultTool_->text();
            self->originalStack_ = self->stack_->text();
            self->status_ = uiText("Saved to %1.").arg(QString::fromStdString(self->infoName_));
            self->statusIsSuccess_ = true;
        }
        self->follow();
    });
}

} // namespace Orvane
