// The VNC window: against a scripted RFB server for its phases and input, against Xvnc for the
// real thing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollArea>
#include <QTest>

#include <fstream>

#include "fleetkit/fleet/VncPassword.hpp"
#include "fleetkit/ui/files/FleetFilesPanel.hpp"
#include "fleetkit/ui/look/Badge.hpp"
#include "fleetkit/ui/look/ElidedText.hpp"
#include "fleetkit/ui/look/WorkbenchLook.hpp"
#include "fleetkit/ui/look/WrappedText.hpp"
#include "fleetkit/ui/tests/FleetViewsRig.hpp"
#include "fleetkit/ui/vnc/FleetRFBView.hpp"
#include "fleetkit/ui/vnc/RFBInputCatcher.hpp"
#include "fleetkit/ui/vnc/VncScreenArea.hpp"
#include "testing/fleet/FakeRfbServer.hpp"
#include "testing/fleet/XvncServer.hpp"
#include "testing/qt/Screenshot.hpp"

using namespace FleetKit;
using namespace FleetViewsTesting;
using DiskKit::Bytes;
using OrvaneTesting::FakeAgent;
using OrvaneTesting::FakeRfbServer;
using Kind = RFBSession::Phase::Kind;

namespace {

// The agent is asked for this path to decide whether AmiVNC is installed: a fake agent that holds
// the file goes on to connect, one without it ends in needsInstall. The same path is the command
// that gets started.
constexpr const char* amiVNC = "SYS:Programs/AmiVNC/AmiVNC.020";

// A server that greets, says 4 × 2 and sends one frame after the first update request.
std::vector<FakeRfbServer::Step> oneFrame() {
    using F = FakeRfbServer;
    // The blanks and the tab around the name are deliberate: the status line must show it trimmed,
    // as "4×2 — Amiga Workbench".
    auto steps = F::opening(4, 2, F::Format{}, "  Amiga Workbench\t");
    steps.push_back(F::await(35));
    Bytes pixels;
    // Eight pixels of four bytes fill the 4 × 2 rectangle exactly. The first byte climbs from 0 to
    // 210 in steps of 30, so no two pixels are alike.
    for (int i = 0; i < 8; ++i)
        pixels.insert(pixels.end(), {uint8_t(i * 30), 0x80, 0x20, 0});
    // A FramebufferUpdate: type 0 and a padding byte, one rectangle at (0, 0) of 4 × 2, encoding 0
    // (raw), then 32 bytes of pixels. The counts must agree with the pixels, or the client would
    // wait for more bytes or read the rest as a new message.
    steps.push_back(F::send(
        F::concat({{0, 0}, F::u16(1), F::u16(0), F::u16(0), F::u16(4), F::u16(2), F::u32(0), pixels})));
    return steps;
}

// Sees only the phase that holds when it looks, so it can return at once on a phase left from
// earlier. Callers that repeat a phase check first that it was left, and a test that wants the
// order of phases subscribes instead.
bool phaseIs(FleetRFBView& view, Kind kind) {
    return OrvaneTesting::spinUntil([&] { return view.session().phase.get().kind == kind; });
}

// The key events the server received after `from`, as (keysym, down).
std::vector<std::pair<uint32_t, bool>> keysSent(const FakeRfbServer& server, size_t from) {
    // `from` must lie on a message boundary, because the stream has no markers to find one again.
    // Key events take 8 bytes, pointer events 6 and update requests 10; the last two are stepped
    // over.
    std::vector<std::pair<uint32_t, bool>> out;
    const Bytes sent = server.clientBytes();
    for (size_t at = from; at < sent.size();) {
        if (sent[at] == 4 && at + 8 <= sent.size()) {
            // The keysym is big-endian in bytes 4 to 7, after the type, the down flag and two
            // bytes of padding: 04 01 00 00 00 00 FF E3 reads as (0xFFE3, true).
            out.emplace_back(uint32_t(sent[at + 4]) << 24 | uint32_t(sent[at + 5]) << 16 |
                                 uint32_t(sent[at + 6]) << 8 | sent[at + 7],
                             sent[at + 1] != 0);
            at += 8;
        } else if (sent[at] == 5) {
            at += 6;
        } else if (sent[at] == 3) {
            at += 10;
        } else {
            // Reached on a message type not known here and on a key event whose tail has not
            // arrived yet. Stopping keeps the loop from running forever, since nothing else would
            // advance `at`.
            break;
        }
    }
    return out;
}

// The pointer events after `from`, as (mask, x, y).
std::vector<std::tuple<int, int, int>> pointerSent(const FakeRfbServer& server, size_t from) {
    // Needs a message boundary in `from` as well. A pointer event is the type, the button mask,
    // then x and y as big-endian 16-bit numbers.
    std::vector<std::tuple<int, int, int>> out;
    const Bytes sent = server.clientBytes();
    for (size_t at = from; at < sent.size();) {
        if (sent[at] == 5 && at + 6 <= sent.size()) {
            out.emplace_back(sent[at + 1], sent[at + 2] << 8 | sent[at + 3],
                             sent[at + 4] << 8 | sent[at + 5]);
            at += 6;
        } else {
            // Whatever is neither a pointer nor a key event is taken for a 10-byte update request.
            // A pointer event cut short lands here too; fewer than 6 bytes are left then, so the
            // step goes past the end and the loop finishes.
            at += sent[at] == 4 ? 8 : 10;
        }
    }
    return out;
}

// Hands the event straight to the widget, at its centre, with no real drag behind it. Any type
// other than Drop is sent as a DragEnter, so the tests build their own DragMove. `data` stays the
// caller's and must live through the call.
void sendDrop(QWidget* target, QMimeData* data, QEvent::Type type) {
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    if (type == QEvent::Drop) {
        QDropEvent drop(at, Qt::CopyAction, data, Qt::LeftButton, {});
        QApplication::sendEvent(target, &drop);
    } else {
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, data, Qt::LeftButton, {});
        QApplication::sendEvent(target, &enter);
    }
}

