/*
 * Moves files and trees between a card's FAT and Amiga volumes and the host, with size and depth
 * limits on the way, and unpacks gzip data in memory. Reads either return the whole content or
 * throw, so callers never work on a shortened file. Anything that has to pass through the host
 * uses a randomly named temporary that is removed on success and on failure. The unpacking
 * functions report bad data with an empty result instead of an exception.
 */
#include "buildkit/emu68/Emu68CardFiles.hpp"

#include "diskkit/device/HostIO.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

#include <zlib.h>

#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/Uuid.hpp"
#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/device/ByteFields.hpp"
#include "diskkit/formats/HostFile.hpp"

namespace BuildKit::Emu68Update {

using namespace DiskKit;
namespace fs = std::filesystem;

namespace {

// Root children get no leading slash: "" or "/" with "Libs" gives "Libs", and "Libs" with
// "Picasso96" gives "Libs/Picasso96".
std::string childPath(const std::string& parent, const std::string& name) {
    return parent.empty() || parent == "/" ? name : parent + "/" + name;
}

// Makes the host folder first, so an empty folder on the card is copied too. The depth limit also
// ends the walk on a damaged card whose folders lead back into each other.
void copyTreeToHost(FAT32Volume& volume, const std::string& from, const fs::path& to, int depth) {
    if (depth > maxTreeDepth)
        throw AmigaDiskError::unsupportedOperation("folder tree deeper than " + std::to_string(maxTreeDepth) +
                                                   " levels: " + from);
    fs::create_directories(to);
    for (const auto& entry : volume.listDirectory(from)) {
        if (entry.name == "." || entry.name == "..")
            continue;
        if (entry.isDirectory)
            copyTreeToHost(volume, childPath(from, entry.name), to / entry.name, depth + 1);
        else
            writeHostFile(to / entry.name,
                          readFATEntry(volume, entry, childPath(from, entry.name), maxKernelBytes));
    }
}

} // namespace

// Finds the entry by path. A caller that already has a listing can go straight to readFATEntry and
// save the lookup.
Bytes readFATBytes(FAT32Volume& volume, const std::string& path, int64_t limit) {
    const auto entry = volume.entry(splitPathComponents(path));
    if (!entry)
        throw AmigaDiskError::pathNotFound(path);
    return readFATEntry(volume, *entry, path, limit);
}

Bytes readFATEntry(FAT32Volume& volume, const FAT32Entry& entry, const std::string& path, int64_t limit) {
    if (entry.isDirectory)
        throw AmigaDiskError::notAFile(path);
    // Checked against the size in the entry, before any memory is taken for the content.
    if (static_cast<int64_t>(entry.fileSize) > limit)
        throw AmigaDiskError::fileTooLarge(path, entry.fileSize, static_cast<uint64_t>(limit));
    // FAT numbers its data clusters from 2, and an empty file has no chain to follow.
    if (entry.firstCluster < 2 || entry.fileSize == 0)
        return {};
    Bytes bytes = volume.fat().readChain(entry.firstCluster, entry.fileSize);
    // A chain that ends early is reported as a read error, so a damaged file is not mistaken for a
    // short one.
    if (bytes.size() < entry.fileSize)
        throw AmigaDiskError::readFailed(volume.fat().partitionStart(), entry.fileSize,
                                         "cluster chain of '" + path + "' ends before the file's size");
    return bytes;
}

// The volume extracts to a host path, so the content goes through a temporary file. The limit is
// applied when that file is read, after the extraction.
Bytes readAmigaBytes(AmigaVolumeOperations& volume, const std::string& path, int64_t limit) {
    const fs::path temp = fs::temp_directory_path() / ("ami-" + Uuid::random().text());
    try {
        volume.extractToHost(path, temp);
        Bytes bytes = readHostFile(temp, limit);
        discardTemporary(temp);
        return bytes;
    } catch (...) {
        discardTemporary(temp);
        throw;
    }
}

// Bytes that are not valid UTF-8 are replaced, so the result suits reading and display. For a copy
// that must stay identical, use readFATBytes.
std::string readFATText(FAT32Volume& volume, const std::string& path) {
    return decodeUtf8Replacing(readFATBytes(volume, path, maxTextBytes));
}

std::string readAmigaText(AmigaVolumeOperations& volume, const std::string& path) {
    return decodeUtf8Replacing(readAmigaBytes(volume, path, maxTextBytes));
}

void writeAmigaText(AmigaVolumeOperations& volume, const std::string& path, const std::string& text,
                    const fs::path& workDir) {
    const auto parts = splitPathComponents(path);
    std::string parent;
    // Makes the parent folders from the top down: for "A/B/c" first "A", then "A/B". Writing the
    // test as i + 1 keeps an empty path from wrapping around below zero.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        parent = childPath(parent, parts[i]);
        try {
            volume.makeDirectory(parent);
        } catch (const std::exception&) {
            // It may be there already; the copy below tells if it is not.
        }
    }
    const fs::path work = workDir / Uuid::random().text();
    try {
        writeHostFile(work, ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        volume.copyFromHost(work, path, false);
    } catch (...) {
        discardTemporary(work);
        throw;
    }
    discardTemporary(work);
}

// A tree that is missing, or whose lookup fails, is left alone without an error, so callers need
// not check first.
void deleteFATTree(FAT32Volume& volume, const std::string& path) {
    bool present = false;
    try {
        present = volume.exists(path);
    } catch (const std::exception&) {
    }
    if (present)
        volume.deleteTree(path, maxTreeDepth);
}

void copyFATTreeToHost(FAT32Volume& volume, const std::string& from, const fs::path& to) {
    copyTreeToHost(volume, from, to, 0);
}

void copyFATTree(FAT32Volume& volume, const std::string& from, const std::string& to) {
    // Through the host: the kit then writes the whole tree with one commit instead of one per file.
    const fs::path host = fs::temp_directory_path() / ("fat-tree-" + Uuid::random().text());
    try {
        copyFATTreeToHost(volume, from, host);
        volume.copyDirectoryFromHost(host, to); // makes `to` when it is missing
    } catch (...) {
        discardTemporary(host);
        throw;
    }
    discardTemporary(host);
}

void replaceFATFile(FAT32Volume& volume, const std::string& path, ByteView bytes) {
    volume.writeFile(bytes, splitPathComponents(path));
}

void copyFATFileWithin(FAT32Volume& volume, const std::string& from, const std::string& to) {
    // The whole file is in memory before the target is touched, so a failed read leaves the old
    // target in place.
    const Bytes bytes = readFATBytes(volume, from, maxKernelBytes);
    replaceFATFile(volume, to, bytes);
}

Bytes readHostFile(const fs::path& path, int64_t limit) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec)
        throw fs::filesystem_error("cannot read", path, ec);
    // Tested before reading, so an oversized file is refused without being loaded.
    if (static_cast<int64_t>(size) > limit)
        throw AmigaDiskError::fileTooLarge(path.string(), static_cast<int64_t>(size),
                                           static_cast<uint64_t>(limit));
    std::optional<Bytes> bytes;
    try {
        // The prefix is needed to reach the library's reader, because this function has the same
        // name. Its errors are turned into filesystem_error so that they carry the path.
        bytes = DiskKit::readHostFile(path);
    } catch (const std::system_error& e) {
        throw fs::filesystem_error("cannot read", path, e.code());
    }
    // Also catches a file that grew or shrank between the size query and the read.
    if (!bytes || bytes->size() != size)
        throw fs::filesystem_error("cannot read", path, std::make_error_code(std::errc::io_error));
    return std::move(*bytes);
}

