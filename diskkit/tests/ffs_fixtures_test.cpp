// Volumes written by another Amiga filesystem implementation (amitools) must list and extract
// exactly as the fixture manifest says, for every DOS type.

#include <gtest/gtest.h>

#include <map>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "testing/Fixtures.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;

namespace {

// One manifest row reduced to what the checks compare. Only the type "file" has its size and hash
// looked at; a row of another type is treated as a directory. Rows go from expectedTree into both
// comparisons, one against the open volume and one against the extracted host tree.
struct Expected {
    std::string type;
    int64_t size;
    std::string sha256;
};

// Keeps only the rows of one container, "ADF" for a floppy image or a partition name such as
// "DH0", keyed by path. A container without rows gives an empty map, which a volume with entries
// then fails on the count.
std::map<std::string, Expected> expectedTree(const std::string& fixture, const std::string& container) {
    std::map<std::string, Expected> tree;
    for (const auto& row : manifestEntries(fixture)) {
        if (row.container == container) {
            tree[row.path] = {row.type, row.size, row.sha256};
        }
    }
    return tree;
}

// Needs both the count and the lookups: with "a" and "b" expected, a volume that lists "a" twice
// passes the count of 2 but fails on the missing "b", while one extra entry fails the count at
// once.
void expectVolumeMatches(FFSFileSystem& volume, const std::map<std::string, Expected>& expected) {
    const auto paths = volume.listRecursive("");
    std::map<std::string, bool> seen;
    for (const auto& path : paths) {
        seen[path] = true;
    }
    // ASSERT leaves only this helper, so a calling test still goes on to its next check after a
    // mismatch here.
    ASSERT_EQ(paths.size(), expected.size());
    for (const auto& [path, want] : expected) {
        ASSERT_TRUE(seen.count(path)) << "missing " << path;
        if (want.type == "file") {
            const Bytes data = volume.readFile(path);
            EXPECT_EQ(static_cast<int64_t>(data.size()), want.size) << path;
            EXPECT_EQ(sha256Hex(data), want.sha256) << path;
        } else {
            EXPECT_NO_THROW(volume.listEntries(path)) << path;
        }
    }
}

// Works the other way round from expectVolumeMatches: it walks what is on the host and looks each
// path up. A directory walk gives distinct paths, so the final count proves that none is missing:
// two good files out of three expected pass their lookups but end as 2 against 3.
void expectHostMatches(const std::filesystem::path& root, const std::map<std::string, Expected>& expected) {
    size_t count = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(root);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        ++count;
        // Paths are made relative to the root so that they match the manifest's keys.
        const std::string path = std::filesystem::relative(it->path(), root).string();
        const auto want = expected.find(path);
        ASSERT_NE(want, expected.end()) << "unexpected " << path;
        if (want->second.type == "file") {
            EXPECT_EQ(sha256Hex(readFile(it->path())), want->second.sha256) << path;
        } else {
            EXPECT_TRUE(it->is_directory()) << path;
        }
    }
    EXPECT_EQ(count, expected.size());
}

class FfsFixtureAdf : public ::testing::TestWithParam<std::string> {};

} // namespace

TEST_P(FfsFixtureAdf, ListsReadsAndExtractsAsTheManifestSays) {
    const std::string fixture = "amiga/" + GetParam();
    const auto expected = expectedTree(fixture, "ADF");
    auto volume = FFSFileSystem::openADF(fixturePath(fixture), true);
    expectVolumeMatches(*volume, expected);

    TempDir dir;
    volume->extractToHost("", dir.path());
    expectHostMatches(dir.path(), expected);
}

// Each name becomes its own test. A fixture added here also needs its manifest rows under the
// container "ADF".
INSTANTIATE_TEST_SUITE_P(FfsAllDosTypes, FfsFixtureAdf,
                         ::testing::Values("adf-dos0-ofs.adf", "adf-dos1-ffs-boot.adf",
                                           "adf-dos2-ofs-intl.adf", "adf-dos3-ffs-intl.adf",
                                           "adf-dos5-ffs-dc.adf", "adf-dos6-ofs-ln.adf",
                                           "adf-dos7-ffs-ln.adf"));

