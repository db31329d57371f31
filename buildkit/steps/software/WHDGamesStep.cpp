/*
 * Copies a host folder of games, held as archives or as ready drawers, into one drawer of an Amiga
 * partition and gives the launcher an index of them. The folder is first flattened into a list of
 * items, and the same list is measured for the plan and for the check of free space. The run then
 * copies item by item: a game that fails is counted and named, and the next one follows. While
 * copying, it reads titles from the slave files on the host; these entries are needed at the end,
 * when the launcher's files are written. Too little space or a requested stop ends the step
 * instead.
 */
#include "buildkit/steps/software/WHDGamesStep.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/CheckedMath.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/LocalizedOrder.hpp"
#include "buildkit/model/Uuid.hpp"
#include "buildkit/nativecore/NativeBuildEngine.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "buildkit/steps/software/TransferDrawerStep.hpp"
#include "diskkit/archives/LHAArchive.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/formats/HostFile.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

namespace {

constexpr int64_t mebibyte = 1048576;

bool isHidden(const fs::path& path) {
    return path.filename().string().starts_with(".");
}

// Takes an unsigned byte: a plain char may be negative for bytes of 0x80 and up, and accented
// letters would then pass for control characters. Callers cast first.
bool isControl(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

// What one file costs on the volume: its blocks of 512 bytes and its header block.
int64_t fileCost(int64_t size) {
    // An empty file costs 512, one byte costs 512 + 512 = 1024, and 513 bytes cost 1024 + 512 =
    // 1536. The sums saturate, so a huge size stays huge instead of turning negative.
    const int64_t rounded = size < 1 ? 0 : saturatingMul(ceilDiv(size, 512), 512);
    return saturatingAdd(rounded, 512);
}

// Goes by the name alone, in any case; callers that need a regular file test the type themselves.
bool isSlaveName(const fs::path& path) {
    return lowercasedText(path.filename().string()).ends_with(".slave");
}

// A host folder's entries, links and all, hidden ones only when asked.
std::vector<fs::directory_entry> entriesOf(const fs::path& folder, bool withHidden) {
    // A folder that cannot be opened gives an empty list, and an error on the way ends the list
    // with what was read so far. The order is the host's own, so callers that need a fixed one
    // sort it.
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
        if (withHidden || !isHidden(it->path()))
            entries.push_back(*it);
    return entries;
}

// A link is neither a folder nor a file here: following one could walk out of the collection or
// round an ancestor for ever.
fs::file_type typeOf(const fs::directory_entry& entry) {
    // If the type cannot be read, the result is neither regular nor directory, and callers pass
    // over the entry.
    std::error_code ec;
    return entry.symlink_status(ec).type();
}

// Adds up the entries below the folder, not the folder itself. Subfolders and links count as a
// header of 512 bytes: one subfolder and one file of 700 bytes give 512 + 1536 = 2048.
int64_t drawerCost(const fs::path& folder) {
    int64_t sum = 0;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        int64_t size = 0;
        if (typeOf(*it) == fs::file_type::regular) {
            std::error_code sizeError;
            const auto bytes = it->file_size(sizeError);
            // The cap comes before the cast, which could otherwise make a size negative.
            size = sizeError ? 0 : int64_t(std::min<uintmax_t>(bytes, INT64_MAX));
        }
        sum = saturatingAdd(sum, fileCost(size));
    }
    return sum;
}

// The head of a slave file: enough for its header and a name at the largest offset it can give.
std::optional<DiskKit::Bytes> slaveHead(const fs::path& file) {
    return DiskKit::readHostFileStart(file, 32 + 65535 + 100);
}

// Keeps a text within one quoted field of the games list: quotes and control characters go, and a
// semicolon, which separates the fields, becomes a comma or is dropped. With the flag set, Foo;
// "Bar" becomes Foo, Bar.
std::string cleanedField(const std::string& text, bool keepSemicolonAsComma) {
    std::string out;
    for (const char c : text) {
        if (c == '"' || isControl(static_cast<unsigned char>(c)))
            continue;
        if (c == ';') {
            if (keepSemicolonAsComma)
                out += ',';
            continue;
        }
        out += c;
    }
    return out;
}

// Gives the items the same order on every host. Names that differ in nothing but case compare as
// equal and keep the order they were read in.
void stableSortBy(std::vector<fs::directory_entry>& entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return localizedCaseInsensitiveLess(a.path().filename().string(), b.path().filename().string());
    });
}

