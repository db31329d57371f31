#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "diskkit/archives/LHAError.hpp"
#include "diskkit/device/ByteFields.hpp"
#include "diskkit/ffs/AmigaHostNames.hpp"

namespace DiskKit {

struct LHAWriterOptions {
    bool storeOnly = false; // every member -lh0-, no compression tried
    std::optional<std::chrono::system_clock::time_point> fixedDate; // replaces every member's date
};

// Builds an LHA archive in memory: one level-0 header per file, -lh5- when that is smaller,
// -lh0- otherwise. Folders are kept in the names ("\" between components, as Amiga LhA does).
class LHAWriter {
public:
    using Date = std::chrono::system_clock::time_point;

    using Options = LHAWriterOptions;

    explicit LHAWriter(Options options = Options()) : options_(std::move(options)) {}

    // Appends one member; on error (empty or too long a name, 4 GiB or more of data) nothing is
    // appended and LHAError is thrown.
    void addFile(const std::string& path, ByteView data, std::optional<Date> modificationDate = std::nullopt);
    // The archive so far with its end byte; the writer stays usable.
    Bytes finish() const;

    // Packs every regular file below a host folder (links neither followed nor stored). Each
    // file and folder is named as amigaPathsOf names it, so that no member is stored with a "?"
    // for a character Latin-1 lacks and no two host names become one member; each such rename
    // is added to `renamed` when given.
    static Bytes archive(const std::filesystem::path& directory, const Options& options = Options(),
                         std::vector<AmigaRename>* renamed = nullptr);

    // MS-DOS date and time of a moment in the host's local time zone.
    static uint32_t dosDateTime(Date date);

private:
    Bytes archive_;
    Options options_;
};

} // namespace DiskKit
