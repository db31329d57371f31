#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/formats/HostNames.hpp"
#include "diskkit/iso9660/ISO9660Error.hpp"

namespace DiskKit {

// A read-only ISO 9660 image (with Joliet names when present). The image is read with
// positional reads as needed, never loaded whole: install CDs are hundreds of megabytes.
class ISO9660Image {
public:
    static constexpr int64_t sectorSize = 2048;

    struct Entry {
        std::string name;
        bool isDirectory = false;
        int64_t size = 0;
        int64_t extentLBA = 0;
        std::optional<std::chrono::system_clock::time_point> modified;

        bool operator==(const Entry&) const = default;
    };

    explicit ISO9660Image(const std::filesystem::path& url);

    int64_t rootExtentLBA() const { return rootExtentLBA_; }
    int64_t rootSize() const { return rootSize_; }
    bool joliet() const { return joliet_; }

    std::optional<Entry> entry(const std::string& path);
    bool directoryExists(const std::string& path);
    std::vector<Entry> list(const std::string& path);
    // The entries of a directory entry itself: walking by entry keeps two directories whose
    // names differ only in case apart, where a lookup by path would find the first twice.
    std::vector<Entry> list(const Entry& directory);
    Bytes readFile(const Entry& entry);
    // Hands a file's bytes to `consume` in order, in pieces of at most `chunkSize` bytes, so a
    // large (or hostile) entry is never held whole. The whole extent is checked against the image
    // end before the first piece; an entry that reaches past it throws `truncated` unread.
    void readFileChunks(const Entry& entry, int64_t chunkSize, const std::function<void(ByteView)>& consume);
    void extractFile(const Entry& entry, const std::filesystem::path& destination);
    // Writes the tree below `path` into `destination`. Names the host refuses (too long, control
    // characters) are written under host names of their own (HostNames.hpp), returned so the
    // caller can report them.
    std::vector<HostRename> extractTree(const std::string& path, const std::filesystem::path& destination);
    void walk(const std::function<void(const std::string&, const Entry&)>& visitor);

    // Name decoding and record dates, exposed for their tests.
    static std::string decodeName(const uint8_t* bytes, size_t length, bool joliet);
    static std::optional<std::chrono::system_clock::time_point> recordingDate(const uint8_t* seven);

private:
    Entry rootEntry() const;
    std::vector<Entry> readDirectory(int64_t extentLBA, int64_t length);
    void extractDirectory(const Entry& dir, const std::filesystem::path& destination,
                          const std::string& isoPath, HostNameChooser& names, std::set<int64_t>& visited,
                          int depth);
    void walkDirectory(const Entry& dir, const std::string& prefix,
                       const std::function<void(const std::string&, const Entry&)>& visitor,
                       std::set<int64_t>& visited, int depth);

    BlockDevicePtr image_;
    int64_t imageSize_ = 0;
    int64_t rootExtentLBA_ = 0;
    int64_t rootSize_ = 0;
    bool joliet_ = false;
};

} // namespace DiskKit
