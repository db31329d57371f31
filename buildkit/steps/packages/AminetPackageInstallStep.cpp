/*
 * Installs the staged Aminet archives on the boot partition and makes sure the system ends up with
 * C/lha. run gathers the archives in name order, adds an LhA archive when none is staged, and then
 * skips or installs them one at a time, noting the reason for those left out. Work that depends on
 * the installed files follows: codesets.library, borderless icons and the final check for C/lha,
 * which ends the build when it fails. plannedWrites estimates the space beforehand and shares
 * skipsArchive and the LhA request with run, so a change to either affects both.
 */
#include "buildkit/steps/packages/AminetPackageInstallStep.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <set>

#include "buildkit/emu68/Emu68Endpoints.hpp"
#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/RawEnum.hpp"
#include "buildkit/model/Uuid.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "buildkit/packages/AminetArchiveNames.hpp"
#include "buildkit/packages/CurlTransfer.hpp"
#include "buildkit/packages/EngineDownloadCache.hpp"
#include "buildkit/packages/PackageCache.hpp"
#include "buildkit/packages/PackageRowCoverage.hpp"
#include "buildkit/packages/StepEndpoints.hpp"
#include "buildkit/packages/UnpinnedDownload.hpp"
#include "buildkit/steps/DriverDownloads.hpp"
#include "buildkit/steps/StepFiles.hpp"
#include "buildkit/steps/emu68/EmulatorCPURule.hpp"
#include "buildkit/steps/graphics/P96StepRuns.hpp"
#include "buildkit/steps/packages/PackageArchives.hpp"
#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/formats/IconPatcher.hpp"
#include "diskkit/volume/HostCopySupport.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

namespace {

// A staged archive: exactly ".lha" or ".LHA" ("Lha" is no archive of the step).
bool isStagedArchiveName(const fs::path& path) {
    const std::string extension = path.extension().string();
    return extension == ".lha" || extension == ".LHA";
}

// Names that would break the log's lines or point elsewhere are no archive names.
bool isPlainName(const std::string& name) {
    // Taking the byte as unsigned matters for UTF-8 names: a byte such as 0xC3 would be negative
    // as a signed char, fall below 0x20 and rule out a name with an accent.
    return std::none_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

// The staged archives in name order; `passedOver` hears of each one whose name is no archive name.
std::vector<fs::path> stagedArchives(const fs::path& folder, const std::function<void()>& passedOver = {}) {
    std::vector<fs::path> archives;
    std::error_code ec;
    // The error_code forms keep the walk from throwing. A folder that cannot be opened gives an
    // empty list, and an error on the way ends the walk with the names found so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!isStagedArchiveName(it->path()))
            continue;
        if (!isPlainName(it->path().filename().string())) {
            if (passedOver)
                passedOver();
            continue;
        }
        archives.push_back(it->path());
    }
    // Directory order is unspecified, so sorting gives the same install order from one build to
    // the next. The comparison is by bytes: "Z.lha" comes before "a.lha".
    std::sort(archives.begin(), archives.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().string() < b.filename().string();
    });
    return archives;
}

} // namespace

AminetPackageInstallStep::AminetPackageInstallStep()
    : GatedBuildStep("aminet-packages", StepGates::aminetPackages) {}

// The names are in lower case, so a staged name has to be lowercased before it is compared.
// packageCacheLhA also takes their order as its preference.
const std::vector<std::string>& AminetPackageInstallStep::mandatoryLhAArchiveNames() {
    static const std::vector<std::string> names{"lha_68040.lha", "lha_68020.lha", "lha_68k.lha"};
    return names;
}

// Gives the CPU name that the hardware rules for archives compare with; an empty string means the
// CPU is not known.
std::string AminetPackageInstallStep::cpuLabel(const FullBuildContext& context) {
    const BuildSettings& settings = context.settings;
    // This test comes before the platform is looked at, so a FAT root counts as 68060 even when
    // the settings name a classic machine with another accelerator.
    if (context.hasFatRoot || settings.isBigMig())
        return "68060";
    if (settings.targetPlatform == TargetPlatform::classic)
        return settings.classicAccelerator.value_or("");
    if (!settings.emulatorProfile || settings.emulatorProfile == EmulatorProfile::mister)
        return "";
    return rawString(effectiveEmulatorCPU(context));
}

