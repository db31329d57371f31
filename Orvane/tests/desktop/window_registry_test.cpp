// Windows open once per scene, once per machine for machine windows, never in command-line mode.

#include <gtest/gtest.h>

#include "Orvane/core/desktop/WindowRegistry.hpp"

using namespace Orvane;

namespace {

// Both members are the test's side of the window: `raised` counts how often the registry brought
// an open window to the front again, and clearing `open` plays a user closing it.
struct ScriptedWindow : AppWindow {
    int raised = 0;
    bool open = true;
    void raise() override { ++raised; }
    bool isOpen() const override { return open; }
};

// `made` records each window in the order it was built. canMake agrees to every scene, so a null
// from registry.open in these tests is the registry's own decision.
struct ScriptedFactory : WindowFactory {
    std::vector<std::pair<std::string, std::optional<QUuid>>> made;
    bool canMake(const Scene&) const override { return true; }
    std::unique_ptr<AppWindow> makeWindow(const Scene& scene, const std::optional<QUuid>& machine) override {
        made.emplace_back(scene.identifier, machine);
        return std::make_unique<ScriptedWindow>();
    }
};

} // namespace

TEST(WindowRegistry, OpenOrRaisePerSceneAndMachine) {
    ScriptedFactory factory;
    WindowRegistry registry(factory, false);
    const QUuid one = QUuid::createUuid();
    const QUuid two = QUuid::createUuid();

    AppWindow* screen = registry.open("varnel-screen", one);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(registry.open("varnel-screen", one), screen);
    EXPECT_EQ(static_cast<ScriptedWindow*>(screen)->raised, 1);
    EXPECT_NE(registry.open("varnel-screen", two), screen);
    EXPECT_NE(registry.open("varnel-vnc", one), nullptr); // another scene, same machine
    EXPECT_EQ(registry.open("varnel-detail"), nullptr);   // a machine window needs its machine

    AppWindow* browser = registry.open("amiga-disk-browser");
    EXPECT_EQ(registry.open("amiga-disk-browser"), browser);
    static_cast<ScriptedWindow*>(browser)->open = false; // closed by the user
    // Compared with null and not with `browser`: the old window may be gone by now and its address
    // reused, so only the second entry in `made` proves a new window.
    EXPECT_NE(registry.open("amiga-disk-browser"), nullptr);
    EXPECT_EQ(registry.open("no-such-scene"), nullptr);

    // Nine calls to open give five windows: two calls raised an existing one and two returned
    // null, and neither kind may reach the factory.
    const std::vector<std::pair<std::string, std::optional<QUuid>>> expected{
        {"varnel-screen", one},
        {"varnel-screen", two},
        {"varnel-vnc", one},
        {"amiga-disk-browser", std::nullopt},
        {"amiga-disk-browser", std::nullopt}};
    EXPECT_EQ(factory.made, expected);
}

TEST(WindowRegistry, CommandLineModeMakesNoWindow) {
    ScriptedFactory factory;
    WindowRegistry registry(factory, true);
    // Each scene gets a machine, so a null cannot come from a missing one.
    for (const auto& scene : sceneTable())
        EXPECT_EQ(registry.open(scene.identifier, QUuid::createUuid()), nullptr) << scene.identifier;
    EXPECT_TRUE(factory.made.empty());
}

TEST(WindowRegistry, MenuCommandsOpenKnownScenes) {
    for (const auto& command : menuCommands()) {
        if (!command.opensScene.empty())
            EXPECT_NE(sceneWithIdentifier(command.opensScene), nullptr) << command.title;
    }
}
