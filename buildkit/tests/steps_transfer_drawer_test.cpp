#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/model/CopyProgressLine.hpp"
#include "buildkit/steps/software/TransferDrawerStep.hpp"
#include "buildkit/tests/StepHarness.hpp"
#include "diskkit/device/HostIO.hpp"
#include "diskkit/formats/IconMetadata.hpp"
#include "testing/FaultSeam.hpp"

using namespace BuildKit;
using StepHarness::StepImage;
namespace fs = std::filesystem;

TEST(StepsTransferDrawer, DrawerSlotsAreFixedOrHashed) {
    // The hashed slots were worked out with a Python FNV-1a.
    const std::vector<std::pair<std::string, int64_t>> slots{
        {"Transfer", 0}, {"WHDGames", 1}, {"", 3}, {"transfer", 4}, {"Games", 10}, {"WHDgames", 7}};
    for (const auto& [name, slot] : slots)
        EXPECT_EQ(drawerIconSlot(name), slot) << name;

    const auto icon = OrvaneTesting::typedIcon(2);
    const auto placed = positionDrawerIcon(icon, "WHDGames");
    const auto meta = DiskKit::IconMetadataParser::parse(placed);
    ASSERT_TRUE(meta);
    EXPECT_EQ(std::pair(meta->currentX, meta->currentY), std::pair(22, 84));
    const DiskKit::Bytes shortIcon(icon.begin(), icon.begin() + 65);
    EXPECT_EQ(positionDrawerIcon(shortIcon, "Transfer"), shortIcon);
    DiskKit::Bytes noMagic = icon;
    noMagic[0] = 0;
    EXPECT_EQ(positionDrawerIcon(noMagic, "Transfer"), noMagic);
}

TEST(StepsTransferDrawer, TheFolderLandsOnTheChosenPartitionWithoutTheBuildItself) {
    StepImage image;
    // The test's folder holds the image being built.
    const fs::path transfer = image.dir.path();
    OrvaneTesting::writeText(transfer / "Docs" / "readme.txt", "hello");
    fs::create_directory_symlink(transfer, transfer / "Docs" / "loop");
    image.settings.transferDirPath = transfer.string();
    image.settings.transferPartitionName = "DH1";
    image.seedSystem();
    auto& context = image.context();
    ASSERT_EQ(context.imageURL.parent_path(), transfer);
    ASSERT_TRUE(image.runRow("transfer-drawer"));

    const auto tree = OrvaneTesting::volumeTree(context.sessions.session("DH1"));
    EXPECT_EQ(tree.count("Transfer/Docs/readme.txt"), 1u);
    EXPECT_EQ(tree.count("Transfer/Docs/loop"), 0u) << "links are not followed";
    EXPECT_EQ(tree.count("Transfer/" + context.imageURL.filename().string()), 0u);
    for (const auto& [path, content] : tree)
        EXPECT_EQ(path.find(context.stageDir.filename().string()), std::string::npos) << path;
    const auto meta =
        DiskKit::IconMetadataParser::parse(context.sessions.session("DH1").readFile("Transfer.info"));
    ASSERT_TRUE(meta);
    EXPECT_EQ(std::pair(meta->currentX, meta->currentY), std::pair(22, 20));
    EXPECT_EQ(image.linesStarting("==> Copied transfer folder"),
              (std::vector<std::string>{"==> Copied transfer folder \xe2\x86\x92 DH1:Transfer/"}));
    EXPECT_EQ(image.linesStarting("==> Installed Transfer.info"),
              (std::vector<std::string>{"==> Installed Transfer.info drawer icon on DH1"}));
}

TEST(StepsTransferDrawer, AnUnknownPartitionOrNoTemplateIcon) {
    StepImage image;
    const fs::path transfer = image.dir / "transfer";
    OrvaneTesting::writeText(transfer / "a.txt", "a");
    image.settings.transferDirPath = transfer.string();
    image.settings.transferPartitionName = "dh1";
    ASSERT_TRUE(image.runRow("transfer-drawer"));
    EXPECT_EQ(image.linesStarting("==> WARN: transfer"),
              (std::vector<std::string>{"==> WARN: transfer partition 'dh1' not found; using DH0"}));
    EXPECT_EQ(image.read("Transfer/a.txt"), "a");
    EXPECT_FALSE(image.has("Transfer.info"));

    StepImage fileNotFolder;
    OrvaneTesting::writeText(fileNotFolder.dir / "file", "x");
    fileNotFolder.settings.transferDirPath = (fileNotFolder.dir / "file").string();
    EXPECT_FALSE(fileNotFolder.runRow("transfer-drawer"));
}

