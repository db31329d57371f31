/*
 * Carries out the disk commands that write to an image: building or rewriting an RDB, formatting a
 * partition, registering a filesystem binary and formatting a FAT32 slot. Commands parse their
 * arguments completely before they open or create the image, so a malformed command line leaves
 * the disk untouched. The work itself is handed to DiskKit inside a try block, and the success
 * line is printed only after it returns. Bad arguments end with status 1 through fail, and the
 * code after a fail call relies on it not returning, since it dereferences the value just checked.
 */
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <ostream>

#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/device/HostInput.hpp"
#include "diskkit/fat32/FAT32Formatter.hpp"
#include "diskkit/ffs/FFSFormatter.hpp"
#include "diskkit/partitions/DiskBuilder.hpp"
#include "diskkit/partitions/DiskGeometry.hpp"
#include "diskkit/partitions/FileSystemRegistrar.hpp"
#include "diskkit/partitions/MBRPartitionTable.hpp"
#include "diskkit/partitions/RdbSlice.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"
#include "diskkit/pfs3/PFS3Formatter.hpp"
#include "disktool/cli/CommandExit.hpp"
#include "disktool/cli/Parsing.hpp"
#include "disktool/commands/Commands.hpp"

using namespace DiskKit;
namespace fs = std::filesystem;

namespace diskwright {

namespace {

// The nested brackets tell the user that a later --part field needs the ones before it: pri can
// only follow cyls and boot.
const char* const rdbBuildUsage =
    "disk rdb-build <image> <size-bytes> [--mbr --fat-lba N --fat-sectors N --rdb-lba N "
    "--max-transfer 0xHEX --mask 0xHEX] --part name:dostype[:cyls[:boot[:pri[:fsblk]]]]...";
const char* const rdbReinitUsage =
    "disk rdb-reinit <image> [--slice-lba N] --part name:dostype[:cyls[:boot[:pri[:fsblk]]]]...";
const char* const rdbFormatUsage = "disk rdb-format <image> <partition-name> [<volume-name>] [--slice-lba N]";
const char* const rdbFsAddUsage =
    "disk rdb-fs-add <image> <fs-binary> <dostype> [--name X] [--fs-version maj.min] "
    "[--replace] [--slice-lba N]";
const char* const fatFormatUsage = "disk fat-format <image> <volume-label> [--mbr-index N]";

// The value after option i, or none when there is no next argument.
const std::string* valueAfter(const Args& a, size_t i) {
    // The pointer refers into a, so it is valid only while that argument list lives. A null result
    // lets callers tell a missing value from an empty one.
    return i + 1 < a.size() ? &a[i + 1] : nullptr;
}

// OR-ing in 0x20000 turns the second letter D (0x44) into F (0x46), so PDS and PFS types share one
// comparison. For example, 0x50445303 becomes 0x50465303, its upper three bytes match and its low
// byte 3 is within 1 to 3, so it counts as PFS3.
bool isPFS3(uint32_t dosType) {
    const uint32_t low = dosType & 0xFF;
    return ((dosType | 0x20000) & 0xFFFFFF00) == 0x50465300 && low >= 1 && low <= 3;
}

// The lambda takes unsigned char because std::toupper is undefined for negative values, which a
// plain char can hold for bytes above 0x7F.
std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    return text;
}

// Checks what the builder would refuse anyway, but names the partition argument the user wrote: a size that
// does not fit the slice, and a device name given twice (no command, and no Amiga, could tell
// the two partitions apart).
void checkPartitionSpecs(std::ostream& err, const std::string& command, const std::vector<std::string>& texts,
                         const std::vector<PartitionSpec>& parts, int64_t sliceBytes) {
    // The geometry comes from the slice's bytes, not the whole image's, so the cylinder numbers in
    // the messages count from the start of the slice.
    const DiskGeometry geometry =
        DiskGeometry::fromSize(sliceBytes, DiskGeometry::standardBlockSize, DiskGeometry::standardHeads,
                               DiskGeometry::standardSectors);
    // First cylinder still free for the next partition; the ones before it are reserved for the
    // RDB.
    uint64_t next = DiskGeometry::rdbReservedCylinders;
    for (size_t i = 0; i < parts.size(); ++i) {
        // Looking only at earlier specs makes the message quote the later, repeating one. Names
        // are compared in upper case, so dh0 and DH0 clash. texts and parts must run in parallel,
        // as texts[i] is quoted for parts[i].
        for (size_t j = 0; j < i; ++j)
            if (upper(parts[j].name) == upper(parts[i].name))
                fail(err,
                     command + ": partition spec '" + texts[i] + "' repeats the device name '" +
                         parts[j].name + "'",
                     1);
        const uint64_t cylinders = parts[i].sizeCylinders;
        // With next at 2 and 10 cylinders asked for, the last one is 2 + 10 - 1 = 11, which fits
        // as long as hiCylinder() is at least 11. A count of 0 means the spec gives no size, so
        // there is nothing to compare.
        if (cylinders != 0 && next + cylinders - 1 > geometry.hiCylinder())
            fail(err,
                 command + ": partition spec '" + texts[i] + "' does not fit: " + std::to_string(cylinders) +
                     " cylinders from cylinder " + std::to_string(next) + ", the disk ends at cylinder " +
                     std::to_string(geometry.hiCylinder()),
                 1);
        // A partition without a size is counted as one cylinder, the least it can take, so that a
        // sized partition after it is not reported as fitting where no room is left.
        next += cylinders == 0 ? 1 : cylinders;
    }
}

// Parses the value of a number option: missing and unparsable values are told apart.
int64_t lbaValue(std::ostream& err, const std::string& command, const Args& a, size_t i) {
    // i is the index of the option itself. The function does not move the caller's index, so the
    // caller must step over the value.
    const std::string* value = valueAfter(a, i);
    if (!value)
        fail(err, command + ": " + a[i] + " needs a value", 1);
    auto n = parseInt64(*value);
    if (!n || *n < 0)
        fail(err, command + ": invalid value '" + *value + "' for " + a[i], 1);
    return *n;
}

// Callers test the options they know first, so whatever still starts with a dash here is unknown.
// A lone "-" is not an option and stays a positional argument.
bool isUnknownOption(const std::string& arg) {
    return arg.size() > 1 && arg[0] == '-';
}

} // namespace

