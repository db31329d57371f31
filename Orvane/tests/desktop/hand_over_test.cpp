// One windowed application per user: what a launch's arguments hand over, the local socket's
// refusals, and a second Orvane process handing a floppy image to the running one.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <QProcess>
#include <QSignalSpy>

#include <thread>

#include "Orvane/core/desktop/InstanceHandOver.hpp"
#include "Orvane/core/secrets/ApplicationIdentifier.hpp"
#include "Orvane/tests/support/AppCoreTestSupport.hpp"
#include "diskkit/device/FileDescriptor.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"
#include "testing/qt/EventLoop.hpp"
#include "testing/qt/PrivateDesktopSession.hpp"

using namespace Orvane;
using OrvaneTesting::spinUntil;
using OrvaneTesting::TempDir;
namespace fs = std::filesystem;

namespace {

QUrl fileURL(const fs::path& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path.string()));
}

// Connects to the listening socket and sends `bytes` raw; answers what came back before the
// other side closed.
std::string rawPeer(const fs::path& socket, const std::string& bytes) {
    DiskKit::FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        return "no connection";
    timeval wait{10, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    ::send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::shutdown(fd.get(), SHUT_WR);
    std::string answer;
    char c;
    while (::recv(fd.get(), &c, 1, 0) == 1)
        answer += c;
    return answer;
}

// Runs `work` on a thread while this thread's event loop turns, as a second launch would.
template <class Work> auto whileServing(Work work) {
    std::optional<decltype(work())> result;
    std::thread peer([&] { result = work(); });
    EXPECT_TRUE(spinUntil([&] { return result.has_value(); }, std::chrono::seconds(20)));
    peer.join();
    return *result;
}

std::string header(uint32_t size) {
    return {static_cast<char>(size >> 24), static_cast<char>(size >> 16), static_cast<char>(size >> 8),
            static_cast<char>(size)};
}

} // namespace

TEST(UrlOpenHandOver, ArgumentsBecomeLinksAndExistingFiles) {
    TempDir dir;
    OrvaneTesting::writeText(dir / "Disk.adf", "x");
    OrvaneTesting::writeText(dir / "other file.lha", "x");
    fs::create_directories(dir / "folder");
    const auto urls = openedURLsFromArguments({"Orvane", "-psn_0_12345", "orvane://open?path=%2Ftmp%2Fa.lha",
                                               "ORVANE:open?path=/tmp/b.adf", "Disk.adf", "missing.adf",
                                               "folder", (dir / "other file.lha").string()},
                                              dir.path());
    const QList<QUrl> expected{QUrl("orvane://open?path=%2Ftmp%2Fa.lha"), QUrl("orvane:open?path=/tmp/b.adf"),
                               fileURL(dir / "Disk.adf"), fileURL(dir / "other file.lha")};
    EXPECT_EQ(urls, expected);
}

