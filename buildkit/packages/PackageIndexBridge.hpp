#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "amigapkg/index/PackageIndex.hpp"
#include "buildkit/packages/PackageInstallCatalog.hpp"

namespace BuildKit {

// The static dependency, provides and minimum-CPU facts of the built-in packages.
namespace PackageDependencyGraph {
const std::map<std::string, std::vector<AmigaPkg::PackageIndex::Dependency>>& deps();
const std::map<std::string, std::vector<std::string>>& provides();
const std::map<std::string, std::string>& minCPU();
// Only `minCPU` set when the table has the id; none otherwise.
std::optional<AmigaPkg::PackageIndex::Requirements> requirements(const std::string& id);
} // namespace PackageDependencyGraph

// Converts between the built-in catalog and the signed package index, both ways.
namespace PackageIndexBridge {

// Where Aminet serves its archives; plain HTTP since the Amiga side may lack TLS, which is why
// the index's digests, not the transport, vouch for the files.
inline constexpr const char* aminetArchiveBase = "http://aminet.net/";

// One index entry per catalog entry (build-option-only ids left out), with host-install data, an
// archive record, a recipe from the package-list rules or a fixed one, capabilities and a tier.
AmigaPkg::PackageIndex generateIndex(const std::vector<PackageInstall>& catalog, int64_t indexVersion,
                                     const std::string& generated,
                                     const std::optional<std::string>& rulesCSV);
AmigaPkg::PackageIndex::Entry indexEntry(const PackageInstall& entry,
                                         const std::optional<std::string>& rulesCSV);

struct HashedIndex {
    AmigaPkg::PackageIndex index;
    std::vector<std::string> hashed; // ids whose digest was filled, index order
};
// Fills the digest and size of entries whose archive lies in the folder (names compared ignoring
// case; regular files only). A signed digest is never replaced: where one is present and the file
// differs, the entry stays as signed and `log` gets a "==> WARN: " line. Digests an earlier call
// filled from a local folder (`filledLocally`) are no one's signature and may be replaced.
HashedIndex populateArchiveHashes(const AmigaPkg::PackageIndex& index,
                                  const std::filesystem::path& archivesDir,
                                  const std::function<void(const std::string&)>& log = {},
                                  const std::set<std::string>& filledLocally = {});

// The catalog entries of the index entries that carry usable host-install data, in index order.
std::vector<PackageInstall> packages(const AmigaPkg::PackageIndex& index);
std::optional<PackageInstall> catalogEntry(const AmigaPkg::PackageIndex::Entry& entry);

} // namespace PackageIndexBridge

} // namespace BuildKit
