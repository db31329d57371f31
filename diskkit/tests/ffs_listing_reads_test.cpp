// Listing a folder reads its entry headers in a few long requests, not one host read per header,
// and still lists every entry, with its size, in the order listings promise (by name, case
// ignored); a read that fails on the way never leaves entries out.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/ByteFields.hpp"
#include "diskkit/device/Checksums.hpp"
#include "diskkit/device/HostIO.hpp"
#include "diskkit/tests/FfsVolumeFixture.hpp"
#include "diskkit/volume/CopySource.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;
using FfsTestSupport::testPartition;
using FfsTestSupport::TestVolume;
namespace fs = std::filesystem;

namespace {

constexpr int kListedFiles = 3000;
constexpr int kListedPerFolder = 100;

struct DisarmListingSeam {
    ~DisarmListingSeam() { HostIO::disarmForTest(); }
};

std::string upperName(std::string name) {
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// `drawers` folders "Drawer<d>" in `root`, each with `perDrawer` files "file<f>" of size(f) bytes.
void writeDrawers(const fs::path& root, int drawers, int perDrawer, const std::function<size_t(int)>& size) {
    for (int d = 0; d < drawers; ++d)
        for (int f = 0; f < perDrawer; ++f)
            writeFile(root / ("Drawer" + std::to_string(d)) / ("file" + std::to_string(f)),
                      pseudoRandomBytes(size(f), uint32_t(d * perDrawer + f)));
}

// name -> size, for each of the host folders.
using HostFolder = std::map<std::string, size_t>;

struct ListingVolume {
    TestVolume t{testPartition(0x444F5301u, 320, 88)};
    HostFolder flat;
    std::map<std::string, HostFolder> nested;

    ListingVolume() {
        const fs::path source = t.dir / "source";
        fs::create_directories(source / "Flat");
        const char* prefixes[] = {"alpha", "Beta", "GAMMA"};
        for (int i = 0; i < kListedFiles; ++i) {
            const std::string name = prefixes[i % 3] + std::to_string(i * 7919 % 10007) + ".dat";
            const size_t size = 1 + size_t(i) * 37 % 1400;
            writeFile(source / "Flat" / name, pseudoRandomBytes(size, uint32_t(i)));
            flat[name] = size;
            const std::string drawer = "Drawer" + std::to_string(i / kListedPerFolder);
            fs::create_directories(source / "Tree" / drawer);
            writeFile(source / "Tree" / drawer / name, pseudoRandomBytes(size, uint32_t(i)));
            nested[drawer][name] = size;
        }
        t.volume->copyFromHost(source, "", false);
        t.volume->flush();
        t.reopen(true);
    }

    // What a listing of the folder must give: every entry and its size, by name, case ignored.
    static std::vector<std::pair<std::string, int64_t>> expected(const HostFolder& folder) {
        std::vector<std::pair<std::string, int64_t>> out;
        for (const auto& [name, size] : folder)
            out.emplace_back(name, int64_t(size));
        std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
            return upperName(a.first) < upperName(b.first);
        });
        return out;
    }

    std::vector<std::pair<std::string, int64_t>> listed(const std::string& path) {
        std::vector<std::pair<std::string, int64_t>> out;
        for (const auto& entry : t.volume->listEntries(path))
            out.emplace_back(entry.name, entry.byteSize);
        return out;
    }
};

} // namespace

TEST(FfsListingReads, AFolderListsFromAFewLongReadsAndListsItAll) {
    ListingVolume v;
    const DisarmListingSeam disarm;

    HostIO::armForTest(0);
    const auto flat = v.listed("Flat");
    const uint64_t flatReads = HostIO::callsSoFar();
    HostIO::disarmForTest();
    EXPECT_EQ(flat, ListingVolume::expected(v.flat));
    // A read per header made kListedFiles of them. (Fewer would read all the data between the
    // headers along: a listing reads at most a few times its headers' bytes.)
    EXPECT_LT(flatReads, uint64_t(kListedFiles / 4));

    HostIO::armForTest(0);
    const auto tree = v.t.volume->listRecursive("Tree");
    const uint64_t treeReads = HostIO::callsSoFar();
    HostIO::disarmForTest();
    // A drawer costs its own block and a request for each few of its headers, not one for each.
    EXPECT_LT(treeReads, uint64_t(kListedFiles / kListedPerFolder * 16));
    EXPECT_EQ(tree.size(), v.nested.size() + kListedFiles);
    for (const auto& [drawer, folder] : v.nested) {
        SCOPED_TRACE(drawer);
        EXPECT_EQ(v.listed("Tree/" + drawer), ListingVolume::expected(folder));
    }
}

