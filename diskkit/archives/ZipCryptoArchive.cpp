/*
 * Reads ZIP archives held in memory and writes their members below a destination folder. The
 * constructor finds the end record, walks the central directory and fills entries_; extract then
 * uses an entry's offset and sizes to cut its payload out of data_, decrypt it, inflate it and
 * check size and CRC. Both unpacking loops pass a member's name through safeComponents before
 * handing its parts and bytes to an ExtractionRoot, whose finish call comes last. One CRC table
 * serves both the checksum and the cipher's key updates.
 */
#include "diskkit/archives/ZipCryptoArchive.hpp"

#include <array>
#include <fstream>
#include <zlib.h>

#include "diskkit/archives/internal/ExtractionRoot.hpp"
#include "diskkit/device/HostInput.hpp"

namespace DiskKit {

namespace fs = std::filesystem;

namespace {

const std::array<uint32_t, 256>& zipCrcTable() {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) {
                // The polynomial is in reflected form, so bits leave at the low end. For i = 128,
                // seven plain shifts leave 1 and the eighth round gives t[128] = 0xEDB88320.
                c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            }
            t[i] = c;
        }
        return t;
    }();
    return table;
}

// Starts from all ones and inverts at the end, so empty data gives 0, the value an empty member
// must record to pass extract.
uint32_t zipCRC32(ByteView data) {
    const auto& t = zipCrcTable();
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t b : data) {
        crc = t[(crc ^ b) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

uint16_t le16(ByteView d, size_t at) {
    if (at + 2 > d.size()) {
        throw ZipCryptoError::truncated();
    }
    return readLE16(d, at);
}

uint32_t le32(ByteView d, size_t at) {
    if (at + 4 > d.size()) {
        throw ZipCryptoError::truncated();
    }
    return readLE32(d, at);
}

bool isValidUtf8(ByteView s) {
    size_t i = 0;
    while (i < s.size()) {
        const uint8_t c = s[i];
        size_t n = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        for (size_t k = 1; k <= n; ++k) {
            if (i + k >= s.size() || (s[i + k] & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Refuses overlong forms, surrogates and values above 0x10FFFF: C0 AF decodes to 0x2F,
        // which fits one byte, and ED A0 80 decodes to 0xD800.
        if ((n == 1 && cp < 0x80) || (n == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (n == 3 && (cp < 0x10000 || cp > 0x10FFFF))) {
            return false;
        }
        i += n + 1;
    }
    return true;
}

void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Upper half of code page 437, the character set of ZIP names without the UTF-8 flag.
constexpr uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

std::string decodeName(ByteView bytes, bool utf8Flag) {
    // Valid UTF-8 is kept even without the flag, so C3 A9 stays one character although CP437 would
    // read two. Unflagged names reach the CP437 table only when they are not valid UTF-8.
    if (utf8Flag || isValidUtf8(bytes)) {
        if (isValidUtf8(bytes)) {
            return std::string(bytes.begin(), bytes.end());
        }
        // Flagged UTF-8 that is not: replace the bad sequences.
        std::string out;
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] < 0x80) {
                out += static_cast<char>(bytes[i]);
            } else {
                size_t n = (bytes[i] & 0xE0) == 0xC0   ? 1
                           : (bytes[i] & 0xF0) == 0xE0 ? 2
                           : (bytes[i] & 0xF8) == 0xF0 ? 3
                                                       : 0;
                // Only a complete valid sequence is copied. In 61 C3 28 the C3 fails together with
                // its neighbour, so one replacement character is written and 28 is still read as
                // an ordinary character.
                if (n && i + n < bytes.size() && isValidUtf8(bytes.subspan(i, n + 1))) {
                    out.append(reinterpret_cast<const char*>(bytes.data() + i), n + 1);
                    i += n;
                } else {
                    out += "\xEF\xBF\xBD";
                }
            }
        }
        return out;
    }
    std::string out;
    for (uint8_t b : bytes) {
        appendUtf8(out, b < 0x80 ? b : kCp437High[b - 0x80]);
    }
    return out;
}

struct ZipKeys {
    uint32_t k0 = 0x12345678, k1 = 0x23456789, k2 = 0x34567890;

    // The order matters: k1 uses the k0 just computed, and k2 uses the top byte of the new k1. The
    // product is meant to wrap at 32 bits.
    void update(uint8_t b) {
        const auto& t = zipCrcTable();
        k0 = t[(k0 ^ b) & 0xFF] ^ (k0 >> 8);
        k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
        k2 = t[(k2 ^ (k1 >> 24)) & 0xFF] ^ (k2 >> 8);
    }
    // The mask comes from the keys as they stand before this byte; they then advance with the
    // plain byte p, not with c, or every later byte would come out wrong. With untouched keys temp
    // is 0x7892, and bits 8 to 15 of 0x7892 * 0x7893 give the mask 0xAB.
    uint8_t decryptByte(uint8_t c) {
        const uint32_t temp = (k2 | 2) & 0xFFFF;
        const auto p = static_cast<uint8_t>(c ^ static_cast<uint8_t>((temp * (temp ^ 1)) >> 8));
        update(p);
        return p;
    }
};

// zip bombs: output stops at the declared size; nothing is reserved beyond a sane amount.
Bytes inflateRaw(ByteView in, int64_t expected, const std::string& name) {
    Bytes out;
    // The declared size comes from the archive and can approach 4 GiB, so at most 64 MiB is
    // reserved before real output arrives.
    out.reserve(static_cast<size_t>(std::min<int64_t>(expected, int64_t{64} << 20)));
    z_stream zs{};
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) {
        throw ZipCryptoError::inflateFailed(name);
    }
    zs.next_in = const_cast<Bytef*>(in.data());
    zs.avail_in = static_cast<uInt>(in.size());
    std::array<uint8_t, 65536> chunk;
    int status = Z_OK;
    // Each round yields at most one 64 KiB chunk. A member of 100000 bytes gives 65536 with
    // Z_BUF_ERROR, which is turned back into Z_OK, then 34464 with Z_STREAM_END. If the input
    // breaks off, a round finally produces nothing, Z_BUF_ERROR stays and the result is
    // inflateFailed.
    while (status == Z_OK) {
        zs.next_out = chunk.data();
        zs.avail_out = chunk.size();
        status = inflate(&zs, Z_FINISH);
        const size_t produced = chunk.size() - zs.avail_out;
        if (static_cast<int64_t>(out.size() + produced) > expected) {
            inflateEnd(&zs);
            throw ZipCryptoError::badSize(name);
        }
        out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<ptrdiff_t>(produced));
        if (status == Z_BUF_ERROR && produced > 0) {
            status = Z_OK; // output was full; go on
        }
    }
    inflateEnd(&zs);
    if (status != Z_STREAM_END) {
        throw ZipCryptoError::inflateFailed(name);
    }
    return out;
}

// "<member name>: <reason>" for a member whose name names no place inside the folder.
std::string leftOutLine(const std::string& name) {
    if (name.starts_with('/'))
        return name + ": its path starts at \"/\", outside the folder";
    // The added slashes let one search find ".." at the start, middle or end: "../x" becomes
    // "/../x/", while "a..b" does not match. An empty name, for instance, falls through to the
    // last line.
    const std::string wrapped = "/" + name + "/";
    if (wrapped.find("/../") != std::string::npos)
        return name + ": its path holds \"..\", which could lead outside the folder";
    return name + ": its name is no place inside the folder";
}

void noteLeftOut(std::vector<std::string>* leftOut, std::string line) {
    if (leftOut)
        leftOut->push_back(std::move(line));
}

} // namespace

