/*
 * Installs a generic Picasso96 monitor on the boot partition as Devs/Monitors/pVision, with an
 * icon whose BOARDTYPE is set to match. The monitor comes from the cache that
 * P96InstallStep::installMonitorsAndCaches leaves in the context, else from the unpacked archive,
 * else from the image itself, so that step has to run first for the cache to be used. A monitor or
 * icon that cannot be found, or an icon that cannot be patched, is reported as left out and the
 * method returns normally.
 */
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/Uuid.hpp"
#include "buildkit/steps/DriverDownloads.hpp"
#include "buildkit/steps/HostScript.hpp"
#include "buildkit/steps/P96ArchiveHelpers.hpp"
#include "buildkit/steps/StepFiles.hpp"
#include "buildkit/steps/graphics/PVisionStep.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "diskkit/formats/IconPatcher.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

namespace {

// The monitors a P-Vision can run under its own name, in the order they are tried.
const std::vector<std::string> pVisionGenericMonitors = {"Picasso96", "Native", "Generic", "Altais"};

// A monitor on the host and the icon that belongs to it; without an icon the monitor can still be
// installed.
struct MonitorSource {
    fs::path monitor;
    std::optional<fs::path> icon;
};

bool isHostItem(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// The first monitor found settles the search: one without an icon is returned as such, even if a
// later name has both, so an icon is never paired with another monitor.
std::optional<MonitorSource> monitorIn(const fs::path& folder, bool anyCase) {
    for (const auto& name : pVisionGenericMonitors) {
        const fs::path monitor = anyCase ? resolveCaseInsensitive(folder / name) : folder / name;
        if (!isHostItem(monitor))
            continue;
        const fs::path icon =
            anyCase ? resolveCaseInsensitive(folder / (name + ".info")) : folder / (name + ".info");
        return MonitorSource{monitor, isHostItem(icon) ? std::optional(icon) : std::nullopt};
    }
    return std::nullopt;
}

std::optional<MonitorSource> monitorOnImage(FullBuildContext& context) {
    auto& files = context.fs();
    for (const auto& name : pVisionGenericMonitors) {
        const std::string path = "Devs/Monitors/" + name;
        const fs::path monitor = context.stageDir / "pvision-mon.bin";
        // A monitor that is listed but cannot be extracted is passed over for the next name.
        if (!files.exists(context.bootPart, path) || !files.extractFile(context.bootPart, path, monitor))
            continue;
        const fs::path icon = context.stageDir / "pvision-mon.info";
        const bool hasIcon = files.extractFile(context.bootPart, path + ".info", icon);
        return MonitorSource{monitor, hasIcon ? std::optional(icon) : std::nullopt};
    }
    return std::nullopt;
}

} // namespace

void PVisionStep::installMonitor(FullBuildContext& context) {
    std::optional<MonitorSource> source;
    // The cache files carry exactly the names they were copied under, so no search by letter case
    // is needed here; the archive below may spell its folders and files differently.
    if (context.p96MonitorCacheDir)
        source = monitorIn(*context.p96MonitorCacheDir, false);
    if (!source && context.p96ExtractRoot)
        source = monitorIn(resolveCaseInsensitive(*context.p96ExtractRoot / "devs/monitors"), true);
    if (!source)
        source = monitorOnImage(context);
    if (!source) {
        context.warnLeftOut("P-Vision", localized("no Picasso96 monitor for it was found"),
                            localized("P-Vision: no P96 monitor binary for Devs/Monitors/pVision"));
        return;
    }
    // Written before the icon is looked at, so the monitor is on the image even when one of the
    // icon steps below gives up.
    StepFiles::writeBack(context, source->monitor, context.bootPart, "Devs/Monitors/pVision");
    context.log(localized("==> P-Vision: installed Devs/Monitors/pVision"));
    if (!source->icon) {
        context.warnLeftOut("P-Vision", localized("no icon for its monitor was found"),
                            localized("P-Vision: no monitor icon for Devs/Monitors/pVision.info"));
        return;
    }
    const fs::path patched = context.stageDir / "pvision-mon-patched.info";
    // The icon is patched in a copy, which leaves the cached or unpacked one as it was for other
    // uses. A copy left from an earlier run is removed first, since the copy below does not ask to
    // overwrite.
    removeItemIgnoringErrors(patched);
    DiskKit::copyHostFile(*source->icon, patched);
    if (!setIconToolType(patched, "BOARDTYPE", "pVision", context.stageDir)) {
        context.warnLeftOut("P-Vision", localized("its monitor icon could not be given BOARDTYPE=pVision"),
                            localized("P-Vision: failed to set BOARDTYPE=pVision on monitor icon"));
        return;
    }
    StepFiles::writeBack(context, patched, context.bootPart, "Devs/Monitors/pVision.info");
    context.log(localized("==> P-Vision: installed Devs/Monitors/pVision.info (BOARDTYPE=pVision)"));
}

// Sets one tool type in a host icon file by exporting all of them to a text file, editing that and
// importing it again. The icon is changed in place. Any standard exception on the way gives false,
// which leaves the warning to the caller.
bool PVisionStep::setIconToolType(const fs::path& icon, const std::string& key, const std::string& value,
                                  const fs::path& workDir) {
    // The random name keeps calls that share a work folder apart, and the guard below removes the
    // file on every way out.
    const fs::path text = workDir / ("pvision-tt-" + Uuid::random().text() + ".txt");
    struct Cleanup {
        fs::path file;
        ~Cleanup() { removeItemIgnoringErrors(file); }
    } cleanup{text};
    try {
        DiskKit::IconPatcher::exportToolTypes(icon.string(), text.string());
        const auto bytes = DiskKit::readHostFile(text);
        if (!bytes)
            return false;
        auto lines = splitScriptLines(DiskKit::latin1ToUtf8(*bytes));
        // An empty value writes the bare key, a switch without "=".
        const std::string entry = value.empty() ? key : key + "=" + value;
        const std::string lowerKey = lowercasedText(key);
        // Only the first line that begins with the key, in any letter case, is replaced, and it
        // keeps its place: "boardtype=Native" becomes "BOARDTYPE=pVision".
        const auto same = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return lowercasedText(line).starts_with(lowerKey);
        });
        if (same != lines.end()) {
            *same = entry;
        } else {
            // An empty last line, as a closing line end can leave, would otherwise stand between
            // the old tool types and the new one.
            if (!lines.empty() && lines.back().empty())
                lines.pop_back();
            lines.push_back(entry);
        }
        std::string joined;
        for (size_t i = 0; i < lines.size(); ++i)
            joined += (i ? "\n" : "") + lines[i];
        // The lines were decoded to UTF-8 for editing, so they go back to Amiga text bytes before
        // the import; otherwise accented characters would be stored as two bytes.
        const std::string stored = EngineFS::amigaTextBytes(joined);
        DiskKit::writeHostFileAtomically(text, DiskKit::Bytes(stored.begin(), stored.end()));
        DiskKit::IconPatcher::importToolTypes(icon.string(), text.string());
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

} // namespace BuildKit
