/*
 * Swaps the Emu68 boot files on a card's FAT partition and the driver and record on its Amiga
 * partition, and can put the old ones back. An update runs in strict order: checks, backup, marker
 * file, install, read-back, record, marker removed. The backup tag and the marker carry the state
 * between runs: a tag means the backup is whole, a marker means the boot files may be half
 * changed. Restore works from the backup alone and keeps it complete until the old files are back.
 * Host copies live in a randomly named work folder that is removed on success and on failure.
 */
#include "buildkit/emu68/Emu68Apply.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "buildkit/emu68/Emu68CardFiles.hpp"
#include "buildkit/emu68/Emu68CarryOver.hpp"
#include "buildkit/emu68/Emu68Inspect.hpp"
#include "buildkit/emu68/Emu68Staging.hpp"
#include "buildkit/emu68/Emu68UpdateError.hpp"
#include "buildkit/emu68/Emu68VideoCoreCard.hpp"
#include "buildkit/inspect/Emu68Record.hpp"
#include "buildkit/inspect/Emu68Text.hpp"
#include "buildkit/inspect/Emu68Update.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/Uuid.hpp"
#include "buildkit/nativecore/Emu68BootPartition.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/device/HostInput.hpp"
#include "diskkit/fat32/FAT32Entry.hpp"
#include "diskkit/fat32/FAT32Volume.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "diskkit/formats/TextEncoding.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"