TEST(FfsListingReads, AHostReadThatFailsOnTheWayLeavesNoEntryOut) {
    ListingVolume v;
    const DisarmListingSeam disarm;
    const auto whole = ListingVolume::expected(v.flat);
    HostIO::armForTest(0);
    v.listed("Flat");
    const uint64_t calls = HostIO::callsSoFar();
    ASSERT_GT(calls, 2u);
    // Listings made whole in spite of their failed read: a failed batch was read again.
    int madeWhole = 0;
    for (uint64_t failAt = 1; failAt <= calls; ++failAt) {
        SCOPED_TRACE("read " + std::to_string(failAt) + " of " + std::to_string(calls) + " fails");
        HostIO::armForTest(failAt);
        try {
            const auto listed = v.listed("Flat");
            HostIO::disarmForTest();
            EXPECT_EQ(listed, whole);
            ++madeWhole;
        } catch (const AmigaDiskError&) {
            HostIO::disarmForTest();
            // Reported: a listing that could not be made whole is not given at all.
        }
        EXPECT_TRUE(HostIO::injectedKind().has_value());
    }
    EXPECT_GT(madeWhole, 0);
}

// A folder whose headers lie far apart, each file's data between them, and which spans more than
// the read-ahead holds at once: the listing reads its headers, not the data between them, and no
// block twice; at a partition's top (whose root block names itself otherwise) as in a drawer.
TEST(FfsListingReads, ABigFolderReadsItsHeadersNotTheDataBetweenThem) {
    constexpr int kFiles = 4000;
    constexpr size_t kFileBytes = 12 << 10; // 24 data blocks after each header
    // More than the read-ahead holds at once (32 MiB).
    static_assert(int64_t(kFiles) * int64_t(kFileBytes) > int64_t{40} << 20);
    const TempDir dir;
    HostFolder expected;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "file" + std::to_string(i * 7919 % 10007);
        writeFile(dir.path() / "Big" / name, pseudoRandomBytes(kFileBytes, uint32_t(i)));
        expected[name] = kFileBytes;
    }
    for (const std::string folder : {"Big", ""}) {
        SCOPED_TRACE("folder '" + folder + "'");
        TestVolume t{testPartition(0x444F5301u, 1500, 88)};
        if (folder.empty()) {
            for (auto& item : hostCopySource(dir.path() / "Big", std::nullopt)->list())
                t.volume->copyFromSource(*item, item->name(), false);
        } else {
            t.volume->copyFromHost(dir.path() / "Big", "Big", false);
        }
        t.volume->flush();
        auto device = BlockDevice::open(t.image, 512, true);
        FFSFileSystem volume(device, 0, t.partition);
        const uint64_t before = device->bytesRead();
        std::vector<std::pair<std::string, int64_t>> listed;
        for (const auto& entry : volume.listEntries(folder))
            listed.emplace_back(entry.name, entry.byteSize);
        const uint64_t read = device->bytesRead() - before;
        EXPECT_EQ(listed, ListingVolume::expected(expected));
        const uint64_t headerBytes = uint64_t(kFiles) * 512;
        EXPECT_LE(read, headerBytes * 5 / 2) << read << " bytes read for " << headerBytes << " of headers";
    }
}

