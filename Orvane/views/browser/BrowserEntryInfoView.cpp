/*
 * Shows one entry of a browser pane in a popup: its properties, what its icon file says and, where
 * the pane allows writing, an editor for protection bits and comment. load() fills the drafts and
 * asks for the icon's bytes, rebuild() makes the whole body anew, and refreshEditor() updates the
 * editor's existing widgets. Unsaved input lives in the draft members and not in the widgets, so
 * it outlasts a rebuild. apply() hands the changes to the pane and gets the answer in a callback,
 * which may come after the popup is gone.
 */
#include "Orvane/views/browser/BrowserEntryInfoView.hpp"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Orvane/core/browser/AmigaProtectionBits.hpp"
#include "Orvane/core/browser/DiskBrowserPaneModel.hpp"
#include "Orvane/views/browser/BrowserIconStore.hpp"
#include "Orvane/views/browser/BrowserWidgets.hpp"
#include "Orvane/views/browser/IconEditTexts.hpp"
#include "Orvane/views/browser/PaneTexts.hpp"
#include "Orvane/views/browser/PreviewSheet.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"
#include "diskkit/formats/IconImageDecoder.hpp"

namespace Orvane {

namespace {

QLabel* secondaryLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Names, comments and tool types come from the disk, so they are shown as plain text: a file
// called "<b>x" reads just like that. The text can be selected with the mouse for copying.
QLabel* valueLabel(const QString& text, QWidget* parent, const char* name = nullptr) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (name)
        label->setObjectName(name);
    return label;
}

} // namespace

BrowserEntryInfoView::BrowserEntryInfoView(BrowserEntry entry, DiskBrowserPaneModel* pane, QWidget* parent)
    : QFrame(parent, Qt::Popup), entry_(std::move(entry)), pane_(pane) {
    setObjectName("entryInfo");
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    setMinimumWidth(260);
    setMaximumWidth(420);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(16, 16, 16, 16);
    layout_->setSpacing(6);
    // Ties the popup's size to the layout's size hint, so it grows and shrinks when rebuild()
    // swaps the body for one with more or fewer rows.
    layout_->setSizeConstraint(QLayout::SetFixedSize);
    // The editor comes and goes with what the pane allows: busy work, write access switched on,
    // a move to another place.
    if (pane_)
        for (auto signal : {&DiskBrowserPaneModel::busyChanged, &DiskBrowserPaneModel::levelsChanged})
            connect(pane_, signal, this, [this] {
                // A full rebuild is needed only when the right to edit has flipped since the last
                // one, which editing_ remembers. Otherwise the widgets stay, and with them the
                // focus and the cursor in the comment field.
                if (canEditMetadata() != editing_)
                    rebuild();
                else
                    refreshEditor();
            });
    load();
}

// Editing needs a session that can be written, a supported partition and an idle pane that shows a
// level inside a partition, not a folder of the host. The null check on the pane comes first
// because all the others go through it. The answer changes over time, so it is asked again on the
// pane's signals.
bool BrowserEntryInfoView::canEditMetadata() const {
    if (!pane_ || !pane_->currentSession() || pane_->isCurrentSourceReadOnly())
        return false;
    const auto partition = pane_->currentPartition();
    if (!partition || !partition->isSupported() || pane_->isBusy() || pane_->currentHostFolderURL())
        return false;
    return !pane_->levels().empty() && pane_->levels().back().partitionID.has_value();
}

uint32_t BrowserEntryInfoView::currentProtection() const {
    // The draft wins over the entry's own bits, and an entry without bits counts as 0.
    return draftProtection_.value_or(entry_.protection.value_or(0));
}

