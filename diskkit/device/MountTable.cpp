/*
 * Reads the kernel's mount and swap tables and answers whether given devices are in use. Text from
 * /proc is read whole, cut into lines and fields, and only then unescaped; parseMountTable turns
 * it into MountEntry values, which mountUses compares with a list of device numbers. swapUses
 * reads its own table on each call and keeps nothing. isSystemMountPoint works on the mount
 * point's text alone.
 */
#include "diskkit/device/MountTable.hpp"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace DiskKit {

namespace {

// The fields are views into the text behind `line`, which has to outlive them. A run of blanks
// counts as one separator, so no field is empty.
std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t at = 0;
    while (at < line.size()) {
        const size_t start = line.find_first_not_of(" \t", at);
        if (start == std::string_view::npos)
            break;
        const size_t end = std::min(line.find_first_of(" \t", start), line.size());
        fields.push_back(line.substr(start, end - start));
        at = end;
    }
    return fields;
}

std::string readWholeFile(const char* path) {
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error(std::string("cannot read ") + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool containsDevice(std::span<const dev_t> devices, dev_t device) {
    return std::find(devices.begin(), devices.end(), device) != devices.end();
}

} // namespace

std::string decodeMountEscapes(std::string_view text) {
    auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // The first digit stops at 3 because "\377" is 255, the largest value one byte holds;
        // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space. A backslash that starts no such escape is
        // copied as it stands.
        if (text[i] == '\\' && text.size() - i >= 4 && text[i + 1] >= '0' && text[i + 1] <= '3' &&
            isOctal(text[i + 2]) && isOctal(text[i + 3])) {
            out.push_back(
                static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0')));
            // The loop's own ++i steps over the fourth character.
            i += 3;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::vector<MountEntry> parseMountTable(std::string_view text) {
    std::vector<MountEntry> mounts;
    size_t at = 0;
    while (at < text.size()) {
        // A last line without a newline makes find return npos, and min then takes the end of the
        // text.
        const size_t end = std::min(text.find('\n', at), text.size());
        const auto fields = splitFields(text.substr(at, end - at));
        at = end + 1;
        // id parent MAJ:MIN root mount-point options [optional...] - fstype source super-options
        const auto separator = std::find(fields.begin(), fields.end(), std::string_view("-"));
        // In "36 35 98:0 / /mnt rw - ext4 /dev/sdb1 rw" the separator is field 6, counted from 0,
        // the earliest place it may have. At least two fields must follow it, as separator[1] and
        // separator[2] are read below.
        if (fields.size() < 6 || separator == fields.end() || separator - fields.begin() < 6 ||
            fields.end() - separator < 3)
            continue;
        const std::string_view number = fields[2];
        const size_t colon = number.find(':');
        if (colon == std::string_view::npos)
            continue;
        unsigned long majorNumber = 0, minorNumber = 0;
        try {
            majorNumber = std::stoul(std::string(number.substr(0, colon)));
            minorNumber = std::stoul(std::string(number.substr(colon + 1)));
        } catch (const std::exception&) {
            continue;
        }
        MountEntry entry;
        entry.device = makedev(majorNumber, minorNumber);
        // Decoded only after the split, since a decoded space would cut the field in two.
        entry.mountPoint = decodeMountEscapes(fields[4]);
        entry.fsType = decodeMountEscapes(separator[1]);
        entry.source = decodeMountEscapes(separator[2]);
        mounts.push_back(std::move(entry));
    }
    return mounts;
}

std::vector<MountEntry> readMountTable() {
    return parseMountTable(readWholeFile("/proc/self/mountinfo"));
}

std::vector<MountEntry> readSystemMountTables() {
    std::vector<MountEntry> mounts = readMountTable();
    try {
        // The tables are joined as they are, so a mount listed in both appears twice.
        for (auto& mount : parseMountTable(readWholeFile("/proc/1/mountinfo")))
            mounts.push_back(std::move(mount));
    } catch (const std::runtime_error&) {
        // Hidden from this process (hidepid); the kernel's own exclusive-open check still sees
        // every mount, whichever namespace holds it.
    }
    return mounts;
}

bool mountUses(const MountEntry& mount, std::span<const dev_t> devices) {
    if (containsDevice(devices, mount.device))
        return true;
    struct stat st {};
    // Sources outside /dev/, such as "tmpfs", are never looked up as files, and st_rdev is
    // compared only for a block device node, where it names the disk itself.
    return mount.source.starts_with("/dev/") && ::stat(mount.source.c_str(), &st) == 0 &&
           S_ISBLK(st.st_mode) && containsDevice(devices, st.st_rdev);
}

bool swapUses(std::span<const dev_t> devices) {
    const std::string text = readWholeFile("/proc/swaps");
    size_t at = text.find('\n'); // the heading
    // `at` rests on the newline before the next line to read, so a table with nothing but its
    // heading ends the loop at once.
    while (at != std::string::npos && at + 1 < text.size()) {
        const size_t end = std::min(text.find('\n', at + 1), text.size());
        const auto fields = splitFields(std::string_view(text).substr(at + 1, end - at - 1));
        at = end < text.size() ? end : std::string::npos;
        if (fields.size() < 2)
            continue;
        const std::string file = decodeMountEscapes(fields[0]);
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0)
            continue;
        if (S_ISBLK(st.st_mode) ? containsDevice(devices, st.st_rdev) : containsDevice(devices, st.st_dev))
            return true;
    }
    return false;
}

bool isSystemMountPoint(std::string_view mountPoint) {
    if (mountPoint == "/")
        return true;
    for (const std::string_view root : {"/boot", "/usr", "/var", "/home"}) {
        // The slash after the root keeps whole names apart: "/usr/local" falls under "/usr",
        // "/usrdata" does not.
        if (mountPoint == root || (mountPoint.starts_with(root) && mountPoint.size() > root.size() &&
                                   mountPoint[root.size()] == '/'))
            return true;
    }
    return false;
}

} // namespace DiskKit
