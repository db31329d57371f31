/*
 * Turns what an install step copied to the boot partition into receipt entries. A tree is listed
 * on the host and its paths moved below the destination folder, while a single file is hashed and
 * entered directly. Both work from the host copy, so callers pass the same source and destination
 * they installed with.
 */
#include "buildkit/steps/packages/BuildReceiptFiles.hpp"

#include "amigapkg/signing/IndexSigning.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/packages/HostFileOperations.hpp"

namespace fs = std::filesystem;

namespace BuildKit::BuildReceiptFiles {

namespace {

std::string withoutTrailingSlashes(std::string path) {
    while (path.ends_with("/"))
        path.pop_back();
    return path;
}

} // namespace

void recordTree(FullBuildContext& context, const std::string& packageID, const fs::path& hostRoot,
                const std::string& destPath) {
    const std::string prefix = context.bootPart + ":";
    const std::string folder = withoutTrailingSlashes(destPath);
    auto records = inventoryFiles(hostRoot, context.bootPart);
    for (auto& record : records) {
        // With partition DH0 and destination "Programs/X/", the inventory path "DH0:a/b" becomes
        // "DH0:Programs/X/a/b"; an empty destination leaves it as it was.
        const std::string relative = record.path.substr(prefix.size());
        record.path = prefix + (folder.empty() ? relative : folder + "/" + relative);
    }
    context.receipts.recordFiles(packageID, records);
}

void recordFile(FullBuildContext& context, const std::string& packageID, const fs::path& host,
                const std::string& destPath) {
    // A file that cannot be hashed is still entered, just without a digest.
    std::optional<std::string> digest;
    try {
        digest = AmigaPkg::IndexSigning::sha256HexOfFile(host);
    } catch (...) {
    }
    context.receipts.replaceFile(packageID, context.bootPart + ":" + destPath, digest);
}

} // namespace BuildKit::BuildReceiptFiles
