/*
 * Installs what mounts the SHARE: volume at boot, out of a single archive. run takes a local
 * archive or a fetched one, unpacks it into a scratch folder and insists on three files before it
 * first writes to the image. Then come the filesystem and device, the mount entries, the icon and
 * the mount script, with the startup hook last. The archive's MountList text feeds both
 * Devs/MountList and the DOSDriver. plannedWrites and missingInputs search the same local places
 * as run but download nothing.
 */
#include "buildkit/steps/network/MiSTerShareStep.hpp"

#include "buildkit/engine/EngineUnpack.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/TextTrim.hpp"
#include "buildkit/model/Uuid.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/steps/DriverDownloads.hpp"
#include "buildkit/steps/HostScript.hpp"
#include "buildkit/steps/StepFiles.hpp"
#include "buildkit/steps/network/ArchiveTree.hpp"
#include "buildkit/steps/network/MiSTerExtras.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "diskkit/formats/IconPatcher.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

namespace {

// The fetch in run and the check in missingInputs share this key and the cache key below, so both
// speak of the same file.
const char* const shareEndpointKey = "mister-share";
const char* const shareCacheKey = "MiSTer_share.lha";

// Run detaches the mount script, so the boot does not sit through its pause. The IF EXISTS lets
// the startup sequence pass quietly once a user has deleted the script.
const std::string shareStartupBody = "IF EXISTS SYS:S/MountMiSTerShare\n"
                                     "  Run >NIL: Execute SYS:S/MountMiSTerShare\n"
                                     "ENDIF\n";

// The order of the candidates is their rank: the first one found wins and the rest are not looked
// at.
std::optional<fs::path> firstFileIn(const fs::path& root, const std::vector<std::string>& candidates) {
    for (const auto& candidate : candidates)
        if (auto found = ArchiveTree::fileIn(root, candidate))
            return found;
    return std::nullopt;
}

// Only spaces and tabs at the front go, so "  Device = x " becomes "Device = x " with its last
// blank kept. A line of nothing but blanks gives an empty string, which dosDriverText relies on to
// tell a bare "SHARE:" line from one that carries a keyword.
std::string leadingBlanksDropped(const std::string& line) {
    const size_t start = line.find_first_not_of(" \t");
    return start == std::string::npos ? std::string() : line.substr(start);
}

// A text file of the step on the image: LF line ends, Latin-1 where the text allows.
void writeTextFile(FullBuildContext& context, const std::string& text, const std::string& path) {
    context.fs().writeText(withLFLineEnds(text), context.bootPart, path);
}

// The template is the image's own hard disk icon, else the icon of the boot disk. The result is
// only parked under Storage, because SHARE: does not exist until the Amiga has mounted it;
// mountScript copies it over then.
void stageShareDiskIcon(FullBuildContext& context) {
    const fs::path icon = StepFiles::workingFile(context, "share-disk-", ".info");
    // Declared before the extraction, so that the working file goes on the early returns and on an
    // exception too.
    struct Cleanup {
        fs::path file;
        ~Cleanup() { removeItemIgnoringErrors(file); }
    } cleanup{icon};
    auto& fsys = context.fs();
    if (!fsys.extractFile(context.bootPart, "Prefs/Env-Archive/Sys/def_harddisk.info", icon) &&
        !fsys.extractFile(context.bootPart, "Disk.info", icon)) {
        // SHARE: mounts all the same, only without an icon of its own.
        context.warnInfo(localized("MiSTer shared folder: could not stage SHARE: Disk.info template"));
        return;
    }
    try {
        // The 15 and 220 are the position the log line below reports; change them together.
        DiskKit::IconPatcher::update(icon.string(), {1, 15, 220, 50, 50, 500, 160});
        StepFiles::writeBack(context, icon, context.bootPart, "Storage/MiSTerShare/Disk.info");
    } catch (const std::exception&) {
        // Failing to patch or store the icon ends here without a warning. SHARE: still mounts, as
        // mountScript tests for the stored icon before it copies it.
        return;
    }
    context.log(localized("==> MiSTer shared folder: staged SHARE: Disk.info @ 15,220"));
}

// The image's Devs/MountList with the archive's SHARE: entry after it, unless it has one; the
// archive's alone when the image has none. One the step cannot read is left as it is: replacing
// it would lose the user's entries.
void mergeMountList(FullBuildContext& context, const std::string& archiveMountList) {
    const auto existing = StepFiles::readImageText(context, context.bootPart, "Devs/MountList", "ml-");
    switch (existing.state) {
    case StepFiles::ImageText::State::unreadable:
        context.warnInfo(localized("MiSTer shared folder: Devs/MountList cannot be read; SHARE: is "
                                   "mounted from Devs/DOSDrivers/SHARE only"));
        return;
    case StepFiles::ImageText::State::absent:
        writeTextFile(context, archiveMountList, "Devs/MountList");
        return;
    case StepFiles::ImageText::State::text:
        break;
    }
    std::string merged = existing.text;
    // The entry is added only once, so a second run over the same image does not double it. The
    // leading newline keeps the entry on a line of its own when the old text lacks a final line
    // end: "UNIT = 0" is followed by "SHARE:" on the next line, not glued to it. If the text did
    // end in a newline, the result is a harmless blank line.
    if (!MiSTerShareStep::mountListHasShareEntry(merged))
        merged += "\n" + archiveMountList;
    // Writing to the stored name keeps the spelling the user sees. The file is written again even
    // when the entry was there already, then with LF line ends.
    const auto stored = StepFiles::storedPath(context, context.bootPart, "Devs/MountList");
    writeTextFile(context, merged, stored.value_or("Devs/MountList"));
}

} // namespace

