/*
 * Settles what the steps of one full build share and answers their questions about it. The layout
 * is planned first, so a refused one throws before the staging folder exists; the private
 * constructor then fixes the settings, paths, system tree and outcome record from that plan. Steps
 * reach the image through fs(), which lends them the session pool, log, stop token and list of own
 * files. Warnings go to the log, and those about missing items first enter the outcome record.
 * removeStage empties the system tree before it deletes the stage.
 */
#include "buildkit/engine/FullBuildContext.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <system_error>

#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/CheckedMath.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/MemoryTemporaryDirectory.hpp"
#include "buildkit/model/TextTrim.hpp"
#include "buildkit/model/Uuid.hpp"
#include "buildkit/nativecore/BlankPiStormBuildEngine.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/nativecore/MemoryStagedTree.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"

namespace BuildKit {

namespace fs = std::filesystem;

namespace {

// A plain substring test on the file name: "Install3.2.adf" and "os3.2.1.iso" both match,
// "os3.1.iso" does not. The contents are not looked at.
bool namesOS32(const std::string& name) {
    return name.find("3.2") != std::string::npos;
}

// Lower-cased names of a folder's entries; an unreadable folder has none.
std::vector<std::string> lowercasedEntryNames(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // The non-throwing increment keeps a listing that fails midway from ending the build; the
    // names read up to then are kept.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
        names.push_back(lowercasedText(it->path().filename().string()));
    return names;
}

// The names arrive in lower case, so "Install3.2.ADF" counts as well.
bool folderHasOS32ADF(const fs::path& folder) {
    const auto names = lowercasedEntryNames(folder);
    return std::any_of(names.begin(), names.end(),
                       [](const std::string& name) { return name.ends_with(".adf") && namesOS32(name); });
}

std::string scriptVersionFor(const BuildSettings& settings) {
    if (const char* value = std::getenv("ORVANE_APP_VERSION"))
        return value;
    return settings.appVersion;
}

std::unique_ptr<StageFolder> makeStage() {
    return std::make_unique<StageFolder>("native-stage-");
}

// The most the system's files can take while they are put together: every disk of the ADF folder,
// the CD and the Boing Bags unpacked, with room for what is decompressed and what is merged twice.
int64_t systemStagingBytes(const BuildSettings& settings) {
    int64_t bytes = 0;
    if (settings.adfDirPath) {
        std::error_code error;
        for (fs::directory_iterator it(*settings.adfDirPath, error), end; !error && it != end;
             it.increment(error))
            bytes = saturatingAdd(bytes, hostFileBytes(it->path()));
    }
    // Inputs that are not set add nothing to the sum.
    for (const auto& input : {settings.isoPath, settings.boingBag1Path, settings.boingBag2Path})
        if (input)
            bytes = saturatingAdd(bytes, hostFileBytes(*input));
    // The factor 4 is the room for unpacking and merging. Saturating arithmetic keeps a huge sum
    // at the top of the range, where a wrapped one could look small enough for memory.
    return saturatingMul(bytes, 4);
}

// Read when a context is made, so changing it leaves the tree of an existing context as it is.
std::atomic<bool> systemOnDiskForTest{false};

// The system is put together in memory when the machine can spare the room its inputs could
// take (a quarter of what it has available), else in a folder of the stage: in memory it is
// never a few thousand files made, renamed and deleted again on this computer.
std::unique_ptr<const StagedTree> makeSystemTree(const BuildSettings& settings, const fs::path& folder) {
    const auto memory = availableMemory();
    // With 8 GiB available the limit is 2 GiB, so inputs of up to 512 MiB (times 4) are staged in
    // memory. When the available memory is unknown, the folder is used.
    if (memory && !systemOnDiskForTest && systemStagingBytes(settings) <= *memory / 4)
        return std::make_unique<MemoryStagedTree>();
    return std::make_unique<ConfinedFolder>(folder);
}

} // namespace

// The layout results in one value, worked out before any member exists, so that the const members
// can be initialised from a single planning run.
struct FullBuildContext::Plan {
    std::vector<NativeBuildCore::Partition> partitions;
    std::vector<NativeBuildCore::Partition> ownPartitions;
    std::string bootPart;
    std::optional<NativeBuildCore::PiStormGeometry> geometry;
};

namespace {

// Works on a copy, so the caller's settings stay as they are. A record the caller supplied is
// shared through its pointer and fills up where the caller can read it; a new one is made just
// when there is none, which is what lets the context bind a reference to it.
BuildSettings withOutcome(const BuildSettings& given) {
    BuildSettings settings = given;
    if (!settings.outcome)
        settings.outcome = std::make_shared<BuildOutcome>();
    return settings;
}

} // namespace

void stageSystemOnDiskForTest(bool onDisk) {
    systemOnDiskForTest = onDisk;
}

// planFor runs as an argument of the delegated constructor, hence before makeStage: when it
// throws, no staging folder has been made.
FullBuildContext::FullBuildContext(const BuildSettings& givenSettings, BuildLog givenLog,
                                   std::stop_token givenStop)
    : FullBuildContext(givenSettings, std::move(givenLog), std::move(givenStop), planFor(givenSettings)) {}

// Members are initialised in the order the class declares them, and several build on earlier ones:
// stageDir on stageFolder, sysHost on stageDir, systemTree on sysHost, sessions on imageURL, and
// outcome on the record inside settings. Moving a declaration in the header can make one of these
// read a member that is not yet set.
FullBuildContext::FullBuildContext(const BuildSettings& givenSettings, BuildLog givenLog,
                                   std::stop_token givenStop, Plan plan)
    : settings(withOutcome(givenSettings)), imageURL(givenSettings.writtenImagePath()),
      partitions(std::move(plan.partitions)), ownPartitions(std::move(plan.ownPartitions)),
      bootPart(std::move(plan.bootPart)), pistormGeometry(plan.geometry),
      hasFatRoot(givenSettings.targetPlatform == TargetPlatform::pistorm),
      assetsRoot(givenSettings.assetsRootPath), stageFolder(makeStage()), stageDir(stageFolder->path()),
      sysHost(stageDir / "sys-host"), systemTree(makeSystemTree(givenSettings, sysHost)),
      backdropStash(stageDir / "backdrop-stash"), scriptVersion(scriptVersionFor(givenSettings)),
      log(std::move(givenLog)), stop(std::move(givenStop)), sessions(imageURL), outcome(*settings.outcome),
      ownFiles_(BuildOwnFiles::of(givenSettings)) {
    // The stage has to be on the list before fs() lends it out, or a user folder that contains the
    // temporary directory would bring the build's own staging files onto the image.
    ownFiles_.add(stageDir);
    // An ISO takes precedence: when one is set, its file name alone decides here and the ADF
    // folder is not read.
    if (settings.isoPath)
        isOS32Media = namesOS32(fs::path(*settings.isoPath).filename().string());
    else if (settings.adfDirPath)
        isOS32Media = folderHasOS32ADF(*settings.adfDirPath);
}

FullBuildContext::~FullBuildContext() = default;

FullBuildContext::Plan FullBuildContext::planFor(const BuildSettings& settings) {
    Plan plan;
    if (settings.targetPlatform == TargetPlatform::pistorm) {
        // The card plan refuses FAT sizes beyond 32-bit sectors and impossible exchange areas.
        const auto card = BlankPiStormBuildEngine::cardPlan(settings);
        // A budget of zero or less means the FAT partition has used up the card, so this is
        // refused with its own message before a layout is tried.
        if (card.rdbBudget <= 0)
            throw NativeBuildEngineError::layoutError(localized(
                "the card of %lld bytes has no room for Amiga partitions after its FAT boot partition",
                {static_cast<long long>(settings.totalBytes)}));
        plan.geometry = card.geometry;
        plan.partitions = NativeBuildCore::planLayout(settings, card.rdbBudget);
    } else {
        plan.partitions = NativeBuildCore::planLayout(settings);
    }
    // Partitions a boot menu takes over stay in the full layout but not among the own ones. The
    // boot partition is then looked for among the own ones, so a bootable menu partition is not
    // chosen even if it comes first.
    const auto taken = NativeBuildCore::bootMenuPartitionNames(settings);
    for (const auto& partition : plan.partitions)
        if (!taken.count(partition.name))
            plan.ownPartitions.push_back(partition);
    const auto boot = std::find_if(plan.ownPartitions.begin(), plan.ownPartitions.end(),
                                   [](const auto& partition) { return partition.bootable; });
    if (boot == plan.ownPartitions.end())
        throw NativeBuildEngineError::layoutError(localized("no bootable partition"));
    plan.bootPart = boot->name;
    return plan;
}

// The EngineFS holds a reference to the session pool and a pointer to ownFiles_, both members of
// this context, so it must not be used after the context is gone.
EngineFS& FullBuildContext::fs() {
    if (!fs_)
        fs_ = std::make_unique<EngineFS>(sessions, stageDir, log, stop, &ownFiles_);
    return *fs_;
}

void FullBuildContext::warnLeftOut(const std::string& item, const std::string& reason,
                                   const std::string& line, WarnLine where) const {
    outcome.leftOut(item, reason);
    warnInfo(line, where);
}

void FullBuildContext::warnInfo(const std::string& line, WarnLine where) const {
    switch (where) {
    case WarnLine::step:
        log("==> WARN: " + line);
        return;
    case WarnLine::item:
        log("  -> WARN: " + line);
        return;
    case WarnLine::archive:
        log("    WARN: " + line);
        return;
    }
}

void FullBuildContext::warnNotOnImage(const std::string& item, const std::string& reason,
                                      const std::string& line, WarnLine where) const {
    outcome.notOnImage(item, reason);
    warnInfo(line, where);
}

bool FullBuildContext::isPackageSelected(const std::string& id) const {
    const std::string wanted = lowercasedText(id);
    size_t start = 0;
    const std::string& list = settings.packagesCSV;
    while (start <= list.size()) {
        // find gives npos after the last comma, and clamping it to the list's length matters: npos
        // + 1 would wrap to 0 and the loop would start over. For "a,b" start goes 0, 2, 4, and 4
        // is past the length of 3, which ends it.
        const size_t comma = std::min(list.find(',', start), list.size());
        const std::string piece = list.substr(start, comma - start);
        if (!piece.empty() && lowercasedText(trimmed(piece, TrimSet::spacesAndNewlines)) == wanted)
            return true;
        start = comma + 1;
    }
    // The package list has the first say; downloaded archives are looked at when it does not name
    // the id.
    if (!settings.packagesStagingDirPath)
        return false;
    const auto names = lowercasedEntryNames(*settings.packagesStagingDirPath);
    return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
        return name.compare(0, wanted.size(), wanted) == 0 && name.ends_with(".lha");
    });
}

// This can turn the mark on but never off, so a 3.2 ISO found by the constructor stays marked.
// Called before effectiveADFDir is set, it changes nothing.
void FullBuildContext::refreshOS32Media() {
    if (!isOS32Media && effectiveADFDir && folderHasOS32ADF(*effectiveADFDir))
        isOS32Media = true;
}

void FullBuildContext::removeStage() const {
    // A system held in memory goes with the stage, not only with the context.
    for (const auto& entry : systemTree->list(""))
        systemTree->remove(entry.name);
    stageFolder->remove();
}

std::set<std::string> NativeBuildCore::bootMenuPartitionNames(const BuildSettings& settings) {
    std::set<std::string> names;
    if (!settings.bootMenu)
        return names;
    names.insert(BootMenuPlan::partitionName);
    // The name taken is that of the partition being filled, not of its source: a mapping of DH2
    // from source DH0 adds DH2. A mapping without a source name leaves its partition to the build.
    for (const auto& mapping : settings.partitionContentMappings)
        if (mapping.sourcePartitionName)
            names.insert(mapping.partitionName);
    return names;
}

} // namespace BuildKit