// The slash at the end tells a drawer from an archive in warnings and in the build's record.
std::string itemName(const WHDGamesStep::Item& item) {
    return item.url.filename().string() + (item.kind == WHDGamesStep::Item::Kind::drawer ? "/" : "");
}

} // namespace

WHDGamesStep::WHDGamesStep() : GatedBuildStep("whdload-games", StepGates::whdloadGames) {}

// Trims blanks at both ends, then drops slashes, colons and control characters, as "/" and ":"
// separate the parts of an Amiga path. " My:Games/ " becomes "MyGames"; a name of which nothing is
// left, such as "/", becomes "WHDGames".
std::string WHDGamesStep::drawerName(const std::optional<std::string>& wanted) {
    std::string name = wanted.value_or("");
    const size_t first = name.find_first_not_of(" \t");
    name = first == std::string::npos ? "" : name.substr(first, name.find_last_not_of(" \t") - first + 1);
    std::erase_if(name,
                  [](char c) { return c == '/' || c == ':' || isControl(static_cast<unsigned char>(c)); });
    return name.empty() ? "WHDGames" : name;
}

// Tries the partition with exactly the wanted name, then the first that is not bootable, then the
// boot partition. Each call warns about a name not found, so run calls it once and keeps the
// result.
std::string WHDGamesStep::targetPartition(FullBuildContext& context) {
    const auto& wanted = context.settings.whdGamesPartitionName;
    if (wanted && !wanted->empty()) {
        for (const auto& partition : context.ownPartitions)
            if (partition.name == *wanted)
                return partition.name;
        // The games all go, to the partition the summary names.
        context.warnInfo(localized("WHDLoad games partition '%@' not found; using fallback", {*wanted}));
    }
    for (const auto& partition : context.ownPartitions)
        if (!partition.bootable)
            return partition.name;
    return context.bootPart;
}

// Walks the collection depth first and adds an item for each game. relDir is the path from the
// collection's top to the item's parent, with "/" between parts: a game drawer at A/B/Foo gets
// "A/B", one at the top gets "".
void WHDGamesStep::collectItems(const fs::path& folder, const std::string& relDir, std::vector<Item>& into) {
    auto entries = entriesOf(folder, false);
    stableSortBy(entries);
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        const auto type = typeOf(entry);
        if (type == fs::file_type::directory) {
            // A folder with a slave file is one game and is copied whole. It is not searched
            // further, so archives inside it do not become items of their own.
            if (folderHoldsSlave(entry.path()))
                into.push_back({Item::Kind::drawer, entry.path(), relDir});
            else
                collectItems(entry.path(), relDir.empty() ? name : relDir + "/" + name, into);
            continue;
        }
        // Only a regular file is read as an archive: a pipe named like one would never end.
        const std::string extension = lowercasedText(entry.path().extension().string());
        if (type == fs::file_type::regular && (extension == ".lha" || extension == ".lzh") &&
            !name.starts_with("._"))
            into.push_back({Item::Kind::archive, entry.path(), relDir});
    }
}

// Looks at the direct entries only, hidden ones too. A folder whose slave lies one level deeper is
// therefore entered as a plain subfolder, and the deeper one becomes the game.
bool WHDGamesStep::folderHoldsSlave(const fs::path& folder) {
    const auto entries = entriesOf(folder, true);
    return std::any_of(entries.begin(), entries.end(),
                       [](const auto& entry) { return isSlaveName(entry.path()); });
}

