// Where disk creation finds the FastFileSystem handler: the ADF folder and the install CD.

#include <gtest/gtest.h>

#include "buildkit/nativecore/NativeBuildCore.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "buildkit/tests/NativeCoreTestSupport.hpp"
#include "testing/HandMadeAdf.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

using namespace BuildKit;
using namespace OrvaneTesting;
namespace fs = std::filesystem;

using namespace NativeCoreTestSupport;

namespace {

// The version marks the bytes: each disk in a test gets its own, so comparing the result with
// handler("2.0") tells which disk it was read from.
Bytes handler(const std::string& version) {
    return fastFileSystem(version);
}

// is_empty() throws when the folder does not exist, so a true result also says that the folder
// itself is still there.
bool isEmptyFolder(const fs::path& folder) {
    return fs::is_empty(folder);
}

} // namespace

TEST(NativeCoreHandler, AdfSearchOrderWorkbenchInstallTopThenDeep) {
    TempDir dir;
    // Scan folders are expected below this folder, which is why it can be checked for leftovers at
    // the end.
    ScopedTemporaryDirectory tmp(dir / "tmp");
    const auto adfs = dir / "adfs";
    fs::create_directories(adfs / "sub");
    makeAdf(adfs / "Extras3.2.adf", "Extras3.2", {{"Prefs/Printer", Bytes(100, 3)}});
    makeAdf(adfs / "Install3.2.adf", "Install3.2", {{"L/FastFileSystem", handler("2.0")}});
    makeAdf(adfs / "sub" / "Workbench3.2.adf", "Workbench3.2", {{"L/FastFileSystem", handler("3.0")}});
    makeAdf(adfs / "WORKBENCH3.2.ADF", "Workbench3.2", {{"Libs/x", Bytes(10, 1)}, {"L/FastFileSystem", {}}});
    // The handler sits three folders deep and in lower case, so it is found only if the search
    // looks below the root and ignores case.
    makeAdf(adfs / "Aaa.adf", "Aaa", {{"Deep/Er/l/fastfilesystem", handler("4.0")}});
    // Reached once Install and Aaa are gone: an unreadable image must be passed over and not end
    // the search.
    writeText(adfs / "Broken.adf", "not a floppy at all");
    // The dot file would sort before the others and holds a handler, so version 9.0 turning up in
    // a result would mean that hidden files are searched.
    makeAdf(adfs / ".Hidden.adf", "Hidden", {{"L/FastFileSystem", handler("9.0")}});

    // The top Workbench ADF has an empty handler (passed over), so Install is next.
    Logged logged;
    auto found = NativeBuildCore::locateFastFileSystem(adfs, logged.log());
    EXPECT_EQ(found.bytes, handler("2.0"));
    EXPECT_EQ(found.source, "Install3.2.adf");
    // The whole log is compared, so passing over the empty handler must add no line. This has to
    // come before the later searches, which write to the same log.
    EXPECT_EQ(logged.lines, (std::vector<std::string>{"==> Locating FastFileSystem handler...",
                                                      "==> Found FastFileSystem in Install3.2.adf"}));

    // Without it the whole top list follows in name order, any case of the name.
    fs::remove(adfs / "Install3.2.adf");
    EXPECT_EQ(NativeBuildCore::locateFastFileSystem(adfs, logged.log()).bytes, handler("4.0"));
    // Then the deep list.
    fs::remove(adfs / "Aaa.adf");
    // The top folder now has only disks without a usable handler, so the search goes down to
    // sub/Workbench3.2.adf.
    EXPECT_EQ(NativeBuildCore::locateFastFileSystem(adfs, logged.log()).bytes, handler("3.0"));
    EXPECT_TRUE(isEmptyFolder(dir / "tmp")) << "scan folders are removed";
}

TEST(NativeCoreHandler, NothingUsableIsALayoutErrorAndLeavesNoScanFolder) {
    TempDir dir;
    ScopedTemporaryDirectory tmp(dir / "tmp");
    const auto adfs = dir / "adfs";
    fs::create_directories(adfs);
    // Runs the search and returns the error's detail. A search that succeeds returns "<found>",
    // which matches neither expected text and so shows up plainly in the failure.
    auto detail = [&] {
        try {
            NativeBuildCore::locateFastFileSystem(adfs, [](const std::string&) {});
        } catch (const NativeBuildEngineError& error) {
            EXPECT_EQ(error.kind(), NativeBuildEngineError::Kind::layoutError);
            return error.detail();
        }
        return std::string("<found>");
    };
    // The folder holds no ADF at all yet. This has a message of its own, apart from the one below
    // for disks that were searched in vain.
    EXPECT_EQ(detail(), "no ADF files found in " + adfs.string() + "; cannot locate FastFileSystem for DOS7");

    // A volume with an entry named "..": extraction stays inside the scan folder.
    makeAdf(adfs / "Workbench.adf", "WB", {{"Escape", handler("46.1")}, {"C/Dir", Bytes(5, 2)}});
    // The entry is made under an ordinary name first and then renamed on the finished disk image.
    renameAdfRootEntry(adfs / "Workbench.adf", "Escape", "..");
    writeText(adfs / "notes.adf", "plain text");
    EXPECT_EQ(detail(),
              "FastFileSystem not found in any ADF under " + adfs.string() + "; cannot register DOS7");
    EXPECT_TRUE(isEmptyFolder(dir / "tmp"));
    // The two entries are "tmp" and "adfs"; a third would be something written outside the scan
    // folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2)
        << "nothing escaped";
}

