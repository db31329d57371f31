/*
 * Builds a PiStorm card image whose Amiga partitions get no AmigaOS setup. declineReason() names
 * the first obstacle in the settings; build() writes the disk layout, fills the FAT partition with
 * the boot files and kick.rom, sees that config.txt loads that ROM, copies partition content and
 * installs the boot menu last. Both take their sizes from cardPlan(), so they plan with the same
 * rules. The steps of build() share the image file and work on what earlier ones left there, so
 * their order matters.
 */
#include "VivovUveziRev/nativecore/BlankPiStormBuildEngine.hpp"

#include <algorithm>
#include <fstream>

#include "VivovUveziRev/emu68/Emu68BootPartition.hpp"
#include "VivovUveziRev/engine/BootMenuInstaller.hpp"
#include "VivovUveziRev/engine/Emu68BootFiles.hpp"
#include "VivovUveziRev/model/BuildSettings.hpp"
#include "VivovUveziRev/model/Localization.hpp"
#include "VivovUveziRev/model/Uuid.hpp"
#include "VivovUveziRev/nativecore/NativeBuildEngineError.hpp"
#include "VivovUveziRev/nativecore/TemporaryFolder.hpp"
#include "VivovUveziRev/nativecore/TextSplit.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/fat32/FAT32Volume.hpp"
#include "diskkit/formats/TextTransform.hpp"

namespace VivovUveziRev {

using namespace VadozIrezEve;
namespace fs = std::filesystem;

namespace {

constexpr int64_t maxFatMiB = 2097151; // F x 2048 sectors must fit 32 bits
const std::string initramfsLine = "initramfs kick.rom";

bool isInitramfsLine(const std::string& line) {
    // "^[[:space:]]*initramfs[[:space:]]+", case-insensitively.
    size_t at = 0;
    while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at])))
        ++at;
    static const std::string word = "initramfs";
    // The word needs at least one more character, which must be a blank: "initramfs" alone and
    // "initramfsx" are both refused.
    if (line.size() < at + word.size() + 1)
        return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(line[at + i])) != word[i])
            return false;
    return std::isspace(static_cast<unsigned char>(line[at + word.size()]));
}

// None means the file could not be read; an empty file gives an empty string.
std::optional<std::string> readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return text;
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // Closing flushes the buffer, so a full disk shows up in the test below rather than being lost
    // in the destructor.
    out.close();
    if (!out)
        throw fs::filesystem_error("cannot write", path, std::make_error_code(std::errc::io_error));
}

// Stricter than isInitramfsLine(): apart from one trailing CR the line must equal initramfsLine
// exactly, so an indented line or one that loads another file does not count.
bool hasKickLine(const std::string& text) {
    for (auto line : splitText(text, '\n')) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line == initramfsLine)
            return true;
    }
    return false;
}

