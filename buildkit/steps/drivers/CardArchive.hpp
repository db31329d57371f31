#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace BuildKit {

class FullBuildContext;

// A card maker's driver archive unpacked into a folder of the staging folder (emptied first) for
// the length of `install`, and removed on every way out. The archive comes from the StepEndpoints
// row `key` (a required download: its failure is thrown). One that does not unpack warns with
// `warning`, leaves the card `item` out of the build and installs nothing. The digest of the archive is
// logged, as no maker publishes one.
void withCardArchive(FullBuildContext& context, const std::string& item, const std::string& key,
                     const std::string& archiveName, const std::string& folderName,
                     const std::string& warning,
                     const std::function<void(const std::filesystem::path& unpacked)>& install);

} // namespace BuildKit
