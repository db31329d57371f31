// Two builds of the same inputs, in different folders, one staging the system in memory and one on
// disk, must give the same system partition: the same entries in the same blocks with the same
// bytes, and the same free/used map. Anything that follows the host's directory order, a thread's
// timing, the folders' names or the kind of staging tree shows here.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <set>

#include "buildkit/model/MemoryTemporaryDirectory.hpp"
#include "buildkit/tests/EngineTestSupport.hpp"
#include "buildkit/tests/StandInBuildInputs.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "testing/FfsFingerprint.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/Picasso96StandIns.hpp"
#include "testing/StagedEmu68BootFiles.hpp"
#include "testing/StandInArchives.hpp"

using namespace BuildKit;
using namespace EngineTestSupport;
using namespace NativeCoreTestSupport;
using DiskKit::Bytes;
using OrvaneTesting::ImageFingerprint;
using OrvaneTesting::TempDir;

namespace {

struct Target {
    std::string name;
    TargetPlatform platform;
    std::optional<EmulatorProfile> profile;
    std::optional<std::string> cpu;
    std::optional<std::string> machine;
    std::optional<std::string> accelerator;
    std::string locales;
    // Rows that fetch releases, which tests cannot.
    std::set<std::string> without;
};

std::vector<Target> fingerprintedTargets() {
    return {
        {"A500", TargetPlatform::classic, std::nullopt, std::nullopt, "A500", "68030", "", {}},
        {"PiStorm",
         TargetPlatform::pistorm,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         "",
         {"fat95", "emu68-tools", "emu68-release-videocore-card", "genet-driver"}},
        {"UAE",
         TargetPlatform::emulator,
         EmulatorProfile::uae,
         "68030",
         std::nullopt,
         std::nullopt,
         "de",
         {}},
    };
}

// A whole build of `target` from the stand-in install disks and assets, all inside `dir`; the
// image, or an empty path after a test failure.
// The image built in `dir`, and its log with that folder and the build's UUIDs masked; the system
// staged in memory, or on disk with `systemOnDisk`.
struct Built {
    fs::path image;
    std::vector<std::string> log;
};

Built build(const Target& target, const fs::path& dir, bool systemOnDisk) {
    ScopedTemporaryDirectory tmp(dir / "tmp");
    stageSystemOnDiskForTest(systemOnDisk);
    const std::unique_ptr<bool, void (*)(bool*)> reset(&systemOnDisk,
                                                       [](bool*) { stageSystemOnDiskForTest(false); });
    BuildSettings settings = fullSettings(dir, target.platform);
    settings.emulatorProfile = target.profile;
    settings.emulatorCPU = target.cpu;
    settings.localesCSV = target.locales;
    if (target.machine)
        settings.classicMachine = target.machine;
    settings.classicAccelerator = target.accelerator;
    settings.downloadPolicy.offline = true;
    if (target.platform == TargetPlatform::pistorm) {
        settings.fatMiB = 256;
        settings.exchangeMiB = 4;
        OrvaneTesting::writeText(dir / "Kick 3.2.rom", std::string(524288, 'K'));
        settings.kickstartPath = (dir / "Kick 3.2.rom").string();
        OrvaneTesting::writeLha(dir / "Picasso96.lha", OrvaneTesting::picasso96Archive());
        settings.p96IcompArchivePath = (dir / "Picasso96.lha").string();
    }
    OrvaneTesting::writeStandInSet(dir / "adf", StandInBuildInputs::installMedia());
    StandInBuildInputs::writeAssets(dir / "assets");

    auto steps = builtRows(nullptr, [&](FullBuildStepPtr step) -> FullBuildStepPtr {
        if (target.without.contains(step->name()))
            return std::make_unique<LeftOutRow>(std::move(step), nullptr);
        return step;
    });
    Logged logged;
    FullEmulatorBuildEngine engine([](const std::vector<std::string>&) {});
    Built built;
    try {
        built.image = engine.build(settings, logged.log(), {}, std::move(steps));
    } catch (const std::exception& error) {
        ADD_FAILURE() << error.what() << "\n" << logged.text();
        return {};
    }
    const std::regex uuid("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}");
    for (std::string line : logged.lines) {
        for (size_t at = line.find(dir.string()); at != std::string::npos; at = line.find(dir.string()))
            line.replace(at, dir.string().size(), "<build>");
        built.log.push_back(std::regex_replace(line, uuid, "<uuid>"));
    }
    return built;
}

std::string stagedText(const Bytes& data) {
    return std::string(data.begin(), data.end());
}

// The markers that name the build's own folder and time: their bytes differ between two builds,
// in the same length and so in the same blocks. The fingerprints keep everything about them but
// their content, which is checked here to hold this build's folder and a staging time.
void setAsideFolderAndTime(const fs::path& image, const fs::path& dir, ImageFingerprint& fingerprint) {
    auto volume = DiskKit::FFSFileSystem::open(image, "DH0", std::nullopt, true);
    const std::string adf = stagedText(volume->readFile("Install/orvane-adf-staged.txt"));
    EXPECT_EQ(adf.rfind("adf-staged-from:" + (dir / "adf").string() + "\n", 0), 0u) << adf;
    const std::string staged = stagedText(volume->readFile("S/orvane-staged.txt"));
    EXPECT_TRUE(
        std::regex_match(staged, std::regex("staged:\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\n.*\n")))
        << staged;
    for (const char* path : {"Install/orvane-adf-staged.txt", "S/orvane-staged.txt"})
        if (auto* entry = fingerprint.entry(path))
            entry->content = "<names the build's folder or time>";
}

// Two build folders whose paths have the same length (the markers that name them then take the
// same room), the second in memory where the computer has a memory file system: a disk's file
// system such as ext4 lists a folder in the order of its names' hashes, tmpfs in the order its
// entries were made, so a build that follows the listing order of its inputs comes out different.
struct BuildFolders {
    TempDir firstBase;
    TempDir secondBase{memoryTemporaryDirectory().value_or(fs::temp_directory_path())};
    fs::path first, second;
    BuildFolders() {
        const size_t a = firstBase.path().string().size(), b = secondBase.path().string().size();
        first = firstBase / ("build" + std::string(std::max(a, b) - a, 'x'));
        second = secondBase / ("build" + std::string(std::max(a, b) - b, 'x'));
        fs::create_directories(first);
        fs::create_directories(second);
    }
};

} // namespace