// Creates a new image from a size and --part specs, either as a pure RDB disk or, with --mbr, with
// a FAT partition in front of the RDB slice. The specs are checked against the space the RDB gets,
// and the path is checked last, just before the build replaces what is there.
void rdbBuild(const Args& given, std::ostream& out, std::ostream& err) {
    const CommandArguments split = splitAtEndOfOptions(given);
    const Args& a = split.values;
    if (a.size() < 2)
        exitWithUsage(err, rdbBuildUsage);
    const std::string& image = a[0];
    // A disk of no bytes cannot hold an RDB; refusing it here gives a clear message.
    auto size = parseInt64(a[1]);
    if (!size || *size <= 0)
        fail(err, "disk rdb-build: invalid size '" + a[1] + "'", 1);
    bool mbr = false;
    std::optional<uint32_t> fatLBA, fatSectors, rdbLBA, maxTransfer, mask;
    std::vector<PartitionSpec> parts;
    std::vector<std::string> partTexts;
    for (size_t i = 2; i < a.size(); ++i) {
        const std::string& arg = a[i];
        const std::string* value = valueAfter(a, i);
        // This test comes first, so an argument that may not be an option is refused here even if
        // it is spelled like one.
        if (!split.mayBeOption(i)) {
            fail(err, "disk rdb-build: unexpected argument '" + arg + "'", 1);
        } else if (arg == "--mbr") {
            mbr = true;
        } else if (arg == "--fat-lba" || arg == "--fat-sectors" || arg == "--rdb-lba") {
            if (!value)
                fail(err, "disk rdb-build: " + arg + " needs a value", 1);
            // A leading minus is refused whatever the parser returns. Reading character 0 of an
            // empty string is defined and gives a null character. The conditional below yields the
            // chosen optional itself, so the assignment stores into that one.
            auto n = parseUInt32(*value);
            if (!n || (*value)[0] == '-')
                fail(err, "disk rdb-build: invalid value '" + *value + "' for " + arg, 1);
            (arg == "--fat-lba" ? fatLBA : arg == "--fat-sectors" ? fatSectors : rdbLBA) = *n;
            ++i;
        } else if (arg == "--part") {
            if (!value)
                fail(err, "disk rdb-build: --part needs a spec", 1);
            auto spec = parsePartitionSpec(*value);
            if (!spec)
                fail(err, "disk rdb-build: invalid partition spec '" + *value + "'", 1);
            parts.push_back(*spec);
            partTexts.push_back(*value);
            ++i;
        } else if (arg == "--max-transfer" || arg == "--mask") {
            if (!value)
                fail(err, "disk rdb-build: " + arg + " needs a hex value", 1);
            auto n = parseHexOrDecimal(*value);
            if (!n)
                fail(err, "disk rdb-build: invalid value '" + *value + "' for " + arg, 1);
            (arg == "--mask" ? mask : maxTransfer) = *n;
            ++i;
        } else {
            fail(err, "disk rdb-build: unknown argument '" + arg + "'", 1);
        }
    }
    if (parts.empty())
        fail(err, "disk rdb-build: at least one --part is required", 1);
    // Applied after the loop, so --max-transfer and --mask reach the partitions wherever they
    // stand on the command line.
    for (auto& p : parts) {
        if (maxTransfer)
            p.maxTransfer = *maxTransfer;
        if (mask)
            p.mask = *mask;
    }
    std::optional<DiskLayout> layout;
    if (mbr) {
        if (!fatSectors || *fatSectors == 0 || !rdbLBA || *rdbLBA == 0)
            fail(err, "disk rdb-build: --mbr requires --fat-sectors and --rdb-lba", 1);
        // Widening to 64 bits before multiplying matters: LBA 8388608 times 512 is 4294967296,
        // which no longer fits 32 bits. When the slice would start at or past the end there is no
        // space to measure specs against, so this check is passed over and the builder gets the
        // layout as given.
        if (int64_t(*rdbLBA) * 512 < *size)
            checkPartitionSpecs(err, "disk rdb-build", partTexts, parts, *size - int64_t(*rdbLBA) * 512);
        layout = DiskLayout::mbrPlusRDB(fatLBA.value_or(2048), *fatSectors, *rdbLBA, parts);
    } else {
        checkPartitionSpecs(err, "disk rdb-build", partTexts, parts, *size);
        layout = DiskLayout::pureRDB(parts);
    }
    // The build replaces the file at the path; a folder or a device node (a real disk) is never
    // what a caller means to replace.
    std::error_code ec;
    // The error code overload keeps a missing path from throwing; such a path is the normal case
    // of a new image. Symbolic links are followed, so a link to a device is refused like the
    // device.
    const auto status = fs::status(image, ec);
    if (fs::exists(status) && !fs::is_regular_file(status))
        fail(err, "disk rdb-build: '" + image + "' is not a regular file", 1);
    try {
        DiskBuilder::build(image, *size, *layout);
    } catch (const std::exception& e) {
        fail(err, std::string("disk rdb-build: ") + e.what(), 2);
    }
    out << "disk rdb-build: created " << image << " (" << *size << " bytes, " << parts.size()
        << " partition(s))\n";
}

