#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fleetkit/agent/AgentProtocol.hpp"
#include "fleetkit/sessions/InspectorModel.hpp"
#include "fleetkit/sessions/ShellSession.hpp"
#include "fleetkit/tests/FleetTestSupport.hpp"
#include "testing/fleet/ManualExecutor.hpp"

using namespace FleetKit;
using namespace FleetKitTests;
using namespace OrvaneTesting;
using std::chrono::milliseconds;
using ::testing::ElementsAre;

namespace {

struct ModelRig {
    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>();
    std::shared_ptr<WorkerPool> workers = std::make_shared<WorkerPool>();
};

constexpr const char* twoWindows = "S \"Workbench Screen\"\n"
                                   "W 1 0 11 640x245 active \"Work  12% full\"\n"
                                   "G 3 10 180 80x14 button - \"OK\" \"\"\n"
                                   "G 4 100 180 80x14 string on \"Name\" \"Disk A\"\n"
                                   "W 2 40 40 200x100 inactive \"\"\n"
                                   "G 7 50 60 20x10 gadget - \"\" \"\"\n";

} // namespace

TEST(ShellSession, TrimsCommandsAndOutputs) {
    EXPECT_EQ(ShellSession::trimmedSpaces("  Dir SYS:\t "), "Dir SYS:");
    EXPECT_EQ(ShellSession::trimmedSpaces(" \t "), "");
    EXPECT_EQ(ShellSession::trimmedSpaces("\nDir\n "), "\nDir\n"); // line breaks stay
    EXPECT_EQ(ShellSession::trimmedSpaces("\u00a0\u3000Echo x\u2003"), "Echo x");
    EXPECT_EQ(ShellSession::trimmedSpaces("\xff  "), "\xff"); // a stray byte is kept
    EXPECT_EQ(ShellSession::trimmedWhitespace("\r\n  C (dir)\n\u2028"), "C (dir)");
    EXPECT_EQ(ShellSession::trimmedWhitespace(" \n\t\r\n"), "");
}

