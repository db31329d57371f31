#include "buildkit/inspect/FileDigest.hpp"

#include "diskkit/device/HostIO.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

#include <openssl/evp.h>

#include "diskkit/device/FileDescriptor.hpp"

namespace BuildKit {

namespace {

// What a regular file is, as far as its digest goes: the same file (device and inode) with the same
// size and times. Any write moves the change time, so a file edited or replaced since is another.
using FileIdentity = std::tuple<dev_t, ino_t, off_t, long long, long long, long long, long long, int>;

FileIdentity identityOf(const struct stat& st, int digestType) {
    return {st.st_dev,          st.st_ino,         st.st_size,         st.st_mtim.tv_sec,
            st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec, digestType};
}

// A build reads each install disk's digest in its check before the image, in the extraction plan
// and in the disk-icon step: a digest is taken once per unchanged file and process.
std::mutex knownDigestsLock;
std::map<FileIdentity, std::string> knownDigests;

std::string uncachedDigestHex(const std::filesystem::path& path, const EVP_MD* md, struct stat& st) {
    const auto fail = [&](const std::string& why) -> FileDigestError {
        return FileDigestError(path.string() + ": " + why);
    };
    const DiskKit::FileDescriptor file(
        DiskKit::HostIO::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    const int fd = file.get();
    if (fd < 0)
        throw fail(std::strerror(errno));
    // Checked on the open descriptor, so a file swapped after the check cannot slip through.
    if (::fstat(fd, &st) != 0)
        throw fail(std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        throw fail("not a regular file");

    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1)
        throw fail("digest unavailable");
    // On the stack and not zeroed: a fresh megabyte for each file cost more in page faults and
    // zeroing than hashing a floppy does, and longer reads gain nothing from the page cache.
    unsigned char buffer[128 * 1024];
    for (;;) {
        const ssize_t n = DiskKit::HostIO::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw fail(std::strerror(errno));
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

std::string digestHex(const std::filesystem::path& path, const EVP_MD* md) {
    const int type = EVP_MD_type(md);
    struct stat now {};
    if (::stat(path.c_str(), &now) == 0 && S_ISREG(now.st_mode)) {
        const std::lock_guard lock(knownDigestsLock);
        if (const auto known = knownDigests.find(identityOf(now, type)); known != knownDigests.end())
            return known->second;
    }
    struct stat opened {};
    std::string text = uncachedDigestHex(path, md, opened);
    const std::lock_guard lock(knownDigestsLock);
    if (knownDigests.size() >= 4096) // a long session browsing folders of disks keeps no more
        knownDigests.clear();
    knownDigests.insert_or_assign(identityOf(opened, type), text);
    return text;
}

} // namespace

std::string md5Hex(const std::filesystem::path& path) {
    return digestHex(path, EVP_md5());
}
std::string sha1Hex(const std::filesystem::path& path) {
    return digestHex(path, EVP_sha1());
}

} // namespace BuildKit