// Writes a new partition list into an existing image. The space for it runs from the slice's first
// block to the end of the device, so both the slice and the size must be known before the specs
// can be checked.
void rdbReinit(const Args& given, std::ostream& out, std::ostream& err) {
    const CommandArguments split = splitAtEndOfOptions(given);
    const Args& a = split.values;
    if (a.empty())
        exitWithUsage(err, rdbReinitUsage);
    const std::string& image = a[0];
    std::optional<int64_t> sliceLBA;
    std::vector<PartitionSpec> parts;
    std::vector<std::string> partTexts;
    // Steps by two because both accepted options take a value; that is why neither branch advances
    // i.
    for (size_t i = 1; i < a.size(); i += 2) {
        const std::string& option = a[i];
        const std::string* value = valueAfter(a, i);
        if (!split.mayBeOption(i)) {
            fail(err, "disk rdb-reinit: unexpected argument '" + option + "'", 1);
        } else if (option == "--slice-lba") {
            sliceLBA = lbaValue(err, "disk rdb-reinit", a, i);
        } else if (option == "--part") {
            if (!value)
                fail(err, "disk rdb-reinit: --part needs a spec", 1);
            auto spec = parsePartitionSpec(*value);
            if (!spec)
                fail(err, "disk rdb-reinit: invalid spec '" + *value + "'", 1);
            parts.push_back(*spec);
            partTexts.push_back(*value);
        } else {
            fail(err, "disk rdb-reinit: unknown argument '" + option + "'", 1);
        }
    }
    if (parts.empty())
        fail(err, "disk rdb-reinit: at least one --part is required", 1);
    int64_t slice = 0;
    int64_t sizeBytes = 0;
    try {
        // The device's own answer: a card reader's node reports 0 bytes in its file attributes.
        auto device = BlockDevice::open(image, 512, true);
        slice = resolveRDBSliceLBA(*device, sliceLBA);
        sizeBytes = device->size();
    } catch (const std::exception& e) {
        fail(err, std::string("disk rdb-reinit: ") + e.what(), 2);
    }
    // The division comes first so that a huge slice LBA cannot overflow the multiplication. For an
    // image of 1048576 bytes, or 2048 blocks, slice 2048 passes the first test but leaves 0 bytes
    // and is refused, while 2047 leaves 512.
    if (slice > sizeBytes / 512 || sizeBytes - slice * 512 < 1)
        fail(err, "disk rdb-reinit: slice-lba " + std::to_string(slice) + " leaves no space in image", 1);
    checkPartitionSpecs(err, "disk rdb-reinit", partTexts, parts, sizeBytes - slice * 512);
    try {
        DiskBuilder::reinitPartitions(image, slice, sizeBytes - slice * 512, parts);
    } catch (const std::exception& e) {
        fail(err, std::string("disk rdb-reinit: ") + e.what(), 2);
    }
    out << "disk rdb-reinit: rewrote RDB at slice LBA " << slice << " with " << parts.size()
        << " partition(s)\n";
}

