/*
 * Puts the additional Emu68 kernels that boot menu entries ask for on the card's boot partition,
 * and builds the configuration text that selects each one. prepareEmu68Install drives it: it sorts
 * the entries by the Emu68 they want, lets installRGB2RTG handle a download chosen by the user,
 * and fetches the older release itself. Each step adds its text to a map keyed by profile name,
 * and a shared last step checks that every profile fits its Kickstart slot. Problems with the
 * RGB2RTG download mostly end in a warning, while a missing older kernel stops the build.
 */
#include "buildkit/bootmenu/Emu68Install.hpp"

#include <algorithm>

#include "buildkit/emu68/Emu68BootConfig.hpp"
#include "buildkit/emu68/Emu68CardFiles.hpp"
#include "buildkit/emu68/Emu68Release.hpp"
#include "buildkit/emu68/Emu68Staging.hpp"
#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/EngineUnpack.hpp"
#include "buildkit/model/BuildOutcome.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/Uuid.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/fat32/FAT32Volume.hpp"
#include "diskkit/formats/TextEncoding.hpp"

namespace BuildKit::NativeBuildCore {

namespace fs = std::filesystem;
using DiskKit::lowercasedText;

namespace {

constexpr const char* alternateCmdline =
    "vc4.mem=16 sd.low_speed emmc.low_speed sd.unit0=rw emmc.unit0=rw enable_c0_slow dbf_slowdown\n";

std::string joinedTitles(const std::vector<const BootMenuPlan::Entry*>& entries) {
    std::string out;
    for (const auto* entry : entries)
        out += (out.empty() ? "" : ", ") + entry->title;
    return out;
}

std::string lowerName(const fs::path& path) {
    return lowercasedText(path.filename().string());
}

// The size test comes first because the subtraction would wrap for a text shorter than the tail.
bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Carriage returns count as blank, so lines from a file with Windows line ends compare cleanly. A
// text of blanks alone gives an empty string.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Files whose names start "emu68" with no extension or a kernel's one.
std::vector<fs::path> kernelCandidates(const std::vector<fs::path>& files) {
    // Keeps the order of the input, which callers rely on when they take the first match. The
    // extension test works on the last dot: "Emu68-pistorm.zip" is left out, and so is
    // "emu68-1.0", whose extension is ".0".
    std::vector<fs::path> out;
    for (const auto& file : files) {
        const std::string name = lowerName(file);
        const std::string extension = lowercasedText(file.extension().string());
        if (name.starts_with("emu68") &&
            (extension.empty() || extension == ".gz" || extension == ".img" || extension == ".bin"))
            out.push_back(file);
    }
    return out;
}

std::shared_ptr<DiskKit::FAT32Volume> openBootPartition(const fs::path& image) {
    return std::make_shared<DiskKit::FAT32Volume>(DiskKit::BlockDevice::open(image, 512, false), 0);
}

// Existence-test errors count as absence; the folder is then made, and that error is the caller's.
void makeFolderIfMissing(DiskKit::FAT32Volume& volume, const std::string& path) {
    bool exists = false;
    try {
        exists = volume.exists(path);
    } catch (const std::exception&) {
    }
    if (!exists)
        volume.makeDirectory(path);
}

// A failed test counts as absence, so the caller goes on to copy, and a real fault of the volume
// can show itself there.
bool existsOn(DiskKit::FAT32Volume& volume, const std::string& path) {
    try {
        return volume.exists(path);
    } catch (const std::exception&) {
        return false;
    }
}

// The folder a download is: the chosen folder itself, or an archive unpacked into the staging
// folder; nothing (after its warning) when the archive cannot be read. A member of the archive not
// unpacked as it is stored is warned and, when the build keeps an account, told to it: what
// RGB2RTG needs may be that file.
std::optional<fs::path> unpackedDownload(const fs::path& chosen, const fs::path& stageDir,
                                         BuildOutcome* outcome, const BuildLog& log) {
    std::error_code ec;
    // A chosen folder is used where it lies, without a copy.
    if (fs::is_directory(chosen, ec))
        return chosen;
    // The random part gives each unpacking an empty folder of its own, so files from an earlier
    // one cannot be found by the searches. A failure to create it goes to the caller, since it is
    // outside the try block.
    const fs::path folder = stageDir / ("rgb2rtg-" + Uuid::random().text());
    fs::create_directories(folder);
    std::string extension = lowercasedText(chosen.extension().string());
    if (!extension.empty())
        extension.erase(0, 1);
    try {
        // Anything that is not LhA is tried as a zip, whatever its extension. The extension
        // matters again further down, where it picks the warning after a failure.
        const bool lha = extension == "lha" || extension == "lzh";
        for (const auto& reason :
             lha ? EngineUnpack::lha(chosen, folder) : EngineUnpack::zip(chosen, folder)) {
            log(localized("WARN: RGB2RTG: %@", {reason}));
            if (outcome)
                outcome->notOnImage(rgb2rtgProfileName, reason);
        }
        // Reached even when members were reported, so an archive with some unusable files still
        // counts as unpacked. An exception skips this, and a half-filled folder is not handed on.
        return folder;
    } catch (const std::exception&) {
    }
    if (extension == "zip" || extension == "lha" || extension == "lzh")
        log(localized("WARN: the RGB2RTG download could not be unpacked: %@", {chosen.filename().string()}));
    else
        log(localized("WARN: %@ is a .%@ archive, and Orvane reads .zip and .lha: unpack it with your file "
                      "manager and choose the folder it unpacked to (Settings → PiStorm)",
                      {chosen.filename().string(), extension}));
    return std::nullopt;
}

} // namespace

// These names serve both to look for the kernel in the older release and to name it on the card.
// The return after the switch covers the PiStorm32-lite.
std::string emu68KernelName(PiStormBoard board) {
    switch (board) {
    case PiStormBoard::pistorm16:
        return "Emu68-pistorm16";
    case PiStormBoard::classic:
        return "Emu68-pistorm";
    case PiStormBoard::pistorm32lite:
        break;
    }
    return "Emu68-pistorm32lite";
}

// The leading [all] lifts any model filter that config text placed before it may have left open.
std::string cardProfileLines(PiStormBoard board) {
    return "[all]\n" + Emu68Boot::configTxt(board) + "\n";
}

// Paths start at the root of the boot partition. They must match where prepareEmu68Install copies
// the two files, or the firmware would look for a kernel that is not there.
std::string alternateProfileLines(const std::string& folder, const std::string& kernel) {
    return "[all]\nkernel=" + folder + "/" + kernel + "\ncmdline=" + folder +
           "/cmdline.txt\ntotal_mem=2048\ngpu_mem=32\n";
}

// Renders each profile into slot text with the default Kickstart file and accepts nothing but the
// exact slot size. Text that is too long therefore stops the build here, with the name of the
// profile in the message.
void checkProfileFitsSlot(const BootMenuPlan::Emu68Profiles& profiles) {
    for (const auto& [name, lines] : profiles.lines) {
        const std::string slot = BootMenuPlan::kickSlotText(
            BootMenuPlan::defaultKickFile, std::make_pair(name, lines), BootMenuPlan::profileSlotBytes);
        if (static_cast<int64_t>(slot.size()) != BootMenuPlan::profileSlotBytes)
            throw NativeBuildEngineError::layoutError(
                localized("The Emu68 profile %@ does not fit the Kickstart slot", {name}));
    }
}

// Lists files depth first, down to `depth` levels: 1 gives the files directly in the folder, 2
// adds those of its subfolders. Names starting with a dot are skipped, folders included. Callers
// take the first match, so the order of this list decides between files of the same name.
std::vector<fs::path> filesOfDownload(const fs::path& folder, int depth) {
    if (depth < 1)
        return {};
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().starts_with("."))
            continue;
        entries.push_back(*it);
    }
    // A listing that broke off is dropped whole rather than used in part. For a subfolder this
    // loses just its own files.
    if (ec)
        return {};
    // Directory order differs between file systems; sorting makes the same download give the same
    // choice everywhere. The comparison is by bytes, so capitals come before small letters.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.path().filename().string() < b.path().filename().string();
    });
    std::vector<fs::path> files;
    for (const auto& entry : entries) {
        std::error_code statusError;
        // A link to a folder is listed as a file and not entered, which rules out endless loops
        // and keeps the search inside the download. An entry whose type cannot be read is listed
        // as a file too.
        const bool isFolder = entry.is_directory(statusError) && !entry.is_symlink(statusError);
        if (!isFolder) {
            files.push_back(entry.path());
            continue;
        }
        for (auto& file : filesOfDownload(entry.path(), depth - 1))
            files.push_back(std::move(file));
    }
    return files;
}

