// The fleet board and its sheets against the test agent.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>
#include <QTextLayout>
#include <QTimer>

#include "fleetkit/agent/AgentProtocol.hpp"
#include "fleetkit/fleet/FleetDiskImageRequest.hpp"
#include "fleetkit/fleet/FleetWindowID.hpp"
#include "fleetkit/fleet/MachineList.hpp"
#include "fleetkit/ui/board/EmptyFleetView.hpp"
#include "fleetkit/ui/board/FleetBoardView.hpp"
#include "fleetkit/ui/board/MachineSheets.hpp"
#include "fleetkit/ui/board/MachineTile.hpp"
#include "fleetkit/ui/look/ComputerSymbol.hpp"
#include "fleetkit/ui/look/ElidedText.hpp"
#include "fleetkit/ui/look/WorkbenchLook.hpp"
#include "fleetkit/ui/look/WrappedText.hpp"
#include "fleetkit/ui/tests/FleetViewsRig.hpp"
#include "testing/HangLimit.hpp"
#include "testing/qt/Screenshot.hpp"
#include "testing/qt/XvfbSmoke.hpp"

using namespace FleetKit;
using namespace FleetViewsTesting;
using OrvaneTesting::FakeAgent;
using ::testing::ElementsAre;

namespace {

// Finds the value by its object name, "fact" and `name` joined, so "CPU" looks up "factCPU". A
// tile without that widget gives "(none)", which makes the caller's comparison fail with a
// readable text instead of following a null pointer.
std::string fact(const MachineTile& tile, const char* name) {
    const auto* value = child<ElidedText>(tile, (std::string("fact") + name).c_str());
    return value ? value->text().toStdString() : "(none)";
}

// A shown board over a rig of its own. The order of the members matters: `board` is built from
// `rig.context`, so `rig` must be declared first, and it then also outlives the board. The width
// of 780 set here is what the two-column check in the tile test relies on.
struct Board {
    Rig rig;
    FleetBoardView board{rig.context};
    explicit Board(FleetStore::Options options = Rig::quietStore()) : rig(std::move(options)) {
        board.resize(780, 480);
        board.show();
        settle();
    }
    // Searches the board's children anew at each call, so the answer is null as soon as no sheet
    // is left. Tests use that to wait for a sheet to close; a pointer kept from an earlier call
    // does not tell them.
    MachineSheet* sheet() const { return board.findChild<MachineSheet*>(); }
};

// Waits until the sheet asks its question, and gives the answers' names.
std::vector<std::string> answersOf(const MachineSheet& sheet) {
    std::vector<std::string> names;
    // The outcome of the wait is not looked at: if no button turns up in 20 seconds the list comes
    // back empty, and it is the caller's comparison that fails. The settle that follows lets the
    // sheet lay out its new buttons before anyone measures or clicks them.
    OrvaneTesting::spinUntil([&] { return !sheet.answerButtons().empty(); }, std::chrono::seconds(20));
    settle();
    for (const auto* button : sheet.answerButtons())
        names.push_back(button->objectName().toStdString());
    return names;
}

// Clicks the answer whose object name is `name`, as returned by answersOf. Without such a button
// nothing is clicked and nothing fails here; the caller's next check has to notice it.
void answer(MachineSheet& sheet, const char* name) {
    for (auto* button : sheet.answerButtons())
        if (button->objectName() == QLatin1String(name))
            QTest::mouseClick(button, Qt::LeftButton);
    settle();
}

// Adds a machine at a plain agent through the Add sheet, agreeing to the unencrypted connection;
// the sheet, which stays open while the keychain has not taken the token.
MachineSheet* addThroughTheSheet(Board& b, const FakeAgent& agent, const char* name, const char* token) {
    b.board.openAddSheet();
    settle();
    MachineSheet* sheet = b.sheet();
    sheet->field("name")->setText(QString::fromLatin1(name));
    sheet->field("host")->setText(QString::fromStdString(agent.host()));
    sheet->field("port")->setText(QString::number(agent.port()));
    sheet->field("token")->setText(QString::fromLatin1(token));
    // Saving takes two steps. This click starts the check of the agent, answersOf waits until its
    // question has buttons, and the answer then saves the machine. Answering without the wait
    // could find no button to click. The pointer returned was taken before all this, so a caller
    // whose sheet may close meanwhile should hold it in a QPointer.
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    answersOf(*sheet);
    answer(*sheet, "connectUnencrypted");
    return sheet;
}

// The counterpart of labelText for WrappedText widgets. A missing widget gives a text with its
// name in it, so that a failed comparison says which one was not there.
std::string wrappedText(const QWidget& parent, const char* name) {
    const auto* text = child<WrappedText>(parent, name);
    return text ? text->text().toStdString() : "(no text " + std::string(name) + ")";
}

} // namespace

