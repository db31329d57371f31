// A tree held in memory is copied onto a volume under exactly the rules of a host copy: the same
// names, bytes and protection bits arrive, and the same items are refused (names the volume folds
// together, names it cannot hold), whichever filesystem takes it.

#include <gtest/gtest.h>

#include <sstream>

#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/ffs/FFSFormatter.hpp"
#include "diskkit/pfs3/PFS3Formatter.hpp"
#include "diskkit/pfs3/PFS3Volume.hpp"
#include "diskkit/volume/HostCopyReport.hpp"
#include "diskkit/volume/MemoryCopyTree.hpp"
#include "testing/PeerTool.hpp"
#include "testing/Pfs3Checker.hpp"
#include "testing/TempFiles.hpp"
#include "testing/VolumeTree.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;
namespace fs = std::filesystem;

namespace {

struct TreeFile {
    std::string path;
    Bytes data;
    uint32_t hostMode;
};

const std::string tooLongName(110, 'n');

std::vector<TreeFile> treeFiles() {
    const Bytes hunkProgram{0, 0, 3, 0xF3, 0, 0, 0, 0, 0, 0, 0, 1};
    return {
        {"Docs/READ.ME", Bytes{'u', 'p'}, 0644},
        // Folds onto READ.ME, which sorts first: left out and reported.
        {"Docs/Read.me", Bytes{'l', 'o', 'w'}, 0644},
        {"Docs/Deep/Deeper/note", pseudoRandomBytes(700, 1), 0644},
        {"S/Startup-Sequence", Bytes{'e', 'c', 'h', 'o'}, 0755},
        {"C/Tool", hunkProgram, 0755},
        {"Empty", {}, 0644},
        // Beyond one file header's block list, so extension blocks are written.
        {"Big", pseudoRandomBytes(90 * 512, 2), 0600},
        {tooLongName, Bytes{'x'}, 0644},
    };
}
const std::vector<std::string> treeFolders{"Nothing", "Docs/Deep"};
const std::set<std::string> refused{"Docs/Read.me", tooLongName};

// The tree as the volume must hold it below `prefix`.
VolumeTree expectedSourceTree(const std::string& prefix) {
    VolumeTree tree{{prefix, "<dir>"}};
    for (const auto& folder : {"Nothing", "Docs", "Docs/Deep", "Docs/Deep/Deeper", "S", "C"}) {
        tree[prefix + "/" + folder] = "<dir>";
    }
    for (const auto& file : treeFiles()) {
        if (!refused.count(file.path)) {
            tree[prefix + "/" + file.path] = std::string(file.data.begin(), file.data.end());
        }
    }
    return tree;
}

void writeHostTree(const fs::path& root) {
    for (const auto& folder : treeFolders) {
        fs::create_directories(root / folder);
    }
    for (const auto& file : treeFiles()) {
        writeFile(root / file.path, file.data);
        fs::permissions(root / file.path, fs::perms(file.hostMode));
    }
}

void fillMemoryTree(MemoryCopyTree& tree) {
    auto split = [](const std::string& path) {
        std::vector<std::string> parts;
        std::istringstream in(path);
        for (std::string part; std::getline(in, part, '/');) {
            parts.push_back(part);
        }
        return parts;
    };
    for (const auto& folder : treeFolders) {
        tree.addFolder(split(folder));
    }
    for (const auto& file : treeFiles()) {
        // The big one is made only when the copy reads it, the others are held.
        if (file.path == "Big") {
            tree.addFile(split(file.path), MemoryCopyTree::Producer([data = file.data] { return data; }),
                         file.hostMode);
        } else {
            tree.addFile(split(file.path), file.data, file.hostMode);
        }
    }
}

// The items a copy refused, as paths below the copied folder.
std::set<std::string> refusedItems(const std::function<void()>& copy, const fs::path& hostRoot) {
    std::set<std::string> items;
    testing::internal::CaptureStderr();
    try {
        copy();
        ADD_FAILURE() << "a copy that left items out reported success";
    } catch (const HostCopyIncomplete& incomplete) {
        for (const auto& failure : incomplete.failures()) {
            const fs::path where(failure.hostPath);
            items.insert(where.is_absolute() ? fs::relative(where, hostRoot).generic_string()
                                             : failure.hostPath);
        }
    }
    testing::internal::GetCapturedStderr();
    return items;
}

std::map<std::string, uint32_t> protections(AmigaVolumeOperations& volume, const std::string& folder) {
    std::map<std::string, uint32_t> found;
    for (const auto& entry : volume.listEntries(folder)) {
        const std::string path = folder + "/" + entry.name;
        found[path] = entry.protection;
        if (entry.isDirectory) {
            found.merge(protections(volume, path));
        }
    }
    return found;
}

VolumeTree unadfSourceTree(const fs::path& image, const fs::path& out) {
    fs::create_directories(out);
    const auto result = runTool({"unadf", image.string(), "-d", out.string()}, "unadf", 60);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    VolumeTree tree;
    for (const auto& item : fs::recursive_directory_iterator(out)) {
        const std::string path = fs::relative(item.path(), out).generic_string();
        const Bytes data = item.is_directory() ? Bytes{} : readFile(item.path());
        tree[path] = item.is_directory() ? "<dir>" : std::string(data.begin(), data.end());
    }
    return tree;
}

struct Filesystem {
    const char* name;
    // A fresh volume on a new image in `dir`.
    std::function<std::shared_ptr<AmigaVolumeOperations>(const fs::path& image)> make;
    // Checks the image written from memory with a tool that is not ours.
    std::function<void(const fs::path& image, const fs::path& dir)> checkIndependently;
};

std::shared_ptr<AmigaVolumeOperations> adf(const fs::path& image, uint32_t dosType) {
    FFSPartition partition;
    partition.driveName = "DF0";
    partition.dosType = dosType;
    partition.highCyl = 1759;
    if (!fs::exists(image)) {
        writeFile(image, Bytes(1760 * 512, 0));
        FFSFormatter::format(*BlockDevice::open(image), 0, partition,
                             // clock-ok: a timestamp written into the new volume
                             {"Copy", std::chrono::system_clock::now()});
    }
    return std::make_shared<FFSFileSystem>(BlockDevice::open(image), 0, partition);
}

void unadfAgrees(const fs::path& image, const fs::path& dir) {
    EXPECT_EQ(unadfSourceTree(image, dir / "unadf"), expectedSourceTree("T"));
}

constexpr uint32_t pfs3Sectors = 8 * 4 * 32;

std::shared_ptr<AmigaVolumeOperations> pfs3(const fs::path& image) {
    writeFile(image, Bytes(size_t(pfs3Sectors) * 512, 0));
    PFS3Formatter::format(BlockDevice::open(image), 0, 32, 4, 0, 7, 30, {"Copy", {}});
    return std::make_shared<PFS3Volume>(BlockDevice::open(image), 0, pfs3Sectors);
}

} // namespace

