/*
 * Writes the receipt database on the boot partition from what the build's steps recorded and what
 * the image really holds. collectReceipts merges the requested packages with the recorded receipts
 * and drops those of which nothing arrived, probeVersions fills in versions still unknown, and run
 * writes the lists, hashing each recorded file again from the image. On the way the step settles
 * the build's outcome for packages no step has reported, and corrects it where recorded files are
 * missing. It reads the finished image, so a file written afterwards would not match its receipt.
 */
#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>

#include "amigapkg/index/PackageID.hpp"
#include "amigapkg/receipts/ReceiptDB.hpp"
#include "amigapkg/signing/IndexSigning.hpp"
#include "amigapkg/text/UnicodeText.hpp"
#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/inspect/AmigaVersionString.hpp"
#include "buildkit/inspect/DataFolder.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/Uuid.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/packages/PackageInstallCatalog.hpp"
#include "buildkit/packages/RecipeRunner.hpp"
#include "buildkit/steps/packages/PackageSteps.hpp"
#include "diskkit/formats/HostFile.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

using AmigaPkg::PackageFileRecord;
using AmigaPkg::PackageReceipt;
namespace Layout = AmigaPkg::ReceiptDBLayout;
namespace ReceiptDB = AmigaPkg::ReceiptDB;

namespace {

// Versions of the verified signed index kept on the host, by lower-cased package id.
std::map<std::string, std::string> signedIndexVersions(const std::string& publicKeyBase64) {
    std::map<std::string, std::string> out;
    const fs::path support = orvaneDataDirectory();
    const auto stored = PackageCatalogLoader::loadIndex(support / "packages.json",
                                                        support / "packages.json.sig", publicKeyBase64, {});
    // An index that does not count as signed gives an empty map, and entries without a version are
    // left out, so the caller falls back to the built-in catalog for both.
    if (stored.source.signedIndex)
        for (const auto& entry : stored.index.packages)
            if (!entry.version.empty() && entry.version != "-")
                out[AmigaPkg::lowercased(entry.id)] = entry.version;
    return out;
}

const std::map<std::string, std::vector<std::string>>& versionProbePaths() {
    // Keys are lower case because probeVersions looks them up that way. The paths are tried in the
    // order given, and the first that yields a version wins.
    static const std::map<std::string, std::vector<std::string>> paths{
        {"whdload", {"C/WHDLoad.ori", "C/WHDLoad"}},
        {"solas", {"Programs/Solas/SolasControl"}},
    };
    return paths;
}

// A file of the boot partition read into a temporary host file, handed to `use`, then removed.
template <class Use>
auto withExtracted(FullBuildContext& context, const std::string& prefix, const std::string& path, Use use)
    -> decltype(use(fs::path())) {
    const fs::path temp = context.stageDir / (prefix + Uuid::random().text());
    // Stays at its default when the path cannot be extracted or is no regular file, so the result
    // type of use needs a default; for the callers here that is an empty optional.
    decltype(use(fs::path())) result{};
    if (context.fs().extractFile(context.bootPart, path, temp)) {
        std::error_code ec;
        if (fs::symlink_status(temp, ec).type() == fs::file_type::regular)
            result = use(temp);
    }
    std::error_code ec;
    // Removes whatever the extraction left, also when it was not a regular file and was never
    // handed to use.
    fs::remove_all(temp, ec);
    return result;
}

// Whether anything of the package reached the image: its staged asset folder, its downloaded
// archive, or one of the paths its plan says it installs.
bool reachedTheImage(FullBuildContext& context, const std::string& id) {
    // This variable shares its name with the namespace alias. In front of :: only namespaces and
    // types are looked up, so fs::path still means the library while fs.exists means the image.
    auto& fs = context.fs();
    // The id becomes part of a path here; collectReceipts has already refused ids that fail
    // isSafePackageID.
    if (fs.exists(context.bootPart, "S/OneTimeRunWB/" + id))
        return true;
    const auto& settings = context.settings;
    std::vector<std::string> touched;
    std::optional<std::string> archive;
    for (const auto& p : settings.resolvedPackages)
        if (p.id == id) {
            touched.insert(touched.end(), p.touchedPaths.begin(), p.touchedPaths.end());
            if (p.archive)
                archive = p.archive;
        }
    // The catalog's archive name is used only when the build's own plan names none.
    if (const auto entry = PackageInstallCatalog::package(id); entry && !archive)
        archive = entry->archiveBasename();
    if (archive && settings.packagesStagingDirPath && AmigaPkg::isSafePackageID(*archive)) {
        std::error_code ec;
        // A staged archive is enough by itself: it counts as having reached the image without a
        // look at the image's files.
        if (fs::symlink_status(fs::path(*settings.packagesStagingDirPath) / *archive, ec).type() ==
            fs::file_type::regular)
            return true;
    }
    // Empty paths and paths that are not confined prove nothing and are skipped.
    for (const auto& path : touched)
        if (RecipeRunner::isConfinedPath(path) && !path.empty() && fs.exists(context.bootPart, path))
            return true;
    return false;
}

// The receipt a step recorded for the package, whatever letter case that step spelt its id in:
// Picasso96's own step records "picasso96" whichever spelling the build was asked for.
std::optional<PackageReceipt> recordedReceipt(const FullBuildContext& context, const std::string& id) {
    // The exact spelling goes first, so a receipt that differs only in letter case is used only
    // when there is no exact one.
    if (auto exact = context.receipts.receipt(id))
        return exact;
    const std::string key = AmigaPkg::lowercased(id);
    for (auto& receipt : context.receipts.receipts())
        if (AmigaPkg::lowercased(receipt.id) == key)
            return receipt;
    return std::nullopt;
}

} // namespace

