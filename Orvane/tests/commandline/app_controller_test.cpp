// The application's launch in both modes, its menu commands and held relaunch, and showing files
// in the file manager over a private session bus.

#include <fstream>
#include <optional>
#include <set>

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

#include "Orvane/core/commandline/AppController.hpp"
#include "Orvane/core/desktop/FileManagerReveal.hpp"
#include "Orvane/core/desktop/OpenedURLHandler.hpp"
#include "Orvane/core/run/BuildActivityState.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"
#include "Orvane/core/updates/SoftwareUpdater.hpp"
#include "Orvane/tests/support/DownloadTestSupport.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/TempFiles.hpp"
#include "testing/http/LoopbackHttpServer.hpp"
#include "testing/qt/EventLoop.hpp"
#include "testing/qt/PrivateDesktopSession.hpp"

using namespace Orvane;
using OrvaneTesting::spinUntil;
using OrvaneTesting::TempDir;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Serves org.freedesktop.FileManager1 on a test's bus and keeps what it was asked to show.
class FileManagerRecorder : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // Each entry pairs the name of the called method with the addresses it got. Entries stay in
    // order of arrival, so a test can check by index which call came first.
    std::vector<std::pair<QString, QStringList>> calls;

public slots:
    // Callers reach the slots over D-Bus, so name and parameter types form the wire signature: a
    // string list, then a string. A changed parameter would no longer match the callers' message.
    void ShowItems(const QStringList& uris, const QString& startupId) {
        Q_UNUSED(startupId);
        calls.emplace_back("ShowItems", uris);
    }
    void ShowFolders(const QStringList& uris, const QString& startupId) {
        Q_UNUSED(startupId);
        calls.emplace_back("ShowFolders", uris);
    }
};

namespace {

// A window factory without a display. It logs the identifier of each scene it makes and refuses
// the scenes listed in `unavailable`, which a test may change while the controller is running.
class ScriptedWindows : public WindowFactory {
public:
    struct Window : AppWindow {
        void raise() override { ++raised; }
        // A window made here counts as open for good, so a second request for the same scene has
        // to raise it instead of making another.
        bool isOpen() const override { return true; }
        int raised = 0;
    };
    bool canMake(const Scene& scene) const override { return !unavailable.count(scene.identifier); }
    std::unique_ptr<AppWindow> makeWindow(const Scene& scene, const std::optional<QUuid>&) override {
        // Refusing before the entry is written keeps `made` a list of windows that were really
        // handed out. A scene made twice would appear twice, which the tests look for with
        // std::count.
        if (!canMake(scene))
            return nullptr;
        made.push_back(scene.identifier);
        return std::make_unique<Window>();
    }
    std::vector<std::string> made;
    std::set<std::string> unavailable;
};

// Fills the place of the file manager that OpenedURLHandler needs, so the launch test touches no
// desktop.
class NoReveal : public Reveal {
public:
    void revealFile(const fs::path&) override {}
    void revealFolder(const fs::path&) override {}
};

// Looks a command up by its exact title, including the "…" character. The result refers into the
// list from menuCommands(), which therefore has to outlive the call: the launch test keeps one
// such reference to its end.
const MenuCommand& command(const std::string& title) {
    for (const auto& c : menuCommands())
        if (c.title == title)
            return c;
    // A renamed menu title ends the test here with its name, instead of letting it go on with some
    // other command.
    throw std::logic_error("no menu command " + title);
}

} // namespace

TEST(AppController, CommandLineModeRunsOnlyTheBuildOnceTheLoopRuns) {
    CLIBuildInvocation invocation;
    invocation.profileURL = "/profiles/a.json";
    std::vector<fs::path> built;
    AppController controller(invocation, [&](const CLIBuildInvocation& build) {
        built.push_back(build.profileURL);
        // A status other than 0 or 1 shows that the callback's own result is passed on, not a
        // plain success or failure.
        return 2;
    });
    // Empty means the build has not finished, which a plain int could not tell apart from a status
    // of 0.
    std::optional<int> status;
    QObject::connect(&controller, &AppController::commandLineBuildFinished, [&](int s) { status = s; });
    controller.start();
    EXPECT_TRUE(built.empty()) << "the build must wait for the event loop";
    ASSERT_TRUE(spinUntil([&] { return status.has_value(); }));
    EXPECT_EQ(*status, 2);
    // Comparing the whole list also proves that the build ran exactly once.
    EXPECT_EQ(built, std::vector<fs::path>{"/profiles/a.json"});
    EXPECT_EQ(controller.openWindow("main"), nullptr);
    for (const auto& c : menuCommands())
        EXPECT_FALSE(controller.isEnabled(c)) << c.title;
}

