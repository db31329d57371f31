/*
 * Builds the editor for one partition and keeps it in step with the build configuration. The
 * constructor creates the widgets once, and their handlers send user edits to the PartitionEditor
 * under the partition's id. refresh() goes the other way: it reads the configuration and sets
 * values, visibility and enabled state on those same widgets, handing the boot menu part to
 * refreshBootMenu(). Setting a widget must not count as an edit, so handlers listen to signals
 * that only user action sends, compare with the stored value first, or have their signals blocked
 * during refresh. Two pickers also share a list of tags between refresh and handler, where the
 * position in the picker is the index into the list.
 */
#include "Orvane/views/buildscreen/PartitionDetailEditor.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>

#include "Orvane/core/buildscreen/BuildScreenContext.hpp"
#include "Orvane/core/partitions/PartitionBar.hpp"
#include "Orvane/core/partitions/PartitionBootMenuOptions.hpp"
#include "Orvane/core/partitions/PartitionContentSource.hpp"
#include "Orvane/core/partitions/PartitionDetailRows.hpp"
#include "Orvane/core/partitions/PartitionEditor.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/views/buildscreen/ChoiceBox.hpp"
#include "Orvane/views/buildscreen/OtherSystemsSection.hpp"
#include "Orvane/views/buildscreen/SectionRows.hpp"
#include "Orvane/views/buildscreen/Symbols.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"
#include "Orvane/views/buildscreen/WholeNumberField.hpp"
#include "buildkit/model/RawEnum.hpp"

namespace Orvane {

using BuildKit::AmigaFileSystem;
using BuildKit::AmigaPartition;
using BuildKit::SystemAdjustment;
namespace Detail = PartitionDetail;
namespace BootMenu = PartitionBootMenuOptions;
namespace Source = PartitionContentSource;

namespace {

// Width of the label column in the rows below. Notes that belong under a control are set in by
// this plus 10, which makes 130. The adjustments column writes that 130 out as a number, so a
// change here has to be repeated there.
constexpr int detailLabelColumn = 120;
constexpr int detailPickerWidth = 260;
// Used for the slider's arrow and page steps and for the snapping in its handler, which have to
// agree. The slider's minimum is a separate 256 in makeSizeRow().
constexpr int detailSliderStep = 256;

// Puts the items side by side in a new widget. Callers may create the items without a parent,
// because the row takes them over and, as their Qt parent, deletes them.
QWidget* detailRow(QWidget* parent, int spacing, std::initializer_list<QWidget*> items, bool stretch = true) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* item : items) {
        item->setParent(row);
        layout->addWidget(item);
    }
    // The trailing stretch soaks up spare width, so the items stay together on the left. Rows in
    // which one item should grow pass false and set the stretch on that item themselves.
    if (stretch)
        layout->addStretch(1);
    return row;
}

enum class EditorIcon { plusCircle, minusCircle, xmarkCircle, driveWithPlus };

// The editor's button pictures, drawn here so they look the same on every desktop theme.
QIcon editorIcon(EditorIcon kind, const QColor& colour) {
    // Drawn on a 32 by 32 canvas and shown at 16 by 16 by the buttons, so the 2.5 wide strokes
    // come out at about 1.25.
    QPixmap picture(32, 32);
    // A new pixmap has undefined contents, so without this fill the area around the drawing could
    // show garbage.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(3, 3, 26, 26);
    QPen pen(colour, 2.5, Qt::SolidLine, Qt::RoundCap);
    switch (kind) {
    // Plus and minus share the circle and the horizontal bar, and only the plus adds the vertical
    // one. The two labels stand together on purpose.
    case EditorIcon::plusCircle:
    case EditorIcon::minusCircle:
        painter.setPen(pen);
        painter.drawEllipse(circle);
        painter.drawLine(QPointF(10, 16), QPointF(22, 16));
        if (kind == EditorIcon::plusCircle)
            painter.drawLine(QPointF(16, 10), QPointF(16, 22));
        break;
    // A filled disc with a white cross, unlike the outlined plus and minus. The pen is switched
    // off first so that the disc gets no border, then on again in white for the cross.
    case EditorIcon::xmarkCircle:
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(circle);
        painter.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(11, 11), QPointF(21, 21));
        painter.drawLine(QPointF(21, 11), QPointF(11, 21));
        break;
    // An outlined box with a dot inside, and a small plus at the upper right. The plus is centred
    // on (25, 8) with arms of 5, so it ends at y = 13, just above the box's top edge at 14.
    case EditorIcon::driveWithPlus:
        painter.setPen(pen);
        painter.drawRoundedRect(QRectF(2, 14, 22, 12), 3, 3);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(QPointF(19, 20), 1.8, 1.8);
        painter.setPen(QPen(colour, 2.5, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(25, 3), QPointF(25, 13));
        painter.drawLine(QPointF(20, 8), QPointF(30, 8));
        break;
    }
    return QIcon(picture);
}