PackageReceiptsDBStep::PackageReceiptsDBStep() : GatedBuildStep("package-receipts-db", StepGates::always) {}

std::vector<PackageReceipt> PackageReceiptsDBStep::collectReceipts(FullBuildContext& context) {
    std::vector<std::string> ids;
    std::set<std::string> seen;
    // Keeps the first spelling of each id and ignores letter case when comparing:
    // "LhA,whdload,LHA" gives LhA and whdload. The order of the calls below therefore decides both
    // the spelling and the order of the receipts.
    auto gather = [&](const std::string& id) {
        const std::string key = AmigaPkg::lowercased(id);
        if (key.empty() || PackageInstallCatalog::buildOptionOnlyIDs().count(key) || !seen.insert(key).second)
            return;
        ids.push_back(id);
    };
    const std::string& csv = context.settings.packagesCSV;
    // The bound includes the end of the text, so an empty list and a trailing comma each yield one
    // empty part, which gather drops. " whdload , solas," gives "whdload", "solas" and "".
    for (size_t start = 0; start <= csv.size();) {
        const size_t end = csv.find(',', start);
        std::string part = csv.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const auto first = part.find_first_not_of(" \t");
        part = first == std::string::npos ? "" : part.substr(first, part.find_last_not_of(" \t") - first + 1);
        gather(part);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    for (const auto& p : context.settings.resolvedPackages)
        gather(p.id);
    // The packages the build was asked for; the rest only have receipts of what installed them.
    const std::set<std::string> asked = seen;
    for (const auto& r : context.receipts.receipts())
        gather(r.id);

    std::optional<std::map<std::string, std::string>> indexVersions; // read when first needed
    std::vector<PackageReceipt> receipts;
    for (const auto& id : ids) {
        if (!AmigaPkg::isSafePackageID(id)) {
            // The package's own step named it when it could not be staged.
            context.warnInfo("no receipt for \"" + id + "\": not a usable package id");
            continue;
        }
        const std::optional<PackageReceipt> recorded = recordedReceipt(context, id);
        // What no step has accounted for yet is accounted for here, from what the image holds.
        const bool unreported = asked.count(AmigaPkg::lowercased(id)) && !context.outcome.reported(id);
        // A recorded receipt is taken as it is, even without files; only a package without one has
        // to show traces on the image.
        if (!recorded && !reachedTheImage(context, id)) {
            const std::string line = "no receipt for " + id + ": nothing of it was installed on this image";
            // What a step already named keeps the reason that step gave.
            if (unreported)
                context.warnLeftOut(id, localized("nothing of it reached the image"), line);
            else
                context.warnInfo(line);
            continue;
        }
        // Reported as installed only when a step recorded files for it. A package known merely by
        // its traces gets a receipt but no such report.
        if (unreported && recorded && !recorded->files.empty())
            context.outcome.installed(id);
        // The version "-" means unknown and sets off the searches that follow. A receipt made here
        // has no files, so run writes no inventory for it.
        PackageReceipt receipt = recorded ? *recorded : PackageReceipt(id, "-", 0, 0);
        // What nobody asked for is a tool the build installs of itself.
        receipt.installedByBuild = !asked.count(AmigaPkg::lowercased(id));
        // A version recorded by a step is kept. Otherwise the signed index is asked first and the
        // built-in catalog second; what is still "-" after that goes to probeVersions.
        if (receipt.version == "-") {
            // Tests whether the map was loaded, not whether it holds anything, so an empty index
            // is not read again for each package.
            if (!indexVersions)
                indexVersions = signedIndexVersions(
                    context.settings.packageRepository.orElse(PackageRepoSync::builtInRepository())
                        .publicKeyBase64);
            if (const auto it = indexVersions->find(AmigaPkg::lowercased(id)); it != indexVersions->end())
                receipt.version = it->second;
            else if (const auto entry = PackageInstallCatalog::package(id); entry && entry->version)
                receipt.version = *entry->version;
        }
        receipts.push_back(std::move(receipt));
    }
    return receipts;
}

std::vector<PackageReceipt> PackageReceiptsDBStep::probeVersions(std::vector<PackageReceipt> receipts,
                                                                 FullBuildContext& context) {
    for (auto& receipt : receipts) {
        const auto it = versionProbePaths().find(AmigaPkg::lowercased(receipt.id));
        // Only a package that has no version yet and is listed with probe paths costs an
        // extraction from the image.
        if (receipt.version != "-" || it == versionProbePaths().end())
            continue;
        for (const auto& path : it->second) {
            const auto version = withExtracted(context, "ver-probe-", path, [](const fs::path& file) {
                // A file that cannot be read or holds no version string gives nothing, and the
                // next path is tried.
                const auto bytes = DiskKit::readHostFile(file);
                return bytes ? AmigaVersionString::version(*bytes) : std::nullopt;
            });
            if (version) {
                receipt.version = *version;
                break;
            }
        }
    }
    return receipts;
}

// Returns the records in the same order with the same paths, each with the digest of the file as
// it is on the image now. Where that cannot be read, the recorded digest stays. Paths that could
// not be read at all are added to notOnImage when the caller passes a list.
std::vector<PackageFileRecord>
PackageReceiptsDBStep::rehashFiles(const std::vector<PackageFileRecord>& records, FullBuildContext& context,
                                   std::vector<std::string>* notOnImage) {
    std::vector<PackageFileRecord> out;
    const std::string prefix = context.bootPart + ":";
    for (const auto& record : records) {
        // With DH0 as the boot partition, "DH0:C/LhA" becomes "C/LhA". A path on another volume,
        // such as "DH1:Tools/x", keeps its colon, and that is how it is told apart below.
        const std::string path =
            record.path.starts_with(prefix) ? record.path.substr(prefix.size()) : record.path;
        bool read = false;
        const auto digest = withExtracted(context, "receipt-rehash-", path,
                                          [&read](const fs::path& file) -> std::optional<std::string> {
                                              // Set before the hashing, so a file that is there
                                              // but cannot be hashed keeps its old digest and is
                                              // not reported as missing.
                                              read = true;
                                              try {
                                                  return AmigaPkg::IndexSigning::sha256HexOfFile(file);
                                              } catch (...) {
                                                  return std::nullopt;
                                              }
                                          });
        // Paths on another volume are not read back here.
        if (!read && notOnImage && path.find(':') == std::string::npos)
            notOnImage->push_back(record.path);
        out.push_back({record.path, digest ? digest : record.sha256});
    }
    return out;
}

void PackageReceiptsDBStep::run(FullBuildContext& context) {
    // The versions must be complete before anything is written, as the list of installed packages
    // is the first file to go out.
    const auto receipts = probeVersions(collectReceipts(context), context);
    auto& fs = context.fs();
    const std::string dbDir(Layout::dbDir);
    fs.makeDirectory(context.bootPart, dbDir);
    // Written even when there are no receipts, unlike the list of build tools, which is left out
    // when it would be empty.
    fs.writeText(ReceiptDB::installedContent(receipts), context.bootPart, Layout::installedPath());
    // Called again for each receipt that needs the folder, so from the second time on it is
    // normally there already; errors are dropped for that reason.
    auto makeFolder = [&](const std::string& folder) {
        try {
            context.sessions.session(context.bootPart).makeDirectory(folder);
        } catch (...) {
        }
    };
    std::vector<std::string> buildTools;
    for (const auto& r : receipts)
        if (r.installedByBuild)
            buildTools.push_back(r.id);
    if (!buildTools.empty())
        fs.writeText(ReceiptDB::buildToolsContent(buildTools), context.bootPart, Layout::buildToolsPath());
    int withFiles = 0;
    for (const auto& r : receipts) {
        if (!r.files.empty()) {
            makeFolder(dbDir + "/files");
            std::vector<std::string> missing;
            // Building this text also fills the list of missing files, so the check below has to
            // come after it.
            fs.writeText(ReceiptDB::filesContent(rehashFiles(r.files, context, &missing), r.id),
                         context.bootPart, Layout::filesPath(r.id));
            // The image read back is what the account holds to: what a step called installed
            // but whose files are not there is left out, by the first file missing.
            if (!missing.empty() && context.outcome.reported(r.id)) {
                // With three files missing the message names the first and adds " and 2 more",
                // while the log line gives the full count of 3.
                const std::string more =
                    missing.size() > 1 ? localized(" and %lld more", {int64_t(missing.size() - 1)}) : "";
                context.warnNotOnImage(r.id, localized("%@%@ is not on the image", {missing.front(), more}),
                                       r.id + ": " + std::to_string(missing.size()) +
                                           " file(s) of its receipt are not on the image, first " +
                                           missing.front());
            }
            // Counts receipts that list files, including those with files missing from the image.
            ++withFiles;
        }
        // Script edits and assigns do not depend on the file list: a receipt without files can
        // still have either, and each folder is made only when something goes into it.
        if (!r.scriptEdits.empty()) {
            makeFolder(dbDir + "/scripts");
            fs.writeText(ReceiptDB::editsContent(r.scriptEdits, r.id), context.bootPart,
                         Layout::editsPath(r.id));
        }
        if (!r.assigns.empty()) {
            makeFolder(dbDir + "/assigns");
            fs.writeText(ReceiptDB::assignsContent(r.assigns, r.id), context.bootPart,
                         Layout::assignsPath(r.id));
        }
    }
    const std::string suffix =
        receipts.empty() ? "" : " (" + std::to_string(withFiles) + " with file inventories)";
    context.log("==> Package receipts: " + std::to_string(receipts.size()) + " package(s) recorded" + suffix +
                " → " + std::string(Layout::assignName) + ":db/");
}

void PackageReceiptsDBStep::plannedWrites(FullBuildContext& context, BuildWrites& writes) const {
    // Each planned package, and the few a build installs of its own (LhA, Picasso96, ...).
    const int64_t receipts = int64_t(context.settings.resolvedPackages.size()) + 4;
    // Two lists for the whole database and up to three files for each receipt: inventory, script
    // edits and assigns. Ten resolved packages count as 14 receipts and give 2 + 3 * 14 = 44 small
    // files.
    writes.smallFiles(2 + 3 * receipts);
    // Sized by the files planned for the image so far, at 160 bytes for each: 1000 files add
    // 160000 bytes. Files planned after this call are not counted, so the estimate depends on this
    // step being asked late.
    writes.image.addFile(int64_t(writes.image.fileBytes.size()) * 160);
    // The database folder and its files, scripts and assigns folders.
    writes.image.folders += 4;
}

FullBuildStepPtr FullBuildSteps::makePackageReceiptsDBStep() {
    return std::make_unique<PackageReceiptsDBStep>();
}

} // namespace BuildKit
