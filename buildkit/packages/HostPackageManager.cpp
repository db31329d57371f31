/*
 * Installs, adopts, updates and removes packages on an Amiga volume from the host, keeping a
 * receipt of each package's files and script edits on the system volume. An install prepares the
 * content on the host or in memory, copies it, deletes what the earlier version alone had placed,
 * and then replaces the receipt and flushes. A removal works from the recorded digests, so files
 * changed since they were installed are kept unless forced. Recorded paths are mapped to a volume
 * in one place, which lets a package live on another partition while its receipt stays on the
 * system volume.
 */
#include "buildkit/packages/HostPackageManager.hpp"

#include <algorithm>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <set>

#include "amigapkg/index/PackageID.hpp"
#include "amigapkg/receipts/ReceiptDB.hpp"
#include "amigapkg/signing/IndexSigning.hpp"
#include "amigapkg/text/UnicodeText.hpp"
#include "buildkit/nativecore/StageFolder.hpp"
#include "buildkit/nativecore/StartupBlock.hpp"
#include "buildkit/nativecore/TemporaryFolder.hpp"
#include "buildkit/packages/HostFileOperations.hpp"
#include "buildkit/packages/RecipeRunner.hpp"
#include "diskkit/archives/LHAArchive.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/device/DiskFaultWatch.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "diskkit/volume/HostCopyReport.hpp"
#include "diskkit/volume/HostExtraction.hpp"
#include "diskkit/volume/MemoryCopyTree.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

using AmigaPkg::PackageDB;
using AmigaPkg::PackageFileRecord;
using AmigaPkg::PackageReceipt;
namespace Layout = AmigaPkg::ReceiptDBLayout;
namespace ReceiptDB = AmigaPkg::ReceiptDB;

