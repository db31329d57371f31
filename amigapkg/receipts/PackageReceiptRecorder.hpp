#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "amigapkg/receipts/PackageReceipt.hpp"

namespace AmigaPkg {

// Collects, per package id, what the install steps of one build placed, so the receipts step can
// write one receipt per package at the end. Not locked: one build records from one task.
class PackageReceiptRecorder {
public:
    PackageReceiptRecorder() = default;

    // The receipt after the call, made on first use with version "-". A given version replaces only
    // "-": the first real version recorded wins.
    PackageReceipt begin(const std::string& id, const std::optional<std::string>& version = std::nullopt);

    void recordFile(const std::string& id, std::string path,
                    std::optional<std::string> sha256 = std::nullopt);
    // The same for a file a step may write more than once (edited after it was placed): the record
    // of the last write replaces an earlier one of the same path.
    void replaceFile(const std::string& id, std::string path,
                     std::optional<std::string> sha256 = std::nullopt);
    // An empty list does nothing, not even make the receipt.
    void recordFiles(const std::string& id, const std::vector<PackageFileRecord>& records);
    void recordScriptEdit(const std::string& id, std::string target, std::string overlayName,
                          std::string scriptVersion);
    void recordAssign(const std::string& id, std::string line);

    // In the order each id was first recorded.
    std::vector<PackageReceipt> receipts() const;
    std::optional<PackageReceipt> receipt(const std::string& id) const;

private:
    PackageReceipt& entry(const std::string& id);

    std::vector<std::string> order_;
    std::unordered_map<std::string, PackageReceipt> byID_;
};

} // namespace AmigaPkg