MiSTerShareStep::MiSTerShareStep() : GatedBuildStep("mister-share", StepGates::misterShare) {}

const std::string& MiSTerShareStep::mountScript() {
    // FailAt 30 lets the script run on after a return code of 20, so a failed Mount does not end
    // it. Mount is tried only with the command, the filesystem and the device all in place, and
    // the pause gives the volume a moment to appear. The ENVARC: flag marks the first placing of
    // the icon: that one replaces a Disk.info already on SHARE:, while later boots copy only when
    // none is there, so an icon the user has changed since is kept.
    static const std::string script =
        "; Orvane: mount MiSTer Linux shared folder\n"
        "FailAt 30\n"
        "IF EXISTS C:Mount\n"
        "  IF EXISTS L:MiSTerFileSystem\n"
        "    IF EXISTS DEVS:dummy.device\n"
        "      C:Mount SHARE: >NIL:\n"
        "    ENDIF\n"
        "  ENDIF\n"
        "ENDIF\n"
        "Wait 1\n"
        "IF EXISTS SHARE:\n"
        "  IF EXISTS SYS:Storage/MiSTerShare/Disk.info\n"
        "    IF NOT EXISTS ENVARC:MiSTerShareIconPlaced\n"
        "      C:Copy SYS:Storage/MiSTerShare/Disk.info SHARE:Disk.info QUIET\n"
        "      Echo \"TRUE\" >ENVARC:MiSTerShareIconPlaced\n"
        "    ELSE\n"
        "      IF NOT EXISTS SHARE:Disk.info\n"
        "        C:Copy SYS:Storage/MiSTerShare/Disk.info SHARE:Disk.info QUIET\n"
        "      ENDIF\n"
        "    ENDIF\n"
        "  ENDIF\n"
        "ENDIF\n";
    return script;
}

// Only the start of a line counts: "  Share:" is an entry, while "# SHARE:" and "SHARED:" are not.
// mergeMountList would add a second entry if this missed one.
bool MiSTerShareStep::mountListHasShareEntry(const std::string& text) {
    for (const auto& line : splitScriptLines(text))
        if (lowercasedText(trimmed(line, TrimSet::spacesAndNewlines)).starts_with("share:"))
            return true;
    return false;
}

// Lines are filtered one by one, without looking for the end of an entry. Lines of other devices
// would therefore stay in the result, which is why run passes the archive's own list and not the
// merged one. As an example, the lines "# note", "SHARE: Device = x" and "  Unit = 0" become
// "Device = x" and "  Unit = 0".
std::string MiSTerShareStep::dosDriverText(const std::string& mountList) {
    std::vector<std::string> kept;
    for (const auto& line : splitScriptLines(mountList)) {
        const std::string rest = leadingBlanksDropped(line);
        if (rest.starts_with("#"))
            continue;
        if (lowercasedText(rest).starts_with("share:")) {
            // "share:" is six characters long, so what follows them is the keyword, if there is
            // one. Lowering the case serves the comparison alone; the keyword keeps its letters.
            const std::string keyword = leadingBlanksDropped(rest.substr(6));
            if (!keyword.empty())
                kept.push_back(keyword);
            continue;
        }
        // The whole line is kept, not the shortened copy, so its indentation survives.
        kept.push_back(line);
    }
    std::string text;
    for (size_t i = 0; i < kept.size(); ++i)
        text += (i ? "\n" : "") + kept[i];
    return text;
}

// The staging folder ranks before the assets, so a copy placed there wins over one that came with
// the program. The two spellings matter on a host filesystem that tells upper from lower case.
std::optional<fs::path> MiSTerShareStep::localShareArchive(const FullBuildContext& context) {
    std::vector<fs::path> candidates;
    if (const auto& staging = context.settings.packagesStagingDirPath) {
        candidates.push_back(fs::path(*staging) / "MiSTer_share.lha");
        candidates.push_back(fs::path(*staging) / "mister_share.lha");
    }
    candidates.push_back(context.assetsRoot / "AmigaFiles/LocalAmigaPackages/MiSTer_share.lha");
    candidates.push_back(context.assetsRoot / "LocalAmigaPackages/MiSTer_share.lha");
    for (const auto& candidate : candidates) {
        std::error_code ec;
        // The link itself is examined, not its target. A link whose target is gone still counts as
        // a local copy, and no download is tried in its place.
        if (fs::exists(fs::symlink_status(candidate, ec)))
            return candidate;
    }
    return std::nullopt;
}

