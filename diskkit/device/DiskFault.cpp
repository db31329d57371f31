/*
 * Tells faults of the disk from other errors, by error number or by the dynamic type of an
 * exception. Exceptions that carry a system error number are put to the same number test.
 */
#include "diskkit/device/DiskFault.hpp"

#include <cerrno>
#include <system_error>

#include "diskkit/device/AmigaDiskError.hpp"

namespace DiskKit {

bool isDiskFaultError(int errorNumber) {
    return errorNumber == EIO || errorNumber == ENOSPC || errorNumber == EDQUOT || errorNumber == EROFS;
}

bool isDiskFault(const std::exception& error) {
    if (const auto* disk = dynamic_cast<const AmigaDiskError*>(&error)) {
        switch (disk->kind()) {
        case AmigaDiskError::Kind::diskFull:
        case AmigaDiskError::Kind::readFailed:
        case AmigaDiskError::Kind::writeFailed:
            return true;
        case AmigaDiskError::Kind::cannotOpen:
            // An open also fails for reasons that are no disk fault, such as a missing file, so
            // its number decides.
            return isDiskFaultError(disk->payload().systemError);
        default:
            return false;
        }
    }
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        const auto& category = system->code().category();
        // Only in these two categories is the value an errno; another category may use the same
        // number for something else.
        return (category == std::generic_category() || category == std::system_category()) &&
               isDiskFaultError(system->code().value());
    }
    return false;
}

} // namespace DiskKit
