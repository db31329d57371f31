/*
 * Copies files and folder trees from a copy source into the volume. copyFromSource takes one item
 * to a path, while FFSFolderFill puts items one by one into a folder it resolved beforehand; both
 * run copySourceItem inside asOneChange. That method calls itself for the children of a folder and
 * shares one failure list, one stack of open folders and one set of counts through the whole tree.
 * A child that fails is noted and its siblings still get copied; the entry points then throw
 * HostCopyIncomplete with the failures and the counts.
 */
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/device/HostFileChange.hpp"
#include "diskkit/device/StreamBytes.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/ffs/FFSNames.hpp"
#include "diskkit/formats/UaeMetafile.hpp"
#include "diskkit/volume/CopySource.hpp"
#include "diskkit/volume/HostCopySupport.hpp"

namespace DiskKit {

namespace fs = std::filesystem;

namespace {

// Builds the key under which two names count as the same entry: "Readme" and "README" both give
// "README". It has to fold exactly as entriesByFoldedName does, or names already on the volume
// would be taken as absent.
std::string foldedName(const std::string& name, bool international) {
    std::string folded;
    Bytes converted;
    for (uint8_t byte : ffsLatin1Name(name, converted)) {
        folded.push_back(static_cast<char>(ffsToUpper(byte, international)));
    }
    return folded;
}

} // namespace

// The folder's entries are read once; a name this fill has copied (or tried to) is looked up
// again, since its entry may have moved, and no other name's entry changes meanwhile.
class FFSFolderFill : public FolderFill {
public:
    FFSFolderFill(FFSFileSystem& volume, const std::string& folderPath, bool applyUaeMetadata)
        : volume_(volume), path_(folderPath), applyUaeMetadata_(applyUaeMetadata),
          folder_(volume.resolveDirectory(folderPath)), present_(volume.entriesByFoldedName(folder_)) {}

