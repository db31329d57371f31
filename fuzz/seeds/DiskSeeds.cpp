// Seeds of the kit's own formats that no peer tool here writes: FFS/OFS floppies of every DOS
// type, PFS3 partitions, RDB layouts with a registered handler, and icons; and the FAT32 filler
// make-seeds uses for volumes too small for mtools.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/fat32/FAT32Volume.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/ffs/FFSFormatter.hpp"
#include "diskkit/partitions/DiskBuilder.hpp"
#include "diskkit/partitions/FileSystemRegistrar.hpp"
#include "diskkit/partitions/KnownDosType.hpp"
#include "diskkit/pfs3/PFS3Formatter.hpp"
#include "diskkit/pfs3/PFS3Volume.hpp"
#include "fuzz/seeds/SeedWriter.hpp"
#include "testing/IconBuilder.hpp"

using namespace DiskKit;
namespace fs = std::filesystem;

namespace OrvaneFuzzSeeds {

namespace {

// Reads from the start of the image, at most its whole size, through a read-only device of its
// own. Callers may still hold a writable one, so what they wrote must be flushed first.
Bytes readPrefix(const fs::path& path, int64_t length) {
    auto device = BlockDevice::open(path, 512, true);
    return device->read(0, std::min(length, device->size()));
}

// Fills an Amiga volume with a little of everything: nested folders, a multi-block file, a file
// that needs extension blocks, an empty file, a comment and a soft link.
void populate(AmigaVolumeOperations& volume, size_t bigFile) {
    volume.makeDirectory("Docs");
    volume.makeDirectory("Docs/Deep");
    volume.writeFile("readme.txt", textBytes(300, 'a'), {});
    volume.writeFile("Docs/manual.txt", textBytes(2000, 'A'), {});
    volume.writeFile("Docs/Deep/empty", {}, {});
    // Zero leaves the big file out, which is how the callers spare their smaller images.
    if (bigFile > 0)
        volume.writeFile("big.bin", textBytes(bigFile, 'k'), {});
    // The comment and the link are extras: a volume that refuses one still gives a seed. Separate
    // try blocks let the link be tried after a refused comment, while errors from the writes above
    // reach the caller.
    try {
        volume.setComment("readme.txt", "read me first");
    } catch (const std::exception&) {
    }
    try {
        volume.createSoftLink("link", "Docs/manual.txt", {});
    } catch (const std::exception&) {
    }
    // The callers read the image back by its path, so nothing may stay cached in the volume.
    volume.flush();
}

void ffsSeeds(const fs::path& out, const fs::path& work) {
    const uint32_t types[] = {KnownDosType::dos0, KnownDosType::dos1, KnownDosType::dos2, KnownDosType::dos3,
                              KnownDosType::dos5, KnownDosType::dos6, KnownDosType::dos7};
    for (uint32_t type : types) {
        for (int64_t blocks : {int64_t(48), int64_t(200)}) {
            const fs::path image = work / "ffs.adf";
            fs::remove(image);
            BlockDevice::createBlank(image, blocks * 512);
            FFSPartition partition;
            partition.dosType = type;
            // The last cylinder is inclusive and counted from 0, so 48 blocks end at 47.
            partition.highCyl = uint32_t(blocks - 1);
            {
                // The scope lets go of the formatting device before openADF opens the same file by
                // its path.
                auto device = BlockDevice::open(image);
                FFSFormatter::format(*device, 0, partition, {"Seed", {}});
            }
            try {
                auto volume = FFSFileSystem::openADF(image, false);
                // Only the 200-block image gets the big file. At 512 bytes a block, 40000 bytes
                // take 79 blocks, more than the 72 pointers a file header holds, so an extension
                // block is needed.
                populate(*volume, blocks > 100 ? 40000 : 0);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "ffs seed %08x/%lld: %s\n", type, (long long)blocks, e.what());
            }
            // This stands outside the try, so an image that could be filled only in part is still
            // saved. The type's low byte tells the names apart: DOS\3 with 48 blocks becomes
            // "dos3-48.adf".
            save(out / "ffs" / ("dos" + std::to_string(type & 0xFF) + "-" + std::to_string(blocks) + ".adf"),
                 readPrefix(image, blocks * 512));
        }
    }
}

void pfs3Seeds(const fs::path& out, const fs::path& work) {
    for (uint32_t sectors : {120u, 240u}) {
        const fs::path image = work / "pfs3.hdf";
        fs::remove(image);
        BlockDevice::createBlank(image, int64_t(sectors) * 512);
        auto device = BlockDevice::open(image);
        // The range is inclusive here too: 120 sectors run from 0 to 119.
        PFS3Formatter::format(device, 0, 1, 1, 0, sectors - 1, 30, {"Seed", {}});
        try {
            auto volume = std::make_shared<PFS3Volume>(device, 0, sectors);
            populate(*volume, sectors > 200 ? 20000 : 0);
            // Written and then deleted, so the seed also carries what a deletion leaves behind.
            // populate has already flushed, so these two changes need the flush below.
            volume->writeFile("gone", textBytes(100, 'g'), {});
            volume->deleteItem("gone");
            volume->flush();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "pfs3 seed %u: %s\n", sectors, e.what());
        }
        save(out / "pfs3" / ("pfs3-" + std::to_string(sectors) + ".hdf"),
             readPrefix(image, int64_t(sectors) * 512));
    }
}

