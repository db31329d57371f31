#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/device/StreamBytes.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/ffs/FFSNames.hpp"
#include "diskkit/formats/UaeMetafile.hpp"
#include "diskkit/volume/HostCopySupport.hpp"
#include "diskkit/volume/HostFileReadAhead.hpp"

namespace VadozIrezEve {

namespace fs = std::filesystem;

namespace {

std::string foldedName(const std::string& name, bool international) {
    std::string folded;
    for (uint8_t byte : amigaLatin1Bytes(name)) {
        folded.push_back(static_cast<char>(ffsToUpper(byte, international)));
    }
    return folded;
}

} // namespace

void FFSFileSystem::copyFromHost(const fs::path& hostURL, const std::string& amigaPath,
                                 bool applyUaeMetadata) {
    asOneChange([&] {
        std::vector<HostCopyFailure> failures;
        std::vector<std::pair<int64_t, uint64_t>> openFolders;
        HostFileReadAhead readAhead(device_->backingFileID());
        copyHostItem(hostURL, amigaPath, applyUaeMetadata, std::nullopt, nullptr, failures, openFolders,
                     readAhead);
        if (!failures.empty()) {
            throw HostCopyIncomplete(std::move(failures));
        }
    });
}

void FFSFileSystem::copyHostItem(const fs::path& host, const std::string& amigaPath, bool applyUaeMetadata,
                                 std::optional<uint32_t> parent, std::unique_ptr<HostFileToCopy> file,
                                 std::vector<HostCopyFailure>& failures,
                                 std::vector<std::pair<int64_t, uint64_t>>& openFolders,
                                 HostFileReadAhead& readAhead) {
    // One status answers what kind of item it is, whether it is the image itself, the folder
    // identity for loop detection and the host's execute bits. A plain file comes opened, its
    // status taken from the open file; anything else is looked at before it is opened.
    struct stat info {};
    if (file) {
        info = file->status();
    } else if (::stat(host.c_str(), &info) != 0) {
        throw AmigaDiskError::pathNotFound(host.string());
    }

    if (S_ISREG(info.st_mode)) {
        const HostFileIdentity identity{static_cast<int64_t>(info.st_dev),
                                        static_cast<uint64_t>(info.st_ino)};
        if (device_->backingFileID() && identity == *device_->backingFileID()) {
            reportHostCopySkip(host.filename().string(), "it is the disk image being written");
            return;
        }
    }

    if (S_ISDIR(info.st_mode)) {
        const std::pair<int64_t, uint64_t> id{static_cast<int64_t>(info.st_dev),
                                              static_cast<uint64_t>(info.st_ino)};
        if (std::find(openFolders.begin(), openFolders.end(), id) != openFolders.end()) {
            throw fs::filesystem_error("folder contains itself through a symbolic link", host,
                                       std::make_error_code(std::errc::too_many_symbolic_link_levels));
        }
        openFolders.push_back(id);
        const uint32_t folder =
            parent ? directoryIn(*parent, host.filename().string()) : makeDirectoryPath(amigaPath);
        struct Child {
            std::string sortKey;
            fs::path path;
            bool regular = false;
            std::string name;
            bool skipped = false;
            bool tooLong = false;
        };
        std::vector<Child> sorted;
        for (fs::directory_iterator it(host); it != fs::directory_iterator(); ++it) {
            // The listing's own type needs no system call; links and unknown types are
            // looked at when their turn comes.
            std::error_code typeError;
            const bool regular =
                !it->is_symlink(typeError) && !typeError && it->is_regular_file(typeError) && !typeError;
            std::string name = it->path().filename().string();
            std::string sortKey = nfc(name);
            sorted.push_back({std::move(sortKey), it->path(), regular, std::move(name), false, false});
        }
        std::sort(sorted.begin(), sorted.end(),
                  [](const Child& a, const Child& b) { return a.sortKey < b.sortKey; });

        // The plain files that will be copied are read ahead, in the order they come below.
        constexpr size_t notAhead = SIZE_MAX;
        std::vector<size_t> aheadIndex(sorted.size(), notAhead);
        std::vector<fs::path> ahead;
        const std::string uaeExtension = std::string(".") + UaeMetafile::fileExtension;
        for (size_t k = 0; k < sorted.size(); ++k) {
            Child& entry = sorted[k];
            entry.skipped = applyUaeMetadata && entry.path.extension() == uaeExtension;
            entry.tooLong = static_cast<int64_t>(amigaLatin1Bytes(entry.name).size()) > maxNameLength();
            if (entry.regular && !entry.skipped && !entry.tooLong) {
                aheadIndex[k] = ahead.size();
                ahead.push_back(entry.path);
            }
        }
        HostFileReadAhead::Folder aheadFiles = readAhead.queue(std::move(ahead));

        // Names the volume folds together (case, Latin-1 form) would silently replace each
        // other; the first one in sort order is kept and the later ones are reported.
        std::map<std::string, std::string> copiedNames;
        for (size_t k = 0; k < sorted.size(); ++k) {
            const Child& entry = sorted[k];
            const fs::path& child = entry.path;
            const std::string& childName = entry.name;
            if (entry.skipped) {
                continue;
            }
            auto fail = [&](const std::string& why) {
                reportHostCopySkip(childName, why);
                failures.push_back({child.string(), why});
            };
            if (entry.tooLong) {
                fail("name longer than " + std::to_string(maxNameLength()) +
                     " characters, the volume's limit");
                continue;
            }
            const std::string folded = foldedName(childName, flags_.isInternational);
            if (const auto clash = copiedNames.find(folded); clash != copiedNames.end()) {
                fail("same name on the Amiga volume as '" + clash->second + "'");
                continue;
            }
            try {
                std::unique_ptr<HostFileToCopy> opened;
                if (aheadIndex[k] != notAhead) {
                    opened = aheadFiles.take(aheadIndex[k]);
                }
                copyHostItem(child, joinAmigaPath(amigaPath, childName), applyUaeMetadata, folder,
                             std::move(opened), failures, openFolders, readAhead);
                copiedNames.emplace(folded, childName);
            } catch (const AmigaDiskError& failure) {
                if (stopsHostCopy(failure)) {
                    throw;
                }
                fail(failure.what());
            } catch (const fs::filesystem_error& failure) {
                fail(failure.what());
            } catch (const std::ios_base::failure& failure) {
                fail(failure.what());
            }
        }
        if (!openFolders.empty()) {
            openFolders.pop_back();
        }
        return;
    }

    if (!S_ISREG(info.st_mode)) {
        throw fs::filesystem_error("not a regular file or folder", host,
                                   std::make_error_code(std::errc::not_supported));
    }
    if (!file) {
        file = std::make_unique<HostFileToCopy>(host);
    }
    const Bytes data = file->readAll();
    std::optional<uint32_t> protection;
    if (applyUaeMetadata) {
        protection = UaeMetafile::load(host);
    }
    if (!protection) {
        protection = protectionFromHostMode(file->status().st_mode, data);
    }
    writeFileImpl(amigaPath, data, true, AmigaEntryMetadata{*protection, {}, std::nullopt}, parent);
}

} // namespace VadozIrezEve
