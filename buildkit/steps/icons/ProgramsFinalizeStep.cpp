/*
 * Finishes what the optional packages left on the boot partition: drawer and text icons, the AHI
 * preferences program, and the IMP3 settings and registration. The helpers called from run share
 * no state except the context; each checks the partition for what it needs and does nothing when
 * that is absent. Files travel through host working copies, and those edited as icons are written
 * back only after the edit. Optional icon copies go through copyOrWarn, which turns a refusal by
 * the volume into a warning, while other writes let their errors pass to the caller.
 */
#include <filesystem>
#include <optional>

#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/steps/DriverDownloads.hpp"
#include "buildkit/steps/StepFiles.hpp"
#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "diskkit/formats/IconPatcher.hpp"

namespace BuildKit {

namespace fs = std::filesystem;

namespace {

using DiskKit::IconPatcher;

const std::pair<const char*, const char*> roadieFlattening[] = {
    {"Programs/Roadie/Roadie/Roadie", "Programs/Roadie/Roadie"},
    {"Programs/Roadie/Roadie/Roadie.readme", "Programs/Roadie/Roadie.readme"},
    {"Programs/Roadie/Roadie/Roadie.readme.info", "Programs/Roadie/Roadie.readme.info"},
};
// Pairs of a path that must exist and the icon to convert; fixProgramsIcons skips a pair when
// either is missing.
const char* const toolToDrawer[][2] = {{"Programs/AHI/AHI", "Programs/AHI/AHI.info"},
                                       {"Programs/DOpus", "Programs/DOpus.info"}};
const char* const drawersNeedingIcons[] = {"HippoPlayer", "AmigaAMP", "rovik"};
const char* const agentTextFiles[] = {"README.txt", "license"};
constexpr const char* defaultDrawerIcon = "Prefs/Env-Archive/Sys/def_drawer.info";
constexpr const char* defaultTextIcon = "Prefs/Env-Archive/Sys/def_ascii.info";

// A working copy of a file of the boot partition, removed when it goes out of scope.
struct Extracted {
    // Extracts in the constructor, so making one is also the test whether the file is there:
    // callers look at ok before they use file.
    Extracted(FullBuildContext& context, const std::string& path, const std::string& prefix,
              const std::string& suffix = {})
        : file(StepFiles::workingFile(context, prefix, suffix)),
          ok(context.fs().extractFile(context.bootPart, path, file)) {}
    ~Extracted() { EngineFS::removeHostItem(file); }
    // Must stay declared before ok. Members are initialised in this order, and the extraction that
    // sets ok already needs the finished path.
    std::filesystem::path file;
    bool ok;
};

// "programs-finalize": tidies what the optional software left in "Programs": the Roadie install,
// the AHI preferences editor, drawer and text icons, the drawer's first window height, and the
// IMP3 preferences and registration.
class ProgramsFinalizeStep : public GatedBuildStep {
public:
    ProgramsFinalizeStep() : GatedBuildStep("programs-finalize", StepGates::always) {}

