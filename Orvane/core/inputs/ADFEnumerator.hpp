#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Orvane/core/inputs/ADFListing.hpp"
#include "Orvane/core/inputs/InstallMediaRequirements.hpp"
#include "buildkit/inspect/InstallMediaCatalog.hpp"
#include "buildkit/model/BuildChoices.hpp"

namespace OrvaneCore {

enum class ADFStatus { found, verified, missing };
enum class ADFMatchSource { filename, checksum, unknown };

// One row of the install-ADF list: an expected disk or a further ADF that was found.
struct ADFInfo {
    std::string id;
    std::string name; // shown; always equal to id
    BuildKit::ADFCategory category = BuildKit::ADFCategory::required;
    ADFStatus status = ADFStatus::missing;
    ADFMatchSource matchSource = ADFMatchSource::unknown;
    std::optional<std::string> md5;

    bool operator==(const ADFInfo&) const = default;
};

namespace ADFEnumerator {

// A scan reads one snapshot of the catalogue from start to end.
using Catalog = std::shared_ptr<const BuildKit::InstallMediaCatalog>;
using InstallMediaRequirements::ExpectedADF;

// The expected disk a catalogued ADF stands for: by its locale code, else by its name's match key,
// else by the disk's tokens.
std::optional<ExpectedADF> expectedADF(const BuildKit::InstallMediaCatalog::Entry& entry,
                                       const std::vector<ExpectedADF>& expected);

// Sets the items (used in the order given) against the disks the release expects: by checksum,
// then by name, then by tokens; one row per expected disk and one per further item, sorted.
std::vector<ADFInfo> match(const std::vector<ADFScanItem>& items, const std::set<std::string>& locales,
                           BuildKit::AmigaOSVersion version, const Catalog& catalog);

// A folder's rows; no rows at all when the path is not a folder.
std::vector<ADFInfo> scanFolder(const std::filesystem::path& folder, const std::set<std::string>& locales,
                                BuildKit::AmigaOSVersion version, const Catalog& catalog);

// The rows of an install CD image's "ADF" folder; none when the image cannot be read or has no
// such folder (ADFs elsewhere on it are not looked for).
std::vector<ADFInfo> scanISO(const std::filesystem::path& image, const std::set<std::string>& locales,
                             BuildKit::AmigaOSVersion version, const Catalog& catalog);

// The image's "ADF" folder (its root without one) merged with a folder, whose file wins over the
// image's of the same name in any case; always matched, so with no items every disk is missing.
std::vector<ADFInfo> scanISOAndFolder(const std::filesystem::path& image, const std::filesystem::path& folder,
                                      const std::set<std::string>& locales, BuildKit::AmigaOSVersion version,
                                      const Catalog& catalog);

} // namespace ADFEnumerator

} // namespace OrvaneCore