// Each host call of the drawer icon's install failed in turn: it fails with the disk fault, or
// the icon is on the partition at its slot; never an icon that went on unplaced because its
// working file could not be written.
TEST(StepsTransferDrawer, ADiskThatFailsIsNoIconLeftUnplaced) {
    OrvaneTesting::failEachCallInTurn([&](uint64_t, const std::function<void()>& arm) {
        StepImage image;
        image.seedSystem();
        auto& context = image.context();
        arm();
        if (OrvaneTesting::threwForTheFault([&] {
                installDrawerIcon(context, "DH1", "Transfer", "transfer-icon-");
                context.sessions.flushAll();
            }))
            return;
        const auto meta =
            DiskKit::IconMetadataParser::parse(context.sessions.session("DH1").readFile("Transfer.info"));
        ASSERT_TRUE(meta) << image.logged.text();
        EXPECT_EQ(std::pair(meta->currentX, meta->currentY), std::pair(22, 20));
    });
}

// A name with characters that have no Latin-1 form gets "_" for each of them ("?" would be an
// AmigaDOS wildcard), numbered when its folder already holds that name, and the summary tells
// what each became.
TEST(StepsTransferDrawer, NamesOutsideLatin1AreRenamedUniquelyAndTold) {
    StepImage image;
    const fs::path transfer = image.dir / "transfer";
    OrvaneTesting::writeText(transfer / "Caf_.txt", "plain");
    OrvaneTesting::writeText(transfer / "Caf\xE2\x98\x85.txt", "star");
    OrvaneTesting::writeText(transfer / "Notes \xE2\x9C\x93" /
                                 "\xC3\x9C"
                                 "ber.txt",
                             "Latin-1 stays");
    image.settings.transferDirPath = transfer.string();
    ASSERT_TRUE(image.runRow("transfer-drawer"));

    ASSERT_EQ(image.list("Transfer"), (std::vector<std::string>{"Caf_.txt", "Caf__2.txt", "Notes _"}));
    EXPECT_EQ(image.read("Transfer/Caf_.txt"), "plain");
    EXPECT_EQ(image.read("Transfer/Caf__2.txt"), "star");
    EXPECT_EQ(image.read("Transfer/Notes _/\xC3\x9C"
                         "ber.txt"),
              "Latin-1 stays");
    EXPECT_EQ(image.linesStarting("==> Transfer folder"),
              (std::vector<std::string>{
                  "==> Transfer folder \xE2\x86\x92 DH0:Transfer/: 3 files copied (22 bytes), 2 renamed for "
                  "AmigaDOS (Caf\xE2\x98\x85.txt \xE2\x86\x92 Caf__2.txt, Notes \xE2\x9C\x93 \xE2\x86\x92 "
                  "Notes _)"}));
    EXPECT_EQ(
        image.linesStarting("==> Renamed"),
        (std::vector<std::string>{"==> Renamed Caf\xE2\x98\x85.txt to “Caf__2.txt” on DH0: its name has "
                                  "characters AmigaDOS names cannot hold",
                                  "==> Renamed Notes \xE2\x9C\x93 to “Notes _” on DH0: its name has "
                                  "characters AmigaDOS names cannot hold"}));
    EXPECT_TRUE(image.context().outcome.account().complete());
}

// Names the volume refuses for one reason are told as that reason once, with a count and the
// first few names, not a reason per name.
TEST(StepsTransferDrawer, RefusalsAreToldByReasonWithTheFirstFewNames) {
    StepImage image;
    const fs::path transfer = image.dir / "transfer";
    OrvaneTesting::writeText(transfer / "kept.txt", "kept");
    for (int i = 0; i < 5; ++i)
        OrvaneTesting::writeText(transfer / ("bad:" + std::to_string(i)), "refused");
    image.settings.transferDirPath = transfer.string();
    ASSERT_TRUE(image.runRow("transfer-drawer"));

    EXPECT_EQ(image.list("Transfer"), (std::vector<std::string>{"kept.txt"}));
    const std::string reason = "invalid name: name must not contain '/' or ':'";
    const auto account = image.context().outcome.account();
    ASSERT_EQ(account.copies.size(), 1u);
    EXPECT_EQ(account.copies[0].files, 1);
    EXPECT_EQ(account.copies[0].notCopied, (std::vector<std::pair<std::string, int64_t>>{
                                               {reason + ": bad:0, bad:1, bad:2 and 2 more", 5}}));
    EXPECT_EQ(
        image.linesStarting("==> WARN: Transfer folder"),
        (std::vector<std::string>{"==> WARN: Transfer folder \xE2\x86\x92 DH0:Transfer/: 1 files copied (4 "
                                  "bytes), 5 not copied (see above): " +
                                  reason + " (5)"}));
}