TEST(VolumeCopySourcePeer, MemoryTreeCopiesExactlyAsTheSameHostTree) {
    const Filesystem filesystems[] = {
        {"FFS international", [](const fs::path& image) { return adf(image, 0x444F5303); }, unadfAgrees},
        {"OFS", [](const fs::path& image) { return adf(image, 0x444F5300); }, unadfAgrees},
        {"PFS3", pfs3,
         [](const fs::path& image, const fs::path&) {
             auto device = BlockDevice::open(image, 512, true);
             const auto report = checkPfs3Volume(*device, 0, pfs3Sectors);
             EXPECT_TRUE(report.ok()) << report.text();
         }},
    };
    TempDir host;
    writeHostTree(host.path());
    MemoryCopyTree memory;
    fillMemoryTree(memory);

    for (const auto& filesystem : filesystems) {
        SCOPED_TRACE(filesystem.name);
        TempDir dir;
        auto fromHost = filesystem.make(dir / "host.img");
        auto fromMemory = filesystem.make(dir / "memory.img");
        const auto source = memory.item();
        EXPECT_EQ(refusedItems([&] { fromHost->copyFromHost(host.path(), "T", false); }, host.path()),
                  refused);
        EXPECT_EQ(refusedItems([&] { fromMemory->copyFromSource(*source, "T", false); }, host.path()),
                  refused);
        fromHost->flush();
        fromMemory->flush();

        EXPECT_EQ(volumeTree(*fromMemory), volumeTree(*fromHost));
        const auto protectionBits = protections(*fromMemory, "T");
        EXPECT_EQ(protectionBits, protections(*fromHost, "T"));
        // A host script with execute bits is marked as a script; an executable program is not.
        EXPECT_EQ(protectionBits.at("T/S/Startup-Sequence"), 0x40u);
        EXPECT_EQ(protectionBits.at("T/C/Tool"), 0u);
        fromMemory.reset();
        filesystem.checkIndependently(dir / "memory.img", dir.path());
    }
}

// The volume may keep a held file's bytes until it writes them instead of copying them: they must
// still be right when the tree they came from is gone before the flush.
TEST(VolumeCopySourcePeer, HeldBytesOutliveTheTreeUntilTheFlush) {
    TempDir dir;
    auto volume = adf(dir / "memory.img", 0x444F5301);
    {
        MemoryCopyTree memory;
        fillMemoryTree(memory);
        const auto source = memory.item();
        EXPECT_EQ(refusedItems([&] { volume->copyFromSource(*source, "T", false); }, dir.path()), refused);
    }
    volume->flush();
    volume.reset();
    unadfAgrees(dir / "memory.img", dir.path());
}
