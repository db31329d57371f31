#pragma once

#include <optional>

#include "Orvane/core/cardwrite/CardMedium.hpp"
#include "Orvane/core/cardwrite/CardReadBack.hpp"
#include "diskkit/device/BlockDevice.hpp"

namespace Orvane {

// A card open as a block device (or an image file standing in for one).
class BlockDeviceCard : public CardMedium {
public:
    explicit BlockDeviceCard(DiskKit::BlockDevice& device) : device_(device) {}

    int64_t claimedSize() override { return device_.size(); }
    int64_t directUnit() override;
    void write(std::span<const uint8_t> data, int64_t offset) override { device_.write(data, offset); }
    void sync() override { device_.sync(); }
    bool beginDirect() override;
    void endDirect() override { readBack_.reset(); }
    // A block device's buffers are dropped (BLKFLSBUF) as well as the descriptor's cached pages.
    void dropCachedCopy(const LogCallback& log) override;
    std::span<const uint8_t> read(size_t slot, int64_t offset, int64_t length) override;

private:
    DiskKit::BlockDevice& device_;
    std::optional<CardReadBack> readBack_;
};

} // namespace Orvane
