/*
 * Gathers what each package placed into one receipt per id while a build runs. Recording calls go
 * through entry(), which makes the receipt on first use; the receipts are then handed out as
 * copies, in first-use order.
 */
#include "amigapkg/receipts/PackageReceiptRecorder.hpp"

namespace AmigaPkg {

// byID_ holds the receipts and order_ holds each id once. Both grow only here, so the lookup in
// receipts() finds every id. The reference stays valid when later ids are added, since
// unordered_map does not move its elements.
PackageReceipt& PackageReceiptRecorder::entry(const std::string& id) {
    auto [it, inserted] = byID_.try_emplace(id, id, "-", 0, 0);
    if (inserted)
        order_.push_back(id);
    return it->second;
}

PackageReceipt PackageReceiptRecorder::begin(const std::string& id,
                                             const std::optional<std::string>& version) {
    PackageReceipt& r = entry(id);
    if (version && r.version == "-")
        r.version = *version;
    // Returned by value, so later recordings do not show in what the caller holds.
    return r;
}

void PackageReceiptRecorder::recordFile(const std::string& id, std::string path,
                                        std::optional<std::string> sha256) {
    entry(id).files.push_back({std::move(path), std::move(sha256)});
}

void PackageReceiptRecorder::replaceFile(const std::string& id, std::string path,
                                         std::optional<std::string> sha256) {
    auto& files = entry(id).files;
    // Must run before the push below, which moves path away while this lambda still reads it. The
    // new record goes to the end of the list.
    std::erase_if(files, [&](const PackageFileRecord& record) { return record.path == path; });
    files.push_back({std::move(path), std::move(sha256)});
}

void PackageReceiptRecorder::recordFiles(const std::string& id,
                                         const std::vector<PackageFileRecord>& records) {
    if (records.empty())
        return;
    auto& files = entry(id).files;
    files.insert(files.end(), records.begin(), records.end());
}

void PackageReceiptRecorder::recordScriptEdit(const std::string& id, std::string target,
                                              std::string overlayName, std::string scriptVersion) {
    entry(id).scriptEdits.push_back({std::move(target), std::move(overlayName), std::move(scriptVersion)});
}

void PackageReceiptRecorder::recordAssign(const std::string& id, std::string line) {
    entry(id).assigns.push_back(std::move(line));
}

std::vector<PackageReceipt> PackageReceiptRecorder::receipts() const {
    std::vector<PackageReceipt> out;
    out.reserve(order_.size());
    for (const auto& id : order_)
        out.push_back(byID_.at(id));
    return out;
}

std::optional<PackageReceipt> PackageReceiptRecorder::receipt(const std::string& id) const {
    const auto it = byID_.find(id);
    if (it == byID_.end())
        return std::nullopt;
    return it->second;
}

} // namespace AmigaPkg
