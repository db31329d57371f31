#include "buildkit/nativecore/Emu68BootPartition.hpp"

#include <optional>

#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/fat32/FAT32Volume.hpp"
#include "diskkit/formats/TextEncoding.hpp"

namespace BuildKit::Emu68Boot {

using namespace DiskKit;

bool copyFATFile(const std::filesystem::path& image, const std::string& path,
                 const std::filesystem::path& destination) {
    // A card whose file the host fails to read is no card without the file, which callers would
    // replace with a new one: only no image, no FAT boot partition and no such file answer false.
    std::error_code error;
    if (!std::filesystem::exists(image, error) && !error)
        return false;
    std::optional<FAT32Volume> volume;
    try {
        volume.emplace(BlockDevice::open(image, 512, true), 0);
    } catch (const AmigaDiskError& refused) {
        if (refused.kind() == AmigaDiskError::Kind::cannotOpen ||
            refused.kind() == AmigaDiskError::Kind::readFailed)
            throw;
        return false;
    }
    if (!volume->exists(path))
        return false;
    volume->copyToHost(path, destination);
    return true;
}

Bytes checkBootPartitionText(const std::string& text, const std::string& fileName) {
    if (!isValidUtf8(ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size())) ||
        !fitsLatin1(text)) {
        throw NativeBuildEngineError::buildFailed(localized(
            "%@ contains characters that cannot be written to the Emu68 boot partition (it must be "
            "plain ASCII/Latin-1 — no emoji or non-Western text). Check the Wi-Fi SSID/password and "
            "PiStorm settings.",
            {fileName}));
    }
    return lossyLatin1Bytes(text); // every scalar fits, so nothing is lost
}

std::string kickstartInstalledMessage(const std::filesystem::path& kickstartPath) {
    return localized("==> FAT: Installed user Kickstart ROM %@ as kick.rom",
                     {kickstartPath.filename().string()});
}

void discardStage(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

} // namespace BuildKit::Emu68Boot