namespace {

// An archive that unpacks beyond this is not a package we install from the host.
constexpr int64_t maxUnpackedBytes = int64_t(2) * 1024 * 1024 * 1024;
// An archive's files are unpacked into memory and copied from there; what they hold beyond this
// is unpacked a second time when the copy reaches it instead of being kept.
constexpr int64_t maxHeldUnpackedBytes = int64_t(256) * 1024 * 1024;
// Volume walks stop here: a damaged directory chain must not run for ever.
constexpr int maxWalkDepth = 64;

// Capabilities that make a recipe install refuse the package before its archive is opened, in
// addition to those the recipe itself would defer.
const std::vector<std::string_view>& hostUnsupportedCapabilities() {
    using C = AmigaPkg::PackageRecipeCapability;
    static const std::vector<std::string_view> names{C::hostBuiltin, C::iconPatch, C::adfUnwrap,
                                                     C::installerScript};
    return names;
}

bool sameID(const std::string& a, const std::string& b) {
    return AmigaPkg::equalIgnoringCase(a, b);
}

// {"a", "b"} becomes "a, b"; an empty list gives empty text.
std::string joined(const std::vector<std::string>& list) {
    std::string out;
    for (const auto& s : list)
        out += (out.empty() ? "" : ", ") + s;
    return out;
}

std::string messageFor(PackageError::Case c, const std::string& subject,
                       const std::vector<std::string>& details) {
    using C = PackageError::Case;
    switch (c) {
    case C::notInstalled:
        return "The package " + subject + " is not installed.";
    case C::notInstallable:
        return "The package " + subject + " needs what the host cannot install: " + joined(details) + ".";
    case C::noRecipe:
        return "The package " + subject + " has no install recipe, or its disk image cannot be opened.";
    case C::unknownVolume:
        return "There is no volume " + subject + " on this disk.";
    case C::emptyDrawer:
        return "The drawer " + subject + " holds no files.";
    case C::unsafeRecipe:
        return "The install recipe of " + subject + " reaches outside its folders: " + joined(details) + ".";
    case C::noFileList:
        return "The record of " + subject +
               " lists none of its files, so which files are its own cannot be told.";
    }
    return "package error";
}

// A file that cannot be read has no digest instead of raising an error. Later comparisons treat
// such a record as unverified.
std::optional<std::string> sha256OfFile(const fs::path& file) {
    try {
        return AmigaPkg::IndexSigning::sha256HexOfFile(file);
    } catch (...) {
        return std::nullopt;
    }
}

// The id becomes part of the receipt file names, so it is checked before a path is built from it
// or the volume is changed. A rejected id is reported as a package that is not installed.
void requireSafeID(const std::string& id) {
    if (!AmigaPkg::isSafePackageID(id))
        throw PackageError(PackageError::Case::notInstalled, id);
}

// A copy onto the volume that some items did not reach: the volume paths of those items.
std::vector<std::string>
refusedVolumePaths(const DiskKit::HostCopyIncomplete& incomplete,
                   const std::function<std::string(const std::string&)>& toVolumePath) {
    // The failures name items as the copy's source knew them; the caller's function turns each
    // into a path on the volume, without the volume name.
    std::vector<std::string> paths;
    for (const auto& failure : incomplete.failures())
        paths.push_back(toVolumePath(failure.hostPath));
    return paths;
}

// The records of the files that are on the volume: those at or below a refused item are not.
std::vector<PackageFileRecord> recordsOnVolume(std::vector<PackageFileRecord> records,
                                               const std::string& volumeName,
                                               const std::vector<std::string>& refused) {
    if (refused.empty())
        return records;
    std::erase_if(records, [&](const PackageFileRecord& record) {
        // Strips the name and its colon: with volume "DH0", "DH0:C/x" loses four characters and
        // becomes "C/x". The records must therefore all carry this volume's name.
        const std::string path = record.path.substr(volumeName.size() + 1);
        return std::any_of(refused.begin(), refused.end(), [&](const std::string& item) {
            // The added slash keeps a refused "Libs" from also covering "Libs2/x".
            return path == item || path.starts_with(item + "/");
        });
    });
    return records;
}

// Copies the staged tree onto the volume while a second thread hashes the same files for the
// receipt: both only read the staging folder, so the digests are of exactly what was copied,
// and the install waits for one of them instead of both in turn.
std::vector<PackageFileRecord> copyStagedFiles(const HostPackageManager::Volume& volume,
                                               const fs::path& interim, const std::string& volumeName,
                                               std::vector<std::string>& refused) {
    // Hashing starts before the copy so that both overlap. If the copy throws something other than
    // the case caught below, destroying this future waits for the thread, so the staging folder is
    // not taken away while it is being read.
    auto inventory =
        std::async(std::launch::async,
                   DiskKit::DiskFaultWatch::carried([&] { return inventoryFiles(interim, volumeName); }));
    std::error_code ec;
    try {
        // A recipe that staged nothing may leave no folder at all. The copy is then skipped, and
        // the inventory of a missing folder is empty as well.
        if (fs::symlink_status(interim, ec).type() == fs::file_type::directory)
            volume->copyFromHost(interim, "", false);
    } catch (const DiskKit::HostCopyIncomplete& incomplete) {
        // Refused items do not end the install here. They are handed back so that the receipt can
        // be written first and the failure raised afterwards.
        refused = refusedVolumePaths(incomplete, [&](const std::string& hostPath) {
            return fs::path(hostPath).lexically_relative(interim).generic_string();
        });
    }
    // get waits for the hashing to end and rethrows what it threw. The inventory covers the whole
    // staging folder, so the refused items are taken out again.
    return recordsOnVolume(inventory.get(), volumeName, refused);
}

// The receipt is written for what reached the volume even when the volume refused some items,
// so removing the package takes the copied files away again; the install then fails, naming them.
void reportRefusedItems(const std::string& id, const std::string& volumeName,
                        const std::vector<std::string>& refused, size_t recorded,
                        const HostPackageManager::Log& log) {
    if (refused.empty())
        return;
    std::vector<std::string> named;
    for (const auto& path : refused)
        named.push_back(volumeName + ":" + path);
    const std::string message = "The package " + id + " was only partly installed: the volume refused " +
                                joined(named) + ". The " + std::to_string(recorded) +
                                " file(s) it took are recorded in the receipt, so removing the package takes "
                                "them away again.";
    if (log)
        log("==> WARN: " + message);
    throw std::runtime_error(message);
}

// Flushes each volume once. A failure is thrown after the others were tried: a command that
// returns has its changes on the disk, and one whose flush failed must not report success.
void flushVolumes(const std::vector<HostPackageManager::Volume>& volumes) {
    std::exception_ptr firstFailure;
    std::set<const DiskKit::AmigaVolumeOperations*> flushed;
    for (const auto& volume : volumes) {
        // Callers append volumes freely, often the same one many times; the set of plain pointers
        // lets each be flushed once. Empty pointers are skipped.
        if (!volume || !flushed.insert(volume.get()).second)
            continue;
        try {
            volume->flush();
        } catch (...) {
            if (!firstFailure)
                firstFailure = std::current_exception();
        }
    }
    if (firstFailure)
        std::rethrow_exception(firstFailure);
}

// Once its files are on the volume the working folder is only in the way: it is removed while
// the receipt is written and the volume flushed. The returned future waits for it when it goes.
std::future<void> removeInBackground(const fs::path& folder) {
    // The folder is captured by value because the thread can outlive the caller's reference.
    return std::async(std::launch::async, [folder] {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    });
}

} // namespace

// The message is built from the members, not the parameters, which have been moved from by then.
// Members are initialised in declaration order, so message_ has to be declared after the other
// three.
PackageError::PackageError(Case c, std::string subject, std::vector<std::string> details)
    : case_(c), subject_(std::move(subject)), details_(std::move(details)),
      message_(messageFor(case_, subject_, details_)) {}

HostPackageManager::HostPackageManager(Volume volume, std::string bootPart, std::string scriptVersion,
                                       Log log)
    : vol_(std::move(volume)), bootPart_(std::move(bootPart)), scriptVersion_(std::move(scriptVersion)),
      log_(std::move(log)) {}

// Splits a path at its first colon. "C/x" and "SYS:C/x" both give "C/x" on the system volume under
// the name bootPart_, while "Work:a" is looked up through volumeResolver. An unknown name gives
// nothing instead of falling back to the system volume, where the same path could be an unrelated
// file.
std::optional<HostPackageManager::ResolvedPath>
HostPackageManager::resolveVolumePath(const std::string& text) const {
    const size_t colon = text.find(':');
    if (colon == std::string::npos)
        return ResolvedPath{vol_, text, bootPart_};
    const std::string prefix = text.substr(0, colon);
    const std::string rest = text.substr(colon + 1);
    if (sameID(prefix, bootPart_) || sameID(prefix, "SYS"))
        return ResolvedPath{vol_, rest, bootPart_};
    // The resolver is optional; without one, only the system volume can be named. The prefix is
    // kept as the caller wrote it, so names that differ in case need folding before they are
    // compared.
    if (volumeResolver)
        if (Volume other = volumeResolver(prefix))
            return ResolvedPath{other, rest, prefix};
    return std::nullopt;
}

