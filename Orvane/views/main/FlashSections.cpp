/*
 * Provides the cards of the flash mode: choosing an image, choosing the target disk, and starting
 * or cancelling the write. The cards do not talk to each other: user actions go to the shared view
 * model, and each card redraws itself from it in refresh() on modelChanged. Each constructor also
 * calls refresh() once, so a card made in the middle of a session starts with the current state.
 * Code in refresh() that sets a control must not let that control's signal write back into the
 * model.
 */
#include "Orvane/views/main/FlashSections.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "Orvane/core/buildscreen/BuildScreenContext.hpp"
#include "Orvane/core/desktop/DiskLabel.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/views/buildscreen/SectionComponents.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"
#include "buildkit/model/Localization.hpp"

namespace Orvane {

namespace {

// Each disk entry carries its id in Qt::UserRole, its label here and its name in Qt::UserRole + 2.
// An entry without a label is drawn as an ordinary one-line item.
constexpr int labelRole = Qt::UserRole + 1;

// A disk entry of the list as two lines: its name, and its bus, place and size in small grey.
class DiskEntryDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QString label = index.data(labelRole).toString();
        if (label.isEmpty()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        // The style is to draw only the background and the selection; with the text left in, the
        // item's one-line text would show through the two lines painted below.
        background.text.clear();
        option.widget->style()->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);
        const QRect area = option.rect.adjusted(8, 2, -8, -2);
        // The view goes on using this painter for the following rows, so the small font and the
        // pen must not stay set.
        painter->save();
        const bool selected = option.state & QStyle::State_Selected;
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(area, Qt::AlignLeft | Qt::AlignTop, index.data(Qt::UserRole + 2).toString());
        QFont small = option.font;
        small.setPointSizeF(small.pointSizeF() * 0.85);
        painter->setFont(small);
        painter->setPen(
            option.palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
        painter->drawText(area, Qt::AlignLeft | Qt::AlignBottom, label);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // Two full lines plus 6 pixels: with a font height of 16 the row is 38 high, of which
        // paint() leaves out 2 at the top and 2 at the bottom. The test matches the one in
        // paint(), so one-line entries keep their normal height.
        if (!index.data(labelRole).toString().isEmpty())
            size.setHeight(option.fontMetrics.height() * 2 + 6);
        return size;
    }
};

// Setting the layout also moves the widgets in it under the new content widget, although the
// sections create them with themselves as parent.
QWidget* cardContent(QWidget* parent, QLayout* layout) {
    auto* content = new QWidget(parent);
    content->setLayout(layout);
    layout->setContentsMargins(0, 0, 0, 0);
    return content;
}

// Installs the section's own top-level layout, so it can be called only once per section.
QVBoxLayout* wrapInCard(QWidget* section, const char* title, QWidget* content) {
    auto* outer = new QVBoxLayout(section);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(sectionCard(uiText(title), content, section));
    return outer;
}

} // namespace

FlashExistingSection::FlashExistingSection(BuildScreenContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
    setObjectName("flashExistingSection");
    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    image_ = selectableValueBox({}, std::nullopt, {}, this);
    image_->setObjectName("imageToFlash");
    row->addWidget(image_, 1);
    choose_ = new QPushButton(uiText("Choose..."), this);
    choose_->setObjectName("chooseImage");
    choose_->setFixedWidth(110);
    row->addWidget(choose_);
    column->addLayout(row);
    auto* tip = new QLabel(
        uiText("Tip: Use “Build bootable image” with an ADF folder (preferred) or an AmigaOS CD ISO."), this);
    tip->setObjectName("flashTip");
    tip->setWordWrap(true);
    tip->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(tip);
    wrapInCard(this, "Select image to flash", cardContent(this, column));

    connect(choose_, &QPushButton::clicked, this, [this] { context_.vm().chooseImageToFlash(); });
    connect(&context_, &BuildScreenContext::modelChanged, this, &FlashExistingSection::refresh);
    refresh();
}

// The chosen path is not taken from the button's handler but read back from the view model, so an
// image set in another way shows up here too.
void FlashExistingSection::refresh() {
    const auto& image = context_.vm().imageURL();
    image_->setValue(image ? std::optional(QString::fromStdString(image->string())) : std::nullopt);
    choose_->setEnabled(!context_.isBusy());
}