TEST(NativeCoreHandlerPeer, InstallCdHandlerIsTakenFromTheFirstLPath) {
    TempDir dir;
    // Writes the files below a folder named after the CD, packs that folder with xorriso and
    // returns the path of the image.
    auto makeCd = [&](const std::string& name, const std::vector<std::pair<std::string, Bytes>>& files) {
        const auto root = dir / (name + "-root");
        for (const auto& [path, bytes] : files)
            writeFile(root / path, bytes);
        const auto iso = dir / (name + ".iso");
        const auto result = runTool(
            {"xorriso", "-as", "mkisofs", "-quiet", "-J", "-joliet-long", "-o", iso.string(), root.string()},
            "xorriso");
        // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda has to
        // return a string.
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return iso.string();
    };
    // Two paths end in L/FastFileSystem here, and the one at the root must win although it is
    // listed second: 45.9, not 45.1.
    const std::string full = makeCd("full", {{"OS-Version3.9/Workbench3.5/L/FastFileSystem", handler("45.1")},
                                             {"L/FastFileSystem", handler("45.9")},
                                             {"XL/FastFileSystem", handler("1.1")},
                                             {"FastFileSystem", handler("1.2")}});
    // With no L folder, the file in XL is the expected result, while the one at the root is not
    // taken.
    const std::string xl =
        makeCd("xl", {{"XL/FastFileSystem", handler("1.1")}, {"FastFileSystem", handler("1.2")}});
    // Unlike on the ADF disks, case counts here: l/fastfilesystem is not accepted.
    const std::string none =
        makeCd("none", {{"FastFileSystem", handler("1.2")}, {"l/fastfilesystem", handler("1.3")}});

    Logged logged;
    const auto fromFull = ISOStaging::fastFileSystemFromISO(full, logged.log());
    ASSERT_TRUE(fromFull);
    EXPECT_EQ(fromFull->bytes, handler("45.9"));
    EXPECT_EQ(logged.lines, std::vector<std::string>{"==> Found FastFileSystem from ISO: L/FastFileSystem"});
    const auto fromXL = ISOStaging::fastFileSystemFromISO(xl, logged.log());
    ASSERT_TRUE(fromXL);
    EXPECT_EQ(fromXL->bytes, handler("1.1"));
    EXPECT_FALSE(ISOStaging::fastFileSystemFromISO(none, logged.log()));

    // Not a CD, a missing file, and a CD cut short so that the handler's extent lies past the end.
    writeText(dir / "text.iso", std::string(40000, 'x'));
    EXPECT_FALSE(ISOStaging::fastFileSystemFromISO((dir / "text.iso").string(), logged.log()));
    EXPECT_FALSE(ISOStaging::fastFileSystemFromISO((dir / "missing.iso").string(), logged.log()));
    const std::string cut = makeCd("cut", {{"L/FastFileSystem", Bytes(300000, 7)}});
    // The handler alone takes 300000 bytes, so it cannot lie whole within the 100000 that remain.
    // The result must be empty and not a shortened handler.
    fs::resize_file(cut, 100000);
    EXPECT_FALSE(ISOStaging::fastFileSystemFromISO(cut, logged.log()));
    // The two lines come from the "full" and "xl" CDs; the searches that found nothing logged
    // nothing.
    EXPECT_EQ(logged.lines.size(), 2u);
}

