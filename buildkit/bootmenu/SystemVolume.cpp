/*
 * Gives the fixes one opened partition with look-ups, bounded reads, writes and log lines. The
 * constructor opens the volume by the entry's stored name and keeps the names for messages; the
 * other methods work on that volume. Changes are followed by a flush from the caller, as no method
 * here flushes by itself.
 */
#include "buildkit/bootmenu/SystemVolume.hpp"

#include <algorithm>
#include <exception>

#include "buildkit/inspect/VolumeFiles.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"

namespace BuildKit::SystemAdjustments {

using DiskKit::AmigaVolumeEntry;
using DiskKit::Bytes;

SystemVolume::SystemVolume(const BootMenuPlan::Entry& entry, const DiskKit::BlockDevicePtr& device,
                           const BuildLog& log)
    : volume_(DiskKit::openAmigaVolume(device, entry.storedName())), partition_(entry.storedName()),
      title_(entry.title), log_(log) {}

// Any error while listing is swallowed, so the caller cannot tell a missing folder from an empty
// one.
std::vector<AmigaVolumeEntry> SystemVolume::list(const std::string& folder) {
    try {
        return volume_->listEntries(folder);
    } catch (const std::exception&) {
        return {};
    }
}

std::optional<AmigaVolumeEntry> SystemVolume::file(const std::string& folder, const std::string& name) {
    return VolumeFiles::fileEntry(*volume_, folder, name);
}

std::optional<AmigaVolumeEntry> SystemVolume::any(const std::string& folder, const std::string& name) {
    return VolumeFiles::entry(*volume_, folder, name);
}

Bytes SystemVolume::read(const std::string& path, const AmigaVolumeEntry& entry, int64_t limit) {
    // The size comes from the entry the caller looked up, so it is checked before a byte is read.
    // A file of exactly `limit` bytes still passes.
    if (entry.byteSize > limit)
        throw NativeBuildEngineError::buildFailed(localized(
            "%@:%@ is %lld bytes, more than such a file can be (%lld)",
            {partition_, path, static_cast<long long>(entry.byteSize), static_cast<long long>(limit)}));
    return volume_->readFile(path);
}

void SystemVolume::write(const std::string& path, DiskKit::ByteView bytes,
                         const DiskKit::AmigaEntryMetadata& metadata) {
    volume_->writeFile(path, bytes, metadata);
}

void SystemVolume::progress(std::string_view key, std::initializer_list<MessageArg> args) {
    // Only the message is localized; the prefix and the title stay as they are.
    log_("==> " + title_ + ": " + localized(key, args));
}

void SystemVolume::warn(std::string_view key, std::initializer_list<MessageArg> args) {
    log_("WARN: " + title_ + ": " + localized(key, args));
}

bool containsText(DiskKit::ByteView bytes, std::string_view text) {
    // Letter case counts, and a text at the very end is still found.
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

} // namespace BuildKit::SystemAdjustments
