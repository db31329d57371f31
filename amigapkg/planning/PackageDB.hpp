#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "amigapkg/receipts/PackageReceipt.hpp"

namespace AmigaPkg {

// What is installed on one volume: its receipts, and for every recorded path (letter case ignored)
// the ids whose receipts record it, once per record, in receipt order. Built once, then read.
class PackageDB {
public:
    explicit PackageDB(std::vector<PackageReceipt> receipts);

    const std::vector<PackageReceipt>& receipts() const { return receipts_; }

    // The first receipt whose id equals `id` exactly (letter case counts), or nullptr.
    const PackageReceipt* receipt(std::string_view id) const;

    // The owners of a path, looked up ignoring letter case; empty when nobody records it.
    const std::vector<std::string>& owners(std::string_view path) const;

private:
    std::vector<PackageReceipt> receipts_;
    std::unordered_map<std::string, size_t> firstByID_;
    std::unordered_map<std::string, std::vector<std::string>> owners_;
};

} // namespace AmigaPkg