// Finds the partition by name in the RDB and lets its DOS type choose the formatter. The geometry
// comes from the partition's own block, not from the command line.
void rdbFormat(const Args& given, std::ostream& out, std::ostream& err) {
    const CommandArguments split = splitAtEndOfOptions(given);
    const Args& a = split.values;
    std::optional<int64_t> sliceLBA;
    Args positionals;
    for (size_t i = 0; i < a.size(); ++i) {
        if (split.mayBeOption(i) && a[i] == "--slice-lba") {
            sliceLBA = lbaValue(err, "disk rdb-format", a, i);
            ++i;
        } else if (split.mayBeOption(i) && isUnknownOption(a[i])) {
            fail(err, "disk rdb-format: unknown option '" + a[i] + "'", 1);
        } else if (positionals.size() == 3) {
            fail(err, "disk rdb-format: unexpected argument '" + a[i] + "'", 1);
        } else {
            positionals.push_back(a[i]);
        }
    }
    // Pads missing arguments with empty strings, so a missing and an empty one are treated alike:
    // image and name lead to the usage text, and the volume falls back to the partition name. The
    // references below must be taken after this, as resizing can move the strings.
    positionals.resize(3);
    const std::string& image = positionals[0];
    const std::string& name = positionals[1];
    if (image.empty() || name.empty())
        exitWithUsage(err, rdbFormatUsage);
    const std::string volume = positionals[2].empty() ? name : positionals[2];
    std::string dosTypeText;
    try {
        auto device = BlockDevice::open(image, 512, false);
        const int64_t slice = resolveRDBSliceLBA(*device, sliceLBA);
        const RigidDiskBlock rdb = RigidDiskBlock::scan(*device, slice);
        const PartitionBlock* partition = rdb.findPartition(name);
        if (!partition)
            fail(err, "disk rdb-format: partition '" + name + "' not found", 1);
        // Copied to a string outside the try block because the RDB is gone by the time the success
        // line is printed.
        dosTypeText = partition->dosTypeFormatted();
        const auto now = std::chrono::system_clock::now();
        // A type that is not PFS3 goes to the FFS formatter, with no further test here.
        if (isPFS3(partition->dosType)) {
            PFS3FormatSpec spec;
            spec.volumeName = volume;
            spec.now = now;
            PFS3Formatter::format(device, slice, partition->blocksPerTrack, partition->surfaces,
                                  partition->lowCyl, partition->highCyl, partition->numBuffer, spec);
        } else {
            FFSFormatter::format(*device, slice, FFSPartition::from(*partition), FFSFormatSpec{volume, now});
        }
    } catch (const std::exception& e) {
        failWithKitError(err, "disk rdb-format", e);
    }
    out << "disk rdb-format: formatted '" << name << "' as '" << volume << "' (" << dosTypeText << ")\n";
}

