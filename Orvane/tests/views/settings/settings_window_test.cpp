// The Settings window over a real settings file and a real main view model.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QToolButton>
#include <QWidget>

#include <QTest>

#include <gtest/gtest.h>

#include <sstream>

#include <set>
#include <vector>

#include "Orvane/core/run/CustomPackageStore.hpp"
#include "Orvane/core/secrets/ApplicationIdentifier.hpp"
#include "Orvane/core/secrets/KeychainSecretBackend.hpp"
#include "Orvane/core/settings/ConfigPersistence.hpp"
#include "Orvane/core/settings/SettingsPanes.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"
#include "Orvane/core/updates/SoftwareUpdater.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/tests/support/AnswerCountingSecretBackend.hpp"
#include "Orvane/tests/support/AppCoreTestSupport.hpp"
#include "Orvane/tests/support/PostedEvents.hpp"
#include "Orvane/tests/support/ScriptedDialogs.hpp"
#include "Orvane/views/buildscreen/SectionComponents.hpp"
#include "Orvane/views/settings/SettingsWindow.hpp"
#include "buildkit/packages/PackageRepoSync.hpp"
#include "testing/PeerTool.hpp"
#include "testing/qt/EventLoop.hpp"
#include "testing/qt/PrivateDesktopSession.hpp"
#include "testing/qt/Screenshot.hpp"

using namespace Orvane;
using namespace OrvaneTesting;

namespace {

// The settings file as Python's json module reads it: one "key=value" line per key, sorted.
std::set<std::string> storedEntries(UserDefaults& defaults) {
    // Python opens the file on disk, so changes still held in memory have to be written out before
    // it starts.
    EXPECT_TRUE(defaults.synchronize());
    // An empty file counts as an empty object, so a user with nothing stored gives no lines
    // instead of a parse error. json.dumps escapes line breaks inside values, which keeps each
    // entry on one line, and sorting nested keys makes equal values print alike. A switch that is
    // on comes out as "debugMode=true".
    const auto run = runTool({"python3", "-c",
                              "import json,sys\n"
                              "t=open(sys.argv[1]).read()\n"
                              "d=json.loads(t) if t.strip() else {}\n"
                              "for k in sorted(d): print(k+'='+json.dumps(d[k],sort_keys=True))",
                              defaults.filePath().string()},
                             "python3");
    // A file that is not valid JSON makes Python exit with an error, and its message is shown here
    // instead of an empty set being taken for "nothing stored".
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::set<std::string> lines;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);)
        lines.insert(line);
    return lines;
}

// Names the keys whose entry was added, removed or given another value. With "debugMode=false"
// before and "debugMode=true" after, each line is on one side only, and both yield "debugMode",
// which the set keeps once. The cut is at the first '=', so a value may hold that sign.
std::set<std::string> changedKeys(const std::set<std::string>& before, const std::set<std::string>& after) {
    std::set<std::string> keys;
    for (const auto* side : {&before, &after}) {
        // The two sets are told apart by address, so passing the same object for both compares it
        // with itself and gives no keys.
        const auto* other = side == &before ? &after : &before;
        for (const std::string& line : *side) {
            if (!other->count(line))
                keys.insert(line.substr(0, line.find('=')));
        }
    }
    return keys;
}

// The window holds pointers to the user's settings, secrets and dialogs. It is declared last, so
// it is destroyed first, while everything it points to is still alive. Keep that order when adding
// members.
struct SettingsHarness {
    AppCoreTestSupport::IsolatedUser user;
    AppCoreTestSupport::ScriptedDialogs dialogs;
    std::unique_ptr<SettingsWindow> window;

    // Settings that a test wants the window to start with must be stored before this call. The
    // posted events are delivered at the end, so the window has taken its first layout when the
    // test looks at it.
    void open(const QString& assetsInUse = {}) {
        window = std::make_unique<SettingsWindow>(
            SettingsContext{user.defaults.get(), &user.secrets, nullptr, &dialogs, assetsInUse});
        window->resize(720, 900);
        window->show();
        AppCoreTestSupport::deliverPostedEvents();
    }
    UserDefaults& defaults() { return *user.defaults; }
    // Searches the selected pane only, so select the pane first. A widget that is not there is
    // recorded as a failure and comes back as null; a test that expects a widget to be gone
    // therefore calls findChild itself.
    template <typename T> T* find(const QString& name) {
        T* widget = window->paneWidget()->findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }
    // Lets the queued change signal reach the pane.
    void settle() { AppCoreTestSupport::deliverPostedEvents(); }
};

// The Remote Access pane over a keyring that answers only once its user has answered the
// desktop's prompt: the window opens at once and keeps turning, each token field says it is asking
// and takes no typing until the keyring has answered, and a token typed then is in the keyring
// (as secret-tool finds it) once the keyring answers again.
void tokenFieldsWhileTheKeyringWaitsForItsUser() {
    // Kept to the end of the process: the bus clients end the process when their bus goes away.
    auto& session = *new PrivateDesktopSession(PrivateDesktopSession::Services::secretService);
    // Asks through a separate tool and not through the store under test, so a token that
    // SecretStore merely remembers would not pass for a saved one.
    const auto lookUp = [&session](const char* account) {
        return session.secretTool({"lookup", "server", applicationIdentifier, "user", account});
    };
    AppCoreTestSupport::IsolatedUser user;
    // The wrapper counts the calls that were made and those that came back. The difference between
    // the two shows below who is waiting for whom.
    auto keyring = std::make_shared<AppCoreTestSupport::AnswerCountingSecretBackend>(
        std::make_shared<KeychainSecretBackend>(QString(applicationIdentifier)));
    // Written while the service still answers. Once it is held, this direct call would itself wait
    // for the keyring.
    ASSERT_TRUE(keyring->write("kept-t0ken", "rovik-token").ok);
    SecretStore store(keyring);
    OrvaneTesting::EventLoopBeats ticks;

    // The keyring answers nothing until it is let go (a call waiting on it ends only at the bus's
    // own limit): a pane that opened with no call answered did not wait for one.
    const int answeredBefore = keyring->answered();
    // Held before the window exists, so that even the first read of a token meets a keyring that
    // does not answer.
    session.holdSecretService(true);
    SettingsWindow window(SettingsContext{user.defaults.get(), &store, nullptr, nullptr, {}});
    window.resize(720, 900);
    window.show();
    window.selectPane(SettingsPane::remoteAccess);
    // Looked at straight after the pane opened, before the event loop is turned by the test. An
    // answer counted by now would have to have come inside the calls above.
    EXPECT_EQ(keyring->answered(), answeredBefore) << "the pane waited for the keyring on the main thread";
    ASSERT_TRUE(spinUntil([&] { return keyring->asked() > answeredBefore; }))
        << "the pane never asked the keyring";
    // The count is taken once the request is out, so the twenty further beats all fall in the time
    // the keyring is being asked. The check after them confirms that it had still not answered.
    const int ticksWhileAsking = ticks.count();
    EXPECT_TRUE(spinUntil([&] { return ticks.count() >= ticksWhileAsking + 20; }))
        << "the event loop stood still";
    EXPECT_EQ(keyring->answered(), answeredBefore) << "the event loop turned only once the keyring answered";
    auto* rovik = window.paneWidget()->findChild<QLineEdit*>("rovik-token");
    auto* home = window.paneWidget()->findChild<QLineEdit*>("diz2ur-token");
    ASSERT_TRUE(rovik && home);
    // Both fields wait, the one with a saved token and the one without: that there is no token is
    // also known only from the answer.
    for (auto* field : {rovik, home}) {
        EXPECT_FALSE(field->isEnabled());
        EXPECT_EQ(field->placeholderText(), "Asking the keychain…");
    }
    EXPECT_TRUE(saveScreenshot(window, "settings-remote-access-asking"));

    session.holdSecretService(false);
    ASSERT_TRUE(spinUntil([&] { return rovik->isEnabled() && home->isEnabled(); }, std::chrono::seconds(60)));
    EXPECT_EQ(rovik->text(), "kept-t0ken");
    EXPECT_EQ(home->text(), "");
    // No token was ever written for this account. The placeholder tells where a token is kept and
    // does not mean that there is one; the empty text above says that.
    EXPECT_EQ(home->placeholderText(), "Stored in the keychain");

    // Held a second time, now to catch the write. The field is already enabled, so it takes the
    // typing that follows.
    session.holdSecretService(true);
    home->setFocus();
    QTest::keyClicks(home, "typed-t0ken");
    // Taken after the typing and right before the save, so that nothing but the save can move it.
    const int answeredBeforeSave = keyring->answered();
    // Typing alone does not finish the edit and the focus stays in the field, so the signal is
    // sent by hand. It runs the directly connected slots before it returns, and the next check
    // therefore sees whether the save waited inside it.
    emit home->editingFinished();
    EXPECT_EQ(keyring->answered(), answeredBeforeSave)
        << "the save waited for the keyring on the main thread";
    ASSERT_TRUE(spinUntil([&] { return keyring->asked() > answeredBeforeSave; }))
        << "the save never reached the keyring";
    // The same proof as for the read: the loop beats on while the write is outstanding, and the
    // keyring's count of answers stands still.
    const int ticksBefore = ticks.count();
    EXPECT_TRUE(spinUntil([&] { return ticks.count() >= ticksBefore + 20; })) << "the event loop stood still";
    EXPECT_EQ(keyring->answered(), answeredBeforeSave)
        << "the event loop turned only once the keyring answered";
    EXPECT_TRUE(store.isAsking());
    session.holdSecretService(false);
    // The lookup below must come after the store is idle. Asked earlier, it could overtake the
    // write and find nothing.
    ASSERT_TRUE(spinUntil([&store] { return !store.isAsking(); }, std::chrono::seconds(60)));
    const auto saved = lookUp("diz2ur-token");
    EXPECT_EQ(saved.exitCode, 0) << saved.err;
    EXPECT_EQ(saved.out, "typed-t0ken");
    EXPECT_FALSE(window.paneWidget()->findChild<QLabel*>("diz2ur-token.problem")->isVisible());
}

} // namespace