const char* ZipCryptoError::what() const noexcept {
    switch (kind_) {
    case Kind::unsupportedMethod:
        return "unsupportedMethod";
    case Kind::wrongPassword:
        return "wrongPassword";
    case Kind::inflateFailed:
        return "inflateFailed";
    case Kind::badSize:
        return "badSize";
    case Kind::notAZip:
        return "notAZip";
    case Kind::truncated:
        return "truncated";
    }
    return "zip error";
}

std::optional<uint16_t> ZipCryptoArchive::Entry::unixMode() const {
    // The high byte names the system that made the entry, 3 being Unix. Only then do the upper 16
    // attribute bits hold a file mode: 0x81ED0000 gives 0x81ED, a regular file with permissions
    // 0755.
    if ((versionMadeBy >> 8) == 3) {
        return static_cast<uint16_t>(externalAttributes >> 16);
    }
    return std::nullopt;
}

ZipCryptoArchive::ZipCryptoArchive(Bytes data) : data_(std::move(data)) {
    const ByteView d = data_;
    if (d.size() < 22) {
        throw ZipCryptoError::notAZip();
    }
    std::optional<size_t> end;
    const size_t lowest = d.size() >= 22 + 65535 ? d.size() - 22 - 65535 : 0;
    // Searches backwards because a comment of up to 65535 bytes may follow the record's 22 fixed
    // bytes. The condition decrements before the body runs, so 100 bytes of data are tested from
    // offset 78 down to 0. A hit therefore has 22 bytes behind it, enough for the reads at +10 and
    // +16.
    for (size_t at = d.size() - 22 + 1; at-- > lowest;) {
        if (d[at] == 0x50 && d[at + 1] == 0x4B && d[at + 2] == 0x05 && d[at + 3] == 0x06) {
            end = at;
            break;
        }
    }
    if (!end) {
        throw ZipCryptoError::notAZip();
    }
    const uint16_t count = le16(d, *end + 10);
    size_t at = le32(d, *end + 16);
    entries_.reserve(count);
    for (uint16_t i = 0; i < count; ++i) {
        if (at + 46 > d.size() || le32(d, at) != 0x02014B50) {
            throw ZipCryptoError::truncated();
        }
        const size_t n = le16(d, at + 28);
        const size_t x = le16(d, at + 30);
        const size_t c = le16(d, at + 32);
        if (at + 46 + n > d.size()) {
            throw ZipCryptoError::truncated();
        }
        Entry e;
        const uint16_t flags = le16(d, at + 8);
        e.versionMadeBy = le16(d, at + 4);
        e.isEncrypted = (flags & 1) != 0;
        e.method = le16(d, at + 10);
        e.crc32 = le32(d, at + 16);
        e.compressedSize = le32(d, at + 20);
        e.uncompressedSize = le32(d, at + 24);
        e.externalAttributes = le32(d, at + 38);
        e.localHeaderOffset = le32(d, at + 42);
        e.name = decodeName(d.subspan(at + 46, n), (flags & 0x0800) != 0);
        e.isDirectory = !e.name.empty() && e.name.back() == '/';
        entries_.push_back(std::move(e));
        // Name, extra field and comment follow the 46 fixed bytes: with lengths 5, 24 and 0 the
        // next record starts 75 bytes on.
        at += 46 + n + x + c;
    }
}

