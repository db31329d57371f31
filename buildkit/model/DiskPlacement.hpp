#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace BuildKit {

// Where a build puts the parts of an image: the FAT32 boot partition and the Amiga slice of a
// PiStorm card, and the cylinders each partition of a Rigid Disk Block slice gets. The disk
// creation writes exactly this, and the windows read their figures from it, so what they say an
// image gives a partition is what the partition gets. Pure; callable from any thread.
namespace DiskPlacement {

// 16 heads x 63 sectors x 512 bytes: the unit the Rigid Disk Block lays partitions out in.
inline constexpr int64_t cylinderBytes = 516'096;
// The first cylinders of a slice hold the Rigid Disk Block itself.
inline constexpr int64_t rdbCylinders = 2;
inline constexpr int64_t minimumRemainingBytes = 268'435'456;
inline constexpr int64_t fatStartSector = 2048;
// F x 2048 sectors must fit 32 bits.
inline constexpr int64_t largestFatMiB = 2'097'151;

// A PiStorm card: the FAT32 boot partition from sector 2048 to the end of its last MiB, the Amiga
// slice from the next sector up to the exchange area (or the card's end).
struct Card {
    int64_t fatMiB = 0;
    uint32_t fatLBA = 0;
    uint32_t fatSectors = 0;
    uint32_t rdbLBA = 0;
    int64_t amigaEndBytes = 0;
    int64_t sliceBytes = 0;
    bool operator==(const Card&) const = default;
};

// Where the exchange area begins on a card of `totalBytes`: its size taken off the end, the start
// rounded down to a whole MiB; the card's end without one (`exchangeMiB` below 1).
int64_t amigaAreaEndBytes(int64_t totalBytes, int64_t exchangeMiB);
// The card for a FAT size of 1 ... largestFatMiB MiB; nothing for another FAT size or an exchange
// area the byte count cannot hold.
std::optional<Card> card(int64_t totalBytes, int64_t fatMiB, int64_t exchangeMiB);

// What a slice's partitions are given, in slice order.
struct Placement {
    enum class Problem {
        none,
        noRoom,            // the slice holds no cylinder after the Rigid Disk Block
        multipleRemaining, // two partitions ask for the remaining space
        fixedTooLarge,     // the fixed partitions need more cylinders than the slice has
        remainingTooSmall, // the remaining-space partition would get less than 256 MiB
    };
    Problem problem = Problem::none;
    // The cylinders of the slice after the Rigid Disk Block: what all partitions share.
    int64_t areaCylinders = 0;
    // The cylinders each partition gets. A partition asked for a size gets the whole cylinders
    // that size holds, the remaining-space one what the others leave, and the last one runs to
    // the end of the slice. When the layout does not fit, the fixed partitions keep what they
    // asked for and the remaining-space one gets none.
    std::vector<int64_t> cylinders;
    // The cylinders the partitions with a size need together.
    int64_t fixedCylinders = 0;

    bool fits() const { return problem == Problem::none; }
    int64_t bytes(size_t index) const;
};

// `askedBytes`: the size each partition asks for; none for the one that takes the remaining space.
Placement place(int64_t sliceBytes, const std::vector<std::optional<int64_t>>& askedBytes);

} // namespace DiskPlacement

} // namespace BuildKit
