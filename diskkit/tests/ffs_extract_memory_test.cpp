// Extracting a floppy into a tree in memory gives what extracting it into a new host folder
// gives: the same names (renames, "~N" suffixes, host-safe names), the same bytes, the same
// entries left out and the same report, on sound disks and on damaged or hostile ones.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/device/Checksums.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/volume/CopySource.hpp"
#include "diskkit/volume/HostExtraction.hpp"
#include "diskkit/volume/MemoryCopyTree.hpp"
#include "testing/HandMadeAdf.hpp"
#include "testing/HardLinkMakers.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kOfs = 0x444F5300;
constexpr uint32_t kFfs = 0x444F5301;

// Path -> "<dir>", or the protection a copy from the tree would give the file and its bytes.
using Tree = std::map<std::string, std::string>;

// Walked as a copy onto a volume reads the tree, so a folder counts as much as a file.
void collect(CopySourceItem& folder, const std::string& prefix, Tree& tree) {
    for (const auto& item : folder.list()) {
        const std::string path = prefix.empty() ? item->name() : prefix + "/" + item->name();
        if (item->kind() == CopySourceItem::Kind::folder) {
            tree[path] = "<dir>";
            collect(*item, path, tree);
            continue;
        }
        const CopySourceFile file = item->read(false);
        tree[path] = std::to_string(file.protection) + ":" + std::string(file.data.begin(), file.data.end());
    }
}

Tree extractedTreeOf(CopySourceItem& root) {
    Tree tree;
    collect(root, "", tree);
    return tree;
}

