/*
 * Runs whole card writes through the view model against loop devices, from choosing an image to
 * the closing log line. A bench provides the card, a sentinel device that must stay unchanged, and
 * a device environment cut off from helper and udisksctl. A test starts the write, answers the
 * confirmation while the event loop spins, waits for the end, and then compares log, error text
 * and device contents. The record of devices in use is shared by the whole process, so a case that
 * marks a device must have the mark taken away again.
 */
#include "Orvane/core/viewmodel/CardWriteFlow.hpp"

#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <mutex>

#include "Orvane/core/cardwrite/CardWriteProgress.hpp"
#include "Orvane/core/desktop/DiskService.hpp"
#include "Orvane/core/desktop/LsblkDiskService.hpp"
#include "Orvane/core/devices/DiskHelperClient.hpp"
#include "Orvane/core/run/BuildActivityState.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/tests/support/AppCoreTestSupport.hpp"
#include "Orvane/tests/support/PostedEvents.hpp"
#include "testing/LoopDevice.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"
#include "testing/qt/EventLoop.hpp"

using namespace Orvane;
using AppCoreTestSupport::IsolatedUser;
using OrvaneTesting::LoopDevice;
namespace fs = std::filesystem;

namespace {

constexpr int64_t MiB = 1024 * 1024;

// Lists the loop devices as cards; `script` replaces the list from the given call on, to swap a
// disk under its name.
class ScriptedDiskService : public DiskService {
public:
    std::vector<Disk> listDisks() override {
        const std::lock_guard hold(lock);
        // The count includes the refresh in the bench's constructor, which is call 1. The flow's
        // look before the confirmation is then call 2 and its look before opening the card is call
        // 3.
        ++calls;
        if (swapFromCall && calls >= *swapFromCall)
            return swapped;
        return LsblkDiskService(OrvaneTesting::hangLimit(), true).listDisks();
    }
    // Guards the fields below, since a listing may run while a test sets up the swap. It is held
    // for the whole listing, so a script is seen either complete or not at all.
    std::mutex lock;
    int calls = 0;
    std::optional<int> swapFromCall;
    std::vector<Disk> swapped;
};

// One card write as a user starts it from the flash-existing mode: a card with a second loop
// device beside it that must never change, and a view model that lists both.
struct CardBench {
    // The order of the members matters, as they are destroyed from last to first. The loop devices
    // go before temp, which holds their backing files, and the model goes before the helper
    // client, the disk service and the user settings it was given.
    IsolatedUser user;
    OrvaneTesting::TempDir temp;
    std::unique_ptr<LoopDevice> card;
    LoopDevice sentinel{temp.sparseImage("sentinel.img", 16 * MiB)};
    // Initialised from sentinel, so it must stay below it. The hash is taken before a model
    // exists, and the tests compare the device with it at their end.
    std::string sentinelHash = OrvaneTesting::sha256HexOfFile(sentinel.node());
    DiskHelperClient noHelper{(temp / "no-helper.sock").string()};
    std::shared_ptr<ScriptedDiskService> service = std::make_shared<ScriptedDiskService>();
    MainViewModel model{true, *user.defaults, user.secrets};
    std::vector<std::string> log;
    std::string mismatch; // what broke "isRunning, the busy record and the banner change together"