// Runs in a process of its own, because the private desktop session is kept until the process ends
// and would reach into other tests. The body is a void function, since a failing ASSERT returns
// from the function it stands in.
TEST(SettingsWindowView, TheTokenFieldsWaitForAKeyringThatAsksWithoutHoldingUpTheWindow) {
    ORVANE_IN_FRESH_PROCESS(tokenFieldsWhileTheKeyringWaitsForItsUser());
}

// A keychain that cannot be read leaves the field open with the reason under it in the user's words
// (a locked one never reads as an empty token) and a way to ask again; one that does not take a
// typed token says so under the field too.
TEST(SettingsWindowView, TheTokenFieldsSayWhatTheKeychainRefused) {
    // One way the keychain can refuse a read, with what the field and the line under it should
    // then say. A null screenshot means that no picture is taken for that case.
    struct Case {
        KeychainProblem problem;
        const char* placeholder;
        const char* text; // how the line under the field starts
        bool asksAgain;
        const char* screenshot;
    };
    const Case cases[] = {
        {KeychainProblem::locked, "The keychain is locked",
         "The keychain is locked, so the saved token was not read.", true,
         "settings-remote-access-keychain-locked"},
        {KeychainProblem::notAnswered, "The keychain has not answered",
         "The keychain has not answered, so the saved token was not read.", true, nullptr},
        {KeychainProblem::failed, "Not read from the keychain",
         "The saved token was not read: the keychain gave an error: reads are switched off.", true, nullptr},
        {KeychainProblem::noKeychain, "No keychain on this desktop", "There is no keychain on this desktop",
         false, nullptr},
    };
    // A new user and window for each case, so neither the stored token nor the kind of failure
    // carries over from the one before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.placeholder);
        SettingsHarness h;
        // There is a token to be read, so an empty field below comes from the refusal and not from
        // an empty keychain.
        h.user.backend->setItem("rovik-token", "kept-t0ken");
        h.user.backend->setFailureKind(c.problem);
        h.user.backend->setFailReads(true);
        h.open();
        h.window->selectPane(SettingsPane::remoteAccess);
        auto* rovik = h.find<QLineEdit>("rovik-token");
        // The read ends on the event loop, with an answer or with a problem, and the field opens
        // in both cases. The texts are settled only then.
        ASSERT_TRUE(spinUntil([&] { return rovik->isEnabled(); }));
        auto* readProblem = h.find<QLabel>("rovik-token.problem");
        auto* askAgain = h.find<QPushButton>("rovik-token.askAgain");
        EXPECT_EQ(rovik->text(), "");
        EXPECT_EQ(rovik->placeholderText(), c.placeholder);
        EXPECT_TRUE(readProblem->isVisible());
        // Just the beginning is compared, so advice that follows it may be reworded without
        // touching the table.
        EXPECT_TRUE(readProblem->text().startsWith(c.text)) << readProblem->text().toStdString();
        EXPECT_EQ(askAgain->isVisible(), c.asksAgain);
        if (c.screenshot)
            EXPECT_TRUE(saveScreenshot(*h.window, c.screenshot));
        // On a desktop with no keychain there is nobody to ask again, so the second half does not
        // apply.
        if (!c.asksAgain)
            continue;
        // Unlocked, or answering again: asked again, the saved token comes.
        h.user.backend->setFailReads(false);
        QTest::mouseClick(askAgain, Qt::LeftButton);
        // The field was enabled before the click already, so that alone would prove nothing. The
        // store must also have finished asking.
        ASSERT_TRUE(spinUntil([&] { return rovik->isEnabled() && !h.user.secrets.isAsking(); }));
        EXPECT_EQ(rovik->text(), "kept-t0ken");
        EXPECT_FALSE(readProblem->isVisible());
        EXPECT_FALSE(askAgain->isVisible());
    }
}

// A refused write has to leave three things behind: a note under the field, the typed text still
// in it, and no copy of the token anywhere else. Typing again once the keychain takes it clears
// the note.
TEST(SettingsWindowView, ATokenTheKeychainDidNotTakeIsSaidUnderItsField) {
    SettingsHarness h;
    h.open();
    h.window->selectPane(SettingsPane::remoteAccess);
    auto* home = h.find<QLineEdit>("diz2ur-token");
    // The read has to end before typing, because a field that is still asking is disabled and
    // takes no keys.
    ASSERT_TRUE(spinUntil([&] { return home->isEnabled(); }));
    // Switched on only after the read went well, so that what fails is the write alone.
    h.user.backend->setFailureKind(KeychainProblem::locked);
    h.user.backend->setFailWrites(true);
    home->setFocus();
    QTest::keyClicks(home, "typed-t0ken");
    emit home->editingFinished();
    auto* writeProblem = h.find<QLabel>("diz2ur-token.problem");
    ASSERT_TRUE(spinUntil([writeProblem] { return writeProblem->isVisible(); }));
    EXPECT_EQ(writeProblem->text(), "The token is not saved: the keychain is locked.");
    EXPECT_FALSE(h.user.backend->hasItem("diz2ur-token"));
    EXPECT_EQ(home->text(), "typed-t0ken") << "what was typed stays to try again";
    EXPECT_TRUE(saveScreenshot(*h.window, "settings-remote-access-keychain-refused"));
    // A refused token must not fall back into the settings file, where it would stand in plain
    // text. npos means that the text was not found.
    EXPECT_EQ(AppCoreTestSupport::readText(h.defaults().filePath()).find("typed-t0ken"), std::string::npos);

    // Typed again once the keychain takes it, the note goes.
    h.user.backend->setFailWrites(false);
    // Nothing is selected first, so the "!" is added to the text that stayed in the field, and the
    // value saved is "typed-t0ken!".
    home->setFocus();
    QTest::keyClicks(home, "!");
    emit home->editingFinished();
    ASSERT_TRUE(spinUntil([&h] { return !h.user.secrets.isAsking(); }));
    EXPECT_FALSE(writeProblem->isVisible());
    EXPECT_EQ(h.user.secrets.get("diz2ur-token").value, "typed-t0ken!");
}