// Stores a filesystem binary in the RDB under a DOS type. The registrar may find the type already
// there, and the closing message then reports no change instead of a registration.
void rdbFsAdd(const Args& given, std::ostream& out, std::ostream& err) {
    const CommandArguments split = splitAtEndOfOptions(given);
    const Args& a = split.values;
    std::string name;
    std::optional<uint32_t> version;
    bool replace = false;
    std::optional<int64_t> sliceLBA;
    Args positionals;
    for (size_t i = 0; i < a.size(); ++i) {
        const std::string& arg = a[i];
        const std::string* value = valueAfter(a, i);
        if (!split.mayBeOption(i)) {
            positionals.push_back(arg);
        } else if (arg == "--name") {
            if (!value)
                fail(err, "disk rdb-fs-add: --name needs a value", 1);
            name = *value;
            ++i;
        } else if (arg == "--fs-version") {
            std::vector<std::string> pieces;
            // Splits at dots: "45.13" gives "45", then "13", and start moves to 6, past the length
            // 5, which ends the loop. A missing value leaves pieces empty and so gets the same
            // message as a malformed one.
            if (value) {
                size_t start = 0;
                while (start <= value->size()) {
                    size_t dot = value->find('.', start);
                    if (dot == std::string::npos)
                        dot = value->size();
                    if (dot > start)
                        pieces.push_back(value->substr(start, dot - start));
                    start = dot + 1;
                }
            }
            std::optional<uint32_t> major, minor;
            if (pieces.size() == 2) {
                major = parseUInt32(pieces[0]);
                minor = parseUInt32(pieces[1]);
            }
            if (!major || !minor)
                fail(err, "disk rdb-fs-add: --fs-version needs <major>.<minor>", 1);
            // Major goes in the upper 16 bits and minor in the lower: 45.13 becomes 45 * 65536 +
            // 13 = 2949133.
            version = (*major << 16) | *minor;
            ++i;
        } else if (arg == "--replace") {
            replace = true;
        } else if (arg == "--slice-lba") {
            sliceLBA = lbaValue(err, "disk rdb-fs-add", a, i);
            ++i;
        } else if (isUnknownOption(arg)) {
            fail(err, "disk rdb-fs-add: unknown option '" + arg + "'", 1);
        } else {
            positionals.push_back(arg);
        }
    }
    if (positionals.size() != 3)
        exitWithUsage(err, rdbFsAddUsage);
    auto dosType = parseDosType(positionals[2]);
    if (!dosType)
        fail(err, "disk rdb-fs-add: invalid dostype '" + positionals[2] + "'", 1);
    const std::string shown = upper(positionals[2]);
    size_t binarySize = 0;
    FileSystemRegistrar::Result result;
    try {
        // Read before the device is opened for writing, so an unreadable binary fails without the
        // disk being opened.
        const Bytes binary = readFileInput(positionals[1]);
        binarySize = binary.size();
        auto device = BlockDevice::open(positionals[0], 512, false);
        const int64_t slice = resolveRDBSliceLBA(*device, sliceLBA);
        result = FileSystemRegistrar::addFileSystem(*device, slice, binary, *dosType, name, version, replace);
    } catch (const std::exception& e) {
        fail(err, std::string("disk rdb-fs-add: ") + e.what(), 2);
    }
    if (result.alreadyRegistered)
        out << "disk rdb-fs-add: " << shown << " already registered (FSHD at LBA " << result.fshdLBA
            << ") \u2014 no change\n";
    else
        out << "disk rdb-fs-add: registered " << shown << " (" << binarySize << " bytes, " << result.lsegCount
            << " LSEG blocks, FSHD at LBA " << result.fshdLBA << ")\n";
}