TEST(UrlOpenHandOver, TheRunningInstanceTakesWholeMessagesOfItsUserWithinTheCap) {
    TempDir dir;
    ::chmod(dir.path().c_str(), 0700);
    // A socket file left by a run that crashed does not stop the next from listening.
    OrvaneTesting::writeText(dir / InstanceHandOver::socketName, "stale");
    InstanceHandOver running(dir.path());
    ASSERT_EQ(running.claimOrHandOver({}), InstanceHandOver::Outcome::listening);
    QSignalSpy received(&running, &InstanceHandOver::urlsReceived);
    const fs::path socket = dir / InstanceHandOver::socketName;
    struct stat st {};
    ASSERT_EQ(::stat(socket.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u) << "only the user may connect";

    // Refused: a length over the cap, a message cut short, more bytes than announced.
    EXPECT_EQ(whileServing([&] { return rawPeer(socket, header(InstanceHandOver::messageCap + 1) + "x"); }),
              "");
    EXPECT_EQ(whileServing([&] { return rawPeer(socket, header(100) + "file:///a\n"); }), "");
    EXPECT_EQ(whileServing([&] { return rawPeer(socket, header(2) + "file:///a\n"); }), "");
    // clock-ok: a while for a message that must NOT arrive; a slow machine only misses it
    OrvaneTesting::spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(received.count(), 0);

    // A second launch hands over; schemes other than file and orvane are dropped on arrival.
    const QList<QUrl> urls{fileURL("/home/u/Disk.adf"), QUrl("orvane:open?path=%2Fx.lha")};
    const auto outcome = whileServing([&] { return InstanceHandOver(dir.path()).claimOrHandOver(urls); });
    EXPECT_EQ(outcome, InstanceHandOver::Outcome::handedOver);
    EXPECT_EQ(whileServing([&] { return rawPeer(socket, header(20) + "https://example.org\n"); }), "A");
    ASSERT_EQ(received.count(), 2);
    EXPECT_EQ(received[0][0].value<QList<QUrl>>(), urls);
    EXPECT_TRUE(received[1][0].value<QList<QUrl>>().isEmpty());
}

TEST(UrlOpenHandOver, ASecondOrvaneHandsItsFloppyToTheRunningOneAndEnds) {
    AppCoreTestSupport::IsolatedUser user;
    TempDir work;
    const fs::path runtime = work / "run";
    const fs::path tools = work / "bin";
    const fs::path in = work / "in";
    fs::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    fs::create_directories(tools);
    fs::create_directories(in);
    // No file manager on a bus that leads nowhere: the reveal opens the folder with xdg-open,
    // which here only notes what it was given.
    const fs::path opened = work / "opened.txt";
    OrvaneTesting::writeText(tools / "xdg-open", "#!/bin/sh\necho \"$1\" >> '" + opened.string() + "'\n");
    ::chmod((tools / "xdg-open").c_str(), 0755);
    OrvaneTesting::makeAdf(in / "Disk.adf", "Disk", {{"S/Startup-Sequence", {'e', 'c', 'h', 'o'}}});

    const QByteArray savedPath = qgetenv("PATH");
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray savedPlatform = qgetenv("QT_QPA_PLATFORM");
    qputenv("PATH", QByteArray::fromStdString(tools.string()) + ":" + savedPath);
    // The windowed program draws its window where no one sees it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.string()));
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvane-test-bus");

    QProcess first;
    first.start(ORVANE_EXECUTABLE, {});
    EXPECT_TRUE(spinUntil([&] { return fs::exists(runtime / InstanceHandOver::socketName); },
                          std::chrono::seconds(30)));
    const auto second =
        OrvaneTesting::runTool({ORVANE_EXECUTABLE, "Disk.adf"}, "orvane", 60, std::nullopt, in);
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_TRUE(spinUntil([&] { return fs::exists(in / "Disk" / "S" / "Startup-Sequence"); }));
    const auto openedText = [&] { return fs::exists(opened) ? AppCoreTestSupport::readText(opened) : ""; };
    EXPECT_TRUE(spinUntil([&] { return openedText() == in.string() + "\n"; })) << openedText();
    EXPECT_EQ(first.state(), QProcess::Running) << first.readAllStandardError().toStdString();

    // A link naming a floppy waits for the user's yes in a window: nothing is unpacked meanwhile.
    OrvaneTesting::makeAdf(in / "Other.adf", "Other", {{"file", {'x'}}});
    const std::string link =
        "orvane://open?path=" +
        QUrl::toPercentEncoding(QString::fromStdString((in / "Other.adf").string())).toStdString();
    const auto third = OrvaneTesting::runTool({ORVANE_EXECUTABLE, link}, "orvane", 60);
    EXPECT_EQ(third.exitCode, 0) << third.err;
    // clock-ok: a while for an unpacking that must NOT start; a slow machine only misses it
    OrvaneTesting::spinFor(std::chrono::milliseconds(500));
    EXPECT_FALSE(fs::exists(in / "Other"));

    first.terminate();
    EXPECT_TRUE(first.waitForFinished(static_cast<int>(OrvaneTesting::hangLimit().count())));
    // The next launch finds the socket the ended one left and takes over.
    QProcess next;
    next.start(ORVANE_EXECUTABLE, {});
    EXPECT_TRUE(spinUntil([&] { return rawPeer(runtime / InstanceHandOver::socketName, header(0)) == "A"; },
                          std::chrono::seconds(30)));
    next.terminate();
    EXPECT_TRUE(next.waitForFinished(static_cast<int>(OrvaneTesting::hangLimit().count())));

    qputenv("PATH", savedPath);
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
    qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);
    if (savedPlatform.isNull())
        qunsetenv("QT_QPA_PLATFORM");
    else
        qputenv("QT_QPA_PLATFORM", savedPlatform);
}

