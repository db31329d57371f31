#include "diskkit/archives/LHAArchive.hpp"

#include <algorithm>
#include <fstream>
#include <optional>
#include <string_view>

#include "diskkit/archives/internal/ExtractionRoot.hpp"
#include "diskkit/archives/internal/LHABitReader.hpp"
#include "diskkit/archives/internal/LHADecoders.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/device/DosDateTime.hpp"
#include "diskkit/device/HostInput.hpp"
#include "diskkit/device/StreamBytes.hpp"
#include "diskkit/volume/MemoryCopyTree.hpp"

namespace DiskKit {

namespace fs = std::filesystem;

namespace {

// Thrown by the header readers where the archive ends before the member does; parseMembers
// turns it into LHAError::truncatedArchive, naming the member and the archive.
struct ArchiveCut {
    std::string memberPath; // empty while the header has not given the name yet
};

struct HeaderResult {
    std::optional<LHAMember> member; // `path` still holds the name as built from the header
    int64_t length = 0;
};

std::string latin1(ByteView data, size_t at, size_t length, bool cutAtNul) {
    ByteView bytes = data.subspan(at, length);
    if (cutAtNul) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == 0) {
                bytes = bytes.first(i);
                break;
            }
        }
    }
    return latin1ToUtf8(bytes);
}

// 0xFF separates folders inside directory texts (MS-DOS and Amiga LHA).
std::string directoryText(ByteView data, size_t at, size_t length) {
    Bytes bytes(data.begin() + static_cast<ptrdiff_t>(at),
                data.begin() + static_cast<ptrdiff_t>(at + length));
    for (auto& b : bytes) {
        if (b == 0xFF) {
            b = '/';
        }
    }
    return latin1ToUtf8(bytes);
}

// The directory header and the file name are kept apart and joined here, whatever order the
// extended headers came in.
std::string joinDirectory(const std::string& dir, const std::string& name) {
    if (dir.empty()) {
        return name;
    }
    const char last = dir.back();
    if (last == '/' || last == '\\') {
        return dir + name;
    }
    return dir + "/" + name;
}

struct ExtendedHeaders {
    std::optional<std::string> fileName;
    std::string directory;
    std::optional<uint32_t> unixTime; // seconds since 1970 (UTC), which LHA for Unix adds to level 1
    int64_t totalSize = 0;            // bytes of every extended header walked
    size_t end = 0;                   // where the chain ended
};

// Walks the chain that starts at `at` with `size`, never past `limit`. Each header: type,
// content, 16-bit size of the next header.
ExtendedHeaders walkExtendedHeaders(ByteView data, size_t at, uint32_t size, size_t limit) {
    ExtendedHeaders result;
    size_t pos = at;
    // Every header takes at least 3 bytes, so the chain cannot be longer than this.
    for (size_t guard = 0; size != 0 && guard <= limit; ++guard) {
        if (size < 3) {
            throw LHAError::truncatedHeader();
        }
        if (pos + size > data.size()) {
            throw ArchiveCut{};
        }
        if (pos + size > limit) {
            break;
        }
        const uint8_t type = data[pos];
        if (type == 0x01) {
            result.fileName = latin1(data, pos + 1, size - 3, false);
        } else if (type == 0x02) {
            result.directory = directoryText(data, pos + 1, size - 3);
        } else if (type == 0x54 && size >= 7) {
            result.unixTime = readLE32(data, pos + 1);
        }
        result.totalSize += size;
        const uint32_t next = readLE16(data, pos + size - 2);
        pos += size;
        size = next;
    }
    result.end = pos;
    return result;
}

// MS-DOS archivers (LHarc, PMarc, LArc) store names in capitals; like lhasa and LHA for Unix,
// a name with no lower-case letter from such a header is given in lower case.
std::string msdosName(std::string name) {
    for (char c : name) {
        if (c >= 'a' && c <= 'z') {
            return name;
        }
    }
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return name;
}

constexpr uint8_t kOsMsdos = 'M';

std::string methodAt(ByteView data, size_t offset) {
    return latin1(data, offset + 2, 5, false);
}

// Levels 0 and 1 keep the MS-DOS time word and then the date word, in the packing computer's
// local time.
std::optional<std::chrono::system_clock::time_point> dosStampAt(ByteView data, size_t offset) {
    return dosDateTimeMoment(readLE16(data, offset + 17), readLE16(data, offset + 15));
}

// Level 2 keeps seconds since 1970 (UTC); 0 is what a packer writes that had no date.
std::optional<std::chrono::system_clock::time_point> unixStamp(uint32_t seconds) {
    if (seconds == 0)
        return std::nullopt;
    return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
}

