// What the editor, its bar and budget and the build summary say a blank image's partitions become,
// against the image the real blank engine then builds: the DOS type in each partition's boot block
// and the extent of each partition in the Rigid Disk Block, as parted reads it.

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "Orvane/core/buildscreen/BuildSummary.hpp"
#include "Orvane/core/partitions/PartitionBar.hpp"
#include "Orvane/core/partitions/PartitionBudget.hpp"
#include "Orvane/core/partitions/PartitionDetailRows.hpp"
#include "Orvane/core/run/BuildController.hpp"
#include "Orvane/tests/partitions/EditorHarness.hpp"
#include "buildkit/nativecore/BuiltFileSystem.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/PartitionPeers.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/TempFiles.hpp"
#include "testing/qt/EventLoop.hpp"

using namespace Orvane;
using namespace BuildKit;
using Orvane::PartitionTesting::EditorHarness;
namespace fs = std::filesystem;

namespace {

constexpr int64_t mebibyte = 1'048'576;

// The value of the summary line labelled `label` in "Platform & Layout".
std::map<std::string, std::string> layoutLines(const MainViewModel& vm) {
    std::map<std::string, std::string> lines;
    for (const auto& section : buildSummarySections(vm))
        for (const auto& line : section.lines)
            if (line.kind == SummaryLine::Kind::value)
                lines[line.label] = line.value;
    return lines;
}

// A blank UAE image of 4 GB with no shrink margin, its FastFileSystem from a Workbench ADF.
void blankUAE(EditorHarness& h, const fs::path& dir) {
    fs::create_directories(dir / "adfs");
    OrvaneTesting::makeAdf(dir / "adfs" / "Workbench3.2.adf", "Workbench3.2",
                           {{"L/FastFileSystem", OrvaneTesting::handlerBinary("$VER: FastFileSystem 46.1")}});
    h.vm.editConfiguration([&](BuildConfiguration& c) {
        c.hardware.targetPlatform = TargetPlatform::emulator;
        c.hardware.emulatorProfile = EmulatorProfile::uae;
        c.media.adfFolderOverrideURL = dir / "adfs";
        c.output.builtImageURL = dir / "blank.hdf";
    });
    h.vm.setBuildMode(BuildMode::buildBlank);
    h.edit([](BuildConfiguration& c) {
        c.partitions.totalImageGB = 4;
        c.partitions.sizeReductionMB = 0;
    });
}

// Builds the image through the view model, as the window's Build does, and reads its Rigid Disk
// Block with parted.
OrvaneTesting::PartedTable build(EditorHarness& h, const fs::path& image) {
    QSignalSpy ended(&h.vm.buildController(), &BuildController::buildEnded);
    h.vm.build(true);
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return ended.count() == 1; }, std::chrono::seconds(600)));
    EXPECT_FALSE(h.vm.buildError()) << *h.vm.buildError();
    return OrvaneTesting::partedTable(image);
}

int64_t bytesOf(const OrvaneTesting::PartedEntry& partition) {
    return (partition.end - partition.start + 1) * 512;
}

// Whole MiB, as every figure of the editor and the summary says them.
std::string mib(int64_t bytes) {
    return std::to_string(bytes / mebibyte) + " MiB";
}

} // namespace