// The VNC window of a machine whose agent has AmiVNC, shown, its screen served by `server`.
struct VncWindow {
    // The order of the members matters: they are destroyed from the last to the first, so the view
    // goes before the agent it talks to and the rig whose context it was given.
    Rig rig;
    FakeAgent agent{FakeAgent::Options{.tls = false}};
    std::unique_ptr<FleetRFBView> view;

    // The port and the AmiVNC file are in place before the view is made and shown, so it finds
    // AmiVNC installed and connects to the scripted server without a click. Only the server's port
    // is read here; the server itself must be declared before the window to outlive it.
    explicit VncWindow(const FakeRfbServer& server, QSize size = {1000, 640}) {
        rig.context.vnc.rfbPort = server.port();
        agent.addFile(amiVNC, {1});
        const Machine machine = rig.add(agent, "A4000");
        view = std::make_unique<FleetRFBView>(rig.context, machine.id);
        view->resize(size);
        view->show();
    }
};

} // namespace

// One long session in which each part starts from the state the part before left: the input checks
// need the stream, and the fast mode replaces it at the end. The agent has no AmiVNC file at
// first, which is what brings up the install prompt.
TEST(FleetVnc, InstallsStartsAndStreams) {
    FakeRfbServer server(oneFrame());
    FakeRfbServer fastServer(oneFrame());
    Rig rig;
    // Two servers on two ports, so that the bytes each receives tell which one the view is
    // connected to.
    rig.context.vnc.rfbPort = server.port();
    rig.context.vnc.fastRfbPort = fastServer.port();
    FakeAgent agent(FakeAgent::Options{.tls = false});
    agent.scriptExec("bundra install amivnc", {0, "amivnc 1.2 installed"});
    const Machine machine = rig.add(agent, "A4000");
    FleetRFBView view(rig.context, machine.id);
    view.resize(1000, 640);
    // Read before show(): the session has not yet asked the agent anything.
    EXPECT_EQ(view.session().statusLine.get(), "\u2026");
    view.show();
    ASSERT_TRUE(phaseIs(view, Kind::needsInstall));
    settle();
    EXPECT_EQ(view.windowTitle(), "A4000 \u2014 VNC");
    EXPECT_EQ(labelText(view, "vncTitle"), "A4000 \u2014 VNC");
    EXPECT_EQ(labelText(view, "installTitle"), "AmiVNC isn\u2019t installed on A4000.");
    EXPECT_TRUE(child<QWidget>(view, "installPrompt")->isVisible());
    EXPECT_FALSE(view.connectionDot()->isOn());
    EXPECT_FALSE(view.plainNote()->isVisible()) << "nothing is connected yet";
    EXPECT_TRUE(OrvaneTesting::saveScreenshot(view, "fleet-vnc-install"));

    // Install, start, stream; the dot is green only now.
    std::vector<Kind> phases;
    // Subscribed before the click, or the installing phase could be missed. The expected list does
    // not begin with needsInstall, so subscribing must not report the phase that already holds.
    // `phases` is declared first and so outlives the subscription that writes to it.
    auto watch =
        view.session().phase.subscribe([&](const RFBSession::Phase& p) { phases.push_back(p.kind); });
    QTest::mouseClick(child<QAbstractButton>(view, "installAmiVNC"), Qt::LeftButton);
    // Waits for the image and not for the streaming phase, which is reached before any frame has
    // come; the input catcher is needed next.
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return view.session().image.get() != nullptr; }));
    settle();
    EXPECT_THAT(phases, ::testing::ElementsAre(Kind::installing, Kind::starting, Kind::streaming));
    EXPECT_TRUE(view.connectionDot()->isOn());
    EXPECT_EQ(view.statusLine()->text(), "4\u00d72 \u2014 Amiga Workbench");
    // The first connection says what crosses the network readable, until the user has read it.
    ASSERT_TRUE(view.plainNote()->isVisible());
    EXPECT_THAT(
        child<WrappedText>(view, "vncPlainNoteText")->text().toStdString(),
        ::testing::AllOf(::testing::HasSubstr("the keys you type here and the VNC password"),
                         ::testing::HasSubstr("TLS covers only the agent's commands, its token and file "
                                              "transfers")));
    EXPECT_TRUE(OrvaneTesting::saveScreenshot(view, "fleet-vnc-plain-note"));
    QTest::mouseClick(child<QAbstractButton>(view, "vncPlainNoteOK"), Qt::LeftButton);
    EXPECT_FALSE(view.plainNote()->isVisible());
    EXPECT_FALSE(child<QWidget>(view, "installPrompt")->isVisible());
    RFBInputCatcher* catcher = view.area()->pane()->catcher();
    ASSERT_NE(catcher, nullptr);
    // The catcher covers the picture and nothing else, so a point in it maps to a framebuffer
    // pixel by scale alone.
    EXPECT_EQ(catcher->geometry(), view.area()->pane()->imageRect());

    // Keys in order, as X11 keysyms.
    ASSERT_TRUE(server.waitForClientBytes(45));
    // Taken once the opening traffic is in, so that `from` falls between two messages, as keysSent
    // and pointerSent require.
    size_t from = server.clientBytes().size();
    QTest::keyClick(catcher, Qt::Key_Control);
    // With a modifier, QTest presses and releases that key around the letter, so this one click
    // makes four events: Shift down, 'A' down, 'A' up, Shift up. With Control below, the letter
    // must travel as plain 'c' (0x63) and not as the control character.
    QTest::keyClick(catcher, 'A', Qt::ShiftModifier);
    QTest::keyClick(catcher, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(catcher, Qt::Key_Backspace);
    QTest::keyClick(catcher, Qt::Key_Tab);
    using K = std::vector<std::pair<uint32_t, bool>>;
    const K keys{{0xFFE3, true},  {0xFFE3, false}, {0xFFE1, true}, {0x41, true},   {0x41, false},
                 {0xFFE1, false}, {0xFFE3, true},  {0x63, true},   {0x63, false},  {0xFFE3, false},
                 {0xFF08, true},  {0xFF08, false}, {0xFF09, true}, {0xFF09, false}};
    // 14 events of 8 bytes, 112 in all: two for Control alone, four for each letter with its
    // modifier, two each for Backspace and Tab.
    ASSERT_TRUE(server.waitForClientBytes(from + keys.size() * 8));
    EXPECT_EQ(keysSent(server, from), keys);

    // Buttons: left and right give 5, letting left go 4; the middle button is 2.
    from = server.clientBytes().size();
    // The mask carries every button held: left is 1, middle 2, right 4. The four calls therefore
    // send 1, 1 + 4 = 5, 4 and 0. The point is not (0, 0), which QTest takes for the widget's
    // centre.
    QTest::mousePress(catcher, Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mousePress(catcher, Qt::RightButton, {}, QPoint(2, 2));
    QTest::mouseRelease(catcher, Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseRelease(catcher, Qt::RightButton, {}, QPoint(2, 2));
    // The catcher's last point must give the framebuffer's last pixel, (3, 1) of 4 × 2, and never
    // a coordinate outside it.
    QTest::mouseClick(catcher, Qt::MiddleButton, {}, QPoint(catcher->width() - 1, catcher->height() - 1));
    ASSERT_TRUE(server.waitForClientBytes(from + 6 * 6));
    EXPECT_THAT(pointerSent(server, from),
                ::testing::ElementsAre(std::tuple{1, 0, 0}, std::tuple{5, 0, 0}, std::tuple{4, 0, 0},
                                       std::tuple{0, 0, 0}, std::tuple{2, 3, 1}, std::tuple{0, 3, 1}));
    EXPECT_TRUE(view.session().cursor.get().has_value());

    // What is held when the screen loses the keyboard goes up on the Amiga.
    from = server.clientBytes().size();
    QTest::keyPress(catcher, Qt::Key_Alt);
    QTest::mousePress(catcher, Qt::LeftButton, {}, QPoint(2, 2));
    // The event is sent by hand, so the test does not depend on a window manager moving the focus.
    QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(catcher, &away);
    // Alt down and up at 8 bytes each, button down and up at 6 each: 28 bytes. Without the
    // releases the Amiga would go on seeing Alt and the left button held.
    ASSERT_TRUE(server.waitForClientBytes(from + 8 + 6 + 8 + 6));
    EXPECT_EQ(keysSent(server, from), (K{{0xFFE9, true}, {0xFFE9, false}}));
    EXPECT_EQ(std::get<0>(pointerSent(server, from).back()), 0);
    // The catcher's own mask is cleared too; otherwise the next press would report the left button
    // along with it.
    EXPECT_EQ(catcher->buttonMask(), 0);

    // "1×" scrolls the framebuffer at one pixel a point.
    view.actualSizeButton()->click();
    settle();
    // scrolled() tells the mode, not whether there is anything to scroll: a 4 × 2 picture is far
    // smaller than the window.
    EXPECT_TRUE(view.area()->scrolled());
    EXPECT_EQ(view.area()->pane()->size(), QSize(4, 2));
    view.fitButton()->click();
    settle();
    EXPECT_FALSE(view.area()->scrolled());

    // Files off and on: a new panel at "SYS:".
    agent.addDirectory("SYS:C");
    agent.addDirectory("WORK:Projects");
    view.filesBox()->setChecked(true);
    FleetFilesPanel* panel = view.filesPanel();
    ASSERT_NE(panel, nullptr);
    panel->pathField()->setText("WORK:");
    QTest::keyClick(panel->pathField(), Qt::Key_Return);
    // Moves the panel away from its starting path, so that finding "SYS:" later proves a new panel
    // and not the old one shown again.
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return panel->model().path.get() == "WORK:"; }));
    view.filesBox()->setChecked(false);
    settle();
    // From here on `panel` must not be used; the new panel is asked for from the view.
    EXPECT_EQ(view.filesPanel(), nullptr);
    view.filesBox()->setChecked(true);
    EXPECT_EQ(view.filesPanel()->pathField()->text(), "SYS:");
    EXPECT_EQ(view.filesPanel()->model().path.get(), "SYS:");

    // Fast mode: AmiVNC on 5901 with -a, and the stream from the other port.
    agent.addFile(amiVNC, {1}); // installed now
    view.fastBox()->setChecked(true);
    // Checked with no waiting in between: the dot must go out with the click itself, not when the
    // old connection ends.
    EXPECT_FALSE(view.connectionDot()->isOn());
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] {
        // The phase alone would not say which server is streaming; the bytes at the second one do.
        return view.session().phase.get().kind == Kind::streaming && fastServer.clientBytes().size() >= 35;
    }));
    EXPECT_EQ(agent.execLines().back(), "Run >NIL: <NIL: SYS:Programs/AmiVNC/AmiVNC.020 -s5901 -a");
    EXPECT_TRUE(view.session().fast.get());

    view.close();
    // Closing must stop the session at once, without another turn of the event loop.
    EXPECT_FALSE(view.session().streaming());
}