HeaderResult readLevel0(ByteView data, size_t offset) {
    const size_t remain = data.size() - offset;
    const size_t h = data[offset];
    const size_t n = data[offset + 21];
    if (22 + n + 2 > remain || h + 2 > remain) {
        throw ArchiveCut{};
    }
    LHAMember m;
    m.method = methodAt(data, offset);
    m.compressedSize = readLE32(data, offset + 7);
    m.originalSize = readLE32(data, offset + 11);
    m.modified = dosStampAt(data, offset);
    m.path = msdosName(latin1(data, offset + 22, n, true));
    m.crc16 = readLE16(data, offset + 22 + n);
    m.dataOffset = static_cast<int64_t>(offset + 2 + h);
    const int64_t length = static_cast<int64_t>(h) + 2 + m.compressedSize;
    if (static_cast<int64_t>(offset) + length > static_cast<int64_t>(data.size())) {
        throw ArchiveCut{m.path};
    }
    return {m, length};
}

HeaderResult readLevel1(ByteView data, size_t offset) {
    const size_t remain = data.size() - offset;
    const size_t n = data[offset + 21];
    if (27 + n > remain) {
        throw ArchiveCut{};
    }
    LHAMember m;
    m.method = methodAt(data, offset);
    const int64_t skipSize = readLE32(data, offset + 7);
    m.originalSize = readLE32(data, offset + 11);
    std::string name = latin1(data, offset + 22, n, true);
    m.crc16 = readLE16(data, offset + 22 + n);
    const ExtendedHeaders ext =
        walkExtendedHeaders(data, offset + 27 + n, readLE16(data, offset + 25 + n), data.size());
    if (ext.fileName) {
        name = *ext.fileName;
    }
    m.path = joinDirectory(ext.directory, name);
    m.modified = ext.unixTime ? unixStamp(*ext.unixTime) : dosStampAt(data, offset);
    if (data[offset + 24 + n] == kOsMsdos) {
        m.path = msdosName(m.path);
    }
    m.compressedSize = skipSize - ext.totalSize;
    if (m.compressedSize < 0) {
        throw LHAError::truncatedHeader();
    }
    m.dataOffset = static_cast<int64_t>(ext.end);
    if (m.dataOffset + m.compressedSize > static_cast<int64_t>(data.size())) {
        throw ArchiveCut{m.path};
    }
    return {m, m.dataOffset + m.compressedSize - static_cast<int64_t>(offset)};
}

HeaderResult readLevel2(ByteView data, size_t offset) {
    const size_t remain = data.size() - offset;
    if (remain < 26) {
        throw ArchiveCut{};
    }
    size_t headerSize = readLE16(data, offset);
    if (data[offset + 23] == 0x4B) {
        headerSize += 2;
    }
    if (headerSize < 26) {
        throw LHAError::truncatedHeader();
    }
    if (headerSize > remain) {
        throw ArchiveCut{};
    }
    LHAMember m;
    m.method = methodAt(data, offset);
    m.compressedSize = readLE32(data, offset + 7);
    m.originalSize = readLE32(data, offset + 11);
    m.crc16 = readLE16(data, offset + 21);
    const ExtendedHeaders ext =
        walkExtendedHeaders(data, offset + 26, readLE16(data, offset + 24), offset + headerSize);
    m.path = joinDirectory(ext.directory, ext.fileName.value_or(""));
    m.modified = unixStamp(readLE32(data, offset + 15));
    if (data[offset + 23] == kOsMsdos) {
        m.path = msdosName(m.path);
    }
    m.dataOffset = static_cast<int64_t>(offset + headerSize);
    const int64_t length = static_cast<int64_t>(headerSize) + m.compressedSize;
    if (static_cast<int64_t>(offset) + length > static_cast<int64_t>(data.size())) {
        throw ArchiveCut{m.path};
    }
    return {m, length};
}

// "\\" (MS-DOS) and 0xFF (Amiga LHA; Latin-1 0xFF arrives as U+00FF, C3 BF in UTF-8) separate
// folders as "/" does.
std::string unifiedSeparators(const std::string& name) {
    std::string unified;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\') {
            unified += '/';
        } else if (static_cast<uint8_t>(name[i]) == 0xC3 && i + 1 < name.size() &&
                   static_cast<uint8_t>(name[i + 1]) == 0xBF) {
            unified += '/';
            ++i;
        } else {
            unified += name[i];
        }
    }
    return unified;
}