DiskPickerSection::DiskPickerSection(BuildScreenContext& context, QWidget* parent)
    : QWidget(parent), context_(context), picker_(new QComboBox(this)),
      refresh_(new QPushButton(uiText("Refresh"), this)),
      onlyExternal_(new QCheckBox(uiText("Only show external disks"), this)), error_(new QLabel(this)) {
    setObjectName("diskPickerSection");
    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* label = new QLabel(uiText("Disk"), this);
    label->setFixedWidth(42);
    label->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(label);
    picker_->setObjectName("diskPicker");
    picker_->setMinimumWidth(260);
    picker_->setItemDelegate(new DiskEntryDelegate(picker_));
    row->addWidget(picker_, 1);
    refresh_->setObjectName("refreshDisks");
    row->addWidget(refresh_);
    column->addLayout(row);
    onlyExternal_->setObjectName("onlyExternal");
    column->addWidget(onlyExternal_);
    error_->setObjectName("flashError");
    error_->setWordWrap(true);
    // Error texts can hold paths and names, which the label's automatic format detection might
    // take for markup.
    error_->setTextFormat(Qt::PlainText);
    QPalette red = error_->palette();
    red.setColor(QPalette::WindowText, QColor(215, 0, 21));
    error_->setPalette(red);
    column->addWidget(error_);
    wrapInCard(this, "Select target disk (will be erased)", cardContent(this, column));

    MainViewModel& vm = context_.vm();
    connect(picker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (updating_)
            return;
        // The "Select" entry holds an empty id, which becomes no selection in the view model and
        // not a disk with an empty name.
        const QString id = picker_->itemData(index).toString();
        context_.vm().setSelectedDiskID(id.isEmpty() ? std::nullopt : std::optional(id.toStdString()));
    });
    connect(refresh_, &QPushButton::clicked, this, [&vm] { vm.refreshDisks(); });
    connect(onlyExternal_, &QCheckBox::toggled, this, [&vm](bool on) { vm.setOnlyExternal(on); });
    connect(&context_, &BuildScreenContext::modelChanged, this, &DiskPickerSection::refresh);
    refresh();
}

void DiskPickerSection::refresh() {
    MainViewModel& vm = context_.vm();
    // Clearing the list and adding the first entry move the current index, and the handler above
    // would pass each move on and wipe the selected disk. The flag stays set until the index is
    // restored.
    updating_ = true;
    picker_->clear();
    picker_->addItem(uiText("— Select —"), QString());
    // Stays at the "Select" entry when nothing is selected or the selected disk is not listed. For
    // disks A and B with B selected, A is added at 1 and B at 2, so index 2 is restored. The view
    // model's own selection is not touched by this.
    int selected = 0;
    for (const Disk& disk : vm.disks()) {
        const QString name = QString::fromStdString(disk.name.empty() ? disk.id : disk.name);
        const QString label = QString::fromStdString(displayLabel(disk));
        // This one-line text is what the closed box shows; the delegate draws only the entries of
        // the opened list, from the two values set below.
        picker_->addItem(name + "  —  " + label, QString::fromStdString(disk.id));
        const int at = picker_->count() - 1;
        picker_->setItemData(at, label, labelRole);
        picker_->setItemData(at, name, Qt::UserRole + 2);
        if (vm.selectedDiskID() == disk.id)
            selected = at;
    }
    picker_->setCurrentIndex(selected);
    updating_ = false;
    const bool busy = context_.isBusy();
    refresh_->setEnabled(!busy);
    onlyExternal_->setEnabled(!busy);
    {
        // setChecked() emits toggled when the value differs, which would send the model's own
        // value back to it as if the user had clicked.
        const QSignalBlocker quiet(onlyExternal_);
        onlyExternal_->setChecked(vm.onlyExternal());
    }
    error_->setVisible(vm.lastError().has_value());
    error_->setText(vm.lastError() ? QString::fromStdString(*vm.lastError()) : QString());
}

WriteSection::WriteSection(BuildScreenContext& context, QWidget* parent)
    : QWidget(parent), context_(context), write_(new QPushButton(uiText("Write to Card"), this)),
      cancel_(new QPushButton(uiText("Cancel"), this)), spinner_(new QProgressBar(this)) {
    setObjectName("writeSection");
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    write_->setObjectName("writeToCard");
    cancel_->setObjectName("cancelWrite");
    row->addWidget(write_);
    row->addWidget(cancel_);
    row->addStretch(1);
    spinner_->setObjectName("writeSpinner");
    // An empty range makes the bar a moving busy indicator with no percentage.
    spinner_->setRange(0, 0);
    spinner_->setMaximumWidth(120);
    spinner_->setTextVisible(false);
    row->addWidget(spinner_);
    wrapInCard(this, "Write image", cardContent(this, row));

    connect(write_, &QPushButton::clicked, this, [this] { context_.vm().flashSelectedImage(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { context_.vm().cancel(); });
    connect(&context_, &BuildScreenContext::modelChanged, this, &WriteSection::refresh);
    refresh();
}

// The three controls follow three separate answers: writing depends on canWriteSelectedImage(),
// cancelling on isBusy() and the indicator on isRunning(). Cancel is therefore not tied to a write
// started from this card.
void WriteSection::refresh() {
    MainViewModel& vm = context_.vm();
    write_->setEnabled(vm.canWriteSelectedImage());
    cancel_->setEnabled(context_.isBusy());
    spinner_->setVisible(vm.isRunning());
}

} // namespace Orvane
