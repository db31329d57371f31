// The screenshot window and its inspector against the test agent.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QTest>

#include "fleetkit/agent/AgentProtocol.hpp"
#include "fleetkit/ui/look/ElidedText.hpp"
#include "fleetkit/ui/look/WorkbenchLook.hpp"
#include "fleetkit/ui/screen/FleetScreenView.hpp"
#include "fleetkit/ui/screen/InspectorPanel.hpp"
#include "fleetkit/ui/screen/ScreenInput.hpp"
#include "fleetkit/ui/tests/FleetViewsRig.hpp"
#include "testing/qt/Screenshot.hpp"

using namespace FleetKit;
using namespace FleetViewsTesting;
using DiskKit::Bytes;
using OrvaneTesting::FakeAgent;

namespace {

// A Workbench-like screen in four colours: a title bar, two windows with their gadgets.
Bytes workbenchShot() {
    const int w = 640, h = 256;
    Bytes pixels(size_t(w * h), 0);
    const auto fill = [&](int x0, int y0, int x1, int y1, uint8_t colour) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                pixels[size_t(y * w + x)] = colour;
    };
    fill(0, 0, w, 10, 2);        // the screen's title bar
    fill(20, 30, 320, 180, 2);   // window 1, white inside
    fill(20, 30, 320, 40, 3);    // its blue title bar
    fill(30, 160, 110, 174, 0);  // OK
    fill(200, 160, 280, 174, 0); // Cancel
    fill(340, 40, 620, 220, 2);  // window 2
    fill(340, 40, 620, 50, 1);   // inactive title bar
    fill(350, 60, 470, 72, 0);
    return FakeAgent::shotChunky(w, h, {170, 170, 170, 0, 0, 0, 255, 255, 255, 102, 136, 187}, pixels);
}

constexpr const char* workbenchTree = "S \"Workbench Screen\"\n"
                                      "W 1 20 30 300x150 active \"Work  12% full\"\n"
                                      "G 1 30 160 80x14 button - \"OK\" \"\"\n"
                                      "G 2 200 160 80x14 button - \"Cancel\" \"\"\n"
                                      "W 2 340 40 280x180 inactive \"<b>Locale</b> prefs\"\n"
                                      "G 5 350 60 120x12 cycle on \"Language\" \"English\"\n"
                                      "G 6 350 80 120x12 checkbox - \"Use 24-hour clock\" \"1\"\n"
                                      "G 7 350 100 20x10 gadget - \"\" \"\"\n";

std::vector<Bytes> inputs(const FakeAgent& agent) {
    std::vector<Bytes> out;
    for (const auto& request : agent.requests(uint8_t(AgentProtocol::Opcode::input)))
        out.push_back(request.payload);
    return out;
}

bool inputsReach(const FakeAgent& agent, size_t count) {
    return OrvaneTesting::spinUntil([&] { return inputs(agent).size() >= count; });
}

} // namespace

TEST(FleetScreen, ShowsTheFrameAndSendsClicksAndKeys) {
    Rig rig;
    FakeAgent agent(FakeAgent::Options{.tls = false});
    agent.setShot(workbenchShot());
    agent.setUITree(workbenchTree);
    const Machine machine = rig.add(agent, "A1200");
    FleetScreenView view(rig.context, machine.id);
    EXPECT_EQ(view.session().statusLine.get(), "connecting\u2026");
    view.resize(1000, 640);
    view.show();
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return view.session().image.get() != nullptr; }));
    settle();
    EXPECT_EQ(view.windowTitle(), "A1200 \u2014 screen");
    EXPECT_EQ(labelText(view, "screenTitle"), "A1200 \u2014 live");
    EXPECT_THAT(labelText(view, "screenStatus"),
                ::testing::MatchesRegex("640\u00d7256 \u2014 frame in [0-9]+ ms"));

    // The area gets what the toolbar leaves, and the toolbar's height follows the font: the window
    // is sized so that the area holds the 640x256 frame at exactly 1000x400 with any font.
    ScreenArea* area = view.area();
    view.resize(view.width() + 1000 - area->width(), view.height() + 400 - area->height());
    settle();
    ASSERT_EQ(area->size(), QSize(1000, 400));

    // The catcher lies exactly over the fitted frame.
    RemoteInputCatcher* catcher = area->catcher();
    const QSizeF shown = displayedSize(QSizeF(area->size()), {640, 256});
    EXPECT_EQ(catcher->size(), shown.toSize());
    EXPECT_EQ(catcher->geometry().center(), area->rect().center());

    // A click at the frame's centre, a right click, and one in the dark margin that sends nothing.
    agent.clearRequests();
    QTest::mouseClick(catcher, Qt::LeftButton, {}, QPoint(catcher->width() / 2, catcher->height() / 2));
    ASSERT_TRUE(inputsReach(agent, 1));
    EXPECT_EQ(inputs(agent)[0], (Bytes{5, 1, 64, 0, 128, 0, 1}));
    QTest::mouseClick(catcher, Qt::RightButton, {}, QPoint(1, 1)); // (0, 0) would mean the centre
    ASSERT_TRUE(inputsReach(agent, 2));
    EXPECT_EQ(inputs(agent)[1], (Bytes{5, 0, 0, 0, 0, 1, 1}));
    QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(area->width() / 2, 2));
    QTest::mouseDClick(catcher, Qt::LeftButton, {}, QPoint(1, 1));
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return inputs(agent).back() == Bytes{5, 0, 0, 0, 0, 0, 2}; }));
    for (size_t i = 2; i + 1 < inputs(agent).size(); ++i)
        EXPECT_EQ(inputs(agent)[i], (Bytes{5, 0, 0, 0, 0, 0, 1})); // never the margin's click

    // Named keys whatever is held, typed text without Control or Super.
    agent.clearRequests();
    QTest::keyClick(catcher, Qt::Key_F1, Qt::ShiftModifier);
    ASSERT_TRUE(inputsReach(agent, 2));
    QTest::keyClick(catcher, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(catcher, Qt::Key_A);
    ASSERT_TRUE(inputsReach(agent, 3));
    // clock-ok: a while for an input that must not go (the Control+A); a slow machine only hides it
    OrvaneTesting::spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(inputs(agent), (std::vector<Bytes>{{3, 0x50, 1, 0, 0}, {3, 0x50, 0, 0, 0}, {4, 'a'}}));

    // Pause stops the polling; inputs still go.
    view.pauseBox()->setChecked(true);
    EXPECT_TRUE(view.session().paused.get());
    view.hide(); // closing the window stops the loop
    EXPECT_FALSE(view.session().running());
}

