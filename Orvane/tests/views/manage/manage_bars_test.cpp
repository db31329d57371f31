// The Emu68 bar and the boot-menu bar drawn offscreen for the states a card can be in, over a
// model that has a real image open (its name is what the confirmations name).

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include "Orvane/tests/manage/ManageTestSupport.hpp"
#include "Orvane/views/manage/BootMenuBar.hpp"
#include "Orvane/views/manage/Emu68Bar.hpp"
#include "testing/qt/EventLoop.hpp"
#include "testing/qt/Screenshot.hpp"

using namespace ManageTesting;
using BuildKit::BootMenuCardState;
using BuildKit::Emu68Channel;
using BuildKit::Emu68UpdatePlan;
using BuildKit::PiStormBoard;
using Orvane::BootMenuBar;
using Orvane::Emu68Bar;
using Orvane::ManageEmu68Status;
using OrvaneTesting::saveScreenshot;

namespace {

// Both tests run over a model with a real image open, because the bars take the model by reference
// and their confirmations name the image file. The members depend on their order: image is built
// from world.temp, so world comes first, and model comes last so that it is destroyed before the
// world it was made from.
class ManageBarsView : public ::testing::Test {
protected:
    ManageBarsView() {
        buildHDF(image);
        world.publish();
        model = world.makeModel();
        model->openImage(image);
        // Opening goes on after openImage returns, so the constructor waits for it. EXPECT stands
        // here because GoogleTest's fatal assertions can't be used in a constructor; a failed open
        // is reported, but the test body still runs.
        EXPECT_TRUE(settle(*model));
    }
    // The second settle lets the work that close starts come to an end while model and world still
    // exist.
    ~ManageBarsView() override {
        model->close();
        settle(*model);
    }
    ManageWorld world;
    // The file name is part of the expected texts: the confirmations end in "on pistorm.img" or
    // "were on pistorm.img".
    fs::path image = world.temp / "pistorm.img";
    std::unique_ptr<Orvane::ManageSoftwareModel> model;
};

// Sets the three parts that most cases vary and leaves the rest at their defaults; a case that
// needs a channel, a backup or a flag sets it on the returned value.
ManageEmu68Status status(std::optional<std::string> tag, std::optional<PiStormBoard> board,
                         std::optional<Emu68UpdatePlan> plan) {
    ManageEmu68Status s;
    s.installation.tag = std::move(tag);
    s.installation.board = board;
    s.plan = std::move(plan);
    return s;
}

// The first version stays v1.0.5 whatever tag the status carries; the interrupted case pairs it
// with an installed v1.1.2.
Emu68UpdatePlan update(const std::string& to, bool formatChange) {
    return {Emu68UpdatePlan::Update{"v1.0.5", to, formatChange}};
}

// Asks whether the widget would be visible if its parent were, since the bars in the case tables
// are never shown and isVisible() would be false for everything in them. A null pointer counts as
// not shown.
bool shown(QWidget* widget) {
    return widget && widget->isVisibleTo(widget->parentWidget());
}

} // namespace

