/*
 * Runs extractADFs, mergeDisk and mergeLocale on small floppy images and host folders, and checks
 * the resulting tree, the log and the disks reported as left out. An ExtractionPlan says which
 * disks are read and in which order; their files are joined into one system folder, where the disk
 * that wrote a path first normally keeps it. Failures fall into separate kinds: a damaged disk
 * gives a warning, the loss of all Workbench-class disks is an error, and a fault of this computer
 * or a cancellation ends the run.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <stop_token>

#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/nativecore/OSInstallStaging.hpp"
#include "buildkit/tests/OSStagingTestSupport.hpp"
#include "diskkit/device/HostIO.hpp"
#include "testing/FaultSeam.hpp"
#include "testing/HandMadeAdf.hpp"
#include "testing/MakeAdf.hpp"

using namespace BuildKit;
using namespace BuildKit::OSInstallStaging;
using namespace DiskKit;
using namespace OrvaneTesting;
using namespace OSStagingTestSupport;
using NativeCoreTestSupport::nativeErrorOf;

namespace {

std::vector<StandInAdf> disks(const std::vector<std::string>& fileNames) {
    std::vector<StandInAdf> chosen;
    for (const auto& disk : standIn32Set())
        if (std::find(fileNames.begin(), fileNames.end(), disk.fileName) != fileNames.end())
            chosen.push_back(disk);
    return chosen;
}

} // namespace

TEST(OSStagingExtractionPeer, OverlaysThePlanLikeUnadfInExtractionOrder) {
    TempDir dir;
    writeStandInSet(dir / "adfs", disks({"Workbench3.2.adf", "Install3.2.adf", "Update3.2.2.adf",
                                         "Locale-German3.2.adf", "GlowIcons3.2.adf"}));
    ExtractionPlan plan;
    plan.base = {dir / "adfs/Workbench3.2.adf"};
    plan.patch = {dir / "adfs/Update3.2.2.adf", dir / "adfs/Install3.2.adf"};
    plan.locale = {dir / "adfs/Locale-German3.2.adf"};
    plan.selectedIconSet = {dir / "adfs/GlowIcons3.2.adf"};
    // Being listed here gives the Update disk the right to replace files of earlier disks; its
    // place in `patch` only decides when it is read.
    plan.replacing = {dir / "adfs/Update3.2.2.adf"};
    Logged logged;
    extractADFs(plan, ConfinedFolder(dir / "sys-host"), logged.log());
    fs::create_directories(dir / "unadf");
    // unadf simply overwrites, so it must be fed the disks in the plan's own order to end with the
    // same files as the merge.
    for (const auto& adf : plan.extractionOrder()) {
        const auto result = runTool({"unadf", adf.string(), "-d", (dir / "unadf").string()}, "unadf");
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }
    EXPECT_EQ(listing(dir / "sys-host"), listing(dir / "unadf"));
    // The update disk came after the Workbench disk and won.
    EXPECT_NE(readText(dir / "sys-host/System/Workbench").find("47.33"), std::string::npos);
    EXPECT_EQ(logged.lines.front(), "==> Extracting 5 ADFs to host staging...");
    EXPECT_TRUE(logged.has("  -> Update3.2.2.adf"));
}

TEST(OSStagingExtraction, BadDisksWarnAndOnlyALostWorkbenchFailsTheBuild) {
    TempDir dir;
    writeStandInSet(dir / "adfs", disks({"Workbench3.2.adf", "Update3.2.2.adf"}));
    writeText(dir / "adfs/Install3.2.adf", "not a floppy");
    const auto whole = readFile(dir / "adfs/Update3.2.2.adf");
    // The first 1000 bytes are not even two 512-byte sectors, so the name still fits a disk of the
    // set but the content cannot be read as one.
    writeFile(dir / "adfs/Extras3.2.2.adf", ByteView(whole.data(), 1000)); // truncated

    // A macOS resource file beside the real disk is filed as a Workbench disk by its name.
    writeText(dir / "adfs/._Workbench3.2.adf", "resource fork");

    ExtractionPlan plan;
    plan.base = {dir / "adfs/._Workbench3.2.adf", dir / "adfs/Workbench3.2.adf"};
    plan.patch = {dir / "adfs/Install3.2.adf", dir / "adfs/Extras3.2.2.adf", dir / "adfs/Update3.2.2.adf"};
    Logged logged;
    extractADFs(plan, ConfinedFolder(dir / "sys-host"), logged.log());
    // C/Version comes from the Update disk, which is last in the plan, so its presence shows that
    // the bad disks before it did not stop the run.
    EXPECT_TRUE(fs::is_regular_file(dir / "sys-host/C/Version")) << logged.text();
    int warnings = 0;
    for (const auto& line : logged.lines)
        warnings += line.starts_with("==> WARN: Failed to extract ");
    // The three are the resource file, the Install text file and the truncated Extras disk. The
    // resource file costs only a warning because a real Workbench disk stands beside it in `base`.
    EXPECT_EQ(warnings, 3) << logged.text();

    // Without one Workbench-class disk extracted the build would carry no system.
    ExtractionPlan broken;
    // Both disks in `base` are unreadable. The good Update disk in `patch` does not make up for
    // that, and the error names the two that were lost.
    broken.base = {dir / "adfs/Install3.2.adf", dir / "adfs/Extras3.2.2.adf"};
    broken.patch = {dir / "adfs/Update3.2.2.adf"};
    const auto error =
        nativeErrorOf([&] { extractADFs(broken, ConfinedFolder(dir / "sys-host2"), logged.log()); });
    EXPECT_EQ(error.kind(), NativeBuildEngineError::Kind::buildFailed);
    EXPECT_NE(error.detail().find("Install3.2.adf, Extras3.2.2.adf"), std::string::npos) << error.detail();

    // An empty plan extracts nothing and is no error.
    Logged empty;
    extractADFs(ExtractionPlan{}, ConfinedFolder(dir / "sys-host3"), empty.log());
    EXPECT_EQ(empty.lines, (std::vector<std::string>{"==> Extracting 0 ADFs to host staging..."}));
}

// A disk of this computer that fails while a floppy is read or unpacked ends the extraction; the
// floppy is never left out as if it were damaged, nor the build carried on without its files.
TEST(OSStagingExtraction, ADiskThatFailsIsNoDiskLeftOut) {
    TempDir dir;
    writeStandInSet(dir / "adfs", disks({"Workbench3.2.adf", "Install3.2.adf"}));
    ExtractionPlan plan;
    plan.base = {dir / "adfs/Workbench3.2.adf"};
    plan.patch = {dir / "adfs/Install3.2.adf"};
    Logged clean;
    // The run without a fault is the reference: it must leave out no disk, and later runs are
    // compared with its tree.
    ASSERT_TRUE(extractADFs(plan, ConfinedFolder(dir / "clean"), clean.log()).empty()) << clean.text();
    int failedRuns = 0;
    failEachCallInTurn([&](uint64_t n, const std::function<void()>& arm) {
        // Each run gets a folder of its own, so files left by a run that broke off cannot fill
        // gaps in the next one.
        const fs::path out = dir / ("run" + std::to_string(n));
        Logged logged;
        std::vector<DiskLeftOut> leftOut;
        arm();
        // Two outcomes are allowed: the call throws because of the fault, or it succeeds in full.
        // A run that returns normally with a disk left out or a file missing is caught by the
        // checks below.
        if (threwForTheFault([&] { leftOut = extractADFs(plan, ConfinedFolder(out), logged.log()); })) {
            ++failedRuns;
            return;
        }
        // The text after << is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(leftOut.empty()) << "call " << n << " left out " << leftOut.front().disk << ": "
                                     << leftOut.front().reason;
        EXPECT_EQ(listing(out), listing(dir / "clean")) << "call " << n;
    });
    // Without this the test would also pass if no fault ever reached the extraction.
    EXPECT_GT(failedRuns, 0);
}

TEST(OSStagingExtraction, ALoopingDiskIsOneWarningAndTheRestArrives) {
    TempDir dir;
    makeAdf(dir / "Workbench3.2.adf", "Workbench3.2", {{"Loop/file", Bytes{'l'}}, {"C/Dir", Bytes{'d'}}});
    // Done after the image is made, so that both files are on the disk before its directory is
    // bent into a loop.
    loopAdfRootDirectory(dir / "Workbench3.2.adf", "Loop");
    ExtractionPlan plan;
    plan.base = {dir / "Workbench3.2.adf"};
    Logged logged;
    extractADFs(plan, ConfinedFolder(dir / "sys-host"), logged.log());
    // What could be read before the loop was noticed stays. The call also returns without
    // throwing, although this is the plan's only Workbench disk: a disk that gave part of its
    // files does not count as lost.
    EXPECT_EQ(readFile(dir / "sys-host/C/Dir"), Bytes{'d'});
    EXPECT_EQ(readFile(dir / "sys-host/Loop/file"), Bytes{'l'});
    // Three lines are the heading, one for the disk and the single warning; a loop reported again
    // and again would give more.
    ASSERT_EQ(logged.lines.size(), 3u) << logged.text();
    EXPECT_TRUE(logged.lines[2].starts_with("==> WARN: Failed to extract Workbench3.2.adf: "))
        << logged.text();
    EXPECT_NE(logged.lines[2].find("loops"), std::string::npos) << logged.text();
}

TEST(OSStagingExtraction, CancellationIsCheckedBeforeEachDisk) {
    TempDir dir;
    writeStandInSet(dir / "adfs", disks({"Workbench3.2.adf", "Update3.2.2.adf"}));
    ExtractionPlan plan;
    plan.base = {dir / "adfs/Workbench3.2.adf"};
    plan.patch = {dir / "adfs/Update3.2.2.adf"};
    std::stop_source stop;
    int extracted = 0;
    const BuildLog log = [&](const std::string& line) {
        // The stop is requested from inside the log callback, while the first disk is being
        // handled, so the place of the request does not depend on timing. That disk is still
        // finished, and the token is seen before the second one starts.
        if (line.starts_with("  -> ") && ++extracted == 1)
            stop.request_stop();
    };
    EXPECT_THROW(extractADFs(plan, ConfinedFolder(dir / "sys-host"), log, stop.get_token()), BuildCancelled);
    // The count stays at 1 because the Update disk is never announced.
    EXPECT_EQ(extracted, 1);
    // What the first disk gave stays.
    EXPECT_TRUE(fs::is_regular_file(dir / "sys-host/System/Workbench"));
    EXPECT_FALSE(fs::exists(dir / "sys-host/C/Version"));
}

TEST(OSStagingExtraction, HostileNamesStayInsideAndCaseVariantsMerge) {
    TempDir dir;
    // Taken literally, "../canary" would land in `stage`, beside sys-host. Instead ".." is staged
    // as the folder "_.." and "a/b" as the file "a_b".
    makeAdf(dir / "Workbench3.2.adf", "Workbench3.2",
            {{"dotdot/canary", Bytes{'x'}}, {"slash", Bytes{'y'}}, {"Libs/a.library", Bytes{'a'}}});
    renameAdfRootEntry(dir / "Workbench3.2.adf", "dotdot", "..");
    renameAdfRootEntry(dir / "Workbench3.2.adf", "slash", "a/b");
    makeAdf(dir / "Update3.2.2.adf", "Update",
            {{"LIBS/b.library", Bytes{'b'}}, {"LIBS/a.library", Bytes{'A'}}});
    fs::create_directories(dir / "outside");
    ExtractionPlan plan;
    plan.base = {dir / "Workbench3.2.adf"};
    plan.patch = {dir / "Update3.2.2.adf"};
    // Without this right the base disk's Libs/a.library would keep its 'a'. With it the content
    // becomes 'A', while folder and file keep the place and spelling of "Libs".
    plan.replacing = plan.patch;
    Logged logged;
    extractADFs(plan, ConfinedFolder(dir / "stage/sys-host"), logged.log());
    EXPECT_EQ(listing(dir / "stage/sys-host"),
              (std::map<std::string, std::string>{{"_..", "dir"},
                                                  {"_../canary", "file " + sha256Hex(Bytes{'x'})},
                                                  {"a_b", "file " + sha256Hex(Bytes{'y'})},
                                                  {"Libs", "dir"},
                                                  {"Libs/a.library", "file " + sha256Hex(Bytes{'A'})},
                                                  {"Libs/b.library", "file " + sha256Hex(Bytes{'b'})}}));
    EXPECT_TRUE(fs::is_empty(dir / "outside"));
    EXPECT_EQ(fs::directory_iterator(dir / "stage")->path().filename(), "sys-host");
}

// The first disk to put a file in the system keeps it: a later disk only adds, unless its file is
// the same, it is a disk that replaces by right (the Update disk), or it is the icon set and the
// file an icon. A folder and a file never take each other's place.
TEST(OSStagingExtraction, TheFirstDiskToWriteAPathKeepsIt) {
    TempDir dir;
    makeAdf(dir / "Workbench3.2.adf", "Workbench3.2",
            {{"C/Dir", Bytes{'w'}},
             {"S/Startup-Sequence", Bytes{'s'}},
             {"Prefs.info", Bytes{'i'}},
             {"Prefs/Font", Bytes{'f'}},
             {"Tools", Bytes{'t'}}});
    // Against the Workbench disk, C/Dir and Prefs.info differ and are refused, and Tools is a
    // folder where a file stands. Startup-Sequence has the same bytes and is not reported, and
    // Extras/Readme is new and is added.
    makeAdf(dir / "Extras3.2.adf", "Extras3.2",
            {{"C/Dir", Bytes{'x'}},
             {"S/Startup-Sequence", Bytes{'s'}},
             {"Prefs.info", Bytes{'x'}},
             {"Tools/Clock", Bytes{'c'}},
             {"Extras/Readme", Bytes{'r'}}});
    // As the icon set this disk may replace Prefs.info, but Prefs/Font is no icon and stays with
    // the Workbench disk.
    makeAdf(dir / "GlowIcons3.2.adf", "GlowIcons3.2",
            {{"Prefs.info", Bytes{'g'}}, {"Prefs/Font", Bytes{'g'}}});
    // The right to replace covers C/Dir, a file for a file. It does not let the file Prefs take
    // the place of the folder Prefs.
    makeAdf(dir / "Update3.2.2.adf", "Update3.2.2", {{"C/Dir", Bytes{'u'}}, {"Prefs", Bytes{'u'}}});
    ExtractionPlan plan;
    plan.base = {dir / "Workbench3.2.adf"};
    plan.patch = {dir / "Extras3.2.adf", dir / "Update3.2.2.adf"};
    plan.selectedIconSet = {dir / "GlowIcons3.2.adf"};
    plan.replacing = {dir / "Update3.2.2.adf"};
    Logged logged;
    const auto leftOut = extractADFs(plan, ConfinedFolder(dir / "sys-host"), logged.log());
    EXPECT_EQ(listing(dir / "sys-host"),
              (std::map<std::string, std::string>{{"C", "dir"},
                                                  {"C/Dir", "file " + sha256Hex(Bytes{'u'})},
                                                  {"Extras", "dir"},
                                                  {"Extras/Readme", "file " + sha256Hex(Bytes{'r'})},
                                                  {"Prefs", "dir"},
                                                  {"Prefs.info", "file " + sha256Hex(Bytes{'g'})},
                                                  {"Prefs/Font", "file " + sha256Hex(Bytes{'f'})},
                                                  {"S", "dir"},
                                                  {"S/Startup-Sequence", "file " + sha256Hex(Bytes{'s'})},
                                                  {"Tools", "file " + sha256Hex(Bytes{'t'})}}))
        << logged.text();
    // Entries follow the extraction order, with the icon set last. A refusal covers single paths
    // only: each of these disks still gave the system its other files. "Prefs/" has a slash
    // because a folder stands there.
    EXPECT_EQ(leftOut, (std::vector<DiskLeftOut>{
                           {"Extras3.2.adf", "would replace C/Dir, Prefs.info, Tools of Workbench3.2.adf; "
                                             "Workbench3.2.adf's were kept"},
                           {"Update3.2.2.adf",
                            "would replace Prefs/ of Workbench3.2.adf; Workbench3.2.adf's was kept"},
                           {"GlowIcons3.2.adf",
                            "would replace Prefs/Font of Workbench3.2.adf; Workbench3.2.adf's was kept"}}))
        << logged.text();
    EXPECT_TRUE(logged.has("==> Update3.2.2.adf replaced 1 file of the earlier disks: C/Dir"))
        << logged.text();
    EXPECT_TRUE(
        logged.has("==> WARN: Extras3.2.adf would replace C/Dir, Prefs.info, Tools of Workbench3.2.adf; "
                   "Workbench3.2.adf's were kept"))
        << logged.text();
    EXPECT_TRUE(logged.has("==> GlowIcons3.2.adf replaced 1 file of the earlier disks: Prefs.info"))
        << logged.text();
}

// A disk joins the system by renames that keep each file's date: one for each file going into a
// folder the system has, one for a whole folder it lacks. A copy of the bytes would cost several
// host calls a file.
TEST(OSStagingExtraction, ADiskJoinsTheSystemByARenameAFile) {
    TempDir dir;
    constexpr int count = 300;
    std::map<std::string, std::string> tree;
    // c/ exists in the system under another case, so its files must go in one by one; Libs does
    // not exist there and can move as a whole.
    for (int i = 0; i < count; ++i) {
        tree["c/Tool" + std::to_string(i)] = "tool " + std::to_string(i);
        tree["Libs/Sub/lib" + std::to_string(i) + ".library"] = "library " + std::to_string(i);
    }
    writeTree(dir / "disk", tree);
    // utimensat takes the access time first and the modification time second, which is why
    // dated[1] is compared with st_mtim below.
    const struct timespec dated[2] = {{978307200, 0}, {978307200, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "disk/c/Tool7").c_str(), dated, 0), 0);
    writeTree(dir / "sys", {{"C/Dir", "dir"}});
    // Owners are keyed by the lower-case path, so "c/dir" stands for the system's C/Dir.
    PathOwners owners{{"c/dir", "Workbench3.2.adf"}};

    HostIO::armForTest(0);
    // The counter is read before and after, and only the difference is used, so calls made while
    // the folders were set up do not count.
    const uint64_t before = HostIO::callsSoFar();
    const auto report = mergeDisk(ConfinedFolder(dir / "disk"), ConfinedFolder(dir / "sys"), "Extras3.2.adf",
                                  false, false, owners);
    const uint64_t calls = HostIO::callsSoFar() - before;
    // Put back before the checks, since a failing ASSERT leaves the test at once.
    HostIO::disarmForTest();

    // 300 renames for the files going into C and one for the whole of Libs make 301.
    EXPECT_LE(calls, uint64_t(count + 1));
    EXPECT_TRUE(report.replaced.empty());
    EXPECT_TRUE(report.kept.empty());
    // The 600 files of the disk are entered one by one, also those that moved inside Libs with a
    // single rename, plus the C/Dir that was there: 2 × 300 + 1 = 601.
    ASSERT_EQ(owners.size(), size_t(2 * count + 1));
    EXPECT_EQ(owners.at("c/dir"), "Workbench3.2.adf");
    for (const auto& [path, text] : tree) {
        // The disk's "c" joins the system's "C".
        const std::string placed = path.starts_with("c/") ? "C" + path.substr(1) : path;
        EXPECT_EQ(readText(dir / "sys" / placed), text) << placed;
        EXPECT_EQ(owners.at(lowercasedText(placed)), "Extras3.2.adf") << placed;
    }
    struct stat st {};
    ASSERT_EQ(::stat((dir / "sys/C/Tool7").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, dated[1].tv_sec);
    // What the system took has left the unpacked tree.
    EXPECT_TRUE(fs::is_empty(dir / "disk/c"));
    EXPECT_FALSE(fs::exists(dir / "disk/Libs"));
}

TEST(OSStagingExtraction, LocaleMergeTakesDrawersTwoAndThreeDeepDeeperLast) {
    TempDir dir;
    const auto sys = dir / "sys-host";
    // Depth counts the parts of the path: Storage/Locale is two deep and Storage/Deep/Locale
    // three, so both are merged. Storage/Deep/Er/Locale is four deep and is passed over.
    writeTree(sys, {{"Storage/Locale/Catalogs/x.catalog", "depth 2"},
                    {"Storage/Locale/only2", "two"},
                    {"Storage/Deep/Locale/Catalogs/x.catalog", "depth 3"},
                    {"Storage/Deep/Er/Locale/Catalogs/far.catalog", "depth 4"},
                    {"Storage/locale/lower", "case matters"},
                    {"Catalogs/deutsch/dos.catalog", "top catalogs"},
                    {"Help/deutsch/a.guide", "help"},
                    {"LOCALE/Countries/x.country", "existing drawer in another case"}});
    Logged logged;
    mergeLocale(ConfinedFolder(sys), logged.log());
    // The existing drawer is reused, never a second "Locale" beside "LOCALE".
    EXPECT_FALSE(fs::exists(sys / "Locale"));
    // Both drawers hold this file. The one three deep is merged after the one two deep and
    // overwrites it.
    EXPECT_EQ(readText(sys / "LOCALE/Catalogs/x.catalog"), "depth 3");
    EXPECT_EQ(readText(sys / "LOCALE/only2"), "two");
    EXPECT_FALSE(fs::exists(sys / "LOCALE/Catalogs/far.catalog"));
    // The drawer to merge from must be spelled "Locale" exactly, whereas the drawer to merge into
    // is found in whatever case it has.
    EXPECT_FALSE(fs::exists(sys / "LOCALE/lower"));
    EXPECT_EQ(readText(sys / "LOCALE/Catalogs/deutsch/dos.catalog"), "top catalogs");
    EXPECT_EQ(readText(sys / "LOCALE/Help/deutsch/a.guide"), "help");
    EXPECT_EQ(readText(sys / "LOCALE/Countries/x.country"), "existing drawer in another case");
    // Nothing is moved away.
    EXPECT_TRUE(fs::exists(sys / "Storage/Locale/only2"));
    // Only the top-level Catalogs and Help are logged; the Locale drawers found deeper are merged
    // without a line. The text says "Locale" even though the drawer on disk is "LOCALE".
    EXPECT_EQ(logged.lines, (std::vector<std::string>{"==> Locale merge: Catalogs -> Locale/Catalogs",
                                                      "==> Locale merge: Help -> Locale/Help"}));
}
