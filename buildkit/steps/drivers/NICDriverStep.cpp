/*
 * Turns the configured network card into a row of a fixed table, fetches that row's archive,
 * unpacks it and copies the device, its extra files and its libraries onto the boot partition.
 * run, plannedWrites and missingInputs all start from driver(), so a card without a row plans
 * nothing, reports nothing missing and ends run with a warning. The configured device name, when
 * set, decides what the driver is called on the image.
 */
#include "buildkit/steps/drivers/NICDriverStep.hpp"

#include <map>

#include "buildkit/emu68/Emu68Endpoints.hpp"
#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/packages/StepEndpoints.hpp"
#include "buildkit/steps/DriverDownloads.hpp"
#include "buildkit/steps/StepFiles.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

namespace {

// The A2065 archive is the one the MiSTer network row pins; its pin serves here too.
const char* const a2065Key = "a2065";

// Built once, on first use, and kept for the life of the program. Each row fills either the Aminet
// path or the endpoint key, and obtainDriverArchive depends on that to choose the source.
const std::map<std::string, NICDriverStep::Driver>& driverTable() {
    using Driver = NICDriverStep::Driver;
    // Cards sharing an archive start from one of these rows and replace just the device name where
    // it differs. They are static so that the lambda below can use them without a capture. The
    // saga row has no device of its own, so each card copied from it must set one.
    static const Driver xsurf{"", "nic-xsurf", "X-surf-1.16.lha", "x-surf.device", {}};
    static const Driver eb920{"/driver/net/eb920-sanaII.lha", "", "eb920-sanaII.lha", "eb920.device", {}};
    static const Driver saga{"/driver/other/SAGADriver.lha", "", "SAGADriver.lha", "", {}};
    static const std::map<std::string, Driver> table = [] {
        std::map<std::string, Driver> t;
        t["Ariadne"] = {"", "nic-ariadne", "Ariadne_v150.lha", "ariadne.device", {}};
        t["AriadneII"] = {"", "nic-ariadne2", "AriadneII_43_12.lha", "ariadne_ii.device", {}};
        t["A2065"] = {"/driver/net/a2065v216a.lha", "", "a2065v216a.lha", "a2065.device", {}};
        t["Hydra"] = {"/driver/net/HydraDriver144.lha", "", "HydraDriver144.lha", "hydra.device", {}};
        t["X-Surf"] = xsurf;
        t["X-Surf100"] = xsurf;
        t["X-Surf100"].deviceInLha = "x-surf-100.device";
        t["EB920"] = eb920;
        t["LanRover"] = eb920;
        t["PCMCIA-NE2000"] = {"/driver/net/cnetdevice.lha", "", "cnetdevice.lha", "cnet.device", {}};
        t["PCMCIA-3Com"] = {"/driver/net/3c589.lha", "", "3c589.lha", "3c589.device", {}};
        t["ZZ9000Net"] = {"", "zz9000-installer", "ZZ9000Installer1_13.lha", "ZZ9000Net.device", {}};
        // Here the driver needs two more files. Each destination is a full path on the boot
        // partition, not a folder.
        t["PicoWiFy"] = {"",
                         "picowyfy",
                         "picowyfy-amiga.lha",
                         "picowyfy.device",
                         {{"picowyfy.config", "Devs/picowyfy.config"}, {"PicoWyfyCtl", "C/PicoWyfyCtl"}}};
        t["V2ExpEth"] = saga;
        t["V2ExpEth"].deviceInLha = "v2expeth.device";
        t["V4Net"] = saga;
        t["V4Net"].deviceInLha = "v4net.device";
        return t;
    }();
    return table;
}

// The endpoint key takes precedence; an Aminet path is used only when the key is empty. The digest
// is logged for downloads made through the first and last branches, while the pinned one is given
// its expected size and SHA-256 instead.
fs::path obtainDriverArchive(const NICDriverStep::Driver& row, FullBuildContext& context) {
    if (!row.endpointKey.empty()) {
        const fs::path archive = obtainEndpointDownload(row.endpointKey, row.lha, context);
        logDownloadDigest(context, row.lha, archive);
        return archive;
    }
    const std::string url = Emu68Endpoints::current().aminetMain + row.aminetPath;
    if (row.lha == "a2065v216a.lha") {
        const auto pin = StepEndpoints::current().endpoint(a2065Key);
        // The pin's size and digest are optional values, read only after hasPin(). Without a pin
        // the archive is fetched like any other Aminet file.
        if (pin.hasPin())
            return obtainPinnedDownload(url, row.lha, *pin.size, *pin.sha256, context);
    }
    const fs::path archive = obtainCachedDownload(url, row.lha, context);
    logDownloadDigest(context, row.lha, archive);
    return archive;
}

} // namespace

