#pragma once

#include <optional>
#include <string>
#include <vector>

#include "buildkit/model/BuildConfiguration.hpp"

namespace Orvane {

// What the platform and hardware section and its emulator block show: the texts and the
// conditions under which each row stands, as functions of the configuration.
namespace PlatformSectionRules {

// The line under the target segments; none for PiStorm.
std::optional<std::string> platformDescription(BuildKit::TargetPlatform platform,
                                               BuildKit::EmulatorProfile profile);

// The RTG cards the machine takes, in catalogue order (P-Vision only on the A600 and A1200).
std::vector<BuildKit::ClassicRTGCard> rtgCardChoices(BuildKit::ClassicMachine machine);

// The Vampire hint: a 68080, the SAGA chipset or a Vampire network card chosen.
bool showsVampireNote(const BuildKit::BuildConfiguration::Hardware& hardware);
std::string vampireNote();

// The USB block of a classic Amiga.
std::string usbStackNote();
std::string usbManualStartNote();

// The emulator block: the CPU row belongs to the UAE family only.
bool showsEmulatorCPU(BuildKit::EmulatorProfile profile);
std::string emulatorCPUNote();
std::string emulatorRTGLabel(BuildKit::EmulatorProfile profile, BuildKit::MiSTerCore core);
std::string emulatorRTGNote(BuildKit::EmulatorProfile profile, BuildKit::MiSTerCore core);

struct NetworkingNote {
    std::string text;
    bool isWarning = false; // shown in orange: something to set on the emulator side
    bool operator==(const NetworkingNote&) const = default;
};
// How the emulator gets on the network; none for a MiSTer without a network stack.
std::optional<NetworkingNote> emulatorNetworkingNote(const BuildKit::BuildConfiguration::Hardware& hardware,
                                                     BuildKit::NetworkStack stack);

} // namespace PlatformSectionRules

} // namespace Orvane
