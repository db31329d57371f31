/*
 * Finds out which Emu68 a card carries, decides whether a release is due for it and stages that
 * release. inspect prefers the record kept on the Amiga volume and otherwise works from config.txt
 * and the kernel file; plan compares its result with a tag such as latestTag returns. fetchRelease
 * then stages the files with settings made by stagingSettings. In inspect, details are read in
 * separate guarded steps, so a failed one leaves its field empty, whereas a missing FAT or
 * bootable Amiga partition ends in an exception.
 */
#include "buildkit/emu68/Emu68Inspect.hpp"

#include "buildkit/emu68/Emu68CardFiles.hpp"
#include "buildkit/emu68/Emu68Release.hpp"
#include "buildkit/emu68/Emu68Staging.hpp"
#include "buildkit/emu68/Emu68UpdateError.hpp"
#include "buildkit/emu68/Emu68VideoCoreCard.hpp"
#include "buildkit/inspect/Emu68Record.hpp"
#include "buildkit/inspect/Emu68Text.hpp"
#include "buildkit/inspect/Emu68Update.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "buildkit/packages/EngineDownloadCache.hpp"
#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/fat32/FAT32Volume.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "diskkit/partitions/RdbSlice.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"

namespace BuildKit::Emu68Update {

using namespace DiskKit;
using Emu68Text::endsWith;
using Emu68Text::lowerASCII;
using Emu68Text::startsWith;

namespace {

// The card's Amiga slice; a first block that cannot be read counts as no MBR unless asked to throw.
int64_t rdbSlice(BlockDevice& device, bool readFailureThrows) {
    try {
        return resolveRDBSliceLBA(device);
    } catch (const AmigaDiskError&) {
        if (readFailureThrows)
            throw;
        // Slice 0 makes the scan begin at the start of the device, where a card without an MBR has
        // its Rigid Disk Block.
        return 0;
    }
}

std::string trimWhite(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return "";
    // A non-blank character is known to exist here, so the second search cannot fail. For " v1 \n"
    // the first is at 1 and the last at 2, which gives a length of 2.
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

} // namespace

std::vector<std::string> rdbPartitionNames(BlockDevice& device) {
    const auto rdb = RigidDiskBlock::scan(device, rdbSlice(device, false));
    std::vector<std::string> names;
    for (const auto& partition : rdb.partitionBlocks)
        names.push_back(partition.driveName);
    return names;
}

std::string bootPartition(BlockDevice& device) {
    // Unlike the listing of names above, this passes on a read failure: a card that cannot be read
    // must not be reported as one without a bootable partition.
    const auto rdb = RigidDiskBlock::scan(device, rdbSlice(device, true));
    const PartitionBlock* best = nullptr;
    for (const auto& partition : rdb.partitionBlocks)
        if (partition.isBootable() && (!best || partition.bootPriority > best->bootPriority))
            best = &partition;
    if (!best)
        throw Emu68UpdateError::notAPiStormImage(localized("no bootable Amiga partition"));
    return best->driveName;
}

Emu68Installation inspect(const BlockDevicePtr& device) {
    std::unique_ptr<FAT32Volume> fat;
    try {
        fat = std::make_unique<FAT32Volume>(device, 0);
    } catch (const std::exception&) {
        throw Emu68UpdateError::notAPiStormImage(localized("no FAT boot partition"));
    }
    // An update cut short may have removed an old boot file before its new one arrived; such a
    // card is still reported, so that it can be restored.
    bool interrupted = false;
    try {
        interrupted = fat->exists(updateMarkerPath);
    } catch (const std::exception&) {
    }
    bool hasConfig = false;
    try {
        hasConfig = fat->exists("config.txt");
    } catch (const std::exception&) {
    }
    // The marker excuses a missing config.txt here and a missing kernel below; a card without it
    // must have both.
    if (!hasConfig && !interrupted)
        throw Emu68UpdateError::notAPiStormImage(localized("no config.txt on the boot partition"));
    std::vector<std::string> kernels;
    // A listing that fails leaves no kernels, which the check below turns into an error unless an
    // update was interrupted.
    try {
        // Names are compared in lower case because FAT names may come in either case, but kept as
        // listed for opening the file later.
        for (const auto& entry : fat->listDirectory("/"))
            if (!entry.isDirectory && startsWith(lowerASCII(entry.name), "emu68-pistorm"))
                kernels.push_back(entry.name);
    } catch (const std::exception&) {
    }
    if (kernels.empty() && !interrupted)
        throw Emu68UpdateError::notAPiStormImage(localized("no Emu68 kernel"));
    const bool compressed = std::any_of(kernels.begin(), kernels.end(),
                                        [](const std::string& k) { return endsWith(lowerASCII(k), ".gz"); });
    std::string config;
    try {
        config = readFATText(*fat, "config.txt");
    } catch (const std::exception&) {
    }

    Emu68Installation found;
    // These two steps are not guarded: without an Amiga partition that opens there is nothing to
    // report, even after an interrupted update.
    found.bootPartition = bootPartition(*device);
    const auto amiga = openAmigaVolume(device, found.bootPartition, std::nullopt, false);

    std::optional<Emu68Record> record;
    try {
        record = Emu68Record::parse(readAmigaText(*amiga, Emu68Record::path));
        // A record whose tag is not valid is dropped as a whole, so its board, channel and format
        // are not used either and the card is examined instead.
        if (record && !isValidTag(record->tag))
            record.reset();
    } catch (const std::exception&) {
    }
    std::optional<std::string> videoCore;
    try {
        videoCore = videoCoreVersion(readAmigaBytes(*amiga, "Libs/Picasso96/VideoCore.card", maxKernelBytes));
    } catch (const std::exception&) {
    }
    try {
        const std::string backup = trimWhite(readFATText(*fat, backupTagPath));
        // The word "unknown" is accepted beside valid tags. Other text, like an empty file, leaves
        // backupTag unset.
        if (!backup.empty() && (backup == "unknown" || isValidTag(backup)))
            found.backupTag = backup;
    } catch (const std::exception&) {
    }
    found.interruptedUpdate = interrupted;

    if (record) {
        found.tag = record->tag;
        found.channel = record->channel;
        found.board = record->board;
        found.format = record->format;
        // The version found in the file on the card wins, since that file can change without the
        // record; the record only fills in when the file gave none.
        found.videoCore = videoCore ? videoCore : record->videoCore;
        found.fromRecord = true;
        return found;
    }
    found.board = detectBoard(config);
    const bool wantClassic = found.board == PiStormBoard::classic;
    // The first kernel stays the choice if none fits the board. Otherwise the first whose name
    // agrees with it is taken: a classic board gets the one with "classic" in its name, other
    // boards one without.
    std::string kernel = kernels.empty() ? "" : kernels.front();
    for (const auto& k : kernels)
        if ((lowerASCII(k).find("classic") != std::string::npos) == wantClassic) {
            kernel = k;
            break;
        }
    try {
        // Jumps to the handler below, so the tag stays unset while format and VideoCore version
        // are still filled in.
        if (kernel.empty())
            throw std::runtime_error("no kernel");
        Bytes data = readFATBytes(*fat, kernel, maxKernelBytes);
        // A kernel that cannot be unpacked becomes empty data, so the search for a version string
        // never runs over compressed bytes.
        if (endsWith(lowerASCII(kernel), ".gz"))
            data = gunzip(data).value_or(Bytes{});
        if (const auto id = idString(data))
            if (const auto t = tag(*id)) {
                found.tag = t;
                // A hyphen marks a prerelease: "v1.1.0-beta" would count as one, "v1.1.0" as
                // stable.
                found.channel =
                    t->find('-') != std::string::npos ? Emu68Channel::prerelease : Emu68Channel::stable;
            }
    } catch (const std::exception&) {
    }
    // Without a record the format follows from the file names: one kernel ending in ".gz" is
    // enough for 1.1.
    found.format = compressed ? Emu68Format::v2 : Emu68Format::v1;
    found.videoCore = videoCore;
    found.fromRecord = false;
    return found;
}

Emu68UpdatePlan plan(const Emu68Installation& installed, const std::string& latest, bool needsV11) {
    const bool latestIsV11 = isV11(latest);
    if (needsV11 && !latestIsV11)
        return {Emu68UpdatePlan::Refused{localized(
            "This image needs Emu68 1.1, but the newest release on this channel is %@.", {latest})}};
    if (!latestIsV11 && installed.format == Emu68Format::v2)
        return {Emu68UpdatePlan::Refused{
            localized("%@ is Emu68 1.0; this image runs 1.1. Going back is done with Restore.", {latest})}};
    // A 1.1 card facing a 1.0 release was refused above, so this is true only for a 1.0 card that
    // moves to 1.1.
    const bool formatChange = (installed.format == Emu68Format::v2) != latestIsV11;
    // With no installed tag there is nothing to compare, so the update is offered even if the card
    // may already run that release.
    if (!installed.tag)
        return {Emu68UpdatePlan::Update{std::nullopt, latest, formatChange}};
    // Equal tags and a card newer than the channel's release both end here, so an update never
    // moves a card back.
    if (!versionLess(tagSortKey(*installed.tag), tagSortKey(latest)))
        return {Emu68UpdatePlan::UpToDate{*installed.tag}};
    return {Emu68UpdatePlan::Update{installed.tag, latest, formatChange}};
}

std::optional<std::string> latestTag(Emu68Channel channel, bool, const BuildDownloadPolicy& policy,
                                     const BuildLog& log) {
    if (auto found = Emu68Boot::selectTag(channel == Emu68Channel::prerelease, log))
        return found;
    // With the cache disabled its stored version must not be used either, so a failed look-up ends
    // without a tag.
    if (!policy.cacheEnabled)
        return std::nullopt;
    const auto entry = EngineDownloadCache::lastKnownLogical("emu68-boot-bundle");
    if (!entry || !entry->lastKnownVersion || !isValidTag(*entry->lastKnownVersion))
        return std::nullopt;
    const std::string& cached = *entry->lastKnownVersion;
    const bool isPrerelease = cached.find('-') != std::string::npos;
    // The same cache entry is read for either channel, so the tag itself has to tell them apart. A
    // cached "v1.1.0-beta" is not offered on the stable channel, nor a cached "v1.1.0" on the
    // prerelease one.
    if (isPrerelease != (channel == Emu68Channel::prerelease))
        return std::nullopt;
    log(localized("==> Emu68: GitHub API unavailable — newest known release is the cached %@", {cached}));
    return cached;
}

BuildSettings stagingSettings(PiStormBoard board, bool prerelease, const std::string& assetsRoot,
                              const BuildDownloadPolicy& policy) {
    // Whatever could make staging do more than fetch the boot bundle is switched off here by hand:
    // capture, Wi-Fi, packages and the screen mode. A new build setting of that kind needs its
    // line here too, or its default will apply to updates.
    BuildSettings s;
    s.targetPlatform = TargetPlatform::pistorm;
    s.pistormBoard = rawString(board);
    s.emu68BootMode = "download";
    s.emu68BootURLOverride.clear();
    s.emu68UsePrereleases = prerelease;
    s.assetsRootPath = assetsRoot;
    s.downloadPolicy = policy;
    s.imagePath = "/dev/null";
    s.kickstartPath = "-";
    s.appVersion = "dev";
    s.screenWidth = s.screenHeight = s.screenFPS = 0;
    s.screenModeIDHex.clear();
    s.unicamEnabled = false;
    s.wifiSSID.reset();
    s.wifiPassword.reset();
    s.packagesCSV.clear();
    s.resolvedPackages.clear();
    s.importedEmu68Tags.clear();
    return s;
}

Emu68Release fetchRelease(PiStormBoard board, Emu68Channel channel, const std::string& assetsRoot,
                          const BuildDownloadPolicy& policy, const std::filesystem::path& workDir,
                          const BuildLog& log) {
    const auto settings = stagingSettings(board, channel == Emu68Channel::prerelease, assetsRoot, policy);
    const auto staged = Emu68Boot::stageBundle(settings, workDir, log);
    // A release without a known tag is useless to an update: the VideoCore.card look-up below
    // needs the tag, and so does the returned release.
    if (!staged.releaseTag)
        throw NativeBuildEngineError::buildFailed(
            localized("Could not determine the Emu68 release that was downloaded."));
    // The release carries the location of the staged folder, not its contents, so the caller must
    // keep workDir until the files have been used.
    Emu68Release release{*staged.releaseTag, staged.format, staged.stageDir, std::nullopt};
    // A 1.0 release leaves videoCoreCard empty, and no look-up is made for it.
    if (staged.format == Emu68Format::v2)
        release.videoCoreCard = Emu68Boot::obtainVideoCoreCard(*staged.releaseTag, policy, log);
    return release;
}

} // namespace BuildKit::Emu68Update
