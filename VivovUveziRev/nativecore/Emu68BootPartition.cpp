/*
 * Helpers for the FAT boot partition of an Emu68 image: copying a file out of it, turning text
 * into the bytes stored on it, wording a log line and clearing a staging folder. They differ on
 * failure: copyFATFile answers false and discardStage ignores errors, while checkBootPartitionText
 * throws so that unsuitable text stops the caller.
 */
#include "VivovUveziRev/nativecore/Emu68BootPartition.hpp"

#include "VivovUveziRev/model/Localization.hpp"
#include "VivovUveziRev/nativecore/NativeBuildEngineError.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/fat32/FAT32Volume.hpp"
#include "diskkit/formats/TextEncoding.hpp"

namespace VivovUveziRev::Emu68Boot {

using namespace VadozIrezEve;

// False covers a file that is not there as well as an image that cannot be opened, a volume that
// cannot be read and a failed copy; the caller cannot tell them apart.
bool copyFATFile(const std::filesystem::path& image, const std::string& path,
                 const std::filesystem::path& destination) {
    try {
        auto device = BlockDevice::open(image, 512, true);
        FAT32Volume volume(device, 0);
        if (!volume.exists(path))
            return false;
        volume.copyToHost(path, destination);
        return true;
    } catch (...) {
        return false;
    }
}

Bytes checkBootPartitionText(const std::string& text, const std::string& fileName) {
    // The UTF-8 test comes first, so fitsLatin1 sees only well-formed text. "Café" passes and
    // becomes four bytes, é being the single byte 0xE9; "€" is U+20AC, above 0xFF, and throws.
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

} // namespace VivovUveziRev::Emu68Boot
