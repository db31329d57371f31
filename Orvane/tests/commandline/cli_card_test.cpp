// Unattended builds written to a card named with --card: loop devices are the cards, a second one
// beside each that must never change.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

#include "Orvane/core/commandline/CommandLineBuild.hpp"
#include "Orvane/core/run/BuildActivityState.hpp"
#include "Orvane/tests/support/AppCoreTestSupport.hpp"
#include "testing/LoopDevice.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/PartitionPeers.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

using namespace Orvane;
using AppCoreTestSupport::IsolatedUser;
using OrvaneTesting::LoopDevice;
namespace fs = std::filesystem;

namespace {

constexpr int64_t twoGiB = int64_t{2} * 1024 * 1024 * 1024;
constexpr int64_t smallCard = 16 << 20;

// The shipped blank profile as a 2 GB build (the smallest) for a classic Amiga (a pure Rigid Disk
// Block image) with `partitions` partitions of 300 MiB, the last one taking the rest.
fs::path classicProfile(const fs::path& folder, int partitions, const std::string& target = "classic") {
    std::ifstream in(fs::path(ORVANE_PROFILES_DIR) / "blank-emulator.json");
    nlohmann::json profile = nlohmann::json::parse(in);
    auto& c = profile["configuration"];
    c["hardware"]["targetPlatform"] = target;
    auto& p = c["partitions"];
    p["totalImageGB"] = 2;
    p["dh0PartitionMiB"] = 300;
    auto& parts = p["amigaPartitions"];
    parts[0]["sizeMiB"] = 300;
    const nlohmann::json work = parts[1];
    for (int extra = 2; extra < partitions; ++extra) {
        nlohmann::json middle = work;
        middle["name"] = "DH" + std::to_string(extra);
        middle["label"] = "Work" + std::to_string(extra);
        middle["id"] = "0B9D7A3E-52C4-4F1B-A6E8-3D2C9F7E4B2" + std::to_string(extra);
        middle["usesRemainingSpace"] = false;
        middle["sizeMiB"] = 300;
        parts.insert(parts.end() - 1, middle);
    }
    const fs::path file = folder / (target + "-" + std::to_string(partitions) + ".json");
    OrvaneTesting::writeText(file, profile.dump(2));
    return file;
}

// ORVANE_ADMIT_LOOP_DEVICES for the life of the object: loop devices are cards.
struct LoopsAreCards {
    LoopsAreCards() { ::setenv("ORVANE_ADMIT_LOOP_DEVICES", "1", 1); }
    ~LoopsAreCards() { ::unsetenv("ORVANE_ADMIT_LOOP_DEVICES"); }
};

struct CardRun {
    int status = -1;
    std::string out, err;
};

CardRun runOrvaneProcess(const std::vector<std::string>& args) {
    std::vector<std::string> argv{ORVANE_EXECUTABLE};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto result = OrvaneTesting::runTool(argv, "orvane (build the Orvane target)", 600);
    return {result.exitCode, result.out, result.err};
}

} // namespace

TEST(CliCardPeer, ABlankClassicBuildGoesOntoTheCardExactly) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    IsolatedUser user;
    LoopsAreCards cards;
    OrvaneTesting::TempDir temp;
    LoopDevice card(temp.sparseImage("card.img", twoGiB));
    LoopDevice sentinel(temp.sparseImage("sentinel.img", 16 << 20));
    const std::string sentinelHash = OrvaneTesting::sha256HexOfFile(sentinel.node());
    const fs::path image = temp / "classic.hdf";

    // A card written with three partitions, then two, shows two: nothing of the old table lingers.
    for (const int partitions : {3, 2}) {
        const CardRun run =
            runOrvaneProcess({"--build-profile", classicProfile(temp.path(), partitions).string(), "--output",
                              image.string(), "--card", card.node().string()});
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("==> Build → card " + card.name() + "…\n"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("✅ Written to card " + card.name() + " successfully.\n"), std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("✅ Build complete: classic.hdf"), std::string::npos) << run.out;
        // On the fresh card, all of it; empty space is skipped, so the second write leaves the first
        // one's data where the new image is empty.
        if (partitions == 3) {
            const auto compared = OrvaneTesting::runTool(
                {"cmp", "-n", std::to_string(fs::file_size(image)), image.string(), card.node().string()},
                "diffutils", 300);
            EXPECT_EQ(compared.exitCode, 0) << compared.out << compared.err;
        }
        const auto parted = OrvaneTesting::partedTable(card.node());
        EXPECT_EQ(parted.label, "amiga");
        EXPECT_EQ(parted.partitions.size(), static_cast<size_t>(partitions));
    }
    EXPECT_EQ(OrvaneTesting::sha256HexOfFile(sentinel.node()), sentinelHash);
}

