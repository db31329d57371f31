#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Orvane/core/browser/TransferEngine.hpp"

namespace Orvane {

// How a transfer ended, as far as its report goes.
struct TransferEnding {
    TransferProgress progress;                         // the last snapshot
    std::vector<DiskKit::AmigaRename> renamed;         // items stored under other names
    std::vector<TransferEngine::TransferSkip> skipped; // items left out
    bool stopped = false;                              // the user stopped it
};

// The one report a transfer ends with: how many files arrived when it was stopped or left items
// out, each item left out and why, the items stored under other names. None when everything
// arrived as it was.
std::optional<std::string> transferReport(const TransferEnding& ending);

} // namespace Orvane
