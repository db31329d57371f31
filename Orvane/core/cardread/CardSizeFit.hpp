#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Orvane/core/desktop/Disk.hpp"

namespace Orvane {

class MainViewModel;

// Fitting the build's image to the card it is written to.
namespace CardSizeFit {

// The image size in whole GB (10^9 bytes) that fills a card of `cardBytes` once the shrink
// margin of `sizeReductionMB` is taken off again: 4 below 4 GB, 1000 from 1 TB, else the total
// rounded down. A margin whose bytes do not fit 64 bits gives none.
std::optional<int64_t> cardSizeGB(int64_t cardBytes, int64_t sizeReductionMB);

// Whether an image of `totalImageGB` less `sizeReductionMB` (rounded down to whole 512-byte
// sectors) is larger than the card; an image size past 64 bits is.
bool imageTooLarge(int64_t cardBytes, int64_t totalImageGB, int64_t sizeReductionMB);

// The selected card of the view model's list, if any.
std::optional<Disk> selectedCard(const MainViewModel& vm);

// "Match card size": sets the image size to the selected card's when the destination is the card
// and nothing runs. Answers whether the size changed; the caller then switches the size preset to
// custom (between the two normalisations, as the section does).
bool matchCardSize(MainViewModel& vm, const std::string& buildDestination);

// The warning the section shows: the image would not fit the selected card.
bool imageTooLargeForCard(const MainViewModel& vm);

} // namespace CardSizeFit

} // namespace Orvane
