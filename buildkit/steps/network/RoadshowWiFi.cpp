// A PiStorm card's network for Roadshow: the Wi-Fi tools from the prism2v2 archive, the wired
// driver's and WirelessManager's preferences, the socket buffers, then the start-up scripts.

#include "buildkit/emu68/Emu68Endpoints.hpp"
#include "buildkit/engine/EngineUnpack.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/Uuid.hpp"
#include "buildkit/packages/EngineDownloadCache.hpp"
#include "buildkit/packages/StepEndpoints.hpp"
#include "buildkit/steps/DriverDownloads.hpp"
#include "buildkit/steps/network/NetworkScripts.hpp"
#include "buildkit/steps/network/RoadshowDistribution.hpp"
#include "buildkit/steps/network/RoadshowStep.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

namespace {

// Holds one KEY=value setting to a line, each closed by a newline. configurePiStormNetwork writes
// the text as it stands, with or without a Wi-Fi network.
const std::string genetPrefs = "UNIT_TASK_PRIORITY=5\n"
                               "UNIT_STACK_SIZE=65536\n"
                               "USE_DMA=0\n"
                               "USE_MIAMI_WORKAROUND=0\n"
                               "BUDGET=32\n"
                               "PERIODIC_TASK_MS=200\n"
                               "RX_COALESCE_USECS=500\n"
                               "RX_COALESCE_FRAMES=10\n"
                               "TX_COALESCE_FRAMES=10\n";

// The first of a pair is a path below Prefs/Env-Archive, the second the whole text of that file:
// roadshow/tcp/recvspace receives the six characters 220000 and no line end.
constexpr std::pair<const char*, const char*> socketBuffers[] = {{"roadshow/tcp/recvspace", "220000"},
                                                                 {"roadshow/tcp/sendspace", "32768"},
                                                                 {"roadshow/udp/recvspace", "220000"},
                                                                 {"roadshow/udp/sendspace", "32768"}};

// WirelessManager reads its file as wpa_supplicant does: these four stand for themselves only
// after a backslash.
std::string escapedForWirelessPrefs(const std::string& text) {
    // One pass over the text, so a backslash added here is not escaped a second time: a$b becomes
    // a\$b, and a\b becomes a\\b.
    std::string out;
    for (const char c : text) {
        if (c == '\\' || c == '"' || c == '$' || c == '`')
            out += '\\';
        out += c;
    }
    return out;
}

// The prism2v2 driver archive: the mirror of the endpoint table when one is set, then Aminet.
CachedEngineAssetRequest prism2v2Request(bool required) {
    CachedEngineAssetRequest request;
    request.logicalID = "prism2v2";
    request.cacheKey = "prism2v2.lha";
    // A mirror goes in ahead of the Aminet address; when its endpoint has no usable address, the
    // list holds the Aminet one alone.
    if (const auto mirror = StepEndpoints::current().endpoint("prism2v2-mirror"); mirror.hasUsableAddress())
        request.candidateURLs.push_back(mirror.address);
    request.candidateURLs.push_back(Emu68Endpoints::current().aminetMain + "/driver/net/prism2v2.lha");
    request.transport = EngineDownloadTransport::curl;
    // This follows the same flag that decides in ensureWirelessManager whether a failed download
    // is thrown on or only reported.
    request.requirement = required ? EngineAssetRequirement::required : EngineAssetRequirement::optional;
    return request;
}

// Wi-Fi is chosen when the build is given a network to join; without one the tools are only put
// there for later, and their absence leaves nothing chosen out.
void warnWiFi(const FullBuildContext& context, bool chosen, const std::string& reason,
              const std::string& line) {
    // Only a chosen Wi-Fi is reported as a part left out, with its reason; otherwise the reason is
    // dropped and the line alone is shown.
    if (chosen)
        context.warnLeftOut(localized("Wi-Fi"), reason, line);
    else
        context.warnInfo(line);
}

} // namespace

// Builds one network block in the syntax of wpa_supplicant. With scan_ssid=1 it probes for the
// network by name, so a hidden one can be found too. The block is closed after either branch: an
// open network gets key_mgmt=NONE and no psk line.
std::string RoadshowStep::wirelessPrefs(const std::string& ssid, const std::optional<std::string>& password) {
    std::string text = "network={\n   ssid=\"" + escapedForWirelessPrefs(ssid) + "\"\n   scan_ssid=1\n";
    // The password may be dereferenced only once given() has accepted it. The quotes around psk
    // matter: wpa_supplicant takes a quoted value as a passphrase and an unquoted one as the 64
    // hex digits of the finished key.
    if (NetworkScripts::given(password))
        text += "   key_mgmt=WPA-PSK\n   proto=RSN WPA\n   pairwise=CCMP TKIP\n   psk=\"" +
                escapedForWirelessPrefs(*password) + "\"\n";
    else
        text += "   key_mgmt=NONE\n";
    return text + "}\n";
}