// Goes through three kinds of dragged data: plain text, a web link and a local file. They part at
// different points: the text at the enter, the link at the drop, and the file is uploaded.
TEST(FleetVnc, DropsTakeFilesOnly) {
    FakeRfbServer server(oneFrame());
    VncWindow window(server, {800, 500});
    FleetRFBView& view = *window.view;
    FakeAgent& agent = window.agent;
    // One window covering the whole 4 × 2 screen, so any point of the picture is over it. Its
    // title "Work  12% full" is where the volume "Work:" comes from. The two blanks are part of
    // the title.
    agent.setUITree("S \"Workbench Screen\"\nW 1 0 0 4x2 active \"Work  12% full\"\n");
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return view.session().image.get() != nullptr; }));
    settle();
    RFBInputCatcher* catcher = view.area()->pane()->catcher();
    ASSERT_NE(catcher, nullptr);
    Badge* hint = view.area()->dropHint();

    // Text never enters: no hint, nothing to drop.
    QMimeData text;
    text.setText("hello");
    // Built here and not through sendDrop, because the test has to read from the event whether it
    // was accepted.
    QDragEnterEvent enterText(QPoint(2, 1), Qt::CopyAction, &text, Qt::LeftButton, {});
    QApplication::sendEvent(catcher, &enterText);
    EXPECT_FALSE(enterText.isAccepted());
    EXPECT_FALSE(hint->isVisible());
    // Links that are not files enter, show the hint, and are refused.
    QMimeData web;
    web.setUrls({QUrl("https://example.invalid/readme.txt")});
    sendDrop(catcher, &web, QEvent::DragEnter);
    EXPECT_TRUE(hint->isVisible());
    // Only the start is compared: the window list is fetched for the drag and may not have
    // arrived, so the target's name is not settled yet.
    EXPECT_THAT(hint->text().toStdString(), ::testing::StartsWith("Drop "));
    sendDrop(catcher, &web, QEvent::Drop);
    EXPECT_FALSE(hint->isVisible());
    // clock-ok: a while for a toast that must not come; a slow machine only hides it
    OrvaneTesting::spinFor(std::chrono::milliseconds(200));
    EXPECT_FALSE(view.session().toast.get().has_value());

    // A file: the hint names the window's volume once the window list is in; it is uploaded there.
    OrvaneTesting::TempDir dir;
    const auto file = dir.path() / "notes with spaces.txt";
    // The stream is a temporary, destroyed at the end of the statement, so the file is written and
    // closed before it is dropped.
    std::ofstream(file) << "hello amiga";
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
    sendDrop(catcher, &files, QEvent::DragEnter);
    // The list arrives some time after the enter, so a move has to follow for the hint to be
    // worked out from it.
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return !view.session().hoverWindows.get().empty(); }));
    QDragMoveEvent move(QPoint(catcher->width() / 2, catcher->height() / 2), Qt::CopyAction, &files,
                        Qt::LeftButton, {});
    QApplication::sendEvent(catcher, &move);
    EXPECT_EQ(hint->text(), "Drop \u2192 Work:");
    sendDrop(catcher, &files, QEvent::Drop);
    EXPECT_FALSE(hint->isVisible());
    ASSERT_TRUE(OrvaneTesting::spinUntil(
        [&] { return view.session().toast.get() == "\u2191 notes with spaces.txt \u2192 Work:"; }));
    EXPECT_TRUE(view.area()->toast()->isVisible());
    // Compares the bytes as well as the name; the blanks in the name must reach the agent
    // unchanged.
    EXPECT_EQ(agent.file("Work:notes with spaces.txt"),
              (Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'a', 'm', 'i', 'g', 'a'}));
}