namespace BuildKit::Emu68Update {

using namespace DiskKit;
using Emu68Text::endsWith;
using Emu68Text::lowerASCII;
using Emu68Text::startsWith;
namespace fs = std::filesystem;

namespace {

// A path on the Amiga boot partition, not on the FAT one. Install, backup, read-back and restore
// all use it, and its folder has to exist before a copy.
constexpr const char* videoCorePath = "Libs/Picasso96/VideoCore.card";
constexpr const char* classicCmdline = "vc4.mem=16 enable_c0_slow dbf_slowdown\n";

// The size limit matches the one used when reading the card, so a file accepted here can also be
// read back.
Bytes readHost(const fs::path& path) {
    return readHostFile(path, maxKernelBytes);
}

// Whether the host file holds exactly `expected`, read a piece at a time: the read-back goes
// over the whole release, and one card copy in memory at a time is enough.
bool hostFileHolds(const fs::path& path, ByteView expected) {
    // With the error code form, a missing or unreadable path answers false instead of throwing.
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return false;
    const OpenedFileInput in = openFileInput(path);
    Bytes piece(size_t{1} << 20);
    size_t at = 0;
    while (true) {
        const size_t got = readFileInputAt(in, path, at, piece);
        if (got == 0)
            break;
        // The first test must come before the compare. It keeps the compare inside `expected`, and
        // since `at` never passes expected.size(), the subtraction cannot wrap around.
        if (got > expected.size() - at ||
            !std::equal(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got),
                        expected.begin() + static_cast<std::ptrdiff_t>(at)))
            return false;
        at += got;
    }
    // Catches a host file that ends early: 3 matching bytes against 5 expected leave `at` at 3, so
    // the answer is false.
    return at == expected.size();
}

// A lookup that throws counts as absent, which gives callers a plain yes or no.
bool fatExists(FAT32Volume& fat, const std::string& path) {
    try {
        return fat.exists(path);
    } catch (const std::exception&) {
        return false;
    }
}

void writeFATBytes(FAT32Volume& fat, const std::string& path, ByteView bytes) {
    replaceFATFile(fat, path, bytes);
}

// The text is checked before any byte is written, so a text that is refused leaves the old file as
// it was.
void writeFATText(FAT32Volume& fat, const std::string& name, const std::string& text) {
    writeFATBytes(fat, name, Emu68Boot::checkBootPartitionText(text, name));
}

// Text of a boot-partition file as the user wrote it: UTF-8 when it is, else Latin-1.
std::string readFATTextKeepingLatin1(FAT32Volume& fat, const std::string& path) {
    // A missing, oversized or unreadable file comes back as empty text, so planConfig can go on
    // without a config.txt or cmdline.txt.
    try {
        const Bytes bytes = readFATBytes(fat, path, maxTextBytes);
        return decodeUtf8OrLatin1(bytes).text;
    } catch (const std::exception&) {
        return "";
    }
}

// Rounds up to whole clusters: 4097 bytes at 4096 per cluster give 8192 / 4096 = 2, exactly 4096
// bytes give 1, and 0 bytes give 0.
int64_t clustersFor(int64_t bytes, int64_t perCluster) {
    return (bytes + perCluster - 1) / perCluster;
}

// One top-level entry of the release's bundle folder; the contents of a folder are walked
// separately.
struct BundleItem {
    fs::path host;
    std::string name;
    bool isFolder = false;
};

std::vector<BundleItem> listBundle(const fs::path& bundleDir) {
    std::vector<BundleItem> items;
    for (fs::directory_iterator it(bundleDir), end; it != end; ++it) {
        std::error_code ec;
        // A failed query counts as a file, so a broken entry fails later at its size check, before
        // the card is touched.
        const bool folder = it->is_directory(ec) && !ec;
        items.push_back({it->path(), it->path().filename().string(), folder});
    }
    return items;
}

// Decides what of the bundle stays off the card: folders other than "overlays", and config,
// command line and kick files. The space check and the install loop both ask here, so what is
// counted is also what gets written. The configuration files come from planConfig instead.
bool excludedFromCard(const BundleItem& item) {
    const std::string lower = lowerASCII(item.name);
    if (item.isFolder)
        return lower != "overlays";
    return lower == "config.txt" || startsWith(lower, "cmdline") || startsWith(lower, "kick");
}

// Every name a tree would get on FAT, checked before the card changes; the bytes it needs.
int64_t checkHostTree(const fs::path& folder, int64_t perCluster, int depth) {
    if (depth > maxTreeDepth)
        throw AmigaDiskError::unsupportedOperation("folder tree too deep: " + folder.string());
    // Starts at 1 because the folder itself takes a cluster. A folder with one 5000-byte file at
    // 4096 per cluster gives 1 + 2 = 3.
    int64_t clusters = 1;
    for (fs::directory_iterator it(folder), end; it != end; ++it) {
        validateFAT32Name(it->path().filename().string());
        // Links are not followed, so a link that points back up the tree cannot cause endless
        // recursion; a link adds nothing to the count.
        const auto status = fs::symlink_status(it->path());
        if (fs::is_directory(status))
            clusters += checkHostTree(it->path(), perCluster, depth + 1);
        else if (fs::is_regular_file(status))
            clusters += clustersFor(static_cast<int64_t>(fs::file_size(it->path())), perCluster);
    }
    return clusters;
}

// The counterpart of checkHostTree for a tree already on the card, used to size the backup copy of
// the overlays.
int64_t fatTreeClusters(FAT32Volume& fat, const std::string& path, int64_t perCluster, int depth) {
    if (depth > maxTreeDepth)
        throw AmigaDiskError::unsupportedOperation("folder tree too deep: " + path);
    int64_t clusters = 1;
    for (const auto& entry : fat.listDirectory(path)) {
        // These two entries lead to the folder itself and its parent; following them would recurse
        // until the depth limit throws.
        if (entry.name == "." || entry.name == "..")
            continue;
        clusters += entry.isDirectory ? fatTreeClusters(fat, path + "/" + entry.name, perCluster, depth + 1)
                                      : clustersFor(entry.fileSize, perCluster);
    }
    return clusters;
}

// The configuration edits, worked out in full before the first write and carried out after the new
// boot files are in place. An empty value or list means there is nothing to do for that part.
struct ConfigChange {
    std::optional<std::string> configText; // new config.txt, when it changes
    std::vector<std::pair<std::string, std::string>> cmdlineWrites;
    std::vector<std::string> deletions;
    std::optional<std::string> logLine;
};

// Only reads the card. The pair of installed and released format picks the case: v1 to v1 leaves
// the configuration alone, v2 to v2 at most adds overlays, and a change of format builds
// config.txt anew.
ConfigChange planConfig(FAT32Volume& fat, const Emu68Release& release, const Emu68Installation& installed,
                        PiStormBoard board) {
    ConfigChange change;
    const std::string oldConfig = readFATTextKeepingLatin1(fat, "config.txt");
    if (installed.format == Emu68Format::v1 && release.format == Emu68Format::v1)
        return change;
    if (installed.format == Emu68Format::v2 && release.format == Emu68Format::v2) {
        // Gives no text when nothing has to be added; config.txt is then not rewritten and nothing
        // is logged.
        change.configText = addSDOverlays(oldConfig, board);
        if (change.configText)
            change.logLine = localized("==> Emu68 update: config.txt gained the 1.1 SD/board overlays");
        return change;
    }
    // A bundle without a readable config.txt leaves the template empty, and the new text is then
    // built from that and the card's old files.
    std::string templateText;
    try {
        templateText = latin1ToUtf8(readHost(release.bundleDir / "config.txt"));
    } catch (const std::exception&) {
    }
    // Has to be read now, because the old command line feeds the new config.txt and may be deleted
    // or overwritten during the install.
    const std::string oldCmdline = readFATTextKeepingLatin1(fat, "cmdline.txt");
    change.configText = regenerateConfig(templateText, oldConfig, oldCmdline);
    change.deletions.push_back("cmdlineBAK.txt");
    // The 32-lite ends up with no command line files at all. Other boards get cmdline.txt, and the
    // classic board gets the same line in cmdline-classic.txt as well.
    if (board == PiStormBoard::pistorm32lite) {
        change.deletions.push_back("cmdline.txt");
        change.deletions.push_back("cmdline-classic.txt");
    } else {
        change.cmdlineWrites.push_back({"cmdline.txt", classicCmdline});
        if (board == PiStormBoard::classic)
            change.cmdlineWrites.push_back({"cmdline-classic.txt", classicCmdline});
    }
    change.logLine =
        localized("==> Emu68 update: config.txt regenerated for %@ (HDMI / USB / FrameThrower carried over)",
                  {rawString(board)});
    return change;
}

void deleteIfPresent(FAT32Volume& fat, const std::string& path) {
    if (fatExists(fat, path))
        fat.deleteEntry(path);
}

// When the file cannot be read, no copy is kept, and restore takes a missing copy to mean that the
// card had none. A failure to write the host copy is not caught and stops the update.
void keepAmigaFile(AmigaVolumeOperations& amiga, const std::string& from, const fs::path& to) {
    std::optional<Bytes> bytes;
    try {
        bytes = readAmigaBytes(amiga, from, maxKernelBytes);
    } catch (const std::exception&) {
        return; // nothing there to keep
    }
    writeHostFile(to, *bytes);
}

} // namespace