// A stored path whose folding changes where the member lands: one that starts at the top or has
// a step out of its folder (or one holding NUL, which no folder has). Empty and "." steps fold
// to the same place and are not counted.
bool climbsOrStartsAtTop(const std::string& stored) {
    const std::string unified = unifiedSeparators(stored);
    if (unified.starts_with('/'))
        return true;
    size_t start = 0;
    while (start <= unified.size()) {
        const size_t slash = unified.find('/', start);
        const size_t end = slash == std::string::npos ? unified.size() : slash;
        const std::string_view piece = std::string_view(unified).substr(start, end - start);
        if (piece == ".." || piece.find('\0') != std::string_view::npos)
            return true;
        start = end + 1;
    }
    return false;
}

std::vector<std::string> pathComponents(const std::string& path) {
    std::vector<std::string> parts;
    safeComponents(path, '/', parts);
    return parts;
}

} // namespace

LHAArchive::LHAArchive(const fs::path& url)
    : data_(readFileInput(url)), members_(parseMembers(data_, url.string(), &leftOut_, &folded_)) {}

LHAArchive::LHAArchive(Bytes data)
    : data_(std::move(data)), members_(parseMembers(data_, "", &leftOut_, &folded_)) {}

std::vector<LHAMember> LHAArchive::parseMembers(ByteView data, const std::string& archiveName,
                                                std::vector<std::string>* leftOut,
                                                std::vector<HostRename>* folded) {
    std::vector<LHAMember> members;
    size_t offset = 0;
    size_t index = 0; // of the member being read, from 1
    // The archive ends at its end-of-archive zero byte or, as archivers that leave that out
    // expect, right after its last member; MS-DOS tools may pad the file with 0x1A (end of
    // file). Anything else is a member, and an archive that stops inside one is truncated, so
    // it never passes as a shorter, complete one.
    while (offset < data.size() && data[offset] != 0 &&
           !std::all_of(data.begin() + std::ptrdiff_t(offset), data.end(),
                        [](uint8_t b) { return b == 0x1A; })) {
        HeaderResult r;
        ++index;
        try {
            if (data.size() - offset < 22) {
                throw ArchiveCut{};
            }
            const uint8_t level = data[offset + 20];
            switch (level) {
            case 0:
                r = readLevel0(data, offset);
                break;
            case 1:
                r = readLevel1(data, offset);
                break;
            case 2:
                r = readLevel2(data, offset);
                break;
            default:
                throw LHAError::unsupportedHeaderLevel(level);
            }
        } catch (const ArchiveCut& cut) {
            const std::string path = normalizedMemberPath(cut.memberPath);
            throw LHAError::truncatedArchive(archiveName,
                                             path.empty() ? "the header of member " + std::to_string(index)
                                                          : "the data of '" + path + "'");
        }
        if (r.member) {
            LHAMember m = std::move(*r.member);
            const std::string stored = std::move(m.path);
            m.path = normalizedMemberPath(stored);
            m.isDirectory = m.method == "-lhd-";
            if (m.isDirectory) {
                m.originalSize = 0;
            }
            if (stored.find('\0') != std::string::npos) {
                // No host name holds a NUL, and the rest of the name may not be the member's.
                if (leftOut)
                    leftOut->push_back(stored);
            } else if (!m.path.empty()) {
                if (folded && climbsOrStartsAtTop(stored))
                    folded->push_back({unifiedSeparators(stored), m.path});
                members.push_back(std::move(m));
            } else if (leftOut && !(m.isDirectory && stored.find_first_not_of("/\\.") == std::string::npos &&
                                    stored.find("..") == std::string::npos)) {
                leftOut->push_back(stored);
            }
        }
        if (r.length <= 0) {
            break;
        }
        offset += static_cast<size_t>(r.length);
    }
    return members;
}

std::string LHAArchive::normalizedMemberPath(const std::string& name) {
    const std::string unified = unifiedSeparators(name);
    std::string result;
    size_t start = 0;
    while (start <= unified.size()) {
        const size_t slash = unified.find('/', start);
        const size_t end = slash == std::string::npos ? unified.size() : slash;
        const std::string piece = unified.substr(start, end - start);
        start = end + 1;
        if (piece.empty() || piece == "." || piece == ".." || piece.find('\0') != std::string::npos) {
            continue;
        }
        if (!result.empty()) {
            result += '/';
        }
        result += piece;
    }
    return result;
}