// The name is 4096 characters long and ends in "!", so a text cut anywhere would differ from it.
// The label keeps the full text and shortens only what it draws.
TEST(FleetVnc, ALongDesktopNameIsShortenedToTheWindow) {
    using F = FakeRfbServer;
    const std::string name = std::string(4095, 'N') + "!";
    auto steps = F::opening(4, 2, F::Format{}, name);
    // No frame is ever sent: the connection is held open after the opening, which is enough for
    // the streaming phase.
    steps.push_back(F::holdUntilReleased());
    FakeRfbServer server(steps);
    VncWindow window(server);
    FleetRFBView& view = *window.view;
    ASSERT_TRUE(phaseIs(view, Kind::streaming));
    settle();
    EXPECT_EQ(view.statusLine()->text(), QString::fromStdString("4\u00d72 \u2014 " + name));
    EXPECT_EQ(view.width(), 1000);
    // A label that asked for its full width would force the window wider; the smallest width must
    // not depend on the name.
    EXPECT_LT(view.minimumSizeHint().width(), 1000);
    // The right edges are mapped into the window's coordinates, since the label and the dot may
    // sit in nested widgets. Neither may end beyond the 1000 points of width.
    EXPECT_LE(view.statusLine()->mapTo(&view, QPoint(view.statusLine()->width(), 0)).x(), 1000);
    EXPECT_TRUE(view.connectionDot()->isVisible());
    EXPECT_LE(view.connectionDot()->mapTo(&view, QPoint(view.connectionDot()->width(), 0)).x(), 1000);
    EXPECT_TRUE(OrvaneTesting::saveScreenshot(view, "fleet-vnc-long-name"));
    server.release();
    view.close();
}

