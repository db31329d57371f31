/*
 * Prepares what the staged system does at its first Workbench start, and adjusts the scripts
 * around it. RunAll gets one guarded block for each package that is not skipped; start-up programs
 * are parked in WBStartup/Disabled; WBStartup/OnetimeRunWB later puts them back, runs RunAll and
 * reboots. These pieces meet only through paths and the FIRSTTIMEBOOTWB flag, which RunAll sets to
 * FALSE at its end, so a changed name must change in all of them. The other methods edit the
 * Startup-Sequence, the user-startup and the IBrowse script, and leave alone those the image does
 * not have.
 */
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/nativecore/StartupBlock.hpp"
#include "buildkit/steps/HostScript.hpp"
#include "buildkit/steps/LinePattern.hpp"
#include "buildkit/steps/StepFiles.hpp"
#include "buildkit/steps/network/MiSTerNetworkStep.hpp"
#include "diskkit/formats/TextTransform.hpp"

namespace BuildKit {

namespace {

namespace fs = std::filesystem;

// Packages whose names begin with one of these get no block in RunAll. Keep them in lower case:
// they are compared with the lowercased name, so "Emu68-tools" is skipped as well.
const char* const skippedPackagePrefixes[] = {"videocore", "emu68", "genet", "wifipi"};
// The one-time program and its icon must not be parked with the extras. The comparison is exact in
// case, hence both spellings.
const char* const notExtras[] = {"OnetimeRunWB", "OnetimeRunWB.info", "OneTimeRunWB", "OneTimeRunWB.info"};
// One of these on the image is enough for hardenIBrowse to write the patch script.
const char* const ibrowseCodecs[] = {"Programs/Ibrowse/codecs/gif.codec",
                                     "Programs/Ibrowse/codecs/jpeg.codec",
                                     "Programs/Ibrowse/codecs/png.codec"};

std::string firstBootTargetLabel(const BuildSettings& settings) {
    switch (settings.targetPlatform) {
    case TargetPlatform::pistorm:
        return "PiStorm";
    case TargetPlatform::classic:
        return "Classic Amiga";
    default:
        if (settings.emulatorProfile == EmulatorProfile::uae)
            return "UAE (FS-UAE / WinUAE / vAmiga)";
        if (settings.emulatorProfile == EmulatorProfile::amiberry)
            return "Amiberry";
        return "MiSTer (Minimig)";
    }
}

// Blanks are dropped anywhere, not just around an item, and empty items vanish: " lha , ,my tool"
// gives "lha" and "mytool".
std::vector<std::string> packageNames(const std::string& csv) {
    std::vector<std::string> names;
    std::string current;
    auto flush = [&] {
        if (!current.empty())
            names.push_back(current);
        current.clear();
    };
    for (char c : csv) {
        if (c == ',')
            flush();
        else if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            current += c;
    }
    // The last item has no comma after it and would be lost without this call.
    flush();
    return names;
}

std::string runAllScript(const FullBuildContext& context) {
    const auto& settings = context.settings;
    std::vector<std::string> lines;
    if (context.hasFatRoot)
        lines.push_back("; Orvane - RunAll optional installers");
    else
        lines.push_back(
            std::string("; Orvane - RunAll optional installers (") +
            (settings.targetPlatform == TargetPlatform::classic ? "Classic Amiga" : "MiSTer Minimig") + ")");
    // The high limit keeps an installer's return code from ending the script, which must reach the
    // lines at its end that clear the first-boot flags.
    lines.insert(lines.end(), {"FAILAT 9999", "ECHO \"Orvane: Running optional installers...\"",
                               "ECHO \"Orvane: RunAll start\" >T:Orvane-OptionalInstall.log"});
    const auto names = packageNames(settings.packagesCSV);
    if (names.empty())
        lines.push_back("ECHO \"No packages selected\"");
    for (const std::string& name : names) {
        const std::string lower = lowercasedText(name);
        if (std::any_of(std::begin(skippedPackagePrefixes), std::end(skippedPackagePrefixes),
                        [&](const char* prefix) { return lower.starts_with(prefix); }))
            continue;
        // A package without an Install script is passed over at boot by the IF EXISTS. IF WARN
        // tests the return code of the Execute just before it, so no command may come between the
        // two.
        lines.insert(lines.end(),
                     {"", "; Package: " + name, "IF EXISTS \"S:OneTimeRunWB/" + name + "/Install\"",
                      "  ECHO \"-> " + name + "\"", "  Execute \"S:OneTimeRunWB/" + name + "/Install\"",
                      "  IF WARN",
                      // warn-ok: Amiga script text, not a log line
                      "    ECHO \"WARN: " + name + " installer returned warning/error; continuing.\"",
                      "  ENDIF", "ENDIF"});
    }
    // ENVARC: survives the reboot and ENV: serves the running session. Without the ENVARC: lines
    // the one-time program would find its flag set again at the next start.
    lines.insert(lines.end(),
                 {"", "ECHO \"Orvane: Optional installers finished.\"",
                  "ECHO \"FALSE\" >ENVARC:FIRSTTIMEBOOT", "ECHO \"FALSE\" >ENVARC:FIRSTTIMEBOOTWB",
                  "ECHO \"FALSE\" >ENV:FIRSTTIMEBOOT", "ECHO \"FALSE\" >ENV:FIRSTTIMEBOOTWB"});
    return joinScriptLines(lines);
}

// The order inside the IF matters: the parked entries are copied back first, then RunAll and
// localesettings run and are deleted, and only after that is the Disabled drawer removed and the
// machine rebooted.
std::string oneTimeRunProgram(bool classic) {
    std::vector<std::string> lines{"; Orvane hardening: execute only known first-boot scripts, silently.",
                                   "WAIT 1"};
    if (classic) {
        lines.push_back("IF $FIRSTTIMEBOOTWB EQ \"TRUE\"");
    } else {
        // On these targets SYS:C/SysVars has to run before the flag is tested; the classic script
        // goes straight to the test.
        lines.push_back("SYS:C/SysVars >NIL:");
        lines.push_back("IF \"$FIRSTTIMEBOOTWB\" EQ \"TRUE\"");
    }
    // The ECHO writes a small script of two DELETE commands (*n is a line feed in an AmigaDOS
    // string) for this program and its icon, so the program does not delete itself while it is
    // running.
    lines.insert(lines.end(),
                 {"   ECHO \"DELETE >NIL: SYS:WBStartup/OneTimeRunWB.info ALL FORCE *nDELETE >NIL: "
                  "SYS:WBStartup/OneTimeRunWB ALL FORCE\" to S:OneTimeRun/DeleteOneTimeRunWB",
                  "   ; Restore disabled WBStartup entries early so they are not lost if optional",
                  "   ; installers fail later in this script.",
                  "   COPY >NIL: \"SYS:WBStartup/Disabled/#?\" TO \"SYS:WBStartup/\" ALL FORCE CLONE",
                  "",
                  "   IF EXISTS \"S:OneTimeRunWB/RunAll\"",
                  "      Execute \"S:OneTimeRunWB/RunAll\" >NIL:",
                  "      Delete \"S:OneTimeRunWB/RunAll\" >NIL:",
                  "   ENDIF",
                  "",
                  "   IF EXISTS \"S:OneTimeRunWB/localesettings\"",
                  "      Execute \"S:OneTimeRunWB/localesettings\" >NIL:",
                  "      Delete \"S:OneTimeRunWB/localesettings\" >NIL:",
                  "   ENDIF",
                  "   DELETE >NIL: \"SYS:WBStartup/Disabled\" ALL FORCE",
                  "   Wait 1",
                  "   Sys:c/diskchange DH0:",
                  "   Sys:c/reboot",
                  "   ENDCLI",
                  "ENDIF"});
    return joinScriptLines(lines);
}

std::string ibrowsePatchScript() {
    std::vector<std::string> lines{"; Orvane hardening: patch iBrowse codecs only when prerequisites exist."};
    // If one of the three files is missing, SKIP jumps to LAB END, which therefore has to stay the
    // last line, and nothing is patched or deleted.
    for (const char* test : {"IF NOT EXISTS C:spatch", "IF NOT EXISTS SYS:Programs/Ibrowse/codecs/gif.codec",
                             "IF NOT EXISTS SYS:Programs/Ibrowse/codecs040fpu/gif.codec.spatch"})
        lines.insert(lines.end(), {test, "   SKIP END", "ENDIF"});
    // Each codec is both source and output. For gif.codec the patch is
    // codecs040fpu/gif.codec.spatch and the result replaces codecs/gif.codec.
    for (const std::string file : {"gif.codec", "jpeg.codec", "png.codec", "xbm.codec", "imagedecode.module"})
        lines.push_back("C:spatch -oSYS:Programs/Ibrowse/codecs/" + file +
                        " -pSYS:Programs/Ibrowse/codecs040fpu/" + file +
                        ".spatch SYS:Programs/Ibrowse/codecs/" + file);
    // Deleting the patch drawer also prevents a second patching: the third test above then fails
    // and the script skips to its end.
    lines.insert(lines.end(),
                 {"DELETE SYS:Programs/Ibrowse/codecs040fpu/#? SYS:Programs/Ibrowse/codecs040fpu ALL "
                  "FORCE QUIET",
                  "MAKEDIR SYS:Programs/Ibrowse/cache", "LAB END"});
    return joinScriptLines(lines);
}

// A working copy of a boot-partition file, removed when it goes out of scope.
struct Pulled {
    Pulled(FullBuildContext& context, const std::string& path, const std::string& prefix)
        : file(StepFiles::workingFile(context, prefix)),
          ok(context.fs().extractFile(context.bootPart, path, file)) {}
    ~Pulled() { EngineFS::removeHostItem(file); }
    // Must stay declared before `ok`: members are initialized in this order, and the extraction
    // that sets `ok` writes to this path.
    fs::path file;
    bool ok;
};

// "first-boot": what the system does once at its first Workbench start (the installers of the
// chosen packages, the parked start-up programs) and the hardening of the first-boot scripts.
class FirstBootStep : public GatedBuildStep {
public:
    FirstBootStep() : GatedBuildStep("first-boot", StepGates::always) {}