// Compares whole names without regard to case. A subfolder is expanded at its place in the sorted
// list, so "a/cmdline.txt" is found before a "cmdline.txt" at the top.
std::optional<fs::path> firstFile(const std::string& name, const fs::path& folder) {
    const std::string wanted = lowercasedText(name);
    for (const auto& file : filesOfDownload(folder, downloadSearchDepth))
        if (lowerName(file) == wanted)
            return file;
    return std::nullopt;
}

// Takes the first kernel= line that leads to a file of the download. Section headers such as [pi4]
// are not considered, so a line under a filter counts like any other. A line that leads nowhere is
// passed over and the search goes on.
std::optional<fs::path> kernelFromConfigTxt(const std::vector<fs::path>& files) {
    for (const auto& config : files) {
        if (lowerName(config) != "config.txt")
            continue;
        std::string text;
        try {
            // The size limit keeps a huge file with this name from being read in. One that is too
            // large or unreadable is skipped, and a later config.txt may still answer.
            const auto bytes = Emu68Update::readHostFile(config, Emu68Update::maxTextBytes);
            text = DiskKit::decodeUtf8OrLatin1(bytes).text;
        } catch (const std::exception&) {
            continue;
        }
        for (const auto& rawLine : Emu68Update::configLines(text)) {
            const std::string line = trimmed(rawLine);
            if (!lowercasedText(line).starts_with("kernel="))
                continue;
            // 7 is the length of "kernel=". The value is trimmed again, so blanks after the equals
            // sign do no harm, whereas "kernel =" is not recognised at all.
            const std::string name = trimmed(line.substr(7));
            if (name.empty())
                continue;
            // A config.txt of a download names a file of that download, never one elsewhere on
            // this computer ("../" names are not followed out of it).
            const fs::path relative = (config.parent_path() / name).lexically_normal();
            for (const auto& file : files)
                if (file.lexically_normal() == relative)
                    return file;
            // Falls back to the bare file name, for downloads that are laid out differently from
            // the card: "kernel=boot/Emu68.img" also finds an Emu68.img at the top.
            const std::string last = lowercasedText(fs::path(name).filename().string());
            for (const auto& file : files)
                if (lowerName(file) == last)
                    return file;
        }
    }
    return std::nullopt;
}

