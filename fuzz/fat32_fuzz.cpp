// FAT32 open, list, read (and a few small writes) on a hostile volume image. The input is the
// volume itself; when the first sector is also an MBR, slot 0 is opened as well.

#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/fat32/FAT32Volume.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace DiskKit;
using OrvaneFuzz::expectKitErrorsOnly;

namespace {

// Walks the tree depth first from an explicit stack of paths and depths. A listing that throws
// leaves its entries empty, so the walk goes on with the next folder.
void readEverything(FAT32Volume& volume) {
    expectKitErrorsOnly([&] { (void)volume.freeClusterCount(); });
    std::vector<std::pair<std::string, int>> folders{{"", 0}};
    int budget = 200;
    while (!folders.empty() && budget > 0) {
        // Copied rather than referenced, since pop_back destroys the element.
        const std::string folder = folders.back().first;
        const int depth = folders.back().second;
        folders.pop_back();
        std::vector<FAT32Entry> entries;
        expectKitErrorsOnly([&] { entries = volume.listDirectory(folder); });
        for (const auto& e : entries) {
            // The budget spans the whole walk, dot entries included: from 200, the 200th entry
            // brings it to 0 and ends everything.
            if (--budget <= 0)
                break;
            if (e.name == "." || e.name == "..")
                continue;
            const std::string path = folder.empty() ? e.name : folder + "/" + e.name;
            if (e.isDirectory) {
                // Bounds directory loops: a folder at depth 8 is still listed, but its subfolders
                // are not queued.
                if (depth < 8)
                    folders.emplace_back(path, depth + 1);
            } else {
                expectKitErrorsOnly([&] { (void)volume.fileDataOffset(path); });
                expectKitErrorsOnly([&] { (void)volume.readFile(path); });
            }
        }
    }
}

// Order matters: the nested file needs FUZZDIR, and the delete needs the renamed top.bin. Each
// step is wrapped alone, so one refusal does not skip the rest.
void writeALittle(FAT32Volume& volume) {
    const Bytes payload(1500, 0x5A);
    expectKitErrorsOnly([&] { volume.makeDirectory("FUZZDIR"); });
    expectKitErrorsOnly([&] { volume.writeFile(payload, {"FUZZDIR", "file.bin"}); });
    expectKitErrorsOnly([&] { volume.writeFile(payload, {"top.bin"}); });
    expectKitErrorsOnly([&] { volume.rename("top.bin", "A long name.bin"); });
    expectKitErrorsOnly([&] { volume.deleteEntry("A long name.bin"); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto path = OrvaneFuzz::scratchFile("fat32.img", data, size, 512);
    {
        // Opened outside the wrapper, so an error here is not filtered. The block ends this handle
        // before the writable open.
        auto device = BlockDevice::open(path, 512, true);
        expectKitErrorsOnly([&] {
            FAT32Volume volume(device, 0, device->size());
            readEverything(volume);
        });
        expectKitErrorsOnly([&] {
            FAT32Volume volume(device, int64_t(0));
            readEverything(volume);
        });
    }
    auto device = BlockDevice::open(path, 512, false);
    expectKitErrorsOnly([&] {
        FAT32Volume volume(device, 0, device->size());
        writeALittle(volume);
        // Reads back through the same volume object, after writes that may have stopped halfway.
        readEverything(volume);
    });
    return 0;
}
