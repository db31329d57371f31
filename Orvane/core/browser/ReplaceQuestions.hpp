#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Orvane/core/browser/OpenedFileStamp.hpp"
#include "Orvane/core/browser/PlainName.hpp"
#include "Orvane/core/browser/TransferEngine.hpp"
#include "Orvane/core/browser/TransferSkips.hpp"

namespace Orvane::TransferEngine {

// What `to`'s drawer holds already at each of `targets` (paths below it, each drawer before what
// it holds): none where nothing of that name is there. Only drawers that are there are looked
// into. Names compare as the destination compares them (folded on a volume, exact on a host
// folder). On `to`'s session's queue.
std::vector<std::optional<BrowserEntry>> presentAt(SourceSession& session, const TransferEndpoint& to,
                                                   const std::vector<std::string>& targets);

// What each file target below a host folder held when the user was asked (none where nothing
// was), so that a write refuses what another program changed or put there after the question
// instead of replacing it unasked. Keeps nothing, and refuses nothing, for a volume destination
// (its session refuses any change from outside to its image) or a transfer that asks nothing.
class HostTargetsAsAsked {
public:
    HostTargetsAsAsked() = default;
    template <typename Item>
    HostTargetsAsAsked(const TransferEndpoint& to, const std::vector<Item>& items,
                       const std::vector<std::string>& targets) {
        if (!to.hostRoot)
            return;
        for (size_t i = 0; i < items.size(); ++i) {
            std::filesystem::path file;
            if (!items[i].isDirectory)
                try {
                    file =
                        hostPathBelow(*to.hostRoot, DiskKit::joinAmigaPath(to.directory, targets[i]), false);
                } catch (...) {
                    // Its own write says why it cannot be made.
                }
            take(file);
        }
    }
    // Throws TargetChangedMeanwhile when the file target `i` holds another file than it did, or
    // one where it held none; a drawer's target is not looked at (it merges).
    void requireAsAsked(size_t i) const;

private:
    void take(const std::filesystem::path& file);
    std::vector<std::filesystem::path> files_;
    std::vector<std::optional<OpenedFileStamp>> stamps_;
};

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