// Goes the whole way from an empty board to a probed machine: sheet, check, question, consent,
// save, probe. The checks between the steps matter as much as the end, since they show that
// neither the store nor the agent gets anything before the consent.
TEST(FleetBoard, EmptyBoardThenOneTileAfterTheUserAgreesToPlainText) {
    Board b;
    EXPECT_EQ(labelText(b.board, "countLine"), "0 machines, 0 online");
    auto* content = b.board.findChild<QStackedWidget*>();
    EXPECT_EQ(content->currentWidget()->objectName(), "emptyFleet");
    // With ORVANE_VIEWS_PLATFORM set this picture is left out, and the consent sheet further down
    // is saved under a name that starts with "xvfb-". The two runs of this test therefore never
    // write the same file.
    if (!std::getenv("ORVANE_VIEWS_PLATFORM"))
        EXPECT_TRUE(OrvaneTesting::saveScreenshot(b.board, "fleet-board-empty"));

    FakeAgent agent(FakeAgent::Options{.tls = false}); // an agent that offers no encryption
    agent.setFacts({{"agent", "rovik 0.12"}, {"cpu", "68060"}, {"kickstart", "47.96"}});
    QTest::mouseClick(child<QAbstractButton>(b.board, "addMachine"), Qt::LeftButton);
    settle();
    MachineSheet* sheet = b.sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(visibleButtons(*sheet), (std::vector<std::string>{"Cancel", "Add"}));
    EXPECT_FALSE(sheet->saveButton()->isEnabled()); // no host yet
    // The click goes to the disabled button on purpose: besides looking disabled, it must not save
    // a machine that has no host.
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    EXPECT_TRUE(b.rig.context.store->machines.get().empty());
    QTest::keyClicks(sheet->field("name"), "A1200");
    QTest::keyClicks(sheet->field("host"), QString::fromStdString(agent.host()));
    // setText replaces whatever the port field holds, where typed keys would be inserted into the
    // text already there.
    sheet->field("port")->setText(QString::number(agent.port()));
    QTest::keyClicks(sheet->field("token"), "S3cret-Token-42");
    EXPECT_EQ(sheet->field("token")->echoMode(), QLineEdit::Password);
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);

    // Add checks the agent, sends it nothing and asks: the machine is not saved yet.
    EXPECT_EQ(answersOf(*sheet), (std::vector<std::string>{"connectUnencrypted"}));
    EXPECT_TRUE(b.rig.context.store->machines.get().empty());
    // No request at all has arrived, so the token typed above cannot have left the program before
    // the user agreed.
    EXPECT_TRUE(agent.requests().empty());
    EXPECT_THAT(sheet->questionText().toStdString(),
                ::testing::AllOf(::testing::HasSubstr("offers no encryption"),
                                 ::testing::HasSubstr("its commands, its token and file transfers cross the "
                                                      "network in plain text, readable by anyone on it"),
                                 ::testing::HasSubstr("The VNC screen, the keys typed into it and the VNC "
                                                      "password are never encrypted")));

    EXPECT_TRUE(OrvaneTesting::saveScreenshot(*sheet, std::getenv("ORVANE_VIEWS_PLATFORM")
                                                          ? "xvfb-fleet-machine-sheet-consent"
                                                          : "fleet-machine-sheet-consent"));
    answer(*sheet, "connectUnencrypted");
    // From here on `sheet` must not be used: the condition becomes true when the board no longer
    // has a sheet below it.
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return b.sheet() == nullptr; }));

    ASSERT_EQ(b.board.tiles().size(), 1u);
    const Machine saved = b.rig.context.store->machines.get().front();
    EXPECT_EQ(saved.name, "A1200");
    EXPECT_EQ(saved.token, "S3cret-Token-42");
    EXPECT_EQ(saved.transport, AgentTransport::plain);
    EXPECT_EQ(content->currentWidget()->objectName(), "tileScroll");
    ASSERT_TRUE(b.rig.probed(1)); // adding refreshes, now with the token
    settle();
    // The last request is looked at because the probe comes after the save; it is the first moment
    // at which the token may be sent.
    EXPECT_EQ(agent.requests().back().token, "S3cret-Token-42");
    EXPECT_EQ(labelText(b.board, "countLine"), "1 machine, 1 online");
    // One row joins two of the agent's facts: cpu "68060" and kickstart "47.96" become "68060",
    // two spaces, then "KS 47.96".
    EXPECT_EQ(fact(*b.board.tiles()[0], "CPU"), "68060  KS 47.96");
    // The tile says the agent is spoken to in plain text.
    auto* note = child<QLabel>(*b.board.tiles()[0], "tileTransport");
    EXPECT_TRUE(note->isVisibleTo(b.board.tiles()[0]));
    EXPECT_EQ(note->text(), "unencrypted");
}

TEST(FleetBoardXvfb, TheConsentQuestionOnARealXServer) {
    // The variable marks a run that is already on the X server. Skipping there keeps that run from
    // starting another one.
    if (std::getenv("ORVANE_VIEWS_PLATFORM"))
        GTEST_SKIP() << "this run is the one on the X server";
    // The test is named by a string, suite and test joined by a dot. The compiler does not check
    // it, so a renamed test has to be renamed here as well.
    OrvaneTesting::expectPassesOnOwnXvfb("FleetBoard.EmptyBoardThenOneTileAfterTheUserAgreesToPlainText",
                                         180);
}

TEST(FleetBoard, AddingATlsAgentShowsItsKeyAndTrustsItOnlyWhenAsked) {
    Board b;
    FakeAgent agent(FakeAgent::Options{.token = "t0ken"});
    // Pins are filed under a key made from host and port. With it the test can ask the pins
    // directly whether anything is trusted yet, whatever the sheet shows.
    const std::string key = TlsPins::key(agent.host(), agent.port());
    b.board.openAddSheet();
    settle();
    MachineSheet* sheet = b.sheet();
    ASSERT_NE(sheet, nullptr);
    sheet->field("host")->setText(QString::fromStdString(agent.host()));
    sheet->field("port")->setText(QString::number(agent.port()));
    sheet->field("token")->setText("t0ken");
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    EXPECT_EQ(answersOf(*sheet), (std::vector<std::string>{"trustCertificate"}));
    // A second check, made by the test itself, gives the fingerprint the agent really presents.
    // The same value is compared twice: with the question's text now, and with the stored pin
    // after the user has agreed.
    const TransportCheck shown = checkTransport(agent.host(), agent.port(), OrvaneTesting::hangLimit());
    EXPECT_THAT(sheet->questionText().toStdString(),
                ::testing::HasSubstr(groupedFingerprint(shown.fingerprint)));
    // Showing the question must leave the pins untouched. A pin stored this early would mean that
    // the certificate was trusted without an answer.
    EXPECT_FALSE(b.rig.context.pins->pin(key).has_value());

    EXPECT_TRUE(OrvaneTesting::saveScreenshot(*sheet, "fleet-machine-sheet-certificate"));
    // Another host typed meanwhile: the question no longer holds.
    QTest::keyClick(sheet->field("port"), Qt::Key_End);
    // End puts the cursor after the last digit and Backspace removes it, so a port of 7846 would
    // become 784. The panel has to be gone right away, without a settle, so that no answer can be
    // given for an address other than the one checked.
    QTest::keyClick(sheet->field("port"), Qt::Key_Backspace);
    EXPECT_FALSE(sheet->questionPanel()->isVisible());
    // The port is put back and Save pressed again, so the answer given below belongs to a new
    // check of the full address.
    sheet->field("port")->setText(QString::number(agent.port()));
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    answersOf(*sheet);
    answer(*sheet, "trustCertificate");
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return b.sheet() == nullptr; }));
    EXPECT_EQ(b.rig.context.pins->pin(key), shown.fingerprint);
    ASSERT_EQ(b.rig.context.store->machines.get().size(), 1u);
    EXPECT_EQ(b.rig.context.store->machines.get()[0].transport, AgentTransport::tls);
    ASSERT_TRUE(b.rig.probed(1));
    // The store has one machine, so the first entry of the status map is its result.
    EXPECT_TRUE(b.rig.context.store->status.get().begin()->second.online);
    EXPECT_TRUE(agent.requests().back().tls);
    // The tile's transport note is there for plain connections; over TLS it stays hidden.
    EXPECT_FALSE(child<QLabel>(*b.board.tiles()[0], "tileTransport")->isVisibleTo(b.board.tiles()[0]));
}

