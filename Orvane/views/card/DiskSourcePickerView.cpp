/*
 * Draws a picker for the disk to read, as two pages behind a segmented control, from one model.
 * The user's choices go from widget signals into the model, and whenever the model signals a
 * change, refresh sets the widgets from it. Setting widgets also fires their signals, so refresh
 * holds updating_ while it runs and the handlers of the lists and the machine box drop what
 * arrives meanwhile. Rows are rebuilt only when they differ from the keys kept from the last
 * build.
 */
#include "Orvane/views/card/DiskSourcePickerView.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Orvane/core/cardread/DiskSourcePickerModel.hpp"
#include "Orvane/core/desktop/DiskLabel.hpp"
#include "Orvane/views/buildscreen/SectionView.hpp"
#include "Orvane/views/buildscreen/SegmentedControl.hpp"
#include "Orvane/views/buildscreen/Symbols.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"
#include "diskkit/formats/ByteCountText.hpp"

namespace Orvane {

namespace {

// A row of two lines: the title, and a caption under it.
QListWidgetItem* twoLineItem(QListWidget* list, const std::string& symbol, const QString& title,
                             const QString& caption, const QString& id) {
    // Giving the list to the constructor appends the item and makes the list its owner, so callers
    // need not keep the pointer. The id travels in the user role: handlers and refresh identify a
    // row by it, not by its position or its text.
    auto* item = new QListWidgetItem(symbolIcon(symbol), title + "\n" + caption, list);
    item->setData(Qt::UserRole, id);
    return item;
}

} // namespace

DiskSourcePickerView::DiskSourcePickerView(DiskSourcePickerModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    setObjectName("diskSourcePicker");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    mode_ = new SegmentedControl(this);
    mode_->setObjectName("pickerMode");
    // The order here is a contract: segment 0 is the local page and segment 1 the network page, in
    // the chosen handler, in refresh and in the order in which the pages join the stack.
    mode_->setSegments({uiText("Card or disk"), uiText("Amiga on the network")}, 0);
    layout->addWidget(mode_, 0, Qt::AlignLeft);

    sections_ = new QStackedWidget(this);
    auto* local = new QWidget(sections_);
    auto* localColumn = new QVBoxLayout(local);
    localColumn->setContentsMargins(0, 0, 0, 0);
    localColumn->setSpacing(6);
    localSpinner_ = busySpinner(local, 64, 8);
    localColumn->addWidget(localSpinner_);
    localList_ = new QListWidget(local);
    localList_->setObjectName("localDisks");
    localList_->setMinimumHeight(140);
    localList_->setIconSize(QSize(22, 22));
    localColumn->addWidget(localList_);
    noDisks_ = new QLabel(uiText("No external or removable disk is connected."), local);
    noDisks_->setObjectName("noDisks");
    noDisks_->setForegroundRole(QPalette::PlaceholderText);
    localColumn->addWidget(noDisks_);
    refresh_ = new QPushButton(uiText("Refresh"), local);
    refresh_->setObjectName("refreshDisks");
    localColumn->addWidget(refresh_, 0, Qt::AlignLeft);
    localColumn->addStretch(1);
    sections_->addWidget(local);

    auto* network = new QWidget(sections_);
    auto* networkColumn = new QVBoxLayout(network);
    networkColumn->setContentsMargins(0, 0, 0, 0);
    networkColumn->setSpacing(6);
    // The saved machines' tokens come from the keychain, which may ask its user first.
    askingKeychain_ = new QWidget(network);
    askingKeychain_->setObjectName("askingKeychain");
    auto* asking = new QHBoxLayout(askingKeychain_);
    asking->setContentsMargins(0, 0, 0, 0);
    asking->setSpacing(8);
    asking->addWidget(busySpinner(askingKeychain_, 48, 8));
    asking->addWidget(
        captionLabel(uiText("Asking the keychain for the saved machines… If the desktop asks to unlock or "
                            "create a keyring, answer it there."),
                     askingKeychain_),
        1);
    networkColumn->addWidget(askingKeychain_);
    noMachines_ =
        captionLabel(uiText("No Amigas yet. Add them in the Varnel console (Window → Varnel…); they need "
                            "rovik 0.14 or newer."),
                     network, "noMachines");
    networkColumn->addWidget(noMachines_);
    networkRows_ = new QWidget(network);
    auto* rows = new QVBoxLayout(networkRows_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    machine_ = new QComboBox(networkRows_);
    machine_->setObjectName("machinePicker");
    rows->addWidget(labelledRow(uiText("Amiga"), 60, machine_, networkRows_));
    netSpinner_ = busySpinner(networkRows_, 64, 8);
    rows->addWidget(netSpinner_);
    networkList_ = new QListWidget(networkRows_);
    networkList_->setObjectName("networkDisks");
    networkList_->setMinimumHeight(120);
    networkList_->setIconSize(QSize(22, 22));
    rows->addWidget(networkList_);
    rows->addWidget(
        captionLabel(uiText("Read while the Amiga is running: keep it idle until reading is done, or what "
                            "it writes in the meantime may end up half in the image."),
                     networkRows_, "idleWarning"));
    networkColumn->addWidget(networkRows_);
    networkColumn->addStretch(1);
    // Added second, so it has index 1, the same as its segment.
    sections_->addWidget(network);
    layout->addWidget(sections_, 1);

    // Starts empty; refresh gives it a text and shows it only while the model holds an error.
    error_ = new SymbolNote("exclamationmark.triangle.fill", QString(), this, "pickerError");
    error_->setColour(warningColour());
    layout->addWidget(error_);

    connect(mode_, &SegmentedControl::chosen, this, [this](int index) {
        model_.setMode(index == 1 ? DiskSourcePickerModel::Mode::network
                                  : DiskSourcePickerModel::Mode::local);
    });
    // A null item means that no row is current, and the model is then told that nothing is
    // selected. While refresh runs, clear() can send the same signal, which without the guard
    // would wipe the model's selection.
    connect(localList_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (!updating_)
            model_.selectDisk(item ? std::optional(item->data(Qt::UserRole).toString().toStdString())
                                   : std::nullopt);
    });
    connect(networkList_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (!updating_)
            model_.selectNet(item ? std::optional(item->data(Qt::UserRole).toString().toStdString())
                                  : std::nullopt);
    });
    connect(machine_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // An index of -1 comes from an emptied box and names no machine. The other test drops
        // index changes made by refresh itself.
        if (updating_ || index < 0)
            return;
        model_.chooseMachine(DiskKit::Uuid::parse(machine_->itemData(index).toString().toStdString()));
    });
    connect(refresh_, &QPushButton::clicked, this, [this] { model_.loadDisks(); });
    connect(&model_, &DiskSourcePickerModel::changed, this, &DiskSourcePickerView::refresh);
    // The handlers are already connected at this point, so this first fill relies on updating_
    // just as later ones do.
    refresh();
}

void DiskSourcePickerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt sends a show event each time the widget becomes visible, for instance after its window
    // was hidden. The flag lets the model hear of the first one only; a later reload of the disks
    // goes through the Refresh button. The flag is set before the call, so a show event arising
    // inside it would not repeat it.
    if (!shownOnce_) {
        shownOnce_ = true;
        model_.shown();
    }
}

void DiskSourcePickerView::refresh() {
    // From here to the end of the method, signals from the lists and the machine box are echoes of
    // the model, not choices of the user. An early return added below would have to reset the
    // flag, or later clicks would be ignored.
    updating_ = true;
    const bool disabled = model_.disabled();
    const bool network = model_.mode() == DiskSourcePickerModel::Mode::network;
    mode_->setSelected(network ? 1 : 0);
    mode_->setEnabled(!disabled);
    sections_->setCurrentIndex(network ? 1 : 0);

    // Local section.
    std::vector<std::string> disks;
    // The key of a row holds the texts it is drawn from, not just the id, so a disk that keeps its
    // id but gets another name still causes a rebuild.
    for (const auto& d : model_.disks())
        disks.push_back(d.id + "\n" + d.name + "\n" + displayLabel(d));
    // The model may signal changes that leave the disks alone, such as an error. Rebuilding then
    // would throw away the current row and the scroll position for nothing.
    if (disks != shownDisks_) {
        shownDisks_ = disks;
        localList_->clear();
        for (const auto& d : model_.disks())
            twoLineItem(localList_, d.isRemovable ? "sdcard" : "externaldrive",
                        shownText(d.name.empty() ? d.id : d.name), shownText(d.id + " · " + displayLabel(d)),
                        shownText(d.id));
    }
    // Runs on each refresh, not just after a rebuild, because the selection can change while the
    // rows stay the same, and clear() has dropped the current row if they did not. Rows are
    // matched by id; an id that is not in the list makes no row current.
    for (int i = 0; i < localList_->count(); ++i)
        if (model_.selectedDisk() &&
            localList_->item(i)->data(Qt::UserRole).toString().toStdString() == *model_.selectedDisk())
            localList_->setCurrentRow(i);
    // Exactly one of the next three is visible: the spinner while loading, otherwise the list if
    // it has rows, otherwise the note that no disk is connected.
    setShown(localSpinner_, model_.loadingDisks());
    setShown(localList_, !model_.loadingDisks() && !model_.disks().empty());
    setShown(noDisks_, !model_.loadingDisks() && model_.disks().empty());
    localList_->setEnabled(!disabled);
    // No second load can be started from the button while one is running.
    refresh_->setEnabled(!model_.loadingDisks() && !disabled);

    // Network section.
    std::vector<std::string> machines;
    for (const auto& m : model_.machines())
        machines.push_back(m.id.text() + m.name);
    if (machines != shownMachines_) {
        // Adding the first entry to an empty box makes it current by itself. Under updating_ that
        // does not count as choosing a machine; the model's own choice is applied below.
        shownMachines_ = machines;
        machine_->clear();
        for (const auto& m : model_.machines())
            machine_->addItem(shownText(m.name), shownText(m.id.text()));
    }
    // findData gives -1 for a machine that is not in the box, and the box then shows no choice.
    if (model_.machineID())
        machine_->setCurrentIndex(machine_->findData(shownText(model_.machineID()->text())));
    machine_->setEnabled(!disabled);
    // The keychain row and the machine rows do not exclude each other: machines already known stay
    // usable while the list is being read again. The note about having no Amigas waits until
    // reading is over, so it does not appear too early.
    setShown(askingKeychain_, model_.loadingMachines());
    setShown(noMachines_, !model_.loadingMachines() && model_.machines().empty());
    setShown(networkRows_, !model_.machines().empty());
    std::vector<std::string> netDisks;
    for (const auto& d : model_.netDisks())
        netDisks.push_back(d.machine + d.id() + std::to_string(d.sizeBytes));
    if (netDisks != shownNetDisks_) {
        shownNetDisks_ = netDisks;
        networkList_->clear();
        for (const auto& d : model_.netDisks()) {
            // Joins the drive names with commas: DH0 and DH1 become "DH0, DH1", and a disk without
            // drives gives an empty string.
            std::string drives;
            for (const auto& name : d.drives)
                drives += (drives.empty() ? "" : ", ") + name;
            twoLineItem(networkList_, "network", shownText(d.unit.device + " " + std::to_string(d.unit.unit)),
                        shownText(drives + " · " + DiskKit::byteCountText(d.sizeBytes)), shownText(d.id()));
        }
    }
    // Same rule as for the local list: the row follows the model's id.
    for (int i = 0; i < networkList_->count(); ++i)
        if (model_.selectedNet() &&
            networkList_->item(i)->data(Qt::UserRole).toString().toStdString() == *model_.selectedNet())
            networkList_->setCurrentRow(i);
    setShown(netSpinner_, model_.loadingNet());
    // Unlike the local list, this one stays visible when it is empty, as it has no note to take
    // its place.
    setShown(networkList_, !model_.loadingNet());
    networkList_->setEnabled(!disabled);

    // The text is set before the note is shown, and emptied when the error is gone, so no old
    // message lingers in it.
    error_->setText(model_.error() ? shownText(*model_.error()) : QString());
    setShown(error_, model_.error().has_value());
    // From here on, a change in the lists or the machine box is the user's again.
    updating_ = false;
}

} // namespace Orvane
