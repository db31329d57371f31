#include "diskkit/volume/UaeSidecars.hpp"

#include "diskkit/device/HostIO.hpp"

#include "diskkit/device/AmigaDiskError.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "diskkit/formats/UaeMetafile.hpp"
#include "diskkit/volume/AmigaVolumeOperations.hpp"
#include "diskkit/volume/HostExtraction.hpp"
#include "diskkit/volume/HostPathResolver.hpp"

namespace DiskKit {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxDepth = 1000;

bool isSymlink(const fs::path& path) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(path, ec));
}

[[noreturn]] void hostFailure(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// Complete temporary file in the same folder, then renamed over the sidecar: a reader never sees
// half a line, and rename replaces a symbolic link instead of writing through it.
void writeAtomically(const fs::path& path, const std::string& text) {
    fs::path temp = path;
    temp += ".tmp-" + std::to_string(::getpid());
    const int fd =
        DiskKit::HostIO::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        hostFailure("cannot create sidecar", temp, errno);
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = DiskKit::HostIO::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int saved = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            hostFailure("cannot write sidecar", temp, saved);
        }
        done += size_t(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int saved = errno;
        ::unlink(temp.c_str());
        hostFailure("cannot write sidecar", temp, saved);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int saved = errno;
        ::unlink(temp.c_str());
        hostFailure("cannot write sidecar", path, saved);
    }
}

// Walks the tree in the order the extraction did and places names the same way, so a renamed
// entry of a damaged volume gets its sidecar beside the name it was extracted under.
void walk(AmigaVolumeOperations& volume, const std::string& amigaPath, const fs::path& hostFolder,
          HostExtractionLog& names, int depth) {
    if (depth > kMaxDepth)
        throw fs::filesystem_error("directory tree too deep for sidecars", hostFolder,
                                   std::make_error_code(std::errc::too_many_symbolic_link_levels));
    std::vector<AmigaVolumeEntry> entries;
    try {
        entries = volume.listEntries(amigaPath);
    } catch (const AmigaDiskError&) {
        // Below the top: a folder that cannot be reached by its path (a damaged volume, a name
        // holding "/" or two entries of one name) has no sidecars to write. The folder the
        // caller named must be there.
        if (depth == 0)
            throw;
        return;
    }
    for (const auto& entry : entries) {
        const std::string path = amigaPath.empty() ? entry.name : amigaPath + "/" + entry.name;
        if (entry.link == AmigaLinkKind::soft)
            continue;
        const fs::path host = names.place(amigaPath, entry.name, hostFolder);
        // A host symbolic link is never written through.
        if (isSymlink(host))
            continue;
        if (entry.isDirectory) {
            walk(volume, path, host, names, depth + 1);
            continue;
        }
        if (entry.protection == 0)
            continue;
        UaeMetafile meta;
        meta.protection = entry.protection;
        meta.date = entry.modified;
        meta.comment = entry.comment;
        writeAtomically(UaeMetafile::sidecarURL(host), meta.serialized() + "\n");
    }
}

} // namespace

void writeUaeSidecars(AmigaVolumeOperations& volume, const std::string& amigaPath, const fs::path& hostURL) {
    HostExtractionLog names;
    walk(volume, amigaPath, hostURL, names, 0);
}

void extractToHost(AmigaVolumeOperations& volume, const std::string& amigaPath, const fs::path& hostURL,
                   bool writeUaeMetadata) {
    try {
        volume.extractToHost(amigaPath, hostURL);
    } catch (const HostExtractionIncomplete&) {
        // What was extracted gets its sidecars before the caller hears what was not.
        if (writeUaeMetadata)
            writeUaeSidecars(volume, amigaPath, hostURL);
        throw;
    }
    if (writeUaeMetadata)
        writeUaeSidecars(volume, amigaPath, hostURL);
}

void copyFromHost(AmigaVolumeOperations& volume, const fs::path& hostURL, const std::string& amigaPath) {
    volume.copyFromHost(hostURL, amigaPath, false);
}

} // namespace DiskKit