// Case does not matter, so "CONFIG.TXT" and "config.txt" both match. Apply uses the answer to size
// and fill the backup, restore to delete boot files the backup lacks. A name added here is
// therefore also one that restore may delete. A "kick.rom" does not match and is left alone by
// both.
bool isBackedUpBootFile(const std::string& name) {
    const std::string lower = lowerASCII(name);
    return startsWith(lower, "emu68-pistorm") || endsWith(lower, ".dtb") || endsWith(lower, ".elf") ||
           endsWith(lower, ".dat") || lower == "bootcode.bin" || startsWith(lower, "licence") ||
           lower == "config.txt" || startsWith(lower, "cmdline");
}

// A throw before the marker is written leaves the boot files unchanged. A throw after it leaves
// the marker on the card, so the next apply is refused until restore has run.
void apply(const Emu68Release& release, const BlockDevicePtr& device, const Emu68Installation& installed,
           PiStormBoard board, const fs::path& workDir, const BuildLog& log) {
    FAT32Volume fat(device, 0);
    if (fatExists(fat, updateMarkerPath))
        throw Emu68UpdateError::interruptedUpdate();
    // Both partitions are open on the same device during the update: `fat` for the boot files,
    // `amiga` for the driver and the record.
    const auto amiga = openAmigaVolume(device, installed.bootPartition, std::nullopt, false);
    const fs::path work = workDir / ("emu68-apply-" + Uuid::random().text());
    fs::create_directories(work);
    try {
        // --- Checks: nothing on the card has changed yet. ---
        Emu68Boot::checkBundleComplete(release.bundleDir, release.format);
        if (release.videoCoreCard && !Emu68Boot::isAmigaLoadFile(*release.videoCoreCard))
            throw NativeBuildEngineError::buildFailed(
                localized("The VideoCore.card of Emu68 %@ is not an Amiga driver.", {release.tag}));
        const int64_t perCluster = fat.fat().bytesPerCluster();
        const auto bundle = listBundle(release.bundleDir);
        int64_t needed = 8;
        for (const auto& item : bundle) {
            if (excludedFromCard(item))
                continue;
            // A name FAT cannot hold is refused here, while the card is still untouched, rather
            // than halfway through the install.
            validateFAT32Name(item.name);
            if (item.isFolder) {
                needed += checkHostTree(item.host, perCluster, 0);
                continue;
            }
            // Larger than a card file may be: refused here, not after the first write.
            const auto size = static_cast<int64_t>(fs::file_size(item.host));
            if (size > maxKernelBytes)
                throw AmigaDiskError::fileTooLarge(item.name, size, static_cast<uint64_t>(maxKernelBytes));
            needed += clustersFor(size, perCluster);
        }
        // A file written over an old one frees the old copy only once the new one is in place.
        // Every new file is counted in full and nothing is credited for the old copies, so the
        // two fit side by side.
        const auto rootListing = fat.listDirectory("/");
        // Adds the room for the backup: the root files that will be kept, and the whole old
        // overlays tree.
        for (const auto& entry : rootListing) {
            if (!entry.isDirectory && isBackedUpBootFile(entry.name))
                needed += clustersFor(entry.fileSize, perCluster);
            if (entry.isDirectory && lowerASCII(entry.name) == "overlays")
                needed += fatTreeClusters(fat, entry.name, perCluster, 0);
        }
        needed += clustersFor(2 * maxTextBytes, perCluster); // VideoCore.card, record, tag and marker
        // An earlier backup is still on the card at this point, so the clusters it holds are not
        // counted as free although they are released before the new one is written.
        if (const int64_t free = fat.freeClusterCount(); free < needed)
            throw AmigaDiskError::diskFull(needed, free);
        // Planned and checked before the backup starts, so a text the boot partition cannot take
        // stops the update with nothing changed.
        const ConfigChange configChange = planConfig(fat, release, installed, board);
        if (configChange.configText)
            Emu68Boot::checkBootPartitionText(*configChange.configText, "config.txt");

        // --- Backup. Its tag.txt goes first and comes back last: only a whole backup has one. ---
        log(localized("==> Emu68 update: backing up %@ to EMU68BOOT:Emu68Backup",
                      {installed.tag.value_or(localized("the current Emu68"))}));
        // Both calls do nothing when the card has no earlier backup.
        deleteIfPresent(fat, backupTagPath);
        deleteFATTree(fat, backupFolder);
        // Gathered on the host and written as one tree: one commit instead of one per file.
        const fs::path kept = work / "backup";
        fs::create_directories(kept);
        // The entries listed during the checks can still be used to read, because none of these
        // files has been rewritten yet.
        for (const auto& entry : rootListing)
            if (!entry.isDirectory && isBackedUpBootFile(entry.name))
                writeHostFile(kept / entry.name, readFATEntry(fat, entry, entry.name, maxKernelBytes));
        for (const auto& entry : rootListing)
            if (entry.isDirectory && lowerASCII(entry.name) == "overlays") {
                // The copy gets the lower-case name whatever the card calls the folder.
                copyFATTreeToHost(fat, entry.name, kept / "overlays");
                break;
            }
        keepAmigaFile(*amiga, videoCorePath, kept / "VideoCore.card");
        keepAmigaFile(*amiga, Emu68Record::path, kept / "emu68.txt");
        fat.copyDirectoryFromHost(kept, backupFolder); // makes the folder too
        // The tag must exist even when the installed version is not known, since restore refuses a
        // backup without one.
        const std::string tagText = installed.tag.value_or("unknown");
        writeFATBytes(fat, backupTagPath,
                      ByteView(reinterpret_cast<const uint8_t*>(tagText.data()), tagText.size()));
        // From here on the boot files change: the card refuses updates until this is gone.
        writeFATBytes(fat, updateMarkerPath, ByteView());

        // --- Install. ---
        std::set<std::string> bundleNames;
        // Kept in lower case because FAT names ignore case: an old "EMU68-PISTORM" and a new
        // "Emu68-pistorm" are the same file.
        for (const auto& item : bundle)
            bundleNames.insert(lowerASCII(item.name));
        // Removes old kernels that the new release does not replace under the same name. Their
        // copies are already in the backup.
        for (const auto& entry : rootListing) {
            const std::string lower = lowerASCII(entry.name);
            if (!entry.isDirectory && startsWith(lower, "emu68-pistorm") && !bundleNames.count(lower))
                fat.deleteEntry(entry.name);
        }
        // The root files go in as one tree copy: one commit for all of them, each old file still
        // replaced by one write of its entry. The host folder only links to the bundle's files.
        const fs::path rootFiles = work / "root";
        fs::create_directories(rootFiles);
        std::vector<BundleItem> written;
        for (const auto& item : bundle) {
            if (excludedFromCard(item))
                continue;
            // Of the folders, only "overlays" passes the exclusion test. The old tree goes first,
            // so overlays the release no longer has do not stay behind.
            if (item.isFolder) {
                // The tree copy makes the folder, in the same commit as its files.
                deleteFATTree(fat, "overlays");
                fat.copyDirectoryFromHost(item.host, "overlays");
                continue;
            }
            // Remembers the root files for the log count and for the read-back, hidden ones
            // included.
            written.push_back(item);
            if (startsWith(item.name, ".")) {
                // The kit's tree copy leaves hidden files out.
                writeFATBytes(fat, item.name, readHost(item.host));
                continue;
            }
            std::error_code noLink;
            // The target must be absolute: a relative one would be looked up from the link's own
            // folder and lead nowhere. Where the host cannot make links, the file is copied
            // instead.
            fs::create_symlink(fs::absolute(item.host), rootFiles / item.name, noLink);
            if (noLink)
                DiskKit::copyHostFile(item.host, rootFiles / item.name);
        }
        fat.copyDirectoryFromHost(rootFiles, "");
        log(localized("==> Emu68 update: wrote %lld boot files for %@",
                      {static_cast<long long>(written.size()), release.tag}));
        // Each name planned for deletion starts with "cmdline", so the backup already holds a copy
        // if the file was there.
        for (const auto& name : configChange.deletions)
            deleteIfPresent(fat, name);
        for (const auto& [name, text] : configChange.cmdlineWrites)
            writeFATText(fat, name, text);
        if (configChange.configText)
            writeFATText(fat, "config.txt", *configChange.configText);
        if (configChange.logLine)
            log(*configChange.logLine);
        if (release.videoCoreCard) {
            // The folder may exist already, so this error is dropped; if it is really missing, the
            // copy that follows reports it.
            try {
                amiga->makeDirectory("Libs/Picasso96");
            } catch (const std::exception&) {
            }
            amiga->copyFromHost(*release.videoCoreCard, videoCorePath, false);
        }

        // --- Read back. ---
        std::map<std::string, FAT32Entry> onCard;
        for (auto& entry : fat.listDirectory("/"))
            onCard.emplace(lowerASCII(entry.name), std::move(entry));
        for (const auto& item : written) {
            bool same = false;
            // A read error counts as a mismatch. The throw that follows leaves the marker in
            // place, so a card that failed the check is not updated again before a restore.
            try {
                const auto found = onCard.find(lowerASCII(item.name));
                same = found != onCard.end() &&
                       hostFileHolds(item.host, readFATEntry(fat, found->second, item.name, maxKernelBytes));
            } catch (const std::exception&) {
            }
            if (!same)
                throw Emu68UpdateError::verifyFailed(item.name);
        }
        // Starts as the installed driver's version, which the record keeps when the release brings
        // no driver or when its version cannot be read.
        std::optional<std::string> videoCore = installed.videoCore;
        if (release.videoCoreCard) {
            bool same = false;
            Bytes card;
            try {
                card = readHost(*release.videoCoreCard);
                // Writes the pending changes out before the driver is read back for the
                // comparison.
                amiga->flush();
                same = readAmigaBytes(*amiga, videoCorePath, maxKernelBytes) == card;
            } catch (const std::exception&) {
            }
            if (!same)
                throw Emu68UpdateError::verifyFailed("VideoCore.card");
            if (const auto version = videoCoreVersion(card))
                videoCore = version;
        }

        // --- Record, then the card is consistent again. ---
        const Emu68Record record{release.tag,
                                 release.tag.find('-') != std::string::npos ? Emu68Channel::prerelease
                                                                            : Emu68Channel::stable,
                                 board, release.format, videoCore};
        // Written only after the read-back has passed, so the record never names a release that
        // failed it. A tag with a dash is recorded as a prerelease: "2.0-beta" is one, "2.0" is
        // stable.
        writeAmigaText(*amiga, Emu68Record::path, record.text(), work);
        amiga->flush();
        // Must come after the flush: once the marker is gone the card counts as finished, so the
        // record has to be written out by then.
        fat.deleteEntry(updateMarkerPath);
        log(localized("==> Emu68 update: %@ → %@ done and verified",
                      {installed.tag.value_or("?"), release.tag}));
    } catch (...) {
        discardTemporary(work);
        throw;
    }
    discardTemporary(work);
}