// The letter's release carries a different character from its press, so the catcher has to
// remember which keysym each key went down with.
TEST(FleetVnc, KeysGoUpWithTheKeysymTheyWentDownWith) {
    FakeRfbServer server(oneFrame());
    VncWindow window(server, {800, 500});
    FleetRFBView& view = *window.view;
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return view.session().image.get() != nullptr; }));
    settle();
    RFBInputCatcher* catcher = view.area()->pane()->catcher();
    ASSERT_NE(catcher, nullptr);
    ASSERT_TRUE(server.waitForClientBytes(45));
    const size_t from = server.clientBytes().size();
    // Shift let go before the letter: 'H' goes down and 'H' comes up, not 'h', which would leave
    // 'H' held on the server.
    QTest::keyPress(catcher, Qt::Key_Shift);
    // QTest adds a Shift press of its own for the modifier, and a second release in the next call.
    // The expected list has Shift down and up once each, so a key already down is not sent again,
    // nor one already up.
    QTest::keyPress(catcher, 'H', Qt::ShiftModifier);
    QTest::keyRelease(catcher, Qt::Key_Shift, Qt::ShiftModifier);
    QTest::keyRelease(catcher, 'h');
    using K = std::vector<std::pair<uint32_t, bool>>;
    const K keys{{0xFFE1, true}, {0x48, true}, {0xFFE1, false}, {0x48, false}};
    ASSERT_TRUE(server.waitForClientBytes(from + keys.size() * 8));
    EXPECT_EQ(keysSent(server, from), keys);
    view.close();
}