    // A backing path makes the card from that existing image, and cardBytes is then ignored.
    explicit CardBench(int64_t cardBytes = 64 * MiB, const std::string& backing = {}) {
        card = std::make_unique<LoopDevice>(backing.empty() ? temp.sparseImage("card.img", cardBytes)
                                                            : fs::path(backing));
        model.setLiveLogHandler([this](const std::string& line) { log.push_back(line); });
        model.setDiskService(service);
        DeviceAccessEnvironment environment;
        // The helper's socket does not exist in the fresh temporary folder and the udisksctl
        // command is emptied, so unmounting falls to umount, whose message the busy-volume test
        // expects. The sleep that does nothing lets waits pass at once, and loop devices must be
        // admitted by the policy or the card could not be written.
        environment.helper = &noHelper;
        environment.policy.admitLoopDevices = true;
        environment.udisksctl.clear();
        environment.sleep = [](std::chrono::milliseconds, std::stop_token) {};
        model.setDeviceAccessEnvironment(environment);
        // The three states are compared inside the signal and not after the run, so one that is
        // set a moment too late is caught even if it is right by the end. A disagreement stays in
        // mismatch until the test looks at it.
        QObject::connect(&model, &MainViewModel::isRunningChanged, [this] {
            const bool running = model.isRunning();
            const auto flashing = BuildActivityState::shared().flashingDiskID();
            if (model.cardWriteProgress().active() != running || flashing.has_value() != running)
                mismatch = "isRunning " + std::to_string(running) + ", banner " +
                           std::to_string(model.cardWriteProgress().active()) + ", flashing " +
                           flashing.value_or("-");
        });
        model.setOnlyExternal(true);
        model.refreshDisks();
        // The listing finishes through the event loop, and the card can be selected by name once
        // it is in the list.
        EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return !model.isRefreshingDisks(); }));
        model.setSelectedDiskID(card->name());
    }

    fs::path image(const std::string& name, int64_t size, uint32_t seed = 1) {
        const auto path = temp.sparseImage(name, size);
        // Overwrites the sparse file with pseudo-random bytes over its full size, so there is no
        // empty space for the write to skip: a 24 MiB image is logged as 24 MiB of 24 MiB.
        OrvaneTesting::writeFile(path, OrvaneTesting::pseudoRandomBytes(static_cast<size_t>(size), seed));
        return path;
    }

    bool logged(const std::string& line) const {
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    bool loggedStart(const std::string& start) const {
        return std::any_of(log.begin(), log.end(),
                           [&](const std::string& l) { return l.starts_with(start); });
    }

    // Starts "Write to Card" and answers the confirmation with `answer` (none: leave it pending).
    void flash(const fs::path& image, std::optional<bool> answer = true) {
        model.setImageURL(image);
        model.flashSelectedImage();
        if (!answer)
            return;
        // A write refused early ends without a question, so the wait accepts a closing line as
        // well, and the answer is given only if a question is really pending.
        if (OrvaneTesting::spinUntil([&] { return model.pendingCardWriteConfirm().has_value() || ended(); },
                                     std::chrono::seconds(30)) &&
            model.pendingCardWriteConfirm())
            model.resolveCardWriteConfirm(*answer);
    }
    // Looks for a closing line anywhere in the log. The log is not cleared between writes, so a
    // bench serves one write only.
    bool ended() const {
        return std::any_of(log.begin(), log.end(), [](const std::string& l) {
            return l.starts_with("✅") || l.starts_with("❌") || l.starts_with("✋");
        });
    }
    void waitForEnd() {
        // Both conditions are needed, because the closing line and the end of the running state
        // need not come at the same moment. A timeout leaves only this helper, and the test's own
        // checks still run. Posted events are delivered afterwards so that late log lines are in
        // before the log is compared.
        ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return ended() && !model.isRunning(); },
                                             std::chrono::seconds(120)));
        AppCoreTestSupport::deliverPostedEvents();
    }
    bool cardHolds(const fs::path& image) const {
        const auto size = static_cast<int64_t>(fs::file_size(image));
        // Compares the image's length only, since the card is larger and what lies behind the
        // image is not part of the write. cmp exits with 0 just when the bytes are equal.
        return OrvaneTesting::runTool(
                   {"cmp", "-n", std::to_string(size), image.string(), card->node().string()}, "diffutils",
                   120)
                   .exitCode == 0;
    }
};

} // namespace

TEST(CardWriteFlow, WritesVerifiesAndAnswersEachConfirmationOnce) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    CardBench bench;
    const auto image = bench.image("system.img", 24 * MiB);
    bench.flash(image, std::nullopt);
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return bench.model.pendingCardWriteConfirm().has_value(); }));
    const auto request = *bench.model.pendingCardWriteConfirm();
    EXPECT_EQ(request.title, "Erase and write to “card.img”?");
    EXPECT_EQ(request.cardName, "card.img");
    // Sizes are in decimal gigabytes: 67,108,864 bytes are 0.067 GB, shown as 0.07.
    EXPECT_EQ(request.cardSize, "0.07 GB");
    EXPECT_EQ(request.devNode, bench.card->node().string());
    EXPECT_EQ(request.imageName, "system.img");
    EXPECT_FALSE(bench.model.isRunning()) << "nothing starts before the answer";
    bench.model.flashSelectedImage(); // a second click while the question waits starts nothing

    // Both answers come without the event loop turning in between. If the second one counted, the
    // write would end as declined and the success line below would be absent.
    bench.model.resolveCardWriteConfirm(true);
    bench.model.resolveCardWriteConfirm(false); // the question is gone: no second answer
    bench.waitForEnd();
    EXPECT_TRUE(bench.logged("==> Flash system.img → card " + bench.card->name() + "…"));
    EXPECT_TRUE(bench.logged("   [card] Writing 24 MiB of 24 MiB (empty space skipped)"));
    EXPECT_TRUE(bench.logged("   [card] Verified: the card matches the image"));
    EXPECT_TRUE(bench.logged("✅ Written to card " + bench.card->name() + " successfully."));
    // Reads the device again with a separate tool, so the result does not rest on the flow's own
    // verification.
    EXPECT_TRUE(bench.cardHolds(image));
    EXPECT_EQ(bench.model.buildError(), std::nullopt);
    EXPECT_EQ(bench.mismatch, "");
    EXPECT_FALSE(bench.model.cardWriteProgress().active());
    EXPECT_EQ(OrvaneTesting::sha256HexOfFile(bench.sentinel.node()), bench.sentinelHash);
}

