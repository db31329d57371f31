/*
 * Turns pairs of "--partition" arguments and the size of a disk slice into a checked list of
 * partitions with final byte sizes, and works out where an exchange area sits at the end of a
 * card. planLayout parses the arguments, checks the list as a whole, hands the requested sizes to
 * DiskPlacement and copies the results back by index. The large-partition rule comes last because
 * it may read those resolved sizes. A rejected layout throws through layoutFailure, so a caller
 * never receives a partly checked list.
 */
#include <charconv>
#include <limits>

#include "buildkit/model/DiskPlacement.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/LargePartitionRule.hpp"
#include "buildkit/nativecore/NativeBuildCore.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "buildkit/nativecore/TextSplit.hpp"

namespace BuildKit::NativeBuildCore {

using namespace DiskKit;

namespace {

[[noreturn]] void layoutFailure(const std::string& message) {
    throw NativeBuildEngineError::layoutError(message);
}

// An optional "+" or "-" and digits only, within 64 bits.
std::optional<int64_t> signedDecimal(const std::string& text) {
    size_t at = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        at = 1;
    }
    // Rejects both empty text and a lone sign, which leave no digits to read.
    if (at == text.size())
        return std::nullopt;
    for (size_t i = at; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
    // Read the magnitude as unsigned so that the most negative value still fits.
    uint64_t magnitude = 0;
    // from_chars takes no leading "+", and no "-" for an unsigned type, so the sign was stepped
    // over by hand. The digits are already checked, so an error here means that the number exceeds
    // 64 bits.
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    constexpr uint64_t maxPositive = uint64_t(std::numeric_limits<int64_t>::max());
    if (negative) {
        // For "-9223372036854775808" the magnitude is maxPositive + 1, which int64_t cannot hold
        // before negation. That one value is therefore returned directly instead of being negated.
        if (magnitude > maxPositive + 1)
            return std::nullopt;
        return magnitude == maxPositive + 1 ? std::numeric_limits<int64_t>::min() : -int64_t(magnitude);
    }
    if (magnitude > maxPositive)
        return std::nullopt;
    return int64_t(magnitude);
}

std::string lowered(std::string text) {
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

bool isKnownFileSystem(const std::string& name) {
    return name == "Ffs" || name == "FfsIntl" || name == "FfsDC" || name == "FfsLong" || name == "Pfs3";
}

// Latin-1 letters compared without case, as AmigaDOS compares device names.
bool sameIgnoringCase(const std::string& a, const std::string& b) {
    return lowered(a) == lowered(b);
}

} // namespace

// FfsDC is the one type whose label depends on the boot flag. applyLargePartitionRule switches
// only non-bootable partitions to FfsDC, so a partition it has changed is labelled DOS7. Ffs and
// FfsIntl fall through to DOS3.
std::string Partition::dosTypeLabel() const {
    if (fsType == "Pfs3")
        return "PDS3";
    if (fsType == "FfsDC")
        return bootable ? "DOS3" : "DOS7";
    if (fsType == "FfsLong")
        return "DOS7";
    return "DOS3";
}

int64_t fileSystemBlockBytes(const std::string& fsType) {
    return fsType == "Pfs3" ? 512 : 2048;
}

int64_t Partition::blockBytes() const {
    return fileSystemBlockBytes(fsType);
}

// Derived from the label rather than from fsType, so the number and the text cannot disagree.
uint32_t Partition::dosType() const {
    const std::string tag = dosTypeLabel();
    return tag == "PDS3" ? pfs3DosType : tag == "DOS7" ? dosType7 : dosType3;
}

// Within a spec, fields 0 to 3 are name, label, size and file system, 5 is the boot flag, 6 the
// priority, and an optional 7 must read "nomount". Checks that span several partitions are left to
// planLayout.
std::vector<Partition> parsePartitionArguments(const std::vector<std::string>& arguments) {
    std::vector<Partition> partitions;
    for (size_t i = 0; i < arguments.size(); i += 2) {
        // Arguments are read in pairs, so a trailing "--partition" with no spec after it is
        // refused here before index i + 1 is used.
        if (arguments[i] != "--partition" || i + 1 >= arguments.size())
            layoutFailure(localized("unexpected partition argument '%@'", {arguments[i]}));
        const std::string& spec = arguments[i + 1];
        const auto fields = splitText(spec, ':');
        if (!(fields.size() == 7 || (fields.size() == 8 && fields[7] == "nomount")))
            layoutFailure(localized("malformed partition spec '%@'", {spec}));
        Partition partition;
        partition.name = fields[0];
        partition.label = fields[1];
        // "remaining", in any letter case, leaves sizeMiB unset. Later steps recognise the
        // partition that takes the leftover space by that alone.
        if (lowered(fields[2]) != "remaining") {
            const auto size = signedDecimal(fields[2]);
            if (!size || *size < 1)
                layoutFailure(localized("invalid partition size '%@'", {fields[2]}));
            partition.sizeMiB = *size;
        }
        if (!isKnownFileSystem(fields[3]))
            layoutFailure(localized("invalid filesystem '%@'", {fields[3]}));
        partition.fsType = fields[3];
        // The Rigid Disk Block stores the priority in 32 bits.
        const auto priority = signedDecimal(fields[6]);
        if (!priority || *priority < std::numeric_limits<int32_t>::min() ||
            *priority > std::numeric_limits<int32_t>::max())
            layoutFailure(localized("invalid boot priority '%@'", {fields[6]}));
        partition.bootPriority = *priority;
        // Only the exact text "1" makes a partition bootable; other text means not bootable and
        // raises no error.
        partition.bootable = fields[5] == "1";
        partition.noMount = fields.size() == 8;
        partitions.push_back(std::move(partition));
    }
    return partitions;
}

std::vector<Partition> planLayout(const std::vector<std::string>& partitionArgs, int64_t sliceBytes) {
    auto partitions = parsePartitionArguments(partitionArgs);
    if (partitions.empty())
        layoutFailure(localized("no partitions defined"));
    if (!partitions.front().bootable)
        layoutFailure(localized("first partition must be bootable"));
    // Two partitions whose names differ only in case cannot both mount, and the second would
    // never be formatted: the disk is built by name.
    for (size_t i = 0; i < partitions.size(); ++i)
        for (size_t j = i + 1; j < partitions.size(); ++j)
            if (sameIgnoringCase(partitions[i].name, partitions[j].name))
                layoutFailure(localized("partition names %@ and %@ are the same ignoring case",
                                        {partitions[i].name, partitions[j].name}));

    // The division rounds down, so a partial cylinder at the end of the slice is not counted.
    const int64_t sliceCylinders = sliceBytes / cylinderBytes;
    if (sliceCylinders > int64_t(std::numeric_limits<uint32_t>::max()))
        layoutFailure(localized("disk of %lld bytes has more cylinders than a Rigid Disk Block can hold",
                                {static_cast<long long>(sliceBytes)}));
    // Holds one entry per partition in the same order, empty for "remaining". The loop after
    // placement relies on this when it matches placement.bytes(i) to partitions[i].
    std::vector<std::optional<int64_t>> asked;
    for (const auto& partition : partitions) {
        if (!partition.sizeMiB) {
            asked.push_back(std::nullopt);
            continue;
        }
        int64_t bytes = 0;
        // A size of 8796093022208 MiB would be exactly 2^63 bytes, one more than int64_t holds.
        // Such a request gets the same message as a fixed size that does not fit.
        if (__builtin_mul_overflow(*partition.sizeMiB, int64_t{1048576}, &bytes))
            layoutFailure(localized("fixed partitions exceed usable RDB space"));
        asked.push_back(bytes);
    }
    // The cylinders the disk is created with: the one placement every figure of the layout is
    // read from as well.
    const auto placement = DiskPlacement::place(sliceBytes, asked);
    using Problem = DiskPlacement::Placement::Problem;
    // layoutFailure does not return, so no failing case runs on into the next one.
    switch (placement.problem) {
    case Problem::none:
        break;
    case Problem::noRoom:
        layoutFailure(localized("computed usable RDB space invalid"));
    case Problem::multipleRemaining:
        layoutFailure(localized("multiple 'remaining' partitions"));
    case Problem::fixedTooLarge:
        layoutFailure(localized("fixed partitions exceed usable RDB space"));
    case Problem::remainingTooSmall:
        layoutFailure(localized("remaining space below 256 MiB"));
    }
    for (size_t i = 0; i < partitions.size(); ++i) {
        partitions[i].resolvedBytes = placement.bytes(i);
        applyLargePartitionRule(partitions[i]);
    }
    return partitions;
}

// Example: a request for 2048 MiB counts as 2147483648 bytes even if placement gave it slightly
// less. Requests above 8796093022207 MiB count as INT64_MAX, since multiplying them would
// overflow.
void applyLargePartitionRule(Partition& partition) {
    // A partition with a size counts by the size asked for (whole cylinders leave 2048 MiB a little
    // below 2 GiB), the remaining-space one by what it is given.
    const int64_t bytes = !partition.sizeMiB                          ? partition.resolvedBytes
                          : *partition.sizeMiB <= INT64_MAX / 1048576 ? *partition.sizeMiB * 1048576
                                                                      : INT64_MAX;
    if ((partition.fsType == "Ffs" || partition.fsType == "FfsIntl") && !partition.bootable &&
        bytes >= largePartitionBytes) {
        // The requested type must be saved before fsType is overwritten. Calling the rule again
        // changes nothing, because FfsDC no longer matches the condition.
        partition.requestedFsType = partition.fsType;
        partition.fsType = "FfsDC";
    }
}

// A request below 1 MiB, or an area that ends up under the minimum, yields no area; one larger
// than the card or beyond MBR range throws.
std::optional<ExchangeArea> exchangeArea(int64_t totalBytes, int64_t exchangeMiB) {
    if (exchangeMiB < 1)
        return std::nullopt;
    int64_t exchangeBytes = 0;
    if (__builtin_mul_overflow(exchangeMiB, int64_t{1048576}, &exchangeBytes) || exchangeBytes > totalBytes)
        layoutFailure(localized("exchange partition of %lld MiB does not fit the card",
                                {static_cast<long long>(exchangeMiB)}));
    // Rounding the start down to a whole MiB lets the area grow by just under 1 MiB. With 10000000
    // bytes and 4 MiB asked, 5805696 rounds down to 5242880, and the area runs to the end with
    // 4757120 bytes.
    const int64_t start = (totalBytes - exchangeBytes) / 1048576 * 1048576;
    const int64_t size = totalBytes - start;
    if (size < minimumExchangeBytes)
        return std::nullopt;
    // An MBR entry stores start and length as 32-bit counts of 512-byte sectors, so both are
    // checked.
    constexpr int64_t maxSectors = std::numeric_limits<uint32_t>::max();
    if (start / 512 > maxSectors || size / 512 > maxSectors)
        layoutFailure(localized("exchange partition lies beyond what an MBR can address"));
    return ExchangeArea{start, size};
}

} // namespace BuildKit::NativeBuildCore
