// The report and shell window against the test agent.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>

#include "fleetkit/agent/AgentProtocol.hpp"
#include "fleetkit/ui/detail/FleetDetailView.hpp"
#include "fleetkit/ui/look/WorkbenchLook.hpp"
#include "fleetkit/ui/tests/FleetViewsRig.hpp"
#include "testing/qt/Screenshot.hpp"

using namespace FleetKit;
using namespace FleetViewsTesting;
using OrvaneTesting::FakeAgent;
using ::testing::HasSubstr;

namespace {

std::string transcriptText(const FleetDetailView& view) {
    return view.transcriptView()->toPlainText().toStdString();
}

bool idle(FleetDetailView& view) {
    return OrvaneTesting::spinUntil([&] { return !view.shell().running.get(); });
}

void type(FleetDetailView& view, const QString& text) {
    view.commandField()->setText(text);
    QTest::keyClick(view.commandField(), Qt::Key_Return);
}

} // namespace

TEST(FleetDetail, ReportAndShellOfAnOnlineMachine) {
    Rig rig;
    FakeAgent agent(FakeAgent::Options{.tls = false});
    agent.setFacts({{"agent", "rovik 0.12"},
                    {"cpu", "68060"},
                    {"kickstart", "47.96"},
                    {"chipram_free", "1843200"},
                    {"fastram_free", "123731968"},
                    {"Board", "A1200 <b>rev 2B</b>"}});
    agent.scriptExec("Dir SYS:", {0, "     C (dir)\n     Libs (dir)\n     Disk.info\n\n"});
    agent.scriptExec("Fail", {20, "Fail failed returncode 20\n"});
    agent.scriptExec("Quiet", {0, " \n \n"});
    agent.scriptExec("Echo <img src=x>", {0, "<img src=x>\nline two"});
    const Machine machine = rig.add(agent, "A1200");
    ASSERT_TRUE(rig.probed(1));
    FleetDetailView view(rig.context, machine.id);
    view.resize(700, 520);
    view.show();
    settle();

    EXPECT_EQ(view.windowTitle().toStdString(), "A1200 \u2014 " + agent.host());
    EXPECT_EQ(labelText(view, "machineLine"), "A1200  \u00b7  rovik 0.12");
    EXPECT_TRUE(view.findChild<StatusLight*>()->isOn());
    EXPECT_TRUE(child<QAbstractButton>(view, "unfreezeIMP")->isEnabled());
    std::vector<std::string> keys;
    for (const auto& [key, value] : view.reportShown())
        keys.push_back(key.toStdString());
    EXPECT_THAT(keys,
                ::testing::ElementsAre("Board", "agent", "chipram_free", "cpu", "fastram_free", "kickstart"));
    EXPECT_EQ(view.reportShown().at(0).second, "A1200 <b>rev 2B</b>");
    EXPECT_THAT(labelText(view, "lastSeen"), ::testing::StartsWith("last seen "));
    EXPECT_TRUE(child<QLabel>(view, "lastSeen")->isVisibleTo(&view));
    EXPECT_EQ(transcriptText(view), "AmigaDOS shell \u2014 commands run on A1200 via EXEC.");
    const QList<int> sizes = view.splitter()->sizes();
    EXPECT_GE(sizes[0], 230);
    EXPECT_LE(sizes[0], 320);
    EXPECT_GE(sizes[1], 300);

    // Only spaces: nothing is sent and the field keeps them.
    type(view, " \t ");
    EXPECT_EQ(view.commandField()->text(), " \t ");
    EXPECT_FALSE(view.shell().running.get());
    // While a command runs (the agent answers once the test lets it) the field is disabled and the
    // prompt reads "…".
    agent.holdReplies(uint8_t(AgentProtocol::Opcode::exec));
    type(view, "  Dir SYS:  ");
    EXPECT_EQ(view.commandField()->text(), "");
    EXPECT_FALSE(view.commandField()->isEnabled());
    EXPECT_EQ(labelText(view, "prompt"), "\u2026");
    EXPECT_FALSE(child<QAbstractButton>(view, "unfreezeIMP")->isEnabled());
    agent.releaseHeldReplies();
    ASSERT_TRUE(idle(view));
    EXPECT_TRUE(view.commandField()->isEnabled());
    EXPECT_EQ(labelText(view, "prompt"), ">");
    for (const char* command : {"Fail", "Quiet", "Echo <img src=x>", "Echo caf\u0122"}) {
        type(view, command);
        ASSERT_TRUE(idle(view));
    }
    QTest::mouseClick(child<QAbstractButton>(view, "unfreezeIMP"), Qt::LeftButton);
    ASSERT_TRUE(idle(view));
    settle();

    const std::string text = transcriptText(view);
    EXPECT_THAT(text, ::testing::StartsWith("> Dir SYS:\nC (dir)\n     Libs (dir)\n     Disk.info\n"));
    EXPECT_THAT(text, HasSubstr("> Fail\nFail failed returncode 20\nrc 20\n"));
    EXPECT_THAT(text, HasSubstr("> Quiet\n(no output)\n"));
    EXPECT_THAT(text, HasSubstr("> Echo <img src=x>\n<img src=x>\nline two\n"));
    EXPECT_THAT(text, HasSubstr("> Echo caf\u0122\n"));
    EXPECT_THAT(text, HasSubstr("\nrc -1\n"));
    EXPECT_THAT(text, ::testing::EndsWith("> Unfreeze IMP\nok"));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("AmigaDOS shell"))); // the introduction is gone
    const QScrollBar* scroll = view.transcriptView()->verticalScrollBar();
    EXPECT_GT(scroll->maximum(), 0);
    EXPECT_EQ(scroll->value(), scroll->maximum());
    EXPECT_TRUE(OrvaneTesting::saveScreenshot(view, "fleet-detail-shell"));

    // A long answer still lands, and the shell goes on working.
    std::string big;
    while (big.size() < 1024 * 1024)
        big += "Work:Projects/file-" + std::to_string(big.size()) + ".txt  4096 bytes\n";
    agent.scriptExec("List Work: ALL", {0, big});
    type(view, "List Work: ALL");
    ASSERT_TRUE(idle(view));
    settle();
    EXPECT_THAT(transcriptText(view), HasSubstr("file-1048"));
    type(view, "Quiet");
    ASSERT_TRUE(idle(view));
    settle();
    EXPECT_EQ(scroll->value(), scroll->maximum());
    EXPECT_THAT(transcriptText(view), ::testing::EndsWith("> Quiet\n(no output)"));
}

