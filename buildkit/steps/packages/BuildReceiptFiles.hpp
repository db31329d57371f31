#pragma once

#include <filesystem>
#include <string>

namespace BuildKit {

class FullBuildContext;

// What an install step copied onto the boot partition, entered in the package's receipt: removing
// or updating the package later takes away exactly these files and nothing else. The receipts
// step reads every recorded file back from the image for its digest.
namespace BuildReceiptFiles {

// Every regular file below `hostRoot`, as it now lies below `destPath` of the boot partition.
void recordTree(FullBuildContext& context, const std::string& packageID,
                const std::filesystem::path& hostRoot, const std::string& destPath);
// One host file that now lies at `destPath` of the boot partition.
void recordFile(FullBuildContext& context, const std::string& packageID, const std::filesystem::path& host,
                const std::string& destPath);

} // namespace BuildReceiptFiles

} // namespace BuildKit
