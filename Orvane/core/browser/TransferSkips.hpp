#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Orvane/core/browser/TransferEngine.hpp"

namespace Orvane::TransferEngine {

// A file of a host folder that another program changed, or put there, after the user was asked
// about replacing what the transfer's targets held: the answer was about what the question
// showed, so nothing is written over it. Told as one item's refusal (itemRefusal).
class TargetChangedMeanwhile : public std::runtime_error {
public:
    TargetChangedMeanwhile(const std::string& name, bool wasThere);
    const std::string& reason() const { return reason_; }
    const std::string& name() const { return name_; }

private:
    std::string reason_;
    std::string name_;
};

// Why an item's own failure leaves only that item out (a name the volume refuses, a file too
// large for it, a host file changing while it was read); none for a failure that ends the
// transfer (the volume full or failing, the image changed from outside, a stop).
std::optional<std::string> itemRefusal(const std::exception_ptr& error);

// The items of one transfer that were left out: one refused, and everything below a drawer that
// was. Each is taken off the progress's totals, so the totals end as what arrived.
template <typename Item> class ItemSkips {
public:
    ItemSkips(const std::vector<Item>& items, const SkipSink& sink, TransferProgress& snapshot)
        : items_(items), sink_(sink), snapshot_(snapshot), leftOut_(items.size(), false) {}

    bool isLeftOut(size_t i) const { return leftOut_[i]; }

    // Runs `write` for item `i`: true once it was written, false when it was refused alone and
    // told to the sink. Without a sink every failure is passed on.
    bool attempt(size_t i, const std::function<void()>& write) {
        try {
            write();
            return true;
        } catch (...) {
            const auto why = sink_ ? itemRefusal(std::current_exception()) : std::nullopt;
            if (!why)
                throw;
            skip(i, *why);
            return false;
        }
    }

    // Leaves item `i` out unwritten, with everything below it, and tells the sink `why`.
    void skip(size_t i, const std::string& why) {
        leaveOut(i);
        if (sink_)
            sink_({items_[i].relativePath, items_[i].isDirectory, why});
    }

private:
    void leaveOut(size_t i) {
        const std::string below = items_[i].relativePath + "/";
        for (size_t j = i; j < items_.size(); ++j) {
            if (j > i && items_[j].relativePath.compare(0, below.size(), below) != 0)
                break;
            leftOut_[j] = true;
            if (!items_[j].isDirectory) {
                snapshot_.filesTotal -= 1;
                snapshot_.bytesTotal -= items_[j].size;
            }
        }
    }

    const std::vector<Item>& items_;
    const SkipSink& sink_;
    TransferProgress& snapshot_;
    std::vector<bool> leftOut_;
};

} // namespace Orvane::TransferEngine
