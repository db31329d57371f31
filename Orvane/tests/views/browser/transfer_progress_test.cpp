// The progress view of card and disk reads: its fraction and caption texts, and the widget.

#include <QLabel>
#include <QProgressBar>

#include <gtest/gtest.h>

#include "Orvane/views/browser/TransferProgressView.hpp"
#include "testing/qt/Screenshot.hpp"

using namespace Orvane;

namespace {

// Passes statuses of bytes done, bytes total and an optional rate through the fraction, time and
// caption functions, then gives one to a real TransferProgressView to see its bar and label agree
// with them. MB is the decimal million, matching the units in the captions.
const int64_t MB = 1'000'000;

TEST(FileManagerTransferView, FractionStaysBetweenZeroAndOne) {
    EXPECT_EQ(transferFraction({500, 0, {}}), 0);
    EXPECT_EQ(transferFraction({-5, 0, {}}), 0);
    EXPECT_EQ(transferFraction({250, 1000, {}}), 0.25);
    // More bytes than the total are capped at 1, so the bar cannot overrun.
    EXPECT_EQ(transferFraction({3000, 1000, {}}), 1);
}

TEST(FileManagerTransferView, TimeLeftByThresholds) {
    struct Case {
        int64_t bytesLeft;
        double rate;
        const char* expected;
    };
    // Time left is bytes left divided by rate. Minutes are rounded, so 89 s gives 1 and 90 s gives
    // 2; from 5400 s on, hours are used. A rate of zero or less gives no estimate.
    const Case cases[] = {
        {59, 1, "less than a minute left"}, {599, 10, "less than a minute left"}, // 59.9 s
        {89, 1, "about 1 min left"},        {90, 1, "about 2 min left"},
        {5399, 1, "about 90 min left"},     {5400, 1, "about 1.5 h left"},
        {100, 0, "estimating time left…"},  {100, -3, "estimating time left…"},
    };
    for (const Case& c : cases) {
        const TransferStatus status{1000, 1000 + c.bytesLeft, c.rate};
        EXPECT_EQ(transferTimeLeft(status).toStdString(), c.expected)
            << c.bytesLeft << " bytes at " << c.rate;
    }
    EXPECT_EQ(transferTimeLeft({0, 1000, {}}).toStdString(), "estimating time left…");
}

TEST(FileManagerTransferView, CaptionJoinsItsParts) {
    // 750 MB remain at 25 MB/s, which is 30 s and so under a minute.
    EXPECT_EQ(transferCaption("Reading", {250 * MB, 1000 * MB, 25 * MB}).toStdString(),
              "Reading · 25 % · 250 MB of 1 GB · 25 MB/s · less than a minute left");
    // Without a rate there is no rate part; with a rate of 0 the rate part stays.
    EXPECT_EQ(transferCaption("Reading", {12, 0, {}}).toStdString(),
              "Reading · 0 % · 12 bytes of Zero KB · estimating time left…");
    EXPECT_EQ(transferCaption("Reading", {2 * MB, MB, 0.0}).toStdString(),
              "Reading · 100 % · 2 MB of 1 MB · Zero KB/s · estimating time left…");
}

TEST(FileManagerTransferView, WidgetFollowsItsStatus) {
    TransferProgressView view("Reading");
    view.resize(420, 40);
    auto* bar = view.findChild<QProgressBar*>("transferBar");
    auto* caption = view.findChild<QLabel*>("transferCaption");
    ASSERT_TRUE(bar && caption);
    EXPECT_EQ(bar->value(), 0);
    view.setStatus({3 * MB, 4 * MB, 1.5 * MB});
    // The bar counts in thousandths: 3 of 4 MB is 0.75, hence 750.
    EXPECT_EQ(bar->value(), 750);
    EXPECT_EQ(caption->text().toStdString(),
              "Reading · 75 % · 3 MB of 4 MB · 1.5 MB/s · less than a minute left");
    view.show();
    EXPECT_TRUE(OrvaneTesting::saveScreenshot(view, "fm-transfer-progress"));
}

} // namespace