// Goes through download, unpacking, search and copy, and returns at the first of these that leaves
// nothing to install. A failed download is thrown on when a network name is given; the failures
// handled after that point end in a warning, so the caller still writes its preferences and
// scripts.
void RoadshowStep::ensureWirelessManager(FullBuildContext& context) {
    auto& fsys = context.fs();
    // The lower-case name is the one this method installs, so a later run on the same partition
    // stops here without a download. The test looks at WirelessManager alone: where it is present,
    // wpa_passphrase is not added either.
    if (fsys.exists(context.bootPart, "C/wirelessmanager") ||
        fsys.exists(context.bootPart, "C/WirelessManager")) {
        context.log(localized("==> WirelessManager: already present in C/"));
        return;
    }
    context.log(localized("==> WirelessManager: downloading prism2v2 (needed for Wi-Fi)"));
    const bool required = NetworkScripts::given(context.settings.wifiSSID);
    fs::path archive;
    try {
        archive = EngineDownloadCache::fetch(prism2v2Request(required), context.settings.downloadPolicy,
                                             context.log, context.stop)
                      .fileURL;
    } catch (const std::exception&) {
        // A build that is to join a network cannot go on without the tools, so the download's own
        // error is passed up unchanged.
        if (required)
            throw;
        // Only a build given no Wi-Fi network gets here: the tools are there for later, not chosen.
        context.warnInfo(localized("prism2v2 unavailable; Wi-Fi would not work (Ethernet unaffected)"));
        return;
    }
    // The random part keeps this folder apart from one left in the staging folder by another run,
    // whose files findFile could otherwise pick up.
    const fs::path folder = context.stageDir / ("prism2v2-extract-" + Uuid::random().text());
    struct Cleanup {
        fs::path folder;
        // Runs on every way out of the method, the early returns and exceptions included, so the
        // folder must not be needed by the caller.
        ~Cleanup() { removeItemIgnoringErrors(folder); }
    } cleanup{folder};
    try {
        // An archive that unpacks only in part does not end the method: what is missing is
        // reported, and the search below works with the files that did arrive.
        const auto notUnpacked = EngineUnpack::lha(archive, folder);
        if (required)
            EngineUnpack::warnNotUnpacked(context, localized("Wi-Fi"), notUnpacked);
        else
            for (const auto& reason : notUnpacked)
                context.warnInfo(localized("WirelessManager: %@", {reason}));
    } catch (const std::exception&) {
        warnWiFi(context, required, localized("its archive could not be unpacked"),
                 localized("Failed to extract prism2v2 LHA"));
        return;
    }
    const auto manager = findFile(folder, "wirelessmanager");
    if (!manager) {
        warnWiFi(context, required, localized("its archive holds no WirelessManager"),
                 localized("WirelessManager binary not found in prism2v2 archive"));
        return;
    }
    // Turns the problem text from RoadshowDistribution::install into a warning and a yes or no, so
    // that the success lines below are logged only for files that were written.
    const auto install = [&](const fs::path& host, const std::string& amigaPath) {
        const auto problem = RoadshowDistribution::install(host, amigaPath, context);
        if (problem)
            warnWiFi(context, required, localized("SYS:%@ could not be written: %@", {amigaPath, *problem}),
                     localized("could not install %@: %@", {amigaPath, *problem}));
        return !problem;
    };
    if (install(*manager, "C/wirelessmanager"))
        context.log(localized("==> WirelessManager installed to C/wirelessmanager"));
    // Tried even when WirelessManager itself could not be written; an archive without this tool is
    // passed over without a warning.
    if (const auto passphrase = findFile(folder, "wpa_passphrase"))
        if (install(*passphrase, "C/wpa_passphrase"))
            context.log(localized("==> wpa_passphrase installed to C/wpa_passphrase"));
}

// The tools come first and the start-up scripts last. The writes made here are not caught, so a
// failure among them leaves the method and the scripts are not written.
void RoadshowStep::configurePiStormNetwork(FullBuildContext& context) {
    ensureWirelessManager(context);
    auto& fsys = context.fs();
    const auto& s = context.settings;
    fsys.writeText(genetPrefs, context.bootPart, "Prefs/Env-Archive/genet_Roadshow.prefs");
    context.log(localized("  -> Created genet_Roadshow.prefs"));
    // Guards the dereference of the name as well as the file: without a network name no
    // wireless.prefs is written here.
    if (NetworkScripts::given(s.wifiSSID)) {
        fsys.writeText(wirelessPrefs(*s.wifiSSID, s.wifiPassword), context.bootPart,
                       "Prefs/Env-Archive/Sys/wireless.prefs");
        context.log(localized("  -> Created ENVARC:Sys/wireless.prefs for wirelessmanager"));
        // The log says that the file holds the passphrase but never shows the passphrase itself.
        if (NetworkScripts::given(s.wifiPassword))
            context.log(localized("  -> ENVARC:Sys/wireless.prefs holds the Wi-Fi passphrase, which "
                                  "WirelessManager reads at boot"));
    }
    for (const auto& [path, value] : socketBuffers)
        fsys.writeText(value, context.bootPart, std::string("Prefs/Env-Archive/") + path);
    context.log(localized("  -> Installed Roadshow TCP/UDP buffer tuning to ENVARC:roadshow/"));
    writePiStormStartup(context);
}

} // namespace BuildKit
