/*
 * Gives tests throwaway folders, whole-file reading and writing, repeatable random bytes and
 * SHA-256 digests. A TempDir creates its folder when built and removes it when destroyed, so a
 * path taken from it must not outlive it. The digests share one hex formatter but differ in what
 * they hash: bytes in memory, a file read in pieces, or the size and data regions of a sparse
 * file. That last digest includes offsets and lengths, so it can't be compared with the other two.
 */
#include "testing/TempFiles.hpp"

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <openssl/evp.h>
#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "diskkit/device/FileDescriptor.hpp"

namespace OrvaneTesting {

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path()) {}

TempDir::TempDir(const std::filesystem::path& base) {
    // mkdtemp replaces the six X's in place, so the pattern has to be a writable string; after
    // success that same string is the folder's real name.
    std::string pattern = (base / "orvane-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create temporary folder");
    path_ = pattern;
}

TempDir::~TempDir() {
    // A destructor must not throw, so the clean-up uses the error_code overloads and a failure
    // just leaves files behind.
    std::error_code ec;
    // Tests may leave read-only files or folders behind; make them removable first.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // is_directory follows links, so without the second test a link to an outside folder would
        // get its target's permissions changed. Folders are opened up before the iterator steps
        // into them; a file's own mode does not matter for deleting it.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    // The walk yields what lies below path_, not path_ itself, so the top folder is handled
    // separately.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ec);
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::sparseImage(const std::string& name, int64_t size) const {
    auto p = path_ / name;
    // The stream just leaves an empty file, dropping old content; resize_file then extends it
    // without writing, so the new range reads as zeros.
    std::ofstream(p, std::ios::binary | std::ios::trunc).close();
    std::filesystem::resize_file(p, static_cast<uintmax_t>(size));
    return p;
}

Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    // Whole chunks, not one character at a time: tests read images of hundreds of MiB, which a
    // per-character copy makes take minutes under the sanitizers.
    Bytes bytes;
    constexpr size_t chunk = 1 << 20;
    // Each pass grows the buffer by 1 MiB, then cuts it back to what arrived. A short read sets
    // the fail bit, so leaving the loop is the normal end and bad() alone marks an error. A file
    // of exactly 1 MiB takes two passes, the second reading 0 bytes.
    for (;;) {
        const size_t had = bytes.size();
        bytes.resize(had + chunk);
        in.read(reinterpret_cast<char*>(bytes.data() + had), std::streamsize(chunk));
        bytes.resize(had + size_t(in.gcount()));
        if (!in) {
            if (in.bad())
                throw std::runtime_error("cannot read " + path.string());
            return bytes;
        }
    }
}

void writeFile(const std::filesystem::path& path, DiskKit::ByteView data) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

void writeText(const std::filesystem::path& path, const std::string& text) {
    writeFile(path, DiskKit::ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

Bytes pseudoRandomBytes(size_t count, uint32_t seed) {
    // The standard fixes this engine's sequence for a given seed, so taking the low byte of each
    // output gives the same data with any library.
    std::mt19937 rng(seed);
    Bytes out(count);
    for (auto& b : out)
        b = static_cast<uint8_t>(rng());
    return out;
}

int64_t allocatedBytes(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        throw std::runtime_error("cannot stat " + path.string());
    // st_blocks counts units of 512 bytes whatever the file system's block size: 8 means 4096
    // bytes allocated.
    return int64_t(st.st_blocks) * 512;
}

namespace {

std::string hexOf(const unsigned char* digest, unsigned len) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        // The high half goes first: 0xA5 becomes "a5".
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 15]);
    }
    return out;
}

} // namespace

std::string sha256Hex(DiskKit::ByteView data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr);
    return hexOf(digest, len);
}

std::string sha256HexOfFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
    std::vector<char> buffer(1 << 20);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last, short read fails the stream but its bytes still count, so they are hashed
        // before the loop tests the stream again.
        EVP_DigestUpdate(context.get(), buffer.data(), static_cast<size_t>(in.gcount()));
    }
    if (in.bad())
        throw std::runtime_error("reading " + path.string() + " failed");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(context.get(), digest, &len);
    return hexOf(digest, len);
}

std::string sparseFileDigest(const std::filesystem::path& path) {
    const DiskKit::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        throw std::runtime_error("cannot read " + path.string());
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
    const off_t size = ::lseek(fd.get(), 0, SEEK_END);
    // Numbers are hashed in the machine's own byte order, so compare digests made on the same kind
    // of machine.
    auto addNumber = [&](int64_t value) { EVP_DigestUpdate(context.get(), &value, sizeof value); };
    addNumber(size);
    std::vector<char> buffer(1 << 20);
    // When only a hole is left, SEEK_DATA returns -1 and the loop ends. A 1 MiB file with 4 KiB of
    // data at 65536 hashes 1048576, 65536, 4096 and then those 4096 bytes.
    for (off_t data = ::lseek(fd.get(), 0, SEEK_DATA); data >= 0 && data < size;
         data = ::lseek(fd.get(), data, SEEK_DATA)) {
        const off_t hole = ::lseek(fd.get(), data, SEEK_HOLE);
        const off_t end = hole < 0 ? size : hole;
        addNumber(data);
        addNumber(end - data);
        for (off_t at = data; at < end;) {
            const ssize_t n =
                ::pread(fd.get(), buffer.data(), size_t(std::min<off_t>(end - at, off_t(buffer.size()))), at);
            // pread may return less than asked, so the loop advances by n. Zero here means the
            // file shrank meanwhile; accepting it would loop forever.
            if (n <= 0)
                throw std::runtime_error("reading " + path.string() + " failed");
            EVP_DigestUpdate(context.get(), buffer.data(), size_t(n));
            at += n;
        }
        data = end;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(context.get(), digest, &len);
    return hexOf(digest, len);
}

} // namespace OrvaneTesting
