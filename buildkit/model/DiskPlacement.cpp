/*
 * Computes where the parts of a card begin and end, and how many cylinders each partition of a
 * slice gets. The slice size from card is the kind of input place expects; place first totals the
 * fixed requests and then hands out what is left. Sizes that do not fit end in an empty result or
 * a problem code.
 */
#include "buildkit/model/DiskPlacement.hpp"

#include <algorithm>
#include <limits>

#include "buildkit/model/CheckedMath.hpp"

namespace BuildKit::DiskPlacement {

namespace {
constexpr int64_t mib = 1'048'576;
} // namespace

int64_t amigaAreaEndBytes(int64_t totalBytes, int64_t exchangeMiB) {
    if (exchangeMiB < 1)
        return totalBytes;
    return saturatingSub(totalBytes, saturatingMul(exchangeMiB, mib)) / mib * mib;
}

std::optional<Card> card(int64_t totalBytes, int64_t fatMiB, int64_t exchangeMiB) {
    // The upper bound keeps the 32-bit casts below exact: the largest FAT size puts the slice at
    // sector 4,294,965,249, just under the limit.
    if (fatMiB < 1 || fatMiB > largestFatMiB)
        return std::nullopt;
    if (exchangeMiB >= 1) {
        const auto exchangeBytes = checkedMul(exchangeMiB, mib);
        if (!exchangeBytes || *exchangeBytes > totalBytes)
            return std::nullopt;
    }
    Card c;
    c.fatMiB = fatMiB;
    c.fatLBA = uint32_t(fatStartSector);
    // For 100 MiB this is 202,753 sectors, from 2048 up to and including 204,800; the slice starts
    // at 204,801.
    c.fatSectors = uint32_t(fatMiB * 2048 - (fatStartSector - 1));
    c.rdbLBA = uint32_t(fatMiB * 2048 + 1);
    c.amigaEndBytes = amigaAreaEndBytes(totalBytes, exchangeMiB);
    // Negative when the FAT partition reaches past the Amiga area; place reports such a slice as
    // having no room.
    c.sliceBytes = saturatingSub(c.amigaEndBytes, int64_t(c.rdbLBA) * 512);
    return c;
}

int64_t Placement::bytes(size_t index) const {
    return index < cylinders.size() ? saturatingMul(cylinders[index], cylinderBytes) : 0;
}

Placement place(int64_t sliceBytes, const std::vector<std::optional<int64_t>>& askedBytes) {
    Placement p;
    p.areaCylinders = std::max<int64_t>(sliceBytes / cylinderBytes - rdbCylinders, 0);
    std::optional<size_t> remaining;
    for (size_t i = 0; i < askedBytes.size(); ++i) {
        const auto& asked = askedBytes[i];
        if (!asked) {
            if (remaining && p.problem == Placement::Problem::none)
                p.problem = Placement::Problem::multipleRemaining;
            if (!remaining)
                remaining = i;
            p.cylinders.push_back(0);
            continue;
        }
        // Rounds down to whole cylinders: 512 MiB gives 1040. A negative request counts as zero.
        const int64_t cylinders = std::max<int64_t>(*asked, 0) / cylinderBytes;
        p.cylinders.push_back(cylinders);
        p.fixedCylinders = saturatingAdd(p.fixedCylinders, cylinders);
    }
    // Overrides a multiple-remaining problem found in the loop.
    if (p.areaCylinders <= 0)
        p.problem = Placement::Problem::noRoom;
    if (p.problem != Placement::Problem::none)
        return p;
    // Capped so that oversized fixed requests leave zero, not a negative count.
    const int64_t left = p.areaCylinders - std::min(p.fixedCylinders, p.areaCylinders);
    if (remaining) {
        if (p.fixedCylinders > p.areaCylinders ||
            saturatingMul(left, cylinderBytes) < minimumRemainingBytes) {
            p.problem = Placement::Problem::remainingTooSmall;
            return p;
        }
        p.cylinders[*remaining] = left;
    } else if (p.fixedCylinders > p.areaCylinders) {
        p.problem = Placement::Problem::fixedTooLarge;
        return p;
    } else if (!p.cylinders.empty()) {
        // The disk builder runs the last partition to the end of the slice.
        p.cylinders.back() += left;
    }
    return p;
}

} // namespace BuildKit::DiskPlacement