    // RunAll (a few lines for each package), the assets' WBStartup entries and the two commands
    // parked beside them, the one-time program, and the scripts it edits.
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override {
        // 256 bytes are allowed for each package's block, so ten packages add 2560 bytes to the
        // small-file size.
        writes.image.addFile(BuildWrites::smallFileBytes +
                             256 * int64_t(context.settings.resolvedPackages.size()));
        writes.image.addTree(context.assetsRoot / "AmigaFiles" / "System" / "WBStartup");
        writes.image.addFile(writes.systemFileBytes("DefIcons"));
        writes.image.addFile(writes.systemFileBytes("AssignWedge"));
        writes.smallFiles(5);
        writes.image.folders += 3;
    }

    // installWBStartupEntries has to come before the hardening, which writes its program into the
    // WBStartup drawer made there. The last two can both edit the Startup-Sequence; each reads it
    // from the image anew, so the later one keeps the earlier one's lines.
    void run(FullBuildContext& context) override {
        writeRunAllScript(context);
        installWBStartupEntries(context);
        hardenFirstBootScripts(context);
        ensureAddDataTypes(context);
    }

    // The first line doubles as the marker addSystemFallback looks for. If its beginning changes
    // here but not there, a repeated build inserts the block again.
    static std::string systemFallbackBlock(const std::string& value) {
        return "; Orvane fallback: default System=" + value + " when detection did not set it\n" +
               "IF \"$System\" EQ \"\"\n" + "  SETENV System \"" + value + "\"\n" + "  SETENV SYSTEM \"" +
               value + "\"\n" + "ENDIF\n";
    }

private:
    static void writeRunAllScript(FullBuildContext& context) {
        context.fs().makeDirectory(context.bootPart, "S/OneTimeRunWB");
        context.fs().writeScript(runAllScript(context), context.bootPart, "S/OneTimeRunWB/RunAll");
    }

