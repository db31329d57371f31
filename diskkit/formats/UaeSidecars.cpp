/*
 * Walks the volume's side of an extracted tree and writes a metadata line beside the host files
 * whose protection is not 0. The walk keeps its own stack of frames instead of recursing, and one
 * name cache serves the whole run. In extractToHost() the order matters: the volume's extraction
 * runs first, because the walk resolves names against the host folders.
 */
#include "diskkit/formats/UaeSidecars.hpp"

#include <vector>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "diskkit/formats/UaeMetafile.hpp"
#include "diskkit/volume/HostPathResolver.hpp"

namespace VadozIrezEve {

namespace {

// A damaged volume can hold a directory inside itself; its listing would then never end.
constexpr size_t maxSidecarDepth = 1000;

} // namespace

void writeUaeSidecars(AmigaVolumeOperations& volume, const std::string& amigaPath,
                      const std::filesystem::path& hostURL) {
    HostNameCache cache;
    // Directories still to walk, with the entries left to visit; a directory's contents are
    // visited when it is met, before its later siblings.
    struct Frame {
        std::string amigaPath;
        std::filesystem::path hostFolder;
        std::vector<AmigaVolumeEntry> entries;
        size_t next = 0;
    };
    std::vector<Frame> stack;
    stack.push_back({amigaPath, hostURL, volume.listEntries(amigaPath)});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next >= frame.entries.size()) {
            stack.pop_back();
            continue;
        }
        // Advanced before a push, so the frame resumes at the next sibling once the subdirectory
        // is finished.
        const AmigaVolumeEntry& entry = frame.entries[frame.next++];
        const std::string path = joinAmigaPath(frame.amigaPath, entry.name);
        // Directories are resolved too, as the result becomes the host folder of their children.
        const std::filesystem::path host =
            HostPathResolver::resolveComponent(entry.name, frame.hostFolder, cache);
        if (entry.isDirectory) {
            // The starting directory counts as one of the levels.
            if (stack.size() >= maxSidecarDepth) {
                throw AmigaDiskError::readFailed(
                    0, 0, "directories nested deeper than " + std::to_string(maxSidecarDepth) + ": " + path);
            }
            auto entries = volume.listEntries(path);
            // `path` and `host` are copies because push_back may relocate the frames. `frame` and
            // `entry` must not be used after this push.
            stack.push_back({path, host, std::move(entries)});
            continue;
        }
        if (entry.protection == 0) {
            continue;
        }
        const UaeMetafile metafile{entry.protection, entry.modified, entry.comment};
        const std::string line = metafile.serialized() + "\n";
        writeHostFileAtomically(UaeMetafile::sidecarURL(host),
                                ByteView(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
    }
}

void extractToHost(AmigaVolumeOperations& volume, const std::string& amigaPath,
                   const std::filesystem::path& hostURL, bool writeUaeMetadata) {
    volume.extractToHost(amigaPath, hostURL);
    if (writeUaeMetadata) {
        writeUaeSidecars(volume, amigaPath, hostURL);
    }
}

void copyFromHost(AmigaVolumeOperations& volume, const std::filesystem::path& hostURL,
                  const std::string& amigaPath) {
    volume.copyFromHost(hostURL, amigaPath, false);
}

} // namespace VadozIrezEve
