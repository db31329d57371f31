#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Orvane/core/cardread/CardImportSource.hpp"
#include "buildkit/inspect/PartitionImageImport.hpp"
#include "diskkit/device/Uuid.hpp"

namespace Orvane {

// A request to show the card picker: every request opens a fresh picker. `replacing` names the
// layout partition whose content the chosen partition replaces; none adds partitions.
struct CardImportPickerRequest {
    DiskKit::Uuid id = DiskKit::Uuid::random();
    std::optional<BuildKit::Uuid> replacing;
    bool operator==(const CardImportPickerRequest&) const = default;
};

// The partitions found on an image, card or network disk, waiting for the user to choose; the
// partition import sheet shows one per request.
struct PartitionImportRequest {
    using Candidate = BuildKit::PartitionImageImport::Candidate;

    DiskKit::Uuid id = DiskKit::Uuid::random();
    std::filesystem::path imageURL; // the image file, "/dev/NAME" of a card, "/DEVICE" of a network disk
    std::vector<BuildKit::PartitionImageImport::Candidate> candidates;
    std::optional<std::string> error; // the scan's failure, shown instead of the list
    std::optional<BuildKit::Uuid> replacing;
    std::optional<CardImportSource> card; // none for an image file

    // The card's label, else the image's file name.
    std::string sourceName() const { return card ? card->label() : imageURL.filename().string(); }
};

} // namespace Orvane
