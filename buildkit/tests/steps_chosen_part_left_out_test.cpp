// A part the user chose whose driver, program or game cannot be installed from what the build was
// given: the row warns and names the part under "Left out", so the build cannot end as complete.

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "buildkit/steps/drivers/ScummVMGamesStep.hpp"
#include "buildkit/tests/StepHarness.hpp"
#include "testing/DriverStandIns.hpp"

using namespace BuildKit;
using StepHarness::StepDownloads;
using StepHarness::StepImage;
namespace fs = std::filesystem;

namespace {

DiskKit::Bytes damagedArchive() {
    // These bytes are no archive of any kind, so a row fails at unpacking. archiveWithoutDriver
    // gets past that point and fails at the search for the file, which has a warning of its own.
    return OrvaneTesting::bytesOfText("not an archive");
}

// An LHA archive that unpacks but holds none of what the row looks for.
DiskKit::Bytes archiveWithoutDriver() {
    return OrvaneTesting::lhaArchive({{"Driver/readme", OrvaneTesting::bytesOfText("no driver here")}});
}

void chosenRTGCard(StepImage& image, const std::string& machine, const std::string& card,
                   const std::string& mode) {
    // Machine, card and screen mode are set together, so that a graphics row finds a complete
    // choice and the served archive is the only thing wrong.
    image.settings.classicMachine = machine;
    image.settings.classicRTGCard = card;
    image.settings.screenModeIDHex = mode;
}

std::string chosenGamePath(const std::string& path) {
    // The catalogue's paths are escaped for a URL, while the file is served under the plain path:
    // "a%20b" becomes "a b". Only the escaped space is handled. Each pass shortens the text by two
    // characters, so the loop ends.
    std::string decoded = StepDownloads::endpointPath("scummvm-files") + path;
    for (size_t at = decoded.find("%20"); at != std::string::npos; at = decoded.find("%20"))
        decoded.replace(at, 3, " ");
    return decoded;
}

const ClassicScummVMGamesStep::Game& chosenGame(const std::string& id) {
    // Returns a reference into the catalogue, not a copy, so the catalogue has to outlive the
    // call. An id that is not listed throws, which fails the test instead of serving a wrong path.
    for (const auto& game : ClassicScummVMGamesStep::catalogue())
        if (game.pkgID == id)
            return game;
    throw std::logic_error(id);
}

} // namespace