TEST(FfsFixture, DosTypeSwitchesFollowAmigaOs) {
    struct Case {
        const char* file;
        bool ofs, international, longNames;
        const char* volumeName;
    };
    // In these rows the even types are OFS and the odd ones FFS, international names start at type
    // 2, and only types 6 and 7 have long names.
    const Case cases[] = {
        {"adf-dos0-ofs.adf", true, false, false, "OFS Disk"},
        {"adf-dos1-ffs-boot.adf", false, false, false, "FFS Boot"},
        {"adf-dos2-ofs-intl.adf", true, true, false, "OFS Intl"},
        {"adf-dos3-ffs-intl.adf", false, true, false, "FFS Intl"},
        {"adf-dos5-ffs-dc.adf", false, true, false, "FFS DirCache"},
        {"adf-dos6-ofs-ln.adf", true, true, true, "OFS Long Names"},
        {"adf-dos7-ffs-ln.adf", false, true, true, "FFS Long Names"},
    };
    for (const auto& c : cases) {
        auto volume = FFSFileSystem::openADF(fixturePath(std::string("amiga/") + c.file), true);
        EXPECT_EQ(volume->isOFS(), c.ofs) << c.file;
        EXPECT_EQ(volume->isInternational(), c.international) << c.file;
        EXPECT_EQ(volume->isLongNameFS(), c.longNames) << c.file;
        EXPECT_EQ(volume->maxNameLength(), c.longNames ? 109 : 30) << c.file;
        EXPECT_EQ(volume->storesComments(), !c.longNames) << c.file;
        const auto info = volume->volumeInfo();
        EXPECT_EQ(info.volumeName, c.volumeName);
        // 901120 bytes are 1760 blocks of 512, and the root block expected below, 880, is the
        // middle one.
        EXPECT_EQ(info.totalBytes, 901120);
        EXPECT_GT(info.freeBytes, 0);
        EXPECT_EQ(volume->rootBlock(), 880u);
    }
}

TEST(FfsFixture, ReadOnlyOpenRefusesWritesAndDos5RefusesEveryWrite) {
    auto readOnly = FFSFileSystem::openADF(fixturePath("amiga/adf-dos3-ffs-intl.adf"), true);
    EXPECT_THROW(readOnly->makeDirectory("New"), AmigaDiskError);
    // A flush with nothing pending must succeed even on a read-only volume.
    EXPECT_NO_THROW(readOnly->flush());

    TempDir dir;
    const auto copy = dir / "dc.adf";
    std::filesystem::copy_file(fixturePath("amiga/adf-dos5-ffs-dc.adf"), copy);
    // The copy can inherit a read-only mode from the fixture, which would make the writable open
    // below fail for the wrong reason.
    std::filesystem::permissions(copy, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    const std::string before = sha256Hex(readFile(copy));
    {
        // Opened for writing, so the refusals must come from the DOS type and not from the open
        // mode.
        auto volume = FFSFileSystem::openADF(copy, false);
        EXPECT_EQ(volume->readFile("readme.txt").empty(), false);
        const Bytes data{1, 2, 3};
        // Checks the kind of error as well: deleting or renaming the existing readme.txt must fail
        // as unsupported, not as a path that was not found.
        const auto expectUnsupported = [](auto&& action) {
            try {
                action();
                ADD_FAILURE() << "write was not refused";
            } catch (const AmigaDiskError& error) {
                EXPECT_EQ(error.kind(), AmigaDiskError::Kind::unsupportedOperation) << error.what();
            }
        };
        expectUnsupported([&] { volume->writeFile("x", data, AmigaEntryMetadata{}); });
        expectUnsupported([&] { volume->makeDirectory("NewDir"); });
        expectUnsupported([&] { volume->deleteItem("readme.txt"); });
        expectUnsupported([&] { volume->rename("readme.txt", "other.txt"); });
        expectUnsupported([&] { volume->setProtection("readme.txt", 1); });
        // Flushing and then closing the volume gives any change held in memory its chance to reach
        // the file before the hash is taken again.
        volume->flush();
    }
    EXPECT_EQ(sha256Hex(readFile(copy)), before);
}

TEST(FfsFixture, RdbImagePartitionsOpenByNameAndReadInPlace) {
    const auto image = fixturePath("amiga/hdf-rdb-2part.hdf");
    for (const std::string partition : {"DH0", "DH1"}) {
        auto volume = FFSFileSystem::open(image, partition, std::nullopt, true);
        expectVolumeMatches(*volume, expectedTree("amiga/hdf-rdb-2part.hdf", partition));
    }
    EXPECT_EQ(FFSFileSystem::open(image, "DH0", std::nullopt, true)->volumeInfo().volumeName, "System");
    EXPECT_EQ(FFSFileSystem::open(image, "DH1", std::nullopt, true)->volumeInfo().volumeName, "Work");
    try {
        // The partition is DH0, so the lower-case name must not match, and the error must carry
        // the name as it was asked for.
        FFSFileSystem::open(image, "dh0", std::nullopt, true);
        ADD_FAILURE() << "partition names are case-sensitive";
    } catch (const AmigaDiskError& error) {
        EXPECT_EQ(error.kind(), AmigaDiskError::Kind::pathNotFound);
        EXPECT_EQ(error.payload().path, "dh0");
    }
}
