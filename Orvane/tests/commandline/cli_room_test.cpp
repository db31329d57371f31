// What the check before a build says the build needs on each disk it writes to, against what the
// build then takes there, run as the program from a terminal, offline, with stand-in install
// media: the output and the temporary folder (TMPDIR) each on a disk of their own just as large as
// the figure for it, so a figure below what the build takes fails the build, and what each disk
// held at its peak is read from the kit's file seam (ORVANE_PEAK_USE), so a figure far above it is
// seen too. And the builds that do not fit are refused before anything is written.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "Orvane/core/run/BuildValidator.hpp"
#include "Orvane/core/run/CustomPackageStore.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/tests/support/AppCoreTestSupport.hpp"
#include "Orvane/tests/support/HeadlessOrvane.hpp"
#include "Orvane/tests/support/SmallBootableBuild.hpp"
#include "buildkit/model/BuildProfileFile.hpp"
#include "buildkit/packages/EngineDownloadCache.hpp"
#include "buildkit/packages/PackageCache.hpp"
#include "buildkit/tests/StandInBuildInputs.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/PeerTool.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/SmallFolder.hpp"
#include "testing/StandInArchives.hpp"

using namespace Orvane;
using namespace BuildKit;
using AppCoreTestSupport::IsolatedUser;
namespace fs = std::filesystem;

namespace {

constexpr int64_t mebibyte = 1 << 20;
// tmpfs allocates in pages.
constexpr int64_t page = 4096;

int64_t pages(int64_t bytes) {
    return (bytes + page - 1) / page * page;
}

std::set<std::string> roomNamesIn(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.insert(it->path().filename().string());
    return names;
}

// One build: a user of its own, the profile and the program's arguments besides the output.
struct RoomBuild {
    std::string what;
    IsolatedUser user;
    const fs::path dir = user.dir.path();
    const fs::path output = dir / "out";
    const fs::path temporary = dir / "tmp";
    std::string outputName = "room.hdf";
    fs::path profile = dir / "profile.json";
    std::optional<fs::path> adfs, assets, kickstart;

    explicit RoomBuild(std::string what) : what(std::move(what)) {
        user.defaults->setBool("emu68.offlinePackageMode", true);
        fs::create_directories(output);
    }

    // A bootable UAE system of the stand-in AmigaOS 3.2 disks, with what an earlier online build
    // left in the download cache.
    void bootable(const BuildConfiguration& configuration) {
        adfs = dir / "adf";
        OrvaneTesting::writeStandInSet(*adfs, StandInBuildInputs::installMedia());
        OrvaneTesting::writeCachedBuildTools(EngineDownloadCache::directory());
        OrvaneTesting::writeText(profile, BuildProfileFile("room", configuration, {}).encoded());
    }

    // The user's own package, as an earlier online build left it in the package cache: an LHA
    // archive of `files` files of `bytes` bytes each, whose data does not compress.
    void customPackage(int files, int64_t bytes) {
        OrvaneTesting::FileMap members;
        for (int i = 0; i < files; ++i)
            members.push_back({"Big/data" + std::to_string(i) + ".bin",
                               OrvaneTesting::pseudoRandomBytes(size_t(bytes), uint32_t(100 + i))});
        members.push_back({"Big/ReadMe", OrvaneTesting::bytesOfText("Big data.\n")});
        OrvaneTesting::writeLha(PackageCache::directory() / "Big.lha", members);
        saveCustomPackages(*user.defaults,
                           {CustomPackageDefinition::make("Big", "http://127.0.0.1:9/files/Big.lha")});
    }

