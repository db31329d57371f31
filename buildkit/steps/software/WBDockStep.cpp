/*
 * Puts a program dock on the Amiga boot partition from an archive in the packages staging folder,
 * then gives it a program list and a start-up script. The run unpacks the archive into a scratch
 * folder, copies the drawer and its icon, and writes the configuration and S/StartWBDock. The
 * edits of the copied icon and of the Startup-Sequence come last because they rely on what was
 * written before them. The plan made ahead counts the same writes from the archive's contents. The
 * text builders in the WBDockStep namespace touch no partition: they turn settings or text into
 * new text, and the build step does the writing.
 */
#include "buildkit/steps/software/WBDockStep.hpp"

#include <algorithm>

#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/EngineUnpack.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/TextTrim.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/steps/StepFiles.hpp"
#include "buildkit/steps/ToolTypeText.hpp"
#include "buildkit/steps/packages/AminetPackageInstallStep.hpp"
#include "buildkit/steps/packages/BundraInstallStep.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/formats/HostFile.hpp"

namespace BuildKit {

namespace fs = std::filesystem;

namespace {

// Removes the host path when the scope ends, so an early return or an exception leaves no working
// file behind. Do not copy one: the path would go with whichever copy ends first.
struct RemoveItem {
    fs::path path;
    ~RemoveItem() { EngineFS::removeHostItem(path); }
};

// Looks at the folder's direct entries and compares the name with its exact case. A folder that
// cannot be read gives the same answer as one without the name.
std::optional<fs::path> findDirectory(const std::string& name, const fs::path& folder) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code statusError;
        if (it->path().filename() == name && it->is_directory(statusError))
            return it->path();
    }
    return std::nullopt;
}

// The name is compared in lower case, so "WBDock2.LHA" is found too. Should several spellings lie
// there, the first in directory order wins, and that order is not fixed.
std::optional<fs::path> stagedArchive(const std::string& folder) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (lowercasedText(it->path().filename().string()) == "wbdock2.lha")
            return it->path();
    return std::nullopt;
}