    // Roadie's program and notes moved up a drawer, the AHI preferences editor, the icons it
    // makes or edits, and IMP3's preferences and registration.
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override {
        std::vector<fs::path> staged;
        if (const auto& folder = context.settings.packagesStagingDirPath) {
            // The error code form keeps an unreadable folder from throwing; the list then simply
            // holds what was read so far.
            std::error_code ec;
            for (fs::directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec))
                staged.push_back(it->path());
        }
        // Gives the size of the largest matching file in the staged archives whose lower-cased
        // name starts with the prefix, or 0 when there is none. An empty prefix matches every
        // archive, since any name starts with an empty text.
        const auto stagedMember = [&](const std::vector<std::string>& names,
                                      const std::string& archivePrefix) {
            const auto taken = filesNamed(names);
            int64_t largest = 0;
            for (const auto& archive : staged)
                if (lowercasedText(archive.filename().string()).starts_with(archivePrefix))
                    for (const auto& file : archiveFiles(archive))
                        if (taken(lowercasedText(file.path)))
                            largest = std::max(largest, file.bytes);
            return largest;
        };
        for (const char* name : {"roadie", "roadie.readme", "roadie.readme.info"})
            writes.image.addFile(stagedMember({name}, "roadie"));
        // One entry is enough because installAHIPrefs writes a single "Prefs/AHI", made from one
        // of the two editors. Which one is not known here, so the largest size found in the system
        // or the archives counts.
        writes.image.addFile(std::max({writes.systemFileBytes("ahi_mui"), writes.systemFileBytes("ahi_bgui"),
                                       stagedMember({"ahi_mui", "ahi_bgui"}, "")}));
        const int64_t icon = std::max({BuildWrites::smallFileBytes, writes.systemFileBytes("def_drawer.info"),
                                       writes.systemFileBytes("def_ascii.info")});
        // Nine icons can be written: Roadie's drawer icon, the two converted in toolToDrawer,
        // three for drawersNeedingIcons, two for agentTextFiles and Programs.info. Change this
        // number together with those tables.
        for (int i = 0; i < 9; ++i)
            writes.image.addFile(icon);
        std::error_code ec;
        // Both preference files are counted if present, although installIMP3Prefs copies only one
        // of them.
        for (const char* prefs : {"imp3.prefs.rtg", "imp3.prefs.native"})
            if (const auto source = context.assetsRoot / "imp3-prefs" / prefs;
                fs::is_regular_file(source, ec))
                writes.image.addFile(int64_t(fs::file_size(source, ec)));
        const auto& settings = context.settings;
        // The same precedence as in installIMP3Registration: an existing file wins over a code
        // typed into the settings.
        if (settings.imp3RegFilePath && fs::is_regular_file(*settings.imp3RegFilePath, ec))
            writes.image.addFile(int64_t(fs::file_size(*settings.imp3RegFilePath, ec)));
        else if (!settings.imp3RegCode.empty())
            writes.image.addFile(int64_t(settings.imp3RegCode.size()));
    }

    void run(FullBuildContext& context) override {
        normalizeRoadie(context);
        installAHIPrefs(context);
        fixProgramsIcons(context);
        installIMP3Prefs(context);
        installIMP3Registration(context);
    }

private:
    static bool exists(FullBuildContext& context, const std::string& path) {
        return context.fs().exists(context.bootPart, path);
    }

    // Copies that the system can do without: the success line only when the copy happened, else
    // one warning naming the path and why the volume refused it. A disk that fails to read or
    // write is no refusal: that ends the build, as an icon written in part passes for a whole one.
    static void copyOrWarn(FullBuildContext& context, const std::filesystem::path& host,
                           const std::string& path, const std::string& doneLine) {
        try {
            StepFiles::writeBack(context, host, context.bootPart, path);
        } catch (const DiskKit::AmigaDiskError& error) {
            // The image could not be opened, read or written: a failing disk, or a volume damaged
            // under the build, never a path the volume refuses.
            using Kind = DiskKit::AmigaDiskError::Kind;
            if (error.kind() == Kind::cannotOpen || error.kind() == Kind::readFailed ||
                error.kind() == Kind::writeFailed)
                throw;
            // Reached only for other kinds of error, such as a path the volume does not accept;
            // the build goes on without this file.
            context.warnInfo(localized("could not write %@: %@", {path, std::string(error.what())}));
            return;
        }
        // An empty line asks for a silent success; a refusal is still reported.
        if (!doneLine.empty())
            context.log(doneLine);
    }

    // Makes a neutral drawer icon from the system's default one and keeps it in the stage
    // directory. A later call finds the file there and returns it without extracting or patching
    // again. Gives nothing when the partition has no default drawer icon.
    static std::optional<std::filesystem::path> standardDrawerIconPrototype(FullBuildContext& context) {
        const auto prototype = context.stageDir / "def_drawer_proto.info";
        std::error_code error;
        if (std::filesystem::is_regular_file(prototype, error))
            return prototype;
        if (!context.fs().extractFile(context.bootPart, defaultDrawerIcon, prototype))
            return std::nullopt;
        try {
            IconPatcher::UpdateSpec spec;
            spec.type = 2;
            // INT32_MIN is Workbench's mark for an icon without a fixed position, so the place
            // stored in the default icon is not carried over to the drawers that use the
            // prototype.
            spec.currentX = INT32_MIN;
            spec.currentY = INT32_MIN;
            IconPatcher::update(prototype.string(), spec);
        } catch (const DiskKit::ToolingError& error) {
            StepFiles::rethrowDiskFault(error);
        }
        return prototype;
    }