// A folder of many small files at a partition's top (2 KB blocks, each header with its one or two
// data blocks after it, as a copy lays them out): every next header of each chain lies far from
// the next one's, yet among the folder's other headers. The listing reads the folder's stretch in
// a few long requests and nothing twice, not a request per header or two.
TEST(FfsListingReads, AFlatFolderOfSmallFilesIsReadInLongSweeps) {
    constexpr int kFiles = 6000;
    const TempDir dir;
    HostFolder expected;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "file_" + std::to_string(i) + ".txt";
        const size_t size = 300 + size_t(i) * 7919 % 3797; // 300 B to 4 KB
        writeFile(dir.path() / "Top" / name, pseudoRandomBytes(size, uint32_t(i)));
        expected[name] = size;
    }
    TestVolume t{testPartition(0x444F5301u, 400, 256, 4)}; // 2 KB blocks, 50 MiB
    for (auto& item : hostCopySource(dir.path() / "Top", std::nullopt)->list())
        t.volume->copyFromSource(*item, item->name(), false);
    t.volume->flush();
    auto device = BlockDevice::open(t.image, 512, true);
    FFSFileSystem volume(device, 0, t.partition);
    const uint64_t requestsBefore = device->readRequests();
    const uint64_t bytesBefore = device->bytesRead();
    std::vector<std::pair<std::string, int64_t>> listed;
    for (const auto& entry : volume.listEntries(""))
        listed.emplace_back(entry.name, entry.byteSize);
    const uint64_t requests = device->readRequests() - requestsBefore;
    const uint64_t read = device->bytesRead() - bytesBefore;
    EXPECT_EQ(listed, ListingVolume::expected(expected));
    // The folder's headers and the data between them (about a block and a half a file), each
    // read once: no more than three times the headers' bytes, in requests of a megabyte or so.
    const uint64_t headerBytes = uint64_t(kFiles) * 2048;
    EXPECT_LE(read, headerBytes * 3) << read << " bytes read for " << headerBytes << " of headers";
    EXPECT_LE(requests, 16 + headerBytes * 3 / (1 << 20)) << requests << " requests";
}

// The blocks a tree uses (what a card write skips as free space) are found reading each header
// and each extension block once, a folder's worth at a time: the walk read each file's header
// through a cache a read-only volume does not keep, and its extension blocks twice, each read
// waiting on the last (on a card image read from a cold cache, each on the disk). The blocks
// found are those the volume's own bitmap, exact after a clean flush, calls used.
TEST(FfsListingReads, TheBlocksATreeUsesAreReadOnceAFolderAtATime) {
    constexpr int kDrawers = 64;
    constexpr int kPerDrawer = 16;
    const TempDir dir;
    // 80 data blocks: more than a header lists, so each file has an extension block.
    writeDrawers(dir / "Files", kDrawers, kPerDrawer, [](int) { return size_t(40) << 10; });
    TestVolume t{testPartition(0x444F5301u, 1200, 88)};
    t.volume->copyFromHost(dir / "Files", "Files", false);
    t.volume->flush();

    auto device = BlockDevice::open(t.image, 512, true);
    FFSFileSystem volume(device, 0, t.partition);
    const uint64_t before = device->readRequests();
    const std::vector<bool> used = volume.collectUsedBlocks();
    const uint64_t requests = device->readRequests() - before;
    // A header and an extension block a file, and a drawer's own block and a few batches: the
    // files' data lies between the headers, so their batches are no longer runs.
    EXPECT_LE(requests, uint64_t(kDrawers * (2 * kPerDrawer + 4))) << requests << " requests";

    FFSFileSystem fresh(BlockDevice::open(t.image, 512, true), 0, t.partition);
    ASSERT_EQ(used.size(), size_t(fresh.layout().totalFSBlocks));
    EXPECT_EQ(std::count(used.begin(), used.end(), true), fresh.layout().totalFSBlocks - fresh.freeBlocks());
    for (const std::string path : {"Files", "Files/Drawer0/file0", "Files/Drawer63/file15"}) {
        const uint32_t header = fresh.entryHeaderBlock(path);
        EXPECT_TRUE(used[header]) << path;
        const FFSEntry entry = FFSEntry::parse(device->readBlock(header), false);
        if (entry.kind == FFSEntry::Kind::file) {
            EXPECT_TRUE(used[entry.extension_]) << path;
            for (const uint32_t block : entry.dataPtrs)
                EXPECT_TRUE(used[block]) << path;
        }
    }
}

