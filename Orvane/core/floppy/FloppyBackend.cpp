/*
 * Stands in for a floppy drive: all four operations throw the same error, and the lookup function
 * offers no backend at all.
 */
#include "Orvane/core/floppy/FloppyBackend.hpp"

#include <stdexcept>

namespace Orvane {

void UnsupportedFloppyBackend::readADF(const std::filesystem::path&, bool, const FloppyDriveSettings&,
                                       const ProgressHandler&, std::stop_token) {
    // Thrown before any argument is used, so the output file stays as the caller made it and no
    // progress is reported.
    throw std::runtime_error(floppyUnsupportedMessage);
}

void UnsupportedFloppyBackend::writeADF(DiskKit::ByteView, const FloppyDriveSettings&, const ProgressHandler&,
                                        std::stop_token) {
    throw std::runtime_error(floppyUnsupportedMessage);
}

void UnsupportedFloppyBackend::readSCP(const std::filesystem::path&, const FloppyDriveSettings&,
                                       const ProgressHandler&, std::stop_token) {
    throw std::runtime_error(floppyUnsupportedMessage);
}

void UnsupportedFloppyBackend::writeSCP(DiskKit::ByteView, const FloppyDriveSettings&, const ProgressHandler&,
                                        std::stop_token) {
    throw std::runtime_error(floppyUnsupportedMessage);
}

std::shared_ptr<FloppyBackend> availableFloppyBackend() {
    // Null rather than an UnsupportedFloppyBackend, so callers must test the pointer before using
    // it.
    return nullptr;
}

} // namespace Orvane
