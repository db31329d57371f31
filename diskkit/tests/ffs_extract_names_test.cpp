// Extracting over an earlier extraction: host entries whose names differ from the volume's only in
// case are reused at every depth, in folders that were there and in folders the extraction makes.

#include <gtest/gtest.h>

#include "diskkit/tests/FfsVolumeFixture.hpp"
#include "diskkit/volume/HostExtraction.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;
using FfsTestSupport::testPartition;
using FfsTestSupport::TestVolume;
namespace fs = std::filesystem;

namespace {

// Collects files and folders alike as paths relative to root. The walk comes in no fixed order, so
// the list is sorted by byte value, which puts "Fresh" before "docs" and "docs/README" before
// "docs/deep".
std::vector<std::string> extractedTree(const fs::path& root) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        found.push_back(fs::relative(entry.path(), root).string());
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

TEST(FfsExtraction, OverAnEarlierTreeReusesItsNamesInAnyCase) {
    TestVolume t(testPartition(0x444F5303, 20, 88));
    t.volume->makeDirectory("Docs");
    t.volume->makeDirectory("Docs/Deep");
    t.volume->makeDirectory("Fresh");
    t.volume->writeFile("Docs/Readme", Bytes{'n', 'e', 'w'}, AmigaEntryMetadata{});
    t.volume->writeFile("Docs/Deep/Note", Bytes{'d'}, AmigaEntryMetadata{});
    t.volume->writeFile("Fresh/Leaf", Bytes{'l'}, AmigaEntryMetadata{});
    t.volume->flush();
    t.reopen(true);

    TempDir host;
    const fs::path target = host / "target";
    // Both folders differ from the volume's spelling only in case, at two depths. "Fresh" is left
    // out, so the extraction has to make that one itself.
    fs::create_directories(target / "docs" / "deep");
    writeFile(target / "docs" / "README", Bytes{'o', 'l', 'd'});
    writeFile(target / "docs" / "deep" / "NOTE", Bytes{'o'});

    // A skipped or renamed entry would throw HostExtractionIncomplete and fail the test here, so
    // taking over "docs" for "Docs" must not count as a rename.
    t.volume->extractToHost("", target);
    EXPECT_EQ(extractedTree(target), (std::vector<std::string>{"Fresh", "Fresh/Leaf", "docs", "docs/README",
                                                               "docs/deep", "docs/deep/NOTE"}));
    // Old and new contents have the same length, so only comparing the bytes shows that the file
    // was overwritten.
    EXPECT_EQ(readFile(target / "docs" / "README"), (Bytes{'n', 'e', 'w'}));
    EXPECT_EQ(readFile(target / "docs" / "deep" / "NOTE"), Bytes{'d'});
    EXPECT_EQ(readFile(target / "Fresh" / "Leaf"), Bytes{'l'});
}
