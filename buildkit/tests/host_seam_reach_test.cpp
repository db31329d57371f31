// The build's own host file reads and copies go through the kit's host calls, so a disk that fails
// one of them fails the work that needed it; before, these calls went around the seam and no
// fault run could reach them.

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "buildkit/emu68/Emu68CardFiles.hpp"
#include "buildkit/emu68/Emu68Staging.hpp"
#include "buildkit/nativecore/NativeBuildCore.hpp"
#include "buildkit/steps/packages/PackageArchives.hpp"
#include "buildkit/tests/StepHarness.hpp"
#include "diskkit/archives/LHAWriter.hpp"
#include "diskkit/device/DiskFault.hpp"
#include "diskkit/device/HostIO.hpp"
#include "testing/FaultSeam.hpp"
#include "testing/Picasso96StandIns.hpp"
#include "testing/StandInArchives.hpp"
#include "testing/TempFiles.hpp"
#include "testing/TreeListing.hpp"

using namespace BuildKit;
namespace fs = std::filesystem;

// The boot bundle staged for a card: each call of the copy failed in turn fails the staging, or
// the stage holds the whole bundle; a run that left a file out and went on would ship a card that
// cannot boot.
TEST(HostSeamReach, ABootBundleFileTheDiskFailsToCopyFailsTheStaging) {
    const OrvaneTesting::TempDir dir;
    const fs::path bundle = dir / "bundle";
    OrvaneTesting::writeText(bundle / "emu68-pistorm32lite", std::string(300 * 1024, 'k'));
    OrvaneTesting::writeText(bundle / "config.txt", "initramfs kick.rom\n");
    OrvaneTesting::writeText(bundle / "overlays" / "pistorm.dtbo", "overlay");
    const auto whole = OrvaneTesting::treeListing(bundle);
    int failedRuns = 0;
    OrvaneTesting::failEachCallInTurn([&](uint64_t n, const std::function<void()>& arm) {
        const fs::path stage = dir / ("stage" + std::to_string(n));
        fs::create_directories(stage);
        arm();
        if (OrvaneTesting::threwForTheFault([&] { Emu68Boot::copyContents(bundle, stage, false); }))
            ++failedRuns;
        else
            EXPECT_EQ(OrvaneTesting::treeListing(stage), whole) << "failed call " << n;
    });
    EXPECT_GT(failedRuns, 0);
}

// The whole-file reads the build's steps share (a handler, a kernel, a card's files): each call
// failed in turn is the disk's error, never fewer bytes or a file taken for missing.
TEST(HostSeamReach, AHostFileReadTheDiskFailsIsTheDisksError) {
    const OrvaneTesting::TempDir dir;
    const std::string contents(200 * 1024, 'r');
    OrvaneTesting::writeText(dir / "file", contents);
    const std::vector<std::pair<std::string, std::function<DiskKit::Bytes()>>> reads{
        {"build core", [&] { return NativeBuildCore::readHostFile(dir / "file"); }},
        {"card files", [&] { return Emu68Update::readHostFile(dir / "file", 1 << 20); }},
    };
    for (const auto& [name, read] : reads) {
        SCOPED_TRACE(name);
        OrvaneTesting::failEachCallInTurn([&](uint64_t n, const std::function<void()>& arm) {
            arm();
            try {
                const DiskKit::Bytes bytes = read();
                EXPECT_EQ(n, 0u) << "the read went on past its failed call";
                EXPECT_EQ(std::string(bytes.begin(), bytes.end()), contents);
            } catch (const fs::filesystem_error& e) {
                EXPECT_NE(n, 0u) << e.what();
                EXPECT_EQ(e.code(), std::errc::io_error) << e.what();
            }
        });
    }
    // A missing file is still told apart from a failing one.
    EXPECT_THROW(NativeBuildCore::readHostFile(dir / "missing"), fs::filesystem_error);
}

// Picasso96's CyberGraphX alias is a copy of emulation.library made on the host: each call of the
// install failed in turn fails the step, or the image holds the alias, or the build names what it
// left out. A failed copy taken for a library that cannot be renamed left it out unnamed.
TEST(HostSeamReach, ACyberGraphXAliasTheDiskFailsToCopyIsNeverLeftOutUnnamed) {
    const auto archive = OrvaneTesting::lhaArchive(OrvaneTesting::picasso96Archive());
    int failedRuns = 0;
    OrvaneTesting::failEachCallInTurn([&](uint64_t n, const std::function<void()>& arm) {
        StepHarness::StepImage image(TargetPlatform::classic);
        image.stagePackages({{"Picasso96.lha", archive}});
        image.settings.classicRTGCard = "ZZ9000";
        image.settings.screenModeIDHex = "500A1303";
        image.seedSystem();
        arm();
        if (OrvaneTesting::threwForTheFault([&] { image.runRow("p96-install"); })) {
            ++failedRuns;
            return;
        }
        if (image.reopen().count("Libs/cybergraphics.library"))
            return;
        // Named when the build tells of anything it left out or did not copy (the library the alias
        // is made of, say).
        EXPECT_GT(image.context().outcome.shortfalls(), 0u)
            << "failed call " << n << ": the alias is missing and nothing names it";
    });
    EXPECT_GT(failedRuns, 0);
}

// A package's archive unpacked with each call failed in turn: the disk's fault is thrown, or the
// folder holds every member. Never "the archive could not be unpacked", which leaves the package
// out as if its download were damaged.
TEST(HostSeamReach, AnArchiveUnpackedOnAFailingDiskIsTheDisksFaultNotABadArchive) {
    const OrvaneTesting::TempDir dir;
    OrvaneTesting::writeText(dir / "src" / "Tool" / "Tool", std::string(40 * 1024, 't'));
    OrvaneTesting::writeText(dir / "src" / "Tool" / "Tool.readme", "readme");
    OrvaneTesting::writeText(dir / "src" / "Tool.info", "icon");
    OrvaneTesting::writeFile(dir / "Tool.lha", DiskKit::LHAWriter::archive(dir / "src"));
    const auto whole = OrvaneTesting::treeListing(dir / "src");
    StepHarness::StepImage image;
    OrvaneTesting::failEachCallInTurn([&](uint64_t n, const std::function<void()>& arm) {
        const fs::path into = dir / ("x" + std::to_string(n));
        arm();
        try {
            const auto refused = unpackLHA(image.context(), "Tool", dir / "Tool.lha", into);
            const bool faulted = DiskKit::HostIO::injectedKind().has_value();
            EXPECT_FALSE(refused && faulted) << "a failing disk was told as a bad archive: " << *refused;
            EXPECT_FALSE(refused) << *refused;
            if (!refused)
                EXPECT_EQ(OrvaneTesting::treeListing(into), whole);
        } catch (const std::exception& error) {
            EXPECT_TRUE(DiskKit::isDiskFault(error)) << error.what();
        }
    });
}
