/*
 * Fills the FAT boot partition of a PiStorm card and estimates beforehand what that will write.
 * populateFatBootPartition stages the Emu68 payload, copies it to the card, adds the Kickstart ROM
 * as kick.rom, makes config.txt load it, and has the Emu68 side write the command line and
 * generated configuration. The order matters, because later steps edit or check files that earlier
 * ones put on the card. plannedFatBootPartition mirrors these writes for the size estimate and
 * must be kept in step with them.
 */
#include <fstream>

#include "buildkit/model/BuildSettings.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/Uuid.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/nativecore/Emu68BootFiles.hpp"
#include "buildkit/nativecore/Emu68BootPartition.hpp"
#include "buildkit/nativecore/NativeBuildCore.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "buildkit/nativecore/TextSplit.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/fat32/FAT32Volume.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "diskkit/formats/TextTransform.hpp"
#include "diskkit/volume/HostExtraction.hpp"

namespace BuildKit {

using namespace DiskKit;
namespace fs = std::filesystem;

namespace {

// hasKickLine looks for exactly this text, so both ways of writing the line must use it.
const std::string initramfsLine = "initramfs kick.rom";

bool isInitramfsLine(const std::string& line) {
    // "^[[:space:]]*initramfs[[:space:]]+", case-insensitively.
    size_t at = 0;
    while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at])))
        ++at;
    static const std::string word = "initramfs";
    // The extra character is the whitespace required after the word, which also keeps the last
    // index below in range. "initramfs" alone and "initramfsx y" are both no match.
    if (line.size() < at + word.size() + 1)
        return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(line[at + i])) != word[i])
            return false;
    return std::isspace(static_cast<unsigned char>(line[at + word.size()]));
}

std::optional<std::string> readText(const fs::path& path) {
    const auto bytes = DiskKit::readHostFile(path);
    if (!bytes)
        return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    DiskKit::writeHostFile(path, ByteView(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// Stricter than isInitramfsLine: the whole line must be equal, including case and without
// indentation; only one trailing carriage return is ignored.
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
        // copyFATFile also answers false when it finds no usable boot partition, so the card is
        // asked again. The flag starts as true and stays so if this look fails: in doubt the build
        // stops and does not replace the file.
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
        // A failure here is not reported at once, because the file is read again below and that
        // check alone decides whether the build goes on.
        try {
            TextTransform::regexReplace(config.string(), "^[ \t]*initramfs[ \t]+.*", initramfsLine, true);
        } catch (const std::exception&) {
        }
    } else {
        try {
            // The newline in front keeps the new line apart from a last line that has no line end;
            // "a=1" would otherwise become "a=1initramfs kick.rom".
            writeBytes(config, text.value_or("") + "\n" + initramfsLine + "\n");
        } catch (const std::exception&) {
        }
    }
    try {
        TextTransform::normalizeEndings(config.string());
    } catch (const std::exception&) {
    }
    // Read back from the host file, so this judges what will really be copied and not what the
    // steps above meant to write.
    const auto final = readText(config);
    if (!final || !hasKickLine(*final))
        throw NativeBuildEngineError::buildFailed(localized("config.txt could not be made to load kick.rom"));
    // Opened for writing only now, so a failed preparation leaves the card's config.txt untouched.
    FAT32Volume volume(BlockDevice::open(image, 512, false), 0);
    volume.copyFromHost(config, "config.txt");
}

// The Pi's firmware loads the file that config.txt's first "kernel=" line names: when the card
// lacks it (a bundle variant that could not be unpacked, say), the card cannot start, which is a
// failed build and never a card with something left out.
void requireTheKernelOnTheCard(const fs::path& image) {
    FAT32Volume volume(BlockDevice::open(image, 512, true), 0);
    if (!volume.exists("config.txt"))
        return;
    const Bytes bytes = volume.readFile("config.txt");
    for (std::string line : splitText(std::string(bytes.begin(), bytes.end()), '\n')) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Leading blanks are allowed, but the key must match in lower case and be followed
        // directly by the equals sign, so "kernel_address=" is passed over.
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, 7, "kernel=") != 0)
            continue;
        std::string kernel = line.substr(start + 7);
        // For a value of blanks only, the search returns npos, adding one gives 0, and the whole
        // text is erased; an empty name is then not checked.
        kernel.erase(kernel.find_last_not_of(" \t") + 1);
        if (!kernel.empty() && !volume.exists(kernel))
            throw NativeBuildEngineError::buildFailed(
                localized("the card could not start: config.txt loads %@, which is not on the boot partition",
                          {kernel}));
        // Only the first kernel line is judged; later ones are not looked at.
        return;
    }
}

} // namespace

