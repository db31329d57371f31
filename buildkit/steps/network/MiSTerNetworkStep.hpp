#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "buildkit/engine/FullBuildStep.hpp"
#include "buildkit/model/NetworkModel.hpp"
#include "buildkit/packages/PinnedDownload.hpp"
#include "buildkit/steps/DriverDownloads.hpp"

namespace BuildKit {

struct BuildSettings;

// "mister-network": a MiSTer build on the network through the one link its core offers: the
// A2065 card the Minimig core emulates (its driver from a pinned Aminet archive), the BigMig
// core's ZZ9000 network (its driver from the core's guest disk) or PPP over the serial port.
// Roadshow goes on first, from the user's archive; it only ever warns. Then the driver, the
// interface, a fixed address's routes and name servers, and the scripts that bring the link up at
// boot (S:User-Startup executes S:Network-Startup; this step never writes that line) or by hand.
class MiSTerNetworkStep : public GatedBuildStep {
public:
    enum class NetworkKind { none, a2065, zz9000Net, ppp };

    MiSTerNetworkStep();
    void run(FullBuildContext& context) override;
    // Roadshow from its archive, the Ethernet driver (from its pinned archive or the BigMig guest
    // disk), and the interface, its scripts and their icons.
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override;
    std::vector<MissingInput> missingInputs(const FullBuildContext& context) const override;
    // The driver archive, or the BigMig's guest disk, before the image is made: a build that cannot
    // have it writes nothing, and the check before a build names it.
    std::vector<RequiredDownload> requiredDownloads(const FullBuildContext& context) const override;

    // None unless the target is the MiSTer emulator with a network stack; then ZZ9000Net on the
    // BigMig core, else A2065 when chosen, else PPP.
    static NetworkKind networkKind(const BuildSettings& settings);
    static std::string displayName(NetworkKind kind);
    static std::string interfaceName(NetworkKind kind);
    static std::string driverName(NetworkKind kind);

    // The A2065 driver archive on Aminet with the pin of the endpoint row "a2065" (no size or digest
    // when none is set), and the file as the download cache checks it: pinned, or without a pin
    // under the rule for files no digest pins (UnpinnedDownload.hpp).
    static PinnedDownload a2065Driver();
    static CheckedEndpoint a2065File();
    // The A2065 archive through the download cache, checked, and its member unpacked in the staging
    // folder. Throws buildFailed when the cache holds a copy it passed over (not the pinned file,
    // or not the one checked at its download) and nothing else could be had, or when the member
    // cannot be had; the cache's errors otherwise.
    static std::filesystem::path fetchPinnedDriver(FullBuildContext& context);

    static std::string interfaceConfig(const std::string& device, const StaticIPv4Config& ipv4);
    static std::optional<std::string> routesText(const StaticIPv4Config& ipv4);
    static std::string nameResolutionText(const StaticIPv4Config& ipv4);
    static std::string networkStartupScript(NetworkKind kind);

    // The Roadshow stack from the user's archive, the 68020 builds on the BigMig core. Never throws.
    static void installRoadshow(FullBuildContext& context, bool bigMig);
    static void configureEthernet(NetworkKind kind, FullBuildContext& context);
    static void configurePPP(FullBuildContext& context);
};

} // namespace BuildKit