std::optional<std::string> HostPackageManager::readVolumeText(const std::string& path) const {
    // Read in memory: the receipts are read again after every change, and a host file per read
    // made that most of a refresh. Folders and links are not text (readFile refuses them).
    try {
        return DiskKit::latin1ToUtf8(vol_->readFile(path));
    } catch (...) {
        return std::nullopt;
    }
}

// Writes by way of a host file because the volume copies from host paths; temp.path() itself is
// that file. Characters outside Latin-1 do not survive the conversion. Errors from the volume
// reach the caller.
void HostPackageManager::writeVolumeText(const std::string& text, const std::string& path) const {
    TemporaryFolder temp("hpm-w-");
    const auto bytes = DiskKit::lossyLatin1Bytes(text);
    try {
        DiskKit::writeHostFile(temp.path(), bytes);
    } catch (const std::system_error&) {
        throw std::runtime_error("cannot write the temporary file " + temp.path().string());
    }
    vol_->copyFromHost(temp.path(), path, false);
}

std::optional<std::string> HostPackageManager::receiptSectionText(const std::string& path) const {
    return readVolumeText(path);
}

// Reads the installed list and lets the receipt loader fetch the sections of each package by id. A
// list that cannot be read counts as empty text, and an exception while loading gives an empty
// database, so callers need no error handling for a disk without receipts.
PackageDB HostPackageManager::loadDB() const {
    try {
        const std::string installed = readVolumeText(Layout::installedPath()).value_or("");
        // Turns a function that names a section file into one that reads it. Ids come from text on
        // the disk, so each is checked before it becomes part of a path.
        auto reader = [this](std::string (*pathFor)(std::string_view)) {
            return [this, pathFor](const std::string& id) -> std::optional<std::string> {
                if (!AmigaPkg::isSafePackageID(id))
                    return std::nullopt;
                return receiptSectionText(pathFor(id));
            };
        };
        return PackageDB(ReceiptDB::loadReceipts(installed, reader(Layout::filesPath),
                                                 reader(Layout::editsPath), reader(Layout::assignsPath),
                                                 readVolumeText(Layout::buildToolsPath()).value_or("")));
    } catch (...) {
        return PackageDB({});
    }
}

std::vector<AmigaPkg::UpdatePlanner::AvailableUpdate>
HostPackageManager::availableUpdates(const AmigaPkg::PackageIndex& index) const {
    return AmigaPkg::UpdatePlanner::availableUpdates(loadDB(), index);
}

// The receipts passed in must be the complete set, because the installed list is rewritten from
// them; a package left out of it is no longer installed. Section files are written for the
// sections that have content, and removedIDs names the packages whose section files are deleted.
void HostPackageManager::saveDB(const std::vector<PackageReceipt>& receipts,
                                const std::vector<std::string>& removedIDs) const {
    // A failure is ignored here because the folder may already exist. If it really is missing, the
    // write that follows reports its own error.
    auto makeFolder = [this](const std::string& path) {
        try {
            vol_->makeDirectory(path);
        } catch (...) {
        }
    };
    const std::string dbDir(Layout::dbDir);
    makeFolder(std::string(Layout::drawer));
    makeFolder(dbDir);
    writeVolumeText(ReceiptDB::installedContent(receipts), Layout::installedPath());
    for (const auto& r : receipts) {
        if (!r.files.empty()) {
            makeFolder(dbDir + "/files");
            writeVolumeText(ReceiptDB::filesContent(r.files, r.id), Layout::filesPath(r.id));
        }
        if (!r.scriptEdits.empty()) {
            makeFolder(dbDir + "/scripts");
            writeVolumeText(ReceiptDB::editsContent(r.scriptEdits, r.id), Layout::editsPath(r.id));
        }
        if (!r.assigns.empty()) {
            makeFolder(dbDir + "/assigns");
            writeVolumeText(ReceiptDB::assignsContent(r.assigns, r.id), Layout::assignsPath(r.id));
        }
    }
    for (const auto& id : removedIDs) {
        if (!AmigaPkg::isSafePackageID(id))
            continue;
        for (const auto& path : {Layout::filesPath(id), Layout::editsPath(id), Layout::assignsPath(id)}) {
            // Each deletion has its own try, since a package may have only some of the three files
            // and one failure must not keep the others.
            try {
                vol_->deleteItem(path);
            } catch (...) {
            }
        }
    }
}

// Drops every receipt with this id, ignoring case, and appends the new one, so an updated package
// moves to the end of the list. The earlier record is gone afterwards; whatever needs it must read
// it before this call.
void HostPackageManager::replaceReceipt(PackageReceipt receipt) const {
    std::vector<PackageReceipt> list;
    const PackageDB db = loadDB();
    for (const auto& r : db.receipts())
        if (!sameID(r.id, receipt.id))
            list.push_back(r);
    list.push_back(std::move(receipt));
    saveDB(list, {});
}