namespace {

// A fresh profile on a desktop with no keychain at all: no session bus named, under an X display
// whose bus the keyring library would have to start with dbus-launch. The fields say there is no
// keychain, in the user's words, and nothing of the library's own error.
void tokenFieldsWithoutAKeychain() {
    // Never deleted, so it lasts until the process ends. The environment is changed after it is
    // made and before the store is, so the store meets a desktop with no bus address.
    new PrivateDesktopSession(PrivateDesktopSession::Services::noBus);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("DISPLAY", ":97", 1);
    AppCoreTestSupport::IsolatedUser user;
    // The real keychain backend without a counting wrapper: what matters here is how its own
    // failure is put into words.
    SecretStore store(std::make_shared<KeychainSecretBackend>(QString(applicationIdentifier)));
    SettingsWindow window(SettingsContext{user.defaults.get(), &store, nullptr, nullptr, {}});
    window.resize(720, 900);
    window.show();
    window.selectPane(SettingsPane::remoteAccess);
    for (const char* account : {"rovik-token", "diz2ur-token"}) {
        SCOPED_TRACE(account);
        auto* field = window.paneWidget()->findChild<QLineEdit*>(account);
        ASSERT_NE(field, nullptr);
        // The field opens even though there is nothing to read from: a failed answer ends the wait
        // as a good one does.
        ASSERT_TRUE(spinUntil([&] { return field->isEnabled(); }, std::chrono::seconds(60)));
        EXPECT_EQ(field->placeholderText(), "No keychain on this desktop");
        const QString said = window.paneWidget()->findChild<QLabel*>(QString(account) + ".problem")->text();
        EXPECT_TRUE(said.startsWith("There is no keychain on this desktop")) << said.toStdString();
        // The library's own message would speak of its bus. Looking for that word catches such a
        // text being passed on behind the friendly opening.
        EXPECT_FALSE(said.contains("dbus")) << said.toStdString();
    }
    EXPECT_TRUE(saveScreenshot(window, "settings-remote-access-no-keychain"));
}

} // namespace

// The body changes environment variables, which belong to the whole process, so it gets one of its
// own.
TEST(SettingsWindowView, ADesktopWithoutAKeychainIsSaidInTheUsersWords) {
    ORVANE_IN_FRESH_PROCESS(tokenFieldsWithoutAKeychain());
}

// The sidebar's titles and their order are written out here, so adding, renaming or moving a pane
// has to change this list. The second half opens the panes from the table itself and so follows
// it.
TEST(SettingsWindowView, SidebarListsEveryPaneAndShowsEachOne) {
    SettingsHarness h;
    h.open();
    auto* sidebar = h.window->findChild<QListWidget*>("settingsSidebar");
    ASSERT_NE(sidebar, nullptr);
    QStringList titles;
    for (int i = 0; i < sidebar->count(); ++i)
        titles << sidebar->item(i)->text();
    EXPECT_EQ(titles, (QStringList{"Build", "Classic", "Emulators", "Floppy", "PiStorm", "Storage",
                                   "Packages", "Remote Access", "Debug"}));
    for (const SettingsPaneInfo& info : settingsPanes()) {
        h.window->selectPane(info.pane);
        ASSERT_NE(h.window->paneWidget(), nullptr);
        // selectPane() has to have replaced the shown pane by the time it returns; no events are
        // delivered in between.
        EXPECT_EQ(h.window->paneWidget()->objectName(), QStringLiteral("pane.") + info.identifier);
        EXPECT_FALSE(h.window->paneWidget()->findChildren<QWidget*>().isEmpty());
    }
}

namespace {

// Whether a picture has both drawn and see-through pixels: a blank or solid square is no symbol.
bool hasInkOnClear(const QPixmap& pixmap) {
    // Brought to one format with an alpha channel before the pixels are read. A null pixmap
    // becomes an image of zero size, the loops do not run, and the answer is false.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    bool ink = false;
    bool clear = false;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(image.pixel(x, y));
            // Ink is more than half opaque, clear is fully see-through. The half-tones of a
            // smoothed edge, an alpha of 60 for example, count as neither.
            ink = ink || alpha > 128;
            clear = clear || alpha == 0;
        }
    }
    // A solid square has ink but nothing clear, and an empty picture is clear without ink, so both
    // fail.
    return ink && clear;
}

} // namespace

// The sidebar and the section headings show our own pictures, whatever icon theme the desktop has:
// each is drawn, and no two panes share one.
TEST(SettingsWindowView, SymbolsAreOurOwnPicturesWithoutAnIconTheme) {
    // The theme name is a setting of the whole process, so it is remembered here and put back at
    // the end for the tests that follow.
    const QString theme = QIcon::themeName();
    // Set before the window is made, so icons fetched while it is being built already find no
    // theme.
    QIcon::setThemeName(QStringLiteral("orvane-test-no-such-theme"));
    SettingsHarness h;
    h.open();
    auto* sidebar = h.window->findChild<QListWidget*>("settingsSidebar");
    ASSERT_NE(sidebar, nullptr);
    std::vector<QImage> paneIcons;
    for (int i = 0; i < sidebar->count(); ++i) {
        const QPixmap icon = sidebar->item(i)->icon().pixmap(16, 16);
        EXPECT_TRUE(hasInkOnClear(icon)) << sidebar->item(i)->text().toStdString();
        const QImage image = icon.toImage();
        // Compared with every earlier icon and not just the last one, by content: QImage's
        // comparison looks at the pixels, so two copies of the same drawing are found out.
        for (const QImage& earlier : paneIcons)
            EXPECT_NE(image, earlier) << sidebar->item(i)->text().toStdString();
        paneIcons.push_back(image);
    }
    int sections = 0;
    for (const SettingsPaneInfo& info : settingsPanes()) {
        h.window->selectPane(info.pane);
        for (const QGroupBox* box : h.window->paneWidget()->findChildren<QGroupBox*>()) {
            if (!box->objectName().startsWith("section."))
                continue;
            ++sections;
            // The label is looked up without a name, so the heading's symbol has to be the first
            // label found in its box. Another label put before it would be tested in its place.
            const QLabel* icon = box->findChild<QLabel*>();
            ASSERT_NE(icon, nullptr);
            EXPECT_TRUE(hasInkOnClear(icon->pixmap())) << box->objectName().toStdString();
        }
    }
    // Without this the loop would pass if no box carried a "section." name any more.
    EXPECT_GT(sections, 0);
    QIcon::setThemeName(theme);
}

