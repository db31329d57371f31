// The card-write confirmation sheet and progress strip, and a card written from the main window.

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "Orvane/core/cardwrite/CardWriteProgress.hpp"
#include "Orvane/tests/support/PostedEvents.hpp"
#include "Orvane/views/card/CardWriteConfirmSheet.hpp"
#include "Orvane/views/card/CardWriteOverlay.hpp"
#include "Orvane/views/main/ApplicationIdentity.hpp"
#include "Orvane/views/main/StatusBanner.hpp"
#include "testing/qt/EventLoop.hpp"
#include "testing/qt/Screenshot.hpp"

using namespace Orvane;
using OrvaneTesting::saveScreenshot;

namespace {

// Only the size varies between callers; an empty string stands for a card whose size is unknown.
// The id is a fresh random one on each call, so two requests are never the same.
CardWriteConfirmRequest request(const std::string& size = "31.91 GB") {
    CardWriteConfirmRequest r;
    r.id = BuildKit::Uuid::random();
    r.title = "Erase and write to “SanDisk Ultra”?";
    r.cardName = "SanDisk Ultra";
    r.cardSize = size;
    r.devNode = "/dev/loop3";
    r.imageName = "pistorm_os32_a1200_32gb_261217.img";
    return r;
}

} // namespace

// Drives the sheet through the two ways to accept and the three ways to refuse. The callback
// appends to a list instead of setting a flag, so a second answer or a missing one shows up as
// well as a wrong one.
TEST(CardWriteSheet, EachWayOfAnsweringAnswersOnce) {
    struct Case {
        const char* name;
        std::function<void(CardWriteConfirmSheet&)> answer;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"Return", [](CardWriteConfirmSheet& s) { QTest::keyClick(&s, Qt::Key_Return); }, true},
        {"Erase and Write", [](CardWriteConfirmSheet& s) { s.eraseButton()->click(); }, true},
        {"Escape", [](CardWriteConfirmSheet& s) { QTest::keyClick(&s, Qt::Key_Escape); }, false},
        {"Cancel", [](CardWriteConfirmSheet& s) { s.cancelButton()->click(); }, false},
        {"closing", [](CardWriteConfirmSheet& s) { s.close(); }, false},
    };
    for (const auto& c : cases) {
        std::vector<bool> answers;
        // A new sheet and a new list for each case, so that one answer cannot leak into the next.
        // The list is declared first and so outlives the sheet whose callback refers to it.
        CardWriteConfirmSheet sheet(request(), [&](bool answer) { answers.push_back(answer); });
        sheet.show();
        AppCoreTestSupport::deliverPostedEvents();
        c.answer(sheet);
        // Compares value and count together: after Return only {true} passes, while {} and {true,
        // true} both fail.
        EXPECT_EQ(answers, std::vector<bool>{c.expected}) << c.name;
        // This holds for the closing case too, so close() has to answer false and still leave the
        // sheet on screen.
        EXPECT_TRUE(sheet.isVisible()) << c.name << ": the window takes the sheet away, not the sheet itself";
    }
}

