#include <gtest/gtest.h>

#include "diskkit/volume/HostExtraction.hpp"

#include <map>
#include <set>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/pfs3/PFS3Formatter.hpp"
#include "diskkit/pfs3/PFS3Volume.hpp"
#include "diskkit/volume/HostCopyReport.hpp"
#include "testing/Fixtures.hpp"
#include "testing/Pfs3Checker.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;

namespace {
// The handler-written fixture: partition PDH0 on cylinders 2-64 of 4 heads x 63 sectors.
constexpr int64_t fixtureBase = 2 * 4 * 63;
constexpr uint32_t fixtureSectors = 63 * 4 * 63;

struct Formatted {
    TempDir dir;
    std::filesystem::path image;
    uint32_t sectors;
    explicit Formatted(uint32_t cylinders, uint32_t heads = 16, uint32_t spt = 63) {
        sectors = cylinders * heads * spt;
        image = dir.sparseImage("v.hdf", int64_t(sectors) * 512);
        PFS3Formatter::format(BlockDevice::open(image), 0, spt, heads, 0, cylinders - 1, 30, {"Test", {}});
    }
    std::shared_ptr<PFS3Volume> mount() const {
        return std::make_shared<PFS3Volume>(BlockDevice::open(image), 0, sectors);
    }
    // A second look at the disk while a writable volume is still open (one process may not
    // open two writable volumes over one partition).
    std::shared_ptr<PFS3Volume> mountReadOnly() const {
        return std::make_shared<PFS3Volume>(BlockDevice::open(image, 512, true), 0, sectors);
    }
    void check() const {
        auto dev = BlockDevice::open(image, 512, true);
        auto report = checkPfs3Volume(*dev, 0, sectors);
        ASSERT_TRUE(report.ok()) << report.text();
    }
};

// The whole tree: path -> content ("<dir>" for directories), with protection and comment.
struct Item {
    std::string content;
    uint32_t protection = 0;
    std::string comment;
    bool operator==(const Item&) const = default;
};
std::map<std::string, Item> snapshot(PFS3Volume& v) {
    std::map<std::string, Item> out;
    std::function<void(const std::string&)> walk = [&](const std::string& dir) {
        for (const auto& e : v.listEntries(dir)) {
            const std::string p = dir.empty() ? e.name : dir + "/" + e.name;
            if (e.isDirectory) {
                out[p] = {"<dir>", e.protection, e.comment};
                walk(p);
            } else {
                const Bytes b = v.readFile(p);
                out[p] = {std::string(b.begin(), b.end()), e.protection, e.comment};
            }
        }
    };
    walk("");
    return out;
}
Bytes pfs3Bytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}
} // namespace

TEST(Pfs3Volume, HandlerWrittenVolumeMatchesTheManifest) {
    auto dev = BlockDevice::open(fixturePath("pfs3/pfs3-handler-written.hdf"), 512, true);
    auto report = checkPfs3Volume(*dev, fixtureBase, fixtureSectors);
    EXPECT_TRUE(report.ok()) << report.text();
    PFS3Volume v(dev, fixtureBase, fixtureSectors);
    EXPECT_EQ(v.volumeInfo().volumeName, "PFS3AIO Volume");
    EXPECT_EQ(v.maxNameLength(), 31);

    std::map<std::string, ManifestRow> expected;
    for (const auto& row : manifestEntries("pfs3/pfs3-handler-written.hdf"))
        if (row.container == "PDH0")
            expected[row.path] = row;
    ASSERT_EQ(expected.size(), 319u);
    const auto listed = v.listRecursive("");
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()).size(), listed.size());
    EXPECT_EQ(listed.size(), expected.size());

    TempDir out;
    v.extractToHost("", out.path() / "x");
    for (const auto& [path, row] : expected) {
        const auto host = out.path() / "x" / path;
        if (row.type == "dir") {
            EXPECT_TRUE(std::filesystem::is_directory(host)) << path;
            continue;
        }
        const Bytes data = v.readFile(path);
        EXPECT_EQ(int64_t(data.size()), row.size) << path;
        EXPECT_EQ(sha256Hex(data), row.sha256) << path;
        EXPECT_EQ(sha256Hex(readFile(host)), row.sha256) << path;
    }
    // Case-insensitive lookups, the accented folder included.
    EXPECT_EQ(v.readFile("identify/INSTALL-D").size(), 7214u);
    EXPECT_FALSE(v.listEntries("Identify/catalogs/FRANÇAIS").empty());
}

