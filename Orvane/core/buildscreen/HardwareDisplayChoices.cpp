/*
 * Recomputes the cached lists only when the hardware differs, and reports a change only if a list
 * differs too.
 */
#include "Orvane/core/buildscreen/HardwareDisplayChoices.hpp"

#include "Orvane/core/viewmodel/MainViewModel.hpp"

namespace Orvane {

bool HardwareDisplayChoices::update(const MainViewModel& vm) {
    if (hardware_ == vm.sectionHardware())
        return false;
    const auto c = vm.hardwareOnlyConfiguration();
    hardware_ = c.hardware;
    auto modes = c.availableScreenModes();
    auto depths = c.availableWbDepths();
    // Must come before the moves, which overwrite the old lists.
    const bool changed = modes != modes_ || depths != depths_;
    modes_ = std::move(modes);
    depths_ = std::move(depths);
    return changed;
}

} // namespace Orvane
