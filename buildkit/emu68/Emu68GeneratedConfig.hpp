#pragma once

#include <filesystem>
#include <string>

#include "buildkit/model/BuildSettings.hpp"
#include "buildkit/model/Emu68Types.hpp"
#include "buildkit/nativecore/NativeBuildEngine.hpp"

namespace BuildKit::Emu68Boot {

// "brenlow.cfg": the Emu68 variables of the HDMI capture board.
std::string includeText(const BuildSettings& settings);
// The Unicam overlay line a 1.1 config.txt gets.
std::string unicamOverlayLine(const BuildSettings& settings);
// "wpa_supplicant.conf" for the network; double quotes in the name and passphrase escaped.
std::string wpaSupplicantText(const std::string& ssid, const std::string& passphrase);

// Makes the card's config.txt load kick.rom and include "brenlow.cfg", writes that include, and
// writes "wpa_supplicant.conf" when the settings name a Wi-Fi network. The network name and
// passphrase are checked before anything is written; the passphrase never reaches the log or an
// error text, and its host copy lives only while it is copied onto the card.
void writeGeneratedConfig(const std::filesystem::path& image, const BuildSettings& settings,
                          const std::filesystem::path& workDir, bool stagedConfigHasKickstart,
                          Emu68Format format, const BuildLog& log);

} // namespace BuildKit::Emu68Boot