void AminetPackageInstallStep::run(FullBuildContext& context) {
    const auto& settings = context.settings;
    // Without a staging folder in the settings the whole step is passed over, the check for C/lha
    // at the end included.
    if (!settings.packagesStagingDirPath)
        return;
    // No archive staged is no reason to skip: every system gets LhA.
    auto archives = stagedArchives(*settings.packagesStagingDirPath, [&context] {
        // Its package, never installed, is accounted for by the receipts at the end.
        context.warnInfo(localized("skipping a staged archive whose name holds a control character"));
    });
    // Without the table only the rows' packages stay out: user packages, dedicated installers and the
    // LhA guarantee below need no rows, and the build must not end as if they had been installed.
    const auto csv = readPackageList(settings.csvDirPath, context.assetsRoot);
    if (!csv)
        context.log(
            localized("==> Aminet: rules CSV not found; packages that need its rows are not installed"));

    const auto& mandatory = mandatoryLhAArchiveNames();
    // The LhA archives the step takes, so a system left without C/lha names them.
    std::vector<fs::path> lhaArchives;
    // Compares in lower case, so "LHA_68K.LHA" counts as a staged LhA archive just as
    // "lha_68k.lha" does.
    for (const auto& archive : archives)
        if (const std::string name = lowercasedText(archive.filename().string());
            std::find(mandatory.begin(), mandatory.end(), name) != mandatory.end())
            lhaArchives.push_back(archive);
    // The fetched archive is appended after the sort, so it is installed last. It passes through
    // the same loop as the staged ones.
    if (lhaArchives.empty()) {
        if (const auto lha = fetchMandatoryLhA(context)) {
            archives.push_back(*lha);
            lhaArchives.push_back(*lha);
        } else {
            // A failed download is only a warning here, because C/lha may already be on the image;
            // the check at the end of run decides.
            context.warnLeftOut(lhaName, localized("it could not be downloaded"),
                                localized("mandatory LhA archive not staged and could not be downloaded"));
        }
    }

    // A shortfall of the hardware is only worked out where the machine is fixed. For an emulator
    // target the general reasons further down apply.
    const bool fixedHardware = settings.targetPlatform == TargetPlatform::classic || context.hasFatRoot;
    const std::string cpu = cpuLabel(context);
    const std::string machine = settings.classicMachine.value_or("");

    for (const auto& archive : archives) {
        // Cancelling takes effect between two archives, before the next one is touched.
        context.throwIfCancelled();
        const std::string name = archive.filename().string();
        if (skipsArchive(name, context)) {
            const auto shortfall =
                fixedHardware ? AminetArchiveNames::hardwareShortfall(name, cpu, machine) : std::nullopt;
            // The first matching reason wins. An archive that belongs to another step is only
            // logged, since that step accounts for it; the other two cases are also entered in the
            // outcome as left out.
            if (const auto owner = AminetArchiveNames::owningStep(name)) {
                context.log(localized("  -> %@: left to the %@ step", {name, *owner}));
            } else if (shortfall) {
                context.log(localized("  -> skipping %@ — %@", {name, *shortfall}));
                context.outcome.leftOut(name, *shortfall);
            } else {
                context.log(localized("  -> skipping %@", {name}));
                context.outcome.leftOut(
                    name,
                    AminetArchiveNames::isCPUVariantArchive(name)
                        ? localized("it comes in builds for each CPU, and this target's CPU is not known")
                        : localized("it is not for this target"));
            }
            continue;
        }
        // The version is compared as a prefix: a requirement of "3.2" accepts an image with
        // "3.2.1" and refuses one with "3.1". When the image's version was not detected, the
        // archive is installed.
        const auto required = AminetArchiveNames::requiredOSVersion(name);
        if (required && context.detectedWBVersion && !context.detectedWBVersion->starts_with(*required)) {
            context.log(localized("  -> skipping %@ — needs AmigaOS %@, this image is %@",
                                  {name, *required, *context.detectedWBVersion}));
            context.outcome.leftOut(name, localized("it needs AmigaOS %@, and this image is AmigaOS %@",
                                                    {*required, *context.detectedWBVersion}));
            continue;
        }
        // Without the table an empty text is passed, which yields no rows.
        installArchive(archive, name, csv.value_or(""), context);
    }

    // The IDs are lowercased once, so the lookup below finds "LumiFTP" as well as "lumiftp".
    std::set<std::string> ids;
    for (const auto& package : settings.resolvedPackages)
        ids.insert(lowercasedText(package.id));
    // This has to follow the archives: one of them may have brought codesets.library, and then
    // nothing needs to be downloaded.
    if (ids.contains("lumiftp") || ids.contains("lumiweather"))
        ensureCodesetsLibrary(context);

    static const std::string borderless = "borderless-icon:";
    // The icons are patched on the image, so their packages must be installed by now. An action
    // "borderless-icon:Programs/Tool.info" passes on the path "Programs/Tool.info".
    for (const auto& package : settings.resolvedPackages)
        for (const auto& action : package.postInstallActions)
            if (action.starts_with(borderless))
                patchBorderlessIcon(action.substr(borderless.size()), context);

    // Looks at the image and not at the result of an install, so it does not matter which archive
    // supplied C/lha or whether it was there before. Without it the build fails.
    if (!context.fs().exists(context.bootPart, "C/lha"))
        throw NativeBuildEngineError::buildFailed(lhaMissingReason(lhaArchives, context));
}