// The digest of the file as it is on the volume now. Nothing is returned for an unknown volume, a
// failed extraction, something other than a regular file or an unreadable copy, and callers do not
// learn which of these it was.
std::optional<std::string> HostPackageManager::currentDigest(const std::string& recordedPath) const {
    const auto resolved = resolveVolumePath(recordedPath);
    if (!resolved) {
        // Another partition this disk does not offer: its files count as missing, never as ours.
        if (log_)
            log_("==> WARN: " + recordedPath + " is on a volume this disk does not have; counted as missing");
        return std::nullopt;
    }
    TemporaryFolder temp("hpm-");
    try {
        resolved->volume->extractToHost(resolved->path, temp.path());
    } catch (...) {
        return std::nullopt;
    }
    // The extraction may have produced a folder at this path; only a regular file has a digest to
    // compare.
    std::error_code ec;
    if (fs::symlink_status(temp.path(), ec).type() != fs::file_type::regular)
        return std::nullopt;
    return sha256OfFile(temp.path());
}

// Works out what a removal would do without changing the volume. The planner calls back for the
// present digest of a recorded file, which means extracting it to the host, so planning for a
// large package takes time.
AmigaPkg::RemovalPlan HostPackageManager::planRemoval(const std::string& id) const {
    auto plan = AmigaPkg::RemovalPlanner::plan(id, loadDB(),
                                               [this](const std::string& p) { return currentDigest(p); });
    if (!plan)
        throw PackageError(PackageError::Case::notInstalled, id);
    return *plan;
}

// Creates a receipt for files that are already on a volume, copying nothing onto it except the
// receipt. The digests are taken from the files as they are now, so changes made before adoption
// count as the installed state.
HostPackageManager::AdoptOutcome HostPackageManager::adopt(const std::string& id,
                                                           const std::string& drawerPath,
                                                           const std::string& version, int64_t indexVersion) {
    requireSafeID(id);
    const auto resolved = resolveVolumePath(drawerPath);
    // A path without a colon resolves to the system volume, so one that fails has a colon, and the
    // text before it is the volume's name.
    if (!resolved)
        throw PackageError(PackageError::Case::unknownVolume, drawerPath.substr(0, drawerPath.find(':')));

    std::vector<PackageFileRecord> records;
    std::set<std::string> visited;
    std::function<void(const std::string&, int)> walk = [&](const std::string& folder, int depth) {
        // A damaged directory can lead back to itself. The visited set stops repeated paths,
        // folded because Amiga names ignore case, and the depth limit stops chains whose paths
        // keep growing.
        if (depth > maxWalkDepth || !visited.insert(AmigaPkg::lowercased(folder)).second)
            return;
        std::vector<DiskKit::AmigaVolumeEntry> entries;
        // A folder that cannot be listed is passed over, and the rest of the drawer is still
        // recorded.
        try {
            entries = resolved->volume->listEntries(folder);
        } catch (...) {
            return;
        }
        for (const auto& entry : entries) {
            if (entry.link)
                continue; // a link names something else; only the drawer's own files are the package's
            const std::string child = folder.empty() ? entry.name : folder + "/" + entry.name;
            if (entry.isDirectory) {
                walk(child, depth + 1);
                continue;
            }
            // The temporary copy belongs to one round of the loop, so the host holds one extracted
            // file at a time however large the drawer is.
            TemporaryFolder temp("hpm-");
            std::optional<std::string> digest;
            try {
                resolved->volume->extractToHost(child, temp.path());
                digest = sha256OfFile(temp.path());
            } catch (...) {
            }
            // A file that could not be extracted is still recorded, without a digest. A later
            // removal then treats it as unverified instead of not knowing about it.
            records.push_back({resolved->volumeName + ":" + child, digest});
        }
    };
    walk(resolved->path, 0);
    if (records.empty())
        throw PackageError(PackageError::Case::emptyDrawer, drawerPath);
    std::sort(records.begin(), records.end(),
              [](const PackageFileRecord& a, const PackageFileRecord& b) { return a.path < b.path; });

    PackageReceipt receipt(id, version, indexVersion, 0);
    receipt.files = records;
    // Read before the receipt is replaced, since afterwards the new record would be found in its
    // place. The answer is used for the log and the result.
    const PackageDB db = loadDB();
    const bool replaced = std::any_of(db.receipts().begin(), db.receipts().end(),
                                      [&](const PackageReceipt& r) { return sameID(r.id, id); });
    replaceReceipt(std::move(receipt));
    // The receipt is on the system volume even when the drawer is on another one. When both are
    // the same, it is flushed once.
    flushVolumes({vol_, resolved->volume});
    const std::string drawer = resolved->volumeName + ":" + resolved->path;
    if (log_)
        log_("==> Adopted " + id + " " + version + " at " + drawer + ": " + std::to_string(records.size()) +
             " file(s) inventoried" + (replaced ? " (replaced the previous record)" : ""));
    return {static_cast<int64_t>(records.size()), drawer, replaced};
}

// Tries the scripts in turn and stops at the first one that contains the block.
bool HostPackageManager::stripScriptEdit(const std::string& overlayName,
                                         const std::string& scriptVersion) const {
    for (const char* path : {"S/user-startup", "S/User-Startup", "S/Startup-Sequence"}) {
        const auto text = readVolumeText(path);
        if (!text)
            continue;
        // An empty body with the remove placement cuts the named block out. Text that comes back
        // unchanged means this script had no such block.
        const auto result =
            insertStartupBlock(*text, "", overlayName, scriptVersion, StartupBlockPlacement::remove());
        if (result.text != *text) {
            try {
                writeVolumeText(result.text, path);
            } catch (...) {
            }
            return true;
        }
    }
    return false;
}