// What an extraction reported: the text of HostExtractionIncomplete, none when it threw nothing.
std::optional<std::string> reportOf(const std::function<void()>& extract) {
    try {
        extract();
    } catch (const HostExtractionIncomplete& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

Bytes fileText(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Points the file's first data block past the end of the floppy, so its data cannot be read.
void spoilFirstDataBlock(const fs::path& adf, const std::string& amigaPath) {
    uint32_t header = 0;
    {
        const auto volume = FFSFileSystem::openADF(adf, true);
        header = volume->entryHeaderBlock(amigaPath);
    }
    auto device = BlockDevice::open(adf);
    Bytes block = device->readBlock(header);
    writeBE32(block, 5000, 16);          // first data block
    writeBE32(block, 5000, 24 + 4 * 71); // the table's first entry (it runs backwards)
    embedFFSBlockChecksum(block);
    device->writeBlock(block, header);
}

void hardLink(const fs::path& adf, const std::string& object, const std::string& link) {
    auto device = BlockDevice::open(adf);
    makeFfsHardLink(*device, {0, 512, 1760, 2, 880}, object, link);
}

struct MemoryCase {
    const char* name;
    uint32_t dosType;
    std::vector<AdfFile> files;
    // Damage or links put on the disk after it is made.
    std::function<void(const fs::path&)> alter;
    // Host paths the extraction must make (folders and files).
    std::vector<std::string> expectedPaths;
    // Whether the extraction reports the tree incomplete.
    bool incomplete;
    const char* amigaPath = "";

    friend void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.name; }
};

const Bytes kLarge = pseudoRandomBytes(40000, 7); // past the header's own data block table

const MemoryCase kCases[] = {
    {"SoundFfsTree",
     kFfs,
     {{"Docs/readme.txt", fileText("hello")},
      {"Docs/Deep/er/file", fileText("x")},
      {"empty", {}},
      {"large", kLarge}},
     [](const fs::path& adf) { FFSFileSystem::openADF(adf, false)->makeDirectory("Nothing"); },
     {"Docs", "Docs/readme.txt", "Docs/Deep", "Docs/Deep/er", "Docs/Deep/er/file", "empty", "large",
      "Nothing"},
     false},
    {"SoundOfsTree",
     kOfs,
     {{"Docs/readme.txt", fileText("hello")}, {"empty", {}}, {"large", kLarge}},
     {},
     {"Docs", "Docs/readme.txt", "empty", "large"},
     false},
    {"OneFolderOfTheTree",
     kFfs,
     {{"Docs/readme.txt", fileText("hello")}, {"Docs/Sub/inner", fileText("i")}, {"outside", fileText("o")}},
     {},
     {"readme.txt", "Sub", "Sub/inner"},
     false,
     "Docs"},
    // "a/b" and "a\x01b" both become "a_b": the second of them takes "~2".
    {"HostileNames",
     kFfs,
     {{"dots", fileText("d")},
      {"slash", fileText("s")},
      {"control", fileText("c")},
      {"plain", fileText("p")}},
     [](const fs::path& adf) {
         renameAdfRootEntry(adf, "dots", "..");
         renameAdfRootEntry(adf, "slash", "a/b");
         renameAdfRootEntry(adf, "control", std::string{'a', '\x01', 'b'});
     },
     {"_..", "a_b", "a_b~2", "plain"},
     true},
    {"CaseTwinsInOneFolder",
     kFfs,
     {{"Libs/exec.library", fileText("e")}, {"LIBZ", fileText("z")}},
     [](const fs::path& adf) { renameAdfRootEntry(adf, "LIBZ", "LIBS"); },
     // The volume lists the file first: the folder is the one renamed.
     {"LIBS", "Libs~2", "Libs~2/exec.library"},
     true},
    {"Links",
     kFfs,
     {{"Docs/readme.txt", fileText("read me")}, {"Drawer/inner", fileText("in")}},
     [](const fs::path& adf) {
         {
             const auto volume = FFSFileSystem::openADF(adf, false);
             volume->createSoftLink("Docs/soft", "readme.txt", {});
             volume->flush();
         }
         hardLink(adf, "Docs/readme.txt", "fileLink");
         hardLink(adf, "Drawer", "drawerLink");
     },
     {"Docs", "Docs/readme.txt", "Drawer", "Drawer/inner", "fileLink"},
     true},
    {"CrossLinkedFiles",
     kFfs,
     {{"source", fileText("the source's bytes")}, {"sharer", fileText("its own")}},
     [](const fs::path& adf) { shareAdfFileData(adf, "source", {"sharer"}); },
     {"sharer", "source"},
     true},
    {"UnreadableDataBlock",
     kFfs,
     {{"bad", fileText("lost")}, {"good", fileText("kept")}},
     [](const fs::path& adf) { spoilFirstDataBlock(adf, "bad"); },
     {"good"},
     true},
    {"FolderTreeThatLoops",
     kFfs,
     {{"Loop/inside", fileText("i")}, {"after", fileText("a")}},
     [](const fs::path& adf) { loopAdfRootDirectory(adf, "Loop"); },
     {"Loop", "Loop/inside", "Loop/Loop", "after"},
     true},
};

class FfsExtractionInMemory : public ::testing::TestWithParam<MemoryCase> {};

} // namespace

TEST_P(FfsExtractionInMemory, GivesTheTreeAndReportOfAHostExtraction) {
    const MemoryCase& c = GetParam();
    TempDir dir;
    const fs::path adf = dir / "disk.adf";
    makeAdf(adf, "Memory", c.files, c.dosType);
    if (c.alter)
        c.alter(adf);
    const auto volume = FFSFileSystem::openADF(adf, true);

    const fs::path host = dir / "host";
    MemoryCopyTree memory;
    const auto hostReport = reportOf([&] { volume->extractToHost(c.amigaPath, host); });
    const auto memoryReport = reportOf([&] { volume->extractInto(c.amigaPath, memory); });
    EXPECT_EQ(hostReport.has_value(), c.incomplete) << hostReport.value_or("");
    EXPECT_EQ(memoryReport, hostReport);

    const Tree hostTree = extractedTreeOf(*hostCopySource(host, std::nullopt));
    const Tree memoryTree = extractedTreeOf(*memory.item());
    std::vector<std::string> paths;
    for (const auto& [path, _] : hostTree)
        paths.push_back(path);
    std::vector<std::string> expected = c.expectedPaths;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(paths, expected);
    EXPECT_EQ(memoryTree, hostTree);

    // Again over what the first extraction left: the names there are taken over, not doubled.
    const auto hostAgain = reportOf([&] { volume->extractToHost(c.amigaPath, host); });
    const auto memoryAgain = reportOf([&] { volume->extractInto(c.amigaPath, memory); });
    EXPECT_EQ(memoryAgain, hostAgain);
    EXPECT_EQ(extractedTreeOf(*memory.item()), hostTree);
    EXPECT_EQ(extractedTreeOf(*hostCopySource(host, std::nullopt)), hostTree);
}

INSTANTIATE_TEST_SUITE_P(Floppies, FfsExtractionInMemory, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Over an earlier tree whose names differ in case from the volume's, and whose file stands where
// the volume has a folder: the same names are reused and the same entry is left out. The reason
// told for it is each target's own (a host error names the host path).
TEST(FfsExtractionInMemory, OverAnEarlierTreeReusesAndRefusesTheSameNames) {
    TempDir dir;
    const fs::path adf = dir / "disk.adf";
    makeAdf(adf, "Memory",
            {{"Docs/readme.txt", fileText("new")}, {"Sub/inner", fileText("i")}, {"top", fileText("t")}});
    const auto volume = FFSFileSystem::openADF(adf, true);

    const fs::path host = dir / "host";
    fs::create_directories(host / "docs");
    writeFile(host / "docs" / "README.TXT", fileText("old"));
    writeFile(host / "Sub", fileText("a file"));
    MemoryCopyTree memory;
    memory.addFile({"docs", "README.TXT"}, fileText("old"));
    memory.addFile({"Sub"}, fileText("a file"));

    auto skippedOf = [](const std::function<void()>& extract) {
        try {
            extract();
        } catch (const HostExtractionIncomplete& e) {
            std::vector<std::string> paths;
            for (const auto& s : e.skipped())
                paths.push_back(s.hostPath);
            EXPECT_TRUE(e.renamed().empty());
            return paths;
        }
        ADD_FAILURE() << "the folder behind a file was not reported";
        return std::vector<std::string>{};
    };
    EXPECT_EQ(skippedOf([&] { volume->extractToHost("", host); }), std::vector<std::string>{"Sub"});
    EXPECT_EQ(skippedOf([&] { volume->extractInto("", memory); }), std::vector<std::string>{"Sub"});
    const Tree expected = {
        {"Sub", "0:a file"}, {"docs", "<dir>"}, {"docs/README.TXT", "0:new"}, {"top", "0:t"}};
    EXPECT_EQ(extractedTreeOf(*hostCopySource(host, std::nullopt)), expected);
    EXPECT_EQ(extractedTreeOf(*memory.item()), expected);

    // A file is not a folder to extract into.
    try {
        volume->extractInto("top", memory);
        ADD_FAILURE() << "a file was taken for a folder";
    } catch (const AmigaDiskError& e) {
        EXPECT_EQ(e.kind(), AmigaDiskError::Kind::notADirectory) << e.what();
    }
}