    std::vector<std::string> arguments() const {
        std::vector<std::string> args{"--build-profile", profile.string(), "--output",
                                      (output / outputName).string()};
        if (adfs)
            args.insert(args.end(), {"--adf-dir", adfs->string()});
        if (assets)
            args.insert(args.end(), {"--assets", assets->string()});
        if (kickstart)
            args.insert(args.end(), {"--kickstart", kickstart->string()});
        return args;
    }
};

// What the check before the build asks for on each disk, worked out here as the program works it
// out, for disks that allocate in pages.
struct Figures {
    int64_t image = 0;
    int64_t temporary = 0;
};

Figures figuresOf(RoomBuild& b) {
    EXPECT_TRUE(b.user.defaults->synchronize());
    MainViewModel model(true, *b.user.defaults, b.user.secrets);
    model.loadProfileForCommandLine(b.profile);
    model.setOutputNameIsAuto(false);
    auto c = model.configuration();
    c.output.builtImageURL = b.output / b.outputName;
    if (b.assets)
        c.media.assetsRootURL = *b.assets;
    if (b.kickstart)
        c.media.kickstartURL = *b.kickstart;
    model.setConfiguration(c);
    if (b.assets)
        model.refreshAssetPackages();
    if (b.adfs)
        model.setAdfFolderOverrideURL(*b.adfs);
    const BuildValidator validator = model.makeBuildValidator();
    EXPECT_TRUE(validator.buildWrites) << b.what << ": the engine cannot tell what the build writes";
    if (!validator.buildWrites)
        return {};
    return {validator.buildWrites->imageBytes(page), validator.buildWrites->temporaryBytes(page)};
}

struct RoomRun {
    int status = -1;
    std::string out, err;
    // The most each folder's disk held, by folder.
    std::map<std::string, int64_t> peak;
};

// `Orvane --build-profile` as a terminal without a desktop starts it, with `temporary` as its
// TMPDIR and its peak use of `watched` noted by the seam. What the test keeps of the run (its
// output) is kept off the build's disks.
RoomRun roomRun(RoomBuild& b, const fs::path& temporary, const std::vector<fs::path>& watched) {
    EXPECT_TRUE(b.user.defaults->synchronize());
    const fs::path note = b.dir / "peak.txt";
    std::string peakUse = note.string();
    for (const auto& folder : watched)
        peakUse += ":" + folder.string();
    const auto argv = OrvaneCoreTesting::headlessOrvane(
        b.arguments(), {"TMPDIR=" + temporary.string(), "ORVANE_PEAK_USE=" + peakUse});
    fs::create_directories(b.dir / "harness");
    const OrvaneTesting::ScopedEnvironment harness("TMPDIR", (b.dir / "harness").string());
    // A whole bootable build takes minutes beside seven others.
    const auto result = OrvaneTesting::runTool(argv, "orvane (build the Orvane target)", 1200);
    RoomRun run{result.exitCode, result.out, result.err, {}};
    std::istringstream lines(fs::exists(note) ? AppCoreTestSupport::readText(note) : std::string());
    std::string folder;
    int64_t bytes = 0;
    while (lines >> folder >> bytes)
        run.peak[folder] = bytes;
    return run;
}

// The build on disks just as large as its figures: it must get through (a figure below what it
// takes would run it out of room), and each figure be at most 1.15 times what the disk held at its
// peak and 2 MiB. On separate disks for the image and TMPDIR, and on one for both.
void expectFiguresFit(RoomBuild& b, bool oneDisk) {
    SCOPED_TRACE(b.what + (oneDisk ? ", one disk" : ", two disks"));
    const Figures figures = figuresOf(b);
    ASSERT_GT(figures.image, 0);
    std::unique_ptr<OrvaneTesting::SmallFolder> outputDisk, temporaryDisk;
    fs::path temporary = b.temporary;
    if (oneDisk) {
        // The temporary folder inside the output's disk.
        outputDisk =
            std::make_unique<OrvaneTesting::SmallFolder>(b.output, pages(figures.image + figures.temporary));
        temporary = b.output / "tmp";
        fs::create_directories(temporary);
    } else {
        outputDisk = std::make_unique<OrvaneTesting::SmallFolder>(b.output, pages(figures.image));
        temporaryDisk = std::make_unique<OrvaneTesting::SmallFolder>(b.temporary, pages(figures.temporary));
    }
    const RoomRun run = roomRun(b, temporary, {b.output, b.temporary});
    ASSERT_TRUE(run.status == 0 || run.status == 3) << run.out << run.err;
    struct stat image {};
    ASSERT_EQ(::stat((b.output / b.outputName).c_str(), &image), 0);
    const int64_t imageTakes = int64_t(image.st_blocks) * 512;
    ASSERT_TRUE(run.peak.count(b.output.string()) && run.peak.count(b.temporary.string()))
        << "the seam noted no peak";
    if (oneDisk) {
        const int64_t peak = run.peak.at(b.output.string());
        EXPECT_GE(peak, imageTakes);
        EXPECT_LE(figures.image + figures.temporary, peak * 115 / 100 + 2 * mebibyte)
            << "image " << figures.image << ", temporary " << figures.temporary << ", peak " << peak;
    } else {
        const int64_t imagePeak = run.peak.at(b.output.string());
        const int64_t temporaryPeak = run.peak.at(b.temporary.string());
        EXPECT_GE(imagePeak, imageTakes);
        EXPECT_LE(figures.image, imagePeak * 115 / 100 + 2 * mebibyte)
            << "figure " << figures.image << ", peak " << imagePeak << ", image " << imageTakes;
        EXPECT_LE(figures.temporary, temporaryPeak * 115 / 100 + 2 * mebibyte)
            << "figure " << figures.temporary << ", peak " << temporaryPeak;
        std::cout << b.what << ": image figure " << figures.image << ", took " << imagePeak << " (image "
                  << imageTakes << "); TMPDIR figure " << figures.temporary << ", took " << temporaryPeak
                  << "\n";
    }
}

// The blank card of the PiStorm: its FAT boot partition with the Emu68 files of the assets and the
// user's Kickstart, and a source folder copied into its system partition.
void pistormBlankCard(RoomBuild& b) {
    b.assets = b.dir / "assets";
    OrvaneTesting::writeText(*b.assets / "AmigaFiles/EMU68Boot/config.txt",
                             "[all]\nkernel=Emu68-pistorm32lite\n");
    OrvaneTesting::writeFile(*b.assets / "AmigaFiles/EMU68Boot/Emu68-pistorm32lite",
                             OrvaneTesting::pseudoRandomBytes(3 * mebibyte, 5));
    OrvaneTesting::writeFile(*b.assets / "AmigaFiles/EMU68Boot/start4.elf",
                             OrvaneTesting::pseudoRandomBytes(2 * mebibyte, 6));
    b.kickstart = b.dir / "kick.rom";
    OrvaneTesting::writeFile(*b.kickstart, OrvaneTesting::pseudoRandomBytes(524288, 7));
    const fs::path source = b.dir / "source";
    for (int i = 0; i < 20; ++i)
        OrvaneTesting::writeFile(source / ("part-" + std::to_string(i)),
                                 OrvaneTesting::pseudoRandomBytes(size_t(150000 + i * 1000), uint32_t(i)));
    b.outputName = "card.img";
    b.adfs = b.dir / "adf";
    OrvaneTesting::makeAdf(*b.adfs / "Workbench3.2.adf", "Workbench3.2",
                           {{"L/FastFileSystem", OrvaneTesting::handlerBinary("$VER: FastFileSystem 46.1")}});
    nlohmann::json profile = {
        {"formatVersion", 2},
        {"name", "room card"},
        {"configuration",
         {{"build", {{"mode", "buildBlank"}}},
          {"hardware", {{"targetPlatform", "pistorm"}, {"pistormBoard", "pistorm32lite"}}},
          {"partitions",
           {{"totalImageGB", 4},
            {"fatPartitionMiB", 256},
            {"amigaPartitions",
             {{{"id", "0C1D2E3F-4A5B-4C6D-8E7F-0A1B2C3D4E5F"},
               {"name", "SDH0"},
               {"label", "Work"},
               {"sizeMiB", 300},
               {"fileSystemID", "FFS (DOS1)"},
               {"blockSize", 512},
               {"bootable", true},
               {"bootPriority", 0},
               {"usesRemainingSpace", false},
               {"autoSizeFromSource", false},
               {"sourceDirectoryPath", source.string()}},
              {{"id", "1C1D2E3F-4A5B-4C6D-8E7F-0A1B2C3D4E5F"},
               {"name", "SDH1"},
               {"label", "Rest"},
               {"sizeMiB", 0},
               {"fileSystemID", "FFS (DOS1)"},
               {"blockSize", 512},
               {"bootable", false},
               {"bootPriority", 0},
               {"usesRemainingSpace", true},
               {"autoSizeFromSource", false}}}}}}}}};
    OrvaneTesting::writeText(b.profile, profile.dump(2));
}

} // namespace

