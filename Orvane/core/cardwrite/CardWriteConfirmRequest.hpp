#pragma once

#include <string>

#include "buildkit/model/Uuid.hpp"

namespace Orvane {

// The question the confirmation sheet asks before a card is erased, answered once.
struct CardWriteConfirmRequest {
    BuildKit::Uuid id;     // new for every request: one sheet per request
    std::string title;     // "Erase and write to “NAME”?"
    std::string cardName;  // the disk's name
    std::string cardSize;  // "31.91 GB"
    std::string devNode;   // "/dev/sdb"
    std::string imageName; // the image file's name

    bool operator==(const CardWriteConfirmRequest&) const = default;
};

} // namespace Orvane