    static void normalizeRoadie(FullBuildContext& context) {
        if (!exists(context, "Programs/Roadie"))
            return;
        context.log(localized("==> Normalizing Roadie install"));
        // The standard icon replaces an existing Programs/Roadie.info. The icon from inside the
        // Roadie drawer is only the fallback, used when there is neither a prototype nor an icon
        // already in place.
        if (const auto prototype = standardDrawerIconPrototype(context)) {
            copyOrWarn(context, *prototype, "Programs/Roadie.info",
                       localized("  -> Installed standard drawer icon as Programs/Roadie.info"));
        } else if (!exists(context, "Programs/Roadie.info")) {
            const Extracted icon(context, "Programs/Roadie/Roadie.info", "roadie-", ".info");
            if (icon.ok)
                copyOrWarn(context, icon.file, "Programs/Roadie.info", {});
        }
        for (const auto& [source, destination] : roadieFlattening) {
            if (exists(context, destination))
                continue;
            const Extracted file(context, source, "roadie-");
            if (file.ok)
                copyOrWarn(context, file.file, destination, {});
        }
    }

    // Installs one of two editors under the common name "Prefs/AHI". The MUI version is tried
    // first and ends the method when found, so the BGUI version is used only without it. With
    // neither present nothing is written or logged.
    static void installAHIPrefs(FullBuildContext& context) {
        const Extracted mui(context, "Prefs/AHI_MUI", "ahi-mui-");
        if (mui.ok) {
            StepFiles::writeBack(context, mui.file, context.bootPart, "Prefs/AHI");
            context.log(localized("==> AHI: copied AHI_MUI -> Prefs/AHI"));
            return;
        }
        const Extracted bgui(context, "Prefs/AHI_BGUI", "ahi-bgui-");
        if (bgui.ok) {
            StepFiles::writeBack(context, bgui.file, context.bootPart, "Prefs/AHI");
            context.log(localized("==> AHI: copied AHI_BGUI -> Prefs/AHI"));
        }
    }

    // Runs four independent passes: icons of the wrong type are converted, drawers without an icon
    // get the default one, the text files of one drawer get text icons, and the Programs window
    // gets its first height. The first and last edit icons in place; the middle two only add
    // missing ones.
    static void fixProgramsIcons(FullBuildContext& context) {
        for (const auto& row : toolToDrawer) {
            if (!exists(context, row[0]))
                continue;
            const Extracted icon(context, row[1], "finalize-", ".info");
            if (!icon.ok)
                continue;
            try {
                IconPatcher::UpdateSpec spec;
                // Type 2 marks a drawer. Only this field is set, so the update is given no new
                // position or window size.
                spec.type = 2;
                IconPatcher::update(icon.file.string(), spec);
            } catch (const DiskKit::ToolingError& error) {
                StepFiles::rethrowDiskFault(error);
                // An icon that cannot be converted stays on the partition as it was, and the loop
                // goes on with the next pair.
                continue;
            }
            StepFiles::writeBack(context, icon.file, context.bootPart, row[1]);
            context.log(localized("==> Converted %@ from Tool to Drawer", {row[1]}));
        }

        // An icon already present is kept. For "HippoPlayer" the drawer "Programs/HippoPlayer"
        // must exist and "Programs/HippoPlayer.info" must not; the default icon is then copied
        // unchanged under that name.
        for (const std::string name : drawersNeedingIcons) {
            const std::string drawer = "Programs/" + name;
            if (!exists(context, drawer) || exists(context, drawer + ".info") ||
                !exists(context, defaultDrawerIcon))
                continue;
            const Extracted icon(context, defaultDrawerIcon, "noicon-" + name + "-", ".info");
            if (icon.ok)
                copyOrWarn(context, icon.file, drawer + ".info",
                           localized("==> %@: created drawer icon from def_drawer.info", {name}));
        }

        // Checked once for the whole loop: without the drawer or the default text icon, neither
        // file can get an icon.
        if (exists(context, "Programs/rovik") && exists(context, defaultTextIcon)) {
            for (const std::string name : agentTextFiles) {
                const std::string file = "Programs/rovik/" + name;
                if (!exists(context, file) || exists(context, file + ".info"))
                    continue;
                const Extracted icon(context, defaultTextIcon, "ascii-", ".info");
                if (icon.ok)
                    copyOrWarn(context, icon.file, file + ".info",
                               localized("==> rovik: created %@.info from def_ascii.info", {name}));
            }
        }

        // Must run before the step that fits the Programs window to its icons. Run afterwards, it
        // would put the height back to 300 and undo that fit.
        const Extracted programs(context, "Programs.info", "programs-info-", ".info");
        if (!programs.ok)
            return;
        try {
            IconPatcher::UpdateSpec spec;
            spec.drawerHeight = 300;
            IconPatcher::update(programs.file.string(), spec);
        } catch (const DiskKit::ToolingError& error) {
            StepFiles::rethrowDiskFault(error);
            return; // no icon to resize; a disk that fails to read it ends the build
        }
        StepFiles::writeBack(context, programs.file, context.bootPart, "Programs.info");
        context.log(
            localized("==> Programs drawer: initial window height 300 (resized later to fit its icons)"));
    }