TEST(CliCard, RefusalsEndWithStatusTwoAndTouchNothing) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    IsolatedUser user;
    LoopsAreCards cards;
    OrvaneTesting::TempDir temp;
    LoopDevice card(temp.sparseImage("card.img", smallCard));
    LoopDevice small(temp.sparseImage("small.img", smallCard));
    LoopDevice bigSectors(temp.sparseImage("4k.img", smallCard), {.sectorSize = 4096});
    LoopDevice locked(temp.sparseImage("locked.img", smallCard), {.readOnly = true});
    LoopDevice mounted(OrvaneTesting::ext4Image(temp.path(), "ext4.img", smallCard));
    mounted.mount(temp / "mnt", true);
    const auto table = temp.sparseImage("partitioned.img", smallCard);
    OrvaneTesting::sfdiskWrite(table, "label: dos\nstart=2048, type=83\n");
    LoopDevice partitioned(table, {.partitionScan = true});
    const fs::path link = "/dev/orvane-card-link-" + std::to_string(::getpid());
    fs::create_symlink(card.node(), link);
    struct RemoveLink {
        fs::path path;
        ~RemoveLink() { fs::remove(path); }
    } removeLink{link};
    const fs::path onShm = "/dev/shm/orvane-card-" + std::to_string(::getpid());
    OrvaneTesting::writeText(onShm, "not a disk");
    struct RemoveFile {
        fs::path path;
        ~RemoveFile() { fs::remove(path); }
    } removeFile{onShm};

    std::map<std::string, std::string> hashes;
    for (const LoopDevice* loop : {&card, &small, &bigSectors, &locked, &mounted, &partitioned})
        hashes[loop->name()] = OrvaneTesting::sha256HexOfFile(loop->node());

    const fs::path classic = classicProfile(temp.path(), 2);
    const std::string node = card.node().string();
    struct Case {
        std::string device;
        std::string error;
        fs::path profile;
    };
    const std::vector<Case> cases = {
        {node, "--card cannot be used with the emulator target: its images are not written to cards.",
         classicProfile(temp.path(), 2, "mister")},
        {small.node().string(), "Card write refused: Image (2.00 GB) is larger than small.img (0.02 GB).",
         classic},
        {mounted.node().string(),
         "Card write refused: A volume of " + mounted.name() + " is still mounted at " +
             (temp / "mnt").string() + ".",
         classic},
        {partitioned.node().string() + "p1",
         "Card write refused: --card " + partitioned.node().string() +
             "p1 is not a whole disk that this computer lists as a card or drive.",
         classic},
        {node.substr(1),
         "Card write refused: --card needs the disk's device path, such as /dev/sdb, not “" + node.substr(1) +
             "”.",
         classic},
        {onShm.string(), "Card write refused: --card " + onShm.string() + " is not a disk.", classic},
        {"/dev/null", "Card write refused: --card /dev/null is not a disk.", classic},
        {link.string(),
         "Card write refused: --card " + link.string() +
             " is a link; give the disk's own node (such as /dev/sdb) or one of its /dev/disk/by-* names.",
         classic},
        {locked.node().string(),
         "Card write refused: " + locked.name() + " cannot be written: the card is write-protected.",
         classic},
        {bigSectors.node().string(),
         "Card write refused: " + bigSectors.name() + " cannot be written: " + bigSectors.name() +
             " has 4096-byte sectors; only disks with 512-byte sectors are supported",
         classic},
    };
    const fs::path image = temp / "never.hdf";
    for (const auto& c : cases) {
        std::ostringstream out, err;
        CLIBuildInvocation invocation{c.profile, image};
        invocation.cardDevice = c.device;
        EXPECT_EQ(runCommandLineBuild(invocation, *user.defaults, user.secrets, out, err), 2) << c.device;
        EXPECT_EQ(err.str(), c.error + "\n") << c.device;
        EXPECT_FALSE(fs::exists(image)) << c.device;
    }
    ::unsetenv("ORVANE_ADMIT_LOOP_DEVICES");
    std::ostringstream out, err;
    CLIBuildInvocation invocation{classic, image};
    invocation.cardDevice = node;
    EXPECT_EQ(runCommandLineBuild(invocation, *user.defaults, user.secrets, out, err), 2);
    EXPECT_EQ(err.str(), "Card write refused: --card " + node +
                             " is not a whole disk that this computer lists as a card or drive.\n");
    for (const LoopDevice* loop : {&card, &small, &bigSectors, &locked, &mounted, &partitioned})
        EXPECT_EQ(OrvaneTesting::sha256HexOfFile(loop->node()), hashes[loop->name()]) << loop->name();
}