TEST(FleetBoard, TilesShowEachStateOfTheirMachine) {
    Board b;
    FakeAgent online(FakeAgent::Options{.tls = false});
    online.setFacts({{"agent", "rovik 0.12"},
                     {"cpu", "68030"},
                     {"kickstart", "40.68"},
                     {"chipram_free", "1843200"},
                     {"fastram_free", "123731968"}});
    const Machine a = b.rig.add(online, "A1200");
    // Its probe fails: the agent wants another token than the machine's, from before the first
    // probe, and stays on its port, so that no agent of another test running beside this one can
    // take the port and answer for it.
    FakeAgent failing(FakeAgent::Options{.tls = false, .token = "another token"});
    const Machine c = b.rig.add(failing, "A4000 <b>bold</b>");
    // Both results must be in before the list is replaced below, since the first two tiles are
    // judged by them: one online, one failed.
    ASSERT_TRUE(b.rig.probed(2));
    // A third machine, never probed: saved while the store holds no status for it.
    const Machine n{Uuid::random(), "CD32", "127.0.0.1", 1, ""};
    // The list is written directly instead of through the store's add, which would start a probe.
    // The statuses of the first two machines stay as they are, and the third one has none.
    b.rig.context.store->machines.set({a, c, n});
    settle();

    const auto tiles = b.board.tiles();
    ASSERT_EQ(tiles.size(), 3u);
    EXPECT_EQ(labelText(b.board, "countLine"), "3 machines, 1 online");
    // What one tile should show. The rows below follow the order of the machines set above:
    // online, failed, never probed. An `error` without a value asks that no error be visible; one
    // with a value asks for a visible error containing that text. `screenEnabled` stands for the
    // VNC button too, as both depend on the machine being online.
    struct Expect {
        bool light;
        QColor bar;
        bool latency;
        std::string agent;
        std::optional<std::string> error;
        bool screenEnabled;
    };
    const std::vector<Expect> expected{
        {true, Workbench::blue(), true, "rovik 0.12", std::nullopt, true},
        {false, Workbench::midGray(), false, "\u2014", "", false},
        {false, Workbench::midGray(), false, "\u2014", std::nullopt, false},
    };
    for (size_t i = 0; i < tiles.size(); ++i) {
        const MachineTile& tile = *tiles[i];
        SCOPED_TRACE(tile.machine().name);
        EXPECT_EQ(tile.findChild<StatusLight*>()->isOn(), expected[i].light);
        EXPECT_EQ(tile.findChild<ComputerSymbol*>()->colour(), expected[i].bar);
        EXPECT_EQ(child<QLabel>(tile, "tileLatency")->isVisibleTo(&tile), expected[i].latency);
        EXPECT_EQ(fact(tile, "Agent"), expected[i].agent);
        const auto* error = child<WrappedText>(tile, "tileError");
        EXPECT_EQ(error->isVisibleTo(&tile), expected[i].error.has_value());
        if (expected[i].error)
            EXPECT_THAT(error->text().toStdString(), ::testing::HasSubstr(*expected[i].error));
        // Buttons are looked up by their text. The map gives false for a text it does not hold, so
        // a tile without a Report button fails the last check of this loop.
        std::map<std::string, bool> enabled;
        for (auto* button : tile.findChildren<QAbstractButton*>())
            enabled[button->text().toStdString()] = button->isEnabled();
        EXPECT_EQ(enabled["Screen"], expected[i].screenEnabled);
        EXPECT_EQ(enabled["VNC"], expected[i].screenEnabled);
        // Report stays enabled in all three states, unlike Screen and VNC, which need an online
        // machine.
        EXPECT_TRUE(enabled["Report"]);
    }
    // Chip memory is shown in KB and fast memory in MB: 1843200 / 1024 = 1800, and 123731968 /
    // 1048576 = 118.
    EXPECT_EQ(fact(*tiles[0], "RAM"), "chip 1800 KB  fast 118 MB");
    // For the machine never probed the row keeps its form, with a dash in place of each unknown
    // half.
    EXPECT_EQ(fact(*tiles[2], "CPU"), "\u2014  KS \u2014");
    // A name with markup is shown as it is.
    EXPECT_EQ(child<QLabel>(*tiles[1], "tileName")->textFormat(), Qt::PlainText);
    EXPECT_TRUE(OrvaneTesting::saveScreenshot(b.board, "fleet-board-three"));

    // The windows each button opens, for that machine.
    for (const char* name : {"Screen", "VNC", "Report"})
        for (auto* button : tiles[0]->findChildren<QAbstractButton*>())
            if (button->text() == name)
                QTest::mouseClick(button, Qt::LeftButton);
    // Disabled buttons ignore clicks.
    for (auto* button : tiles[2]->findChildren<QAbstractButton*>())
        if (button->text() == "Screen")
            QTest::mouseClick(button, Qt::LeftButton);
    using Opened = std::pair<std::string, std::optional<Uuid>>;
    // The match is exact, in number and order. The three clicks on the first tile give three
    // records in the order of the names, and a fourth one from the disabled Screen button of the
    // third tile would fail it.
    EXPECT_THAT(b.rig.opened,
                ElementsAre(Opened{FleetWindowID::screen, a.id}, Opened{FleetWindowID::vnc, a.id},
                            Opened{FleetWindowID::detail, a.id}));

    // Two columns once the board is wide enough.
    EXPECT_EQ(b.board.columnCount(), 2);
    // The number of columns follows the board's width: 780 gives two, 1100 three and 500 one. The
    // settle after each resize lets the layout run before the count is read.
    b.board.resize(1100, 480);
    settle();
    EXPECT_EQ(b.board.columnCount(), 3);
    b.board.resize(500, 480);
    settle();
    EXPECT_EQ(b.board.columnCount(), 1);
}