// Works out two sizes: the files and folders for the build's plan, and the space they take in
// blocks for the check in run. Archives are measured by the files listed for them, not by their
// packed size.
WHDGamesStep::Collection WHDGamesStep::measure(const std::vector<Item>& items, const BuildOwnFiles* own) {
    Collection collection;
    for (const auto& item : items) {
        if (item.kind == Item::Kind::drawer) {
            ++collection.onImage.folders;
            collection.onImage.addTree(item.url, own);
            collection.estimatedBytes = saturatingAdd(collection.estimatedBytes, drawerCost(item.url));
            continue;
        }
        WrittenFiles unpacked;
        unpacked.addArchive(item.url);
        for (const int64_t bytes : unpacked.fileBytes)
            collection.estimatedBytes = saturatingAdd(collection.estimatedBytes, fileCost(bytes));
        collection.onImage.add(unpacked);
        // Run unpacks one archive at a time and removes it before the next, so scratch space is
        // needed for the largest alone. The move comes last because it empties unpacked.
        if (unpacked.bytes() > collection.largestArchive.bytes())
            collection.largestArchive = std::move(unpacked);
    }
    return collection;
}

void WHDGamesStep::plannedWrites(FullBuildContext& context, BuildWrites& writes) const {
    const auto& source = context.settings.whdGamesDirPath;
    if (!source)
        return;
    std::vector<Item> items;
    collectItems(*source, "", items);
    // Run also returns on an empty list before it writes anything, so nothing is planned.
    if (items.empty())
        return;
    const Collection collection = measure(items, &context.buildsOwnFiles());
    writes.image.add(collection.onImage);
    writes.addScratch(collection.largestArchive);
    // The games drawer and the collection's sub-folders in it, its icon, and iGame's repository
    // and games list (a line of each game's title and path).
    std::set<std::string> drawers{""};
    // Adds every leading part of relDir to the set. For "A/B" the first pass finds the slash at 1
    // and adds "A", the second finds none and adds "A/B"; with the "" for the games drawer that
    // makes three folders. The set counts a folder shared by many games once.
    for (const auto& item : items)
        for (size_t at = 0; !item.relDir.empty() && at != std::string::npos;) {
            at = item.relDir.find('/', at);
            drawers.insert(item.relDir.substr(0, at));
            if (at != std::string::npos)
                ++at;
        }
    writes.image.folders += int64_t(drawers.size());
    plannedDrawerIcon(writes);
    // The small file is the launcher's repos.prefs; the games list after it is reckoned at 512
    // bytes an item.
    writes.smallFiles(1);
    writes.image.addFile(int64_t(items.size()) * 512);
}

// Lists the slave files below a host folder with the path each has on the Amiga. amigaBase has to
// name the place where the contents of folder were copied, since the relative path is simply
// joined to it.
std::vector<WHDGamesStep::GameEntry> WHDGamesStep::gameEntries(const fs::path& folder,
                                                               const std::string& amigaBase) {
    std::vector<GameEntry> entries;
    fs::path root = folder.lexically_normal();
    // A path that ends in a slash has an empty last part after normalizing. Without this step the
    // comparison with parent_path below would fail for it.
    if (root.filename().empty())
        root = root.parent_path();
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (isHidden(it->path())) {
            // Keeps the walk out of a hidden folder; continue alone would skip the entry but still
            // enter it.
            it.disable_recursion_pending();
            continue;
        }
        if (typeOf(*it) != fs::file_type::regular || !isSlaveName(it->path()))
            continue;
        const fs::path slave = it->path().lexically_normal();
        const fs::path relative = slave.lexically_relative(root);
        const bool inRoot = slave.parent_path() == root;
        // The title to fall back on: the file's own name without its extension at the top of the
        // folder, the name of its drawer further down. The name in the slave's header replaces it
        // when there is one.
        std::string title = inRoot ? slave.stem().string() : slave.parent_path().filename().string();
        if (const auto head = slaveHead(slave))
            if (auto name = slaveName(*head))
                title = *name;
        // With the base "DH1:WHDGames", a slave at Foo/Foo.slave gets the path
        // "DH1:WHDGames/Foo/Foo.slave".
        entries.push_back({title, amigaBase + "/" + relative.generic_string()});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const GameEntry& a, const GameEntry& b) {
        return localizedCaseInsensitiveLess(a.amigaPath, b.amigaPath);
    });
    return entries;
}

