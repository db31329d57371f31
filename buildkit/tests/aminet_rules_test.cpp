/*
 * Checks the rules that decide what happens to a downloaded archive, from its file name to the
 * finished drawer tree on the host. Name checks come first: which archives are special, which are
 * skipped for the CPU and machine, and what CPU text a real build context yields. Then rows are
 * picked from a semicolon-separated package list and staged from an extracted archive, and the
 * host file helpers copy, tidy and inventory such a tree. The last test asks which packages a list
 * has no rows for. The tests share no state: those that touch the disk work in their own temporary
 * folder, filled through touch() and looked at through read() and isExecutable().
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "buildkit/packages/AminetArchiveNames.hpp"
#include "buildkit/packages/AminetRules.hpp"
#include "buildkit/packages/HostFileOperations.hpp"
#include "buildkit/packages/PackageRowCoverage.hpp"
#include "buildkit/steps/packages/AminetPackageInstallStep.hpp"
#include "buildkit/tests/EngineTestSupport.hpp"
#include "testing/TempFiles.hpp"

using namespace BuildKit;
namespace fs = std::filesystem;
using Step = AminetPackageInstallStep;

namespace {

// Looks at the owner's bit alone. fs::status follows links, so for a link the answer is that of
// its target.
bool isExecutable(const fs::path& p) {
    return (fs::status(p).permissions() & fs::perms::owner_exec) != fs::perms::none;
}

void touch(const fs::path& p, const std::string& text = "x") {
    fs::create_directories(p.parent_path());
    OrvaneTesting::writeText(p, text);
    // fs::permissions replaces the whole mode by default, so a new file starts without an execute
    // bit whatever the umask. An execute bit seen later must therefore come from the code under
    // test.
    fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write);
}

std::string read(const fs::path& p) {
    const auto bytes = OrvaneTesting::readFile(p);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

// The near misses matter as much as the hits: "AmigaAMP3-68K.lha" has an explicit installer and
// "amigaamp3.lha" has none; "lumipass_1.0.lha" is taken and "lumipass-1.0.lha" is not;
// "lumiweather_.lha" fails with nothing after its underscore.
TEST(ArchiveNames, ClassificationTable) {
    // Expected answers for one archive name. In this table an owner is given exactly when
    // stepOwned is true, and both stepOwned and cpuVariant imply special. videocore_fw.lha is
    // special without being either.
    struct Case {
        std::string name;
        bool special, cpuVariant, stepOwned, explicitInstaller;
        std::optional<std::string> owner;
    };
    const std::vector<Case> cases{
        {"iBrowse3.LHA", true, false, true, false, "ibrowse-amissl"},
        {"ibrowse.lha", false, false, false, false, std::nullopt},
        {"ibrowse-amissl.lha", false, false, false, false, std::nullopt},
        {"AmiSSL-5.27-OS3.lha", true, false, true, false, "ibrowse-amissl"},
        {"videocore_fw.lha", true, false, false, false, std::nullopt},
        {"wbdock2.lha", true, false, true, false, "wbdock"},
        {"diz2ur-0.1.1.lha", true, false, true, false, "diz2ur"},
        {"Amelinium.lha", true, false, true, false, "amelinium"},
        {"Picasso96.lha", true, false, true, false, "p96"},
        {"scummvm-2.8-rtg.lha", true, true, false, false, std::nullopt},
        {"ScummVM_RTG_060.lha", true, true, false, false, std::nullopt},
        {"RiVA-0.54.lha", true, true, false, false, std::nullopt},
        {"mpega_library.lha", true, true, false, false, std::nullopt},
        {"AmigaAMP3-68K.lha", false, false, false, true, std::nullopt},
        {"amigaamp3.lha", false, false, false, false, std::nullopt},
        {"lumipass_1.0.lha", false, false, false, true, std::nullopt},
        {"lumipass.lha", false, false, false, true, std::nullopt},
        {"lumipass-1.0.lha", false, false, false, false, std::nullopt},
        {"lumiweather_.lha", false, false, false, false, std::nullopt},
        {"Solas.lha", false, false, false, true, std::nullopt},
        {"diz2ur.zip", false, false, false, false, std::nullopt},
    };
    // The name is streamed into each check because a failure inside the loop would otherwise not
    // tell which row broke.
    for (const auto& c : cases) {
        EXPECT_EQ(AminetArchiveNames::isSpecialArchive(c.name), c.special) << c.name;
        EXPECT_EQ(AminetArchiveNames::isCPUVariantArchive(c.name), c.cpuVariant) << c.name;
        EXPECT_EQ(AminetArchiveNames::isStepOwnedArchive(c.name), c.stepOwned) << c.name;
        EXPECT_EQ(AminetArchiveNames::owningStep(c.name), c.owner) << c.name;
        EXPECT_EQ(AminetExplicitArchive::handles(c.name), c.explicitInstaller) << c.name;
    }
    using K = AminetExplicitArchive::Kind;
    // Compares the whole Kind: the version in "lumiweather_1.0.lha" must leave no trace in the
    // name, the folder or the last field.
    EXPECT_EQ(AminetExplicitArchive::kind("lumiweather_1.0.lha"),
              (K{K::Case::simpleApp, "LumiWeather", "Programs/LumiWeather", "lumiweather"}));
    EXPECT_EQ(AminetExplicitArchive::kind("solas.lha"),
              (K{K::Case::simpleApp, "Solas", "Programs/Solas", "solas"}));
    // For these two the case alone is compared, not the other fields.
    EXPECT_EQ(AminetExplicitArchive::kind("RC-FTPd.lha")->kind, K::Case::rcFTPd);
    EXPECT_EQ(AminetExplicitArchive::kind("GoVD.lha")->kind, K::Case::goVD);
}

// Pairs of rows change one input at a time. riva-0.52.lha with a 68030 is kept on an A4000T and
// skipped on an A1200, where a 68060 makes it acceptable again. iBrowse3.lha is skipped even with
// a 68060.
TEST(ArchiveNames, HardwareSkipsAndCPUFacts) {
    struct Case {
        std::string archive, cpu, machine;
        bool skipped;
    };
    // An empty CPU text leaves the decision to the machine: roadie.lha is skipped on an A600 and
    // kept on an A1200. Machine names match in any case, as "a500" shows.
    const std::vector<Case> cases{
        {"iBrowse3.lha", "68060", "A1200", true},
        {"roadie.lha", "", "A600", true},
        {"roadie.lha", "", "A1200", false},
        {"iconlib_46.4.lha", "", "a500", true},
        {"iconlib_46.4.lha", "", "A4000", false},
        {"riva-0.52.lha", "68030", "A4000T", false},
        {"riva-0.52.lha", "68030", "A1200", true},
        {"riva-0.52.lha", "68060", "A1200", false},
        {"scummvm-2.8-rtg.lha", "68040", "A4000", true},
        {"scummvm-2.8-rtg.lha", "68080", "A500", false},
        {"mpega_library.lha", "none", "A500", true},
        {"mpega_library.lha", "", "A1200", false},
        {"picasso96.lha", "", "A500", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AminetArchiveNames::isSkippedForHardware(c.archive, c.cpu, c.machine), c.skipped)
            << c.archive << " " << c.cpu << " " << c.machine;
    // An accelerator's name counts as a CPU even on an A500, "None" does not, and with no CPU text
    // the machine decides, so a CD32 passes.
    EXPECT_TRUE(hasCPU68020OrBetter("ACA1221", "A500"));
    EXPECT_FALSE(hasCPU68020OrBetter("None", "a2000"));
    EXPECT_TRUE(hasCPU68020OrBetter("", "CD32"));
    // The archive name is matched in any case; an archive with no such requirement gives nullopt,
    // not an empty text.
    EXPECT_EQ(AminetArchiveNames::requiredOSVersion("PATCHRAM.lha"), "3.9");
    EXPECT_EQ(AminetArchiveNames::requiredOSVersion("CpuBlit.lha"), std::nullopt);
}

// The CPU text the hardware skips see, from a real build context: the same settings must give the
// same CPU the emulator's CPU-library step keeps.
TEST(ArchiveNames, CpuLabelAndBigMigFollowTheTarget) {
    OrvaneTesting::TempDir dir;
    // Declared after dir, so it is destroyed first and the temporary directory is put back before
    // the folder it points into goes.
    NativeCoreTestSupport::ScopedTemporaryDirectory tmp(dir / "tmp");
    // adjust changes the full-build settings of the target; cpu and bigMig are what those settings
    // must then give. An empty cpu means that the context has no CPU to name.
    struct Case {
        const char* name;
        TargetPlatform target;
        std::function<void(BuildSettings&)> adjust;
        std::string cpu;
        bool bigMig;
    };
    // Builds an adjust function for the common emulator cases. The inner lambda must capture by
    // value: it runs in the loop below, long after the parameters of this call are gone.
    const auto emulator = [](std::optional<EmulatorProfile> profile, std::optional<std::string> cpu,
                             std::string packages = "") {
        return [=](BuildSettings& s) {
            s.emulatorProfile = profile;
            s.emulatorCPU = cpu;
            s.packagesCSV = packages;
        };
    };
    // ScummVM among the packages raises a UAE or Amiberry CPU that is too low: 68030 and 68020
    // become 68060, while 68040 stays. The package is found despite capitals and spaces around it.
    // A UAE profile with no CPU, or with 68080, falls back to 68020. Minimig and an emulator
    // without a profile ignore emulatorCPU and give an empty text.
    const std::vector<Case> cases{
        {"PiStorm card with a FAT boot partition", TargetPlatform::pistorm, [](BuildSettings&) {}, "68060",
         false},
        {"MiSTer BigMig", TargetPlatform::emulator,
         [](BuildSettings& s) {
             // BigMig needs the emulator target, the MiSTer profile and the bigmig core together.
             // The next BigMig cases each take one of these away.
             s.emulatorProfile = EmulatorProfile::mister;
             s.misterCore = MiSTerCore::bigmig;
         },
         "68060", true},
        {"MiSTer Minimig", TargetPlatform::emulator, emulator(EmulatorProfile::mister, "68030"), "", false},
        {"emulator without a profile", TargetPlatform::emulator, emulator(std::nullopt, "68040"), "", false},
        {"BigMig core on a UAE profile", TargetPlatform::emulator,
         [](BuildSettings& s) {
             // The core is set but the profile stays as fullSettings made it, so the core is
             // ignored and the CPU comes from emulatorCPU.
             s.emulatorCPU = "68030";
             s.misterCore = MiSTerCore::bigmig;
         },
         "68030", false},
        {"classic with an accelerator", TargetPlatform::classic,
         [](BuildSettings& s) {
             // Both MiSTer settings are present here, yet the classic target disregards them and
             // takes its CPU from the accelerator.
             s.classicAccelerator = "68030";
             s.misterCore = MiSTerCore::bigmig;
             s.emulatorProfile = EmulatorProfile::mister;
         },
         "68030", false},
        {"classic without an accelerator", TargetPlatform::classic, [](BuildSettings&) {}, "", false},
        {"UAE 68030", TargetPlatform::emulator, emulator(EmulatorProfile::uae, "68030"), "68030", false},
        {"UAE 68030 with ScummVM", TargetPlatform::emulator,
         emulator(EmulatorProfile::uae, "68030", "whdload, ScummVM "), "68060", false},
        {"Amiberry 68040 with ScummVM", TargetPlatform::emulator,
         emulator(EmulatorProfile::amiberry, "68040", "scummvm"), "68040", false},
        {"Amiberry 68020 with ScummVM", TargetPlatform::emulator,
         emulator(EmulatorProfile::amiberry, "68020", "scummvm"), "68060", false},
        {"UAE with no CPU", TargetPlatform::emulator, emulator(EmulatorProfile::uae, std::nullopt), "68020",
         false},
        {"UAE with an unknown CPU", TargetPlatform::emulator, emulator(EmulatorProfile::uae, "68080"),
         "68020", false},
    };
    for (const auto& c : cases) {
        // Settings are made afresh for each case, so nothing one adjust sets can leak into the
        // next.
        BuildSettings settings = EngineTestSupport::fullSettings(dir.path(), c.target);
        c.adjust(settings);
        EXPECT_EQ(settings.isBigMig(), c.bigMig) << c.name;
        // Made after adjust has run, because the context has to see the changed settings. What it
        // logs is thrown away.
        FullBuildContext context(settings, [](const std::string&) {});
        EXPECT_EQ(Step::cpuLabel(context), c.cpu) << c.name;
        // Drops this context's stage before the next case makes its own, as StepImage does in its
        // destructor.
        context.removeStage();
    }
}

TEST(AminetRules, RowSelectionAndCells) {
    // Rows that must be left out sit beside rows that must be taken: sources "ADF" and blank are
    // refused while "Web", "web" and "website" pass, a row with neither files nor a script is
    // dropped, and the last row stops after three cells. The header has spaces and underscores in
    // its column names, which must not hide the columns.
    const std::string csv =
        "Source;Package Name;File_Download_Name;FilesToInstall;DriveToInstall;LocationToInstall;NewFileName;"
        "ScriptBeingModified;ModifyScript;ScriptPathToChanges\r\n"
        "Web;ReqTools;reqtoolsusr.lha;\"  C/foo  \";SYS;C;;;;\r\n"
        "ADF;ReqTools;reqtoolswide.lha;Libs/x;SYS;Libs;;;;\r\n"
        ";ReqTools;reqtoolswide.lha;Libs/y;SYS;Libs;;;;\r\n"
        "website;Other;whdload_user.lha;C/WHDLoad;SYS;C;;;;\r\n"
        "web;Other;whdload_user.lha;;SYS;C;;;;\r\n"
        "web;Other;whdload_user.lha;;;;;S/User-Startup;;User-Startup_WHD.txt\r\n"
        "web;Short;short.lha\r\n";
    // The one row found names reqtoolsusr.lha, not the archive asked for; the two rows that do
    // name reqtoolswide.lha fail on their source. Its quoted cell "  C/foo  " comes back without
    // quotes or outer spaces.
    const auto reqtools = AminetRules::installRows("ReqToolsWide.lha", csv);
    ASSERT_EQ(reqtools.size(), 1u);
    EXPECT_EQ(reqtools[0].src, "C/foo");
    EXPECT_EQ(reqtools[0].drive, "SYS");
    EXPECT_EQ(reqtools[0].loc, "C");

    // "WHDLoad-User.LHA" finds whdload_user.lha, so neither case nor the kind of separator counts.
    // Of its three rows, the one with no files survives if it changes a script.
    const auto whd = AminetRules::installRows("WHDLoad-User.LHA", csv);
    ASSERT_EQ(whd.size(), 2u);
    EXPECT_EQ(whd[0].src, "C/WHDLoad");
    EXPECT_EQ(whd[1].scriptChanges, "User-Startup_WHD.txt");

    // The same list with plain line feeds must give equal rows, so no carriage return may stay in
    // a last cell.
    std::string lf = csv;
    std::erase(lf, '\r');
    EXPECT_EQ(AminetRules::installRows("ReqToolsWide.lha", lf), reqtools);
    EXPECT_TRUE(AminetRules::installRows("unknown.lha", csv).empty());
    EXPECT_TRUE(AminetRules::installRows("short.lha", csv).empty());
    EXPECT_TRUE(AminetRules::installRows("x.lha", "").empty());
    EXPECT_TRUE(AminetRules::installRows("reqtoolsusr.lha", "source;filedownloadname\n").empty());
    // The key drops spaces and dots and keeps letters and digits, the extension included.
    EXPECT_EQ(AminetRules::matchKey("mui 3.8 usr.lha"), "mui38usrlha");
    EXPECT_EQ(AminetRules::packageName("DOpus416JRbin.LHA"), "DOpus416");
    // Pins the size of the table: adding or removing an entry means changing this number too.
    EXPECT_EQ(AminetRules::archivePackageTable().size(), 63u);
}

TEST(AminetRules, StagingRowsIntoTheSystemTree) {
    OrvaneTesting::TempDir temp;
    const fs::path extracted = temp / "x";
    const fs::path stage = temp / "stage";
    // The file is c/FOO on disk, while the rows ask for C\Foo and C/Foo: lookup must ignore case
    // and take a backslash as a separator.
    touch(extracted / "c" / "FOO", "foo");
    touch(extracted / "Libs" / "a.library", "a");
    touch(extracted / "Libs" / "b.library", "b");
    // Lies beside the extracted folder, exactly where the row "../outside" would lead.
    touch(temp / "outside", "host secret");
    using Row = AminetRules::InstallRow;
    // The first two rows copy one file, to the root and to C under a new name. Then come other
    // drives, a pattern with matches and one without, two paths that climb out with "..", and a
    // row that has a script but no files.
    const std::vector<Row> rows{
        {"sys ", "", "C\\Foo", "", "", "", "", ""},
        {"SYS", "C", "C/Foo", "Bar", "", "", "", ""},
        {"Work", "", "C/Foo", "", "", "", "", ""},
        {"DH1", "", "C/Foo", "", "", "", "", ""},
        {"SYS", "Libs", "Libs/*.library", "", "", "", "", ""},
        {"SYS", "Libs", "Libs/*.none", "", "", "", "", ""},
        {"SYS", "", "../outside", "", "", "", "", ""},
        {"SYS", "../../escape", "C/Foo", "", "", "", "", ""},
        {"SYS", "", "", "", "", "S/User-Startup", "", "x.txt"},
    };
    // Counts copied entries, not rows: Foo, C/Bar and the two libraries make 4. The rows for Work
    // and DH1, the climbing paths and the script row add nothing.
    EXPECT_EQ(AminetRules::stageRows(rows, extracted, stage), 4);
    // The staged name is spelled as in the row, not as on the disk.
    EXPECT_EQ(read(stage / "Foo"), "foo");
    EXPECT_EQ(read(stage / "C" / "Bar"), "foo");
    EXPECT_EQ(read(stage / "Libs" / "b.library"), "b");
    EXPECT_FALSE(fs::exists(stage / "outside"));
    EXPECT_FALSE(fs::exists(temp / "escape"));
}

TEST(HostFileOps, PatternsDepthsAndCopies) {
    EXPECT_TRUE(matchesPattern("c/dir", "C/*"));
    // Unlike in a shell, "*" also matches a name that begins with a dot.
    EXPECT_TRUE(matchesPattern("C/.hidden", "C/*"));
    EXPECT_FALSE(matchesPattern("Libs", "C/*"));

    OrvaneTesting::TempDir temp;
    const fs::path archive = temp / "archive";
    touch(archive / "Libs" / "a.library", "a");
    touch(archive / "Libs" / ".DS_Store");
    touch(archive / "C" / "Dir" / "x");
    // Depth 1 holds the direct children, here Libs and C; depth 0 gives nothing, not the root
    // itself.
    EXPECT_EQ(entriesAtDepth(archive, 1).size(), 2u);
    EXPECT_EQ(entriesAtDepth(archive, 0).size(), 0u);

    // The destination already ends in the matched drawer's name, ignoring case, so the contents go
    // straight into it and no libs/Libs appears. The drawer counts as 1, however much it holds.
    EXPECT_EQ(copyMatching("Lib*", archive, temp / "dest" / "libs"), 1);
    EXPECT_EQ(read(temp / "dest" / "libs" / "a.library"), "a");
    EXPECT_FALSE(fs::exists(temp / "dest" / "libs" / ".DS_Store"));
    // Here the destination has another name, so the drawer is created inside it.
    EXPECT_EQ(copyMatching("Lib*", archive, temp / "Work"), 1);
    EXPECT_EQ(read(temp / "Work" / "Libs" / "a.library"), "a");

    touch(temp / "f1", "new");
    touch(temp / "f2", "old");
    // A file replaces a file, but a folder copied onto an existing folder leaves the file already
    // there: d2/inner stays "old" below.
    copyItemReplacing(temp / "f1", temp / "f2");
    EXPECT_EQ(read(temp / "f2"), "new");
    touch(temp / "d1" / "inner", "new");
    touch(temp / "d2" / "inner", "old");
    copyItemReplacing(temp / "d1", temp / "d2");
    EXPECT_EQ(read(temp / "d2" / "inner"), "old");

    // A link in an archive is neither followed nor copied.
    fs::create_symlink(temp / "f1", archive / "Libs" / "link.library");
    fs::create_directory_symlink(temp / "d1", archive / "LinkedDir");
    // The 2 are a.library and .DS_Store, which this pattern matches directly; inside a copied
    // drawer, as above, .DS_Store is left out.
    EXPECT_EQ(copyMatching("Libs/*", archive, temp / "copied"), 2);
    EXPECT_FALSE(fs::exists(temp / "copied" / "link.library"));
    copyItemReplacing(archive / "LinkedDir", temp / "linkcopy");
    EXPECT_FALSE(fs::exists(temp / "linkcopy"));
    // The last argument turns on matching without regard to case; the path returned has the
    // spelling on the disk. A linked folder is not found even then.
    EXPECT_EQ(findChild(archive, "libs", true), archive / "Libs");
    EXPECT_EQ(findChild(archive, "libs", false), std::nullopt);
    EXPECT_EQ(findChild(archive, "linkeddir", true), std::nullopt);
}

TEST(HostFileOps, FinishingAStagedTree) {
    OrvaneTesting::TempDir temp;
    const fs::path t = temp / "stage";
    // Execute bits are expected at any depth below C but only directly inside a program's drawer:
    // C/Dir/tool gets one, Programs/App/Sub/tool2 does not. Icons and README.txt get none.
    touch(t / "C" / "Dir" / "tool");
    touch(t / "C" / "tool.info");
    touch(t / "Programs" / "App" / "Sub" / "tool2");
    touch(t / "Programs" / "App" / "App.info");
    touch(t / "Programs" / "App" / "README.txt");
    touch(t / "Programs" / "App" / "run");
    // Other/Other is merged into its parent. Where both hold a file of the same name, the outer
    // one wins, so "dropped" must vanish.
    touch(t / "Programs" / "Other" / "Other" / "inner", "inner");
    touch(t / "Programs" / "Other" / "kept", "outer");
    touch(t / "Programs" / "Other" / "Other" / "kept", "dropped");
    touch(t / "App" / "App" / "moved");
    // Installer scripts, their icons and host leftovers must go, with or without text after
    // "Install". Installer.txt shows that beginning with those letters is not enough.
    for (const char* name : {"Install", "install.info", "Install MyTool", "Setup.installer",
                             "Setup.installer.info", "Installer.txt", ".DS_Store", "__uae___x"})
        touch(t / "Programs" / "Tool" / name);
    // The first numbered icon takes over the plain name, replacing the icon there, and the other
    // numbered ones are removed.
    touch(t / "Programs" / "iGame" / "iGame1.info", "icon1");
    touch(t / "Programs" / "iGame" / "iGame3.info", "icon3");
    touch(t / "Programs" / "iGame" / "iGame.info", "plain");

    finishStagedTree(t, std::string("iGame"));
    EXPECT_TRUE(isExecutable(t / "C" / "Dir" / "tool"));
    EXPECT_FALSE(isExecutable(t / "C" / "tool.info"));
    EXPECT_FALSE(isExecutable(t / "Programs" / "App" / "Sub" / "tool2"));
    EXPECT_TRUE(isExecutable(t / "Programs" / "App" / "run"));
    EXPECT_FALSE(isExecutable(t / "Programs" / "App" / "App.info"));
    EXPECT_FALSE(isExecutable(t / "Programs" / "App" / "README.txt"));
    EXPECT_EQ(read(t / "Programs" / "Other" / "inner"), "inner");
    EXPECT_EQ(read(t / "Programs" / "Other" / "kept"), "outer");
    EXPECT_FALSE(fs::exists(t / "Programs" / "Other" / "Other"));
    EXPECT_TRUE(fs::exists(t / "App" / "moved"));
    std::vector<std::string> left;
    // Directory order is unspecified; the comparison needs no sort because a single name may
    // remain.
    for (const auto& e : fs::directory_iterator(t / "Programs" / "Tool"))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"Installer.txt"});
    EXPECT_EQ(read(t / "Programs" / "iGame" / "iGame.info"), "icon1");
    EXPECT_FALSE(fs::exists(t / "Programs" / "iGame" / "iGame1.info"));
    EXPECT_FALSE(fs::exists(t / "Programs" / "iGame" / "iGame3.info"));

    // The root itself is never merged into a child of its own name.
    const fs::path root = temp / "Same";
    // flattenDoubledFolders is called directly here, on a root holding a child of the same name.
    touch(root / "Same" / "file");
    flattenDoubledFolders(root);
    EXPECT_TRUE(fs::exists(root / "Same" / "file"));
}

TEST(HostFileOps, InventoryMatchesSha256sum) {
    OrvaneTesting::TempDir temp;
    touch(temp / "t" / "C" / "b", "bee");
    touch(temp / "t" / "a", "ay");
    // The link points to a file inside the tree, yet it must add no third record.
    fs::create_symlink(temp / "t" / "a", temp / "t" / "link");
    const auto records = inventoryFiles(temp / "t", "SYS");
    ASSERT_EQ(records.size(), 2u);
    // Paths are the volume name, a colon and the path below the root. Capitals sort before small
    // letters, so C/b precedes a.
    EXPECT_EQ(records[0].path, "SYS:C/b");
    EXPECT_EQ(records[1].path, "SYS:a");
    EXPECT_EQ(records[1].sha256, OrvaneTesting::sha256Hex(OrvaneTesting::readFile(temp / "t" / "a")));
    // A folder that does not exist gives an empty inventory instead of an exception.
    EXPECT_TRUE(inventoryFiles(temp / "missing", "SYS").empty());
}

// What the package list of a build cannot install, known before the build: read from the list Orvane
// ships (found among the shipped assets), from a user's list that has no LhA row, and from none.
TEST(AminetRules, PackageRowCoverageNamesWhatTheListCannotInstall) {
    const auto shipped = readPackageList("", fs::path(ORVANE_RESOURCES_DIR) / "Assets");
    ASSERT_TRUE(shipped) << "the shipped list is found among the shipped assets";
    std::vector<PackageInstall> downloads;
    // The ids must exist in the catalogue, since the result is dereferenced at once.
    for (const char* id : {"renderlib", "sysinfo", "amigaamp", "ibrowse", "picasso96", "lumiweather"})
        downloads.push_back(*PackageInstallCatalog::package(id));
    // Has to stay last in downloads: the case with a user package only takes it through back().
    downloads.push_back(
        CustomPackageDefinition::make("My Tool", "http://127.0.0.1/mytool.lha").asPackageInstall());
    // Covers SysInfo and nothing else, so the answer for SysInfo and render.library is the reverse
    // of the shipped list's.
    const std::string ownList =
        "Source;PackageName;FileDownloadName;FilesToInstall;DriveToInstall;LocationToInstall\n"
        "Web;SysInfo;sysinfo.lha;SysInfo;SYS;Programs\n";
    struct Case {
        std::string name;
        std::optional<std::string> list;
        std::vector<PackageInstall> downloads;
        std::vector<std::string> withoutRows;
        bool lhaWithoutRow;
    };
    // Packages are reported by display name, in download order. AmigaAMP, iBrowse, Picasso96,
    // LumiWeather and the user's own package are not reported even with no list. lhaWithoutRow
    // depends on the list alone, so it holds with nothing to download.
    const std::vector<Case> cases{
        {"the shipped list", shipped, downloads, {"SysInfo"}, false},
        {"a list of the user's own", ownList, downloads, {"render.library"}, true},
        {"no list", std::nullopt, downloads, {"render.library", "SysInfo"}, true},
        {"no list, a user package only", std::nullopt, {downloads.back()}, {}, true},
        {"no list, nothing to download", std::nullopt, {}, {}, true},
        {"the shipped list, nothing to download", shipped, {}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto coverage = PackageRowCoverage::of(c.downloads, c.list);
        EXPECT_EQ(coverage.packagesWithoutRows, c.withoutRows);
        EXPECT_EQ(coverage.lhaWithoutRow, c.lhaWithoutRow);
    }
    // The software list's view of the same question, package by package.
    const auto uncovered = PackageRowCoverage::catalogIDsWithoutRows(shipped);
    // This view gives catalogue ids, not display names, and must agree with the table above:
    // sysinfo is the one the shipped list leaves out, renderlib is covered.
    EXPECT_TRUE(uncovered.count("sysinfo"));
    for (const char* id : {"renderlib", "amigaamp", "ibrowse", "picasso96", "lumiweather", "bass", "scummvm"})
        EXPECT_FALSE(uncovered.count(id)) << id;
}