TEST_F(ManageBarsView, Emu68BarShowsWhatIsInstalledAndWhatCanBeDone) {
    struct Case {
        const char* what;
        ManageEmu68Status status;
        QString title, subtitle, channel;
        bool picker, spinner;
        QString updateButton, restoreButton; // empty: not shown
    };
    // Has no plan, like the "no answer" case below; the checking flag alone turns "could not check
    // for a newer release" into "checking GitHub…" with the spinner. The backup tag offers Restore
    // even while the check runs.
    auto checking = status(std::nullopt, std::nullopt, std::nullopt);
    checking.checking = true;
    checking.channel = Emu68Channel::prerelease;
    checking.installation.backupTag = "v1.0.4";
    // The record flag changes "detected" to "recorded at build", and the format change adds "moves
    // this image to Emu68 1.1" to the subtitle.
    auto recorded = status("v1.0.5", PiStormBoard::pistorm32lite, update("v1.1.2", true));
    recorded.installation.fromRecord = true;
    auto upToDate =
        status("v1.1.2", PiStormBoard::pistorm16, Emu68UpdatePlan{Emu68UpdatePlan::UpToDate{"v1.1.2"}});
    upToDate.installation.videoCore = "1.2";
    // There is a plan for v1.1.3, yet the table expects no Update button: an interrupted update
    // outranks a newer release, and Restore v1.0.5 is the one action left.
    auto interrupted = status("v1.1.2", PiStormBoard::pistorm32lite, update("v1.1.3", false));
    interrupted.installation.interruptedUpdate = true;
    interrupted.installation.backupTag = "v1.0.5";
    const std::vector<Case> cases{
        {"a 1.0 card recorded at build", recorded, "Emu68 v1.0.5 · PiStorm32 / PiStorm32-lite (A1200)",
         "recorded at build · v1.1.2 available — moves this image to Emu68 1.1", "Stable", false, false,
         "Update to v1.1.2…", ""},
        {"nothing known, still checking", checking, "Emu68 (version unknown) · board unknown",
         "detected · checking GitHub…", "Prerelease", true, true, "", "Restore v1.0.4…"},
        {"up to date", upToDate, "Emu68 v1.1.2 · PiStorm16 (A600)",
         "VideoCore.card 1.2 · detected · up to date", "Stable", false, false, "", ""},
        {"refused",
         status("v1.0.5", PiStormBoard::classic, Emu68UpdatePlan{Emu68UpdatePlan::Refused{"No way."}}),
         "Emu68 v1.0.5 · PiStorm Classic (A500 / A2000, 40-pin)", "detected · No way.", "Stable", false,
         false, "", ""},
        {"no answer", status("v1.0.5", PiStormBoard::pistorm32lite, std::nullopt),
         "Emu68 v1.0.5 · PiStorm32 / PiStorm32-lite (A1200)",
         "detected · could not check for a newer release", "Stable", false, false, "", ""},
        {"an update stopped half-way", interrupted, "Emu68 v1.1.2 · PiStorm32 / PiStorm32-lite (A1200)",
         "detected · an update was interrupted — restore the previous version", "Stable", false, false, "",
         "Restore v1.0.5…"},
    };
    for (const auto& c : cases) {
        // A new bar for each case, so nothing carries over from the state before.
        Emu68Bar bar(*model, c.status);
        EXPECT_EQ(bar.findChild<QLabel*>("emu68Title")->text(), c.title) << c.what;
        EXPECT_EQ(bar.findChild<QLabel*>("emu68Subtitle")->text(), c.subtitle) << c.what;
        EXPECT_EQ(bar.findChild<QToolButton*>("emu68Channel")->text(), c.channel) << c.what;
        EXPECT_EQ(shown(bar.findChild<QComboBox*>("emu68Board")), c.picker) << c.what;
        EXPECT_EQ(shown(bar.findChild<QProgressBar*>("emu68Checking")), c.spinner) << c.what;
        auto* updateButton = bar.findChild<QPushButton*>("emu68Update");
        // A hidden button is compared as an empty string, so one check covers both its visibility
        // and its wording. The shown() test also keeps text() from being called on null.
        EXPECT_EQ(shown(updateButton) ? updateButton->text() : QString(), c.updateButton) << c.what;
        auto* restoreButton = bar.findChild<QPushButton*>("emu68Restore");
        EXPECT_EQ(shown(restoreButton) ? restoreButton->text() : QString(), c.restoreButton) << c.what;
    }

    // A card that does not name its board starts on the first board; the picker changes it.
    {
        Emu68Bar bar(*model, checking);
        auto* picker = bar.findChild<QComboBox*>("emu68Board");
        EXPECT_EQ(picker->currentText(), "PiStorm32 / PiStorm32-lite (A1200)");
        EXPECT_EQ(picker->count(), 3);
        // Index 1 is the PiStorm16. The status still holds no board, so board() can get this
        // answer only from the picker.
        picker->setCurrentIndex(1);
        EXPECT_EQ(bar.board(), PiStormBoard::pistorm16);
        // click() returns with the confirmation still open, so the box must not run a blocking
        // event loop; with one, the checks below would not be reached until somebody closed it.
        bar.findChild<QPushButton*>("emu68Restore")->click();
        ASSERT_TRUE(bar.confirmation());
        EXPECT_EQ(bar.confirmation()->text(), "Restore Emu68 v1.0.4?");
        EXPECT_EQ(
            bar.confirmation()->informativeText(),
            "Puts back the Emu68 kernel, Pi firmware, overlays, config.txt and VideoCore.card that were on "
            "pistorm.img before the last update.");
        bar.confirmation()->reject();
    }

    // The confirmation's opening follows what the update replaces.
    const QString tail = " on pistorm.img. Your Kickstart ROM, Wi-Fi settings and everything on the Amiga "
                         "partitions stay. The current version is backed up and can be restored here.";
    // The installed version is v1.0.5 in all three rows. Rows one and two differ only in the
    // format flag, which adds the config.txt part; rows two and three differ only in the target,
    // and v1.1.2 names VideoCore.card where v1.0.6 does not.
    struct Opening {
        Emu68UpdatePlan plan;
        QString title, opening;
    };
    for (const auto& o : std::vector<Opening>{
             {update("v1.1.2", true), "Update Emu68 to v1.1.2?",
              "Replaces the Emu68 kernel, Pi firmware and overlays and VideoCore.card, and regenerates "
              "config.txt "
              "for Emu68 1.1 (your HDMI mode, USB and FrameThrower settings are kept)"},
             {update("v1.1.2", false), "Update Emu68 to v1.1.2?",
              "Replaces the Emu68 kernel, Pi firmware and overlays and VideoCore.card"},
             {update("v1.0.6", false), "Update Emu68 to v1.0.6?",
              "Replaces the Emu68 kernel, Pi firmware and overlays"},
         }) {
        Emu68Bar bar(*model, status("v1.0.5", PiStormBoard::pistorm32lite, o.plan));
        bar.resize(720, bar.sizeHint().height());
        bar.show();
        bar.findChild<QPushButton*>("emu68Update")->click();
        ASSERT_TRUE(bar.confirmation());
        EXPECT_EQ(bar.confirmation()->text(), o.title);
        EXPECT_EQ(bar.confirmation()->informativeText(), o.opening + tail);
        // Matches the first row alone, as the second has the same versions but formatChange false,
        // so the screenshot is written once and with the longest text.
        if (o.plan == update("v1.1.2", true)) {
            // The box takes its final size and handles pending events before it is captured.
            bar.confirmation()->adjustSize();
            QApplication::processEvents();
            EXPECT_TRUE(saveScreenshot(*bar.confirmation(), "manage-emu68-confirm"));
        }
        bar.confirmation()->reject();
        // Events that the rejection queued are handled before the count is read, so an operation
        // started late would still show up in it.
        QApplication::processEvents();
        EXPECT_EQ(model->runningOperations(), 0) << "Cancel starts nothing";
    }
}

