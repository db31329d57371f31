// A card that held something else before: an unattended PiStorm build written onto a loop card
// whose old bytes are random wherever a filesystem of the new card keeps its structures. Every
// volume must pass its checker and every range the image maps must read back as the image holds
// it; the card's old bytes may stay only in the image's holes.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>

#include "Orvane/tests/support/AppCoreTestSupport.hpp"
#include "diskkit/archives/LHAWriter.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/partitions/MBRPartitionTable.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"
#include "testing/FfsBitmapCheck.hpp"
#include "testing/LoopDevice.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/PeerTool.hpp"
#include "testing/Pfs3Checker.hpp"
#include "testing/TempFiles.hpp"

using AppCoreTestSupport::IsolatedUser;
using DiskKit::BlockDevice;
using DiskKit::Bytes;
using OrvaneTesting::LoopDevice;
namespace fs = std::filesystem;

namespace {

// The 64-bit type carries over into products such as 64 * mib. Byte offsets here need it: a boot
// partition of 8192 MiB alone is 8589934592 bytes long, more than 32 bits can count.
constexpr int64_t mib = 1024 * 1024;

// A byte range that includes start and excludes end, so end - start is its length and a range with
// start at or past end is empty. The defaulted comparison is what lets CardVolumes compare whole
// lists of ranges.
struct Range {
    int64_t start = 0;
    int64_t end = 0;
    bool operator==(const Range&) const = default;
};

// The inputs a blank PiStorm build needs, all stand-ins: the Emu68 boot files of the assets, a
// Kickstart, FastFileSystem on an install floppy, a pfs3aio archive.
struct BuildInputs {
    fs::path assets, kickstart, adfs, pfs3Archive;

