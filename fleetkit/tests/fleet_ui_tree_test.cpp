#include <gtest/gtest.h>

#include "fleetkit/agent/FleetUITree.hpp"

using namespace FleetKit;

TEST(FleetUITree, ReadsScreensWindowsAndGadgets) {
    const auto tree = FleetUITree::parse("S \"Workbench Screen\"\n"
                                         "\n"
                                         "G 1 0 0 1x1 button - \"orphan\" \"\"\n"
                                         "W 1 10 20 300x200 active \"Work  12% full, 3 free\"\n"
                                         "G 7 14 30 60x12 gadget - \"\" \"\"\n"
                                         "G 8 80 30 60x12 string on \"Name\" \"Amiga\"\n"
                                         "G 9 1 2 1x2x3 cycle - \"Mode\n"
                                         "W 2 0 0 640x256 inactive\n"
                                         "W 3 0 0\n"
                                         "X ignored\n");
    EXPECT_EQ(tree.screen, "Workbench Screen");
    ASSERT_EQ(tree.windows.size(), 2u);
    const auto& work = tree.windows[0];
    EXPECT_EQ(work.index, 1);
    EXPECT_EQ(work.x, 10);
    EXPECT_EQ(work.y, 20);
    EXPECT_EQ(work.w, 300);
    EXPECT_EQ(work.h, 200);
    EXPECT_TRUE(work.active);
    EXPECT_EQ(work.displayTitle(), "Work  12% full, 3 free");
    ASSERT_EQ(work.gadgets.size(), 3u);
    EXPECT_EQ(work.gadgets[0].selector(), "7"); // a plain gadget without a label is named by number
    EXPECT_EQ(work.gadgets[0].display(), "(gadget)");
    EXPECT_EQ(work.gadgets[1].selector(), "Name");
    EXPECT_EQ(work.gadgets[1].display(), "Name = Amiga");
    EXPECT_EQ(work.gadgets[1].state, "on");
    // "1x2x3" is no size, and an unclosed quote holds no text.
    EXPECT_EQ(work.gadgets[2].w, 0);
    EXPECT_EQ(work.gadgets[2].h, 0);
    EXPECT_EQ(work.gadgets[2].label, "");
    EXPECT_EQ(work.gadgets[2].selector(), "cycle");
    EXPECT_FALSE(tree.windows[1].active);
    EXPECT_EQ(tree.windows[1].displayTitle(), "(untitled window 2)");
    EXPECT_NE(tree.windows[0].id, tree.windows[1].id);
}

TEST(FleetUITree, GivesTheEmptyTreeForTextWithoutRecords) {
    for (const char* text : {"", "\n\n", "hello\nworld", "W 1 2 3"}) {
        const auto tree = FleetUITree::parse(text);
        EXPECT_EQ(tree.screen, "") << text;
        EXPECT_TRUE(tree.windows.empty()) << text;
    }
    EXPECT_EQ(FleetUITree::parse("W x y z 5x5 active \"T\"").windows.at(0).x, 0); // unreadable numbers are 0
}
