/*
 * Decides what a file offered as a Kickstart ROM is and words that verdict for the user. validate
 * checks the size, reads the bytes into memory, then tries the encryption marker, the table of
 * known SHA-1 digests and the ROM header in that order; the first match gives the result.
 * KnownROMTable supplies the digests, from the CSV resource or from rows its caller builds.
 * summary works later from the stored fields of the result alone, without going back to the file.
 */
#include "Orvane/core/inputs/ROMValidator.hpp"

#include "Orvane/core/inputs/CommaTable.hpp"
#include "buildkit/model/Localization.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <QFile>

#include <openssl/evp.h>

namespace OrvaneCore {

using BuildKit::localized;

namespace {

// Eleven characters long, the same number couldBeKickstartFile subtracts as encryptedHeaderBytes,
// so the two have to change together.
constexpr std::string_view cloantoMarker = "AMIROMTYPE1";

// Gives lower-case hex, two characters per byte, so the 20 bytes of a SHA-1 become 40 characters.
// KnownROMTable::find compares text exactly and depends on that letter case.
std::string sha1OfBytes(const std::vector<uint8_t>& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha1(), nullptr) != 1)
        throw std::runtime_error("SHA-1 unavailable");
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: byte 0x4F appends '4', then 'f'.
        text.push_back(hex[digest[i] >> 4]);
        text.push_back(hex[digest[i] & 15]);
    }
    return text;
}

// ok tells an empty file, which reads successfully into no bytes, from a file that could not be
// read.
struct ReadOutcome {
    bool ok = false;
    std::vector<uint8_t> bytes;
};

// Reads at most `limit` bytes of a regular file; anything else is refused before it is opened
// (and checked again on the descriptor, in case the path was swapped in between).
ReadOutcome readRegularFile(const std::filesystem::path& path, size_t limit) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    // Without O_NONBLOCK, opening a FIFO that took the path's place after the stat would wait for
    // a writer; with it, fstat below gets to refuse it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    // Closes the descriptor on each return below, the early ones included.
    std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* p) {
        ::close(*p);
        delete p;
    });
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    // The buffer starts at the file's own size and one byte more, which a file that grew since
    // fills; only then does it grow, towards the limit. One of the limit's size would have all of
    // its 32 MiB zeroed and faulted in to check a 512 KB Kickstart.
    ReadOutcome out;
    out.bytes.resize(std::min(limit, size_t(std::max<off_t>(st.st_size, 0)) + 1));
    size_t done = 0;
    while (done < limit) {
        // A full buffer must grow before the next read, since asking for zero bytes returns 0 and
        // would pass for the end of the file. A 524,288-byte file gets a 524,289-byte buffer, so
        // the read that finds the end still has one byte of room and nothing grows.
        if (done == out.bytes.size())
            out.bytes.resize(std::min(limit, done * 2));
        const ssize_t n = ::read(fd, out.bytes.data() + done, out.bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {};
        if (n == 0)
            break;
        done += size_t(n);
    }
    // Drops the unused tail, which would otherwise be hashed and counted as part of the file.
    out.bytes.resize(done);
    out.ok = true;
    return out;
}

} // namespace

// rows_ keeps the digests as they were given, while the index gets lower-cased copies. When two
// rows share a digest, the later one's info replaces the earlier one's in the index.
KnownROMTable::KnownROMTable(std::vector<KnownROM> rows) : rows_(std::move(rows)) {
    for (const auto& row : rows_) {
        std::string key = row.sha1;
        for (auto& c : key)
            if (c >= 'A' && c <= 'Z')
                c = char(c + 32);
        index_.insert_or_assign(std::move(key), row.info);
    }
}

// The argument must already be lower case, as only the stored keys are folded. The result points
// into the index, so it must not outlive the table; null means the digest is not listed.
const ROMInfo* KnownROMTable::find(const std::string& sha1) const {
    auto it = index_.find(sha1);
    return it == index_.end() ? nullptr : &it->second;
}

std::vector<KnownROM> KnownROMTable::parseCSV(std::string_view text) {
    static const std::vector<std::string> header = {"sha1",  "version", "revision",
                                                    "model", "notes",   "source"};
    static const std::string table = "known Kickstart table";
    std::vector<KnownROM> rows;
    for (const auto& [lineNumber, fields] : readCommaTable(text, header, table)) {
        // Stricter than the constructor: an upper-case digest is refused here, not folded.
        if (!isLowerHex(fields[0], 40))
            throw commaTableError(table, lineNumber, "digest is not 40 lower-case hex digits");
        if (fields[5].empty())
            throw commaTableError(table, lineNumber, "row names no source");
        // The source column is required but not kept. The order follows ROMInfo's members, with
        // encrypted set to false between model and notes.
        rows.push_back({fields[0], ROMInfo{fields[1], fields[2], fields[3], false, fields[4]}});
    }
    return rows;
}

