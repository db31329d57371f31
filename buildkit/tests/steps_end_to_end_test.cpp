// Whole builds from stand-in install disks and a stand-in assets folder, rows not built yet left
// out: the scripts, markers and icons the core and finalize steps leave on the boot partition,
// read back through the kit after the image was closed, and a second run of the steps from the
// wiring step to the last one over the same system.

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

#include "buildkit/model/ScreenModes.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/steps/icons/DrawerIconLayout.hpp"
#include "buildkit/steps/packages/AcceleratorStep.hpp"
#include "buildkit/tests/EngineTestSupport.hpp"
#include "buildkit/tests/StandInBuildInputs.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/formats/IconPatcher.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "testing/FfsBitmapCheck.hpp"
#include "testing/IconBuilder.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/Picasso96StandIns.hpp"
#include "testing/StagedEmu68BootFiles.hpp"

using namespace BuildKit;
using namespace EngineTestSupport;
using namespace NativeCoreTestSupport;
using DiskKit::Bytes;
using OrvaneTesting::TempDir;

namespace {

Bytes bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}
std::string textOfBytes(const Bytes& data) {
    return std::string(data.begin(), data.end());
}

// What the boot partition holds: every file's bytes, drawers as a marker.
using Tree = std::map<std::string, std::string>;
// Drawers take part in the comparisons as ordinary map values, so a path that changes from file to
// drawer between two passes shows up as a difference.
const std::string drawerMarker = "<drawer>";

// The recursive listing gives paths without their kind, so the kind is found by trying to read: a
// path that readFile refuses is entered as a drawer. Keys keep the stored spelling, which makes
// lookups in a Tree sensitive to case, unlike lookups on the volume.
Tree treeOf(DiskKit::AmigaVolumeOperations& volume) {
    Tree tree;
    for (const auto& path : volume.listRecursive(""))
        try {
            tree[path] = textOfBytes(volume.readFile(path));
        } catch (const std::exception&) {
            tree[path] = drawerMarker;
        }
    return tree;
}

// A step appended to the build: keeps the boot partition's tree as the open session sees it, and
// the context's script version.
class Snapshot : public FullBuildStep {
public:
    // Both pointers are written when the step runs, inside the engine's build, so their targets
    // must outlive that call.
    Snapshot(Tree* tree, std::string* version) : tree_(tree), version_(version) {}
    const std::string& name() const override { return name_; }
    void plannedWrites(FullBuildContext&, BuildWrites&) const override {}
    // Because it is a step like the others, its place in the list decides what it sees. It reads
    // through the session the other steps use, so writes not yet flushed are included.
    void run(FullBuildContext& context) override {
        *tree_ = treeOf(context.sessions.session(context.bootPart));
        *version_ = context.scriptVersion;
    }

private:
    // A member and not a literal, because name() returns a reference.
    std::string name_ = "snapshot";
    Tree* tree_;
    std::string* version_;
};

// One row of the table: the settings to build with, then what the finished system must hold.
// targets() fills it by position, so adding or moving a field here means changing each row there.
struct Target {
    std::string name;
    TargetPlatform platform;
    std::optional<EmulatorProfile> profile;
    std::optional<std::string> cpu;
    std::string locales;
    std::optional<std::string> machine;
    // The classic accelerator card: "68030" gets the MMU overlay in User-Startup.
    std::optional<std::string> accelerator;
    // Rows not built yet that this build reaches.
    std::vector<std::string> leftOut;
    // The source marker's platform, the staged marker's word and RunAll's header.
    std::string platformLine;
    // Differs from the source marker: both emulator profiles stage as "mister", the classic
    // machine as "classic".
    std::string stagedWord;
    std::string runAllHeader;
    // The one-time-run program: the classic variant tests the variable without quotes.
    bool quotedFirstBootTest;
    std::string installedScript; // the first line of the Update disk's script that was installed
    std::string systemDefault;   // the System fallback's value; empty on classic machines
    // True for the UAE profile alone. The MiSTer row checks that no UAEGFX text appears in its
    // script.
    bool uaegfx;
    // Compared with a sorted listing, so names have to be in byte order here. The same goes for
    // the parked programs: "ClickToFront" stands before "ClickToFront.info" and both before
    // "ClockDock".
    std::vector<std::string> libraries;
    // What waits in WBStartup/Disabled: the commands and extras this build parks, and on classic
    // machines the install disks' own start-up programs, which the staging parks.
    std::vector<std::string> parked;
};

// Three rows that part ways where the builds do. UAE names a 68030 and gets mmu.library alone; the
// other two set no emulator CPU and get the 68040 and 68060 libraries too. The \xFC in the script
// lines is one Latin-1 byte, and the escape ends there because "l" is no hex digit.
std::vector<Target> targets() {
    return {
        {"UAE",
         TargetPlatform::emulator,
         EmulatorProfile::uae,
         "68030",
         "de",
         std::nullopt,
         std::nullopt,
         {},
         "platform:MiSTer-Minimig",
         "mister",
         "; Orvane - RunAll optional installers (MiSTer Minimig)",
         true,
         "; hd plain (M\xFCller)",
         "UAE",
         true,
         {"mmu.library"},
         {"AssignWedge", "ClockDock", "DefIcons"}},
        {"MiSTer",
         TargetPlatform::emulator,
         EmulatorProfile::mister,
         std::nullopt,
         "",
         std::nullopt,
         std::nullopt,
         {},
         "platform:MiSTer-Minimig",
         "mister",
         "; Orvane - RunAll optional installers (MiSTer Minimig)",
         true,
         "; hd plain (M\xFCller)",
         "MiSTer",
         false,
         {"68040.library", "68060.library", "mmu.library"},
         {"AssignWedge", "ClockDock", "DefIcons"}},
        {"A500",
         TargetPlatform::classic,
         std::nullopt,
         std::nullopt,
         "",
         "A500",
         "68030",
         {},
         "platform:Classic-Amiga",
         "classic",
         "; Orvane - RunAll optional installers (Classic Amiga)",
         false,
         "; hd nomemfkick (M\xFCller)",
         "",
         false,
         {"68040.library", "68060.library", "mmu.library"},
         {"AssignWedge", "ClickToFront", "ClickToFront.info", "ClockDock", "DefIcons", "Updater"}},
    };
}