// Every profile the program ships, a bootable system with a package of the user's and a transfer
// folder, and a PiStorm card with its boot partition: each figure is at least what the build took
// on that disk, and at most 1.15 times it and 2 MiB.
TEST(CliRoomPeer, TheFiguresCoverWhatEachDiskTookAndNotMuchMore) {
    ASSERT_EQ(::geteuid(), 0u) << "the disks of the builds are tmpfs mounts";
    for (const auto& entry : fs::directory_iterator(ORVANE_PROFILES_DIR)) {
        RoomBuild b("shipped profile " + entry.path().filename().string());
        b.profile = entry.path();
        expectFiguresFit(b, false);
    }
    for (const bool oneDisk : {false, true}) {
        RoomBuild b("bootable with a package and a transfer folder");
        BuildConfiguration c = AppCoreTestSupport::smallBootableUae();
        c.packages.selectedPackageIDs = {"user-big"};
        c.transfer.transferFolderURL = b.dir / "transfer";
        c.transfer.transferTargetPartitionName = "DH1";
        for (int i = 0; i < 40; ++i)
            OrvaneTesting::writeFile(b.dir / "transfer" / ("Drawer" + std::to_string(i % 4)) /
                                         ("file" + std::to_string(i)),
                                     OrvaneTesting::pseudoRandomBytes(size_t(20000 + i * 3000), uint32_t(i)));
        b.customPackage(12, mebibyte);
        b.bootable(c);
        expectFiguresFit(b, oneDisk);
    }
    RoomBuild card("PiStorm card");
    pistormBlankCard(card);
    expectFiguresFit(card, false);
}

