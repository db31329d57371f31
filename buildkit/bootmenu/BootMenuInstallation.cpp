/*
 * Plans, checks and carries out the installation of the boot menu on a card image. installBootMenu
 * reads the programs and checks the plan's limits, fills the menu partition through one open
 * volume, flushes and closes it, and only then edits each system, sets the disk icons and checks
 * the Kickstart slot, steps that get the image by its path. plannedBootMenu estimates the same
 * writes beforehand and has to follow changes made to the installation. A missing program or an
 * oversized configuration stops the work with an exception, while AmigaOS commands and libraries
 * not found in the ADFs only lead to log lines.
 */
#include "buildkit/bootmenu/BootMenuInstallation.hpp"

#include <map>
#include <set>
#include <vector>

#include "buildkit/bootmenu/BootMenuIcons.hpp"
#include "buildkit/bootmenu/BootMenuLookups.hpp"
#include "buildkit/bootmenu/CardDiskIcons.hpp"
#include "buildkit/bootmenu/MenuReturn.hpp"
#include "buildkit/bootmenu/SystemAdjustments.hpp"
#include "buildkit/emu68/Emu68CardFiles.hpp"
#include "buildkit/emu68/Emu68Staging.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/fat32/FAT32Volume.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "diskkit/partitions/RdbSlice.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"