// Looks at the drawers above the given files, not at the whole volume, so empty drawers elsewhere
// stay. Paths whose deletion failed may be passed too: their drawer still has an entry and is
// kept.
void HostPackageManager::pruneEmptyDrawers(const std::vector<std::string>& deleted) const {
    std::map<std::string, std::pair<Volume, std::set<std::string>>> byVolume;
    for (const auto& path : deleted) {
        const auto resolved = resolveVolumePath(path);
        if (!resolved)
            continue;
        auto& slot = byVolume[resolved->volumeName];
        slot.first = resolved->volume;
        // The drawers at the top of a volume (C, L, Libs, Programs, ...) are the system's own
        // layout, which scripts and assigns name: they stay even when a package leaves them empty.
        std::string folder = resolved->path;
        // "Programs/Foo/data/x" yields "Programs/Foo/data" and "Programs/Foo"; "Programs" has no
        // slash left and is not collected.
        for (size_t slash; (slash = folder.rfind('/')) != std::string::npos;) {
            folder.erase(slash);
            if (folder.find('/') != std::string::npos)
                slot.second.insert(folder);
        }
    }
    for (const auto& [name, slot] : byVolume) {
        std::vector<std::string> folders(slot.second.begin(), slot.second.end());
        // More slashes mean deeper. Taking the deepest drawers first lets a parent become empty
        // before its own turn comes.
        std::stable_sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
            return std::count(a.begin(), a.end(), '/') > std::count(b.begin(), b.end(), '/');
        });
        for (const auto& folder : folders) {
            try {
                if (!slot.first->listEntries(folder).empty())
                    continue;
                slot.first->deleteItem(folder);
                if (log_)
                    log_("==> Pruned empty drawer " + name + ":" + folder);
            } catch (...) {
            }
        }
    }
}

// Deletes the files that the earlier version placed and the fresh one does not have, and returns
// the volumes it changed for the caller to flush. It has to run before the receipt is replaced,
// because the earlier file list comes from the database passed in. Without an earlier record there
// is nothing to do.
std::vector<HostPackageManager::Volume>
HostPackageManager::retireEarlierFiles(const PackageDB& before, const PackageReceipt& fresh) const {
    const auto earlier = std::find_if(before.receipts().begin(), before.receipts().end(),
                                      [&](const PackageReceipt& r) { return sameID(r.id, fresh.id); });
    if (earlier == before.receipts().end())
        return {};
    if (earlier->files.empty()) {
        if (log_)
            log_("==> WARN: the record of " + fresh.id + " " + earlier->version +
                 " lists no files: what that version placed beside this one's files stays");
        return {};
    }
    // "SYS:C/x", "DH0:C/x" and "C/x" are one file of the system volume.
    auto key = [this](const std::string& path) {
        const auto resolved = resolveVolumePath(path);
        // A path on an unknown volume keeps its own text as the key, so it can still match the
        // same path in the other receipt.
        return AmigaPkg::caseFoldedKey(resolved ? resolved->volumeName + ":" + resolved->path : path);
    };
    std::set<std::string> placed;
    for (const auto& file : fresh.files)
        placed.insert(key(file.path));
    std::vector<std::string> deleted;
    std::vector<Volume> changed;
    for (const auto& file : earlier->files) {
        if (placed.contains(key(file.path)))
            continue;
        // A file that another package also records is left for that package, even though this one
        // no longer has it.
        const auto& owners = before.owners(file.path);
        if (std::any_of(owners.begin(), owners.end(),
                        [&](const std::string& o) { return !sameID(o, fresh.id); }))
            continue;
        // No digest means that the file is gone or cannot be read as a file, so nothing is
        // deleted.
        const auto current = currentDigest(file.path);
        if (!current)
            continue;
        // Deletion needs a recorded digest that equals the present one. A changed file may hold
        // the user's own work, and without a recorded digest a change could not be noticed.
        if (!file.sha256 || !AmigaPkg::equalIgnoringCase(*current, *file.sha256)) {
            if (log_)
                log_("==> WARN: kept " + file.path + " of " + fresh.id + " " + earlier->version +
                     (file.sha256 ? ": it was changed since it was installed"
                                  : ": its record holds no digest"));
            continue;
        }
        const auto resolved = resolveVolumePath(file.path);
        if (!resolved)
            continue;
        try {
            resolved->volume->deleteItem(resolved->path);
            deleted.push_back(file.path);
            // A volume can appear here once per deleted file; the flush sorts out the repeats.
            changed.push_back(resolved->volume);
        } catch (const std::exception& e) {
            if (log_)
                log_("==> WARN: could not delete " + file.path + ": " + e.what());
        }
    }
    pruneEmptyDrawers(deleted);
    if (log_ && !deleted.empty())
        log_("==> Removed " + std::to_string(deleted.size()) + " file(s) of " + fresh.id + " " +
             earlier->version + " that " + fresh.version + " does not have");
    return changed;
}