Bytes ZipCryptoArchive::extract(const Entry& entry, const std::string& password) const {
    if (entry.isDirectory) {
        return {};
    }
    const ByteView d = data_;
    const auto local = static_cast<size_t>(entry.localHeaderOffset);
    if (local + 30 > d.size() || le32(d, local) != 0x04034B50) {
        throw ZipCryptoError::truncated();
    }
    // The lengths are read from the local header because its extra field may differ from the
    // central one. The data size is the central directory's, since a local header may hold 0 when
    // the sizes follow the data.
    const size_t start = local + 30 + le16(d, local + 26) + le16(d, local + 28);
    if (start > d.size() || static_cast<uint64_t>(entry.compressedSize) > d.size() - start) {
        throw ZipCryptoError::truncated();
    }
    if (entry.method != 0 && entry.method != 8) {
        throw ZipCryptoError::unsupportedMethod(entry.method);
    }
    ByteView payload = d.subspan(start, static_cast<size_t>(entry.compressedSize));
    Bytes decrypted;
    if (entry.isEncrypted) {
        // An encrypted payload starts with a 12-byte header. It has to be decrypted with the rest
        // to bring the keys to the right state and is dropped afterwards, so 112 payload bytes
        // leave 100.
        if (payload.size() < 12) {
            throw ZipCryptoError::wrongPassword(entry.name);
        }
        ZipKeys keys;
        for (char ch : password) {
            keys.update(static_cast<uint8_t>(ch));
        }
        decrypted.resize(payload.size());
        for (size_t i = 0; i < payload.size(); ++i) {
            decrypted[i] = keys.decryptByte(payload[i]);
        }
        decrypted.erase(decrypted.begin(), decrypted.begin() + 12);
        payload = decrypted;
    }
    Bytes out;
    if (entry.method == 8) {
        // With a declared size of 0 nothing is inflated; out stays empty and passes only if the
        // recorded CRC is 0 as well.
        if (entry.uncompressedSize != 0) {
            out = inflateRaw(payload, entry.uncompressedSize, entry.name);
        }
    } else {
        out.assign(payload.begin(), payload.end());
    }
    if (static_cast<int64_t>(out.size()) != entry.uncompressedSize) {
        throw ZipCryptoError::badSize(entry.name);
    }
    // A recorded CRC of 0 is checked too: otherwise a wrong password on an empty or stored
    // entry would pass.
    if (zipCRC32(out) != entry.crc32) {
        throw ZipCryptoError::wrongPassword(entry.name);
    }
    return out;
}