// Goes from the surest sign to the weakest: an exact name for the board, then the kernel named by
// a config.txt, then a guess among files that look like kernels. Nothing is returned only when all
// three come up empty.
std::optional<fs::path> findEmu68Kernel(const fs::path& folder, PiStormBoard board) {
    const auto files = filesOfDownload(folder, downloadSearchDepth);
    std::vector<std::string> names;
    switch (board) {
    case PiStormBoard::classic:
        names = {"emu68-pistorm-classic", "emu68-pistorm"};
        break;
    case PiStormBoard::pistorm16:
        names = {"emu68-pistorm16"};
        break;
    case PiStormBoard::pistorm32lite:
        names = {"emu68-pistorm32lite"};
        break;
    }
    // Names form the outer loop so that their order outranks that of the files: for a classic
    // board, "emu68-pistorm-classic" wins even if "emu68-pistorm" is listed earlier.
    for (const auto& name : names)
        for (const auto& file : files)
            if (lowerName(file) == name || lowerName(file) == name + ".gz")
                return file;
    if (auto named = kernelFromConfigTxt(files))
        return named;
    const auto candidates = kernelCandidates(files);
    if (candidates.empty())
        return std::nullopt;
    // The dot in the prefix matters: "Emu68-pistorm.img" matches, while
    // "Emu68-pistorm-classic.img" does not.
    if (board != PiStormBoard::classic)
        for (const auto& file : candidates)
            if (lowerName(file).starts_with("emu68-pistorm."))
                return file;
    const bool wantClassic = board == PiStormBoard::classic;
    // Prefers a file whose name agrees with the board on the word "classic". If none does, the
    // first candidate is used.
    for (const auto& file : candidates)
        if ((lowerName(file).find("classic") != std::string::npos) == wantClassic)
            return file;
    return candidates.front();
}

