#include "buildkit/packages/PinnedDownload.hpp"

#include <cerrno>
#include <sys/stat.h>
#include <system_error>

#include "buildkit/packages/DownloadFile.hpp"
#include "diskkit/device/DiskFault.hpp"

namespace BuildKit {

std::optional<std::string> pinnedFileMismatch(const std::filesystem::path& file,
                                              const PinnedDownload& expected) {
    struct stat st {};
    int64_t size = -1;
    if (::stat(file.c_str(), &st) == 0)
        size = int64_t(st.st_size);
    else if (DiskKit::isDiskFaultError(errno))
        throw std::filesystem::filesystem_error("the disk failed to read a file", file,
                                                std::error_code(errno, std::generic_category()));
    if (expected.size && size != *expected.size)
        return std::to_string(size) + " bytes, expected " + std::to_string(*expected.size);
    if (!expected.sha256)
        return size < 0 ? std::optional<std::string>("unreadable") : std::nullopt;
    // Read through the kit's host calls, which throw when the disk fails: a file this computer
    // cannot read is no file of the wrong content, and told as one it would be fetched again or
    // blamed on the server.
    const auto receipt = hashRegularFile(file);
    if (!receipt)
        return std::string("unreadable");
    if (receipt->sha256 != *expected.sha256)
        return "SHA-256 " + receipt->sha256;
    return std::nullopt;
}

} // namespace BuildKit
