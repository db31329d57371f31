// Emu68 releases of imported systems, and the content map of the card engine.

#include <gtest/gtest.h>

#include "buildkit/nativecore/NativeBuildCore.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "buildkit/tests/NativeCoreSettings.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"

using namespace BuildKit;
using namespace DiskKit;
using namespace OrvaneTesting;
using namespace NativeCoreTestSupport;
namespace fs = std::filesystem;

namespace {

constexpr int64_t kImportedMiB = 1048576;

// A small pure RDB image whose DH0 carries `record` as Tools/Orvane/db/emu68.txt (none: no file).
fs::path importedSystem(const TempDir& dir, const std::string& name,
                        const std::optional<std::string>& record) {
    // The image has to be planned, partitioned and formatted before DH0 can be opened as a volume,
    // so the record is added only after buildDisk returns. DH0 asks for the remaining space and is
    // the sole partition, so it takes all that is usable of the 400 MiB.
    const auto image = dir / name;
    auto settings =
        blankSettings(image, 400 * kImportedMiB, partitionArgs({"DH0:Sys:remaining:Ffs:512:1:0"}));
    NativeBuildCore::buildDisk(NativeBuildCore::planLayout(settings), settings, image,
                               [](const std::string&) {});
    if (record) {
        auto volume = openAmigaVolume(image, "DH0", std::nullopt, false);
        volume->makeDirectory("Tools/Orvane/db");
        volume->writeFile("Tools/Orvane/db/emu68.txt", Bytes(record->begin(), record->end()),
                          AmigaEntryMetadata{});
        // The tests open the image again by its path, so the record has to be in the file before
        // the volume goes away.
        volume->flush();
    }
    return image;
}

std::string recordText(const std::string& tag) {
    return "tag=" + tag + "\nchannel=stable\nboard=pistorm32lite\nformat=v1\n";
}

// Maps partition DH0 inside an image file onto DH1 of the new card. The source partition name sets
// this apart from a plain folder mapping, which gives only a target and a host directory.
PartitionContentMapping imported(const fs::path& image) {
    PartitionContentMapping mapping;
    mapping.partitionName = "DH1";
    mapping.hostPath = image.string();
    mapping.sourcePartitionName = "DH0";
    return mapping;
}

BootMenuPlan planWanting(std::optional<Emu68Line> line) {
    BootMenuPlan plan;
    BootMenuPlan::Entry entry;
    entry.emu68 = line;
    plan.entries.push_back(entry);
    return plan;
}

} // namespace

