#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "amigapkg/receipts/PackageReceipt.hpp"
#include "buildkit/engine/FullBuildStep.hpp"
#include "buildkit/packages/PackageRepoSync.hpp"

namespace BuildKit {

class FullBuildContext;

// Copies the selected asset packages ("AmigaFiles/Packages/<name>") to S/OneTimeRunWB on the boot
// partition and leaves the build's package list in "Install/orvane-packages.txt".
class PackageStagingStep : public GatedBuildStep {
public:
    PackageStagingStep();
    void run(FullBuildContext& context) override;
    // Each package's asset folder, and the package list.
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override;

    // The list split at ",", with every blank, tab, CR and LF removed; empty parts dropped.
    static std::vector<std::string> packageNames(const std::string& list);
    // The asset folder of a package, when the name is a safe id and the folder lies inside
    // "AmigaFiles/Packages" without passing through a link.
    static std::optional<std::filesystem::path> assetFolder(const std::filesystem::path& assetsRoot,
                                                            const std::string& name);
};

// Writes the receipt database of the packages this build installed onto the boot partition.
class PackageReceiptsDBStep : public GatedBuildStep {
public:
    PackageReceiptsDBStep();
    void run(FullBuildContext& context) override;
    // The list of the packages and each one's receipt files; a file inventory holds a line of path
    // and digest for each file a package put on the image.
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override;

    // The receipts to write: selected, planned and recorded ids, once each, build options left
    // out; an id gets a receipt only when something of it reached the image.
    static std::vector<AmigaPkg::PackageReceipt> collectReceipts(FullBuildContext& context);
    static std::vector<AmigaPkg::PackageReceipt> probeVersions(std::vector<AmigaPkg::PackageReceipt> receipts,
                                                               FullBuildContext& context);
    static std::vector<AmigaPkg::PackageFileRecord>
    rehashFiles(const std::vector<AmigaPkg::PackageFileRecord>& records, FullBuildContext& context,
                std::vector<std::string>* notOnImage = nullptr);
};

// Refreshes the host's signed index, then puts the chosen index, with the digests of the archives
// this build used, onto the image as "Tools/Orvane/packages.json" (never its signature).
class IndexSeedStep : public GatedBuildStep {
public:
    // The bounded HTTP fetch unless a caller hands in another.
    explicit IndexSeedStep(std::optional<PackageRepoFetch> fetch = std::nullopt);
    void run(FullBuildContext& context) override;
    // The index the step would seed now (the stored signed one, else the catalog's), with a digest
    // for each of its packages; a working copy of it in the staging folder.
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override;

private:
    std::optional<PackageRepoFetch> fetch_;
};

} // namespace BuildKit
