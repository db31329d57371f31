// The receipt database on real Amiga volumes: written through the disk kit on an FFS and a PFS3
// partition of one image, read back after reopening, and checked with unadf and the PFS3 checker.

#include <gtest/gtest.h>

#include <map>

#include "amigapkg/receipts/ReceiptDB.hpp"
#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/ffs/FFSFormatter.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "diskkit/partitions/DiskBuilder.hpp"
#include "diskkit/partitions/KnownDosType.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"
#include "diskkit/pfs3/PFS3Formatter.hpp"
#include "testing/ExpectDiskError.hpp"
#include "testing/PartitionPeers.hpp"
#include "testing/PartitionSpec.hpp"
#include "testing/PeerTool.hpp"
#include "testing/Pfs3Checker.hpp"
#include "testing/TempFiles.hpp"

using namespace AmigaPkg;
using namespace DiskKit;
using namespace OrvaneTesting;
namespace fs = std::filesystem;

namespace {

Bytes latin1(const std::string& text) {
    return amigaLatin1Bytes(text);
}

// What the receipts step does with the writers' texts: one file each, as Latin-1.
std::map<std::string, std::string> databaseFiles(const std::vector<PackageReceipt>& receipts) {
    std::map<std::string, std::string> files;
    files[ReceiptDBLayout::installedPath()] = ReceiptDB::installedContent(receipts);
    for (const auto& r : receipts) {
        files[ReceiptDBLayout::filesPath(r.id)] = ReceiptDB::filesContent(r.files, r.id);
        files[ReceiptDBLayout::editsPath(r.id)] = ReceiptDB::editsContent(r.scriptEdits, r.id);
        files[ReceiptDBLayout::assignsPath(r.id)] = ReceiptDB::assignsContent(r.assigns, r.id);
    }
    return files;
}

void makeFolders(AmigaVolumeOperations& volume) {
    for (const char* folder : {"Tools", "Tools/Orvane", "Tools/Orvane/db", "Tools/Orvane/db/files",
                               "Tools/Orvane/db/scripts", "Tools/Orvane/db/assigns"})
        volume.makeDirectory(folder);
}

void writeDatabase(AmigaVolumeOperations& volume, const std::vector<PackageReceipt>& receipts) {
    // Every path and text is made before the first write, so a refused receipt writes nothing.
    const auto files = databaseFiles(receipts);
    for (const auto& [path, text] : files)
        volume.writeFile(path, latin1(text), {});
    volume.flush();
}

std::vector<PackageReceipt> readDatabase(AmigaVolumeOperations& volume) {
    auto section = [&](std::string (*pathOf)(std::string_view)) {
        return [&volume, pathOf](const std::string& id) -> std::optional<std::string> {
            try {
                return latin1ToUtf8(volume.readFile(pathOf(id)));
            } catch (const AmigaDiskError&) {
                return std::nullopt;
            }
        };
    };
    return ReceiptDB::loadReceipts(latin1ToUtf8(volume.readFile(ReceiptDBLayout::installedPath())),
                                   section(ReceiptDBLayout::filesPath), section(ReceiptDBLayout::editsPath),
                                   section(ReceiptDBLayout::assignsPath));
}

std::vector<PackageReceipt> sampleReceipts(int64_t maxNameLength) {
    PackageReceipt tool("user-größe", "1.0ß", 7, 0);
    tool.files = {{"Work:Größe/Ä.txt", std::string(64, 'e')}, {"Work:Größe/plain", std::nullopt}};
    tool.scriptEdits = {{"S:User-Startup", "Größe", "47.1"}};
    tool.assigns = {"Assign Größe: Work:Größe", "Path Work:Größe|C ADD"};
    // The longest id whose ".assigns" file still fits the volume's names.
    PackageReceipt longest(std::string(static_cast<size_t>(maxNameLength) - 8, 'L'), "2", 7, 0);
    longest.files = {{"SYS:Libs/x.library", std::nullopt}};
    PackageReceipt big("big", "3", 7, 0);
    for (int i = 0; i < 500; ++i)
        big.files.push_back(
            {"Work:Big/file" + std::to_string(i), std::string(64, "0123456789abcdef"[i % 16])});
    return {tool, longest, big};
}

} // namespace

