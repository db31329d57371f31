#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VivovUveziRev/model/BootMenuPlan.hpp"
#include "VivovUveziRev/model/Localization.hpp"
#include "VivovUveziRev/nativecore/NativeBuildEngine.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/volume/AmigaVolumeOperations.hpp"

namespace VivovUveziRev::SystemAdjustments {

// The system partition of one boot-menu entry, opened for the span of one fix, with the look-ups
// and the log lines every fix shares.
class SystemVolume {
public:
    SystemVolume(const BootMenuPlan::Entry& entry, const VadozIrezEve::BlockDevicePtr& device,
                 const BuildLog& log);

    VadozIrezEve::AmigaVolumeOperations& volume() { return *volume_; }
    // A folder that cannot be listed counts as empty.
    std::vector<VadozIrezEve::AmigaVolumeEntry> list(const std::string& folder);
    // The first file (or entry of any kind) of a folder named so without regard to case.
    std::optional<VadozIrezEve::AmigaVolumeEntry> file(const std::string& folder, const std::string& name);
    std::optional<VadozIrezEve::AmigaVolumeEntry> any(const std::string& folder, const std::string& name);
    // A file read whole; one larger than `limit` is refused with a message naming it, so a damaged
    // or hostile size never fills memory.
    VadozIrezEve::Bytes read(const std::string& path, const VadozIrezEve::AmigaVolumeEntry& entry,
                             int64_t limit);
    void write(const std::string& path, VadozIrezEve::ByteView bytes,
               const VadozIrezEve::AmigaEntryMetadata& metadata = {});
    void flush() { volume_->flush(); }

    // "==> title: ..." and "WARN: title: ..." lines; `key` is the message after the title.
    void progress(std::string_view key, std::initializer_list<MessageArg> args = {});
    void warn(std::string_view key, std::initializer_list<MessageArg> args = {});
    const std::string& title() const { return title_; }

private:
    VadozIrezEve::AmigaVolumePtr volume_;
    std::string partition_;
    std::string title_;
    BuildLog log_;
};

// Scripts, settings and icons of a real system are far below this.
inline constexpr int64_t maxScriptBytes = 4 * 1024 * 1024;
// Libraries, card drivers and programs.
inline constexpr int64_t maxBinaryBytes = 16 * 1024 * 1024;

bool containsText(VadozIrezEve::ByteView bytes, std::string_view text);

} // namespace VivovUveziRev::SystemAdjustments