// The button carries a picture and no text, so the help string serves both as tooltip and as the
// name a screen reader announces.
QToolButton* detailSymbolButton(EditorIcon icon, const QColor& colour, const QString& help, const char* name,
                                QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIcon(editorIcon(icon, colour));
    button->setIconSize(QSize(16, 16));
    button->setToolTip(help);
    button->setAccessibleName(help);
    return button;
}

// A caption line of the editor.
QLabel* detailCaption(const QString& text, QWidget* parent, const char* name) {
    return captionLabel(text, parent, name);
}

// One line shortened in the middle to the width it gets, the whole text in its tooltip.
class SourceNameLabel : public QLabel {
public:
    using QLabel::QLabel;
    // Does nothing when the same text comes again, so repeated refreshes don't lay the label out
    // anew. An empty text always goes through.
    void setFullText(const QString& text) {
        if (text == full_ && !text.isEmpty())
            return;
        full_ = text;
        setToolTip(text);
        elide();
    }

protected:
    // The shortened form depends on the width, so it is worked out again after each resize. It
    // starts from the full text, which lets a label that was narrow regain its letters when it
    // widens.
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    // The floor of 40 pixels keeps a little of the text even when the label has almost no width
    // yet, for instance before its first layout.
    void elide() { setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, std::max(40, width()))); }
    QString full_;
};

// QSlider works in int while sizes are 64 bit. A value out of range is held at the nearest end
// instead of wrapping: -5 becomes 0, and 3000000000 becomes 2147483647.
int sliderInt(int64_t value) {
    return int(std::clamp<int64_t>(value, 0, INT_MAX));
}

} // namespace

// Creates the rows from top to bottom in the order they appear. The make functions also fill the
// member pointers, so a row has to be made before anything that uses its controls.
PartitionDetailEditor::PartitionDetailEditor(BuildScreenContext& context, PartitionEditor& editor,
                                             const BuildKit::Uuid& id, Select select, QWidget* parent)
    : SectionView(context, parent), editor_(editor), id_(id), select_(std::move(select)) {
    setObjectName("partitionDetailEditor");
    auto* layout = column(this, 8);
    layout->addWidget(makeHeader());
    layout->addWidget(makeSizeRow());
    auto* sizeNote = captionLabel({}, this, "sizeFieldNote");
    setTextColour(sizeNote, warningColour());
    sizeNote->setContentsMargins(detailLabelColumn + 10, 0, 0, 0);
    // Needs sizeField_, which makeSizeRow() has just created. The function looks the partition up
    // by id each time it is asked and answers 0 once that partition is gone.
    sizeField_->explainIn(
        sizeNote, [this] { return editor_.partition(id_) ? editor_.partition(id_)->sizeMiB : 0; }, "MiB");
    layout->addWidget(sizeNote);
    layout->addWidget(makeFormatRow());
    // The block size is the build's, not a choice: said once under the row.
    formatNote_ = captionLabel(QString(), this, "formatNote");
    formatNote_->setContentsMargins(detailLabelColumn + 10, 0, 0, 0);
    layout->addWidget(formatNote_);
    contentBlock_ = makeContentBlock();
    layout->addWidget(contentBlock_);
    largeFFS_ = new SymbolNote("exclamationmark.triangle.fill", {}, this, "largeFFSWarning");
    largeFFS_->setSymbolColour(warningColour());
    layout->addWidget(largeFFS_);
    // Comes last, when the widgets that refresh() touches all exist.
    follow();
}

// The title on the left, then the add menu, remove and add buttons on the right. refresh() decides
// which of the three buttons show.
QWidget* PartitionDetailEditor::makeHeader() {
    auto* header = new QWidget(this);
    header->setObjectName("partitionHeader");
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    title_ = cardTitle({}, header);
    title_->setObjectName("partitionTitle");
    row->addWidget(title_);
    row->addStretch(1);

    addMenu_ = new QToolButton(header);
    addMenu_->setObjectName("addPartitionsMenu");
    addMenu_->setAutoRaise(true);
    addMenu_->setIcon(editorIcon(EditorIcon::driveWithPlus, palette().color(QPalette::WindowText)));
    addMenu_->setIconSize(QSize(16, 16));
    addMenu_->setToolTip(uiText("Add partitions from an existing image or a card…"));
    // A click opens the menu at once, since the button has no action of its own. The style sheet
    // below therefore drops the small menu arrow as well.
    addMenu_->setPopupMode(QToolButton::InstantPopup);
    addMenu_->setStyleSheet("QToolButton::menu-indicator { image: none; }");
    auto* menu = new QMenu(addMenu_);
    QAction* fromImage = menu->addAction(uiText("From Image…"));
    fromImage->setObjectName("addFromImage");
    // No id here means the chosen image isn't meant for an existing partition. The "Choose…"
    // button in the content block calls the same function with id_ to fill this one.
    connect(fromImage, &QAction::triggered, this, [this] { partitionImageChooser(context(), std::nullopt); });
    QAction* fromCard = menu->addAction(uiText("From Card or Disk…"));
    fromCard->setObjectName("addFromCard");
    connect(fromCard, &QAction::triggered, this, [this] {
        // The hook may be unset, so it is tested before the call. The menu entry is greyed out in
        // that case too, but only as of the last time the menu opened.
        if (const auto& pick = context().partitionImports().importFromCard)
            pick(std::nullopt);
    });
    // Availability is read each time the menu opens, so a hook that is set or removed later counts
    // without waiting for a refresh.
    connect(menu, &QMenu::aboutToShow, this, [this, fromImage, fromCard] {
        const auto& imports = context().partitionImports();
        fromImage->setEnabled(bool(imports.importFromImage));
        fromCard->setEnabled(bool(imports.importFromCard));
    });
    addMenu_->setMenu(menu);
    row->addWidget(addMenu_);

    remove_ = detailSymbolButton(EditorIcon::minusCircle, errorColour(), uiText("Remove partition"),
                                 "removePartition", header);
    // The result of the removal goes straight to select_, as it does for adding, so the owner of
    // the selection hears of the change in the same step.
    connect(remove_, &QToolButton::clicked, this, [this] { select_(editor_.removePartition(id_)); });
    row->addWidget(remove_);
    add_ = detailSymbolButton(EditorIcon::plusCircle, successColour(), uiText("Add partition"),
                              "addPartition", header);
    connect(add_, &QToolButton::clicked, this, [this] { select_(editor_.addPartition()); });
    row->addWidget(add_);
    return header;
}

