/*
 * Checks checkWriteTarget, the last decision before an image is written to a card. A test passes a
 * request with the chosen disk, an image or a planned size, and a DiskService that says which
 * disks are connected now; verdict() turns acceptance or refusal into text. FixedDiskService makes
 * the list say whatever a case needs, even something untrue, while the devices behind it are real
 * loop devices, so both the comparison with the list and the look at the device itself are
 * covered. The last test covers the size texts used in the messages.
 */
#include "Orvane/core/devices/WriteTargetCheck.hpp"

#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "Orvane/core/desktop/DiskService.hpp"
#include "Orvane/core/desktop/LsblkDiskService.hpp"
#include "Orvane/tests/support/LoopCards.hpp"
#include "testing/LoopDevice.hpp"
#include "testing/PartitionPeers.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

using namespace Orvane;
namespace fs = std::filesystem;
using Kind = WriteTargetRefusal::Kind;
using AppCoreTestSupport::listedCard;
using OrvaneTesting::LoopDevice;

namespace {

// Lists what the test says, and counts how often it was asked.
class FixedDiskService : public DiskService {
public:
    explicit FixedDiskService(std::vector<Disk> disks) : disks_(std::move(disks)) {}
    std::vector<Disk> listDisks() override {
        ++calls;
        return disks_;
    }
    std::vector<Disk> disks_;
    int calls = 0;
};

// A WriteTargetRefusal becomes its text, and any other exception fails the test. `admitLoops` is
// true by default because the cards here are loop devices, which the rules would otherwise refuse
// before the point of a case is reached.
std::string verdict(const WriteTargetRequest& request, DiskService& service, bool admitLoops = true) {
    try {
        checkWriteTarget(request, service, {admitLoops});
        return "accepted";
    } catch (const WriteTargetRefusal& refusal) {
        return refusal.what();
    }
}

// The whole disk that holds "/", as it is listed, when there is one.
std::optional<Disk> rootDisk() {
    struct stat root {};
    // Major number 0 means a file system without a block device of its own, such as an overlay in
    // a container. There is then no disk to offer, and the system disk check is left out.
    if (::stat("/", &root) != 0 || major(root.st_dev) == 0)
        return std::nullopt;
    // "/" usually lies on a partition, so its device number is first taken to the whole disk,
    // which is what a user could choose.
    const auto number = DiskHelperKit::wholeDiskContaining(root.st_dev);
    const auto name = number ? DiskHelperKit::blockDeviceName(*number) : std::nullopt;
    if (!name)
        return std::nullopt;
    Disk disk;
    disk.id = *name;
    disk.name = *name;
    disk.majMin = std::to_string(major(*number)) + ":" + std::to_string(minor(*number));
    disk.sizeBytes = DiskHelperKit::describeWholeDisk(*number)->sizeBytes;
    return disk;
}

} // namespace