TEST(Pfs3Volume, RoundTripOfABigTreeRemountsEqual) {
    Formatted f(240);
    std::map<std::string, Item> model;
    {
        auto v = f.mount();
        v->setBatchingWrites(true);
        v->makeDirectory("Big");
        model["Big"] = {"<dir>", 0, ""};
        for (int i = 0; i < 2000; ++i) {
            const std::string p = "Big/entry-" + std::to_string(i);
            const Bytes data = pseudoRandomBytes(size_t(i % 7) * 97, uint32_t(i));
            v->writeFile(p, data, uint8_t(0));
            model[p] = {std::string(data.begin(), data.end()), 0, ""};
        }
        v->setBatchingWrites(false);
        EXPECT_EQ(v->pendingUpdates(), 0);
        f.check();
        v->setBatchingWrites(true);
        for (int i = 0; i < 600; ++i) {
            const std::string dir = "Tree/d" + std::to_string(i % 13);
            v->makeDirectory(dir);
            model["Tree"] = {"<dir>", 0, ""};
            model[dir] = {"<dir>", 0, ""};
            const std::string p = dir + "/f" + std::to_string(i % 150);
            const Bytes data = pseudoRandomBytes(size_t(i * 31 % 5000), uint32_t(i + 7));
            v->writeFile(p, data, uint8_t(0));
            model[p] = {std::string(data.begin(), data.end()), 0, ""};
        }
        v->flush();
        f.check();
        // 100 deletions wrap the two-block deleted-files directory (62 slots).
        for (int i = 0; i < 100; ++i) {
            v->deleteItem("Big/entry-" + std::to_string(i * 3));
            model.erase("Big/entry-" + std::to_string(i * 3));
        }
        f.check();
        v->rename("Big/entry-1", "Renamed");
        model["Big/Renamed"] = model["Big/entry-1"];
        model.erase("Big/entry-1");
        v->setProtection("Big/Renamed", 0x00010040);
        model["Big/Renamed"].protection = 0x00010040;
        v->setComment("Tree/d1/f1", "a comment");
        model["Tree/d1/f1"].comment = "a comment";
        v->setMetadata("Tree/d2", AmigaEntryMetadata{0x0F, "dir note", std::nullopt});
        model["Tree/d2"].protection = 0x0F;
        model["Tree/d2"].comment = "dir note";
        v->deleteItem("Tree/d12/f12");
        model.erase("Tree/d12/f12");
        v->flush();
        f.check();
    }
    auto again = f.mount();
    EXPECT_EQ(snapshot(*again), model);
}

// Each change commits on its own, as `diskwright disk fs copy` does. The change that takes out a
// directory block's last entry still holds that block, so the block leaves its directory at a
// later commit: a commit that only looks at what changed since the one before must not forget it.
TEST(Pfs3Volume, DirectoryBlocksEmptiedByOneCommitLeaveAtALaterOne) {
    Formatted f(240);
    auto v = f.mount();
    auto reservedInUse = [&] {
        auto dev = BlockDevice::open(f.image, 512, true);
        const auto report = checkPfs3Volume(*dev, 0, f.sectors);
        EXPECT_TRUE(report.ok()) << report.text();
        return report.reservedInUse;
    };
    v->makeDirectory("Full");
    v->makeDirectory("Other");
    v->writeFile("Other/first", pfs3Bytes("1"), uint8_t(0));
    const uint32_t before = reservedInUse();
    const std::string padding(60, 'n');
    for (int i = 0; i < 300; ++i)
        v->writeFile("Full/" + padding + std::to_string(i), pfs3Bytes("x"), uint8_t(0));
    EXPECT_GT(reservedInUse(), before + 10);
    for (int i = 0; i < 300; ++i)
        v->deleteItem("Full/" + padding + std::to_string(i));
    v->writeFile("Other/second", pfs3Bytes("2"), uint8_t(0));
    // The deleted-files directory keeps the last 62 files, and so their anodes: one anode block
    // more than before. Every emptied directory block of Full has left.
    EXPECT_LE(reservedInUse(), before + 1);
    auto again = f.mountReadOnly();
    EXPECT_TRUE(again->listEntries("Full").empty());
    EXPECT_EQ(again->readFile("Other/second"), pfs3Bytes("2"));
}