// Finds the most specific explanation there is: no archive at all, then a damaged one, then the
// reason noted during the install. Only the first archive of the list is examined.
std::string AminetPackageInstallStep::lhaMissingReason(const std::vector<fs::path>& archives,
                                                       const FullBuildContext& context) {
    if (archives.empty())
        return localized(
            context.settings.downloadPolicy.offline
                ? "Mandatory package LhA missing in SYS:C (no lha_68040/68020/68k.lha staged, and "
                  "this offline build found none in the download cache)"
                : "Mandatory package LhA missing in SYS:C (no lha_68040/68020/68k.lha staged and the "
                  "download failed)");
    // A staged archive is a link into the package cache: the copy the user can delete is its target.
    std::error_code ec;
    fs::path archive = fs::weakly_canonical(archives.front(), ec);
    // If the link cannot be resolved, the message names the staged path instead.
    if (ec)
        archive = archives.front();
    if (const auto damage = UnpinnedDownload::contentProblem(archive, ""))
        return localized(
            "Mandatory package LhA missing in SYS:C: the copy of %@ at %@ is damaged (%@). Delete "
            "it and build online again, or put a sound copy there.",
            {archive.filename().string(), archive.string(), *damage});
    // This default stands when the outcome holds no entry for LhA. The loop does not stop at a
    // match, so with several entries the last one is reported.
    std::string why = localized("it holds no C/lha");
    for (const auto& left : context.outcome.account().leftOut)
        if (left.name == lhaName)
            why = left.reason;
    return localized("Mandatory package LhA missing in SYS:C: %@ gave no C/lha (%@)",
                     {archive.string(), why});
}

// Tells whether the step leaves an archive alone on this target. run and plannedWrites both ask
// here, which keeps the estimate in line with what is installed.
bool AminetPackageInstallStep::skipsArchive(const std::string& name, const FullBuildContext& context) {
    const auto& settings = context.settings;
    const bool classic = settings.targetPlatform == TargetPlatform::classic;
    // True for an emulator target with a known profile, where MiSTer counts only with the bigmig
    // core. A target without a profile stays false and so gets no archives built per CPU.
    const bool fastEmulator =
        !classic && settings.targetPlatform == TargetPlatform::emulator && settings.emulatorProfile &&
        (settings.emulatorProfile != EmulatorProfile::mister || settings.misterCore == MiSTerCore::bigmig);
    if (classic || context.hasFatRoot)
        // The Picasso96 archive is the RTG step's when it runs: its rows would only install
        // nothing and say so.
        return AminetArchiveNames::isSkippedForHardware(name, cpuLabel(context),
                                                        settings.classicMachine.value_or("")) ||
               (P96StepRuns::ownsArchive(name) && P96StepRuns::inBuild(context));
    // Comes before the special-archive test, which would otherwise have the last word on archives
    // built per CPU.
    if (fastEmulator && AminetArchiveNames::isCPUVariantArchive(name))
        return false;
    return AminetArchiveNames::isSpecialArchive(name);
}

