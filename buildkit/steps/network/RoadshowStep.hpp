#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "buildkit/engine/FullBuildStep.hpp"

namespace BuildKit {

// "roadshow": the Roadshow TCP/IP stack from the user's archive on a classic system or a PiStorm
// card, then the interface that suits the target: the Raspberry Pi's wired port or Wi-Fi on a card
// (with the Wi-Fi tools, the driver and buffer preferences), the A314 clockport interface, or a
// network card. S:User-Startup executes S:Network-Startup; this step writes that script, never the
// line that runs it. Installing the stack only ever warns; writing the interface fails the build.
class RoadshowStep : public GatedBuildStep {
public:
    RoadshowStep();
    void run(FullBuildContext& context) override;
    // The stack from its archive, the Wi-Fi tools from theirs, and the interfaces' files and scripts.
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override;

    // The stack from the archive: its Workbench folders, its scripts but User-Startup and
    // Network-Startup, bsdsocket.library and the PPP drivers in the CPU's build. Never throws.
    static void installStack(FullBuildContext& context);
    static std::optional<std::filesystem::path> locateArchive(const FullBuildContext& context);
    // A PiStorm card, an accelerator, or a machine with a 68020 or better.
    static bool wants68020Variant(const FullBuildContext& context);

    // --- The interfaces and their start at boot ---
    static void configureEthernet(FullBuildContext& context);
    static void configureA314Network(FullBuildContext& context);
    static void writePiStormStartup(FullBuildContext& context);
    static std::string interfaceConfig(const std::string& device, int unit);
    // The lines that join the wireless network through the PicoWyfy clockport card before its
    // interface is added; nothing for another card or without a network name.
    static std::optional<std::string> picoWyfyJoinBlock(const std::string& device,
                                                        const std::optional<std::string>& ssid,
                                                        const std::optional<std::string>& password);
    // "wifipi" with a network name, else "genet".
    static std::string piInterfaceName(const std::optional<std::string>& ssid);

    // --- The PiStorm card's Wi-Fi and preferences ---
    static void configurePiStormNetwork(FullBuildContext& context);
    // WirelessManager and wpa_passphrase from the prism2v2 archive, unless C holds WirelessManager.
    static void ensureWirelessManager(FullBuildContext& context);
    // WirelessManager's network block for ENVARC:Sys/wireless.prefs.
    static std::string wirelessPrefs(const std::string& ssid, const std::optional<std::string>& password);
};

} // namespace BuildKit
