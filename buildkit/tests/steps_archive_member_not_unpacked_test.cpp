// An archive a row unpacks that holds a member the host never gets as stored (its path climbs out
// of the folder): the row warns, the part is named under "Left out" with the member, even though
// the rest of it reached the image, and nothing lands outside the working folder.

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "buildkit/steps/drivers/ScummVMGamesStep.hpp"
#include "buildkit/tests/Emu68TestSupport.hpp"
#include "buildkit/tests/StepHarness.hpp"
#include "testing/DriverStandIns.hpp"
#include "testing/NetworkStandIns.hpp"
#include "testing/Picasso96StandIns.hpp"

using namespace BuildKit;
using OrvaneTesting::FileMap;
using StepHarness::StepDownloads;
using StepHarness::StepImage;
namespace fs = std::filesystem;

namespace {

const std::string climbing = "../../escape.txt";

DiskKit::Bytes zipWithMember(const fs::path& zip, const FileMap& files, const std::string& name) {
    OrvaneTesting::writeZip(zip, files);
    return Emu68TestSupport::withZipMember(zip, name);
}

const ClassicScummVMGamesStep::Game& game(const std::string& id) {
    for (const auto& game : ClassicScummVMGamesStep::catalogue())
        if (game.pkgID == id)
            return game;
    throw std::logic_error(id);
}

// Where the file server serves the game's floppy edition.
std::string floppyPath(const std::string& id) {
    std::string decoded = StepDownloads::endpointPath("scummvm-files") + game(id).floppy.path;
    for (size_t at = decoded.find("%20"); at != std::string::npos; at = decoded.find("%20"))
        decoded.replace(at, 3, " ");
    return decoded;
}

// The kit's LHA writer stores the climbing member as given.
DiskKit::Bytes withClimbing(FileMap files) {
    files.emplace_back(climbing, OrvaneTesting::bytesOfText("outside"));
    return OrvaneTesting::lhaArchive(files);
}

// The LHA reader writes a climbing member inside the folder at the path left when the climb is
// taken off: it is not where its archive puts it.
std::string renamedFrom(const std::string& archive) {
    return climbing + " of " + archive + " was extracted as 'escape.txt', not under its own name";
}

} // namespace

TEST(StepsArchiveMemberNotUnpacked, ThePartIsNamedWithTheMember) {
    const std::string climbsOut = "its path holds \"..\", which could lead outside the folder";
    struct Case {
        std::string label, row;
        std::function<void(StepImage&, StepDownloads&)> setUp;
        BuildOutcome::LeftOut leftOut;
    };
    const std::vector<Case> cases{
        {"the A314 bundle",
         "a314",
         [](StepImage& image, StepDownloads&) {
             image.settings.classicNetworkCard = "A314-CP";
             image.stagePackages({{"a314-amiga.zip", zipWithMember(image.dir / "bundle.zip",
                                                                   OrvaneTesting::a314Bundle(), climbing)}});
         },
         {"A314", "not unpacked from a314-amiga.zip: " + climbing + ": " + climbsOut}},
        {"a ScummVM game",
         "scummvm-games",
         [](StepImage& image, StepDownloads& downloads) {
             image.settings.classicMachine = "A1200";
             ResolvedPackage package;
             package.id = "bass";
             image.settings.resolvedPackages.push_back(package);
             downloads.serve(floppyPath("bass"),
                             zipWithMember(image.dir / "bass.zip",
                                           {{"sky.dnr", OrvaneTesting::bytesOfText("dnr")},
                                            {"sky.dsk", OrvaneTesting::bytesOfText("dsk")}},
                                           climbing));
         },
         {"bass", "not unpacked from " + game("bass").floppy.zip + ": " + climbing + ": " + climbsOut}},
        // The LHA reader writes a climbing member inside the folder at the path left when the
        // climb is taken off: it is not where its archive puts it.
        {"the Picasso96 archive",
         "p96-install",
         [](StepImage& image, StepDownloads&) {
             image.settings.classicRTGCard = "ZZ9000";
             image.settings.screenModeIDHex = "500A1303";
             auto files = OrvaneTesting::picasso96Archive();
             files.emplace_back(climbing, OrvaneTesting::bytesOfText("outside"));
             image.stagePackages({{"Picasso96.lha", OrvaneTesting::lhaArchive(files)}});
         },
         {"Picasso96", climbing + " of Picasso96.lha was extracted as 'escape.txt', not under its own name"}},
        {"a package archive from the staging folder",
         "wbdock",
         [](StepImage& image, StepDownloads&) {
             image.stagePackages({{"WBDock2.lha", withClimbing({{"WBDock2/WBDock2",
                                                                 OrvaneTesting::hunkStub("WBDock2 2.0")}})}});
         },
         {"wbdock", renamedFrom("WBDock2.lha")}},
        {"a network card driver",
         "classic-nic-driver",
         [](StepImage& image, StepDownloads& downloads) {
             image.settings.classicMachine = "A2000";
             image.settings.classicNetworkCard = "PCMCIA-NE2000";
             image.settings.classicNetworkCardDevice = "cnet.device";
             downloads.serve("/driver/net/cnetdevice.lha",
                             withClimbing({{"cnet/DEVS/NETWORKS/CNET.DEVICE",
                                            OrvaneTesting::hunkStub("cnet.device 1.9")}}));
         },
         {"PCMCIA-NE2000 driver", renamedFrom("cnetdevice.lha")}},
        {"the Vampire SD driver",
         "vampire-sagasd",
         [](StepImage& image, StepDownloads& downloads) {
             image.settings.classicMachine = "A600";
             image.settings.classicAccelerator = "68080";
             image.settings.vampireSDAutoMount = true;
             image.settings.kickstartPath = "-";
             downloads.serve("/driver/other/SAGADriver.lha",
                             withClimbing(OrvaneTesting::sagaDriverArchive()));
         },
         {"Vampire SD", renamedFrom("SAGADriver.lha")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        StepDownloads downloads;
        StepImage image(TargetPlatform::classic);
        c.setUp(image, downloads);
        image.seedSystem();
        if (c.row == "scummvm-games")
            image.put("Programs/ScummVM/scummvm.ini", "[scummvm]\ngfx_mode=1x\n");
        ASSERT_TRUE(image.runRow(c.row));
        EXPECT_TRUE(image.logged.has("    WARN: " + c.leftOut.name + ": " + c.leftOut.reason))
            << image.logged.text();
        const auto account = image.context().outcome.account();
        EXPECT_EQ(account.leftOut, std::vector<BuildOutcome::LeftOut>{c.leftOut});
        EXPECT_FALSE(account.complete());
        EXPECT_TRUE(std::find(account.installed.begin(), account.installed.end(), c.leftOut.name) ==
                    account.installed.end());
        // The member lands nowhere outside the build's staging folder: not beside it, where its
        // climb leads, nor anywhere else of the test's folder.
        const std::string stage = image.context().stageDir.string() + "/";
        for (const auto& entry : fs::recursive_directory_iterator(image.dir.path()))
            if (entry.path().filename() == "escape.txt")
                EXPECT_TRUE(entry.path().string().starts_with(stage)) << entry.path();
    }
}