// A commit writes what changed, not structures sized by the partition (the root cluster holds
// the reserved-area bitmap, which grows with it): the same files written one commit each to a
// 32 MB and a 1 GB partition write the same number of sectors. Enough commits that the places
// they take run through more than the bitmap's first sector.
TEST(Pfs3Volume, CommitsWriteTheSameSectorsWhateverThePartitionSize) {
    // In memory where the machine has it: a thousand commits each sync the image twice.
    const std::filesystem::path shm = "/dev/shm";
    TempDir dir(std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path());
    auto sectorsWritten = [&](uint32_t cylinders) {
        constexpr uint32_t heads = 16, spt = 63;
        const uint32_t sectors = cylinders * heads * spt;
        const auto image = dir.sparseImage(std::to_string(cylinders) + ".hdf", int64_t(sectors) * 512);
        PFS3Formatter::format(BlockDevice::open(image), 0, spt, heads, 0, cylinders - 1, 30, {"Test", {}});
        int64_t written = 0;
        {
            auto device = BlockDevice::open(image);
            PFS3Volume volume(device, 0, sectors);
            volume.makeDirectory("Dir");
            device->setWriteHook([&](int64_t, int64_t length) {
                written += length / 512;
                return true;
            });
            for (int i = 0; i < 1200; ++i)
                volume.writeFile("Dir/file " + std::to_string(i), pseudoRandomBytes(700, uint32_t(i)),
                                 uint8_t(0));
            volume.flush();
        }
        auto device = BlockDevice::open(image, 512, true);
        const auto report = checkPfs3Volume(*device, 0, sectors);
        EXPECT_TRUE(report.ok()) << cylinders << " cylinders\n" << report.text();
        PFS3Volume again(device, 0, sectors);
        EXPECT_EQ(again.listEntries("Dir").size(), 1200u);
        EXPECT_EQ(again.readFile("Dir/file 1199"), pseudoRandomBytes(700, 1199));
        return written;
    };
    EXPECT_EQ(sectorsWritten(64), sectorsWritten(2080));
}

// A commit that frees a place far beyond every place it takes still writes that part of the
// reserved bitmap: once thousands of folders made first are gone, a file written into the
// folder made last moves that folder's blocks to the front, and the places they leave must
// show free on disk.
TEST(Pfs3Volume, PlacesFreedBeyondThoseTakenShowFreeOnDisk) {
    Formatted f(2080);
    auto v = f.mount();
    v->setBatchingWrites(true);
    for (int i = 0; i < 4500; ++i)
        v->makeDirectory("Many/" + std::to_string(i));
    v->makeDirectory("Last");
    v->writeFile("Last/first", pfs3Bytes("1"), uint8_t(0));
    v->flush();
    for (int i = 0; i < 4500; ++i)
        v->deleteItem("Many/" + std::to_string(i));
    v->setBatchingWrites(false);
    v->writeFile("Last/second", pfs3Bytes("2"), uint8_t(0));
    f.check();
    auto again = f.mountReadOnly();
    EXPECT_TRUE(again->listEntries("Many").empty());
    EXPECT_EQ(again->readFile("Last/second"), pfs3Bytes("2"));
}

TEST(Pfs3Volume, ReplacingKeepsTheOldFileWhenTheNewOneDoesNotFit) {
    Formatted f(4, 4, 32); // 512 sectors
    auto v = f.mount();
    const Bytes old = pseudoRandomBytes(40000, 1);
    v->writeFile("keep", old, uint8_t(0));
    const Bytes huge(600 * 512, 1);
    EXPECT_THROW(v->writeFile("keep", huge, uint8_t(0)), AmigaDiskError);
    EXPECT_EQ(v->readFile("keep"), old);
    f.check();
    EXPECT_EQ(f.mountReadOnly()->readFile("keep"), old);
}

TEST(Pfs3Volume, NamesAreLimitedByBytesAndNeverCut) {
    Formatted f(8, 4, 32);
    auto v = f.mount();
    const std::string max(106, 'a');
    v->writeFile(max, pfs3Bytes("x"), uint8_t(0));
    EXPECT_THROW(v->writeFile(max + "b", pfs3Bytes("y"), uint8_t(0)), AmigaDiskError);
    // 60 characters of two bytes each in UTF-8, one byte each on disk: accepted.
    std::string accented;
    for (int i = 0; i < 60; ++i)
        accented += "é";
    v->writeFile(accented, pfs3Bytes("z"), uint8_t(0));
    EXPECT_THROW(v->rename(max, max + "c"), AmigaDiskError);
    EXPECT_THROW(v->makeDirectory(std::string(107, 'd')), AmigaDiskError);
    v->flush();
    auto entries = v->listEntries("");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(v->readFile(max), pfs3Bytes("x"));
    EXPECT_EQ(entries[1].name, accented);
    f.check();
}

