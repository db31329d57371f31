/*
 * Works out how the partitions of a build fill its disk image and collects what is wrong with the
 * layout. normalizeInputs quietly pulls settings into range, whereas resolve takes them as given
 * and reports each problem as an issue. resolve first places the partitions in the Rigid Disk
 * Block's slice, then checks them one by one while adding up the fixed sizes, and last gives the
 * rest to the partition that asked for it. It carries on after an error, so the result is filled
 * in even for a layout that cannot be built; callers ask hasBlockingIssues or fitsImage.
 */
#include "buildkit/model/PartitionLayoutResolver.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "buildkit/model/CheckedMath.hpp"
#include "buildkit/model/DiskPlacement.hpp"
#include "buildkit/model/TextTrim.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/formats/ByteCountText.hpp"
#include "diskkit/partitions/RdbAreaWalk.hpp"

namespace BuildKit {

std::vector<PartitionLayoutIssue> ResolvedPartitionLayout::blockingIssues() const {
    std::vector<PartitionLayoutIssue> blocking;
    for (const PartitionLayoutIssue& issue : issues)
        if (issue.severity == IssueSeverity::error)
            blocking.push_back(issue);
    return blocking;
}

std::optional<PartitionLayoutIssue> ResolvedPartitionLayout::firstBlockingIssue() const {
    // Issues stand in the order resolve found them, so problems with the whole image come before
    // those of single partitions.
    for (const PartitionLayoutIssue& issue : issues)
        if (issue.severity == IssueSeverity::error)
            return issue;
    return std::nullopt;
}

bool ResolvedPartitionLayout::hasBlockingIssues() const {
    return firstBlockingIssue().has_value();
}

int64_t ResolvedPartitionLayout::overBudgetMiB() const {
    if (fixedTotalBytes <= usableRdbBytes)
        return 0;
    // Rounded up, so one byte too many reads as 1 MiB and never as 0.
    return ceilDiv(saturatingSub(fixedTotalBytes, usableRdbBytes), int64_t(1'048'576));
}

bool ResolvedPartitionLayout::fitsImage() const {
    if (totalImageBytes < PartitionLayoutResolver::minimumImageBytes)
        return false;
    int64_t left = 0;
    // The builtin returns true when the difference does not fit in 64 bits; such a layout counts
    // as not fitting.
    if (__builtin_sub_overflow(usableRdbBytes, fixedTotalBytes, &left))
        return false;
    const bool remaining = std::any_of(partitions.begin(), partitions.end(),
                                       [](const Partition& p) { return p.usesRemainingSpace; });
    // A partition taking the remaining space needs at least the minimum size left over. With fixed
    // sizes alone, an exact fit with 0 bytes left is enough.
    return remaining ? left >= PartitionLayoutResolver::minimumPartitionMiB * 1'048'576 : left >= 0;
}

namespace PartitionLayoutResolver {

namespace {

constexpr int64_t mib = 1'048'576;
// About 101.58 GiB, which the message in resolve rounds to 101.6.
constexpr int64_t pfs3MaximumBytes = 109'067'239'424;

bool allowed(AmigaFileSystem fs, int64_t blockSize) {
    const auto& sizes = allowedBlockSizes(fs);
    return std::find(sizes.begin(), sizes.end(), blockSize) != sizes.end();
}

void addError(ResolvedPartitionLayout& layout, std::string title, std::string detail) {
    layout.issues.push_back({IssueSeverity::error, std::move(title), std::move(detail)});
}

// Decodes UTF-8 into scalars; nothing for malformed text.
std::optional<std::vector<uint32_t>> scalars(std::string_view text) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        size_t length = b < 0x80             ? 1
                        : (b & 0xE0) == 0xC0 ? 2
                        : (b & 0xF0) == 0xE0 ? 3
                        : (b & 0xF8) == 0xF0 ? 4
                                             : 0;
        // Length 0 means the byte cannot start a character, such as a stray continuation byte. The
        // second test keeps the loop below from reading past the end when the text stops in
        // mid-character.
        if (length == 0 || i + length > text.size())
            return std::nullopt;
        // The mask strips the length bits from the first byte, and each further byte adds six
        // bits. For "é", C3 A9: C3 gives 3, and 3 << 6 | 29 (hex) is E9.
        uint32_t c = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
        for (size_t k = 1; k < length; ++k) {
            const auto cb = static_cast<unsigned char>(text[i + k]);
            if ((cb & 0xC0) != 0x80)
                return std::nullopt;
            c = c << 6 | (cb & 0x3F);
        }
        out.push_back(c);
        i += length;
    }
    return out;
}

// Whether an AmigaDOS name or label can hold the text: no ":" or "/" (they split paths and the
// engine's partition fields), no control characters, nothing outside Latin-1 (it would turn into
// "?" on the card). Composed first, as the disk kit stores it.
bool isAmigaDOSText(const std::string& text) {
    // Composing matters: "e" followed by a combining acute accent lies outside Latin-1 as two
    // characters but fits as the single "é".
    const auto chars = scalars(DiskKit::nfc(text));
    // The three bytes are U+FFFD, the character that stands in for text that could not be decoded.
    if (!chars || DiskKit::nfc(text).find("\xEF\xBF\xBD") != std::string::npos)
        return false;
    for (uint32_t c : *chars) {
        if (c == ':' || c == '/' || c < 0x20 || (c >= 0x7F && c <= 0x9F) || c > 0xFF)
            return false;
    }
    return true;
}

// AmigaDOS compares device names without regard to case (Latin-1 letters included).
std::string amigaDOSKey(const std::string& name) {
    const auto bytes = DiskKit::amigaLatin1Bytes(name);
    std::string key;
    key.reserve(bytes.size());
    for (uint8_t b : bytes) {
        // Latin-1 keeps its accented capitals 0x20 below the small letters, so "é" (E9) becomes
        // "É" (C9). F7 is the division sign, not a letter, and FF (ÿ) has no capital in Latin-1,
        // so both stay.
        if ((b >= 'a' && b <= 'z') || (b >= 0xE0 && b <= 0xFE && b != 0xF7))
            b = static_cast<uint8_t>(b - 0x20);
        key.push_back(static_cast<char>(b));
    }
    return key;
}

std::string joinSizes(const std::vector<int64_t>& sizes) {
    std::string out;
    for (size_t i = 0; i < sizes.size(); ++i) {
        if (i > 0)
            out += ", ";
        out += std::to_string(sizes[i]);
    }
    return out;
}

// One decimal, independent of the process locale (a GUI may switch LC_NUMERIC).
std::string gibWithOneDecimal(int64_t bytes) {
    // Rounds once, to whole tenths, and then splits them with integer arithmetic: 1.5 GiB gives 15
    // and prints as "1.5".
    const auto tenths = static_cast<int64_t>(std::llround(static_cast<double>(bytes) / 1073741824.0 * 10.0));
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

} // namespace

NormalizedPartitionLayoutInputs normalizeInputs(TargetPlatform platform, int64_t totalImageGB,
                                                int64_t fatPartitionMiB,
                                                const std::vector<AmigaPartition>& partitions) {
    NormalizedPartitionLayoutInputs result;
    result.totalImageGB = std::clamp<int64_t>(totalImageGB, 2, 1000);
    result.partitions = partitions;
    bool remainingSeen = false;
    // Changes the copies in result; the caller's list stays untouched.
    for (AmigaPartition& p : result.partitions) {
        if (p.usesRemainingSpace) {
            // The first partition to ask for the remaining space keeps it. Later ones become
            // fixed, and because the size test comes after this, their stored size is raised to
            // the minimum as well.
            if (remainingSeen)
                p.usesRemainingSpace = false;
            remainingSeen = true;
        }
        if (!p.usesRemainingSpace)
            p.sizeMiB = std::max(p.sizeMiB, minimumPartitionMiB);
        const AmigaFileSystem fs = p.fileSystem();
        // An unsupported block size is replaced by the file system's default instead of being
        // reported.
        if (!allowed(fs, p.blockSize))
            p.blockSize = defaultBlockSize(fs);
    }

    // The limits apply to PiStorm alone; on other platforms the value is passed on as it came.
    result.fatPartitionMiB = platform == TargetPlatform::pistorm
                                 ? std::clamp<int64_t>(fatPartitionMiB, 256, 8192)
                                 : fatPartitionMiB;
    return result;
}

int64_t derivedFatMiB(int64_t fatPartitionMiB, int64_t imageBytes) {
    // Keeps 512 MiB of the image away from the FAT partition. With a 2048 MiB image and 4096
    // asked, 1536 remains. The clamp comes last, so a 600 MiB image, with 88 left, still gives
    // 256.
    const int64_t headroomMiB = std::max<int64_t>(imageBytes / mib, 1) - 512;
    return std::clamp<int64_t>(std::min(fatPartitionMiB, headroomMiB), 256, 8192);
}

ResolvedPartitionLayout resolve(TargetPlatform platform, int64_t imageBytes, int64_t fatPartitionMiB,
                                const std::vector<AmigaPartition>& partitions, const ImageExtras& extras) {
    ResolvedPartitionLayout layout;
    layout.platform = platform;
    // Negative sizes count as zero, and the saturating helpers hold huge ones at the limit of the
    // type, so the comparisons further down still work.
    const int64_t exchangeBytes = saturatingMul(std::max<int64_t>(extras.exchangeMiB, 0), mib);
    const int64_t menuBytes =
        extras.bootMenuPartitionMiB ? saturatingMul(*extras.bootMenuPartitionMiB, mib) : 0;
    // What the boot menu and EXCHANGE leave over. This figure serves the minimum size checks; the
    // slice below is worked out from the full imageBytes.
    const int64_t totalImageBytes = saturatingSub(
        saturatingSub(imageBytes, extras.bootMenuPartitionMiB ? bootMenuReserveBytes : 0), exchangeBytes);
    layout.totalImageBytes = totalImageBytes;
    layout.requestedFatMiB = fatPartitionMiB;
    // Raised to 256 MiB so that the placement has a workable size even when the request is too
    // small. The request is kept beside it and is what the FAT32 check tests.
    layout.effectiveFatMiB =
        platform == TargetPlatform::pistorm ? std::max<int64_t>(fatPartitionMiB, 256) : 0;

    // The slice of the Rigid Disk Block, and in it the cylinders the boot menu's partition leaves
    // the user's partitions, placed as the disk creation places them.
    bool fatOutOfRange = false;
    int64_t sliceBytes = imageBytes;
    if (platform == TargetPlatform::pistorm) {
        const auto card = DiskPlacement::card(imageBytes, layout.effectiveFatMiB, extras.exchangeMiB);
        fatOutOfRange = layout.effectiveFatMiB > DiskPlacement::largestFatMiB;
        // If no card layout can be made, the slice is empty, which leaves no usable space and lets
        // the later checks report it.
        sliceBytes = card ? card->sliceBytes : 0;
    }
    // An entry without a value asks for the remaining space. The order must match the partitions,
    // as the placement is read back by index.
    std::vector<std::optional<int64_t>> asked;
    if (extras.bootMenuPartitionMiB)
        asked.push_back(menuBytes);
    // 1 with a boot menu and 0 without: the user's partition i is entry firstOwn + i in the
    // placement.
    const size_t firstOwn = asked.size();
    for (const AmigaPartition& p : partitions)
        asked.push_back(p.usesRemainingSpace
                            ? std::nullopt
                            : std::optional<int64_t>(saturatingMul(std::max<int64_t>(p.sizeMiB, 0), mib)));
    const DiskPlacement::Placement placement = DiskPlacement::place(sliceBytes, asked);
    // Whole cylinders, rounded down. The usable space is counted in the same unit, so it can be
    // compared with the fixed total, which is rounded down the same way.
    const int64_t menuCylinders = firstOwn > 0 ? menuBytes / DiskPlacement::cylinderBytes : 0;
    layout.usableRdbBytes = saturatingMul(std::max<int64_t>(placement.areaCylinders - menuCylinders, 0),
                                          DiskPlacement::cylinderBytes);
    layout.usableRdbMiB = layout.usableRdbBytes / mib;

    if (totalImageBytes < minimumImageBytes)
        addError(layout, "Image too small",
                 "Total image size must be at least 2 GB once the shrink margin, boot menu and EXCHANGE are "
                 "taken off; that leaves " +
                     DiskKit::gigabyteCountText(std::max<int64_t>(totalImageBytes, 0) / 1'000'000) + ".");
    // Tests the size as requested; effectiveFatMiB has already been raised and could hide a value
    // that is too small.
    if (platform == TargetPlatform::pistorm && fatPartitionMiB < piStormFatValidationFloorMiB)
        addError(layout, "FAT32 too small",
                 "EMU68BOOT partition must be at least " + std::to_string(piStormFatValidationFloorMiB) +
                     " MiB.");
    if (fatOutOfRange)
        addError(layout, "Size out of range",
                 "The EMU68BOOT partition is too large for its size in bytes to be worked out.");
    if (partitions.empty())
        addError(layout, "No partitions defined", "At least one Amiga partition must be defined.");
    else if (partitions.size() == 1)
        addError(layout, "Single-partition layout disabled",
                 "At least two Amiga partitions are currently required. Add a work partition or re-enable a "
                 "remaining-space partition.");
    if (partitions.size() > DiskKit::RdbAreaWalk::maxPartitions)
        addError(layout, "Too many partitions",
                 "The layout has " + std::to_string(partitions.size()) +
                     " partitions; a Rigid Disk Block holds at most " +
                     std::to_string(DiskKit::RdbAreaWalk::maxPartitions) + ".");
    if (!partitions.empty() && !partitions.front().bootable)
        addError(layout, "Boot partition is not bootable",
                 partitions.front().name + " must remain bootable as the first Amiga partition.");

    std::unordered_set<std::string> seenNames;
    std::optional<size_t> firstRemaining;
    size_t remainingCount = 0;
    bool fixedOutOfRange = false;
    bool partitionOutOfRange = false;
    int64_t fixedTotal = 0;
    for (size_t i = 0; i < partitions.size(); ++i) {
        const AmigaPartition& p = partitions[i];
        const std::string position = std::to_string(i + 1);
        // Blank and duplicate checks use the trimmed name, so " DH0" and "dh0" clash. The
        // character and length checks use p.name, since that is the text the layout keeps.
        const std::string trimmedName = trimmed(p.name, TrimSet::spacesAndNewlines);
        const std::string display = trimmedName.empty() ? "Partition " + position : trimmedName;

        if (trimmedName.empty()) {
            addError(layout, "Partition name missing", "Partition " + position + " must have a device name.");
        } else {
            if (!seenNames.insert(amigaDOSKey(trimmedName)).second)
                addError(layout, "Duplicate partition name",
                         "Partition name '" + trimmedName + "' is used more than once.");
            // This runs for duplicates too, so one name can raise two issues. The length is taken
            // after conversion to Latin-1, where "é" is one byte and not two as in UTF-8.
            if (!isAmigaDOSText(p.name))
                addError(
                    layout, "Invalid partition name",
                    "Partition name '" + trimmedName +
                        "' may not contain \":\", \"/\", control characters or characters outside Latin-1.");
            else if (const size_t bytes = DiskKit::amigaLatin1Bytes(p.name).size(); bytes > maximumNameBytes)
                addError(layout, "Partition name too long",
                         "Partition name '" + trimmedName + "' is " + std::to_string(bytes) +
                             " bytes long; device names can have at most " +
                             std::to_string(maximumNameBytes) + ".");
        }
        // One issue at most for the label: the length is measured just for text that AmigaDOS can
        // hold.
        if (trimmed(p.label, TrimSet::spacesAndNewlines).empty()) {
            addError(layout, "Partition label missing", display + " must have a volume label.");
        } else if (!isAmigaDOSText(p.label)) {
            addError(layout, "Invalid volume label",
                     display +
                         " has a volume label with \":\", \"/\", control characters or characters outside "
                         "Latin-1.");
        } else if (const size_t bytes = DiskKit::amigaLatin1Bytes(p.label).size();
                   bytes > maximumLabelBytes) {
            addError(layout, "Volume label too long",
                     display + " has a volume label of " + std::to_string(bytes) +
                         " bytes; volume labels can have at most " + std::to_string(maximumLabelBytes) + ".");
        }

        const AmigaFileSystem fs = p.fileSystem();
        if (!allowed(fs, p.blockSize))
            addError(layout, "Unsupported block size",
                     display + " uses " + std::to_string(p.blockSize) + " B, but " + shortName(fs) +
                         " only supports " + joinSizes(allowedBlockSizes(fs)) + " B.");
        // A partition taking the remaining space has no meaningful size yet; its minimum is tested
        // after the loop.
        if (!p.usesRemainingSpace && p.sizeMiB < minimumPartitionMiB)
            addError(layout, i == 0 ? "System partition too small" : "Partition too small",
                     display + " must be at least " + std::to_string(minimumPartitionMiB) + " MiB.");

        ResolvedPartitionLayout::Partition resolved;
        resolved.name = p.name;
        resolved.label = p.label;
        resolved.requestedSizeMiB = p.sizeMiB;
        resolved.usesRemainingSpace = p.usesRemainingSpace;
        resolved.fileSystem = fs;
        // Falls back to the default so that the resolved partition has a supported block size even
        // when the issue above was raised.
        resolved.blockSize = allowed(fs, p.blockSize) ? p.blockSize : defaultBlockSize(fs);
        resolved.bootable = p.bootable;
        resolved.bootPriority = p.bootPriority;
        if (p.usesRemainingSpace) {
            ++remainingCount;
            if (!firstRemaining)
                firstRemaining = i;
        } else {
            const auto bytes = checkedMul(p.sizeMiB, mib);
            // What the partition takes of the slice: the whole cylinders its size holds.
            const auto taken = bytes ? checkedMul(std::max<int64_t>(*bytes, 0) / DiskPlacement::cylinderBytes,
                                                  DiskPlacement::cylinderBytes)
                                     : std::nullopt;
            // Missing when this partition's bytes or the running sum overflow.
            const auto total = taken ? checkedAdd(fixedTotal, *taken) : std::nullopt;
            // An overflow here also leaves total without a value. The separate flag records that
            // the partition has been named already, so the general message after the loop is not
            // added on top.
            if (!bytes) {
                partitionOutOfRange = true;
                addError(layout, "Size out of range",
                         display + " is too large for its size in bytes to be worked out.");
            }
            if (!total)
                fixedOutOfRange = true;
            // Held at the largest value after an overflow, so the layout then also counts as
            // exceeding the space.
            fixedTotal = total ? *total : std::numeric_limits<int64_t>::max();
            // The size in MiB stays as requested, while the bytes are what the placement really
            // gives, so the two can differ by cylinder rounding or by growth of the last
            // partition. If nothing could be placed, the bytes follow the request.
            resolved.resolvedSizeMiB = std::max<int64_t>(p.sizeMiB, 0);
            resolved.resolvedBytes = placement.fits() ? placement.bytes(firstOwn + i)
                                                      : saturatingMul(resolved.resolvedSizeMiB, mib);
        }
        layout.partitions.push_back(std::move(resolved));
    }
    if (fixedOutOfRange && !partitionOutOfRange)
        addError(layout, "Size out of range",
                 "The fixed partitions together are too large to be worked out.");
    layout.fixedTotalBytes = fixedTotal;
    // Zero when the fixed partitions need more than there is. The checks below therefore compare
    // the two totals again and do not rely on this figure.
    layout.unallocatedBytes = std::max<int64_t>(saturatingSub(layout.usableRdbBytes, fixedTotal), 0);
    if (placement.fits() && !firstRemaining && !partitions.empty()) {
        // No partition takes the remaining space: the last one grows over it, beyond its size.
        const int64_t asked = saturatingMul(std::max<int64_t>(partitions.back().sizeMiB, 0), mib);
        layout.unallocatedBytes =
            std::max<int64_t>(saturatingSub(placement.bytes(firstOwn + partitions.size() - 1), asked), 0);
    }
    layout.unallocatedMiB = layout.unallocatedBytes / mib;

    if (remainingCount > 1)
        addError(layout, "Multiple remaining partitions", "Only one partition may use remaining space.");
    // Can be filled in only now, as the rest is known once every fixed partition has been added
    // up.
    if (firstRemaining) {
        // The difference is not raised to zero here, so fixed partitions that overrun the space
        // are caught as well; the branch for layouts without a remaining partition does not run in
        // that case.
        if (saturatingSub(layout.usableRdbBytes, fixedTotal) < minimumPartitionMiB * mib)
            addError(layout, "No space for remaining partition",
                     "Remaining space for " + partitions[*firstRemaining].name + " is only " +
                         std::to_string(layout.unallocatedMiB) +
                         " MiB. Increase total size or reduce fixed partition sizes.");
        layout.partitions[*firstRemaining].resolvedSizeMiB = layout.unallocatedMiB;
        layout.partitions[*firstRemaining].resolvedBytes = layout.unallocatedBytes;
    } else if (fixedTotal > layout.usableRdbBytes) {
        // overBudgetMiB reads fixedTotalBytes and usableRdbBytes from the layout, so both must be
        // stored before this call.
        addError(layout, "Partition layout exceeds available space",
                 "Fixed partitions exceed usable RDB space by " + std::to_string(layout.overBudgetMiB()) +
                     " MiB. Increase total size or reduce partition sizes.");
    }

    // Must come last: the bytes of the remaining partition are set just above, and the limit
    // applies to the size a partition ends up with, not the one asked for.
    for (const auto& p : layout.partitions)
        if (p.fileSystem == AmigaFileSystem::pfs3 && p.resolvedBytes > pfs3MaximumBytes)
            addError(
                layout, "PFS3 partition too large",
                p.name + " is " + gibWithOneDecimal(p.resolvedBytes) +
                    " GiB, but PFS3 supports at most 101.6 GiB per partition. Cap the partition at 101 GiB "
                    "or use FFS for large data partitions.");
    return layout;
}

} // namespace PartitionLayoutResolver

} // namespace BuildKit
