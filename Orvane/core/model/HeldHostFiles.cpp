/*
 * Records in the disk kit's list of holders which window or build uses a host file, and refuses a
 * write that would touch one. The holder is kept there as text: hold stores what nameOf gives, and
 * isHeldBy and requireNotHeld match against the same text, so the names must stay distinct.
 * requireNotHeld looks only at the moment of its call and reserves nothing for the write that
 * follows.
 */
#include "Orvane/core/model/HeldHostFiles.hpp"

#include <optional>
#include <string>

#include "Orvane/core/model/BrowserSourceDescriptor.hpp"
#include "buildkit/model/Localization.hpp"
#include "diskkit/device/HostFileHolds.hpp"

namespace Orvane::HeldHostFiles {

namespace fs = std::filesystem;
using DiskKit::HostFileHolder;
using DiskKit::HostFileUse;
namespace Holds = DiskKit::HostFileHolds;

namespace {

// How each holder is named among the disk kit's holders.
const char* nameOf(Holder holder) {
    switch (holder) {
    case Holder::fileManager:
        return "file manager";
    case Holder::softwareManager:
        return "software manager";
    case Holder::build:
        return "build";
    }
    return "";
}

// The reverse of nameOf. It tries the holders listed here, so one added to the enum must join this
// list as well.
std::optional<Holder> holderNamed(const std::string& name) {
    for (const Holder holder : {Holder::fileManager, Holder::softwareManager, Holder::build})
        if (name == nameOf(holder))
            return holder;
    return std::nullopt;
}

} // namespace

std::shared_ptr<void> hold(const fs::path& path, Holder holder) {
    if (holder == Holder::build)
        return Holds::holdName(path, {HostFileUse::building, nameOf(holder), path.filename().string(), {}});
    return Holds::hold(path, {HostFileUse::shown, nameOf(holder), path.filename().string(), {}});
}

bool isHeldBy(const fs::path& file, Holder holder) {
    for (const HostFileHolder& found : Holds::holdersOf(file))
        if (found.who == nameOf(holder))
            return true;
    return false;
}

void requireNotHeld(const fs::path& path) {
    for (const HostFileHolder& found : Holds::holdersAtOrBelow(path)) {
        // A device names no window or work the user could be asked to close: only these are refused.
        const auto holder = holderNamed(found.who);
        // For a holder of another name the optional is empty and equals none of the three, so the
        // loop goes on. The first known holder decides which error is thrown.
        if (holder == Holder::fileManager)
            throw BrowserError::sourceOpenElsewhere(found.name,
                                                    BuildKit::localized("the Amiga File Manager"));
        if (holder == Holder::softwareManager)
            throw BrowserError::sourceOpenElsewhere(found.name, BuildKit::localized("Manage Amiga Software"));
        if (holder == Holder::build)
            throw BrowserError::beingBuilt(found.name);
    }
}

} // namespace Orvane::HeldHostFiles