    static void installWBStartupEntries(FullBuildContext& context) {
        const fs::path folder = context.assetsRoot / "AmigaFiles" / "System" / "WBStartup";
        std::error_code error;
        context.fs().makeDirectory(context.bootPart, "WBStartup");
        // Only the icon is taken from the assets; the program that belongs to it is generated by
        // hardenFirstBootScripts.
        if (fs::is_regular_file(folder / "OnetimeRunWB.info", error))
            StepFiles::writeBack(context, folder / "OnetimeRunWB.info", context.bootPart,
                                 "WBStartup/OnetimeRunWB.info");
        context.fs().makeDirectory(context.bootPart, "WBStartup/Disabled");
        std::vector<fs::path> extras;
        // The error_code forms do not throw: a folder that is missing or fails while being listed
        // ends the loop, and the build goes on with the entries found so far.
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            extras.push_back(it->path());
        // Directory order differs between hosts; sorting by name keeps the order of log lines and
        // writes the same.
        std::sort(extras.begin(), extras.end(), [](const fs::path& a, const fs::path& b) {
            return a.filename().string() < b.filename().string();
        });
        for (const fs::path& extra : extras) {
            const std::string name = extra.filename().string();
            std::error_code fileError;
            // Subfolders are not copied, nor is anything that is no regular file.
            if (!fs::is_regular_file(extra, fileError) ||
                std::find(std::begin(notExtras), std::end(notExtras), name) != std::end(notExtras))
                continue;
            context.log(localized("==> WBStartup extra (disabled until first boot): %@", {name}));
            StepFiles::writeBack(context, extra, context.bootPart, "WBStartup/Disabled/" + name);
        }
        // These two commands are parked from the system's own C drawer, unless the assets have
        // already put a file of that name into Disabled. One found in neither place is left out.
        for (const std::string name : {"DefIcons", "AssignWedge"}) {
            // The temporary working copy serves only as a test for existence and is removed as
            // soon as the condition has been evaluated.
            if (Pulled(context, "WBStartup/Disabled/" + name, "wbstartup-" + name + "-").ok)
                continue;
            const Pulled command(context, "C/" + name, "wbstartup-c-" + name + "-");
            if (!command.ok)
                continue;
            std::error_code ignored;
            fs::permissions(command.file, fs::perms(0755), ignored);
            StepFiles::writeBack(context, command.file, context.bootPart, "WBStartup/Disabled/" + name);
        }
    }

