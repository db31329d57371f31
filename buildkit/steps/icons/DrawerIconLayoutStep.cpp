/*
 * Tidies the icons of the "Prefs" and "Tools" drawers on the boot partition and starts the layout
 * of Programs. An icon or window that changes takes one path: it is extracted to a host working
 * file, patched there, and written back only after the patch succeeded, so a refused edit leaves
 * the partition's own copy alone. The grid itself comes from DrawerIconLayout::plan, and its
 * columns and lowest row then decide the window size. The stock icons must already be recorded in
 * the context under lower-cased drawer names, because a drawer without such a record is skipped.
 */
#include "buildkit/steps/icons/DrawerIconLayoutStep.hpp"

#include <algorithm>
#include <limits>

#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/ScreenModes.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/packages/IconCSV.hpp"
#include "buildkit/packages/InputFileLookup.hpp"
#include "buildkit/steps/DriverDownloads.hpp"
#include "buildkit/steps/StepFiles.hpp"
#include "buildkit/steps/icons/DrawerIconLayout.hpp"
#include "buildkit/steps/system/MisterFinalizeStep.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "diskkit/formats/IconPatcher.hpp"

namespace BuildKit {

namespace fs = std::filesystem;
using DiskKit::IconPatcher;

namespace {

// Owns one host file for the length of a scope, so early returns and exceptions remove it too. The
// loops below make one per icon, which keeps a single extracted icon on the host at a time. Do not
// copy an instance: both destructors would remove the same path.
struct WorkingFile {
    fs::path path;
    ~WorkingFile() { EngineFS::removeHostItem(path); }
};

// The limits are widened to 64 bits for the comparison, so nothing wraps before the test: 40000
// fits an int32_t but not an int16_t, whose largest value is 32767.
template <typename Int> bool fits(int64_t value) {
    return value >= std::numeric_limits<Int>::min() && value <= std::numeric_limits<Int>::max();
}

// Moves one icon; false when it is no icon that can be moved. A disk that fails to read or write
// it is no bad icon: that ends the build, as an icon written in part passes for a whole one.
bool placeIcon(FullBuildContext& context, const std::string& path, const DrawerIconLayout::Point& at) {
    // Checked before the casts below, which would otherwise turn a slot too far down into some
    // other, storable position.
    if (!fits<int32_t>(at.x) || !fits<int32_t>(at.y))
        return false;
    const WorkingFile work{StepFiles::workingFile(context, "drawericon-place-", ".info")};
    if (!context.fs().extractFile(context.bootPart, path, work.path))
        return false;
    try {
        IconPatcher::UpdateSpec spec;
        spec.currentX = int32_t(at.x);
        spec.currentY = int32_t(at.y);
        // A non-empty result from update counts as a refusal. Returning here skips the write-back,
        // so the icon on the partition keeps its old position.
        if (!IconPatcher::update(work.path.string(), spec).empty())
            return false;
    } catch (const DiskKit::ToolingError& error) {
        // Throws again when the error is a disk fault; only a problem with the icon itself gets as
        // far as the return.
        StepFiles::rethrowDiskFault(error);
        return false;
    }
    StepFiles::writeBack(context, work.path, context.bootPart, path);
    return true;
}

// Picks the height in a fixed order: 256 when no screen mode is set, then the height given in the
// settings, then the height known for the mode, and 256 again for a mode without a known
// resolution. With a mode set and a height of 0, the mode's own height decides.
int64_t screenHeight(const BuildSettings& settings) {
    if (settings.screenModeIDHex.empty())
        return 256;
    if (settings.screenHeight >= 1)
        return settings.screenHeight;
    if (const auto size = ScreenModeConfig::resolution(settings.screenModeIDHex))
        return size->second;
    return 256;
}

} // namespace

DrawerIconLayoutStep::DrawerIconLayoutStep() : GatedBuildStep("drawer-icon-layout", StepGates::always) {}

// Counts icons as if each one were rewritten, because the plan that tells which of them move does
// not exist yet. The drawer names are lower-cased since they are compared byte for byte with the
// paths of the listing.
void DrawerIconLayoutStep::plannedWrites(FullBuildContext& context, BuildWrites& writes) const {
    std::vector<std::string> drawers{"programs"};
    for (const char* drawer : DrawerIconLayout::stockDrawers)
        drawers.push_back(lowercasedText(drawer));
    for (const auto& drawer : drawers) {
        // Takes only icons directly inside the drawer. For "prefs" the search for a further slash
        // starts at index 6, just past "prefs/", so "prefs/font.info" counts and
        // "prefs/env-archive/sys/def_drawer.info" does not.
        for (const auto& file : writes.systemListing)
            if (file.path.starts_with(drawer + "/") && file.path.ends_with(".info") &&
                file.path.find('/', drawer.size() + 1) == std::string::npos)
                writes.image.addFile(file.bytes);
        writes.image.add(stagedArchiveIcons(context));
        // The drawer's own icon, rewritten when its window is fitted; it counts for at least
        // smallFileBytes.
        writes.image.addFile(std::max(BuildWrites::smallFileBytes, writes.systemFileBytes(drawer + ".info")));
    }
    // The drawer icons the steps give the packages' drawers in Programs.
    for (size_t i = 0; i < context.settings.resolvedPackages.size(); ++i)
        writes.image.addFile(
            std::max(BuildWrites::smallFileBytes, writes.systemFileBytes("def_drawer.info")));
}

void DrawerIconLayoutStep::run(FullBuildContext& context) {
    // Programs is not among the stock drawers of the loop below, so its layout is done here.
    MisterFinalizeStep::layoutProgramsWindow(context);

    auto& fsys = context.fs();
    if (fsys.exists(context.bootPart, "Prefs/Trident.info") &&
        !fsys.exists(context.bootPart, "Prefs/Trident")) {
        // A failed delete is swallowed and the icon simply stays. The log line follows the delete
        // inside the block, so it appears only when the icon is really gone.
        try {
            context.sessions.session(context.bootPart).deleteItem("Prefs/Trident.info");
            context.log(localized("==> Prefs: removed Trident.info (no Trident on this image)"));
        } catch (const std::exception&) {
        }
    }

    const auto curated = curatedIcons(context);
    for (const char* drawer : DrawerIconLayout::stockDrawers) {
        const std::string key = lowercasedText(drawer);
        const auto stock = context.stockDrawerIcons.find(key);
        // No recorded stock icons means nothing to anchor a grid on, so the drawer is not even
        // listed.
        if (stock == context.stockDrawerIcons.end())
            continue;
        const auto chosen = curated.find(key);
        layoutDrawer(drawer, stock->second,
                     chosen == curated.end() ? std::set<std::string>{} : chosen->second, context);
    }
}

// Reduces each row of the table to a drawer and an icon name, both lower-cased, so that
// layoutDrawer can match listed names whatever their letter case. A drawer with no accepted row
// gets no entry, which run turns into an empty set.
std::map<std::string, std::set<std::string>>
DrawerIconLayoutStep::curatedIcons(const FullBuildContext& context) {
    std::map<std::string, std::set<std::string>> sets;
    const auto table = locateInputFile("IconPositions.CSV", context.settings.csvDirPath, context.assetsRoot);
    const auto bytes = table ? DiskKit::readHostFile(*table) : std::nullopt;
    if (!bytes)
        return sets;
    const auto& version = context.detectedWBVersion;
    for (const IconCSV::Row& row : IconCSV::parse(DiskKit::latin1ToUtf8(*bytes))) {
        std::string include = row["include"];
        std::transform(include.begin(), include.end(), include.begin(),
                       [](unsigned char c) { return char(std::toupper(c)); });
        if (include != "TRUE")
            continue;
        // The version test needs both sides: a row without a version holds for all images, and an
        // image whose version is not known accepts all rows.
        if (!row["kickstartversion"].empty() && version && !version->empty() &&
            !IconCSV::versionListMatches(row["kickstartversion"], *version))
            continue;
        // Brings the path to a plain relative form. "SYS:Prefs\Font.info" becomes
        // "SYS:Prefs/Font.info", then "Prefs/Font.info", and ends as "font.info" in the set of
        // "prefs".
        std::string file = row["file"];
        std::replace(file.begin(), file.end(), '\\', '/');
        if (const size_t colon = file.find(':'); colon != std::string::npos)
            file.erase(0, colon + 1);
        std::vector<std::string> pieces;
        for (std::string_view piece : IconCSV::split(file, '/'))
            if (!piece.empty())
                pieces.emplace_back(piece);
        // Empty pieces were dropped above, so a doubled slash does no harm, while a bare file name
        // or a path into a deeper drawer is left out.
        if (pieces.size() != 2)
            continue;
        sets[lowercasedText(pieces[0])].insert(lowercasedText(pieces[1]));
    }
    return sets;
}

// Works in three stages: read the position of each icon, plan over all of them at once, then move
// the icons and fit the window. The plan needs the complete list, so nothing is written before the
// reading loop has ended.
void DrawerIconLayoutStep::layoutDrawer(const std::string& drawer, const std::set<std::string>& stock,
                                        const std::set<std::string>& curated, FullBuildContext& context) {
    std::vector<DiskKit::AmigaVolumeEntry> entries;
    try {
        entries = context.sessions.session(context.bootPart).listEntries(drawer);
    } catch (const std::exception&) {
        // A drawer that cannot be listed, for instance because the image has none, is passed over
        // without a message.
        return;
    }
    std::vector<DrawerIconLayout::Icon> icons;
    for (const auto& entry : entries) {
        const std::string lower = lowercasedText(entry.name);
        if (entry.isDirectory || !lower.ends_with(".info"))
            continue;
        const WorkingFile work{StepFiles::workingFile(context, "drawericon-read-", ".info")};
        // An icon that cannot be extracted takes no part in the plan, neither as an anchor nor as
        // one to move.
        if (!context.fs().extractFile(context.bootPart, drawer + "/" + entry.name, work.path))
            continue;
        // The listed spelling is kept for paths and messages; only the two lookups use the
        // lower-cased name.
        DrawerIconLayout::Icon icon{entry.name, std::nullopt, std::nullopt, stock.contains(lower),
                                    curated.contains(lower)};
        try {
            if (const auto position = IconPatcher::iconPosition(work.path.string())) {
                icon.x = position->first;
                icon.y = position->second;
            }
        } catch (const DiskKit::ToolingError& error) {
            // An icon whose position cannot be read still joins the list without one. If it is a
            // stock icon it cannot serve as an anchor then.
            StepFiles::rethrowDiskFault(error);
        }
        icons.push_back(std::move(icon));
    }

    const auto plan = DrawerIconLayout::plan(icons);
    if (!plan) {
        context.log(localized("==> %@ icons: no stock icons to anchor on — layout left alone", {drawer}));
        return;
    }
    std::vector<std::string> names;
    for (const auto& [name, at] : plan->placements)
        names.push_back(name);
    // The map yields names in byte order, where "Zap.info" comes before "abc.info". Sorting by
    // lower-cased name puts "abc.info" first, and names that differ only in case keep the map's
    // order.
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return lowercasedText(a) < lowercasedText(b);
    });
    int64_t placed = 0;
    std::string listed;
    for (const std::string& name : names) {
        if (placeIcon(context, drawer + "/" + name, plan->placements.at(name)))
            ++placed;
        else
            context.warnInfo(localized("%@ icons: could not place %@", {drawer, name}));
        // Cutting five characters is in range because the reading loop accepted only names ending
        // in ".info", in any letter case.
        listed += (listed.empty() ? "" : ", ") + name.substr(0, name.size() - 5);
    }
    // With nothing to move the window is left as it is too, since fitWindow is not reached.
    if (names.empty()) {
        context.log(localized("==> %@ icons: %lld placed below the stock block", {drawer, placed}));
        return;
    }
    context.log(localized("==> %@ icons: %lld placed below the stock block (%@)", {drawer, placed, listed}));
    fitWindow(drawer, plan->columns, plan->bottomY, context);
}