TEST(CardWriteSheet, ShowsTheCardTheDeviceAndTheImage) {
    CardWriteConfirmSheet sheet(request(), [](bool) {});
    sheet.show();
    AppCoreTestSupport::deliverPostedEvents();
    EXPECT_EQ(sheet.detail("Card"), "SanDisk Ultra — 31.91 GB");
    EXPECT_EQ(sheet.detail("Device"), "/dev/loop3");
    EXPECT_EQ(sheet.detail("Write"), "pistorm_os32_a1200_32gb_261217.img");
    EXPECT_EQ(sheet.eraseButton()->text(), "Erase and Write");
    EXPECT_TRUE(sheet.eraseButton()->isDefault());
    // The same width is expected again below with a very long image name: the sheet may grow in
    // height only.
    EXPECT_EQ(sheet.width(), 460);
    // The application's own icon heads it, as on every window of the application.
    auto* icon = sheet.findChild<QLabel*>("appIcon");
    ASSERT_TRUE(icon) << "no application icon in the header";
    const QImage shown = icon->pixmap().toImage();
    // Two null images compare equal, so without this stop an empty label could pass the comparison
    // below.
    ASSERT_FALSE(shown.isNull());
    // Equality is pixel by pixel, so the application's icon is asked for at exactly the size the
    // label shows.
    const QImage own = applicationIcon().pixmap(shown.size()).toImage();
    // QImage equality looks at the format as well; converting both sides leaves only the picture
    // to differ.
    EXPECT_EQ(shown.convertToFormat(QImage::Format_ARGB32), own.convertToFormat(QImage::Format_ARGB32));
    EXPECT_TRUE(saveScreenshot(sheet, "card-write-confirm"));

    // No size known: the name alone. A long path wraps in full, selectable, never shortened.
    CardWriteConfirmRequest long_ = request("");
    // 124 characters without a single space, so the text has to break inside the word to stay
    // within the width.
    long_.imageName = std::string(120, 'x') + ".img";
    CardWriteConfirmSheet other(long_, [](bool) {});
    other.show();
    AppCoreTestSupport::deliverPostedEvents();
    EXPECT_EQ(other.detail("Card"), "SanDisk Ultra");
    EXPECT_EQ(other.detail("Write"), QString::fromStdString(long_.imageName));
    auto* value = other.findChild<QWidget*>("detailWrite");
    auto* device = other.findChild<QWidget*>("detailDevice");
    ASSERT_TRUE(value && device);
    // The device path is short and serves as the measure of a single line; more than twice its
    // height means the name really wrapped.
    EXPECT_GT(value->height(), device->height() * 2) << "the long name takes several lines";
    EXPECT_EQ(other.width(), 460);
    EXPECT_TRUE(saveScreenshot(other, "card-write-confirm-long-name"));
}

TEST(CardWriteOverlayView, PhasesOfAWrite) {
    // Declared ahead of the window, so it is destroyed after the overlay that was handed it.
    CardWriteProgress progress;
    QWidget window; // the overlay sits in a window, as in the main window
    auto* column = new QVBoxLayout(&window);
    // The window is the parent and deletes the overlay; the reference below is only a shorter way
    // to reach it.
    auto* overlayInWindow = new CardWriteOverlay(progress, &window);
    CardWriteOverlay& overlay = *overlayInWindow;
    column->addWidget(overlayInWindow);
    column->addStretch(1);
    window.resize(720, 90);
    window.show();
    EXPECT_FALSE(overlay.isVisible()) << "nothing runs";

    int cancels = 0;
    // No events are delivered between this call and the checks, so the strip has to appear within
    // begin() itself.
    progress.begin("Unmounting loop3…", [&] { ++cancels; });
    EXPECT_TRUE(overlay.isVisible());
    StatusBanner* banner = overlay.banner();
    EXPECT_EQ(banner->labelText(), "Unmounting loop3…");
    EXPECT_EQ(banner->percentText(), "") << "no fraction while preparing";
    EXPECT_TRUE(banner->actionButton()->isEnabled());
    EXPECT_TRUE(saveScreenshot(overlay, "card-write-preparing"));

    // The percentage comes from the fraction, not from the text: 0.294 gives 29%, whereas 420 of
    // 1000 would be 42%.
    progress.update(0.294, "Writing to card loop3 — 420 / 1000 MiB");
    EXPECT_EQ(banner->labelText(), "Writing to card loop3 — 420 / 1000 MiB");
    EXPECT_EQ(banner->percentText(), "29%");
    EXPECT_TRUE(saveScreenshot(overlay, "card-write-writing"));

    // The callback only counts, so the change to “Cancelling…” comes from the progress and its
    // strip. The write is still running here, and the disabled button keeps a second click from
    // asking again.
    banner->actionButton()->click();
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(banner->labelText(), "Cancelling…");
    EXPECT_EQ(banner->actionButton()->text(), "Cancelling…");
    EXPECT_FALSE(banner->actionButton()->isEnabled());
    EXPECT_TRUE(saveScreenshot(overlay, "card-write-cancelling"));

    // Suppressing hides the strip without ending the write, which is why lifting it brings the
    // strip back; only end() takes it away for good.
    overlay.setSuppressed(true);
    EXPECT_FALSE(overlay.isVisible()) << "a build's own strip shows the write";
    overlay.setSuppressed(false);
    EXPECT_TRUE(overlay.isVisible());
    progress.end();
    EXPECT_FALSE(overlay.isVisible());
}
