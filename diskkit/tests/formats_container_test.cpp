/*
 * Checks that the preview lister turns archives, floppies, hard disk images and card images into
 * the trees recorded in the fixtures' manifests, and that it copes with damaged or oversized
 * input. Both sides are reduced to a map from path to directory flag and size: flatten walks a
 * listing, manifestTree collects the manifest rows of one container, and the maps are compared
 * whole, so a missing, extra or mis-sized entry fails. Damaged images are made by patching a
 * scratch copy, which leaves the fixture itself alone. One group of listings runs in a forked
 * child under a CPU limit, which reports its counts over a pipe.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/device/Checksums.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"
#include "diskkit/preview/PreviewContainerLister.hpp"
#include "testing/Fixtures.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;
using Node = PreviewListing::Node;
using Category = PreviewInfo::Category;

namespace {

LHAMember member(const std::string& path, int64_t size, bool dir = false) {
    LHAMember m;
    m.path = path;
    m.originalSize = size;
    m.isDirectory = dir;
    return m;
}

using Tree = std::map<std::string, std::pair<bool, int64_t>>;

// The unsigned char parameter matters: std::tolower is undefined for negative values other than
// EOF, which the bytes of non-ASCII names would give where char is signed.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// path -> (isDirectory, size) of every node; FAT paths are compared without regard to case.
Tree flatten(const std::vector<Node>& roots, bool foldCase = false) {
    Tree out;
    // An explicit stack keeps the walk off the call stack, however deep the tree is. Each entry
    // pairs a node with its parent's path; the pointers reach into roots, which has to stay alive
    // and unchanged until the loop ends.
    std::vector<std::pair<std::string, const Node*>> stack;
    for (const auto& n : roots)
        stack.emplace_back("", &n);
    while (!stack.empty()) {
        auto [prefix, node] = stack.back();
        stack.pop_back();
        // Top-level nodes get no leading slash: Docs, then Docs/Deep for its child.
        const std::string path = prefix.empty() ? node->name : prefix + "/" + node->name;
        out[foldCase ? lower(path) : path] = {node->isDirectory, node->size};
        for (const auto& c : node->children)
            stack.emplace_back(path, &c);
    }
    return out;
}

// Builds the expected tree from the manifest rows of one container: a partition name such as DH0,
// ADF for a floppy, FAT for a card's boot volume, or a dash for an archive. Directories are
// entered with size 0, as the lister reports them.
Tree manifestTree(const std::string& fixture, const std::string& container, bool foldCase = false) {
    Tree out;
    for (const auto& row : manifestEntries(fixture)) {
        if (row.container != container)
            continue;
        const bool dir = row.type == "dir";
        out[foldCase ? lower(row.path) : row.path] = {dir, dir ? 0 : row.size};
    }
    return out;
}

// Each fixture with the volume name it is expected to show, covering DOS types 0 to 3 and 5 to 7;
// type 4 appears below as an unsupported one.
const std::vector<std::pair<std::string, std::string>> floppies = {
    {"amiga/adf-dos0-ofs.adf", "OFS Disk"},         {"amiga/adf-dos1-ffs-boot.adf", "FFS Boot"},
    {"amiga/adf-dos2-ofs-intl.adf", "OFS Intl"},    {"amiga/adf-dos3-ffs-intl.adf", "FFS Intl"},
    {"amiga/adf-dos5-ffs-dc.adf", "FFS DirCache"},  {"amiga/adf-dos6-ofs-ln.adf", "OFS Long Names"},
    {"amiga/adf-dos7-ffs-ln.adf", "FFS Long Names"}};

// DH0 "System" and DH1 "Work", laid out alike on the RDB image and the card's slice.
void expectSystemAndWork(const std::vector<PreviewListing::Volume>& volumes, size_t first,
                         const std::string& fixture) {
    // The index in first is that of DH0: 0 on a plain RDB image, 1 on a card, where BOOT comes
    // before it. A failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_GE(volumes.size(), first + 2);
    struct Expected {
        const char* name;
        bool bootable;
        const char* volumeName;
        int64_t cylinders;
    };
    // A cylinder is 1008 blocks of 512 bytes, so DH0 comes to 2064384 bytes and DH1 to 2580480.
    const Expected expected[] = {{"DH0", true, "System", 4}, {"DH1", false, "Work", 5}};
    for (size_t i = 0; i < 2; ++i) {
        const auto& volume = volumes[first + i];
        EXPECT_EQ(volume.name, expected[i].name);
        EXPECT_EQ(volume.kind, "FFS");
        EXPECT_EQ(volume.bootable, expected[i].bootable);
        EXPECT_EQ(volume.volumeName, expected[i].volumeName);
        EXPECT_EQ(volume.sizeBytes, expected[i].cylinders * 1008 * 512);
        EXPECT_EQ(flatten(volume.root), manifestTree(fixture, expected[i].name));
    }
}

// A sparse scratch copy of a fixture, changed by `patch`.
template <class Patch>
std::filesystem::path patchedCopy(const TempDir& dir, const std::string& fixture, const std::string& name,
                                  Patch&& patch) {
    const auto image = dir / name;
    runTool({"cp", "--sparse=always", fixturePath(fixture).string(), image.string()}, "coreutils");
    // Opened for writing, which the patch needs. The sync comes before the path is returned,
    // because the callers open the image anew by that path.
    auto device = BlockDevice::open(image, 512, false);
    patch(*device);
    device->sync();
    return image;
}

std::vector<std::string> names(const std::vector<Node>& nodes) {
    std::vector<std::string> out;
    for (const auto& n : nodes)
        out.push_back(n.name);
    return out;
}

} // namespace

TEST(ContainerList, LhaFixtureListsTheManifestsMembers) {
    for (const char* fixture :
         {"lha/lha-lh5-level1.lzh", "lha/lha-lh7-level2.lzh", "lha/lha-lh0-level0.lzh"}) {
        SCOPED_TRACE(fixture);
        const auto path = fixturePath(fixture);
        auto listing = PreviewContainerLister::listArchive(path, 6000);
        ASSERT_EQ(listing.volumes.size(), 1u);
        const auto& volume = listing.volumes[0];
        EXPECT_EQ(volume.kind, "LHA");
        EXPECT_EQ(volume.name, path.filename().string());
        EXPECT_FALSE(volume.note);
        EXPECT_FALSE(listing.truncated);

        const Tree expected = manifestTree(fixture, "-");
        int64_t total = 0;
        // The volume's size is the sum of its members' sizes, with directories adding nothing.
        for (const auto& [path, entry] : expected)
            total += entry.second;
        EXPECT_EQ(flatten(volume.root), expected);
        EXPECT_EQ(volume.sizeBytes, total);

        // The same through the entry point, which picks the lister by the extension.
        auto info = PreviewContainerLister::inspect(path, 6000, 12);
        EXPECT_EQ(info.listing, listing);
        EXPECT_EQ(info.category, PreviewInfo::Category::archive);
        EXPECT_EQ(info.typeName, "LHA Archive");
        EXPECT_EQ(info.totalItems, int64_t(expected.size()));
        EXPECT_EQ(info.layoutSummary, "LHA archive \u00B7 " + std::to_string(expected.size()) + " items");
        EXPECT_EQ(info.fileSizeBytes, int64_t(std::filesystem::file_size(path)));
    }
}

TEST(ContainerList, ArchiveTreeShapeAndBudget) {
    // Five members make seven nodes: a/b and A exist only as parents. The member a comes after
    // a/b/c.txt, when a is already needed as a directory.
    const std::vector<LHAMember> members = {member("a/b/c.txt", 3), member("A/d", 4), member("a", 9),
                                            member("Z", 1), member("e/", 0, true)};
    int64_t budget = 100;
    bool skipped = false;
    auto tree = PreviewContainerLister::archiveTree(members, budget, skipped);
    ASSERT_EQ(tree.size(), 4u);
    // Case-insensitive order; "a" and "A" are distinct keys.
    EXPECT_TRUE((tree[0].name == "a" && tree[1].name == "A") || (tree[0].name == "A" && tree[1].name == "a"));
    // Byte order would put Z before e, so this pair shows that case is ignored.
    EXPECT_EQ(tree[2].name, "e");
    EXPECT_EQ(tree[3].name, "Z");
    const Node& a = tree[0].name == "a" ? tree[0] : tree[1];
    // A file member that is also a parent becomes a directory carrying the file's size.
    EXPECT_TRUE(a.isDirectory);
    EXPECT_EQ(a.size, 9);
    EXPECT_EQ(a.children.at(0).children.at(0).name, "c.txt");
    EXPECT_TRUE(tree[2].isDirectory);
    EXPECT_EQ(countNodes(tree), 7);
    // Each node costs one unit of the budget, implied parents included: 100 - 7 = 93.
    EXPECT_EQ(budget, 93);

    // Budget 1: only the first root node, without children.
    budget = 1;
    tree = PreviewContainerLister::archiveTree(members, budget, skipped);
    ASSERT_EQ(tree.size(), 1u);
    EXPECT_TRUE(tree[0].children.empty());
    budget = 0;
    EXPECT_TRUE(PreviewContainerLister::archiveTree(members, budget, skipped).empty());
    // Running out of budget does not set the flag; the next test shows that it reports paths left
    // out for their depth.
    EXPECT_FALSE(skipped);
}

TEST(ContainerList, HostileArchivesAreContained) {
    // Tens of thousands of path components: left out, the rest listed, nothing recurses.
    std::string deep;
    for (int i = 0; i < 40000; ++i)
        deep += "d/";
    deep += "f";
    std::string capped;
    // Builds exactly maxArchiveDepth components, one f after maxArchiveDepth - 1 directories: the
    // deepest path that is still taken.
    for (size_t i = 0; i + 1 < PreviewContainerLister::maxArchiveDepth; ++i)
        capped += "x/";
    capped += "f";
    int64_t budget = 1000000;
    bool skipped = false;
    auto tree = PreviewContainerLister::archiveTree({member(deep, 1), member(capped, 2), member("ok", 3)},
                                                    budget, skipped);
    EXPECT_TRUE(skipped);
    // One node for each component of the capped path, plus ok; the deep path adds none, not even
    // its first levels.
    EXPECT_EQ(countNodes(tree), int64_t(PreviewContainerLister::maxArchiveDepth) + 1);
    PreviewListing listing;
    listing.volumes.push_back(
        {"v", "LHA", std::move(tree), std::nullopt, 0, false, std::nullopt, std::nullopt});
    // The size tells the two leaves named f apart: 2 belongs to the capped path, 1 to the deep
    // one. Finding it also shows that the text form reaches the lowest level.
    EXPECT_NE(listing.plainText().find("f  (2 bytes)"), std::string::npos);

    TempDir dir;
    writeFile(dir / "noise.lha", pseudoRandomBytes(3000, 3));
    auto bad = PreviewContainerLister::listArchive(dir / "noise.lha", 6000);
    ASSERT_EQ(bad.volumes.size(), 1u);
    EXPECT_EQ(bad.volumes[0].note, "unreadable");
    EXPECT_TRUE(bad.volumes[0].root.empty());
    EXPECT_FALSE(bad.truncated);
    EXPECT_EQ(PreviewContainerLister::summarize(dir / "noise.lha", bad, 3000).layoutSummary,
              "LHA archive \u00B7 0 items");
    // An empty file counts as an archive with no members and gets no note, unlike a missing or
    // undecodable one.
    writeFile(dir / "empty.lzh", {});
    auto empty = PreviewContainerLister::listArchive(dir / "empty.lzh", 6000);
    EXPECT_FALSE(empty.volumes.at(0).note);
    EXPECT_TRUE(empty.volumes.at(0).root.empty());
    EXPECT_EQ(PreviewContainerLister::listArchive(dir / "missing.lha", 10).volumes.at(0).note, "unreadable");
}

TEST(ContainerList, ExtensionsAndSummaries) {
    EXPECT_TRUE(PreviewContainerLister::isContainer("/x/Game.ADF"));
    EXPECT_TRUE(PreviewContainerLister::isContainer("card.img"));
    EXPECT_FALSE(PreviewContainerLister::isContainer("disk.iso"));
    // Without a dot the name has no extension, even though it spells one.
    EXPECT_FALSE(PreviewContainerLister::isContainer("adf"));

    PreviewListing card;
    card.volumes.push_back({"BOOT",
                            "FAT32",
                            {Node("config.txt", false, 5)},
                            std::nullopt,
                            1000,
                            false,
                            std::nullopt,
                            std::nullopt});
    // More free bytes than the volume holds: 5000 - 7000 would be negative, and the used size is
    // expected as 0. DH1 after it has no free count, so its used size stays unknown instead.
    card.volumes.push_back({"DH0", "FFS", {}, std::nullopt, 5000, true, "System", 7000});
    card.volumes.push_back(
        {"DH1", "DOS\\4", {}, "unsupported filesystem", 100, false, std::nullopt, std::nullopt});
    auto info = PreviewContainerLister::summarize("card.img", card, 99);
    EXPECT_EQ(info.category, PreviewInfo::Category::hardDiskImage);
    EXPECT_EQ(info.typeName, "Amiga Disk Image");
    EXPECT_EQ(info.layoutSummary, "MBR + RDB \u00B7 3 partitions (PiStorm)");
    // The sum of the three volumes, 1000 + 5000 + 100, not the file size of 99 passed in.
    EXPECT_EQ(info.capacityBytes, 6100);
    EXPECT_EQ(info.totalItems, 1);
    EXPECT_EQ(info.partitions.at(1).usedBytes(), 0);
    EXPECT_FALSE(info.partitions.at(2).usedBytes());

    PreviewListing hdf;
    hdf.volumes.push_back({"DH0", "FFS", {}, std::nullopt, 5000, true, std::nullopt, 1000});
    EXPECT_EQ(PreviewContainerLister::summarize("a.hdf", hdf, 0).layoutSummary, "RDB \u00B7 1 partition");
    EXPECT_EQ(PreviewContainerLister::summarize("a.hdf", hdf, 0).typeName, "Amiga Hard Disk File");
    EXPECT_EQ(PreviewContainerLister::summarize("a.hdf", hdf, 0).partitions.at(0).usedBytes(), 4000);
    PreviewListing floppy;
    floppy.volumes.push_back({"Work", "ADF", {}, std::nullopt, 901120, false, "Work", 0});
    EXPECT_EQ(PreviewContainerLister::summarize("w.adf", floppy, 0).layoutSummary, "ADF floppy");
    // With no volume to describe, the summary still names a floppy, in more general words.
    EXPECT_EQ(PreviewContainerLister::summarize("w.adf", PreviewListing{}, 0).layoutSummary, "Amiga floppy");
}

TEST(ContainerInspect, FloppyFixturesListTheirManifestTrees) {
    for (const auto& [fixture, volumeName] : floppies) {
        SCOPED_TRACE(fixture);
        const auto path = fixturePath(fixture);
        const PreviewInfo info = PreviewContainerLister::inspect(path, 6000, 12);
        ASSERT_TRUE(info.listing);
        ASSERT_EQ(info.listing->volumes.size(), 1u);
        const auto& volume = info.listing->volumes[0];
        // An ADF has no partition table to name a drive, so the volume name serves as both.
        EXPECT_EQ(volume.name, volumeName);
        EXPECT_EQ(volume.volumeName, volumeName);
        EXPECT_EQ(volume.kind, "ADF");
        EXPECT_FALSE(volume.note);
        EXPECT_FALSE(volume.bootable);
        EXPECT_EQ(volume.sizeBytes, 901120);
        // An ASSERT, since the next line dereferences the optional.
        ASSERT_TRUE(volume.freeBytes);
        EXPECT_GT(*volume.freeBytes, 0);
        EXPECT_EQ(flatten(volume.root), manifestTree(fixture, "ADF"));

        EXPECT_EQ(info.category, Category::floppy);
        EXPECT_EQ(info.typeName, "Amiga Disk (ADF)");
        EXPECT_EQ(info.layoutSummary, "ADF floppy");
        EXPECT_EQ(info.fileName, path.filename().string());
        EXPECT_EQ(info.fileSizeBytes, 901120);
        EXPECT_EQ(info.totalItems, int64_t(manifestEntries(fixture).size()));
        EXPECT_FALSE(info.truncated);
    }
    // Directories first, then names without regard to case, at every level.
    const auto listing = PreviewContainerLister::list(fixturePath("amiga/adf-dos0-ofs.adf"), 6000, 12);
    const auto& root = listing.volumes.at(0).root;
    // Byte order would put Grüße before empty.file; ignoring case moves it behind.
    EXPECT_EQ(names(root), (std::vector<std::string>{"Bin", "Docs", "EmptyDir", "Many", "empty.file",
                                                     "Grüße Müller.txt", "readme.txt"}));
    EXPECT_EQ(names(root[0].children),
              (std::vector<std::string>{"big.bin", "exact488.bin", "exact512.bin", "random.bin"}));
}

TEST(ContainerInspect, RdbImageListsBothPartitions) {
    const std::string fixture = "amiga/hdf-rdb-2part.hdf";
    const PreviewInfo info = PreviewContainerLister::inspect(fixturePath(fixture), 6000, 12);
    ASSERT_TRUE(info.listing);
    const auto& volumes = info.listing->volumes;
    ASSERT_EQ(volumes.size(), 2u);
    expectSystemAndWork(volumes, 0, fixture);

    EXPECT_EQ(info.category, Category::hardDiskImage);
    EXPECT_EQ(info.typeName, "Amiga Hard Disk File");
    EXPECT_EQ(info.layoutSummary, "RDB \u00B7 2 partitions");
    // 4 + 5 cylinders: the capacity counts the partitions alone, not what lies outside them in the
    // image.
    EXPECT_EQ(info.capacityBytes, 9 * 1008 * 512);
    EXPECT_EQ(info.partitions.at(0).usedBytes(), volumes[0].sizeBytes - *volumes[0].freeBytes);
    EXPECT_FALSE(info.truncated);
}

TEST(ContainerInspect, CardImagesListFat32BootFirst) {
    const std::string fixture = "fat/card-mbr-fat32-rdb.img";
    const PreviewInfo info = PreviewContainerLister::inspect(fixturePath(fixture), 6000, 12);
    ASSERT_TRUE(info.listing);
    const auto& volumes = info.listing->volumes;
    ASSERT_EQ(volumes.size(), 3u);
    EXPECT_EQ(volumes[0].name, "BOOT");
    EXPECT_EQ(volumes[0].kind, "FAT32");
    EXPECT_FALSE(volumes[0].note);
    // The FAT volume is listed without a volume name and without a free count, so no used size can
    // be worked out for it.
    EXPECT_FALSE(volumes[0].volumeName);
    EXPECT_FALSE(volumes[0].freeBytes);
    EXPECT_EQ(volumes[0].sizeBytes, int64_t(69632) * 512);
    EXPECT_EQ(flatten(volumes[0].root, true), manifestTree(fixture, "FAT", true));
    expectSystemAndWork(volumes, 1, fixture);
    EXPECT_EQ(info.typeName, "Amiga Disk Image");
    EXPECT_EQ(info.layoutSummary, "MBR + RDB \u00B7 3 partitions (PiStorm)");

    // No 0x76 slice and no RDB at block 0: only the FAT32 volume.
    const auto fatOnly = PreviewContainerLister::list(fixturePath("fat/card-mbr-fat32-only.img"), 6000, 12);
    ASSERT_EQ(fatOnly.volumes.size(), 1u);
    EXPECT_EQ(flatten(fatOnly.volumes[0].root, true),
              manifestTree("fat/card-mbr-fat32-only.img", "FAT", true));
}

TEST(ContainerInspect, BudgetAndDepthLimits) {
    const auto hdf = fixturePath("amiga/hdf-rdb-2part.hdf");
    // No budget: every tree empty, and the listing says it was cut.
    auto none = PreviewContainerLister::list(hdf, 0, 12);
    // The budget limits entries, not volumes: both partitions still appear with a budget of 0.
    ASSERT_EQ(none.volumes.size(), 2u);
    EXPECT_TRUE(none.volumes[0].root.empty());
    EXPECT_TRUE(none.volumes[1].root.empty());
    EXPECT_TRUE(none.truncated);

    // One entry: DH0's first directory without children; DH1 gets nothing.
    auto one = PreviewContainerLister::list(hdf, 1, 12);
    ASSERT_EQ(one.volumes.at(0).root.size(), 1u);
    EXPECT_EQ(one.volumes[0].root[0].name, "Bin");
    EXPECT_TRUE(one.volumes[0].root[0].children.empty());
    EXPECT_TRUE(one.volumes[1].root.empty());
    EXPECT_TRUE(one.truncated);

    // Depth 0: root entries only; a negative depth leaves the trees empty.
    auto flat = PreviewContainerLister::list(hdf, 6000, 0);
    EXPECT_EQ(flat.volumes[0].root.size(), 7u);
    EXPECT_EQ(countNodes(flat.volumes[0].root), 7);
    // Levels left out because of the depth limit do not count as truncation, unlike a spent
    // budget.
    EXPECT_FALSE(flat.truncated);
    EXPECT_TRUE(PreviewContainerLister::list(hdf, 6000, -1).volumes[0].root.empty());

    // Depth 2: Docs/Deep/Deeper is listed, without its notes.txt.
    const auto adf = fixturePath("amiga/adf-dos3-ffs-intl.adf");
    auto two = flatten(PreviewContainerLister::list(adf, 6000, 2).volumes.at(0).root);
    // Depth counts from 0 at the root entries: Docs is 0, Deep 1, Deeper 2, and notes.txt at 3 is
    // past the limit.
    EXPECT_TRUE(two.count("Docs/Deep/Deeper"));
    EXPECT_FALSE(two.count("Docs/Deep/Deeper/notes.txt"));

    // Exactly as many entries as the budget: reported as truncated although nothing is missing.
    const int64_t all = int64_t(manifestEntries("amiga/adf-dos3-ffs-intl.adf").size());
    auto exact = PreviewContainerLister::list(adf, all, 12);
    EXPECT_EQ(countNodes(exact.volumes[0].root), all);
    EXPECT_TRUE(exact.truncated);
    // One unit more leaves the budget unspent at the end, and the flag stays clear.
    EXPECT_FALSE(PreviewContainerLister::list(adf, all + 1, 12).truncated);
}

TEST(ContainerInspect, ForeignImagesAndFailures) {
    TempDir dir;
    const auto zeros = dir.sparseImage("blank.dmg", 1 << 20);
    // For this extension inspect turns the missing RDB into a foreign-image result, while list,
    // called directly below, throws.
    const PreviewInfo foreign = PreviewContainerLister::inspect(zeros, 6000, 12);
    EXPECT_EQ(foreign.category, Category::foreignDiskImage);
    EXPECT_EQ(foreign.typeName, "Disk Image");
    EXPECT_EQ(foreign.layoutSummary, "Not an Amiga disk image");
    EXPECT_EQ(foreign.fileSizeBytes, 1 << 20);
    EXPECT_TRUE(foreign.partitions.empty());
    EXPECT_FALSE(foreign.listing);
    try {
        PreviewContainerLister::list(zeros, 6000, 12);
        ADD_FAILURE() << "listed an image without volumes";
    } catch (const AmigaDiskError& error) {
        EXPECT_EQ(error.kind(), AmigaDiskError::Kind::rdskNotFound);
        EXPECT_STREQ(error.what(), "RDSK block not found in first 16 sectors");
    }
    // The same bytes under another extension: the error reaches the caller.
    std::filesystem::copy_file(zeros, dir / "blank.iso");
    // The extension iso is no container extension, as isContainer shows above, and gets no
    // foreign-image result.
    EXPECT_THROW(PreviewContainerLister::inspect(dir / "blank.iso", 6000, 12), AmigaDiskError);
    // Too short to hold a first block, or not an ADF at all.
    writeFile(dir / "tiny.hdf", pseudoRandomBytes(100, 1));
    EXPECT_EQ(PreviewContainerLister::inspect(dir / "tiny.hdf", 6000, 12).category,
              Category::foreignDiskImage);
    writeFile(dir / "noise.adf", pseudoRandomBytes(901120, 2));
    EXPECT_ANY_THROW(PreviewContainerLister::inspect(dir / "noise.adf", 6000, 12));
}

TEST(ContainerInspect, UnsupportedAndUnreadablePartitions) {
    TempDir dir;
    const auto image = patchedCopy(dir, "amiga/hdf-rdb-2part.hdf", "patched.hdf", [](BlockDevice& device) {
        RigidDiskBlock rdb = RigidDiskBlock::scan(device, 0);
        // Inside the lambda a failed ASSERT leaves only the patch; patchedCopy would still sync
        // and return the image.
        ASSERT_EQ(rdb.partitionBlocks.size(), 2u);
        // DH0 becomes DOS\4 (no filesystem of the kit), DH1 claims PFS\3 over an FFS volume.
        PartitionBlock dh0 = rdb.partitionBlocks[0];
        PartitionBlock dh1 = rdb.partitionBlocks[1];
        dh0.dosType = 0x444F5304;
        dh1.dosType = 0x50465303;
        // Partition blocks form a linked list: the RDB names the block of DH0, and DH0 names that
        // of DH1. Each is written back in place with its old successor, so only the types change.
        device.writeBlock(dh0.serialize(dh0.nextPartitionBlock), rdb.partitionList);
        device.writeBlock(dh1.serialize(dh1.nextPartitionBlock), dh0.nextPartitionBlock);
    });
    const PreviewInfo info = PreviewContainerLister::inspect(image, 6000, 12);
    ASSERT_EQ(info.partitions.size(), 2u);
    EXPECT_EQ(info.partitions[0].fsKind, "DOS\\4");
    EXPECT_EQ(info.partitions[0].note, "unsupported filesystem");
    EXPECT_EQ(info.partitions[0].itemCount, 0);
    EXPECT_TRUE(info.partitions[0].bootable);
    EXPECT_EQ(info.partitions[1].fsKind, "PFS3");
    // The DOS type decides which filesystem is tried. The FFS volume underneath is not used as a
    // fallback, yet the size, which follows from the partition's cylinders, stays known.
    EXPECT_EQ(info.partitions[1].note, "unreadable");
    EXPECT_FALSE(info.partitions[1].volumeName);
    EXPECT_EQ(info.partitions[1].sizeBytes, 5 * 1008 * 512);
    EXPECT_EQ(info.layoutSummary, "RDB \u00B7 2 partitions");
    const std::string text = info.listing->plainText();
    EXPECT_NE(text.find("DH0  [DOS\\4]  \u2014 unsupported filesystem\n"), std::string::npos);
}

// Cylinders that run backwards give a partition no place: its size is unknown (0), never negative.
TEST(ContainerInspect, APartitionWithoutAPlaceHasNoSize) {
    TempDir dir;
    const auto image = patchedCopy(dir, "amiga/hdf-rdb-2part.hdf", "backwards.hdf", [](BlockDevice& device) {
        RigidDiskBlock rdb = RigidDiskBlock::scan(device, 0);
        PartitionBlock dh1 = rdb.partitionBlocks.at(1);
        // DH1 spans 5 cylinders, so after the swap high - low + 1 gives -4 + 1 = -3, which must
        // not turn into a negative size.
        std::swap(dh1.lowCyl, dh1.highCyl);
        device.writeBlock(dh1.serialize(dh1.nextPartitionBlock), rdb.partitionBlocks[0].nextPartitionBlock);
    });
    const PreviewInfo info = PreviewContainerLister::inspect(image, 6000, 12);
    ASSERT_EQ(info.partitions.size(), 2u);
    EXPECT_EQ(info.partitions[0].sizeBytes, 4 * 1008 * 512);
    EXPECT_EQ(info.partitions[1].sizeBytes, 0);
    EXPECT_EQ(info.partitions[1].note, "unreadable");
}

TEST(ContainerInspect, FloppyWithADamagedRootBlock) {
    TempDir dir;
    const auto image =
        patchedCopy(dir, "amiga/adf-dos1-ffs-boot.adf", "Broken Disk.adf", [](BlockDevice& device) {
            // Block 880 of 1760 is the root block of a floppy, and byte 20 starts its checksum
            // word, so the contents themselves stay intact.
            Bytes root = device.readBlock(880);
            root[20] ^= 0xFF; // the checksum no longer matches
            device.writeBlock(root, 880);
        });
    // The floppy opener checks the root block itself, so the damage is an error the preview shows
    // (an ADF has no foreign-image fallback) rather than a nameless empty disk.
    try {
        PreviewContainerLister::inspect(image, 6000, 12);
        ADD_FAILURE() << "listed a floppy whose root block is damaged";
    } catch (const AmigaDiskError& error) {
        // The cause and where, not a read at offset 0 that never failed.
        const std::string said = error.what();
        EXPECT_NE(said.find("root block checksum mismatch (block 880)"), std::string::npos) << said;
        EXPECT_EQ(said.find("read failed"), std::string::npos) << said;
    }
}

TEST(ContainerInspect, Pfs3ImageWrittenByTheHandler) {
    const std::string fixture = "pfs3/pfs3-handler-written.hdf";
    const PreviewInfo info = PreviewContainerLister::inspect(fixturePath(fixture), 6000, 12);
    ASSERT_EQ(info.partitions.size(), 1u);
    EXPECT_EQ(info.partitions[0].name, "PDH0");
    EXPECT_EQ(info.partitions[0].fsKind, "PFS3");
    EXPECT_FALSE(info.partitions[0].note);
    EXPECT_EQ(info.partitions[0].volumeName, "PFS3AIO Volume");
    EXPECT_EQ(info.partitions[0].sizeBytes, int64_t(15876) * 512);
    EXPECT_EQ(flatten(info.listing->volumes[0].root), manifestTree(fixture, "PDH0"));
    EXPECT_EQ(info.totalItems, 319);
    EXPECT_EQ(info.layoutSummary, "RDB \u00B7 1 partition");
}

// Two partitions with one drive name (a foreign or damaged table): each is listed with its own
// files, not the first one's twice.
TEST(ContainerInspect, PartitionsSharingANameEachShowTheirOwnFiles) {
    TempDir dir;
    const auto image = patchedCopy(dir, "amiga/hdf-rdb-2part.hdf", "twins.hdf", [](BlockDevice& device) {
        bool renamed = false;
        for (int64_t block = 1; block < 16 && !renamed; ++block) {
            Bytes b = device.readBlock(block);
            // A partition block starts with PART in ASCII and holds its drive name at byte 36, a
            // length byte followed by the letters. The literal is split because \x03D would be
            // read as one hex escape and swallow the D.
            if (readBE32(b, 0) != 0x50415254 || std::string(b.begin() + 36, b.begin() + 40) != "\x03"
                                                                                               "DH1")
                continue;
            // The last letter of the name, after the length at 36 and D and H: DH1 becomes DH0.
            // The checksum is then renewed, so the block still verifies under its new name.
            b[39] = '0';
            embedAmigaChecksum(b);
            device.writeBlock(b, block);
            renamed = true;
        }
        ASSERT_TRUE(renamed) << "no partition block named DH1";
    });
    const auto listing = PreviewContainerLister::list(image, 6000, 12);
    ASSERT_EQ(listing.volumes.size(), 2u);
    EXPECT_EQ(listing.volumes[0].name, "DH0");
    EXPECT_EQ(listing.volumes[1].name, "DH0");
    EXPECT_EQ(listing.volumes[0].volumeName, "System");
    // Volume names come from the filesystems, so these two prove that each partition was opened by
    // its place and not by its drive name.
    EXPECT_EQ(listing.volumes[1].volumeName, "Work");
    EXPECT_EQ(flatten(listing.volumes[1].root), manifestTree("amiga/hdf-rdb-2part.hdf", "DH1"));
}

namespace {

// The peak resident memory of this process so far (VmHWM), in bytes.
int64_t peakResidentBytes() {
    std::ifstream status("/proc/self/status");
    // The line holds the label, a number and the unit kB. The 6 skips the label, stoll skips
    // blanks and stops at the unit, and 1024 turns the value into bytes. Without such a line the
    // result is -1.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    return -1;
}

// The defaults stand for a run that told nothing; they are returned as they are when no pipe can
// be made.
struct BoundedListing {
    bool ended = false;        // the child ended by itself, within its CPU time
    int64_t nodes = -1;        // what the listing holds
    int64_t memoryGrowth = -1; // how far its peak resident memory grew while listing, in bytes
};

// Lists `image` for a preview in a child process of its own, held to `cpuSeconds` of CPU time (past
// it the child is killed), and measures how far its memory grew.
BoundedListing listInAChild(const std::filesystem::path& image, rlim_t cpuSeconds) {
    int results[2];
    if (::pipe(results) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(results[0]);
        // Soft and hard limit are equal, so there is no grace time after the first is reached.
        const rlimit cpu{cpuSeconds, cpuSeconds};
        ::setrlimit(RLIMIT_CPU, &cpu);
        // Taken in the child just before the listing, so memory it already holds after the fork is
        // not counted.
        const int64_t before = peakResidentBytes();
        int64_t out[2] = {-1, -1};
        try {
            const PreviewInfo info = PreviewContainerLister::inspect(image, 6000, 12);
            out[0] = info.totalItems;
        } catch (const std::exception&) {
            // An exception is reported as 0 items, which is distinct from -1 for no report and
            // fails the check for more than 0.
            out[0] = 0;
        }
        out[1] = peakResidentBytes() - before;
        // Sixteen bytes fit into the pipe in one piece, and a failed write shows up in the parent
        // as a short read. Leaving through _exit keeps the child from running the exit handlers
        // and flushing the buffers copied from the test process.
        [[maybe_unused]] const auto written = ::write(results[1], out, sizeof(out));
        ::_exit(0);
    }
    ::close(results[1]);
    BoundedListing found;
    int64_t in[2] = {-1, -1};
    // The parent has closed its own write end above, so a child killed before writing yields end
    // of file here instead of blocking the read.
    const bool told = child > 0 && ::read(results[0], in, sizeof(in)) == sizeof(in);
    ::close(results[0]);
    int status = 0;
    // Waiting also reaps the child, so none is left as a zombie between cases.
    if (child > 0)
        ::waitpid(child, &status, 0);
    // All three are needed: a full report, a normal exit and status 0. A child killed while
    // listing fails the first two.
    found.ended = told && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    found.nodes = in[0];
    found.memoryGrowth = in[1];
    return found;
}

} // namespace

// A long-name disk given a short-name DOS type (byte 3 of its first block changed) reads names
// from the wrong place: items with empty names, whose paths lead back to their own directory. Its
// preview lists each item once, never more items than the volume has blocks, within 100 MB. It
// takes well under a second; the child's bound of five CPU seconds leaves room for sanitizer
// builds and counts CPU time, not time on the clock, so a loaded machine does not reach it. The
// memory is the growth of the child's own peak while it lists.
TEST(ContainerInspect, ALongNameDiskReadAsAShortNameTypeListsWithinItsBlocks) {
    struct Case {
        const char* fixture;
        uint8_t type;
    };
    // The lowest bit of the type is kept, odd for the FFS disk and even for the OFS one, so the
    // data block format still matches and the name layout does not.
    const Case cases[] = {{"amiga/adf-dos7-ffs-ln.adf", 1},
                          {"amiga/adf-dos7-ffs-ln.adf", 3},
                          {"amiga/adf-dos7-ffs-ln.adf", 5},
                          {"amiga/adf-dos6-ofs-ln.adf", 0},
                          {"amiga/adf-dos6-ofs-ln.adf", 2}};
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " as DOS\\" + std::to_string(c.type));
        const auto image = patchedCopy(dir, c.fixture, "retyped.adf", [&](BlockDevice& device) {
            // The first three bytes spell DOS and the fourth is the type number.
            Bytes first = device.read(0, 512);
            first[3] = c.type;
            device.write(first, 0);
        });
        const BoundedListing listed = listInAChild(image, 5);
        ASSERT_TRUE(listed.ended) << "killed, or it failed to report";
        EXPECT_GT(listed.nodes, 0);
        // Each item needs a header block of its own, so the 1760 blocks of the floppy bound the
        // count.
        EXPECT_LE(listed.nodes, 1760) << "more items than the floppy has blocks";
        EXPECT_LT(listed.memoryGrowth, int64_t(100) << 20);
        std::filesystem::remove(image);
    }
}
