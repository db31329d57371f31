#include "buildkit/inspect/FileDigest.hpp"

#include "diskkit/device/HostIO.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include "buildkit/inspect/KnownDigests.hpp"
#include "diskkit/device/FileDescriptor.hpp"

namespace BuildKit {

namespace {

FileDigestError failure(const std::filesystem::path& path, const std::string& why) {
    return FileDigestError(path.string() + ": " + why);
}

// The digest of the open file `fd`, read from where it stands to its end.
std::string digestOfOpen(int fd, const std::filesystem::path& path, const EVP_MD* md) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1)
        throw failure(path, "digest unavailable");
    // On the stack and not zeroed: a fresh megabyte for each file cost more in page faults and
    // zeroing than hashing a floppy does, and longer reads gain nothing from the page cache.
    unsigned char buffer[128 * 1024];
    for (;;) {
        const ssize_t n = DiskKit::HostIO::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw failure(path, std::strerror(errno));
        if (n == 0)
            break;
        EVP_DigestUpdate(ctx.get(), buffer, static_cast<size_t>(n));
    }
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), out, &length);
    static const char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        text.push_back(hex[out[i] >> 4]);
        text.push_back(hex[out[i] & 15]);
    }
    return text;
}

std::string digestHex(const std::filesystem::path& path, const EVP_MD* md, std::string_view kind) {
    struct stat now {};
    if (::stat(path.c_str(), &now) == 0 && S_ISREG(now.st_mode))
        if (auto known = KnownDigests::find(now, kind))
            return std::move(*known);
    const struct timespec started = KnownDigests::readingStarts();
    const DiskKit::FileDescriptor file(
        DiskKit::HostIO::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0)
        throw failure(path, std::strerror(errno));
    // Checked on the open descriptor, so a file swapped after the check cannot slip through.
    struct stat opened {};
    if (::fstat(file.get(), &opened) != 0)
        throw failure(path, std::strerror(errno));
    if (!S_ISREG(opened.st_mode))
        throw failure(path, "not a regular file");
    std::string text = digestOfOpen(file.get(), path, md);
    KnownDigests::remember(file.get(), opened, started, kind, text);
    return text;
}

} // namespace

std::string md5Hex(const std::filesystem::path& path) {
    return digestHex(path, EVP_md5(), "md5");
}
std::string sha1Hex(const std::filesystem::path& path) {
    return digestHex(path, EVP_sha1(), "sha1");
}

} // namespace BuildKit