// Slider, number field and a text slot in one row. The field and the slot take turns: refresh()
// shows the field when the size can be typed and the slot when it reads "Remaining" or "Auto".
QWidget* PartitionDetailEditor::makeSizeRow() {
    sizeSlider_ = new QSlider(Qt::Horizontal);
    sizeSlider_->setObjectName("sizeSlider");
    sizeSlider_->setMinimum(256);
    sizeSlider_->setSingleStep(detailSliderStep);
    sizeSlider_->setPageStep(detailSliderStep);
    sizeSlider_->setMinimumWidth(160);
    // valueChanged also fires when code moves the slider, which is why refresh() blocks its
    // signals. Otherwise merely displaying a size would snap it and write it back.
    connect(sizeSlider_, &QSlider::valueChanged, this, [this](int value) {
        // Snapped to the 256 MiB steps, except at the upper end, which is the partition's limit.
        int snapped = value;
        // Steps are counted from 256. A value of 700 is 444 above it, or 1.73 steps, which rounds
        // to 2 and gives 768. With a maximum of 1000, a slider at 1000 is passed on as 1000, so
        // the full space stays reachable although it is no multiple of 256.
        if (value < sizeSlider_->maximum())
            snapped = 256 + int(std::lround(double(value - 256) / detailSliderStep)) * detailSliderStep;
        editor_.setSizeSlider(id_, double(snapped));
    });
    sizeField_ = new WholeNumberField(
        [this](int64_t value) {
            // The commit gets only the id, not the number, so the typed value has to be set before
            // it.
            editor_.setSizeMiB(id_, value);
            editor_.commitPartitionSize(id_);
        },
        nullptr, "sizeField");
    sizeField_->setAlignment(Qt::AlignRight);
    sizeField_->setFixedWidth(64);
    sizeSlot_ = detailCaption({}, nullptr, "sizeSlot");
    // The same width as the field it replaces, so the slider and the unit don't move when one
    // gives way to the other.
    sizeSlot_->setFixedWidth(64);
    sizeSlot_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* unit = new QLabel("MiB");
    unit->setForegroundRole(QPalette::PlaceholderText);
    unit->setFixedWidth(34);
    auto* controls = detailRow(nullptr, 8, {sizeSlider_, sizeField_, sizeSlot_, unit}, false);
    // Gives the slider all the spare width. The cast holds because detailRow() always installs a
    // QHBoxLayout.
    static_cast<QHBoxLayout*>(controls->layout())->setStretch(0, 1);
    auto* row = labelledRow(uiText("Size"), detailLabelColumn, controls, this, "sizeRow");
    // The stretch has to be passed on at this level as well, or the inner row would not get the
    // width its slider is to fill. This relies on labelledRow() returning a row with a horizontal
    // layout that has the controls at position 1.
    static_cast<QHBoxLayout*>(row->layout())->setStretch(1, 1);
    static_cast<QHBoxLayout*>(row->layout())->setStretch(2, 0);
    return row;
}

// File system picker, block size and the "Use remaining" box. The picker starts with nothing
// selected, and refresh() sets the selection and the block size text.
QWidget* PartitionDetailEditor::makeFormatRow() {
    fileSystem_ = new ChoiceBox(nullptr, "fileSystem");
    QStringList names;
    for (AmigaFileSystem fs : Detail::fileSystemPickerEntries())
        names << QString::fromStdString(std::string(BuildKit::rawValue(fs)));
    fileSystem_->setChoices(names, -1);
    connect(fileSystem_, &ChoiceBox::picked, this, [this](int index) {
        const auto entries = Detail::fileSystemPickerEntries();
        // Handles -1, which stands for no selection in the pickers here, before the cast to an
        // unsigned index. The index is only right as long as the entries come in the order used
        // for the names above.
        if (index >= 0 && size_t(index) < entries.size())
            editor_.setFileSystem(id_, entries[size_t(index)]);
    });
    blockSize_ = new QLabel;
    blockSize_->setObjectName("blockSize");
    useRemaining_ = new QCheckBox(uiText("Use remaining"));
    useRemaining_->setObjectName("useRemaining");
    // clicked is sent for user clicks and not when code sets the check mark, so refresh() can
    // update the box without causing an edit. The other check boxes of the editor work the same
    // way.
    connect(useRemaining_, &QCheckBox::clicked, this,
            [this](bool on) { editor_.setUsesRemainingSpace(id_, on); });
    return labelledRow(uiText("Format"), detailLabelColumn,
                       detailRow(nullptr, 8, {fileSystem_, blockSize_, useRemaining_}), this, "formatRow");
}

