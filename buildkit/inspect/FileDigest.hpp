#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace BuildKit {

// Thrown when a file cannot be digested: not a regular file, unreadable, or a read error.
class FileDigestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Lower-case hex digests of a whole regular file, read in 128 KiB pieces so a large ISO never sits in
// memory. Anything that is not a regular file (after following links) is refused unopened: a FIFO
// named like install media would otherwise block for ever. A file unchanged since its digest was
// last taken, in this run or an earlier one, is not read again (see KnownDigests).
std::string md5Hex(const std::filesystem::path& path);
std::string sha1Hex(const std::filesystem::path& path);

} // namespace BuildKit