// Finds kernels sorted into folders named after a Raspberry Pi model, such as "Pi4/Emu68.img". It
// takes the first candidate for each model, Pi4 before Pi3, and the result is empty for a download
// without such folders.
std::vector<std::pair<std::string, fs::path>> emu68KernelVariants(const fs::path& folder) {
    const auto candidates = kernelCandidates(filesOfDownload(folder, downloadSearchDepth));
    std::vector<std::pair<std::string, fs::path>> out;
    for (const char* model : {"Pi4", "Pi3"})
        for (const auto& file : candidates)
            if (lowerName(file.parent_path()) == lowercasedText(model)) {
                out.emplace_back(model, file);
                break;
            }
    return out;
}

// Returns nothing, after a warning, when the download is missing, unreadable or without a kernel.
// Errors while writing to the image are not caught here and reach the caller.
std::optional<RGB2RTGSetup> installRGB2RTG(const BuildSettings& settings, PiStormBoard board,
                                           const std::string& titles, const fs::path& image,
                                           const fs::path& stageDir, const BuildLog& log) {
    const std::string chosen = settings.rgb2rtgArchivePath.value_or("");
    if (chosen.empty()) {
        log(localized(
            "WARN: %@ should start with RGB2RTG, but no RGB2RTG download is chosen (Settings → PiStorm)",
            {titles}));
        return std::nullopt;
    }
    std::error_code ec;
    // Looks at the path itself and not at what a link points to, so a link whose target is gone
    // still passes this test.
    if (!fs::exists(fs::symlink_status(chosen, ec)) || ec) {
        log(localized("WARN: the RGB2RTG download is gone: %@", {chosen}));
        return std::nullopt;
    }
    const auto folder = unpackedDownload(chosen, stageDir, settings.outcome.get(), log);
    if (!folder)
        return std::nullopt;

    // The kernel is looked for before the image is opened, so a download that is no use leaves the
    // card unchanged.
    const auto kernel = findEmu68Kernel(*folder, board);
    if (!kernel) {
        log(localized("WARN: %@ holds no Emu68 kernel, so RGB2RTG is not installed",
                      {fs::path(chosen).filename().string()}));
        const auto files = filesOfDownload(*folder, downloadSearchDepth);
        if (!files.empty()) {
            std::string names;
            // Twelve names are enough to recognise a wrong download without flooding the log.
            for (size_t i = 0; i < files.size() && i < 12; ++i)
                names += (i ? ", " : "") + files[i].filename().string();
            log(localized("    in the download: %@", {names}));
        }
        return std::nullopt;
    }

    const auto volume = openBootPartition(image);
    makeFolderIfMissing(*volume, rgb2rtgFolder);
    RGB2RTGSetup result;
    result.lines = cardProfileLines(board);
    const auto variants = emu68KernelVariants(*folder);
    const std::string base = rgb2rtgFolder;
    if (!variants.empty()) {
        // Each model gets its own folder and its own filtered section, so one card can start on
        // either: a Pi4 file yields "[pi4]" followed by a kernel= line into the Pi4 folder.
        for (const auto& [model, file] : variants) {
            const std::string modelFolder = base + "/" + model;
            makeFolderIfMissing(*volume, modelFolder);
            volume->copyFromHost(file, modelFolder + "/" + file.filename().string());
            result.lines += "[" + lowercasedText(model) + "]\nkernel=" + modelFolder + "/" +
                            file.filename().string() + "\n";
        }
        // Closes the last model filter. Without it the overlay and cmdline lines added below would
        // apply to that model alone.
        result.lines += "[all]\n";
    } else {
        volume->copyFromHost(*kernel, base + "/" + kernel->filename().string());
        result.lines += "kernel=" + base + "/" + kernel->filename().string() + "\n";
    }
    if (const auto unicam = firstFile("unicam.dtbo", *folder)) {
        makeFolderIfMissing(*volume, "overlays");
        // An overlay already on the card is kept, since other profiles may use it. The dtoverlay
        // line is added in either case.
        if (!existsOn(*volume, "overlays/unicam.dtbo"))
            volume->copyFromHost(*unicam, "overlays/unicam.dtbo");
        result.lines += "dtoverlay=unicam,boot\n";
    }
    if (const auto cmdline = firstFile("cmdline.txt", *folder)) {
        volume->copyFromHost(*cmdline, base + "/cmdline.txt");
        result.lines += "cmdline=" + base + "/cmdline.txt\n";
    }
    if (const auto card = firstFile("VideoCore.card", *folder)) {
        try {
            // A driver that cannot be read or exceeds the limit is treated as absent. The setup
            // goes on and the warning below reports it.
            result.videoCoreCard = Emu68Update::readHostFile(*card, maxDownloadFileBytes);
        } catch (const std::exception&) {
        }
    }
    log(localized("==> Boot menu: RGB2RTG in EMU68BOOT:%@ (%@) for %@",
                  {base, kernel->filename().string(), titles}));
    if (!result.videoCoreCard)
        log(localized("WARN: the RGB2RTG download has no VideoCore.card; %@ keeps the driver it has",
                      {titles}));
    return result;
}

