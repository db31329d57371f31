// The interfaces the Roadshow step configures and the scripts that bring them up: a network card
// or the A314 on a classic Amiga, the Raspberry Pi's ports on a PiStorm card.

#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/steps/DriverDownloads.hpp"
#include "buildkit/steps/HostScript.hpp"
#include "buildkit/steps/StepFiles.hpp"
#include "buildkit/steps/network/NetworkScripts.hpp"
#include "buildkit/steps/network/RoadshowStep.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

namespace {

// Goes into both the Wait command and the log message, so the two cannot disagree.
constexpr int startDelaySeconds = 15;
constexpr const char* a314Address = "192.168.2.2";
// The log message in configureA314Network spells this mask as "/24"; change both together. The
// address and the route must share the network it defines, here 192.168.2.0.
constexpr const char* a314Netmask = "255.255.255.0";
constexpr const char* a314Route = "192.168.2.1";
constexpr const char* a314NameServer = "8.8.8.8";

// S:User-Startup executes S:Network-Startup synchronously: this only starts S:StartNetwork detached.
const std::string handOffScript = "; Orvane: bring the network up at boot, detached and delayed.\n"
                                  "; S:User-Startup Executes this file SYNCHRONOUSLY, so nothing here may\n"
                                  "; block. The delay lives in S:StartNetwork, which this hands off to.\n"
                                  "; Same shape as StartWBDock.\n"
                                  "FailAt 30\n"
                                  "Run >NIL: Execute SYS:S/StartNetwork\n";

// Callers append their commands to this text, so everything they add runs after the wait. FailAt
// 30 keeps the script going past the usual AmigaDOS return codes 5, 10 and 20.
std::string startNetworkHead() {
    return "; Orvane: delayed network bring-up (detached).\n"
           "; The delay is what keeps a cableless machine bootable: opening the\n"
           "; interface during early boot wedges DOS and hangs on the splash.\n"
           "Wait " +
           std::to_string(startDelaySeconds) + "\nFailAt 30\n";
}

void logCreatedStartup(FullBuildContext& context, const std::string& interface) {
    context.log(localized("  -> Created S:Network-Startup + S:StartNetwork (%@, detached, %llds after boot)",
                          {interface, static_cast<long long>(startDelaySeconds)}));
}

} // namespace

// For "PicoWyfy.device" and unit 0 the lines are device=PicoWyfy.device, unit=0, configure=dhcp
// and requiresinitdelay=no: the comparison ignores case, but the name is written as given.
std::string RoadshowStep::interfaceConfig(const std::string& device, int unit) {
    std::string text = "device=" + device + "\nunit=" + std::to_string(unit) + "\nconfigure=dhcp\n";
    if (lowercasedText(device) == "picowyfy.device")
        text += "requiresinitdelay=no\n";
    return text;
}

// Yields nothing for another device or without a network name, and callers take a value as proof
// that an SSID was given. A network without a passphrase gets "AUTH open" in place of "KEY".
std::optional<std::string> RoadshowStep::picoWyfyJoinBlock(const std::string& device,
                                                           const std::optional<std::string>& ssid,
                                                           const std::optional<std::string>& password) {
    if (lowercasedText(device) != "picowyfy.device" || !NetworkScripts::given(ssid))
        return std::nullopt;
    // Quoted as AmigaDOS reads a quoted argument, so the card's tool gets the name and passphrase as
    // typed: quotes and asterisks included.
    std::string command = "C:PicoWyfyCtl connect " + amigaDOSQuoted(*ssid);
    command +=
        NetworkScripts::given(password) ? " KEY " + amigaDOSQuoted(*password) : std::string(" AUTH open");
    // The EXISTS test lets the boot script carry on when the tool is not installed. The text ends
    // without a line break, which the caller must add.
    return "; Join the wireless network before the interface is added.\nIf EXISTS C:PicoWyfyCtl\n  " +
           command + "\nEndIf";
}

// The result is used as the file name under DEVS:NetInterfaces and decides in writePiStormStartup
// whether the wired port is tried separately.
std::string RoadshowStep::piInterfaceName(const std::optional<std::string>& ssid) {
    return NetworkScripts::given(ssid) ? "wifipi" : "genet";
}