// Everything about what goes into the partition: source image, source folder, sizing, boot
// settings and the notes on them. All of it is parented inside one widget, so refresh() can hide
// the lot with a single call.
QWidget* PartitionDetailEditor::makeContentBlock() {
    auto* block = new QWidget(this);
    block->setObjectName("contentBlock");
    auto* layout = column(block, 8);

    // refresh() casts this member back to SourceNameLabel to set its text, so the object created
    // here has to stay of that type.
    imageSource_ = new SourceNameLabel;
    imageSource_->setObjectName("imageSourceText");
    // Without this QLabel guesses the format, and a source name that looks like markup would be
    // rendered instead of shown as written.
    imageSource_->setTextFormat(Qt::PlainText);
    imageSource_->setMinimumWidth(80);
    // The layout ignores how wide the text would like to be. A long name therefore doesn't push
    // the buttons out or widen the window, and the label shortens it to the width it is given.
    imageSource_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    clearImage_ = detailSymbolButton(EditorIcon::xmarkCircle, palette().color(QPalette::PlaceholderText),
                                     uiText("Don't copy an image partition"), "clearImageSource", nullptr);
    connect(clearImage_, &QToolButton::clicked, this, [this] { editor_.clearImageSource(id_); });
    chooseImage_ = new QPushButton(uiText("Choose…"));
    chooseImage_->setObjectName("chooseImageSource");
    // Passes this partition's id, so the image goes to it, where the header's menu passes none.
    connect(chooseImage_, &QPushButton::clicked, this, [this] { partitionImageChooser(context(), id_); });
    chooseCard_ = new QPushButton(uiText("From Card…"));
    chooseCard_->setObjectName("chooseCardSource");
    connect(chooseCard_, &QPushButton::clicked, this, [this] {
        if (const auto& pick = context().partitionImports().importFromCard)
            pick(id_);
    });
    auto* imageControls =
        detailRow(nullptr, 8, {imageSource_, clearImage_, chooseImage_, chooseCard_}, false);
    // The name takes the spare width while the buttons keep theirs. The outer row needs the same
    // two settings as the size row for that width to arrive.
    static_cast<QHBoxLayout*>(imageControls->layout())->setStretch(0, 1);
    auto* imageRow =
        labelledRow(uiText("From image"), detailLabelColumn, imageControls, block, "imageSourceRow");
    static_cast<QHBoxLayout*>(imageRow->layout())->setStretch(1, 1);
    static_cast<QHBoxLayout*>(imageRow->layout())->setStretch(2, 0);
    layout->addWidget(imageRow);

    sourceFolder_ = new FilePickerRow(
        context(), uiText("Source directory"), uiText("(none)"), uiText("Choose"),
        [this] {
            // The partition may have gone since the row was shown, in which case no folder dialog
            // opens.
            const auto p = editor_.partition(id_);
            if (!p)
                return;
            // Stays empty when no folder is set. Otherwise the dialog is handed the present folder
            // as its current one.
            std::optional<std::filesystem::path> current;
            if (const auto folder = p->normalizedSourceDirectoryPath())
                current = std::filesystem::path(*folder);
            chooseFolder(context(), this, Source::folderPanelTitle(*p), Source::folderPanelMessage(*p),
                         current, [this](const std::filesystem::path& folder) {
                             editor_.setSourceDirectory(id_, folder.string());
                         });
        },
        [this] { editor_.clearSourceFolder(id_); }, block, "sourceFolder");
    layout->addWidget(sourceFolder_);

    autoSize_ = new QCheckBox(uiText("Auto size from source"));
    autoSize_->setObjectName("autoSize");
    connect(autoSize_, &QCheckBox::clicked, this, [this](bool on) { editor_.setAutoSize(id_, on); });
    layout->addWidget(labelledRow(uiText("Sizing"), detailLabelColumn, autoSize_, block, "sizingRow"));

    bootMenuRows_ = makeBootMenuRows();
    // The rows are created as children of the editor and moved into the block here, so they
    // disappear with it.
    bootMenuRows_->setParent(block);
    layout->addWidget(bootMenuRows_);
    bootRow_ = makeBootRow();
    bootRow_->setParent(block);
    layout->addWidget(bootRow_);

    // These notes start without text. refresh() fills them and shows each only when there is
    // something to say.
    importNote_ = new SymbolNote("tag", {}, block, "partitionImportNote");
    layout->addWidget(importNote_);
    longNamesNote_ = new SymbolNote("textformat.size", {}, block, "longNamesNote");
    layout->addWidget(longNamesNote_);
    kickstartWarning_ = new SymbolNote("exclamationmark.triangle.fill", {}, block, "kickstartWarning");
    kickstartWarning_->setColour(warningColour());
    layout->addWidget(kickstartWarning_);
    summary_ = detailCaption({}, block, "contentSummary");
    layout->addWidget(summary_);
    imageSize_ = detailCaption({}, nullptr, "sourceImageSize");
    // Keeps the size on one line beside its button instead of wrapping in the narrow space.
    imageSize_->setWordWrap(false);
    auto* sameSize = new QPushButton(uiText("Same Size as in the Image"));
    sameSize->setObjectName("sameSizeAsImage");
    sameSize->setToolTip(uiText(
        "Gives this partition the size it has in the source image, so the system keeps its free space."));
    connect(sameSize, &QPushButton::clicked, this, [this] { editor_.sizeToSourceImage(id_); });
    imageSizeRow_ = detailRow(block, 8, {imageSize_, sameSize});
    imageSizeRow_->setObjectName("sourceImageSizeRow");
    layout->addWidget(imageSizeRow_);
    return block;
}