// Stores values of the wrong type, out of range or not valid as text, then opens every pane. A
// pane may show such a value in its own way, but looking must not change it, so the file has to be
// the same byte for byte afterwards.
TEST(SettingsWindowView, OpeningEveryPaneOverBadValuesWritesNothing) {
    SettingsHarness h;
    UserDefaults& d = h.defaults();
    d.setString("debugMode", "yes");
    d.setInteger("emu68.floppy.revolutions", 42);
    d.setInteger("emu68.floppy.settleMs", -3);
    d.setInteger("emu68.floppy.busType", 7);
    d.setString("emu68.floppy.deviceKind", "GREASEWEAZLE");
    d.setString("emu68.misterCore", "Bigmig");
    d.setString("emu68.ntpServer", QString(254, QChar('n')));
    d.setString("emu68.misterEthernetAddress", "2001:db8::1");
    // The 1 is widened before the shift; as a plain int it could not be shifted by 62 places.
    d.setInteger("sizeReduction8GB", int64_t(1) << 62);
    d.setString("sizeReduction64GB", "lots");
    d.setInteger("emu68.rovikPort", -5);
    d.setString("emu68.classicMask", "nonsense");
    // Written out now, so that the text read next is the file with the bad values in it and the
    // later comparison has a true starting point.
    ASSERT_TRUE(d.synchronize());
    const std::string before = AppCoreTestSupport::readText(d.filePath());
    h.open();
    for (const SettingsPaneInfo& info : settingsPanes()) {
        h.window->selectPane(info.pane);
        h.settle();
    }
    h.window->selectPane(SettingsPane::floppy);
    // The number is shown as it is stored. Showing a corrected one would hide what is really in
    // the file.
    EXPECT_EQ(h.find<QWidget>("emu68.floppy.revolutions")->findChild<QLabel*>("value")->text(),
              QStringLiteral("Revolutions per track: 42"));
    // Unreadable choices are shown in two ways: this unknown name falls back to "Auto-detect",
    // while the bus number 7 leaves its picker with nothing selected, index -1.
    EXPECT_EQ(h.find<QComboBox>("emu68.floppy.deviceKind")->currentText(), QStringLiteral("Auto-detect"));
    EXPECT_EQ(h.find<QComboBox>("emu68.floppy.busType")->currentIndex(), -1);
    h.window->selectPane(SettingsPane::debug);
    EXPECT_TRUE(h.find<QCheckBox>("debugMode")->isChecked());
    // The window is destroyed before the file is read again, so a write made while closing would
    // be noticed too.
    h.window.reset();
    ASSERT_TRUE(d.synchronize());
    EXPECT_EQ(AppCoreTestSupport::readText(d.filePath()), before);
}

// Runs through one control of several kinds: check box, radio button and stepper. After each click
// the stored entries may differ in that control's key and in no other.
TEST(SettingsWindowView, OneClickChangesExactlyOneKey) {
    SettingsHarness h;
    h.open();
    // The actions are generic lambdas, so the harness has a dependent type inside them, and calls
    // to its templates need the word "template" before the name.
    struct Click {
        SettingsPane pane;
        std::function<void(SettingsHarness&)> act;
        std::string key;
    };
    const Click clicks[] = {
        {SettingsPane::build, [](auto& s) { s.template find<QCheckBox>("emu68.bootManager")->click(); },
         "emu68.bootManager"},
        {SettingsPane::build, [](auto& s) { s.template find<QCheckBox>("emu68.syncClock")->click(); },
         "emu68.syncClock"},
        {SettingsPane::classic, [](auto& s) { s.template find<QCheckBox>("emu68.networkAtBoot")->click(); },
         "emu68.networkAtBoot"},
        {SettingsPane::mister,
         [](auto& s) { s.template find<QRadioButton>("emu68.misterCore.bigmig")->click(); },
         "emu68.misterCore"},
        {SettingsPane::floppy,
         [](auto& s) {
             // A stepper is a plain widget named after its key, with the tool buttons "up" and
             // "down" and a label "value" inside, so the button is looked up within it.
             s.template find<QWidget>("emu68.floppy.revolutions")
                 ->template findChild<QToolButton*>("up")
                 ->click();
         },
         "emu68.floppy.revolutions"},
        {SettingsPane::floppy,
         [](auto& s) { s.template find<QCheckBox>("emu68.floppy.verifyWrites")->click(); },
         "emu68.floppy.verifyWrites"},
        {SettingsPane::packages,
         [](auto& s) { s.template find<QCheckBox>("emu68.offlinePackageMode")->click(); },
         "emu68.offlinePackageMode"},
        {SettingsPane::debug, [](auto& s) { s.template find<QCheckBox>("debugMode")->click(); }, "debugMode"},
    };
    // All clicks share one window and one file, so the starting point is read anew each time and
    // earlier changes do not count.
    for (const Click& click : clicks) {
        h.window->selectPane(click.pane);
        const auto before = storedEntries(h.defaults());
        click.act(h);
        h.settle();
        // The sets must be equal: a click that stored nothing fails here just like one that stored
        // a second key.
        EXPECT_EQ(changedKeys(before, storedEntries(h.defaults())), std::set<std::string>{click.key})
            << click.key;
    }
    // One step up from the default of 3.
    EXPECT_EQ(h.defaults().integerForKey("emu68.floppy.revolutions"), 4);
    // Stored as a true boolean. The text "true" would be another QVariant and would not pass.
    EXPECT_EQ(h.defaults().objectForKey("debugMode"), QVariant(true));
}

// The view model and the window share one set of settings and know nothing else of each other
// here. A change made in a pane has to reach the build configuration through those settings while
// both are alive.
TEST(SettingsWindowView, APaneWriteReachesTheBuildConfiguration) {
    SettingsHarness h;
    MainViewModel vm(false, h.defaults(), h.user.secrets);
    // The clock switch starts on, so the click below turns it off. Were it off already, the wait
    // would end at once and prove the wrong thing.
    ASSERT_TRUE(vm.configuration().options.syncClock);
    h.open();
    h.find<QCheckBox>("emu68.syncClock")->click();
    EXPECT_TRUE(spinUntil([&] { return !vm.configuration().options.syncClock; }));
    h.window->selectPane(SettingsPane::classic);
    auto* mask = h.find<QLineEdit>("emu68.classicMask");
    mask->setFocus();
    mask->selectAll();
    // No editingFinished is sent, so the mask has to be stored while it is being typed.
    QTest::keyClicks(mask, "0x10");
    EXPECT_TRUE(spinUntil([&] { return vm.configuration().hardware.classicMask == "0x10"; }));
}

