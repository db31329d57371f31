/*
 * Lets the user choose between an image file and a card, and keeps the controls in step with the
 * view model and the stored settings. The controls' handlers write to the model or the defaults,
 * and refresh() reads both back into the controls. Two remembered values, the last selection and
 * the last filter, let refresh() notice changes made elsewhere and react once to each. While it
 * fills the controls, updating_ mutes the handlers that would otherwise write the same values
 * back.
 */
#include "Orvane/views/card/BuildDestinationSection.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "Orvane/core/buildscreen/BuildScreenContext.hpp"
#include "Orvane/core/buildscreen/BuildScreenSettings.hpp"
#include "Orvane/core/buildscreen/MainWindowModel.hpp"
#include "Orvane/core/cardread/CardSizeFit.hpp"
#include "Orvane/core/desktop/DiskLabel.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/views/buildscreen/SegmentedControl.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"

namespace Orvane {

namespace {

constexpr int rowLabelWidth = 120;

QFont captionFont(const QWidget* widget) {
    return scaledFont(widget->font(), 0.85);
}

} // namespace

BuildDestinationSection::BuildDestinationSection(MainWindowModel& window, QWidget* parent)
    : SectionView(window.context(), parent), window_(window) {
    setObjectName("buildDestinationSection");
    auto* layout = column(this, 8);

    destination_ = new SegmentedControl(this);
    destination_->setObjectName("emu68.buildDestination");
    destination_->setMaximumWidth(280);
    // Segment 0 is the image file and 1 the card; the chosen handler and refresh() rely on the
    // same order.
    destination_->setSegments({uiText("Image file"), uiText("SD/CF card")}, toCard() ? 1 : 0);
    layout->addWidget(labelledRow(uiText("Destination"), rowLabelWidth, destination_, this));

    cardRows_ = new QWidget(this);
    cardRows_->setObjectName("cardRows");
    auto* rows = column(cardRows_, 8);
    auto* targetRow = new QWidget(cardRows_);
    auto* line = new QHBoxLayout(targetRow);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    auto* targetLabel = new QLabel(uiText("Target card"), targetRow);
    targetLabel->setFixedWidth(rowLabelWidth);
    targetLabel->setForegroundRole(QPalette::PlaceholderText);
    line->addWidget(targetLabel);
    target_ = new QComboBox(targetRow);
    target_->setObjectName("targetCard");
    target_->setMinimumWidth(260);
    line->addWidget(target_);
    refresh_ = new QPushButton(uiText("Refresh"), targetRow);
    refresh_->setObjectName("refreshCards");
    line->addWidget(refresh_);
    line->addStretch(1);
    rows->addWidget(targetRow);

    onlyExternal_ = new QCheckBox(uiText("Only show external disks"), cardRows_);
    onlyExternal_->setObjectName("onlyExternalCards");
    onlyExternal_->setFont(captionFont(this));
    rows->addWidget(onlyExternal_);

    fitRow_ = new QWidget(cardRows_);
    auto* fit = new QHBoxLayout(fitRow_);
    fit->setContentsMargins(0, 0, 0, 0);
    fit->setSpacing(8);
    fit->addWidget(
        captionLabel(uiText("The build is sized to fit this card (will be erased) — written straight to it, "
                            "at most one authorization prompt, skipping empty space."),
                     fitRow_, "cardFitNote"),
        1);
    match_ = new QPushButton(uiText("Match card size"), fitRow_);
    match_->setObjectName("matchCardSize");
    match_->setFont(captionFont(this));
    fit->addWidget(match_);
    rows->addWidget(fitRow_);
    tooLarge_ =
        new SymbolNote("exclamationmark.triangle.fill",
                       uiText("Current image size is larger than this card — it won't fit. Click “Match card "
                              "size”."),
                       cardRows_, "imageTooLargeWarning");
    tooLarge_->setColour(warningColour());
    rows->addWidget(tooLarge_);
    selectCard_ = new SymbolNote("exclamationmark.triangle.fill",
                                 uiText("Select a target card to enable “Build & Write to Card”."), cardRows_,
                                 "selectCardWarning");
    selectCard_->setColour(warningColour());
    rows->addWidget(selectCard_);
    verify_ = new QCheckBox(uiText("Verify after writing"), cardRows_);
    verify_->setObjectName("verifyAfterWriting");
    verify_->setFont(captionFont(this));
    rows->addWidget(verify_);
    layout->addWidget(cardRows_);

    // Remembered before follow() so that the first refresh takes the present selection and filter
    // as known. Otherwise a card already selected would count as a new choice and resize the image
    // just because the section was built.
    lastSelection_ = vm().selectedDiskID();
    lastOnlyExternal_ = vm().onlyExternal();

    connect(destination_, &SegmentedControl::chosen, this, [this](int index) {
        const bool card = index == 1;
        // The setting is stored before matchCardSize(), which reads the destination back from the
        // defaults and would still see the former one.
        context().defaults().setString(BuildScreenSettings::buildDestinationKey, card ? "card" : "file");
        if (card)
            matchCardSize();
        refresh();
    });
    connect(target_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Clearing and refilling the list in refresh() moves the current index too; without this
        // check, that would overwrite the selection in the model.
        if (updating_)
            return;
        // The "— Select —" entry carries an empty id, and an index of -1 gives an empty string as
        // well; both clear the selection.
        const QString id = target_->itemData(index).toString();
        vm().setSelectedDiskID(id.isEmpty() ? std::nullopt : std::optional(id.toStdString()));
    });
    connect(refresh_, &QPushButton::clicked, this, [this] { vm().refreshDisks(); });
    connect(onlyExternal_, &QCheckBox::toggled, this, [this](bool on) {
        if (!updating_)
            vm().setOnlyExternal(on);
    });
    connect(match_, &QPushButton::clicked, this, [this] { matchCardSize(); });
    connect(verify_, &QCheckBox::toggled, this, [this](bool on) {
        if (!updating_)
            context().defaults().setBool(BuildScreenSettings::cardWriteVerifyKey, on);
    });
    follow();
}

