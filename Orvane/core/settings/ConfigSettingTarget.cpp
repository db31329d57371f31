#include "Orvane/core/settings/ConfigSettings.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"

namespace Orvane {

using namespace VivovUveziRev;

namespace {

template <class Edit> void editConfiguration(ConfigSettingTarget& target, Edit edit) {
    BuildConfiguration c = target.configuration();
    edit(c);
    target.setConfiguration(c);
}

} // namespace

void ConfigSettingTarget::setClassicMachine(ClassicMachine value) {
    editConfiguration(*this, [&](BuildConfiguration& c) { c.selectClassicMachine(value); });
}

void ConfigSettingTarget::setClassicAccelerator(ClassicAccelerator value) {
    editConfiguration(*this, [&](BuildConfiguration& c) { c.hardware.classicAccelerator = value; });
    editConfiguration(*this, [](BuildConfiguration& c) { c.dropPackagesExcludedByAccelerator(); });
}

void ConfigSettingTarget::setClassicRTGCard(ClassicRTGCard value) {
    editConfiguration(*this, [&](BuildConfiguration& c) { c.selectRTGCard(value); });
}

void ConfigSettingTarget::setClassicNetworkCard(ClassicNetworkCard value) {
    editConfiguration(*this, [&](BuildConfiguration& c) { c.selectNetworkCard(value); });
}

void ConfigSettingTarget::setClassicUSBCard(ClassicUSBCard value) {
    editConfiguration(*this, [&](BuildConfiguration& c) { c.hardware.classicUSBCard = value; });
}

void ConfigSettingTarget::setEmulatorProfile(EmulatorProfile value) {
    editConfiguration(*this, [&](BuildConfiguration& c) { c.hardware.emulatorProfile = value; });
    editConfiguration(*this, [](BuildConfiguration& c) { c.dropPackagesExcludedByEmulatorProfile(); });
}

void ConfigSettingTarget::setEmulatorCPU(EmulatorCPU value) {
    editConfiguration(*this, [&](BuildConfiguration& c) { c.hardware.emulatorCPU = value; });
}

void applyTransferTargetDefault(ConfigSettingTarget& target, const UserDefaults& defaults) {
    const bool userChose = defaults.objectForKey(QStringLiteral("emu68.transferTargetPartition")).has_value();
    editConfiguration(target, [&](BuildConfiguration& c) { c.ensureValidTransferTarget(userChose); });
}

} // namespace Orvane