    // The members are only paths; the files live in `dir`, so that folder must outlast every build
    // that uses them. One object serves the planning build and the card build of both cases, which
    // keeps the inputs of the two builds the same.
    explicit BuildInputs(const fs::path& dir)
        : assets(dir / "assets"), kickstart(dir / "kick.rom"), adfs(dir / "adfs"),
          pfs3Archive(dir / "pfs3aio.lha") {
        OrvaneTesting::writeText(assets / "AmigaFiles/EMU68Boot/config.txt",
                                 "[all]\nkernel=Emu68-pistorm32lite\n");
        OrvaneTesting::writeText(assets / "AmigaFiles/EMU68Boot/Emu68-pistorm32lite", std::string(8192, 'E'));
        OrvaneTesting::writeText(assets / "AmigaFiles/EMU68Boot/start4.elf", std::string(4096, 'S'));
        OrvaneTesting::writeFile(kickstart, OrvaneTesting::pseudoRandomBytes(524288, 7));
        fs::create_directories(adfs);
        OrvaneTesting::makeAdf(
            adfs / "Workbench3.2.adf", "Workbench3.2",
            {{"L/FastFileSystem", OrvaneTesting::handlerBinary("$VER: FastFileSystem 46.1")}});
        const Bytes handler = OrvaneTesting::handlerBinary("$VER: pfs3aio 3.1");
        DiskKit::LHAWriter writer(DiskKit::LHAWriterOptions{false, std::nullopt});
        writer.addFile("pfs3aio/L/pfs3aio", handler);
        OrvaneTesting::writeFile(pfs3Archive, writer.finish());
    }
};

// A PiStorm card: the FAT32 boot partition (the default size when `fatMiB` is 0), FFS, PFS3 and
// FFS Amiga partitions, and the FAT32 exchange partition at the card's end.
fs::path piStormProfile(const fs::path& dir, const BuildInputs& inputs, int64_t fatMiB, int64_t totalGB) {
    nlohmann::json partitions = nlohmann::json::array();
    // Three values depend on how many partitions are already in the array, so the order of the
    // calls matters: the count becomes the last digit of the id, and only the first partition is
    // bootable. DH0 gets an id ending in 0, DH1 in 1, DH2 in 2. The digit completes a 12-digit
    // group, so an eleventh partition would make the id one digit too long. A size of 0 asks for
    // the remaining space.
    auto partition = [&](const char* name, const char* label, const char* fileSystem, int64_t sizeMiB) {
        partitions.push_back(
            {{"id", "0C1D2E3F-4A5B-4C6D-8E7F-0A1B2C3D4E5" + std::to_string(partitions.size())},
             {"name", name},
             {"label", label},
             {"sizeMiB", sizeMiB},
             {"fileSystemID", fileSystem},
             {"blockSize", std::string(fileSystem).starts_with("PFS3") ? 512 : 2048},
             {"bootable", partitions.empty()},
             {"bootPriority", 0},
             {"usesRemainingSpace", sizeMiB == 0},
             {"autoSizeFromSource", false}});
    };
    partition("DH0", "Workbench", "FFS (DOS1)", 600);
    partition("DH1", "Games", "PFS3 (PDS3)", 400);
    partition("DH2", "Work", "FFS (DOS1)", 0);
    std::ifstream shipped(fs::path(ORVANE_PROFILES_DIR) / "blank-emulator.json");
    nlohmann::json profile = nlohmann::json::parse(shipped);
    // A reference into `profile`, not a copy: the settings below overwrite those of the shipped
    // profile, and the ones not named here keep their shipped values when the whole document is
    // written out.
    auto& c = profile["configuration"];
    c["hardware"] = {{"targetPlatform", "pistorm"}, {"pistormBoard", "pistorm32lite"}};
    c["options"]["exchangePartitionEnabled"] = true;
    c["options"]["exchangePartitionMiB"] = 64;
    c["options"]["pfs3HandlerPath"] = inputs.pfs3Archive.string();
    c["partitions"]["totalImageGB"] = totalGB;
    c["partitions"]["amigaPartitions"] = partitions;
    // With 0 the key is not touched, so the first case runs with whatever the shipped profile or
    // the builder gives the boot partition.
    if (fatMiB != 0)
        c["partitions"]["fatPartitionMiB"] = fatMiB;
    const fs::path file = dir / ("pistorm-" + std::to_string(fatMiB) + ".json");
    OrvaneTesting::writeText(file, profile.dump(2));
    return file;
}

// Runs the real executable in a child process. The variable is set through env, so it reaches only
// that child and not the test process. Without `card` the build goes to the image file alone,
// which is how the test learns the layout before there is a card.
OrvaneTesting::ToolResult build(const fs::path& profile, const fs::path& image, const BuildInputs& inputs,
                                const std::optional<fs::path>& card = std::nullopt) {
    std::vector<std::string> argv{"env",
                                  "ORVANE_ADMIT_LOOP_DEVICES=1",
                                  ORVANE_EXECUTABLE,
                                  "--build-profile",
                                  profile.string(),
                                  "--output",
                                  image.string(),
                                  "--assets",
                                  inputs.assets.string(),
                                  "--kickstart",
                                  inputs.kickstart.string(),
                                  "--adf-dir",
                                  inputs.adfs.string()};
    if (card)
        argv.insert(argv.end(), {"--card", card->string()});
    return OrvaneTesting::runTool(argv, "orvane (build the Orvane target)", 900);
}

// What the partition tables say about an image or a card. `amiga` holds each partition of the
// Rigid Disk Blocks, and the same partitions are then split by filesystem into `ffs` and `pfs3`.
// FFS volumes are kept by drive name because they are opened by name later; PFS3 volumes are
// checked by range. The comparison covers order too, so two layouts are equal only when their
// tables list the partitions in the same sequence.
struct CardVolumes {
    std::vector<Range> fat;       // the MBR's FAT32 partitions
    std::vector<Range> slices;    // the MBR's Rigid Disk Block partitions
    std::vector<Range> amiga;     // the Rigid Disk Block's partitions
    std::vector<std::string> ffs; // drive names of the FFS partitions
    std::vector<Range> pfs3;
    bool operator==(const CardVolumes&) const = default;
};

// Reads the layout from the device alone: the MBR in the first 512 bytes, then a Rigid Disk Block
// scan inside each partition of type 0x76. Any other partition in use counts as FAT. It is called
// on the planned image and later on the card, so both answers come from the same reading.
CardVolumes volumesOf(BlockDevice& device) {
    CardVolumes volumes;
    const auto table = DiskKit::MBRPartitionTable::parse(device.read(0, 512));
    for (const auto& entry : table.partitions) {
        if (entry.isEmpty())
            continue;
        // The sector count is widened before it is multiplied: 16777216 sectors of 512 bytes are 8
        // GiB, which would wrap to 0 in 32 bits.
        const Range range{entry.startByte(), entry.startByte() + int64_t{entry.lbaSectors} * 512};
        if (entry.partitionType != 0x76) {
            volumes.fat.push_back(range);
            continue;
        }
        volumes.slices.push_back(range);
        const int64_t slice = entry.startByte() / 512;
        const auto rdb = DiskKit::RigidDiskBlock::scan(device, slice);
        for (const auto& partition : rdb.partitionBlocks) {
            const auto bytes = partition.deviceByteRange(slice);
            volumes.amiga.push_back({bytes.start, bytes.end});
            // The last byte of the DOS type is only the variant, so it is masked away: 0x50445303
            // becomes 0x50445300 and counts as PFS3. Whatever is of neither family, such as
            // 0x444F5301, is listed as FFS.
            const uint32_t family = partition.dosType & 0xFFFFFF00u;
            if (family == 0x50445300u || family == 0x50465300u) // "PDS", "PFS"

                volumes.pfs3.push_back({bytes.start, bytes.end});
            else
                volumes.ffs.push_back(partition.driveName);
        }
    }
    return volumes;
}

// Where the builders keep their structures: the card's first 64 MiB (MBR, boot sector and both
// FATs of an 8 GiB boot partition), and the start, middle and end of every partition (the Rigid
// Disk Block, boot blocks, FFS root and bitmap blocks, the PFS3 reserved area).
std::vector<Range> structurePlaces(const CardVolumes& volumes, int64_t cardSize) {
    std::vector<Range> places{{0, 64 * mib}};
    auto volume = [&](const Range& v) {
        // The middle is rounded down to a whole MiB. A volume from 100 to 700 MiB has its middle
        // at 400, which gives the places 100 to 164, 384 to 416 and 696 to 700 MiB. The min and
        // max calls keep the places of a small volume within its own bounds.
        const int64_t middle = (v.start + v.end) / 2 / mib * mib;
        places.push_back({v.start, std::min(v.end, v.start + 64 * mib)});
        places.push_back({std::max(v.start, middle - 16 * mib), std::min(v.end, middle + 16 * mib)});
        places.push_back({std::max(v.start, v.end - 4 * mib), v.end});
    };
    for (const auto* list : {&volumes.fat, &volumes.slices, &volumes.amiga})
        for (const auto& v : *list)
            volume(v);
    // The first place is a fixed 64 MiB and knows nothing of the card's size. Cutting the ends
    // here keeps the writes from making the backing file longer than the planned image.
    for (auto& place : places)
        place.end = std::min(place.end, cardSize);
    return places;
}

// Overwrites the places in an existing file; there is no O_CREAT, so the file must already have
// its size. Places may overlap, as a slice contains its partitions, and the later write then
// simply wins. The function returns void because the ASSERT macros leave it with a plain return.
void fillWithRandomBytes(const fs::path& file, const std::vector<Range>& places) {
    // The 4093 extra bytes leave room for the shifted start: the largest phase is 4092, and a full
    // 4 MiB chunk read from there still ends inside the buffer. At 8 MiB the phase is 8, at 12 MiB
    // it is 12.
    const Bytes noise = OrvaneTesting::pseudoRandomBytes(4 * mib + 4093, 65);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (const auto& place : places)
        for (int64_t at = place.start; at < place.end; at += 4 * mib) {
            // A different phase of the noise at every offset, so no two blocks look alike.
            const size_t phase = static_cast<size_t>(at / mib % 4093);
            const size_t length = static_cast<size_t>(std::min<int64_t>(4 * mib, place.end - at));
            ASSERT_EQ(::pwrite(fd, noise.data() + phase, length, at), static_cast<ssize_t>(length));
        }
    ::fsync(fd);
    ::close(fd);
}

// The first byte offset in a range the image maps where the card differs; none when they agree.
std::optional<int64_t> firstDifferenceInMappedRanges(const fs::path& image, const fs::path& card) {
    // The image is read by its map of data and holes, so the card's bytes under a hole are never
    // looked at. The failed checks here are EXPECT, not ASSERT, since the function returns a
    // value.
    const int source = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    const int target = ::open(card.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(source, 0);
    EXPECT_GE(target, 0);
    const off_t size = ::lseek(source, 0, SEEK_END);
    std::optional<int64_t> difference;
    Bytes expected(4 * mib), actual(4 * mib);
    // SEEK_DATA gives the start of the next data range at or after an offset, and -1 when there is
    // none, which ends the loop. The end of the file counts as a hole, so SEEK_HOLE finds an end
    // for the last range as well. The seeks move the file position, but pread takes its own offset
    // and is not affected.
    for (off_t data = ::lseek(source, 0, SEEK_DATA); data >= 0 && data < size && !difference;) {
        const off_t hole = std::min<off_t>(::lseek(source, data, SEEK_HOLE), size);
        for (off_t at = data; at < hole && !difference; at += 4 * mib) {
            const size_t length = static_cast<size_t>(std::min<off_t>(4 * mib, hole - at));
            EXPECT_EQ(::pread(source, expected.data(), length, at), static_cast<ssize_t>(length));
            EXPECT_EQ(::pread(target, actual.data(), length, at), static_cast<ssize_t>(length));
            for (size_t i = 0; i < length; ++i)
                if (expected[i] != actual[i]) {
                    // The offset is that within the whole card: byte 5 of the chunk at 8388608 is
                    // reported as 8388613.
                    difference = at + static_cast<int64_t>(i);
                    break;
                }
        }
        data = ::lseek(source, hole, SEEK_DATA);
    }
    ::close(source);
    ::close(target);
    return difference;
}

} // namespace

TEST(CliCardPeer, AUsedCardHoldsEveryVolumeAsBuilt) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    IsolatedUser user;
    const fs::path dir = user.dir.path();
    const BuildInputs inputs(dir);
    struct Case {
        int64_t fatMiB; // 0: the profile's default
        int64_t totalGB;
    };
    // The second case puts the Amiga partitions beyond 8 GiB. Its fixed parts add up to 8192 + 600
    // + 400 + 64 = 9256 MiB, so a total of 11 still leaves DH2 something as the remaining space.
    for (const Case c : {Case{0, 3}, Case{8192, 11}}) {
        SCOPED_TRACE("boot partition " + (c.fatMiB == 0 ? std::string("default") : std::to_string(c.fatMiB)));
        const fs::path profile = piStormProfile(dir, inputs, c.fatMiB, c.totalGB);
        // The layout the build will give the card, from a build of the same profile into a file.
        const fs::path plan = dir / "plan.img";
        const auto planned = build(profile, plan, inputs);
        ASSERT_EQ(planned.exitCode, 0) << planned.out << planned.err;
        const int64_t size = static_cast<int64_t>(fs::file_size(plan));
        CardVolumes volumes;
        {
            // The inner block ends the use of the plan before the file is removed. Only the layout
            // and the size are kept from it, and the card is made exactly that size so that both
            // builds divide the same space.
            auto device = BlockDevice::open(plan, 512, true);
            volumes = volumesOf(*device);
        }
        fs::remove(plan);
        // These counts keep the loops further down from passing over empty lists: DH0 and DH2 must
        // show up as FFS, DH1 as PFS3.
        ASSERT_EQ(volumes.fat.size(), 2u) << "the boot and exchange partitions";
        ASSERT_EQ(volumes.ffs.size(), 2u);
        ASSERT_EQ(volumes.pfs3.size(), 1u);

        // Declared before the loop devices, so it is destroyed after them: the devices let go of
        // their files before the folder goes. Being inside the loop, it also frees one case's
        // large files before the next case starts.
        OrvaneTesting::TempDir temp;
        const fs::path cardFile = temp.sparseImage("card.img", size);
        fillWithRandomBytes(cardFile, structurePlaces(volumes, size));
        LoopDevice card(cardFile);
        // A second loop device that the build is never told about. Its hash is taken before the
        // build and compared at the end, which would show a write that went to the wrong device.
        LoopDevice sentinel(temp.sparseImage("sentinel.img", 16 * mib));
        const std::string sentinelHash = OrvaneTesting::sha256HexOfFile(sentinel.node());

        const fs::path image = temp / "built.img";
        const auto written = build(profile, image, inputs, card.node());
        ASSERT_EQ(written.exitCode, 0) << written.out << written.err;
        ASSERT_NE(written.out.find("✅ Written to card " + card.name() + " successfully."), std::string::npos)
            << written.out;

        const auto difference = firstDifferenceInMappedRanges(image, card.node());
        // The message is only put together when the check fails, so the empty optional is not
        // dereferenced in the good case.
        EXPECT_FALSE(difference) << "the card differs from a range the image maps at byte " << *difference;

        for (const auto& fat : volumes.fat) {
            // A window onto the card from the partition's start with its exact length, so fsck.fat
            // sees a volume that begins at its own byte 0. With -n the tool only reports and
            // changes nothing.
            LoopDevice volume(card.node(),
                              {.readOnly = true, .offset = fat.start, .sizeLimit = fat.end - fat.start});
            const auto checked =
                OrvaneTesting::runTool({"fsck.fat", "-n", volume.node().string()}, "dosfstools", 300);
            EXPECT_EQ(checked.exitCode, 0) << "FAT32 at byte " << fat.start << ":\n"
                                           << checked.out << checked.err;
        }
        auto device = BlockDevice::open(card.node(), 512, true);
        // Both sides come from volumesOf, one read from the planned image before the build and one
        // from the finished card.
        EXPECT_TRUE(volumesOf(*device) == volumes) << "the card's partition tables are not the image's";
        for (const auto& name : volumes.ffs) {
            SCOPED_TRACE(name);
            auto ffs = DiskKit::FFSFileSystem::open(device, name);
            const auto& layout = ffs->layout();
            OrvaneTesting::expectBitmapConsistent(*device, ffs->partitionStartByte(), layout.fsBlockSize,
                                                  layout.totalFSBlocks, layout.reserved, ffs->rootBlock(),
                                                  false);
        }
        // The checker counts in sectors of 512 bytes: a volume of 400 MiB is passed as 819200
        // sectors, counted from its first sector on the card.
        for (const auto& pfs3 : volumes.pfs3) {
            const auto report = OrvaneTesting::checkPfs3Volume(
                *device, pfs3.start / 512, static_cast<uint32_t>((pfs3.end - pfs3.start) / 512));
            EXPECT_TRUE(report.ok()) << report.text();
        }
        device.reset();
        EXPECT_EQ(OrvaneTesting::sha256HexOfFile(sentinel.node()), sentinelHash);
    }
}