TEST(CardWriteFlow, FailuresTable) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    struct Case {
        const char* name;
        std::function<fs::path(CardBench&)> prepare; // gives the image to write
        // With none, the case must be refused before a question comes up. A question that did
        // appear would stay unanswered, and the wait for the end would time out.
        std::optional<bool> answer;
        std::string buildError; // empty: none; CARD stands for the card's name
        std::string lastLine;
        bool ran; // the card was unmounted, opened and mounted again
    };
    // The first image is 64 MiB + 1 = 67,108,865 bytes. Rounded, it reads 0.07 GB just like the
    // card, so the message has to give the exact byte counts to make sense.
    const std::vector<Case> cases = {
        {"image one byte larger than the card",
         [](CardBench& b) { return b.temp.sparseImage("big.img", 64 * MiB + 1); }, std::nullopt,
         "Image (0.07 GB, 67,108,865 bytes) is larger than card.img (0.07 GB, 67,108,864 bytes).",
         "❌ Card write aborted: image exceeds card capacity.", false},
        {"card open in the software manager",
         [](CardBench& b) {
             BuildActivityState::shared().setManagedDeviceID(b.card->name());
             return b.image("small.img", MiB);
         },
         std::nullopt, "CARD is open in Manage Amiga Software. Close it there first.",
         "❌ Card write aborted: the card is open in Manage Amiga Software.", false},
        {"card open in the file manager",
         [](CardBench& b) {
             BuildActivityState::shared().retainBrowserKey("device:" + b.card->name());
             return b.image("small.img", MiB);
         },
         std::nullopt, "CARD is open in the file manager. Close it there first.",
         "❌ Card write aborted: CARD is open in the file manager. Close it there first.", false},
        {"card opened in the file manager while the question waits",
         [](CardBench& b) {
             // The device is marked as in use at the moment the question is up, after the flow's
             // first check has passed. Only another check after the answer can refuse this write.
             QObject::connect(&b.model, &MainViewModel::pendingCardWriteConfirmChanged, [&b] {
                 if (b.model.pendingCardWriteConfirm())
                     BuildActivityState::shared().retainBrowserKey("device:" + b.card->name());
             });
             return b.image("small.img", MiB);
         },
         true, "CARD is open in the file manager. Close it there first.",
         "❌ Card write aborted: CARD is open in the file manager. Close it there first.", false},
        {"card being read",
         [](CardBench& b) {
             BuildActivityState::shared().retainDeviceReader(b.card->name());
             return b.image("small.img", MiB);
         },
         std::nullopt, "CARD is being read. Wait until that has ended.",
         "❌ Card write aborted: CARD is being read. Wait until that has ended.", false},
        {"declined", [](CardBench& b) { return b.image("small.img", MiB); }, false, "",
         "✋ Card write cancelled — “CARD” left untouched.", false},
        {"image gone after the confirmation",
         [](CardBench& b) {
             const auto image = b.image("vanishing.img", MiB);
             // The image path is captured by value, because the local is gone when the signal
             // arrives. The error_code form keeps a failed removal from throwing out of a Qt slot.
             // The card is unmounted before the image turns out to be missing, so this case
             // expects the mounting step as well.
             QObject::connect(&b.model, &MainViewModel::pendingCardWriteConfirmChanged, [image] {
                 std::error_code ec;
                 fs::remove(image, ec);
             });
             return image;
         },
         true, "Card write failed: The image cannot be read: " + std::string(std::strerror(ENOENT)),
         "❌ Card write failed: The image cannot be read: " + std::string(std::strerror(ENOENT)), true},
        {"no way to open the card",
         [](CardBench& b) {
             auto environment = b.model.deviceAccessEnvironment();
             // With direct opening off and no helper listening, pkexec is what remains. /bin/false
             // stands in for it and exits with a failure, which is reported as a cancelled
             // authorization.
             environment.directOpen = false;
             environment.pkexec.pkexec = "/bin/false";
             b.model.setDeviceAccessEnvironment(environment);
             return b.image("small.img", MiB);
         },
         true, "Card write failed: Authorization was cancelled.",
         "❌ Card write failed: Authorization was cancelled.", true},
    };
    for (const auto& c : cases) {
        CardBench bench;
        const auto image = c.prepare(bench);
        bench.flash(image, c.answer);
        bench.waitForEnd();
        const std::string name = bench.card->name();
        auto named = [&](std::string text) {
            // The search resumes at the text just put in, which ends because a loop device's name
            // does not contain CARD.
            for (size_t at = 0; (at = text.find("CARD", at)) != std::string::npos;)
                text.replace(at, 4, name);
            return text;
        };
        const std::string expectedError = named(c.buildError);
        const std::string expectedLine = named(c.lastLine);
        EXPECT_EQ(bench.model.buildError().value_or(""), expectedError) << c.name;
        // Comparing the last line also shows that nothing is logged after the closing line.
        EXPECT_EQ(bench.log.empty() ? "" : bench.log.back(), expectedLine) << c.name;
        // The comparison works both ways: a write refused before it ran must not log the mounting
        // step, and one that ran must.
        EXPECT_EQ(bench.loggedStart("   [card] Mounting the volumes of " + name + " skipped"), c.ran)
            << c.name;
        EXPECT_EQ(bench.mismatch, "") << c.name;
        EXPECT_FALSE(bench.model.isRunning()) << c.name;
        EXPECT_EQ(OrvaneTesting::sha256HexOfFile(bench.sentinel.node()), bench.sentinelHash) << c.name;
        // Runs after each case, whichever mark it set, so releasing a mark that is not held has to
        // be harmless. A mark left behind would refuse a later case whose card gets the same loop
        // device name.
        BuildActivityState::shared().setManagedDeviceID(std::nullopt);
        BuildActivityState::shared().releaseBrowserKey("device:" + name);
        BuildActivityState::shared().releaseDeviceReader(name);
    }
}

