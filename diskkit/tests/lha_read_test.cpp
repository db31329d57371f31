#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "diskkit/archives/LHAArchive.hpp"
#include "diskkit/archives/LHAWriter.hpp"
#include "diskkit/volume/MemoryCopyTree.hpp"
#include "testing/Fixtures.hpp"
#include "testing/TempFiles.hpp"
#include "testing/TreeListing.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> fixturesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fixturePath(folder))) {
        names.push_back(folder + "/" + entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The listing treeListing() gives, of a tree in memory as a volume's copy reads it.
void listMemoryTree(CopySourceItem& folder, const std::string& prefix,
                    std::map<std::string, std::string>& out) {
    for (const auto& item : folder.list()) {
        const std::string path = prefix.empty() ? item->name() : prefix + "/" + item->name();
        if (item->kind() == CopySourceItem::Kind::folder) {
            out[path] = "dir";
            listMemoryTree(*item, path, out);
        } else {
            out[path] = "file " + sha256Hex(item->read(false).data);
        }
    }
}

} // namespace

// Archives from jLHA, Amiga LhA, LHarc, LHA for Unix, LArc and PMarc extract exactly as the
// manifest (made with lhasa) says: into folders that are kept, into scratch folders, and into a
// tree in memory that holds only part of the files (the rest is unpacked again when read).
TEST(LhaRead, FixturesExtractAsTheManifestSays) {
    auto names = fixturesIn("lha");
    auto real = fixturesIn("lha-real");
    names.insert(names.end(), real.begin(), real.end());
    ASSERT_GE(names.size(), 28u);
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        LHAArchive archive(fixturePath(name));
        const auto expected = manifestListing(name);
        for (const auto durability : {LHAArchive::Durability::durable, LHAArchive::Durability::scratch}) {
            TempDir out;
            archive.extract(out.path(), durability);
            EXPECT_EQ(treeListing(out.path()), expected);
        }
        int64_t total = 0;
        for (const auto& member : archive.members()) {
            total += member.originalSize;
        }
        MemoryCopyTree tree;
        std::map<std::string, std::string> seen;
        archive.unpack(tree, total / 2, [&](const std::string& path, ByteView bytes) {
            seen[path] = "file " + sha256Hex(bytes);
        });
        tree.forEachHeldFile([&](const std::string& path, ByteView bytes) {
            EXPECT_TRUE(seen.emplace(path, "file " + sha256Hex(bytes)).second) << path << " seen twice";
        });
        std::map<std::string, std::string> listing;
        listMemoryTree(*tree.item(), "", listing);
        EXPECT_EQ(listing, expected);
        std::erase_if(listing, [](const auto& entry) { return entry.second == "dir"; });
        EXPECT_EQ(seen, listing);
    }
}

// An archive cut inside a member (its header or its packed data) is an error that names the
// archive as truncated, never a shorter archive that extracts "completely". Without its
// end-of-archive byte, or cut right after a member, it is indistinguishable from an archive
// written without that byte (lhasa accepts those), so it lists the members it holds whole.
TEST(LhaRead, ArchivesCutShortAreTruncated) {
    TempDir tmp;
    writeFile(tmp / "src" / "a.txt", pseudoRandomBytes(3000, 1));
    writeFile(tmp / "src" / "b folder" / "b.txt", pseudoRandomBytes(2000, 2));
    writeFile(tmp / "src" / "c.txt", pseudoRandomBytes(1000, 3));
    const Bytes whole = LHAWriter::archive(tmp / "src");
    const auto members = LHAArchive::parseMembers(whole);
    ASSERT_EQ(members.size(), 3u);
    ASSERT_EQ(whole.back(), 0);
    const LHAMember& b = members[1];
    ASSERT_EQ(b.path, "b folder/b.txt");
    const size_t bHeader = size_t(members[0].dataOffset + members[0].compressedSize);
    const size_t bEnd = size_t(b.dataOffset + b.compressedSize);

    struct Cut {
        const char* what;
        size_t length;
        const char* error; // expected end of the message, or nullptr when the cut reads whole
        size_t membersLeft;
    };
    const Cut cuts[] = {
        {"one byte into a header", bHeader + 1, "it ends inside the header of member 2", 0},
        {"before the header level", bHeader + 20, "it ends inside the header of member 2", 0},
        {"inside the name", bHeader + 25, "it ends inside the header of member 2", 0},
        {"at the start of the data", size_t(b.dataOffset), "it ends inside the data of 'b folder/b.txt'", 0},
        {"one byte short of the data", bEnd - 1, "it ends inside the data of 'b folder/b.txt'", 0},
        {"right after a member", bEnd, nullptr, 2},
        {"without the end-of-archive byte", whole.size() - 1, nullptr, 3},
    };
    for (const auto& cut : cuts) {
        SCOPED_TRACE(cut.what);
        const fs::path file = tmp / "cut.lha";
        writeFile(file, ByteView(whole).first(cut.length));
        if (!cut.error) {
            EXPECT_EQ(LHAArchive(file).members().size(), cut.membersLeft);
            continue;
        }
        try {
            LHAArchive(file).extract(tmp / "out");
            ADD_FAILURE() << "a truncated archive was read";
        } catch (const LHAError& e) {
            EXPECT_EQ(e.kind(), LHAError::Kind::truncatedArchive);
            EXPECT_EQ(std::string(e.what()),
                      "LHA: the archive '" + file.string() + "' is truncated: " + cut.error);
        }
        EXPECT_FALSE(fs::exists(tmp / "out"));
    }

    // Archives from other tools: level 0, 1 and 2 headers cut in the header and in the data, and
    // MS-DOS end-of-file padding after the last member.
    for (const char* name : {"lha-real/lha_amiga_122__level0.lzh", "lha-real/lha_amiga_212__level1.lzh",
                             "lha-real/lha_amiga_122__level2.lzh", "lha-real/lha_amiga_122__lh5.lzh"}) {
        SCOPED_TRACE(name);
        const Bytes real = readFile(fixturePath(name));
        const auto member = LHAArchive::parseMembers(real).back();
        for (size_t length : {size_t(25), size_t(member.dataOffset) + 1, real.size() - 2})
            EXPECT_THROW(LHAArchive::parseMembers(ByteView(real).first(length)), LHAError) << length;
        Bytes padded(real.begin(), real.end() - 1);
        padded.insert(padded.end(), 5, 0x1A);
        EXPECT_EQ(LHAArchive::parseMembers(padded).size(), LHAArchive::parseMembers(real).size());
    }
}