namespace BuildKit::NativeBuildCore {

namespace fs = std::filesystem;
using DiskKit::AmigaEntryMetadata;
using DiskKit::AmigaVolumeOperations;
using DiskKit::BlockDevice;
using DiskKit::Bytes;

namespace {

// The AmigaDOS script bit, which lets a shell start the text file by its name like a command.
constexpr uint32_t scriptProtection = 0x40;

// A VideoCore card is a few dozen kilobytes; no release's comes near this.
constexpr int64_t videoCoreCardBytes = 512 * 1024;

// One program of the menu from the assets, with the message that names its place when it is not
// usable. A FIFO or a folder at the path is no file and is never opened.
Bytes readMenuProgram(const fs::path& assetsRoot, const std::string& relative, const std::string& what) {
    // Serves only the message for a missing file. The later messages name the file that was really
    // found, which may be the user's own copy elsewhere.
    const fs::path place = assetsRoot / relative;
    // Without an assets folder nothing is looked up (a relative path would search the working folder).
    const auto file = assetsRoot.empty() ? std::nullopt : userSuppliedAsset(assetsRoot, relative);
    if (!file)
        throw NativeBuildEngineError::layoutError(
            localized("%@ is missing from the app's resources (%@)", {what, place.string()}));
    Bytes bytes;
    try {
        // The size limit is passed to the read, and whatever exception comes back is turned into a
        // layoutError, the type bootMenuInstallProblem can report as text.
        bytes = Emu68Update::readHostFile(*file, maxMenuProgramBytes);
    } catch (const std::exception& error) {
        throw NativeBuildEngineError::layoutError(localized(
            "%@ in the app's resources cannot be read (%@): %@", {what, file->string(), error.what()}));
    }
    if (bytes.empty())
        throw NativeBuildEngineError::layoutError(
            localized("%@ in the app's resources is empty (%@)", {what, file->string()}));
    return bytes;
}

Bytes textBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

void writeFile(AmigaVolumeOperations& volume, const std::string& path, DiskKit::ByteView bytes,
               uint32_t protection = 0) {
    AmigaEntryMetadata metadata;
    metadata.protection = protection;
    volume.writeFile(path, bytes, metadata);
}

// The folder is made when it cannot be listed (it is not there yet).
void ensureDirectory(AmigaVolumeOperations& volume, const std::string& path) {
    // Any failure to list counts as a missing folder. If the cause was something else, the
    // exception from makeDirectory is the one the caller sees.
    try {
        volume.listEntries(path);
    } catch (const std::exception&) {
        volume.makeDirectory(path);
    }
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

// An empty string counts as no folder, so the code after this needs to test only the optional.
std::optional<fs::path> adfFolderOf(const BootMenuInstaller::InstallRequest& request) {
    if (!request.adfDirPath || request.adfDirPath->empty())
        return std::nullopt;
    return fs::path(*request.adfDirPath);
}

// AmigaOS commands copied from the ADFs into the menu volume's C, each at most once.
class CommandCopier {
public:
    // Keeps a reference to the volume, which therefore has to outlive the copier. installBootMenu
    // declares the copier after the volume in the same block, so it is destroyed first.
    CommandCopier(AmigaVolumeOperations& volume, std::optional<fs::path> adfs)
        : volume_(volume), adfs_(std::move(adfs)) {}

    // True means the command is in C, whether from this call or an earlier one. False means that
    // there is no ADF folder or that no ADF had a usable file; a failing write throws instead. The
    // name is remembered only after the write, so a failed copy is never taken for an installed
    // one.
    bool copy(const std::string& name) {
        if (installed_.count(name))
            return true;
        const auto found = loadFileFromADFs(name, "C", adfs_);
        if (!found)
            return false;
        writeFile(volume_, "C/" + name, found->first);
        installed_.insert(name);
        return true;
    }
    bool hasADFs() const { return adfs_.has_value(); }
    const std::optional<fs::path>& adfs() const { return adfs_; }

private:
    AmigaVolumeOperations& volume_;
    std::optional<fs::path> adfs_;
    std::set<std::string> installed_;
};

// The commands that make ENV: in RAM; whether both are there.
bool installEnvCommands(CommandCopier& commands, const BuildLog& log) {
    // Each command is tried even after a miss, so those that exist are copied although the result
    // is false. The result then shapes the Startup-Sequence that installBootMenu writes.
    std::vector<std::string> missing;
    for (const auto& name : BootMenuPlan::envCommands())
        if (!commands.copy(name))
            missing.push_back(name);
    if (missing.empty())
        return true;
    // A folder that lacks the commands deserves a warning; having no OS media at all is a normal
    // way to build and gets a plain line.
    if (commands.hasADFs())
        log(localized(
            "WARN: boot menu: %@ not found in the ADF folder — the menu may ask for a volume called ENV",
            {joined(missing)}));
    else
        log(localized("==> Boot menu: no OS media, so no %@ on %@:",
                      {joined(missing), std::string(BootMenuPlan::volumeName)}));
    return false;
}

void installRescueShell(const BootMenuPlan& plan, AmigaVolumeOperations& volume, CommandCopier& commands,
                        const BuildLog& log) {
    // The script is written whatever the ADFs hold. Missing commands and libraries below are
    // logged and do not stop the build.
    writeFile(volume, "S/Rescue", amigaTextData(plan.rescueScript()), scriptProtection);
    std::vector<std::string> unavailable;
    int64_t available = 0;
    for (const auto& name : BootMenuPlan::rescueCommands()) {
        // A command that installEnvCommands has already copied counts as available here without
        // being read again.
        if (commands.copy(name))
            ++available;
        else
            unavailable.push_back(name);
    }
    log(localized("==> Boot menu: rescue shell with %@ from the ADFs",
                  {localizedCount(available, "command")}));
    if (!unavailable.empty())
        log(localized("WARN: rescue shell: %@ not found in the ADF folder", {joined(unavailable)}));
    for (const auto& library : BootMenuPlan::rescueLibraries()) {
        // Install floppies may carry the library packed as ".Z"; it is taken unpacked.
        const auto found = commands.adfs() ? findLibraryInADFs(library, *commands.adfs()) : std::nullopt;
        if (!found) {
            log(localized("WARN: rescue shell: %@ not found in the ADF folder — Ed will not start",
                          {library}));
            continue;
        }
        ensureDirectory(volume, "Libs");
        writeFile(volume, "Libs/" + library, found->first);
        log(localized("==> Boot menu: rescue shell with Libs/%@ (Ed needs it)", {library}));
    }
}

void installRTGFiles(AmigaVolumeOperations& volume, const std::vector<BootMenuFile>& files,
                     const BuildLog& log) {
    if (files.empty())
        return;
    for (const auto& file : files) {
        std::vector<std::string> parts;
        size_t start = 0;
        while (start <= file.path.size()) {
            // min turns "not found" into the end of the path, so the last part is cut like the
            // others. For "Libs/Picasso96/rtg.library" the cuts fall at 4, 14 and 26, and start
            // then becomes 27 and ends the loop. Empty parts, as in "a//b", are dropped.
            const size_t slash = std::min(file.path.find('/', start), file.path.size());
            if (slash > start)
                parts.push_back(file.path.substr(start, slash - start));
            start = slash + 1;
        }
        std::string folder;
        // Stops before the last part, which is the file's name. The example path makes "Libs" and
        // then "Libs/Picasso96", parents before children.
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            folder += (folder.empty() ? "" : "/") + parts[i];
            ensureDirectory(volume, folder);
        }
        writeFile(volume, file.path, file.data);
    }
    log(localized("==> Boot menu over HDMI: %@ on %@:",
                  {localizedCount(int64_t(files.size()), "file"), std::string(BootMenuPlan::volumeName)}));
}

// Each drive name's first cylinder, the first of two blocks with one name counting.
std::map<std::string, int64_t> firstCylinders(const fs::path& image) {
    const auto device = BlockDevice::open(image, 512, true);
    const auto rdb = DiskKit::RigidDiskBlock::scan(*device, DiskKit::resolveRDBSliceLBA(*device));
    std::map<std::string, int64_t> cylinders;
    // emplace leaves an existing key alone: with two blocks named DH0 at cylinders 2 and 100, the
    // map keeps 2.
    for (const auto& block : rdb.partitionBlocks)
        cylinders.emplace(block.driveName, block.lowCyl);
    return cylinders;
}

void installProfiles(const BootMenuPlan& plan, AmigaVolumeOperations& volume,
                     const BootMenuPlan::Emu68Profiles& profiles, const BuildLog& log) {
    // Relies on S existing already; installBootMenu makes it before any file is written.
    volume.makeDirectory("S/Emu68");
    for (const auto& [name, lines] : profiles.lines) { // std::map: ascending profile names
        writeFile(volume, BootMenuPlan::profilePath(name), amigaTextData(lines));
        std::vector<std::string> titles;
        // This inner loop only collects the titles for the log. A profile that no system uses
        // still gets its file.
        for (const auto& entry : plan.entries)
            if (profiles.name(entry) == name)
                titles.push_back(entry.title);
        log(localized("==> Boot menu: Emu68 %@ for %@", {name, joined(titles)}));
    }
}

// Edits one system of the menu. The way back to the menu is installed for every system; the
// graphics and Roadshow edits depend on the entry's adjustments, and the exchange mount on the
// request.
void adjustSystem(const BootMenuPlan& plan, const BootMenuPlan::Entry& entry, const fs::path& image,
                  const BootMenuInstaller::InstallRequest& request, const BuildLog& log) {
    installMenuReset(entry, image, log);

    // The card is settled before the graphics edits: it starts as the release's own, is dropped
    // for the alternate profile, and is replaced for the RGB2RTG profile if that brings one.
    // Without an RGB2RTG card the earlier choice stands and rgb2rtg stays false, though the
    // programs are installed all the same.
    std::optional<Bytes> card = request.videoCoreCard;
    bool rgb2rtg = false;
    if (const auto& profiles = request.install.profiles) {
        const std::string profile = profiles->name(entry);
        if (profile == profiles->alternate)
            card.reset(); // the 1.0 line has no VideoCore card of its release
        if (profiles->rgb2rtg && profile == *profiles->rgb2rtg) {
            if (request.install.rgb2rtgVideoCoreCard)
                card = request.install.rgb2rtgVideoCoreCard;
            SystemAdjustments::installRGB2RTGPrograms(entry, request.install.rgb2rtgTools, image, log);
            rgb2rtg = request.install.rgb2rtgVideoCoreCard.has_value();
        }
    }
    if (entry.adjustments.count(SystemAdjustment::pistormGraphics)) {
        SystemAdjustments::applyApolloBoardCheckFix(entry, image, log);
        SystemAdjustments::fixStartupMobility(entry, image, log);
        SystemAdjustments::addGraphicsMonitor(entry, request.extraFiles, image, log);
        // With no card left, only the Picasso96 step is skipped; the other graphics edits still
        // run.
        if (card)
            SystemAdjustments::installRGB2RTGPicasso96(entry, *card, image, rgb2rtg, log);
        SystemAdjustments::addVC4LegacyID(entry, image, log);
    }
    if (entry.adjustments.count(SystemAdjustment::roadshowFull))
        SystemAdjustments::upgradeRoadshowToFull(entry, plan.roadshowArchivePath, image, log);
    if (request.exchangeDevice)
        installExchangeMount(entry, *request.exchangeDevice, image, log);
}

// Kestrand rewrites the slot as a raw block of the card: the file must still lie where the
// configuration says after everything else was written to the boot partition.
void checkKickSlotInPlace(const fs::path& image, const BootMenuPlan::KickSlot& slot) {
    DiskKit::FAT32Volume volume(BlockDevice::open(image, 512, true), 0);
    const auto place = volume.fileDataOffset(BootMenuPlan::kickSlotFile);
    // The slot counts blocks of 512 bytes and the volume reports bytes, so block 2048 must match
    // offset 1048576. A missing file, another place and another size all fail the build.
    if (!place || place->first != slot.block * 512 || place->second != slot.bytes)
        throw NativeBuildEngineError::buildFailed(
            localized("%@ no longer lies at block %lld of EMU68BOOT, where the boot menu writes the next "
                      "start's choice",
                      {std::string(BootMenuPlan::kickSlotFile), static_cast<long long>(slot.block)}));
}

} // namespace

MenuPrograms readMenuPrograms(const fs::path& assetsRoot) {
    MenuPrograms programs;
    programs.kestrand = readMenuProgram(assetsRoot, kestrandAsset, "Kestrand");
    programs.prefs = readMenuProgram(assetsRoot, bootMenuPrefsAsset, "Boot Menu Prefs");
    return programs;
}

// Adds up sizes without writing anything. Where the real size is not known yet, a fixed allowance
// or an upper limit stands in for it.
void plannedBootMenu(const BootMenuPlan& plan, const BuildSettings& settings, BuildWrites& writes) {
    const fs::path assets = settings.assetsRootPath;
    const auto sizeOf = [](const std::optional<fs::path>& file) {
        std::error_code ec;
        return file ? int64_t(fs::file_size(*file, ec)) : int64_t(0);
    };
    const int64_t kestrand = assets.empty() ? 0 : sizeOf(userSuppliedAsset(assets, kestrandAsset));
    // Counted twice because installBootMenu writes the program twice, once as C/Kestrand and once
    // as the Workbench tool.
    writes.image.addFile(kestrand);
    writes.image.addFile(kestrand);
    writes.image.addFile(assets.empty() ? 0 : sizeOf(userSuppliedAsset(assets, bootMenuPrefsAsset)));
    // The configuration text does not exist yet, so its upper limit is counted; installBootMenu
    // refuses anything larger.
    writes.image.addFile(BootMenuPlan::maxConfigBytes);
    writes.smallFiles(8 + int64_t(plan.entries.size()));
    writes.image.folders += 4;
    std::optional<fs::path> adfs;
    if (settings.adfDirPath && !settings.adfDirPath->empty())
        adfs = fs::path(*settings.adfDirPath);
    // A name in both lists would be counted twice here but copied once by CommandCopier, so the
    // estimate can only come out higher for it.
    std::vector<std::string> commands = BootMenuPlan::envCommands();
    if (plan.rescue)
        commands.insert(commands.end(), BootMenuPlan::rescueCommands().begin(),
                        BootMenuPlan::rescueCommands().end());
    // Uses the same lookup as CommandCopier, so the size counted is that of the very file that
    // would be copied.
    for (const auto& name : commands)
        if (const auto found = loadFileFromADFs(name, "C", adfs))
            writes.image.addFile(int64_t(found->first.size()));
    if (plan.rescue && adfs)
        for (const auto& library : BootMenuPlan::rescueLibraries())
            if (const auto found = findLibraryInADFs(library, *adfs))
                writes.image.addFile(int64_t(found->first.size()));
    // Each system: its way back to the menu and its monitor and startup edits; on one that boots
    // the PiStorm's graphics its Picasso96 card, and on one upgraded the whole Roadshow.
    for (const auto& entry : plan.entries) {
        writes.smallFiles(6);
        if (entry.adjustments.count(SystemAdjustment::pistormGraphics))
            writes.image.addFile(videoCoreCardBytes);
        if (entry.adjustments.count(SystemAdjustment::roadshowFull) && plan.roadshowArchivePath)
            writes.image.addArchive(*plan.roadshowArchivePath);
    }
    // The remaining entries all go to the FAT partition and apply to PiStorm cards only.
    if (settings.targetPlatform != TargetPlatform::pistorm)
        return;
    for (const auto& kickstart : plan.kickstarts)
        writes.fat.addFile(sizeOf(fs::path(kickstart)));
    writes.fat.addFile(BootMenuPlan::kickSlotBytes);
    Emu68Boot::PlannedBundle facts;
    const WrittenFiles bundle = Emu68Boot::plannedBundle(settings, facts);
    // The largest file of the bundle stands in for the kernel. The check for an empty list is
    // needed because max_element would return the end, which must not be dereferenced.
    const int64_t kernel =
        bundle.fileBytes.empty() ? 0 : *std::max_element(bundle.fileBytes.begin(), bundle.fileBytes.end());
    // The 1.0 line's kernel and the RGB2RTG kernels of each Pi model, with their command lines.
    for (int i = 0; i < 6; ++i)
        writes.fat.addFile(kernel);
    writes.fat.folders += 3;
}

// Programs are checked before limits, so a missing program is reported first if both are wrong. No
// value means that neither check found a problem.
std::optional<std::string> bootMenuInstallProblem(const BootMenuPlan& plan, const fs::path& assetsRoot) {
    try {
        readMenuPrograms(assetsRoot);
    } catch (const NativeBuildEngineError& error) {
        return error.detail();
    }
    return plan.limitProblem();
}

void installBootMenu(const BootMenuPlan& plan, const fs::path& image,
                     const BootMenuInstaller::InstallRequest& request, const BuildLog& log) {
    // Both programs are in memory before the image is opened, so a missing one cannot leave a
    // half-written menu.
    const MenuPrograms programs = readMenuPrograms(request.assetsRoot);
    if (const auto problem = plan.limitProblem())
        throw NativeBuildEngineError::layoutError(*problem);
    log(localized(
        "==> [native-engine] Boot menu: %@ on %@:",
        {localizedCount(int64_t(plan.entries.size()), "system"), std::string(BootMenuPlan::volumeName)}));
    const auto adfs = adfFolderOf(request);
    {
        // The block limits the volume's life: it is closed before adjustSystem and the later steps
        // work on the image through its path.
        const auto volume =
            DiskKit::openAmigaVolume(BlockDevice::open(image, 512, false), BootMenuPlan::partitionName);
        // C and S have to exist before the first files go into them.
        volume->makeDirectory("C");
        volume->makeDirectory("S");
        writeFile(*volume, "C/Kestrand", programs.kestrand);
        writeFile(*volume, BootMenuPlan::workbenchToolName, programs.kestrand);
        // Workbench finds a file's icon by its name with ".info" added, so both names must stay in
        // step.
        writeFile(*volume, std::string(BootMenuPlan::workbenchToolName) + ".info",
                  BootMenuIcons::workbenchToolIcon());
        writeFile(*volume, BootMenuPlan::prefsToolName, programs.prefs);
        writeFile(*volume, std::string(BootMenuPlan::prefsToolName) + ".info",
                  BootMenuIcons::workbenchToolIcon());
        writeFile(*volume, "Disk.info", BootMenuIcons::diskIcon());

        CommandCopier commands(*volume, adfs);
        // Has to come before the Startup-Sequence, whose text depends on whether the ENV: commands
        // were copied.
        const bool env = installEnvCommands(commands, log);
        writeFile(*volume, "S/Startup-Sequence",
                  textBytes(BootMenuPlan::menuStartupSequence(!request.extraFiles.empty(), plan.rescue, env)),
                  scriptProtection);
        if (plan.rescue)
            installRescueShell(plan, *volume, commands, log);
        installRTGFiles(*volume, request.extraFiles, log);

        const Bytes config =
            amigaTextData(plan.configText(firstCylinders(image), request.kickSlot, request.install.profiles));
        // A configuration of exactly the limit still passes. The check needs the finished text, so
        // the programs and scripts are already on the volume when it fails.
        if (static_cast<int64_t>(config.size()) > BootMenuPlan::maxConfigBytes)
            throw NativeBuildEngineError::layoutError(localized(
                "The boot menu's configuration is %lld bytes; Kestrand reads %lld. Take some systems "
                "off the menu.",
                {static_cast<long long>(config.size()),
                 static_cast<long long>(BootMenuPlan::maxConfigBytes)}));
        writeFile(*volume, "S/Kestrand.cfg", config);
        // Profiles are written only when there is also a Kickstart slot.
        if (request.install.profiles && request.kickSlot)
            installProfiles(plan, *volume, *request.install.profiles, log);
        // Starts out with the first system's stored name. The test keeps front() from being called
        // on an empty list.
        if (!plan.entries.empty())
            writeFile(*volume, "S/Kestrand.last", amigaTextData(plan.entries.front().storedName() + "\n"));
        // Brings pending writes to the image before the steps below open it again.
        volume->flush();
    }
    for (const auto& entry : plan.entries)
        adjustSystem(plan, entry, image, request, log);
    installCardDiskIcons(plan, image, request.assetsRoot, request.exchangeDevice.has_value(),
                         request.isPiStormCard, adfs, log);
    // Comes last on purpose, since any earlier step might have moved the file.
    if (request.kickSlot && request.isPiStormCard)
        checkKickSlotInPlace(image, *request.kickSlot);
}

} // namespace BuildKit::NativeBuildCore