    // Chooses the RTG preferences when the image has a FAT root or a screen mode is set, and the
    // native ones otherwise. Either way the result is named "S/imp3.prefs". If the chosen file is
    // missing nothing is written, and the other one is not tried.
    static void installIMP3Prefs(FullBuildContext& context) {
        const bool rtg = context.hasFatRoot || !context.settings.screenModeIDHex.empty();
        const auto source =
            context.assetsRoot / "imp3-prefs" / (rtg ? "imp3.prefs.rtg" : "imp3.prefs.native");
        std::error_code error;
        if (!std::filesystem::exists(source, error) || std::filesystem::is_directory(source, error))
            return;
        StepFiles::writeBack(context, source, context.bootPart, "S/imp3.prefs");
    }

    static void installIMP3Registration(FullBuildContext& context) {
        const auto& settings = context.settings;
        std::error_code error;
        // A path in the settings that does not lead to a regular file counts as no file, so a
        // registration code given beside it is still used.
        const bool hasFile =
            settings.imp3RegFilePath && std::filesystem::is_regular_file(*settings.imp3RegFilePath, error);
        if (!hasFile && settings.imp3RegCode.empty())
            return;
        // Either install place will do. The test comes after the one for a given registration, so
        // the message appears only to someone who supplied one.
        if (!exists(context, "Programs/IMP3") && !exists(context, "C/IMP3")) {
            context.log(localized("==> IMP3: reg provided but IMP3 not found; skipping"));
            return;
        }
        if (hasFile) {
            StepFiles::writeBack(context, *settings.imp3RegFilePath, context.bootPart, "S/imp3.reg");
            context.log(localized("==> IMP3: registration file copied to S:imp3.reg"));
            return;
        }
        // The code is written exactly as given, with no line end added, and then takes the same
        // way to "S/imp3.reg" as a registration file.
        const auto host = context.stageDir / "imp3.reg";
        DiskKit::writeHostFileAtomically(
            host, DiskKit::ByteView(reinterpret_cast<const uint8_t*>(settings.imp3RegCode.data()),
                                    settings.imp3RegCode.size()));
        StepFiles::writeBack(context, host, context.bootPart, "S/imp3.reg");
        context.log(localized("==> IMP3: registration code written to S:imp3.reg"));
    }
};

} // namespace

// The step's class is local to this source file, so this factory is how the rest of the program
// obtains one.
FullBuildStepPtr FullBuildSteps::makeProgramsFinalizeStep() {
    return std::make_unique<ProgramsFinalizeStep>();
}

} // namespace BuildKit
