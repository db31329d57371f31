#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Orvane/core/browser/TransferEngine.hpp"
#include "Orvane/core/browser/TransferSkips.hpp"

namespace Orvane::TransferEngine {

// What `to`'s drawer holds already at each of `targets` (paths below it, each drawer before what
// it holds): none where nothing of that name is there. Only drawers that are there are looked
// into. Names compare as the destination compares them (folded on a volume, exact on a host
// folder). On `to`'s session's queue.
std::vector<std::optional<BrowserEntry>> presentAt(SourceSession& session, const TransferEndpoint& to,
                                                   const std::vector<std::string>& targets);

// Why an item the user chose to skip was left out.
std::string keptAtUsersChoice();

// Asks about each item of `items` that `present` holds already, in order; Skip leaves it out in
// `skips`, Stop throws TransferCancelled. Nothing is asked without an asker.
template <typename Item>
void askAboutReplacing(const std::vector<Item>& items,
                       const std::vector<std::optional<BrowserEntry>>& present, const ReplaceAsker& ask,
                       ItemSkips<Item>& skips) {
    if (!ask)
        return;
    bool replaceAll = false;
    for (size_t i = 0; i < items.size() && !replaceAll; ++i) {
        const auto& there = present[i];
        if (!there || skips.isLeftOut(i) || there->isDirectory != items[i].isDirectory)
            continue;
        const ReplaceQuestion question{there->name,       items[i].isDirectory, items[i].size,
                                       items[i].modified, there->size,          there->modified};
        switch (ask(question)) {
        case ReplaceAnswer::replace:
            break;
        case ReplaceAnswer::replaceAll:
            replaceAll = true;
            break;
        case ReplaceAnswer::skip:
            skips.skip(i, keptAtUsersChoice());
            break;
        case ReplaceAnswer::stop:
            throw TransferCancelled();
        }
    }
}

} // namespace Orvane::TransferEngine
