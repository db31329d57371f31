#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace BuildKit {

// A file of another party that a build uses only in the exact form it was tested with: where it
// comes from, the name it is fetched and cached under, its size and SHA-256, and the member taken
// out of it after the check (empty when the file is used whole). A size or digest nobody has
// established stays unset, never guessed; a user supplies it through the StepEndpoints row.
struct PinnedDownload {
    std::string url;
    std::string fileName;
    std::optional<int64_t> size;
    // 64 lower-case hexadecimal digits; compared exactly, so a pin stored in capitals never matches.
    std::optional<std::string> sha256;
    std::string member;

    // Both the size and the digest are known: the file can be checked.
    bool isPinned() const { return size.has_value() && sha256.has_value(); }
    bool operator==(const PinnedDownload&) const = default;
};

// Nothing when the file matches the pin; otherwise a short description for the caller's failure
// message: "<size> bytes, expected <size>" (the file is then not read; a missing file counts as
// size -1), "unreadable" (missing, a folder, no access), or "SHA-256 <the file's digest>". An
// unset size or digest is not compared. A file the disk fails to read throws
// std::filesystem::filesystem_error naming it (DiskKit::isDiskFault tells it): that is this
// computer's disk failing, no mismatch.
std::optional<std::string> pinnedFileMismatch(const std::filesystem::path& file,
                                              const PinnedDownload& expected);

} // namespace BuildKit
