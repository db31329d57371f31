/*
 * Runs the late steps of a full disk build on small Amiga disk images in a temporary folder and
 * compares what lands there with exact expected content. A Build makes and tweaks the settings,
 * creates the context from them and formats the image. The test then puts scripts, icons or
 * libraries on the boot partition, runs steps on the context and checks files, log lines or the
 * account of what was left out. Steps and helpers reach the partition through the sessions held by
 * the context, so inputs must be in place before a step runs. Many tests run a step twice to show
 * that it adds nothing the second time, and the fault tests make a new image for each failed host
 * call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/model/RawEnum.hpp"
#include "buildkit/steps/HostScript.hpp"
#include "buildkit/steps/icons/CSVIconPassesStep.hpp"
#include "buildkit/steps/icons/DrawerIconLayout.hpp"
#include "buildkit/steps/system/MisterFinalizeStep.hpp"
#include "buildkit/tests/EngineTestSupport.hpp"
#include "buildkit/tests/NativeCoreTestSupport.hpp"
#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/HostIO.hpp"
#include "diskkit/formats/IconPatcher.hpp"
#include "testing/CountingVolume.hpp"
#include "testing/FaultSeam.hpp"
#include "testing/IconBuilder.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/TempFiles.hpp"

using namespace BuildKit;
using namespace NativeCoreTestSupport;
using DiskKit::IconPatcher;
namespace fs = std::filesystem;

namespace {

// Bytes in one MiB, held in 64 bits because makeSettings multiplies it by 2048 for PiStorm: 2048 x
// 1048576 = 2147483648, one more than a signed 32-bit integer can hold.
constexpr int64_t kFinalizeMiB = 1048576;

// A formatted image of two FFS partitions, SYS0 (boot) and WORK1, for one target, with the
// context the steps run in. The staging folder lives in the test's folder.
struct Build {
    using Tweak = std::function<void(BuildSettings&)>;
    // Default partition list; makeSettings passes each string on as the value of one --partition
    // argument. Tests rely on these names and labels: DH0 in a script becomes SYS0, DH1 becomes
    // WORK1, and the label Work is what the core assigns test for. A test that needs other names
    // hands its own list to the constructor.
    static std::vector<std::string> twoPartitions() {
        return {"SYS0:Workbench:64:Ffs:512:1:0", "WORK1:Work:remaining:Ffs:512:0:0"};
    }
    // Members are initialised in the order they are declared, not in the order written here, so
    // dir already exists when tmp and settings are made from it. The tweak is optional; an empty
    // std::function tests false and is skipped.
    explicit Build(TargetPlatform target, std::vector<std::string> partitions = twoPartitions(),
                   Tweak tweak = {})
        : tmp(dir / "tmp"), settings(makeSettings(target, partitions)) {
        // The tweak has to run before the context is made, so that whatever the context derives
        // from the settings already reflects the test's choices. It also runs inside the
        // constructor, which is why tests may hand in lambdas that capture their locals by
        // reference.
        if (tweak)
            tweak(settings);
        context = std::make_unique<FullBuildContext>(settings, logged.log());
        // Formats the partitions into the image file, so a test starts from a disk that has been
        // laid out but carries no system files of its own. The callback drops its text, so
        // messages sent through it never reach the log lines that tests search or count.
        NativeBuildCore::buildDisk(
            context->partitions, settings, context->imageURL, [](const std::string&) {},
            context->pistormGeometry, fs::path(*settings.adfDirPath));
    }
    // Runs while the members are still alive, so the context can still be asked to clear its
    // staging folder. After that the members go in reverse order: context first, then settings and
    // the log it was given, and dir last.
    ~Build() { context->removeStage(); }

    // Called from the constructor's initialiser list, when dir, tmp and logged exist but settings
    // and context do not; it may therefore use dir but must not touch the later two.
    BuildSettings makeSettings(TargetPlatform target, const std::vector<std::string>& partitions) {
        BuildSettings s = EngineTestSupport::fullSettings(dir.path(), target);
        // PiStorm images get 2048 MiB, the other targets 400 MiB. The image has to hold the fixed
        // 64 of the first partition and still leave space for the one that takes what remains.
        s.totalBytes = (target == TargetPlatform::pistorm ? 2048 : 400) * kFinalizeMiB;
        // The list from fullSettings is dropped first, since the arguments are appended in pairs:
        // two partitions give four entries, flag, value, flag, value.
        s.partitionArgs.clear();
        for (const auto& p : partitions) {
            s.partitionArgs.push_back("--partition");
            s.partitionArgs.push_back(p);
        }
        s.adfDirPath = adfFolder(dir / "adf").string();
        return s;
    }

    // Asks the context for the session at each call instead of keeping a reference, because tests
    // swap the session for a counting one or release the sessions in between; a stored reference
    // would then point at the old volume.
    DiskKit::AmigaVolumeOperations& boot() { return context->sessions.session(context->bootPart); }
    // Writes the bytes to one host file, reused by each call, and copies that to the boot
    // partition. The protection bits are set after the copy, because they belong to the entry the
    // copy creates.
    void put(const std::string& path, const std::string& bytes, uint32_t protection = 0) {
        const auto host = dir / "put";
        OrvaneTesting::writeText(host, bytes);
        // The parent is what stands before the last slash: "S/OneTimeRun/Ibrowse" needs
        // "S/OneTimeRun", while "Programs.info" has no slash and needs no drawer. Tests put
        // several files in one drawer, so making a drawer that exists has to be harmless.
        if (const size_t slash = path.rfind('/'); slash != std::string::npos)
            context->fs().makeDirectory(context->bootPart, path.substr(0, slash));
        boot().copyFromHost(host, path, false);
        // Zero means that no bits are asked for, so the entry keeps what the copy gave it. Scripts
        // are put with 0x40, the AmigaDOS script bit, which lets the Shell run them as commands.
        if (protection)
            boot().setProtection(path, protection);
    }
    // An icon is binary and holds zero bytes. Building the string from an iterator range keeps
    // them, where building it from a character pointer would stop at the first one.
    void putIcon(const std::string& path, const OrvaneTesting::IconSpec& spec) {
        const auto bytes = OrvaneTesting::buildIcon(spec);
        put(path, std::string(bytes.begin(), bytes.end()));
    }
    // Returns the raw bytes, so Latin-1 letters such as \xE9 and zero bytes compare exactly and no
    // text conversion can hide a change made by a step.
    std::string read(const std::string& path) {
        const auto bytes = boot().readFile(path);
        return std::string(bytes.begin(), bytes.end());
    }
    // Finds the entry in the folder's listing, which carries the bits. The name is compared with
    // its exact case, so callers spell it as it stands on the volume.
    uint32_t protection(const std::string& folder, const std::string& name) {
        for (const auto& entry : boot().listEntries(folder))
            if (entry.name == name)
                return entry.protection;
        return 0xFFFFFFFF;
    }
    // The icon patcher works on host files, so the icon is first taken off the image into
    // icon.info, which the next call overwrites. An icon that yields no position gives -1,-1, a
    // pair that none of the expected positions uses.
    std::pair<int32_t, int32_t> position(const std::string& path) {
        const auto host = dir / "icon.info";
        OrvaneTesting::writeText(host, read(path));
        return IconPatcher::iconPosition(host.string()).value_or(std::pair<int32_t, int32_t>{-1, -1});
    }

    // The declaration order matters: dir must come first because tmp and settings are made from
    // it, and context last so that it is destroyed before the settings, the log and the folder it
    // was built on.
    OrvaneTesting::TempDir dir;
    ScopedTemporaryDirectory tmp;
    Logged logged;
    BuildSettings settings;
    std::unique_ptr<FullBuildContext> context;
};

// Types 1 and 2 are the disk and drawer icons, which carry drawer data with the window; type 3 is
// a tool and has none. The default of 2 therefore gives an icon whose window can be set through
// drawerWindow.
OrvaneTesting::IconSpec iconAt(int32_t x, int32_t y, uint8_t type = 2) {
    OrvaneTesting::IconSpec spec;
    spec.type = type;
    spec.drawerData = type == 1 || type == 2;
    spec.currentX = x;
    spec.currentY = y;
    return spec;
}

} // namespace

// Three kinds of edit meet in one script. Variables in IF tests gain quotes, device names become
// those of the real partitions (SDH0:C turns into SYS0:C, DH1: into WORK1:), and blocks move: the
// WBDock launch goes from before IPrefs to just before EndCLI, and the clearing of FIRSTTIMEBOOT
// is put in front of the reboot test. The order counts: after the Reboot line the flag would still
// be set at the next start.
TEST(StepsLateFinalize, EmulatorScriptsGetQuotingLaunchOrderAndTheRealPartitionNames) {
    Build build(TargetPlatform::emulator);
    const std::string startup = "; Startup-sequence (caf\xE9)\n"
                                "IF $SYSTEM EQ \"UAE\"\n"
                                "ENDIF\n"
                                "; Orvane: delayed WBDock launch (skip on first boot, runs after reboot)\n"
                                "IF NOT \"$FIRSTTIMEBOOT\" EQ \"TRUE\"\n"
                                "  Run >NIL: StartWBDock\n"
                                "ENDIF\n"
                                "Run >NIL: IPrefs\n"
                                "CD SDH0:C\n"
                                "Assign Work: DH1:\n"
                                "IF $REBOOT EQ \"TRUE\"\n"
                                "  Reboot\n"
                                "ENDIF\n"
                                "EndCLI >NIL:\n";
    build.put("S/Startup-sequence", startup, 0x40);
    build.put("WBStartup/OnetimeRunWB", "IF $FIRSTTIMEBOOTWB EQ \"TRUE\"\nENDIF\nCD DH0:\n", 0x40);
    MisterFinalizeStep().run(*build.context);

    // The whole text is compared, blank lines included, so a change in spacing or block order
    // shows up as well as a lost line. The \xE9 in the first line shows that the script is not
    // converted to another character set.
    EXPECT_EQ(build.read("S/Startup-sequence"),
              "; Startup-sequence (caf\xE9)\n"
              "IF \"$SYSTEM\" EQ \"UAE\"\n"
              "ENDIF\n"
              "Run >NIL: IPrefs\n"
              "CD SYS0:C\n"
              "Assign Work: WORK1:\n"
              "; MiSTer: clear FIRSTTIMEBOOT after CLI one-time scripts\n"
              "IF NOT \"$SYSTEM\" EQ \"UAE\"\n"
              "  ECHO \"FALSE\" > SYS:PREFS/ENV-ARCHIVE/FIRSTTIMEBOOT\n"
              "ENDIF\n"
              "\n"
              "IF \"$REBOOT\" EQ \"TRUE\"\n"
              "  Reboot\n"
              "ENDIF\n"
              "; Orvane: delayed WBDock launch (skip on first boot, runs after reboot)\n"
              "IF NOT \"$FIRSTTIMEBOOT\" EQ \"TRUE\"\n"
              "  Run >NIL: StartWBDock\n"
              "ENDIF\n"
              "\n"
              "\n"
              "EndCLI >NIL:\n");
    EXPECT_EQ(build.read("WBStartup/OnetimeRunWB"), "IF \"$FIRSTTIMEBOOTWB\" EQ \"TRUE\"\nENDIF\nCD SYS0:\n");
    EXPECT_TRUE(build.protection("S", "Startup-sequence") & 0x40) << "scripts keep their script bit";
    // This image has neither an icon table nor a Programs drawer. Both gaps are reported in the
    // log, and the step still goes through to its end.
    EXPECT_TRUE(build.logged.has("==> Icon positions: IconPositions.CSV not found (skipping)"));
    EXPECT_TRUE(build.logged.has("==> WARN: Programs: SYS:Programs drawer missing"));

    // A second run over the same image changes nothing.
    const std::string once = build.read("S/Startup-sequence");
    // A fresh step object is used, so whatever keeps the result stable must be found in the script
    // itself and not in state remembered from the first run.
    MisterFinalizeStep().run(*build.context);
    EXPECT_EQ(build.read("S/Startup-sequence"), once);
}

// The boot partition is named DH1 and the work partition DH0, the reverse of the usual order. Both
// names must be replaced in one go: with one replacement after the other, DH0:C would first become
// DH1:C and then DH0:C again, and both lines would end up on the same partition. On the classic
// target the IF test also stays without quotes.
TEST(StepsLateFinalize, ClassicScriptsKeepTheirTestsAndSwappedNamesStaySwapped) {
    Build build(TargetPlatform::classic, {"DH1:Workbench:64:Ffs:512:1:0", "DH0:Work:remaining:Ffs:512:0:0"});
    build.put("S/Startup-Sequence", "IF $SYSTEM EQ \"UAE\"\nENDIF\nCD DH0:C\nAssign W: DH1:\n", 0x40);
    // A file below Programs is enough for the layout check to report OK, in contrast to the
    // emulator test above, where the missing drawer gives a warning.
    build.put("Programs/AHI/x", "x");
    MisterFinalizeStep().run(*build.context);
    EXPECT_EQ(build.read("S/Startup-Sequence"), "IF $SYSTEM EQ \"UAE\"\nENDIF\nCD DH1:C\nAssign W: DH0:\n");
    EXPECT_TRUE(build.logged.has("==> Programs layout OK")) << build.logged.text();
}

// The icons all start at 5,6, so any position that differs afterwards came from the table, and 5,6
// shows that a row had no effect.
TEST(StepsLateFinalize, IconPositionsFromTheTable) {
    Build build(TargetPlatform::classic);
    build.putIcon("Prefs/Foo.info", iconAt(5, 6, 3));
    build.putIcon("Prefs/Bar.info", iconAt(5, 6, 3));
    build.putIcon("Tools/Baz.info", iconAt(5, 6, 3));
    build.putIcon("Tools/Qux.info", iconAt(5, 6, 3));
    // Six rows. Foo names its drive inside the file cell and leaves x free; Bar uses a backslash,
    // an .info ending and a three-part release. The row for 3.1 and the row marked "no" are not
    // matched at all. Qux and the EMU68BOOT row are matched but then skipped, one for its number,
    // the other because its drive has no partition here. That makes 4 matched, 2 updated and 2
    // skipped.
    OrvaneTesting::writeText(
        build.dir / "assets/AmigaFiles/InputFiles/IconPositions.CSV",
        "Include;KickstartVersion;Drive;File;Type;IconX;IconY;DrawerX;DrawerY;DrawerWidth;"
        "DrawerHeight\r\n"
        ";;;SYS:Prefs/Foo;drawer;FREEX;40;;;;\r\n"
        "TRUE;3.2.3;SYS;Prefs\\Bar.info;;10;20;;;;\r\n"
        ";3.1;;WORK1:Tools/Baz;;1;1;;;;\r\n"
        ";;WORK1;Tools/Qux;;1;12a;;;;\r\n"
        ";;EMU68BOOT;x;;1;1;;;;\r\n"
        "no;;SYS;Tools/Baz;;1;1;;;;\r\n");
    CSVIconPassesStep::applyIconPositions(*build.context);
    // FREEX keeps the x the icon already has, so 5,6 becomes 5,40: the two coordinates are handled
    // separately when one is free.
    EXPECT_EQ(build.position("Prefs/Foo.info"), (std::pair<int32_t, int32_t>{5, 40}));
    EXPECT_EQ(build.position("Prefs/Bar.info"), (std::pair<int32_t, int32_t>{10, 20}));
    // The x cell of this row holds a good number, 1, yet x is still 5. A row with one bad
    // coordinate is dropped whole and not applied by half.
    EXPECT_EQ(build.position("Tools/Qux.info"), (std::pair<int32_t, int32_t>{5, 6})) << "12a does not parse";
    EXPECT_TRUE(build.logged.has("==> Icon positions: 4 rows matched for WB version 3.2"))
        << build.logged.text();
    EXPECT_TRUE(
        build.logged.has("==> Icon positions: processed=4 updated=2 skipped=2 (from IconPositions.CSV)"))
        << build.logged.text();

    // The drive cell names partitions by name, label, position or the system's names.
    EXPECT_EQ(CSVIconPassesStep::resolvePartition(" dh0 ", *build.context), "SYS0");
    // Case is ignored, so "work" finds the partition labelled Work. DH1 in the next check matches
    // no name or label; it counts positions from zero and so means the second partition.
    EXPECT_EQ(CSVIconPassesStep::resolvePartition("work", *build.context), "WORK1");
    EXPECT_EQ(CSVIconPassesStep::resolvePartition("DH1", *build.context), "WORK1");
    // A drive with no partition behind it gives an empty result and not a default, so a row for it
    // can be skipped and does not move an icon on the wrong partition.
    EXPECT_EQ(CSVIconPassesStep::resolvePartition("FAT", *build.context), std::nullopt);
    EXPECT_EQ(CSVIconPassesStep::resolvePartition("DH7", *build.context), std::nullopt);
    // Type cells may be words, with blanks and any case, or codes: "Drawer" gives "2" and "8"
    // stays "8". What is not a known type, such as 9, gives the empty string.
    EXPECT_EQ(CSVIconPassesStep::iconTypeCode(" Drawer "), "2");
    EXPECT_EQ(CSVIconPassesStep::iconTypeCode("8"), "8");
    EXPECT_EQ(CSVIconPassesStep::iconTypeCode("9"), "");
}

// A curated icon, one named in the table, stays where it is if it sits on a grid cell; the others
// are put into the free cells. Roadie at x 110 is 8 to the right of column 102 and still counts as
// on it, while iGame at 111 is 9 away and is placed anew. Zed stands exactly on cell 0,0 but is
// not in the table, so it moves.
TEST(StepsProgramsGrid, IconsAreLaidOutAndTheWindowSized) {
    Build build(TargetPlatform::classic);
    OrvaneTesting::IconSpec programs = iconAt(20, 20);
    programs.drawerWindow = {10, 20, 200, 100};
    build.putIcon("Programs.info", programs);
    build.putIcon("Programs/AHI.info", iconAt(13, 4));       // curated, on cell 0,0
    build.putIcon("Programs/Roadie.info", iconAt(110, 120)); // curated, on cell 1,2
    build.putIcon("Programs/iGame.info", iconAt(111, 120));  // curated, off the grid
    build.putIcon("Programs/zed.info", iconAt(13, 4));       // not curated
    build.putIcon("Programs/Bass.info", iconAt(500, 500));   // not curated
    // Neither file takes a cell: one is no icon, and the other is an icon name one drawer deeper,
    // while the layout deals with the icons directly in Programs.
    build.put("Programs/Notes.txt", "x");
    build.put("Programs/Sub/Deep.info", "x");
    // Three spellings of an icon path: with the volume in front, in lower case with a backslash
    // and no .info, and plain. All have to lead to the same entries on the image, or AHI and
    // Roadie would lose their places.
    OrvaneTesting::writeText(
        build.dir / "assets/IconPositions.CSV",
        "File;IconX\nSYS:Programs/AHI.info;1\nprograms\\roadie;1\nPrograms/iGame.info;1\n");
    MisterFinalizeStep::layoutProgramsWindow(*build.context);

    EXPECT_EQ(build.position("Programs/AHI.info"), (std::pair<int32_t, int32_t>{13, 4}));
    EXPECT_EQ(build.position("Programs/Roadie.info"), (std::pair<int32_t, int32_t>{110, 120}));
    // Placed in name order into the free cells: Bass, iGame, zed.
    EXPECT_EQ(build.position("Programs/Bass.info"), (std::pair<int32_t, int32_t>{102, 4}));
    EXPECT_EQ(build.position("Programs/iGame.info"), (std::pair<int32_t, int32_t>{189, 4}));
    EXPECT_EQ(build.position("Programs/zed.info"), (std::pair<int32_t, int32_t>{276, 4}));
    EXPECT_TRUE(build.logged.has("==> Programs window: placed 3 icon(s) on the grid (2 already curated)"))
        << build.logged.text();
    // Columns 0-3, rows 0-2: right edge 276 + 28 + 28 + 1, plus 30; 3 x 60 + 34.
    const auto bytes = build.boot().readFile("Programs.info");
    // The count of columns and rows comes from the outermost cells in use, not from the number of
    // icons: zed is in column 3 and Roadie in row 2, which makes 4 x 3 for five icons. The window
    // keeps its corner at 10,20; just the size changes.
    EXPECT_EQ(DrawerIconLayout::drawerWindowRect(bytes), (DrawerIconLayout::WindowRect{10, 20, 363, 214}));
    EXPECT_TRUE(build.logged.has("==> Programs window: sized 363x214 for 4 column(s) x 3 row(s)"));
}

// A drawer of hundreds of programs: the grid costs one read and one write per icon.
TEST(StepsProgramsGrid, FiveHundredIconsAreEachReadAndWrittenOnce) {
    Build build(TargetPlatform::classic);
    OrvaneTesting::IconSpec programs = iconAt(20, 20);
    programs.drawerWindow = {0, 0, 200, 100};
    build.putIcon("Programs.info", programs);
    const fs::path drawer = build.dir / "Programs";
    // The number is padded to three digits so that name order equals number order; without the
    // padding Tool10 would come before Tool2 and the last icon would not be number 499.
    auto name = [](int i) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "Tool%03d.info", i);
        return std::string(buffer);
    };
    // The icons are written to a host folder and copied to the image in one call. No x is below
    // 500, well off the grid columns used here, and there is no table, so all 500 must be placed.
    for (int i = 0; i < 500; ++i)
        OrvaneTesting::writeFile(drawer / name(i), OrvaneTesting::buildIcon(iconAt(500 + i, 7)));
    build.boot().copyFromHost(drawer, "Programs", false);

    // The counting volume wraps the session that is already open and then takes its place in the
    // context. This has to follow the copy above, or the writes that set up the drawer would be
    // counted along with those of the layout.
    const auto counting = std::make_shared<OrvaneTesting::CountingVolume>(
        build.context->sessions.sessions().at(build.context->bootPart));
    build.context->sessions.adopt(build.context->bootPart, counting);
    MisterFinalizeStep::layoutProgramsWindow(*build.context);

    EXPECT_TRUE(build.logged.has("==> Programs window: placed 500 icon(s) on the grid (0 already curated)"))
        << build.logged.text();
    // The counts must be checked before any call of position(), because that helper reads the icon
    // through the same counting volume and would raise the number to 2.
    for (int i = 0; i < 500; ++i) {
        const std::string path = "Programs/" + name(i);
        EXPECT_EQ(counting->reads(path), 1) << path;
        EXPECT_EQ(counting->writes(path), 1) << path;
    }
    // Five per row in name order: the last icon is in column 4 of row 99.
    EXPECT_EQ(build.position("Programs/" + name(0)), (std::pair<int32_t, int32_t>{13, 4}));
    // Number 499 is 5 x 99 + 4, so it goes to column 4, x 363, and to row 99: 60 per row on top of
    // the first row's 4 gives y 5944.
    EXPECT_EQ(build.position("Programs/" + name(499)), (std::pair<int32_t, int32_t>{363, 4 + 60 * 99}));
    EXPECT_TRUE(fs::is_empty(build.context->stageDir)) << "no working copy is left behind";
}

// With no icons there are no columns or rows to size a window for, so the size must stay 200 x 100
// and not shrink to the bare margins. The log still reports the pass, with zero counts.
TEST(StepsProgramsGrid, EmptyDrawerPlacesNothingAndKeepsTheWindow) {
    Build build(TargetPlatform::classic);
    OrvaneTesting::IconSpec programs = iconAt(20, 20);
    programs.drawerWindow = {10, 20, 200, 100};
    build.putIcon("Programs.info", programs);
    build.context->fs().makeDirectory(build.context->bootPart, "Programs");
    MisterFinalizeStep::layoutProgramsWindow(*build.context);
    EXPECT_TRUE(build.logged.has("==> Programs window: placed 0 icon(s) on the grid (0 already curated)"));
    EXPECT_EQ(DrawerIconLayout::drawerWindowRect(build.boot().readFile("Programs.info")),
              (DrawerIconLayout::WindowRect{10, 20, 200, 100}));
}

// A disk that fails while the grid is laid out is no icon that cannot be read: each host call of
// the layout is failed in turn, and it either throws or leaves the drawer as the run without a
// fault does.
TEST(StepsProgramsGrid, ADiskThatFailsIsNoBadIcon) {
    // Lives outside the callback because the runs share nothing else: run 0, without a fault,
    // fills it, and the later runs compare with it.
    std::map<std::string, std::string> whole;
    OrvaneTesting::failEachCallInTurn([&](uint64_t n, const std::function<void()>& arm) {
        SCOPED_TRACE("failed call " + std::to_string(n));
        Build build(TargetPlatform::classic);
        OrvaneTesting::IconSpec programs = iconAt(20, 20);
        programs.drawerWindow = {10, 20, 200, 100};
        build.putIcon("Programs.info", programs);
        build.putIcon("Programs/Bass.info", iconAt(500, 500));
        build.putIcon("Programs/zed.info", iconAt(13, 4));
        // Writes out what the setup still holds back before the fault is armed; otherwise the
        // failed call could be one that belongs to the setup and not to the layout.
        build.context->sessions.flushAll();
        arm();
        bool threw = false;
        try {
            MisterFinalizeStep::layoutProgramsWindow(*build.context);
        } catch (const std::exception&) {
            threw = true;
        }
        // Comes before the early return as well as before the checks: the image is read back
        // below, and Build's destructor clears the staging folder, and neither may run into the
        // armed fault.
        DiskKit::HostIO::disarmForTest();
        if (threw)
            return;
        std::map<std::string, std::string> drawer;
        // The window icon is compared along with the two icons in the drawer, so a run that places
        // the icons but leaves the window unsized does not pass.
        for (const char* path : {"Programs.info", "Programs/Bass.info", "Programs/zed.info"})
            drawer[path] = build.read(path);
        // Run 0 has nothing to be compared with and only records its result.
        if (n == 0)
            whole = drawer;
        else
            EXPECT_EQ(drawer, whole) << build.logged.text();
    });
}

// The step has to find its anchors in a script with mixed line endings and change nothing else but
// those endings. User-Startup is called before LoadWB, the assigns are wired in before EndCLI,
// which ends the Shell, and the floppy buffers line is wrapped in a test, keeping its indentation.
TEST(StepsCoreAssigns, ScriptsAreWiredOnceAndKeepTheirLatin1Letters) {
    Build build(TargetPlatform::classic);
    build.put("S/Startup-Sequence",
              "; Startup (caf\xE9)\r\n  AddBuffers >NIL: DF0: 15\nSetPatch QUIET\nLoadWB\nEndCLI >NIL:\n",
              0x40);
    build.put("S/User-Startup", "; d\xFCrfen\n", 0x40);
    auto step = FullBuildSteps::makeCoreAssignsStep();
    step->run(*build.context);

    const std::string startup = "; Startup (caf\xE9)\n"
                                "  ; Orvane: DF0 AddBuffers toggle\n"
                                "  IF \"$HAS_FLOPPY\" EQ \"TRUE\"\n"
                                "    AddBuffers >NIL: DF0: 15\n"
                                "  ENDIF\n"
                                "SetPatch QUIET\n"
                                "Execute S:User-Startup\n"
                                "LoadWB\n"
                                "; Orvane assigns\n"
                                "Execute S:orvane-assigns\n"
                                "EndCLI >NIL:\n";
    EXPECT_EQ(build.read("S/Startup-Sequence"), startup);
    EXPECT_EQ(build.read("S/user-startup"), "; d\xFCrfen\n\n; Orvane assigns\nExecute S:orvane-assigns\n");
    const std::string assigns = build.read("S/orvane-assigns");
    // Only the end of the file is pinned. DH0 and SDH0 are assigned without a condition, since
    // SYS: is the volume booted from, whereas DH1 and SDH1 stand inside IF EXISTS Work:, so a
    // system without that volume does not stop on them.
    EXPECT_TRUE(
        assigns.ends_with("Assign >NIL: DH0: SYS:\nAssign >NIL: SDH0: SYS:\nIF EXISTS Work:\n"
                          "  Assign >NIL: DH1: Work:\n  Assign >NIL: SDH1: Work:\nENDIF\nFAILAT 10\n"))
        << assigns;
    for (const char* name : {"orvane-assigns", "user-startup", "Startup-Sequence"})
        EXPECT_TRUE(build.protection("S", name) & 0x40) << name;
    EXPECT_TRUE(build.logged.has("==> Patched Startup-Sequence: added Execute S:User-Startup before LoadWB"));

    // The step meets its own edits now: the floppy line inside its IF block, the two Execute lines
    // and the assigns comment. None of them may be wrapped or added a second time.
    step->run(*build.context);
    EXPECT_EQ(build.read("S/Startup-Sequence"), startup);
    EXPECT_EQ(build.read("S/user-startup"), "; d\xFCrfen\n\n; Orvane assigns\nExecute S:orvane-assigns\n");
}

// The image starts without any scripts. The step creates user-startup with its own heading, goes
// on without a Startup-Sequence, and writes one exchange driver for each of two Pi models, which
// differ in the device they name.
TEST(StepsCoreAssigns, MissingScriptsAndThePiStormExchange) {
    Build build(TargetPlatform::pistorm, Build::twoPartitions(), [](BuildSettings& s) { s.exchangeMiB = 4; });
    FullBuildSteps::makeCoreAssignsStep()->run(*build.context);
    EXPECT_TRUE(
        build.read("Devs/DOSDrivers/EXCHANGEPi3").starts_with("Device          = brcm-sdhc.device\n"));
    EXPECT_TRUE(
        build.read("Devs/DOSDrivers/EXCHANGEPi4").starts_with("Device          = brcm-emmc.device\n"));
    EXPECT_EQ(build.read("S/user-startup"),
              "; user-startup created by Orvane\n\n; Orvane assigns\nExecute S:orvane-assigns\n");
    EXPECT_NE(build.read("S/orvane-assigns").find("  Assign >NIL: EMU68BOOT: SD0:\nENDIF\n"),
              std::string::npos);
    EXPECT_TRUE(build.logged.has(
        "==> Exchange partition: DEVS:DOSDrivers/EXCHANGE (fat95, the card's second FAT partition)"));

    // Without an exchange partition the card gets no drivers for it, but still its SD0 block.
    Build plain(TargetPlatform::pistorm);
    FullBuildSteps::makeCoreAssignsStep()->run(*plain.context);
    EXPECT_FALSE(plain.context->fs().exists(plain.context->bootPart, "Devs/DOSDrivers/EXCHANGEPi4"));
    EXPECT_FALSE(plain.context->fs().exists(plain.context->bootPart, "Devs/DOSDrivers/EXCHANGEPi3"));
    EXPECT_NE(plain.read("S/orvane-assigns").find("IF EXISTS DEVS:DOSDrivers/SD0\n"), std::string::npos);
    // Looks through the whole log, because a line announcing an exchange partition would be wrong
    // here whatever its ending says.
    for (const auto& line : plain.logged.lines)
        EXPECT_FALSE(line.starts_with("==> Exchange partition")) << line;
}

// Which fragments go where, per target and package choice; a second build adds nothing. The
// Picasso96 archive path and a staged AmiSSL archive select their user-startup fragments on every
// target; the CardPatch fragment is never injected, and a lower-case prefix is no fragment.
TEST(StepsScriptOverlays, FragmentsPerTargetAndPackage) {
    // One row of the table. The two block lists give the expected names in the order they stand in
    // the script, so a fragment at the wrong anchor fails even if it is present; lines holds log
    // lines that must appear.
    struct Case {
        const char* name;
        TargetPlatform target;
        std::optional<EmulatorProfile> profile;
        std::string packages;
        std::string startup; // the script on the image
        std::vector<std::string> startupBlocks;
        std::vector<std::string> userBlocks;
        std::vector<std::string> lines;
    };
    const std::string plain = "SetPatch QUIET\nBindDrivers\nLoadWB\nEndCLI\n";
    const std::vector<Case> cases{
        {"classic without remlib",
         TargetPlatform::classic,
         std::nullopt,
         "",
         plain,
         {},
         {"AmiSSL", "Picasso96"},
         {"==> Skipping overlay User-Startup_Roadie (package Roadie not selected)"}},
        {"classic with remlib",
         TargetPlatform::classic,
         std::nullopt,
         "RemLib, roadie",
         plain,
         {"Iconlib"},
         {"AmiSSL", "Picasso96", "Roadie"},
         {}},
        {"MiSTer that starts RexxMast itself, no BindDrivers",
         TargetPlatform::emulator,
         EmulatorProfile::mister,
         "",
         "SetPatch\nrun >NIL: sys:system/rexxmast\nLoadWB\n",
         {"Iconlib", "OneTimeRun"},
         {"AmiSSL", "Picasso96"},
         {"==> REXXMAST overlay: skipped (Startup-Sequence already calls RexxMast)"}},
        {"UAE",
         TargetPlatform::emulator,
         EmulatorProfile::uae,
         "",
         plain,
         {"Iconlib", "REXXMAST", "OneTimeRun", "UAEGFX"},
         {"AmiSSL", "Picasso96"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the Build, so the staged archive is still there for as long as the build
        // that points to it. Its content is no real archive: the file name is enough to select the
        // fragment.
        OrvaneTesting::TempDir staged;
        OrvaneTesting::writeText(staged / "AmiSSL-5.lha", "lha");
        Build build(c.target, Build::twoPartitions(), [&](BuildSettings& s) {
            s.emulatorProfile = c.profile;
            s.packagesCSV = c.packages;
            // The test creates no file at this path, so the setting alone is what selects the
            // Picasso96 fragment.
            s.p96IcompArchivePath = "/nowhere/p96.lha";
            s.packagesStagingDirPath = staged.path().string();
        });
        const fs::path overlays = build.dir / "assets/AmigaFiles/System/S";
        // These fragments end in CR LF, and the check on the block at the end of the script
        // expects plain LF, so the line endings are made uniform when a block is added.
        for (const char* block : {"Iconlib", "REXXMAST", "OneTimeRun", "UAEGFX"})
            OrvaneTesting::writeText(overlays / ("Startup-Sequence_" + std::string(block)),
                                     "ECHO " + std::string(block) + "\r\n");
        for (const char* package : {"Roadie", "CardPatch", "Picasso96", "AmiSSL"})
            OrvaneTesting::writeText(overlays / ("User-Startup_" + std::string(package)),
                                     "ECHO " + std::string(package) + "\n");
        OrvaneTesting::writeText(overlays / "user-startup_Lower", "lower-case prefix\n");
        build.put("S/Startup-Sequence", c.startup, 0x40);
        build.put("S/User-Startup", "; mine\n", 0x40);
        auto step = FullBuildSteps::makeInjectScriptOverlaysStep();
        step->run(*build.context);

        // The blocks of a script, in the order they stand.
        auto blocks = [&](const std::string& path) {
            std::vector<std::string> found;
            for (const std::string& line : splitScriptLines(build.read(path)))
                if (line.ends_with(" - BEGIN"))
                    found.push_back(line.substr(2, line.find(" - Orvane") - 2));
            return found;
        };
        EXPECT_EQ(blocks("S/Startup-Sequence"), c.startupBlocks) << build.read("S/Startup-Sequence");
        EXPECT_EQ(blocks("S/User-Startup"), c.userBlocks) << build.read("S/User-Startup");
        // The fragment with the lower-case prefix has no place in userBlocks, but that list only
        // sees proper BEGIN lines. Searching for the text itself also catches a fragment added
        // without its frame.
        EXPECT_EQ(build.read("S/User-Startup").find("lower-case prefix"), std::string::npos);
        for (const std::string& line : c.lines)
            EXPECT_TRUE(build.logged.has(line)) << line << "\n" << build.logged.text();
        // Applies to the MiSTer case, whose script has no BindDrivers line for the OneTimeRun
        // block to hold on to. The block is framed by FAILAT 30 and FAILAT 21, so a failing
        // command inside it does not end the startup.
        if (c.startup.find("BindDrivers") == std::string::npos)
            EXPECT_TRUE(
                build.read("S/Startup-Sequence")
                    .ends_with("LoadWB\n\n; OneTimeRun - Orvane " + build.context->scriptVersion +
                               " - BEGIN\nFAILAT 30\nECHO OneTimeRun\nFAILAT 21\n; OneTimeRun - Orvane " +
                               build.context->scriptVersion + " - END\n"))
                << "a block without its anchor goes at the end\n"
                << build.read("S/Startup-Sequence");

        const std::string startup = build.read("S/Startup-Sequence");
        const std::string userStartup = build.read("S/User-Startup");
        // Running the same step on the finished scripts must find the blocks by their names and
        // leave both files as they are.
        step->run(*build.context);
        EXPECT_EQ(build.read("S/Startup-Sequence"), startup);
        EXPECT_EQ(build.read("S/User-Startup"), userStartup);
    }
}

// A script the image cannot give back gets none of its blocks: the package the block belongs to,
// or the system block itself, is named as left out, so the build cannot end as complete.
TEST(StepsScriptOverlays, ABlockThatCannotBeAddedIsNamedAsLeftOut) {
    struct Case {
        const char* name;
        TargetPlatform target;
        std::string missing; // the script not on the image
        std::vector<std::string> leftOut;
        std::string warning;
    };
    // The same missing script is named differently by target. On classic the Iconlib block is
    // there because remlib was chosen, so the package is named; on an emulator it belongs to the
    // system, so the block itself is named although remlib is in the list there as well.
    const std::vector<Case> cases{
        {"classic remlib without a Startup-Sequence",
         TargetPlatform::classic,
         "S/Startup-Sequence",
         {"remlib"},
         "==> WARN: Cannot pull S/Startup-Sequence from image; skipping overlay Iconlib"},
        {"a chosen package without a User-Startup",
         TargetPlatform::emulator,
         "S/User-Startup",
         {"Roadie"},
         "==> WARN: Cannot pull S/User-Startup from image; skipping overlay Roadie"},
        {"an emulator without a Startup-Sequence",
         TargetPlatform::emulator,
         "S/Startup-Sequence",
         {"the Iconlib block of S/Startup-Sequence", "the REXXMAST block of S/Startup-Sequence",
          "the OneTimeRun block of S/Startup-Sequence", "the UAEGFX block of S/Startup-Sequence"},
         "==> WARN: Cannot pull S/Startup-Sequence from image; skipping overlay UAEGFX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Build build(c.target, Build::twoPartitions(), [&](BuildSettings& s) {
            s.emulatorProfile = EmulatorProfile::uae;
            s.packagesCSV = "remlib, roadie";
        });
        const fs::path overlays = build.dir / "assets/AmigaFiles/System/S";
        for (const char* block : {"Iconlib", "REXXMAST", "OneTimeRun", "UAEGFX"})
            OrvaneTesting::writeText(overlays / ("Startup-Sequence_" + std::string(block)), "ECHO x\n");
        OrvaneTesting::writeText(overlays / "User-Startup_Roadie", "ECHO Roadie\n");
        // The comparison with c.missing goes through std::string and so compares text, not
        // pointers. The other script is put in place, which keeps the list of left-out items down
        // to what the missing one causes.
        for (const char* script : {"S/Startup-Sequence", "S/User-Startup"})
            if (script != c.missing)
                build.put(script, "SetPatch QUIET\nBindDrivers\nLoadWB\n", 0x40);
        FullBuildSteps::makeInjectScriptOverlaysStep()->run(*build.context);
        EXPECT_TRUE(build.logged.has(c.warning)) << build.logged.text();
        std::vector<std::string> named;
        for (const auto& item : build.context->outcome.account().leftOut)
            named.push_back(item.name);
        EXPECT_EQ(named, c.leftOut);
    }
}

// Covers four small jobs of one step: the two marker files, the longer waits for a classic machine
// with an RTG card, and the locale preset copied to the place where the system reads it.
TEST(StepsMarkers, MarkersPayloadLocaleWaitAndPreset) {
    Build build(TargetPlatform::classic, Build::twoPartitions(),
                [](BuildSettings& s) { s.classicRTGCard = "PicassoIV"; });
    // The third line is there to catch a careless replacement: WAIT 2 must become WAIT 15 in both
    // places, but WAIT 20 begins with the same characters and has to stay as it is.
    OrvaneTesting::writeText(build.dir / "assets/AmigaFiles/System/OneTimeRunWB/localesettings",
                             "WAIT 2\nLocale\nWAIT 20\nWAIT 2\n");
    build.put("Prefs/Presets/Locale.prefs", "FORM");
    build.context->fs().makeDirectory(build.context->bootPart, "Prefs/Env-Archive/Sys");

    FullBuildSteps::makePreFirstBootMarkersStep()->run(*build.context);
    EXPECT_EQ(build.read("Install/orvane-adf-staged.txt"),
              "adf-staged-from:" + *build.settings.adfDirPath + "\nplatform:Classic-Amiga\n");
    // This marker opens with the time of staging, which differs from run to run, so just the fixed
    // end can be compared.
    EXPECT_TRUE(build.read("S/orvane-staged.txt").ends_with("Z\nplatform:classic\n"));
    EXPECT_EQ(build.read("S/OneTimeRunWB/localesettings"), "WAIT 15\nLocale\nWAIT 20\nWAIT 15\n");
    EXPECT_EQ(build.read("Prefs/Env-Archive/Sys/Locale.prefs"), "FORM");
    EXPECT_TRUE(
        build.logged.has("==> localesettings: extended WAIT to 15 for the slow Classic RTG screen switch"));
}

// A library for another processor alerts when it is opened, so it has to go, while mmu.library is
// kept in each case.
TEST(StepsEmulatorCPULibs, OnlyTheEmulatedProcessorsLibraryStays) {
    struct Case {
        const char* cpu;
        bool scummvm;
        std::vector<std::string> kept;
        std::vector<std::string> lines;
    };
    // The processor comes from the setting, with two exceptions. ScummVM raises a 68030 to 68060
    // but leaves a 68040 alone, and an unknown name falls back to 68020, for which neither of the
    // two processor libraries is right.
    const std::vector<Case> cases{
        {"68030",
         false,
         {"mmu.library"},
         {"==> Emulator: CPU = 68030",
          "==> Emulator: removed Libs/68040.library — wrong CPU library for a 68030 (it alerts when opened)",
          "==> Emulator: removed Libs/68060.library — wrong CPU library for a 68030 (it alerts when "
          "opened)"}},
        {"68030",
         true,
         {"68060.library", "mmu.library"},
         {"==> Emulator: CPU = 68060",
          "==> Emulator: removed Libs/68040.library — wrong CPU library for a 68060 (it alerts when opened)",
          "==> Emulator: 68060.library found in SYS:Libs (from MMULibs.adf)"}},
        {"68040", true, {"68040.library", "mmu.library"}, {"==> Emulator: CPU = 68040"}},
        {"bogus", false, {"mmu.library"}, {"==> Emulator: CPU = 68020"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cpu);
        Build build(TargetPlatform::emulator, Build::twoPartitions(), [&](BuildSettings& s) {
            s.emulatorCPU = c.cpu;
            if (c.scummvm)
                s.packagesCSV = "ScummVM";
        });
        for (const char* library : {"68040.library", "68060.library", "mmu.library"})
            build.put(std::string("Libs/") + library, "lib");
        auto step = FullBuildSteps::makeEmulatorCPULibsStep();
        ASSERT_TRUE(step->shouldRun(*build.context));
        step->run(*build.context);
        std::vector<std::string> kept;
        for (const auto& entry : build.boot().listEntries("Libs"))
            kept.push_back(entry.name);
        // The order of a volume's listing is no part of the result, so the names are sorted before
        // they are compared.
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(kept, c.kept);
        for (const std::string& line : c.lines)
            EXPECT_TRUE(build.logged.has(line)) << line << "\n" << build.logged.text();
    }

    // With no library at all there is nothing to remove, and the step warns instead. Two lines are
    // expected, as the 68060 library needs mmu.library and both would come from the same ADF.
    Build bare(TargetPlatform::emulator, Build::twoPartitions(),
               [](BuildSettings& s) { s.emulatorCPU = "68060"; });
    FullBuildSteps::makeEmulatorCPULibsStep()->run(*bare.context);
    EXPECT_TRUE(
        bare.logged.has("==> WARN: 68060.library NOT found in SYS:Libs — SetPatch loads it on an emulated "
                        "68060; is MMULibs.adf in your ADF folder?"));
    EXPECT_TRUE(
        bare.logged.has("==> WARN: mmu.library NOT found in SYS:Libs — 68060.library depends on it; is "
                        "MMULibs.adf in your ADF folder?"));
    // The MiSTer profile is an emulator target too, but the step does not apply to it, so the
    // check is on shouldRun and the step is never run.
    Build mister(TargetPlatform::emulator, Build::twoPartitions(),
                 [](BuildSettings& s) { s.emulatorProfile = EmulatorProfile::mister; });
    EXPECT_FALSE(FullBuildSteps::makeEmulatorCPULibsStep()->shouldRun(*mister.context));
}

// Each of the three presets takes another way: one is found on the ADF in its full path, one is in
// the stash as well as on the ADF, and one has no usable source and needs the fallback.
TEST(StepsBackdrops, EachPresetFromItsFirstSourceWithThePatternFallback) {
    Build build(TargetPlatform::classic);
    FullBuildContext& context = *build.context;
    // Points at the folder makeSettings has already filled, so the two disks below are added to
    // those that stand there.
    context.effectiveADFDir = build.dir / "adf";
    auto bytes = [](const std::string& text) { return DiskKit::Bytes(text.begin(), text.end()); };
    OrvaneTesting::makeAdf(build.dir / "adf/Backdrops3.2.adf", "Backdrops",
                           {{"Prefs/Presets/Backdrops/default_pal.iff", bytes("adf pal")},
                            {"default_ntsc.iff", bytes("adf ntsc")}});
    // Similar in its file name but made with another volume name. Its pattern.iff must not be
    // used; the text "wrong adf" would show up on the image if it were.
    OrvaneTesting::makeAdf(build.dir / "adf/backdrops9.adf", "Other", {{"pattern.iff", bytes("wrong adf")}});
    // The stash has default_ntsc.iff too, and its text differs from the one on the ADF, so the
    // result shows which source comes first: the stash.
    OrvaneTesting::writeText(context.backdropStash / "default_ntsc.iff", "stash ntsc");
    // A folder with the name of a preset. It exists but is no file, so it must not count as a
    // source or stop the step; pattern.iff then becomes a second copy of default_pal.iff.
    fs::create_directories(context.backdropStash / "pattern.iff");
    FullBuildSteps::makePostCopyBackdropStep()->run(context);

    EXPECT_EQ(build.read("Prefs/Presets/Backdrops/default_pal.iff"), "adf pal");
    EXPECT_EQ(build.read("Prefs/Presets/Backdrops/default_ntsc.iff"), "stash ntsc");
    EXPECT_EQ(build.read("Prefs/Presets/Backdrops/pattern.iff"), "adf pal");
    EXPECT_TRUE(build.logged.has("==> Extracting Backdrops ADF: Backdrops3.2.adf")) << build.logged.text();
    EXPECT_TRUE(build.logged.has("==> Backdrop: copied default_pal.iff as pattern.iff fallback"));
    EXPECT_TRUE(build.logged.has("==> Backdrop presets: 3 files copied to image"));
    // The step clears the stash and the folder it unpacked the ADF into, so neither is left to
    // take up space for the rest of the build.
    EXPECT_FALSE(fs::exists(context.backdropStash));
    EXPECT_FALSE(fs::exists(context.stageDir / "backdrops-adf-extract"));

    Build empty(TargetPlatform::emulator);
    FullBuildSteps::makePostCopyBackdropStep()->run(*empty.context);
    EXPECT_TRUE(empty.logged.has("==> INFO: No backdrop preset files found"));
    EXPECT_TRUE(empty.boot().listEntries("Prefs/Presets/Backdrops").empty());
}

// Each file holds its own path as its content, so reading a file on the image also tells which
// source it came from.
TEST(StepsAssetsOverlay, TargetRulesForScriptsDevicesAndInterfaces) {
    for (const TargetPlatform target : {TargetPlatform::emulator, TargetPlatform::classic}) {
        SCOPED_TRACE(rawString(target));
        Build build(target);
        const fs::path root = build.dir / "assets/AmigaFiles/System";
        for (const char* file :
             {"S/Startup-Sequence", "S/startup-sequence_Iconlib", "S/USER-STARTUP_x",
              "S/Shell-Startup_pistorm", "S/Shell-Startup", "S/.DS_Store", "S/onetimerun/Ibrowse",
              "S/onetimerun/Pistorm-only", "OneTimeRunWB/localesettings", "Devs/VideoCore.card",
              "Devs/Picasso96Settings", "Devs/NetInterfaces/genet", "Devs/NetInterfaces/Genet",
              "Devs/Monitors/x", "Programs/AHI/AHI", "Locale/y"})
            OrvaneTesting::writeText(root / file, file);
        FullBuildSteps::makeAssetsOverlayStep()->run(*build.context);

        auto names = [&](const std::string& folder) {
            std::vector<std::string> out;
            for (const auto& entry : build.boot().listEntries(folder))
                out.push_back(entry.name);
            std::sort(out.begin(), out.end());
            return out;
        };
        // The base scripts, the fragments, the PiStorm variant and the hidden host file are all
        // held back, because later steps own the scripts. The host folder onetimerun appears as
        // OneTimeRun, and OneTimeRunWB, which lies beside S on the host, is placed inside S.
        EXPECT_EQ(names("S"), (std::vector<std::string>{"OneTimeRun", "OneTimeRunWB", "Shell-Startup"}));
        EXPECT_EQ(names("S/OneTimeRun"), (std::vector<std::string>{"Ibrowse"}));
        EXPECT_EQ(build.read("S/OneTimeRunWB/localesettings"), "OneTimeRunWB/localesettings");
        // Two host files differ only in case, and case carries the meaning here: genet is the
        // PiStorm interface and is skipped, Genet is copied. Comparing without case would drop
        // both.
        EXPECT_EQ(names("Devs/NetInterfaces"), (std::vector<std::string>{"Genet"}));
        const auto devs = names("Devs");
        EXPECT_EQ(std::count(devs.begin(), devs.end(), "VideoCore.card"), 0);
        // The count is 1 or 0 and is compared with a truth value, so the file must be there on
        // classic and absent on the emulator.
        EXPECT_EQ(std::count(devs.begin(), devs.end(), "Picasso96Settings"),
                  target == TargetPlatform::classic);
        EXPECT_EQ(build.read("Programs/AHI/AHI"), "Programs/AHI/AHI");
        EXPECT_EQ(build.read("Locale/y"), "Locale/y");
        EXPECT_TRUE(build.logged.has("==> NOTE: Skipping PiStorm-specific interface: genet"));
        EXPECT_TRUE(build.logged.has("==> NOTE: Skipping PiStorm-specific OneTimeRun script: Pistorm-only"));
    }
}

namespace {

// One run of checkUpdateInstall. The disks are pairs of file name and content, and
// installedFirstLine is given without its line feed, which the check adds so that a longer first
// line does not pass.
struct UpdateCase {
    TargetPlatform target;
    std::vector<std::pair<std::string, std::vector<OrvaneTesting::AdfFile>>> adfs;
    std::string installedFirstLine;
    std::string logged;
};

// Holds what the later checks look for: the ROMUPDATE line that satisfies the boot sanity step,
// and LoadWB and EndCLI, the anchors at which the core wiring is put back. Tests add a comment
// line in front to tell the candidates apart.
const std::string hdScript = "SetPatch QUIET\nLoadModule >NIL: DEVS:ROMUPDATE\nLoadWB\nEndCLI >NIL:\n";

DiskKit::Bytes textBytes(const std::string& text) {
    return DiskKit::Bytes(text.begin(), text.end());
}

// The label is "classic" for the classic target and "uae" for the emulator, not the name of the
// platform value.
std::string installedLine(const std::string& label, const std::string& candidate) {
    return "==> " + label + ": Installed HD Startup-Sequence (" + candidate +
           " → S/Startup-Sequence) — soft-kicks sub-V47 ROMs, replaces floppy _LD SS";
}

// Returns void because ASSERT_TRUE leaves the function with a plain return. Such a failure ends
// this check but not the test that called it, so a second call in the same test still runs.
void checkUpdateInstall(const UpdateCase& c) {
    Build build(c.target);
    FullBuildContext& context = *build.context;
    context.detectedWBVersion = "3.2.2";
    context.effectiveADFDir = build.dir / "updates";
    fs::create_directories(*context.effectiveADFDir);
    for (const auto& [name, files] : c.adfs)
        OrvaneTesting::makeAdf(*context.effectiveADFDir / name, "Update3.2", files);
    // The script to be replaced. It holds none of the wiring, so the Execute lines found further
    // down must have been added by the step after it installed the new script.
    build.put("S/Startup-Sequence", "This disk must be booted from Kickstart ROM 3.2 (V47)\nEndCLI\n", 0x40);
    auto step = FullBuildSteps::makeHDStartupSequenceStep();
    ASSERT_TRUE(step->shouldRun(context));
    step->run(context);
    const std::string script = build.read("S/Startup-Sequence");
    EXPECT_TRUE(script.starts_with(c.installedFirstLine + "\n")) << script;
    // The wiring of the earlier step is back on the new script.
    EXPECT_NE(
        script.find("Execute S:User-Startup\nLoadWB\n; Orvane assigns\nExecute S:orvane-assigns\nEndCLI"),
        std::string::npos)
        << script;
    EXPECT_TRUE(build.logged.has(c.logged)) << build.logged.text();
    EXPECT_TRUE(build.protection("S", "Startup-Sequence") & 0x40);
    // The soft-kick is there: the last step stays silent.
    const size_t lines = build.logged.lines.size();
    FullBuildSteps::makeBootStartupSequenceSanityStep()->run(context);
    EXPECT_EQ(build.logged.lines.size(), lines);
}

} // namespace

// The same disk offers both scripts, so the choice depends on the target alone: classic takes the
// NOMEMFKICK one, the emulator the plain one.
TEST(StepsHDStartupSequence, UpdateADFScriptInstalledAndRewired) {
    const std::vector<OrvaneTesting::AdfFile> both{
        {"Update/Startup-HardDrive_NOMEMFKICK", textBytes("; nomemfkick\n" + hdScript)},
        {"Update/Startup-HardDrive", textBytes("; plain\n" + hdScript)}};
    checkUpdateInstall({TargetPlatform::classic,
                        {{"Update3.2.adf", both}},
                        "; nomemfkick",
                        installedLine("classic", "Startup-HardDrive_NOMEMFKICK")});
    checkUpdateInstall({TargetPlatform::emulator,
                        {{"Update3.2.adf", both}},
                        "; plain",
                        installedLine("uae", "Startup-HardDrive")});
}

// Without a hard-disk script the base one stays; that boots on the ROM the release was made for,
// so the warning leaves nothing chosen out (a 3.9 set never has an Update ADF).
TEST(StepsHDStartupSequence, NoHardDiskScriptKeepsTheBaseAndLeavesNothingOut) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases{{"3.9", {}},
                                                                              {"3.2.2", {"Update3.2.2.adf"}}};
    for (const auto& [release, updates] : cases) {
        SCOPED_TRACE(release);
        Build build(TargetPlatform::classic);
        FullBuildContext& context = *build.context;
        context.detectedWBVersion = release;
        context.effectiveADFDir = build.dir / "updates";
        fs::create_directories(*context.effectiveADFDir);
        for (const std::string& name : updates)
            OrvaneTesting::makeAdf(*context.effectiveADFDir / name, "Update3.2",
                                   {{"Update/ReadMe", textBytes("no script here")}});
        const std::string base = "SetPatch QUIET\nLoadWB\nEndCLI >NIL:\n";
        build.put("S/Startup-Sequence", base, 0x40);
        FullBuildSteps::makeHDStartupSequenceStep()->run(context);
        EXPECT_EQ(
            std::count(build.logged.lines.begin(), build.logged.lines.end(),
                       "==> WARN: HD Startup-Sequence not found in Update ADFs; keeping base (KickDisk) "
                       "Startup-Sequence"),
            1)
            << build.logged.text();
        EXPECT_EQ(build.read("S/Startup-Sequence"), base);
        EXPECT_TRUE(context.outcome.account().complete());
    }
}

// Each host call of the step failed in turn: the step fails with the disk fault, or the Update
// disk's script is installed as in the run without one. A disk the host failed to open or read is
// no disk without the script, and a script it half unpacked never boots the system. A file too
// small for a floppy before it and a damaged entry beside the script are still passed over.
TEST(StepsHDStartupSequence, ADiskThatFailsIsNoUpdateDiskWithoutTheScript) {
    std::string whole;
    OrvaneTesting::failEachCallInTurn([&](uint64_t n, const std::function<void()>& arm) {
        Build build(TargetPlatform::emulator);
        FullBuildContext& context = *build.context;
        context.detectedWBVersion = "3.2.2";
        const fs::path updates = build.dir / "updates";
        context.effectiveADFDir = updates;
        fs::create_directories(updates);
        // In name order this file comes before the real disk, since "-" sorts before "3", so the
        // step meets it first and has to go on to the next one.
        OrvaneTesting::writeText(updates / "Update-0.adf", "not a disk at all");
        OrvaneTesting::makeAdf(updates / "Update3.2.adf", "Update3.2",
                               {{"Tools/ReadMe", textBytes(std::string(3000, 'r'))},
                                {"Update/Startup-HardDrive", textBytes("; plain\n" + hdScript)}});
        // The damaged file is not the one the step wants. Its 3000 bytes make it span several disk
        // blocks, and the step must still install the script that lies beside it.
        OrvaneTesting::damageAdfEntry(updates / "Update3.2.adf", "Tools/ReadMe");
        build.put("S/Startup-Sequence", "This disk must be booted from Kickstart ROM 3.2 (V47)\nEndCLI\n",
                  0x40);
        arm();
        // A throw caused by the fault is a good result and ends this run. Otherwise the step
        // claims success, and the script is held to that claim below.
        if (OrvaneTesting::threwForTheFault(
                [&] { FullBuildSteps::makeHDStartupSequenceStep()->run(context); }))
            return;
        const std::string script = build.read("S/Startup-Sequence");
        if (n == 0) {
            whole = script;
            EXPECT_TRUE(whole.starts_with("; plain\nSetPatch QUIET\nLoadModule >NIL: DEVS:ROMUPDATE\n"))
                << whole << build.logged.text();
        } else {
            EXPECT_EQ(script, whole) << build.logged.text();
        }
    });
}

// The .Z candidates are made by the real compress tool; one that is corrupt or inflates beyond
// the cap counts as missing and the next Update disk is tried.
TEST(StepsHDStartupSequencePeer, CompressedCandidateAfterACorruptOne) {
    checkUpdateInstall({TargetPlatform::emulator,
                        {{"Update-a.adf", {{"Update/Startup-HardDrive.Z", textBytes("corrupt")}}},
                         // Beyond the cap for a script: a small .Z can stand for a huge output.
                         {"Update-a2.adf",
                          {{"Update/Startup-HardDrive.Z",
                            OrvaneTesting::unixCompress(textBytes(std::string(2 * kFinalizeMiB, ';')))}}},
                         {"Update-b.adf",
                          {{"Update/Startup-HardDrive.Z",
                            OrvaneTesting::unixCompress(textBytes("; compressed\n" + hdScript))}}}},
                        "; compressed",
                        installedLine("uae", "Startup-HardDrive.Z")});
}

// The step's answer to the same floppy script depends on the Update disk: without one there is
// nothing better to install and it warns, with one it ends the build.
TEST(StepsHDStartupSequence, SanityRefusesTheFloppyScriptWhenTheHardDiskOneWasThere) {
    Build build(TargetPlatform::classic);
    FullBuildContext& context = *build.context;
    context.detectedWBVersion = "3.2";
    auto sanity = FullBuildSteps::makeBootStartupSequenceSanityStep();
    build.put("S/Startup-Sequence", "Execute S:Startup-Sequence_LD\n");
    sanity->run(context);
    EXPECT_TRUE(
        build.logged.has("==> WARN [boot sanity]: the image ships the FLOPPY Startup-Sequence_LD and no"));

    fs::create_directories(build.dir / "updates");
    // The disk is empty, so it is its presence, and not a script found on it, that turns the
    // warning into an error.
    OrvaneTesting::makeAdf(build.dir / "updates/Update3.2.adf", "Update3.2", {});
    context.effectiveADFDir = build.dir / "updates";
    try {
        sanity->run(context);
        // Reached only if the step returns normally. ADD_FAILURE records the failure without
        // throwing, and an exception of another type is not caught here and fails the test by
        // itself.
        ADD_FAILURE() << "the floppy script was accepted";
    } catch (const NativeBuildEngineError& error) {
        EXPECT_EQ(error.kind(), NativeBuildEngineError::Kind::buildFailed);
    }

    // A script that loads modules but no ROMUPDATE is a milder case: it gets a warning and no
    // error, even with the Update disk still in the folder.
    build.put("S/Startup-Sequence", "LoadModule >NIL: DEVS:x\n");
    sanity->run(context);
    EXPECT_TRUE(build.logged.has(
        "==> WARN [boot sanity]: S/Startup-Sequence has no LoadModule … ROMUPDATE soft-kick;"));
    // The check has no meaning for release 3.1, so the step declines to run there.
    context.detectedWBVersion = "3.1";
    EXPECT_FALSE(sanity->shouldRun(context));
}

// The package list is untidy on purpose: blanks around a name are trimmed, the empty item is
// dropped, and the tab inside the last name is removed, giving Roadie. Emu68Tools gets no
// installer entry in the result.
TEST(StepsFirstBoot, InstallersStartupEntriesAndHardening) {
    Build build(TargetPlatform::emulator, Build::twoPartitions(),
                [](BuildSettings& s) { s.packagesCSV = " IBrowse ,Emu68Tools,,Ro\tadie"; });
    const fs::path wb = build.dir / "assets/AmigaFiles/System/WBStartup";
    // Two of the icon names differ only in case and would be one file on an Amiga volume; the
    // check below expects the one whose case matches the program's own name. The plain folder made
    // next is no startup program and must not be parked.
    for (const char* name : {"OnetimeRunWB", "OnetimeRunWB.info", "OneTimeRunWB.info", "ClockDock"})
        OrvaneTesting::writeText(wb / name, name);
    fs::create_directories(wb / "Folder");
    build.put("C/DefIcons", "deficons");
    build.put("S/Startup-Sequence", "SetPatch\nIF $KICKVER EQ 47\nENDIF\nLoadWB\nEndCLI\n", 0x40);
    build.put("S/User-Startup", "; caf\xE9\n   execute s:network-startup\nExecute S:Network-Startup >NIL:\n",
              0x40);
    build.put("S/OneTimeRun/Ibrowse", "old", 0x40);
    FullBuildSteps::makeFirstBootStep()->run(*build.context);

    EXPECT_EQ(build.read("S/OneTimeRunWB/RunAll"),
              "; Orvane - RunAll optional installers (MiSTer Minimig)\n"
              "FAILAT 9999\n"
              "ECHO \"Orvane: Running optional installers...\"\n"
              "ECHO \"Orvane: RunAll start\" >T:Orvane-OptionalInstall.log\n"
              "\n; Package: IBrowse\nIF EXISTS \"S:OneTimeRunWB/IBrowse/Install\"\n  ECHO \"-> IBrowse\"\n"
              "  Execute \"S:OneTimeRunWB/IBrowse/Install\"\n  IF WARN\n"
              "    ECHO \"WARN: IBrowse installer returned warning/error; continuing.\"\n  ENDIF\nENDIF\n"
              "\n; Package: Roadie\nIF EXISTS \"S:OneTimeRunWB/Roadie/Install\"\n  ECHO \"-> Roadie\"\n"
              "  Execute \"S:OneTimeRunWB/Roadie/Install\"\n  IF WARN\n"
              "    ECHO \"WARN: Roadie installer returned warning/error; continuing.\"\n  ENDIF\nENDIF\n"
              "\nECHO \"Orvane: Optional installers finished.\"\n"
              "ECHO \"FALSE\" >ENVARC:FIRSTTIMEBOOT\nECHO \"FALSE\" >ENVARC:FIRSTTIMEBOOTWB\n"
              "ECHO \"FALSE\" >ENV:FIRSTTIMEBOOT\nECHO \"FALSE\" >ENV:FIRSTTIMEBOOTWB\n");
    EXPECT_EQ(build.read("WBStartup/OnetimeRunWB.info"), "OnetimeRunWB.info");
    std::vector<std::string> parked;
    for (const auto& entry : build.boot().listEntries("WBStartup/Disabled"))
        parked.push_back(entry.name);
    std::sort(parked.begin(), parked.end());
    // Startup programs other than the first-boot one go to WBStartup/Disabled. ClockDock comes
    // from the assets and DefIcons from C: on the image, so both sources end in the same drawer.
    EXPECT_EQ(parked, (std::vector<std::string>{"ClockDock", "DefIcons"}));
    const std::string program = build.read("WBStartup/OnetimeRunWB");
    EXPECT_TRUE(
        program.starts_with("; Orvane hardening: execute only known first-boot scripts, silently.\nWAIT 1\n"
                            "SYS:C/SysVars >NIL:\nIF \"$FIRSTTIMEBOOTWB\" EQ \"TRUE\"\n"))
        << program;
    // The beginning is compared as text and the number of lines is fixed at 24, so a line added or
    // lost further down also fails.
    EXPECT_EQ(std::count(program.begin(), program.end(), '\n'), 24);
    // Two insertions at two anchors: the fallback for the System variable stands before the
    // KICKVER test, and the AddDataTypes block stands before LoadWB.
    EXPECT_EQ(build.read("S/Startup-Sequence"),
              "SetPatch\n"
              "; Orvane fallback: default System=UAE when detection did not set it\n"
              "IF \"$System\" EQ \"\"\n  SETENV System \"UAE\"\n  SETENV SYSTEM \"UAE\"\nENDIF\n\n"
              "IF $KICKVER EQ 47\nENDIF\n"
              "; AddDataTypes - Orvane " +
                  build.context->scriptVersion +
                  " - BEGIN\nFAILAT 30\nIF EXISTS C:AddDataTypes\n  C:AddDataTypes REFRESH "
                  "QUIET\nENDIF\nFAILAT 21\n"
                  "; AddDataTypes - Orvane " +
                  build.context->scriptVersion + " - END\n\nLoadWB\nEndCLI\n");
    // Only the bare call is commented out, found in any case and with any indentation. The call
    // with >NIL: behind it stays active, so the match covers the whole line and not just its
    // beginning.
    EXPECT_EQ(build.read("S/User-Startup"),
              "; caf\xE9\n  ; MiSTer: start PPP manually from WBDock Ethernet\n"
              "  ; Execute S:Network-Startup\nExecute S:Network-Startup >NIL:\n");
    // No codecs are on this image, so the old script is replaced by one that skips the patch. Its
    // script name stays in place for the first boot to find.
    EXPECT_EQ(build.read("S/OneTimeRun/Ibrowse"),
              "; Orvane: IBrowse codecs not present, skipping patch.\nLAB END\n");
    EXPECT_TRUE(build.logged.has("==> Hardening first-boot scripts (UAE (FS-UAE / WinUAE / vAmiga))"));
    EXPECT_TRUE(build.logged.has("==> Hardening: IBrowse codecs present = 0"));

    // A second build adds nothing twice.
    const std::string startup = build.read("S/Startup-Sequence");
    FullBuildSteps::makeFirstBootStep()->run(*build.context);
    EXPECT_EQ(build.read("S/Startup-Sequence"), startup);
    EXPECT_TRUE(build.logged.has("==> AddDataTypes: skipped (Startup-Sequence already calls it)"));
}

// The automatic network start of MiSTer systems is commented out unless the network is one the
// system brings up by itself (A2065, or the ZZ9000Net of the BigMig core).
TEST(StepsFirstBoot, NetworkStartPerMiSTerNetwork) {
    struct Case {
        const char* name;
        std::string stack;
        MiSTerNetwork network;
        MiSTerCore core;
        bool commented;
    };
    const std::vector<Case> cases{
        {"PPP", "roadshow", MiSTerNetwork::ppp, MiSTerCore::minimig, true},
        {"no network", "none", MiSTerNetwork::a2065, MiSTerCore::minimig, true},
        {"A2065", "roadshow", MiSTerNetwork::a2065, MiSTerCore::minimig, false},
        {"ZZ9000Net", "roadshow", MiSTerNetwork::ppp, MiSTerCore::bigmig, false},
    };
    const std::string userStartup =
        "; caf\xE9\n   execute s:network-startup\nExecute S:Network-Startup >NIL:\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Build build(TargetPlatform::emulator, Build::twoPartitions(), [&](BuildSettings& s) {
            s.emulatorProfile = EmulatorProfile::mister;
            s.networkStackValue = c.stack;
            s.misterNetwork = c.network;
            s.misterCore = c.core;
        });
        build.put("S/user-startup", userStartup, 0x40);
        FullBuildSteps::makeFirstBootStep()->run(*build.context);
        EXPECT_EQ(build.read("S/user-startup"),
                  c.commented ? "; caf\xE9\n  ; MiSTer: start PPP manually from WBDock Ethernet\n"
                                "  ; Execute S:Network-Startup\nExecute S:Network-Startup >NIL:\n"
                              : userStartup);
    }
}

// The counterpart to the emulator test: the network start is left alone, the IF test has no
// quotes, and an empty package list gives a RunAll that says so and still runs to its end.
TEST(StepsFirstBoot, ClassicKeepsItsScriptsAndGetsTheFirstProgramVariant) {
    Build build(TargetPlatform::classic, Build::twoPartitions(),
                [](BuildSettings& s) { s.packagesCSV = ""; });
    build.put("S/User-Startup", "Execute S:Network-Startup\n", 0x40);
    // A single file in the codecs drawer is what makes the IBrowse check report 1, and the script
    // then ends by creating the cache drawer instead of skipping the patch.
    build.put("Programs/Ibrowse/codecs/jpeg.codec", "x");
    build.put("S/OneTimeRun/Ibrowse", "old", 0x40);
    FullBuildSteps::makeFirstBootStep()->run(*build.context);
    EXPECT_NE(build.read("S/OneTimeRunWB/RunAll").find("(Classic Amiga)\nFAILAT 9999\n"), std::string::npos);
    EXPECT_NE(build.read("S/OneTimeRunWB/RunAll").find("ECHO \"No packages selected\"\n\nECHO"),
              std::string::npos);
    EXPECT_NE(build.read("WBStartup/OnetimeRunWB").find("WAIT 1\nIF $FIRSTTIMEBOOTWB EQ \"TRUE\"\n"),
              std::string::npos);
    EXPECT_EQ(build.read("S/User-Startup"), "Execute S:Network-Startup\n");
    EXPECT_TRUE(
        build.read("S/OneTimeRun/Ibrowse").ends_with("MAKEDIR SYS:Programs/Ibrowse/cache\nLAB END\n"));
    EXPECT_TRUE(build.logged.has("==> Hardening: IBrowse codecs present = 1"));
}

// The script holds one sample for each edit: the fallback before the KICKVER test, more spellings
// in the file pattern, RemLib guarded by IF EXISTS, the EMU68INFO block removed and the EMU68BOOT
// assign put before the OneTimeRun test.
TEST(StepsHardenFirstBoot, PiStormStartupCopesWithBothBootsOnce) {
    Build build(TargetPlatform::pistorm);
    const std::string startup = "  IF $KICKVER EQ 47\n"
                                "ENDIF\n"
                                "Copy SYS:x PAT=~(#?.info|#?_pistorm) TO RAM:\n"
                                "C:RemLib >NIL: icon.library\n"
                                "SETENV SYSTEM \"PiStorm\"\n"
                                "SetEnv System \"PiStorm\"\n"
                                "\tSETENV  System \"PiStorm\"\n"
                                "; Orvane: ensure EMU68INFO executable\n"
                                "IF NOT EXISTS C:EMU68INFO\n"
                                "ENDIF\n"
                                "IF EXISTS S:OneTimeRun/x\n"
                                "ENDIF\n";
    build.put("S/Startup-Sequence", startup, 0x40);
    build.put("S/OneTimeRunWB/Cmdline", "old", 0x40);
    auto step = FullBuildSteps::makeHardenFirstBootStep();
    ASSERT_TRUE(step->shouldRun(*build.context));
    step->run(*build.context);
    const std::string once = build.read("S/Startup-Sequence");
    // SET follows SETENV on the indented lines only. The tabbed line gains a SET with the same
    // tab, and so do both lines of the inserted fallback block, while the two lines that start at
    // the margin stay as they are.
    EXPECT_EQ(once,
              "; Orvane fallback: default System=UAE when detection did not set it\n"
              "IF \"$System\" EQ \"\"\n"
              "  SETENV System \"UAE\"\n"
              "  SET System \"UAE\"\n"
              "  SETENV SYSTEM \"UAE\"\n"
              "  SET System \"UAE\"\n"
              "ENDIF\n"
              "\n"
              "  IF $KICKVER EQ 47\n"
              "ENDIF\n"
              "Copy SYS:x PAT=~(#?.info|#?_pistorm|#?_Pistorm|#?_PISTORM|#?_pist|#?_Pist|#?_PIST) TO RAM:\n"
              "  IF EXISTS C:RemLib\n"
              "    C:RemLib >NIL: icon.library\n"
              "  ENDIF\n"
              "SETENV SYSTEM \"PiStorm\"\n"
              "SetEnv System \"PiStorm\"\n"
              "\tSETENV  System \"PiStorm\"\n"
              "\tSET System \"PiStorm\"\n"
              "; Orvane: EMU68BOOT assign\n"
              "Assign >NIL: EMU68BOOT: SYS: ADD\n"
              "\n"
              "IF EXISTS S:OneTimeRun/x\n"
              "ENDIF\n"
              "\n"
              "; Orvane: sync System var\n");
    EXPECT_TRUE(
        build.read("S/OneTimeRunWB/Cmdline").starts_with("; Orvane hardening: only restore cmdline on real"));
    EXPECT_TRUE(build.logged.has("==> Hardening: patched S:Startup-Sequence (UAE/PiStorm boot detection)"));

    // A second build finds every edit in place and writes nothing.
    const size_t lines = build.logged.lines.size();
    step->run(*build.context);
    EXPECT_EQ(build.read("S/Startup-Sequence"), once);
    EXPECT_EQ(build.logged.lines.size(), lines + 1) << "only the restore script line";

    // The KICKVER test is found in its exact case only.
    build.put("S/Startup-Sequence", "if $kickver eq 47\nENDIF\n", 0x40);
    step->run(*build.context);
    EXPECT_EQ(build.read("S/Startup-Sequence").find("Orvane fallback"), std::string::npos);

    Build classic(TargetPlatform::classic);
    EXPECT_FALSE(step->shouldRun(*classic.context));
}

// The steps edit scripts other steps also edit; run in pipeline order twice over one system, the
// second run must leave every file as the first one wrote it (only the staging time may change).
TEST(StepsFinalizeSequence, ASecondRunChangesNothing) {
    Build build(TargetPlatform::emulator, Build::twoPartitions(), [](BuildSettings& s) {
        s.packagesCSV = "IBrowse,Roadie";
        s.emulatorCPU = "68040";
    });
    FullBuildContext& context = *build.context;
    context.detectedWBVersion = "3.2";
    context.effectiveADFDir = build.dir / "updates";
    fs::create_directories(*context.effectiveADFDir);
    // Written with the anchors of several steps in one file: BindDrivers, the KICKVER test, the
    // ROMUPDATE line, the floppy buffers, LoadWB and EndCLI. The first line ends in CR LF and the
    // others in LF.
    const std::string hd =
        "; hd\r\nSetPatch QUIET\nBindDrivers\nIF $KICKVER EQ 47\nENDIF\n"
        "LoadModule >NIL: DEVS:x ROMUPDATE\n  AddBuffers >NIL: DF0: 15\nLoadWB\nEndCLI >NIL:\n";
    OrvaneTesting::makeAdf(*context.effectiveADFDir / "Update3.2.adf", "Update3.2",
                           {{"Update/Startup-HardDrive", DiskKit::Bytes(hd.begin(), hd.end())}});
    const fs::path system = build.dir / "assets/AmigaFiles/System";
    OrvaneTesting::writeText(system / "S/Startup-Sequence_Iconlib", "LoadLib icon.library ; caf\xE9\r\n");
    OrvaneTesting::writeText(system / "S/Startup-Sequence_OneTimeRun", "IF EXISTS S:OneTimeRun\r\nENDIF\r\n");
    OrvaneTesting::writeText(system / "S/User-Startup_IBrowse", "Assign IBrowse: SYS:Programs/IBrowse\n");
    OrvaneTesting::writeText(system / "OneTimeRun/Ibrowse", "old\n");
    OrvaneTesting::writeText(system / "WBStartup/ClockDock", "x");
    OrvaneTesting::writeText(system / "Programs/Roadie/Roadie/Roadie", "roadie");
    build.put("S/Startup-Sequence", "This disk must be booted from Kickstart ROM 3.2 (V47)\nEndCLI\n", 0x40);
    build.put("Libs/68060.library", "lib");
    build.put("Programs/AHI/AHI", "ahi");
    build.putIcon("Programs/AHI/AHI.info", iconAt(5, 5, 3));
    build.putIcon("Programs.info", iconAt(5, 5, 2));

    std::vector<FullBuildStepPtr> steps;
    steps.push_back(FullBuildSteps::makeAssetsOverlayStep());
    steps.push_back(FullBuildSteps::makeCoreAssignsStep());
    // This step replaces the whole Startup-Sequence and puts back the core wiring, but not the
    // overlay blocks; it therefore has to stand before the step that injects them.
    steps.push_back(FullBuildSteps::makeHDStartupSequenceStep());
    steps.push_back(FullBuildSteps::makeInjectScriptOverlaysStep());
    steps.push_back(FullBuildSteps::makeEmulatorCPULibsStep());
    steps.push_back(FullBuildSteps::makePreFirstBootMarkersStep());
    steps.push_back(FullBuildSteps::makeProgramsFinalizeStep());
    steps.push_back(FullBuildSteps::makeFirstBootStep());
    steps.push_back(FullBuildSteps::makeMisterFinalizeStep());
    steps.push_back(FullBuildSteps::makeBootStartupSequenceSanityStep());
    // Asks shouldRun again in each pass, since what is on the image after the first pass could
    // change the answer.
    auto runAll = [&] {
        for (auto& step : steps)
            if (step->shouldRun(context))
                step->run(context);
    };
    // Records each path with its content. Reading a drawer throws, so drawers get a fixed word in
    // place of content and still count as entries that may not appear or vanish.
    auto snapshot = [&] {
        std::map<std::string, std::string> files;
        for (const std::string& path : build.boot().listRecursive(""))
            if (path != "S/orvane-staged.txt")
                try {
                    files[path] = build.read(path);
                } catch (const std::exception&) {
                    files[path] = "<drawer>";
                }
        return files;
    };
    runAll();
    const auto first = snapshot();
    const std::string startup = first.at("S/Startup-Sequence");
    for (const char* expected :
         {"; Iconlib - Orvane", "LoadLib icon.library ; caf\xE9\n", "; OneTimeRun - Orvane",
          "IF \"$HAS_FLOPPY\" EQ \"TRUE\"", "Execute S:orvane-assigns", "Execute S:User-Startup",
          "; AddDataTypes - Orvane", "LoadModule"})
        EXPECT_NE(startup.find(expected), std::string::npos) << expected << "\n" << startup;
    runAll();
    const auto second = snapshot();
    // Going path by path names the file that changed. This alone would miss files added by the
    // second pass, which is why the sizes are compared afterwards.
    for (const auto& [path, content] : first) {
        ASSERT_TRUE(second.contains(path)) << path;
        EXPECT_EQ(second.at(path), content) << path;
    }
    EXPECT_EQ(second.size(), first.size());
}

TEST(StepsEmulatorCPULibs, AFailedRemovalIsAWarningNotASuccessLine) {
    Build build(TargetPlatform::emulator, Build::twoPartitions(),
                [](BuildSettings& s) { s.emulatorCPU = "68040"; });
    // A drawer that is not empty cannot be deleted.
    build.put("Libs/68060.library/inside", "x");
    FullBuildSteps::makeEmulatorCPULibsStep()->run(*build.context);
    EXPECT_FALSE(build.logged.has(
        "==> Emulator: removed Libs/68060.library — wrong CPU library for a 68040 (it alerts when opened)"));
    // The text after the colon is the disk kit's own, so the line is matched by its beginning and
    // counted: one failure must give one warning.
    EXPECT_EQ(std::count_if(build.logged.lines.begin(), build.logged.lines.end(),
                            [](const std::string& line) {
                                return line.starts_with("==> WARN: could not remove Libs/68060.library: ");
                            }),
              1)
        << build.logged.text();
}

// Each host call of the step failed in turn: the step fails with the disk fault, or the wrong
// library is gone as in the run without one; never a library the disk kept in place told as one
// that could not be removed (a drawer that is not empty, above, is that). The step reads the
// partition's blocks from the image again, as a later step of a build does: with the partition
// open before the fault, and with the fault allowed while the step opens the image itself (an
// image that cannot be opened is a failing disk, never a partition without the library).
TEST(StepsEmulatorCPULibs, ADiskThatFailsIsNoLibraryLeftInPlace) {
    for (const bool openBeforeTheFault : {true, false}) {
        SCOPED_TRACE(openBeforeTheFault ? "partition open before the fault" : "fault while opening");
        OrvaneTesting::failEachCallInTurn([&](uint64_t, const std::function<void()>& arm) {
            Build build(TargetPlatform::emulator, Build::twoPartitions(),
                        [](BuildSettings& s) { s.emulatorCPU = "68040"; });
            build.put("Libs/68040.library", "right");
            build.put("Libs/68060.library", "wrong");
            // First the setup is written to the image, then the sessions are dropped, so the step
            // has to read the partition from the host again and gives the fault a chance to hit
            // those reads.
            build.context->sessions.flushAll();
            build.context->sessions.releaseAll();
            // Listing the root opens the partition before the fault is armed, so the failed call
            // falls into the step's later work. Without it the first calls to fail are those that
            // open the image.
            if (openBeforeTheFault)
                build.boot().listEntries("");
            arm();
            if (OrvaneTesting::threwForTheFault([&] {
                    FullBuildSteps::makeEmulatorCPULibsStep()->run(*build.context);
                    // Part of the guarded call, since changes may be written no earlier than this;
                    // a fault here must also surface as an error and not as a removal that was
                    // never stored.
                    build.context->sessions.flushAll();
                }))
                return;
            // Drops the session so that the listing comes from the image itself and not from what
            // the step left in memory.
            build.context->sessions.releaseAll();
            std::vector<std::string> kept;
            for (const auto& entry : build.boot().listEntries("Libs"))
                kept.push_back(entry.name);
            EXPECT_EQ(kept, std::vector<std::string>{"68040.library"}) << build.logged.text();
        });
    }
}

// One program drawer for each situation: AHI has an icon of the wrong type, HippoPlayer has none,
// Roadie is nested one level too deep, and IMP3 needs its preferences and registration code.
TEST(StepsProgramsFinalize, IconsDrawerHeightAndRegistration) {
    Build build(TargetPlatform::classic, Build::twoPartitions(),
                [](BuildSettings& s) { s.imp3RegCode = "CODE-1"; });
    OrvaneTesting::IconSpec drawer = iconAt(7, 8, 2);
    build.putIcon("Prefs/Env-Archive/Sys/def_drawer.info", drawer);
    build.putIcon("Programs.info", drawer);
    build.putIcon("Programs/AHI/AHI.info", iconAt(1, 1, 3));
    build.put("Programs/AHI/AHI", "ahi");
    build.put("Programs/HippoPlayer/HippoPlayer", "hippo");
    build.put("Programs/Roadie/Roadie/Roadie.readme", "readme");
    build.put("Programs/IMP3/IMP3", "imp3");
    build.put("Prefs/AHI_MUI", "mui");
    build.put("Prefs/AHI_BGUI", "bgui");
    OrvaneTesting::writeText(build.dir / "assets/imp3-prefs/imp3.prefs.native", "native");
    // Roadie's icon path is taken by a drawer, so its copy fails: a warning, not the success line.
    build.put("Programs/Roadie.info/blocker", "x");
    FullBuildSteps::makeProgramsFinalizeStep()->run(*build.context);

    auto type = [&](const std::string& path) {
        const auto host = build.dir / "type.info";
        OrvaneTesting::writeText(host, build.read(path));
        // The type is in the upper byte of the value, so a drawer's 0x0200 becomes 2 after the
        // shift.
        return IconPatcher::infoType(host.string()) >> 8;
    };
    EXPECT_EQ(type("Programs/AHI/AHI.info"), 2);
    EXPECT_EQ(type("Programs/HippoPlayer.info"), 2);
    // Both AHI preference programs are on the image; the MUI one is the one that becomes
    // Prefs/AHI.
    EXPECT_EQ(build.read("Prefs/AHI"), "mui");
    EXPECT_EQ(build.read("Programs/Roadie/Roadie.readme"), "readme");
    EXPECT_EQ(DrawerIconLayout::drawerWindowRect(build.boot().readFile("Programs.info"))->height, 300);
    EXPECT_EQ(build.read("S/imp3.prefs"), "native");
    EXPECT_EQ(build.read("S/imp3.reg"), "CODE-1");
    EXPECT_TRUE(build.logged.has("==> Converted Programs/AHI/AHI.info from Tool to Drawer"));
    EXPECT_TRUE(build.logged.has("==> HippoPlayer: created drawer icon from def_drawer.info"));
    EXPECT_FALSE(build.logged.has("  -> Installed standard drawer icon as Programs/Roadie.info"));
    EXPECT_EQ(std::count_if(build.logged.lines.begin(), build.logged.lines.end(),
                            [](const std::string& line) {
                                return line.starts_with("==> WARN: could not write Programs/Roadie.info: ");
                            }),
              1)
        << build.logged.text();
}

namespace {

// The steps that edit the startup scripts, in pipeline order.
std::vector<FullBuildStepPtr> scriptEditingSteps() {
    std::vector<FullBuildStepPtr> steps;
    steps.push_back(FullBuildSteps::makeAssetsOverlayStep());
    steps.push_back(FullBuildSteps::makeCoreAssignsStep());
    steps.push_back(FullBuildSteps::makeInjectScriptOverlaysStep());
    steps.push_back(FullBuildSteps::makePreFirstBootMarkersStep());
    steps.push_back(FullBuildSteps::makeProgramsFinalizeStep());
    steps.push_back(FullBuildSteps::makeFirstBootStep());
    steps.push_back(FullBuildSteps::makeHardenFirstBootStep());
    steps.push_back(FullBuildSteps::makeMisterFinalizeStep());
    steps.push_back(FullBuildSteps::makeBootStartupSequenceSanityStep());
    return steps;
}

} // namespace

// Scripts that are empty, binary or without a final line feed: every step goes through, the
// bytes of the user's script stay (only line endings are made LF), and a second run changes
// nothing.
TEST(StepsBadScripts, EmptyBinaryAndUnterminatedScripts) {
    // All 256 byte values once, so the script holds a zero byte, a line feed (10) and a carriage
    // return (13). Read as lines it has three: bytes 0 to 9, 11 to 12, and 14 to 255.
    std::string binary;
    for (int i = 0; i < 256; ++i)
        binary += char(i);
    for (const std::string& script : {std::string(), binary, std::string("SetPatch QUIET\nLoadWB\nEndCLI")}) {
        // The length tells the three scripts apart in a failure message, where the binary one
        // could not be printed usefully: 0, 256 and 28.
        SCOPED_TRACE(script.size());
        Build build(TargetPlatform::emulator);
        build.context->detectedWBVersion = "3.2";
        build.put("S/Startup-Sequence", script, 0x40);
        build.put("S/User-Startup", script, 0x40);
        OrvaneTesting::writeText(build.dir / "assets/AmigaFiles/System/S/Startup-Sequence_OneTimeRun", "y\n");
        auto steps = scriptEditingSteps();
        std::map<std::string, std::string> once;
        // The same step objects serve both passes, and the result of the first pass is kept for
        // each path to compare with the second.
        for (int pass = 0; pass < 2; ++pass) {
            for (auto& step : steps)
                if (step->shouldRun(*build.context))
                    EXPECT_NO_THROW(step->run(*build.context)) << step->name();
            for (const char* path : {"S/Startup-Sequence", "S/User-Startup"}) {
                const std::string text = build.read(path);
                // The user's lines, endings made LF, stand in their order among the added ones.
                std::string kept = std::regex_replace(script, std::regex("\r\n?"), "\n");
                const auto added = splitScriptLines(text);
                auto at = added.begin();
                bool inOrder = true;
                for (const std::string& line : splitScriptLines(kept)) {
                    // Searches from just behind the last match, so the user's lines must appear in
                    // their own order, with added lines allowed between them. A line that occurs
                    // twice needs two matches, since each one found is passed over.
                    at = std::find(at, added.end(), line);
                    if (at == added.end()) {
                        inOrder = false;
                        break;
                    }
                    ++at;
                }
                EXPECT_TRUE(inOrder) << path << "\n" << text;
                if (pass == 0)
                    once[path] = text;
                else
                    EXPECT_EQ(text, once[path]) << path << " changed in a second run";
            }
        }
    }
}

// A drawer where a script or marker belongs is never deleted or emptied: steps that only edit
// the script pass it by, steps that must write the file end with the disk kit's error.
TEST(StepsBadScripts, DrawersInPlaceOfScriptsAreKept) {
    const std::vector<std::string> drawers{
        "S/Startup-Sequence",   "S/User-Startup",   "S/OneTimeRunWB/RunAll",  "WBStartup/OnetimeRunWB",
        "S/OneTimeRun/Ibrowse", "S/orvane-assigns", "S/OneTimeRunWB/Cmdline", "Install/orvane-adf-staged.txt",
        "Programs.info"};
    for (const TargetPlatform target : {TargetPlatform::emulator, TargetPlatform::pistorm}) {
        SCOPED_TRACE(rawString(target));
        Build build(target);
        build.context->detectedWBVersion = "3.2";
        for (const std::string& drawer : drawers)
            build.put(drawer + "/keep", "keep");
        const fs::path system = build.dir / "assets/AmigaFiles/System";
        // These assets give the overlay step something to write: Cmdline has to land on a path
        // where a drawer stands, which makes that step one of those that must fail.
        OrvaneTesting::writeText(system / "S/Startup-Sequence_Iconlib", "x\n");
        OrvaneTesting::writeText(system / "OneTimeRunWB/Cmdline", "x\n");
        std::vector<std::string> failed;
        for (auto& step : scriptEditingSteps()) {
            if (!step->shouldRun(*build.context))
                continue;
            try {
                step->run(*build.context);
            } catch (const DiskKit::AmigaDiskError&) {
                failed.push_back(step->name());
            }
        }
        std::vector<std::string> mustFail{"assets-overlay", "core-assigns", "pre-first-boot-markers",
                                          "first-boot"};
        // The hardening step belongs to PiStorm and writes its own Cmdline script, so it fails
        // there; on the emulator it is not in the list. The list is in pipeline order, as failed
        // is filled in that order.
        if (target == TargetPlatform::pistorm)
            mustFail.push_back("harden-first-boot");
        EXPECT_EQ(failed, mustFail);
        for (const std::string& drawer : drawers)
            EXPECT_EQ(build.read(drawer + "/keep"), "keep") << drawer;
    }
}
