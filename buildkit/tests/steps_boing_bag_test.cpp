// AmigaOS 3.9 Boing Bags over the staged system, and the backdrop pictures of the staged system.

#include <gtest/gtest.h>

#include "buildkit/steps/system/BackdropPresets.hpp"
#include "buildkit/steps/system/BoingBagUpdates.hpp"
#include "buildkit/tests/EngineTestSupport.hpp"
#include "buildkit/tests/OSStagingTestSupport.hpp"
#include "diskkit/archives/LHAWriter.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/PeerTool.hpp"

using namespace BuildKit;
using namespace EngineTestSupport;
using namespace NativeCoreTestSupport;
using OrvaneTesting::TempDir;
using OrvaneTesting::writeText;

namespace {

// An LHA archive holding `payload` as the member `member`.
fs::path boingBag(const fs::path& path, const std::string& member, const fs::path& payload) {
    // The bag gets a plain ReadMe as its first member, so a step that simply took the first entry
    // would pick up the wrong file. The payload is read here, so it has to exist before this call.
    DiskKit::LHAWriter writer;
    writer.addFile("ReadMe", DiskKit::Bytes{'r'});
    writer.addFile(member, OrvaneTesting::readFile(payload));
    OrvaneTesting::writeFile(path, writer.finish());
    return path;
}

// The update payload as the real bags carry it: a ZIP whose entries are encrypted.
fs::path encryptedPayload(const fs::path& dir, const std::string& password) {
    // Eight files go into the tree. Some stand in folders or under names that a bag's list takes,
    // others sit right beside them, so the tests can tell a listed file from its neighbour.
    const fs::path tree = dir / "payload-tree";
    writeText(tree / "C" / "Dir", "dir 45");
    writeText(tree / "Classes" / "Gadgets" / "x.gadget", "gadget");
    // "Classes2" begins with the same letters as the listed folder "Classes". Matching by bare
    // prefix instead of by whole folder name would let this file through.
    writeText(tree / "Classes2" / "y", "not a listed folder");
    writeText(tree / "Locale" / "Catalogs" / "z.catalog", "locale");
    writeText(tree / "Fonts" / "f.font", "font");
    writeText(tree / "Devs" / "serial.device", "serial");
    // The suffix does not survive the overlay: the second bag lays this file down as "Devs/AmigaOS
    // ROM Update", while the first bag's list does not take it at all.
    writeText(tree / "Devs" / "AmigaOS ROM Update.BB39-2", "rom update");
    writeText(tree / "Devs" / "other.device", "not listed");
    const fs::path zip = dir / "payload.zip";
    // The folder names are relative, so zip has to run inside the tree. Entries are then stored as
    // "C/Dir" and so on, the form in which the lists are matched, and not under the path of the
    // temporary folder.
    const auto made = OrvaneTesting::runTool({"zip", "-q", "-r", "-P", password, zip.string(), "C", "Classes",
                                              "Classes2", "Locale", "Fonts", "Devs"},
                                             "zip", 60, std::nullopt, tree);
    // An ASSERT is not possible in a function that returns a value, so a failed zip run is
    // recorded here and the caller still goes on with the path.
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return zip;
}

// Gives the regular files below `root` as relative paths with forward slashes. Folders are not
// listed, so an empty folder left by a step does not show up in a comparison.
std::vector<std::string> hostTree(const fs::path& root) {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            out.push_back(entry.path().lexically_relative(root).generic_string());
    // Directory iteration has no fixed order; sorting makes whole-vector comparison possible.
    // Expected lists must therefore be in byte order, with capitals first: "Devs/AmigaOS ROM
    // Update" stands before "Devs/serial.device".
    std::sort(out.begin(), out.end());
    return out;
}

// Member order matters. `context` writes to `logged` and works below `tmp`, so it is declared last
// and destroyed first, and `dir`, which holds everything on disk, goes last.
struct BagContext {
    TempDir dir;
    ScopedTemporaryDirectory tmp{dir / "tmp"};
    Logged logged;
    std::unique_ptr<FullBuildContext> context;

    // `change` edits the settings before the context is built from them. The version is set to 3.9
    // afterwards, since the bags are applied to that version only; a test for another version
    // overwrites it before calling applyAll.
    explicit BagContext(const std::function<void(BuildSettings&)>& change) {
        BuildSettings settings = fullSettings(dir.path(), TargetPlatform::emulator);
        change(settings);
        context = std::make_unique<FullBuildContext>(settings, logged.log());
        context->detectedWBVersion = "3.9";
    }
    // The stage is removed while `context` and the temporary folders still exist, because the
    // members are destroyed only after this body has run.
    ~BagContext() { context->removeStage(); }