// A blank UAE image: a bootable FFS system, an FFS Intl partition of exactly 2 GiB (long names by
// the build's rule) and a last FFS partition with space left after it, which the build adds to it.
TEST(BuiltFileSystemPeer, TheEditorAndTheSummaryNameWhatTheImageHolds) {
    OrvaneTesting::ScopedEnvironment confined("ORVANE_LOOPBACK_ONLY", "1");
    EditorHarness h(true);
    const fs::path dir = h.user.dir.path();
    blankUAE(h, dir);
    const auto ids = h.layout({AmigaPartition::make("", "System", 512, AmigaFileSystem::ffs, true, 0, false),
                               h.fixed(2048, AmigaFileSystem::ffsIntl), h.fixed(768, AmigaFileSystem::ffs)});
    const auto configuration = h.vm.configuration();
    const auto& partitions = configuration.partitions.amigaPartitions;
    ASSERT_EQ(partitions.size(), 3u);
    const auto layout = h.vm.resolvedPartitionLayout();
    ASSERT_FALSE(layout.hasBlockingIssues()) << layout.firstBlockingIssue()->detail;
    ASSERT_GE(layout.unallocatedMiB, 256);

    // What the windows say before the build.
    const std::string dos3 = "FFS Intl (DOS3), 2048 B]";
    const std::string dos7 = "FFS with long file names (DOS7), 2048 B]";
    auto lines = layoutLines(h.vm);
    EXPECT_TRUE(lines["DH0 (System)"].ends_with(dos3)) << lines["DH0 (System)"];
    EXPECT_TRUE(lines["DH1 (Work)"].ends_with(dos7)) << lines["DH1 (Work)"];
    EXPECT_TRUE(lines["DH2 (Work)"].ends_with(dos3)) << lines["DH2 (Work)"];
    EXPECT_EQ(lines.count("Unallocated"), 0u);
    EXPECT_EQ(lines["Added to DH2"], std::to_string(layout.unallocatedMiB) + " MiB");
    EXPECT_TRUE(PartitionDetail::builtFormat(configuration, 1).note.contains("DOS\\7"));
    EXPECT_TRUE(PartitionDetail::showsLargeFFSWarning(configuration, 1));
    EXPECT_TRUE(PartitionDetail::builtFormat(configuration, 2).note.contains("DOS\\3"));
    const auto budget = PartitionBudgetSummary::make(configuration, layout);
    EXPECT_EQ(budget.remainderTitle, "Added to DH2");
    ASSERT_TRUE(budget.unusedSpace);
    EXPECT_TRUE(budget.unusedSpace->note.startsWith("DH2 is the last partition, so the build extends it"))
        << budget.unusedSpace->note.toStdString();

    const fs::path image = dir / "blank.hdf";
    const auto rdb = build(h, image);
    ASSERT_EQ(rdb.label, "amiga");
    ASSERT_EQ(rdb.partitions.size(), 3u);
    const auto built = BuiltFileSystem::forPartitions(configuration);
    ASSERT_EQ(built.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(partitions[i].name);
        std::ifstream in(image, std::ios::binary);
        in.seekg(rdb.partitions[i].start * 512);
        std::string dosType(4, '\0');
        in.read(dosType.data(), 4);
        EXPECT_EQ(dosType, std::string("DOS") + (built[i].tag == "DOS7" ? '\x07' : '\x03'));
    }
    EXPECT_EQ(built[1].tag, "DOS7");
    // The last partition reaches the image's last whole cylinder, and the figures the windows
    // showed are what the image gives: the space of all partitions, and what the last one got
    // beyond its 768 MiB.
    constexpr int64_t cylinder = 1008;
    EXPECT_EQ(rdb.partitions[2].end + 1, int64_t(fs::file_size(image)) / 512 / cylinder * cylinder);
    int64_t total = 0;
    for (const auto& p : rdb.partitions)
        total += bytesOf(p);
    EXPECT_EQ(lines["Usable RDB"], mib(total));
    EXPECT_EQ(lines["Added to DH2"], mib(bytesOf(rdb.partitions[2]) - 768 * mebibyte));
    EXPECT_EQ(budget.usableRdbMiB, budget.fixedMiB + budget.unallocatedMiB) << "the budget adds up";
    const auto bar = PartitionBar::segments(configuration, layout, 0, std::nullopt, 800);
    ASSERT_EQ(bar.size(), 3u);
    EXPECT_EQ(bar[2].mib, bytesOf(rdb.partitions[2]) / mebibyte) << "the bar draws DH2 as built";
}

// A remaining-space partition between two fixed ones: the window's "Remaining" is what the image
// gives it, the fixed partition after it gets its size in whole cylinders, and the three budget
// figures add up.
TEST(BuiltFileSystemPeer, TheRemainingSpaceIsWhatTheImageGives) {
    OrvaneTesting::ScopedEnvironment confined("ORVANE_LOOPBACK_ONLY", "1");
    EditorHarness h(true);
    const fs::path dir = h.user.dir.path();
    blankUAE(h, dir);
    h.layout({AmigaPartition::make("", "System", 512, AmigaFileSystem::ffs, true, 0, false), h.remaining(),
              h.fixed(300, AmigaFileSystem::ffs)});
    h.edit([](BuildConfiguration& c) { c.partitions.amigaPartitions[1].fileSystemID = "FFS (DOS1)"; });
    const auto configuration = h.vm.configuration();
    const auto layout = h.vm.resolvedPartitionLayout();
    ASSERT_FALSE(layout.hasBlockingIssues()) << layout.firstBlockingIssue()->detail;
    const auto lines = layoutLines(h.vm);
    const auto budget = PartitionBudgetSummary::make(configuration, layout);
    const auto bar = PartitionBar::segments(configuration, layout, 0, std::nullopt, 800);

    const auto rdb = build(h, dir / "blank.hdf");
    ASSERT_EQ(rdb.partitions.size(), 3u);
    int64_t total = 0;
    for (const auto& p : rdb.partitions)
        total += bytesOf(p);
    EXPECT_EQ(lines.at("Usable RDB"), mib(total));
    EXPECT_EQ(lines.at("Remaining Budget"), mib(bytesOf(rdb.partitions[1])));
    EXPECT_EQ(budget.unallocatedMiB, bytesOf(rdb.partitions[1]) / mebibyte);
    EXPECT_EQ(budget.usableRdbMiB, budget.fixedMiB + budget.unallocatedMiB) << "the budget adds up";
    EXPECT_EQ(bytesOf(rdb.partitions[2]), 300 * mebibyte / 516'096 * 516'096) << "whole cylinders of 300 MiB";
    EXPECT_EQ(bar[1].mib, bytesOf(rdb.partitions[1]) / mebibyte);
    EXPECT_TRUE(bar[1].line2.startsWith("FFS-Long ")) << bar[1].line2.toStdString();
}