// An application that has quit but still finishes its keychain writes is no longer the running
// one: a new launch starts at once instead of handing itself over to it, and finds it finishing
// until it has let go.
TEST(UrlOpenHandOver, AnOrvaneFinishingItsWritesLetsTheNextOneStart) {
    TempDir dir;
    ::chmod(dir.path().c_str(), 0700);
    auto quitting = std::make_unique<InstanceHandOver>(dir.path());
    ASSERT_EQ(quitting->claimOrHandOver({}), InstanceHandOver::Outcome::listening);
    EXPECT_FALSE(InstanceHandOver::earlierIsFinishing(dir.path()));
    quitting->handOverWhileFinishing();
    EXPECT_TRUE(InstanceHandOver::earlierIsFinishing(dir.path()));

    InstanceHandOver next(dir.path());
    EXPECT_EQ(next.claimOrHandOver({}), InstanceHandOver::Outcome::listening);
    // clock-ok: must run out, as the earlier one is still finishing
    EXPECT_FALSE(InstanceHandOver::waitForEarlierToFinish(std::chrono::milliseconds(100), dir.path()));
    quitting.reset();
    // clock-ok: nothing is waited for: the earlier one let go in reset() above
    EXPECT_TRUE(InstanceHandOver::waitForEarlierToFinish(std::chrono::milliseconds(0), dir.path()));
    EXPECT_TRUE(fs::exists(dir / InstanceHandOver::socketName)) << "the ended one took the next one's socket";
}

namespace {

// The real program quitting on SIGTERM while its keyring is frozen (as while the keyring's prompt
// is open), with its start-up token reads still waiting: it ends without waiting for them, and a
// second launch made at the same moment becomes the running one rather than failing.
void quitWhileTheKeyringIsFrozen() {
    // Kept to the end of the process: the bus clients end the process when their bus goes away.
    auto& session = *new OrvaneTesting::PrivateDesktopSession(
        OrvaneTesting::PrivateDesktopSession::Services::secretService);
    const auto stored =
        session.secretTool({"store", "--label=peer", "xdg:schema", "org.qt.keychain", "server",
                            applicationIdentifier, "user", "rovik-token", "type", "plaintext"},
                           std::string("kept-t0ken"));
    ASSERT_EQ(stored.exitCode, 0) << stored.err;
    const fs::path runtime = std::getenv("XDG_RUNTIME_DIR");
    AppCoreTestSupport::IsolatedUser user;
    qputenv("QT_QPA_PLATFORM", "offscreen");

    // The keyring stays frozen to the end of the test, so a token read it is asked is never
    // answered while the program runs. A quit that waited for it would end only once the bus gave
    // the call up, and then would find no call left; so the program's own word at its very end that
    // calls were still unanswered, with the keyring still frozen, shows it did not wait.
    session.holdSecretService(true);
    // Let go however the test ends: a keyring left frozen would keep this process from ending.
    struct Thaw {
        OrvaneTesting::PrivateDesktopSession& session;
        ~Thaw() { session.holdSecretService(false); }
    } thaw{session};
    QProcess first;
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(ORVANE_EXECUTABLE, {});
    // Its main window is made, and with it the token reads asked, before it reports its disk helper.
    QByteArray said;
    ASSERT_TRUE(spinUntil(
        [&] {
            said += first.readAll();
            return said.contains("[Orvane]");
        },
        std::chrono::seconds(60)))
        << said.toStdString();

    first.terminate();
    QProcess next;
    next.start(ORVANE_EXECUTABLE, {});
    ASSERT_TRUE(first.waitForFinished(static_cast<int>(OrvaneTesting::hangLimit().count())));
    said += first.readAll();
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(said.contains("[Orvane] ended without waiting for ") &&
                said.contains("the keychain had not answered"))
        << "the quit waited for the frozen keyring:\n"
        << said.toStdString();
    EXPECT_TRUE(spinUntil([&] { return rawPeer(runtime / InstanceHandOver::socketName, header(0)) == "A"; },
                          std::chrono::seconds(60)))
        << next.readAllStandardError().toStdString();
    EXPECT_TRUE(next.waitForStarted(static_cast<int>(OrvaneTesting::hangLimit().count())));
    EXPECT_EQ(next.state(), QProcess::Running) << next.readAllStandardError().toStdString();

    next.terminate();
    EXPECT_TRUE(next.waitForFinished(static_cast<int>(OrvaneTesting::hangLimit().count())));
}

} // namespace

TEST(UrlOpenHandOver, AnOrvaneQuittingWhileTheKeyringIsFrozenEndsAndTheNextStarts) {
    ORVANE_IN_FRESH_PROCESS(quitWhileTheKeyringIsFrozen());
}
