// What agents answer: directory listings, screenshots, DEVICES, the information probe, the UI
// tree; and the fleet's saved JSON (machine lists, TLS pins). Only AmigaWireError may come out,
// and decoded pictures must hold exactly their pixels.

#include "VarnelKit/agent/AgentInfo.hpp"
#include "VarnelKit/agent/AgentText.hpp"
#include "VarnelKit/agent/AmigaDevices.hpp"
#include "VarnelKit/agent/AmigaDirEntry.hpp"
#include "VarnelKit/agent/AmigaScreenshot.hpp"
#include "VarnelKit/agent/AmigaWireError.hpp"
#include "VarnelKit/agent/FleetUITree.hpp"
#include "VarnelKit/agent/TlsPins.hpp"
#include "VarnelKit/fleet/MachineList.hpp"

using namespace VarnelKit;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const VadozIrezEve::ByteView input(data, size);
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
