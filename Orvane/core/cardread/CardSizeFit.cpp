/*
 * Fits the configured image size to the selected card, and tells when the configured image would
 * not fit on it. Sizes are decimal gigabytes; the reduction in megabytes is added to the card's
 * size in the one case and taken from the image's in the other.
 */
#include "Orvane/core/cardread/CardSizeFit.hpp"

#include <algorithm>

#include "Orvane/core/viewmodel/MainViewModel.hpp"

namespace Orvane::CardSizeFit {

// Rounds down to whole gigabytes: a card of 31,914,983,424 bytes with a 500 MB reduction totals
// 32,414,983,424 and gives 32. The result is held between 4 and 1000; an overflow gives none.
std::optional<int64_t> cardSizeGB(int64_t cardBytes, int64_t sizeReductionMB) {
    int64_t margin = 0;
    int64_t total = 0;
    if (__builtin_mul_overflow(sizeReductionMB, int64_t(1'000'000), &margin) ||
        __builtin_add_overflow(margin, cardBytes, &total))
        return std::nullopt;
    if (total < 4'000'000'000)
        return 4;
    if (total >= 1'000'000'000'000)
        return 1000;
    return total / 1'000'000'000;
}

bool imageTooLarge(int64_t cardBytes, int64_t totalImageGB, int64_t sizeReductionMB) {
    int64_t image = 0;
    int64_t margin = 0;
    // A size that overflows counts as too large.
    if (__builtin_mul_overflow(totalImageGB, int64_t(1'000'000'000), &image) ||
        __builtin_mul_overflow(sizeReductionMB, int64_t(1'000'000), &margin) ||
        __builtin_sub_overflow(image, margin, &image))
        return true;
    // Only whole 512-byte blocks count: 32 GB less 500 MB is 31,500,000,000, which becomes
    // 31,499,999,744.
    image = image / 512 * 512;
    return cardBytes < image;
}

std::optional<Disk> selectedCard(const MainViewModel& vm) {
    const auto& id = vm.selectedDiskID();
    if (!id)
        return std::nullopt;
    const auto& disks = vm.disks();
    const auto found = std::find_if(disks.begin(), disks.end(), [&](const Disk& d) { return d.id == *id; });
    if (found == disks.end())
        return std::nullopt;
    return *found;
}

// Returns true only when it changed the size; while a build runs the configuration is left alone.
bool matchCardSize(MainViewModel& vm, const std::string& buildDestination) {
    if (buildDestination != "card" || vm.isBuilding() || vm.isRunning())
        return false;
    const auto card = selectedCard(vm);
    if (!card)
        return false;
    const auto size = cardSizeGB(card->sizeBytes, vm.sectionPartitions().sizeReductionMB);
    if (!size || *size == vm.sectionPartitions().totalImageGB)
        return false;
    vm.editConfiguration([&](MainViewModel::Configuration& c) { c.partitions.totalImageGB = *size; });
    vm.normalizePartitionInputs();
    return true;
}

bool imageTooLargeForCard(const MainViewModel& vm) {
    const auto card = selectedCard(vm);
    if (!card)
        return false;
    return imageTooLarge(card->sizeBytes, vm.sectionPartitions().totalImageGB,
                         vm.sectionPartitions().sizeReductionMB);
}

} // namespace Orvane::CardSizeFit