// One walk through the Build pane in which later steps rest on earlier ones: the odd server name
// typed first is the one that has to survive switching the clock off. Mind that when moving steps.
TEST(SettingsWindowView, BuildPaneTimeServerBootMenuAndPaths) {
    SettingsHarness h;
    h.open("");
    auto* servers = h.find<QComboBox>("timeServer");
    auto* custom = h.find<QLineEdit>("emu68.ntpServer");
    auto* warning = h.find<QLabel>("timeServerWarning");
    EXPECT_EQ(servers->currentData().toString(), QStringLiteral("pool.ntp.org"));
    EXPECT_TRUE(custom->isHidden());
    ASSERT_TRUE(saveScreenshot(*h.window, "settings-build"));

    // "Custom…" opens the field on the stored host, with no warning and nothing written.
    const auto before = storedEntries(h.defaults());
    // The last entry is "Custom…". Setting the index from code does not send activated(), which Qt
    // keeps for a choice by the user, so the signal follows by hand.
    servers->setCurrentIndex(servers->count() - 1);
    emit servers->activated(servers->count() - 1);
    h.settle();
    EXPECT_FALSE(custom->isHidden());
    EXPECT_EQ(custom->text(), QStringLiteral("pool.ntp.org"));
    EXPECT_TRUE(warning->isHidden());
    EXPECT_EQ(storedEntries(h.defaults()), before);
    custom->setFocus();
    custom->selectAll();
    QTest::keyClicks(custom, "time server.");
    h.settle();
    // Stored exactly as typed although a host name cannot hold a space. The pane warns and names
    // the server the build will use, instead of changing what the user wrote.
    EXPECT_EQ(h.defaults().stringForKey("emu68.ntpServer"), QStringLiteral("time server."));
    EXPECT_FALSE(warning->isHidden());
    EXPECT_EQ(warning->text(), QStringLiteral("Not a server name. The build uses pool.ntp.org instead."));

    // Clock off: picker and field greyed, the server kept.
    h.find<QCheckBox>("emu68.syncClock")->click();
    h.settle();
    EXPECT_FALSE(servers->isEnabled());
    EXPECT_FALSE(custom->isEnabled());
    EXPECT_EQ(h.defaults().stringForKey("emu68.ntpServer"), QStringLiteral("time server."));
    // The clock goes on again, so the rest of the walk works on an enabled section.
    h.find<QCheckBox>("emu68.syncClock")->click();

    // The boot-menu switches follow the boot manager and keep their values.
    auto* rtg = h.find<QCheckBox>("emu68.bootMenuRTG");
    // Greyed while the boot manager is off, which is how it starts. Below, the switch is turned on
    // and the manager off again, and it must then be grey and still checked.
    EXPECT_FALSE(rtg->isEnabled());
    h.find<QCheckBox>("emu68.bootManager")->click();
    h.settle();
    ASSERT_TRUE(rtg->isEnabled());
    rtg->click();
    h.find<QCheckBox>("emu68.bootManager")->click();
    h.settle();
    EXPECT_FALSE(rtg->isEnabled());
    EXPECT_TRUE(rtg->isChecked());

    // PFS3 handler: chosen through the panel, shown cut in the middle, reset empties it.
    auto* pfs3 = h.find<QWidget>("emu68.pfs3HandlerPath");
    auto* reset = pfs3->findChild<QPushButton*>("reset");
    // There is nothing to reset while no path is stored.
    EXPECT_FALSE(reset->isEnabled());
    pfs3->findChild<QPushButton*>("choose")->click();
    // The scripted dialogs keep the request instead of opening a panel. The test stops here if
    // there was none, because front() of an empty list must not be read.
    ASSERT_EQ(h.dialogs.shown.size(), 1u);
    EXPECT_FALSE(h.dialogs.shown.front().open->choosesFolder);
    EXPECT_EQ(h.dialogs.shown.front().open->message, "Choose pfs3aio or a pfs3aio.lha archive");
    const std::string longPath = "/home/amiga/Downloads/handlers/pfs3aio-release-candidates/"
                                 "pfs3aio-19.2-with-a-very-long-name-for-testing/pfs3aio.lha";
    // Stands for the user picking this file, and the path is stored from the answer.
    h.dialogs.answer(std::filesystem::path(longPath));
    h.settle();
    EXPECT_EQ(h.defaults().stringForKey("emu68.pfs3HandlerPath"), QString::fromStdString(longPath));
    EXPECT_TRUE(reset->isEnabled());
    // text() gives the full path, although the box draws it shortened.
    EXPECT_EQ(pfs3->findChild<SelectableValueBox*>("value")->text(), QString::fromStdString(longPath));

    // The assets folder takes effect only at the next start.
    auto* restart = h.find<QLabel>("assetsRestartNote");
    EXPECT_TRUE(restart->isHidden());
    // Stored past the widgets, as another part of the program would do it. The open pane has to
    // notice the change and show the note.
    h.defaults().setString("emu68.assetsRootPath", "/srv/assets");
    h.settle();
    EXPECT_FALSE(restart->isHidden());
    EXPECT_EQ(restart->text(), QStringLiteral("Takes effect the next time Orvane starts."));
    h.window->findChild<QScrollArea*>("settingsDetail")->ensureWidgetVisible(pfs3);
    AppCoreTestSupport::deliverPostedEvents();
    ASSERT_TRUE(saveScreenshot(*h.window, "settings-build-custom"));
    reset->click();
    h.settle();
    // An empty string equals a null QString in Qt, so this holds whether the reset stores an empty
    // text or removes the key.
    EXPECT_EQ(h.defaults().stringForKey("emu68.pfs3HandlerPath"), QString());
    EXPECT_FALSE(reset->isEnabled());
}

// Two groups with a reset button each. The first reset must leave the other group's bad value
// alone, and only the second one may replace "fast" and take its marker away.
TEST(SettingsWindowView, ClassicPaneMarksControllerValuesAndResetsItsGroups) {
    SettingsHarness h;
    h.defaults().setString("emu68.classicMaxTransfer", "fast");
    h.open();
    h.window->selectPane(SettingsPane::classic);
    auto* marker = h.find<QLabel>("emu68.classicMaxTransfer.marker");
    // The value is marked, not corrected: "fast" stays in the settings, and the tool tip tells
    // what builds use in its place.
    EXPECT_FALSE(marker->isHidden());
    EXPECT_EQ(marker->toolTip(), QStringLiteral("Not a number: builds use 0x1fe00"));
    EXPECT_TRUE(h.find<QLabel>("emu68.classicMask.marker")->isHidden());
    EXPECT_FALSE(h.find<QLineEdit>("emu68.a314Interrupt")->isEnabled()) << "a314.config is off";
    ASSERT_TRUE(saveScreenshot(*h.window, "settings-classic"));
    h.find<QPushButton>("a314Reset")->click();
    h.settle();
    EXPECT_EQ(h.defaults().stringForKey("emu68.a314Interrupt"), QStringLiteral("6"));
    EXPECT_EQ(h.defaults().stringForKey("emu68.classicMaxTransfer"), QStringLiteral("fast"));
    h.find<QPushButton>("controllerReset")->click();
    h.settle();
    // The same value that the tool tip named, so the marker has nothing left to say.
    EXPECT_EQ(h.defaults().stringForKey("emu68.classicMaxTransfer"), QStringLiteral("0x1fe00"));
    EXPECT_TRUE(marker->isHidden());
}

// Choosing BigMig greys the network choice but keeps it, both on screen and in the settings, so it
// is there again when another core is chosen. The address marks are checked in the same pane.
TEST(SettingsWindowView, EmulatorsPaneBigMigDisablesTheNetworkPickerAndMarksAddresses) {
    SettingsHarness h;
    h.defaults().setString("emu68.misterNetwork", "ppp");
    h.open();
    h.window->selectPane(SettingsPane::mister);
    auto* ppp = h.find<QRadioButton>("emu68.misterNetwork.ppp");
    EXPECT_TRUE(ppp->isEnabled());
    EXPECT_TRUE(ppp->isChecked());
    EXPECT_EQ(h.find<QLineEdit>("emu68.misterEthernetNetmask")->text(), QStringLiteral("255.255.255.0"));
    h.find<QRadioButton>("emu68.misterCore.bigmig")->click();
    auto* address = h.find<QLineEdit>("emu68.misterEthernetAddress");
    address->setFocus();
    // The last part, 256, is one more than an address byte can hold, so this field is marked and
    // the untouched gateway is not.
    QTest::keyClicks(address, "192.168.1.256");
    h.settle();
    EXPECT_FALSE(ppp->isEnabled());
    EXPECT_TRUE(ppp->isChecked()) << "the network choice is kept";
    EXPECT_EQ(h.defaults().stringForKey("emu68.misterNetwork"), QStringLiteral("ppp"));
    // Several labels share one name, so the visible one is the note that counts. If none is
    // visible the result is a null string, and the comparisons below fail.
    const auto shownNote = [&](const char* name) {
        for (QLabel* note : h.window->paneWidget()->findChildren<QLabel*>(name)) {
            if (note->isVisible())
                return note->text();
        }
        return QString();
    };
    EXPECT_TRUE(shownNote("misterNetworkNote").startsWith("PPP over the serial port"));
    EXPECT_TRUE(shownNote("misterCoreNote").startsWith("BigMig ("));
    EXPECT_FALSE(h.find<QLabel>("emu68.misterEthernetAddress.marker")->isHidden());
    EXPECT_TRUE(h.find<QLabel>("emu68.misterEthernetGateway.marker")->isHidden());
    ASSERT_TRUE(saveScreenshot(*h.window, "settings-emulators-bigmig"));
}