void BrowserEntryInfoView::load() {
    draftProtection_ = entry_.protection;
    // Draft and saved comment start out equal, which is how apply() later sees that nothing was
    // typed. A missing comment is treated as an empty one.
    draftComment_ = savedComment_ = QString::fromStdString(entry_.comment.value_or(""));
    // The body is built before the icon is asked for, so the popup has content at once; the icon
    // part is added by a second rebuild when its bytes arrive.
    rebuild();
    if (!pane_)
        return;
    const std::string infoName = iconFileName(entry_.name);
    if (!findInfoEntry(pane_->entries(), infoName))
        return;
    // The popup deletes itself on closing, perhaps before the bytes arrive. The QPointer is null
    // by then and the callback returns without touching the object.
    QPointer<BrowserEntryInfoView> self(this);
    BrowserIconStore::shared().loadInfoData(infoName, *pane_, [self](std::optional<DiskKit::Bytes> bytes) {
        if (!self || !bytes)
            return;
        // The metadata is kept even when no picture can be decoded; the icon section then appears
        // without an image.
        self->iconMeta_ = DiskKit::IconMetadataParser::parse(*bytes);
        if (const auto bitmap = DiskKit::IconImageDecoder::decode(*bytes))
            self->iconImage_ = makeImage(*bitmap);
        self->rebuild();
    });
}

