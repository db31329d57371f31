/*
 * Supplies the built-in repository's address and key, and fills the gaps of another one: orElse
 * decides each field by itself, so a repository with only a base URL takes its key from the
 * fallback.
 */
#include "VivovUveziRev/packages/PackageRepository.hpp"

#include "VivovUveziRev/packages/PackageRepoSync.hpp"

namespace VivovUveziRev {

PackageRepository PackageRepository::builtIn() {
    return {PackageRepoSync::defaultBaseURL(), PackageCatalogLoader::bakedPublicKeyBase64()};
}

PackageRepository PackageRepository::orElse(const PackageRepository& fallback) const {
    return {baseURL.empty() ? fallback.baseURL : baseURL,
            publicKeyBase64.empty() ? fallback.publicKeyBase64 : publicKeyBase64};
}

} // namespace VivovUveziRev