// Shows the defaults first, then steps a value down to its limit. The timing reset has to bring
// back the two waits but not the number of revolutions, which it does not cover.
TEST(SettingsWindowView, FloppyPaneDefaultsSteppersAndTimingReset) {
    SettingsHarness h;
    h.open();
    h.window->selectPane(SettingsPane::floppy);
    const auto label = [&](const char* key) {
        return h.find<QWidget>(key)->findChild<QLabel*>("value")->text();
    };
    EXPECT_EQ(h.find<QComboBox>("emu68.floppy.deviceKind")->currentText(), QStringLiteral("Auto-detect"));
    EXPECT_EQ(h.find<QComboBox>("emu68.floppy.busType")->currentText(),
              QStringLiteral("Shugart (real Amiga drives)"));
    EXPECT_EQ(h.find<QComboBox>("emu68.floppy.defaultDensity")->currentText(), QStringLiteral("DD (880K)"));
    EXPECT_EQ(label("emu68.floppy.revolutions"), QStringLiteral("Revolutions per track: 3"));
    EXPECT_EQ(label("emu68.floppy.motorSpinUpMs"), QStringLiteral("Motor spin-up wait: 750 ms"));
    EXPECT_EQ(label("emu68.floppy.settleMs"), QStringLiteral("Head settle after seek: 15 ms"));
    ASSERT_TRUE(saveScreenshot(*h.window, "settings-floppy"));
    auto* settleDown = h.find<QWidget>("emu68.floppy.settleMs")->findChild<QToolButton*>("down");
    // Five steps bring the 15 ms down to 0. A disabled button ignores click(), so once the limit
    // is reached further clicks do nothing.
    for (int i = 0; i < 5; ++i) {
        settleDown->click();
        h.settle();
    }
    EXPECT_EQ(h.defaults().integerForKey("emu68.floppy.settleMs"), 0);
    EXPECT_FALSE(settleDown->isEnabled());
    // Takes the revolutions from 3 to 2 before the reset, so that a reset reaching too far would
    // show as 3 again.
    h.find<QWidget>("emu68.floppy.revolutions")->findChild<QToolButton*>("down")->click();
    h.settle();
    h.find<QPushButton>("timingReset")->click();
    h.settle();
    EXPECT_EQ(h.defaults().integerForKey("emu68.floppy.settleMs"), 15);
    EXPECT_EQ(h.defaults().integerForKey("emu68.floppy.motorSpinUpMs"), 750);
    EXPECT_EQ(h.defaults().integerForKey("emu68.floppy.revolutions"), 2) << "the reset keeps the revolutions";
}

// Two promises about text fields: a size that is not a whole number is not stored and stays on
// screen to be fixed, and a token goes to the keychain and not into the settings file.
TEST(SettingsWindowView, NumberFieldsRefuseWhatIsNotANumberAndTokensStayOutOfTheFile) {
    SettingsHarness h;
    h.open();
    h.window->selectPane(SettingsPane::storage);
    auto* reduction = h.find<QLineEdit>("sizeReduction8GB");
    EXPECT_EQ(reduction->text(), QStringLiteral("300"));
    const auto before = storedEntries(h.defaults());
    // Pasted whole, as a paste edits the field.
    reduction->setFocus();
    // A letter, a number of twenty digits, which is more than 64 bits hold, and a line break.
    // setText() does not send textEdited(), which Qt keeps for edits by the user, so it is sent by
    // hand as a paste would do.
    for (const char* pasted : {"12a", "12345678901234567890", "1\n2"}) {
        reduction->setText(pasted);
        emit reduction->textEdited(pasted);
        h.settle();
        // Nothing at all may have changed, so taking the "12" out of "12a" would fail.
        EXPECT_EQ(storedEntries(h.defaults()), before) << pasted;
        EXPECT_EQ(reduction->text(), QString(pasted)) << "the refused text stays for the user to fix";
    }
    reduction->selectAll();
    QTest::keyClicks(reduction, "500");
    h.settle();
    EXPECT_EQ(h.defaults().integerForKey("sizeReduction8GB"), 500);

    h.window->selectPane(SettingsPane::remoteAccess);
    auto* token = h.find<QLineEdit>("diz2ur-token");
    EXPECT_EQ(token->echoMode(), QLineEdit::Password);
    ASSERT_TRUE(spinUntil([token] { return token->isEnabled(); })) << "the keychain answered";
    token->setFocus();
    QTest::keyClicks(token, "secret-token");
    emit token->editingFinished();
    // The save goes on after editingFinished has returned, so the keychain is read only once the
    // store is idle.
    ASSERT_TRUE(spinUntil([&h] { return !h.user.secrets.isAsking(); }));
    EXPECT_EQ(h.user.secrets.get("diz2ur-token").value, QStringLiteral("secret-token"));
    // Searches the whole text of the file, so the token would be found under whatever key it
    // stood.
    EXPECT_EQ(AppCoreTestSupport::readText(h.defaults().filePath()).find("secret-token"), std::string::npos);
}

TEST(SettingsWindowView, DebugPane) {
    SettingsHarness h;
    h.open();
    h.window->selectPane(SettingsPane::debug);
    auto* toggle = h.find<QCheckBox>("debugMode");
    EXPECT_FALSE(toggle->isChecked());
    ASSERT_TRUE(saveScreenshot(*h.window, "settings-debug"));
    // Two clicks with no events in between: the switch goes on and off again, and the last state
    // is the one that must be stored.
    toggle->click();
    toggle->click();
    h.settle();
    // An explicit false is expected. A removed key would give an empty QVariant, which is not
    // equal to it.
    EXPECT_EQ(h.defaults().objectForKey("debugMode"), QVariant(false)) << "switched off, the key stays";
}

TEST(SettingsWindowView, PackagesPaneChoosesTheRepositoryTheRefreshAndBuildsUse) {
    SettingsHarness h;
    h.open();
    h.window->selectPane(SettingsPane::packages);
    auto* address = h.find<QLineEdit>("emu68.packageRepoURL");
    auto* key = h.find<QLineEdit>("emu68.packageRepoPublicKey");
    // Asked from the code instead of written out, because the built-in address may be empty. The
    // placeholder has one wording for each case, and both are covered.
    const auto builtIn = BuildKit::PackageRepoSync::builtInRepository();
    EXPECT_TRUE(address->text().isEmpty());
    if (builtIn.baseURL.empty())
        EXPECT_EQ(address->placeholderText(), QStringLiteral("https://… (none built in)"));
    else
        EXPECT_EQ(address->placeholderText(), QString::fromStdString(builtIn.baseURL));
    ASSERT_TRUE(saveScreenshot(*h.window, "settings-packages"));

    const auto before = storedEntries(h.defaults());
    address->setFocus();
    QTest::keyClicks(address, "https://example.org/amiga/");
    h.settle();
    // Typing the address must leave the key's setting alone, although the two belong together.
    EXPECT_EQ(changedKeys(before, storedEntries(h.defaults())),
              std::set<std::string>{"emu68.packageRepoURL"});
    key->setFocus();
    QTest::keyClicks(key, "S2V5");
    h.settle();
    EXPECT_EQ(ConfigPersistence::packageRepository(h.defaults()),
              (BuildKit::PackageRepository{"https://example.org/amiga", "S2V5"}));
}

// Escape and Ctrl+W, each on a window of its own, because the first one closes it.
TEST(SettingsWindowView, EscapeAndCloseShortcutsCloseTheWindow) {
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        SettingsHarness h;
        h.open();
        h.window->activateWindow();
        // Shortcuts are delivered to the active window, so the keys have to wait until the desktop
        // has made it that.
        ASSERT_TRUE(QTest::qWaitForWindowActive(h.window.get(), OrvaneTesting::hangLimitMsecs()));
        h.window->selectPane(SettingsPane::packages);
        // The focus is put into a text field on purpose: the shortcut has to work there too and
        // must not be swallowed as typing.
        h.find<QLineEdit>("customPackageName")->setFocus();
        QTest::keySequence(QApplication::focusWidget(), keys);
        EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return !h.window->isVisible(); }))
            << keys.toString().toStdString();
    }
}