// The walk that checks the bitmap against the tree (at every open for writing, and for the free
// space of a volume opened to read, which a build asks of each install disk) reads a folder's
// headers in a few requests too, not one request per header, and comes to the free space the
// tree leaves; a bitmap that calls blocks of the tree free (headers, extension blocks, a drawer,
// the files' data) is put right at the open for writing, so a copy cannot hand them out again.
TEST(FfsListingReads, TheFreeSpaceWalkReadsAFolderAtATime) {
    constexpr int kDrawers = 32;
    constexpr int kPerDrawer = 50;
    const TempDir dir;
    // Every tenth file longer than a header lists: it has an extension block.
    writeDrawers(dir / "Files", kDrawers, kPerDrawer,
                 [](int f) { return f % 10 == 0 ? size_t(40) << 10 : 300 + size_t(f) * 61; });
    TestVolume t{testPartition(0x444F5301u, 400, 88)};
    t.volume->copyFromHost(dir / "Files", "Files", false);
    t.volume->flush();
    t.volume.reset();
    FFSFileSystem reference(BlockDevice::open(t.image, 512, true), 0, t.partition);
    const std::vector<bool> used = reference.collectUsedBlocks();
    const FFSLayout layout = reference.layout();
    const int64_t treeFree = layout.totalFSBlocks - std::count(used.begin(), used.end(), true);
    // A drawer's own block and a few batches of its headers, and a file's extension block on its
    // own: well under one request a header.
    const uint64_t most = kDrawers * kPerDrawer / 2;

    const auto freeAfterOpen = [&](bool readOnly) {
        SCOPED_TRACE(readOnly ? "opened to read" : "opened to write");
        auto device = BlockDevice::open(t.image, 512, readOnly);
        const uint64_t before = device->readRequests();
        FFSFileSystem volume(device, 0, t.partition);
        const AmigaVolumeInfo info = volume.volumeInfo();
        const uint64_t requests = device->readRequests() - before;
        EXPECT_LE(requests, most) << requests << " requests for " << kDrawers * kPerDrawer << " files";
        return info.freeBytes / layout.fsBlockSize;
    };
    EXPECT_EQ(freeAfterOpen(true), treeFree);
    EXPECT_EQ(freeAfterOpen(false), treeFree);

    // Every fifth block the tree uses past the root, called free in the bitmap on the disk.
    {
        auto device = BlockDevice::open(t.image, 512, false);
        int64_t freed = 0;
        for (int64_t block = layout.rootBlockFSBlock + 1; block < layout.totalFSBlocks; ++block) {
            const bool isBitmap =
                std::find(layout.bitmapBlockFSBlocks.begin(), layout.bitmapBlockFSBlocks.end(), block) !=
                layout.bitmapBlockFSBlocks.end();
            if (!used[size_t(block)] || isBitmap || block % 5 != 0)
                continue;
            const int64_t bit = block - layout.reserved;
            const int64_t bitmap = layout.bitmapBlockFSBlocks[size_t(bit / layout.bitsPerBitmapBlock)];
            Bytes bytes = device->readBlock(bitmap);
            const size_t at = size_t(4 + bit % layout.bitsPerBitmapBlock / 32 * 4);
            const uint32_t mask = 1u << (bit % 32);
            ASSERT_EQ(readBE32(bytes, at) & mask, 0u) << "block " << block << " is free already";
            writeBE32(bytes, readBE32(bytes, at) | mask, at);
            embedBitmapBlockChecksum(bytes);
            device->writeBlock(bytes, bitmap);
            ++freed;
        }
        device->sync();
        ASSERT_GT(freed, kDrawers * kPerDrawer / 10);
    }
    EXPECT_EQ(freeAfterOpen(false), treeFree);
}
