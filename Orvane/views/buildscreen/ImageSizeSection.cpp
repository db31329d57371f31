/*
 * Builds the image-size card and keeps it in step with the view model and the main window. The
 * constructor creates the widgets once and wires them so that user input goes out through
 * PartitionEditor, the view model or MainWindowModel; refresh() brings the current values back in.
 * The selected partition lives in MainWindowModel, so picks on the bar and in the detail editor go
 * through select(), and the window's change signal runs refresh() again. refreshArea() swaps the
 * widget under the bar and remembers which area it shows, so that ordinary edits leave it in
 * place.
 */
#include "Orvane/views/buildscreen/ImageSizeSection.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

#include "Orvane/core/buildscreen/BuildScreenContext.hpp"
#include "Orvane/core/buildscreen/MainWindowModel.hpp"
#include "Orvane/core/partitions/PartitionBar.hpp"
#include "Orvane/core/partitions/PartitionBudget.hpp"
#include "Orvane/core/partitions/PartitionEditor.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/views/buildscreen/BootPartitionPanel.hpp"
#include "Orvane/views/buildscreen/ChoiceBox.hpp"
#include "Orvane/views/buildscreen/PartitionBarView.hpp"
#include "Orvane/views/buildscreen/PartitionBudgetPanel.hpp"
#include "Orvane/views/buildscreen/PartitionDetailEditor.hpp"
#include "Orvane/views/buildscreen/SectionComponents.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"
#include "Orvane/views/buildscreen/WholeNumberField.hpp"