// "SYS:" and a path on the boot partition, in one line of text: anything else names no program
// there, and a line break would add lines of its own to the configuration.
bool namesABootProgram(const std::string& entry) {
    // More than 4 bytes rules out a bare "SYS:" and lets the caller cut the prefix off. The bytes
    // are taken as unsigned so that those of accented letters, 0x80 and up, do not count as
    // control characters.
    return entry.starts_with("SYS:") && entry.size() > 4 &&
           std::none_of(entry.begin(), entry.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

// A setting counts as unset in three ways: absent, empty, or the exact word "none".
bool isSet(const std::optional<std::string>& value) {
    return value && !value->empty() && *value != "none";
}

// Pulls the dock's icon to the host, edits it there and writes it back. It has to run after the
// drawer is copied, since it starts from the icon in Programs/WBDock.
void applyToolManagerStyle(FullBuildContext& context) {
    const std::string path = "Programs/WBDock/WBDock.info";
    if (!context.fs().exists(context.bootPart, path)) {
        // The dock runs all the same, in its own style.
        context.warnInfo(localized("WBDock.info not found — cannot set STYLE=TOOLMANAGER"));
        return;
    }
    // Guarded before the extraction, so a partly written working file is removed as well.
    const RemoveItem icon{StepFiles::workingFile(context, "wbdock-info-", ".info")};
    if (!context.fs().extractFile(context.bootPart, path, icon.path))
        return;
    const auto result = ToolTypeText::edit(icon.path, context.stageDir, "wbdock-tt-", [](auto& lines) {
        ToolTypeText::setLine(lines, "STYLE", "STYLE=TOOLMANAGER", false);
        return true;
    });
    // Any other result means there is no new icon to store, and the one on the partition stays as
    // it is.
    if (result != ToolTypeText::EditResult::rewritten)
        return;
    // The style is an extra: an exception here must not keep the later edits in run from taking
    // place.
    try {
        StepFiles::writeBack(context, icon.path, context.bootPart, path);
    } catch (const std::exception&) {
    }
}

void patchStartupSequence(FullBuildContext& context) {
    std::string path;
    // The first spelling found is kept in path and used again for the write, so the text goes back
    // under the name it was read from.
    for (const char* candidate : {"S/Startup-Sequence", "S/Startup-sequence", "S/startup-sequence"})
        if (context.fs().exists(context.bootPart, candidate)) {
            path = candidate;
            break;
        }
    if (path.empty())
        return;
    std::optional<DiskKit::Bytes> bytes;
    {
        // The inner block ends the working file's life as soon as its bytes are in memory; the
        // patching needs no file.
        const RemoveItem pulled{StepFiles::workingFile(context, "pull-")};
        if (context.fs().extractFile(context.bootPart, path, pulled.path))
            bytes = DiskKit::readHostFile(pulled.path);
    }
    if (!bytes)
        return;
    // The script is Latin-1 on the Amiga and is handled as UTF-8 here: a byte 0xE9 becomes the two
    // bytes C3 A9. An empty result means there is nothing to change, and the script is not written
    // again.
    const auto patched = WBDockStep::insertDelayedLaunch(DiskKit::latin1ToUtf8(*bytes));
    if (!patched)
        return;
    try {
        context.fs().writeScript(*patched, context.bootPart, path);
    } catch (const std::exception&) {
        return;
    }
    context.log(localized("==> Patched: WBDock delayed launch added to Startup-Sequence"));
}

// Hands over the text after the colon of each "borderless-icon:" action, in the order declared.
// Just the dock's own package is looked at, its id compared in lower case; the same action in
// another package does nothing here.
void applyBorderlessIcons(FullBuildContext& context) {
    for (const auto& package : context.settings.resolvedPackages) {
        if (lowercasedText(package.id) != "wbdock")
            continue;
        for (const auto& action : package.postInstallActions)
            if (action.starts_with("borderless-icon:"))
                patchBorderlessIcon(action.substr(std::string("borderless-icon:").size()), context);
    }
}

class WBDockBuildStep : public GatedBuildStep {
public:
    WBDockBuildStep() : GatedBuildStep("wbdock", StepGates::wbDock) {}

    // The dock's drawer from its archive (unpacked for the while), its apps and skins copied once
    // more, its icon edits, configuration and scripts.
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override {
        // The same lookup as in run, so a build without the archive plans nothing for this step.
        const auto& staging = context.settings.packagesStagingDirPath;
        const auto archive = staging ? stagedArchive(*staging) : std::nullopt;
        if (!archive)
            return;
        // The archive's contents go into the image total twice because run copies the apps and
        // Skins folders a second time; counting the whole archive again leaves room to spare. The
        // scratch entry takes the contents by move and so has to come last.
        WrittenFiles unpacked;
        unpacked.addArchive(*archive);
        writes.image.add(unpacked);
        writes.image.add(unpacked);
        writes.addScratch(std::move(unpacked));
        // The five are the drawer's icon, WBDock.config, S/StartWBDock, the rewritten WBDock.info
        // and the Startup-Sequence.
        writes.smallFiles(5);
        for (const auto& package : context.settings.resolvedPackages)
            if (lowercasedText(package.id) == "wbdock")
                writes.smallFiles(int64_t(package.postInstallActions.size()));
    }

    void run(FullBuildContext& context) override {
        const auto& staging = context.settings.packagesStagingDirPath;
        if (!staging)
            return;
        const auto archive = stagedArchive(*staging);
        if (!archive) {
            context.warnLeftOut("wbdock", localized("its archive is not in the staging folder"),
                                localized("WBDock2 LHA not found in staging dir"));
            return;
        }
        context.log(localized("==> Installing WBDock2"));
        // Lives to the end of run, because program and the icon paths below point into this
        // folder.
        const RemoveItem extracted{StepFiles::workingFile(context, "wbdock-extract-")};
        std::error_code ignored;
        fs::create_directories(extracted.path, ignored);
        try {
            // What the unpacker returns is passed on for a warning and the step goes on; an
            // exception is what leaves the dock out.
            EngineUnpack::warnNotUnpacked(context, "wbdock", EngineUnpack::lha(*archive, extracted.path));
        } catch (const std::exception&) {
            context.warnLeftOut("wbdock", localized("its archive could not be unpacked"),
                                localized("Failed to extract WBDock2"));
            return;
        }
        const auto program = findDirectory("WBDock2", extracted.path);
        if (!program) {
            context.warnLeftOut("wbdock", localized("its archive holds no WBDock2 drawer"),
                                localized("WBDock2 directory not found in archive"));
            return;
        }
        auto& fsys = context.fs();
        const std::string& boot = context.bootPart;
        fsys.makeDirectory(boot, "Programs/WBDock");
        fsys.copyDirectory(*program, boot, "Programs/WBDock");
        for (const char* sub : {"apps", "Skins"})
            if (const auto folder = findDirectory(sub, *program))
                fsys.copyDirectory(*folder, boot, "Programs/WBDock/" + std::string(sub));
        // The drawer's icon lies beside it in the archive. It is stored as WBDock.info since an
        // Amiga icon belongs to the item whose name it bears, and the drawer is called WBDock on
        // the partition.
        for (const char* name : {"WBDock2.info", "wbdock2.info"}) {
            std::error_code ec;
            const fs::path icon = extracted.path / name;
            if (fs::exists(icon, ec) && !fs::is_directory(icon, ec)) {
                StepFiles::writeBack(context, icon, boot, "Programs/WBDock.info");
                break;
            }
        }

        std::vector<std::string> entries;
        for (const auto& entry : WBDockStep::packageDockEntries(context)) {
            // The order of the two tests matters: the first proves that there is text after
            // "SYS:", which substr(4) then cuts off. "SYS:Tools/Foo" is looked up as "Tools/Foo"
            // and listed with its prefix.
            if (namesABootProgram(entry) && fsys.exists(boot, entry.substr(4)))
                entries.push_back(entry);
            else
                // The program's own package tells whether it reached the image.
                context.warnInfo(localized("WBDock entry skipped (not present in image): %@", {entry}));
        }
        if (context.settings.installBundra) {
            // The program in Tools is preferred; the path from guiProgramPath is the second
            // choice. Either one follows the packages' entries in the dock.
            if (fsys.exists(boot, "Tools/bundra"))
                entries.emplace_back("SYS:Tools/bundra");
            else if (const auto gui = BundraInstallStep::guiProgramPath(context))
                entries.push_back(*gui);
        }
        fsys.writeText(WBDockStep::configText(entries, WBDockStep::onlineScriptPath(context)), boot,
                       "Programs/WBDock/WBDock.config");
        // Written before the Startup-Sequence is patched, so the call added there has a script to
        // run.
        fsys.writeScript(WBDockStep::launchScript(context), boot, "S/StartWBDock");

        applyToolManagerStyle(context);
        patchStartupSequence(context);
        applyBorderlessIcons(context);
        context.log(localized("==> WBDock2 installed to Programs/WBDock (STYLE=TOOLMANAGER, delayed launch "
                              "via S/StartWBDock)"));
    }
};

} // namespace

// These go into the configuration without the check that run makes for package entries. The list
// is filled during static initialization, so other static initializers must not read it.
const std::vector<std::string> WBDockStep::defaultDockEntries{"SYS:System/Shell",
                                                              "SYS:Tools/HDToolBox",
                                                              "SYS:Prefs/ScreenMode",
                                                              "SYS:Programs/Ibrowse/IBrowse",
                                                              "SYS:Programs/DOpus/DirectoryOpus",
                                                              "SYS:Programs/IMP3"};

// Cuts the 11 characters of the prefix off: "dock-entry:SYS:Tools/Foo" gives "SYS:Tools/Foo".
// Duplicates are kept, and nothing is checked here.
std::vector<std::string> WBDockStep::packageDockEntries(const FullBuildContext& context) {
    static const std::string prefix = "dock-entry:";
    std::vector<std::string> entries;
    for (const auto& package : context.settings.resolvedPackages)
        for (const auto& action : package.postInstallActions) {
            if (!action.starts_with(prefix))
                continue;
            entries.push_back(action.substr(prefix.size()));
        }
    return entries;
}

std::optional<std::string> WBDockStep::onlineScriptPath(const FullBuildContext& context) {
    // The FAT root is asked first, so it decides even when a network card is set as well.
    if (context.hasFatRoot)
        return "SYS:PiStorm/OnlineWifi";
    if (isSet(context.settings.classicNetworkCard))
        return "SYS:S/GoOnline";
    return std::nullopt;
}

// One extra entry and an online script give 6 + 1 + 1 = 8 lines. An entry is written as it stands,
// so one with a line break would become two; the caller has to sort those out first.
std::string WBDockStep::configText(const std::vector<std::string>& entries,
                                   const std::optional<std::string>& online) {
    std::string text;
    for (const auto& line : defaultDockEntries)
        text += line + "\n";
    for (const auto& line : entries)
        text += line + "\n";
    if (online)
        text += *online + "\n";
    return text;
}

std::string WBDockStep::launchScript(const FullBuildContext& context) {
    const auto& settings = context.settings;
    // Both conditions count: a graphics card still set while another platform is the target gives
    // the wait of 3, not 15.
    const bool rtg = settings.targetPlatform == TargetPlatform::classic && isSet(settings.classicRTGCard);
    return "; Orvane: delayed WBDock launcher\n"
           "; Wait for IPrefs to switch to RTG screen mode before opening dock\n"
           "Wait " +
           std::string(rtg ? "15" : "3") +
           "\n"
           "; CD to WBDock directory so relative paths (config, patterns, textures) resolve\n"
           "CD SYS:Programs/WBDock\n"
           "Run <>NIL: WBDock\n";
}

std::optional<std::string> WBDockStep::insertDelayedLaunch(const std::string& text) {
    // Any mention is enough, even in a comment. The block added below contains the name, so
    // patching a patched script changes nothing.
    if (text.find("StartWBDock") != std::string::npos)
        return std::nullopt;
    std::vector<std::string> lines;
    // Splits at each line feed and keeps the piece after the last one: "a\nb\n" gives "a", "b" and
    // an empty piece. Joining with line feeds then restores the text exactly, with or without a
    // final one.
    for (size_t start = 0;;) {
        const size_t lf = text.find('\n', start);
        lines.push_back(text.substr(start, lf == std::string::npos ? std::string::npos : lf - start));
        if (lf == std::string::npos)
            break;
        start = lf + 1;
    }
    // Searches from the end, so the last match wins. Leading spaces and case are ignored: "
    // EndCLI >NIL:" matches, while a commented "; EndCLI" does not.
    for (size_t i = lines.size(); i-- > 0;) {
        if (!lowercasedText(trimmed(lines[i], TrimSet::spaces)).starts_with("endcli"))
            continue;
        // EndCLI closes the start-up shell, so the call has to stand before it. Five lines are
        // inserted, the last one empty: "A\nEndCLI" becomes "A", the five lines and "EndCLI". The
        // function returns right after, as the index no longer points at the line found.
        lines.insert(lines.begin() + ptrdiff_t(i),
                     {"; Orvane: delayed WBDock launch (skip on first boot, runs after reboot)",
                      "IF NOT $FIRSTTIMEBOOT EQ \"TRUE\"", "  Run >NIL: Execute SYS:S/StartWBDock", "ENDIF",
                      ""});
        std::string joined;
        for (size_t l = 0; l < lines.size(); ++l)
            joined += (l ? "\n" : "") + lines[l];
        return joined;
    }
    return std::nullopt;
}

FullBuildStepPtr FullBuildSteps::makeWBDockStep() {
    return std::make_unique<WBDockBuildStep>();
}

} // namespace BuildKit