void partitionSeeds(const fs::path& out, const fs::path& work) {
    const fs::path image = work / "disk.img";
    // 64 MiB for the disk being built, of which only the first part is kept as a seed.
    const int64_t size = int64_t(64) << 20;
    auto partitions = [] {
        PartitionSpec a{"DH0", KnownDosType::dos3, 20, true, 0};
        PartitionSpec b{"DH1", KnownDosType::pfs3, 20, false, 0};
        PartitionSpec c{"DH2", KnownDosType::dos7, 0, false, 0};
        // Two 512-byte sectors make a filesystem block of 1024 bytes on this partition, unlike the
        // other two, which keep the default.
        c.sectorsPerFSBlock = 2;
        return std::vector<PartitionSpec>{a, b, c};
    };
    // A stand-in handler binary: one empty code hunk and a version string.
    const Bytes handler = [] {
        std::string version = "$VER: pfs3aio 19.2 (01.01.2020)";
        // Pads to whole longwords with at least one zero at the end: 31 characters become 32, and
        // 32 would become 36.
        version.resize((version.size() + 4) / 4 * 4, '\0');
        // The length in longwords, here 32 / 4 = 8. It is stored as one byte, so the text must
        // stay below 1024 bytes. The count appears twice in the bytes below, and both places must
        // agree.
        const uint8_t longs = uint8_t(version.size() / 4);
        Bytes b = {0, 0, 0x03, 0xF3, 0, 0, 0, 0,     0, 0, 0,    1,    0, 0, 0, 0,
                   0, 0, 0,    0,    0, 0, 0, longs, 0, 0, 0x03, 0xE9, 0, 0, 0, longs};
        b.insert(b.end(), version.begin(), version.end());
        for (uint8_t x : {0, 0, 0x03, 0xF2})
            b.push_back(x);
        return b;
    }();
    // slice is the block where the RDB starts and must match the layout beside it, since the
    // handler is registered at that block.
    struct Variant {
        std::string name;
        DiskLayout layout;
        int64_t slice;
    };
    // In the second layout the FAT partition starts at block 8 and is 120 blocks long, so it ends
    // just where the slice begins, at 128.
    const Variant variants[] = {
        {"pure-rdb", DiskLayout::pureRDB(partitions()), 0},
        {"mbr-rdb", DiskLayout::mbrPlusRDB(8, 120, 128, partitions()), 128},
    };
    for (const auto& v : variants) {
        try {
            fs::remove(image);
            DiskBuilder::build(image, size, v.layout);
            auto device = BlockDevice::open(image);
            // Keeps 64 KiB from the start of the slice and all that lies before it: 65536 bytes
            // for the pure RDB, 131072 with the slice at 128. Saving before the registration gives
            // a pair that differs by the handler, and this first seed remains if the registration
            // fails.
            save(out / "partitions" / (v.name + ".img"), readPrefix(image, 64 * 1024 + v.slice * 512));
            FileSystemRegistrar::addFileSystem(*device, v.slice, handler, KnownDosType::pfs3, "pfs3aio",
                                               std::nullopt, false);
            save(out / "partitions" / (v.name + "-fs.img"), readPrefix(image, 64 * 1024 + v.slice * 512));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "partition seed %s: %s\n", v.name.c_str(), e.what());
        }
    }
}

void iconSeeds(const fs::path& out) {
    using namespace OrvaneTesting;
    // 4 by 3 pixels need twelve values, and with two planes each must lie between 0 and 3.
    PlanarImageSpec planar{4, 3, 2, {0, 1, 2, 3, 3, 2, 1, 0, 1, 1, 2, 2}};
    IconSpec tool;
    tool.normal = planar;
    tool.defaultTool = "SYS:Utilities/MultiView";
    tool.toolTypes = std::vector<std::string>{"DONOTWAIT", "WINDOW=CON:0/0/640/200"};
    save(out / "icon" / "tool.info", buildIcon(tool));

    IconSpec drawer;
    drawer.type = 2;
    drawer.drawerData = true;
    drawer.normal = planar;
    drawer.selected = planar;
    save(out / "icon" / "drawer.info", buildIcon(drawer));

    // A copy of the tool icon, so the planar picture and tool types stay in the file beside the
    // colour image. Its six pixels index a palette of three entries.
    IconSpec colour = tool;
    colour.colour =
        ColourImageSpec{3, 2, 1, 8, 3, 0, {0, 1, 2, 2, 1, 0}, {{0, 0, 0}, {255, 0, 0}, {0, 0, 255}}};
    save(out / "icon" / "colour.info", buildIcon(colour));
    save(out / "preview" / "colour.info", buildIcon(colour));
}

} // namespace

void writeDiskSeeds(const fs::path& out, const fs::path& work) {
    ffsSeeds(out, work);
    pfs3Seeds(out, work);
    partitionSeeds(out, work);
    iconSeeds(out);
}

// The image must already hold a FAT32 volume that starts at byte 0 and fills the whole file, since
// the length is taken from the file's size. The folder's content goes into the root.
void fillFat32(const fs::path& image, const fs::path& folder) {
    FAT32Volume volume(BlockDevice::open(image), 0, int64_t(fs::file_size(image)));
    volume.copyDirectoryFromHost(folder, "");
}

} // namespace OrvaneFuzzSeeds