// A directory that grew by a block looks only at its front block for room until one of its
// entries goes: then the room that opened behind the front is found again.
TEST(Pfs3Volume, RoomLeftByADeletedEntryIsFoundInAFullDirectory) {
    Formatted f(4, 4, 32); // 64 reserved blocks
    auto v = f.mount();
    auto name = [](int i) {
        std::string s = "entry-" + std::to_string(i);
        return s + std::string(90 - s.size(), 'x');
    };
    int made = 0;
    try {
        for (;; ++made)
            v->writeFile(name(made), {}, uint8_t(0));
    } catch (const AmigaDiskError&) {
    }
    ASSERT_GT(made, 20);
    v->deleteItem(name(1));
    EXPECT_NO_THROW(v->writeFile(name(made), {}, uint8_t(0)));
    v->flush();
    f.check();
    auto again = f.mountReadOnly();
    EXPECT_EQ(again->listEntries("").size(), size_t(made));
}

TEST(Pfs3Volume, MetadataChangesInAFullDirectoryKeepTheEntry) {
    Formatted f(4, 4, 32); // 64 reserved blocks
    auto v = f.mount();
    // Fill the reserved area with directory blocks until nothing more can be created.
    auto longName = [](int i) {
        std::string s(91, 'x');
        s[0] = 'd';
        s.append(std::to_string(i));
        return s;
    };
    int made = 0;
    try {
        for (;; ++made)
            v->makeDirectory(longName(made));
    } catch (const AmigaDiskError&) {
    }
    ASSERT_GT(made, 5);
    const std::string victim = longName(0);
    try {
        v->setComment(victim, std::string(79, 'c'));
    } catch (const AmigaDiskError&) {
    }
    try {
        v->rename(victim, "short");
    } catch (const AmigaDiskError&) {
    }
    v->flush();
    f.check();
    auto again = f.mountReadOnly();
    int count = 0;
    for (const auto& e : again->listEntries(""))
        count += e.isDirectory;
    EXPECT_EQ(count, made);
}

TEST(Pfs3Volume, CommitIsAtomicUnderAFailedWrite) {
    Formatted f(4, 4, 32);
    {
        auto v = f.mount();
        v->makeDirectory("A/B");
        v->writeFile("A/B/file", pseudoRandomBytes(3000, 3), uint8_t(0));
        v->writeFile("gone", pfs3Bytes("soon deleted"), uint8_t(0));
        v->flush();
    }
    const auto before = snapshot(*f.mount());
    auto change = [](PFS3Volume& v) {
        v.setBatchingWrites(true);
        v.writeFile("A/new", pseudoRandomBytes(5000, 9), uint8_t(0));
        v.makeDirectory("C/D");
        v.deleteItem("gone"); // commits
    };
    std::map<std::string, Item> after;
    int writes = 0;
    {
        TempDir scratch;
        const auto img = scratch / "c.hdf";
        std::filesystem::copy_file(f.image, img);
        auto dev = BlockDevice::open(img);
        PFS3Volume v(dev, 0, f.sectors);
        dev->setWriteHook([&](int64_t, int64_t) {
            ++writes;
            return true;
        });
        change(v);
        after = snapshot(v);
    }
    ASSERT_GT(writes, 3);
    for (int k = 1; k <= writes; ++k) {
        TempDir scratch;
        const auto img = scratch / "c.hdf";
        std::filesystem::copy_file(f.image, img);
        {
            auto dev = BlockDevice::open(img);
            PFS3Volume v(dev, 0, f.sectors);
            int n = 0;
            dev->setWriteHook([&](int64_t offset, int64_t length) -> bool {
                if (++n == k)
                    throw AmigaDiskError::writeFailed(offset, length, "injected");
                return true;
            });
            EXPECT_THROW(change(v), AmigaDiskError) << k;
        }
        auto dev = BlockDevice::open(img, 512, true);
        auto report = checkPfs3Volume(*dev, 0, f.sectors);
        EXPECT_TRUE(report.ok()) << "write " << k << "\n" << report.text();
        PFS3Volume again(BlockDevice::open(img), 0, f.sectors);
        const auto now = snapshot(again);
        EXPECT_TRUE(now == before || now == after) << "write " << k;
    }
}