// Folders often keep an older release's disks beside the one being installed: the handler is the
// release's own, and for long names one too old is passed over rather than taken or fatal.
TEST(NativeCoreHandler, TheReleasesOwnDisksComeFirstAndTooOldHandlersArePassedOver) {
    TempDir dir;
    ScopedTemporaryDirectory tmp(dir / "tmp");
    const auto adfs = dir / "adfs";
    fs::create_directories(adfs);
    makeAdf(adfs / "Workbench3.1.adf", "Workbench3.1", {{"L/FastFileSystem", handler("40.1")}});
    makeAdf(adfs / "Workbench3.2.adf", "Workbench3.2", {{"L/FastFileSystem", handler("47.2")}});
    makeAdf(adfs / "Install3.2.adf", "Install3.2", {{"C/Copy", Bytes(30, 1)}});
    // This disk holds no handler but carries the highest release in its name. Release 3.2.2 must
    // still be served by the Workbench disk of 3.2.
    makeAdf(adfs / "Update3.2.2.adf", "Update3.2.2", {{"C/Version", Bytes(30, 2)}});
    const std::string skipped31 =
        "==> Skipping the FastFileSystem of Workbench3.1.adf (version 40.1): DOS\\7 partitions need version "
        "46 or later";

    // Each row gives the chosen release, whether long names are needed, the disk expected to
    // serve, and whether the 3.1 disk must be logged as skipped. The limit of 46 applies only with
    // long names: for release 3.1, version 40.1 is taken without them, but with them it is skipped
    // and 47.2 serves.
    const struct {
        std::optional<std::string> chosen;
        bool forLongNames;
        std::string source;
        bool skips31;
    } cases[] = {
        {std::nullopt, false, "Workbench3.2.adf", false}, // the newest release the names tell
        {std::nullopt, true, "Workbench3.2.adf", false},  {"3.2.2", true, "Workbench3.2.adf", false},
        {"3.1", false, "Workbench3.1.adf", false}, // the chosen release's own, old as it is
        {"3.1", true, "Workbench3.2.adf", true},   // too old for long names: the next one serves
    };
    for (const auto& c : cases) {
        // A new log for each row, so that a skip logged for one cannot count for another.
        Logged logged;
        const auto found =
            NativeBuildCore::locateFastFileSystem(adfs, logged.log(), {c.chosen, c.forLongNames});
        const std::string what = c.chosen.value_or("auto") + (c.forLongNames ? " DOS7" : " DOS3");
        EXPECT_EQ(found.source, c.source) << what;
        EXPECT_EQ(found.bytes, handler(c.source == "Workbench3.1.adf" ? "40.1" : "47.2")) << what;
        // Checked both ways: the skip line must be there when expected and absent otherwise.
        EXPECT_EQ(logged.has(skipped31), c.skips31) << what << "\n" << logged.text();
    }

    // None fits: the disks tried are named with their versions.
    fs::remove(adfs / "Workbench3.2.adf");
    // Now two disks hold a handler, 40.1 and 40.42, and both are below 46.
    makeAdf(adfs / "Install3.1.adf", "Install3.1", {{"L/FastFileSystem", handler("40.42")}});
    Logged logged;
    try {
        NativeBuildCore::locateFastFileSystem(adfs, logged.log(), {std::nullopt, true});
        ADD_FAILURE() << "a handler too old for long names was taken";
    } catch (const NativeBuildEngineError& error) {
        // Handlers that are all too old give toolMissing, while finding none at all gives
        // layoutError as in the test above.
        EXPECT_EQ(error.kind(), NativeBuildEngineError::Kind::toolMissing);
        EXPECT_EQ(error.detail(), "FastFileSystem 46 or later for DOS\\7 (Workbench3.1.adf has version 40.1, "
                                  "Install3.1.adf has version 40.42)");
    }
    EXPECT_TRUE(logged.has(skipped31)) << logged.text();
    EXPECT_TRUE(isEmptyFolder(dir / "tmp"));
}

// When the release's own disks hold no handler, the one of another release's disk, or of a disk
// that is no install disk, is taken with a warning; the release's own one says nothing more.
TEST(NativeCoreHandler, AHandlerFromADiskNotOfTheReleaseIsAWarning) {
    TempDir dir;
    ScopedTemporaryDirectory tmp(dir / "tmp");
    const auto adfs = dir / "adfs";
    fs::create_directories(adfs);
    makeAdf(adfs / "Workbench3.2.adf", "Workbench3.2", {{"C/Dir", Bytes(30, 1)}});
    makeAdf(adfs / "Workbench3.1.adf", "Workbench3.1", {{"L/FastFileSystem", handler("40.1")}});
    const struct {
        std::string disk;
        std::string volume;
    } cases[] = {{"Workbench3.1.adf", "Workbench3.1"}, {"Lemmings.adf", "Lemmings"}};
    // The rows depend on their order: the first uses the 3.1 disk made above, and the second
    // removes it so that only the Lemmings disk holds a handler.
    for (const auto& c : cases) {
        if (c.disk == "Lemmings.adf") {
            fs::remove(adfs / "Workbench3.1.adf");
            makeAdf(adfs / c.disk, c.volume, {{"L/FastFileSystem", handler("40.1")}});
        }
        Logged logged;
        // Long names are not asked for, so version 40.1 is not refused for its age and only the
        // origin of the disk is at stake.
        const auto found = NativeBuildCore::locateFastFileSystem(adfs, logged.log(), {"3.2", false});
        EXPECT_EQ(found.source, c.disk);
        EXPECT_TRUE(found.fromOtherRelease) << c.disk;
        // The warning must be the last line of the log.
        EXPECT_EQ(logged.lines.back(), "==> WARN: the FastFileSystem comes from " + c.disk +
                                           ", which is no install disk of AmigaOS 3.2: the release's own "
                                           "disks hold none")
            << logged.text();
    }
    // The Lemmings disk stays in the folder, so the release's own disk has to win over a handler
    // that was good enough a moment ago.
    makeAdf(adfs / "Install3.2.adf", "Install3.2", {{"L/FastFileSystem", handler("47.2")}});
    Logged logged;
    const auto own = NativeBuildCore::locateFastFileSystem(adfs, logged.log(), {"3.2", false});
    EXPECT_EQ(own.source, "Install3.2.adf");
    EXPECT_FALSE(own.fromOtherRelease);
    // The whole log is searched, which works only because this search has a log of its own.
    EXPECT_EQ(logged.text().find("WARN"), std::string::npos) << logged.text();
}