TEST(FleetBoard, ContextMenuOpensEditsAndRemoves) {
    Board b;
    FakeAgent agent(FakeAgent::Options{.tls = false});
    Machine machine = b.rig.add(agent, "A500");
    machine.token = "t0ken";
    b.rig.context.store->update(machine);
    // The token reaches the keychain some time after update returns, so the test waits for it.
    // Removal is checked at the end by the item being gone, which proves something only if it was
    // there before.
    ASSERT_TRUE(OrvaneTesting::spinUntil(
        [&] { return b.rig.secrets->items().count(MachineList::tokenAccount(machine.id)) == 1; }));
    MachineTile* tile = b.board.tiles().at(0);
    // As the menu shows them: an "&" would mark a mnemonic and be left out.
    const auto entries = [](const QMenu* menu) {
        std::vector<std::string> out;
        for (QAction* action : menu->actions())
            out.push_back(action->isSeparator() ? "---" : action->iconText().toStdString());
        return out;
    };
    QPointer<QMenu> menu(tile->makeContextMenu()); // the tile's: it goes with the tile
    EXPECT_THAT(entries(menu),
                ElementsAre("Open Screen", "Open VNC", "Report & Shell", "Edit\u2026", "---", "Remove"));
    // Offline machines get the same menu; every item opens its window.
    menu->actions()[0]->trigger();
    menu->actions()[1]->trigger();
    menu->actions()[2]->trigger();
    // Edit is not among the actions triggered so far: it opens a sheet on the board and asks for
    // no window, so three records are right.
    EXPECT_EQ(b.rig.opened.size(), 3u);

    // With the imaging window: seven entries, and the request names the machine.
    b.rig.context.saveDiskWindowID = "save-card-as-image";
    // A second board over the same context and store, made after the imaging window's id was set.
    // It has a tile of its own for the machine, and the menu of that tile is the one examined
    // here; the first board's menu is used again further down.
    FleetBoardView withImaging(b.rig.context);
    settle();
    MachineTile* other = withImaging.tiles().at(0);
    QPointer<QMenu> full(other->makeContextMenu());
    // The shorter menu has six entries, counting the separator. The imaging entry makes it seven
    // and takes index 3, which is Edit's place in the shorter one.
    EXPECT_EQ(entries(full).size(), 7u);
    EXPECT_EQ(entries(full)[3], "Save Disk as Image\u2026");
    // The request is one object shared by the whole process. It is cleared first so that the value
    // read below must come from this trigger, and cleared again afterwards so that no later test
    // finds this machine in it.
    FleetDiskImageRequest::shared().machineID.set(std::nullopt);
    full->actions()[3]->trigger();
    EXPECT_EQ(FleetDiskImageRequest::shared().machineID.get(), machine.id);
    // The window is opened without a machine id. Which machine is meant travels in the shared
    // request, so that has to be set by the time the window reads it.
    EXPECT_EQ(b.rig.opened.back(),
              (std::pair<std::string, std::optional<Uuid>>{"save-card-as-image", std::nullopt}));
    FleetDiskImageRequest::shared().machineID.set(std::nullopt);

    // Edit keeps the id; Cancel changes nothing.
    menu->actions()[3]->trigger();
    settle();
    MachineSheet* sheet = b.sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), "Edit machine");
    EXPECT_EQ(visibleButtons(*sheet), (std::vector<std::string>{"Check Again", "Cancel", "Save"}));
    EXPECT_EQ(wrappedText(*sheet, "connection"),
              "Connection: unencrypted, as you agreed. The agent's commands, its token and file transfers "
              "cross the network readable, as do the VNC screen, keys and password.");
    EXPECT_EQ(sheet->field("port")->text().toStdString(), std::to_string(agent.port()));
    EXPECT_EQ(sheet->field("token")->text(), "t0ken");
    sheet->field("name")->setText("changed");
    QTest::mouseClick(child<QAbstractButton>(*sheet, "cancel"), Qt::LeftButton);
    settle();
    // The whole record is compared, so the name typed before Cancel would show up, as would a
    // changed id, address or token.
    EXPECT_EQ(b.rig.context.store->machines.get().at(0), machine);
    menu->actions()[3]->trigger();
    settle();
    sheet = b.sheet();
    // A new name alone is saved at once; another port is another agent, checked first.
    sheet->field("name")->setText("A500");
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    settle();
    // The address is the one already agreed to, so no question is awaited or answered here: the
    // sheet has to close by itself.
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return b.sheet() == nullptr; }));
    menu->actions()[3]->trigger();
    settle();
    sheet = b.sheet();
    sheet->field("name")->setText("A500+");
    // The text is no valid number. It must not be cut to 78: the machine is expected to end up
    // with port 7846, as checked below.
    sheet->field("port")->setText("78a");
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    // The test has set up no agent of its own for this port, so it does not expect a particular
    // question. It asks for at least one answer and takes the last one offered, whatever its name.
    const auto answers = answersOf(*sheet);
    ASSERT_FALSE(answers.empty());
    EXPECT_EQ(b.rig.context.store->machines.get().at(0).name, "A500"); // nothing saved before the answer
    answer(*sheet, answers.back().c_str());
    const Machine edited = b.rig.context.store->machines.get().at(0);
    EXPECT_EQ(edited.id, machine.id);
    EXPECT_EQ(edited.name, "A500+");
    EXPECT_EQ(edited.port, 7846);

    // Remove takes the machine at once, and its token from the keychain (on a worker); the empty
    // board returns.
    menu = b.board.tiles().at(0)->makeContextMenu();
    // Remove is the last entry, so back() finds it whether or not the menu has the imaging entry.
    // The menu was made anew from the tile the board holds now, after the edits.
    menu->actions().back()->trigger();
    settle();
    EXPECT_TRUE(b.rig.context.store->machines.get().empty());
    EXPECT_TRUE(OrvaneTesting::spinUntil(
        [&] { return b.rig.secrets->items().count(MachineList::tokenAccount(machine.id)) == 0; }));
    EXPECT_EQ(b.board.findChild<QStackedWidget*>()->currentWidget()->objectName(), "emptyFleet");
    EXPECT_TRUE(b.board.tiles().empty());
}