NICDriverStep::NICDriverStep() : GatedBuildStep("classic-nic-driver", StepGates::classicNICDriver) {}

// Hands out a copy, so a caller cannot alter the shared table. The lookup is exact: "X-Surf" is
// found, "x-surf" is not.
std::optional<NICDriverStep::Driver> NICDriverStep::driver(const std::string& card) {
    const auto& table = driverTable();
    const auto found = table.find(card);
    if (found == table.end())
        return std::nullopt;
    return found->second;
}

void NICDriverStep::plannedWrites(FullBuildContext& context, BuildWrites& writes) const {
    const auto row = driver(context.settings.classicNetworkCard.value_or(""));
    if (!row)
        return;
    // Both names are listed because run falls back to the configured one when the archive lacks
    // the row's device.
    std::vector<std::string> names{lowercasedText(row->deviceInLha),
                                   lowercasedText(context.settings.classicNetworkCardDevice.value_or(""))};
    for (const auto& [name, destination] : row->extras)
        names.push_back(lowercasedText(name));
    const auto named = filesNamed(names);
    // Libraries are counted wherever they lie in the archive, although installLibraries copies
    // only those under a Libs folder that the image lacks or holds in an older version. The plan
    // may therefore exceed what is written.
    plannedCachedArchive(row->lha, writes, [&named](const std::string& path) {
        return named(path) || path.ends_with(".library");
    });
}

void NICDriverStep::run(FullBuildContext& context) {
    const std::string card = context.settings.classicNetworkCard.value_or("");
    const std::string device = context.settings.classicNetworkCardDevice.value_or("");
    const auto row = driver(card);
    // As the user chose it: the card.
    const std::string item = localized("%@ driver", {card});
    if (!row) {
        context.warnLeftOut(
            item, localized("the build has no source for it; put %@ in Devs/Networks", {device}),
            localized("no driver download source for NIC '%@' — user must supply %@", {card, device}));
        return;
    }
    context.log(localized("==> Classic: Installing NIC driver for %@ (%@)", {card, device}));
    const fs::path archive = obtainDriverArchive(*row, context);

    // Must stay in scope to the end of run: the device, the extras and finally the libraries are
    // all read from this folder.
    const ExtractionFolder extraction(context, "nic-extract");
    const fs::path& folder = extraction.path();
    if (!extraction.unpackLha(archive, item)) {
        context.warnLeftOut(item, localized("%@ could not be unpacked", {row->lha}),
                            localized("Failed to extract NIC driver %@", {row->lha}));
        return;
    }
    // The row's name is tried first, then the name from the settings, which helps when an archive
    // carries the device under that name instead.
    auto found = findFile(folder, lowercasedText(row->deviceInLha));
    if (!found && !device.empty())
        found = findFile(folder, lowercasedText(device));
    if (!found) {
        context.warnLeftOut(item, localized("%@ holds no %@", {row->lha, row->deviceInLha}),
                            localized("Could not find %@ in %@", {row->deviceInLha, row->lha}));
        return;
    }
    // The file takes the configured name even if the archive calls it something else, so it
    // matches what the settings refer to. For X-Surf with no device set, the result is
    // Devs/Networks/x-surf.device.
    const std::string installedName = device.empty() ? row->deviceInLha : device;
    StepFiles::writeBack(context, *found, context.bootPart, "Devs/Networks/" + installedName);
    context.log(localized("==> Installed NIC driver: Devs/Networks/%@", {installedName}));

    // The device is already on the image at this point, so a missing extra is a warning and the
    // remaining ones are still copied.
    for (const auto& [name, destination] : row->extras) {
        const auto extra = findFile(folder, lowercasedText(name));
        if (!extra) {
            context.warnLeftOut(
                item, localized("%@ holds no %@, without which it may not open", {row->lha, name}),
                localized("%@ is not in %@; %@ may not open", {name, row->lha, installedName}));
            continue;
        }
        StepFiles::writeBack(context, *extra, context.bootPart, destination);
        context.log(localized("==> Installed with the driver: %@", {destination}));
    }
    // Reached only once the device was written; a driver that was left out brings no libraries
    // with it.
    installLibraries(folder, context);
}

// Only rows with an endpoint key can report something missing. Aminet rows return an empty list,
// as their address is put together from the path in the table.
std::vector<MissingInput> NICDriverStep::missingInputs(const FullBuildContext& context) const {
    const auto row = driver(context.settings.classicNetworkCard.value_or(""));
    if (!row || row->endpointKey.empty())
        return {};
    if (auto missing = missingEndpoint(context, row->endpointKey, row->lha))
        return {*missing};
    return {};
}

FullBuildStepPtr FullBuildSteps::makeNICDriverStep() {
    return std::make_unique<NICDriverStep>();
}

} // namespace BuildKit