// The machine is added while the agent runs and the agent is stopped afterwards, so the view knows
// an address where nothing answers any more.
TEST(FleetVnc, AnAgentThatCannotBeReachedOffersRetry) {
    Rig rig;
    FakeAgent agent(FakeAgent::Options{.tls = false});
    const Machine machine = rig.add(agent, "A4000");
    agent.stop();
    FleetRFBView view(rig.context, machine.id);
    view.resize(1000, 640);
    view.show();
    ASSERT_TRUE(phaseIs(view, Kind::offline));
    settle();
    EXPECT_TRUE(child<QWidget>(view, "failurePanel")->isVisible());
    EXPECT_FALSE(child<QWidget>(view, "installPrompt")->isVisible());
    EXPECT_THAT(labelText(view, "failureText"),
                ::testing::StartsWith("cannot ask the agent about AmiVNC: connect: "));
    std::vector<std::string> shown;
    // Hidden buttons are found as well, so only the visible ones are collected: Retry must be the
    // single choice offered.
    for (const auto* button : child<QWidget>(view, "failurePanel")->findChildren<QAbstractButton*>())
        if (button->isVisible())
            shown.push_back(button->text().toStdString());
    EXPECT_EQ(shown, std::vector<std::string>{"Retry"});
    EXPECT_TRUE(OrvaneTesting::saveScreenshot(view, "fleet-vnc-agent-unreachable"));
    QTest::mouseClick(child<QAbstractButton>(view, "retry"), Qt::LeftButton);
    // Read right after the click. Without it the wait below could pass on the offline phase of the
    // first attempt.
    EXPECT_EQ(view.session().phase.get().kind, Kind::checking);
    ASSERT_TRUE(phaseIs(view, Kind::offline));
}

// 8192 × 8192 is 67108864 pixels, four times the limit of 16777216. The size is known from the
// server's opening message, so the view can refuse before any pixel is sent.
TEST(FleetVnc, AScreenTooLargeToShowIsRefusedWithAMessage) {
    using F = FakeRfbServer;
    // The security type comes as a 32-bit word, the RFB 3.3 form, with 1 for no authentication.
    // The client then owes only its one-byte ClientInit, which makes 12 + 1 = 13 bytes since the
    // connection began.
    FakeRfbServer server({F::send(F::concat({{'R', 'F', 'B', ' ', '0', '0', '3', '.', '0', '0', '8', '\n'}})),
                          F::await(12), F::send(F::u32(1)), F::await(13),
                          F::send(F::serverInit(8192, 8192, F::Format{}, "huge")), F::holdUntilReleased()});
    VncWindow window(server);
    FleetRFBView& view = *window.view;
    ASSERT_TRUE(phaseIs(view, Kind::offline));
    settle();
    server.release();
    EXPECT_EQ(labelText(view, "failureText"),
              "the screen is 8192 \u00d7 8192 pixels, more than this viewer shows (at most 16777216 pixels, "
              "such as 4096 \u00d7 4096)");
    EXPECT_EQ(view.session().image.get(), nullptr);
    EXPECT_TRUE(OrvaneTesting::saveScreenshot(view, "fleet-vnc-too-large"));
}