    // What the build's record names as left out.
    std::vector<std::string> leftOut() const {
        // Names are kept in the order of the record and duplicates are not merged, so comparing
        // with a one-element vector also proves that a bag was not recorded twice.
        std::vector<std::string> names;
        for (const auto& item : context->outcome.account().leftOut)
            names.push_back(item.name);
        return names;
    }
};

} // namespace

TEST(StepsBoingBagPeer, TheMemberNameChoosesTheBagAndOnlyListedFilesAreLaidOver) {
    TempDir media;
    const auto payload = encryptedPayload(media.path(), "second");
    const auto bag2 = boingBag(media / "BoingBag39-2.lha", "BoingBag39-2/AmigaOS-Update", payload);
    // The second bag's archive is deliberately put into the first bag's setting. The log line
    // below must still say "Boing Bag 2", and only the password stored under 2 opens the payload.
    BagContext bag([&](BuildSettings& s) { s.boingBag1Path = bag2.string(); });
    BoingBagUpdates::applyAll(*bag.context, {{1, "first"}, {2, "second"}});
    // Four of the eight payload files arrive. Classes2/y, the catalog, the font and other.device
    // stay out because the second bag's lists do not name them.
    EXPECT_EQ(hostTree(OSStagingTestSupport::onHost(*bag.context->systemTree, bag.dir / "staged")),
              (std::vector<std::string>{"C/Dir", "Classes/Gadgets/x.gadget", "Devs/AmigaOS ROM Update",
                                        "Devs/serial.device"}));
    EXPECT_TRUE(bag.logged.has("==> Boing Bag 2: applied AmigaOS-Update (4 files overlaid onto SYS:)"))
        << bag.logged.text();
    // Checks the content as well as the name: the staged file without the suffix has to hold the
    // bytes of the payload file with it.
    EXPECT_EQ(*bag.context->systemTree->readFile("Devs/AmigaOS ROM Update"),
              OrvaneTesting::readFile(media / "payload-tree" / "Devs" / "AmigaOS ROM Update.BB39-2"));
    // Files that the lists pass over are not a loss, so they must not put the bag under what was
    // left out.
    EXPECT_TRUE(bag.leftOut().empty());

    // The first bag's lists take Fonts too; both settings may name the same archive.
    const auto bag1 = boingBag(media / "BoingBag1.lha", "BB1/AmigaOS-Update", payload);
    BagContext twice([&](BuildSettings& s) {
        s.boingBag1Path = bag1.string();
        s.boingBag2Path = bag1.string();
    });
    // Only password 1 is given, and it is the one the payload was encrypted with. Both settings
    // lead to the same first bag, so this single entry serves both runs.
    BoingBagUpdates::applyAll(*twice.context, {{1, "second"}});
    EXPECT_EQ(hostTree(OSStagingTestSupport::onHost(*twice.context->systemTree, twice.dir / "staged")),
              (std::vector<std::string>{"C/Dir", "Classes/Gadgets/x.gadget", "Devs/serial.device",
                                        "Fonts/f.font"}));
    // The archive is applied once per setting, not once per file on disk. The second run writes
    // the same four files again, so the tree looks as after one run while the log line appears
    // twice.
    EXPECT_EQ(std::count(twice.logged.lines.begin(), twice.logged.lines.end(),
                         "==> Boing Bag 1: applied AmigaOS-Update (4 files overlaid onto SYS:)"),
              2);
}