TEST(FleetBoard, ForgetCertificateTrustsTheNewKeyOnlyWhenTheUserSaysSo) {
    Board b;
    FakeAgent agent;
    // Adding settles the agent as a user would, which leaves a pin for its key. That pin is kept
    // in `oldKey` and compared after each later step, to see exactly when the trust moves to the
    // new key.
    Machine machine = b.rig.add(agent, "A3000");
    const std::string key = TlsPins::key(machine.host, machine.port);
    const auto oldKey = b.rig.context.pins->pin(key);
    ASSERT_TRUE(oldKey.has_value());
    ASSERT_TRUE(b.rig.probed(1));
    agent.changeTlsKey();
    // Waiting with probed() would not do here: it counts statuses, and the one from before the key
    // change is still there, so it would return at once. The callback of refresh tells when the
    // new round is over.
    bool refreshed = false;
    b.rig.context.store->refresh([&] { refreshed = true; });
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return refreshed; }));
    EXPECT_FALSE(b.rig.context.store->status.get().at(machine.id).online);
    settle();
    // The tile shows the whole message, naming the control, within the board and over the RAM row.
    MachineTile* tile = b.board.tiles().at(0);
    const auto* error = child<WrappedText>(*tile, "tileError");
    EXPECT_THAT(error->text().toStdString(), ::testing::AllOf(::testing::HasSubstr("has changed"),
                                                              ::testing::HasSubstr("Forget Certificate")));
    // At least three lines show that the message wraps. The next check compares its height with
    // the height it needs at its present width, so that no line is cut off.
    EXPECT_GE(error->lineCount(), 3);
    EXPECT_GE(error->height(), error->heightForWidth(error->width()));
    const auto* ram = child<ElidedText>(*tile, "factRAM");
    // Both positions are mapped to the tile, where y grows downwards. The message's top edge must
    // therefore be at or below the bottom edge of the RAM row, so that the two do not overlap.
    EXPECT_GE(error->mapTo(tile, QPoint(0, 0)).y(), ram->mapTo(tile, QPoint(0, ram->height())).y());
    // The long message must not push the tile's right edge past the board, nor stick out of the
    // tile itself.
    EXPECT_LE(tile->mapTo(&b.board, QPoint(tile->width(), 0)).x(), b.board.width());
    EXPECT_TRUE(tile->rect().contains(QRect(error->mapTo(tile, QPoint(0, 0)), error->size())));
    EXPECT_TRUE(OrvaneTesting::saveScreenshot(b.board, "fleet-board-changed-key"));

    b.board.openEditSheet(machine);
    settle();
    MachineSheet* sheet = b.sheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_NE(sheet->forgetButton(), nullptr);
    // The two buttons are alternatives. A machine with a trusted key can forget it; the plain one
    // in the context menu test is offered Check Again instead.
    EXPECT_EQ(sheet->checkAgainButton(), nullptr);
    EXPECT_THAT(wrappedText(*sheet, "connection"),
                ::testing::HasSubstr("Connection: TLS, trusted key " + oldKey->substr(0, 4)));

    EXPECT_TRUE(OrvaneTesting::saveScreenshot(*sheet, "fleet-machine-sheet-edit"));
    // Forgetting changes nothing yet, and Cancel leaves it so.
    QTest::mouseClick(sheet->forgetButton(), Qt::LeftButton);
    EXPECT_FALSE(sheet->forgetButton()->isVisible());
    // The sheet remembers the wish to forget, while the pins keep the old key. Dropping the pin at
    // this click would leave nothing for Cancel to go back to.
    EXPECT_EQ(b.rig.context.pins->pin(key), oldKey);
    QTest::mouseClick(child<QAbstractButton>(*sheet, "cancel"), Qt::LeftButton);
    settle();
    EXPECT_EQ(b.rig.context.pins->pin(key), oldKey);
    EXPECT_EQ(b.rig.context.store->machines.get().at(0), machine);

    // Forget, Save: the new key is shown, and trusted once the user says so.
    b.board.openEditSheet(machine);
    settle();
    // Cancel closed the earlier sheet, so the pointer has to be fetched again before it is used.
    sheet = b.sheet();
    QTest::mouseClick(sheet->forgetButton(), Qt::LeftButton);
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    EXPECT_EQ(answersOf(*sheet), (std::vector<std::string>{"trustCertificate"}));
    // Even after Save the old pin stands while the question is open, so leaving the question
    // unanswered does not lose the earlier trust.
    EXPECT_EQ(b.rig.context.pins->pin(key), oldKey);
    answer(*sheet, "trustCertificate");
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return b.sheet() == nullptr; }));
    EXPECT_NE(b.rig.context.pins->pin(key), oldKey);
    // The failed result from the changed key is still in the map, so the test waits for the status
    // to turn online and not merely to exist. If the wait fails, the last error is printed.
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] {
        return b.rig.context.store->status.get().at(machine.id).online;
    })) << b.rig.context.store->status.get().at(machine.id).lastError.value_or("");
}

TEST(FleetBoard, AKeychainThatRefusesTheTokenKeepsTheSheetOpenAndShowsOnTheBoard) {
    Board b;
    FakeAgent agent(FakeAgent::Options{.tls = false});
    // Set before the sheet saves anything, so that the first attempt to store the token is
    // refused.
    b.rig.secrets->setFailWrites(true);
    MachineSheet* sheet = addThroughTheSheet(b, agent, "Vampire", "t0ken");

    // Saved, but not its token: the sheet stays with the token typed, and says why.
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return !sheet->problemText().isEmpty(); }));
    // The same pointer as before: the sheet has stayed open, and is not a new one opened for the
    // error.
    ASSERT_EQ(b.sheet(), sheet);
    // The machine is in the store although its token was refused. That is why the button now reads
    // Save, and why pressing it again must update this machine and not add a second.
    ASSERT_EQ(b.rig.context.store->machines.get().size(), 1u);
    EXPECT_THAT(sheet->problemText().toStdString(),
                ::testing::AllOf(::testing::HasSubstr("did not take the token of Vampire"),
                                 ::testing::HasSubstr("keychain is locked")));
    EXPECT_EQ(sheet->field("token")->text(), "t0ken");
    EXPECT_EQ(sheet->saveButton()->text(), "Save");
    // It edits the saved machine now, with its Connection row, and no taller than its content.
    auto* connection = child<WrappedText>(*sheet, "connection");
    ASSERT_NE(connection, nullptr);
    EXPECT_TRUE(connection->isVisibleTo(sheet));
    EXPECT_THAT(connection->text().toStdString(), ::testing::HasSubstr("Connection: unencrypted"));
    settle();
    // The question has gone from the sheet, and its height must have shrunk with it. The 2 is a
    // little slack over the height the layout asks for.
    EXPECT_LE(sheet->height(), sheet->layout()->totalHeightForWidth(sheet->width()) + 2);
    auto* banner = b.board.storeProblem();
    EXPECT_TRUE(banner->isVisibleTo(&b.board));
    EXPECT_THAT(banner->text().toStdString(), ::testing::HasSubstr("kept only until the program ends"));

    EXPECT_TRUE(OrvaneTesting::saveScreenshot(*sheet, "fleet-machine-sheet-keychain"));
    EXPECT_TRUE(OrvaneTesting::saveScreenshot(b.board, "fleet-board-keychain"));

    // Once the keychain works, Save stores it: the sheet closes and the board's note goes.
    b.rig.secrets->setFailWrites(false);
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return b.sheet() == nullptr; }));
    EXPECT_EQ(b.rig.context.store->machines.get().size(), 1u); // saved again, not added twice
    const Machine saved = b.rig.context.store->machines.get()[0];
    // The account name is made from the machine's id, so this also shows that the id of the saved
    // machine and that of the keychain item agree.
    EXPECT_EQ(b.rig.secrets->items().at(MachineList::tokenAccount(saved.id)), "t0ken");
    EXPECT_FALSE(banner->isVisibleTo(&b.board));
}