// Replaces the content of an existing file but refuses to write through a link in the last path
// component. The mode is set again after opening, because the umask trims it for a new file and an
// existing file keeps its old one.
void writeHostFile(const fs::path& path, ByteView bytes, unsigned mode) {
    const int fd =
        DiskKit::HostIO::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0)
        throw fs::filesystem_error("cannot write", path, std::error_code(errno, std::generic_category()));
    ::fchmod(fd, mode);
    size_t done = 0;
    // One write may take only part of the data: if 4 of 10 bytes go out, the next round starts at
    // offset 4 with 6 left. An interrupted call is simply repeated.
    while (done < bytes.size()) {
        const ssize_t n = DiskKit::HostIO::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Saved first, because close may overwrite errno.
            const int error = errno;
            ::close(fd);
            throw fs::filesystem_error("cannot write", path, std::error_code(error, std::generic_category()));
        }
        done += static_cast<size_t>(n);
    }
    // Some write errors show up only at close, so its result counts as part of the write.
    if (::close(fd) != 0)
        throw fs::filesystem_error("cannot write", path, std::error_code(errno, std::generic_category()));
}

void discardTemporary(const fs::path& path) {
    // Errors are dropped because this also runs inside catch blocks, where a new exception would
    // hide the one being handled.
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// Gives at least one line, even for empty text. A final line break yields an empty last line:
// "a\r\nb\n" becomes "a", "b" and "".
std::vector<std::string> configLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (true) {
        const size_t at = text.find('\n', start);
        std::string line = text.substr(start, at == std::string::npos ? std::string::npos : at - start);
        std::erase(line, '\r');
        lines.push_back(std::move(line));
        if (at == std::string::npos)
            return lines;
        start = at + 1;
    }
}

