/*
 * Edits icons inside the built image by pulling each one out to a working file, patching it there
 * and writing it back when the patch took effect. The three passes share no state but the image
 * itself, so a later pass sees, and can override, what an earlier one wrote. Rows and icons that
 * cannot be handled are counted or passed over, while a failed write back removes the working file
 * and is thrown on. The planning methods look up the same tables and folders without touching an
 * icon, to estimate those writes beforehand.
 */
#include "buildkit/steps/icons/CSVIconPassesStep.hpp"

#include <algorithm>
#include <cctype>

#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/TextTrim.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "buildkit/packages/IconCSV.hpp"
#include "buildkit/packages/InputFileLookup.hpp"
#include "buildkit/steps/StepFiles.hpp"
#include "buildkit/steps/icons/IconGeometry.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "diskkit/formats/IconPatcher.hpp"

namespace BuildKit {

namespace {

// The cast to unsigned char matters: toupper is undefined for negative values, and bytes of UTF-8
// text above 127 are negative where char is signed.
std::string asciiUpper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string asciiLower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string blanksTrimmed(const std::string& text) {
    return trimmed(text, TrimSet::spaces);
}

} // namespace

CSVIconPassesStep::CSVIconPassesStep() : GatedBuildStep("csv-icon-passes", StepGates::always) {}

// The order decides conflicts: an icon type set by the install rules is replaced when a row of
// IconPositions.CSV gives the same icon another one.
void CSVIconPassesStep::run(FullBuildContext& context) {
    applyToolTypePass(context);
    applyIconPositions(context);
    makeColorIconsBorderless(context, borderlessFolders(context));
}

namespace {

// Each icon a row of the table names in the first of `columns` that is set, written again once.
void plannedRowIcons(const FullBuildContext& context, BuildWrites& writes, const std::string& table,
                     const std::vector<std::string>& columns) {
    // The same lookup the passes use, so the estimate reads the table they will read; a missing
    // table plans nothing, just as its pass then does nothing.
    const auto file = locateInputFile(table, context.settings.csvDirPath, context.assetsRoot);
    const auto bytes = file ? DiskKit::readHostFile(*file) : std::nullopt;
    if (!bytes)
        return;
    for (const IconCSV::Row& row : IconCSV::parse(DiskKit::latin1ToUtf8(*bytes))) {
        std::string name;
        // The first filled column wins: for the install table "newfilename", and "filestoinstall"
        // only when that is blank.
        for (const auto& column : columns)
            if (name.empty())
                name = blanksTrimmed(row[column]);
        // Cuts the drive and folders off: "SYS:Tools/Calc" has its last separator at 9, leaving
        // "Calc", which becomes "Calc.info" below. A name without a separator is kept whole.
        const size_t folder = name.find_last_of("/:");
        name = name.substr(folder == std::string::npos ? 0 : folder + 1);
        if (!asciiLower(name).ends_with(".info"))
            name += ".info";
        // Takes the size the system's files give for that name, but never less than the small-file
        // floor. Include and version cells are not looked at, so rows the passes later drop are
        // counted as well.
        writes.image.addFile(std::max(BuildWrites::smallFileBytes, writes.systemFileBytes(name)));
    }
}

} // namespace

void CSVIconPassesStep::plannedIconPositions(const FullBuildContext& context, BuildWrites& writes) {
    plannedRowIcons(context, writes, "IconPositions.CSV", {"file"});
}

void CSVIconPassesStep::plannedWrites(FullBuildContext& context, BuildWrites& writes) const {
    plannedRowIcons(context, writes, "ListofPackagestoInstall.CSV", {"newfilename", "filestoinstall"});
    plannedIconPositions(context, writes);
    for (const std::string& folder : borderlessFolders(context)) {
        // The listing's paths are compared as they stand, so they have to be in lower case like
        // this prefix. The slash keeps "tools/" from matching a folder such as "toolsextra".
        const std::string prefix = asciiLower(folder) + "/";
        // Each icon counts with its full size, since it is not known here which ones the patch
        // will change.
        for (const auto& file : writes.systemListing)
            if (file.path.starts_with(prefix) && file.path.ends_with(".info"))
                writes.image.addFile(file.bytes);
    }
}

// Names are relative to the boot partition and carry no trailing slash; the callers add it when
// they build paths.
std::vector<std::string> CSVIconPassesStep::borderlessFolders(const FullBuildContext& context) {
    std::vector<std::string> folders{"Tools",     "System",    "Prefs", "Programs",
                                     "Utilities", "WBStartup", "Devs",  "Storage"};
    if (context.hasFatRoot) {
        folders.emplace_back("PiStorm");
        folders.emplace_back("Emu68");
    }
    return folders;
}

std::string CSVIconPassesStep::iconTypeCode(const std::string& cell) {
    // The order is the meaning: the position plus one is the icon's type number, so an entry must
    // not be moved.
    static const char* const names[] = {"disk",    "drawer", "tool", "project",
                                        "garbage", "device", "kick", "appicon"};
    const std::string key = asciiLower(blanksTrimmed(cell));
    // " Drawer " is trimmed and lowered to "drawer", matches names[1] and gives "2"; the cell "2"
    // gives the same. Digits are compared as text, so "02" or "9" gives the empty result.
    for (int code = 1; code <= 8; ++code)
        if (key == std::to_string(code) || key == names[code - 1])
            return std::to_string(code);
    return {};
}

std::optional<std::string> CSVIconPassesStep::resolvePartition(const std::string& cell,
                                                               const FullBuildContext& context) {
    const std::string drive = asciiUpper(blanksTrimmed(cell));
    // Tested before the own partitions, so one labelled "Workbench" cannot take these names from
    // the boot partition.
    if (drive == "SYS" || drive == "SYSTEM" || drive == "DH0" || drive == "SDH0" || drive == "WORKBENCH")
        return context.bootPart;
    if (drive.empty() || drive == "SD0" || drive == "EMU68BOOT" || drive == "BOOT" || drive == "FAT")
        return std::nullopt;
    const auto& own = context.ownPartitions;
    // Name, label and position are tested together, partition by partition. "DH2" is therefore
    // own[2], unless own[0] or own[1] is named or labelled "DH2" and is reached first. The
    // partition's name is returned even when its label matched.
    for (size_t i = 0; i < own.size(); ++i)
        if (asciiUpper(own[i].name) == drive || asciiUpper(own[i].label) == drive ||
            "DH" + std::to_string(i) == drive)
            return own[i].name;
    return std::nullopt;
}

// Filters the rows first, so the log can state the matches, then handles them one by one. Each
// kept row ends as either updated or skipped, so the two counts add up to processed.
void CSVIconPassesStep::applyIconPositions(FullBuildContext& context) {
    const auto table = locateInputFile("IconPositions.CSV", context.settings.csvDirPath, context.assetsRoot);
    const auto bytes = table ? DiskKit::readHostFile(*table) : std::nullopt;
    if (!bytes) {
        context.log(localized("==> Icon positions: IconPositions.CSV not found (skipping)"));
        return;
    }
    // An image whose version was not detected is treated as 3.2, which decides the rows that
    // apply.
    const std::string version = context.detectedWBVersion.value_or("3.2");
    std::vector<IconCSV::Row> rows;
    for (IconCSV::Row& row : IconCSV::parse(DiskKit::latin1ToUtf8(*bytes))) {
        const std::string include = asciiUpper(row["include"]);
        const std::string& versions = row["kickstartversion"];
        // An empty include cell or version list means no restriction; an include cell other than
        // "TRUE", in any case, drops the row.
        if ((include.empty() || include == "TRUE") &&
            (versions.empty() || IconCSV::versionListMatches(versions, version)) && !row["file"].empty())
            rows.push_back(std::move(row));
    }
    context.log(localized("==> Icon positions: %@ matched for WB version %@",
                          {localizedCount(int64_t(rows.size()), "row"), version}));

    int64_t updated = 0, skipped = 0;
    for (const IconCSV::Row& row : rows) {
        std::string drive = row["drive"];
        std::string file = row["file"];
        // "DH1:Games/Doom" with a blank drive cell gives drive "DH1" and path "Games/Doom". A
        // filled drive cell wins over the prefix, which is cut off either way.
        if (const size_t colon = file.find(':'); colon != std::string::npos) {
            if (blanksTrimmed(drive).empty())
                drive = file.substr(0, colon);
            file.erase(0, colon + 1);
        }
        const auto partition = resolvePartition(drive, context);
        std::string path = IconCSV::normalizeRelativePath(file);
        const std::string type = iconTypeCode(row["type"]);
        const DiskIcons::Geometry geometry{row["iconx"],   row["icony"],       row["drawerx"],
                                           row["drawery"], row["drawerwidth"], row["drawerheight"]};
        // A row with no usable type and no geometry cell set has nothing to change, so it is
        // skipped before anything is extracted.
        if (!partition || path.empty() || (type.empty() && geometry == DiskIcons::Geometry{})) {
            ++skipped;
            continue;
        }
        if (!asciiLower(path).ends_with(".info"))
            path += ".info";
        const auto work = StepFiles::workingFile(context, "hst-icon-update-", ".info");
        // The patch runs only on an icon that was extracted. A missing icon and one that cannot be
        // patched count as skipped, and neither stops the rows after it.
        if (!context.fs().extractFile(*partition, path, work) || !applyIconGeometry(work, type, geometry)) {
            EngineFS::removeHostItem(work);
            ++skipped;
            continue;
        }
        try {
            StepFiles::writeBack(context, work, *partition, path);
        } catch (...) {
            // The working file has to go before the error leaves, as no later line would remove
            // it.
            EngineFS::removeHostItem(work);
            throw;
        }
        EngineFS::removeHostItem(work);
        ++updated;
    }
    // The table can be dereferenced here because `bytes` is set only when it was found.
    context.log(localized("==> Icon positions: processed=%lld updated=%lld skipped=%lld (from %@)",
                          {int64_t(rows.size()), updated, skipped, table->filename().string()}));
}

void CSVIconPassesStep::makeColorIconsBorderless(FullBuildContext& context,
                                                 const std::vector<std::string>& folders) {
    int64_t total = 0, patched = 0;
    for (const std::string& folder : folders) {
        std::vector<std::string> entries;
        // A folder that cannot be listed, for instance one this system lacks, is passed over and
        // adds nothing to the counts.
        try {
            entries = context.sessions.session(context.bootPart).listRecursive(folder);
        } catch (const std::exception&) {
            continue;
        }
        for (const std::string& entry : entries) {
            if (!asciiLower(entry).ends_with(".info"))
                continue;
            ++total;
            // Entries come relative to the listed folder, so the folder is put back in front:
            // "Prefs" and "Env/a.info" give "Prefs/Env/a.info".
            const std::string path = folder + "/" + entry;
            const auto work = StepFiles::workingFile(context, "borderless-", ".info");
            try {
                // When the patch reports false the icon in the image is left alone. It is still in
                // `total`, so the logged pair can read 3/10 without anything having failed.
                if (context.fs().extractFile(context.bootPart, path, work) &&
                    DiskKit::IconPatcher::patchBorderless(work.string())) {
                    StepFiles::writeBack(context, work, context.bootPart, path);
                    ++patched;
                }
            } catch (...) {
                EngineFS::removeHostItem(work);
                throw;
            }
            EngineFS::removeHostItem(work);
        }
    }
    // With no icon found the pass stays silent instead of logging 0/0.
    if (total > 0)
        context.log(localized("==> Color Icons (image): %lld/%lld set to borderless", {patched, total}));
}

FullBuildStepPtr FullBuildSteps::makeCSVIconPassesStep() {
    return std::make_unique<CSVIconPassesStep>();
}

} // namespace BuildKit