// Does not ask for a marker, so it can undo a finished update as well as one that was cut short.
// Files are copied out of the backup, not moved, so an interrupted restore can be started again
// from the beginning.
void restore(const BlockDevicePtr& device, const fs::path& workDir, const BuildLog& log) {
    FAT32Volume fat(device, 0);
    if (!fatExists(fat, backupTagPath))
        throw Emu68UpdateError::noBackup();
    // A backup without its config.txt or a kernel would leave a card that cannot boot.
    std::vector<FAT32Entry> backup = fat.listDirectory(backupFolder);
    // Folders do not count, and the predicate receives the name in lower case, so it must compare
    // with lower-case text.
    const auto has = [&](auto predicate) {
        return std::any_of(backup.begin(), backup.end(), [&](const FAT32Entry& e) {
            return !e.isDirectory && predicate(lowerASCII(e.name));
        });
    };
    if (!has([](const std::string& n) { return n == "config.txt"; }) ||
        !has([](const std::string& n) { return startsWith(n, "emu68-pistorm"); }))
        throw Emu68UpdateError::noBackup();
    // No installation details are passed in here, so the Amiga boot partition is looked up on the
    // device itself.
    const auto amiga = openAmigaVolume(device, bootPartition(*device), std::nullopt, false);
    const fs::path work = workDir / ("emu68-restore-" + Uuid::random().text());
    fs::create_directories(work);
    try {
        // Used for the closing log line only, so an unreadable or blank tag shows as "?" and does
        // not stop the restore.
        std::string tag = "?";
        try {
            const std::string text = readFATText(fat, backupTagPath);
            // Trims both ends: in "\n1.0 \n" the first kept index is 1 and the last is 3, so 3
            // characters remain, "1.0".
            const auto first = text.find_first_not_of(" \t\r\n");
            if (first != std::string::npos)
                tag = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
        } catch (const std::exception&) {
        }
        std::set<std::string> kept;
        for (const auto& entry : backup)
            kept.insert(lowerASCII(entry.name));
        // Until the backup is used up the card refuses updates, also when this run is cut short.
        if (!fatExists(fat, updateMarkerPath))
            writeFATBytes(fat, updateMarkerPath, ByteView());
        // Deletes boot files that the update added and the backup does not know. This also frees
        // their clusters before the old files are copied in.
        for (const auto& entry : fat.listDirectory("/"))
            if (!entry.isDirectory && isBackedUpBootFile(entry.name) && !kept.count(lowerASCII(entry.name)))
                fat.deleteEntry(entry.name);
        deleteFATTree(fat, "overlays");
        // Stay false when the backup has no such file; the card's current one is then deleted
        // after the loop.
        bool hadRecord = false, hadCard = false;
        for (const auto& entry : backup) {
            const std::string lower = lowerASCII(entry.name);
            const std::string from = std::string(backupFolder) + "/" + entry.name;
            if (entry.isDirectory) {
                if (lower == "overlays")
                    copyFATTree(fat, from, "overlays");
            } else if (lower == "tag.txt" || lower == "update-in-progress") {
                // These names are bookkeeping. Copied to the root they would be stray files, and
                // the tag has to stay in the backup until the end.
                continue;
            } else if (lower == "videocore.card") {
                hadCard = true;
                const fs::path host = work / "VideoCore.card";
                const Bytes bytes = readFATBytes(fat, from, maxKernelBytes);
                // The Amiga volume copies from a host file, so the bytes take a detour through the
                // work folder.
                writeHostFile(host, bytes);
                try {
                    amiga->makeDirectory("Libs/Picasso96");
                } catch (const std::exception&) {
                }
                amiga->copyFromHost(host, videoCorePath, false);
            } else if (lower == "emu68.txt") {
                hadRecord = true;
                const Bytes bytes = readFATBytes(fat, from, maxTextBytes);
                // The bytes are passed on without decoding, so the old record returns exactly as
                // it was kept.
                writeAmigaText(*amiga, Emu68Record::path, std::string(bytes.begin(), bytes.end()), work);
            } else {
                copyFATFileWithin(fat, from, entry.name);
            }
        }
        // What the card did not have before the update, it does not keep.
        for (const auto& [had, path] :
             {std::pair{hadRecord, Emu68Record::path}, std::pair{hadCard, videoCorePath}})
            if (!had)
                try {
                    // An error is expected when the file was never there, so it is ignored.
                    amiga->deleteItem(path);
                } catch (const std::exception&) {
                }
        // Has to come before the backup is dropped, since the backup holds the only other copy of
        // the old driver and record.
        amiga->flush();
        // Used up: the marker, then the tag, then the rest.
        fat.deleteEntry(updateMarkerPath);
        // If the run is cut short before this line, the tag is still there and restore can run
        // again. After it, the leftover folder no longer counts as a backup and the next apply
        // clears it.
        fat.deleteEntry(backupTagPath);
        deleteFATTree(fat, backupFolder);
        log(localized("==> Emu68 restore: back to %@", {tag}));
    } catch (...) {
        discardTemporary(work);
        throw;
    }
    discardTemporary(work);
}

} // namespace BuildKit::Emu68Update