// The card's config.txt must end up loading kick.rom: every initramfs line is pointed at it, or
// the line is added. Only an absent file is replaced: a config.txt that exists but cannot be read
// is the user's and is not overwritten.
void prepareConfigTxt(const fs::path& image, const fs::path& work, const BuildLog& log) {
    const fs::path config = work / "config.txt";
    if (!Emu68Boot::copyFATFile(image, "config.txt", config)) {
        // A failed copy does not tell an absent file from an unreadable one, so the volume is
        // asked. The flag starts as true so that a volume that cannot be opened counts as
        // "present" and stops the build instead of getting a new file.
        bool present = true;
        try {
            FAT32Volume volume(BlockDevice::open(image, 512, true), 0);
            present = volume.exists("config.txt");
        } catch (const std::exception&) {
        }
        if (present)
            throw NativeBuildEngineError::buildFailed(
                localized("config.txt on the boot partition cannot be read; it was left as it is"));
        log(localized(
            "==> NOTE: FAT:config.txt not found; creating minimal config.txt with initramfs kick.rom"));
        const Bytes minimal = Emu68Boot::checkBootPartitionText(initramfsLine + "\n", "config.txt");
        writeBytes(config, std::string(minimal.begin(), minimal.end()));
    }

    // Bytes are read as Latin-1, where every byte is a character: the text is never lost.
    const auto text = readText(config);
    bool matched = false;
    if (text)
        for (const auto& line : splitText(*text, '\n'))
            matched = matched || isInitramfsLine(line);
    if (matched) {
        // Errors while editing are swallowed here and below because the result is read back
        // afterwards, and that check alone decides.
        try {
            // The pattern takes the rest of the line with it: "initramfs old.rom followkernel"
            // becomes "initramfs kick.rom".
            TextTransform::regexReplace(config.string(), "^[ \t]*initramfs[ \t]+.*", initramfsLine, true);
        } catch (const std::exception&) {
        }
    } else {
        try {
            // The leading line break keeps the new line apart from a last line that has no ending
            // of its own; "gpu_mem=16" would otherwise become "gpu_mem=16initramfs kick.rom".
            writeBytes(config, text.value_or("") + "\n" + initramfsLine + "\n");
        } catch (const std::exception&) {
        }
    }
    try {
        TextTransform::normalizeEndings(config.string());
    } catch (const std::exception&) {
    }
    // All edits so far were made to the copy in the work folder. The card's config.txt is replaced
    // only after this check, so a failed edit leaves it as it was.
    const auto final = readText(config);
    if (!final || !hasKickLine(*final))
        throw NativeBuildEngineError::buildFailed(localized("config.txt could not be made to load kick.rom"));
    FAT32Volume volume(BlockDevice::open(image, 512, false), 0);
    volume.copyFromHost(config, "config.txt");
}

// One entry that wants the graphics is enough, since the driver card is fetched once for the whole
// menu.
bool anyEntryWantsPiStormGraphics(const BootMenuPlan& plan) {
    return std::any_of(plan.entries.begin(), plan.entries.end(), [](const auto& entry) {
        return entry.adjustments.count(SystemAdjustment::pistormGraphics) > 0;
    });
}

} // namespace

// Splits the card into FAT area, Amiga area and optional exchange area. Throws when the FAT size
// or the exchange area is impossible, so callers must expect a NativeBuildEngineError.
BlankPiStormBuildEngine::CardPlan BlankPiStormBuildEngine::cardPlan(const BuildSettings& settings) {
    CardPlan plan;
    // Zero or less means the default of 1024 MiB; smaller requests are raised, so 100 gives 256.
    plan.fatMiB = settings.fatMiB <= 0 ? 1024 : std::max<int64_t>(settings.fatMiB, 256);
    if (plan.fatMiB > maxFatMiB)
        throw NativeBuildEngineError::layoutError(
            localized("FAT boot partition of %lld MiB is larger than a card can hold",
                      {static_cast<long long>(plan.fatMiB)}));
    plan.cardBytes = settings.totalBytes;
    if (settings.exchangeMiB > 0) {
        NativeBuildCore::exchangeArea(settings.totalBytes, settings.exchangeMiB); // refuses impossible areas
        // Rounds down to a whole MiB: 32000000000 bytes with a 1024 MiB exchange area leave
        // 30926258176, which becomes 29493 MiB. Without an exchange area the card size stays
        // unrounded.
        plan.cardBytes = (settings.totalBytes - settings.exchangeMiB * 1048576) / 1048576 * 1048576;
    }
    // The FAT area's MiB plus one sector of 512 bytes is exactly the byte offset of rdbLBA below;
    // the two must change together.
    plan.rdbBudget = plan.cardBytes - (plan.fatMiB * 1048576 + 512);
    plan.geometry.fatLBA = 2048;
    // The FAT ends right where the RDB begins. For 256 MiB it has 524288 - 2047 = 522241 sectors
    // from sector 2048, so the next free one is 524289, which is rdbLBA. At maxFatMiB that sum is
    // 4294965249 and still fits 32 bits.
    plan.geometry.fatSectors = static_cast<uint32_t>(plan.fatMiB * 2048 - 2047);
    plan.geometry.rdbLBA = static_cast<uint32_t>(plan.fatMiB * 2048 + 1);
    plan.geometry.fatVolumeLabel = "EMU68BOOT";
    return plan;
}