TEST(AppController, WindowedLaunchOpensTheMainWindowStartsTheUpdaterAndRunsMenuCommands) {
    TempDir dir;
    // The server speaks https, so the updater's transport is given the server's CA file below;
    // without it the certificate would not be accepted.
    OrvaneTesting::LoopbackHttpServer server(OrvaneTesting::LoopbackHttpServer::Scheme::https);
    // The feed offers 9.0.0 while the updater is told it runs 1.0.0, so a successful check has to
    // end in updateAvailable.
    server.addFile("/feed.json", R"({"version":"9.0.0","detailsURL":"https://example.org/9"})");
    UserDefaults defaults(dir / "settings.json");
    defaults.setString(SoftwareUpdater::feedURLKey, QString::fromStdString(server.url("/feed.json")));
    // With automatic checks on, the launch itself causes the first feed request; no menu command
    // has run by then.
    defaults.setBool(SoftwareUpdater::automaticallyChecksKey, true);
    SoftwareUpdater updater(defaults, OrvaneCoreTesting::LoopbackNetwork::loopbackTransport(server.caFile()),
                            "1.0.0");
    ScriptedWindows windows;
    NoReveal reveal;
    OpenedURLHandler opened(reveal, false);
    BuildActivityState activity;
    // The services are handed over as plain pointers. The objects are declared before the
    // controller so that they are destroyed after it.
    AppController::Windowed services;
    services.windows = &windows;
    services.updater = &updater;
    services.openedURLs = &opened;
    AppController controller(services, activity);

    // A plain file handed over before the launch waits for it, then goes to the file manager window.
    const fs::path text = dir / "notes.txt";
    OrvaneTesting::writeText(text, "hello");
    controller.openURLs({QUrl::fromLocalFile(QString::fromStdString(text.string()))});
    controller.start();
    // start() has returned but the event loop has not turned yet, so neither the main window nor
    // the one for the waiting file may exist.
    EXPECT_TRUE(windows.made.empty());
    ASSERT_TRUE(spinUntil([&] { return controller.hasLaunched(); }));
    // The order matters: the main window comes first, then the window for the file that was handed
    // over early.
    EXPECT_EQ(windows.made, (std::vector<std::string>{"main", "amiga-disk-browser"}));
    EXPECT_EQ(opened.pendingFile(), text);
    ASSERT_TRUE(
        spinUntil([&] { return updater.updateStatus().kind == UpdateStatus::Kind::updateAvailable; }));
    EXPECT_EQ(server.requestCount("/feed.json"), 1);

    const MenuCommand& check = command("Check for Updates…");
    ASSERT_TRUE(spinUntil([&] { return controller.isEnabled(check); }));
    controller.run(check);
    // No loop turn lies between run() and this check, so the command has to be disabled before
    // run() returns.
    EXPECT_FALSE(controller.isEnabled(check)) << "disabled while the check runs";
    // Both conditions are needed: the request is counted when it reaches the server, which can be
    // before the updater has dealt with the answer.
    ASSERT_TRUE(
        spinUntil([&] { return server.requestCount("/feed.json") == 2 && controller.isEnabled(check); }));

    // Menu windows open once and are raised after that.
    controller.run(command("Manage Amiga Software…"));
    controller.run(command("Manage Amiga Software…"));
    EXPECT_EQ(std::count(windows.made.begin(), windows.made.end(), "manage-software"), 1);
    // A window the windows layer cannot make: its command is disabled and opens nothing.
    windows.unavailable = {"varnel"};
    EXPECT_FALSE(controller.isEnabled(command("Varnel…")));
    // The refusal applies to one scene; a command for another window stays enabled.
    EXPECT_TRUE(controller.isEnabled(command("Save Card as Image…")));
    controller.run(command("Varnel…"));
    EXPECT_EQ(std::count(windows.made.begin(), windows.made.end(), "varnel"), 0);

    // Without a feed the command is disabled and does nothing.
    defaults.removeObject(SoftwareUpdater::feedURLKey);
    ASSERT_TRUE(spinUntil([&] { return !controller.isEnabled(check); }));
    controller.run(check);
    // clock-ok: a while for a request that must NOT come; a slow machine only misses it
    OrvaneTesting::spinFor(100ms);
    // The two requests are the automatic one at launch and the one from the menu.
    EXPECT_EQ(server.requestCount("/feed.json"), 2);
}

TEST(AppController, ARelaunchWaitsForTheCardWriteAndRunsOnce) {
    BuildActivityState activity;
    int relaunches = 0;
    AppController::Windowed services;
    services.relaunch = [&] { ++relaunches; };
    AppController controller(services, activity);

    // A set disk ID marks a card write in progress; clearing it further down is what releases the
    // held relaunch.
    activity.setFlashingDiskID("sdb");
    controller.relaunchForUpdate();
    controller.relaunchForUpdate(); // replaces the first
    EXPECT_TRUE(controller.isRelaunchHeld());
    // clock-ok: a while for a relaunch that must NOT come yet; a slow machine only misses it
    OrvaneTesting::spinFor(100ms);
    EXPECT_EQ(relaunches, 0);
    activity.setFlashingDiskID(std::nullopt);
    // Waiting for "more than 0" instead of "exactly 1" lets a wrong second relaunch through to the
    // check that follows the pause.
    ASSERT_TRUE(spinUntil([&] { return relaunches > 0; }));
    // clock-ok: a while for a second relaunch that must NOT come; a slow machine only misses it
    OrvaneTesting::spinFor(100ms);
    EXPECT_EQ(relaunches, 1);

    controller.relaunchForUpdate(); // idle: at once
    // Read without turning the loop: with no card write running, the relaunch is called inside
    // relaunchForUpdate(), raising the count from 1 to 2.
    EXPECT_EQ(relaunches, 2);
}

namespace {

// Expects a session bus on which no file manager is registered yet. The ASSERT macros return from
// the function they stand in, so this helper has to return void.
void revealOverTheSessionBus() {
    TempDir dir;
    const fs::path folder = dir / "Disk with space";
    fs::create_directories(folder);
    // The space and the "#" both need encoding in an address: they become %20 and %23. A bare "#"
    // would start a fragment and cut the file name to "a".
    const fs::path file = folder / "a#b.adf";
    OrvaneTesting::writeText(file, "x");
    std::vector<fs::path> opened;
    FileManagerReveal reveal(QDBusConnection::sessionBus(),
                             [&](const fs::path& f, FileManagerReveal::Opened done) {
                                 opened.push_back(f);
                                 done(true);
                             });

    // No file manager on the bus: its folder is opened instead.
    reveal.revealFile(file);
    ASSERT_TRUE(spinUntil([&] { return !opened.empty(); }));
    EXPECT_EQ(opened, std::vector<fs::path>{folder});

    FileManagerRecorder recorder;
    // The recorder gets a connection of its own, separate from the one the reveal uses, so the
    // calls really cross the bus between two peers.
    QDBusConnection server = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "file-manager");
    ASSERT_TRUE(server.registerService("org.freedesktop.FileManager1"));
    ASSERT_TRUE(
        server.registerObject("/org/freedesktop/FileManager1", &recorder, QDBusConnection::ExportAllSlots));
    reveal.revealFile(file);
    reveal.revealFolder(folder);
    ASSERT_TRUE(spinUntil([&] { return recorder.calls.size() == 2; }));
    // Addresses are sent fully encoded.
    const std::string folderURL = "file://" + dir.path().string() + "/Disk%20with%20space";
    EXPECT_EQ(recorder.calls[0].first, "ShowItems");
    // Joining the list with "|" makes one comparison cover its length too: a second address would
    // add a separator and fail.
    EXPECT_EQ(recorder.calls[0].second.join('|').toStdString(), folderURL + "/a%23b.adf");
    EXPECT_EQ(recorder.calls[1].first, "ShowFolders");
    EXPECT_EQ(recorder.calls[1].second.join('|').toStdString(), folderURL);
    // clock-ok: a while for a folder opening that must NOT come; a slow machine only misses it
    OrvaneTesting::spinFor(200ms);
    EXPECT_EQ(opened.size(), 1u) << "the file manager answered: no folder opened";
}

} // namespace