bool BuildDestinationSection::toCard() const {
    return BuildScreenSettings::buildDestination(context().defaults()) == "card";
}

// The stored destination is passed along with the model, and a false result leaves the preset and
// the partition inputs alone. After a true one the preset becomes custom and the partition inputs
// are normalized, in that order.
void BuildDestinationSection::matchCardSize() {
    if (CardSizeFit::matchCardSize(vm(), BuildScreenSettings::buildDestination(context().defaults()))) {
        window_.setSizePreset(SizePreset::custom);
        vm().normalizePartitionInputs();
    }
}

void BuildDestinationSection::refresh() {
    MainViewModel& model = vm();
    const bool busy = model.isBuilding() || model.isRunning();
    // Reactions to changes made elsewhere: a new selection fits the image, a new filter lists again.
    if (model.selectedDiskID() != lastSelection_) {
        // The new value is remembered before the model is changed, so a refresh brought about by
        // that change finds no difference and does not react again. The filter below follows the
        // same order.
        lastSelection_ = model.selectedDiskID();
        matchCardSize();
    }
    if (model.onlyExternal() != lastOnlyExternal_) {
        lastOnlyExternal_ = model.onlyExternal();
        model.refreshDisks();
    }

    const bool card = toCard();
    // updating_ is a plain flag, not a counter: a nested refresh() would clear it on its way out.
    // The calls that change the model therefore stand above this line, and what follows only reads
    // the model and fills controls.
    updating_ = true;
    destination_->setSelected(card ? 1 : 0);
    destination_->setEnabled(!busy);
    setShown(cardRows_, card);
    std::vector<std::string> ids;
    // The key of a disk joins its id, name and label, so a renamed disk rebuilds the list even
    // though its id is the same. An unchanged list is left alone, which spares the picker being
    // cleared on every refresh.
    for (const auto& disk : model.disks())
        ids.push_back(disk.id + "\n" + disk.name + "\n" + displayLabel(disk));
    if (ids != shownDisks_) {
        shownDisks_ = ids;
        target_->clear();
        target_->addItem(uiText("— Select —"), QString());
        for (const auto& disk : model.disks())
            target_->addItem(shownText(disk.name + " — " + displayLabel(disk)), shownText(disk.id));
    }
    // Entry 0 is "— Select —", so disks start at 1. With no selection the index is 0; with a
    // selected disk that is not listed, findData() gives -1 and the next line falls back to 0. The
    // model keeps its selection in that case, since the handler is muted.
    const int index = model.selectedDiskID() ? target_->findData(shownText(*model.selectedDiskID())) : 0;
    target_->setCurrentIndex(index < 0 ? 0 : index);
    refresh_->setEnabled(!busy);
    setChecked(onlyExternal_, model.onlyExternal());
    onlyExternal_->setEnabled(!busy);
    // This asks for the selected card itself, not just for an id in the model. The fit row and the
    // "select a card" warning are opposites of each other, and the size is compared only when
    // there is a card.
    const bool selected = CardSizeFit::selectedCard(model).has_value();
    setShown(fitRow_, selected);
    match_->setEnabled(!busy);
    setShown(tooLarge_, selected && CardSizeFit::imageTooLargeForCard(model));
    setShown(selectCard_, !selected);
    setChecked(verify_, BuildScreenSettings::cardWriteVerify(context().defaults()));
    verify_->setEnabled(!busy);
    updating_ = false;
}

} // namespace Orvane
