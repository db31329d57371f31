/*
 * Changes a target's build configuration by reading it, altering a copy and writing the copy back,
 * with every setter going through editConfiguration. Some setters only assign a field; others call
 * BuildConfiguration methods that work on the configuration as a whole.
 */
#include "Orvane/core/settings/ConfigSettings.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"

namespace Orvane {

using namespace BuildKit;

// The target receives only the finished copy: if `change` throws, setConfiguration is not reached
// and the stored configuration stays as it was.
void ConfigSettingTarget::editConfiguration(const std::function<void(BuildConfiguration&)>& change) {
    BuildConfiguration c = configuration();
    change(c);
    setConfiguration(c);
}

void ConfigSettingTarget::setClassicMachine(ClassicMachine value) {
    editConfiguration([&](BuildConfiguration& c) { c.selectClassicMachine(value); });
}

void ConfigSettingTarget::setClassicAccelerator(ClassicAccelerator value) {
    editConfiguration([&](BuildConfiguration& c) { c.hardware.classicAccelerator = value; });
    // A second edit, so the packages are filtered against the configuration read back after the
    // accelerator was stored. One call therefore writes the configuration twice.
    editConfiguration([](BuildConfiguration& c) { c.dropPackagesExcludedByAccelerator(); });
}

void ConfigSettingTarget::setClassicRTGCard(ClassicRTGCard value) {
    editConfiguration([&](BuildConfiguration& c) { c.selectRTGCard(value); });
}

void ConfigSettingTarget::setClassicNetworkCard(ClassicNetworkCard value) {
    editConfiguration([&](BuildConfiguration& c) { c.selectNetworkCard(value); });
}

void ConfigSettingTarget::setClassicUSBCard(ClassicUSBCard value) {
    editConfiguration([&](BuildConfiguration& c) { c.hardware.classicUSBCard = value; });
}

void ConfigSettingTarget::setEmulatorProfile(EmulatorProfile value) {
    editConfiguration([&](BuildConfiguration& c) { c.hardware.emulatorProfile = value; });
    // Follows the profile change for the same reason: the exclusion depends on the new profile.
    editConfiguration([](BuildConfiguration& c) { c.dropPackagesExcludedByEmulatorProfile(); });
}

void ConfigSettingTarget::setEmulatorCPU(EmulatorCPU value) {
    editConfiguration([&](BuildConfiguration& c) { c.hardware.emulatorCPU = value; });
}

void applyTransferTargetDefault(ConfigSettingTarget& target, const UserDefaults& defaults) {
    // Only the entry's presence counts, not its content.
    const bool userChose = defaults.objectForKey(QStringLiteral("emu68.transferTargetPartition")).has_value();
    target.editConfiguration([&](BuildConfiguration& c) { c.ensureValidTransferTarget(userChose); });
}

} // namespace Orvane