    static void hardenFirstBootScripts(FullBuildContext& context) {
        const auto& settings = context.settings;
        context.log(localized("==> Hardening first-boot scripts (%@)", {firstBootTargetLabel(settings)}));
        const bool classic = settings.targetPlatform == TargetPlatform::classic;
        context.fs().writeScript(oneTimeRunProgram(classic), context.bootPart, "WBStartup/OnetimeRunWB");
        // The fallback and the network edit are for targets that are neither classic nor have a
        // FAT root, that is, the MiSTer and emulator builds.
        if (!classic && !context.hasFatRoot) {
            addSystemFallback(context);
            commentOutNetworkStart(context);
        }
        hardenIBrowse(context);
    }

    static void addSystemFallback(FullBuildContext& context) {
        // Both emulator profiles share the value "UAE"; every other profile gets "MiSTer".
        const auto profile = context.settings.emulatorProfile;
        const std::string value =
            profile == EmulatorProfile::uae || profile == EmulatorProfile::amiberry ? "UAE" : "MiSTer";
        const auto text =
            StepFiles::readScript(context, context.bootPart, "S/Startup-sequence", "Startup-Sequence.mister-",
                                  StepFiles::ScriptDecoding::utf8OrLatin1);
        // A script that is absent, or that carries the marker from an earlier build, is left as it
        // is.
        if (!text || text->find("Orvane fallback: default System=") != std::string::npos)
            return;
        // The text above is only for the marker test; the insertion works on a host file, so the
        // script is pulled again for it.
        const Pulled script(context, "S/Startup-sequence", "Startup-Sequence.mister-");
        if (!script.ok)
            return;
        // The block ends with a line feed, so an empty line separates it from the KICKVER test.
        DiskKit::TextTransform::insertBeforeLine(script.file.string(), R"(^IF \$KICKVER EQ 47)",
                                                 systemFallbackBlock(value));
        pushStagedFile(script.file, "S/Startup-sequence", context);
    }