const KnownROMTable& KnownROMTable::shipped() {
    // Built on the first call, with later or concurrent callers sharing the one object. If the
    // initializer throws, nothing is stored and the next call tries again.
    static const KnownROMTable table = [] {
        QFile file(QStringLiteral(":/KnownKickstarts.csv"));
        if (!file.open(QIODevice::ReadOnly))
            throw std::logic_error("the known Kickstart table is not compiled in");
        const QByteArray bytes = file.readAll();
        return KnownROMTable(parseCSV(std::string_view(bytes.constData(), size_t(bytes.size()))));
    }();
    return table;
}

ROMValidationResult ROMValidationResult::knownGood(ROMInfo info) {
    ROMValidationResult r;
    r.kind = Kind::knownGood;
    r.info = std::move(info);
    return r;
}
ROMValidationResult ROMValidationResult::knownEncrypted(ROMInfo info) {
    ROMValidationResult r;
    r.kind = Kind::knownEncrypted;
    r.info = std::move(info);
    return r;
}
ROMValidationResult ROMValidationResult::headerRecognized(int major, int minor,
                                                          std::optional<std::string> osVersion,
                                                          std::string sha1) {
    ROMValidationResult r;
    r.kind = Kind::headerRecognized;
    r.major = major;
    r.minor = minor;
    r.osVersion = std::move(osVersion);
    r.sha1 = std::move(sha1);
    return r;
}
// oneByteValue stays false here; validate sets it afterwards, because only it has the bytes.
ROMValidationResult ROMValidationResult::unknownHash(std::string sha1, int64_t fileSize) {
    ROMValidationResult r;
    r.kind = Kind::unknownHash;
    r.sha1 = std::move(sha1);
    r.fileSize = fileSize;
    return r;
}
ROMValidationResult ROMValidationResult::tooLarge(int64_t fileSize) {
    ROMValidationResult r;
    r.kind = Kind::tooLarge;
    r.fileSize = fileSize;
    return r;
}
ROMValidationResult ROMValidationResult::unreadable(std::string reason) {
    ROMValidationResult r;
    r.kind = Kind::unreadable;
    r.reason = std::move(reason);
    return r;
}

std::string ROMValidationResult::summary() const {
    switch (kind) {
    case Kind::knownGood:
        return localized("Kickstart %@ (%@) - verified", {info.version, info.model});
    case Kind::knownEncrypted:
        return localized("Encrypted ROM (%@) - requires rom.key to decrypt", {info.notes});
    case Kind::headerRecognized: {
        const std::string release = osVersion ? localized(" (AmigaOS %@)", {*osVersion}) : "";
        return localized("Kickstart %d.%d%@ - recognized by ROM header", {major, minor, release});
    }
    case Kind::unknownHash:
        // The build refuses such a file; the line beside the chooser must not promise otherwise.
        if (!ROMValidator::couldBeKickstartFile(fileSize))
            return localized("Not a Kickstart ROM (%lld bytes) - a Kickstart ROM is 256 KB, 512 KB or 1 MB",
                             {(long long)fileSize});
        // Comes after the size test, so this wording is used just for files whose size would fit a
        // Kickstart.
        if (oneByteValue)
            return localized("Not a Kickstart ROM (%lld KB of one byte value) - a Kickstart ROM holds code",
                             {(long long)(fileSize / 1024)});
        // Sizes are cut to whole KB: 524,288 bytes show as 512, and so do the 524,299 of an image
        // with an 11-byte header.
        return localized("Unknown ROM (%lld KB, SHA1: %@\u2026) - may still work",
                         {(long long)(fileSize / 1024), sha1.substr(0, 12)});
    case Kind::tooLarge:
        return localized("File too large (%lld MB) - not a Kickstart ROM",
                         {(long long)(fileSize / 1'048'576)});
    case Kind::unreadable:
        return localized("Cannot read: %@", {reason});
    }
    return {};
}

