/*
 * Puts a window around CardExportModel with two stages: the disk picker while nothing is open, and
 * the list of what can be saved once a disk is open. Buttons, picker and radio buttons pass the
 * user's action to the model and change no widgets themselves. The model answers with its changed
 * signal, and refresh() then sets what is visible, enabled and ticked from the model's state. The
 * choice rows are rebuilt when the opened disk appears or goes. A button's id in the group equals
 * its index in choices_, which is how a click finds its choice.
 */
#include "Orvane/views/card/SaveCardAsImageWindow.hpp"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "Orvane/views/browser/TransferProgressView.hpp"
#include "Orvane/views/buildscreen/SectionView.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"
#include "Orvane/views/card/DiskSourcePickerView.hpp"
#include "Orvane/views/main/WindowKeys.hpp"
#include "diskkit/formats/ByteCountText.hpp"

namespace Orvane {

namespace {

QString sizeText(int64_t bytes) {
    return QString::fromStdString(DiskKit::byteCountText(bytes));
}

} // namespace

// The window owns the export model through model_, while the picker model is a child object of the
// window. The widgets are all made before the signals are connected, because refresh() uses them
// without null tests.
SaveCardAsImageWindow::SaveCardAsImageWindow(CardExportModel::Services exportServices,
                                             DiskSourcePickerModel::Services pickerServices, QWidget* parent)
    : QWidget(parent), model_(std::make_unique<CardExportModel>(std::move(exportServices))),
      picker_(new DiskSourcePickerModel(std::move(pickerServices), true, this)) {
    setObjectName("saveCardAsImageWindow");
    setMinimumSize(540, 400);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    auto* intro =
        captionLabel(uiText("Save a card or disk as an image file — on this computer, or the disk of an "
                            "Amiga on the network. Orvane only reads it. Internal disks are not offered."),
                     this, "exportIntro", 0.95);
    layout->addWidget(intro);

    pickerView_ = new DiskSourcePickerView(*picker_, this);
    layout->addWidget(pickerView_, 1);

    openedSection_ = new QWidget(this);
    openedSection_->setObjectName("openedSection");
    auto* opened = new QVBoxLayout(openedSection_);
    opened->setContentsMargins(0, 0, 0, 0);
    opened->setSpacing(8);
    openedName_ = new QLabel(openedSection_);
    openedName_->setObjectName("openedName");
    openedName_->setTextFormat(Qt::PlainText);
    QFont headline = scaledFont(openedName_->font(), 1.1);
    headline.setBold(true);
    openedName_->setFont(headline);
    opened->addWidget(openedName_);
    choicesLayout_ = new QVBoxLayout;
    choicesLayout_->setSpacing(6);
    opened->addLayout(choicesLayout_);
    // Radio buttons exclude each other by themselves just among siblings. Each one here sits in a
    // row widget of its own, so the group is what makes them a single choice.
    choiceGroup_ = new QButtonGroup(this);
    noAmiga_ = captionLabel(
        uiText("No Amiga partitions (RDB) found on this card: only the whole card can be saved."),
        openedSection_, "noAmigaPartitions");
    opened->addWidget(noAmiga_);
    networkNote_ =
        captionLabel(uiText("Read while the Amiga is running: keep it idle until reading is done, or what "
                            "it writes in the meantime may end up half in the image."),
                     openedSection_, "networkIdleNote");
    opened->addWidget(networkNote_);
    opened->addWidget(
        captionLabel(uiText("The file takes only the space the card’s data fills on this computer. "
                            "Copied to a USB stick or an exFAT disk it grows to its full size."),
                     openedSection_, "sparseNote"));
    layout->addWidget(openedSection_);

    progress_ = new TransferProgressView(uiText("Reading"), this);
    progress_->setObjectName("exportProgress");
    layout->addWidget(progress_);
    message_ = new SymbolNote("checkmark.circle.fill", QString(), this, "exportMessage");
    message_->setColour(successColour());
    layout->addWidget(message_);
    error_ = new SymbolNote("exclamationmark.triangle.fill", QString(), this, "exportError");
    error_->setColour(warningColour());
    layout->addWidget(error_);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    otherCard_ = new QPushButton(uiText("Other Card"), this);
    otherCard_->setObjectName("otherCard");
    buttons->addWidget(otherCard_);
    buttons->addStretch(1);
    spinner_ = busySpinner(this, 48, 8);
    buttons->addWidget(spinner_);
    cancel_ = new QPushButton(uiText("Cancel"), this);
    cancel_->setObjectName("cancelSave");
    buttons->addWidget(cancel_);
    continue_ = new QPushButton(uiText("Continue"), this);
    continue_->setObjectName("continue");
    buttons->addWidget(continue_);
    save_ = new QPushButton(uiText("Save…"), this);
    save_->setObjectName("save");
    buttons->addWidget(save_);
    layout->addLayout(buttons);

    // Resetting the model is enough to get back to the picker: with no disk open, refresh() hides
    // the opened section and removes the rows.
    connect(otherCard_, &QPushButton::clicked, this, [this] { model_->reset(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { model_->requestCancel(); });
    connect(continue_, &QPushButton::clicked, this, [this] { model_->open(); });
    connect(save_, &QPushButton::clicked, this, [this] { model_->save(); });
    // The model keeps its own copy of the pick, and Continue is enabled from that copy, not from
    // the picker.
    connect(picker_, &DiskSourcePickerModel::pickedChanged, this,
            [this] { model_->setPicked(picker_->picked()); });
    // idClicked comes from clicks and not from setChecked(), so ticks set by refresh() do not
    // return here. The id is an index: 0 is the whole card, 1 the row after it. The range test
    // also covers the negative ids a group may use.
    connect(choiceGroup_, &QButtonGroup::idClicked, this, [this](int id) {
        if (id >= 0 && size_t(id) < choices_.size())
            model_->setChoice(choices_[size_t(id)].second);
    });
    connect(model_.get(), &CardExportModel::changed, this, &SaveCardAsImageWindow::refresh);
    // Esc and Ctrl+W close it as every other window: closing stops a running save and lets go of
    // the disk (an Esc of Cancel's own would leave Esc to neither).
    addWindowKeys(this);
    // Sets the first state, with the picker shown and the opened section hidden, as changed has
    // not been sent to this window yet.
    refresh();
}

// Covers a window that is deleted without being closed. After a normal close the model's close()
// therefore runs a second time and has to allow that. The call comes while the model and the
// widgets still exist.
SaveCardAsImageWindow::~SaveCardAsImageWindow() {
    model_->close();
}

void SaveCardAsImageWindow::closeEvent(QCloseEvent* event) {
    model_->close();
    QWidget::closeEvent(event);
}

// Presses the first of the two buttons that is both visible and enabled. refresh() shows one of
// them at a time; during a save that one is disabled, so the key goes on to the base class.
void SaveCardAsImageWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        for (QPushButton* button : {continue_, save_}) {
            if (button->isVisible() && button->isEnabled()) {
                button->click();
                return;
            }
        }
    }
    QWidget::keyPressEvent(event);
}

// Makes the rows anew from the opened disk, or leaves none when nothing is open. Deleting a
// button's parent removes the whole row with its caption, and choices_ is cleared afterwards so
// that no pointer to a deleted button remains.
void SaveCardAsImageWindow::rebuildChoices() {
    for (auto& [button, choice] : choices_) {
        choiceGroup_->removeButton(button);
        delete button->parentWidget();
    }
    choices_.clear();
    const auto& opened = model_->opened();
    if (!opened)
        return;
    auto addRow = [&](const QString& title, const QString& caption, const CardExportModel::Choice& choice) {
        auto* row = new QWidget(openedSection_);
        auto* lines = new QVBoxLayout(row);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(1);
        auto* button = new QRadioButton(title, row);
        button->setObjectName("choice");
        lines->addWidget(button);
        auto* note = captionLabel(caption, row, "choiceCaption");
        note->setContentsMargins(22, 0, 0, 0);
        lines->addWidget(note);
        choicesLayout_->addWidget(row);
        // The id is taken before the pair is appended, so it equals the index the pair is about to
        // get: the first row has id 0 while choices_ is still empty. Swapping the two lines would
        // shift every click by one row.
        choiceGroup_->addButton(button, int(choices_.size()));
        choices_.emplace_back(button, choice);
    };
    // This row comes first and does not depend on any Amiga partitions, so an open disk has at
    // least one choice.
    addRow(uiText("Whole card (.img)"),
           uiText("Every sector, %1 to read. A backup: “Flash existing image” writes it back.")
               .arg(sizeText(opened->size)),
           CardExportModel::Choice::whole());
    // The number appears in the title just when there is something to tell apart. One Amiga disk
    // with two drive plans gives four rows: the whole card, its partitions together, and each of
    // the two alone.
    const bool several = opened->amigaDisks.size() > 1;
    for (const auto& disk : opened->amigaDisks) {
        QStringList names;
        for (const auto& name : disk.partitionNames)
            names << shownText(name);
        // The names are joined on with + and not passed through arg(), so a partition name that
        // contains "%1" stays as it is.
        addRow(
            several ? uiText("Amiga partitions %1 (.hdf)").arg(disk.number)
                    : uiText("Amiga partitions (.hdf)"),
            names.join(", ") + " — " + sizeText(disk.plan.outputSize) +
                uiText(
                    ". An RDB hardfile for UAE, FS-UAE, Amiberry and MiSTer; a PiStorm card’s boot partition "
                    "is left out."),
            CardExportModel::Choice::amiga(disk.sliceStartLBA));
        // The start block of the slice is the key that ties a disk to its drive plans and
        // identifies both kinds of choice. A disk without an entry gets no single-partition rows,
        // and the loop goes on with the next disk.
        const auto drives = opened->drives.find(disk.sliceStartLBA);
        if (drives == opened->drives.end())
            continue;
        for (const auto& plan : drives->second)
            addRow(uiText("Only ") + shownText(plan.driveName) + " (.hdf)",
                   sizeText(plan.length) +
                       uiText(". This partition alone, with its filesystem, as an RDB hardfile of its own."),
                   CardExportModel::Choice::drive(disk.sliceStartLBA, plan.driveName));
    }
}

// Can run at any time and any number of times, since it takes each value from the model.
void SaveCardAsImageWindow::refresh() {
    const auto& opened = model_->opened();
    const CardExportModel::Opened* now = opened ? &*opened : nullptr;
    // Rows are rebuilt when the address of the opened disk changes, such as from null to a disk
    // and back. Rebuilding on every signal would delete the radio buttons, possibly while one of
    // them is still handling its click.
    if (now != shownOpened_ || (now && choices_.empty())) {
        shownOpened_ = now;
        rebuildChoices();
    }
    const bool saving = model_->isSaving();
    picker_->setDisabled(model_->opening());
    setShown(pickerView_, !opened);
    setShown(openedSection_, opened.has_value());
    if (opened) {
        openedName_->setText(shownText(opened->name));
        setShown(noAmiga_, opened->amigaDisks.empty());
        setShown(networkNote_, opened->isNetwork());
        for (auto& [button, choice] : choices_) {
            // The tick follows the model, so this change must not be announced as if the user had
            // made it. The rows are locked during a save so that the choice cannot change under
            // it.
            const QSignalBlocker quiet(button);
            button->setChecked(choice == model_->choice());
            button->setEnabled(!saving);
        }
    }
    setShown(progress_, saving);
    // Without a status the view keeps its last one, which does not show because the bar is visible
    // just during a save.
    if (const auto& status = model_->progress())
        progress_->setStatus(*status);
    message_->setText(model_->message() ? shownText(*model_->message()) : QString());
    setShown(message_, model_->message().has_value());
    error_->setText(model_->error() ? shownText(*model_->error()) : QString());
    setShown(error_, model_->error().has_value());

    setShown(otherCard_, opened.has_value());
    otherCard_->setEnabled(!saving);
    setShown(spinner_, model_->opening());
    // Cancel belongs to saving alone; while a disk is being opened the spinner shows and Continue
    // is disabled.
    setShown(cancel_, saving);
    setShown(continue_, !opened);
    continue_->setEnabled(model_->picked().has_value() && !model_->opening());
    continue_->setDefault(!opened);
    setShown(save_, opened.has_value());
    save_->setEnabled(!saving);
    save_->setDefault(opened.has_value());
}

// The titles come in the order of choices_, so an index into this list also fits choiceButton().
QStringList SaveCardAsImageWindow::choiceTitles() const {
    QStringList titles;
    for (const auto& [button, choice] : choices_)
        titles << button->text();
    return titles;
}

// An index out of range gives null, which is the case for every index while no disk is open.
QRadioButton* SaveCardAsImageWindow::choiceButton(int index) const {
    return index >= 0 && size_t(index) < choices_.size() ? choices_[size_t(index)].first : nullptr;
}

} // namespace Orvane
