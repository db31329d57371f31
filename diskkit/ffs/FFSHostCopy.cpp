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
        copyHostItem(hostURL, amigaPath, applyUaeMetadata, std::nullopt, failures, openFolders);
        if (!failures.empty()) {
            throw HostCopyIncomplete(std::move(failures));
        }
    });
}

void FFSFileSystem::copyHostItem(const fs::path& host, const std::string& amigaPath, bool applyUaeMetadata,
                                 std::optional<uint32_t> parent, std::vector<HostCopyFailure>& failures,
                                 std::vector<std::pair<int64_t, uint64_t>>& openFolders) {
    // One stat answers what kind of item it is, whether it is the image itself, the folder
    // identity for loop detection and the host's execute bits.
    struct stat info {};
    if (::stat(host.c_str(), &info) != 0) {
        throw AmigaDiskError::pathNotFound(host.string());
    }
    const std::string itemName = host.filename().string();

    if (S_ISREG(info.st_mode)) {
        const HostFileIdentity identity{static_cast<int64_t>(info.st_dev),
                                        static_cast<uint64_t>(info.st_ino)};
        if (device_->backingFileID() && identity == *device_->backingFileID()) {
            reportHostCopySkip(itemName, "it is the disk image being written");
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
        const uint32_t folder = parent ? directoryIn(*parent, itemName) : makeDirectoryPath(amigaPath);
        std::vector<fs::path> children;
        for (fs::directory_iterator it(host); it != fs::directory_iterator(); ++it) {
            children.push_back(it->path());
        }
        std::vector<std::pair<std::string, fs::path>> sorted;
        sorted.reserve(children.size());
        for (auto& child : children) {
            sorted.emplace_back(nfc(child.filename().string()), child);
        }
        std::sort(sorted.begin(), sorted.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });

        // Names the volume folds together (case, Latin-1 form) would silently replace each
        // other; the first one in sort order is kept and the later ones are reported.
        std::map<std::string, std::string> copiedNames;
        for (const auto& entry : sorted) {
            const fs::path& child = entry.second;
            const std::string childName = child.filename().string();
            if (applyUaeMetadata && child.extension() == std::string(".") + UaeMetafile::fileExtension) {
                continue;
            }
            auto fail = [&](const std::string& why) {
                reportHostCopySkip(childName, why);
                failures.push_back({child.string(), why});
            };
            const auto length = static_cast<int64_t>(amigaLatin1Bytes(childName).size());
            if (length > maxNameLength()) {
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
                copyHostItem(child, joinAmigaPath(amigaPath, childName), applyUaeMetadata, folder, failures,
                             openFolders);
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
    const Bytes data = readHostFileToCopy(host);
    std::optional<uint32_t> protection;
    if (applyUaeMetadata) {
        protection = UaeMetafile::load(host);
    }
    if (!protection) {
        protection = protectionFromHostMode(info.st_mode, data);
    }
    writeFileImpl(amigaPath, data, true, AmigaEntryMetadata{*protection, {}, std::nullopt}, parent);
}

} // namespace VadozIrezEve
