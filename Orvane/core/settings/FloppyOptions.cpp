#include "Orvane/core/settings/FloppyOptions.hpp"

#include "Orvane/core/settings/UserDefaults.hpp"

namespace Orvane::FloppyOptions {

void registerDefaults(UserDefaults& defaults) {
    defaults.registerDefaults({
        {"emu68.floppy.deviceKind", "auto"},
        {"emu68.floppy.busType", 2},
        {"emu68.floppy.driveUnit", 0},
        {"emu68.floppy.revolutions", 3},
        {"emu68.floppy.trackRetries", 2},
        {"emu68.floppy.verifyWrites", true},
        {"emu68.floppy.motorSpinUpMs", 750},
        {"emu68.floppy.settleMs", 15},
        {"emu68.floppy.defaultDensity", "dd"},
    });
}

} // namespace Orvane::FloppyOptions