// The Amiga device name through which the exchange area is reached, which depends on the board;
// none when no such area is asked for.
std::optional<std::string> BlankPiStormBuildEngine::exchangeDevice(const BuildSettings& settings) {
    if (settings.exchangeMiB <= 0)
        return std::nullopt;
    return settings.pistormBoard == "pistorm32lite" ? "brcm-emmc.device" : "brcm-sdhc.device";
}

// Returns the first reason against building, or none when this engine can take the settings. The
// simple tests come first, so the layout is planned only for settings that passed them.
std::optional<std::string> BlankPiStormBuildEngine::declineReason(const BuildSettings& settings) const {
    if (settings.targetPlatform != TargetPlatform::pistorm)
        return "target is not PiStorm";
    if (!settings.blankAmigaPartitions)
        return "not a blank-partitions build";
    if (settings.totalBytes <= 0)
        return "image size is 0";
    std::error_code ec;
    // With the error code overload, a path that cannot be examined counts as missing instead of
    // throwing.
    if (settings.kickstartPath == "-" || !fs::is_regular_file(settings.kickstartPath, ec))
        return "Kickstart ROM file missing: " + settings.kickstartPath;
    if (settings.unicamEnabled)
        return "Unicam is enabled";
    std::vector<NativeBuildCore::Partition> partitions;
    // Both calls throw on a layout that does not fit; here that is an answer, not a failure, so
    // the message becomes the reason.
    try {
        partitions = NativeBuildCore::planLayout(settings, cardPlan(settings).rdbBudget);
    } catch (const NativeBuildEngineError& error) {
        return error.what();
    }
    return NativeBuildCore::fileSystemSourceProblem(settings, partitions, true);
}