// The nesting follows the way the rows are hidden. The title, Kickstart, Emu68 and adjustment
// controls sit in systemGroup_, and the Kickstart and Emu68 ones also in piStormRows_, so
// refreshBootMenu() can hide a whole group and skip updating what is in it.
QWidget* PartitionDetailEditor::makeBootMenuRows() {
    auto* rows = new QWidget(this);
    rows->setObjectName("bootMenuRows");
    auto* layout = column(rows, 8);
    bootMenuEntry_ = new QCheckBox(uiText("Offer this partition in the boot menu"));
    bootMenuEntry_->setObjectName("bootMenuEntry");
    connect(bootMenuEntry_, &QCheckBox::clicked, this,
            [this](bool on) { editor_.setBootMenuEntry(id_, on); });
    layout->addWidget(
        labelledRow(uiText("Boot menu"), detailLabelColumn, bootMenuEntry_, rows, "bootMenuRow"));

    belongsTo_ = new ChoiceBox(nullptr, "belongsTo");
    belongsTo_->setMaximumWidth(detailPickerWidth);
    belongsTo_->setToolTip(uiText("For a system that comes as several image files: this partition joins it, "
                                  "keeps its own drive name while that system runs, and is hidden from the "
                                  "others."));
    connect(belongsTo_, &ChoiceBox::picked, this, [this](int index) {
        // belongsToTags_ is rebuilt together with the visible titles, so a position in the picker
        // is also the position of its tag. The check rejects -1 and anything past the end.
        if (index >= 0 && size_t(index) < belongsToTags_.size())
            editor_.setBelongsTo(id_, belongsToTags_[size_t(index)]);
    });
    belongsToRow_ = labelledRow(uiText("Belongs to"), detailLabelColumn, belongsTo_, rows, "belongsToRow");
    layout->addWidget(belongsToRow_);

    systemGroup_ = new QWidget(rows);
    systemGroup_->setObjectName("systemGroup");
    auto* group = column(systemGroup_, 8);
    menuTitle_ = new QLineEdit;
    menuTitle_->setObjectName("menuTitle");
    menuTitle_->setMaximumWidth(detailPickerWidth);
    menuTitle_->setMinimumWidth(200);
    menuTitle_->setToolTip(uiText(
        "What the boot menu calls this system. The volume name stays as it is — systems refer to it."));
    // editingFinished comes with Return and also when the field loses focus. Comparing with the
    // stored title keeps a mere visit to the field from counting as an edit.
    connect(menuTitle_, &QLineEdit::editingFinished, this, [this] {
        const std::string typed = menuTitle_->text().toStdString();
        if (typed != editor_.menuTitle(id_))
            editor_.setMenuTitle(id_, typed);
    });
    group->addWidget(
        labelledRow(uiText("Menu title"), detailLabelColumn, menuTitle_, systemGroup_, "menuTitleRow"));
    group->addWidget(detailCaption(BootMenu::powerOnCaption(), systemGroup_, "powerOnCaption"));

    piStormRows_ = new QWidget(systemGroup_);
    piStormRows_->setObjectName("piStormSystemRows");
    auto* pi = column(piStormRows_, 8);
    kickstart_ = new FilePickerRow(
        context(), uiText("Kickstart for this system"), uiText("The card’s Kickstart"), uiText("Choose"),
        [this] {
            // Hands the chooser the ROM set for this system, if there is one. Clearing the row
            // stores no path, and the row then reads "The card’s Kickstart".
            std::optional<std::filesystem::path> current;
            if (const auto path = editor_.kickstartPath(id_))
                current = std::filesystem::path(*path);
            chooseURL(
                context(), this, uiText("Choose a Kickstart ROM for this system"),
                uiText("The boot menu switches to it when this system is chosen."), current, {},
                [this](const std::filesystem::path& rom) { editor_.setKickstartPath(id_, rom.string()); });
        },
        [this] { editor_.setKickstartPath(id_, std::nullopt); }, piStormRows_, "systemKickstart");
    pi->addWidget(kickstart_);
    kickstartCaption_ = detailCaption(BootMenu::kickstartCaption(), piStormRows_, "kickstartCaption");
    pi->addWidget(kickstartCaption_);
    emu68_ = new ChoiceBox(nullptr, "emu68Line");
    emu68_->setMaximumWidth(detailPickerWidth);
    emu68_->setToolTip(
        uiText("The Emu68 release this system needs. The card runs 1.1 when any system needs it; "
               "a system that needs 1.0 (Selvak up to 12.8.3) starts with Emu68 1.0.7 from its "
               "own folder on EMU68BOOT."));
    connect(emu68_, &ChoiceBox::picked, this, [this](int index) {
        // The same pairing of picker position and tag as for "Belongs to", here with emu68Tags_.
        if (index >= 0 && size_t(index) < emu68Tags_.size())
            editor_.setEmu68Line(id_, emu68Tags_[size_t(index)]);
    });
    pi->addWidget(labelledRow(uiText("Emu68"), detailLabelColumn, emu68_, piStormRows_, "emu68Row"));
    v10Caption_ = detailCaption(BootMenu::v10Caption(), piStormRows_, "emu68V10Caption");
    pi->addWidget(v10Caption_);
    rgb2rtgCaption_ = detailCaption(BootMenu::rgb2rtgCaption(), piStormRows_, "emu68RGB2RTGCaption");
    pi->addWidget(rgb2rtgCaption_);
    group->addWidget(piStormRows_);

    adjustments_ = new QWidget(systemGroup_);
    adjustments_->setObjectName("adjustments");
    auto* adjust = column(adjustments_, 6);
    // Lines the choices up with the controls above: the 120 of the label column plus 10 of
    // spacing.
    adjust->setContentsMargins(130, 0, 0, 0);
    adjust->addWidget(detailCaption(uiText("Adjust for this card"), adjustments_, "adjustmentsCaption"));
    // Each choice with its explanation under it, shown or hidden together.
    auto makeAdjustment = [this, adjust](SystemAdjustment adjustment, const char* name) {
        const auto text = BootMenu::adjustmentText(adjustment);
        // The box has to be a direct child of this item. Only the box is returned, and
        // refreshBootMenu() reaches the item through its parentWidget() to hide box and
        // explanation together.
        auto* item = new QWidget(adjustments_);
        auto* itemColumn = column(item, 2);
        auto* box = new QCheckBox(text.title, item);
        box->setObjectName(name);
        connect(box, &QCheckBox::clicked, this,
                [this, adjustment](bool on) { editor_.setAdjustment(id_, adjustment, on); });
        itemColumn->addWidget(box);
        auto* explanation = detailCaption(text.explanation, item, nullptr);
        explanation->setContentsMargins(22, 0, 0, 0);
        itemColumn->addWidget(explanation);
        adjust->addWidget(item);
        return box;
    };
    pistormGraphics_ = makeAdjustment(SystemAdjustment::pistormGraphics, "adjustment.pistormGraphics");
    roadshowFull_ = makeAdjustment(SystemAdjustment::roadshowFull, "adjustment.roadshowFull");
    group->addWidget(adjustments_);
    layout->addWidget(systemGroup_);
    return rows;
}