// The sections other messages of the program send the user to, each bound to its setting.
TEST(SettingsWindowView, PiStormPaneHardwareAndBootBundle) {
    SettingsHarness h;
    // Made before the window, so the changes below have to reach a view model that is already
    // running, not one that reads them at its start.
    MainViewModel vm(false, h.defaults(), h.user.secrets);
    h.open();
    h.window->selectPane(SettingsPane::pistorm);
    EXPECT_TRUE(h.find<QCheckBox>("emu68.mountEmu68BootDrive")->isChecked());
    EXPECT_FALSE(h.find<QCheckBox>("emu68.hasFloppy")->isChecked());
    auto* mode = h.find<QComboBox>("emu68.bootMode");
    EXPECT_EQ(mode->currentData().toString(), QStringLiteral("auto"));
    auto* address = h.find<QLineEdit>("emu68.bootUrlOverride");
    EXPECT_TRUE(address->text().isEmpty());
    ASSERT_TRUE(saveScreenshot(*h.window, "settings-pistorm"));
    h.window->findChild<QScrollArea*>("settingsDetail")->ensureWidgetVisible(address);
    AppCoreTestSupport::deliverPostedEvents();
    ASSERT_TRUE(saveScreenshot(*h.window, "settings-pistorm-boot-bundle"));

    // Each reaches the next build's configuration.
    h.find<QCheckBox>("emu68.hasFloppy")->click();
    // The entry is found by its value and not by its place, so the order of the picker is free to
    // change. The signal again follows by hand.
    mode->setCurrentIndex(mode->findData(QStringLiteral("download")));
    emit mode->activated(mode->currentIndex());
    address->setFocus();
    QTest::keyClicks(address, "https://example.org/emu68.tar.gz");
    h.find<QCheckBox>("emu68.usePrereleases")->click();
    // Waits for all four settings together and reads the configuration anew at each turn, so it
    // does not matter in which order they arrive.
    EXPECT_TRUE(spinUntil([&] {
        const auto c = vm.configuration();
        return c.system.hasFloppy && c.emu68.emu68BootMode == BuildKit::Emu68BootMode::download &&
               c.emu68.emu68BootURLOverride == "https://example.org/emu68.tar.gz" &&
               c.emu68.emu68UsePrereleases;
    }));
}

// Covers the card-writing switches and then the device names, which are cleaned only when the user
// leaves the field and whose reset removes the stored value instead of writing the default.
TEST(SettingsWindowView, StoragePaneCardWritingAndDeviceNames) {
    SettingsHarness h;
    h.defaults().setString("emu68.confirmCardWrite", "no");
    h.open();
    h.window->selectPane(SettingsPane::storage);
    EXPECT_TRUE(h.find<QCheckBox>("emu68.confirmCardWrite")->isChecked())
        << "the card writer reads a text there as on, and the switch shows what it reads";
    EXPECT_FALSE(h.find<QCheckBox>("emu68.cardWriteFull")->isChecked());
    EXPECT_TRUE(h.find<QCheckBox>("emu68.cardWriteVerify")->isChecked());
    h.find<QCheckBox>("emu68.cardWriteFull")->click();
    h.settle();
    // Read through the function that gives the card-write options, so this proves more than a
    // changed key in the file.
    EXPECT_TRUE(ConfigPersistence::cardWriteOptions(h.defaults()).writeFullImage);

    auto* pistorm = h.find<QLineEdit>("emu68.partitionPrefix.pistorm");
    auto* example = h.find<QLabel>("emu68.partitionPrefix.pistorm.example");
    auto* reset = h.find<QPushButton>("emu68.partitionPrefix.pistorm.reset");
    // A default shown in the field and not a stored value, which is why the reset button is grey.
    EXPECT_EQ(pistorm->text(), QStringLiteral("SDH"));
    EXPECT_EQ(example->text(), QStringLiteral("Partitions SDH0, SDH1, …"));
    EXPECT_FALSE(reset->isEnabled()) << "nothing stored";
    EXPECT_EQ(h.find<QLineEdit>("emu68.partitionPrefix.classic")->text(), QStringLiteral("DH"));
    // Stored cleaned once the user is done with the field, not while typing.
    pistorm->setFocus();
    pistorm->selectAll();
    QTest::keyClicks(pistorm, " sd-x2");
    h.settle();
    // Still nothing stored: cleaning at each key would change the text under the user's hands.
    EXPECT_FALSE(h.defaults().objectForKey("emu68.partitionPrefix.pistorm"));
    emit pistorm->editingFinished();
    h.settle();
    // " sd-x2" loses its space, hyphen and digit and is put in capitals, which leaves "SDX". The
    // numbers shown in the example are added after the prefix.
    EXPECT_EQ(h.defaults().stringForKey("emu68.partitionPrefix.pistorm"), QStringLiteral("SDX"));
    EXPECT_EQ(pistorm->text(), QStringLiteral("SDX"));
    EXPECT_EQ(example->text(), QStringLiteral("Partitions SDX0, SDX1, …"));
    EXPECT_TRUE(reset->isEnabled());
    h.window->findChild<QScrollArea*>("settingsDetail")->ensureWidgetVisible(reset);
    AppCoreTestSupport::deliverPostedEvents();
    ASSERT_TRUE(saveScreenshot(*h.window, "settings-storage"));
    reset->click();
    h.settle();
    // The key itself is gone, so the field shows the default again.
    EXPECT_FALSE(h.defaults().objectForKey("emu68.partitionPrefix.pistorm"));
    EXPECT_EQ(pistorm->text(), QStringLiteral("SDH"));
}

// First the Bundra switch, which greys the one depending on it, then the list of custom packages:
// a refused address, a good one, a name that is taken, adding with Return, and removing. The main
// view model has to follow both additions and removals.
TEST(SettingsWindowView, PackagesPaneEditsTheCustomPackages) {
    SettingsHarness h;
    MainViewModel vm(false, h.defaults(), h.user.secrets);
    h.open();
    h.window->selectPane(SettingsPane::packages);
    EXPECT_TRUE(h.find<QCheckBox>("emu68.installBundra")->isChecked());
    EXPECT_TRUE(h.find<QCheckBox>("emu68.bundraIntegrated")->isEnabled());
    h.find<QCheckBox>("emu68.installBundra")->click();
    h.settle();
    EXPECT_FALSE(h.find<QCheckBox>("emu68.bundraIntegrated")->isEnabled());
    EXPECT_TRUE(spinUntil([&] { return !vm.configuration().options.installBundra; }));
    EXPECT_FALSE(h.find<QCheckBox>("emu68.imp3CommunityTools")->isChecked());

    auto* name = h.find<QLineEdit>("customPackageName");
    auto* address = h.find<QLineEdit>("customPackageAddress");
    auto* add = h.find<QPushButton>("addCustomPackage");
    auto* error = h.find<QLabel>("customPackageError");
    EXPECT_TRUE(h.find<QLabel>("noCustomPackages"));
    name->setText("My Tool");
    address->setText("ftp://example.org/mytool.lha");
    add->click();
    h.settle();
    EXPECT_FALSE(error->isHidden());
    EXPECT_EQ(error->text(),
              QStringLiteral("Enter the address of an LHA archive, beginning with http:// or https://."));
    // A refused address stores nothing; the message alone would not prove that.
    EXPECT_TRUE(loadCustomPackages(h.defaults()).empty());

    address->setText("https://example.org/mytool.lha");
    add->click();
    h.settle();
    EXPECT_TRUE(error->isHidden());
    EXPECT_TRUE(name->text().isEmpty()) << "ready for the next one";
    EXPECT_TRUE(spinUntil([&] { return vm.customPackages().size() == 1; })) << "the main window follows";
    // The identifier is made from the name: "My Tool" becomes "user-mytool", in small letters and
    // without the space.
    auto* row = h.find<QWidget>("customPackage.user-mytool");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->findChild<SelectableValueBox*>()->text(),
              QStringLiteral("https://example.org/mytool.lha"));
    // Asked with findChild directly, because the harness's find() would report the label's absence
    // as a failure.
    EXPECT_EQ(h.window->paneWidget()->findChild<QLabel*>("noCustomPackages"), nullptr);
    h.window->findChild<QScrollArea*>("settingsDetail")->ensureWidgetVisible(add);
    AppCoreTestSupport::deliverPostedEvents();
    ASSERT_TRUE(saveScreenshot(*h.window, "settings-packages-custom"));

    // A second package of the same name is refused; Return in the address field adds.
    name->setText("my tool");
    address->setText("https://example.org/other.lha");
    add->click();
    h.settle();
    // "my tool" leads to the same identifier as "My Tool". The different address does not help,
    // since the identifier is what has to be unique, and the message names the package that holds
    // it.
    EXPECT_EQ(error->text(),
              QStringLiteral("My Tool has the identifier user-mytool already. Choose another name."));
    name->setText("Second");
    address->setFocus();
    QTest::keyClick(address, Qt::Key_Return);
    h.settle();
    EXPECT_EQ(loadCustomPackages(h.defaults()).size(), 2u);

    // The list is drawn anew on every change: the row is found again.
    row = h.find<QWidget>("customPackage.user-mytool");
    ASSERT_NE(row, nullptr);
    row->findChild<QPushButton*>("remove")->click();
    h.settle();
    EXPECT_EQ(h.window->paneWidget()->findChild<QWidget*>("customPackage.user-mytool"), nullptr);
    EXPECT_EQ(loadCustomPackages(h.defaults()).size(), 1u);
    EXPECT_TRUE(spinUntil(
        [&] { return vm.customPackages().size() == 1 && vm.customPackages()[0].id == "user-second"; }));
}