TEST(CardWriteFlow, ABusyVolumeStopsTheWriteAndStaysMounted) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    OrvaneTesting::TempDir files;
    // The size of 0 is unused, as the card comes from the ext4 image. That image lies in files,
    // which is declared first so that it outlives the loop device.
    CardBench bench(0, OrvaneTesting::ext4Image(files.path(), "ext4.img", 64 * MiB).string());
    const fs::path mountPoint = files / "mnt";
    const std::string before = OrvaneTesting::sha256HexOfFile(bench.card->node());
    bench.card->mount(mountPoint, true);
    {
        // Keeps the mounted folder in use until the write has ended. Leaving the block frees it,
        // and without that the umount further down would fail too.
        OrvaneTesting::BusyFolder busy(mountPoint);
        bench.flash(bench.image("small.img", MiB));
        bench.waitForEnd();
    }
    const std::string error = bench.model.buildError().value_or("");
    // Only the beginning is compared, since the rest is umount's own wording.
    EXPECT_TRUE(error.starts_with("Card write failed: The disk could not be unmounted: umount: ")) << error;
    EXPECT_TRUE(bench.loggedStart("   [card] Mounting the volumes of " + bench.card->name() + " skipped"));
    EXPECT_FALSE(OrvaneTesting::runTool({"findmnt", mountPoint.string()}, "util-linux", 30).out.empty())
        << "still mounted";
    // The volume is unmounted before the hash is taken, so the device is compared with its state
    // before the mount.
    OrvaneTesting::runTool({"umount", mountPoint.string()}, "mount", 60);
    EXPECT_EQ(OrvaneTesting::sha256HexOfFile(bench.card->node()), before);
    EXPECT_EQ(OrvaneTesting::sha256HexOfFile(bench.sentinel.node()), bench.sentinelHash);
}