// Formats one MBR slot, the first unless --mbr-index says otherwise. The slot's start and length
// come from the table, and its type and extent must pass the checks below before anything is
// written.
void fatFormat(const Args& given, std::ostream& out, std::ostream& err) {
    const CommandArguments split = splitAtEndOfOptions(given);
    const Args& a = split.values;
    int64_t index = 1;
    Args positionals;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!split.mayBeOption(i)) {
            positionals.push_back(a[i]);
        } else if (a[i] == "--mbr-index") {
            const std::string* value = valueAfter(a, i);
            if (!value)
                fail(err, "disk fat-format: --mbr-index needs a value", 1);
            auto n = parseInt64(*value);
            if (!n)
                fail(err, "disk fat-format: invalid value '" + *value + "' for --mbr-index", 1);
            index = *n;
            ++i;
        } else if (isUnknownOption(a[i])) {
            fail(err, "disk fat-format: unknown option '" + a[i] + "'", 1);
        } else {
            positionals.push_back(a[i]);
        }
    }
    if (positionals.size() != 2)
        exitWithUsage(err, fatFormatUsage);
    const std::string& label = positionals[1];
    MBRPartitionEntry entry;
    try {
        auto device = BlockDevice::open(positionals[0], 512, false);
        const MBRPartitionTable table = MBRPartitionTable::parse(device->readBlock(0));
        // Slots count from 1, empty ones included, matching the # column that disk info prints.
        // The lower bound must be tested before the cast, as index 0 would otherwise become a huge
        // unsigned position.
        if (index < 1 || index > int64_t(table.partitions.size()))
            fail(err, "disk fat-format: MBR partition " + std::to_string(index) + " not found", 1);
        entry = table.partitions[size_t(index - 1)];
        // Formatting the wrong slot would wipe another system's data (on a PiStorm card, the
        // Amiga partitions); only a FAT32 slot that lies wholly inside the image is formatted.
        if (entry.partitionType != 0x0B && entry.partitionType != 0x0C) {
            char type[8];
            std::snprintf(type, sizeof type, "0x%02X", unsigned(entry.partitionType));
            fail(err,
                 "disk fat-format: MBR partition " + std::to_string(index) +
                     " is not a FAT32 partition (type " + type + ")",
                 1);
        }
        if (entry.lbaSectors == 0 || !entry.liesWithin(device->size()))
            fail(err,
                 "disk fat-format: MBR partition " + std::to_string(index) + " does not lie inside the image",
                 1);
        // Sector counts become bytes in 64 bits: a slot of 8388608 sectors is already 4 GiB, one
        // more than a 32-bit value can hold.
        FAT32Formatter::format(device, int64_t(entry.lbaStart) * 512, int64_t(entry.lbaSectors) * 512, label,
                               std::chrono::system_clock::now(), std::nullopt, 63, 255, 0);
    } catch (const std::exception& e) {
        failWithKitError(err, "disk fat-format", e);
    }
    out << "disk fat-format: formatted MBR partition " << index << " as FAT32 '" << label << "' ("
        << entry.lbaSectors << " sectors at LBA " << entry.lbaStart << ")\n";
}

} // namespace diskwright