Emu68Boot::PlannedBundle NativeBuildCore::plannedFatBootPartition(const BuildSettings& settings,
                                                                  Emu68BootFiles& emu68,
                                                                  BuildWrites& writes) {
    Emu68Boot::PlannedBundle facts;
    const WrittenFiles bundle = emu68.plannedBundle(settings, facts);
    // The payload takes room twice: once in the staging folder on the host and once on the card.
    writes.fat.add(bundle);
    writes.staged.add(bundle);
    // A release's zips are unpacked beside the payload they are gathered into.
    if (facts.releaseTag)
        writes.staged.add(bundle);
    std::error_code ec;
    const auto rom = fs::file_size(settings.kickstartPath, ec);
    // A ROM whose size cannot be read counts as 0 bytes but still as one file, so the estimate
    // itself does not fail.
    writes.fat.addFile(ec ? 0 : int64_t(rom));
    // A flat allowance for the small files written beside the payload, such as the two empty
    // markers.
    for (int i = 0; i < 5; ++i)
        writes.fat.addFile(BuildWrites::smallFileBytes);
    // The folder /.fseventsd, the only one populateFatBootPartition makes itself.
    writes.fat.folders += 1;
    return facts;
}

Emu68Boot::StageResult NativeBuildCore::populateFatBootPartition(const BuildSettings& settings,
                                                                 const fs::path& imageURL,
                                                                 const fs::path& work,
                                                                 const std::string& extraKernelArgs,
                                                                 Emu68BootFiles& emu68, const BuildLog& log,
                                                                 const std::function<void()>& checkpoint) {
    // The callback is optional, and calling an empty std::function would throw.
    const auto check = [&] {
        if (checkpoint)
            checkpoint();
    };
    log(localized("==> [native-engine] Populating FAT boot partition (kick.rom + Emu68 boot bundle)"));
    const auto stage = emu68.stageBundle(settings, work, log);
    check();
    {
        // The block ends this volume's life before the image is opened again for the next step.
        FAT32Volume volume(BlockDevice::open(imageURL, 512, false), 0);
        volume.copyDirectoryFromHost(stage.stageDir, "/");
        log(localized("==> [native-engine] Copied boot payload to FAT root"));
        const fs::path marker = work / ("macos-marker-" + Uuid::random().text());
        // Removes the host file on every way out of the block, also when a copy to the card
        // throws.
        struct Discard {
            fs::path path;
            ~Discard() { Emu68Boot::discardStage(path); }
        } discard{marker};
        writeBytes(marker, "");
        // These names keep macOS from indexing the card and logging file events on it. Each is
        // tested first, as the payload just copied may already hold it.
        if (!volume.exists("/.metadata_never_index"))
            volume.copyFromHost(marker, "/.metadata_never_index");
        if (!volume.exists("/.fseventsd"))
            volume.makeDirectory("/.fseventsd");
        if (!volume.exists("/.fseventsd/no_log"))
            volume.copyFromHost(marker, "/.fseventsd/no_log");
    }
    {
        FAT32Volume volume(BlockDevice::open(imageURL, 512, false), 0);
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
        // Must follow the payload copy, because it edits the config.txt that the payload may have
        // brought.
        prepareConfigTxt(imageURL, work, log);
    }
    emu68.writeCmdline(imageURL, settings, work, stage.format, extraKernelArgs, log);
    emu68.writeGeneratedConfig(imageURL, settings, work, stage.usedAssetsTemplate, stage.format, log);
    // Comes after the last step that may change config.txt, so the kernel it names is the one the
    // card will really load.
    requireTheKernelOnTheCard(imageURL);
    check();
    return stage;
}

} // namespace BuildKit