TEST(FleetScreen, InspectorListsWindowsAndClicksGadgets) {
    Rig rig;
    FakeAgent agent(FakeAgent::Options{.tls = false});
    agent.setShot(workbenchShot());
    agent.setUITree(workbenchTree);
    const Machine machine = rig.add(agent, "A1200");
    FleetScreenView view(rig.context, machine.id);
    view.resize(1000, 640);
    view.show();
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return view.session().image.get() != nullptr; }));
    EXPECT_EQ(view.inspector(), nullptr);
    view.inspectBox()->setChecked(true);
    InspectorPanel* inspector = view.inspector();
    ASSERT_NE(inspector, nullptr);
    EXPECT_EQ(labelText(*inspector, "inspectorStatus"), "Loading object tree\u2026");
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return inspector->gadgetRows().size() == 5; }));
    settle();
    EXPECT_EQ(inspector->width(), 300);
    EXPECT_EQ(child<ElidedText>(*inspector, "screenTitle")->text(), "Workbench Screen");
    std::vector<std::string> titles;
    for (const auto* title : inspector->findChildren<ElidedText*>("windowTitle"))
        titles.push_back(title->text().toStdString());
    EXPECT_EQ(titles, (std::vector<std::string>{"Work  12% full", "<b>Locale</b> prefs"}));
    EXPECT_EQ(inspector->findChildren<StatusLight*>("activeWindow").size(), 1);
    const auto rows = inspector->gadgetRows();
    EXPECT_EQ(rows[0]->toolTip(), "Click OK on the Amiga (30,160 80\u00d714)");
    EXPECT_EQ(rows[2]->text(), "Language = English");
    EXPECT_EQ(rows[2]->findChild<QLabel*>("gadgetState")->text(), "on");
    EXPECT_EQ(rows[0]->findChild<QLabel*>("gadgetState"), nullptr); // "-": no state
    EXPECT_EQ(rows[4]->text(), "(gadget)");
    EXPECT_TRUE(OrvaneTesting::saveScreenshot(view, "fleet-screen-inspector"));

    // One click: the agent clicks it by name, the frame is fetched anew, the tree reloads.
    agent.clearRequests();
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return view.session().lastHash().has_value(); }));
    QTest::mouseClick(rows[0], Qt::LeftButton);
    EXPECT_EQ(inspector->refreshButton()->text(), "\u2026");
    EXPECT_FALSE(inspector->refreshButton()->isEnabled());
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return !agent.requests(14).empty(); }));
    EXPECT_EQ(agent.requests(14).at(0).text(), "click\tWork  12% full\tOK");
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return !view.session().lastHash().has_value(); }));
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return agent.requests(13).size() == 1; }));
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return !inspector->model().busy.get(); }));
    EXPECT_EQ(agent.requests(14).size(), 1u);

    // Hidden and shown again: a new panel, loading afresh.
    view.inspectBox()->setChecked(false);
    settle();
    EXPECT_EQ(view.inspector(), nullptr);
    view.inspectBox()->setChecked(true);
    EXPECT_EQ(labelText(*view.inspector(), "inspectorStatus"), "Loading object tree\u2026");
}