TEST(FileManagerRevealPeer, ShowsItemsOverTheBusAndOpensTheFolderWhenNoOneAnswers) {
    // The private session has to exist before sessionBus() is first used, because Qt keeps that
    // connection for the life of the process. A fresh process makes sure no earlier test has
    // opened it.
    ORVANE_IN_FRESH_PROCESS(
        OrvaneTesting::PrivateDesktopSession session(OrvaneTesting::PrivateDesktopSession::Services::busOnly);
        revealOverTheSessionBus(););
}

TEST(FileManagerReveal, WithoutABusTheFolderIsOpened) {
    std::vector<fs::path> opened;
    FileManagerReveal reveal(QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "no-bus"),
                             [&](const fs::path& f, FileManagerReveal::Opened done) {
                                 opened.push_back(f);
                                 done(true);
                             });
    std::vector<fs::path> unavailable;
    reveal.setUnavailableHandler([&](const fs::path& f) { unavailable.push_back(f); });
    reveal.revealFile("/some/folder/file.adf");
    reveal.revealFolder("/other");
    // Checked without turning the loop, so the fallback runs inside the reveal calls. A file
    // yields its parent folder, a folder yields itself; neither path needs to exist.
    EXPECT_EQ(opened, (std::vector<fs::path>{"/some/folder", "/other"}));
    EXPECT_TRUE(unavailable.empty());
    // Qt keeps a named connection process-wide until it is disconnected by name.
    QDBusConnection::disconnectFromBus("no-bus");
}