TEST(StepsSystemFingerprintPeer, TwoBuildsOfTheSameInputsGiveTheSameSystemPartition) {
    for (const Target& target : fingerprintedTargets()) {
        SCOPED_TRACE(target.name);
        // The Emu68 side stands in only where a real build would fetch it.
        std::optional<OrvaneTesting::RegisteredEmu68> emu68;
        if (target.platform == TargetPlatform::pistorm)
            emu68.emplace();
        const BuildFolders folders;
        const fs::path& first = folders.first;
        const fs::path& second = folders.second;
        ASSERT_EQ(first.string().size(), second.string().size());
        // The system staged in memory, then in a folder of the stage, as on a computer short of
        // memory: the image must not tell them apart.
        const Built inMemory = build(target, first, false);
        const Built onDisk = build(target, second, true);
        const fs::path& firstImage = inMemory.image;
        const fs::path& secondImage = onDisk.image;
        ASSERT_FALSE(firstImage.empty() || secondImage.empty()) << "a build failed";
        EXPECT_EQ(inMemory.log, onDisk.log);

        ImageFingerprint a = OrvaneTesting::imageFingerprint(firstImage, "DH0");
        ImageFingerprint b = OrvaneTesting::imageFingerprint(secondImage, "DH0");
        setAsideFolderAndTime(firstImage, first, a);
        setAsideFolderAndTime(secondImage, second, b);
        // A system staged from the disks, not a handful of files that would agree by chance.
        EXPECT_GT(a.entries.size(), 100u);
        EXPECT_TRUE(OrvaneTesting::sameFingerprint(a, b));

        // One byte of one file's data changed on the disk, and nothing else: the fingerprint names
        // that file and its content alone.
        {
            auto volume = DiskKit::FFSFileSystem::open(secondImage, "DH0", std::nullopt, true);
            const auto entries = volume->listDirectory("S");
            const auto script = std::find_if(entries.begin(), entries.end(),
                                             [](const auto& e) { return e.name == "Startup-Sequence"; });
            ASSERT_NE(script, entries.end());
            ASSERT_FALSE(script->dataPtrs.empty());
            const int64_t at =
                volume->partitionStartByte() + int64_t{script->dataPtrs[0]} * volume->layout().fsBlockSize;
            volume.reset();
            auto device = DiskKit::BlockDevice::open(secondImage, 512, false);
            Bytes byte = device->read(at + 10, 1);
            byte[0] ^= 0x20;
            device->write(byte, at + 10);
            device->sync();
        }
        ImageFingerprint changed = OrvaneTesting::imageFingerprint(secondImage, "DH0");
        setAsideFolderAndTime(secondImage, second, changed);
        const std::string difference = OrvaneTesting::firstDifference(a, changed);
        EXPECT_EQ(difference.rfind("S/Startup-Sequence: content ", 0), 0u) << difference;
        EXPECT_EQ(difference.find(", "), std::string::npos) << "only the content differs: " << difference;
    }
}