// A stored definition no build can use (its address holds a NUL, which would cut the archive's
// host name short) is left out of the list and said in the pane by its name.
TEST(SettingsWindowView, AStoredCustomPackageThatCannotBeBuiltIsSaidInThePane) {
    SettingsHarness h;
    // Put straight into the settings, past the checks of the Add button. In the raw string the NUL
    // stays an escape of six characters that the JSON reader resolves; a real NUL byte would end
    // the text there.
    h.defaults().setObject(
        "emu68.customPackages",
        QByteArray(R"([{"id":"user-nul","name":"Broken Tool",)"
                   R"("urlString":"https://example.org/tool\u0000.lha"},)"
                   R"({"id":"user-good","name":"Good","urlString":"https://example.org/g.lha"}])"));
    h.open();
    h.window->selectPane(SettingsPane::packages);
    h.settle();
    // Refused packages are numbered from 0 in the pane and not named by their identifier.
    auto* said = h.find<QLabel>("customPackageRefused.0");
    ASSERT_TRUE(said);
    EXPECT_TRUE(said->isVisible());
    EXPECT_EQ(said->text(),
              "Left out of builds: The address of Broken Tool holds a control character, which a "
              "file name cannot take. Enter the address without it.");
    // The good package comes after the bad one in the stored list, so this shows that reading goes
    // on past a refused entry.
    EXPECT_NE(h.find<QWidget>("customPackage.user-good"), nullptr);
    EXPECT_EQ(h.window->paneWidget()->findChild<QWidget*>("customPackage.user-nul"), nullptr);
    h.window->findChild<QScrollArea*>("settingsDetail")->ensureWidgetVisible(said);
    AppCoreTestSupport::deliverPostedEvents();
    EXPECT_TRUE(saveScreenshot(*h.window, "settings-custom-package-refused"));
}

// The "LHA archive" field warns while an address does not look like one, and a package added
// with such an address keeps the warning in its row; it is added all the same (the server may
// name its files oddly), and a build says so if the file is no LHA archive.
TEST(SettingsWindowView, ACustomPackageAddressThatIsNoLHAArchiveIsWarnedAbout) {
    SettingsHarness h;
    h.open();
    h.window->selectPane(SettingsPane::packages);
    auto* address = h.find<QLineEdit>("customPackageAddress");
    auto* warning = h.find<QLabel>("customPackageAddressWarning");
    ASSERT_TRUE(address && warning);
    const QString said = "This address does not look like an LHA archive (.lha or .lzh). Builds install "
                         "LHA archives only, and stop at a package whose file is anything else.";
    struct Case {
        const char* address;
        bool warned;
    };
    // The ending is looked for in the path, in capitals or small letters, with query, fragment and
    // outer spaces set aside: "tool.lzh?raw=true" passes, "download?file=tool" does not. Text that
    // is no address at all, or nothing, gets no warning, since there is no file name to judge yet.
    for (const auto& c : std::vector<Case>{{"https://example.org/tool.zip", true},
                                           {"https://example.org/download?file=tool", true},
                                           {"https://example.org/files/", true},
                                           {"https://example.org/Tool.LHA", false},
                                           {"https://example.org/tool.lzh?raw=true", false},
                                           {"https://example.org/tool.lha#readme", false},
                                           {"  https://example.org/tool.lha  ", false},
                                           {"not an address", false},
                                           {"", false}}) {
        address->setText(QString::fromUtf8(c.address));
        h.settle();
        // Checked both ways, so a warning left over from the case before fails as well.
        EXPECT_EQ(!warning->isHidden(), c.warned) << c.address;
        if (c.warned)
            EXPECT_EQ(warning->text(), said) << c.address;
    }

    h.find<QLineEdit>("customPackageName")->setText("Zip Tool");
    address->setText("https://example.org/ziptool.zip");
    h.find<QPushButton>("addCustomPackage")->click();
    h.settle();
    ASSERT_EQ(loadCustomPackages(h.defaults()).size(), 1u) << "a warning, not a refusal";
    EXPECT_TRUE(warning->isHidden()) << "the field is empty again";
    // Looked up inside the wait and kept for the checks after it, because the row comes into being
    // only when the package has been added.
    QLabel* kept = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        kept = h.find<QLabel>("customPackageWarning.user-ziptool");
        return kept && kept->isVisible();
    })) << "the row's warning shows";
    EXPECT_EQ(kept->text(), said);
    h.window->findChild<QScrollArea*>("settingsDetail")->ensureWidgetVisible(kept);
    AppCoreTestSupport::deliverPostedEvents();
    EXPECT_TRUE(saveScreenshot(*h.window, "settings-custom-package-not-lha"));
}

// Without the address of a feed the switch is grey and off and a note tells why. Storing one while
// the window is open has to enable it at once, and the click then has to reach the updater itself.
TEST(SettingsWindowView, AutomaticUpdateChecksNeedAFeed) {
    SettingsHarness h;
    SoftwareUpdater updater(h.defaults(), nullptr, "1.0");
    // The harness's own open() passes no updater, so the window is made here. It is still kept in
    // the harness, because find() looks there.
    h.window = std::make_unique<SettingsWindow>(
        SettingsContext{h.user.defaults.get(), &h.user.secrets, &updater, &h.dialogs, {}});
    h.window->resize(720, 900);
    h.window->show();
    h.settle();
    auto* checks = h.find<QCheckBox>("updateAutomaticallyChecks");
    auto* note = h.find<QLabel>("noUpdateFeedNote");
    EXPECT_FALSE(checks->isEnabled()) << "without a feed nothing is ever checked";
    EXPECT_FALSE(checks->isChecked());
    EXPECT_FALSE(note->isHidden());
    h.window->findChild<QScrollArea*>("settingsDetail")->ensureWidgetVisible(note);
    AppCoreTestSupport::deliverPostedEvents();
    ASSERT_TRUE(saveScreenshot(*h.window, "settings-build-no-feed"));
    // Stored past the widgets while the pane is showing, so the pane has to react to the change
    // itself; it is neither selected again nor reopened.
    h.defaults().setString(SoftwareUpdater::feedURLKey, "https://example.org/orvane/feed.json");
    h.settle();
    EXPECT_TRUE(checks->isEnabled());
    EXPECT_TRUE(note->isHidden());
    checks->click();
    EXPECT_TRUE(updater.automaticallyChecks());
}