TEST_F(ManageBarsView, BootMenuBarTellsTheStateAndOffersTheRepairOnlyWhenItHelps) {
    // The base state: the recorded and actual block agree at 2048 and config.txt has both the
    // include and the fallback. The other states are copies with a few fields changed, so a change
    // here reaches all the expected texts.
    BootMenuCardState healthy;
    healthy.recordedBlock = 2048;
    healthy.actualBlock = 2048;
    healthy.configIncludesSlot = true;
    healthy.configHasFallback = true;
    healthy.slotNames = "kick.rom";
    healthy.defaultFile = "kick.rom";
    auto withProfile = healthy;
    withProfile.defaultProfile = "A1200";
    withProfile.slotProfile = "A1200";
    auto moved = healthy;
    // The recorded block stays at 2048, which gives "looks for it at block 2048, it is at block
    // 4096". The lost fallback is the second problem, and the text puts it first.
    moved.actualBlock = 4096;
    moved.configHasFallback = false;
    // A warning without a Repair button: a repair rewrites the choice and config.txt but can't
    // bring back absent Kickstart files, so the text asks for them to be copied. The names appear
    // in the order given here.
    auto missingOnly = healthy;
    missingOnly.missingROMs = {"kick31.rom", "kick13.rom"};

    struct Case {
        const char* what;
        BootMenuCardState state;
        QString text, symbol;
        bool repair;
    };
    for (const auto& c : std::vector<Case>{
             {"healthy", healthy, "In order: the card starts on kick.rom, and the menu finds its choice.",
              "list.bullet.rectangle", false},
             {"healthy with a profile", withProfile,
              "In order: the card starts on kick.rom and Emu68 A1200, and the menu finds its choice.",
              "list.bullet.rectangle", false},
             {"two problems", moved,
              "config.txt names no Kickstart of its own: a damaged choice would leave the card without one. "
              "kickstart.cfg has moved: the boot menu looks for it at block 2048, it is at block 4096.",
              "exclamationmark.triangle", true},
             {"only missing files", missingOnly,
              "The boot menu names Kickstart files that are not on the boot partition: kick31.rom, "
              "kick13.rom. "
              "Copy them back, or write the card again.",
              "exclamationmark.triangle", false},
         }) {
        BootMenuBar bar(*model, c.state);
        EXPECT_EQ(bar.findChild<QLabel*>("bootMenuText")->text(), c.text) << c.what;
        // The symbol is compared by the name kept in the label's property, so the check does not
        // depend on how the picture is drawn.
        EXPECT_EQ(bar.findChild<QLabel*>("bootMenuSymbol")->property("symbol").toString(), c.symbol)
            << c.what;
        EXPECT_EQ(shown(bar.findChild<QPushButton*>("bootMenuRepair")), c.repair) << c.what;
    }

    // Uses the one state of the table that offers the repair.
    BootMenuBar bar(*model, moved);
    bar.findChild<QPushButton*>("bootMenuRepair")->click();
    ASSERT_TRUE(bar.confirmation());
    EXPECT_EQ(bar.confirmation()->text(), "Repair the Kickstart choice?");
    EXPECT_EQ(
        bar.confirmation()->informativeText(),
        "Writes the card's own Kickstart kick.rom into the choice, records where it now sits, and puts the "
        "card's own Kickstart and the include back into config.txt. No system's own partition is touched.");
    // Cancelling must leave the model idle: the card is written to only after the confirmation is
    // accepted.
    bar.confirmation()->reject();
    QApplication::processEvents();
    EXPECT_EQ(model->runningOperations(), 0);
}
