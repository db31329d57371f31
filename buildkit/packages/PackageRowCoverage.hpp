#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "buildkit/packages/PackageInstallCatalog.hpp"

namespace BuildKit {

// The package list "ListofPackagestoInstall.CSV" a build reads, found the way every table is
// (the user's CSV folder first, then beside and inside the assets), as text: UTF-8 when it is valid
// UTF-8, else Latin-1 (what spreadsheet programs of the Amiga world save). Nothing without one.
std::optional<std::string> readPackageList(const std::string& csvFolder,
                                           const std::filesystem::path& assetsRoot);

// What the package list of a build cannot install, known before the build: the packages whose
// archives only its rows install (no dedicated step, CPU build or installer of their own, no user
// package) and that have no row, and whether it lacks a row for the Aminet LhA that every bootable
// build puts into C:, with packages or without.
struct PackageRowCoverage {
    std::vector<std::string> packagesWithoutRows; // display names, in the order given
    bool lhaWithoutRow = false;
    // Whether the build has a package list at all.
    bool listFound = false;

    // The archives `downloads` stage, checked against the package list text (nothing: no list),
    // for a bootable build.
    static PackageRowCoverage of(const std::vector<PackageInstall>& downloads,
                                 const std::optional<std::string>& packageList);
    // The ids of the built-in catalog's packages the package list cannot install.
    static std::set<std::string> catalogIDsWithoutRows(const std::optional<std::string>& packageList);
    // Whether an archive of that name is installed by the list's rows and nothing else.
    static bool needsRows(const std::string& archive);
    // The archive the LhA guarantee downloads when none is staged.
    static const std::string& mandatoryLhAArchive();
    // Why a package whose files no row of the list installs is left out, in the words of the
    // check before the build and of the build's summary alike; `listFound`: there is a list.
    static std::string leftOutReason(bool listFound);
};

} // namespace BuildKit