// Works from the plan: refuse or go on, delete files, strip script edits, prune drawers, then drop
// the receipt and flush. The receipt goes after the files, so an interruption before that point
// leaves the record in place and the removal can be run again.
HostPackageManager::RemovalOutcome HostPackageManager::remove(const std::string& id, bool force) {
    // Without its file list a removal could only drop the record and leave every file behind, or
    // guess at files that may be another program's.
    const PackageDB before = loadDB();
    // An id without a receipt passes this test and is rejected by planRemoval, which throws
    // notInstalled.
    if (const auto* receipt = before.receipt(id); receipt && receipt->files.empty()) {
        if (log_)
            log_("==> Removal of " + id + " refused: its record lists no files. Nothing changed.");
        throw PackageError(PackageError::Case::noFileList, id);
    }
    const auto plan = planRemoval(id);
    RemovalOutcome outcome;
    for (const auto& shared : plan.shared)
        outcome.keptShared.push_back(shared.path);
    outcome.keptModified = plan.modified;
    outcome.keptUnverified = plan.unverified;
    // Modified and unverified files both stop a removal without force. The outcome returned then
    // names them, so the caller can ask the user and call again with force set.
    std::vector<std::string> blockers = plan.modified;
    blockers.insert(blockers.end(), plan.unverified.begin(), plan.unverified.end());
    if (!blockers.empty() && !force) {
        if (log_)
            log_("==> Removal of " + id + " refused: " + std::to_string(blockers.size()) +
                 " modified/unverified file(s) — confirm to force. Nothing changed.");
        return outcome;
    }
    // Force adds the modified and unverified files. Shared files are not added, so another package
    // keeps them even in a forced removal.
    std::vector<std::string> deletion = plan.deletePaths;
    if (force)
        deletion.insert(deletion.end(), blockers.begin(), blockers.end());
    for (const auto& path : deletion) {
        const auto resolved = resolveVolumePath(path);
        if (!resolved)
            continue; // planned as missing already; never mapped onto the system volume
        // One file that cannot be deleted does not end the removal: it is logged, and the outcome
        // lists only what was really deleted.
        try {
            resolved->volume->deleteItem(resolved->path);
            outcome.deleted.push_back(path);
        } catch (const std::exception& e) {
            if (log_)
                log_("==> WARN: could not delete " + path + ": " + e.what());
        }
    }
    for (const auto& edit : plan.scriptStrips)
        if (stripScriptEdit(edit.overlayName, edit.scriptVersion))
            outcome.scriptsStripped.push_back(edit.overlayName);
    pruneEmptyDrawers(deletion);

    std::vector<PackageReceipt> kept;
    const PackageDB db = loadDB();
    for (const auto& r : db.receipts())
        if (!sameID(r.id, id))
            kept.push_back(r);
    // The list without this package replaces the installed list, and the id tells saveDB whose
    // section files to delete.
    saveDB(kept, {id});

    // The system volume is included even if no file was on it, because the receipts and the
    // startup scripts were changed there.
    std::vector<Volume> changed{vol_};
    for (const auto& path : deletion)
        if (const auto resolved = resolveVolumePath(path))
            changed.push_back(resolved->volume);
    flushVolumes(changed);
    if (log_)
        log_("==> Removed " + id + ": " + std::to_string(outcome.deleted.size()) + " file(s) deleted, " +
             std::to_string(outcome.keptShared.size()) + " shared kept");
    outcome.performed = true;
    return outcome;
}

// Compares the sizes stated by the archive with the free space and the fixed limit, so an archive
// that is too large is refused before it is unpacked.
void HostPackageManager::checkUnpackedSize(const DiskKit::LHAArchive& lha, const fs::path& archive,
                                           const Volume& target) const {
    int64_t total = 0;
    // A negative size counts as zero so that it cannot lower the total and hide the other members.
    for (const auto& member : lha.members())
        total += std::max<int64_t>(member.originalSize, 0);
    const int64_t freeBytes = target->volumeInfo().freeBytes;
    // The smaller bound decides and is the one named: with 500 MiB free, 600 MiB is refused
    // although it is far below the fixed limit.
    if (total > maxUnpackedBytes || total > freeBytes)
        throw std::runtime_error(
            archive.filename().string() + " unpacks to " + std::to_string(total) + " bytes, more than the " +
            std::to_string(std::min(freeBytes, maxUnpackedBytes)) + " bytes it may take on the volume");
}