fs::path BlankPiStormBuildEngine::build(const BuildSettings& givenSettings, const BuildLog& log,
                                        std::stop_token stop) {
    // From here on only the checked settings are used, not the ones passed in.
    const BuildSettings settings = NativeBuildCore::checkImportedEmu68(givenSettings, log);
    const fs::path imageURL(settings.imagePath);
    const CardPlan plan = cardPlan(settings);
    const auto partitions = NativeBuildCore::planLayout(settings, plan.rdbBudget);
    NativeBuildCore::checkOutputAndInputs(settings, imageURL);
    // The Emu68 files and the menu installer are looked up before buildDisk(), so a missing one
    // ends the build before the disk is laid out.
    const auto emu68 = registeredEmu68BootFiles();
    if (!emu68)
        throw NativeBuildEngineError::toolMissing(localized("Emu68 boot files"));
    std::shared_ptr<BootMenuInstaller> bootMenu;
    if (settings.bootMenu) {
        bootMenu = registeredBootMenuInstaller();
        if (!bootMenu)
            throw NativeBuildEngineError::toolMissing(localized("boot menu installer"));
    }

    log(localized("==> [native-engine] Blank PiStorm image (%lld bytes, MBR+FAT32+RDB, %lld RDB partitions, "
                  "in-process VadozIrezEve)",
                  {static_cast<long long>(settings.totalBytes), static_cast<long long>(partitions.size())}));
    for (const auto& partition : partitions)
        log(NativeBuildCore::partitionLogLine(partition));
    throwIfStopped(stop);

    TemporaryFolder work("orvane-pistorm-blank-");
    fs::create_directories(work.path());

    NativeBuildCore::buildDisk(partitions, settings, imageURL, log, plan.geometry);
    // A stop request is noticed between the large steps and leaves by exception.
    throwIfStopped(stop);

    log(localized("==> [native-engine] Populating FAT boot partition (kick.rom + Emu68 boot bundle)"));
    const auto stage = emu68->stageBundle(settings, work.path(), log);
    throwIfStopped(stop);
    {
        // The block ends the volume's life before the next step opens the image again, so two
        // volumes never work on the same FAT at once.
        FAT32Volume volume(BlockDevice::open(imageURL, 512, false), 0);
        volume.copyDirectoryFromHost(stage.stageDir, "/");
        log(localized("==> [native-engine] Copied boot payload to FAT root"));
        // One empty file serves as both markers, which keep macOS from indexing the volume and
        // logging file events on it. The boot bundle may already have brought them, hence the
        // tests. The random name avoids a clash in the work folder.
        const fs::path marker = work.path() / ("macos-marker-" + Uuid::random().text());
        writeBytes(marker, "");
        if (!volume.exists("/.metadata_never_index"))
            volume.copyFromHost(marker, "/.metadata_never_index");
        if (!volume.exists("/.fseventsd"))
            volume.makeDirectory("/.fseventsd");
        if (!volume.exists("/.fseventsd/no_log"))
            volume.copyFromHost(marker, "/.fseventsd/no_log");
        Emu68Boot::discardStage(marker);
    }
    {
        FAT32Volume volume(BlockDevice::open(imageURL, 512, false), 0);
        // The name on the card is fixed because config.txt refers to it, whatever the ROM file is
        // called on the host.
        volume.copyFromHost(settings.kickstartPath, "kick.rom");
        log(Emu68Boot::kickstartInstalledMessage(settings.kickstartPath));
    }
    if (stage.usedAssetsTemplate) {
        log(stage.format == Emu68Format::v2
                ? localized(
                      "==> initramfs: skipping (generated v1.1 config.txt already has initramfs kick.rom)")
                : localized("==> initramfs: skipping (Assets config.txt template: [ROMPATH] already set to "
                            "initramfs kick.rom)"));
    } else {
        // Must follow the copy of the boot bundle: it edits the config.txt found on the card and
        // would otherwise create a minimal one.
        prepareConfigTxt(imageURL, work.path(), log);
    }
    emu68->writeCmdline(imageURL, settings, work.path(), stage.format, "", log);
    emu68->writeGeneratedConfig(imageURL, settings, work.path(), stage.usedAssetsTemplate, stage.format, log);
    throwIfStopped(stop);

    // The callback lets a long copy see a stop request while it runs; the check after it ends the
    // build if one came.
    NativeBuildCore::applyPartitionContentMap(settings, partitions, imageURL, log,
                                              [&stop] { return stop.stop_requested(); });
    throwIfStopped(stop);

    // The installer is not null here, as the same condition was tested at the start. The request
    // gathers what each preparing step returns, and installBootMenu() uses it at the end.
    if (settings.bootMenu) {
        const auto& menu = *settings.bootMenu;
        const bool isV2 = stage.format == Emu68Format::v2;
        BootMenuInstaller::InstallRequest request;
        if (menu.screenRTG)
            request.extraFiles = bootMenu->prepareBootMenuRTG(settings, menu, imageURL, stage.releaseTag,
                                                              isV2, work.path(), log);
        request.install =
            bootMenu->prepareEmu68Install(menu, settings, stage.releaseTag, isV2, imageURL, work.path(), log);
        std::optional<std::string> configBody;
        if (request.install.profiles) {
            // A board name that is not known falls back to pistorm32lite, so the profiles still
            // get a config text.
            const auto board =
                fromRawValue<PiStormBoard>(settings.pistormBoard).value_or(PiStormBoard::pistorm32lite);
            configBody = emu68->configTxt(board);
        }
        request.slots = bootMenu->installKickstartSlots(menu, imageURL, request.install, configBody, log);
        if (isV2 && stage.releaseTag && anyEntryWantsPiStormGraphics(menu)) {
            try {
                const auto card = emu68->obtainVideoCoreCard(*stage.releaseTag, settings, log);
                // A file that cannot be read leaves the card unset, just as a failed download
                // does.
                if (const auto bytes = readText(card))
                    request.videoCoreCard = Bytes(bytes->begin(), bytes->end());
            } catch (const std::exception&) {
                // The menu works without the card; the download failure is not the build's.
            }
        }
        request.assetsRoot = settings.assetsRootPath;
        request.isPiStormCard = true;
        request.adfDirPath = settings.adfDirPath;
        request.exchangeDevice = exchangeDevice(settings);
        bootMenu->installBootMenu(menu, imageURL, request, log);
    }

    log(localized("==> [native-engine] Blank partitions mode: FAT boot prepared; skipping AmigaOS setup"));
    log(localized("==> [native-engine] Build complete: %@", {imageURL.string()}));
    return imageURL;
}

} // namespace VivovUveziRev