// Bootable, priority and "Mount at boot" in one row. The spin box needs more care than the two
// check boxes, because its signal also fires when code changes the value.
QWidget* PartitionDetailEditor::makeBootRow() {
    bootable_ = new QCheckBox(uiText("Bootable"));
    bootable_->setObjectName("bootable");
    connect(bootable_, &QCheckBox::clicked, this, [this](bool on) { editor_.setBootable(id_, on); });
    priority_ = new QSpinBox;
    priority_->setObjectName("bootPriority");
    // The range of a signed byte. refresh() clamps to the same two limits.
    priority_->setRange(-128, 127);
    priority_->setPrefix(uiText("Priority "));
    // Reports a typed number once it is complete. With tracking on, typing 100 would store 1, then
    // 10, then 100.
    priority_->setKeyboardTracking(false);
    connect(priority_, &QSpinBox::valueChanged, this, [this](int value) {
        // Ignores a change that only brings the box to the value already stored.
        if (value != editor_.bootPriority(id_))
            editor_.setBootPriority(id_, value);
    });
    mountAtBoot_ = new QCheckBox(uiText("Mount at boot"));
    mountAtBoot_->setObjectName("mountAtBoot");
    connect(mountAtBoot_, &QCheckBox::clicked, this, [this](bool on) { editor_.setMountAtBoot(id_, on); });
    return labelledRow(uiText("Boot"), detailLabelColumn,
                       detailRow(nullptr, 10, {bootable_, priority_, mountAtBoot_}), this, "bootRow");
}

