#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/device/HostFileHolds.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
using OrvaneTesting::TempDir;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> holderNames(const std::vector<HostFileHolder>& holders) {
    std::vector<std::string> names;
    for (const HostFileHolder& holder : holders)
        names.push_back(holder.who.empty() ? "device" : holder.who);
    return names;
}

using Names = std::vector<std::string>;

} // namespace

// A file is held as what it is: every way to it leads to its holders, and a link to it, a folder
// beside it or a file that only has its old name are not it.
TEST(DeviceFileHolds, AHeldFileIsFoundUnderEveryNameAndOnlyThere) {
    TempDir dir;
    fs::create_directories(dir / "real" / "deeper");
    const fs::path file = dir / "real" / "deeper" / "disk.hdf";
    OrvaneTesting::writeText(file, "image");
    OrvaneTesting::writeText(dir / "real" / "other.hdf", "other");
    fs::create_symlink(file, dir / "link.hdf");
    fs::create_hard_link(file, dir / "second.hdf");
    fs::create_directory_symlink(dir / "real", dir / "alias");

    auto held = HostFileHolds::hold(dir / "link.hdf", {HostFileUse::shown, "window", "link.hdf", {}});
    ASSERT_TRUE(held);
    EXPECT_FALSE(HostFileHolds::hold(dir / "missing.hdf", {HostFileUse::shown, "window", "missing.hdf", {}}));
    for (const fs::path& name :
         {file, dir / "link.hdf", dir / "second.hdf", dir / "alias" / "deeper" / "disk.hdf"})
        EXPECT_EQ(holderNames(HostFileHolds::holdersOf(name)), Names{"window"}) << name;
    EXPECT_TRUE(HostFileHolds::holdersOf(dir / "real" / "other.hdf").empty());

    // What deleting, moving or replacing the entry itself would touch.
    const std::vector<std::pair<fs::path, bool>> entries{
        {file, true},
        {dir / "second.hdf", true},
        {dir / "real", true},
        {dir / "alias" / "deeper", true},
        {dir / "link.hdf", false}, // the link goes, the file stays
        {dir / "alias", false},
        {dir / "real" / "other.hdf", false},
        {dir / "real" / "deeper" / "new.hdf", false},
    };
    for (const auto& [entry, touched] : entries)
        EXPECT_EQ(HostFileHolds::holdersAtOrBelow(entry).size(), touched ? 1u : 0u) << entry;

    // Another file under the name is not the one held.
    fs::remove(file);
    OrvaneTesting::writeText(file, "a new image");
    EXPECT_TRUE(HostFileHolds::holdersOf(file).empty());
    EXPECT_EQ(holderNames(HostFileHolds::holdersOf(dir / "second.hdf")), Names{"window"});
    held.reset();
    EXPECT_TRUE(HostFileHolds::holdersOf(dir / "second.hdf").empty());
}

// A name is held for whichever file has it: before there is one, and after another took its place.
TEST(DeviceFileHolds, AHeldNameLeadsToWhateverFileHasIt) {
    TempDir dir;
    fs::create_directories(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "alias");
    const fs::path output = dir / "real" / "card.hdf";
    const auto held = HostFileHolds::holdName(output, {HostFileUse::building, "build", "card.hdf", {}});

    EXPECT_EQ(holderNames(HostFileHolds::holdersOf(dir / "alias" / "card.hdf")), Names{"build"});
    EXPECT_EQ(HostFileHolds::holdersAtOrBelow(dir / "alias" / "card.hdf").size(), 1u);
    EXPECT_EQ(HostFileHolds::holdersAtOrBelow(dir / "real").size(), 1u);
    EXPECT_TRUE(HostFileHolds::holdersOf(dir / "real" / "other.hdf").empty());

    OrvaneTesting::writeText(output, "first image");
    fs::create_hard_link(output, dir / "second.hdf");
    EXPECT_EQ(holderNames(HostFileHolds::holdersOf(dir / "second.hdf")), Names{"build"});
    fs::remove(output);
    OrvaneTesting::writeText(output, "the image that took its place");
    EXPECT_EQ(holderNames(HostFileHolds::holdersOf(output)), Names{"build"});
    EXPECT_TRUE(HostFileHolds::holdersOf(dir / "second.hdf").empty());
    EXPECT_TRUE(HostFileHolds::holdersAtOrBelow(dir / "second.hdf").empty());
}

// Each device is a holder of its file for as long as it is open, and a writable volume of the
// bytes it writes.
TEST(DeviceFileHolds, DevicesAndTheirWrittenBytesAreHolders) {
    TempDir dir;
    const fs::path image = dir.sparseImage("disk.img", 8192);
    fs::create_hard_link(image, dir / "second.img");
    const auto uses = [&] {
        std::vector<std::string> found;
        for (const HostFileHolder& h : HostFileHolds::holdersOf(dir / "second.img"))
            found.push_back(
                (h.use == HostFileUse::reading ? "reading" : "writing") +
                (h.range ? " " + std::to_string(h.range->offset) + "+" + std::to_string(h.range->length)
                         : std::string()));
        return found;
    };
    auto reader = BlockDevice::open(image, 512, true);
    auto writer = BlockDevice::open(image);
    auto claim = writer->claimWritableRange(1024, 2048);
    EXPECT_EQ(uses(), (Names{"reading", "writing", "writing 1024+2048"}));
    claim.reset();
    reader.reset();
    EXPECT_EQ(uses(), Names{"writing"});
    writer.reset();
    EXPECT_TRUE(uses().empty());
}