// A server may send a reason of any length, and the panel must still show its button.
TEST(FleetVnc, ALongRefusalReasonStaysInsideTheFailurePanel) {
    using F = FakeRfbServer;
    std::string reason;
    // Mixes words that wrap with ones too long for it: the lengths run 68, 11, 11 and repeat,
    // because the size is a multiple of 3 at 0, then at 90, and so on. Cutting to 4096 makes the
    // text match the length sent before it.
    while (reason.size() < 4096)
        reason += "refused" + std::string(reason.size() % 3 == 0 ? 60 : 3, 'x') + " ";
    reason.resize(4096);
    // Security type 0 means the server refuses; a 32-bit length and the reason follow it.
    FakeRfbServer server(
        {F::send(F::concat({{'R', 'F', 'B', ' ', '0', '0', '3', '.', '0', '0', '3', '\n'}})), F::await(12),
         F::send(F::concat({F::u32(0), F::u32(4096), std::vector<uint8_t>(reason.begin(), reason.end())})),
         F::holdUntilReleased()});
    VncWindow window(server);
    FleetRFBView& view = *window.view;
    ASSERT_TRUE(phaseIs(view, Kind::offline));
    settle();
    server.release();
    auto* panel = child<QWidget>(view, "failurePanel");
    auto* retry = child<QAbstractButton>(view, "retry");
    ASSERT_TRUE(panel->isVisible());
    EXPECT_THAT(labelText(view, "failureText"), ::testing::StartsWith("RFB protocol error: server refused"));
    // The whole panel, its Retry button included, is inside the screen area.
    const QRect area = view.area()->rect();
    // Brought into the area's coordinates, so that both rectangles have the same origin and can be
    // compared.
    const QRect shown(panel->mapTo(view.area(), QPoint(0, 0)), panel->size());
    EXPECT_TRUE(area.contains(shown)) << shown.height() << " in " << area.height();
    EXPECT_TRUE(retry->isVisible());
    // It got all the height it asks for: nothing of it is cut off.
    EXPECT_GE(panel->height(), panel->sizeHint().height());
    EXPECT_TRUE(OrvaneTesting::saveScreenshot(view, "fleet-vnc-long-refusal"));
}

// Runs the view against a real X server, with its own timing, password check and pointer. The
// agent is still the fake one, and its window list is made up to fit the 1280 × 720 screen.
TEST(FleetVncPeer, StreamsXvncAndMovesItsPointer) {
    Rig rig;
    const std::string password = VncPassword::makeRandom();
    // The view takes the password from the secrets under this account, so it must be stored there
    // before the view connects.
    rig.secrets->write(password, VncPassword::account);
    OrvaneTesting::XvncServer xvnc(24, password, "Amiga 4000", 1280, 720);
    ASSERT_EQ(
        xvnc.x({"xsetroot", "-mod", "16", "16", "-fg", "#5577aa", "-bg", "#aaaaaa"}, "x11-xserver-utils")
            .exitCode,
        0);
    // Started in the background, so the command returns while the message window stays open. Its
    // output is redirected to keep it away from the output that is captured.
    ASSERT_EQ(
        xvnc.x({"sh", "-c", "xmessage -geometry +480+300 'Hello from Xvnc' >/dev/null 2>&1 &"}, "x11-utils")
            .exitCode,
        0);
    rig.context.vnc.rfbPort = xvnc.port();
    FakeAgent agent(FakeAgent::Options{.tls = false});
    agent.addFile(amiVNC, {1});
    serveFixtureVolume(agent);
    // The window spans x 100 to 700 and y 100 to 500, so the screen's centre (640, 360), where the
    // files are dropped, lies inside it.
    agent.setUITree("S \"Workbench Screen\"\nW 1 100 100 600x400 active \"Work  12% full, 30 MB free\"\n");
    const Machine machine = rig.add(agent, "A4000");
    FleetRFBView view(rig.context, machine.id);
    view.resize(1000, 640);
    view.show();
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return view.session().image.get() != nullptr; },
                                         std::chrono::seconds(20)));
    EXPECT_EQ(view.session().image.get()->width, 1280);
    EXPECT_EQ(view.area()->pane()->image().size(), QSize(1280, 720));
    EXPECT_EQ(view.statusLine()->text(), "1280\u00d7720 \u2014 Amiga 4000");

    // A click at the picture's centre puts Xvnc's pointer at the framebuffer's centre.
    RFBInputCatcher* catcher = view.area()->pane()->catcher();
    ASSERT_NE(catcher, nullptr);
    QTest::mouseClick(catcher, Qt::LeftButton, {}, QPoint(catcher->width() / 2, catcher->height() / 2));
    // (Whole points: the centre point maps to within a pixel of the framebuffer's centre.)
    int x = -1, y = -1;
    // The pointer event takes its time to reach Xvnc, so the position is asked for again until it
    // fits. x and y start at -1, which shows in the failure message if no answer could be read.
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] {
        const std::string location = xvnc.x({"xdotool", "getmouselocation"}, "xdotool").out;
        return std::sscanf(location.c_str(), "x:%d y:%d", &x, &y) == 2 && std::abs(x - 640) <= 1 &&
               std::abs(y - 360) <= 1;
    })) << x
        << "," << y;

    // The files panel at "SYS:" with the volume's own icons, and the xmessage window in view.
    view.filesBox()->setChecked(true);
    FleetFilesPanel* panel = view.filesPanel();
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] {
        const auto rows = panel->rows();
        // The check for empty is needed: all_of is true for no rows at all, and the wait would end
        // before the listing came.
        return !rows.empty() &&
               std::all_of(rows.begin(), rows.end(), [](FileRow* row) { return row->hasIcon(); });
    }));
    ASSERT_TRUE(OrvaneTesting::spinUntil(
        [&] {
            // xmessage draws after it maps: wait for a frame with its text's pixels (black on white).
            const auto frame = view.session().image.get();
            // Counts pixels whose red byte is below 40 in a 360 × 140 patch around the message
            // window. The background's two colours have red at 85 and 170 and do not count, so
            // more than 50 dark pixels means the text is drawn.
            int dark = 0;
            for (int64_t y = 280; y < 420 && frame; ++y)
                for (int64_t x = 460; x < 820; ++x)
                    dark += frame->rgba[size_t((y * frame->width + x) * 4)] < 40;
            return dark > 50;
        },
        std::chrono::seconds(20)));
    settle();
    EXPECT_TRUE(OrvaneTesting::saveScreenshot(view, "fleet-vnc-streaming"));

    // An upload's toast and the hint of the next drag at once.
    OrvaneTesting::TempDir dir;
    const auto file = dir.path() / "Game.lha";
    std::ofstream(file) << std::string(4096, 'x');
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
    sendDrop(catcher, &files, QEvent::DragEnter);
    // Dropped with no move and no wait for the window list, yet the toast must name "Work:".
    sendDrop(catcher, &files, QEvent::Drop);
    ASSERT_TRUE(OrvaneTesting::spinUntil(
        [&] { return view.session().toast.get() == "\u2191 Game.lha \u2192 Work:"; }));
    // The second drag begins while the toast of the first is up, so that the picture shows both.
    sendDrop(catcher, &files, QEvent::DragEnter);
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return !view.session().hoverWindows.get().empty(); }));
    QDragMoveEvent move(QPoint(catcher->width() / 2, catcher->height() / 2), Qt::CopyAction, &files,
                        Qt::LeftButton, {});
    QApplication::sendEvent(catcher, &move);
    settle();
    EXPECT_EQ(view.area()->dropHint()->text(), "Drop \u2192 Work:");
    EXPECT_TRUE(view.area()->toast()->isVisible());
    EXPECT_TRUE(OrvaneTesting::saveScreenshot(view, "fleet-vnc-drop-hint"));
    view.close();
}