// Whatever the question, its last line is above the buttons: the sheet is as tall as its content.
TEST(FleetBoard, EveryTransportQuestionIsShownWhole) {
    // One way the check can end. `agent` is a function, not an agent, so that each one is started
    // in its own turn of the loop; with `stop` it is shut down before the sheet asks for it.
    struct Case {
        const char* name;
        std::function<std::unique_ptr<FakeAgent>()> agent;
        bool stop;
    };
    const std::vector<Case> cases{
        {"TLS offered", [] { return std::make_unique<FakeAgent>(); }, false},
        {"TLS refused", [] { return std::make_unique<FakeAgent>(FakeAgent::Options{.tls = false}); }, false},
        {"nothing answers", [] { return std::make_unique<FakeAgent>(FakeAgent::Options{.tls = false}); },
         true},
    };
    for (const auto& c : cases) {
        Board b;
        auto agent = c.agent();
        // Host and port are read while the agent still runs. In the last case it is then stopped,
        // and the sheet is given an address at which it no longer answers.
        const std::string host = agent->host();
        const uint16_t port = agent->port();
        if (c.stop)
            agent->stop();
        b.board.openAddSheet();
        settle();
        MachineSheet* sheet = b.sheet();
        sheet->field("name")->setText("A long name for a machine");
        sheet->field("host")->setText(QString::fromStdString(host));
        sheet->field("port")->setText(QString::number(port));
        QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
        ASSERT_FALSE(answersOf(*sheet).empty()) << c.name;
        settle();
        auto* text = child<WrappedText>(*sheet, "questionText");
        // heightForWidth is the height the text needs when wrapped at its present width; a smaller
        // widget would hide its last lines.
        EXPECT_GE(text->height(), text->heightForWidth(text->width())) << c.name;
        EXPECT_GE(sheet->height(), sheet->layout()->totalHeightForWidth(sheet->width())) << c.name;
        // Positions in different parents cannot be compared, so the text's bottom edge and the
        // tops of the buttons are all mapped to the sheet first.
        const QPoint textBottom = text->mapTo(sheet, QPoint(0, text->height()));
        for (const auto* button : sheet->answerButtons())
            EXPECT_GE(button->mapTo(sheet, QPoint(0, 0)).y(), textBottom.y()) << c.name;
        const auto* cancel = child<QWidget>(*sheet, "cancel");
        EXPECT_LE(cancel->mapTo(sheet, QPoint(0, cancel->height())).y(), sheet->height()) << c.name;
        // Spaces in the case's name become hyphens, so "TLS offered" is saved as
        // "fleet-machine-sheet-question-TLS-offered" and each case has its own picture.
        EXPECT_TRUE(OrvaneTesting::saveScreenshot(
            *sheet,
            "fleet-machine-sheet-question-" + QString::fromLatin1(c.name).replace(' ', '-').toStdString()));
        // Closes the sheet while its agent and board are still alive. At the end of the turn the
        // agent goes first, being declared after the board.
        sheet->reject();
    }
}

// A keychain that has not said whether it took the token is waited for, not called a failure; once
// the store finds the token there, the sheet is done.
TEST(FleetBoard, AKeychainThatHasNotAnsweredIsWaitedForAndTheSheetClosesOnceItHas) {
    auto options = Rig::quietStore();
    options.keychainRetryInterval = std::chrono::milliseconds(20); // asked again soon, until it answers
    Board b(options);
    FakeAgent agent(FakeAgent::Options{.tls = false});
    b.rig.secrets->setNotAnswering(true);
    // The sheet closes by itself once the token is stored, and that happens while the event loop
    // turns. The QPointer becomes null then, and both the wait below and the failure message test
    // it before they use it.
    QPointer<MachineSheet> sheet = addThroughTheSheet(b, agent, "A4000", "t0ken");
    ASSERT_TRUE(OrvaneTesting::spinUntil(
        [&] { return sheet && sheet->keychainText().contains("has not answered yet"); }));
    EXPECT_EQ(sheet->problemText(), QString()) << "no \"not saved\" while the keychain has not answered";
    EXPECT_TRUE(OrvaneTesting::saveScreenshot(*sheet, "fleet-machine-sheet-keychain-unanswered"));

    b.rig.secrets->setNotAnswering(false);
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return b.sheet() == nullptr; }))
        << (sheet ? sheet->problemText().toStdString() : std::string());
    const Machine saved = b.rig.context.store->machines.get().at(0);
    EXPECT_EQ(b.rig.secrets->items().at(MachineList::tokenAccount(saved.id)), "t0ken");
    // The stored token is not enough: the store must also have dropped its note about this
    // machine, which the board would otherwise go on showing.
    EXPECT_FALSE(b.rig.context.store->tokenProblem(saved.id));
}

TEST(FleetBoard, TheSheetAndTheBoardGoOnWhileTheKeychainIsAsked) {
    Board b;
    FakeAgent agent(FakeAgent::Options{.tls = false});
    b.rig.secrets->setHeld(true); // its desktop prompt is open
    MachineSheet* sheet = addThroughTheSheet(b, agent, "A3000", "t0ken");

    // The keychain has not answered: the sheet waits and says why, the board shows the machine
    // and says the keychain is asked, and the event loop keeps turning.
    // The keychain answers only when the test lets it, so beats counted meanwhile are turns of
    // the loop during the wait.
    OrvaneTesting::EventLoopBeats beats;
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return beats.count() >= 10; }));
    EXPECT_EQ(b.sheet(), sheet);
    EXPECT_THAT(sheet->keychainText().toStdString(),
                ::testing::HasSubstr("Saving the token in the keychain"));
    // Save is disabled during the wait, so the same token cannot be sent a second time while the
    // first request is open.
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    // The tile is there before the token is stored: the machine goes into the store first, and the
    // keychain's answer does not hold it back.
    EXPECT_EQ(b.board.tiles().size(), 1u);
    auto* banner = b.board.storeProblem();
    EXPECT_TRUE(banner->isVisibleTo(&b.board));
    EXPECT_THAT(banner->text().toStdString(), ::testing::HasSubstr("Asking the keychain"));
    EXPECT_TRUE(OrvaneTesting::saveScreenshot(b.board, "fleet-board-asking-keychain"));

    // It answers: the token is saved, the sheet closes and the board's note goes.
    b.rig.secrets->setHeld(false);
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return b.sheet() == nullptr; }));
    const Machine saved = b.rig.context.store->machines.get().at(0);
    EXPECT_EQ(b.rig.secrets->items().at(MachineList::tokenAccount(saved.id)), "t0ken");
    // The banner is waited for separately, since the sheet may be gone a turn of the loop before
    // the board has hidden it.
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return !banner->isVisibleTo(&b.board); }));
}

