/*
 * Builds two lookup tables over the receipts at construction, by id and by case-folded path, so
 * later queries need no scan, and hands out receipt pointers that must not outlive the object.
 */
#include "amigapkg/planning/PackageDB.hpp"

#include "amigapkg/text/UnicodeText.hpp"

namespace AmigaPkg {

PackageDB::PackageDB(std::vector<PackageReceipt> receipts) : receipts_(std::move(receipts)) {
    for (size_t i = 0; i < receipts_.size(); ++i) {
        const auto& r = receipts_[i];
        // try_emplace keeps the earlier position when an id repeats.
        firstByID_.try_emplace(r.id, i);
        for (const auto& file : r.files)
            owners_[caseFoldedKey(file.path)].push_back(r.id);
    }
}

const PackageReceipt* PackageDB::receipt(std::string_view id) const {
    const auto it = firstByID_.find(std::string(id));
    return it == firstByID_.end() ? nullptr : &receipts_[it->second];
}

const std::vector<std::string>& PackageDB::owners(std::string_view path) const {
    static const std::vector<std::string> none;
    const auto it = owners_.find(caseFoldedKey(path));
    return it == owners_.end() ? none : it->second;
}

} // namespace AmigaPkg