// The stored password differs from the server's, so the connection gets as far as authentication
// and fails there, not at the agent.
TEST(FleetVncPeer, WrongPasswordShowsTheFailurePanel) {
    Rig rig;
    rig.secrets->write("Wrong123", VncPassword::account);
    OrvaneTesting::XvncServer xvnc(24, "Right456", "Amiga 4000", 640, 480);
    rig.context.vnc.rfbPort = xvnc.port();
    FakeAgent agent(FakeAgent::Options{.tls = false});
    agent.addFile(amiVNC, {1});
    const Machine machine = rig.add(agent, "A4000");
    FleetRFBView view(rig.context, machine.id);
    view.resize(1000, 640);
    view.show();
    ASSERT_TRUE(phaseIs(view, Kind::offline));
    settle();
    EXPECT_TRUE(child<QWidget>(view, "failurePanel")->isVisible());
    EXPECT_THAT(labelText(view, "failureText"), ::testing::StartsWith("VNC authentication failed: "));
    EXPECT_THAT(view.statusLine()->text().toStdString(),
                ::testing::StartsWith("offline: VNC authentication failed: "));
    EXPECT_FALSE(view.connectionDot()->isOn());
    EXPECT_TRUE(OrvaneTesting::saveScreenshot(view, "fleet-vnc-offline"));
    // Retry checks again and ends the same way.
    const size_t checks = agent.execLines().size();
    QTest::mouseClick(child<QAbstractButton>(view, "retry"), Qt::LeftButton);
    EXPECT_EQ(view.session().phase.get().kind, Kind::checking);
    ASSERT_TRUE(phaseIs(view, Kind::offline));
    // A retry has to ask the agent anew: more commands than before the click show that it did not
    // just repeat the old failure.
    EXPECT_GT(agent.execLines().size(), checks);
}
