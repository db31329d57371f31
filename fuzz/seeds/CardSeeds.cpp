// Seeds of the targets that read a user's card: PiStorm cards as a build leaves them (an Emu68
// kernel and config.txt on the FAT32 boot partition, the Emu68 record on the bootable Amiga
// partition), with and without the boot menu's Kickstart slot, and one left by an update that
// was cut short. Written with the kit onto a sparse card, then kept as its non-zero blocks.

#include <chrono>
#include <fstream>
#include <iterator>

#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/fat32/FAT32Formatter.hpp"
#include "diskkit/fat32/FAT32Volume.hpp"
#include "diskkit/ffs/FFSFormatter.hpp"
#include "diskkit/ffs/FFSPartition.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "diskkit/partitions/DiskBuilder.hpp"
#include "diskkit/partitions/KnownDosType.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"
#include "fuzz/SparseCard.hpp"
#include "fuzz/seeds/SeedWriter.hpp"

namespace fs = std::filesystem;
using namespace DiskKit;
namespace Card = OrvaneFuzz::SparseCard;

namespace OrvaneFuzzSeeds {

namespace {

// One byte for each character, with no terminator added.
Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// The lists keep their order, and files are written in that order. An empty menu list also changes
// the disk's layout, since makeCard then leaves out the second partition.
struct CardFiles {
    std::vector<std::pair<std::string, std::string>> fat;   // path ("/"-separated) -> content
    std::vector<std::pair<std::string, std::string>> amiga; // on DH0
    std::vector<std::pair<std::string, std::string>> menu;  // on BOOTMENU; none: no menu partition
};

// Splits at each slash and keeps what follows the last one. For "Emu68Backup/tag.txt" the slash is
// at 11, so the first part is characters 0 to 10 and start moves to 12, where the tail "tag.txt"
// begins. A path without a slash gives one part.
std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1)
        parts.push_back(path.substr(start, slash - start));
    parts.push_back(path.substr(start));
    return parts;
}

// Opens the partition by its drive name, writable, and flushes before returning, because makeCard
// later reads the image file itself.
void writeAmigaFiles(const BlockDevicePtr& device, const std::string& partition,
                     const std::vector<std::pair<std::string, std::string>>& files) {
    const auto volume = openAmigaVolume(device, partition, Card::sliceStartBlock, false);
    for (const auto& [path, text] : files) {
        // The folder is all before the last slash: "Tools/Orvane/db/emu68.txt" asks for
        // "Tools/Orvane/db" in a single call. A file in the root asks for none.
        if (const auto slash = path.rfind('/'); slash != std::string::npos)
            volume->makeDirectory(path.substr(0, slash));
        volume->writeFile(path, bytesOf(text), {});
    }
    volume->flush();
}

// The order matters: the partition tables come first, then the filesystems inside them, then the
// files, and last the finished image is read back and encoded.
Bytes makeCard(const fs::path& image, const CardFiles& files) {
    std::vector<PartitionSpec> partitions{{"DH0", KnownDosType::dos3, 8, true, 0}};
    if (!files.menu.empty())
        partitions.push_back({"BOOTMENU", KnownDosType::dos3, 0, false, 0});
    // Every card uses the same image path, so the old file goes first and none of its blocks can
    // end up in the next seed.
    fs::remove(image);
    DiskBuilder::build(image, Card::cardBlocks * 512,
                       DiskLayout::mbrPlusRDB(uint32_t(Card::fatStartBlock), uint32_t(Card::fatBlocks),
                                              uint32_t(Card::sliceStartBlock), partitions));
    const auto device = BlockDevice::open(image, 512, false);
    // A fixed time for both formatters, so formatting does not depend on the clock.
    const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1767225600));
    // This formatter takes its start and length in bytes, hence the factor 512; the RDB scan and
    // the FFS formatter below take block numbers.
    FAT32Formatter::format(device, Card::fatStartBlock * 512, Card::fatBlocks * 512, "EMU68BOOT", when,
                           0x1234ABCD, 63, 255, 512);
    const RigidDiskBlock rdb = RigidDiskBlock::scan(*device, Card::sliceStartBlock);
    // The geometry comes from the RDB just written, not from the specs. Dereferencing the result
    // relies on build having stored each of these names.
    for (const auto& partition : partitions)
        FFSFormatter::format(*device, Card::sliceStartBlock,
                             FFSPartition::from(*rdb.findPartition(partition.name)),
                             FFSFormatSpec{partition.name == "DH0" ? "Workbench" : "BootMenu", when});
    {
        // The braces end the FAT32 volume's life before the Amiga partitions are written through
        // the same device.
        FAT32Volume fat(device, 0);
        for (const auto& [path, text] : files.fat) {
            const auto parts = components(path);
            // All parts but the last name the folder; a lone file name needs none.
            if (parts.size() > 1)
                fat.makeDirectory(std::vector<std::string>(parts.begin(), parts.end() - 1));
            fat.writeFile(bytesOf(text), parts);
        }
    }
    writeAmigaFiles(device, "DH0", files.amiga);
    if (!files.menu.empty())
        writeAmigaFiles(device, "BOOTMENU", files.menu);
    // The stream below reads the file by its path while the device is still open, so the writes
    // must have reached the file by now.
    device->sync();
    std::ifstream in(image, std::ios::binary);
    const std::vector<uint8_t> card{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return Card::encode(card);
}

} // namespace

void writeCardSeeds(const fs::path& out, const fs::path& work) {
    const fs::path image = work / "card.img";
    const std::string record = "tag=v1.0.5\nchannel=stable\nboard=pistorm32lite\nformat=v2\n";
    const std::string config = "kernel=Emu68-pistorm32lite\ninitramfs kick.rom\n";
    // 1500 bytes fill two 512-byte sectors and 476 bytes of a third, so the file does not end on a
    // sector boundary.
    const std::string kernel(1500, 'K');
    const CardFiles plain{{{"config.txt", config}, {"Emu68-pistorm32lite", kernel}},
                          {{"Tools/Orvane/db/emu68.txt", record}},
                          {}};
    // Starts as a copy of the plain card. Both added files share a folder, so makeCard asks for
    // that folder twice.
    CardFiles backedUp = plain;
    backedUp.fat.push_back({"Emu68Backup/tag.txt", "v1.0.4\n"});
    backedUp.fat.push_back({"Emu68Backup/update-in-progress", "\n"});
    const CardFiles menu{{{"config.txt", config + "include kickstart.cfg\n"},
                          {"Emu68-pistorm.gz", kernel},
                          {"kick.rom", std::string(2048, 'R')},
                          {"kickstart.cfg", "initramfs kick.rom\n"}},
                         {{"Tools/Orvane/db/emu68.txt", record + "videocore=1.1\n"}},
                         {{"S/Kestrand.cfg", "MENU BOOTMENU 10\nTIMEOUT 10\nKICKSLOT 99 512 kick.rom\n"}}};
    const std::pair<const char*, const CardFiles*> cards[] = {
        {"emu68-card", &plain}, {"emu68-update-cut-short", &backedUp}, {"boot-menu-card", &menu}};
    for (const auto& [name, files] : cards) {
        try {
            // The card is made before save is called, so a failure writes no seed for it, and the
            // loop goes on with the next card.
            save(out / "emu68_card" / (std::string(name) + ".blocks"), makeCard(image, *files));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "card seed %s: %s\n", name, e.what());
        }
    }
    fs::remove(image);
}

} // namespace OrvaneFuzzSeeds