// Installs by recipe onto the system volume. The checks, the unpacking and the recipe itself all
// run on the host, so a failure up to that point leaves the volume untouched. From the copy
// onwards the volume changes, and the receipt is built from what was really copied.
void HostPackageManager::install(const AmigaPkg::PackageIndex::Entry& entry, const fs::path& archive,
                                 int64_t indexVersion) {
    if (!entry.recipe)
        throw PackageError(PackageError::Case::noRecipe, entry.id);
    requireSafeID(entry.id);
    // All missing capabilities are gathered before throwing, each named once, so the user sees the
    // full list in one message.
    std::vector<std::string> missing;
    for (const auto& capability : entry.requiredCapabilities)
        if (std::find(hostUnsupportedCapabilities().begin(), hostUnsupportedCapabilities().end(),
                      capability) != hostUnsupportedCapabilities().end() &&
            std::find(missing.begin(), missing.end(), capability) == missing.end())
            missing.push_back(capability);
    // Ops the host would only defer would leave the package half installed under a receipt.
    for (const auto& capability : RecipeRunner::deferredCapabilities(*entry.recipe))
        if (std::find(missing.begin(), missing.end(), capability) == missing.end())
            missing.push_back(capability);
    if (!missing.empty())
        throw PackageError(PackageError::Case::notInstallable, entry.id, missing);

    const StageFolder work("hpm-install-");
    const fs::path extract = work.path() / "extract";
    const fs::path interim = work.path() / "interim";
    fs::create_directories(extract);
    const DiskKit::LHAArchive lha(archive);
    // This has to come before the extraction, which would otherwise fill the host's disk with an
    // archive that cannot be installed.
    checkUnpackedSize(lha, archive, vol_);
    lha.extract(extract, DiskKit::LHAArchive::Durability::scratch);
    // The recipe reads from the extracted archive and builds the volume's layout in interim, so a
    // path below interim is the path on the volume.
    const auto result = RecipeRunner::run(*entry.recipe, extract, interim);
    // An op that reached outside its folders ends the install here, whatever the other ops
    // achieved.
    if (!result.refusedOps.empty())
        throw PackageError(PackageError::Case::unsafeRecipe, entry.id, result.refusedOps);
    // A copy the host could not make would leave the package half installed under a receipt.
    if (!result.failedOps.empty())
        throw std::runtime_error("The package " + entry.id + " could not be prepared on this computer: " +
                                 joined(result.failedOps) + " failed. Nothing was copied onto the volume.");

    // Overlays are read before anything reaches the volume, so a bad one changes nothing.
    std::vector<std::pair<RecipeRunner::ScriptInject, std::string>> overlays;
    // An overlay that is missing, is a link or lies outside the extracted archive is passed over.
    // No script edit is made or recorded for it.
    for (const auto& inject : result.scriptInjects) {
        const auto file = RecipeRunner::confinedJoin(extract, inject.overlay);
        std::error_code ec;
        if (!file || fs::symlink_status(*file, ec).type() != fs::file_type::regular)
            continue;
        if (const auto bytes = DiskKit::readHostFile(*file))
            overlays.emplace_back(inject, DiskKit::latin1ToUtf8(*bytes));
    }

    PackageReceipt receipt(entry.id, entry.version, indexVersion, 0);
    std::vector<std::string> refused;
    receipt.files = copyStagedFiles(vol_, interim, bootPart_, refused);
    // The overlay texts are in memory by now, so nothing below reads the working folder. This
    // future is declared after work and therefore destroyed before it, which waits for the
    // deletion to end before work itself is destroyed, also when an exception is thrown.
    const auto removal = removeInBackground(work.path());
    for (const auto& [inject, body] : overlays) {
        // The script is read again for each overlay, so the second block is added to the text that
        // already holds the first. If neither spelling can be read, the script starts out empty.
        const std::string script =
            readVolumeText("S/user-startup").value_or(readVolumeText("S/User-Startup").value_or(""));
        const auto updated =
            insertStartupBlock(script, body, inject.marker, scriptVersion_, StartupBlockPlacement::atEnd());
        writeVolumeText(updated.text, "S/user-startup");
        // The marker and script version recorded here are what a later removal uses to find this
        // block again.
        receipt.scriptEdits.push_back({inject.target, inject.marker, scriptVersion_});
    }
    // The new files are already in the receipt, so paths that both versions have are left alone.
    // The database is read here while it still holds the earlier record.
    auto changed = retireEarlierFiles(loadDB(), receipt);
    changed.push_back(vol_);
    replaceReceipt(receipt);
    flushVolumes(changed);
    // Throws when items were refused, so it comes after the receipt is saved and flushed; raised
    // earlier, it would leave copied files without a record.
    reportRefusedItems(entry.id, bootPart_, refused, receipt.files.size(), log_);
    if (log_)
        log_("==> Installed " + entry.id + " " + entry.version + ": " + std::to_string(result.filesStaged) +
             " file(s), " + std::to_string(receipt.scriptEdits.size()) + " script edit(s)");
}