namespace ROMValidator {

ROMValidationResult validate(const std::filesystem::path& path, const KnownROMTable& table) {
    if (::access(path.c_str(), R_OK) != 0)
        return ROMValidationResult::unreadable(localized("File not readable"));
    int64_t size = 0;
    struct stat st {};
    // A path that is no regular file leaves size at 0 and is turned away by readRegularFile as
    // unreadable.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        size = int64_t(st.st_size);
    if (size > sizeLimit)
        return ROMValidationResult::tooLarge(size);

    // The one byte beyond the limit is what reveals a file that has grown past it; reading exactly
    // sizeLimit bytes would look like a file that just fits.
    ReadOutcome read = readRegularFile(path, size_t(sizeLimit) + 1);
    if (!read.ok)
        return ROMValidationResult::unreadable(localized("Failed to read file contents"));
    // The file grew after its size was taken: what was read decides.
    if (int64_t(read.bytes.size()) > sizeLimit)
        return ROMValidationResult::tooLarge(std::max<int64_t>(size, int64_t(read.bytes.size())));
    const auto& bytes = read.bytes;

    // Tested before the digest, so a file with this marker is reported as encrypted whatever the
    // table holds. The length test keeps memcmp within a short file.
    if (bytes.size() >= cloantoMarker.size() &&
        std::memcmp(bytes.data(), cloantoMarker.data(), cloantoMarker.size()) == 0)
        return ROMValidationResult::knownEncrypted(ROMInfo{
            "unknown", "unknown", "unknown", true, "Cloanto AMIROMTYPE1 encrypted - requires rom.key"});

    const std::string digest = sha1OfBytes(bytes);
    if (const ROMInfo* info = table.find(digest))
        return ROMValidationResult::knownGood(*info);
    // A recognized header ranks below a listed digest: it shows which version the image claims,
    // not that its contents match a known dump.
    if (auto version = headerVersion(bytes))
        return ROMValidationResult::headerRecognized(version->first, version->second,
                                                     osVersionName(version->first, version->second), digest);
    ROMValidationResult unknown = ROMValidationResult::unknownHash(digest, size);
    unknown.oneByteValue = isOneByteValue(bytes);
    return unknown;
}

bool isKickstartImageSize(int64_t bytes) {
    return bytes == 262'144 || bytes == 524'288 || bytes == 1'048'576;
}

bool isOneByteValue(DiskKit::ByteView bytes) {
    // The empty case needs its own test because all_of is true for an empty range.
    return !bytes.empty() &&
           std::all_of(bytes.begin(), bytes.end(), [&](uint8_t b) { return b == bytes[0]; });
}

// For example 262,155 - 11 = 262,144, so a 256 KB image behind the header passes.
bool couldBeKickstartFile(int64_t bytes) {
    constexpr int64_t encryptedHeaderBytes = 11;
    return isKickstartImageSize(bytes) || isKickstartImageSize(bytes - encryptedHeaderBytes);
}

std::optional<std::pair<int, int>> headerVersion(DiskKit::ByteView bytes) {
    // Also guards the reads below, which need at least 16 bytes.
    if (!isKickstartImageSize(int64_t(bytes.size())))
        return std::nullopt;
    const uint32_t signature = DiskKit::readBE32(bytes, 0);
    if (signature != 0x11144EF9 && signature != 0x11114EF9)
        return std::nullopt;
    // Bytes 00 28 00 44 at offset 12 give major 40 and minor 68, which osVersionName maps to
    // "3.1".
    const int major = DiskKit::readBE16(bytes, 12);
    const int minor = DiskKit::readBE16(bytes, 14);
    if (major < 30 || major > 60)
        return std::nullopt;
    return std::pair{major, minor};
}

// An empty result is normal for a version headerVersion accepts, such as 35; summary then leaves
// out the AmigaOS part. The minor number matters only for majors 46 and 47.
std::optional<std::string> osVersionName(int major, int minor) {
    switch (major) {
    case 33:
        return "1.2";
    case 34:
        return "1.3";
    case 36:
        return "2.0";
    case 37:
        return "2.04/2.05";
    case 39:
        return "3.0";
    case 40:
        return "3.1";
    case 46:
        if (minor == 143)
            return "3.1.4";
        return std::nullopt;
    case 47:
        switch (minor) {
        case 96:
            return "3.2";
        case 102:
            return "3.2.1";
        case 111:
            return "3.2.2";
        case 115:
            return "3.2.3";
        default:
            return "3.2.x";
        }
    default:
        return std::nullopt;
    }
}

} // namespace ROMValidator

} // namespace OrvaneCore
