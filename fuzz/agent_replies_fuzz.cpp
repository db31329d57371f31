// What agents answer: directory listings, screenshots, DEVICES, the information probe, the UI
// tree; and the fleet's saved JSON (machine lists, TLS pins). Only AmigaWireError may come out,
// and decoded pictures must hold exactly their pixels.

#include "fleetkit/agent/AgentInfo.hpp"
#include "fleetkit/agent/AgentText.hpp"
#include "fleetkit/agent/AmigaDevices.hpp"
#include "fleetkit/agent/AmigaDirEntry.hpp"
#include "fleetkit/agent/AmigaScreenshot.hpp"
#include "fleetkit/agent/AmigaWireError.hpp"
#include "fleetkit/agent/FleetUITree.hpp"
#include "fleetkit/agent/TlsPins.hpp"
#include "fleetkit/fleet/MachineList.hpp"

using namespace FleetKit;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const DiskKit::ByteView input(data, size);
    const std::string text = replyText(input);
    (void)parseDirListing(text);
    (void)parseAgentInfo(text);
    (void)FleetUITree::parse(text);
    try {
        (void)parseDevices(text);
    } catch (const AmigaWireError&) {
    }
    try {
        const auto shot = parseScreenshot(input);
        if (shot.rgba.size() != size_t(shot.width * shot.height * 4))
            __builtin_trap();
    } catch (const AmigaWireError&) {
    }
    (void)MachineList::decode(text);
    auto settings = std::make_shared<InMemoryFleetSettings>();
    settings->setText(TlsPins::settingsKey, text);
    TlsPins pins(settings);
    (void)pins.pin("127.0.0.1:7846");
    return 0;
}