void LHAArchive::decodeMember(const LHAMember& member, const std::function<void(ByteView)>& out) const {
    const ByteView packed = ByteView(data_).subspan(static_cast<size_t>(member.dataOffset),
                                                    static_cast<size_t>(member.compressedSize));
    if (lhaIsStoredMethod(member.method)) {
        out(packed);
        return;
    }
    const LHADecodeFunction decode = lhaDecoderFor(member.method);
    if (decode == nullptr) {
        throw LHAError::unsupportedMethod(member.method);
    }
    int64_t produced = 0;
    try {
        decode(packed, member.originalSize, [&](ByteView piece) {
            produced += static_cast<int64_t>(piece.size());
            out(piece);
        });
    } catch (const LHAInputExhausted&) {
        throw LHAError::truncatedData(member.path);
    }
    // A stream that ends early must not pass as a short file with a matching CRC.
    if (produced != member.originalSize) {
        throw LHAError::truncatedData(member.path);
    }
}

void LHAArchive::checkedPieces(const LHAMember& member, const std::function<void(ByteView)>& out) const {
    uint16_t crc = 0;
    decodeMember(member, [&](ByteView piece) {
        crc = lhaCRC16(piece, crc);
        out(piece);
    });
    if (crc != member.crc16) {
        throw LHAError::crcMismatch(member.path);
    }
}

void LHAArchive::testMember(const LHAMember& member) const {
    checkedPieces(member, [](ByteView) {});
}

namespace {

// Collects a member's pieces, with room for the size its header gives (within reason).
class MemberBytes {
public:
    explicit MemberBytes(int64_t originalSize) { bytes_.reserve(lhaReserveFor(originalSize)); }
    std::function<void(ByteView)> sink() {
        return [this](ByteView piece) { bytes_.insert(bytes_.end(), piece.begin(), piece.end()); };
    }
    Bytes take() { return std::move(bytes_); }

private:
    Bytes bytes_;
};

} // namespace

Bytes LHAArchive::decompressMember(const LHAMember& member) const {
    MemberBytes bytes(member.originalSize);
    decodeMember(member, bytes.sink());
    return bytes.take();
}

Bytes LHAArchive::checkedBytes(const LHAMember& member) const {
    MemberBytes bytes(member.originalSize);
    checkedPieces(member, bytes.sink());
    return bytes.take();
}

void LHAArchive::forEachNamedMember(
    const std::function<void(const LHAMember&, const std::vector<std::string>&)>& visit) const {
    for (const auto& member : members_) {
        const std::vector<std::string> parts = pathComponents(member.path);
        if (!parts.empty()) {
            visit(member, parts);
        }
    }
}

std::vector<HostRename> LHAArchive::extract(const fs::path& to, Durability durability) const {
    ExtractionRoot root(to, durability == Durability::durable ? ExtractionRoot::Durability::batched
                                                              : ExtractionRoot::Durability::scratch);
    forEachNamedMember([&](const LHAMember& member, const std::vector<std::string>& parts) {
        if (member.isDirectory) {
            root.makeDirectories(parts);
        } else {
            // Written as it is unpacked, so no member is ever held whole; a damaged one leaves
            // no file behind.
            root.writeFile(
                parts,
                [&](StreamingFileSink& sink) {
                    checkedPieces(member, [&](ByteView piece) { sink.write(piece); });
                },
                -1, member.modified);
        }
    });
    root.finish();
    std::vector<HostRename> renamed = folded_;
    renamed.insert(renamed.end(), root.renamed().begin(), root.renamed().end());
    return renamed;
}

void LHAArchive::unpack(MemoryCopyTree& tree, int64_t heldBytes,
                        const std::function<void(const std::string& path, ByteView bytes)>& notHeld) const {
    int64_t held = 0;
    forEachNamedMember([&](const LHAMember& member, const std::vector<std::string>& parts) {
        if (member.isDirectory) {
            tree.addFolder(parts);
            return;
        }
        Bytes bytes = checkedBytes(member);
        const auto size = static_cast<int64_t>(bytes.size());
        if (held + size <= heldBytes) {
            held += size;
            tree.addFile(parts, std::move(bytes));
            return;
        }
        std::string path;
        for (const auto& part : parts) {
            path += (path.empty() ? "" : "/") + part;
        }
        notHeld(path, bytes);
        tree.addFile(parts, MemoryCopyTree::Producer([this, member] { return checkedBytes(member); }));
    });
}

void LHAArchive::extractMember(const LHAMember& member, const fs::path& to) const {
    if (member.isDirectory) {
        return;
    }
    writeFileAtomically(to, [&](StreamingFileSink& sink) {
        checkedPieces(member, [&](ByteView piece) { sink.write(piece); });
    });
}

} // namespace DiskKit