// Without a file manager, when the desktop's opener does not start or ends in failure, the window
// is told, with the folder to name; an opener that ends well is not second-guessed.
TEST(FileManagerReveal, AFolderTheOpenerCannotOpenIsReported) {
    TempDir dir;
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    const fs::path calls = dir / "calls";
    const auto opener = [&](const std::string& exitCode) {
        // The script appends its first argument, so the log gathers the calls of all cases. The
        // quotes keep paths with spaces in one piece.
        OrvaneTesting::writeText(bin / "xdg-open", "#!/bin/sh\necho \"$1\" >> '" + calls.string() +
                                                       "'\nexit " + exitCode + "\n");
        // The file is written as plain text and needs the execute bit before it can be started as
        // a program.
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    };
    struct Case {
        const char* what;
        std::optional<std::string> exitCode; // none: no xdg-open on the PATH
        bool reported;
    };
    const Case cases[] = {
        {"opener ends well", "0", false},
        {"opener finds nothing to open a folder with", "3", true},
        {"opener missing", std::nullopt, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the script of the previous case, so that "opener missing" really finds none.
        // Removing a file that is not there is no error.
        fs::remove(bin / "xdg-open");
        if (c.exitCode)
            opener(*c.exitCode);
        // PATH holds just this folder, so an xdg-open installed on the machine cannot be found.
        // The script still runs because it names /bin/sh in full and uses shell builtins.
        OrvaneTesting::ScopedEnvironment path("PATH", bin.string());
        const std::string busName = "no-bus-" + std::to_string(++n);
        std::vector<bool> answers;
        FileManagerReveal reveal(
            QDBusConnection::connectToBus("unix:path=/nonexistent/bus", QString::fromStdString(busName)),
            [&](const fs::path& f, FileManagerReveal::Opened done) {
                // The opener's answer comes after this callback has returned, so `done` is
                // captured by copy; `answers` outlives the wait and is captured by reference.
                FileManagerReveal::openWithDesktop(f, [&answers, done](bool opened) {
                    answers.push_back(opened);
                    done(opened);
                });
            });
        std::vector<fs::path> unavailable;
        reveal.setUnavailableHandler([&](const fs::path& f) { unavailable.push_back(f); });
        reveal.revealFile(dir / "Logs" / "build.log");
        ASSERT_TRUE(spinUntil([&] { return !answers.empty(); }));
        EXPECT_EQ(answers, std::vector<bool>{!c.reported});
        // A failed opening reports the folder that was to be opened, "Logs", not the file
        // "build.log" inside it.
        EXPECT_EQ(unavailable, c.reported ? std::vector<fs::path>{dir / "Logs"} : std::vector<fs::path>{});
        QDBusConnection::disconnectFromBus(QString::fromStdString(busName));
    }
    std::ifstream logged(calls);
    // Two lines for three cases: the openers ending with 0 and 3 each logged the folder, and the
    // missing one could log nothing.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(logged), {}),
              (dir / "Logs").string() + "\n" + (dir / "Logs").string() + "\n")
        << "each opener was given the folder";
    EXPECT_EQ(FileManagerReveal::unavailableText("/home/amiga/Logs"),
              "This computer has no file manager that could show the folder: xdg-open (from xdg-utils) did "
              "not start or could not open it. The folder is /home/amiga/Logs");
}

#include "app_controller_test.moc"