// Returns an empty install when no profile is needed or possible, in which case entries start with
// the card's own Emu68. Files are copied before the profiles are checked, so an exception can
// leave some of them on the image.
Emu68Install prepareEmu68Install(const BootMenuPlan& plan, const BuildSettings& settings,
                                 const std::optional<std::string>& cardTag, bool cardBundleIsV2,
                                 const fs::path& image, const fs::path& stageDir, const BuildLog& log) {
    std::vector<const BootMenuPlan::Entry*> v10;
    std::vector<const BootMenuPlan::Entry*> rgb2rtg;
    // The lists hold pointers into the plan, which must stay unchanged while they are in use.
    for (const auto& entry : plan.entries) {
        if (entry.emu68 == Emu68Line::v10)
            v10.push_back(&entry);
        else if (entry.emu68 == Emu68Line::rgb2rtg)
            rgb2rtg.push_back(&entry);
    }
    if (v10.empty() && rgb2rtg.empty())
        return {};
    // A card without the 1.1 bundle already runs 1.0, so entries asking for 1.0 need nothing more.
    // RGB2RTG entries cannot be served and are named in a warning.
    if (!cardTag || !cardBundleIsV2) {
        if (!rgb2rtg.empty())
            log(localized("WARN: RGB2RTG is built on Emu68 1.1, but this card runs Emu68 1.0: %@ will start "
                          "with the card's Emu68",
                          {joinedTitles(rgb2rtg)}));
        return {};
    }
    const PiStormBoard board = Emu68Boot::boardFromSettings(settings.pistormBoard);
    std::optional<RGB2RTGSetup> rgb2rtgFiles;
    if (!rgb2rtg.empty())
        rgb2rtgFiles = installRGB2RTG(settings, board, joinedTitles(rgb2rtg), image, stageDir, log);

    // Shared ending for both ways out that produce profiles. It adds the card's own profile under
    // its tag, so the menu can also return to the normal Emu68, and names an RGB2RTG profile only
    // if its files were installed.
    auto makeInstall = [&](std::map<std::string, std::string> lines) {
        lines[*cardTag] = cardProfileLines(board);
        BootMenuPlan::Emu68Profiles profiles{
            *cardTag, alternateEmu68Tag,
            rgb2rtgFiles ? std::optional<std::string>(rgb2rtgProfileName) : std::nullopt, std::move(lines)};
        checkProfileFitsSlot(profiles);
        Emu68Install install;
        install.profiles = std::move(profiles);
        if (rgb2rtgFiles) {
            install.rgb2rtgVideoCoreCard = rgb2rtgFiles->videoCoreCard;
            install.rgb2rtgTools = rgb2rtgFiles->tools;
        }
        return install;
    };
    std::map<std::string, std::string> lines;
    if (rgb2rtgFiles)
        lines[rgb2rtgProfileName] = rgb2rtgFiles->lines;

    if (v10.empty())
        return rgb2rtgFiles ? makeInstall(std::move(lines)) : Emu68Install{};

    const std::string titles = joinedTitles(v10);
    if (const auto needs = Emu68Boot::v11HardwareReasons(settings)) {
        log(localized("WARN: %@ needs Emu68 1.0, but %@ needs Emu68 1.1 on this card: it will not start here",
                      {titles, *needs}));
        return {};
    }
    log(localized("==> Boot menu: %@ needs Emu68 1.0; the card runs %@. Adding Emu68 %@ for it",
                  {titles, *cardTag, alternateEmu68Tag}));
    const fs::path folder = stageDir / "emu68-alternate";
    fs::create_directories(folder);
    const auto staged =
        Emu68Boot::downloadAndStage(Emu68Boot::releaseAssetURL(alternateEmu68Tag), "emu68-boot-bundle-1.0",
                                    settings.downloadPolicy, folder, stageDir, log);
    // Stops the build, unlike a failed RGB2RTG download: this release is fetched by the build
    // itself and the entries cannot start without it.
    if (staged.empty())
        throw NativeBuildEngineError::buildFailed(
            localized("Emu68 %@ could not be downloaded", {alternateEmu68Tag}));

    const std::string kernelName = emu68KernelName(board);
    std::vector<fs::path> entries;
    std::error_code ec;
    // An error while listing just ends the loop. If that hides the kernel, the check further down
    // throws.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    // Sorted so that the fallback below picks the same file on each run.
    std::sort(entries.begin(), entries.end());
    std::optional<fs::path> kernel;
    for (const auto& entry : entries)
        if (lowerName(entry) == lowercasedText(kernelName)) {
            kernel = entry;
            break;
        }
    // Accepts a kernel under a slightly different name. Archives are excluded because a zip lying
    // in the same folder could start with the same letters.
    if (!kernel)
        for (const auto& entry : entries)
            if (lowerName(entry).starts_with("emu68-pistorm") && !endsWith(lowerName(entry), ".zip")) {
                kernel = entry;
                break;
            }
    if (!kernel)
        throw NativeBuildEngineError::buildFailed(
            localized("Emu68 %@ has no kernel for this PiStorm (%@)", {alternateEmu68Tag, kernelName}));

    {
        const auto volume = openBootPartition(image);
        makeFolderIfMissing(*volume, alternateEmu68Folder);
        // Copied under the expected name whatever the source was called, because the profile text
        // refers to kernelName.
        volume->copyFromHost(*kernel, std::string(alternateEmu68Folder) + "/" + kernelName);
        const fs::path cmdline = stageDir / "emu68-alternate-cmdline.txt";
        const std::string_view text = alternateCmdline;
        // The text goes through a file in the staging folder because the volume copies from host
        // files.
        Emu68Update::writeHostFile(
            cmdline, DiskKit::ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        volume->copyFromHost(cmdline, std::string(alternateEmu68Folder) + "/cmdline.txt");
    }
    log(localized("==> Boot menu: Emu68 %@ in EMU68BOOT:%@ (%@ + cmdline.txt)",
                  {alternateEmu68Tag, alternateEmu68Folder, kernelName}));
    // Added after both files are in place, so a profile does not point to a kernel whose copy
    // failed.
    lines[alternateEmu68Tag] = alternateProfileLines(alternateEmu68Folder, kernelName);
    return makeInstall(std::move(lines));
}

} // namespace BuildKit::NativeBuildCore