std::optional<Bytes> gunzip(ByteView data) {
    // A gzip header takes 10 bytes and the trailer 8, so 18 bytes or fewer leave no room for data.
    // The next tests want the gzip signature and the deflate method.
    if (data.size() <= 18 || data[0] != 0x1F || data[1] != 0x8B || data[2] != 0x08)
        return std::nullopt;
    const uint8_t flags = data[3];
    size_t at = 10;
    const size_t end = data.size() - 8;
    // The optional header fields follow in a fixed order, so these tests must keep theirs. This
    // one starts with a two-byte little-endian length: 05 00 moves `at` from 10 to 17.
    if (flags & 0x04) {
        if (at + 2 > end)
            return std::nullopt;
        at += 2 + (size_t(data[at]) | (size_t(data[at + 1]) << 8));
    }
    // Stops at `end` when no zero byte comes. The last step then puts `at` beyond it, and the
    // check after the header refuses the data.
    const auto skipZeroTerminated = [&] {
        while (at < end && data[at] != 0)
            ++at;
        ++at;
    };
    if (flags & 0x08)
        skipZeroTerminated();
    if (flags & 0x10)
        skipZeroTerminated();
    if (flags & 0x02)
        at += 2;
    // Needed before the subspan below, whose length `end - at` would wrap around if the header ran
    // past the data.
    if (at >= end)
        return std::nullopt;
    // The trailer's ISIZE (the length modulo 2^32) sizes the output buffer; it is only a hint,
    // checked by the inflate itself and bounded by the limit.
    return inflateRaw(data.subspan(at, end - at), maxKernelBytes, int64_t(readLE32(data, end + 4)));
}

// Unpacks a bare deflate stream; the negative window size tells zlib to expect no header. Broken,
// truncated or over-limit data gives an empty result.
std::optional<Bytes> inflateRaw(ByteView data, int64_t limit, int64_t expectedSize) {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return std::nullopt;
    // DEFLATE expands at most about 1032:1, so a larger claim is a lie not worth allocating for.
    constexpr int64_t maxRatio = 1032;
    // Example: 1000 input bytes that claim 50,000,000 are sized as 1,032,000. A negative claim
    // counts as 0.
    const int64_t plausible =
        std::min(std::max<int64_t>(expectedSize, 0), static_cast<int64_t>(data.size()) * maxRatio);
    // One byte past the expected size lets the end of the stream show without another round;
    // the buffer grows only when the expectation was wrong, and never past the limit.
    Bytes out(static_cast<size_t>(std::min(plausible, limit)) + 1);
    size_t used = 0;
    constexpr size_t chunk = 262144;
    // The returns below go through here, so zlib's state is released before the result is handed
    // back.
    const auto give = [&](std::optional<Bytes> result) {
        inflateEnd(&stream);
        return result;
    };
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        // Grows by half of what is used, but at least by the chunk: 1,000,001 bytes become
        // 1,500,001. The cap is one byte above the limit, and a buffer already that full means the
        // data is too large.
        if (used == out.size()) {
            if (static_cast<int64_t>(used) >= limit + 1)
                return give(std::nullopt);
            out.resize(static_cast<size_t>(
                std::min<int64_t>(static_cast<int64_t>(used + std::max(chunk, used / 2)), limit + 1)));
        }
        const size_t room = out.size() - used;
        stream.next_out = out.data() + used;
        stream.avail_out = static_cast<uInt>(room);
        status = inflate(&stream, Z_FINISH);
        used += room - stream.avail_out;
        // Input ended before the stream did: truncated.
        if (status == Z_BUF_ERROR && stream.avail_in == 0 && stream.avail_out != 0)
            return give(std::nullopt);
        // Z_BUF_ERROR at this point means the output buffer is full, which is no fault in the
        // data; the next round enlarges it.
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
            return give(std::nullopt);
    }
    // The spare byte lets a stream end at limit + 1, which is still one too many.
    if (static_cast<int64_t>(used) > limit)
        return give(std::nullopt);
    out.resize(used);
    return give(std::move(out));
}

} // namespace BuildKit::Emu68Update
