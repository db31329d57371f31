#include <gtest/gtest.h>

#include <map>

#include "diskkit/formats/PreviewContainerLister.hpp"
#include "testing/Fixtures.hpp"
#include "testing/TempFiles.hpp"

using namespace VadozIrezEve;
using namespace OrvaneTesting;
using Node = PreviewListing::Node;

namespace {

LHAMember member(const std::string& path, int64_t size, bool dir = false) {
    LHAMember m;
    m.path = path;
    m.originalSize = size;
    m.isDirectory = dir;
    return m;
}

// path -> (isDirectory, size) of every node, walked without recursion.
std::map<std::string, std::pair<bool, int64_t>> flatten(const std::vector<Node>& roots) {
    std::map<std::string, std::pair<bool, int64_t>> out;
    std::vector<std::pair<std::string, const Node*>> stack;
    for (const auto& n : roots)
        stack.emplace_back("", &n);
    while (!stack.empty()) {
        auto [prefix, node] = stack.back();
        stack.pop_back();
        const std::string path = prefix.empty() ? node->name : prefix + "/" + node->name;
        out[path] = {node->isDirectory, node->size};
        for (const auto& c : node->children)
            stack.emplace_back(path, &c);
    }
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

        std::map<std::string, std::pair<bool, int64_t>> expected;
        int64_t total = 0;
        for (const auto& row : manifestEntries(fixture)) {
            const bool dir = row.type == "dir";
            expected[row.path] = {dir, dir ? 0 : row.size};
            total += dir ? 0 : row.size;
        }
        EXPECT_EQ(flatten(volume.root), expected);
        EXPECT_EQ(volume.sizeBytes, total);

        auto info = PreviewContainerLister::summarize(path, listing, 1234);
        EXPECT_EQ(info.category, PreviewInfo::Category::archive);
        EXPECT_EQ(info.typeName, "LHA Archive");
        EXPECT_EQ(info.totalItems, int64_t(expected.size()));
        EXPECT_EQ(info.layoutSummary, "LHA archive \u00B7 " + std::to_string(expected.size()) + " items");
        EXPECT_EQ(info.fileSizeBytes, 1234);
    }
}

TEST(ContainerList, ArchiveTreeShapeAndBudget) {
    const std::vector<LHAMember> members = {member("a/b/c.txt", 3), member("A/d", 4), member("a", 9),
                                            member("Z", 1), member("e/", 0, true)};
    int64_t budget = 100;
    bool skipped = false;
    auto tree = PreviewContainerLister::archiveTree(members, budget, skipped);
    ASSERT_EQ(tree.size(), 4u);
    // Case-insensitive order; "a" and "A" are distinct keys.
    EXPECT_TRUE((tree[0].name == "a" && tree[1].name == "A") || (tree[0].name == "A" && tree[1].name == "a"));
    EXPECT_EQ(tree[2].name, "e");
    EXPECT_EQ(tree[3].name, "Z");
    const Node& a = tree[0].name == "a" ? tree[0] : tree[1];
    // A file member that is also a parent becomes a directory carrying the file's size.
    EXPECT_TRUE(a.isDirectory);
    EXPECT_EQ(a.size, 9);
    EXPECT_EQ(a.children.at(0).children.at(0).name, "c.txt");
    EXPECT_TRUE(tree[2].isDirectory);
    EXPECT_EQ(countNodes(tree), 7);
    EXPECT_EQ(budget, 93);

    // Budget 1: only the first root node, without children.
    budget = 1;
    tree = PreviewContainerLister::archiveTree(members, budget, skipped);
    ASSERT_EQ(tree.size(), 1u);
    EXPECT_TRUE(tree[0].children.empty());
    budget = 0;
    EXPECT_TRUE(PreviewContainerLister::archiveTree(members, budget, skipped).empty());
    EXPECT_FALSE(skipped);
}

TEST(ContainerList, HostileArchivesAreContained) {
    // Tens of thousands of path components: left out, the rest listed, nothing recurses.
    std::string deep;
    for (int i = 0; i < 40000; ++i)
        deep += "d/";
    deep += "f";
    std::string capped;
    for (size_t i = 0; i + 1 < PreviewContainerLister::maxArchiveDepth; ++i)
        capped += "x/";
    capped += "f";
    int64_t budget = 1000000;
    bool skipped = false;
    auto tree = PreviewContainerLister::archiveTree({member(deep, 1), member(capped, 2), member("ok", 3)},
                                                    budget, skipped);
    EXPECT_TRUE(skipped);
    EXPECT_EQ(countNodes(tree), int64_t(PreviewContainerLister::maxArchiveDepth) + 1);
    PreviewListing listing;
    listing.volumes.push_back(
        {"v", "LHA", std::move(tree), std::nullopt, 0, false, std::nullopt, std::nullopt});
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
    card.volumes.push_back({"DH0", "FFS", {}, std::nullopt, 5000, true, "System", 7000});
    card.volumes.push_back(
        {"DH1", "DOS\\4", {}, "unsupported filesystem", 100, false, std::nullopt, std::nullopt});
    auto info = PreviewContainerLister::summarize("card.img", card, 99);
    EXPECT_EQ(info.category, PreviewInfo::Category::hardDiskImage);
    EXPECT_EQ(info.typeName, "Amiga Disk Image");
    EXPECT_EQ(info.layoutSummary, "MBR + RDB \u00B7 3 partitions (PiStorm)");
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
    EXPECT_EQ(PreviewContainerLister::summarize("w.adf", PreviewListing{}, 0).layoutSummary, "Amiga floppy");
}