// After a commit fails, the blocks it freed are free only in memory: the root block on disk still
// uses them. Changes made next, without a remount, must not overwrite them before a root
// block that no longer uses them is on disk; a power cut at any later write leaves a tree a
// remount reads whole.
TEST(Pfs3Volume, ChangesAfterAFailedCommitKeepTheOnDiskTree) {
    Formatted f(4, 4, 32);
    const Bytes a = pseudoRandomBytes(20480, 5);
    const Bytes b = pseudoRandomBytes(20480, 6);
    {
        auto v = f.mount();
        v->writeFile("A", a, uint8_t(0));
        // Fill the volume, so the new file can only go where the deleted one was.
        v->setBatchingWrites(true);
        try {
            for (int i = 0; i < 1000; ++i)
                v->writeFile("fill-" + std::to_string(i), pseudoRandomBytes(2048, uint32_t(i)), uint8_t(0));
            FAIL() << "the volume never filled";
        } catch (const AmigaDiskError& e) {
            ASSERT_EQ(e.kind(), AmigaDiskError::Kind::diskFull);
        }
        v->setBatchingWrites(false);
    }
    const auto before = snapshot(*f.mount());
    ASSERT_EQ(before.at("A").content, std::string(a.begin(), a.end()));
    auto withoutA = before;
    withoutA.erase("A");
    auto withB = withoutA;
    withB["B"] = {std::string(b.begin(), b.end()), 0, ""};

    const int64_t rootCluster = 2 * 512;
    // Power cut after `keep` writes of the change that follows the failed commit (-1: none).
    auto run = [&](const std::filesystem::path& img, int keep) {
        auto dev = BlockDevice::open(img);
        PFS3Volume v(dev, 0, f.sectors);
        dev->setWriteHook([&](int64_t offset, int64_t length) -> bool {
            if (offset == rootCluster)
                throw AmigaDiskError::writeFailed(offset, length, "injected");
            return true;
        });
        EXPECT_THROW(v.deleteItem("A"), AmigaDiskError);
        int writes = 0;
        dev->setWriteHook([&](int64_t, int64_t) { return ++writes <= keep || keep < 0; });
        v.writeFile("B", b, uint8_t(0));
        v.flush();
        if (keep < 0) {
            EXPECT_EQ(snapshot(v), withB);
        }
        return writes;
    };
    TempDir scratch;
    const auto img = scratch / "c.hdf";
    std::filesystem::copy_file(f.image, img);
    const int counted = run(img, -1);
    {
        PFS3Volume again(BlockDevice::open(img), 0, f.sectors);
        EXPECT_EQ(snapshot(again), withB);
    }
    ASSERT_GT(counted, 2);
    for (int keep = 0; keep <= counted; ++keep) {
        std::filesystem::remove(img);
        std::filesystem::copy_file(f.image, img);
        run(img, keep);
        auto dev = BlockDevice::open(img, 512, true);
        auto report = checkPfs3Volume(*dev, 0, f.sectors);
        EXPECT_TRUE(report.ok()) << "after write " << keep << "\n" << report.text();
        PFS3Volume again(BlockDevice::open(img), 0, f.sectors);
        const auto now = snapshot(again);
        EXPECT_TRUE(now == before || now == withoutA || now == withB) << "after write " << keep;
    }
}