    // Handles the first spelling of the file that can be read and then returns, so the others are
    // tried only while none has been found.
    static void commentOutNetworkStart(FullBuildContext& context) {
        const auto kind = MiSTerNetworkStep::networkKind(context.settings);
        for (const std::string name : {"User-startup", "user-startup", "User-Startup"}) {
            const auto text =
                StepFiles::readScript(context, context.bootPart, "S/" + name, "User-startup.mister-network-",
                                      StepFiles::ScriptDecoding::utf8OrLatin1);
            if (!text)
                continue;
            // With these network kinds the call has to stay active, so the script is not touched.
            if (kind == MiSTerNetworkStep::NetworkKind::a2065 ||
                kind == MiSTerNetworkStep::NetworkKind::zz9000Net)
                return;
            static const LinePattern anyCall(R"(^\s*Execute\s+S:Network-Startup)");
            static const LinePattern wholeLine(R"(^\s*Execute\s+S:Network-Startup\s*$)");
            // A line commented out by an earlier build starts with ";" and does not match, so a
            // repeated build stops here.
            if (!anyCall.matchesAnyLine(*text))
                return;
            std::vector<std::string> lines;
            for (const std::string& line : splitScriptLines(*text)) {
                // Only a line that holds nothing but the call is replaced. "Execute
                // S:Network-Startup >NIL:" passes the test above but is kept unchanged here.
                if (wholeLine.matches(line)) {
                    lines.push_back("  ; MiSTer: start PPP manually from WBDock Ethernet");
                    lines.push_back("  ; Execute S:Network-Startup");
                } else {
                    lines.push_back(line);
                }
            }
            std::string joined;
            // Line feeds go between the lines only; none is added after the last.
            for (size_t i = 0; i < lines.size(); ++i)
                joined += (i ? "\n" : "") + lines[i];
            StepFiles::writeScript(context, context.bootPart, "S/" + name, joined,
                                   "User-startup.mister-network-");
            return;
        }
    }

    // Acts only when the image already has the one-time IBrowse script, and then replaces it in
    // full: with the patch script if a codec is present, else with one that does nothing.
    static void hardenIBrowse(FullBuildContext& context) {
        if (!Pulled(context, "S/OneTimeRun/Ibrowse", "Ibrowse.harden-").ok)
            return;
        context.log(localized("==> Hardening: found OneTimeRun/Ibrowse script from Assets"));
        const bool codecs =
            std::any_of(std::begin(ibrowseCodecs), std::end(ibrowseCodecs),
                        [&](const char* path) { return context.fs().exists(context.bootPart, path); });
        context.log(localized("==> Hardening: IBrowse codecs present = %d", {codecs ? 1 : 0}));
        if (codecs) {
            context.fs().writeScript(ibrowsePatchScript(), context.bootPart, "S/OneTimeRun/Ibrowse");
            return;
        }
        context.log(localized("==> IBrowse codecs not present yet; OneTimeRun/Ibrowse set to a no-op (the "
                              "ibrowse-amissl step replaces it if it installs IBrowse)"));
        context.fs().writeScript("; Orvane: IBrowse codecs not present, skipping patch.\nLAB END\n",
                                 context.bootPart, "S/OneTimeRun/Ibrowse");
    }

    static void ensureAddDataTypes(FullBuildContext& context) {
        const auto text = StepFiles::readScript(context, context.bootPart, "S/Startup-Sequence", "pull-");
        if (!text)
            return;
        // Any mention counts, in any case and even inside a comment, so a script that has the call
        // commented out gets no new one.
        if (lowercasedText(*text).find("adddatatypes") != std::string::npos) {
            context.log(localized("==> AddDataTypes: skipped (Startup-Sequence already calls it)"));
            return;
        }
        // The block goes before LoadWB so that the datatypes are registered before Workbench
        // starts, and its IF EXISTS keeps a system without the command from failing there.
        const auto result = insertStartupBlock(
            *text, "IF EXISTS C:AddDataTypes\n  C:AddDataTypes REFRESH QUIET\nENDIF\n", "AddDataTypes",
            context.scriptVersion, StartupBlockPlacement::before("LoadWB"));
        context.fs().writeScript(result.text, context.bootPart, "S/Startup-Sequence");
    }

    // Line endings are normalized on the host copy, so this has to happen before the file goes
    // back to the image. A failure to set the permissions is ignored.
    static void pushStagedFile(const fs::path& host, const std::string& path, FullBuildContext& context) {
        DiskKit::TextTransform::normalizeEndings(host.string());
        std::error_code ignored;
        fs::permissions(host, fs::perms(0755), ignored);
        StepFiles::writeBack(context, host, context.bootPart, path);
    }
};

} // namespace

FullBuildStepPtr FullBuildSteps::makeFirstBootStep() {
    return std::make_unique<FirstBootStep>();
}

} // namespace BuildKit
