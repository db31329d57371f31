/*
 * Writes a package index to the image's receipt drawer as packages.json. run syncs the host's
 * stored index unless the build is offline or the repository has no address, loads it, and falls
 * back to one generated from the built-in catalog when the stored one does not count as signed.
 * Hashes of the archives found on the host are then added, and the result goes through a temporary
 * file in the staging folder. plannedWrites makes the same choice of index but without the sync,
 * so its size is an estimate.
 */
#include <fstream>
#include <iterator>
#include <set>

#include "amigapkg/receipts/ReceiptDB.hpp"
#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/inspect/DataFolder.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/packages/PackageCache.hpp"
#include "buildkit/packages/PackageIndexBridge.hpp"
#include "buildkit/packages/PackageRowCoverage.hpp"
#include "buildkit/steps/packages/PackageSteps.hpp"
#include "diskkit/volume/HostExtraction.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

// A fetch passed in replaces the HTTP one during the sync; makeIndexSeedStep passes none, so
// ordinary builds use boundedHTTPFetch.
IndexSeedStep::IndexSeedStep(std::optional<PackageRepoFetch> fetch)
    : GatedBuildStep("package-index-seed", StepGates::always), fetch_(std::move(fetch)) {}

void IndexSeedStep::plannedWrites(FullBuildContext& context, BuildWrites& writes) const {
    const fs::path support = orvaneDataDirectory();
    const PackageRepository repository =
        context.settings.packageRepository.orElse(PackageRepoSync::builtInRepository());
    auto stored = PackageCatalogLoader::loadIndex(support / "packages.json", support / "packages.json.sig",
                                                  repository.publicKeyBase64, {});
    const AmigaPkg::PackageIndex index =
        stored.source.signedIndex ? std::move(stored.index)
                                  : PackageIndexBridge::generateIndex(
                                        *PackageInstallCatalog::packages(), 1, "",
                                        readPackageList(context.settings.csvDirPath, context.assetsRoot));
    // A digest and its key for each package; a sync during the build may bring a larger index,
    // which the build cannot know before.
    const int64_t bytes = int64_t(index.encoded().size()) + int64_t(index.packages.size()) * 96;
    // An encoded index of 40000 bytes with 50 packages is planned as 40000 + 50 * 96 = 44800
    // bytes.
    writes.image.addFile(bytes);
    writes.image.folders += 1;
    // The same size again, because run writes the whole file to the staging folder before copying
    // it to the image.
    WrittenFiles working;
    working.addFile(bytes);
    writes.addScratch(std::move(working));
}

void IndexSeedStep::run(FullBuildContext& context) {
    const fs::path support = orvaneDataDirectory();
    const PackageRepository repository =
        context.settings.packageRepository.orElse(PackageRepoSync::builtInRepository());
    const std::string& key = repository.publicKeyBase64;
    // An offline build asks nothing of the network; the stored pair from an earlier sync still counts.
    if (!context.settings.downloadPolicy.offline && !repository.baseURL.empty())
        PackageRepoSync::sync(repository.baseURL, support, key,
                              fetch_ ? *fetch_ : PackageRepoSync::boundedHTTPFetch());

    std::optional<AmigaPkg::PackageIndex> index;
    std::string label;
    // Loaded after the sync, so that an index it has just stored is the one used. The sync's own
    // result is not looked at: what counts is whether the stored index loads as signed.
    auto stored =
        PackageCatalogLoader::loadIndex(support / "packages.json", support / "packages.json.sig", key, {});
    if (stored.source.signedIndex) {
        index = std::move(stored.index);
        label = "signed repo index v" + std::to_string(index->indexVersion);
    } else {
        const auto rules = readPackageList(context.settings.csvDirPath, context.assetsRoot);
        index = PackageIndexBridge::generateIndex(*PackageInstallCatalog::packages(), 1, "", rules);
        label = "built-in catalog";
    }

    // The staging folder comes before the cache, and each call is given the entries hashed so far.
    // As they are kept in a set, an entry reported from both folders counts once in the log.
    std::vector<fs::path> folders;
    if (context.settings.packagesStagingDirPath)
        folders.emplace_back(*context.settings.packagesStagingDirPath);
    // Without a cache directory only that source of hashes is lost; the index is still seeded.
    try {
        folders.push_back(PackageCache::directory());
    } catch (const std::exception&) {
    }
    std::set<std::string> hashed;
    for (const auto& folder : folders) {
        auto result = PackageIndexBridge::populateArchiveHashes(*index, folder, context.log, hashed);
        index = std::move(result.index);
        hashed.insert(result.hashed.begin(), result.hashed.end());
    }

    const fs::path temp = context.stageDir / "packages.json";
    try {
        const std::string json = index->encoded();
        // A system error is turned into one that names the file; other exceptions pass through
        // unchanged.
        try {
            DiskKit::writeHostFile(
                temp, DiskKit::ByteView(reinterpret_cast<const uint8_t*>(json.data()), json.size()));
        } catch (const std::system_error&) {
            throw std::runtime_error("cannot write " + temp.string());
        }
        const std::string drawer(AmigaPkg::ReceiptDBLayout::drawer);
        context.fs().makeDirectory(context.bootPart, drawer);
        context.sessions.session(context.bootPart).copyFromHost(temp, drawer + "/packages.json", false);
    } catch (...) {
        // The removal reports into an error code instead of throwing, so the exception rethrown
        // below is the one that stopped the copy.
        std::error_code ec;
        fs::remove(temp, ec);
        throw;
    }
    context.log("==> Seeded package index (" + label + "): " + std::to_string(index->packages.size()) +
                " packages, " + std::to_string(hashed.size()) + " with SHA-256 → " +
                std::string(AmigaPkg::ReceiptDBLayout::assignName) + ":packages.json");
    std::error_code ec;
    fs::remove(temp, ec);
}

FullBuildStepPtr FullBuildSteps::makeIndexSeedStep() {
    return std::make_unique<IndexSeedStep>();
}

} // namespace BuildKit
