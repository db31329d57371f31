/*
 * Turns build settings into the text files that Emu68 and the Pi firmware read from the boot
 * partition of an image. Small builders return the texts; writeGeneratedConfig copies config.txt
 * out to the work folder, edits it there step by step and copies the result back with the other
 * files. The Wi-Fi text is prepared before anything else, so a refused name leaves the image
 * untouched. Edits of config.txt are best effort and swallow their exceptions, while failures in
 * the final copying reach the caller.
 */
#include "buildkit/emu68/Emu68GeneratedConfig.hpp"

#include <fstream>

#include "buildkit/emu68/Emu68CardFiles.hpp"
#include "buildkit/inspect/TextPattern.hpp"
#include "buildkit/model/ControlCharacters.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/Emu68BootPartition.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/fat32/FAT32Volume.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "diskkit/formats/TextEncoding.hpp"
#include "diskkit/formats/TextTransform.hpp"

namespace BuildKit::Emu68Boot {

using namespace DiskKit;
namespace fs = std::filesystem;

namespace {

std::string readHostText(const fs::path& path) {
    const auto bytes = DiskKit::readHostFile(path);
    // A file that cannot be read counts as empty, so the searches below find no line in it.
    if (!bytes)
        return "";
    // The card's texts are Latin-1, where every byte is a character; UTF-8 stays as it is.
    return decodeUtf8OrLatin1(*bytes).text;
}

// Latin-1 write-back of an edited config.txt; a text that does not fit is left alone.
void writeBackLatin1(const fs::path& path, const std::string& text) {
    if (!fitsLatin1(text))
        return;
    try {
        Emu68Update::writeHostFile(path, lossyLatin1Bytes(text));
    } catch (const std::exception&) {
    }
}

bool anyLine(const std::string& text, const TextPattern& pattern) {
    // Matching begins at the first character of each line, so "# initramfs x" does not count as an
    // initramfs line; the patterns allow for indentation themselves.
    for (const auto& line : Emu68Update::configLines(text))
        if (pattern.matchAtStart(line))
            return true;
    return false;
}

std::string escapeQuotes(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '"')
            out += '\\';
        out += c;
    }
    return out;
}

void copyOntoCard(const fs::path& image, const fs::path& host, const std::string& name) {
    // The volume is opened anew for each file and closed on return, so no FAT state held here
    // carries over between two copies.
    FAT32Volume volume(BlockDevice::open(image, 512, false), 0);
    volume.copyFromHost(host, name);
}

} // namespace

// With capture off the text is just its heading line. The file is written all the same, because
// config.txt includes it by name.
std::string includeText(const BuildSettings& s) {
    std::string text = "# Orvane generated settings\n";
    if (s.unicamEnabled) {
        const auto line = [&](const std::string& name, int64_t value) {
            text += "setvar " + name + " " + std::to_string(value) + "\n";
        };
        text += "setvar Unicam 1\n";
        text += std::string("setvar UnicamAutostart ") + (s.unicamAutostart ? "1" : "0") + "\n";
        line("UnicamScaling", s.unicamScaling);
        line("UnicamBrightness", s.unicamBrightness);
        line("UnicamContrast", s.unicamContrast);
        line("UnicamSizeW", s.unicamSizeW);
        line("UnicamSizeH", s.unicamSizeH);
        line("UnicamOffsetX", s.unicamOffsetX);
        line("UnicamOffsetY", s.unicamOffsetY);
    }
    return text;
}

std::string unicamOverlayLine(const BuildSettings& s) {
    // Autostart, smooth mode and a C790 adapter give "dtoverlay=unicam,boot,smooth,type=c790";
    // with none of the three it is "dtoverlay=unicam,integer".
    return std::string("dtoverlay=unicam,") + (s.unicamAutostart ? "boot," : "") +
           (s.unicamMode == UnicamMode::smooth ? "smooth" : "integer") +
           (s.unicamAdapterType == UnicamAdapterType::c790 ? ",type=c790" : "");
}

std::string wpaSupplicantText(const std::string& ssid, const std::string& passphrase) {
    std::string text =
        "ctrl_interface=DIR=/var/run/wpa_supplicant GROUP=netdev\nupdate_config=1\ncountry=US\n\n"
        "network={\n    ssid=\"" +
        escapeQuotes(ssid) + "\"\n    scan_ssid=1\n";
    // An empty passphrase means an open network, which needs key_mgmt=NONE and no psk line. In
    // both cases scan_ssid=1 lets hidden networks be found.
    if (!passphrase.empty())
        text += "    key_mgmt=WPA-PSK\n    proto=RSN WPA\n    pairwise=CCMP TKIP\n    psk=\"" +
                escapeQuotes(passphrase) + "\"\n";
    else
        text += "    key_mgmt=NONE\n";
    return text + "}\n";
}

