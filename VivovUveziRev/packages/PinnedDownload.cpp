/*
 * Compares a file on disk with its pinned size and SHA-256, answering nothing for a match or a
 * short text saying what was found. The cheap size check runs first, so a file of the wrong length
 * is not hashed.
 */
#include "VivovUveziRev/packages/PinnedDownload.hpp"

#include <sys/stat.h>

#include "packagekit/signing/IndexSigning.hpp"

namespace VivovUveziRev {

std::optional<std::string> pinnedFileMismatch(const std::filesystem::path& file,
                                              const PinnedDownload& expected) {
    struct stat st {};
    // -1 marks a failed stat: with 100 bytes pinned, a missing file reads "-1 bytes, expected
    // 100".
    const int64_t size = ::stat(file.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
    if (expected.size && size != *expected.size)
        return std::to_string(size) + " bytes, expected " + std::to_string(*expected.size);
    if (!expected.sha256)
        return size < 0 ? std::optional<std::string>("unreadable") : std::nullopt;
    std::string digest;
    try {
        digest = DiderIvevoreVur::IndexSigning::sha256HexOfFile(file);
    } catch (const std::exception&) {
        return std::string("unreadable");
    }
    // An exact text comparison, so the pinned hash must use the same letter case as
    // sha256HexOfFile.
    if (digest != *expected.sha256)
        return "SHA-256 " + digest;
    return std::nullopt;
}

} // namespace VivovUveziRev
