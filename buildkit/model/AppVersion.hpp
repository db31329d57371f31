#pragma once

#include <optional>
#include <string>

namespace BuildKit {

// The version text of this build of the application (the project version), "dev" when the build
// carries none. The User-Agent of downloads and the build-inputs stamp read the same value.
std::string appVersion();

// The version text from an application's short version string: the text itself when present and
// not empty, "dev" otherwise.
std::string appVersionFrom(const std::optional<std::string>& shortVersionString);

} // namespace BuildKit