namespace Orvane {

namespace {

// Width of the label column in pixels. The note under the total and the fit row use it too, so
// that they line up with the controls and not with the labels.
constexpr int sizeLabelColumn = 120;

QLabel* sizeRowLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFixedWidth(sizeLabelColumn);
    return label;
}

QLabel* sizeUnitLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

ImageSizeSection::ImageSizeSection(MainWindowModel& window, QWidget* parent)
    : SectionView(window.context(), parent), window_(window) {
    setObjectName("imageSizeSection");
    // The preset belongs to the window, so the editor gets a getter and a setter for it and keeps
    // no second copy. Both lambdas hold the window by reference, so the window has to outlive this
    // section.
    editor_ = std::make_unique<PartitionEditor>(
        window.context().vm(),
        PartitionEditor::PresetHost{[&window] { return window.sizePreset(); },
                                    [&window](SizePreset preset) { window.setSizePreset(preset); }});
    connect(&window, &MainWindowModel::selectedPartitionIDChanged, this, [this] { refresh(); });

    auto* outer = column(this, 0);
    auto* content = new QWidget;
    auto* layout = column(content, 12);
    layout->addWidget(cardTitle(uiText("Image size"), content));

    auto* presetRow = new QHBoxLayout;
    presetRow->setSpacing(10);
    presetRow->addWidget(sizeRowLabel(uiText("Preset"), content));
    preset_ = new ChoiceBox(content, "sizePreset");
    // The index refers to shownPresets_, the list behind the titles on screen, and not to a
    // freshly computed one. An index outside that list, such as -1 for no choice, is ignored.
    connect(preset_, &ChoiceBox::picked, this, [this](int index) {
        if (index >= 0 && size_t(index) < shownPresets_.size())
            window_.chooseSizePreset(shownPresets_[size_t(index)]);
    });
    presetRow->addWidget(preset_);
    auto* reset = new QPushButton(uiText("Reset"), content);
    reset->setObjectName("resetPreset");
    connect(reset, &QPushButton::clicked, this, [this] { ImageSize::resetPreset(*editor_); });
    presetRow->addWidget(reset);
    presetRow->addStretch(1);
    layout->addLayout(presetRow);

    details_ = new QWidget(content);
    details_->setObjectName("imageSizeDetails");
    auto* detailLayout = column(details_, 12);
    auto* totalRow = new QHBoxLayout;
    totalRow->setSpacing(10);
    totalRow->addWidget(sizeRowLabel(uiText("Total"), details_));
    totalSlider_ = new QSlider(Qt::Horizontal, details_);
    totalSlider_->setObjectName("totalSlider");
    // The range is set before valueChanged is connected. Raising the minimum above the slider's
    // initial 0 moves its value, and with the connection in place that would be written to the
    // configuration as if the user had dragged it.
    totalSlider_->setRange(int(ImageSize::sliderMinimumGB), int(ImageSize::sliderMaximumGB));
    connect(totalSlider_, &QSlider::valueChanged, this,
            [this](int value) { ImageSize::setTotalSlider(*editor_, double(value)); });
    totalRow->addWidget(totalSlider_, 1);
    totalField_ = new WholeNumberField([this](int64_t value) { ImageSize::setTotalField(*editor_, value); },
                                       details_, "totalField");
    totalField_->setFixedWidth(64);
    totalField_->setAlignment(Qt::AlignRight);
    totalRow->addWidget(totalField_);
    totalRow->addWidget(sizeUnitLabel("GB", details_));
    totalRow->addWidget(sizeUnitLabel("-", details_));
    marginField_ = new WholeNumberField([this](int64_t value) { ImageSize::setSizeReductionMB(vm(), value); },
                                        details_, "sizeReductionMB");
    marginField_->setFixedWidth(50);
    marginField_->setAlignment(Qt::AlignRight);
    totalRow->addWidget(marginField_);
    auto* mb = captionLabel("MB", details_, "sizeReductionUnit");
    mb->setWordWrap(false);
    mb->setFixedWidth(34);
    mb->setToolTip(
        uiText("Image is reduced by this amount so it fits on real SD/CF cards. Presets set a safe "
               "default; adjust or set to 0 for exact size."));
    totalRow->addWidget(mb);
    detailLayout->addLayout(totalRow);
    auto* totalNote = captionLabel({}, details_, "totalFieldNote");
    setTextColour(totalNote, warningColour());
    // Indents by the label column plus the row spacing of 10, so 130 pixels, which puts the note
    // under the slider.
    totalNote->setContentsMargins(sizeLabelColumn + 10, 0, 0, 0);
    totalField_->explainIn(
        totalNote, [this] { return vm().sectionPartitions().totalImageGB; }, "GB");
    detailLayout->addWidget(totalNote);

    fitRow_ = new QWidget(details_);
    fitRow_->setObjectName("fitRow");
    auto* fitLayout = new QHBoxLayout(fitRow_);
    fitLayout->setContentsMargins(0, 0, 0, 0);
    fitLayout->setSpacing(10);
    fitLayout->addSpacing(sizeLabelColumn);
    auto* fit = new QPushButton(uiText("Fit Image to Partitions"), fitRow_);
    fit->setObjectName("fitImageButton");
    fit->setToolTip(uiText("Sets the image size to what the partitions need, plus the boot menu, the boot "
                           "partition and a little room."));
    connect(fit, &QPushButton::clicked, this, [this] { ImageSize::fitImageToPartitions(*editor_); });
    fitLayout->addWidget(fit);
    fitLayout->addStretch(1);
    detailLayout->addWidget(fitRow_);

    // The segments are computed from the current configuration and selection whenever the bar asks
    // for a width, so this section holds no list of them that could go stale.
    bar_ = new PartitionBarView(
        [this](double width) {
            return PartitionBar::segments(vm().configuration(), vm().resolvedPartitionLayout(),
                                          vm().exchangePartitionMiB(), window_.selectedPartitionID(), width);
        },
        [this](const std::optional<BuildKit::Uuid>& id) { select(id); }, details_);
    detailLayout->addWidget(bar_);

    // Starts without content; refreshArea() puts the matching editor in and hides the panel when
    // there is none.
    areaPanel_ = sectionPanel(nullptr, details_);
    areaPanel_->setObjectName("partitionArea");
    detailLayout->addWidget(areaPanel_);

    budget_ = new PartitionBudgetPanel([this] { fitPartitionsToBudget(*editor_); },
                                       [this] { useUnusedSpace(*editor_); });
    detailLayout->addWidget(sectionPanel(budget_, details_));
    layout->addWidget(details_);

    remainingWarning_ = captionLabel(
        uiText("Remaining partition needs at least 256 MiB. Increase Total or reduce partition sizes."),
        content, "remainingWarning");
    remainingWarning_->setForegroundRole(QPalette::WindowText);
    setTextColour(remainingWarning_, errorColour());
    layout->addWidget(remainingWarning_);

    outer->addWidget(sectionPanel(content, this));
    // The partition inputs are normalised before follow(), which stays last: the widget pointers
    // without an initialiser in the header must be set before refresh() can use them.
    vm().normalizePartitionInputs();
    follow();
}

// Defined here because the header only forward-declares PartitionEditor, and unique_ptr needs the
// complete type to delete it.
ImageSizeSection::~ImageSizeSection() = default;

// Changes only the window's selection. The widgets follow through selectedPartitionIDChanged,
// which is connected to refresh().
void ImageSizeSection::select(const std::optional<BuildKit::Uuid>& id) {
    window_.setSelectedPartitionID(id);
}

void ImageSizeSection::refresh() {
    // Runs on the first refresh only. exchange() sets the flag before the selection is changed, so
    // a refresh() started by the change signal finds it true and does not select again.
    if (!std::exchange(selectedOnAppearance_, true))
        window_.setSelectedPartitionID(
            ImageSize::selectFirstPartitionIfNone(vm(), window_.selectedPartitionID()));
    const UIMode mode = context().uiMode();
    const auto rows = ImageSize::rows(vm(), mode);

    auto choices = ImageSize::presetChoices(mode, vm().buildMode(), window_.sizePreset());
    const auto chosen = std::find(choices.begin(), choices.end(), window_.sizePreset());
    // A preset that is not among the offered choices gives -1, so the box shows no selection
    // instead of a wrong one.
    const int selected = chosen == choices.end() ? -1 : int(chosen - choices.begin());
    QStringList titles;
    for (const SizePreset preset : choices)
        titles << ImageSize::presetTitle(preset, vm(), mode);
    // The box is refilled only when a title or the selected index differs. The presets and titles
    // are replaced together, so an index from the box keeps pointing at the right preset; the
    // selected index is worked out earlier because choices is moved from here.
    if (titles != shownPresetTitles_ || preset_->currentIndex() != selected) {
        shownPresets_ = std::move(choices);
        shownPresetTitles_ = titles;
        preset_->setChoices(titles, selected);
    }

    setShown(details_, rows.details);
    setShown(remainingWarning_, rows.remainingWarning);
    // With the details hidden the rest is skipped. Those widgets keep their old values until a
    // refresh shows them again and updates them.
    if (!rows.details)
        return;
    {
        // setValue() would emit valueChanged and send the slider's value back through
        // setTotalSlider(). The slider holds whole numbers within its range, so a position of 15.8
        // would return as 15 and alter the total merely by being displayed.
        const QSignalBlocker block(totalSlider_);
        totalSlider_->setValue(int(ImageSize::totalSlider(vm())));
    }
    totalField_->setValue(ImageSize::totalField(vm()));
    // A negative margin is shown as 0; the stored value is not changed.
    marginField_->setValue(std::max<int64_t>(vm().sectionPartitions().sizeReductionMB, 0));
    setShown(fitRow_, rows.fitRow);
    bar_->refresh();
    refreshArea();
    budget_->setSummary(PartitionBudgetSummary::make(vm().configuration(), vm().resolvedPartitionLayout()),
                        vm().targetPlatform() == BuildKit::TargetPlatform::pistorm);
}

void ImageSizeSection::refreshArea() {
    const auto area = ImageSize::partitionArea(vm().configuration(), window_.selectedPartitionID());
    // Keeps the present widget while the area is the same. Rebuilding on each refresh would
    // destroy the field the user is typing in, because edits lead to refreshes too.
    if (shownArea_ && *shownArea_ == area)
        return;
    shownArea_ = area;
    if (areaContent_) {
        // The old editor may be the one whose button started this (add, remove): it leaves the
        // window now and is deleted once its click is over.
        areaContent_->hide();
        areaContent_->setParent(nullptr);
        areaContent_->deleteLater();
        areaContent_ = nullptr;
    }
    // A partition id gets the detail editor and the boot area gets its own panel. For another area
    // areaContent_ stays null, and the panel is hidden below.
    if (const auto* id = std::get_if<BuildKit::Uuid>(&area)) {
        areaContent_ = new PartitionDetailEditor(
            context(), *editor_, *id, [this](const std::optional<BuildKit::Uuid>& next) { select(next); });
    } else if (std::holds_alternative<ImageSize::BootPanel>(area)) {
        areaContent_ = new BootPartitionPanel(context());
    }
    setShown(areaPanel_, areaContent_ != nullptr);
    if (areaContent_)
        areaPanel_->layout()->addWidget(areaContent_);
}

} // namespace Orvane