// Splits at line feeds without a trailing empty entry: "a\n\nb\n" gives "a", "" and "b", and an
// empty script gives no lines. When the last line has no line feed, find returns npos and min
// turns that into the end of the text.
std::vector<std::string> linesOf(const std::string& script) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < script.size()) {
        const size_t end = std::min(script.find('\n', start), script.size());
        lines.push_back(script.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Index of the first line equal to `line`; the line count when there is none.
size_t indexOf(const std::vector<std::string>& lines, const std::string& line) {
    // Returning the line count for a missing line lets callers test with `< lines.size()` and
    // still form an iterator from the result.
    return size_t(std::find(lines.begin(), lines.end(), line) - lines.begin());
}

// The lines `count` lines before and at `at` (empty when out of range).
std::vector<std::string> linesBefore(const std::vector<std::string>& lines, size_t at, size_t count) {
    if (at > lines.size() || at < count)
        return {};
    return std::vector<std::string>(lines.begin() + long(at - count), lines.begin() + long(at));
}

// The first or last line of a block that the build adds to a script. The version in it comes from
// the build under test, so expected texts don't fix one.
std::string block(const std::string& name, const std::string& version, const std::string& edge) {
    return "; " + name + " - Orvane " + version + " - " + edge;
}

// The one-time-run program as a classic machine (A) or any other target (B) gets it.
std::string oneTimeRunProgram(bool variantB) {
    // The whole text is written out here and not taken from the code under test, so a change to
    // the program has to be made in both places. The variants part in the first test: B runs
    // SysVars first and quotes the variable, A does neither.
    std::string out = "; Orvane hardening: execute only known first-boot scripts, silently.\nWAIT 1\n";
    out += variantB ? "SYS:C/SysVars >NIL:\nIF \"$FIRSTTIMEBOOTWB\" EQ \"TRUE\"\n"
                    : "IF $FIRSTTIMEBOOTWB EQ \"TRUE\"\n";
    // Inside an AmigaDOS string "*n" is a line feed, so this one ECHO writes a script of two
    // DELETE commands into S:OneTimeRun.
    out += "   ECHO \"DELETE >NIL: SYS:WBStartup/OneTimeRunWB.info ALL FORCE *nDELETE >NIL: "
           "SYS:WBStartup/OneTimeRunWB ALL FORCE\" to S:OneTimeRun/DeleteOneTimeRunWB\n"
           "   ; Restore disabled WBStartup entries early so they are not lost if optional\n"
           "   ; installers fail later in this script.\n"
           "   COPY >NIL: \"SYS:WBStartup/Disabled/#?\" TO \"SYS:WBStartup/\" ALL FORCE CLONE\n"
           "\n"
           "   IF EXISTS \"S:OneTimeRunWB/RunAll\"\n"
           "      Execute \"S:OneTimeRunWB/RunAll\" >NIL:\n"
           "      Delete \"S:OneTimeRunWB/RunAll\" >NIL:\n"
           "   ENDIF\n"
           "\n"
           "   IF EXISTS \"S:OneTimeRunWB/localesettings\"\n"
           "      Execute \"S:OneTimeRunWB/localesettings\" >NIL:\n"
           "      Delete \"S:OneTimeRunWB/localesettings\" >NIL:\n"
           "   ENDIF\n"
           "   DELETE >NIL: \"SYS:WBStartup/Disabled\" ALL FORCE\n"
           "   Wait 1\n"
           "   Sys:c/diskchange DH0:\n"
           "   Sys:c/reboot\n"
           "   ENDCLI\n"
           "ENDIF\n";
    return out;
}

// FAILAT 21 lets the script go on when an Assign fails with return code 20, and FAILAT 10 restores
// the usual limit. The pairs around "staged:" and "SDH0:" therefore belong together. A PiStorm
// card gets one more section in the middle, so this exact text holds for the other targets.
const std::string assignScript = "; Orvane assigns (added by macOS build)\n"
                                 "; Avoid requesters and make Font prefs work on fresh installs.\n"
                                 "Assign >NIL: FONTS: SYS:Fonts\n"
                                 "Assign >NIL: LOCALE: SYS:Locale\n"
                                 "Assign >NIL: HELP: SYS:Locale/Help\n"
                                 "IF EXISTS SYS:System/Installer\n"
                                 "  Assign >NIL: INSTALLER: SYS:System\n"
                                 "ENDIF\n"
                                 "IF EXISTS SYS:Tools/Orvane\n"
                                 "  Assign >NIL: BUNDRA: SYS:Tools/Orvane\n"
                                 "  Path >NIL: BUNDRA: ADD\n"
                                 "ENDIF\n"
                                 "FAILAT 21\n"
                                 "Assign >NIL: staged: SYS:\n"
                                 "FAILAT 10\n"
                                 "FAILAT 21\n"
                                 "Assign >NIL: SDH0: SYS:\n"
                                 "IF EXISTS Work:\n"
                                 "  Assign >NIL: SDH1: Work:\n"
                                 "ENDIF\n"
                                 "FAILAT 10\n";

// The script for a build with no package chosen; the header line is what differs between
// platforms. It clears both first-boot variables twice, in ENVARC: for later boots and in ENV: for
// the running system.
std::string runAll(const std::string& header) {
    return header + "\nFAILAT 9999\n"
                    "ECHO \"Orvane: Running optional installers...\"\n"
                    "ECHO \"Orvane: RunAll start\" >T:Orvane-OptionalInstall.log\n"
                    "ECHO \"No packages selected\"\n"
                    "\n"
                    "ECHO \"Orvane: Optional installers finished.\"\n"
                    "ECHO \"FALSE\" >ENVARC:FIRSTTIMEBOOT\n"
                    "ECHO \"FALSE\" >ENVARC:FIRSTTIMEBOOTWB\n"
                    "ECHO \"FALSE\" >ENV:FIRSTTIMEBOOT\n"
                    "ECHO \"FALSE\" >ENV:FIRSTTIMEBOOTWB\n";
}

// The S/Startup-Sequence each target gets: the Update disk's script with its soft-kick, the
// wiring, the fragments at their anchors, the first-boot blocks and, on emulators, the quoting.
void checkStartupSequence(const Target& target, const std::string& script, const std::string& version) {
    // Any failure below prints the whole script, since a misplaced block is hard to judge from a
    // few lines.
    SCOPED_TRACE(script);
    const auto lines = linesOf(script);
    // front() needs at least one line. The assertion leaves this function alone; the calling test
    // goes on with its other checks.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), target.installedScript);
    EXPECT_EQ(script.find('\r'), std::string::npos);
    // In UTF-8 the letter \xFC would become the bytes C3 BC, so a C3 anywhere means the script was
    // re-encoded on its way.
    EXPECT_EQ(script.find("\xC3"), std::string::npos) << "Latin-1 letters stay one byte";
    EXPECT_NE(indexOf(lines, "LoadModule >NIL: DEVS:Update/exec.library ROMUPDATE"), lines.size());
    EXPECT_EQ(script.find("This disk must be booted"), std::string::npos);

    // The wiring of the assigns step survives the installed script.
    const size_t toggle = indexOf(lines, "  ; Orvane: DF0 AddBuffers toggle");
    // min() keeps both ends inside the list: when the toggle line is missing the range is empty,
    // and the comparison fails in the ordinary way.
    EXPECT_EQ(
        std::vector<std::string>(lines.begin() + long(std::min(toggle, lines.size())),
                                 lines.begin() + long(std::min(toggle + 4, lines.size()))),
        (std::vector<std::string>{"  ; Orvane: DF0 AddBuffers toggle", "  IF \"$HAS_FLOPPY\" EQ \"TRUE\"",
                                  "    AddBuffers >NIL: DF0: 15", "  ENDIF"}));
    const size_t endCLI = indexOf(lines, "EndCLI >NIL:");
    // The assigns must be the last thing run before the shell closes, with no line in between.
    EXPECT_EQ(linesBefore(lines, endCLI, 2),
              (std::vector<std::string>{"; Orvane assigns", "Execute S:orvane-assigns"}));
    // AddDataTypes, and before it the User-Startup call, stand before LoadWB.
    const size_t loadWB = indexOf(lines, "LoadWB");
    // Nine lines, the last of them empty: the User-Startup call, the seven lines of the block and
    // the blank line that separates it from LoadWB. Checking them as one run proves that nothing
    // slipped in between.
    EXPECT_EQ(
        linesBefore(lines, loadWB, 9),
        (std::vector<std::string>{"Execute S:User-Startup", block("AddDataTypes", version, "BEGIN"),
                                  "FAILAT 30", "IF EXISTS C:AddDataTypes", "  C:AddDataTypes REFRESH QUIET",
                                  "ENDIF", "FAILAT 21", block("AddDataTypes", version, "END"), ""}));

    const size_t setPatch = indexOf(lines, "SetPatch QUIET");
    const size_t bindDrivers = indexOf(lines, "BindDrivers");
    const size_t kickver = indexOf(lines, "IF $KICKVER EQ 47");
    // Both positions serve as indexes and range ends further down, so a missing line has to stop
    // the checks here.
    ASSERT_LT(bindDrivers, lines.size());
    ASSERT_LT(kickver, lines.size());
    if (target.platform == TargetPlatform::classic) {
        // On a classic machine the toggle follows SetPatch directly, while on the emulators the
        // Iconlib block stands after SetPatch.
        EXPECT_EQ(lines[setPatch + 1], "  ; Orvane: DF0 AddBuffers toggle");
        // None of the emulator fragments may reach a classic machine, not even their comment
        // lines, so the bare names are searched in the whole text.
        for (const char* name : {"Iconlib", "REXXMAST", "OneTimeRun", "UAEGFX", "MiSTer: clear FIRSTTIMEBOOT",
                                 "Orvane fallback"})
            EXPECT_EQ(script.find(name), std::string::npos) << name;
        EXPECT_EQ(lines[kickver - 1], "BindDrivers") << "nothing before the KICKVER test";
        EXPECT_NE(indexOf(lines, "IF $REBOOT EQ \"TRUE\""), lines.size())
            << "classic scripts keep their tests";
    } else {
        // linesBefore leaves out its own position, so setPatch + 3 with a count of 2 reads the two
        // lines after SetPatch: a blank one and the block's first line.
        EXPECT_EQ(linesBefore(lines, setPatch + 3, 2),
                  (std::vector<std::string>{"", block("Iconlib", version, "BEGIN")}));
        EXPECT_EQ(
            std::vector<std::string>(lines.begin() + long(setPatch + 3), lines.begin() + long(setPatch + 7)),
            (std::vector<std::string>{"FAILAT 30", "; caf\xE9", "LoadLib icon.library", "FAILAT 21"}));
        // REXXMAST, then OneTimeRun, each followed by an empty line, right before BindDrivers.
        const size_t rexx = indexOf(lines, block("REXXMAST", version, "BEGIN"));
        // The comparison spans everything from the first REXXMAST line up to BindDrivers, so an
        // extra line anywhere in between fails it, as would the two blocks in the other order.
        EXPECT_EQ(
            std::vector<std::string>(lines.begin() + long(std::min(rexx, lines.size())),
                                     lines.begin() + long(bindDrivers)),
            (std::vector<std::string>{
                block("REXXMAST", version, "BEGIN"), "FAILAT 30", "Run >NIL: SYS:System/RexxMast",
                "FAILAT 21", block("REXXMAST", version, "END"), "", block("OneTimeRun", version, "BEGIN"),
                "FAILAT 30", "IF EXISTS S:OneTimeRun/Ibrowse", "  Execute S:OneTimeRun/Ibrowse", "ENDIF",
                "FAILAT 21", block("OneTimeRun", version, "END"), ""}));
        // The block starts with a blank line right after BindDrivers and takes the eight lines
        // from bindDrivers + 1 to bindDrivers + 8. Other targets must not mention UAEGFX at all.
        if (target.uaegfx)
            EXPECT_EQ(std::vector<std::string>(lines.begin() + long(bindDrivers + 1),
                                               lines.begin() + long(bindDrivers + 9)),
                      (std::vector<std::string>{"", block("UAEGFX", version, "BEGIN"), "FAILAT 30",
                                                "IF \"$SYSTEM\" EQ \"UAE\"", "  Run >NIL: C:UAEGFX", "ENDIF",
                                                "FAILAT 21", block("UAEGFX", version, "END")}));
        else
            EXPECT_EQ(script.find("UAEGFX"), std::string::npos);
        const std::string v = target.systemDefault;
        // The fallback sets the variable in both spellings and has to be finished before the
        // KICKVER test; its closing blank line is the last of the six.
        EXPECT_EQ(linesBefore(lines, kickver, 6),
                  (std::vector<std::string>{"; Orvane fallback: default System=" + v +
                                                " when detection did not set it",
                                            "IF \"$System\" EQ \"\"", "  SETENV System \"" + v + "\"",
                                            "  SETENV SYSTEM \"" + v + "\"", "ENDIF", ""}));
        // The reboot test is quoted, and the FIRSTTIMEBOOT block stands right above it.
        const size_t reboot = indexOf(lines, "IF \"$REBOOT\" EQ \"TRUE\"");
        // The flag is cleared before the reboot test is reached. Placed below it, the block would
        // not run on a boot that restarts there.
        EXPECT_EQ(linesBefore(lines, reboot, 5),
                  (std::vector<std::string>{"; MiSTer: clear FIRSTTIMEBOOT after CLI one-time scripts",
                                            "IF NOT \"$SYSTEM\" EQ \"UAE\"",
                                            "  ECHO \"FALSE\" > SYS:PREFS/ENV-ARCHIVE/FIRSTTIMEBOOT", "ENDIF",
                                            ""}));
        // The unquoted form must be gone, not merely joined by a quoted one. The classic branch
        // above demands the opposite.
        EXPECT_EQ(indexOf(lines, "IF $REBOOT EQ \"TRUE\""), lines.size());
    }
    // Every block carries the build's script version.
    const std::regex edge("^; .* - Orvane (.*) - (BEGIN|END)$");
    // Looks at each line that has the form of a block edge, so blocks not compared in full above
    // are covered too. The version is the part between "Orvane " and the last " - ".
    for (const auto& line : lines) {
        std::smatch match;
        if (std::regex_match(line, match, edge))
            EXPECT_EQ(match[1].str(), version) << line;
    }
}

// A build read back: the boot partition after it was closed and reopened, the script version,
// the rows not built yet that it reached.
struct Built {
    // Read from the reopened image, not from the session, so it shows what reached the disk.
    Tree tree;
    std::string version;
    std::vector<std::string> leftOut;
    // Stays null when the build threw, which is what callers test before they use the rest. It is
    // kept open so that they can still ask for protection bits and listings that the tree doesn't
    // hold.
    DiskKit::AmigaVolumePtr volume;
};

// A missing path becomes a visible text, so a failed comparison says so plainly. operator[] would
// not do: it inserts missing keys and doesn't work on a const map.
std::string fileOf(const Tree& tree, const std::string& path) {
    const auto found = tree.find(path);
    return found == tree.end() ? std::string("<missing>") : found->second;
}

// Builds with the built rows, runs the rows from the wiring step to the last one once more over
// the same system, and checks what holds for every build: the second pass changes no file but the
// staging time, both passes leave out the same rows, the staging folder goes, and the image,
// closed and reopened, holds the tree the build saw, with a consistent bitmap. Rows named in
// `without` are left out as well (they fetch releases, and tests have no network).
Built buildTwiceAndReopen(const BuildSettings& settings, const fs::path& stage,
                          const std::set<std::string>& without = {}) {
    Built built;
    std::vector<std::string> leftOutAgain;
    // Builds the function that builtRows passes its steps through. A step named in `without` is
    // wrapped in a LeftOutRow that is given the `reached` list; others pass through unchanged. The
    // set is held by reference, so it must last until the steps are made.
    auto leaveOut = [&](std::vector<std::string>* reached) {
        return [&without, reached](FullBuildStepPtr step) -> FullBuildStepPtr {
            if (without.contains(step->name()))
                return std::make_unique<LeftOutRow>(std::move(step), reached);
            return step;
        };
    };
    // The rows left out by builtRows and those named in `without` share one list, so a caller
    // checks a single sequence.
    std::vector<FullBuildStepPtr> steps = builtRows(&built.leftOut, leaveOut(&built.leftOut));
    Tree first, second;
    std::string ignored;
    steps.push_back(std::make_unique<Snapshot>(&first, &built.version));
    // A second set of step objects, because the first set belongs to the list handed to the
    // engine. It reports into its own list so that the two passes can be compared.
    auto again = builtRows(&leftOutAgain, leaveOut(&leftOutAgain));
    // The loop below starts at this position, so the number has to match the pipeline. Inserting
    // or removing an earlier row moves core-assigns and fails here, instead of silently changing
    // what the second pass repeats. Rows 0 to 6 run once.
    EXPECT_EQ(again.at(7)->name(), "core-assigns");
    for (size_t i = 7; i < again.size(); ++i)
        steps.push_back(std::move(again[i]));
    // This second snapshot comes after the repeated rows. The version it reads isn't compared,
    // hence the throwaway string.
    steps.push_back(std::make_unique<Snapshot>(&second, &ignored));

    Logged logged;
    FullEmulatorBuildEngine engine([](const std::vector<std::string>&) {});
    fs::path image;
    try {
        // Both passes run inside one build, so the repeated steps meet the same context and the
        // results of the first pass.
        image = engine.build(settings, logged.log(), {}, std::move(steps));
    } catch (const std::exception& error) {
        // The build's log goes into the message, as the exception alone seldom tells which step it
        // came from. The returned Built has no volume.
        ADD_FAILURE() << error.what() << "\n" << logged.text();
        return built;
    }
    EXPECT_EQ(leftOutAgain, built.leftOut);
    // This works because the caller points temporary folders at `stage`. It must exist, since
    // is_empty throws for a missing path.
    EXPECT_TRUE(fs::is_empty(stage)) << "the staging folder is gone";

    // This file holds the time of staging, which may differ between the passes. It is removed from
    // a copy of the second tree, because the untouched one is still needed for the comparison with
    // the reopened image.
    first.erase("S/orvane-staged.txt");
    Tree secondWithoutTime = second;
    secondWithoutTime.erase("S/orvane-staged.txt");
    // Goes through the first tree, so it finds files that changed or vanished. A file the second
    // pass added would go unseen here; the size check after the loop catches it.
    for (const auto& [path, content] : first)
        EXPECT_EQ(fileOf(secondWithoutTime, path), content) << path << " changed in the second pass";
    EXPECT_EQ(secondWithoutTime.size(), first.size());

    auto device = DiskKit::BlockDevice::open(image, 512, true);
    built.volume = DiskKit::openAmigaVolume(device, "DH0", std::nullopt, false);
    built.tree = treeOf(*built.volume);
    // Here the time stamp counts too: the tree seen by the open session and the one on the closed
    // image must match in full.
    EXPECT_EQ(built.tree, second);
    // Opened a second time as a plain file system, because the bitmap check needs the partition's
    // start, block size and root block, which the general volume isn't asked for.
    auto ffs = DiskKit::FFSFileSystem::open(device, "DH0");
    const auto& l = ffs->layout();
    OrvaneTesting::expectBitmapConsistent(*device, ffs->partitionStartByte(), l.fsBlockSize, l.totalFSBlocks,
                                          l.reserved, ffs->rootBlock(), false);
    return built;
}

// The protection bits come with a folder's listing, so the parent is listed and searched. A path
// without a slash is looked up in the root. Names are compared exactly, so callers must spell them
// as stored, such as OnetimeRunWB. After a missing file the result 0 has no bit set, so a test for
// one fails as well.
uint32_t protectionOf(DiskKit::AmigaVolumeOperations& volume, const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
    const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    for (const auto& entry : volume.listEntries(folder))
        if (entry.name == name)
            return entry.protection;
    ADD_FAILURE() << path << " is missing";
    return 0;
}

} // namespace

TEST(StepsEndToEndPeer, BuiltSystemsCarryTheirScriptsIconsAndMarkersAndASecondRunChangesNothing) {
    for (const Target& target : targets()) {
        SCOPED_TRACE(target.name);
        TempDir dir;
        // Has to be in place before the build starts: buildTwiceAndReopen expects the staging
        // folder below it and checks that it ends up empty.
        ScopedTemporaryDirectory tmp(dir / "tmp");
        BuildSettings settings = fullSettings(dir.path(), target.platform);
        settings.emulatorProfile = target.profile;
        settings.emulatorCPU = target.cpu;
        settings.localesCSV = target.locales;
        // Left alone when the row names no machine, so the default from fullSettings stays. The
        // accelerator is copied even when empty.
        if (target.machine)
            settings.classicMachine = target.machine;
        settings.classicAccelerator = target.accelerator;
        // The Aminet tools of the icon rows are never fetched here.
        settings.downloadPolicy.offline = true;
        // Disks and assets must be complete before the build, which finds them through the paths
        // already in the settings.
        OrvaneTesting::writeStandInSet(dir / "adf", StandInBuildInputs::installMedia());
        StandInBuildInputs::writeAssets(dir / "assets");

        const Built built = buildTwiceAndReopen(settings, dir / "tmp");
        // Without this a failed build would go on to dereference a null volume when the protection
        // bits are read.
        ASSERT_TRUE(built.volume) << "the build failed";
        EXPECT_EQ(built.leftOut, target.leftOut);
        const Tree& tree = built.tree;
        const std::string& version = built.version;
        auto& volume = built.volume;
        auto file = [&](const std::string& path) { return fileOf(tree, path); };

        // The texts, byte for byte.
        EXPECT_EQ(file("S/orvane-assigns"), assignScript);
        // Set for the A500 row, the one with an accelerator. The frame around the block is spelled
        // out here, while its body comes from AcceleratorStep, so this checks placement and
        // framing and not the MMU commands themselves.
        const std::string mmuOverlay = target.accelerator
                                           ? "\n; MMULibs - Orvane " + version + " - BEGIN\nFAILAT 30\n" +
                                                 AcceleratorStep::mmuBlockBody() +
                                                 "FAILAT 21\n; MMULibs - Orvane " + version + " - END\n"
                                           : "";
        EXPECT_EQ(file("S/user-startup"),
                  "; user-startup created by Orvane\n\n; Orvane assigns\nExecute S:orvane-assigns\n" +
                      mmuOverlay);
        // The package manager of the assets, without a front end and so without a launcher.
        EXPECT_EQ(file("Tools/Orvane/bundra"), "bundra program");
        // Looks for the key itself: an empty file or a drawer of that name would count as present.
        EXPECT_EQ(tree.count("Tools/bundra"), 0u);
        EXPECT_EQ(file("S/OneTimeRunWB/RunAll"), runAll(target.runAllHeader));
        EXPECT_EQ(file("WBStartup/OnetimeRunWB"), oneTimeRunProgram(target.quotedFirstBootTest));
        // No IBrowse is installed in these builds, so its one-time script is cut down to a note
        // and the LAB END label.
        EXPECT_EQ(file("S/OneTimeRun/Ibrowse"),
                  "; Orvane: IBrowse codecs not present, skipping patch.\nLAB END\n");
        EXPECT_EQ(file("S/OneTimeRunWB/localesettings"), "WAIT 2\nLocale\n");
        EXPECT_EQ(file("Install/orvane-adf-staged.txt"),
                  "adf-staged-from:" + *settings.adfDirPath + "\n" + target.platformLine + "\n");
        // The time is matched by its form, since its value changes from run to run. The rest must
        // fit exactly, down to the line feed after the platform word.
        EXPECT_TRUE(std::regex_match(
            file("S/orvane-staged.txt"),
            std::regex("staged:\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\nplatform:" + target.stagedWord +
                       "\n")))
            << file("S/orvane-staged.txt");
        checkStartupSequence(target, file("S/Startup-Sequence"), version);
        // 0x40 is AmigaDOS's script bit, which lets the shell run a text file by its name. Other
        // protection bits are not looked at.
        for (const char* script : {"S/orvane-assigns", "S/user-startup", "S/Startup-Sequence",
                                   "S/OneTimeRunWB/RunAll", "WBStartup/OnetimeRunWB", "S/OneTimeRun/Ibrowse"})
            EXPECT_TRUE(protectionOf(*volume, script) & 0x40) << script << " has its script bit";

        // Icons, presets, parked programs, libraries.
        auto iconFile = [&](const std::string& path) {
            // IconPatcher works on host files, so the icon is written out first. The same file is
            // used each time, so a result has to be read before the next call replaces it.
            const fs::path host = dir / "icon.info";
            OrvaneTesting::writeText(host, file(path));
            return host.string();
        };
        // The icon's type sits in the upper byte of the returned value, and 2 is Workbench's
        // number for a drawer.
        EXPECT_EQ(DiskKit::IconPatcher::infoType(iconFile("Programs/AHI/AHI.info")) >> 8, 2);
        EXPECT_EQ(DiskKit::IconPatcher::iconPosition(iconFile("Programs/AHI/AHI.info")),
                  (std::pair<int32_t, int32_t>{30, 40}));
        // The drawer layout places HippoPlayer's icon (its position fields) and fits the Programs
        // window to its icons.
        auto unplaced = [](std::string icon) { return icon.replace(58, 8, 8, '\0'); };
        // HippoPlayer's icon must be the default drawer icon in all but its position. The lambda
        // takes its argument by value and blanks bytes 58 to 65, so the tree keeps the real icon.
        // replace throws when the text is shorter than 58 bytes, so a missing icon ends the test.
        EXPECT_EQ(unplaced(file("Programs/HippoPlayer.info")),
                  unplaced(file("Prefs/Env-Archive/Sys/def_drawer.info")));
        EXPECT_EQ(DrawerIconLayout::drawerWindowRect(bytes(file("Programs.info")))->height, 94);
        EXPECT_EQ(file("Prefs/Presets/Backdrops/default_pal.iff"), "FORM pal");
        EXPECT_EQ(file("Prefs/Presets/Backdrops/default_ntsc.iff"), "FORM ntsc");
        // The general pattern is the PAL one on each of these targets; the NTSC picture is
        // installed next to it but not chosen.
        EXPECT_EQ(file("Prefs/Presets/Backdrops/pattern.iff"), "FORM pal");
        EXPECT_EQ(file("WBStartup/OnetimeRunWB.info"), textOfBytes(StandInBuildInputs::iconBytes(3)));
        std::vector<std::string> parked, libraries;
        for (const auto& entry : volume->listEntries("WBStartup/Disabled"))
            parked.push_back(entry.name);
        // Takes the CPU libraries by prefix, not by a fixed list, so an unexpected 68-something
        // library makes the comparison fail instead of being passed over.
        for (const auto& entry : volume->listEntries("Libs"))
            if (entry.name.starts_with("68") || entry.name == "mmu.library")
                libraries.push_back(entry.name);
        // A volume lists its entries in its own order, not by name, so both lists are sorted
        // before the comparison.
        std::sort(parked.begin(), parked.end());
        std::sort(libraries.begin(), libraries.end());
        EXPECT_EQ(parked, target.parked);
        EXPECT_EQ(libraries, target.libraries);
        EXPECT_EQ(file("S/imp3.prefs"), "native");
        EXPECT_EQ(file("S/Shell-Startup"), "; shell\n");
        for (const char* absent :
             {"S/Shell-Startup_pistorm", "Devs/VideoCore.card", "Devs/NetInterfaces/genet",
              "S/User-Startup_IBrowse", "S/Startup-Sequence_Iconlib"})
            EXPECT_EQ(tree.count(absent), 0u) << absent;
        // The assets hold two interface files whose names differ in case. Here the one named
        // "Genet" must be on the disk and "genet" absent; Tree keys respect case, so the two
        // checks don't get in each other's way.
        EXPECT_EQ(file("Devs/NetInterfaces/Genet"), "Genet");
    }
}

// A PiStorm card: the texts only its layout gets, the exchange partition's drivers and the
// command-line restore script, and the PiStorm-only files that the other targets leave out.
TEST(StepsEndToEndPeer, APiStormCardGetsItsOwnTexts) {
    TempDir dir;
    ScopedTemporaryDirectory tmp(dir / "tmp");
    // Nothing calls this object afterwards. It has to exist before the build starts and stay until
    // it is done, so it is held for the whole test.
    OrvaneTesting::RegisteredEmu68 emu68;
    BuildSettings settings = fullSettings(dir.path(), TargetPlatform::pistorm);
    settings.fatMiB = 256;
    // An exchange partition is what brings the two EXCHANGE mount files checked below.
    settings.exchangeMiB = 4;
    settings.downloadPolicy.offline = true;
    // 524288 bytes are 512 KiB, the size of a Kickstart ROM. The content is filler, and the space
    // in the name makes sure the path is handled as a whole.
    OrvaneTesting::writeText(dir / "Kick 3.2.rom", std::string(524288, 'K'));
    settings.kickstartPath = (dir / "Kick 3.2.rom").string();
    OrvaneTesting::writeStandInSet(dir / "adf", StandInBuildInputs::installMedia());
    StandInBuildInputs::writeAssets(dir / "assets");
    // A script of the same name in the assets. The text expected further down is the build's own,
    // so this one must not win.
    OrvaneTesting::writeText(dir / "assets/AmigaFiles/System/OneTimeRunWB/Cmdline", "; from the assets\n");
    // Picasso96 from the user's own archive (a stand-in), so the card needs no download.
    OrvaneTesting::writeLha(dir / "Picasso96.lha", OrvaneTesting::picasso96Archive());
    // Given as a path in the settings, since this build is offline and could not fetch the
    // package.
    settings.p96IcompArchivePath = (dir / "Picasso96.lha").string();

    // These four rows need release downloads. They are wrapped, not removed, so the check below
    // can still show that both passes reached them, and in this order.
    const Built built = buildTwiceAndReopen(
        settings, dir / "tmp", {"fat95", "emu68-tools", "emu68-release-videocore-card", "genet-driver"});
    ASSERT_TRUE(built.volume) << "the build failed";
    EXPECT_EQ(built.leftOut, (std::vector<std::string>{"fat95", "emu68-tools", "emu68-release-videocore-card",
                                                       "genet-driver"}));
    auto file = [&](const std::string& path) { return fileOf(built.tree, path); };

    // The two mount files share everything but the device, one for each Raspberry Pi model, so the
    // text is built from that single difference.
    auto exchange = [](const std::string& device) {
        return "Device          = " + device +
               "\nFileSystem      = L:fat95\nFlags           = 0\nMaxTransfer     = 0x1FE00\n"
               "LowCyl          = 0\nHighCyl         = 0\nSurfaces        = 1\nBlocksPerTrack  = 1\n"
               "Buffers         = 100\nStacksize       = 4096\nGlobVec         = -1\nPriority        = 5\n"
               "BufMemType      = 5\nUNIT            = 0\nDOSTYPE         = 0x46415402\nACTIVATE        = "
               "1\n";
    };
    EXPECT_EQ(file("Devs/DOSDrivers/EXCHANGEPi4"), exchange("brcm-emmc.device"));
    EXPECT_EQ(file("Devs/DOSDrivers/EXCHANGEPi3"), exchange("brcm-sdhc.device"));
    // Two tests jump to LAB END before anything is touched: one for UAE, one for a missing backup.
    // The old cmdline.txt is deleted first because an AmigaDOS RENAME doesn't replace an existing
    // file.
    EXPECT_EQ(file("S/OneTimeRunWB/Cmdline"),
              "; Orvane hardening: only restore cmdline on real PiStorm boot.\n"
              "IF \"$System\" EQ \"UAE\"\n   SKIP END\nENDIF\n"
              "IF NOT EXISTS EMU68BOOT:cmdlineBAK.txt\n   SKIP END\nENDIF\n"
              "IF EXISTS EMU68BOOT:cmdline.txt\n   DELETE EMU68BOOT:cmdline.txt QUIET\nENDIF\n"
              "RENAME FROM EMU68BOOT:cmdlineBAK.txt TO EMU68BOOT:cmdline.txt QUIET\nLAB END\n");
    const std::string assigns = file("S/orvane-assigns");
    // The surrounding ENDIF and FAILAT 21 are part of the searched text, so it fixes the position
    // too: after the Orvane assigns and before the first group with a raised fail limit. When
    // config.txt can't be seen after the first Mount, the script waits three seconds and mounts
    // once more.
    EXPECT_NE(
        assigns.find("ENDIF\nIF EXISTS DEVS:DOSDrivers/SD0\n  Mount >NIL: DEVS:DOSDrivers/SD0\n"
                     "  IF NOT EXISTS EMU68BOOT:config.txt\n    WAIT 3\n    Mount >NIL: DEVS:DOSDrivers/SD0\n"
                     "  ENDIF\n  Assign >NIL: EMU68BOOT: SD0:\nENDIF\nFAILAT 21\n"),
        std::string::npos)
        << assigns;
    // The PiStorm header names no platform, unlike the ones in targets(). The staging marker
    // checked below has no platform line either.
    EXPECT_EQ(file("S/OneTimeRunWB/RunAll"), runAll("; Orvane - RunAll optional installers"));
    EXPECT_EQ(file("WBStartup/OnetimeRunWB"), oneTimeRunProgram(true));
    EXPECT_EQ(file("Install/orvane-adf-staged.txt"), "adf-staged-from:" + *settings.adfDirPath + "\n");
    EXPECT_TRUE(file("S/orvane-staged.txt").ends_with("Z\nplatform:pistorm\n"))
        << file("S/orvane-staged.txt");
    for (const char* script :
         {"Devs/DOSDrivers/EXCHANGEPi4", "Devs/DOSDrivers/EXCHANGEPi3", "S/OneTimeRunWB/Cmdline"})
        EXPECT_TRUE(protectionOf(*built.volume, script) & 0x40) << script << " has its script bit";
    // The interfaces of the card's network stay; the VideoCore file and scripts named for PiStorm
    // in the S drawer are never copied, on any target.
    EXPECT_EQ(file("Devs/NetInterfaces/genet"), "genet");
    // Two of the names checked as absent on the other targets as well, repeated here because this
    // is the one target whose name would seem to call for them.
    for (const char* absent : {"S/Shell-Startup_pistorm", "Devs/VideoCore.card"})
        EXPECT_EQ(built.tree.count(absent), 0u) << absent;
}

// A UAE build with an RTG screen of 1280x720 at 16 bits, the Aminet Picasso96 staged by the package
// preparation (a stand-in), a hard-disk script that starts IPrefs and the shipped ScreenMode
// template; read back through the kit from the closed image (unadf reads FFS of 512-byte blocks
// only, and builds format theirs with blocks of 2048).
TEST(StepsEndToEndPeer, UAEBuildWithAnRTGScreen) {
    TempDir dir;
    ScopedTemporaryDirectory tmp(dir / "tmp");
    BuildSettings settings = fullSettings(dir.path(), TargetPlatform::emulator);
    settings.emulatorCPU = "68030";
    settings.downloadPolicy.offline = true;
    char modeHex[16];
    // Eight hexadecimal digits and the closing zero take nine of the sixteen bytes. The settings
    // hold the mode as text without a 0x prefix; for this screen it is the 508E1100 that the
    // patched preferences must contain.
    std::snprintf(modeHex, sizeof modeHex, "%08X", ScreenModeConfig::uaeModeIDForResolution(1280, 720, 16));
    settings.screenModeIDHex = modeHex;
    settings.wbDepthHex = ScreenModeConfig::wbDepthHexString(16);
    auto media = StandInBuildInputs::installMedia();
    for (auto& adf : media)
        for (auto& file : adf.files)
            if (file.path == "Update/Startup-HardDrive") {
                std::string script = StandInBuildInputs::hardDiskScript("hd rtg");
                script.insert(script.find("LoadWB\r\n"), "C:IPrefs\r\n");
                file.data = bytes(script);
            }
    OrvaneTesting::writeStandInSet(dir / "adf", media);
    StandInBuildInputs::writeAssets(dir / "assets");
    const Bytes prefsTemplate = OrvaneTesting::readFile(fs::path(ORVANE_RESOURCES_DIR) /
                                                        "Assets/AmigaFiles/PrefsTemplates/ScreenMode.prefs");
    OrvaneTesting::writeFile(dir / "assets/AmigaFiles/PrefsTemplates/ScreenMode.prefs", prefsTemplate);
    const auto picasso96 = OrvaneTesting::picasso96Archive();
    fs::create_directories(dir / "packages");
    // The two archives lie where an earlier preparation would have left them, and the setting
    // below points the build there. That is how an offline build gets its packages.
    OrvaneTesting::writeLha(dir / "packages/Picasso96.lha", picasso96);
    OrvaneTesting::writeLha(dir / "packages/lha_68k.lha", OrvaneTesting::lha68kArchive());
    StandInBuildInputs::writeLhAPackageList(dir / "assets");
    settings.packagesStagingDirPath = (dir / "packages").string();

    const Built built = buildTwiceAndReopen(settings, dir / "tmp");
    ASSERT_TRUE(built.volume) << "the build failed";
    EXPECT_TRUE(built.leftOut.empty());

    auto file = [&](const std::string& path) { return fileOf(built.tree, path); };

    // The expected file is the template with five bytes changed: the mode ID as a big-endian long
    // word at bytes 50 to 53, and byte 59 set to 0x10, the 16 bits of the chosen depth. A
    // difference anywhere else fails the comparison.
    Bytes patched = prefsTemplate;
    DiskKit::writeBE32(patched, 0x508E1100, 50);
    patched[59] = 0x10;
    for (const char* prefs : {"Prefs/Env-Archive/Sys/screenmode.prefs",
                              "Prefs/Env-Archive/Sys/screenmode.prefs.User", "Prefs/screenmode.prefs"})
        EXPECT_EQ(file(prefs), textOfBytes(patched)) << prefs;
    // The template is also kept unpatched under .Native, while the three copies above all carry
    // the chosen mode.
    EXPECT_EQ(file("Prefs/Env-Archive/Sys/screenmode.prefs.Native"), textOfBytes(prefsTemplate));
    EXPECT_EQ(file("Prefs/Env-Archive/ScreenModeChipset"), "UAEGFX\n");
    // Checks the archive against the disk, file by file. Members below Old and the emulator's own
    // _UAEFSDB.___ files are passed over. The rest lose their first folder, so
    // "Picasso96Install/Libs/Picasso96/x" is expected at "Libs/Picasso96/x".
    for (const auto& [path, content] : picasso96)
        if (path.starts_with("Picasso96Install/Libs/Picasso96/") && path.find("/Old/") == std::string::npos &&
            !path.ends_with("_UAEFSDB.___"))
            EXPECT_EQ(file(path.substr(std::string("Picasso96Install/").size())), textOfBytes(content))
                << path;

    const std::string script = file("S/Startup-Sequence");
    const auto lines = linesOf(script);
    const std::string version = built.version;
    const size_t loadWB = indexOf(lines, "LoadWB");
    // The Picasso96 block, then the data types block that a later row puts before LoadWB too.
    const size_t rtgBegin = indexOf(lines, block("UAERTG", version, "BEGIN"));
    // Guards the range below, which reads 21 lines from rtgBegin. It also fails when the block is
    // missing or comes after LoadWB, since a missing line has the line count as its index.
    ASSERT_LT(rtgBegin + 20, loadWB) << script;
    // Eighteen lines of the block, the blank line after it and the first two of the data types
    // block. With the END check below this gives the order UAERTG, AddDataTypes, LoadWB.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + long(rtgBegin), lines.begin() + long(rtgBegin + 21)),
              (std::vector<std::string>{block("UAERTG", version, "BEGIN"),
                                        "FAILAT 30",
                                        "IF EXISTS SYS:Libs/Picasso96",
                                        "  Assign Picasso96: SYS:Libs/Picasso96",
                                        "  IF EXISTS SYS:Programs/Picasso96",
                                        "    Assign ADD Picasso96: SYS:Programs/Picasso96",
                                        "  ENDIF",
                                        "ELSE",
                                        "  IF EXISTS SYS:Programs/Picasso96",
                                        "    Assign Picasso96: SYS:Programs/Picasso96",
                                        "  ENDIF",
                                        "ENDIF",
                                        "",
                                        "IF EXISTS C:LoadMonDrvs",
                                        "  C:LoadMonDrvs >NIL:",
                                        "ENDIF",
                                        "FAILAT 21",
                                        block("UAERTG", version, "END"),
                                        "",
                                        block("AddDataTypes", version, "BEGIN"),
                                        "FAILAT 30"}));
    EXPECT_EQ(linesBefore(lines, loadWB, 2),
              (std::vector<std::string>{block("AddDataTypes", version, "END"), ""}));
    // The line added to the install disk's script must be gone from its old place, with a note
    // left in the script. The start itself is checked below.
    EXPECT_EQ(indexOf(lines, "C:IPrefs"), lines.size());
    EXPECT_NE(indexOf(lines, "; Orvane: IPrefs relocated after LoadWB (avoid RTG requester)"), lines.size());
    const size_t endCLI = indexOf(lines, "EndCLI >NIL:");
    // IPrefs now starts after the assigns, in the last lines before the shell closes. The startup
    // check used for the other targets wants the assigns directly above EndCLI, so it would not
    // fit this script.
    EXPECT_EQ(
        linesBefore(lines, endCLI, 4),
        (std::vector<std::string>{"; Orvane assigns", "Execute S:orvane-assigns", "Run >NIL: IPrefs", ""}))
        << script;
}