// A build whose package does not fit a small disk that holds both the image and TMPDIR, and one
// whose package fits the image's disk but not the temporary folder it is unpacked in, are refused
// before anything is written, each naming the disk; nothing is left on the small disk.
TEST(CliRoomPeer, BuildsThatDoNotFitTheirDisksAreRefusedBeforeTheImage) {
    ASSERT_EQ(::geteuid(), 0u) << "the small disks are tmpfs mounts";
    struct Case {
        std::string what;
        bool temporaryOnly;
        std::string finding;
    };
    for (const Case& c :
         {Case{"a package larger than the disk of the image and TMPDIR", false,
               "[error] Not enough room for the image and the temporary files: The build needs "},
          Case{"a package larger than the disk of TMPDIR", true,
               "[error] Not enough room in the temporary folder: The build needs "}}) {
        SCOPED_TRACE(c.what);
        RoomBuild b(c.what);
        BuildConfiguration configuration = AppCoreTestSupport::smallBootableUae();
        configuration.packages.selectedPackageIDs = {"user-big"};
        b.customPackage(16, mebibyte);
        b.bootable(configuration);
        // Room for the build without its package, not with it.
        const int64_t small = 12 * mebibyte;
        const OrvaneTesting::SmallFolder disk(c.temporaryOnly ? b.temporary : b.output, small);
        const fs::path temporary = c.temporaryOnly ? b.temporary : b.output / "tmp";
        fs::create_directories(temporary);
        const RoomRun run = roomRun(b, temporary, {temporary});
        EXPECT_EQ(run.status, 2) << run.out << run.err;
        EXPECT_NE(run.err.find(c.finding), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.temporaryOnly ? " (the temporary folder, TMPDIR) "
                                               : " and the disk that holds both ("),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.err.find("No space left"), std::string::npos) << run.err;
        const fs::path small_ = c.temporaryOnly ? b.temporary : b.output;
        std::set<std::string> left = roomNamesIn(small_);
        if (!c.temporaryOnly) {
            EXPECT_EQ(left, std::set<std::string>{"tmp"}) << run.out;
            left = roomNamesIn(small_ / "tmp");
        }
        EXPECT_EQ(left, std::set<std::string>{}) << run.out;
    }
}