TEST(WriteTargetCheck, RefusesEveryTargetThatIsNotTheChosenFreeCard) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    OrvaneTesting::TempDir temp;
    LoopDevice card(temp.sparseImage("card.img", 16 << 20));
    LoopDevice other(temp.sparseImage("other.img", 16 << 20));
    LoopDevice bigSectors(temp.sparseImage("4k.img", 16 << 20), {.sectorSize = 4096});
    LoopDevice locked(temp.sparseImage("locked.img", 16 << 20), {.readOnly = true});
    const Disk chosen = listedCard(card);
    const auto fits = temp.sparseImage("fits.img", 16 << 20);
    // Image files are sparse: their length is what counts here, and they take almost no space.
    const auto tooBig = temp.sparseImage("too-big.img", (16 << 20) + 1);
    fs::create_directory(temp / "folder");
    ASSERT_EQ(::mkfifo((temp / "fifo").c_str(), 0600), 0);

    // All four cards are listed as connected, so no case in the table can be refused merely
    // because its disk is missing.
    FixedDiskService lists({chosen, listedCard(other), listedCard(bigSectors), listedCard(locked)});
    const std::string name = card.name();
    struct Case {
        const char* what;
        WriteTargetRequest request;
        std::string expected;
    };
    Disk renamedOther = listedCard(other);
    renamedOther.id = name; // another disk took the chosen one's name
    Disk otherSerial = chosen;
    otherSerial.serial = "ANOTHER";
    // A card of the same size in the same slot: only its name tells it apart.
    Disk otherName = chosen;
    otherName.name = "another-card.img";
    const std::string changed = name + " is no longer the disk that was chosen (another disk may have taken "
                                       "its name). Choose the card again.";
    // Sizes are rounded to two decimals, so 16,777,216 and 16,777,217 bytes both read 0.02 GB and
    // the exact bytes are added. Twice the card, 33,554,432 bytes, reads 0.03 GB and needs no
    // bytes. The mkfifo case must be refused by its type, as opening a FIFO to read it could wait
    // forever for a writer.
    const std::vector<Case> cases = {
        {"an image of exactly the card's size", {chosen, fits}, "accepted"},
        {"no image yet, but it will fit", {chosen, std::nullopt, 16 << 20}, "accepted"},
        {"one byte too big",
         {chosen, tooBig},
         "Image (0.02 GB, 16,777,217 bytes) is larger than card.img (0.02 GB, 16,777,216 bytes)."},
        {"a planned image one byte too big",
         {chosen, std::nullopt, (16 << 20) + 1},
         "Image (0.02 GB, 16,777,217 bytes) is larger than card.img (0.02 GB, 16,777,216 bytes)."},
        {"a planned image twice the card",
         {chosen, std::nullopt, 32 << 20},
         "Image (0.03 GB) is larger than card.img (0.02 GB)."},
        {"a missing image",
         {chosen, temp / "missing.img"},
         "The image cannot be read: " + std::string(std::strerror(ENOENT))},
        {"a folder",
         {chosen, temp / "folder"},
         "The image cannot be read: it is a folder, not an image file"},
        {"a FIFO", {chosen, temp / "fifo"}, "The image cannot be read: it is not a regular file"},
        {"a device node",
         {chosen, fs::path("/dev/null")},
         "The image cannot be read: it is not a regular file"},
        {"another serial", {otherSerial, fits}, changed},
        {"another name", {otherName, fits}, changed},
        {"a write-protected card",
         {listedCard(locked), std::nullopt},
         locked.name() + " cannot be written: the card is write-protected."},
        {"4096-byte sectors",
         {listedCard(bigSectors), std::nullopt},
         bigSectors.name() + " cannot be written: " + bigSectors.name() +
             " has 4096-byte sectors; only disks with 512-byte sectors are supported"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(verdict(c.request, lists), c.expected) << c.what;
    EXPECT_EQ(verdict({chosen, fits}, lists, false),
              name + " cannot be written: " + name + " is a loop device, not a disk");

    // The name is in the list, but it belongs to the other card with its own number and image
    // name. A match by name alone would accept it.
    FixedDiskService swapped({renamedOther});
    EXPECT_EQ(
        verdict({chosen, fits}, swapped),
        name +
            " is no longer the disk that was chosen (another disk may have taken its name). Choose the card "
            "again.");
    FixedDiskService gone({});
    EXPECT_EQ(verdict({chosen, fits}, gone), name + " is no longer connected. Choose the card again.");
    // The list says the chosen disk is there, but its node is another device.
    Disk lying = chosen;
    // The request and the list agree here, so comparing them finds nothing. The refusal has to
    // come from the node, whose real number is still that of the first card.
    lying.majMin = listedCard(other).majMin;
    FixedDiskService liar({lying});
    EXPECT_EQ(
        verdict({lying, fits}, liar),
        name +
            " is no longer the disk that was chosen (another disk may have taken its name). Choose the card "
            "again.");

    // A partition node offered as a disk.
    const auto table = temp.sparseImage("partitioned.img", 16 << 20);
    // One partition of 8192 sectors, 4 MiB, starting at sector 2048. With partitionScan the kernel
    // makes a node for it, the disk's name followed by "p1".
    OrvaneTesting::sfdiskWrite(table, "label: dos\nstart=2048, size=8192, type=83\n");
    LoopDevice partitioned(table, {.partitionScan = true});
    struct stat node {};
    ASSERT_EQ(::stat((partitioned.node().string() + "p1").c_str(), &node), 0);
    // Name and number are those of the partition in both request and list, so just the look at the
    // device can tell that it is no whole disk.
    Disk partition = listedCard(partitioned);
    partition.id = partitioned.name() + "p1";
    partition.majMin = std::to_string(major(node.st_rdev)) + ":" + std::to_string(minor(node.st_rdev));
    FixedDiskService partitions({partition});
    EXPECT_EQ(verdict({partition, std::nullopt}, partitions),
              partition.id + " cannot be written: " + partition.id + " is a partition, not a whole disk");

    // Asked only where "/" lies on a disk. The text is compared up to "mounted at /", because the
    // mount point named may be "/" or another system folder.
    if (const auto root = rootDisk()) {
        FixedDiskService system({*root});
        const std::string refused = verdict({*root, std::nullopt}, system);
        EXPECT_TRUE(refused.starts_with(root->id + " cannot be written: " + root->id +
                                        " holds a system volume (mounted at /"))
            << refused;
    }
}

TEST(WriteTargetCheck, AMountedCardAndAnImageStoredOnItAreRefused) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    OrvaneTesting::TempDir temp;
    LoopDevice card(OrvaneTesting::ext4Image(temp.path(), "ext4.img", 16 << 20));
    const Disk chosen = listedCard(card);
    const auto mountPoint = temp / "mnt";
    card.mount(mountPoint);
    const auto onCard = mountPoint / "image.img";
    OrvaneTesting::writeText(onCard, "tiny");
    FixedDiskService lists({chosen});

    // The card is mounted as well, but the image is named as the reason: unmounting the card would
    // take the image away with it.
    EXPECT_EQ(verdict({chosen, onCard}, lists),
              "The image is on the target card. Choose a different image or card.");
    // ext4.img lies outside the card and has exactly its size, so neither place nor size stands in
    // the way and the mounted volume is what remains to refuse.
    EXPECT_EQ(verdict({chosen, temp / "ext4.img", std::nullopt, true}, lists),
              "A volume of " + card.name() + " is still mounted at " + mountPoint.string() + ".");
}

TEST(WriteTargetCheck, DecimalGigabytesAreWrittenWithAPoint) {
    EXPECT_EQ(decimalGigabytesText(31'914'983'424), "31.91 GB");
    EXPECT_EQ(decimalGigabytesText(0), "0.00 GB");
    // 1.005 has no exact binary form and the nearest double lies just below it, so printing that
    // double with two decimals would give 1.00. The half is expected to round up.
    EXPECT_EQ(decimalGigabytesText(1'005'000'000), "1.01 GB");
    // Rounding carries into the whole number, so one byte less than a gigabyte reads 1.00 and not
    // 0.99.
    EXPECT_EQ(decimalGigabytesText(999'999'999), "1.00 GB");
}