// The card must take the whole image: the exchange partition at its end too, which the partition
// layout leaves out. A card large enough for the layout alone is refused before the build.
TEST(CliCard, ACardTooSmallForTheExchangePartitionIsRefusedBeforeTheBuild) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    IsolatedUser user;
    LoopsAreCards cards;
    OrvaneTesting::TempDir temp;
    const fs::path backing = temp.sparseImage("card.img", 2'700'000'000);
    LoopDevice card(backing);
    const fs::path profile = classicProfile(temp.path(), 2, "pistorm");
    std::ifstream in(profile);
    nlohmann::json json = nlohmann::json::parse(in);
    json["configuration"]["partitions"]["totalImageGB"] = 3;
    json["configuration"]["options"] = {{"exchangePartitionEnabled", true}, {"exchangePartitionMiB", 512}};
    OrvaneTesting::writeText(profile, json.dump(2));
    OrvaneTesting::writeStandInSet(temp / "adfs", OrvaneTesting::standIn32Set());
    OrvaneTesting::writeFile(temp / "kick.rom", OrvaneTesting::pseudoRandomBytes(524288, 32));

    std::ostringstream out, err;
    CLIBuildInvocation invocation{profile, temp / "card.hdf"};
    invocation.cardDevice = card.node().string();
    invocation.adfFolderURL = temp / "adfs";
    invocation.kickstartURL = temp / "kick.rom";
    EXPECT_EQ(runCommandLineBuild(invocation, *user.defaults, user.secrets, out, err), 2) << out.str();
    EXPECT_EQ(err.str(), "Card write refused: Image (3.00 GB) is larger than card.img (2.70 GB).\n");
    EXPECT_FALSE(fs::exists(temp / "card.hdf"));
    EXPECT_EQ(OrvaneTesting::allocatedBytes(backing), 0) << "nothing was written to the card";
}

TEST(CliCard, ACardPulledOutDuringTheBuildEndsWithStatusOne) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    IsolatedUser user;
    LoopsAreCards cards;
    OrvaneTesting::TempDir temp;
    LoopDevice card(temp.sparseImage("card.img", twoGiB));
    const std::string name = card.name();
    // Pulled out once the build has begun: after the card was checked, before it is written.
    const auto pull = QObject::connect(&BuildActivityState::shared(), &BuildActivityState::changed, [&] {
        if (BuildActivityState::shared().buildingImagePath())
            card.detach();
    });
    std::ostringstream out, err;
    CLIBuildInvocation invocation{classicProfile(temp.path(), 3), temp / "built.hdf"};
    invocation.cardDevice = card.node().string();
    EXPECT_EQ(runCommandLineBuild(invocation, *user.defaults, user.secrets, out, err), 1) << out.str();
    QObject::disconnect(pull);
    // Gone, or, when another loop device took its name meanwhile, no longer the chosen disk.
    EXPECT_TRUE(err.str() == "Build failed: " + name + " is no longer connected. Choose the card again.\n" ||
                err.str() ==
                    "Build failed: " + name +
                        " is no longer the disk that was chosen (another disk may have taken its name). "
                        "Choose the card again.\n")
        << err.str();
    EXPECT_NE(out.str().find("⚠️ Image built: built.hdf"), std::string::npos) << out.str();
    EXPECT_TRUE(fs::exists(temp / "built.hdf")) << "the image stays for a later write";
}

