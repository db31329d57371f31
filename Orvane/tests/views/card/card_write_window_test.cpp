// A card written from the main window's flash mode: the confirmation sheet, Return, the strip's
// phases, and the card holding the image. The same test runs on a real X server in
// XvfbSmoke.CardWrite.

#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "Orvane/core/cardwrite/CardWriteProgress.hpp"
#include "Orvane/tests/support/LoopCards.hpp"
#include "Orvane/tests/views/main/MainWindowHarness.hpp"
#include "Orvane/views/card/CardWriteConfirmSheet.hpp"
#include "Orvane/views/card/CardWriteOverlay.hpp"
#include "testing/LoopDevice.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"
#include "testing/qt/XvfbSmoke.hpp"

using namespace Orvane;
using MainWindowTesting::Harness;
using OrvaneTesting::LoopDevice;
namespace fs = std::filesystem;

namespace {

// 8,388,608 bytes: the length of the image and of the untouched second card. The card written to
// is four times as long.
constexpr int64_t eightMiB = 8 << 20;

// ORVANE_ADMIT_LOOP_DEVICES for the life of the object: loop devices are cards.
struct LoopCardsAdmitted {
    // The last argument lets the value replace one that is already in the environment.
    LoopCardsAdmitted() { ::setenv("ORVANE_ADMIT_LOOP_DEVICES", "1", 1); }
    // Runs also when a failed ASSERT leaves the test early, so later tests in the same process do
    // not find the variable set.
    ~LoopCardsAdmitted() { ::unsetenv("ORVANE_ADMIT_LOOP_DEVICES"); }
};

} // namespace

// Walks the whole way from choosing card and image to the finished write, then checks three
// things: the labels the strip went through, the bytes on the chosen card, and that the other card
// is unchanged.
TEST(CardWriteWindow, FlashesALoopCardFromTheMainWindow) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    // Made before the harness and the cards, and therefore undone only after they are gone.
    LoopCardsAdmitted admitted;
    // Declared before the loop devices, so the backing files are still there when the devices are
    // destroyed.
    OrvaneTesting::TempDir temp;
    LoopDevice card(temp.sparseImage("card.img", 4 * eightMiB));
    // Listed beside the card but never chosen. Its hash, taken before the write and again at the
    // end, shows that nothing was written to the wrong device.
    LoopDevice sentinel(temp.sparseImage("sentinel.img", eightMiB));
    const std::string sentinelHash = OrvaneTesting::sha256HexOfFile(sentinel.node());
    const fs::path image = temp / "system.img";
    OrvaneTesting::writeFile(image, OrvaneTesting::pseudoRandomBytes(eightMiB, 44));

    Harness h;
    h.disks->setDisks({AppCoreTestSupport::listedCard(card), AppCoreTestSupport::listedCard(sentinel)});
    h.show();
    h.vm().setBuildMode(BuildKit::BuildMode::flashExisting);
    // Three entries: the two cards and one more that the picker has by itself.
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] {
        auto* picker = h.find<QComboBox>("diskPicker");
        return picker && picker->count() == 3;
    }));
    auto* write = h.find<QPushButton>("writeToCard");
    EXPECT_FALSE(write->isEnabled()) << "no image and no card yet";
    auto* picker = h.find<QComboBox>("diskPicker");
    // Looked up by the card's name in the item data, so the order of the list does not matter. The
    // ASSERT below stops the test before the write if the view model did not follow the picker.
    picker->setCurrentIndex(picker->findData(QString::fromStdString(card.name())));
    ASSERT_EQ(h.vm().selectedDiskID(), card.name());
    h.find<QPushButton>("chooseImage")->click();
    h.dialogs->answer(image);
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return write->isEnabled(); })) << "image and card chosen";

    std::vector<std::string> labels;
    // Connected before the click on the write button, so that a short first phase is not missed.
    QObject::connect(&h.vm().cardWriteProgress(), &CardWriteProgress::changed, [&] {
        const auto* overlay = h.content().cardWriteOverlay();
        const std::string& label = h.vm().cardWriteProgress().label();
        // Counts a label only while the strip is visible, and drops repeats in a row: A, A, B is
        // kept as A, B.
        if (overlay->isVisible() && (labels.empty() || labels.back() != label))
            labels.push_back(label);
    });
    write->click();
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return h.content().cardWriteConfirmSheet() != nullptr; }));
    CardWriteConfirmSheet* sheet = h.content().cardWriteConfirmSheet();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->detail("Device"), QString::fromStdString(card.node().string()));
    EXPECT_EQ(sheet->detail("Write"), "system.img");
    QTest::keyClick(sheet, Qt::Key_Return);

    // The write runs while the event loop turns; this line in the log marks its end, and the
    // checks below rely on it.
    ASSERT_TRUE(h.logged("✅ Written to card " + card.name() + " successfully.", std::chrono::seconds(60)));
    Harness::settle();
    EXPECT_EQ(h.content().cardWriteConfirmSheet(), nullptr) << "the answered sheet goes";
    EXPECT_FALSE(h.content().cardWriteOverlay()->isVisible());
    // Matches the start only, because the writing and verifying labels go on with more text after
    // the dash.
    auto seen = [&](const std::string& start) {
        return std::any_of(labels.begin(), labels.end(),
                           [&](const std::string& l) { return l.starts_with(start); });
    };
    EXPECT_TRUE(seen("Unmounting " + card.name() + "…"));
    EXPECT_TRUE(seen("Waiting for authorization…"));
    EXPECT_TRUE(seen("Writing to card " + card.name() + " — "));
    EXPECT_TRUE(seen("Verifying card " + card.name() + " — "));
    // The card is longer than the image, so the comparison is limited to the image's length;
    // without the limit cmp would report the end of the shorter file as a difference.
    const auto compared = OrvaneTesting::runTool(
        {"cmp", "-n", std::to_string(eightMiB), image.string(), card.node().string()}, "diffutils", 60);
    EXPECT_EQ(compared.exitCode, 0) << compared.out;
    EXPECT_EQ(OrvaneTesting::sha256HexOfFile(sentinel.node()), sentinelHash);
}

TEST(XvfbSmoke, CardWrite) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    // With the variable set, this program is already the run on the X server, and starting it once
    // more would only repeat the test.
    if (std::getenv("ORVANE_VIEWS_PLATFORM"))
        GTEST_SKIP() << "this run is the one on the X server";
    // The window test above, in this test program started again on a real X server.
    OrvaneTesting::expectPassesOnOwnXvfb("CardWriteWindow.FlashesALoopCardFromTheMainWindow", 300);
}