int64_t ZipCryptoArchive::extractAll(const fs::path& to, const std::string& password,
                                     std::vector<HostRename>* renamed,
                                     std::vector<std::string>* leftOut) const {
    ExtractionRoot root(to);
    int64_t count = 0;
    std::vector<std::string> parts;
    for (const auto& entry : entries_) {
        // parts is refilled for each member. A folder named "./" is accepted but has no parts, so
        // it is skipped without a report; a file named "." is reported.
        const bool safe = safeComponents(entry.name, '/', parts);
        if (!safe || (!entry.isDirectory && parts.empty()))
            noteLeftOut(leftOut, leftOutLine(entry.name));
        if (entry.isDirectory || !safe || parts.empty()) {
            continue;
        }
        // The member is unpacked and checked in full before its file is created, so a bad one
        // leaves no file, while those written earlier stay. A Unix link becomes a regular file
        // holding its target text.
        const Bytes bytes = extract(entry, password);
        root.writeFile(parts, bytes);
        ++count;
    }
    root.finish();
    if (renamed)
        renamed->insert(renamed->end(), root.renamed().begin(), root.renamed().end());
    return count;
}

int64_t ZipCryptoArchive::extractArchive(const fs::path& at, const fs::path& to,
                                         std::vector<HostRename>* renamed,
                                         std::vector<std::string>* leftOut) {
    const ZipCryptoArchive archive(readFileInput(at));
    ExtractionRoot root(to);
    int64_t count = 0;
    std::vector<std::string> parts;
    for (const auto& entry : archive.entries_) {
        if (!safeComponents(entry.name, '/', parts)) {
            noteLeftOut(leftOut, leftOutLine(entry.name));
            continue;
        }
        if (entry.isDirectory) {
            if (!parts.empty()) {
                root.makeDirectories(parts);
            }
            continue;
        }
        if (parts.empty()) {
            noteLeftOut(leftOut, leftOutLine(entry.name));
            continue;
        }
        const Bytes bytes = archive.extract(entry, "");
        const auto mode = entry.unixMode();
        // The top four mode bits give the file type: 0xA1FF is a symbolic link, whose content is
        // its target, and 0x81ED is not.
        if (mode && (*mode & 0xF000) == 0xA000) {
            const std::string target = decodeName(bytes, true);
            if (!root.makeSymlink(parts, target))
                noteLeftOut(leftOut, entry.name + ": it is a link that leads outside the folder");
            continue;
        }
        // Permissions are passed on only when some execute bit is set: 0755 goes through, while
        // 0644 becomes -1, which leaves the mode the file was created with.
        const int permissions = (mode && (*mode & 0111) != 0) ? (*mode & 0777) : -1;
        root.writeFile(parts, bytes, permissions);
        ++count;
    }
    // Has to follow the last member, because later members can change where an earlier link leads.
    // On failure the exception comes before finish and before renamed is filled, and the files
    // already written stay.
    if (!root.recheckLinks()) {
        throw fs::filesystem_error("a link in the archive leads outside the destination", root.path(),
                                   std::make_error_code(std::errc::operation_not_permitted));
    }
    root.finish();
    if (renamed)
        renamed->insert(renamed->end(), root.renamed().begin(), root.renamed().end());
    return count;
}

} // namespace DiskKit