void writeGeneratedConfig(const fs::path& image, const BuildSettings& settings, const fs::path& workDir,
                          bool stagedConfigHasKickstart, Emu68Format format, const BuildLog& log) {
    const std::string ssid = settings.wifiSSID.value_or("");
    const std::string passphrase = settings.wifiPassword.value_or("");
    std::optional<Bytes> wifi;
    // Without a network name a passphrase is ignored, and a wpa_supplicant.conf already in the
    // image stays as it is.
    if (!ssid.empty()) {
        // A line break would start a second network block; refused before the card changes.
        if (hasControlCharacter(ssid) || hasControlCharacter(passphrase))
            throw NativeBuildEngineError::buildFailed(
                localized("The Wi-Fi network name or password contains control characters (such as a line "
                          "break), which wpa_supplicant.conf cannot hold."));
        wifi = checkBootPartitionText(wpaSupplicantText(ssid, passphrase), "wpa_supplicant.conf");
    }

    const fs::path config = workDir / "config.txt";
    // An image without config.txt starts from a single initramfs line, which the search below then
    // finds, so no second one is appended.
    if (!copyFATFile(image, "config.txt", config)) {
        const Bytes minimal = checkBootPartitionText("initramfs kick.rom\n", "config.txt");
        Emu68Update::writeHostFile(config, minimal);
    }
    static const TextPattern anyInitramfs("(?i)[[:space:]]*initramfs[[:space:]]+");
    // When the caller's flag is set, initramfs lines keep the file they name.
    if (!stagedConfigHasKickstart) {
        const std::string text = readHostText(config);
        if (anyLine(text, anyInitramfs)) {
            try {
                // The whole line is replaced, so "initramfs other.rom" becomes "initramfs
                // kick.rom" and anything after the file name goes too.
                TextTransform::regexReplace(config.string(), "^[ \t]*initramfs[ \t]+.*", "initramfs kick.rom",
                                            true);
            } catch (const std::exception&) {
            }
        } else {
            // The leading line break matters when the last line has none: without it the new
            // setting would be glued onto that line.
            writeBackLatin1(config, text + "\ninitramfs kick.rom\n");
        }
    }
    try {
        // A line that begins with "r now." becomes a comment, so the firmware does not take it for
        // a setting.
        TextTransform::regexReplace(config.string(), "^[ \t]*r now\\.", "# r now.", false);
    } catch (const std::exception&) {
    }
    static const TextPattern includeLine("(?i)[[:space:]]*include[[:space:]]+brenlow\\.cfg");
    // The [all] header ends a model filter such as [pi4] that may still be open at the end of the
    // file; without it the include would apply to that model only. The search first keeps a config
    // that has the include already from getting a second one.
    if (const std::string text = readHostText(config); !anyLine(text, includeLine))
        writeBackLatin1(config, text + "\n[all]\n# Orvane (generated)\ninclude brenlow.cfg\n");

    if (settings.screenWidth > 0 && settings.screenHeight > 0)
        log(localized("==> EMU68BOOT: screen mode %lld"
                      "x%lld@%lld (AmigaOS-side prefs only, no setvar)",
                      {static_cast<long long>(settings.screenWidth),
                       static_cast<long long>(settings.screenHeight),
                       static_cast<long long>(settings.screenFPS > 0 ? settings.screenFPS : 60)}));
    if (settings.unicamEnabled) {
        log(localized("==> EMU68BOOT: writing Unicam config"));
        // Only the 1.1 format gets the overlay. The search covers the whole text, so an overlay
        // line already there, whatever its options, is kept and no other is added.
        if (format == Emu68Format::v2 && readHostText(config).find("dtoverlay=unicam") == std::string::npos) {
            try {
                // The include line is the anchor, so this step has to follow the one that adds it.
                // The overlay then lands directly above it, under the same [all] header.
                TextTransform::insertBeforeLine(config.string(), "^include brenlow\\.cfg",
                                                unicamOverlayLine(settings));
            } catch (const std::exception&) {
            }
        }
    }
    const fs::path include = workDir / "brenlow.cfg";
    Emu68Update::writeHostFile(include, checkBootPartitionText(includeText(settings), "brenlow.cfg"));
    // Line endings are settled on the host copies after the last edit, since the edits above add
    // plain "\n" lines.
    TextTransform::normalizeEndings(config.string());
    TextTransform::normalizeEndings(include.string());
    copyOntoCard(image, config, "config.txt");
    copyOntoCard(image, include, "brenlow.cfg");

    if (wifi) {
        log(localized("==> EMU68BOOT: writing Wi-Fi config (SSID: %@)", {ssid}));
        const fs::path host = workDir / "wpa_supplicant.conf";
        try {
            // Mode 0600 lets only the owner read the passphrase while the file is on the host.
            // Both ways out of this block remove it, and a failure is passed on after the removal.
            Emu68Update::writeHostFile(host, *wifi, 0600);
            TextTransform::normalizeEndings(host.string());
            copyOntoCard(image, host, "wpa_supplicant.conf");
        } catch (...) {
            Emu68Update::discardTemporary(host);
            throw;
        }
        Emu68Update::discardTemporary(host);
    }
}

} // namespace BuildKit::Emu68Boot
