/*
 * Builds every control once in the constructor and lets refresh() copy the view model's hardware
 * settings into them. A pick runs the other way: a lambda turns the picked index back into an enum
 * value and hands it to the view model. The position in a list is the only link between a row and
 * its value, so the handler and refresh() must build the list from the same source in the same
 * order. The classic Amiga blocks and the emulator block all exist from the start, and refresh()
 * shows the ones that fit the target platform.
 */
#include "Orvane/views/buildscreen/PlatformAndHardwareSection.hpp"

#include <QGridLayout>
#include <QVBoxLayout>

#include <algorithm>

#include "Orvane/core/buildscreen/BuildScreenContext.hpp"
#include "Orvane/core/buildscreen/PlatformSectionRules.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/views/buildscreen/ChoiceBox.hpp"
#include "Orvane/views/buildscreen/EmulatorSettingsBlock.hpp"
#include "Orvane/views/buildscreen/SectionComponents.hpp"
#include "Orvane/views/buildscreen/SectionRows.hpp"
#include "Orvane/views/buildscreen/SegmentedControl.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"

namespace Orvane {

using namespace BuildKit;
namespace PlatformRules = PlatformSectionRules;

namespace {

// A tinted tile holding one hardware picker under its title.
QWidget* hardwareTile(const QString& title, ChoiceBox* picker, QWidget* parent) {
    auto* tile = new QFrame(parent);
    tile->setObjectName("hardwareTile");
    const QColor tint = panelTint(tile->palette());
    // The rule names the tile because QLabel is a QFrame too: a bare QFrame rule would also tint
    // the title inside. The alpha goes in on the scale 0 to 255, so a tint of 6 % becomes 15.
    tile->setStyleSheet(
        QString("QFrame#hardwareTile { background-color: rgba(%1,%2,%3,%4); border-radius: 8px; }")
            .arg(tint.red())
            .arg(tint.green())
            .arg(tint.blue())
            .arg(tint.alpha()));
    auto* layout = new QVBoxLayout(tile);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(6);
    layout->addWidget(cardTitle(title, tile));
    // The pickers are created without a parent, and from here on the tile owns the one it gets.
    picker->setParent(tile);
    // The width no longer follows the longest entry, so a long name cannot push the tile wider;
    // the expanding policy below then fills the width the tile has.
    picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    picker->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(picker);
    // Two tiles side by side with the grid's spacing of 12 need at least 240 + 12 + 240 = 492.
    tile->setMinimumWidth(240);
    return tile;
}

// Keeps the order of the values, so row i of a picker stands for values[i].
template <class E> QStringList titlesOf(const std::vector<E>& values) {
    QStringList titles;
    for (E value : values)
        titles << shownText(displayName(value));
    return titles;
}

// Lists the values in the order of allCases(), which thereby sets the order of the rows.
template <class E> std::vector<E> everyCase() {
    std::vector<E> values;
    for (const auto& c : allCases<E>())
        values.push_back(c.value);
    return values;
}

// Gives the row of a value, counted from 0, or -1 when the list does not hold it. The pickers
// receive the -1 as it is.
template <class E> int indexIn(const std::vector<E>& values, E value) {
    const auto found = std::find(values.begin(), values.end(), value);
    return found == values.end() ? -1 : int(found - values.begin());
}

} // namespace

PlatformAndHardwareSection::PlatformAndHardwareSection(BuildScreenContext& context, QWidget* parent)
    : SectionView(context, parent) {
    setObjectName("platformAndHardwareSection");
    auto* layout = column(this, 8);

    platform_ = new SegmentedControl;
    platform_->setObjectName("targetPlatform");
    // The segments are filled only here, with none selected; refresh() sets the selected one.
    platform_->setSegments(titlesOf(everyCase<TargetPlatform>()), -1);
    connect(platform_, &SegmentedControl::chosen, this, [this](int index) {
        const auto platforms = everyCase<TargetPlatform>();
        // The index is checked before it is used, and choosing the current platform again neither
        // sets it nor touches the screen selection.
        if (index >= 0 && index < int(platforms.size()) &&
            platforms[size_t(index)] != vm().targetPlatform()) {
            vm().setTargetPlatform(platforms[size_t(index)]);
            // Comes after the new platform is set, so that the selection is checked against it.
            // The this-> is needed because the constructor's parameter hides the method of the
            // same name and the lambda does not capture that parameter.
            this->context().normalizeScreenSelection();
        }
        refreshAfterEdit();
    });
    auto* platformRow = labelledRow(uiText("Target platform"), 120, platform_, this, "targetPlatformRow");
    layout->addWidget(platformRow);
    // Starts empty; refresh() supplies the text and hides the label when the platform has none.
    description_ = captionLabel({}, this, "platformDescription");
    layout->addWidget(description_);

    // The hardware card of a classic Amiga.
    hardware_ = new QWidget(this);
    hardware_->setObjectName("hardwareCard");
    auto* hardwareColumn = column(hardware_, 8);
    hardwareColumn->addWidget(cardTitle(uiText("Hardware"), hardware_));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    machine_ = new ChoiceBox(nullptr, "machinePicker");
    accelerator_ = new ChoiceBox(nullptr, "acceleratorPicker");
    rtgCard_ = new ChoiceBox(nullptr, "rtgCardPicker");
    networkCard_ = new ChoiceBox(nullptr, "networkCardPicker");
    grid->addWidget(hardwareTile(uiText("Machine"), machine_, hardware_), 0, 0);
    grid->addWidget(hardwareTile(uiText("Accelerator"), accelerator_, hardware_), 0, 1);
    grid->addWidget(hardwareTile(uiText("RTG Graphics Card"), rtgCard_, hardware_), 1, 0);
    grid->addWidget(hardwareTile(uiText("Network Card"), networkCard_, hardware_), 1, 1);
    // Equal stretch shares spare width evenly between the two columns.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    hardwareColumn->addLayout(grid);
    vampireNote_ = captionLabel(shownText(PlatformRules::vampireNote()), hardware_, "vampireNote");
    hardwareColumn->addWidget(vampireNote_);
    layout->addWidget(hardware_);

    connect(machine_, &ChoiceBox::picked, this, [this](int index) {
        const auto machines = everyCase<ClassicMachine>();
        if (index >= 0 && index < int(machines.size())) {
            // The machine must be stored before the screen selection is normalized, or the old
            // machine would decide what is valid.
            vm().setClassicMachine(machines[size_t(index)]);
            this->context().normalizeScreenSelection();
        }
    });
    // Unlike the machine and the RTG card, the accelerator is stored without normalizing the
    // screen selection; the network card is handled the same way.
    connect(accelerator_, &ChoiceBox::picked, this, [this](int index) {
        const auto accelerators = everyCase<ClassicAccelerator>();
        if (index >= 0 && index < int(accelerators.size()))
            vm().setClassicAccelerator(accelerators[size_t(index)]);
    });
    connect(rtgCard_, &ChoiceBox::picked, this, [this](int index) {
        // The choices depend on the machine, so the list is built again for the current one, just
        // as refresh() builds it. Looking the index up in the list of every RTG card could name a
        // different card from the one shown.
        const auto cards = PlatformRules::rtgCardChoices(vm().sectionHardware().classicMachine);
        if (index >= 0 && index < int(cards.size())) {
            vm().setClassicRTGCard(cards[size_t(index)]);
            this->context().normalizeScreenSelection();
        }
    });
    connect(networkCard_, &ChoiceBox::picked, this, [this](int index) {
        const auto cards = everyCase<ClassicNetworkCard>();
        if (index >= 0 && index < int(cards.size()))
            vm().setClassicNetworkCard(cards[size_t(index)]);
    });

    // The USB block of a classic Amiga.
    usb_ = new QWidget(this);
    usb_->setObjectName("usbBlock");
    auto* usbColumn = column(usb_, 8);
    usbColumn->addWidget(cardTitle(uiText("USB"), usb_));
    auto* usbPicker = new QWidget(usb_);
    auto* usbPickerColumn = column(usbPicker, 4);
    usbPickerColumn->addWidget(captionLabel(uiText("USB Card"), usbPicker));
    usbCard_ = new ChoiceBox(usbPicker, "usbCardPicker");
    usbCard_->setMaximumWidth(260);
    usbPickerColumn->addWidget(usbCard_, 0, Qt::AlignLeft);
    usbColumn->addWidget(usbPicker);
    connect(usbCard_, &ChoiceBox::picked, this, [this](int index) {
        const auto cards = everyCase<ClassicUSBCard>();
        if (index >= 0 && index < int(cards.size()))
            vm().setClassicUSBCard(cards[size_t(index)]);
    });
    usbStackNote_ =
        new SymbolNote("cable.connector", shownText(PlatformRules::usbStackNote()), usb_, "usbStackNote");
    usbColumn->addWidget(usbStackNote_);
    // The row gets two actions, one to choose a file and one to clear it. Both only change the
    // configuration; the path on display is set by refresh().
    usbDriver_ = new FilePickerRow(
        context, uiText("USB driver"), uiText("Choose your USB card's Poseidon driver (.lha / .adf)…"),
        uiText("Choose"),
        [this] {
            chooseURL(
                this->context(), this, uiText("Select USB host-controller driver archive"),
                uiText("The Poseidon driver disk/archive that came with your USB card (e.g. a FreeWay "
                       "Triton). The .device is extracted into DEVS:USBHardware and registered on first "
                       "boot."),
                vm().sectionHardware().usbDriverArchiveURL, {"lha", "lzh", "adf"},
                [this](const std::filesystem::path& file) {
                    // The inner lambda holds the file by reference, so it has to run before this
                    // callback returns.
                    vm().editConfiguration(
                        [&file](BuildConfiguration& c) { c.hardware.usbDriverArchiveURL = file; });
                });
        },
        [this] {
            vm().editConfiguration([](BuildConfiguration& c) { c.hardware.usbDriverArchiveURL.reset(); });
        },
        usb_, "usbDriverRow");
    usbColumn->addWidget(usbDriver_);
    usbManualNote_ = new SymbolNote("cable.connector", shownText(PlatformRules::usbManualStartNote()), usb_,
                                    "usbManualStartNote");
    usbColumn->addWidget(usbManualNote_);
    layout->addWidget(usb_);

    emulator_ = new EmulatorSettingsBlock(context, this);
    layout->addWidget(emulator_);
    // Stays last, when all the widgets that refresh() uses exist.
    follow();
}

void PlatformAndHardwareSection::refresh() {
    const auto& hardware = vm().sectionHardware();
    const bool busy = context().isBusy();
    platform_->setSelected(indexIn(everyCase<TargetPlatform>(), hardware.targetPlatform));
    platform_->setEnabled(!busy);
    const auto description =
        PlatformRules::platformDescription(hardware.targetPlatform, hardware.emulatorProfile);
    // Without a description the text is emptied as well as hidden, so no text of an earlier
    // platform stays in the label.
    setLabelText(description_, shownText(description.value_or("")));
    setShown(description_, description.has_value());

    const bool classic = hardware.targetPlatform == TargetPlatform::classic;
    setShown(hardware_, classic);
    setShown(usb_, classic);
    setShown(emulator_, hardware.targetPlatform == TargetPlatform::emulator);
    // The pickers below are hidden for other platforms and keep their old contents until a refresh
    // finds a classic target again.
    if (!classic)
        return;
    const auto machines = everyCase<ClassicMachine>();
    machine_->setChoices(titlesOf(machines), indexIn(machines, hardware.classicMachine));
    const auto accelerators = everyCase<ClassicAccelerator>();
    accelerator_->setChoices(titlesOf(accelerators), indexIn(accelerators, hardware.classicAccelerator));
    // The choices and the selected row come from the same list, made for the machine now set.
    const auto rtgCards = PlatformRules::rtgCardChoices(hardware.classicMachine);
    rtgCard_->setChoices(titlesOf(rtgCards), indexIn(rtgCards, hardware.classicRTGCard));
    const auto networkCards = everyCase<ClassicNetworkCard>();
    networkCard_->setChoices(titlesOf(networkCards), indexIn(networkCards, hardware.classicNetworkCard));
    setShown(vampireNote_, PlatformRules::showsVampireNote(hardware));

    const auto usbCards = everyCase<ClassicUSBCard>();
    usbCard_->setChoices(titlesOf(usbCards), indexIn(usbCards, hardware.classicUSBCard));
    // With no card both notes and the driver row are hidden; with the custom card all three show;
    // with another card only the two notes show.
    const bool usbCard = hardware.classicUSBCard != ClassicUSBCard::none;
    setShown(usbStackNote_, usbCard);
    setShown(usbManualNote_, usbCard);
    setShown(usbDriver_, hardware.classicUSBCard == ClassicUSBCard::custom);
    // Set even while the row is hidden. Picking another card leaves the stored path alone, so it
    // is there again when the custom card returns.
    usbDriver_->setPath(hardware.usbDriverArchiveURL);
}

} // namespace Orvane