TEST(StepsChosenPartLeftOut, AChosenPartThatCannotBeInstalledIsNamed) {
    // `setUp` runs before the system is seeded, so it may change settings, assets and served
    // files, but not what is staged. `leftOut` is compared in full, `warning` only as the start of
    // a line.
    struct Case {
        std::string label, row;
        TargetPlatform target;
        std::function<void(StepImage&, StepDownloads&)> setUp;
        std::string leftOut;
        std::string warning;
    };
    const std::vector<Case> cases{
        {"a network card's driver archive without the driver", "classic-nic-driver", TargetPlatform::classic,
         [](StepImage& image, StepDownloads& downloads) {
             // Card and device name are both set, because the warning names the device file that
             // was looked for in the archive.
             image.settings.classicMachine = "A2000";
             image.settings.classicNetworkCard = "Hydra";
             image.settings.classicNetworkCardDevice = "hydra.device";
             downloads.serve("/driver/net/HydraDriver144.lha", archiveWithoutDriver());
         },
         "Hydra driver", "==> WARN: Could not find hydra.device in HydraDriver144.lha"},
        {"a graphics card's installer that does not unpack", "zz9000-rtg", TargetPlatform::classic,
         [](StepImage& image, StepDownloads& downloads) {
             chosenRTGCard(image, "A2000", "ZZ9000", "40120000");
             downloads.serve(StepDownloads::endpointPath("zz9000-installer"), damagedArchive());
         },
         "ZZ9000", "==> WARN: Failed to extract ZZ9000 installer"},
        {"a graphics card's driver package without the card driver", "va2000-rtg", TargetPlatform::classic,
         [](StepImage& image, StepDownloads& downloads) {
             chosenRTGCard(image, "A2000", "VA2000", "40120000");
             downloads.serve(StepDownloads::endpointPath("va2000-drivers"), archiveWithoutDriver());
         },
         "VA2000", "==> WARN: VA2000.card / mntgfx.card not found in driver package"},
        {"the P-Vision archive without its card driver", "pvision-rtg", TargetPlatform::classic,
         [](StepImage& image, StepDownloads& downloads) {
             chosenRTGCard(image, "A1200", "PVision", "500A1303");
             downloads.serve("/driver/video/pVision.lha", archiveWithoutDriver());
         },
         "P-Vision", "==> WARN: P-Vision card driver not found in archive (skipping)"},
        {"a staged IBrowse archive that does not unpack", "ibrowse-amissl", TargetPlatform::classic,
         [](StepImage& image, StepDownloads&) {
             // This archive comes from the staged packages and not from a download, and so it is
             // recorded under its file name.
             image.stagePackages({{"IBrowse30.lha", damagedArchive()}});
         },
         "IBrowse30.lha", "  -> WARN: Failed to extract IBrowse"},
        {"an IBrowse key file the user chose that is no file, with no other key", "ibrowse-amissl",
         TargetPlatform::classic,
         [](StepImage& image, StepDownloads&) {
             image.stagePackages(
                 {{"IBrowse30.lha", OrvaneTesting::lhaArchive(OrvaneTesting::ibrowseArchive())}});
             // A folder is made under the name of the key file: the path exists, but it is no
             // regular file. The archive itself is sound, so the key is the only part left out.
             fs::create_directories(image.dir / "IBrowse.key");
             image.settings.ibrowseKeyFilePath = (image.dir / "IBrowse.key").string();
         },
         "IBrowse key file", "  -> WARN: IBrowse key file "},
        {"the CardPatch archive without the program", "classic-cardpatch", TargetPlatform::classic,
         [](StepImage& image, StepDownloads& downloads) {
             image.settings.classicMachine = "A1200";
             image.settings.classicNetworkCard = "PCMCIA-NE2000";
             // The startup lines for the program are supplied, so only the missing binary is left
             // to fail.
             OrvaneTesting::writeText(image.assets() / "AmigaFiles/System/S/User-Startup_CardPatch",
                                      "C:CardPatch >NIL:\n");
             downloads.serve("/util/boot/CardPatch.lha", archiveWithoutDriver());
         },
         "CardPatch", "==> WARN: CardPatch binary not found in archive"},
        {"the MiSTer's graphics driver that does not unpack", "mister-rtg", TargetPlatform::emulator,
         [](StepImage& image, StepDownloads& downloads) {
             image.settings.emulatorProfile = EmulatorProfile::mister;
             image.settings.screenModeIDHex = "50021000";
             downloads.serve(StepDownloads::endpointPath("mister-rtg"), damagedArchive());
         },
         "MiSTer RTG", "==> WARN: MiSTer RTG: failed to extract"},
        {"the clock set from the internet with an sntp archive that does not unpack", "clock-sync",
         TargetPlatform::classic,
         [](StepImage& image, StepDownloads& downloads) {
             image.settings.syncClock = true;
             image.settings.networkStackValue = "roadshow";
             image.settings.classicNetworkCard = "PCMCIA-NE2000";
             downloads.serve("/comm/net/sntp.lha", damagedArchive());
         },
         "the clock set from the internet",
         "==> WARN: sntp archive unreadable, the clock will not be set from the network"},
        {"an emulated 68060 without its CPU library", "emulator-cpu-libs", TargetPlatform::emulator,
         [](StepImage& image, StepDownloads&) {
             // Nothing is served or staged here. The chosen processor alone makes the library
             // necessary, and its absence from the seeded system is what gets reported.
             image.settings.emulatorProfile = EmulatorProfile::uae;
             image.settings.emulatorCPU = "68060";
         },
         "68060.library", "==> WARN: 68060.library NOT found in SYS:Libs — SetPatch loads it"},
        // The game's required files arrive; one more, whose name the volume cannot hold, does not.
        {"a ScummVM game with a file that cannot be copied", "scummvm-games", TargetPlatform::classic,
         [](StepImage& image, StepDownloads& downloads) {
             image.settings.classicMachine = "A1200";
             ResolvedPackage package;
             package.id = "bass";
             image.settings.resolvedPackages.push_back(package);
             const fs::path zip = image.dir / "bass.zip";
             // The colon ends a volume or device name in an AmigaDOS path, so it cannot be part of
             // a file name. The two other files are copied, which shows that a single lost file is
             // enough to name the whole game.
             OrvaneTesting::writeZip(zip, {{"sky.dnr", OrvaneTesting::bytesOfText("dnr")},
                                           {"sky.dsk", OrvaneTesting::bytesOfText("dsk")},
                                           {"bad:name.dat", OrvaneTesting::bytesOfText("lost")}});
             downloads.serve(chosenGamePath(chosenGame("bass").floppy.path), OrvaneTesting::readFile(zip));
         },
         "bass", "==> WARN: ScummVM game: bad:name.dat not copied to Games/BeneathASteelSky"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Server and image are new for each case, so no cached download or log line carries over.
        // The image is declared second and therefore destroyed first, while the downloads are
        // still there.
        StepDownloads downloads;
        StepImage image(c.target);
        c.setUp(image, downloads);
        image.seedSystem();
        // The game row gets a ScummVM configuration in the image, as if the program were already
        // installed. It is put there after seeding.
        if (c.row == "scummvm-games")
            image.put("Programs/ScummVM/scummvm.ini", "[scummvm]\ngfx_mode=1x\n");
        // The row has to count as run even though its part failed: a part that cannot be installed
        // is a warning and does not stop the build.
        ASSERT_TRUE(image.runRow(c.row));
        const auto warnings = image.linesStarting(c.warning);
        EXPECT_EQ(warnings.size(), 1u) << "the log line is kept";
        const auto account = image.context().outcome.account();
        std::vector<std::string> named;
        for (const auto& item : account.leftOut)
            named.push_back(item.name);
        // Comparing the whole list shows that the part is named once and that nothing else is
        // named with it.
        EXPECT_EQ(named, std::vector<std::string>{c.leftOut});
        EXPECT_FALSE(account.complete());
        // A part must not stand on both sides of the record, so the name that was left out may not
        // appear among the installed ones.
        EXPECT_TRUE(std::find(account.installed.begin(), account.installed.end(), c.leftOut) ==
                    account.installed.end());
    }
}