// Installs an archive or disk image that needs no recipe by placing its whole content below an
// install folder, which may be on another volume. Both branches fill in the drawer, the receipt's
// files and the refused paths; the steps after them are the same as in a recipe install. The
// receipt goes to the system volume in either case.
void HostPackageManager::installGeneric(const AmigaPkg::PackageIndex::Entry& entry, const fs::path& archive,
                                        int64_t indexVersion, const std::string& installDirRel) {
    requireSafeID(entry.id);
    std::string dir = installDirRel;
    // "Work:Apps/" becomes "Work:Apps"; otherwise the joined drawer would read "Apps//" followed
    // by the id.
    while (dir.ends_with("/"))
        dir.pop_back();
    const auto resolved = resolveVolumePath(dir);
    if (!resolved)
        throw PackageError(PackageError::Case::unknownVolume, dir.substr(0, dir.find(':')));
    // The folder is checked after the volume name has been split off, so it is the path that will
    // really be used that must stay confined.
    if (!RecipeRunner::isConfinedPath(resolved->path))
        throw PackageError(PackageError::Case::unsafeRecipe, entry.id, {installDirRel});
    // The unpacked tree is the drawer's content: a single top folder goes into the install
    // folder itself, anything else into a drawer named after the package.
    auto drawerFor = [&](bool singleFolder) {
        // For the install folder "Programs" and the id "Foo", a single top folder goes into
        // "Programs" and keeps its own name; loose files go into "Programs/Foo". At the volume's
        // root the two cases give "" and "Foo".
        return singleFolder             ? resolved->path
               : resolved->path.empty() ? entry.id
                                        : resolved->path + "/" + entry.id;
    };

    std::string drawer;
    PackageReceipt receipt(entry.id, entry.version, indexVersion, 0);
    std::vector<std::string> refused;
    std::string extension = archive.extension().string();
    const bool isADF = AmigaPkg::lowercased(extension) == ".adf";
    if (isADF) {
        std::shared_ptr<DiskKit::FFSFileSystem> adf;
        // An image that cannot be opened is reported as noRecipe, whose message covers both
        // causes.
        try {
            adf = DiskKit::FFSFileSystem::openADF(archive, true);
        } catch (...) {
            throw PackageError(PackageError::Case::noRecipe, entry.id);
        }
        // The size of the whole image stands for its files, which saves a walk through them. A
        // nearly empty image can therefore be refused on a small volume.
        if (adf->volumeInfo().totalBytes > resolved->volume->volumeInfo().freeBytes)
            throw std::runtime_error(archive.filename().string() + " does not fit into the free space of " +
                                     resolved->volumeName);
        const StageFolder work("hpm-generic-");
        const fs::path extract = work.path() / "extract";
        const fs::path interim = work.path() / "interim";
        adf->extractToHost("", extract);
        std::vector<fs::path> top;
        for (const auto& item : fs::directory_iterator(extract))
            top.push_back(item.path());
        drawer = drawerFor(top.size() == 1 && fs::symlink_status(top[0]).type() == fs::file_type::directory);
        // The disk's files are only on the host, so the unpacked tree is moved into place under
        // the drawer's path rather than copied file by file. The extraction makes only files and
        // folders (no links) inside this private working folder.
        const fs::path target = drawer.empty() ? interim : interim / drawer;
        // The rename needs the parent folder to exist: for the drawer "Programs/Foo" this makes
        // interim/Programs. After it, the layout below interim equals the one on the volume, as
        // copyStagedFiles expects.
        fs::create_directories(target.parent_path());
        DiskKit::renameHostFile(extract, target);
        receipt.files = copyStagedFiles(resolved->volume, interim, resolved->volumeName, refused);
    } else {
        // The archive is checked whole (sizes, every member's CRC and length) into memory before
        // anything reaches the volume, and its files are copied from there: no host files are made
        // for them, and each digest is taken from the very bytes that are copied. Files the tree
        // holds are digested on a second thread while the copy reads the same bytes.
        const DiskKit::LHAArchive lha(archive);
        // The free space is that of the volume the files go to, which need not be the system
        // volume.
        checkUnpackedSize(lha, archive, resolved->volume);
        DiskKit::MemoryCopyTree tree;
        auto sha256 = [](DiskKit::ByteView bytes) { return AmigaPkg::IndexSigning::sha256Hex(bytes); };
        std::map<std::string, std::string> digests;
        // Files that are not held in memory are digested in this callback, while their bytes are
        // at hand. The keys are paths within the archive, without the drawer.
        lha.unpack(tree, maxHeldUnpackedBytes,
                   [&](const std::string& path, DiskKit::ByteView bytes) { digests[path] = sha256(bytes); });
        const auto top = tree.rootEntries();
        // The second value of a root entry tells whether it is a folder, so a single top-level
        // file still gets a drawer of its own.
        drawer = drawerFor(top.size() == 1 && top[0].second);
        auto onVolume = [&](const std::string& path) { return drawer.empty() ? path : drawer + "/" + path; };
        {
            // The thread fills a map of its own, so digests needs no lock while the copy runs. The
            // future is declared after the tree and destroyed before it, so the thread has
            // finished reading by the time the tree goes, even if the copy throws.
            auto heldDigests = std::async(std::launch::async, [&] {
                std::map<std::string, std::string> held;
                tree.forEachHeldFile(
                    [&](const std::string& path, DiskKit::ByteView bytes) { held[path] = sha256(bytes); });
                return held;
            });
            try {
                resolved->volume->copyFromSource(*tree.item(), drawer, false);
            } catch (const DiskKit::HostCopyIncomplete& incomplete) {
                // Failures name paths within the archive here, so the drawer is put in front to
                // match the receipt's paths.
                refused = refusedVolumePaths(incomplete, onVolume);
            }
            // A held file is the last of its name in the archive: its digest is the one that counts.
            for (auto& [path, digest] : heldDigests.get())
                digests.insert_or_assign(path, std::move(digest));
        }
        // The map is ordered by path, which gives the receipt a repeatable order without sorting.
        for (const auto& [path, digest] : digests)
            receipt.files.push_back({resolved->volumeName + ":" + onVolume(path), digest});
        receipt.files = recordsOnVolume(std::move(receipt.files), resolved->volumeName, refused);
    }

    // Counted now because the receipt is moved away below, while the report and the log still need
    // the number.
    const size_t fileCount = receipt.files.size();
    // As in a recipe install, the earlier files are retired while the database still holds their
    // record. If the earlier version was in another drawer, its unchanged files are deleted there.
    auto changed = retireEarlierFiles(loadDB(), receipt);
    // The system volume holds the new receipt and the resolved one holds the files; both must
    // reach the disk before the install reports success.
    changed.insert(changed.end(), {vol_, resolved->volume});
    replaceReceipt(std::move(receipt));
    flushVolumes(changed);
    reportRefusedItems(entry.id, resolved->volumeName, refused, fileCount, log_);
    if (log_)
        log_("==> Installed " + entry.id + " " + entry.version + " into " + resolved->volumeName + ":" +
             drawer + (isADF ? " (from ADF): " : ": ") + std::to_string(fileCount) + " file(s)");
}

} // namespace BuildKit