TEST(Pfs3Volume, DamagedVolumesFailCleanly) {
    auto original = fixturePath("pfs3/pfs3-handler-written.hdf");
    struct Damage {
        const char* what;
        std::function<void(BlockDevice&, PFS3Volume&)> apply;
    };
    // Anode block of seqnr 0 through the root's first anode index block.
    auto anodeBlockOffset = [](BlockDevice& d) {
        const Bytes root = d.read((fixtureBase + 2) * 512, 512);
        const uint32_t ib = readBE32(root, 96 + 5 * 4);
        const Bytes ibb = d.read((fixtureBase + ib) * 512, 1024);
        return (fixtureBase + readBE32(ibb, 12)) * 512;
    };
    TempDir dir;
    for (int variant = 0; variant < 3; ++variant) {
        const auto img = dir / ("d" + std::to_string(variant) + ".hdf");
        std::filesystem::copy_file(original, img, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions(img, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
        auto dev = BlockDevice::open(img);
        const int64_t ab = anodeBlockOffset(*dev);
        Bytes block = dev->read(ab, 1024);
        if (variant == 0) {
            // Every anode's cluster size huge: reads stay within the file size or fail.
            for (int k = 6; k < 84; ++k)
                if (readBE32(block, 16 + 12 * k + 4) != 0)
                    writeBE32(block, 0xFFFFFFFF, 16 + 12 * k);
        } else if (variant == 1) {
            // One-block runs whose chains point back to themselves.
            for (int k = 6; k < 84; ++k) {
                writeBE32(block, 1, 16 + 12 * k);
                writeBE32(block, uint32_t(k), 16 + 12 * k + 8);
            }
        } else {
            // Block numbers far outside the partition.
            for (int k = 6; k < 84; ++k)
                writeBE32(block, 0x7FFFFFF0, 16 + 12 * k + 4);
        }
        dev->write(block, ab);
        PFS3Volume v(dev, fixtureBase, fixtureSectors);
        int failures = 0;
        for (const auto& row : manifestEntries("pfs3/pfs3-handler-written.hdf")) {
            if (row.container != "PDH0" || row.type != "file")
                continue;
            try {
                const Bytes data = v.readFile(row.path);
                EXPECT_LE(int64_t(data.size()), row.size);
            } catch (const AmigaDiskError&) {
                ++failures;
            }
        }
        if (variant != 0) {
            EXPECT_GT(failures, 0) << variant;
        }
    }
    // A reserved area larger than the partition is refused at mount.
    const auto img = dir / "r.hdf";
    std::filesystem::copy_file(original, img);
    std::filesystem::permissions(img, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    auto dev = BlockDevice::open(img);
    Bytes root = dev->read((fixtureBase + 2) * 512, 512);
    writeBE32(root, 0x7FFFFFFF, 52);
    dev->write(root, (fixtureBase + 2) * 512);
    EXPECT_THROW(PFS3Volume(dev, fixtureBase, fixtureSectors), AmigaDiskError);
}

TEST(Pfs3Volume, ExtractionStaysInsideTheTarget) {
    Formatted f(8, 4, 32);
    auto v = f.mount();
    v->makeDirectory("a");
    v->writeFile("a/f", pfs3Bytes("data"), uint8_t(0));
    // A name that means "parent" on the host, as a crafted volume could hold it.
    v->writeFile("..", pfs3Bytes("escape"), uint8_t(0));
    v->flush();
    TempDir out;
    // An existing host folder whose name differs only in case is reused.
    std::filesystem::create_directories(out.path() / "t" / "A");
    EXPECT_THROW(v->extractToHost("", out.path() / "t"), HostExtractionIncomplete); // ".." is renamed
    EXPECT_EQ(readFile(out.path() / "t" / "_.."), pfs3Bytes("escape"));
    EXPECT_EQ(readFile(out.path() / "t" / "A" / "f"), pfs3Bytes("data"));
    EXPECT_FALSE(std::filesystem::exists(out.path() / "t" / "a"));
    for (const auto& e : std::filesystem::directory_iterator(out.path()))
        EXPECT_EQ(e.path().filename(), "t");
    // A symbolic link planted in the target is never followed.
    TempDir elsewhere;
    std::filesystem::remove_all(out.path() / "t" / "A");
    std::filesystem::create_directory_symlink(elsewhere.path(), out.path() / "t" / "A");
    EXPECT_ANY_THROW(v->extractToHost("", out.path() / "t"));
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
}

// The host tree gets files and folders only: a soft link is told as one, with what it names,
// whether it is met in a folder's walk or asked for alone, and the rest arrives.
TEST(Pfs3Volume, ExtractionTellsTheLinksItDoesNotMake) {
    Formatted f(8, 4, 32);
    auto v = f.mount();
    v->writeFile("readme.txt", pfs3Bytes("r"), uint8_t(0));
    v->makeDirectory("Docs");
    v->writeFile("Docs/notes", pfs3Bytes("n"), uint8_t(0));
    v->createSoftLink("Docs/s", "readme.txt", {});
    v->flush();
    const HostLinkNotMade link{"Docs/s", "readme.txt", true};

    TempDir out;
    try {
        v->extractToHost("", out.path() / "t");
        ADD_FAILURE() << "the link went untold";
    } catch (const HostExtractionIncomplete& e) {
        EXPECT_EQ(e.links(), std::vector<HostLinkNotMade>{link});
        EXPECT_TRUE(e.skipped().empty());
        EXPECT_EQ(describeLinkNotMade(e.links().front()), "soft link Docs/s \u2192 readme.txt: not made");
    }
    EXPECT_EQ(readFile(out.path() / "t" / "readme.txt"), pfs3Bytes("r"));
    EXPECT_EQ(readFile(out.path() / "t" / "Docs" / "notes"), pfs3Bytes("n"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(out.path() / "t" / "Docs" / "s")));

    try {
        v->extractToHost("Docs/s", out.path() / "alone");
        ADD_FAILURE() << "the link asked for alone went untold";
    } catch (const HostExtractionIncomplete& e) {
        EXPECT_EQ(e.links(), std::vector<HostLinkNotMade>{link});
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(out.path() / "alone")));
}

TEST(Pfs3Volume, HostCopyTakesProtectionFromTheUaeSidecar) {
    TempDir host;
    std::filesystem::create_directories(host / "src");
    writeText(host / "src/tool", "x");
    writeText(host / "src/tool.uaem", "-s--r-e- 2021-03-04 05:06:07.08 a comment\n");
    writeText(host / "src/plain", "y");
    writeText(host / "src/plain.uaem", "not a sidecar\n");
    Formatted f(8, 4, 32);
    auto v = f.mount();
    v->copyFromHost(host / "src", "dst", true);
    std::map<std::string, uint32_t> protections;
    for (const auto& e : v->listEntries("dst"))
        protections[e.name] = e.protection;
    // s set, w and d denied; the sidecars themselves are not copied.
    EXPECT_EQ(protections, (std::map<std::string, uint32_t>{{"plain", 0}, {"tool", 0x45}}));
    v->copyFromHost(host / "src", "raw", false);
    EXPECT_EQ(v->listEntries("raw").size(), 4u);
    v->flush();
    f.check();
}

TEST(Pfs3Volume, HostCopyReportsSkippedItemsAndStopsOnDiskFull) {
    TempDir host;
    std::filesystem::create_directories(host / "src/sub");
    writeText(host / "src/ok", "fine");
    writeText(host.path() / "src" / std::string(120, 'n'), "name too long");
    writeText(host / "src/sub/inner", "inner");
    Formatted f(8, 4, 32);
    auto v = f.mount();
    try {
        v->copyFromHost(host / "src", "dst", false);
        FAIL() << "an incomplete copy reported success";
    } catch (const HostCopyIncomplete& e) {
        EXPECT_EQ(e.failures().size(), 1u);
    }
    EXPECT_EQ(v->readFile("dst/ok"), pfs3Bytes("fine"));
    EXPECT_EQ(v->readFile("dst/sub/inner"), pfs3Bytes("inner"));
    writeFile(host / "big", Bytes(2 << 20, 7));
    std::filesystem::create_directories(host / "bigdir");
    std::filesystem::copy(host / "big", host / "bigdir/big");
    EXPECT_THROW(v->copyFromHost(host / "bigdir", "bd", false), AmigaDiskError);
    v->flush();
    f.check();
}

// A folder linking back to its parent must not be copied forever, and two host names that the
// volume treats as one must not silently replace each other.
TEST(Pfs3Volume, HostCopyStopsAtFolderLoopsAndReportsNameClashes) {
    TempDir host;
    std::filesystem::create_directories(host / "src/sub");
    writeText(host / "src/Read.txt", "first");
    writeText(host / "src/READ.TXT", "second");
    writeText(host / "src/sub/inner", "inner");
    std::filesystem::create_directory_symlink("..", host / "src/sub/loop");
    Formatted f(8, 4, 32);
    auto v = f.mount();
    try {
        v->copyFromHost(host / "src", "dst", false);
        FAIL() << "an incomplete copy reported success";
    } catch (const HostCopyIncomplete& e) {
        ASSERT_EQ(e.failures().size(), 2u);
    }
    EXPECT_EQ(v->readFile("dst/READ.TXT"), pfs3Bytes("second")); // sorted: upper case first
    EXPECT_EQ(v->listEntries("dst").size(), 2u);
    EXPECT_EQ(v->readFile("dst/sub/inner"), pfs3Bytes("inner"));
    v->flush();
    f.check();
}