// The fingerprint tells apart volumes that hold the same files in other blocks, and volumes that
// differ only in their free/used map.
TEST(StepsSystemFingerprint, TellsWhereTheBlocksOfTheSameFilesLie) {
    TempDir dir;
    // The same drawer and files, written in two orders: the same tree in other blocks.
    auto floppy = [&](const std::string& name, const std::vector<std::string>& order) {
        const fs::path adf = dir / name;
        OrvaneTesting::makeAdf(adf, "Workbench", {});
        auto volume = DiskKit::FFSFileSystem::openADF(adf, false);
        volume->makeDirectory("S");
        for (const auto& path : order)
            volume->writeFile(path, StandInBuildInputs::bytes(std::string(1500, path.back())), false, 0);
        volume->flush();
        return adf;
    };
    const fs::path inOrder = floppy("inOrder.adf", {"S/Startup-Sequence", "S/User-Startup"});
    const fs::path reversed = floppy("reversed.adf", {"S/User-Startup", "S/Startup-Sequence"});
    auto fingerprintOf = [](const fs::path& adf) {
        return OrvaneTesting::imageFingerprint(*DiskKit::FFSFileSystem::openADF(adf, true));
    };
    const ImageFingerprint first = fingerprintOf(inOrder);
    const ImageFingerprint second = fingerprintOf(reversed);
    ASSERT_EQ(first.entries.size(), 3u);
    ASSERT_EQ(second.entries.size(), 3u);
    for (size_t i = 0; i < first.entries.size(); ++i)
        EXPECT_EQ(first.entries[i].content, second.entries[i].content) << first.entries[i].path;
    const std::string moved = OrvaneTesting::firstDifference(first, second);
    EXPECT_TRUE(std::regex_match(moved, std::regex("S/Startup-Sequence: header block \\d+ / \\d+, .*"
                                                   "blocks \\[\\d+-\\d+\\] / \\[\\d+-\\d+\\]")))
        << moved;
    EXPECT_FALSE(OrvaneTesting::sameFingerprint(first, second));

    // A free block marked in use, which no entry accounts for.
    const int64_t leaked = 1700;
    const int64_t bit = leaked - first.reserved;
    ASSERT_EQ(first.bitmapBlocks.size(), 1u);
    ASSERT_TRUE((first.freeMap.at(size_t(bit / 32)) >> (bit % 32)) & 1) << "block " << leaked << " is free";
    fs::copy_file(inOrder, dir / "leaked.adf");
    {
        auto device = DiskKit::BlockDevice::open(dir / "leaked.adf", 512, false);
        const int64_t at = first.bitmapBlocks[0] * 512 + 4 + bit / 32 * 4;
        Bytes word = device->read(at, 4);
        DiskKit::writeBE32(word, DiskKit::readBE32(word, 0) & ~(uint32_t{1} << (bit % 32)), 0);
        device->write(word, at);
        device->sync();
    }
    EXPECT_EQ(OrvaneTesting::firstDifference(first, fingerprintOf(dir / "leaked.adf")),
              "bitmap: block 1700 free / in use (1 blocks differ in all)");
}
