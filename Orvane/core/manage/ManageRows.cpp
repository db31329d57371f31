/*
 * Joins the package index, the receipts of the target and the names of cached archives into the
 * sorted rows of the software manager, and answers questions about them. buildRows takes all its
 * input as arguments, so a refresh can run it away from the model and store the result afterwards.
 * The filter, the update count and the package details then read the stored rows, index and
 * receipts. Ids, names and archive names are lowercased before they are matched in the rows, so
 * both sides of such a comparison need the same treatment.
 */
#include <algorithm>
#include <map>

#include "Orvane/core/manage/ManageHelpers.hpp"
#include "Orvane/core/manage/ManageSoftwareModel.hpp"
#include "amigapkg/planning/UpdatePlanner.hpp"
#include "amigapkg/text/UnicodeText.hpp"
#include "amigapkg/versions/PackageVersionOrder.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/packages/AminetRules.hpp"
#include "buildkit/packages/PackageInstallCatalog.hpp"

namespace Orvane {

namespace fs = std::filesystem;
using AmigaPkg::lowercased;
using AmigaPkg::PackageIndex;
using AmigaPkg::PackageReceipt;
using AmigaPkg::UpdateStatus;
using BuildKit::localized;
namespace VersionOrder = AmigaPkg::PackageVersionOrder;

namespace {

std::string trimmedSpacesAndTabs(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    // A character to keep was found above, so this search cannot fail. For a space, a tab, \"abc\"
    // and a space, first is 2 and last is 4, which gives the three characters from position 2.
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The name a package the index does not list was installed under; its id when none is known.
std::string receiptName(const std::string& id,
                        const std::vector<BuildKit::CustomPackageDefinition>& customPackages) {
    // The sources are asked in order: the user's own packages, the built-in catalogue, then the
    // Aminet rules, which go by archive name, so the id \"Foo\" is looked up there as \"foo.lha\".
    // A custom package with an empty name is passed over and the search goes on.
    const std::string key = lowercased(id);
    for (const auto& custom : customPackages)
        if (lowercased(custom.id) == key && !custom.name.empty())
            return custom.name;
    if (const auto entry = BuildKit::PackageInstallCatalog::package(key))
        return entry->name;
    if (const auto name = BuildKit::AminetRules::packageName(key + ".lha"))
        return *name;
    return id;
}

} // namespace

// Lower keys come first in the list, so available updates lead and packages that need a build
// close it. Both installed kinds share key 2, so they mix by name instead of forming two groups.
int ManageRowStatus::sortKey() const {
    switch (kind) {
    case Kind::updateAvailable:
        return 0;
    case Kind::versionUnknown:
        return 1;
    case Kind::installed:
    case Kind::installedByBuild:
        return 2;
    case Kind::installedUnmanaged:
        return 3;
    case Kind::notInstalled:
        return 4;
    case Kind::buildOnly:
        return 5;
    }
    return 5;
}

// An empty result means the host can install the package; otherwise the text is the reason shown
// to the user. The need for a build is tested before the download address, so a package with both
// obstacles reports the build.
std::optional<std::string> ManageSoftwareModel::hostInstallRefusal(const PackageIndex::Entry& entry) {
    if (ManageHelpers::needsBuild(entry)) {
        using Cap = AmigaPkg::PackageIndex::RecipeCapability;
        std::vector<std::string> needed;
        // Just these four capabilities are named in the message, each once and in the order the
        // entry lists them.
        for (const auto& name : entry.requiredCapabilities)
            if ((name == Cap::hostBuiltin || name == Cap::iconPatch || name == Cap::adfUnwrap ||
                 name == Cap::installerScript) &&
                std::find(needed.begin(), needed.end(), name) == needed.end())
                needed.push_back(name);
        return localized("Only a build can install it (it needs %@).", {ManageHelpers::joined(needed, ", ")});
    }
    if (ManageHelpers::archiveSource(entry) == ManageHelpers::ArchiveSource::none)
        return localized("The catalogue names no address to download it from.");
    return std::nullopt;
}

bool ManageSoftwareModel::isHostInstallable(const PackageIndex::Entry& entry) {
    return !hostInstallRefusal(entry);
}

std::vector<ManageRow>
ManageSoftwareModel::buildRows(const std::vector<PackageReceipt>& receipts,
                               const std::vector<PackageIndex::Entry>& packages,
                               const std::set<std::string>& cachedArchives,
                               const std::vector<BuildKit::CustomPackageDefinition>& customPackages) {
    // The map points into `receipts`, which must stay unchanged while the rows are built.
    std::map<std::string, const PackageReceipt*> byID;
    for (const auto& receipt : receipts)
        byID.emplace(lowercased(receipt.id), &receipt); // the first of one id (any case) counts
    std::set<std::string> listed;
    std::vector<ManageRow> rows;
    for (const auto& entry : packages) {
        const std::string key = lowercased(entry.id);
        // The id is noted before hidden packages are skipped. Otherwise an installed hidden
        // package would come back in the second loop as one the catalogue does not list.
        listed.insert(key);
        if (entry.install && !entry.install->userVisible)
            continue;
        bool cached = false;
        if (entry.install)
            if (const auto name = entry.install->archiveBasename())
                cached = cachedArchives.contains(lowercased(*name));
        ManageRowStatus status;
        const auto found = byID.find(key);
        if (found == byID.end()) {
            const auto refusal = hostInstallRefusal(entry);
            status = refusal ? ManageRowStatus::buildOnly(*refusal) : ManageRowStatus::notInstalled();
        } else {
            const PackageReceipt& receipt = *found->second;
            const UpdateStatus update = AmigaPkg::UpdatePlanner::status(receipt, &entry);
            switch (update.kind) {
            case UpdateStatus::Kind::updateAvailable:
                status = ManageRowStatus::updateAvailable(update.from, update.to);
                break;
            case UpdateStatus::Kind::versionUnknown:
                // When the catalogue entry itself has no comparable version, there is nothing to
                // measure the receipt against, so the row just says installed. With a known
                // catalogue version the doubt lies with the installed copy, and the row says so.
                status = VersionOrder::isUnknown(VersionOrder::comparableVersion(entry))
                             ? ManageRowStatus::installed(receipt.version)
                             : ManageRowStatus::versionUnknown();
                break;
            case UpdateStatus::Kind::upToDate:
            case UpdateStatus::Kind::notInIndex:
                status = ManageRowStatus::installed(receipt.version);
                break;
            }
            // Only a plain installed status is replaced. A package from a build that has an update
            // keeps updateAvailable and so still counts in updateCount().
            if (receipt.installedByBuild && status.kind == ManageRowStatus::Kind::installed)
                status = ManageRowStatus::installedByBuild(receipt.version);
        }
        rows.push_back({entry.id, entry.name, entry.category, status, cached});
    }
    // What remains are receipts without a catalogue entry. They have no archive to look up, so
    // they are never marked as cached.
    for (const auto& receipt : receipts) {
        if (listed.contains(lowercased(receipt.id)))
            continue;
        rows.push_back({receipt.id, receiptName(receipt.id, customPackages), localized("Installed"),
                        receipt.installedByBuild ? ManageRowStatus::installedByBuild(receipt.version)
                                                 : ManageRowStatus::installedUnmanaged(),
                        false});
    }
    // Status decides first, then the name without regard to case. The sort is stable, so rows
    // equal in both keep their order, with catalogue rows ahead of those made from receipts alone.
    std::stable_sort(rows.begin(), rows.end(), [](const ManageRow& a, const ManageRow& b) {
        if (a.status.sortKey() != b.status.sortKey())
            return a.status.sortKey() < b.status.sortKey();
        return AmigaPkg::compareStandard(lowercased(a.name), lowercased(b.name)) < 0;
    });
    return rows;
}

std::vector<ManageRow> ManageSoftwareModel::filteredRows() const {
    // A query of nothing but spaces and tabs counts as empty and shows every row. Otherwise the
    // text may appear anywhere in the id, name or category.
    const std::string wanted = lowercased(trimmedSpacesAndTabs(query_));
    if (wanted.empty())
        return rows_;
    std::vector<ManageRow> shown;
    for (const auto& row : rows_) {
        if (lowercased(row.id).find(wanted) != std::string::npos ||
            lowercased(row.name).find(wanted) != std::string::npos ||
            lowercased(row.category).find(wanted) != std::string::npos)
            shown.push_back(row);
    }
    return shown;
}

// Counts over all rows, whatever the current query hides.
int ManageSoftwareModel::updateCount() const {
    return static_cast<int>(std::count_if(rows_.begin(), rows_.end(), [](const ManageRow& row) {
        return row.status.kind == ManageRowStatus::Kind::updateAvailable;
    }));
}

std::string ManageSoftwareModel::installDirDisplay() const {
    // A path that names a volume is shown as it is, and any other is taken as relative to the
    // system volume: \"Work:Tools\" stays, \"Tools\" becomes \"SYS:Tools\".
    if (installDirRel_.find(':') != std::string::npos)
        return installDirRel_;
    return "SYS:" + installDirRel_;
}

std::optional<ManagePackageInfo> ManageSoftwareModel::info(const std::string& id) const {
    // The index goes first, since it has the description, address and requirements. Hidden
    // packages are found here too, although they have no row.
    for (const auto& entry : index_.packages) {
        if (entry.id != id)
            continue;
        const auto refusal = hostInstallRefusal(entry);
        return ManagePackageInfo{entry.id,
                                 entry.name,
                                 entry.category,
                                 entry.version,
                                 entry.description,
                                 entry.archive ? entry.archive->url : std::string(),
                                 entry.requirements && entry.requirements->network.value_or(false),
                                 !refusal,
                                 refusal.value_or("")};
    }
    // A receipt alone offers no source to install from, so the details carry no address and mark
    // the package as not installable, with no reason given.
    for (const auto& receipt : db_.receipts()) {
        if (!AmigaPkg::equalIgnoringCase(receipt.id, id))
            continue;
        return ManagePackageInfo{receipt.id,
                                 receipt.id,
                                 localized("Installed"),
                                 receipt.version,
                                 localized("Installed on this image (not in the catalog)."),
                                 "",
                                 false,
                                 false,
                                 {}};
    }
    return std::nullopt;
}

bool ManageSoftwareModel::isValidDrawerPath(const std::string& text) const {
    const std::string path = trimmedSpacesAndTabs(text);
    if (path.empty() || path.front() == ':' || path.find("//") != std::string::npos)
        return false;
    // Without a colon the path is relative and needs no volume check. \"Work:Tools\" passes only
    // if \"Work\" is known, and \"Work:a:b\" is refused for its second colon.
    const auto colon = path.find(':');
    if (colon == std::string::npos)
        return true;
    const std::string volume = path.substr(0, colon);
    if (path.find(':', colon + 1) != std::string::npos)
        return false;
    if (AmigaPkg::equalIgnoringCase(volume, partitionName_) || AmigaPkg::equalIgnoringCase(volume, "SYS"))
        return true;
    // partitionName_ is left out of this search because its drive name was already compared above.
    return ManageSession::partitionName(volume, partitions_, partitionName_).has_value();
}

std::set<std::string> ManageSoftwareModel::cachedArchiveNames() const {
    return cachedArchiveNames(*env_);
}

std::set<std::string> ManageSoftwareModel::cachedArchiveNames(const ManageEnvironment& environment) {
    std::set<std::string> names;
    try {
        const fs::path folder = environment.packageCacheDirectory();
        for (const auto& item : fs::directory_iterator(folder))
            names.insert(lowercased(item.path().filename().string()));
    } catch (...) {
        // A missing or unreadable folder is no error here: names gathered so far are dropped and
        // no package shows as cached.
        return {};
    }
    return names;
}

std::string ManageSoftwareModel::catalogSourceText(const BuildKit::PackageCatalogLoader::Source& source) {
    if (source.signedIndex)
        return localized("signed index v%lld", {source.indexVersion});
    return localized("built-in catalog");
}

} // namespace Orvane