TEST(ReceiptDBPeer, DatabaseRoundTripsOnFfsAndPfs3Volumes) {
    TempDir dir;
    const auto image = dir / "card.hdf";
    DiskBuilder::build(image, 64ll << 20,
                       DiskLayout::pureRDB({partitionSpec("DH0", KnownDosType::dos3, 20),
                                            partitionSpec("PH0", KnownDosType::pfs3, 0)}));
    {
        auto dev = BlockDevice::open(image);
        const RigidDiskBlock rdb = RigidDiskBlock::scan(*dev, 0);
        FFSFormatter::format(*dev, 0, FFSPartition::from(*rdb.findPartition("DH0")),
                             // clock-ok: a timestamp written into the new volume
                             {"Work", std::chrono::system_clock::now()});
        PFS3Formatter::format(dev, 0, *rdb.findPartition("PH0"), rdb, {"System"});
    }
    std::map<std::string, std::vector<PackageReceipt>> written;
    for (const std::string name : {"DH0", "PH0"}) {
        auto v = openAmigaVolume(image, name, std::nullopt, false);
        makeFolders(*v);
        written[name] = sampleReceipts(v->maxNameLength());
        writeDatabase(*v, written[name]);
    }
    for (const std::string name : {"DH0", "PH0"}) {
        SCOPED_TRACE(name);
        auto v = openAmigaVolume(image, name, std::nullopt, true);
        const auto back = readDatabase(*v);
        // Read back sorted by id, each list as the writers keep it (nothing here is a duplicate).
        auto expected = written[name];
        std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
        ASSERT_EQ(back.size(), 3u);
        EXPECT_EQ(back, expected);
        EXPECT_EQ(back[2].files[0].path, "Work:Größe/Ä.txt");
    }

    auto dev = BlockDevice::open(image, 512, true);
    const RigidDiskBlock rdb = RigidDiskBlock::scan(*dev, 0);
    const auto pfs3 = rdb.findPartition("PH0")->deviceByteRange(0);
    const auto report = checkPfs3Volume(*dev, pfs3.start / 512, uint32_t(pfs3.size() / 512));
    EXPECT_TRUE(report.ok()) << report.text();

    // unadf extracts exactly the writers' bytes, under Latin-1 names.
    const auto ffs = rdb.findPartition("DH0")->deviceByteRange(0);
    ddExtract(image, ffs.start / 512, ffs.size() / 512, dir / "dh0.adf");
    const fs::path out = dir / "unadf";
    fs::create_directories(out);
    const auto r = runTool({"unadf", (dir / "dh0.adf").string(), "-d", out.string()}, "unadf", 120);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    for (const auto& [path, text] : databaseFiles(written["DH0"])) {
        SCOPED_TRACE(path);
        const Bytes hostName = latin1(path);
        EXPECT_EQ(readFile(out / std::string(hostName.begin(), hostName.end())), latin1(text));
    }
}

TEST(ReceiptDBPeer, NamesTooLongOrHostileNeverReachTheVolume) {
    TempDir dir;
    const auto image = dir / "ffs.hdf";
    DiskBuilder::build(image, 16ll << 20, DiskLayout::pureRDB({partitionSpec("DH0", KnownDosType::dos3, 0)}));
    {
        auto dev = BlockDevice::open(image);
        const RigidDiskBlock rdb = RigidDiskBlock::scan(*dev, 0);
        FFSFormatter::format(*dev, 0, FFSPartition::from(*rdb.findPartition("DH0")),
                             // clock-ok: a timestamp written into the new volume
                             {"System", std::chrono::system_clock::now()});
    }
    auto v = openAmigaVolume(image, "DH0", std::nullopt, false);
    makeFolders(*v);
    const auto before = v->listRecursive("");

    // 23 bytes plus ".assigns" is one more than FFS holds: the kit refuses, and cuts nothing short.
    PackageReceipt tooLong(std::string(23, 'T'), "1", 0, 0);
    EXPECT_EQ(expectDiskError([&] { writeDatabase(*v, {tooLong}); }).kind(),
              AmigaDiskError::Kind::invalidName);
    for (const auto& path : v->listRecursive(""))
        EXPECT_EQ(path.find("TTTTTTTTTTTTTTTTTTTTTT"), std::string::npos) << path;

    // Hostile ids stop at the path builders, before any write. (The first volume goes before
    // the partition is opened again: one process may not hold two writable volumes over it.)
    v.reset();
    v = openAmigaVolume(image, "DH0", std::nullopt, false);
    const auto afterRefusal = v->listRecursive("");
    for (const std::string id :
         {"../../S/Startup-Sequence", "SYS:evil", ".hidden", "a|b", "user-日本", "x\ny"}) {
        SCOPED_TRACE(id);
        EXPECT_THROW(writeDatabase(*v, {PackageReceipt(id, "1", 0, 0)}), ReceiptDBError);
        EXPECT_EQ(v->listRecursive(""), afterRefusal);
    }
    EXPECT_FALSE(before.empty());
}