TEST(FleetDetail, OfflineAndRemovedMachines) {
    Rig rig;
    FakeAgent agent(FakeAgent::Options{.tls = false});
    const Machine machine{Uuid::random(), "A500", agent.host(), agent.port(), "", AgentTransport::plain};
    rig.context.store->machines.set({machine}); // saved, never probed
    FleetDetailView view(rig.context, machine.id);
    view.resize(700, 520);
    view.show();
    settle();
    EXPECT_FALSE(view.findChild<StatusLight*>()->isOn());
    EXPECT_EQ(view.findChildren<Surface*>().at(0)->fill(), Workbench::midGray());
    EXPECT_FALSE(child<QAbstractButton>(view, "unfreezeIMP")->isEnabled());
    EXPECT_TRUE(view.reportShown().empty());
    EXPECT_FALSE(child<QLabel>(view, "lastSeen")->isVisibleTo(&view));
    EXPECT_EQ(labelText(view, "machineLine"), "A500  \u00b7  \u2014");
    // The shell still works: an edit of the machine applies to the next command.
    agent.scriptExec("Version", {0, "Kickstart 34.5"});
    type(view, "Version");
    ASSERT_TRUE(idle(view));
    EXPECT_EQ(view.shell().transcript.get().back().output, "Kickstart 34.5");

    // Removed: the placeholder, whose commands fail into the transcript.
    rig.context.store->remove(machine.id);
    settle();
    EXPECT_EQ(view.windowTitle(), "\u2014 \u2014 ");
    EXPECT_EQ(labelText(view, "machineLine"), "\u2014  \u00b7  \u2014");
    type(view, "Version");
    ASSERT_TRUE(idle(view));
    EXPECT_EQ(view.shell().transcript.get().back().rc, -1);
    // (A placeholder has no settled connection: nothing is sent anywhere.)
    EXPECT_THAT(view.shell().transcript.get().back().output,
                ::testing::HasSubstr("nothing is sent to the agent at :7846"));
    EXPECT_EQ(agent.execLines().size(), 1u);
}
