/*
 * Lets the user choose the emulator profile, the CPU and RTG, and shows notes that depend on those
 * choices. The constructor fills both segmented controls from the enum case lists and connects
 * every control to a setter of the view model. What the profile decides, such as whether the CPU
 * row appears and how the RTG box is labelled, is left to refresh, which works from the stored
 * hardware settings.
 */
#include "Orvane/views/buildscreen/EmulatorSettingsBlock.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Orvane/core/buildscreen/BuildScreenContext.hpp"
#include "Orvane/core/buildscreen/PlatformSectionRules.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/views/buildscreen/SegmentedControl.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"

namespace Orvane {

using namespace BuildKit;
namespace PlatformRules = PlatformSectionRules;

EmulatorSettingsBlock::EmulatorSettingsBlock(BuildScreenContext& context, QWidget* parent)
    : SectionView(context, parent) {
    setObjectName("emulatorBlock");
    auto* layout = column(this, 8);
    layout->addWidget(cardTitle(uiText("Emulator"), this));

    profile_ = new SegmentedControl(this);
    profile_->setObjectName("emulatorProfile");
    QStringList profiles;
    for (const auto& c : allCases<EmulatorProfile>())
        profiles << shownText(displayName(c.value));
    profile_->setSegments(profiles, -1);
    // Choosing the current profile again changes nothing in the view model. For a new one, the
    // screen selection is normalized after the profile is stored, so that it is checked against
    // the new profile and not the old one.
    connect(profile_, &SegmentedControl::chosen, this, [this](int index) {
        if (index >= 0 && index < int(caseCount<EmulatorProfile>()) &&
            allCases<EmulatorProfile>()[size_t(index)].value != vm().sectionHardware().emulatorProfile) {
            vm().setEmulatorProfile(allCases<EmulatorProfile>()[size_t(index)].value);
            this->context().normalizeScreenSelection();
        }
        refreshAfterEdit();
    });
    layout->addWidget(profile_);

    cpuRow_ = new QWidget(this);
    cpuRow_->setObjectName("emulatorCPURow");
    auto* cpuLayout = new QHBoxLayout(cpuRow_);
    cpuLayout->setContentsMargins(0, 0, 0, 0);
    cpuLayout->setSpacing(10);
    cpuLayout->addWidget(new QLabel(uiText("CPU"), cpuRow_));
    cpu_ = new SegmentedControl(cpuRow_);
    cpu_->setObjectName("emulatorCPU");
    QStringList cpus;
    for (const auto& c : allCases<EmulatorCPU>())
        cpus << shownText(displayName(c.value));
    cpu_->setSegments(cpus, -1);
    // The position maps to a CPU through the same case list that supplied the captions.
    connect(cpu_, &SegmentedControl::chosen, this, [this](int index) {
        if (index >= 0 && index < int(caseCount<EmulatorCPU>()))
            vm().setEmulatorCPU(allCases<EmulatorCPU>()[size_t(index)].value);
        refreshAfterEdit();
    });
    cpuLayout->addWidget(cpu_);
    cpuLayout->addStretch(1);
    layout->addWidget(cpuRow_);
    cpuNote_ = captionLabel(shownText(PlatformRules::emulatorCPUNote()), this, "emulatorCPUNote");
    layout->addWidget(cpuNote_);

    // Has no text yet, as the label depends on the profile and the core and is set by refresh.
    rtg_ = new QCheckBox(this);
    rtg_->setObjectName("emulatorRTG");
    connect(rtg_, &QCheckBox::clicked, this, [this](bool on) {
        vm().setEmulatorRTG(on);
        refreshAfterEdit();
    });
    layout->addWidget(rtg_);
    rtgNote_ = captionLabel({}, this, "emulatorRTGNote");
    layout->addWidget(rtgNote_);
    networking_ = new SymbolNote("info.circle", {}, this, "emulatorNetworkingNote");
    layout->addWidget(networking_);
    follow();
}

void EmulatorSettingsBlock::refresh() {
    const auto& hardware = vm().sectionHardware();
    const bool busy = context().isBusy();
    // Run on the spot to find the position of the stored profile, with -1 when no case matches.
    const auto profileIndex = [&] {
        for (size_t i = 0; i < caseCount<EmulatorProfile>(); ++i)
            if (allCases<EmulatorProfile>()[i].value == hardware.emulatorProfile)
                return int(i);
        return -1;
    }();
    profile_->setSelected(profileIndex);
    profile_->setEnabled(!busy);
    const bool showsCPU = PlatformRules::showsEmulatorCPU(hardware.emulatorProfile);
    // The row and its note are separate widgets in the layout, so they have to be shown and hidden
    // together.
    setShown(cpuRow_, showsCPU);
    setShown(cpuNote_, showsCPU);
    for (size_t i = 0; i < caseCount<EmulatorCPU>(); ++i)
        if (allCases<EmulatorCPU>()[i].value == hardware.emulatorCPU)
            cpu_->setSelected(int(i));
    cpu_->setEnabled(!busy);
    const QString rtgLabel =
        shownText(PlatformRules::emulatorRTGLabel(hardware.emulatorProfile, hardware.misterCore));
    if (rtg_->text() != rtgLabel)
        rtg_->setText(rtgLabel);
    // setChecked sends toggled but not clicked, so this update does not reach the handler that
    // stores the setting.
    if (rtg_->isChecked() != hardware.emulatorEnableRTG)
        rtg_->setChecked(hardware.emulatorEnableRTG);
    setLabelText(rtgNote_,
                 shownText(PlatformRules::emulatorRTGNote(hardware.emulatorProfile, hardware.misterCore)));
    const auto note = PlatformRules::emulatorNetworkingNote(hardware, vm().sectionNetwork().networkStack);
    setShown(networking_, note.has_value());
    // Without a note the widget is hidden and keeps its last text. With one, the colour is passed
    // every time, because the same widget may have shown a warning before and a plain note must
    // not keep that colour.
    if (note) {
        networking_->setText(shownText(note->text));
        networking_->setColour(note->isWarning ? std::optional<QColor>(warningColour()) : std::nullopt);
    }
}

} // namespace Orvane