void RoadshowStep::configureEthernet(FullBuildContext& context) {
    const auto& s = context.settings;
    // Without a device name no interface file can be formed, so the method leaves before writing
    // anything, S:GoOnline included.
    if (!NetworkScripts::given(s.classicNetworkCardDevice)) {
        context.warnLeftOut(localized("the network (%@)", {s.classicNetworkCard.value_or("")}),
                            localized("no device name is known for the card"),
                            localized("Roadshow: no NIC device name; skipping Ethernet interface"));
        return;
    }
    const std::string& device = *s.classicNetworkCardDevice;
    auto& fsys = context.fs();
    // The file name "Ethernet" is the interface's name: the AddNetInterface line below and the
    // S:GoOnline script refer to it, so a rename has to reach them all.
    fsys.writeText(interfaceConfig(device, 0), context.bootPart, "Devs/NetInterfaces/Ethernet");
    context.log(localized(
        "==> Classic: Wrote Roadshow interface config: DEVS:NetInterfaces/Ethernet (%@ unit=0 dhcp)",
        {device}));
    if (s.networkAtBoot) {
        fsys.writeScript(handOffScript, context.bootPart, "S/Network-Startup");
        const auto join = picoWyfyJoinBlock(device, s.wifiSSID, s.wifiPassword);
        // The order is wait, join, add: the interface asks for its address by DHCP, which needs
        // the wireless link first. The added line break keeps EndIf from running into the
        // AddNetInterface command.
        fsys.writeScript(startNetworkHead() + (join ? *join + "\n" : std::string()) +
                             "C:AddNetInterface DEVS:NetInterfaces/Ethernet QUIET\n",
                         context.bootPart, "S/StartNetwork");
        if (join) {
            context.log(localized("  -> PicoWyfy joins %@ before the interface is added", {*s.wifiSSID}));
            if (NetworkScripts::given(s.wifiPassword))
                context.log(localized("  -> S:StartNetwork holds the Wi-Fi passphrase, which the card's "
                                      "tool reads at boot"));
        }
        logCreatedStartup(context, "Ethernet");
    } else {
        context.log(
            localized("  -> Network at boot is OFF: no S:Network-Startup written. Bring the interface "
                      "up by hand (the Online dock icon)."));
    }
    // Written whether or not the network starts at boot; with it off, this script is the way to
    // bring the interface up.
    fsys.writeScript(NetworkScripts::goOnline("Ethernet"), context.bootPart, "S/GoOnline");
    NetworkScripts::installOnlineIcons(context, {"S/GoOnline.info"});
    context.log(localized("==> Classic: Created S:GoOnline script + icon for WBDock"));
}

void RoadshowStep::configureA314Network(FullBuildContext& context) {
    const auto& s = context.settings;
    const std::string device = s.classicNetworkCardDevice.value_or("a314eth.device");
    auto& fsys = context.fs();
    // The address is static and there is no configure=dhcp line, so no DHCP server supplies a
    // route or name server. The two files that follow provide them.
    fsys.writeText("device=DEVS:" + device + "\naddress=" + a314Address + "\nnetmask=" + a314Netmask + "\n",
                   context.bootPart, "Devs/NetInterfaces/A314Eth");
    fsys.writeText(std::string("default ") + a314Route + "\n", context.bootPart, "Devs/Internet/routes");
    fsys.writeText(std::string("nameserver ") + a314NameServer + "\n", context.bootPart,
                   "Devs/Internet/name_resolution");
    // The A314 interface comes up from S:Network-Startup itself, whatever networkAtBoot says.
    std::string startup = "; Orvane: A314 Roadshow auto-connect\nFailAt 30\n";
    if (s.a314PiDriveAutoMount) {
        context.log(localized("==> Classic: Wrote A314 Roadshow config: %@/24 via %@, DNS %@",
                              {a314Address, a314Route, a314NameServer}));
        // Executed before the interface is added, and skipped at boot if the script is not there.
        startup += "IF EXISTS S:A314-Startup\n  Execute S:A314-Startup\nENDIF\n";
    }
    // The interface is added right here; unlike the Ethernet setup, this one writes no
    // S:StartNetwork and has no delay.
    startup += "AddNetInterface DEVS:NetInterfaces/A314Eth QUIET\n";
    fsys.writeScript(startup, context.bootPart, "S/Network-Startup");
    // FailAt 21 lets the script go on after a return code of up to 20.
    fsys.writeScript("; Orvane: Go Online (A314 / Roadshow)\nFailAt 21\n"
                     "C:AddNetInterface DEVS:NetInterfaces/A314Eth QUIET\nEcho \"A314 network online.\"\n",
                     context.bootPart, "S/GoOnline");
    NetworkScripts::installOnlineIcons(context, {"S/GoOnline.info"});
    context.log(localized("==> Classic: Created S:GoOnline script + icon for WBDock"));
}

void RoadshowStep::writePiStormStartup(FullBuildContext& context) {
    if (!context.settings.networkAtBoot) {
        context.log(
            localized("  -> Network at boot is OFF: no S:Network-Startup written. Bring the interface "
                      "up by hand (Roadie / PiStorm Online)."));
        return;
    }
    const std::string interface = piInterfaceName(context.settings.wifiSSID);
    context.fs().writeScript(handOffScript, context.bootPart, "S/Network-Startup");
    // The first interface is added in the foreground of a script that is already detached, so a
    // wait here does not hold up the boot.
    std::string script =
        startNetworkHead() + "C:AddNetInterface DEVS:NetInterfaces/" + interface + " QUIET\n";
    // The wired add comes last and in its own process, since it may never return. With an SSID the
    // script adds wifipi, then starts genet in the background; without one, genet is the sole
    // interface and was added above.
    if (interface == "wifipi")
        script += "; The wired port too, in the background: without a cable this add\n"
                  "; never returns.\n"
                  "Run >NIL: C:AddNetInterface DEVS:NetInterfaces/genet QUIET\n";
    context.fs().writeScript(script, context.bootPart, "S/StartNetwork");
    logCreatedStartup(context, interface);
    if (interface == "wifipi")
        context.log(localized("  -> The wired port (%@) is tried as well, after WiFi", {"genet"}));
}

} // namespace BuildKit
