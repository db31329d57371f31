/*
 * Checks downloads that come without a known digest by looking at their content, and remembers the
 * digest of an accepted file in a small record beside it. `contentProblem` reads the first bytes
 * and picks the archive or the disk-image check; no value means no problem was found. `record`,
 * `matchesRecord` and `forget` share only that record file.
 */
#include "buildkit/packages/UnpinnedDownload.hpp"

#include <algorithm>
#include <system_error>

#include "buildkit/packages/DownloadFile.hpp"
#include "diskkit/archives/LHAArchive.hpp"
#include "diskkit/archives/LHACRC16.hpp"
#include "diskkit/archives/LHAError.hpp"
#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/device/DiskFault.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"

namespace fs = std::filesystem;

namespace BuildKit::UnpinnedDownload {

namespace {

// The size is tested first, so content shorter than four bytes is never indexed.
template <typename Bytes> bool isAmigaExecutable(const Bytes& b) {
    return b.size() >= 4 && b[0] == 0x00 && b[1] == 0x00 && b[2] == 0x03 && b[3] == 0xF3;
}

// The method name starts at the third byte of an LHA header, as in "-lh5-", so five bytes are
// enough to decide.
bool isLHAArchive(const DiskKit::Bytes& b) {
    return b.size() >= 5 && b[2] == '-' && b[3] == 'l' && b[4] == 'h';
}

std::string lowerCased(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Accepts lower-case digits only; a digest in capitals does not count.
bool isHexDigest(const std::string& text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// A read the system failed, as the block device tells it: the disk, not the file.
bool systemFailed(const DiskKit::AmigaDiskError& error) {
    return DiskKit::isDiskFaultError(error.payload().systemError);
}

// Returns the first problem found, or none. Every file entry is unpacked and its CRC compared,
// even after the wanted program has turned up, so damage elsewhere in the archive is noticed too.
std::optional<std::string> archiveProblem(const fs::path& file, const std::string& member) {
    try {
        const DiskKit::LHAArchive lha(file);
        bool found = member.empty();
        for (const auto& entry : lha.members()) {
            if (entry.isDirectory)
                continue;
            const auto bytes = lha.decompressMember(entry);
            if (DiskKit::lhaCRC16(bytes) != entry.crc16)
                return "CRC error in " + entry.path;
            // Without a slash `rfind` gives npos, and adding one wraps to 0, so the whole path is
            // taken as the name.
            const std::string name = entry.path.substr(entry.path.rfind('/') + 1);
            // The name is compared without regard to case, and the content must also start like an
            // executable; a text file of the same name does not satisfy the search.
            found = found || (lowerCased(name) == lowerCased(member) && isAmigaExecutable(bytes));
        }
        if (!found)
            return "it holds no Amiga executable named " + member;
        return std::nullopt;
    } catch (const DiskKit::LHAError& e) {
        return std::string(e.what());
    }
}

std::optional<std::string> diskImageProblem(const fs::path& file) {
    try {
        // The scan's result is not needed, only whether it throws. A fault of the host's disk is
        // passed on, so it is not reported as a bad download.
        auto device = DiskKit::BlockDevice::open(file, 512, true);
        (void)DiskKit::RigidDiskBlock::scan(*device, 0);
        return std::nullopt;
    } catch (const DiskKit::AmigaDiskError& e) {
        if (systemFailed(e))
            throw;
        return std::string("it is neither an LHA archive nor an Amiga hard-disk image (") + e.what() + ")";
    }
}

} // namespace

std::optional<std::string> contentProblem(const fs::path& file, const std::string& member) {
    const auto head = DiskKit::readHostFileStart(file, 7);
    if (!head || head->empty())
        return std::string("it is empty or cannot be read");
    if (isLHAArchive(*head))
        return archiveProblem(file, member);
    // A wanted member rules out a disk image, so this comes before the image check.
    if (!member.empty())
        return "it is no LHA archive, so it cannot hold " + member;
    return diskImageProblem(file);
}

// The ending is added to the full name: "x.lha" has its record in "x.lha.sha256".
fs::path recordFile(const fs::path& file) {
    return fs::path(file.string() + ".sha256");
}

std::optional<std::string> recordedDigest(const fs::path& file) {
    const auto bytes = DiskKit::readHostFile(recordFile(file));
    if (!bytes)
        return std::nullopt;
    std::string text(bytes->begin(), bytes->end());
    // Only the first word counts, so a line with a file name after the digest is read as well.
    // Text that begins with a blank leaves an empty word and is refused.
    const size_t end = text.find_first_of(" \t\r\n");
    if (end != std::string::npos)
        text.resize(end);
    if (!isHexDigest(text))
        return std::nullopt;
    return text;
}

// The cheap tests come first; the file is hashed only when it is a regular file, not a link, and
// has a readable record.
bool matchesRecord(const fs::path& file) {
    std::error_code ec;
    if (fs::symlink_status(file, ec).type() != fs::file_type::regular)
        return false;
    const auto recorded = recordedDigest(file);
    if (!recorded)
        return false;
    const auto receipt = hashRegularFile(file);
    return receipt && receipt->sha256 == *recorded;
}

// `sha256` must be 64 lower-case hexadecimal digits, or `recordedDigest` will not accept the line
// later. A disk fault is thrown; other errors end here without word to the caller.
void record(const fs::path& file, const std::string& sha256) {
    const std::string line = sha256 + "\n";
    try {
        DiskKit::writeHostFileAtomically(
            recordFile(file), DiskKit::ByteView(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
    } catch (const std::exception& error) {
        if (DiskKit::isDiskFault(error))
            throw;
    }
}

// A record that does not exist is no error, so this can be called at any time.
void forget(const fs::path& file) {
    std::error_code ignored;
    fs::remove(recordFile(file), ignored);
}

} // namespace BuildKit::UnpinnedDownload
