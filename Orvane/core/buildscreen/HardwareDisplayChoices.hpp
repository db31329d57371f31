#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "buildkit/model/BuildConfiguration.hpp"
#include "buildkit/model/ScreenModes.hpp"

namespace Orvane {

class MainViewModel;

// The screen modes and Workbench depths the hardware offers, for the pickers that show them. Both
// follow the hardware alone, while working them out builds a whole configuration (a default
// partition layout with fresh identifiers among it); a picker refreshed on every edit keeps them
// until the hardware changes.
class HardwareDisplayChoices {
public:
    // Looks at the view model's hardware; whether the choices changed with it.
    bool update(const MainViewModel& vm);
    const std::vector<BuildKit::ScreenMode>& screenModes() const { return modes_; }
    const std::vector<int64_t>& wbDepths() const { return depths_; }

private:
    std::optional<BuildKit::BuildConfiguration::Hardware> hardware_;
    std::vector<BuildKit::ScreenMode> modes_;
    std::vector<int64_t> depths_;
};

} // namespace Orvane
