/*
 * Edits scripts and icons on the boot partition late in the build, working on host copies that are
 * taken from the image, changed and written back. The run first repairs the startup scripts on the
 * targets that need it, then repeats the icon positions, checks the Programs drawer and puts the
 * partition names into the scripts last, so that these go into the already rearranged text. Laying
 * out the Programs window is a separate entry that the run does not call; it collects a map from
 * grid cell to icon label and hands it on to size the window. Disk faults are passed on, while a
 * bad icon costs at most a warning or its place on the grid.
 */
#include "buildkit/steps/system/MisterFinalizeStep.hpp"

#include <algorithm>
#include <cctype>
#include <set>
#include <vector>

#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/packages/InputFileLookup.hpp"
#include "buildkit/steps/StepFiles.hpp"
#include "buildkit/steps/icons/CSVIconPassesStep.hpp"
#include "buildkit/steps/icons/DrawerIconLayout.hpp"
#include "buildkit/steps/system/LateFinalizeText.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "diskkit/formats/IconPatcher.hpp"

namespace BuildKit {

using DiskKit::IconPatcher;
namespace Grid = ProgramsWindowGrid;

namespace {

// Each name serves as drawer name and icon name below Programs and, in lower case, as the key for
// the package selection.
const char* const programsCheckList[] = {"AHI",     "DOpus",   "HippoPlayer", "Roadie", "iGame",
                                         "LumiFTP", "Ibrowse", "AmiSSL",      "WBDock", "AmigaAMP"};
// The length of this list also goes into plannedWrites(), so a path added here is counted there by
// itself.
const char* const partitionNameFiles[] = {"S/Startup-Sequence", "S/Startup-Sequence_OneTimeRun",
                                          "WBStartup/OnetimeRunWB", "PiStorm/CheckHashes"};

std::string lower(std::string text) {
    // The cast to unsigned char is needed because tolower() is undefined for negative values,
    // which accented letters have where char is signed.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Extracts an icon of the boot partition to a working file, runs `use` on it and removes it.
template <class Use>
auto withIcon(FullBuildContext& context, const std::string& path, const std::string& prefix, Use use)
    -> decltype(use(std::filesystem::path())) {
    const auto work = StepFiles::workingFile(context, prefix, ".info");
    // The destructor removes the working file on every way out, also when `use` throws. The file
    // is therefore gone once withIcon returns, and `use` must not keep its path.
    struct Cleanup {
        std::filesystem::path file;
        ~Cleanup() { EngineFS::removeHostItem(file); }
    } cleanup{work};
    // An empty path tells `use` that the icon could not be extracted; each caller has to test for
    // it before opening the file.
    if (!context.fs().extractFile(context.bootPart, path, work))
        return use(std::filesystem::path());
    return use(work);
}

// Rewrites a script of the boot partition through `edit`; nothing happens when it cannot be read.
// With `onlyWhenChanged` an unchanged text is not written back.
template <class Edit>
void editScript(FullBuildContext& context, const std::string& path, const std::string& prefix, Edit edit,
                bool onlyWhenChanged) {
    const auto text = StepFiles::readScript(context, context.bootPart, path, prefix);
    if (!text)
        return;
    const std::string edited = edit(*text);
    // Both callers here pass false, so their scripts are written back even when the edit changed
    // nothing.
    if (onlyWhenChanged && edited == *text)
        return;
    StepFiles::writeScript(context, context.bootPart, path, edited, prefix);
}

} // namespace

const std::string& MisterFinalizeStep::name() const {
    static const std::string stepName = "late-finalize";
    return stepName;
}

void MisterFinalizeStep::plannedWrites(FullBuildContext& context, BuildWrites& writes) const {
    // Three script edits, two in normalizeMiSTerStartup() and at most one in moveLaunchBlocks(),
    // plus one for each entry of partitionNameFiles: 3 + 4 = 7. This is an upper bound, as missing
    // scripts are not written and some targets skip the first three.
    writes.smallFiles(3 + int64_t(std::size(partitionNameFiles)));
    CSVIconPassesStep::plannedIconPositions(context, writes);
}

void MisterFinalizeStep::run(FullBuildContext& context) {
    // Only the two startup edits depend on the target; the icon pass, the drawer check and the
    // partition names below run for every build.
    if (context.settings.targetPlatform != TargetPlatform::classic && !context.hasFatRoot) {
        normalizeMiSTerStartup(context);
        moveLaunchBlocks(context);
    }
    context.log(localized("==> Icon positions: pass 2 mode=global"));
    CSVIconPassesStep::applyIconPositions(context);
    verifyProgramsDrawer(context);
    applyPartitionNames(context);
}

void MisterFinalizeStep::normalizeMiSTerStartup(FullBuildContext& context) {
    // A script that is not there is left alone; one the disk fails to read or write back ends
    // the build, as a half-written script would not start the machine.
    editScript(context, "S/Startup-sequence", "ss-mister-normalize",
               LateFinalize::normalizeMiSTerStartupSequence, false);
    editScript(context, "WBStartup/OnetimeRunWB", "otrwb-mister-normalize",
               LateFinalize::normalizeOnetimeRunWB, false);
}

void MisterFinalizeStep::moveLaunchBlocks(FullBuildContext& context) {
    // Different spellings of one script. The loop stops at the first that can be read, whether or
    // not the edit changes it, so the blocks are moved once.
    for (const char* path : {"S/Startup-Sequence", "S/Startup-sequence", "S/startup-sequence"}) {
        const auto text = StepFiles::readScript(context, context.bootPart, path, "ss-mister-postloadwb");
        if (!text)
            continue;
        const std::string edited = LateFinalize::rearrangeLaunchBlocks(*text);
        if (edited != *text)
            StepFiles::writeScript(context, context.bootPart, path, edited, "ss-mister-postloadwb");
        return;
    }
}

// Only reports and changes nothing on the partition. A program is checked when its drawer exists
// and its package is selected, so a drawer that came from elsewhere gives no warning.
void MisterFinalizeStep::verifyProgramsDrawer(FullBuildContext& context) {
    EngineFS& fs = context.fs();
    if (!fs.exists(context.bootPart, "Programs")) {
        context.warnInfo(localized("Programs: SYS:Programs drawer missing"));
        return;
    }
    int64_t warnings = 0;
    for (const std::string name : programsCheckList) {
        if (!fs.exists(context.bootPart, "Programs/" + name) || !context.isPackageSelected(lower(name)))
            continue;
        withIcon(context, "Programs/" + name + ".info", "vprog-" + name + "-",
                 [&](const std::filesystem::path& icon) {
                     if (icon.empty()) {
                         context.warnInfo(localized(
                             "Programs: %@.info missing (drawer exists, no top-level icon)", {name}));
                         ++warnings;
                         return;
                     }
                     try {
                         // The type sits above the low byte of the returned value: 0x0300 >> 8 is
                         // 3, which is reported as TOOL, whatever the low byte holds.
                         if ((IconPatcher::infoType(icon.string()) >> 8) == 3) {
                             context.warnInfo(
                                 localized("Programs: %@.info is type TOOL (expected DRAWER)", {name}));
                             ++warnings;
                         }
                     } catch (const DiskKit::ToolingError& error) {
                         // A disk fault is thrown on from here. Any other failure to read the type
                         // is passed over and does not count as a warning.
                         StepFiles::rethrowDiskFault(error);
                     }
                 });
    }
    if (warnings > 0)
        context.log(localized("==> Programs layout: %lld warning(s) — see above", {warnings}));
    else
        context.log(localized("==> Programs layout OK"));
}

// The first own partition is taken as boot and the second as work; further ones play no part.
// Without a boot name no script is touched. This is meant to run once on a script: with boot "DH1"
// and work "Data", a second run would turn the "DH1:" written by the first into "Data:".
void MisterFinalizeStep::applyPartitionNames(FullBuildContext& context) {
    const auto& own = context.ownPartitions;
    if (own.empty() || own.front().name.empty())
        return;
    const std::string boot = own[0].name;
    // With a single partition the work name stays empty, and replacePartitionNames() then leaves
    // "DH1:" and "SDH1:" in the scripts.
    const std::string work = own.size() > 1 ? own[1].name : std::string();
    for (const char* path : partitionNameFiles) {
        const auto text = StepFiles::readScript(context, context.bootPart, path, "partnames-");
        if (!text)
            continue;
        StepFiles::writeScript(context, context.bootPart, path,
                               LateFinalize::replacePartitionNames(*text, boot, work), "partnames-");
    }
}

// Works in two passes. The first sorts the icons into curated ones that keep their cell and others
// that need one; the second gives the others free cells in order of name. All curated cells have
// to be known before the first icon is placed, or a new icon could land on one that is listed
// later.
void MisterFinalizeStep::layoutProgramsWindow(FullBuildContext& context) {
    std::vector<DiskKit::AmigaVolumeEntry> entries;
    try {
        entries = context.sessions.session(context.bootPart).listEntries("Programs");
    } catch (const std::exception&) {
        // If the drawer cannot be listed, icons and window stay as they are.
        return;
    }
    // Stays empty when there is no table or it cannot be read; then no icon counts as curated and
    // all of them are placed anew.
    std::set<std::string> curated;
    if (const auto table =
            locateInputFile("IconPositions.CSV", context.settings.csvDirPath, context.assetsRoot))
        if (const auto bytes = DiskKit::readHostFile(*table))
            curated = Grid::curatedKeys(DiskKit::latin1ToUtf8(*bytes));

    // Each icon is read from the image once: the copy read for its position is the one patched
    // and written back, so a drawer of hundreds of icons costs one read and one write per icon.
    struct Copies {
        std::vector<std::pair<std::string, std::filesystem::path>> toPlace; // name, working copy
        // Removes the copies on every way out, also when a disk fault is thrown halfway through
        // the placing.
        ~Copies() {
            for (const auto& [name, copy] : toPlace)
                EngineFS::removeHostItem(copy);
        }
    } copies;
    std::map<Grid::GridSlot, std::string> labels; // the occupied cells
    for (const auto& entry : entries) {
        if (entry.isDirectory || !lower(entry.name).ends_with(".info"))
            continue;
        // The test above guarantees the five characters of ".info": "iGame.info" has 10, which
        // leaves the 5 of "iGame".
        const std::string bare = entry.name.substr(0, entry.name.size() - 5);
        const std::string key = Grid::iconKey(bare);
        if (key.empty())
            continue;
        const auto icon = StepFiles::workingFile(context, "progicon-", ".info");
        if (!context.fs().extractFile(context.bootPart, "Programs/" + entry.name, icon))
            continue;
        std::optional<std::pair<int32_t, int32_t>> position;
        try {
            position = IconPatcher::iconPosition(icon.string());
        } catch (const DiskKit::ToolingError& error) {
            StepFiles::rethrowDiskFault(error);
            // Not an icon: it is placed like one without a position. A disk that fails to
            // read it is no bad icon and ends the build.
        }
        const auto slot = position ? Grid::gridSlot(position->first, position->second) : std::nullopt;
        // Being in the table is not enough: a curated icon without a position, or with one that
        // belongs to no cell, is placed like the rest.
        if (curated.contains(key) && slot) {
            labels[*slot] = bare;
            EngineFS::removeHostItem(icon);
        } else {
            copies.toPlace.emplace_back(entry.name, icon);
        }
    }
    // Sorting without regard to case makes the cells independent of the directory order. Names
    // that differ only in case keep the order of the listing.
    std::stable_sort(copies.toPlace.begin(), copies.toPlace.end(),
                     [](const auto& a, const auto& b) { return lower(a.first) < lower(b.first); });

    // Taken before the placing adds to `labels`. It counts cells, not icons: two curated icons on
    // the same cell share one entry and count as one.
    const int64_t curatedCells = int64_t(labels.size());
    int64_t placed = 0;
    Grid::GridSlot cursor;
    // Starts with the curated cells, so no new icon is put on top of them.
    std::set<Grid::GridSlot> occupied;
    for (const auto& [slot, label] : labels)
        occupied.insert(slot);
    for (const auto& [name, icon] : copies.toPlace) {
        const Grid::GridSlot slot = Grid::nextFreeSlot(cursor, occupied);
        try {
            IconPatcher::UpdateSpec spec;
            spec.currentX = Grid::gridColumnX[size_t(slot.col)];
            // The minimum is taken in 64 bits before narrowing, so a very large y ends at
            // INT32_MAX instead of wrapping round.
            spec.currentY = static_cast<int32_t>(std::min<int64_t>(Grid::rowY(slot.row), INT32_MAX));
            IconPatcher::update(icon.string(), spec);
        } catch (const DiskKit::ToolingError& error) {
            StepFiles::rethrowDiskFault(error);
            continue; // the cell stays free for the next icon
        }
        // The cell is marked only after the icon is written back, so `labels` names nothing that
        // failed to reach the disk.
        StepFiles::writeBack(context, icon, context.bootPart, "Programs/" + name);
        occupied.insert(slot);
        labels[slot] = name.substr(0, name.size() - 5);
        ++placed;
    }
    context.log(localized("==> Programs window: placed %lld icon(s) on the grid (%lld already curated)",
                          {placed, curatedCells}));
    // By now `labels` holds curated and newly placed icons alike, and the window has to fit both.
    sizeProgramsWindow(context, labels);
}

void MisterFinalizeStep::sizeProgramsWindow(FullBuildContext& context,
                                            const std::map<Grid::GridSlot, std::string>& labels) {
    // Without any icon there is nothing to fit, and the window keeps its size.
    if (labels.empty())
        return;
    // Both stay 0 when the icon is missing, cannot be read or holds no window rectangle; the size
    // is then worked out from the top left corner of the screen.
    int64_t left = 0, top = 0;
    withIcon(context, "Programs.info", "programs-peek-", [&](const std::filesystem::path& icon) {
        if (icon.empty())
            return;
        if (const auto bytes = DiskKit::readHostFile(icon))
            if (const auto rect = DrawerIconLayout::drawerWindowRect(*bytes)) {
                left = rect->left;
                top = rect->top;
            }
    });
    const auto size = Grid::windowSize(labels, left, top, Grid::screenSize(context.settings));
    withIcon(context, "Programs.info", "programs-win-", [&](const std::filesystem::path& icon) {
        if (icon.empty()) {
            context.warnInfo(localized("Programs window: cannot read Programs.info"));
            return;
        }
        // Only width and height are set. The corner read above serves the calculation and is not
        // changed.
        IconPatcher::UpdateSpec spec;
        spec.drawerWidth = size->width;
        spec.drawerHeight = size->height;
        std::vector<std::string> warnings;
        try {
            warnings = IconPatcher::update(icon.string(), spec);
        } catch (const DiskKit::ToolingError& error) {
            StepFiles::rethrowDiskFault(error);
            context.warnInfo(localized("Programs window: Programs.info is not a valid icon"));
            return;
        }
        // Any warning from the update stops the write, so the icon on the partition keeps its old
        // window. The changed copy is removed by withIcon.
        if (!warnings.empty()) {
            for (const std::string& warning : warnings)
                context.warnInfo(localized("Programs window: %@", {warning}));
            return;
        }
        // A failed write leaves the icon as the disk holds it, which no later look can tell
        // from a whole one: it ends the build.
        StepFiles::writeBack(context, icon, context.bootPart, "Programs.info");
        context.log(localized("==> Programs window: sized %lldx%lld for %lld column(s) x %lld row(s)",
                              {int64_t(size->width), int64_t(size->height), size->columns, size->rows}));
    });
}

FullBuildStepPtr FullBuildSteps::makeMisterFinalizeStep() {
    return std::make_unique<MisterFinalizeStep>();
}

} // namespace BuildKit