// A bag that is not laid over is named as left out, so the build cannot end as complete.
TEST(StepsBoingBagPeer, EachBadBagIsOneWarningAndTheBuildGoesOn) {
    TempDir media;
    const auto payload = encryptedPayload(media.path(), "second");
    const auto good = boingBag(media / "bb2.lha", "BoingBag39-2/AmigaOS-Update", payload);
    // This is a sound LHA archive with two members, neither of them named AmigaOS-Update. It
    // unpacks, so it reaches the "no payload" warning and not the "install failed" one.
    const auto noPayload = boingBag(media / "empty.lha", "Docs/ReadMe2", payload);
    writeText(media / "notlha.lha", "this is not an archive");
    struct Case {
        const char* label;
        fs::path archive;
        BoingBagUpdates::Passwords passwords;
        std::string warning;
    };
    // The first three warnings are compared up to the colon only, as the reason after it differs
    // by cause. They say "Boing Bag 1" although the archive is the second bag: a failure is named
    // after the setting, a success after the bag that was recognised.
    const std::vector<Case> cases = {
        {"wrong password", good, {{2, "wrong"}}, "==> WARN: Boing Bag 1 install failed: "},
        {"no password configured", good, BoingBagUpdates::configuredPasswords(),
         "==> WARN: Boing Bag 1 install failed: "},
        {"not an LHA archive",
         media / "notlha.lha",
         {{2, "second"}},
         "==> WARN: Boing Bag 1 install failed: "},
        {"no payload",
         noPayload,
         {{2, "second"}},
         "==> WARN: empty.lha has no AmigaOS-Update payload — skipping"},
    };
    for (const auto& c : cases) {
        BagContext bag([&](BuildSettings& s) {
            s.boingBag1Path = c.archive.string();
            // The second setting names a file that does not exist. As exactly one log line and one
            // left-out name are expected below, a path without a file has to be passed over
            // silently.
            s.boingBag2Path = (media / "missing.lha").string();
        });
        BoingBagUpdates::applyAll(*bag.context, c.passwords);
        const auto warned =
            std::count_if(bag.logged.lines.begin(), bag.logged.lines.end(),
                          [&](const std::string& line) { return line.starts_with(c.warning); });
        EXPECT_EQ(warned, 1) << c.label << "\n" << bag.logged.text();
        // The total is checked besides the matching lines, so an extra message, such as one for
        // the missing second archive, would fail the case.
        EXPECT_EQ(bag.logged.lines.size(), 1u) << c.label << "\n" << bag.logged.text();
        EXPECT_EQ(bag.leftOut(), std::vector<std::string>{"Boing Bag 1"}) << c.label;
    }

    // Archive and password are both good here, which leaves the version as the only reason for
    // skipping. The one line covers both settings, and nothing may have been written to the system
    // tree.
    BagContext other([&](BuildSettings& s) {
        s.boingBag1Path = good.string();
        s.boingBag2Path = good.string();
    });
    other.context->detectedWBVersion = "3.2";
    BoingBagUpdates::applyAll(*other.context, {{2, "second"}});
    EXPECT_EQ(other.logged.lines,
              (std::vector<std::string>{"==> Boing Bags skipped (not an AmigaOS 3.9 build)"}));
    EXPECT_TRUE(other.context->systemTree->list("").empty());
}

TEST(StepsBoingBagPeer, HostileEntryNamesStayInsideTheStagingFolder) {
    TempDir media;
    const fs::path zip = media / "hostile.zip";
    // Python's zipfile stores entry names as they are given, which the zip tool would not do from
    // real files. The backslashes pass through two levels of quoting: four in this source become
    // two in the script and one in the entry name, C/a\b.
    const auto made = OrvaneTesting::runTool({"python3", "-c",
                                              "import zipfile,sys\n"
                                              "z=zipfile.ZipFile(sys.argv[1],'w')\n"
                                              "z.writestr('C/../../escape','x')\n"
                                              "z.writestr('C/./dot','x')\n"
                                              "z.writestr('C/a\\\\b','x')\n"
                                              "z.writestr('C/Ok','ok')\n"
                                              "z.close()\n",
                                              zip.string()},
                                             "python3");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const auto bag = boingBag(media / "bb1.lha", "BB1/AmigaOS-Update", zip);
    BagContext context([&](BuildSettings& s) { s.boingBag1Path = bag.string(); });
    // The entries of this ZIP are not encrypted, and it is still expected to be applied with a
    // password set, so the outcome depends on the names alone.
    BoingBagUpdates::applyAll(*context.context, {{1, "any"}});
    EXPECT_EQ(hostTree(OSStagingTestSupport::onHost(*context.context->systemTree, context.dir / "staged")),
              (std::vector<std::string>{"C/Ok"}));
    EXPECT_TRUE(context.logged.has("==> Boing Bag 1: applied AmigaOS-Update (1 file overlaid onto SYS:)"))
        << context.logged.text();
    const auto skipped =
        std::count_if(context.logged.lines.begin(), context.logged.lines.end(),
                      [](const std::string& line) { return line.find("unsafe name") != std::string::npos; });
    // One message for each refused name: the one with "..", the one with "." and the one with a
    // backslash. C/Ok beside them is still laid over, so a refused entry does not stop the rest.
    EXPECT_EQ(skipped, 3);
    // What the bag brought is there only in part.
    EXPECT_EQ(context.leftOut(), std::vector<std::string>{"Boing Bag 1"});
    // C/../../escape leads one level above the folder it is unpacked into. The file is looked for
    // in the stage folder and in the temporary folder around it.
    EXPECT_FALSE(fs::exists(context.context->stageDir / "escape"));
    EXPECT_FALSE(fs::exists(context.dir / "tmp" / "escape"));
}

