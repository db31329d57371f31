#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "buildkit/model/BootMenuPlan.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/NativeBuildEngine.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/volume/AmigaVolumeOperations.hpp"

namespace BuildKit::SystemAdjustments {

// The system partition of one boot-menu entry, opened for the span of one fix, with the look-ups
// and the log lines every fix shares.
class SystemVolume {
public:
    SystemVolume(const BootMenuPlan::Entry& entry, const DiskKit::BlockDevicePtr& device,
                 const BuildLog& log);

    DiskKit::AmigaVolumeOperations& volume() { return *volume_; }
    // A folder that cannot be listed counts as empty.
    std::vector<DiskKit::AmigaVolumeEntry> list(const std::string& folder);
    // The first file (or entry of any kind) of a folder named so without regard to case.
    std::optional<DiskKit::AmigaVolumeEntry> file(const std::string& folder, const std::string& name);
    std::optional<DiskKit::AmigaVolumeEntry> any(const std::string& folder, const std::string& name);
    // A file read whole; one larger than `limit` is refused with a message naming it, so a damaged
    // or hostile size never fills memory.
    DiskKit::Bytes read(const std::string& path, const DiskKit::AmigaVolumeEntry& entry, int64_t limit);
    void write(const std::string& path, DiskKit::ByteView bytes,
               const DiskKit::AmigaEntryMetadata& metadata = {});
    void flush() { volume_->flush(); }

    // "==> title: ..." and "WARN: title: ..." lines; `key` is the message after the title.
    void progress(std::string_view key, std::initializer_list<MessageArg> args = {});
    void warn(std::string_view key, std::initializer_list<MessageArg> args = {});
    const std::string& title() const { return title_; }

private:
    DiskKit::AmigaVolumePtr volume_;
    std::string partition_;
    std::string title_;
    BuildLog log_;
};

// Scripts, settings and icons of a real system are far below this.
inline constexpr int64_t maxScriptBytes = 4 * 1024 * 1024;
// Libraries, card drivers and programs.
inline constexpr int64_t maxBinaryBytes = 16 * 1024 * 1024;

bool containsText(DiskKit::ByteView bytes, std::string_view text);

} // namespace BuildKit::SystemAdjustments