// While the saved tokens are read, the tiles and the count say they wait for the keychain (no
// red light, no "0 online"); a keychain that gives none names every machine, never reads as an
// empty token, and is asked again on the user's word.
TEST(FleetBoard, TheKeychainBarNamesEveryMachineAndTheSheetSaysWhyTheTokenIsEmpty) {
    // The Board helper does not fit here, because its store is made from empty settings. This test
    // first fills the settings and the keychain, then puts a second store in the context and shows
    // a board over that one.
    Rig rig;
    std::vector<Machine> saved;
    for (const char* name : {"A500", "A1200", "A4000"})
        saved.push_back({Uuid::random(), name, "127.0.0.1", 1, "", AgentTransport::plain});
    rig.settings->setText(MachineList::settingsKey, MachineList::encode(saved));
    // The machine list and the tokens are kept apart: the list is one text in the settings, each
    // token an item in the keychain. The tokens are written before reads are made to fail and
    // answers are held, and both switches are set before the store is made, so that its first
    // reading meets them.
    for (const auto& machine : saved)
        rig.secrets->write("kept", MachineList::tokenAccount(machine.id));
    rig.secrets->setFailReads(true);
    rig.secrets->setHeld(true);
    rig.context.store = FleetStore::make(rig.context.main, rig.context.workers, rig.settings, rig.secrets,
                                         rig.context.pins, Rig::quietStore());
    FleetBoardView board(rig.context);
    board.resize(780, 480);
    board.show();
    settle();
    EXPECT_EQ(child<QLabel>(board, "countLine")->text(), "3 machines, waiting for the keychain");
    for (const MachineTile* tile : board.tiles()) {
        EXPECT_EQ(wrappedText(*tile, "tileError"), "Waiting for the keychain to give its token\u2026");
        // The light has a third state besides on and off. A machine whose token is still awaited
        // has not been found offline, so its light must not say so.
        EXPECT_TRUE(tile->findChild<StatusLight*>()->isUnknown());
        EXPECT_EQ(fact(*tile, "Agent"), "");
    }
    EXPECT_TRUE(OrvaneTesting::saveScreenshot(board, "fleet-board-waiting-for-tokens"));

    rig.secrets->setHeld(false);
    // Letting the keychain answer makes the held reads end in failure. The flag tells when the
    // store has all it will get; looking at the bar earlier would find the text about waiting.
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return !rig.context.store->askingKeychain.get(); }));
    settle();
    const std::string bar = board.storeProblem()->text().toStdString();
    for (const auto& machine : saved)
        EXPECT_THAT(bar, ::testing::HasSubstr("The token of " + machine.name +
                                              " was not read: the keychain is locked"));
    // The wait is over, so the count speaks of machines online again, although no token was read.
    EXPECT_EQ(child<QLabel>(board, "countLine")->text(), "3 machines, 0 online");
    auto* askAgain = child<WBButton>(board, "askKeychainAgain");
    ASSERT_NE(askAgain, nullptr);
    EXPECT_TRUE(askAgain->isVisibleTo(&board));
    EXPECT_TRUE(OrvaneTesting::saveScreenshot(board, "fleet-board-keychain-three"));

    board.openEditSheet(saved[1]);
    settle();
    auto* sheet = board.findChild<MachineSheet*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->field("token")->text(), "");
    const std::string problem = sheet->problemText().toStdString();
    EXPECT_THAT(problem,
                ::testing::StartsWith("This machine's token was not read: the keychain is locked. The "
                                      "field is empty for that reason"));
    // A doubled closing bracket would be left where one bracketed message was put inside another.
    EXPECT_EQ(problem.find("))"), std::string::npos) << problem;
    EXPECT_LE(sheet->height(), sheet->layout()->totalHeightForWidth(sheet->width()) + 2);
    EXPECT_TRUE(OrvaneTesting::saveScreenshot(*sheet, "fleet-machine-sheet-token-unread"));
    // Closed before the keychain is asked again, so that the rest of the test concerns the board
    // and the store alone.
    sheet->close();
    settle();

    // Unlocked: asked again, the tokens come and the bar goes.
    rig.secrets->setFailReads(false);
    QTest::mouseClick(askAgain, Qt::LeftButton);
    // Both conditions are needed: the store can have stopped asking while the bar is still shown,
    // for instance before the click has taken effect or when the reading fails again.
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] {
        return !rig.context.store->askingKeychain.get() && !board.storeProblem()->isVisibleTo(&board);
    }));
    for (const auto& machine : saved)
        EXPECT_EQ(rig.context.store->machine(machine.id)->token, "kept");
}

TEST(FleetBoard, APlainMachineWhoseAgentNowOffersTlsMovesWithOneAction) {
    Board b;
    FakeAgent agent; // plain on its port, TLS on the next
    // Built by hand, because Rig::add would settle this agent as a user would, over TLS with a
    // pinned key. The test needs a machine that is still saved as plain.
    const Machine machine{Uuid::random(), "A600", agent.host(), agent.port(), "", AgentTransport::plain};
    b.rig.context.store->add(machine);
    ASSERT_TRUE(b.rig.probed(1));
    settle();
    MachineTile* tile = b.board.tiles().at(0);
    auto* move = child<WBButton>(*tile, "moveToTls");
    ASSERT_NE(move, nullptr);
    EXPECT_TRUE(move->isVisibleTo(tile));
    EXPECT_EQ(labelText(*tile, "tileTransport"), "unencrypted, TLS offered");
    EXPECT_TRUE(OrvaneTesting::saveScreenshot(b.board, "fleet-board-tls-offered"));

    QTest::mouseClick(move, Qt::LeftButton);
    settle();
    MachineSheet* sheet = b.sheet();
    ASSERT_NE(sheet, nullptr);
    // Nobody presses Save here: the tile's button opens the sheet with the check already started,
    // and the test goes straight to waiting for the question.
    EXPECT_EQ(answersOf(*sheet), std::vector<std::string>{"trustCertificate"});
    EXPECT_THAT(
        sheet->questionText().toStdString(),
        ::testing::AllOf(::testing::HasSubstr("its commands, its token and file transfers are encrypted"),
                         ::testing::HasSubstr("the VNC password are not")));

    EXPECT_TRUE(OrvaneTesting::saveScreenshot(*sheet, "fleet-machine-sheet-move-to-tls"));
    answer(*sheet, "trustCertificate");
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return b.sheet() == nullptr; }));
    EXPECT_EQ(b.rig.context.store->machine(machine.id)->transport, AgentTransport::tls);
    // count comes before at, which throws for a machine without a status. The wait also covers the
    // button, which has to disappear once the machine uses TLS.
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] {
        return b.rig.context.store->status.get().count(machine.id) &&
               b.rig.context.store->status.get().at(machine.id).online && !move->isVisibleTo(tile);
    }));
}