namespace {

// One item of a user's folder, what the folder copy makes of it on the volume (nothing when it is
// left out), and the reason it is named as not copied (none for clutter, left out without a word).
struct FolderItem {
    enum class Make { text, script, link, fifo, lockedFile, lockedFolder, ownFolder };
    std::string path;
    Make make;
    std::string onVolume;
    std::string reason;
};

void makeItem(const fs::path& at, FolderItem::Make make) {
    using Make = FolderItem::Make;
    fs::create_directories(at.parent_path());
    switch (make) {
    case Make::text:
    case Make::lockedFile:
        OrvaneTesting::writeText(at, "text of " + at.filename().string());
        break;
    case Make::script:
        OrvaneTesting::writeText(at, "echo run\n");
        fs::permissions(at, fs::perms(0755));
        break;
    case Make::link:
        fs::create_symlink(at.parent_path() / "readme.txt", at);
        break;
    case Make::fifo:
        ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0);
        break;
    case Make::lockedFolder:
        OrvaneTesting::writeText(at / "inside.txt", "inside");
        break;
    case Make::ownFolder:
        OrvaneTesting::writeText(at / "part.img", "the build's own");
        break;
    }
}

} // namespace

// The folder goes onto the volume from where it is: clutter left out without a word, the build's
// own folder passed over, links, pipes and unreadable items left out and named, names the volume cannot
// hold renamed under the user's own path, execute bits as script bits.
TEST(StepsTransferDrawer, AFolderCopyLeavesOutAndNamesWhatItMust) {
    using Make = FolderItem::Make;
    const bool root = ::geteuid() == 0; // permissions do not stop root from reading
    std::vector<FolderItem> items{
        {"Docs/readme.txt", Make::text, "Docs/readme.txt", ""},
        {"Tool.info", Make::text, "Tool.info", ""},
        {"run", Make::script, "run", ""},
        {"Caf\xE2\x98\x85.txt", Make::text, "Caf_.txt", ""},
        {"Docs/link", Make::link, "", "symbolic links are not followed"},
        {"pipe", Make::fifo, "", "it is not a file or folder"},
        {"Build", Make::ownFolder, "", ""},
        {".DS_Store", Make::text, "", ""},
        {"Docs/._readme.txt", Make::text, "", ""},
        {"__MACOSX/Docs/readme.txt", Make::text, "", ""},
        {"Docs/Notes.INFO.TXT", Make::text, "", ""},
        {".keep", Make::text, "", ""},
        {"Docs/.keepfile", Make::text, "", ""},
        {"_UAEFSDB.___", Make::text, "", ""},
    };
    if (!root) {
        items.push_back({"locked.txt", Make::lockedFile, "", "it cannot be read"});
        // As a folder copy always did, the folder is made and stays empty.
        items.push_back({"Locked", Make::lockedFolder, "Locked", "the folder cannot be read"});
    }
    StepImage image;
    auto& context = image.context();
    const fs::path transfer = image.dir / "transfer";
    for (const auto& item : items)
        makeItem(transfer / item.path, item.make);
    for (const auto& item : items)
        if (item.make == Make::lockedFile || item.make == Make::lockedFolder)
            fs::permissions(transfer / item.path, fs::perms::none);
    struct Unlock {
        const std::vector<FolderItem>& items;
        fs::path folder;
        ~Unlock() {
            std::error_code ignored;
            for (const auto& item : items)
                fs::permissions(folder / item.path, fs::perms(0700), ignored);
        }
    } unlock{items, transfer};

    BuildOwnFiles own = context.buildsOwnFiles();
    own.add(transfer / "Build");
    const FolderCopy copy = context.fs().copyDirectory(transfer, "DH1", "Transfer", &own, "Transfer folder");

    std::set<std::string> expectedTree{"Transfer"};
    std::vector<FolderCopy::NotCopied> expectedLeftOut;
    int64_t files = 0, bytes = 0;
    for (const auto& item : items) {
        if (!item.onVolume.empty() && item.make != Make::lockedFolder) {
            ++files;
            bytes += static_cast<int64_t>(fs::file_size(transfer / item.path));
        }
        for (fs::path part = item.onVolume; !part.empty(); part = part.parent_path())
            expectedTree.insert("Transfer/" + part.generic_string());
        if (!item.reason.empty())
            expectedLeftOut.push_back({transfer / item.path, item.reason, 1});
    }
    std::set<std::string> onVolume;
    for (const auto& [path, content] : OrvaneTesting::volumeTree(context.sessions.session("DH1")))
        if (path.starts_with("Transfer"))
            onVolume.insert(path);
    EXPECT_EQ(onVolume, expectedTree);

    auto leftOut = copy.notCopied;
    const auto byItem = [](const auto& a, const auto& b) { return a.item < b.item; };
    std::sort(leftOut.begin(), leftOut.end(), byItem);
    std::sort(expectedLeftOut.begin(), expectedLeftOut.end(), byItem);
    EXPECT_EQ(leftOut, expectedLeftOut);
    EXPECT_EQ(copy.renamed,
              (std::vector<FolderCopy::Renamed>{{transfer / "Caf\xE2\x98\x85.txt", "Caf_.txt"}}));
    EXPECT_EQ(copy.files, files);
    EXPECT_EQ(copy.bytes, bytes);

    // Each item left out is warned of once, by the path the user knows; clutter never.
    for (const auto& item : items) {
        const std::string warning = "==> WARN: " + (transfer / item.path).string() + " not copied: ";
        EXPECT_EQ(image.linesStarting(warning).size(), item.reason.empty() ? 0u : 1u) << item.path;
    }
    EXPECT_EQ(image.linesStarting("==> Renamed Caf\xE2\x98\x85.txt to “Caf_.txt” on DH1").size(), 1u);
    // The build's own folder is passed over: no part of the copy, and no shortfall.
    EXPECT_EQ(image.linesStarting("==> Passed over " + (transfer / "Build").string() + ": ").size(), 1u);
    const auto progress = image.linesStarting("==> [native-engine] progress: ");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), "==> [native-engine] progress: copying " + std::to_string(bytes) + "/" +
                                   std::to_string(bytes) + " bytes, " + std::to_string(files) + "/" +
                                   std::to_string(files) + " files: Transfer folder");

    auto& volume = context.sessions.session("DH1");
    const auto protectionOf = [&](const std::string& folder, const std::string& name) {
        for (const auto& entry : volume.listEntries(folder))
            if (entry.name == name)
                return entry.protection;
        throw std::runtime_error(name + " is not on the volume");
    };
    EXPECT_NE(protectionOf("Transfer", "run") & 0x40, 0u) << "an executable text file is a script";
    EXPECT_EQ(protectionOf("Transfer", "Tool.info") & 0x40, 0u);
}

