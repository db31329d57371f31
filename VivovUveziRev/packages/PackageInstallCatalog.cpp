/*
 * Keeps the process-wide package catalog as a shared pointer to a constant vector, with a mutex
 * around the pointer. setPackages swaps in a new vector and leaves the old one unchanged, so
 * whoever holds a pointer from packages() goes on reading the catalog as it was. The lookups and
 * the filter all start from packages().
 */
#include "VivovUveziRev/packages/PackageInstallCatalog.hpp"

#include <mutex>

namespace VivovUveziRev::PackageInstallCatalog {

namespace {

std::mutex& catalogMutex() {
    static std::mutex m;
    return m;
}

// Starts as an empty vector, so packages() can be dereferenced before setPackages has run. Touch
// it only with catalogMutex held.
std::shared_ptr<const std::vector<PackageInstall>>& catalogSlot() {
    static std::shared_ptr<const std::vector<PackageInstall>> catalog =
        std::make_shared<const std::vector<PackageInstall>>();
    return catalog;
}

} // namespace

std::shared_ptr<const std::vector<PackageInstall>> packages() {
    std::lock_guard lock(catalogMutex());
    return catalogSlot();
}

void setPackages(std::vector<PackageInstall> catalog) {
    std::lock_guard lock(catalogMutex());
    catalogSlot() = std::make_shared<const std::vector<PackageInstall>>(std::move(catalog));
}

std::optional<PackageInstall> package(const std::string& id) {
    for (const auto& entry : *packages())
        if (entry.id == id)
            return entry;
    return std::nullopt;
}

bool isAminet(const std::string& id) {
    const auto entry = package(id);
    return entry && entry->source.isAminet();
}

std::vector<PackageInstall> filteredPackages(NetworkStack stack, bool emulator,
                                             const std::vector<PackageInstall>& extra) {
    std::vector<PackageInstall> all = *packages();
    all.insert(all.end(), extra.begin(), extra.end());
    std::vector<PackageInstall> kept;
    // The entries moved from here belong to the local copy, so the shared catalog is not changed.
    // Catalog order is kept, and an id present in both the catalog and `extra` appears twice.
    for (auto& entry : all) {
        const auto& need = entry.networkStackRequirement;
        const bool fits = !need || (isRoadshow(*need) && isRoadshow(stack)) ||
                          (*need == NetworkStack::none && stack == NetworkStack::none) ||
                          (emulator && emulatorBSDSocketPackageIDs().count(entry.id) > 0);
        if (fits)
            kept.push_back(std::move(entry));
    }
    return kept;
}

} // namespace VivovUveziRev::PackageInstallCatalog
