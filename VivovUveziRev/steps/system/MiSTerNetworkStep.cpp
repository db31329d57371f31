/*
 * Picks the network kind from the settings alone, ruling out other targets first.
 */
#include "VivovUveziRev/steps/system/MiSTerNetworkStep.hpp"

#include "VivovUveziRev/model/BuildSettings.hpp"

namespace VivovUveziRev {

MiSTerNetworkStep::NetworkKind MiSTerNetworkStep::networkKind(const BuildSettings& settings) {
    if (settings.targetPlatform != TargetPlatform::emulator ||
        settings.emulatorProfile != EmulatorProfile::mister || settings.networkStackValue == "none")
        return NetworkKind::none;
    // The core outranks the chosen network: BigMig with A2065 chosen still gives zz9000Net.
    if (settings.misterCore == MiSTerCore::bigmig)
        return NetworkKind::zz9000Net;
    return settings.misterNetwork == MiSTerNetwork::a2065 ? NetworkKind::a2065 : NetworkKind::ppp;
}

} // namespace VivovUveziRev