std::optional<fs::path> MiSTerShareStep::locateShareArchive(FullBuildContext& context) {
    if (auto local = localShareArchive(context))
        return local;
    context.log(localized("==> MiSTer shared folder: downloading MiSTer_share.lha"));
    return MiSTerExtras::fetchOptional(context, shareEndpointKey, shareCacheKey);
}

// The estimate reads a local archive, else the copy in the cache. Of the archive's files only the
// filesystem and the device are taken as payload. The MountList is left out of that filter because
// it reaches the image as merged text, among the small files.
void MiSTerShareStep::plannedWrites(FullBuildContext& context, BuildWrites& writes) const {
    const auto taken = filesNamed({"misterfilesystem", "dummy.device"});
    if (const auto local = localShareArchive(context))
        plannedArchive(*local, writes, taken);
    else
        plannedCachedArchive(shareCacheKey, writes, taken);
    // The five are Devs/MountList, the DOSDriver, the disk icon, the mount script and the edited
    // startup sequence. Raise the number when run learns to write another.
    writes.smallFiles(5);
    writes.image.folders += 3;
}

void MiSTerShareStep::run(FullBuildContext& context) {
    const auto archive = locateShareArchive(context);
    if (!archive) {
        context.warnLeftOut(localized("MiSTer shared folder"), localized("MiSTer_share.lha could not be had"),
                            localized("MiSTer shared folder: MiSTer_share.lha unavailable"));
        return;
    }
    // The random part keeps this folder apart from one that another run left in the same staging
    // folder.
    const fs::path folder = context.stageDir / ("mister-share-" + Uuid::random().text());
    struct Cleanup {
        fs::path folder;
        ~Cleanup() { removeItemIgnoringErrors(folder); }
    } cleanup{folder};
    try {
        EngineUnpack::warnNotUnpacked(context, localized("MiSTer shared folder"),
                                      EngineUnpack::lha(*archive, folder));
    } catch (const std::exception&) {
        context.warnLeftOut(localized("MiSTer shared folder"),
                            localized("MiSTer_share.lha could not be unpacked"),
                            localized("MiSTer shared folder: failed to extract"));
        return;
    }
    const auto fileSystem = firstFileIn(folder, {"L/MiSTerFileSystem"});
    const auto device = firstFileIn(folder, {"DEVS/dummy.device", "Devs/dummy.device", "devs/dummy.device"});
    const auto mountList = firstFileIn(folder, {"DEVS/MountList", "Devs/MountList", "devs/MountList"});
    // Tested before the first write, so an archive that lacks one of the three leaves the image as
    // it was.
    if (!fileSystem || !device || !mountList) {
        context.warnLeftOut(localized("MiSTer shared folder"),
                            localized("MiSTer_share.lha holds no L/MiSTerFileSystem, Devs/dummy.device or "
                                      "Devs/MountList"),
                            localized("MiSTer shared folder: archive missing expected files"));
        return;
    }
    StepFiles::writeBack(context, *fileSystem, context.bootPart, "L/MiSTerFileSystem");
    StepFiles::writeBack(context, *device, context.bootPart, "Devs/dummy.device");

    std::string archiveMountList;
    // The bytes are taken as Latin-1 and held as UTF-8 while they are edited; writeTextFile turns
    // them back on the way to the image.
    if (const auto bytes = DiskKit::readHostFile(*mountList))
        archiveMountList = withLFLineEnds(DiskKit::latin1ToUtf8(*bytes));
    mergeMountList(context, archiveMountList);
    writeTextFile(context, dosDriverText(archiveMountList), "Devs/DOSDrivers/SHARE");
    stageShareDiskIcon(context);
    context.fs().writeScript(mountScript(), context.bootPart, "S/MountMiSTerShare");
    // Hooked in last, so the startup sequence never names a script whose write has failed: such a
    // failure throws before this line.
    MiSTerExtras::hookIntoStartupSequence(context, "MiSTerShare", shareStartupBody);
    context.log(localized("==> MiSTer shared folder: installed SHARE: support"));
}

std::vector<MissingInput> MiSTerShareStep::missingInputs(const FullBuildContext& context) const {
    // Only a build that asks for the shared folder is told it will go without.
    if (!shouldRun(context))
        return {};
    return MiSTerExtras::warnWhenUnobtainable(context, shareEndpointKey, shareCacheKey,
                                              localShareArchive(context).has_value(),
                                              localized("MiSTer shared folder"));
}

FullBuildStepPtr FullBuildSteps::makeMiSTerShareStep() {
    return std::make_unique<MiSTerShareStep>();
}

} // namespace BuildKit