// Brings all widgets in line with the configuration. Which rows show is decided by Detail::rows()
// and merely applied here, so a new condition for a row belongs there and not in this function.
void PartitionDetailEditor::refresh() {
    // The position is looked up anew each time, because adding or removing partitions can shift it
    // while the id stays. When the partition no longer exists, the widgets keep what they last
    // showed.
    const auto index = editor_.partitionIndex(id_);
    if (!index)
        return;
    // Read in place: nothing below writes the configuration (the controls that edit it are set
    // with their signals blocked, or edit only when clicked).
    const auto& configuration = vm().configuration();
    const AmigaPartition& p = configuration.partitions.amigaPartitions[*index];
    const auto rows = Detail::rows(configuration, vm().usesBootManager(), context().uiMode(), *index,
                                   editor_.maximumSizeMiB(id_));

    setLabelText(title_, Detail::headerTitle(p));
    setShown(addMenu_, rows.addMenu);
    setShown(remove_, rows.removeButton);
    setShown(add_, rows.addButton);

    {
        // Lowering the maximum can itself move the slider and send valueChanged, so the block
        // covers both calls.
        const QSignalBlocker block(sizeSlider_);
        // The maximum goes first because QSlider clamps to its current range. Going from a limit
        // of 1000 to 4000 with a size of 3000, setting the value first would leave the slider at
        // 1000.
        sizeSlider_->setMaximum(sliderInt(rows.sliderMaximumMiB));
        sizeSlider_->setValue(sliderInt(int64_t(editor_.sizeSlider(id_))));
    }
    setShown(sizeField_, rows.sizeSlot == Detail::SizeSlot::field);
    setShown(sizeSlot_, rows.sizeSlot != Detail::SizeSlot::field);
    // Only seen while the slot is shown. When the field is shown instead, the hidden slot holds
    // "Auto" without effect.
    setLabelText(sizeSlot_,
                 rows.sizeSlot == Detail::SizeSlot::remaining ? uiText("Remaining") : uiText("Auto"));
    sizeField_->setValue(p.sizeMiB);

    fileSystem_->select(int(Detail::fileSystemPickerIndex(p)));
    const auto built = Detail::builtFormat(configuration, *index);
    setLabelText(blockSize_, built.blockSize);
    setLabelText(formatNote_, built.note);
    setShown(useRemaining_, rows.useRemaining);
    setChecked(useRemaining_, p.usesRemainingSpace);

    setShown(contentBlock_, rows.contentBlock);
    // A hidden block isn't updated and keeps old values. That is harmless, since the refresh that
    // shows it again also fills it.
    if (rows.contentBlock) {
        const auto& imports = context().partitionImports();
        const QString source = Source::sourceText(p);
        static_cast<SourceNameLabel*>(imageSource_)->setFullText(source);
        // Dimmed like a placeholder when no image is set, so the text for "no source" doesn't read
        // like a file name.
        imageSource_->setForegroundRole(p.imageSource ? QPalette::WindowText : QPalette::PlaceholderText);
        setShown(clearImage_, p.imageSource.has_value());
        // Without the hook the button stays visible but disabled, and its tooltip says why. The
        // tooltip is cleared again once the hook is there.
        chooseImage_->setEnabled(bool(imports.importFromImage));
        chooseImage_->setToolTip(imports.importFromImage ? QString() : notYetAvailable());
        chooseCard_->setEnabled(bool(imports.importFromCard));
        chooseCard_->setToolTip(imports.importFromCard ? QString() : notYetAvailable());

        setShown(sourceFolder_, rows.sourceFolderRow);
        const auto folder = p.normalizedSourceDirectoryPath();
        sourceFolder_->setPath(folder ? std::optional<QString>(QString::fromStdString(*folder))
                                      : std::nullopt);
        setChecked(autoSize_, p.autoSizeFromSource);
        autoSize_->setEnabled(Source::autoSizeEnabled(p));

        setShown(bootMenuRows_, rows.bootMenuRows);
        if (rows.bootMenuRows)
            refreshBootMenu(p);
        setShown(bootRow_, rows.bootRow);
        setChecked(bootable_, p.bootable);
        bootable_->setEnabled(rows.bootableEnabled);
        if (priority_->value() != p.bootPriority) {
            // Blocked because the box can show less than is stored. A stored priority of 200 is
            // displayed as 127, and without the block the handler would see 127 differ from 200
            // and overwrite the configuration just by showing it.
            const QSignalBlocker block(priority_);
            priority_->setValue(int(std::clamp<int64_t>(p.bootPriority, -128, 127)));
        }
        priority_->setEnabled(rows.priorityEnabled);
        setChecked(mountAtBoot_, p.mountsAtBoot());

        const auto showNote = [&p](SymbolNote* note, const auto& hook) {
            // An unset hook counts the same as one that returns nothing: the note is hidden and
            // its text emptied.
            const std::optional<std::string> text = hook ? hook(p) : std::nullopt;
            setShown(note, text.has_value());
            note->setText(shownText(text.value_or("")));
        };
        showNote(importNote_, imports.partitionImportNote);
        showNote(longNamesNote_, imports.longNamesNote);

        std::optional<std::string> warning;
        // The warnings are looked up by the partition's name and not by its id, so they have to be
        // keyed by the name as it stands in the configuration now.
        if (imports.kickstartWarnings) {
            const auto warnings = imports.kickstartWarnings();
            if (const auto found = warnings.find(p.name); found != warnings.end())
                warning = found->second;
        }
        setShown(kickstartWarning_, warning.has_value());
        kickstartWarning_->setText(shownText(warning.value_or("")));

        const auto summary = Source::contentSummary(p);
        setLabelText(summary_, summary.text);
        // The label is reused, so each branch has to set both palette and role. The plain branch
        // resets the palette first, or the warning colour of an earlier summary would stay.
        if (summary.orange) {
            summary_->setForegroundRole(QPalette::WindowText);
            setTextColour(summary_, warningColour());
        } else {
            summary_->setPalette(QPalette());
            summary_->setForegroundRole(QPalette::PlaceholderText);
        }
        const auto imageSize = Source::sourceImageSizeText(p);
        setShown(imageSizeRow_, imageSize.has_value());
        setLabelText(imageSize_, imageSize.value_or(QString()));
    }

    // Sits outside the content block, so it is updated even when that block is hidden.
    setShown(largeFFS_, rows.largeFFSWarning);
    largeFFS_->setText(Detail::largeFFSWarningText(p));
}

