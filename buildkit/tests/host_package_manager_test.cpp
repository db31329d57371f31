/*
 * Exercises package installation, adoption, update and removal on a real disk image made for each
 * test, and runs the recipe staging step on its own against plain host folders. The fixture builds
 * a card with two formatted partitions, opens both as volumes, wires a manager to them and packs a
 * small archive. Each test then drives the manager and checks three things that must agree: the
 * files on the volume, the receipts reloaded through loadDB and the lines collected in log. The
 * parameter picks which partition is the system volume, so the fixture's tests run once on FFS and
 * once on PFS3.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "buildkit/packages/HostPackageManager.hpp"
#include "buildkit/packages/RecipeRunner.hpp"
#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/ffs/FFSFormatter.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "diskkit/partitions/DiskBuilder.hpp"
#include "diskkit/partitions/KnownDosType.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"
#include "diskkit/pfs3/PFS3Formatter.hpp"
#include "testing/CountingVolume.hpp"
#include "testing/JLha.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/PartitionSpec.hpp"
#include "testing/TempFiles.hpp"

using namespace BuildKit;
using namespace DiskKit;
using AmigaPkg::PackageIndex;
using AmigaPkg::PackageRecipe;
using OrvaneTesting::partitionSpec;
namespace Ops = AmigaPkg::RecipeOps;
namespace fs = std::filesystem;

namespace {

// Amiga text is Latin-1, so the bytes are converted to UTF-8 before they are compared with string
// literals. A failed read is not caught here: the exception leaves the helper and fails the test,
// which suits checks on files that have to exist.
std::string volumeText(AmigaVolumeOperations& v, const std::string& path) {
    return latin1ToUtf8(v.readFile(path));
}

// Decides by attempting a full read, and takes every exception to mean the file is absent. Use it
// for files only; for a drawer the tests look at listEntries instead.
bool present(AmigaVolumeOperations& v, const std::string& path) {
    try {
        v.readFile(path);
        return true;
    } catch (...) {
        return false;
    }
}

// A card with an FFS and a PFS3 partition; either can be the system volume, the other the second
// partition the window hands out by name.
class HostPackagesPeer : public ::testing::TestWithParam<std::string> {
protected:
    // The order matters: the image has to be partitioned before it can be formatted, and formatted
    // before openAmigaVolume can mount a partition by name. The archive comes last because it only
    // depends on temp.
    void SetUp() override {
        image = temp / "card.hdf";
        DiskBuilder::build(image, 64ll << 20,
                           DiskLayout::pureRDB({partitionSpec("DH0", KnownDosType::dos3, 20),
                                                partitionSpec("PH0", KnownDosType::pfs3, 0)}));
        {
            // The inner block ends the formatting handle's life here, before the two volumes are
            // opened on the same image, so the raw device used for formatting is not kept by the
            // fixture alongside them.
            auto dev = BlockDevice::open(image);
            const RigidDiskBlock rdb = RigidDiskBlock::scan(*dev, 0);
            FFSFormatter::format(*dev, 0, FFSPartition::from(*rdb.findPartition("DH0")),
                                 // clock-ok: a timestamp written into the new volume
                                 {"System", std::chrono::system_clock::now()});
            PFS3Formatter::format(dev, 0, *rdb.findPartition("PH0"), rdb, {"Work"});
        }
        // GetParam is "DH0" or "PH0", and the other partition takes the remaining role. With "PH0"
        // the system volume is PFS3 and the second one FFS.
        systemName = GetParam();
        otherName = systemName == "DH0" ? "PH0" : "DH0";
        system = openAmigaVolume(image, systemName, std::nullopt, false);
        other = openAmigaVolume(image, otherName, std::nullopt, false);
        // The version string "9.9" is expected again in the marker line of the startup script. The
        // callback collects each line in log, so tests can compare the last line or search the
        // whole run.
        manager = std::make_unique<HostPackageManager>(system, systemName, "9.9",
                                                       [this](const std::string& l) { log.push_back(l); });
        // "Work" stands for whichever partition is not the system volume. That is independent of
        // the labels given while formatting: in the PH0 run it leads to the FFS partition labelled
        // "System". The comparison is exact, so "WORK" or "Work2" gives nullptr, which stands for
        // a volume that is not available.
        manager->volumeResolver = [this](const std::string& name) -> HostPackageManager::Volume {
            return name == "Work" ? other : nullptr;
        };
        // The archive of the tests: a program folder with an icon, a library and a startup overlay.
        const fs::path src = temp / "src";
        // The comma operator creates the folder first and then yields the file path, so the parent
        // exists by the time writeText opens the file.
        OrvaneTesting::writeText((fs::create_directories(src / "Tool"), src / "Tool" / "Tool"), "program");
        OrvaneTesting::writeText(src / "Tool.info", "icon");
        OrvaneTesting::writeText((fs::create_directories(src / "Libs"), src / "Libs" / "tool.library"),
                                 "library");
        OrvaneTesting::writeText(src / "User-Startup_Tool.txt", "Assign Tool: SYS:Programs/Tool\n");
        archive = temp / "tool.lha";
        // The archive holds four files under four top-level names. An install without a recipe
        // therefore reports 4 files, while goodRecipe reports 3 files and 1 script edit, because
        // there the overlay text goes into the startup script instead of being copied.
        OrvaneTesting::jlhaPack(src, {"Tool/Tool", "Tool.info", "Libs/tool.library", "User-Startup_Tool.txt"},
                                {{archive, "-lh5-", 1}});
    }

    // Wraps a recipe in an index entry under the fixed id "tool" and version 1.0. Tests that need
    // another id or more capabilities change the returned copy.
    PackageIndex::Entry entry(PackageRecipe recipe) const {
        PackageIndex::Entry e;
        e.id = "tool";
        e.version = "1.0";
        e.name = "Tool";
        e.recipe = std::move(recipe);
        // Computed from e.recipe and not from the parameter, which has been moved from by now.
        // Deriving the list keeps it in step with the recipe a test passes in.
        e.requiredCapabilities = AmigaPkg::PackageRecipeCapability::required(*e.recipe);
        return e;
    }

    // The sources "tool" and "tool.info" are in lower case while the archive has "Tool" and
    // "Tool.info", so a successful install also shows that globs match without regard to case. The
    // result is Programs/Tool/Tool, Programs/Tool.info and Libs/tool.library, plus one block in
    // S/User-Startup.
    PackageRecipe goodRecipe() const {
        return {
            1,
            {{Ops::CopyGlob{"tool", "Programs", false, std::nullopt, std::nullopt}},
             {Ops::CopyGlob{"tool.info", "Programs", false, std::nullopt, std::nullopt}},
             {Ops::PlaceFile{"Libs/tool.library", "LIBS:", std::nullopt}},
             {Ops::ScriptInject{"S:User-Startup", "User-Startup_Tool.txt", "Tool", "append", std::nullopt}}}};
    }

    // Declared first and so destroyed last: the volumes and the manager, whose image lies in this
    // folder, are gone before its destructor runs.
    OrvaneTesting::TempDir temp;
    fs::path image, archive;
    std::string systemName, otherName;
    HostPackageManager::Volume system, other;
    std::unique_ptr<HostPackageManager> manager;
    std::vector<std::string> log;
};

} // namespace

TEST_P(HostPackagesPeer, InstallRemoveAndReinstall) {
    system->makeDirectory("S");
    // The script exists with a line of the user's own before the install, so the test can tell an
    // edit that keeps foreign lines from one that rewrites the file.
    system->writeFile("S/User-Startup", amigaLatin1Bytes("; user lines\n"), {});
    manager->install(entry(goodRecipe()), archive, 5);
    EXPECT_EQ(volumeText(*system, "Programs/Tool/Tool"), "program");
    EXPECT_EQ(volumeText(*system, "Libs/tool.library"), "library");
    // Read back as "user-startup" although it was written as "User-Startup": names on the volume
    // are found without regard to case. The text is kept to compare with the result of the second
    // install.
    const std::string startup = volumeText(*system, "S/user-startup");
    EXPECT_NE(startup.find("; user lines"), std::string::npos);
    EXPECT_NE(startup.find("; Tool - Orvane 9.9 - BEGIN\nFAILAT 30\nAssign Tool: SYS:Programs/Tool"),
              std::string::npos);
    EXPECT_EQ(log.back(), "==> Installed tool 1.0: 3 file(s), 1 script edit(s)");

    auto db = manager->loadDB();
    ASSERT_EQ(db.receipts().size(), 1u);
    // Refers to an element of db, so it must not be used after db is assigned again further down.
    const auto& receipt = db.receipts()[0];
    EXPECT_EQ(receipt.indexVersion, 5);
    ASSERT_EQ(receipt.files.size(), 3u);
    // The library is first in the receipt although the recipe places it third, so the list does
    // not follow the order of the ops. Paths carry the real device name, as in
    // "DH0:Libs/tool.library", and not the LIBS: the recipe used.
    EXPECT_EQ(receipt.files[0].path, systemName + ":Libs/tool.library");
    EXPECT_EQ(receipt.files[0].sha256, OrvaneTesting::sha256Hex(amigaLatin1Bytes("library")));
    EXPECT_EQ(receipt.scriptEdits.size(), 1u);

    // Installing again replaces the receipt and adds no second block.
    manager->install(entry(goodRecipe()), archive, 6);
    db = manager->loadDB();
    ASSERT_EQ(db.receipts().size(), 1u);
    EXPECT_EQ(db.receipts()[0].indexVersion, 6);
    // Comparing the whole text, not just looking for the marker, also catches a duplicated block,
    // a moved one or stray blank lines.
    EXPECT_EQ(volumeText(*system, "S/user-startup"), startup);

    // A changed file refuses the removal until forced.
    system->writeFile("Programs/Tool/Tool", amigaLatin1Bytes("patched by the user"), {});
    auto refused = manager->remove("tool", false);
    EXPECT_FALSE(refused.performed);
    EXPECT_EQ(refused.keptModified, std::vector<std::string>{systemName + ":Programs/Tool/Tool"});
    EXPECT_EQ(
        log.back(),
        "==> Removal of tool refused: 1 modified/unverified file(s) — confirm to force. Nothing changed.");
    // The library itself was unmodified, yet it is still there: a single changed file holds back
    // the whole removal, not just its own deletion.
    EXPECT_TRUE(present(*system, "Libs/tool.library"));

    // With force the patched file goes too, so all 3 recorded files are deleted. The script block
    // is found by its marker "Tool" and cut out, leaving the user's line in place.
    const auto removed = manager->remove("tool", true);
    EXPECT_TRUE(removed.performed);
    EXPECT_EQ(removed.deleted.size(), 3u);
    EXPECT_EQ(removed.scriptsStripped, std::vector<std::string>{"Tool"});
    EXPECT_FALSE(present(*system, "Programs/Tool/Tool"));
    EXPECT_EQ(volumeText(*system, "S/user-startup").find("Tool - Orvane"), std::string::npos);
    EXPECT_NE(volumeText(*system, "S/user-startup").find("; user lines"), std::string::npos);
    // Programs/Tool held one file, so deleting that leaves the drawer empty and it is pruned. The
    // log is searched because this line need not be the last one.
    EXPECT_NE(std::find(log.begin(), log.end(), "==> Pruned empty drawer " + systemName + ":Programs/Tool"),
              log.end());
    EXPECT_TRUE(manager->loadDB().receipts().empty());
    // The receipt went with the package, so even planning a removal of the same id now throws.
    EXPECT_THROW(manager->planRemoval("tool"), PackageError);
}

TEST_P(HostPackagesPeer, AdoptAndGenericInstallsAcrossVolumes) {
    system->makeDirectory("Programs");
    system->makeDirectory("Programs/Empty");
    // The drawer contains a subdrawer but no file. Adoption has to count files at any depth, or
    // this would pass as a non-empty package.
    system->makeDirectory("Programs/Empty/Sub");
    try {
        manager->adopt("empty", "Programs/Empty", "1", 1);
        ADD_FAILURE() << "an empty drawer was adopted";
    } catch (const PackageError& e) {
        EXPECT_EQ(e.errorCase(), PackageError::Case::emptyDrawer);
    }
    // A refused adoption must not leave a record behind.
    EXPECT_TRUE(manager->loadDB().receipts().empty());

    system->writeFile("Programs/Empty/Sub/file", amigaLatin1Bytes("x"), {});
    // "SYS:Programs/Empty" and the bare "Programs/Empty" used next name the same drawer on the
    // system volume.
    EXPECT_FALSE(manager->adopt("thing", "SYS:Programs/Empty", "1", 1).replacedExisting);
    // The id differs from the earlier "thing" only in case and still replaces it, which is why a
    // single receipt remains afterwards. The result reports the drawer with the real device name.
    const auto again = manager->adopt("THING", "Programs/Empty", "2", 1);
    EXPECT_TRUE(again.replacedExisting);
    EXPECT_EQ(again.drawer, systemName + ":Programs/Empty");
    EXPECT_TRUE(log.back().ends_with(" (replaced the previous record)"));
    EXPECT_EQ(manager->loadDB().receipts().size(), 1u);

    // The resolver returns nullptr for both names. "Work2" begins with the known "Work", so it
    // would slip through if names were compared by prefix.
    for (const std::string& bad : {"Nowhere:Tools", "Work2:x"}) {
        try {
            manager->adopt("x", bad, "1", 1);
            ADD_FAILURE() << bad;
        } catch (const PackageError& e) {
            EXPECT_EQ(e.errorCase(), PackageError::Case::unknownVolume) << bad;
        }
    }

    // This entry has no recipe, which is the case installGeneric handles: it copies the archive as
    // it is.
    PackageIndex::Entry generic;
    generic.id = "gen";
    generic.version = "3";
    try {
        manager->installGeneric(generic, archive, 1, "Nowhere:Tools");
        ADD_FAILURE();
    } catch (const PackageError& e) {
        EXPECT_EQ(e.errorCase(), PackageError::Case::unknownVolume);
        // The subject is the bare volume name, without the colon or the rest of the path.
        EXPECT_EQ(e.subject(), "Nowhere");
    }
    // Several top-level items land in a drawer named after the package, on the second volume.
    manager->installGeneric(generic, archive, 1, "Work:Tools/");
    EXPECT_EQ(volumeText(*other, "Tools/gen/Tool/Tool"), "program");
    EXPECT_EQ(log.back(), "==> Installed gen 3 into Work:Tools/gen: 4 file(s)");
    const auto db = manager->loadDB();
    // One receipt is the adopted "THING", the other the new package, which comes second.
    ASSERT_EQ(db.receipts().size(), 2u);
    EXPECT_EQ(db.receipts()[1].files[0].path, "Work:Tools/gen/Libs/tool.library");

    // A second-volume path is removed there, and the volume the window no longer offers counts as missing.
    const auto removed = manager->remove("gen", false);
    EXPECT_EQ(removed.deleted.size(), 4u);
    EXPECT_FALSE(present(*other, "Tools/gen/Tool/Tool"));
    // Installed again so that the resolver can be taken away while a receipt still points to the
    // second volume.
    manager->installGeneric(generic, archive, 1, "Work:Tools");
    manager->volumeResolver = nullptr;
    const auto plan = manager->planRemoval("gen");
    EXPECT_EQ(plan.missing.size(), 4u);
    EXPECT_TRUE(plan.deletePaths.empty());
    // Nothing can be deleted because all four paths are unreachable. The check that follows reads
    // through the test's own handle and shows that the files on the second volume were left alone.
    manager->remove("gen", true);
    EXPECT_EQ(volumeText(*other, "Tools/gen/Tool/Tool"), "program");
}

// Floppies unpack like LHA archives: one drawer lands as itself, loose items get a drawer named
// after the package. The receipt holds the digest of every file that reached the volume.
TEST_P(HostPackagesPeer, GenericInstallsFromFloppies) {
    const Bytes program = amigaLatin1Bytes("program");
    // Byte i is (7 * i + 3) mod 256, giving 3, 10, 17 and so on; at i = 37 the value 262 wraps to
    // 6. At 5000 bytes the file is larger than one 512-byte disk block, so reading it back
    // involves several blocks.
    Bytes level(5000);
    for (size_t i = 0; i < level.size(); ++i)
        level[i] = uint8_t(i * 7 + 3);
    // The upper-case extension is deliberate test input: the image still has to take the ADF
    // route, as "(from ADF)" in the log line confirms.
    const fs::path drawerDisk = temp / "Game.ADF";
    OrvaneTesting::makeAdf(drawerDisk, "GameDisk", {{"Game/Game", program}, {"Game/Data/level1", level}},
                           KnownDosType::dos0);
    const fs::path looseDisk = temp / "util.adf";
    OrvaneTesting::makeAdf(
        looseDisk, "UtilDisk",
        {{"Util", program}, {"Util.info", amigaLatin1Bytes("icon")}, {"Docs/ReadMe", level}});

    PackageIndex::Entry game;
    game.id = "game";
    game.version = "2";
    // The disk has one top-level drawer, Game, so the files land in Programs/Game and the log
    // names Programs as the target. The other disk has Util, Util.info and Docs at the top, so its
    // target becomes Tools/util.
    manager->installGeneric(game, drawerDisk, 5, "Programs");
    EXPECT_EQ(system->readFile("Programs/Game/Game"), program);
    EXPECT_EQ(system->readFile("Programs/Game/Data/level1"), level);
    EXPECT_EQ(log.back(), "==> Installed game 2 into " + systemName + ":Programs (from ADF): 2 file(s)");

    PackageIndex::Entry util;
    util.id = "util";
    util.version = "1.1";
    manager->installGeneric(util, looseDisk, 5, "Work:Tools");
    EXPECT_EQ(other->readFile("Tools/util/Util"), program);
    EXPECT_EQ(other->readFile("Tools/util/Docs/ReadMe"), level);
    EXPECT_EQ(log.back(), "==> Installed util 1.1 into Work:Tools/util (from ADF): 3 file(s)");

    const auto db = manager->loadDB();
    // Keyed by id so the checks do not depend on the order of the receipts. A missing package
    // shows up as an empty entry from operator[] and fails the comparison instead of throwing.
    std::map<std::string, std::pair<std::string, std::vector<AmigaPkg::PackageFileRecord>>> receipts;
    for (const auto& r : db.receipts())
        receipts[r.id] = {r.version, r.files};
    using Record = AmigaPkg::PackageFileRecord;
    const auto digest = [](const Bytes& b) { return std::optional(OrvaneTesting::sha256Hex(b)); };
    EXPECT_EQ(receipts["game"].first, "2");
    // Vector equality checks paths, digests, count and order together, so an extra or unlisted
    // file fails as well.
    EXPECT_EQ(receipts["game"].second,
              (std::vector<Record>{{systemName + ":Programs/Game/Data/level1", digest(level)},
                                   {systemName + ":Programs/Game/Game", digest(program)}}));
    EXPECT_EQ(receipts["util"].second,
              (std::vector<Record>{{"Work:Tools/util/Docs/ReadMe", digest(level)},
                                   {"Work:Tools/util/Util", digest(program)},
                                   {"Work:Tools/util/Util.info", digest(amigaLatin1Bytes("icon"))}}));

    // What the receipt lists is what removal takes away again.
    EXPECT_EQ(manager->remove("game", false).deleted.size(), 2u);
    EXPECT_FALSE(present(*system, "Programs/Game/Game"));
}

TEST_P(HostPackagesPeer, CapabilitiesTheHostLacksAreRefusedBeforeUnpacking) {
    // This path is not created. An attempt to unpack would fail on the missing file, so getting
    // notInstallable instead shows that the capabilities are checked first.
    const fs::path noArchive = temp / "absent.lha";
    struct Case {
        std::string name;
        PackageRecipe recipe;
        std::vector<std::string> extra;
        std::vector<std::string> missing;
    };
    // Most cases take their requirement from the op itself; the first uses a working recipe and
    // adds one through extra. In the last case the op is of a kind goodRecipe also uses, so it is
    // the destination "WORK:x" that makes place-file-v1 count as missing.
    const std::vector<Case> cases{
        {"installer script", goodRecipe(), {"installer-script-v1"}, {"installer-script-v1"}},
        {"tooltype edit", {1, {{Ops::TooltypeEdit{"a.info", "K", "V"}}}}, {}, {"tooltype-edit-v1"}},
        {"assign", {1, {{Ops::MakeAssign{"A", "SYS:A"}}}}, {}, {"make-assign-v1"}},
        {"cpu file", {1, {{Ops::CpuPlaceFile{"a", "b", "Libs", std::nullopt}}}}, {}, {"place-file-cpu-v1"}},
        {"script lines", {1, {{Ops::PostScript{{"Echo hi"}}}}}, {}, {"pre-post-script-v1"}},
        {"unknown volume",
         {1, {{Ops::PlaceFile{"Tool.info", "WORK:x", std::nullopt}}}},
         {},
         {"place-file-v1"}},
    };
    for (const auto& c : cases) {
        auto e = entry(c.recipe);
        // Added after entry() has computed the list, so extra extends the derived requirements and
        // does not replace them.
        e.requiredCapabilities.insert(e.requiredCapabilities.end(), c.extra.begin(), c.extra.end());
        try {
            manager->install(e, noArchive, 1);
            ADD_FAILURE() << c.name;
        } catch (const PackageError& error) {
            EXPECT_EQ(error.errorCase(), PackageError::Case::notInstallable) << c.name;
            EXPECT_EQ(error.details(), c.missing) << c.name;
        }
    }
    // An entry with neither recipe nor capabilities gets its own error, noRecipe, even though the
    // archive is a good one.
    PackageIndex::Entry bare;
    bare.id = "bare";
    try {
        manager->install(bare, archive, 1);
        ADD_FAILURE();
    } catch (const PackageError& error) {
        EXPECT_EQ(error.errorCase(), PackageError::Case::noRecipe);
    }
}

TEST_P(HostPackagesPeer, HostileRecipesChangeNothingAndNeverReachTheHost) {
    // A canary beside the work folders: its bytes must never reach the volume.
    const fs::path canary = fs::temp_directory_path() / "canary-secret";
    OrvaneTesting::writeText(canary, "PRIVATE KEY");
    // The cases cover sources, destinations, renames, exec scopes and overlays that climb out with
    // ".." or are absolute, plus text that would corrupt a script. A marker is written into a
    // comment line such as "; Tool - Orvane 9.9 - BEGIN", so a newline in it would end the comment
    // and turn "C:Format" into a command of its own.
    const std::vector<std::pair<std::string, AmigaPkg::PackageRecipeOp>> hostile{
        {"glob src", {Ops::CopyGlob{"../../canary-secret", "Programs", false, std::nullopt, std::nullopt}}},
        {"glob abs src", {Ops::CopyGlob{canary.string(), "Programs", false, std::nullopt, std::nullopt}}},
        {"glob dest", {Ops::CopyGlob{"Tool", "../../escape", false, std::nullopt, std::nullopt}}},
        {"glob rename", {Ops::CopyGlob{"Tool.info", "Programs", false, "../../escape.info", std::nullopt}}},
        {"tree src", {Ops::CopyTree{"../..", "Programs/All"}}},
        {"place src", {Ops::PlaceFile{"../../canary-secret", "S", std::nullopt}}},
        {"place dest", {Ops::PlaceFile{"Tool.info", "SYS:../../escape", std::nullopt}}},
        {"place control", {Ops::PlaceFile{"Tool.info", "S/a\nb", std::nullopt}}},
        {"exec scope", {Ops::SetExec{"../..", 0}}},
        {"exec absolute", {Ops::SetExec{"/usr/local/bin", 0}}},
        {"overlay",
         {Ops::ScriptInject{"S:User-Startup", "../../canary-secret", "Tool", "append", std::nullopt}}},
        {"overlay absolute",
         {Ops::ScriptInject{"S:User-Startup", canary.string(), "Tool", "append", std::nullopt}}},
        {"marker newline",
         {Ops::ScriptInject{"S:User-Startup", "User-Startup_Tool.txt", "T\nC:Format", "append",
                            std::nullopt}}},
        {"marker long",
         {Ops::ScriptInject{"S:User-Startup", "User-Startup_Tool.txt", std::string(65, 'm'), "append",
                            std::nullopt}}},
        {"icon dest", {Ops::DrawerIcon{"../../x.info", "Tool.info"}}},
    };
    system->makeDirectory("S");
    system->writeFile("S/User-Startup", amigaLatin1Bytes("; mine\n"), {});
    // Taken after the startup script is written, so the baseline includes it and any later
    // difference comes from an install.
    const auto before = system->listRecursive("");
    for (const auto& [name, op] : hostile) {
        auto recipe = goodRecipe();
        // The bad op goes in front of a recipe that works by itself. If it were merely skipped,
        // the remaining ops would still install files, and the listing check below would notice.
        recipe.ops.insert(recipe.ops.begin(), op);
        try {
            manager->install(entry(recipe), archive, 1);
            ADD_FAILURE() << name;
        } catch (const PackageError& error) {
            EXPECT_EQ(error.errorCase(), PackageError::Case::unsafeRecipe) << name;
        }
        // Checked inside the loop so a change is reported under the case that caused it. The
        // script is compared by content too, since an altered text matters as much as a new file.
        EXPECT_EQ(system->listRecursive(""), before) << name;
        EXPECT_EQ(volumeText(*system, "S/User-Startup"), "; mine\n") << name;
        EXPECT_FALSE(fs::exists(fs::temp_directory_path() / "escape")) << name;
    }
    EXPECT_TRUE(manager->loadDB().receipts().empty());
    // The canary lies outside the fixture's own folder, so it has to be deleted by hand.
    fs::remove(canary);
}

// Also covers the TEST_P tests further down: googletest expands the parameters when it is
// initialised, not at this point in the source.
INSTANTIATE_TEST_SUITE_P(FfsAndPfs3, HostPackagesPeer, ::testing::Values("DH0", "PH0"));

TEST(RecipeRunnerHost, PlacementsRenamesAndExecBits) {
    OrvaneTesting::TempDir temp;
    const fs::path x = temp / "extract";
    const fs::path s = temp / "stage";
    OrvaneTesting::writeText((fs::create_directories(x / "Dir"), x / "Dir" / "Lib.Library"), "lib");
    OrvaneTesting::writeText(x / "tool", "t");
    OrvaneTesting::writeText((fs::create_directories(x / "Programs" / "Sub"), x / "Programs" / "run"), "r");
    OrvaneTesting::writeText(x / "Programs" / "Sub" / "deep", "d");
    OrvaneTesting::writeText(x / "Programs" / "notes.txt", "n");
    // A recipe without ops gives a default result, yet the stage folder is still created, so
    // callers can walk it without a check.
    EXPECT_EQ(RecipeRunner::run({1, {}}, x, s), RecipeRunner::Result{});
    EXPECT_TRUE(fs::is_directory(s));

    const PackageRecipe recipe{1,
                               {{Ops::CopyGlob{"dir/lib.library", "Libs", false, "  ", std::nullopt}},
                                {Ops::CopyGlob{"TOOL", "C", false, "./Tools//MyTool/", std::nullopt}},
                                {Ops::PlaceFile{"tool", "LIBS:", std::nullopt}},
                                {Ops::PlaceFile{"tool", "libs:foo", std::nullopt}},
                                {Ops::PlaceFile{"tool", "SYS:C", std::nullopt}},
                                {Ops::PlaceFile{"tool", "WORK:foo", std::nullopt}},
                                {Ops::PlaceFile{"missing", "C", std::nullopt}},
                                {Ops::CopyGlob{"Programs", "", false, std::nullopt, std::nullopt}},
                                {Ops::SetExec{"Programs", 1}},
                                {Ops::ScriptInject{"S:User-Startup", "a.txt", "A", "append", std::nullopt}},
                                {Ops::ScriptInject{"S:User-Startup", "b.txt", "B", "append", std::nullopt}}}};
    // Five ops stage one file each: Libs/Lib.Library (a blank rename counts as none), C/MyTool
    // (only the last part of the rename is used), Libs/tool, Libs/foo/tool and C/tool. The
    // Programs folder counts as one more although it holds three files, which makes 6. WORK:foo is
    // deferred, and the missing source is neither counted nor listed as refused.
    const auto result = RecipeRunner::run(recipe, x, s);
    EXPECT_EQ(result.filesStaged, 6);
    EXPECT_TRUE(fs::exists(s / "Libs" / "Lib.Library"));
    EXPECT_TRUE(fs::exists(s / "C" / "MyTool"));
    EXPECT_TRUE(fs::exists(s / "Libs" / "tool"));
    EXPECT_TRUE(fs::exists(s / "Libs" / "foo" / "tool"));
    EXPECT_TRUE(fs::exists(s / "C" / "tool"));
    EXPECT_EQ(result.deferredOps, std::vector<std::string>{"placeFile(WORK:foo)"});
    EXPECT_TRUE(result.refusedOps.empty());
    // The runner does not apply script edits itself; it hands them back in recipe order for the
    // caller to carry out.
    ASSERT_EQ(result.scriptInjects.size(), 2u);
    EXPECT_EQ(result.scriptInjects[1].marker, "B");
    auto exec = [](const fs::path& p) {
        return (fs::status(p).permissions() & fs::perms::owner_exec) != fs::perms::none;
    };
    // With a depth of 1 the scope reaches files directly in Programs but not those in Sub.
    // notes.txt sits beside run and stays non-executable, so depth is not the only criterion.
    EXPECT_TRUE(exec(s / "Programs" / "run"));
    EXPECT_FALSE(exec(s / "Programs" / "notes.txt"));
    EXPECT_FALSE(exec(s / "Programs" / "Sub" / "deep"));
    // Runs against the stage left by the previous call, as this recipe copies nothing itself. A
    // depth of 0 reaches Sub/deep, which 1 did not, so 0 means no limit here and not "this folder
    // only".
    RecipeRunner::run({1, {{Ops::SetExec{"Programs", 0}}}}, x, s);
    EXPECT_TRUE(exec(s / "Programs" / "Sub" / "deep"));

    // A link planted in the unpack folder is never followed.
    OrvaneTesting::writeText(temp / "secret", "host");
    fs::create_symlink(temp / "secret", x / "link");
    // Through this link "up/secret" names the file outside the unpack folder, so a check on the
    // last path component alone would miss it. The ops below try both a link as the source and a
    // link among its parent folders.
    fs::create_directory_symlink(temp.path(), x / "up");
    // Uses a fresh stage folder, so files from the earlier runs cannot hide or imitate a result.
    const auto linked =
        RecipeRunner::run({1,
                           {{Ops::CopyGlob{"link", "C", false, std::nullopt, std::nullopt}},
                            {Ops::PlaceFile{"up/secret", "C", std::nullopt}},
                            {Ops::CopyGlob{"up/secret", "C", false, std::nullopt, std::nullopt}}}},
                          x, temp / "stage2");
    EXPECT_FALSE(fs::exists(temp / "stage2" / "C" / "link"));
    EXPECT_FALSE(fs::exists(temp / "stage2" / "C" / "secret"));
    EXPECT_EQ(linked.filesStaged, 0);
}

TEST_P(HostPackagesPeer, ArchivesBiggerThanTheVolumeAreRefusedBeforeUnpacking) {
    const fs::path src = temp / "big";
    fs::create_directories(src / "Big");
    // One MiB more than is free: with 20,000,000 bytes free the file would be 21,048,576 bytes
    // long.
    const int64_t size = system->volumeInfo().freeBytes + (1 << 20);
    {
        // Seeking to the last offset and writing one byte gives the file its full length without
        // writing it all out. The block closes the stream, so the file is complete before it is
        // packed.
        std::ofstream out(src / "Big" / "zeros", std::ios::binary);
        out.seekp(size - 1);
        out.put('\0');
    }
    const fs::path big = temp / "big.lha";
    // Zeros pack into a tiny archive that would itself fit on the volume. The refusal must
    // therefore rest on the unpacked size and not on the size of the archive file.
    OrvaneTesting::jlhaPack(src, {"Big/zeros"}, {{big, "-lh5-", 1}});
    const auto before = system->listRecursive("");
    const PackageRecipe recipe{1, {{Ops::CopyGlob{"Big", "Programs", false, std::nullopt, std::nullopt}}}};
    EXPECT_THROW(manager->install(entry(recipe), big, 1), std::runtime_error);
    PackageIndex::Entry generic;
    generic.id = "big";
    // The route without a recipe has to make the same check, so it is tried with the same archive.
    EXPECT_THROW(manager->installGeneric(generic, big, 1, "Programs"), std::runtime_error);
    EXPECT_EQ(system->listRecursive(""), before);
    EXPECT_TRUE(manager->loadDB().receipts().empty());
}

TEST_P(HostPackagesPeer, DamagedArchivesAndDatabasesChangeNothing) {
    auto bytes = OrvaneTesting::readFile(archive);
    // Only a copy is shortened; the fixture's archive stays whole.
    bytes.resize(bytes.size() - 8); // the last member's data is cut short
    const fs::path torn = temp / "torn.lha";
    OrvaneTesting::writeFile(torn, bytes);
    OrvaneTesting::writeText(temp / "bad.adf", "not a floppy");
    // Recorded before the failing installs and compared after them, ahead of the database files
    // this test writes itself.
    const auto before = system->listRecursive("");
    EXPECT_THROW(manager->install(entry(goodRecipe()), torn, 1), std::exception);
    PackageIndex::Entry generic;
    generic.id = "gen";
    EXPECT_THROW(manager->installGeneric(generic, torn, 1, "Programs"), std::exception);
    try {
        manager->installGeneric(generic, temp / "bad.adf", 1, "Programs");
        ADD_FAILURE() << "a damaged ADF was installed";
    } catch (const PackageError& e) {
        EXPECT_EQ(e.errorCase(), PackageError::Case::noRecipe);
    }
    EXPECT_EQ(system->listRecursive(""), before);

    // A database written elsewhere with CR-LF lines and a missing section still loads.
    system->makeDirectory("Tools");
    system->makeDirectory("Tools/Orvane");
    system->makeDirectory("Tools/Orvane/db");
    system->makeDirectory("Tools/Orvane/db/files");
    // Two records, but a file list is written for "a" alone. "b" must load with an empty list and
    // not make the whole database fail.
    system->writeFile("Tools/Orvane/db/installed.txt", amigaLatin1Bytes("a|1|2|0\r\nb|-|2|0\r\n"), {});
    system->writeFile("Tools/Orvane/db/files/a.files", amigaLatin1Bytes(systemName + ":C/a\r\n"), {});
    const auto db = manager->loadDB();
    ASSERT_EQ(db.receipts().size(), 2u);
    EXPECT_EQ(db.receipts()[0].files.size(), 1u);
    EXPECT_TRUE(db.receipts()[1].files.empty());
    // The path has to match without a trailing carriage return, which shows that the CR is
    // stripped. C/a does not exist on the volume, so it is planned as missing.
    EXPECT_EQ(manager->planRemoval("a").missing, std::vector<std::string>{systemName + ":C/a"});
}

namespace {

// The real volume, except that its changes cannot be written to the disk (a card pulled out).
class UnflushableVolume : public OrvaneTesting::CountingVolume {
public:
    using CountingVolume::CountingVolume;
    // Replaces flush alone, so writes made earlier in a command still go through to the wrapped
    // volume. The test looks for this message in the exception to be sure that this failure, and
    // no other, reached the caller.
    void flush() override { throw AmigaDiskError::writeFailed(0, 512, "the card is gone"); }
};

} // namespace

// Every command that changed the volume returns only once the changes are on the disk, so a
// failed flush is the command's failure, never a success line.
TEST_P(HostPackagesPeer, CommandsWhoseChangesCannotBeFlushedFail) {
    // Takes the place of the fixture's manager and gets no volumeResolver, so all the commands
    // below work on the system volume.
    manager = std::make_unique<HostPackageManager>(std::make_shared<UnflushableVolume>(system), systemName,
                                                   "9.9", [this](const std::string& l) { log.push_back(l); });
    // The setup goes through the plain volume and not the wrapper, so it cannot run into the
    // failing flush.
    system->makeDirectory("S");
    system->makeDirectory("Programs/Mine");
    system->writeFile("Programs/Mine/file", amigaLatin1Bytes("x"), {});
    PackageIndex::Entry generic;
    generic.id = "gen";
    generic.version = "1";
    // The order counts: remove needs the receipt that installGeneric wrote before its flush
    // failed. Without it remove would throw a PackageError, which the catch below does not accept.
    const std::vector<std::pair<std::string, std::function<void()>>> commands{
        {"install", [&] { manager->install(entry(goodRecipe()), archive, 1); }},
        {"installGeneric", [&] { manager->installGeneric(generic, archive, 1, "Programs"); }},
        {"adopt", [&] { manager->adopt("mine", "Programs/Mine", "1", 1); }},
        {"remove", [&] { manager->remove("gen", true); }},
    };
    for (const auto& [name, command] : commands) {
        log.clear();
        try {
            command();
            ADD_FAILURE() << name << " reported success";
        } catch (const AmigaDiskError& e) {
            EXPECT_NE(std::string(e.what()).find("the card is gone"), std::string::npos)
                << name << ": " << e.what();
        }
        // Other log lines are allowed; it is the success lines that must not appear at any point
        // of a failed command.
        for (const auto& line : log)
            for (const std::string done : {"==> Installed", "==> Adopted", "==> Removed"})
                EXPECT_FALSE(line.starts_with(done)) << name << ": " << line;
    }
}

// A recipe copy that fails on this computer (here a file the recipe names after a folder it
// staged) stops the install before the volume is touched, instead of counting as staged.
TEST_P(HostPackagesPeer, RecipeCopiesThatFailOnTheHostStopTheInstall) {
    auto recipe = goodRecipe();
    // Position 1 puts the op right after the copy that creates the folder Programs/Tool. The icon
    // is then to be written as a file with that same name, which the host file system refuses. In
    // front of that copy the name would still be free.
    recipe.ops.insert(recipe.ops.begin() + 1,
                      {Ops::CopyGlob{"tool.info", "Programs", false, "Tool", std::nullopt}});
    const auto before = system->listRecursive("");
    try {
        manager->install(entry(recipe), archive, 1);
        ADD_FAILURE() << "a failed copy was installed";
    } catch (const std::runtime_error& e) {
        // The message has to name the op with its source and its resolved target, so a recipe's
        // author can find the failing step.
        EXPECT_NE(std::string(e.what()).find("copyGlob(tool.info -> Programs/Tool) failed"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(system->listRecursive(""), before);
    EXPECT_TRUE(manager->loadDB().receipts().empty());
    for (const auto& line : log)
        EXPECT_FALSE(line.starts_with("==> Installed")) << line;
}

// Items the volume refuses (a name it folds onto another, a name too long for it) leave the rest
// of the package on the volume: those files are recorded, so removing the package takes them away,
// and the install fails naming what is missing. Through a recipe and without one alike.
TEST_P(HostPackagesPeer, PartlyCopiedPackagesAreRecordedAndReportedAsFailed) {
    const fs::path src = temp / "clash";
    // At 110 characters the name is expected to be refused on both file systems of the fixture.
    const std::string longName(110, 'n');
    fs::create_directories(src / "Pack");
    // Two files on the host, but one name on a volume that ignores case. READ.ME is packed first
    // and keeps the name, so Read.me is the one reported as missing and "upper" the text that
    // survives.
    OrvaneTesting::writeText(src / "Pack" / "READ.ME", "upper");
    OrvaneTesting::writeText(src / "Pack" / "Read.me", "lower");
    OrvaneTesting::writeText(src / "Pack" / "keep", "kept");
    OrvaneTesting::writeText(src / "Pack" / longName, "long");
    const fs::path clash = temp / "clash.lha";
    OrvaneTesting::jlhaPack(src, {"Pack/READ.ME", "Pack/Read.me", "Pack/keep", "Pack/" + longName},
                            {{clash, "-lh5-", 1}});
    PackageIndex::Entry generic;
    generic.id = "pack";
    generic.version = "1";
    const std::vector<std::pair<std::string, std::function<void()>>> installs{
        {"generic", [&] { manager->installGeneric(generic, clash, 1, "Programs"); }},
        {"recipe",
         [&] {
             auto e = entry({1, {{Ops::CopyGlob{"Pack", "Programs", false, std::nullopt, std::nullopt}}}});
             // Replaces the default id "tool" so that the checks in the loop fit both routes.
             e.id = "pack";
             manager->install(e, clash, 1);
         }},
    };
    for (const auto& [name, install] : installs) {
        SCOPED_TRACE(name);
        log.clear();
        try {
            install();
            ADD_FAILURE() << "a partly copied package reported success";
        } catch (const std::runtime_error& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(systemName + ":Programs/Pack/Read.me"), std::string::npos) << message;
            EXPECT_NE(message.find(systemName + ":Programs/Pack/" + longName), std::string::npos) << message;
        }
        // Stops here if nothing was logged, because back() on an empty vector is undefined.
        ASSERT_FALSE(log.empty());
        EXPECT_TRUE(log.back().starts_with("==> WARN: The package pack was only partly installed"))
            << log.back();
        const auto db = manager->loadDB();
        ASSERT_EQ(db.receipts().size(), 1u);
        using Record = AmigaPkg::PackageFileRecord;
        EXPECT_EQ(
            db.receipts()[0].files,
            (std::vector<Record>{
                {systemName + ":Programs/Pack/READ.ME", OrvaneTesting::sha256Hex(amigaLatin1Bytes("upper"))},
                {systemName + ":Programs/Pack/keep", OrvaneTesting::sha256Hex(amigaLatin1Bytes("kept"))}}));
        EXPECT_EQ(volumeText(*system, "Programs/Pack/READ.ME"), "upper");
        // Works without force because the receipt lists just the files that arrived, with digests
        // that match. It also clears the volume and the database for the second route, which
        // expects exactly one receipt again.
        const auto removed = manager->remove("pack", false);
        EXPECT_EQ(removed.deleted.size(), 2u);
        EXPECT_FALSE(present(*system, "Programs/Pack/keep"));
    }
}

// An update replaces the earlier version's files by its own: what only the earlier version had goes
// when it is as that version left it, stays when the user changed it; a record that lists no files
// (as older builds wrote them) is never removed as if the package had none.
TEST_P(HostPackagesPeer, UpdatesRetireTheEarlierFilesAndBareRecordsAreNotRemoved) {
    PackageIndex::Entry generic;
    generic.id = "gen";
    generic.version = "1";
    manager->installGeneric(generic, archive, 1, "Programs");
    ASSERT_EQ(volumeText(*system, "Programs/gen/Libs/tool.library"), "library");
    // Changes a file that the next version does not contain, which is the case where an update
    // must keep it.
    system->writeFile("Programs/gen/User-Startup_Tool.txt", amigaLatin1Bytes("; the user's own lines\n"), {});

    const fs::path newer = temp / "tool-2.lha";
    OrvaneTesting::writeText(temp / "src" / "Tool" / "Tool", "program 2");
    // Version 2 leaves out the library and the overlay text. It still has two top-level items, so
    // it goes into the same Programs/gen drawer as version 1.
    OrvaneTesting::jlhaPack(temp / "src", {"Tool/Tool", "Tool.info"}, {{newer, "-lh5-", 1}});
    generic.version = "2";
    manager->installGeneric(generic, newer, 1, "Programs");
    EXPECT_EQ(volumeText(*system, "Programs/gen/Tool/Tool"), "program 2");
    EXPECT_FALSE(present(*system, "Programs/gen/Libs/tool.library"));
    // Not only the library but also the drawer it leaves empty is gone, so listing Libs has to
    // fail.
    EXPECT_THROW(system->listEntries("Programs/gen/Libs"), std::exception);
    EXPECT_EQ(volumeText(*system, "Programs/gen/User-Startup_Tool.txt"), "; the user's own lines\n");
    EXPECT_NE(
        std::find(log.begin(), log.end(),
                  "==> WARN: kept " + systemName +
                      ":Programs/gen/User-Startup_Tool.txt of gen 1: it was changed since it was installed"),
        log.end());
    // Four files were installed and two are carried on by version 2. Of the other two the edited
    // one is kept, so the count is 1.
    EXPECT_NE(std::find(log.begin(), log.end(), "==> Removed 1 file(s) of gen 1 that 2 does not have"),
              log.end());
    const auto db = manager->loadDB();
    // The pointer comes from db, so db is held in a local variable for as long as the receipt is
    // used.
    const auto* receipt = db.receipt("gen");
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->version, "2");
    // Tool/Tool and Tool.info. The file kept for the user is no longer part of the receipt, so a
    // later removal of the package does not cover it.
    EXPECT_EQ(receipt->files.size(), 2u);

    // A record without a file list, beside the package's files.
    system->makeDirectory("Programs/Bare");
    system->writeFile("Programs/Bare/Bare", amigaLatin1Bytes("bare"), {});
    // Appends a line to the existing index and writes no file list for it. The current text is
    // read first because the call takes the complete new content, and gen's record has to survive.
    manager->writeVolumeText(volumeText(*system, "Tools/Orvane/db/installed.txt") + "bare|1.0|0|0\n",
                             "Tools/Orvane/db/installed.txt");
    try {
        // Even force does not help: with no list there is no telling which files belong to the
        // package, and dropping the record would leave them behind untracked.
        manager->remove("bare", true);
        ADD_FAILURE() << "a package without a file list was removed";
    } catch (const PackageError& e) {
        EXPECT_EQ(e.errorCase(), PackageError::Case::noFileList);
    }
    EXPECT_EQ(volumeText(*system, "Programs/Bare/Bare"), "bare");
    EXPECT_TRUE(manager->loadDB().receipt("bare"));
    EXPECT_TRUE(manager->loadDB().receipt("gen"));
}