namespace {

// The LhA archive of Aminet: the main site, then the mirror.
CachedEngineAssetRequest mandatoryLhARequest() {
    // The one description of this download. The check before the build, the estimate and the fetch
    // all build their request here, so they look for the same file in the download cache.
    const auto endpoints = Emu68Endpoints::current();
    CachedEngineAssetRequest request;
    request.logicalID = "mandatory-lha";
    request.cacheKey = "lha_68k.lha";
    // The order is the order of preference, and an address that is not an HTTP URL is dropped from
    // the candidates.
    for (const auto& url : {endpoints.aminetMain + "/util/arc/lha_68k.lha",
                            endpoints.aminetGermany + "/pub/aminet/util/arc/lha_68k.lha"})
        if (isHTTPURL(url))
            request.candidateURLs.push_back(url);
    request.transport = EngineDownloadTransport::urlSession;
    request.requirement = EngineAssetRequirement::optional;
    return request;
}

// An LhA archive a package download left in the package cache; the check before the build counts
// it, so the build takes it too.
std::optional<fs::path> packageCacheLhA() {
    // With the error_code form a missing cache folder reads as "not there" instead of throwing. If
    // several archives are present, lha_68040.lha wins over lha_68020.lha, and that over
    // lha_68k.lha.
    std::error_code ec;
    for (const auto& name : AminetPackageInstallStep::mandatoryLhAArchiveNames())
        if (fs::is_regular_file(PackageCache::directory() / name, ec))
            return PackageCache::directory() / name;
    return std::nullopt;
}

} // namespace

// Returns nothing when either cache already holds an LhA archive, that is, when fetchMandatoryLhA
// would find a copy. Both have to search the same places, or the check would demand a download the
// build does not need.
std::optional<RequiredDownload> AminetPackageInstallStep::mandatoryLhADownload() {
    const CachedEngineAssetRequest request = mandatoryLhARequest();
    if (EngineDownloadCache::cachedFile(request) || packageCacheLhA())
        return std::nullopt;
    return RequiredDownload{
        request, localized("LhA, which every system gets,"),
        localized("Go online and build again, or put lha_68k.lha (Aminet util/arc) into %@.",
                  {EngineDownloadCache::directory().string()})};
}

std::optional<fs::path> AminetPackageInstallStep::fetchMandatoryLhA(FullBuildContext& context) {
    const CachedEngineAssetRequest request = mandatoryLhARequest();
    // The download cache comes first; the package cache is asked only when that has no copy. With
    // a copy in the download cache the code goes on to fetch.
    if (!EngineDownloadCache::cachedFile(request))
        if (auto copy = packageCacheLhA()) {
            context.log(localized("==> Mandatory LhA package from the package cache: %@", {copy->string()}));
            return copy;
        }
    context.log(localized("==> Downloading mandatory LhA package: %@", {request.cacheKey}));
    try {
        const auto file =
            EngineDownloadCache::fetch(request, context.settings.downloadPolicy, context.log, context.stop)
                .fileURL;
        logDownloadDigest(context, request.cacheKey, file);
        return file;
    } catch (const std::system_error& e) {
        // A cancel must stop the build and is not a failed download, so it is thrown on. This
        // handler stands before the one for std::exception because system_error derives from it
        // and would be caught there first.
        if (e.code() == std::errc::operation_canceled)
            throw;
    } catch (const std::exception&) {
    }
    // Reached after any other failure; run turns the empty result into a warning.
    return std::nullopt;
}