TEST(CardWriteFlow, ADiskSwappedUnderTheChosenNameIsNeverWritten) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    // Swapped before the confirmation (the flow's first look), then before opening (its second).
    for (const int swapAtCall : {2, 3}) {
        CardBench bench;
        // The same size as the card, so the size cannot tell the two apart.
        LoopDevice stranger(bench.temp.sparseImage("stranger.img", 64 * MiB));
        const std::string cardHash = OrvaneTesting::sha256HexOfFile(bench.card->node());
        const std::string strangerHash = OrvaneTesting::sha256HexOfFile(stranger.node());
        {
            const std::lock_guard hold(bench.service->lock);
            // Takes the stranger's real entry and changes nothing but its id, so its other details
            // are still those of a different disk. That is what the flow has to notice.
            for (Disk disk : LsblkDiskService(OrvaneTesting::hangLimit(), true).listDisks())
                if (disk.id == stranger.name()) {
                    disk.id = bench.card->name(); // the stranger now goes by the card's name
                    bench.service->swapped = {disk};
                }
            bench.service->swapFromCall = swapAtCall;
        }
        bench.flash(bench.image("small.img", MiB));
        bench.waitForEnd();
        const std::string refusal =
            bench.card->name() +
            " is no longer the disk that was chosen (another disk may have taken its name). "
            "Choose the card again.";
        // At call 2 the write has not begun and the refusal stands alone. At call 3 the question
        // has been answered and the run is under way, so the message carries the prefix of a
        // failed write.
        EXPECT_EQ(bench.model.buildError().value_or(""),
                  swapAtCall == 2 ? refusal : "Card write failed: " + refusal)
            << swapAtCall;
        EXPECT_EQ(OrvaneTesting::sha256HexOfFile(bench.card->node()), cardHash) << swapAtCall;
        EXPECT_EQ(OrvaneTesting::sha256HexOfFile(stranger.node()), strangerHash) << swapAtCall;
        EXPECT_EQ(OrvaneTesting::sha256HexOfFile(bench.sentinel.node()), bench.sentinelHash) << swapAtCall;
    }
}

TEST(CardWriteFlow, CancellingInEachPhaseEndsPartlyWritten) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    struct Case {
        const char* phase;
        std::function<bool(const std::string& label)> cancelAt;
        // Writing needs time enough for the cancel to arrive. A card that takes direct transfers is
        // read back behind the writing, which leaves only its last chunk to verify after it: too
        // short a phase to cancel in.
        int64_t imageBytes;
    };
    // The first two phases come before writing, so 1 MiB is enough for them.
    const std::vector<Case> cases = {
        {"unmounting", [](const std::string& l) { return l.starts_with("Unmounting "); }, MiB},
        {"waiting for authorization", [](const std::string& l) { return l == "Waiting for authorization…"; },
         MiB},
        {"writing", [](const std::string& l) { return l.starts_with("Writing to card "); }, 64 * MiB},
    };
    for (const auto& c : cases) {
        CardBench bench(160 * MiB);
        const auto image = bench.image("big.img", c.imageBytes, 7);
        bool cancelled = false;
        QObject::connect(&bench.model.cardWriteProgress(), &CardWriteProgress::changed, [&] {
            auto& progress = bench.model.cardWriteProgress();
            if (!cancelled && progress.active() && c.cancelAt(progress.label())) {
                // Set before cancel(), because cancelling changes the label and can bring this
                // handler up again while it is still running.
                cancelled = true;
                progress.cancel();
                EXPECT_EQ(progress.label(), "Cancelling…");
            }
        });
        bench.flash(image);
        bench.waitForEnd();
        // Shows that the phase was reached; a label that no longer matched would let the write run
        // to its end.
        EXPECT_TRUE(cancelled) << c.phase;
        // The closing line is the same in the three phases, even when the cancel comes before
        // writing has begun. A cancel is not an error, so buildError stays empty, and the mounting
        // step is still gone through.
        EXPECT_EQ(bench.log.back(), "✋ Card write cancelled — “" + bench.card->name() +
                                        "” is only partially written; re-flash before use.")
            << c.phase;
        EXPECT_EQ(bench.model.buildError(), std::nullopt) << c.phase;
        EXPECT_TRUE(bench.loggedStart("   [card] Mounting the volumes of " + bench.card->name() + " skipped"))
            << c.phase;
        EXPECT_EQ(bench.mismatch, "") << c.phase;
        EXPECT_EQ(OrvaneTesting::sha256HexOfFile(bench.sentinel.node()), bench.sentinelHash) << c.phase;
    }
}