    HostCopyWritten copy(CopySourceItem& item) override {
        HostCopyWritten written;
        volume_.asOneChange([&] {
            const std::string& name = item.name();
            const std::string folded = foldedName(name, volume_.flags_.isInternational);
            // Left empty, it makes copySourceItem look the name up; filled, it says either that
            // the name is absent or which block its entry has.
            std::optional<std::optional<uint32_t>> known;
            // A name past the volume's length is stored cut, and so is only found by a look-up.
            Bytes converted;
            if (!touched_.contains(folded) &&
                static_cast<int64_t>(ffsLatin1Name(name, converted).size()) <= volume_.maxNameLength()) {
                const auto there = present_.find(folded);
                known.emplace(there == present_.end() ? std::nullopt
                                                      : std::optional<uint32_t>(there->second));
            }
            // Noted before the copy starts, so that an attempt that throws also forces a look-up
            // the next time.
            touched_.insert(folded);
            std::vector<HostCopyFailure> failures;
            std::vector<std::pair<int64_t, uint64_t>> openFolders;
            volume_.copySourceItem(item, joinAmigaPath(path_, name), applyUaeMetadata_, folder_, known,
                                   failures, openFolders, written);
            if (!failures.empty()) {
                throw HostCopyIncomplete(std::move(failures), written);
            }
        });
        return written;
    }

private:
    // Held by reference: the volume must outlive the fill.
    FFSFileSystem& volume_;
    std::string path_;
    bool applyUaeMetadata_;
    // Must stay declared before present_, whose initializer reads this folder's entries.
    uint32_t folder_;
    std::unordered_map<std::string, uint32_t> present_;
    std::unordered_set<std::string> touched_;
};

std::unique_ptr<FolderFill> FFSFileSystem::fillFolder(const std::string& folderPath, bool applyUaeMetadata) {
    return std::make_unique<FFSFolderFill>(*this, folderPath, applyUaeMetadata);
}

// Walks each hash chain of the directory once and maps folded names to header blocks. Should two
// entries fold alike, the first one met is kept, since emplace does not replace.
std::unordered_map<std::string, uint32_t> FFSFileSystem::entriesByFoldedName(uint32_t directory) {
    std::unordered_map<std::string, uint32_t> byName;
    const Bytes table = readBlock(directory);
    const int64_t slots = ffsHashTableSize(table);
    for (int64_t slot = 0; slot < slots; ++slot) {
        // The slot table starts at byte 24 with four bytes a slot, so slot 3 is read at byte 36.
        followChain(readBE32(table, static_cast<size_t>(24 + 4 * slot)),
                    [&](uint32_t block, ByteView header) {
                        std::string folded;
                        for (uint8_t byte : nameBytes(header)) {
                            folded.push_back(static_cast<char>(ffsToUpper(byte, flags_.isInternational)));
                        }
                        byName.emplace(std::move(folded), block);
                        return false;
                    });
    }
    return byName;
}

void FFSFileSystem::copyFromHost(const fs::path& hostURL, const std::string& amigaPath,
                                 bool applyUaeMetadata) {
    const auto source = hostCopySource(hostURL, device_->backingFileID());
    copyFromSource(*source, amigaPath, applyUaeMetadata);
}

// Passes neither a parent nor a known entry, so the destination is found from amigaPath. Failures
// are thrown only after the whole tree has been tried.
HostCopyWritten FFSFileSystem::copyFromSource(CopySourceItem& source, const std::string& amigaPath,
                                              bool applyUaeMetadata) {
    HostCopyWritten written;
    asOneChange([&] {
        std::vector<HostCopyFailure> failures;
        std::vector<std::pair<int64_t, uint64_t>> openFolders;
        copySourceItem(source, amigaPath, applyUaeMetadata, std::nullopt, std::nullopt, failures, openFolders,
                       written);
        if (!failures.empty()) {
            throw HostCopyIncomplete(std::move(failures), written);
        }
    });
    return written;
}

// Copies one item and, for a folder, everything below it. With a parent block, the item goes into
// that directory under its own name; without one, amigaPath decides. An empty known means the
// entry must be looked up, a known holding nullopt means it is absent. Failures of deeper children
// land in the shared list while their folder returns normally, so a folder with a failed file
// inside still counts as copied to its own parent.
void FFSFileSystem::copySourceItem(CopySourceItem& item, const std::string& amigaPath, bool applyUaeMetadata,
                                   std::optional<uint32_t> parent,
                                   const std::optional<std::optional<uint32_t>>& known,
                                   std::vector<HostCopyFailure>& failures,
                                   std::vector<std::pair<int64_t, uint64_t>>& openFolders,
                                   HostCopyWritten& written) {
    const CopySourceItem::Kind kind = item.kind();
    // Reading the image into itself is avoided here; the skip is reported but does not make the
    // copy incomplete.
    if (kind == CopySourceItem::Kind::file && item.isHostFile(device_->backingFileID())) {
        reportHostCopySkip(item.name(), "it is the disk image being written");
        return;
    }

    if (kind == CopySourceItem::Kind::folder) {
        const auto id = item.folderIdentity();
        if (id) {
            // Only the folders on the way down to this one are compared. A link inside folder A
            // that leads back to A is caught here, while two links side by side to the same folder
            // are both copied.
            if (std::find(openFolders.begin(), openFolders.end(), *id) != openFolders.end()) {
                throw fs::filesystem_error("folder contains itself through a symbolic link", item.location(),
                                           std::make_error_code(std::errc::too_many_symbolic_link_levels));
            }
            openFolders.push_back(*id);
        }
        bool madeNow = false;
        const uint32_t folder = parent ? directoryIn(*parent, item.name(), &madeNow, known)
                                       : makeDirectoryPath(amigaPath, &madeNow);
        struct Child {
            std::string sortKey;
            std::unique_ptr<CopySourceItem> item;
            bool skipped = false;
            bool tooLong = false;
        };
        std::vector<std::unique_ptr<CopySourceItem>> children = item.list();
        std::vector<Child> sorted;
        sorted.reserve(children.size());
        for (auto& child : children) {
            std::string sortKey = nfc(child->name());
            sorted.push_back({std::move(sortKey), std::move(child), false, false});
        }
        // Sorting on the NFC form makes the order independent of the listing and of how the host
        // composes accents. It also settles who wins a clash: "README" sorts before "readme" and
        // is the one kept.
        std::sort(sorted.begin(), sorted.end(),
                  [](const Child& a, const Child& b) { return a.sortKey < b.sortKey; });

        // The plain files that will be copied may be read ahead, in the order they come below.
        std::vector<CopySourceItem*> ahead;
        const std::string uaeExtension = std::string(".") + UaeMetafile::fileExtension;
        for (Child& entry : sorted) {
            const std::string& name = entry.item->name();
            entry.skipped = applyUaeMetadata && fs::path(name).extension() == uaeExtension;
            Bytes converted;
            // Counted in Latin-1 bytes, as stored: an "é" takes two bytes in UTF-8 but one here.
            entry.tooLong = static_cast<int64_t>(ffsLatin1Name(name, converted).size()) > maxNameLength();
            if (entry.item->listedAsFile() && !entry.skipped && !entry.tooLong) {
                ahead.push_back(entry.item.get());
            }
        }
        item.willRead(ahead);

        // Names the volume folds together (case, Latin-1 form) would silently replace each
        // other; the first one in sort order is kept and the later ones are reported.
        std::unordered_map<std::string, std::string> copiedNames;
        copiedNames.reserve(sorted.size());
        // A folder this copy made holds only what the copy put there, so a name copied nowhere
        // before in it is not there and needs no look-up; one whose copy failed may have left
        // an entry behind. The entries of a folder that was there are read once: a look-up per
        // name would walk a hash chain as long as the folder is large. Copying one name changes
        // no other name's entry.
        std::unordered_set<std::string> failedNames;
        std::unordered_map<std::string, uint32_t> present;
        if (!madeNow) {
            present = entriesByFoldedName(folder);
        }
        for (Child& entry : sorted) {
            const std::string& childName = entry.item->name();
            if (entry.skipped) {
                continue;
            }
            auto fail = [&](const std::string& why) {
                reportHostCopySkip(childName, why);
                failures.push_back({entry.item->location(), why});
            };
            if (entry.tooLong) {
                fail("name longer than " + std::to_string(maxNameLength()) +
                     " characters, the volume's limit");
                continue;
            }
            const std::string folded = foldedName(childName, flags_.isInternational);
            // Holds the names copied so far, so the message can quote the one that took the place.
            if (const auto clash = copiedNames.find(folded); clash != copiedNames.end()) {
                fail("same name on the Amiga volume as '" + clash->second + "'");
                continue;
            }
            // Stays empty after a failed copy of a name that folds alike, because what that
            // attempt left behind is unknown.
            std::optional<std::optional<uint32_t>> childKnown;
            if (!failedNames.contains(folded)) {
                const auto there = present.find(folded);
                childKnown.emplace(there == present.end() ? std::nullopt
                                                          : std::optional<uint32_t>(there->second));
            }
            try {
                copySourceItem(*entry.item, joinAmigaPath(amigaPath, childName), applyUaeMetadata, folder,
                               childKnown, failures, openFolders, written);
                // Entered only after success: if "README" fails, a later "readme" may still be
                // copied.
                copiedNames.emplace(folded, childName);
                continue;
            } catch (const HostFileChanged&) {
                fail(HostFileChanged::reason);
            } catch (const AmigaDiskError& failure) {
                // Some disk errors end the whole copy. The rethrow passes through this same test
                // in each enclosing folder, so it reaches the entry point.
                if (stopsHostCopy(failure)) {
                    throw;
                }
                fail(failure.what());
            } catch (const fs::filesystem_error& failure) {
                fail(failure.what());
            } catch (const std::ios_base::failure& failure) {
                fail(failure.what());
            }
            // Reached only after a caught failure, as success continues above.
            failedNames.insert(folded);
        }
        if (id) {
            openFolders.pop_back();
        }
        return;
    }

    const CopySourceFile file = item.read(applyUaeMetadata);
    const AmigaEntryMetadata metadata{file.protection, {}, std::nullopt};
    // An item copied on its own has no directory block yet, so the write goes by path.
    if (!parent) {
        writeFileImpl(amigaPath, file.data, true, metadata);
        written.files += 1;
        written.bytes += static_cast<int64_t>(file.data.size());
        return;
    }
    // The largest length 32 bits can hold, 4,294,967,295 bytes; a longer file is refused before
    // its entry is touched.
    if (file.data.size() > 0xFFFFFFFFull) {
        throw AmigaDiskError::fileTooLarge(amigaPath, static_cast<int64_t>(file.data.size()), 0xFFFFFFFFull);
    }
    const std::string& name = item.name();
    checkNewName(name);
    // A known entry, even one known to be absent, spares the walk through the hash chain.
    writeFileInto(*parent, name, known ? *known : findEntry(name, *parent), file.data, metadata, file.owner);
    // Counted after the write, so a file whose write throws is not included.
    written.files += 1;
    written.bytes += static_cast<int64_t>(file.data.size());
}

} // namespace DiskKit