// Estimates what run will write without changing the image, following the same sequence: archives,
// codesets.library, borderless icons.
void AminetPackageInstallStep::plannedWrites(FullBuildContext& context, BuildWrites& writes) const {
    const auto& settings = context.settings;
    if (!settings.packagesStagingDirPath)
        return;
    // No callback is passed, so names with control characters are dropped silently here; run gives
    // the warning for them.
    auto archives = stagedArchives(*settings.packagesStagingDirPath);
    const auto& mandatory = mandatoryLhAArchiveNames();
    const bool lhaStaged = std::any_of(archives.begin(), archives.end(), [&](const fs::path& archive) {
        const std::string name = lowercasedText(archive.filename().string());
        return std::find(mandatory.begin(), mandatory.end(), name) != mandatory.end();
    });
    if (!lhaStaged) {
        // A failed look into the cache must not stop the estimate, which then goes on without the
        // LhA archive.
        try {
            if (const auto lha = EngineDownloadCache::cachedFile(mandatoryLhARequest()))
                archives.push_back(*lha);
        } catch (const std::exception&) {
        }
    }
    const auto csv = readPackageList(settings.csvDirPath, context.assetsRoot);
    for (const auto& archive : archives) {
        const std::string name = archive.filename().string();
        if (skipsArchive(name, context))
            continue;
        // At most every member goes onto the image. The package rows copy what they pick from the
        // unpacked archive into a tree of their own first, so the staging folder holds it twice.
        WrittenFiles unpacked;
        unpacked.addArchive(archive);
        writes.image.add(unpacked);
        WrittenFiles held = unpacked;
        // An archive that unpacks to 2 MB counts 2 MB for the image, and for the staging folder 4
        // MB when its rows install it or 2 MB otherwise.
        if (installKind(name, context) == ArchiveInstall::rows)
            held.add(unpacked);
        writes.addScratch(std::move(held));
        // A drawer icon, and for each row that edits User-Startup its overlay and the script.
        writes.smallFiles(1);
        // Only rows with both a target script and changes count: an archive with two of them adds
        // 1 + 2 * 2 = 5 small files.
        for (const auto& row : AminetRules::installRows(name, csv.value_or("")))
            if (!row.scriptTarget.empty() && !row.scriptChanges.empty())
                writes.smallFiles(2);
    }
    std::set<std::string> ids;
    for (const auto& package : settings.resolvedPackages)
        ids.insert(lowercasedText(package.id));
    // The same condition as in run. The filter limits the count for the image to the library
    // itself, as nothing else of that archive is copied there.
    if (ids.contains("lumiftp") || ids.contains("lumiweather"))
        plannedCachedArchive("codesets-6.22.lha", writes,
                             [](const std::string& path) { return path.ends_with("codesets.library"); });
    for (const auto& package : settings.resolvedPackages)
        for (const auto& action : package.postInstallActions)
            if (action.starts_with("borderless-icon:"))
                writes.smallFiles(1);
    writes.image.folders += 2;
}