TEST(ShellSession, AppendsEachAnswerOneRequestAtATime) {
    ModelRig rig;
    FakeAgent agent;
    agent.scriptExec("Dir SYS:", {0, "  C (dir)\n  Libs (dir)\n\n"});
    agent.scriptExec("Fail", {20, "Fail failed returncode 20\n"});
    agent.scriptExec("Quiet", {0, " \n\n "});
    const AmigaClient client = clientOf(agent);
    auto shell = ShellSession::make(rig.main, rig.workers, [&] { return client; });
    const auto settle = [&] { return rig.main->runUntil([&] { return !shell->running.get(); }); };

    EXPECT_FALSE(shell->runCommand(" \t "));
    EXPECT_TRUE(shell->runCommand("  Dir SYS:  "));
    EXPECT_TRUE(shell->running.get());
    EXPECT_FALSE(shell->runCommand("Fail")); // one at a time
    shell->unfreezeIMP();                    // likewise
    ASSERT_TRUE(settle());
    EXPECT_TRUE(shell->runCommand("Fail"));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(shell->runCommand("Quiet"));
    ASSERT_TRUE(settle());
    agent.setArexxAnswer({0, "decoder protected: 0\n"});
    shell->unfreezeIMP();
    ASSERT_TRUE(settle());
    EXPECT_EQ(agent.requests(uint8_t(AgentProtocol::Opcode::arexx)).at(0).text(),
              ShellSession::unfreezeScript);

    std::vector<std::tuple<std::string, int32_t, std::string>> entries;
    for (const auto& entry : shell->transcript.get())
        entries.emplace_back(entry.command, entry.rc, entry.output);
    EXPECT_THAT(entries,
                ElementsAre(std::tuple{"Dir SYS:", 0, "C (dir)\n  Libs (dir)"},
                            std::tuple{"Fail", 20, "Fail failed returncode 20"}, std::tuple{"Quiet", 0, ""},
                            std::tuple{"Unfreeze IMP", 0, "decoder protected: 0"}));
    EXPECT_EQ(agent.execLines(), (std::vector<std::string>{"Dir SYS:", "Fail", "Quiet"}));

    // A request that fails is an entry with rc -1 and the error's text; the machine is looked up
    // when the request starts.
    agent.stop();
    EXPECT_TRUE(shell->runCommand("Dir"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(shell->transcript.get().back().rc, -1);
    EXPECT_FALSE(shell->transcript.get().back().output.empty());
    auto placeholder = ShellSession::make(rig.main, rig.workers, [] { return AmigaClient("", 7846, ""); });
    EXPECT_TRUE(placeholder->runCommand("Dir"));
    ASSERT_TRUE(rig.main->runUntil([&] { return !placeholder->running.get(); }));
    EXPECT_THAT(placeholder->transcript.get().at(0).output, ::testing::HasSubstr("nothing is sent"));
}

TEST(InspectorModel, LoadsTheTreeAndClicksGadgetsByName) {
    ModelRig rig;
    FakeAgent agent;
    agent.setUITree(twoWindows);
    int actions = 0;
    auto model = InspectorModel::make(rig.main, rig.workers, clientOf(agent), [&] { ++actions; });
    EXPECT_EQ(model->status.get(), "Loading object tree\u2026");
    model->refresh();
    EXPECT_TRUE(model->busy.get());
    ASSERT_TRUE(rig.main->runUntil([&] { return !model->busy.get(); }));
    const FleetUITree tree = model->tree.get();
    ASSERT_EQ(tree.windows.size(), 2u);
    EXPECT_EQ(tree.screen, "Workbench Screen");
    EXPECT_EQ(model->status.get(), "Loading object tree\u2026"); // not shown while windows are listed
    EXPECT_EQ(InspectorModel::gadgetHelp(tree.windows[0].gadgets[0]),
              "Click OK on the Amiga (10,180 80\u00d714)");

    // One action per click, after the agent's reply; the reload 0.4 s later.
    model->click(tree.windows[1].gadgets[0], tree.windows[1]);
    EXPECT_TRUE(model->busy.get());
    ASSERT_TRUE(rig.main->runUntil([&] { return actions == 1; }));
    EXPECT_EQ(agent.requests(14).at(0).text(), "click\t\t7"); // the untitled window by its raw title
    rig.main->advance(milliseconds(399));
    EXPECT_TRUE(model->busy.get());
    EXPECT_EQ(agent.requests(13).size(), 1u);
    rig.main->advance(milliseconds(1));
    EXPECT_FALSE(model->busy.get()); // the reload runs with Refresh enabled
    ASSERT_TRUE(rig.main->runUntil([&] { return agent.requests(13).size() == 2; }));
    EXPECT_EQ(actions, 1);

    // A failed load keeps the list and says why in the status; a failed click still acts and
    // reloads.
    agent.stop();
    model->refresh();
    ASSERT_TRUE(rig.main->runUntil([&] { return !model->busy.get(); }));
    EXPECT_EQ(model->tree.get().windows.size(), 2u);
    EXPECT_NE(model->status.get(), "Loading object tree\u2026");
    model->click(tree.windows[0].gadgets[1], tree.windows[0]);
    ASSERT_TRUE(rig.main->runUntil([&] { return actions == 2; }));
    rig.main->advance(milliseconds(400));
    ASSERT_TRUE(rig.main->runUntil([&] { return !model->busy.get(); }));
}

TEST(InspectorModel, ScreensWithoutWindowsSaySo) {
    ModelRig rig;
    FakeAgent agent;
    agent.setUITree("S \"Game Screen\"\n");
    auto model = InspectorModel::make(rig.main, rig.workers, clientOf(agent), {});
    model->refresh();
    ASSERT_TRUE(rig.main->runUntil([&] { return !model->busy.get(); }));
    EXPECT_EQ(model->tree.get().screen, "Game Screen");
    EXPECT_EQ(model->status.get(), "No standard-GUI windows on the frontmost screen.");
}
