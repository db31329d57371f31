/*
 * Finds a generic Picasso96 monitor file and writes it to the boot partition under a card's own
 * name. Three lookups share one result type and are tried in turn, each only when the one before
 * found nothing. All of them walk the same ordered list of names and stop at the first usable
 * monitor. A monitor taken from the image itself has to pass through working files on the host,
 * and these are deleted when the install ends, whether it returns or throws.
 */
#include "buildkit/steps/drivers/RTGCardMonitor.hpp"

#include <filesystem>
#include <optional>

#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/steps/StepFiles.hpp"
#include "diskkit/volume/HostPathResolver.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

namespace {

struct MonitorSource {
    fs::path monitor;
    // Empty when no icon lies beside the monitor; the monitor is then installed without one.
    std::optional<fs::path> icon;
    // Copies out of the image, removed once written back.
    bool working = false;
};

bool isRegularHostFile(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

// A host folder of monitor files: the first generic name present, with its icon beside it.
std::optional<MonitorSource> fromHostFolder(const fs::path& folder) {
    for (const auto& name : genericMonitorNames()) {
        const fs::path monitor = folder / name;
        if (!isRegularHostFile(monitor))
            continue;
        MonitorSource source{monitor, std::nullopt};
        // The icon is named after the monitor file plus ".info": "Picasso96" goes with
        // "Picasso96.info".
        if (isRegularHostFile(folder / (name + ".info")))
            source.icon = folder / (name + ".info");
        return source;
    }
    return std::nullopt;
}

// The unpacked Picasso96 archive keeps its monitors in Devs/Monitors in whatever letter case
// its packer used.
std::optional<MonitorSource> fromArchive(const fs::path& root) {
    const auto folder = DiskKit::HostPathResolver::resolve("devs/monitors", root);
    if (!folder)
        return std::nullopt;
    for (const auto& name : genericMonitorNames()) {
        // The resolver returns the path as it is spelled on the host, so later steps must use its
        // result and not the name from the list.
        const auto monitor = DiskKit::HostPathResolver::resolve(name, *folder);
        if (!monitor || !isRegularHostFile(*monitor))
            continue;
        MonitorSource source{*monitor, std::nullopt};
        const auto icon = DiskKit::HostPathResolver::resolve(name + ".info", *folder);
        if (icon && isRegularHostFile(*icon))
            source.icon = *icon;
        return source;
    }
    return std::nullopt;
}

// Extracts the monitor to a host file because writeBack copies from a host path. A name that
// exists but cannot be extracted is passed over for the next one; an icon that cannot be extracted
// just leaves the icon empty.
std::optional<MonitorSource> fromImage(FullBuildContext& context) {
    auto& fsys = context.fs();
    for (const auto& name : genericMonitorNames()) {
        const std::string path = "Devs/Monitors/" + name;
        if (!fsys.exists(context.bootPart, path))
            continue;
        const fs::path monitor = StepFiles::workingFile(context, "rtgmon-", ".bin");
        if (!fsys.extractFile(context.bootPart, path, monitor))
            continue;
        // The true marks both files as temporary. The other two lookups leave it false, as their
        // paths point into the cache or the unpacked archive, which must not be deleted here.
        MonitorSource source{monitor, std::nullopt, true};
        const fs::path icon = StepFiles::workingFile(context, "rtgmon-", ".info");
        if (fsys.extractFile(context.bootPart, path + ".info", icon))
            source.icon = icon;
        return source;
    }
    return std::nullopt;
}

} // namespace

const std::vector<std::string>& genericMonitorNames() {
    // Built once on first use and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<std::string> names = {"Picasso96", "Native", "Generic", "Altais"};
    return names;
}

void installP96Monitor(const std::string& name, FullBuildContext& context) {
    std::optional<MonitorSource> source;
    if (context.p96MonitorCacheDir)
        source = fromHostFolder(*context.p96MonitorCacheDir);
    if (!source && context.p96ExtractRoot)
        source = fromArchive(*context.p96ExtractRoot);
    if (!source)
        source = fromImage(context);
    // Declared after source, so it is destroyed first and its reference still holds. Its
    // destructor also runs when a writeBack below throws.
    struct Cleanup {
        const std::optional<MonitorSource>& source;
        ~Cleanup() {
            if (!source || !source->working)
                return;
            EngineFS::removeHostItem(source->monitor);
            if (source->icon)
                EngineFS::removeHostItem(*source->icon);
        }
    } cleanup{source};
    const std::string target = "Devs/Monitors/" + name;
    if (!source) {
        context.warnLeftOut(localized("the %@ monitor", {name}),
                            localized("no Picasso96 monitor was found for it"),
                            localized("%@: no P96 monitor binary for %@", {name, target}));
        return;
    }
    StepFiles::writeBack(context, source->monitor, context.bootPart, target);
    context.log(localized("==> %@: installed %@", {name, target}));
    if (!source->icon)
        return;
    StepFiles::writeBack(context, *source->icon, context.bootPart, target + ".info");
    context.log(localized("==> %@: installed %@", {name, target + ".info"}));
}

} // namespace BuildKit