TEST(CliCard, ACardOfTheSameSizePutInDuringTheBuildIsNeverWritten) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    IsolatedUser user;
    LoopsAreCards cards;
    OrvaneTesting::TempDir temp;
    LoopDevice card(temp.sparseImage("card.img", twoGiB));
    const fs::path other = temp.sparseImage("other-card.img", twoGiB);
    const std::string node = card.node().string();
    // Once the build has begun, the card goes and another of the same size takes its slot (its
    // loop device, so its name and device number).
    bool swapped = false;
    const auto swap = QObject::connect(&BuildActivityState::shared(), &BuildActivityState::changed, [&] {
        if (swapped || !BuildActivityState::shared().buildingImagePath())
            return;
        swapped = true;
        OrvaneTesting::LoopDeviceLock slot;
        card.detach();
        OrvaneTesting::runTool({"losetup", node, other.string()}, "mount", 60);
    });
    struct Detach {
        std::string node;
        fs::path file;
        ~Detach() {
            const auto listed = OrvaneTesting::runTool(
                {"losetup", "--noheadings", "--output", "BACK-FILE", node}, "mount", 60);
            OrvaneTesting::LoopDeviceLock slot;
            if (listed.out.find(file.string()) != std::string::npos)
                OrvaneTesting::runTool({"losetup", "--detach", node}, "mount", 60);
        }
    } detachOther{node, other};
    const std::string otherHash = OrvaneTesting::sha256HexOfFile(other);

    std::ostringstream out, err;
    CLIBuildInvocation invocation{classicProfile(temp.path(), 2), temp / "built.hdf"};
    invocation.cardDevice = node;
    EXPECT_EQ(runCommandLineBuild(invocation, *user.defaults, user.secrets, out, err), 1) << out.str();
    QObject::disconnect(swap);
    EXPECT_TRUE(swapped);
    // The swap held the slot, so the other card is in it; it is left as it was.
    const std::string name = fs::path(node).filename().string();
    EXPECT_EQ(err.str(), "Build failed: " + name +
                             " is no longer the disk that was chosen (another disk may have taken its name). "
                             "Choose the card again.\n");
    EXPECT_EQ(out.str().find("==> Build → card"), std::string::npos) << out.str();
    EXPECT_EQ(OrvaneTesting::sha256HexOfFile(other), otherHash);
}

// Without the disk helper, a user who may not open the card's node has only the password prompt,
// which a terminal build cannot show: refused before anything is built.
TEST(CliCard, ACardThatCannotBeOpenedForWritingIsRefusedBeforeTheBuild) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    OrvaneTesting::TempDir temp;
    LoopDevice card(temp.sparseImage("card.img", twoGiB));
    const std::string cardHash = OrvaneTesting::sha256HexOfFile(card.node());
    // A folder of the unprivileged user's own: its home, the profile and the output.
    const fs::path home = temp / "nobody";
    fs::create_directories(home);
    const fs::path profile = classicProfile(home, 2);
    OrvaneTesting::runTool({"chown", "-R", "65534:65534", home.string()}, "coreutils", 60);
    fs::permissions(temp.path(), fs::perms::others_exec, fs::perm_options::add);
    const auto run = OrvaneTesting::runTool(
        {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "env", "HOME=" + home.string(),
         "XDG_CONFIG_HOME=" + (home / "config").string(), "XDG_DATA_HOME=" + (home / "data").string(),
         "TMPDIR=" + home.string(), "ORVANE_ADMIT_LOOP_DEVICES=1", ORVANE_EXECUTABLE, "--build-profile",
         profile.string(), "--output", (home / "built.hdf").string(), "--card", card.node().string()},
        "util-linux", 600);
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    EXPECT_NE(run.err.find("Card write refused: " + card.name() + " cannot be opened for writing: "),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(home / "built.hdf")) << "nothing is built for a card that cannot be written";
    EXPECT_EQ(OrvaneTesting::sha256HexOfFile(card.node()), cardHash);
}