TEST(StepsBackdrops, NearestPictureByArea) {
    struct Case {
        std::vector<std::string> names;
        int64_t width;
        int64_t height;
        std::optional<std::string> picked;
    };
    // The first request covers 1280 x 720 = 921600 pixels. 1024 x 768 is 135168 away and 1280 x
    // 800 only 102400, so the latter wins. In the second case both pictures have 480000 pixels,
    // and the tie goes to background_600_800.png. The third has no name with exactly two numbers,
    // hence no pick. In the fourth, 4294967296 is one more than 32 bits hold: that name is passed
    // over although it would match the request exactly. The last area still fits an unsigned
    // 64-bit number, but not a signed one.
    const std::vector<Case> cases = {
        {{"background_1024_768.png", "background_1280_800.png"}, 1280, 720, "background_1280_800.png"},
        {{"background_800_600.png", "background_600_800.png"}, 640, 480, "background_600_800.png"},
        {{"background_1280.png", "background_a_b.png", "background_1_2_3.png"}, 1280, 720, std::nullopt},
        {{"background_4294967296_1.png", "background_99999999999999999999_1.png", "background_10_10.png"},
         4294967296,
         1,
         "background_10_10.png"},
        {{"background_4294967295_4294967295.png"}, 1, 1, "background_4294967295_4294967295.png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResolutionBackdrop::nearestBackgroundName(c.names, c.width, c.height), c.picked)
            << c.names[0];
}

TEST(StepsBackdrops, PresetsAndTheResolutionPicture) {
    TempDir dir;
    ScopedTemporaryDirectory tmp(dir / "tmp");
    fs::create_directories(dir / "adf");
    // Each picture is a single byte, '8' or '7', so the content of the installed backdrop tells
    // which of the two was chosen.
    OrvaneTesting::makeAdf(
        dir / "adf" / "Backdrops3.2.adf", "Backdrops",
        {{"background_1280_800.png", DiskKit::Bytes{'8'}}, {"background_1024_768.png", DiskKit::Bytes{'7'}}});
    BuildSettings settings = fullSettings(dir.path(), TargetPlatform::emulator);
    settings.screenModeIDHex = "50031000";
    settings.screenWidth = 1280;
    settings.screenHeight = 720;
    Logged logged;
    FullBuildContext context(settings, logged.log());
    context.effectiveADFDir = dir / "adf";
    context.detectedWBVersion = "3.2.2";
    // Both files are staged before the stash runs, since it works on what the system tree holds at
    // that moment: a stock picture in the root and a preset already in its folder.
    OSStagingTestSupport::writeStaged(*context.systemTree, "default.pal.iff", "pal");
    OSStagingTestSupport::writeStaged(*context.systemTree, "Prefs/Presets/Backdrops/pattern.iff", "mine");

    BackdropPresets::stashStockBackdrops(context);
    ResolutionBackdrop::install(context);
    const fs::path presets =
        OSStagingTestSupport::onHost(*context.systemTree, dir / "staged") / "Prefs" / "Presets" / "Backdrops";
    // The one stock picture becomes two presets, with the dot before "pal" turned into an
    // underscore and a copy under the NTSC name. The preset that was there before keeps its
    // content.
    EXPECT_EQ(OrvaneTesting::readFile(presets / "default_pal.iff"), (DiskKit::Bytes{'p', 'a', 'l'}));
    EXPECT_EQ(OrvaneTesting::readFile(presets / "default_ntsc.iff"), (DiskKit::Bytes{'p', 'a', 'l'}));
    EXPECT_EQ(OrvaneTesting::readFile(presets / "pattern.iff"), (DiskKit::Bytes{'m', 'i', 'n', 'e'}));
    // The stash keeps the original name with its dots, unlike the preset made from it, and it also
    // receives the preset that was already in place.
    EXPECT_TRUE(fs::exists(context.backdropStash / "default.pal.iff"));
    EXPECT_TRUE(fs::exists(context.backdropStash / "pattern.iff"));
    EXPECT_EQ(OrvaneTesting::readFile(presets / "backdrop.png"), (DiskKit::Bytes{'8'}));
    EXPECT_TRUE(context.rtgBackdropPNGInstalled);
    EXPECT_TRUE(logged.has("==> Installed resolution backdrop: Prefs/Presets/Backdrops/backdrop.png"));

    Logged other;
    // Settings and ADF folder are the same as above, so only the version can cause the skip.
    FullBuildContext late(settings, other.log());
    late.effectiveADFDir = dir / "adf";
    late.detectedWBVersion = "3.9";
    ResolutionBackdrop::install(late);
    EXPECT_EQ(other.lines, (std::vector<std::string>{
                               "==> INFO: Resolution backdrop skipped for Workbench version '3.9'"}));
    // Both stages lie below the same temporary folder, so both have to go before the check that
    // nothing is left there.
    late.removeStage();
    context.removeStage();
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}