// Reads a game's title from the head of its slave file. No result means the caller keeps its title
// made from file names.
std::optional<std::string> WHDGamesStep::slaveName(DiskKit::ByteView data) {
    // The 16-bit value at offset 68 ends with byte 69, so this length keeps both reads below
    // within the data.
    if (data.size() < 71)
        return std::nullopt;
    if (DiskKit::readBE16(data, 44) <= 9)
        return std::nullopt;
    // The stored offset counts from byte 32: a value of 100 puts the name at byte 132. It comes
    // from the file and may point past the end, hence the check after it.
    const size_t start = size_t(DiskKit::readBE16(data, 68)) + 32;
    if (start >= data.size())
        return std::nullopt;
    size_t end = start;
    // The name ends at a zero byte, a line feed, a carriage return, after 100 bytes or with the
    // data, whichever comes first. It needs no terminator.
    while (end < data.size() && end - start < 100 && data[end] != 0 && data[end] != 10 && data[end] != 13)
        ++end;
    const std::string text = DiskKit::latin1ToUtf8(data.subspan(start, end - start));
    const size_t first = text.find_first_not_of(" \t");
    // A name of blanks alone counts as none, so a game does not get an empty title.
    if (first == std::string::npos)
        return std::nullopt;
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Writes one line per entry with a fixed number of fields, for example
// 0;"Foo";"Unknown";"DH1:WHDGames/Foo/Foo.slave";0;0;0;0;0;"";0;0;"";
std::string WHDGamesStep::gamesListCSV(const std::vector<GameEntry>& entries) {
    std::string text;
    std::map<std::string, int> seen;
    for (const auto& entry : entries) {
        const std::string title = cleanedField(entry.title, true);
        const std::string path = cleanedField(entry.amigaPath, false);
        // Numbers the entries that share a title, regardless of case and after cleaning: "Foo"
        // gets 0 and a later "foo" gets 1. The order of the entries thus decides the numbers.
        const int occurrence = seen[lowercasedText(title)]++;
        text += std::to_string(occurrence) + ";\"" + title + "\";\"Unknown\";\"" + path +
                "\";0;0;0;0;0;\"\";0;0;\"\";\n";
    }
    return text;
}

// Both files go to the launcher's drawer on the boot partition, even when the games lie on another
// one. Each write has its own try, so a failed repository file does not cost the games list, and
// neither failure ends the build.
void WHDGamesStep::configureIGame(FullBuildContext& context, const std::string& gamesPath,
                                  const std::vector<GameEntry>& entries) {
    if (!context.fs().exists(context.bootPart, "Programs/iGame")) {
        context.log(
            localized("==> NOTE: iGame not installed — games copied, no launcher repository configured"));
        return;
    }
    try {
        context.fs().writeText(gamesPath + "\n", context.bootPart, "Programs/iGame/repos.prefs");
        context.log(localized("==> iGame: repository set to %@", {gamesPath}));
    } catch (const std::exception& error) {
        // The games are there; iGame finds them once pointed at them on the Amiga.
        context.warnInfo(localized("iGame: failed to write repos.prefs: %@", {error.what()}));
    }
    // The repository is set by now; an empty list is not written, and the note asks for a scan
    // instead.
    if (entries.empty()) {
        context.log(localized("==> NOTE: iGame: no .slave files found in the installed games — run Scan "
                              "Repositories on the Amiga"));
        return;
    }
    try {
        context.fs().writeText(gamesListCSV(entries), context.bootPart, "Programs/iGame/gameslist.csv");
        context.log(
            localized("==> iGame: pregenerated games index (%@ game(s)) — no scan needed on first boot",
                      {std::to_string(entries.size())}));
    } catch (const std::exception& error) {
        context.warnInfo(localized("iGame: failed to write gameslist.csv (run Scan Repositories instead): %@",
                                   {error.what()}));
    }
}

void WHDGamesStep::run(FullBuildContext& context) {
    const auto& source = context.settings.whdGamesDirPath;
    if (!source)
        return;
    const std::string drawer = drawerName(context.settings.whdGamesDrawerName);
    const std::string partition = targetPartition(context);
    std::vector<Item> items;
    collectItems(*source, "", items);
    if (items.empty()) {
        // Nothing was there to install, so nothing is missing.
        context.warnInfo(
            localized("WHDLoad games folder contains no game archives or drawers: %@", {*source}));
        return;
    }
    const int64_t estimate = measure(items, &context.buildsOwnFiles()).estimatedBytes;
    // Adds a fiftieth, or 2 percent, as a margin: 1000 MB of games ask for 1020 MB free. Messages
    // that speak of the collection's size use the estimate without it.
    const int64_t needed = saturatingAdd(estimate, estimate / 50);
    try {
        // Checked before the drawer is made, so a partition that is too small gets none of the
        // games.
        const auto info = context.sessions.session(partition).volumeInfo();
        if (info.freeBytes < needed) {
            const std::string message = localized(
                "WHDLoad games need ~%@ MB on %@: but only %@ MB is free. Enlarge the partition or select a "
                "smaller games folder. (That figure counts what the files actually occupy — many small files "
                "cost "
                "noticeably more than their combined size.)",
                {std::to_string(needed / mebibyte), partition, std::to_string(info.freeBytes / mebibyte)});
            context.log(message);
            throw NativeBuildEngineError::buildFailed(message);
        }
    } catch (const NativeBuildEngineError&) {
        // Has to stand before the general catch, which would turn the lack of space into a mere
        // warning and go on copying.
        throw;
    } catch (const std::exception& error) {
        // Each game that then does not fit is named on its own.
        context.warnInfo(localized("could not read free space on %@: (%@) — installing ~%@ MB of WHDLoad "
                                   "games WITHOUT the size check.",
                                   {partition, error.what(), std::to_string(estimate / mebibyte)}));
    }
    const size_t total = items.size();
    context.log(localized("==> WHDLoad games: %@ item(s), ~%@ MB → %@:%@/",
                          {std::to_string(total), std::to_string(estimate / mebibyte), partition, drawer}));
    context.fs().makeDirectory(partition, drawer);
    // The collection may hold the image being built, the files beside it or the build's staging
    // folder.
    const BuildOwnFiles& own = context.buildsOwnFiles();
    std::vector<GameEntry> entries;
    size_t failed = 0;
    BuildOutcome::Copy collection{localized("WHDLoad games"), partition + ":" + drawer + "/", 0, 0, {}, {}};
    FolderCopy refused;
    for (size_t k = 1; k <= total; ++k) {
        // Stands outside the try below: what it throws ends the step and is not counted as a
        // failed game.
        throwIfStopped(context.stop);
        const Item& item = items[k - 1];
        // An item keeps its place in the collection: relDir "A" gives "WHDGames/A", and an item
        // from the top goes straight into the drawer.
        const std::string destination = item.relDir.empty() ? drawer : drawer + "/" + item.relDir;
        const std::string name = itemName(item);
        try {
            FolderCopy copy;
            std::string shown;
            if (item.kind == Item::Kind::drawer) {
                const std::string folderName = item.url.filename().string();
                shown = partition + ":" + destination + "/" + folderName;
                // The build's own files are passed along because this source is the user's folder.
                // The archive branch copies from a folder it has just unpacked and passes none.
                copy = context.fs().copyDirectory(item.url, partition, destination + "/" + folderName, &own);
                // Reads the slaves from the host folder, with the Amiga path of its copy as the
                // base. It follows the copy, so a copy that throws adds no entries to the list.
                auto found = gameEntries(item.url, shown);
                entries.insert(entries.end(), found.begin(), found.end());
            } else {
                // A random name for each archive keeps its files apart from others in the stage
                // folder. The local struct removes the folder when the branch ends, also on an
                // exception, before the next archive is unpacked.
                const fs::path folder = context.stageDir / ("whdgame-" + Uuid::random().text());
                struct Remove {
                    fs::path path;
                    ~Remove() { EngineFS::removeHostItem(path); }
                } remove{folder};
                fs::create_directories(folder);
                DiskKit::LHAArchive(item.url).extract(folder, DiskKit::LHAArchive::Durability::scratch);
                // The contents go directly into the destination, with no folder named after the
                // archive, so the base for the slave paths is the destination itself.
                shown = partition + ":" + destination;
                copy = context.fs().copyDirectory(folder, partition, destination);
                auto found = gameEntries(folder, shown);
                entries.insert(entries.end(), found.begin(), found.end());
            }
            collection.files += copy.files;
            collection.bytes += copy.bytes;
            // One reason for the whole collection, its items named within their game.
            for (const auto& item : copy.notCopied)
                refused.notCopied.push_back(
                    {fs::path(name) / copy.shown(item.item), item.reason, item.files});
            // A game that lost files may not start: it is counted, and named, as not installed.
            if (const int64_t lost = copy.filesNotCopied(); lost > 0) {
                // The files that did arrive stay in the totals above, though the game itself
                // counts as failed.
                ++failed;
                context.outcome.leftOut(name, lost == 1
                                                  ? localized("1 of its files was not copied")
                                                  : localized("%lld of its files were not copied", {lost}));
            }
        } catch (const std::exception& error) {
            // The exception has skipped whatever was left of the item, and the loop goes on with
            // the next one.
            ++failed;
            context.warnLeftOut(name, localized("it could not be installed: %@", {error.what()}),
                                localized("WHDLoad games: failed to install %@: %@", {name, error.what()}));
        }
        // A line after every 25 items and after the last: 60 items give lines at 25, 50 and 60.
        // With 2 failures among the first 25, the first line says 23/60.
        if (k % 25 == 0 || k == total)
            // Counts what arrived, never what was tried: a failure never reads as installed.
            context.log(localized("==> WHDLoad games: %@/%@ installed…",
                                  {std::to_string(k - failed), std::to_string(total)}));
    }
    // The files refused by all items were gathered in one FolderCopy so that they can be grouped
    // by reason across the whole collection.
    collection.notCopied = refused.notCopiedByReason();
    context.outcome.copied(collection);
    if (failed == 0)
        context.log(localized("==> WHDLoad games: all %@ item(s) installed", {std::to_string(total)}));
    else
        // Each failed item is in the record by its name.
        context.warnInfo(localized("WHDLoad games: %@ of %@ item(s) FAILED — see lines above",
                                   {std::to_string(failed), std::to_string(total)}));
    try {
        installDrawerIcon(context, partition, drawer, "whdgames-icon-");
    } catch (const std::exception& error) {
        // The drawer and its games are there, without an icon of their own.
        context.warnInfo(localized("could not write %@.info on %@: %@", {drawer, partition, error.what()}));
    }
    // Comes after the loop because the games list needs the entries of every item. A failed icon
    // does not keep it from running.
    configureIGame(context, partition + ":" + drawer, entries);
}

FullBuildStepPtr FullBuildSteps::makeWHDGamesStep() {
    return std::make_unique<WHDGamesStep>();
}

} // namespace BuildKit
