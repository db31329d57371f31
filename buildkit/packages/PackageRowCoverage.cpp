/*
 * Compares the archives a build would download with the rows of its package list, to tell
 * beforehand which packages would install nothing. The list is read as text first and passed to
 * the check, where a missing list is treated as an empty one but remembered, so that the reason
 * shown can differ.
 */
#include "buildkit/packages/PackageRowCoverage.hpp"

#include "buildkit/model/Localization.hpp"

#include "buildkit/packages/AminetArchiveNames.hpp"
#include "buildkit/packages/AminetRules.hpp"
#include "buildkit/packages/InputFileLookup.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "diskkit/formats/TextEncoding.hpp"

namespace BuildKit {

// A list that cannot be read gives the same empty result as one that is not found, so callers see
// both as no list.
std::optional<std::string> readPackageList(const std::string& csvFolder,
                                           const std::filesystem::path& assetsRoot) {
    const auto file = locateInputFile("ListofPackagestoInstall.CSV", csvFolder, assetsRoot);
    if (!file)
        return std::nullopt;
    const auto bytes = DiskKit::readHostFile(*file);
    if (!bytes)
        return std::nullopt;
    return DiskKit::decodeUtf8OrLatin1(*bytes).text;
}

const std::string& PackageRowCoverage::mandatoryLhAArchive() {
    static const std::string name = "lha_68k.lha";
    return name;
}

bool PackageRowCoverage::needsRows(const std::string& archive) {
    return !AminetArchiveNames::isSpecialArchive(archive) && !AminetExplicitArchive::handles(archive);
}

PackageRowCoverage PackageRowCoverage::of(const std::vector<PackageInstall>& downloads,
                                          const std::optional<std::string>& packageList) {
    PackageRowCoverage coverage;
    coverage.listFound = packageList.has_value();
    const std::string list = packageList.value_or("");
    // Packages without an archive name are skipped, and so are user-defined ones. With a missing
    // list the rows are looked up in empty text.
    for (const auto& package : downloads) {
        const auto archive = package.archiveBasename();
        if (!archive)
            continue;
        if (!package.isUserDefined && needsRows(*archive) && AminetRules::installRows(*archive, list).empty())
            coverage.packagesWithoutRows.push_back(package.name);
    }
    // Every bootable system gets its LhA, whether or not a package is chosen.
    coverage.lhaWithoutRow = AminetRules::installRows(mandatoryLhAArchive(), list).empty();
    return coverage;
}

std::string PackageRowCoverage::leftOutReason(bool listFound) {
    return listFound ? localized("no row of ListofPackagestoInstall.CSV installs any of its files")
                     : localized("the package list ListofPackagestoInstall.CSV was not found");
}

// Checks the catalog one package at a time because the coverage result carries display names, not
// ids; a non-empty result can then only mean the package just passed in.
std::set<std::string>
PackageRowCoverage::catalogIDsWithoutRows(const std::optional<std::string>& packageList) {
    const auto catalog = PackageInstallCatalog::packages();
    std::set<std::string> ids;
    for (const auto& package : *catalog)
        if (!of({package}, packageList).packagesWithoutRows.empty())
            ids.insert(package.id);
    return ids;
}

} // namespace BuildKit
