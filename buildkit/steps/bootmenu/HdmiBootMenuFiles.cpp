/*
 * Gathers the files of the HDMI boot menu as pairs of volume path and bytes, and writes none of
 * them to the card itself. hdmiBootMenuFiles unpacks a Picasso96 archive into a work folder, takes
 * the libraries and the monitor from it, and adds the card driver, the settings and two AmigaOS
 * libraries. Each source has its own helper with a fixed order of fallbacks. The results hold
 * bytes instead of paths because the work folder is deleted on return. A required piece that is
 * not found ends the call with an hdmiFailure, so there is no partial list.
 */
#include "buildkit/steps/bootmenu/HdmiBootMenuFiles.hpp"

#include "buildkit/bootmenu/BootMenuLookups.hpp"
#include "buildkit/emu68/Emu68CardFiles.hpp"
#include "buildkit/engine/EngineUnpack.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/Uuid.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "buildkit/steps/emu68/EmuToolsStep.hpp"
#include "buildkit/steps/emu68/ReleaseVideoCoreCardStep.hpp"
#include "buildkit/steps/graphics/P96InstallStep.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "diskkit/formats/IconPatcher.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"

namespace BuildKit::NativeBuildCore {

namespace fs = std::filesystem;
using DiskKit::Bytes;

namespace {

// A download or archive member that is larger is no Picasso96 or Emu68 file.
constexpr int64_t maxHdmiFileBytes = 16 * 1024 * 1024;

// The names serve both as the search key in ADFs and volumes and as the file name below "Libs/" in
// the result.
const std::vector<std::string>& amigaOSLibraries() {
    static const std::vector<std::string> names{"icon.library", "iffparse.library"};
    return names;
}

NativeBuildEngineError hdmiFailure(std::string_view key, std::initializer_list<MessageArg> args) {
    return NativeBuildEngineError::buildFailed(localized(key, args));
}

// The work folder goes with the call, whatever way it ends.
struct WorkFolder {
    // The destructor deletes this folder, so an instance must own it alone and outlive each read
    // of a file inside it.
    fs::path path;
    ~WorkFolder() { Emu68Update::discardTemporary(path); }
};

// Takes the first source that has the file: the archive chosen in the settings, then one in the
// packages staging folder, then the shareware download. A chosen path that is no regular file is
// passed over without an error.
fs::path picasso96Archive(const BuildSettings& settings, const BuildLog& log) {
    std::error_code ec;
    if (settings.p96IcompArchivePath && fs::is_regular_file(*settings.p96IcompArchivePath, ec))
        return *settings.p96IcompArchivePath;
    // Both spellings are tried because a host filesystem may tell upper from lower case.
    if (settings.packagesStagingDirPath)
        for (const char* name : {"Picasso96.lha", "picasso96.lha"})
            if (const fs::path staged = fs::path(*settings.packagesStagingDirPath) / name;
                fs::is_regular_file(staged, ec))
                return staged;
    log(localized("==> No P96 archive found — obtaining Aminet shareware (cache/Aminet)..."));
    return P96InstallStep::obtainSharewareArchive(settings.downloadPolicy, log);
}

fs::path videoCoreCard(const BuildSettings& settings, const std::optional<std::string>& tag, bool isV2,
                       const fs::path& work, const BuildLog& log) {
    // Both conditions are needed, as obtainCard looks the release up by its tag. A V2 bundle
    // without a tag therefore takes the Emu68-tools route, like a bundle that is not V2.
    if (isV2 && tag)
        return ReleaseVideoCoreCardStep::obtainCard(*tag, settings.downloadPolicy, log);
    std::vector<std::string> notUnpacked;
    // The tools are unpacked below the work folder, so the path returned from this branch is good
    // only until the caller's WorkFolder is destroyed.
    const auto tools = EmuToolsStep::obtainRelease(work / "emu68-tools", settings.downloadPolicy, log,
                                                   nullptr, &notUnpacked);
    // The file the menu takes from the download may be the one that did not come out.
    EngineUnpack::warnNotUnpacked(settings.outcome.get(), log, EmuToolsStep::outcomeName, notUnpacked);
    const auto card = tools ? EmuToolsStep::findRegularFile("videocore.card", *tools) : std::nullopt;
    if (!card)
        throw hdmiFailure("The boot menu over HDMI needs VideoCore.card from Emu68-tools, which could not be "
                          "downloaded and is not cached.",
                          {});
    return *card;
}

// icon.library or iffparse.library: the ADFs first, then the systems on the menu.
std::pair<Bytes, std::string> amigaOSLibrary(const std::string& name, const BuildSettings& settings,
                                             const BootMenuPlan& plan, const fs::path& imageURL) {
    // The second member of the returned pair names where the library came from and is used for the
    // log line; for an installed system it is the title of its menu entry.
    if (settings.adfDirPath)
        if (auto found = findLibraryInADFs(name, *settings.adfDirPath))
            return std::move(*found);
    for (const auto& entry : plan.entries) {
        // The try block is inside the loop so that one system whose volume cannot be opened or
        // read does not stop the search; the next entry gets its turn.
        try {
            const auto device = DiskKit::BlockDevice::open(imageURL, 512, true);
            const auto volume = DiskKit::openAmigaVolume(device, entry.storedName());
            // A library that is present but not usable counts as missing, and the search moves on
            // to the next system.
            if (auto bytes = readLibrary(name, *volume); bytes && isUsableLibrary(*bytes))
                return {std::move(*bytes), entry.title};
        } catch (const std::exception&) {
        }
    }
    throw hdmiFailure(
        "The boot menu over HDMI needs %@ from AmigaOS 3.1.4 or newer: choose your ADF folder, or "
        "import a system that has it.",
        {name});
}

} // namespace

// Walks down one component at a time, preferring the exact name. In a tree holding
// "LIBS/picasso96/RTG.library", the path "Libs/Picasso96/rtg.library" resolves to that file.
// Nothing is returned as soon as one component has no match, so a returned path was found on the
// host down to its last component.
std::optional<fs::path> resolveCaseInsensitive(const std::string& relativePath, const fs::path& folder) {
    fs::path current = folder;
    for (const auto& component : DiskKit::splitPathComponents(relativePath)) {
        std::error_code ec;
        if (fs::exists(current / component, ec)) {
            current /= component;
            continue;
        }
        std::optional<fs::path> match;
        const std::string wanted = lowercasedText(component);
        // Where several names differ only in case, the first one the host lists is taken. If
        // `current` is a file or cannot be listed, the error code is set, the loop does not run
        // and the lookup ends without a match.
        for (fs::directory_iterator it(current, ec), end; !ec && it != end; it.increment(ec))
            if (lowercasedText(it->path().filename().string()) == wanted) {
                match = it->path();
                break;
            }
        if (!match)
            return std::nullopt;
        current = *match;
    }
    return current;
}

// Builds the icon from a copy of the archive's Picasso96 icon: the assets' table becomes a tool
// type list, which IconPatcher imports into that copy. The unpacked original stays unchanged.
// `workDir` must exist and be writable, as both the copy and the list are created there.
Bytes videoCoreMonitorIcon(const fs::path& source, const fs::path& assetsRoot, const fs::path& workDir) {
    const fs::path table = assetsRoot / "AmigaFiles/System/Devs/Monitors/Videocore.info.txt";
    Bytes tableBytes;
    try {
        tableBytes = Emu68Update::readHostFile(table, Emu68Update::maxTextBytes);
    } catch (const std::exception&) {
        throw hdmiFailure(
            "The boot menu over HDMI needs the VideoCore tool types from the Assets folder (%@).",
            {table.string()});
    }
    // This entry goes first, and the loop leaves out a BOARDTYPE line of the table in any letter
    // case, so the icon does not end up with two board types. A table of "BoardType=Other" and
    // "X=1" gives "BOARDTYPE=VideoCore" and "X=1".
    std::vector<std::string> toolTypes{"BOARDTYPE=VideoCore"};
    for (const auto& toolType : P96InstallStep::readToolTypeTable(DiskKit::latin1ToUtf8(tableBytes))) {
        std::string upper = toolType;
        // Changes only a to z, which is enough for the ASCII key compared below and leaves the
        // bytes of other UTF-8 characters alone. The upper-case copy serves the comparison; the
        // line is kept in its own case.
        for (char& c : upper)
            c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        if (!upper.starts_with("BOARDTYPE="))
            toolTypes.push_back(toolType);
    }
    const fs::path icon = workDir / "VideoCore.info";
    const fs::path list = workDir / "VideoCore.tooltypes";
    std::error_code ignored;
    // Clears an icon left under this name by an earlier call with the same folder. A missing file
    // is the normal case, so the error is ignored.
    fs::remove(icon, ignored);
    DiskKit::copyHostFile(source, icon);
    std::string text;
    for (const auto& toolType : toolTypes)
        text += toolType + "\n";
    // The text is UTF-8 here. It is written as Latin-1 when each character fits, otherwise its
    // UTF-8 bytes go out unchanged, so no character is replaced by a substitute.
    const Bytes encoded =
        DiskKit::fitsLatin1(text) ? DiskKit::lossyLatin1Bytes(text) : Bytes(text.begin(), text.end());
    Emu68Update::writeHostFile(list, encoded);
    DiskKit::IconPatcher::importToolTypes(icon.string(), list.string());
    return Emu68Update::readHostFile(icon, maxHdmiFileBytes);
}

std::vector<BootMenuFile> hdmiBootMenuFiles(const BuildSettings& settings, const BootMenuPlan& plan,
                                            const fs::path& imageURL,
                                            const std::optional<std::string>& emu68ReleaseTag,
                                            bool emu68BundleIsV2, const fs::path& stageDir,
                                            const BuildLog& log) {
    // The random part keeps calls that share a staging folder apart, so the cleanup of one cannot
    // delete the files of another.
    const fs::path workPath = stageDir / ("bootmenu-rtg-" + Uuid::random().text());
    fs::create_directories(workPath);
    const WorkFolder work{workPath};
    log(localized("==> [native-engine] Boot menu over HDMI: Picasso96 + VideoCore on %@:",
                  {std::string(BootMenuPlan::volumeName)}));

    const fs::path archive = picasso96Archive(settings, log);
    const std::string archiveName = archive.filename().string();
    std::vector<std::string> notUnpacked;
    const auto root = P96InstallStep::extractArchive(archive, work.path / "p96", &notUnpacked);
    // Reported before the check of `root`, so the log names the members that did not come out even
    // when the call then fails.
    EngineUnpack::warnNotUnpacked(settings.outcome.get(), log, "Picasso96", notUnpacked);
    if (!root)
        throw hdmiFailure("The boot menu over HDMI needs Picasso96, but %@ has no Picasso96 folder.",
                          {archiveName});

    std::vector<BootMenuFile> files;
    for (const std::string name : {"rtg.library", "emulation.library"}) {
        const auto found = resolveCaseInsensitive("Libs/Picasso96/" + name, *root);
        if (!found)
            throw hdmiFailure("The boot menu over HDMI needs %@, which %@ does not have.",
                              {name, archiveName});
        // Stored under the spelling written here, whatever letter case the archive used.
        files.push_back({"Libs/Picasso96/" + name, Emu68Update::readHostFile(*found, maxHdmiFileBytes)});
    }
    const auto monitor = resolveCaseInsensitive("Devs/Monitors/Picasso96", *root);
    const auto monitorIcon = resolveCaseInsensitive("Devs/Monitors/Picasso96.info", *root);
    // The driver and its icon are required together, because the two files are added as a pair
    // below.
    if (!monitor || !monitorIcon)
        throw hdmiFailure(
            "The boot menu over HDMI needs the Picasso96 monitor driver, which %@ does not have.",
            {archiveName});
    // The driver's bytes stay as they are and only its name changes. The icon takes the same base
    // name, since AmigaOS pairs a file with its icon by adding ".info".
    files.push_back({"Devs/Monitors/VideoCore", Emu68Update::readHostFile(*monitor, maxHdmiFileBytes)});
    files.push_back({"Devs/Monitors/VideoCore.info",
                     videoCoreMonitorIcon(*monitorIcon, settings.assetsRootPath, work.path)});

    const fs::path card = videoCoreCard(settings, emu68ReleaseTag, emu68BundleIsV2, work.path, log);
    // Read at once, while the work folder that may hold the card still exists.
    files.push_back({"Libs/Picasso96/VideoCore.card", Emu68Update::readHostFile(card, maxHdmiFileBytes)});

    const fs::path settingsFile =
        fs::path(settings.assetsRootPath) / "AmigaFiles/System/Devs/Picasso96Settings";
    // Turns a failed read into a build failure that shows the full path, so the user can see which
    // file the Assets folder lacks.
    try {
        files.push_back(
            {"Devs/Picasso96Settings", Emu68Update::readHostFile(settingsFile, maxHdmiFileBytes)});
    } catch (const std::exception&) {
        throw hdmiFailure("The boot menu over HDMI needs Picasso96Settings from the Assets folder (%@).",
                          {settingsFile.string()});
    }

    // Comes last, so ADFs and volumes are searched only once the other pieces have been found.
    for (const auto& name : amigaOSLibraries()) {
        auto [bytes, source] = amigaOSLibrary(name, settings, plan, imageURL);
        log(localized("==> Boot menu over HDMI: %@ from %@", {name, source}));
        // The bytes are moved, as `source` is all that is used from the pair before this and
        // nothing reads it afterwards.
        files.push_back({"Libs/" + name, std::move(bytes)});
    }
    return files;
}

} // namespace BuildKit::NativeBuildCore