// Puts codesets.library on the image for the packages that need it. A failed download, unpacking
// or copy is reported as left out and the build goes on, while a cancel during the download is
// thrown on.
void AminetPackageInstallStep::ensureCodesetsLibrary(FullBuildContext& context) {
    auto& fsys = context.fs();
    // A library that is already there is kept, whatever its version.
    if (fsys.exists(context.bootPart, "Libs/codesets.library")) {
        context.log(localized("==> codesets.library: already present in LIBS:"));
        return;
    }
    context.log(localized("==> codesets.library: downloading from GitHub (needed by LumiFTP/LumiWeather)"));
    CachedEngineAssetRequest request;
    request.logicalID = "codesets";
    request.cacheKey = "codesets-6.22.lha";
    if (const auto endpoint = StepEndpoints::current().endpoint("codesets"); endpoint.hasUsableAddress())
        request.candidateURLs = {endpoint.address};
    request.transport = EngineDownloadTransport::urlSession;
    request.requirement = EngineAssetRequirement::optional;
    request.resolvedVersion = "6.22";
    fs::path archive;
    try {
        archive =
            EngineDownloadCache::fetch(request, context.settings.downloadPolicy, context.log, context.stop)
                .fileURL;
    } catch (const std::system_error& e) {
        // The cancel has to be told apart from a network or disk error here, or the build would
        // carry on after the user stopped it.
        if (e.code() == std::errc::operation_canceled)
            throw;
        context.warnLeftOut(
            "codesets.library", localized("it could not be downloaded"),
            localized("codesets.library download failed; LumiFTP/LumiWeather may report missing library"));
        return;
    } catch (const std::exception&) {
        context.warnLeftOut(
            "codesets.library", localized("it could not be downloaded"),
            localized("codesets.library download failed; LumiFTP/LumiWeather may report missing library"));
        return;
    }
    logDownloadDigest(context, request.cacheKey, archive);

    ScratchFolder work(context, "codesets-");
    const fs::path extract = work / "extract";
    // A result that tests true means the unpacking failed.
    if (unpackLHA(context, "codesets.library", archive, extract)) {
        context.warnLeftOut("codesets.library", localized("its archive could not be unpacked"),
                            localized("Failed to extract codesets LHA"));
        return;
    }
    // The archive can hold the library several times, once per system, under the same file name,
    // so the choice is made by path. findFiles returns a sorted list, which makes "the first
    // match" the same in every build.
    const auto candidates = findFiles("codesets.library", extract);
    const auto contains = [](const fs::path& p, const char* part) {
        return lowercasedText(p.string()).find(lowercasedText(part)) != std::string::npos;
    };
    std::optional<fs::path> chosen;
    // First choice is a path that names AmigaOS3, in any case: ".../AmigaOS3/codesets.library" is
    // taken even if an AROS build sorts before it.
    for (const auto& candidate : candidates)
        if (contains(candidate, "AmigaOS3")) {
            chosen = candidate;
            break;
        }
    // Without such a folder, the first path that names none of the other systems or PowerPC is
    // taken.
    if (!chosen)
        for (const auto& candidate : candidates)
            if (!contains(candidate, "aros") && !contains(candidate, "morphos") &&
                !contains(candidate, "amigaos4") && !contains(candidate, "powerpc") &&
                !contains(candidate, "ppc")) {
                chosen = candidate;
                break;
            }
    // As a last resort the first file found is used, even if its path names another system.
    if (!chosen && !candidates.empty())
        chosen = candidates.front();
    if (!chosen) {
        context.warnLeftOut("codesets.library", localized("its archive holds no codesets.library"),
                            localized("codesets.library not found in extracted archive"));
        return;
    }
    ::chmod(chosen->c_str(), 0755);
    fsys.makeDirectory(context.bootPart, "Libs");
    // A failed copy leaves the system without the library but does not end the build; the warning
    // carries the error's text.
    try {
        context.sessions.session(context.bootPart).copyFromHost(*chosen, "Libs/codesets.library", false);
        context.log(localized("==> codesets.library installed to LIBS:"));
    } catch (const std::exception& e) {
        context.warnLeftOut(
            "codesets.library", localized("it could not be copied to LIBS: (%@)", {std::string(e.what())}),
            localized("codesets.library could not be copied to LIBS: (%@)", {std::string(e.what())}));
    }
}

// Edits an icon through a copy on the host: it is extracted, patched and written back to the same
// path. An empty path or an icon that is not on the image changes nothing and gives no warning.
void patchBorderlessIcon(const std::string& amigaPath, FullBuildContext& context) {
    if (amigaPath.empty())
        return;
    const fs::path host = StepFiles::workingFile(context, "borderless-", ".info");
    if (context.fs().extractFile(context.bootPart, amigaPath, host)) {
        DiskKit::IconPatcher::patchBorderless(host.string());
        try {
            StepFiles::writeBack(context, host, context.bootPart, amigaPath);
        } catch (const DiskKit::AmigaDiskError& error) {
            // The icon keeps its border; a disk that failed is no icon left as it was.
            if (DiskKit::stopsHostCopy(error))
                throw;
        }
    }
    // Runs whether or not the extraction succeeded, so errors are ignored: the file may not exist.
    removeItemIgnoringErrors(host);
}

// Finds files by name at any depth, ignoring case as AmigaDOS does. A folder that cannot be read
// is skipped, and a walk that fails returns what it has found so far.
std::vector<fs::path> findFiles(const std::string& name, const fs::path& folder) {
    std::vector<fs::path> found;
    const std::string wanted = lowercasedText(name);
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        // A separate error variable keeps a failed look at one entry from ending the loop, which
        // tests `ec`. symlink_status leaves links out of the result.
        std::error_code statError;
        if (it->symlink_status(statError).type() == fs::file_type::regular &&
            lowercasedText(it->path().filename().string()) == wanted)
            found.push_back(it->path());
    }
    // Callers take the first suitable entry, so the order must not depend on how the host lists
    // its folders.
    std::sort(found.begin(), found.end());
    return found;
}

FullBuildStepPtr FullBuildSteps::makeAminetPackageInstallStep() {
    return std::make_unique<AminetPackageInstallStep>();
}

} // namespace BuildKit
