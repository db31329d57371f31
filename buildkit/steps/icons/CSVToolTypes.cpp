// The tool-type pass of the icon passes and the tool-type rewrite it shares with the HDToolBox
// passes of the disk icons step.

#include <algorithm>

#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/TextTrim.hpp"
#include "buildkit/model/Uuid.hpp"
#include "buildkit/packages/IconCSV.hpp"
#include "buildkit/packages/InputFileLookup.hpp"
#include "buildkit/steps/StepFiles.hpp"
#include "buildkit/steps/icons/CSVIconPassesStep.hpp"
#include "buildkit/steps/icons/IconGeometry.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "diskkit/formats/IconPatcher.hpp"

namespace BuildKit {

namespace fs = std::filesystem;

namespace {

// Takes a view, so toolTypeKey can pass a slice of an entry without copying it first.
std::string edgeBlanksTrimmed(std::string_view text) {
    return trimmed(text, TrimSet::spaces);
}

// A missing or unreadable path gives false instead of an exception, which lets the callers treat
// it as "no such file".
bool isRegularFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

std::string withoutCarriageReturns(std::string text) {
    std::erase(text, '\r');
    return text;
}

// A tool type's key: the text before "=", trimmed, compared without regard to case.
std::string toolTypeKey(const std::string& entry) {
    // "DEVICE = scsi.device" gives "device", and an entry without "=" is its own key, as find then
    // returns npos and the slice is the entire text. A tool type put in brackets, "(DEVICE=x)",
    // has the key "(device" and so counts as a different one.
    return lowercasedText(edgeBlanksTrimmed(std::string_view(entry).substr(0, entry.find('='))));
}

// The order is the precedence: a table with both "value" and "newvalue" columns is read from
// "newvalue", wherever the columns stand.
const std::vector<std::string> valueKeys{"newvalue", "newtooltype", "value", "tooltype"};

// The tool types a source file's decoded text gives, in order.
std::vector<std::string> toolTypesOf(const std::string& text) {
    // front() below needs at least one line, so this relies on IconCSV::lines giving one for empty
    // text too.
    const auto lines = IconCSV::lines(text);
    std::vector<std::string> list;
    // The first line alone decides the format. A ";" further down does not turn a plain list into
    // a table, while one on the first line does so even where it opens a comment.
    if (lines.front().find(';') == std::string::npos) {
        for (const auto& line : lines) {
            const std::string bare = edgeBlanksTrimmed(line);
            // The trimmed text serves the test only; the line is kept as it stands, so in replace
            // mode its outer blanks reach the import.
            if (!bare.empty() && !bare.starts_with('#') && !bare.starts_with(';'))
                list.push_back(line);
        }
        return list;
    }
    const auto rows = IconCSV::parse(text);
    // Hands out a pointer into `valueKeys`, which outlives the call; null means the row has none
    // of the known columns.
    const auto valueKey = [](const IconCSV::Row& row) -> const std::string* {
        for (const auto& key : valueKeys)
            if (row.cells.contains(key))
                return &key;
        return nullptr;
    };
    // For a first line "DEVICE=scsi.device;note" the parser has taken a tool type for a header. It
    // is put back as the first entry here, and the rows below then give their first cells, so no
    // line of such a file is lost.
    if (rows.empty() || !valueKey(rows.front())) {
        // A header of no known column is itself a tool type: its first non-empty piece.
        for (std::string_view cell : IconCSV::split(lines.front(), ';'))
            if (std::string piece = IconCSV::cleanCell(cell); !piece.empty()) {
                list.push_back(std::move(piece));
                break;
            }
    }
    for (const auto& row : rows) {
        const std::string* key = valueKey(row);
        const std::string value =
            key ? row[*key] : (row.ordered.empty() ? std::string() : row.ordered.front());
        // A row whose chosen cell is empty adds nothing; there is no falling back to another
        // column.
        if (!value.empty())
            list.push_back(value);
    }
    return list;
}

// The icon's current tool types, each non-empty line as it stands; none when they cannot be read.
std::vector<std::string> existingToolTypes(const fs::path& infoURL, const fs::path& stageDir) {
    // The random part keeps the name from clashing with another export in the same stage folder.
    const fs::path exported = stageDir / ("tt-existing-" + Uuid::random().text());
    std::vector<std::string> entries;
    try {
        // The patcher delivers tool types as a file, so they take a round trip through the stage
        // folder and are decoded from Latin-1 for comparing with the source's entries.
        DiskKit::IconPatcher::exportToolTypes(infoURL.string(), exported.string());
        if (const auto bytes = DiskKit::readHostFile(exported)) {
            const std::string text = DiskKit::latin1ToUtf8(*bytes);
            for (std::string_view line : IconCSV::split(text, '\n'))
                if (!line.empty())
                    entries.emplace_back(line);
        }
    } catch (const DiskKit::ToolingError& error) {
        // No icon, or none with tool types to read. A disk that fails to read or write the working
        // copy is no such icon: it ends the build (from readHostFile, or passed on here).
        EngineFS::removeHostItem(exported);
        // The exported file is removed before this call because it may throw. An error it does not
        // pass on leaves the list empty, and a merge then holds the new entries alone.
        StepFiles::rethrowDiskFault(error);
    }
    EngineFS::removeHostItem(exported);
    return entries;
}

} // namespace

// Builds the complete new list in memory, writes it to a file in the stage folder and has the
// patcher import it into the icon. The icon is not modified before that import, so each earlier
// exit leaves it as it was.
bool CSVIconPassesStep::applyToolTypes(const fs::path& infoURL, const std::string& mode,
                                       const fs::path& sourceURL, const fs::path& stageDir) {
    if (!isRegularFile(infoURL) || !isRegularFile(sourceURL))
        return false;
    const auto source = DiskKit::readHostFile(sourceURL);
    if (!source)
        return false;
    const auto list = toolTypesOf(DiskKit::latin1ToUtf8(*source));
    // An empty source is refused in both modes, so "replace" cannot be used to strip an icon of
    // its tool types.
    if (list.empty())
        return false;

    std::vector<std::string> result;
    if (lowercasedText(edgeBlanksTrimmed(mode)) == "replace") {
        // Taken over as read: repeated keys are all kept, unlike in a merge.
        result = list;
    } else {
        result = existingToolTypes(infoURL, stageDir);
        // Each new entry drops the old ones of its key and goes to the end: "A=1", "B=2" merged
        // with "a=3" gives "B=2", "a=3". Entries added earlier in this loop are dropped too, so of
        // two source lines with one key the later wins.
        for (const auto& raw : list) {
            const std::string entry = edgeBlanksTrimmed(withoutCarriageReturns(raw));
            if (entry.empty())
                continue;
            // An entry such as "=x" has no key; it is added without removing anything, since an
            // empty key would match other keyless entries.
            if (const std::string key = toolTypeKey(entry); !key.empty())
                std::erase_if(result, [&](const std::string& old) { return toolTypeKey(old) == key; });
            result.push_back(entry);
        }
    }

    std::string text;
    for (const auto& entry : result)
        text += entry + "\n";
    const fs::path merged = stageDir / ("tt-merged-" + Uuid::random().text());
    bool rewritten = false;
    try {
        // The entries were decoded to UTF-8 for comparing, so they are turned back into Amiga text
        // before the icon gets them.
        const std::string bytes = EngineFS::amigaTextBytes(text);
        DiskKit::writeHostFileAtomically(
            merged, DiskKit::ByteView(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        DiskKit::IconPatcher::importToolTypes(infoURL.string(), merged.string());
        // Set only once the import has returned, so an error on the way leaves it false.
        rewritten = true;
    } catch (const DiskKit::ToolingError& error) {
        // Removed first, as the next call may throw. A patcher error that is no disk fault ends in
        // the false result below, and the caller carries on with its other icons.
        EngineFS::removeHostItem(merged);
        StepFiles::rethrowDiskFault(error);
    } catch (...) {
        EngineFS::removeHostItem(merged);
        throw;
    }
    EngineFS::removeHostItem(merged);
    return rewritten;
}

std::optional<fs::path> CSVIconPassesStep::locateToolTypeSource(const std::string& cell,
                                                                const FullBuildContext& context) {
    const std::string relative = IconCSV::normalizeRelativePath(cell);
    if (relative.empty())
        return std::nullopt;
    // A table names a file of the user's table folder or the assets, never any other host file.
    const fs::path path(relative);
    // Looks at entire path parts: "Icons/../x" is refused, while a name that merely contains two
    // dots, like "a..b", is accepted.
    if (std::any_of(path.begin(), path.end(), [](const fs::path& part) { return part == ".."; }))
        return std::nullopt;
    std::vector<fs::path> folders;
    // The user's folder is searched first, so a file there takes the place of an asset with the
    // same relative path.
    if (!context.settings.csvDirPath.empty())
        folders.emplace_back(context.settings.csvDirPath);
    folders.push_back(context.assetsRoot / "AmigaFiles" / "System");
    folders.push_back(context.assetsRoot / "AmigaFiles");
    folders.push_back(context.assetsRoot);
    for (const auto& folder : folders)
        if (isRegularFile(folder / path))
            return folder / path;
    return std::nullopt;
}

// Works row by row: finds the icon the row installed, extracts it, applies the type and the tool
// types to the same working file and writes it back once. Each row that asks for a change ends as
// updated or skipped, so the two add up to processed.
void CSVIconPassesStep::applyToolTypePass(FullBuildContext& context) {
    const auto table =
        locateInputFile("ListofPackagestoInstall.CSV", context.settings.csvDirPath, context.assetsRoot);
    const auto bytes = table ? DiskKit::readHostFile(*table) : std::nullopt;
    if (!bytes) {
        context.log(localized("==> Tooltypes: ListofPackagestoInstall.CSV not found (skipping)"));
        return;
    }
    // Turns a "FALSE" cell into an empty one, so "not asked for" has a single form in the tests
    // below.
    const auto notFalse = [](const std::string& cell) {
        return lowercasedText(cell) == "false" ? std::string() : cell;
    };
    int64_t processed = 0, updated = 0, skipped = 0;
    for (const IconCSV::Row& row : IconCSV::parse(DiskKit::latin1ToUtf8(*bytes))) {
        const std::string typeCell = notFalse(row["modifyinfofiletype"]);
        const std::string modeCell = notFalse(row["modifyinfofiletooltype"]);
        // Rows that ask for neither change are left out of the counts altogether.
        if (typeCell.empty() && modeCell.empty())
            continue;
        ++processed;
        const auto partition = resolvePartition(row["drivetoinstall"], context);
        std::string name = edgeBlanksTrimmed(row["newfilename"]);
        if (name.empty()) {
            const std::string& files = row["filestoinstall"];
            // "Icons/Prefs.info" gives "Prefs.info"; without a slash rfind gives npos, and adding
            // one wraps to 0, which keeps the entire cell. No ".info" is appended in this pass, so
            // the row itself has to name the icon file.
            name = edgeBlanksTrimmed(std::string_view(files).substr(files.rfind('/') + 1));
        }
        if (!partition || name.empty()) {
            ++skipped;
            continue;
        }
        const std::string folder = IconCSV::normalizeRelativePath(row["locationtoinstall"]);
        // An empty location means the partition's root; the name is then used without a leading
        // slash.
        const std::string path = IconCSV::normalizeRelativePath(folder.empty() ? name : folder + "/" + name);
        const auto work = StepFiles::workingFile(context, "tooltype-update-", ".info");
        if (!context.fs().extractFile(*partition, path, work)) {
            EngineFS::removeHostItem(work);
            ++skipped;
            continue;
        }
        bool changed = false;
        // The empty geometry leaves positions and drawer windows out of it, so just the type is
        // set. An unknown type cell gives no code and the icon's type stays.
        if (const std::string code = iconTypeCode(typeCell); !code.empty())
            changed = applyIconGeometry(work, code, {});
        const std::string mode = lowercasedText(edgeBlanksTrimmed(modeCell));
        // "false" is tested again because `notFalse` compares the untrimmed cell and lets " false
        // " through. Below, applyToolTypes stands left of the "||" on purpose: the other way
        // round, a changed type would keep the tool types from being applied.
        if (!mode.empty() && mode != "false")
            if (const auto source = locateToolTypeSource(row["pathtorevisedtooltypeinfo"], context))
                changed = applyToolTypes(work, mode, *source, context.stageDir) || changed;
        // One write covers both edits. An icon neither edit changed is not written and counts as
        // skipped, for instance when the tool-type source was not found.
        if (changed) {
            try {
                StepFiles::writeBack(context, work, *partition, path);
            } catch (...) {
                EngineFS::removeHostItem(work);
                throw;
            }
            ++updated;
        } else {
            ++skipped;
        }
        EngineFS::removeHostItem(work);
    }
    context.log(localized("==> Tooltypes: processed=%lld updated=%lld skipped=%lld (from %@)",
                          {processed, updated, skipped, table->filename().string()}));
}

} // namespace BuildKit