void BrowserEntryInfoView::rebuild() {
    // All widgets of the last build are children of body_ and go with it. The pointers to them are
    // cleared below, as the editor's widgets are not always made again and refreshEditor() relies
    // on a null pointer to know that.
    delete body_;
    body_ = new QWidget(this);
    protectionText_ = nullptr;
    comment_ = nullptr;
    error_ = nullptr;
    applyButton_ = nullptr;
    flags_.fill(nullptr);
    // Asked once and kept, so that the rows and the editor below agree with each other: a property
    // is either a row to read or a field to edit, not both.
    editing_ = canEditMetadata();
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto* name = valueLabel(QString::fromStdString(entry_.name), body_, "infoName");
    name->setFont(scaledFont(name->font(), 1.1));
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    column->addWidget(name);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(4);
    int row = 0;
    // Adds a line to the grid and moves the counter on, so rows that are left out leave no gap.
    auto addRow = [&](const QString& label, QLabel* value) {
        grid->addWidget(secondaryLabel(label, body_), row, 0, Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(value, row, 1, Qt::AlignLeft | Qt::AlignTop);
        ++row;
    };
    addRow(uiText("Type"),
           valueLabel(entry_.isDirectory ? uiText("Drawer") : uiText("File"), body_, "infoType"));
    addRow(uiText("Size"), valueLabel(entrySizeText(entry_), body_, "infoSize"));
    // The bits are shown as letters and in hex without leading zeros: a value of 15 ends in
    // "(0xF)", one of 160 in "(0xA0)".
    if (entry_.protection && !editing_) {
        auto* value =
            valueLabel(QString::fromStdString(AmigaProtectionBits{*entry_.protection}.displayString()) +
                           "  (0x" + QString::number(*entry_.protection, 16).toUpper() + ")",
                       body_, "infoProtection");
        value->setFont(monospacedFont());
        addRow(uiText("Protection"), value);
    }
    if (entry_.modified)
        addRow(uiText("Date"), valueLabel(entryDateText(entry_), body_, "infoDate"));
    if (entry_.comment && !editing_)
        addRow(uiText("Comment"), valueLabel(QString::fromStdString(*entry_.comment), body_, "infoComment"));
    column->addLayout(grid);

    if (editing_ && entry_.protection) {
        column->addWidget(horizontalDivider(body_));
        auto* heading = new QHBoxLayout;
        heading->setSpacing(6);
        auto* title = new QLabel(uiText("Protection"), body_);
        QFont semibold = title->font();
        semibold.setBold(true);
        title->setFont(semibold);
        heading->addWidget(title);
        protectionText_ = new QLabel(body_);
        protectionText_->setObjectName("draftProtectionText");
        protectionText_->setFont(monospacedFont(0.85));
        protectionText_->setForegroundRole(QPalette::PlaceholderText);
        heading->addWidget(protectionText_);
        heading->addStretch(1);
        column->addLayout(heading);
        auto* boxes = new QGridLayout;
        boxes->setHorizontalSpacing(14);
        boxes->setVerticalSpacing(2);
        // The eight flags fill two columns row by row: position 5 lands in row 2, column 1. The
        // box is stored under the same position, which is how refreshEditor() finds the flag that
        // belongs to it.
        for (size_t position = 0; position < 8; ++position) {
            const auto flag = AmigaProtectionBits::allFlags[position];
            auto* box = new QCheckBox(QString::fromStdString(AmigaProtectionBits::label(flag)) + " (" +
                                          QChar(AmigaProtectionBits::letter(flag)) + ")",
                                      body_);
            box->setObjectName(QString("flag_%1").arg(QChar(AmigaProtectionBits::letter(flag))));
            // Only the bit of this flag is changed, starting from the current draft, so the other
            // bits of the value are carried along.
            connect(box, &QCheckBox::toggled, this, [this, flag](bool on) {
                AmigaProtectionBits bits{currentProtection()};
                bits.setEnabled(flag, on);
                draftProtection_ = bits.raw;
                refreshEditor();
            });
            boxes->addWidget(box, int(position / 2), int(position % 2));
            flags_[position] = box;
        }
        column->addLayout(boxes);
        auto* commentTitle = new QLabel(uiText("Comment"), body_);
        commentTitle->setFont(semibold);
        commentTitle->setContentsMargins(0, 4, 0, 0);
        column->addWidget(commentTitle);
        comment_ = new QLineEdit(draftComment_, body_);
        comment_->setObjectName("infoCommentField");
        comment_->setPlaceholderText(uiText("(none)"));
        // textEdited reports typing only, not text set by code, so the draft changes only through
        // the user.
        connect(comment_, &QLineEdit::textEdited, this, [this](const QString& text) {
            draftComment_ = text;
            refreshEditor();
        });
        column->addWidget(comment_);
        auto* note =
            new QLabel(uiText("Comments are stored by FFS (DOS\\0\u2013\\5) and PFS3; long-filename volumes "
                              "reuse that space for the name."),
                       body_);
        note->setWordWrap(true);
        note->setFont(scaledFont(note->font(), 0.75));
        note->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(note);
        error_ = new QLabel(body_);
        error_->setObjectName("infoSaveError");
        error_->setWordWrap(true);
        error_->setFont(scaledFont(error_->font(), 0.85));
        setTextColour(error_, errorColour());
        column->addWidget(error_);
        auto* applyRow = new QHBoxLayout;
        applyRow->addStretch(1);
        applyButton_ = new QPushButton(body_);
        applyButton_->setObjectName("infoApply");
        connect(applyButton_, &QPushButton::clicked, this, [this] { apply(); });
        applyRow->addWidget(applyButton_);
        column->addLayout(applyRow);
    }

    // This part does not depend on editing_; it appears as soon as load() has received and parsed
    // the icon file.
    if (iconMeta_) {
        column->addWidget(horizontalDivider(body_));
        auto* heading = new QHBoxLayout;
        heading->setSpacing(8);
        if (iconImage_) {
            auto* picture = new QLabel(body_);
            picture->setObjectName("infoIconImage");
            picture->setPixmap(QPixmap::fromImage(*iconImage_));
            heading->addWidget(picture);
        }
        QString title = uiText("Icon");
        if (const QString type = iconTypeText(*iconMeta_); !type.isEmpty())
            title += " \u00b7 " + type;
        auto* iconTitle = new QLabel(title, body_);
        iconTitle->setObjectName("infoIconTitle");
        QFont semibold = iconTitle->font();
        semibold.setBold(true);
        iconTitle->setFont(semibold);
        heading->addWidget(iconTitle);
        heading->addStretch(1);
        column->addLayout(heading);
        auto* iconGrid = new QGridLayout;
        iconGrid->setHorizontalSpacing(12);
        iconGrid->setVerticalSpacing(4);
        int iconRow = 0;
        auto addIconRow = [&](const QString& label, QLabel* value) {
            iconGrid->addWidget(secondaryLabel(label, body_), iconRow, 0, Qt::AlignLeft);
            iconGrid->addWidget(value, iconRow, 1, Qt::AlignLeft);
            ++iconRow;
        };
        if (iconMeta_->defaultTool && !iconMeta_->defaultTool->empty()) {
            auto* tool =
                valueLabel(QString::fromStdString(*iconMeta_->defaultTool), body_, "infoDefaultTool");
            tool->setFont(monospacedFont());
            addIconRow(uiText("Default tool"), tool);
        }
        // A stack size of zero or below gets no row.
        if (iconMeta_->stackSize >= 1)
            addIconRow(uiText("Stack"),
                       valueLabel(QString::number(iconMeta_->stackSize), body_, "infoStack"));
        // INT32_MIN marks an icon without a stored position, so there is nothing to show for it.
        if (iconMeta_->currentX != INT32_MIN)
            addIconRow(uiText("Position"),
                       valueLabel(QString("%1, %2").arg(iconMeta_->currentX).arg(iconMeta_->currentY), body_,
                                  "infoPosition"));
        column->addLayout(iconGrid);
        if (!iconMeta_->toolTypes.empty()) {
            auto* caption = secondaryLabel(uiText("Tool types"), body_);
            caption->setFont(scaledFont(caption->font(), 0.85));
            caption->setContentsMargins(0, 2, 0, 0);
            column->addWidget(caption);
            auto* scroll = new QScrollArea(body_);
            scroll->setObjectName("infoToolTypes");
            scroll->setMaximumHeight(180);
            scroll->setWidgetResizable(true);
            scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            auto* list = new QWidget(scroll);
            auto* lines = new QVBoxLayout(list);
            lines->setContentsMargins(6, 6, 6, 6);
            lines->setSpacing(2);
            for (const std::string& toolType : iconMeta_->toolTypes) {
                auto* line = valueLabel(QString::fromStdString(toolType), list, "toolType");
                line->setFont(monospacedFont(0.85));
                lines->addWidget(line);
            }
            // The stretch takes up the spare height, so a short list stays at the top of the
            // scroll area.
            lines->addStretch(1);
            scroll->setWidget(list);
            column->addWidget(scroll);
        }
    }
    layout_->addWidget(body_);
    refreshEditor();
}

void BrowserEntryInfoView::refreshEditor() {
    // protectionText_ stands for the whole editor: rebuild() makes it in the same branch as the
    // boxes, the error label and the button used below. Null means that there is no editor to
    // update.
    if (!protectionText_)
        return;
    const AmigaProtectionBits bits{currentProtection()};
    protectionText_->setText(QString::fromStdString(bits.displayString()));
    for (size_t position = 0; position < 8; ++position) {
        // Without the blocker setChecked() would emit toggled for each box that changes, and its
        // handler writes the draft and calls this method again.
        const QSignalBlocker quiet(flags_[position]);
        flags_[position]->setChecked(bits.isEnabled(AmigaProtectionBits::allFlags[position]));
    }
    error_->setText(saveError_.value_or(QString()));
    error_->setVisible(saveError_.has_value());
    applyButton_->setText(saving_ ? uiText("Applying…") : uiText("Apply"));
    // The button is judged afresh on each refresh from the original bits, both drafts, the saved
    // comment and saving_, so each handler that changes one of these calls this method afterwards.
    applyButton_->setEnabled(
        canApplyInfo(entry_.protection, draftProtection_, draftComment_, savedComment_, saving_));
}

void BrowserEntryInfoView::apply() {
    if (!pane_)
        return;
    // The flag is set and the last error dropped before the refresh, so the button reads
    // "Applying…" and the old message disappears before the pane starts to work.
    saving_ = true;
    saveError_.reset();
    refreshEditor();
    const auto protection = protectionToApply(entry_.protection, draftProtection_);
    // The comment is passed only when it differs from the saved one; nullopt means that it was not
    // touched. Clearing it is a change as well: "old" against "" passes an empty string, not
    // nullopt.
    std::optional<std::string> comment;
    if (draftComment_ != savedComment_)
        comment = draftComment_.toStdString();
    QPointer<BrowserEntryInfoView> self(this);
    // The callback holds a QPointer because the popup may be closed while the work runs. Whether a
    // comment was sent is captured at the start, as the answer itself carries nothing but an
    // error.
    pane_->applyInfo(entry_, protection, comment,
                     [self, wroteComment = comment.has_value()](std::exception_ptr error) {
                         if (!self)
                             return;
                         // On failure savedComment_ keeps its value, so a changed comment still
                         // counts as changed and is sent again by the next apply().
                         if (error) {
                             self->saveError_ = QString::fromStdString(failureText(error));
                         } else if (wroteComment) {
                             self->savedComment_ = self->draftComment_;
                         }
                         // Reset on both paths, for success and for failure; otherwise the button
                         // would go on reading "Applying…".
                         self->saving_ = false;
                         self->refreshEditor();
                     });
}

} // namespace Orvane