// Nothing of the user's folder is written on this computer on its way to the image: the build's
// staging folder and the temporary folder it lies in see nothing made or written while it goes,
// nor while a tree is copied whole to a partition's root.
TEST(StepsTransferDrawer, AFolderCopyWritesNothingIntoTheStagingFolder) {
    StepImage image;
    auto& context = image.context();
    const fs::path transfer = image.dir / "transfer";
    OrvaneTesting::writeText(transfer / "Docs" / "readme.txt", "hello");
    OrvaneTesting::writeText(transfer / "Docs" / ".DS_Store", "clutter");
    OrvaneTesting::writeText(transfer / "big.bin", std::string(200'000, 'b'));
    ASSERT_TRUE(fs::is_directory(context.stageDir));
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } close{watch};
    constexpr uint32_t written = IN_CREATE | IN_MODIFY | IN_MOVED_TO | IN_CLOSE_WRITE;
    for (const fs::path& folder : {context.stageDir, context.stageDir.parent_path()})
        ASSERT_GE(::inotify_add_watch(watch, folder.c_str(), written), 0) << folder;

    const FolderCopy copy =
        context.fs().copyDirectory(transfer, "DH1", "Transfer", &context.buildsOwnFiles(), "Transfer folder");
    EXPECT_TRUE(copy.notCopied.empty()) << image.logged.text();
    EXPECT_EQ(copy.files, 2);
    auto& volume = context.sessions.session("DH1");
    const auto bytes = volume.readFile("Transfer/Docs/readme.txt");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "hello");
    EXPECT_EQ(volume.readFile("Transfer/big.bin").size(), 200'000u);
    // A tree copied whole to a partition's root goes the same way.
    context.fs().copyDirectoryToRoot(transfer, "DH0", "merged SYS payload");
    EXPECT_EQ(context.sessions.session("DH0").readFile("big.bin").size(), 200'000u);
    EXPECT_FALSE(context.fs().exists("DH0", "Docs/.DS_Store"));

    // The events of the copy are all queued by now: a read that finds none says none happened.
    alignas(inotify_event) char events[4096];
    const ssize_t got = ::read(watch, events, sizeof events);
    const int readError = errno;
    std::string made;
    for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        made += std::string(event->len ? event->name : "(the folder)") + " ";
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    EXPECT_EQ(got, -1) << "written in the temporary folder: " << made;
    if (got == -1)
        EXPECT_EQ(readError, EAGAIN);
}

TEST(StepsTransferDrawer, TheProgressMovesWithinOneLargeFile) {
    StepImage image;
    const fs::path transfer = image.dir / "transfer";
    // A few reading steps long: the build must tell it moving before the file is done.
    const DiskKit::Bytes big =
        OrvaneTesting::pseudoRandomBytes(static_cast<size_t>(4 * DiskKit::kCopyReadProgressStep + 777), 3);
    OrvaneTesting::writeFile(transfer / "Game.iso", big);
    image.settings.transferDirPath = transfer.string();
    image.settings.transferPartitionName = "DH1";
    image.seedSystem();
    ASSERT_TRUE(image.runRow("transfer-drawer")) << image.logged.text();

    const auto size = static_cast<int64_t>(big.size());
    std::vector<CopyProgressLine> told;
    for (const std::string& line : image.linesStarting("==> [native-engine] progress: ")) {
        const auto progress = CopyProgressLine::parse(line);
        ASSERT_TRUE(progress) << line;
        told.push_back(*progress);
    }
    ASSERT_FALSE(told.empty());
    const auto withinFile = std::count_if(told.begin(), told.end(), [&](const CopyProgressLine& progress) {
        return progress.filesDone == 0 && progress.bytesDone > 0 && progress.bytesDone < size &&
               progress.bytesTotal == size;
    });
    EXPECT_GE(withinFile, 2) << image.logged.text();
    EXPECT_EQ(told.back().bytesDone, size);
    EXPECT_EQ(told.back().filesDone, 1);
    EXPECT_EQ(image.context().sessions.session("DH1").readFile("Transfer/Game.iso"), big);
}

TEST(StepsTransferDrawer, AStopWithinALargeFileEndsTheCopyThere) {
    StepImage image;
    auto& context = image.context();
    const fs::path transfer = image.dir / "transfer";
    OrvaneTesting::writeText(transfer / "A.txt", "first");
    const DiskKit::Bytes big =
        OrvaneTesting::pseudoRandomBytes(static_cast<size_t>(4 * DiskKit::kCopyReadProgressStep + 11), 4);
    OrvaneTesting::writeFile(transfer / "B.iso", big);
    OrvaneTesting::writeText(transfer / "C.txt", "after");

    // The user stops the build as soon as the big file is seen moving.
    std::stop_source stop;
    std::vector<std::string> lines;
    const BuildLog log = [&](const std::string& line) {
        lines.push_back(line);
        const auto progress = CopyProgressLine::parse(line);
        if (progress && progress->filesDone == 1 && progress->bytesDone > 5)
            stop.request_stop();
    };
    EngineFS fs(context.sessions, context.stageDir, log, stop.get_token());
    EXPECT_THROW(fs.copyDirectory(transfer, "DH1", "Transfer", {}, "Transfer folder"), BuildCancelled);
    ASSERT_TRUE(stop.stop_requested());
    context.sessions.flushAll();

    auto& volume = context.sessions.session("DH1");
    std::vector<std::string> names;
    for (const auto& entry : volume.listEntries("Transfer"))
        names.push_back(entry.name);
    EXPECT_EQ(names, std::vector<std::string>{"A.txt"});
    // What the log tells last is what went: the first file and none of the big one.
    const auto last = CopyProgressLine::parse(lines.back());
    ASSERT_TRUE(last) << lines.back();
    EXPECT_EQ(last->filesDone, 1);
    EXPECT_LT(last->bytesDone, 5 + static_cast<int64_t>(big.size()));
}
