/*
 * Finds a root directory in the volume descriptors, then reads directories and files from their
 * extents on request. The constructor picks the tree and readDirectory() turns an extent into
 * entries; path lookup, listing, extraction and walking are all built on it. Directories are not
 * cached, so a lookup reads each level again. Sizes and positions come from the image itself and
 * are compared with its real size before data is read. The two recursive traversals share a depth
 * limit and a set of visited extents, so a looping tree ends in an error.
 */
#include "diskkit/iso9660/ISO9660Image.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "diskkit/device/AmigaText.hpp"
#include "diskkit/device/HostFileDate.hpp"

namespace DiskKit {

namespace fs = std::filesystem;

namespace {

// Descriptors start at byte 16 * 2048 = 32768 and take one sector each.
constexpr int64_t firstDescriptor = 16 * ISO9660Image::sectorSize;
// Bounds the scan when no terminator turns up.
constexpr int maxDescriptors = 64;
// Deeper trees than this do not occur on real discs (the standard allows 8 levels); the
// limit keeps a crafted image from exhausting the stack.
constexpr int maxDepth = 128;
// Directory extents above this size are refused before they are read.
constexpr int64_t maxDirectoryBytes = 64 * 1024 * 1024;

// Changes only the bytes A to Z, so the multi-byte sequences of UTF-8 names pass through intact.
std::string lowerAscii(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return s;
}

// Case-insensitive comparison without a locale: ASCII and, for Joliet names, full Unicode
// case folding.
bool sameNameIgnoringCase(const std::string& a, const std::string& b) {
    // An ASCII match avoids the conversion to UTF-16. Full folding can also equate names of
    // different lengths: "STRASSE" matches "straße".
    if (lowerAscii(a) == lowerAscii(b))
        return true;
    icu::UnicodeString ua = icu::UnicodeString::fromUTF8(a), ub = icu::UnicodeString::fromUTF8(b);
    return ua.caseCompare(ub, U_FOLD_CASE_DEFAULT) == 0;
}

} // namespace

ISO9660Image::ISO9660Image(const fs::path& url) : image_(BlockDevice::open(url, 512, true)) {
    imageSize_ = image_->size();
    std::optional<std::pair<int64_t, int64_t>> primary, jolietRoot;
    for (int k = 0; k < maxDescriptors; ++k) {
        const int64_t d = firstDescriptor + sectorSize * k;
        if (imageSize_ < d + sectorSize)
            break;
        Bytes desc = image_->read(d, sectorSize);
        // The first descriptor must carry the identifier. A later sector without it merely ends
        // the list, and the roots found so far are used.
        if (std::string(desc.begin() + 1, desc.begin() + 6) != "CD001") {
            if (k == 0)
                throw ISO9660Error::notAnISO();
            break;
        }
        const uint8_t type = desc[0];
        if (type == 255)
            break;
        // The root directory record starts at byte 156 of the descriptor, with its extent at 2 and
        // its length at 10, hence 158 and 166. Both fields are stored in two byte orders; these
        // are the little-endian halves.
        const std::pair<int64_t, int64_t> root{int64_t(readLE32(desc, 158)), int64_t(readLE32(desc, 166))};
        if (type == 1 && !primary)
            primary = root;
        // A type 2 descriptor counts as Joliet only with the escape sequence "%/@", "%/C" or
        // "%/E". The last such descriptor wins, whereas the first primary one is kept.
        if (type == 2 && desc[88] == 0x25 && desc[89] == 0x2F &&
            (desc[90] == 0x40 || desc[90] == 0x43 || desc[90] == 0x45))
            jolietRoot = root;
    }
    // Joliet is preferred when both exist. The root and joliet_ must be set together, since the
    // flag tells decodeName() how the names of that tree are stored.
    if (jolietRoot) {
        std::tie(rootExtentLBA_, rootSize_) = *jolietRoot;
        joliet_ = true;
    } else if (primary) {
        std::tie(rootExtentLBA_, rootSize_) = *primary;
    } else {
        throw ISO9660Error::notAnISO();
    }
}

std::string ISO9660Image::decodeName(const uint8_t* bytes, size_t length, bool joliet) {
    std::string name;
    if (joliet) {
        icu::UnicodeString text;
        // Two bytes make one big-endian unit: 00 41 gives "A". An odd last byte is ignored.
        for (size_t i = 0; i + 1 < length; i += 2)
            text.append(char16_t((bytes[i] << 8) | bytes[i + 1]));
        std::string utf8;
        text.toUTF8String(utf8); // unpaired surrogates become U+FFFD
        name = utf8;
    } else {
        for (size_t i = 0; i < length; ++i)
            name.push_back(bytes[i] >= 0x20 && bytes[i] <= 0x7E ? char(bytes[i]) : '_');
    }
    // The version goes before the dot: "README.;1" becomes "README." and then "README". In the
    // other order the dot would stay.
    size_t semicolon = name.rfind(';');
    if (semicolon != std::string::npos)
        name.erase(semicolon);
    if (!name.empty() && name.back() == '.')
        name.pop_back();
    // Paths inside the image are "/"-joined names, so a name holds no separator. "." and ".."
    // stay as they are: they become host names through the shared naming rule, as every other
    // name does, which gives them a name of their own and reports it.
    for (auto& c : name)
        if (c == '/' || c == '\0' || c == '\\')
            c = '_';
    return name;
}

std::optional<std::chrono::system_clock::time_point> ISO9660Image::recordingDate(const uint8_t* f) {
    // A year byte of 0 is taken as no date.
    if (f[0] == 0)
        return std::nullopt;
    std::tm t{};
    // tm_year counts from 1900 as the record does, so 95 means 1995 in both. Months are recorded
    // from 1, but tm_mon starts at 0.
    t.tm_year = f[0];
    t.tm_mon = int(f[1]) - 1;
    t.tm_mday = f[2];
    t.tm_hour = f[3];
    t.tm_min = f[4];
    t.tm_sec = f[5];
    // Out-of-range fields (month 0, day 40) roll over into neighbouring dates.
    std::time_t seconds = timegm(&t);
    // The signed offset counts quarter hours east of UTC, so it is subtracted: 4 takes off 3600 s,
    // and 0xFC, which is -4, adds them. Beyond 18 hours either way it is ignored and the fields
    // count as UTC.
    int offset = int8_t(f[6]);
    if (offset >= -72 && offset <= 72)
        seconds -= std::time_t(offset) * 900;
    return std::chrono::system_clock::from_time_t(seconds);
}

// Built from the descriptor's values, with an empty name and no date. Path lookups and walk()
// start from it.
ISO9660Image::Entry ISO9660Image::rootEntry() const {
    Entry root;
    root.isDirectory = true;
    root.size = rootSize_;
    root.extentLBA = rootExtentLBA_;
    return root;
}

std::vector<ISO9660Image::Entry> ISO9660Image::readDirectory(int64_t extentLBA, int64_t length) {
    // Values taken from the image are unsigned 32-bit fields, so the product and the sum stay far
    // inside 64 bits.
    const int64_t start = extentLBA * sectorSize;
    const int64_t end = start + length;
    if (end > imageSize_)
        throw ISO9660Error::truncated("directory extent");
    if (length > maxDirectoryBytes)
        throw ISO9660Error::badRecord("directory extent of " + std::to_string(length) + " bytes");
    const Bytes data = image_->read(start, length);
    std::vector<Entry> entries;
    int64_t pos = 0;
    while (pos < length) {
        const int64_t len = data[size_t(pos)];
        if (len == 0) {
            // Records do not cross sectors; a zero length byte marks the unused rest of one. At
            // position 2000 the scan goes on at (0 + 1) * 2048 = 2048.
            pos = (pos / sectorSize + 1) * sectorSize;
            continue;
        }
        if (pos + len > length)
            throw ISO9660Error::truncated("directory record");
        const uint8_t* r = data.data() + pos;
        // The name length byte itself lies at 32: a shorter record must not be read past its end.
        const size_t nameLength = len < 34 ? 0 : r[32];
        // 33 fixed bytes and at least one name byte make 34. The name must also end inside the
        // record: 10 name bytes need a length of 43 or more.
        if (len < 34 || 33 + int64_t(nameLength) > len)
            throw ISO9660Error::badRecord("directory record of " + std::to_string(len) + " bytes at byte " +
                                          std::to_string(start + pos));
        const uint8_t flags = r[25];
        std::string name = decodeName(r + 33, nameLength, joliet_);
        // Such a record describes just one section of a file, so its size would be too small for
        // the whole. The name is decoded first to be reported here.
        if (flags & 0x80)
            throw ISO9660Error::multiExtentUnsupported(name);
        pos += len;
        // The one-byte names 0 and 1 stand for the directory itself and its parent. Kept as
        // entries, they would make the recursive traversals report a cycle. The raw byte is tested
        // because decoding does not preserve it.
        if (nameLength == 1 && (r[33] == 0 || r[33] == 1))
            continue;
        // A name such as ";1" is empty once decoded and could be neither looked up nor written.
        if (name.empty())
            continue;
        Entry e;
        e.name = std::move(name);
        e.isDirectory = (flags & 0x02) != 0;
        e.size = int64_t(readLE32(ByteView(r, size_t(len)), 10));
        e.extentLBA = int64_t(readLE32(ByteView(r, size_t(len)), 2));
        e.modified = recordingDate(r + 18);
        entries.push_back(std::move(e));
    }
    return entries;
}

// Resolves one component at a time, and the first entry that matches ignoring case wins. A path
// without components gives the root. A missing name, or one below a file, gives nothing, while a
// damaged directory on the way throws.
std::optional<ISO9660Image::Entry> ISO9660Image::entry(const std::string& path) {
    Entry current = rootEntry();
    for (const auto& component : splitPathComponents(path)) {
        if (!current.isDirectory)
            return std::nullopt;
        auto children = readDirectory(current.extentLBA, current.size);
        auto found = std::find_if(children.begin(), children.end(),
                                  [&](const Entry& e) { return sameNameIgnoringCase(e.name, component); });
        if (found == children.end())
            return std::nullopt;
        current = *found;
    }
    return current;
}

bool ISO9660Image::directoryExists(const std::string& path) {
    // A failed read also gives false, so false does not prove that the directory is absent.
    try {
        auto e = entry(path);
        return e && e->isDirectory;
    } catch (...) {
        return false;
    }
}

std::vector<ISO9660Image::Entry> ISO9660Image::list(const std::string& path) {
    auto e = entry(path);
    if (!e || !e->isDirectory)
        throw ISO9660Error::pathNotFound(path);
    return readDirectory(e->extentLBA, e->size);
}

std::vector<ISO9660Image::Entry> ISO9660Image::list(const Entry& directory) {
    if (!directory.isDirectory)
        throw ISO9660Error::pathNotFound(directory.name);
    return readDirectory(directory.extentLBA, directory.size);
}

Bytes ISO9660Image::readFile(const Entry& e) {
    const int64_t start = e.extentLBA * sectorSize;
    if (start + e.size > imageSize_)
        throw ISO9660Error::truncated(e.name);
    return image_->read(start, e.size);
}

void ISO9660Image::readFileChunks(const Entry& e, int64_t chunkSize,
                                  const std::function<void(ByteView)>& consume) {
    // With a step of zero or less the loop below would not advance.
    if (chunkSize <= 0)
        throw std::invalid_argument("chunk size must be positive");
    const int64_t start = e.extentLBA * sectorSize;
    if (e.size < 0 || start < 0 || start + e.size > imageSize_)
        throw ISO9660Error::truncated(e.name);
    // A size of 10 in chunks of 4 gives pieces of 4, 4 and 2 bytes; an empty file makes no call.
    // `part` lives for one round only, so `consume` must copy what it wants to keep.
    for (int64_t done = 0; done < e.size; done += chunkSize) {
        const Bytes part = image_->read(start + done, std::min(chunkSize, e.size - done));
        consume(part);
    }
}

void ISO9660Image::extractFile(const Entry& e, const fs::path& destination) {
    // Checked before the host is touched, so a truncated entry leaves an existing file in place.
    const int64_t start = e.extentLBA * sectorSize;
    if (start + e.size > imageSize_)
        throw ISO9660Error::truncated(e.name);
    if (destination.has_parent_path())
        fs::create_directories(destination.parent_path());
    // Something already there is replaced, but never a directory (with whatever it holds).
    auto status = fs::symlink_status(destination);
    if (fs::is_directory(status))
        throw fs::filesystem_error("cannot replace a directory with a file", destination,
                                   std::make_error_code(std::errc::is_a_directory));
    // The status was taken without following links, so a link to a directory gets this far and the
    // link itself is removed, not its target.
    if (fs::exists(status) || fs::is_symlink(status)) {
        std::error_code ignored;
        fs::remove(destination, ignored);
    }
    std::ofstream out(destination, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::system_error(errno ? errno : EIO, std::generic_category(),
                                "cannot write " + destination.string());
    constexpr int64_t chunk = 4 * 1024 * 1024;
    for (int64_t done = 0; done < e.size; done += chunk) {
        Bytes part = image_->read(start + done, std::min(chunk, e.size - done));
        out.write(reinterpret_cast<const char*>(part.data()), std::streamsize(part.size()));
    }
    // Closing flushes, so the check below covers late errors, and a failed write in the loop is
    // still set in the stream. The date is set last because writing would change it again.
    out.close();
    if (!out)
        throw std::system_error(errno ? errno : EIO, std::generic_category(),
                                "cannot write " + destination.string());
    if (const int err = setHostFileDate(destination, e.modified))
        throw std::system_error(err, std::generic_category(), "cannot write " + destination.string());
}

std::vector<HostRename> ISO9660Image::extractTree(const std::string& path, const fs::path& destination) {
    auto e = entry(path);
    if (!e || !e->isDirectory)
        throw ISO9660Error::pathNotFound(path);
    // One set and one name chooser serve the whole tree: the set notices an extent met again on
    // another branch, and the chooser gathers the renames to return.
    std::set<int64_t> visited;
    HostNameChooser names;
    extractDirectory(*e, destination, path, names, visited, 0);
    return names.renamed();
}

void ISO9660Image::extractDirectory(const Entry& dir, const fs::path& destination, const std::string& isoPath,
                                    HostNameChooser& names, std::set<int64_t>& visited, int depth) {
    // The starting directory has depth 0, so 128 levels below it are allowed. The test comes
    // before anything is created on the host for this directory.
    if (depth > maxDepth || !visited.insert(dir.extentLBA).second)
        throw ISO9660Error::directoryCycle(destination.filename().string());
    // A link where a folder belongs would lead the extraction outside the target.
    if (fs::is_symlink(fs::symlink_status(destination)))
        fs::remove(destination);
    fs::create_directories(destination);
    for (const auto& child : readDirectory(dir.extentLBA, dir.size)) {
        // Keeps the names of the image, while `target` uses the host names chosen for them.
        const std::string childPath = isoPath.empty() ? child.name : isoPath + "/" + child.name;
        const fs::path target = destination / names.choose(destination.string(), child.name, childPath);
        if (child.isDirectory)
            extractDirectory(child, target, childPath, names, visited, depth + 1);
        else
            extractFile(child, target);
    }
}

// The visitor gets a directory before its contents; the root itself is not reported.
void ISO9660Image::walk(const std::function<void(const std::string&, const Entry&)>& visitor) {
    std::set<int64_t> visited;
    walkDirectory(rootEntry(), "", visitor, visited, 0);
}

void ISO9660Image::walkDirectory(const Entry& dir, const std::string& prefix,
                                 const std::function<void(const std::string&, const Entry&)>& visitor,
                                 std::set<int64_t>& visited, int depth) {
    // Same limits as in extractDirectory(), but the error carries the path inside the image, with
    // "/" for the root.
    if (depth > maxDepth || !visited.insert(dir.extentLBA).second)
        throw ISO9660Error::directoryCycle(prefix.empty() ? "/" : prefix);
    for (const auto& child : readDirectory(dir.extentLBA, dir.size)) {
        const std::string path = prefix.empty() ? child.name : prefix + "/" + child.name;
        visitor(path, child);
        if (child.isDirectory)
            walkDirectory(child, path, visitor, visited, depth + 1);
    }
}

} // namespace DiskKit