TEST(FleetBoard, ScanSheetStartsASweepAndTheButtonsWait) {
    FleetStore::Options options = Rig::quietStore();
    FakeAgent agent(FakeAgent::Options{.address = "127.0.0.9", .tls = false});
    options.scanPort = agent.port();
    options.localNetworks = [] { return std::vector<uint32_t>{0x7F000000}; }; // 127.0.0.0/24
    // The sweep lasts until the test lets the agent answer, and no limit can end it before.
    options.probeLimit = OrvaneTesting::hangLimit();
    agent.holdReplies(uint8_t(AgentProtocol::Opcode::info));
    Rig rig(options);
    FleetBoardView board(rig.context);
    board.resize(780, 480);
    board.show();
    settle();
    QTest::mouseClick(child<QAbstractButton>(board, "scanLAN"), Qt::LeftButton);
    settle();
    auto* sheet = board.findChild<ScanSheet*>();
    ASSERT_NE(sheet, nullptr);

    EXPECT_TRUE(OrvaneTesting::saveScreenshot(*sheet, "fleet-scan-sheet"));
    // The explanation wraps as one text: each of its paragraphs is a whole sentence, and only a
    // paragraph's last line may run short, in whatever font the machine has.
    auto* explanation = child<QLabel>(*sheet, "scanExplanation");
    ASSERT_NE(explanation, nullptr);
    const double width = explanation->contentsRect().width();
    for (const QString& paragraph : explanation->text().split('\n')) {
        EXPECT_TRUE(paragraph.endsWith('.')) << paragraph.toStdString();
        // A QLabel does not tell where its lines break, so the paragraph is laid out again with
        // the same font and width, and its lines are measured one by one.
        QTextLayout layout(paragraph, explanation->font());
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
            line.setLineWidth(width);
        layout.endLayout();
        // The bound leaves out the last line, which may be short. With three lines, 0 and 1 are
        // measured, and both must fill at least half the width; a line broken by hand too early
        // would not.
        for (int i = 0; i + 1 < layout.lineCount(); ++i)
            EXPECT_GE(layout.lineAt(i).naturalTextWidth(), width / 2) << paragraph.toStdString();
    }
    // Cancel changes nothing.
    QTest::mouseClick(child<QAbstractButton>(*sheet, "cancel"), Qt::LeftButton);
    settle();
    EXPECT_FALSE(rig.context.store->scanning.get());
    EXPECT_EQ(board.findChild<ScanSheet*>(), nullptr);

    // The other of the two scan buttons opens the same kind of sheet, so each has been tried once
    // by the time the sweep starts.
    QTest::mouseClick(child<QAbstractButton>(board, "scanNetwork"), Qt::LeftButton);
    settle();
    sheet = board.findChild<ScanSheet*>();
    ASSERT_NE(sheet, nullptr);
    sheet->tokenField()->setText("tok");
    QTest::mouseClick(child<QAbstractButton>(*sheet, "scan"), Qt::LeftButton);
    // Read before the loop turns again: the click itself must mark the store as scanning, so that
    // there is no moment in which a second sweep could be started.
    EXPECT_TRUE(rig.context.store->scanning.get());
    settle();
    EXPECT_EQ(board.findChild<ScanSheet*>(), nullptr);
    auto* scanLAN = child<QAbstractButton>(board, "scanLAN");
    auto* scanNetwork = child<QAbstractButton>(board, "scanNetwork");
    EXPECT_EQ(scanLAN->text(), "Scanning\u2026");
    EXPECT_FALSE(scanLAN->isEnabled());
    EXPECT_EQ(scanNetwork->text(), "Scanning\u2026");
    EXPECT_FALSE(scanNetwork->isEnabled());
    // A click on the disabled button must not open another sheet during the sweep.
    QTest::mouseClick(scanLAN, Qt::LeftButton);
    settle();
    EXPECT_EQ(board.findChild<ScanSheet*>(), nullptr);

    agent.releaseHeldReplies();
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return !rig.context.store->scanning.get(); },
                                         std::chrono::seconds(30)));
    settle();
    EXPECT_EQ(scanLAN->text(), "Scan LAN");
    EXPECT_TRUE(scanLAN->isEnabled());
    ASSERT_EQ(board.tiles().size(), 1u);
    const Machine found = rig.context.store->machines.get().at(0);
    EXPECT_EQ(found.name, "amiga @ 127.0.0.9");
    EXPECT_EQ(found.token, "tok");
    // Found, not settled: its tile says what to do, and the agent hears nothing more.
    EXPECT_EQ(found.transport, AgentTransport::unsettled);
    ASSERT_TRUE(rig.probed(1));
    settle();
    EXPECT_THAT(child<WrappedText>(*board.tiles()[0], "tileError")->text().toStdString(),
                ::testing::HasSubstr("open Edit\u2026 on its tile and save"));
    // The token typed in the scan sheet is saved with the machine but sent to nobody: no request
    // the agent received, from the sweep or from the probe after it, may carry one while the
    // connection is unsettled.
    for (const auto& request : agent.requests())
        EXPECT_FALSE(request.token.has_value());
}

// Return in a field of a sheet presses its default button, as in any dialog: Scan in the scan
// sheet, Add in the machine sheet once it can add (the check it starts shows), nothing before.
TEST(FleetBoard, ReturnPressesTheDefaultButtonOfEachSheet) {
    FleetStore::Options options = Rig::quietStore();
    options.scanPort = 9; // nothing listens on the loopback addresses swept
    options.localNetworks = [] { return std::vector<uint32_t>{0x7F000000}; };
    // clock-ok: nothing listens, so every probe is refused at once; the limit changes nothing checked
    options.probeLimit = std::chrono::milliseconds(500);
    Board b(options);
    Rig& rig = b.rig;
    FleetBoardView& board = b.board;

    QTest::mouseClick(child<QAbstractButton>(board, "scanLAN"), Qt::LeftButton);
    settle();
    auto* scan = board.findChild<ScanSheet*>();
    ASSERT_NE(scan, nullptr);
    QTest::keyClicks(scan->tokenField(), "tok");
    QTest::keyClick(scan->tokenField(), Qt::Key_Return);
    // Checked straight after the key press, without a settle, so it is Return itself that started
    // the sweep.
    EXPECT_TRUE(rig.context.store->scanning.get()) << "Return started the scan";
    settle();
    EXPECT_EQ(board.findChild<ScanSheet*>(), nullptr);
    // The sweep has to end before the second half, so that it finds no machine and changes no
    // button while the machine sheet is tested.
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return !rig.context.store->scanning.get(); },
                                         std::chrono::seconds(30)));

    QTest::mouseClick(child<QAbstractButton>(board, "addMachine"), Qt::LeftButton);
    settle();
    auto* machine = board.findChild<MachineSheet*>();
    ASSERT_NE(machine, nullptr);
    QTest::keyClicks(machine->field("name"), "A1200");
    QTest::keyClick(machine->field("name"), Qt::Key_Return);
    settle();
    EXPECT_FALSE(machine->questionPanel()->isVisibleTo(machine)) << "no host yet: nothing to add";
    // The same sheet is still open: Return without a host neither closes it nor opens another.
    EXPECT_EQ(board.findChild<MachineSheet*>(), machine);
    QTest::keyClicks(machine->field("host"), "127.0.0.1");
    machine->field("port")->setText("9");
    QTest::keyClick(machine->field("port"), Qt::Key_Return);
    // The panel appears with the key press, before the check has any result, and at that point
    // already names the address being checked.
    EXPECT_TRUE(machine->questionPanel()->isVisibleTo(machine)) << "Return pressed Add, which checks first";
    EXPECT_THAT(machine->questionText().toStdString(), ::testing::HasSubstr("the agent at 127.0.0.1:9"));
    settle();
    EXPECT_TRUE(rig.context.store->machines.get().empty()) << "nothing saved before the user's word";
    // The question is left unanswered, so the sheet is closed by hand before the board goes.
    machine->reject();
}
