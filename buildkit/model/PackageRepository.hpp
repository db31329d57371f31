#pragma once

#include <string>

namespace BuildKit {

// Where builds and the software manager fetch the signed package index from, and the key that
// index must be signed with. An empty field stands for "not chosen".
struct PackageRepository {
    std::string baseURL;
    std::string publicKeyBase64;

    // Each field as given, or the fallback's when empty: a user's choice over the built-in one
    // (`PackageRepoSync::builtInRepository`).
    PackageRepository orElse(const PackageRepository& fallback) const {
        return {baseURL.empty() ? fallback.baseURL : baseURL,
                publicKeyBase64.empty() ? fallback.publicKeyBase64 : publicKeyBase64};
    }

    bool operator==(const PackageRepository&) const = default;
};

} // namespace BuildKit