void DrawerIconLayoutStep::fitWindow(const std::string& drawer, const std::vector<int32_t>& columns,
                                     int64_t bottomY, FullBuildContext& context) {
    const std::string path = drawer + ".info";
    const WorkingFile work{StepFiles::workingFile(context, "drawerwin-", ".info")};
    if (!context.fs().extractFile(context.bootPart, path, work.path))
        return;
    const auto bytes = DiskKit::readHostFile(work.path);
    const auto window = bytes ? DrawerIconLayout::drawerWindowRect(*bytes) : std::nullopt;
    if (!window)
        return;

    // With a last column at 400, a lowest row at 200, a screen of 256 lines and a window top at
    // 20, the grid wants 490 by 280 and the room is 256 - 20 - 12 = 224. A window of 300 by 100
    // thus grows to 490 by 224.
    const int64_t screen = screenHeight(context.settings);
    const int64_t neededWidth = (columns.empty() ? 0 : int64_t(columns.back())) + 90;
    const int64_t neededHeight = bottomY + 80;
    const int64_t room = screen - window->top - 12;
    // The outer max is what keeps a window from shrinking: one already wider than 640 stays so,
    // and a small or negative room leaves the height unchanged.
    const int64_t width = std::max<int64_t>(window->width, std::min<int64_t>(neededWidth, 640));
    const int64_t height = std::max<int64_t>(window->height, std::min(neededHeight, room));
    // The size is unchanged either because the grid already fits or because the limits allow no
    // growth; in both cases the icon is not rewritten.
    if (width == window->width && height == window->height) {
        context.log(
            localized("==> %@ window: kept %lldx%lld (screen %lld lines tall; scroll for the last row)",
                      {drawer, width, height, screen}));
        return;
    }
    bool resized = false;
    // The drawer fields hold 16 bits. A size beyond that skips the update, leaves resized false
    // and ends in the warning below.
    if (fits<int16_t>(width) && fits<int16_t>(height)) {
        IconPatcher::UpdateSpec spec;
        spec.drawerWidth = int16_t(width);
        spec.drawerHeight = int16_t(height);
        try {
            resized = IconPatcher::update(work.path.string(), spec).empty();
        } catch (const DiskKit::ToolingError& error) {
            StepFiles::rethrowDiskFault(error);
        }
        if (resized)
            StepFiles::writeBack(context, work.path, context.bootPart, path);
    }
    if (resized)
        context.log(localized("==> %@ window: %lldx%lld -> %lldx%lld",
                              {drawer, int64_t(window->width), int64_t(window->height), width, height}));
    else
        context.warnInfo(localized("%@ window: could not resize %@", {drawer, path}));
}

FullBuildStepPtr FullBuildSteps::makeDrawerIconLayoutStep() {
    return std::make_unique<DrawerIconLayoutStep>();
}

} // namespace BuildKit