// Called from refresh() only while the boot menu rows show. The given partition has to be the one
// id_ names, because some values below are read from it and others from the editor by id.
void PartitionDetailEditor::refreshBootMenu(const AmigaPartition& p) {
    const auto& configuration = vm().configuration();
    const auto rows = BootMenu::rows(configuration, p);
    setChecked(bootMenuEntry_, editor_.bootMenuEntry(id_));

    setShown(belongsToRow_, rows.belongsTo);
    if (rows.belongsTo) {
        QStringList titles;
        // Cleared and refilled along with the titles, one tag per title in the same order, since
        // the handler uses the picker's index on this list.
        belongsToTags_.clear();
        int selected = -1;
        const std::string current = p.belongsToImagePath.value_or("");
        for (const auto& choice : BootMenu::belongsToChoices(configuration, p)) {
            // The first matching choice wins if several carry the same tag. With no match the
            // selection stays at -1 and the picker shows none.
            if (choice.tag == current && selected < 0)
                selected = int(titles.size());
            titles << choice.label;
            belongsToTags_.push_back(choice.tag);
        }
        belongsTo_->setChoices(titles, selected);
    }

    setShown(systemGroup_, rows.systemGroup);
    // The widgets updated below are all inside systemGroup_, which is hidden now, so there is
    // nothing more to do.
    if (!rows.systemGroup)
        return;
    // A title being typed isn't stored until editing ends, so a refresh in the meantime would
    // replace it with the old one. Leaving equal text alone also keeps the cursor where it is.
    if (!menuTitle_->hasFocus() && menuTitle_->text() != QString::fromStdString(p.menuTitle.value_or("")))
        menuTitle_->setText(QString::fromStdString(p.menuTitle.value_or("")));
    menuTitle_->setPlaceholderText(BootMenu::menuTitlePlaceholder(p));

    setShown(piStormRows_, rows.kickstartAndEmu68);
    if (rows.kickstartAndEmu68) {
        kickstart_->setPath(p.kickstartPath ? std::optional<QString>(QString::fromStdString(*p.kickstartPath))
                                            : std::nullopt);
        // There is nothing to clear when the system has no Kickstart of its own.
        setShown(kickstart_->clearButton(), p.kickstartPath.has_value());
        setShown(kickstartCaption_, rows.kickstartCaption);
        QStringList titles;
        emu68Tags_.clear();
        int selected = -1;
        // Asks the editor for the line in effect instead of reading the partition, then selects
        // the choice whose tag equals it.
        const std::string current = editor_.emu68Line(id_);
        for (const auto& choice : BootMenu::emu68Choices(configuration, p)) {
            if (choice.tag == current)
                selected = int(titles.size());
            titles << choice.label;
            emu68Tags_.push_back(choice.tag);
        }
        emu68_->setChoices(titles, selected);
        setShown(v10Caption_, rows.v10Caption);
        setShown(rgb2rtgCaption_, rows.rgb2rtgCaption);
    }

    setShown(adjustments_, rows.adjustments);
    // The adjustments widget is shown or hidden as a whole, and within it each choice only appears
    // if the configuration offers it for this partition.
    const auto available = configuration.availableAdjustments(p);
    auto offers = [&available](SystemAdjustment a) {
        return std::find(available.begin(), available.end(), a) != available.end();
    };
    // The parent is the item made in makeAdjustment(), so the explanation goes with the box.
    // Hiding the box alone would leave its text standing.
    setShown(pistormGraphics_->parentWidget(), offers(SystemAdjustment::pistormGraphics));
    // Set even when the choice is hidden, so the mark is already right when it appears.
    setChecked(pistormGraphics_, editor_.isAdjustmentChosen(id_, SystemAdjustment::pistormGraphics));
    setShown(roadshowFull_->parentWidget(), offers(SystemAdjustment::roadshowFull));
    setChecked(roadshowFull_, editor_.isAdjustmentChosen(id_, SystemAdjustment::roadshowFull));
}

} // namespace Orvane