// Runs checkImportedEmu68 over lists of mappings and menu plans. Tags come back in mapping order
// without duplicates, and v1.1 goes last if the menu wants that line and no import is new enough:
// v1.0.7 alone gains v1.1, while v1.0.7 with v1.2 gains nothing.
TEST(NativeCoreImportedSystems, TagsInOrderOfFirstAppearanceWithTheV11LineAdded) {
    TempDir dir;
    const auto first = importedSystem(dir, "a.hdf", recordText("v1.0.7"));
    const auto second = importedSystem(dir, "b.hdf", recordText("v1.0.7"));
    const auto newer = importedSystem(dir, "c.hdf", recordText("v1.2"));
    const auto noRecord = importedSystem(dir, "d.hdf", std::nullopt);
    const auto noKeys = importedSystem(dir, "e.hdf", std::string("just some text\n"));
    // The tag v9.9 stands readable at the head of this record, yet the case expects no tag: a
    // record of some ten million bytes is skipped for its size, not cut to its first lines.
    const auto huge = importedSystem(dir, "f.hdf", recordText("v9.9") + std::string(10 * 1000 * 1000, '#'));
    // This folder holds the images made above, but as a mapping without a source partition it must
    // yield no tags.
    PartitionContentMapping folder;
    folder.partitionName = "DH1";
    folder.hostPath = dir.path().string();

    struct Case {
        const char* what;
        std::vector<PartitionContentMapping> mappings;
        std::optional<BootMenuPlan> plan;
        std::vector<std::string> tags;
    };
    const Case cases[] = {
        {"nothing imported", {folder}, std::nullopt, {}},
        {"one tag twice", {imported(first), imported(second)}, std::nullopt, {"v1.0.7"}},
        {"unreadable records are left out",
         {imported(noRecord), imported(noKeys), imported(huge), imported(dir / "missing.hdf")},
         std::nullopt,
         {}},
        {"the menu wants 1.1", {imported(first)}, planWanting(Emu68Line::v11), {"v1.0.7", "v1.1"}},
        {"an imported 1.2 serves it",
         {imported(first), imported(newer)},
         planWanting(Emu68Line::v11),
         {"v1.0.7", "v1.2"}},
        {"no imports", {}, planWanting(Emu68Line::v11), {"v1.1"}},
        {"the menu wants 1.0", {}, planWanting(Emu68Line::v10), {}},
    };
    for (const auto& c : cases) {
        auto settings = blankSettings(dir / "out.img", 1, {});
        settings.partitionContentMappings = c.mappings;
        settings.bootMenu = c.plan;
        // No case expects this tag, so it shows that the list is built anew each time, even when
        // the result is empty.
        settings.importedEmu68Tags = {"stale"};
        Logged logged;
        const auto checked = NativeBuildCore::checkImportedEmu68(settings, logged.log());
        EXPECT_EQ(checked.importedEmu68Tags, c.tags) << c.what;
        // Each tag gets one log line in the same order, and this includes a v1.1 that came from
        // the menu and not from an import.
        std::vector<std::string> expectedLines;
        for (const auto& tag : c.tags)
            expectedLines.push_back("==> Emu68: an imported system was built for " + tag);
        EXPECT_EQ(logged.lines, expectedLines) << c.what;
        // An import with an unreadable record loses only its tag; its mapping stays, so its
        // content is still due to be copied.
        EXPECT_EQ(checked.partitionContentMappings.size(), c.mappings.size());
    }
}

TEST(NativeCoreImportedSystems, ContentMapLogsAndFailsNamingThePartition) {
    TempDir dir;
    const auto image = importedSystem(dir, "card.hdf", std::nullopt);
    const std::vector<NativeBuildCore::Partition> partitions = {
        {"DH0", "Sys", std::nullopt, "Ffs", true, 0, false, 1}};
    auto settings = blankSettings(image, 400 * kImportedMiB, {});
    Logged logged;
    NativeBuildCore::applyPartitionContentMap(settings, partitions, image, logged.log());
    // Without mappings the call logs nothing at all, not even its heading.
    EXPECT_TRUE(logged.lines.empty());

    writeText(dir / "files" / "Readme", "hello");
    PartitionContentMapping folder;
    folder.partitionName = "DH0";
    folder.hostPath = (dir / "files").string();
    PartitionContentMapping missing = folder;
    missing.hostPath = (dir / "gone").string();
    // The good folder comes first so that the test can see what remains of finished work when a
    // later mapping fails.
    settings.partitionContentMappings = {folder, missing};
    try {
        NativeBuildCore::applyPartitionContentMap(settings, partitions, image, logged.log());
        ADD_FAILURE() << "a missing folder was accepted";
    } catch (const NativeBuildEngineError& error) {
        EXPECT_EQ(error.detail(), "content directory missing for DH0: " + (dir / "gone").string());
    }
    // The log ends with the summary of the first mapping (the 5 bytes of "hello"); the missing
    // folder is reported by the exception alone.
    EXPECT_EQ(logged.lines, (std::vector<std::string>{
                                "==> [native-engine] Applying partition content map",
                                "==> Copying files -> DH0", "+ [VadozIrezEve] fs copy Readme \u2192 DH0",
                                "==> Source folder of DH0 \u2192 DH0: 1 files copied (5 bytes)"}));
    // Reading through a newly opened volume shows that the first mapping had reached the image
    // before the second one threw.
    EXPECT_EQ(openAmigaVolume(image, "DH0", std::nullopt, true)->readFile("Readme"),
              (Bytes{'h', 'e', 'l', 'l', 'o'}));
}
