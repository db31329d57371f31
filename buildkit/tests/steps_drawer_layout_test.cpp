/*
 * Checks the drawer icon layout twice over: first as plain calculations on lists of icons, then as
 * a build row run on a small disk image. The calculations group the stock icons' coordinates into
 * columns and rows, then give the remaining icons slots below them. The image tests store icons
 * and a drawer window, name the stock icons in the context, run the row, and compare the log with
 * what was written back. Those stock names must be set before the row runs, because a drawer
 * without a record is left alone. The last test also puts a counting volume under the image to
 * limit reads and writes.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "buildkit/steps/icons/DrawerIconLayout.hpp"
#include "buildkit/tests/StepHarness.hpp"
#include "diskkit/formats/IconMetadata.hpp"
#include "testing/CountingVolume.hpp"

using namespace BuildKit;
using DrawerIconLayout::Icon;
using DrawerIconLayout::Point;
using StepHarness::StepImage;
namespace fs = std::filesystem;

namespace {

// A stock icon with a stored place. Curated marks one that keeps its place even where it overlaps
// an earlier icon.
Icon stockAt(const std::string& name, int32_t x, int32_t y, bool curated = false) {
    return Icon{name, x, y, true, curated};
}

// Neither stock nor placed, so the plan has to find a slot for it.
Icon loose(const std::string& name) {
    return Icon{name, std::nullopt, std::nullopt, false, false};
}

// The Prefs drawer of the worked example: five stock icons, four others without a place.
std::vector<Icon> workedExample() {
    // The x values 80 and 82 and the y values 68 and 70 differ slightly on purpose, so that the
    // plan has to merge them into one column and one row. The loose icons are listed out of name
    // order.
    return {stockAt("s1.info", 10, 5),
            stockAt("s2.info", 80, 5),
            stockAt("s3.info", 150, 5),
            stockAt("s4.info", 10, 70),
            stockAt("s5.info", 82, 68),
            loose("b.info"),
            loose("A.info"),
            loose("c.info"),
            loose("d.info")};
}

// Returned as a string because that is the form in which the tests put files on the image.
std::string placedIcon(int32_t x, int32_t y) {
    OrvaneTesting::IconSpec spec;
    spec.currentX = x;
    spec.currentY = y;
    const auto bytes = OrvaneTesting::buildIcon(spec);
    return std::string(bytes.begin(), bytes.end());
}

// The four numbers are left, top, width and height, in that order.
std::string drawerWithWindow(std::array<int16_t, 4> window) {
    OrvaneTesting::IconSpec spec;
    spec.type = 2;
    spec.drawerData = true;
    spec.drawerWindow = window;
    const auto bytes = OrvaneTesting::buildIcon(spec);
    return std::string(bytes.begin(), bytes.end());
}

// An icon that does not parse is recorded as a failure and read as 0,0, so the test goes on
// without dereferencing an empty optional.
std::pair<int32_t, int32_t> positionOn(StepImage& image, const std::string& path) {
    const auto meta = DiskKit::IconMetadataParser::parse(image.boot().readFile(path));
    EXPECT_TRUE(meta) << path;
    return meta ? std::pair{meta->currentX, meta->currentY} : std::pair{0, 0};
}

} // namespace

TEST(DrawerIconLayout, ClustersGiveTheirMostFrequentValue) {
    // Input order does not matter. 80 and 82 fall into one cluster with one occurrence each, and
    // the tie goes to the smaller value, 80.
    EXPECT_EQ(DrawerIconLayout::clusterModes({150, 10, 82, 80, 10}), (std::vector<int32_t>{10, 80, 150}));
    EXPECT_EQ(DrawerIconLayout::clusterModes({5, 70, 5, 68, 5}), (std::vector<int32_t>{5, 68}));
    // A gap of 30 joins, 31 does not; a chain of small steps is one cluster.
    EXPECT_EQ(DrawerIconLayout::clusterModes({0, 30, 61, 61}), (std::vector<int32_t>{0, 61}));
    // The ends lie 60 apart, yet each step is 20, so the distance is measured between neighbours
    // and not from the start of the cluster. 60 wins because it occurs twice.
    EXPECT_EQ(DrawerIconLayout::clusterModes({0, 20, 40, 60, 60}), (std::vector<int32_t>{60}));
    // The distance between these two does not fit in 32 bits; a wrapped difference could join them
    // into one cluster.
    EXPECT_EQ(DrawerIconLayout::clusterModes({INT32_MIN, INT32_MAX}),
              (std::vector<int32_t>{INT32_MIN, INT32_MAX}));
    EXPECT_TRUE(DrawerIconLayout::clusterModes({}).empty());
}

TEST(DrawerIconLayout, TheWorkedExamplePlansTheGridBelowTheStockBlock) {
    const auto plan = DrawerIconLayout::plan(workedExample());
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->columns, (std::vector<int32_t>{10, 80, 150}));
    // The row clusters are 5 and 68, so the pitch is 68 - 5 = 63. The first free row is 68 + 63 =
    // 131, and the fourth loose icon, finding three columns full, goes to 131 + 63 = 194.
    EXPECT_EQ(plan->rowPitch, 63);
    EXPECT_EQ(plan->bottomY, 194);
    EXPECT_EQ(
        plan->placements,
        (std::map<std::string, Point>{
            {"A.info", {10, 131}}, {"b.info", {80, 131}}, {"c.info", {150, 131}}, {"d.info", {10, 194}}}));
}

TEST(DrawerIconLayout, AnchorsOverlapsAndSlotsAlreadyTaken) {
    // One row: pitch 61.
    auto plan = DrawerIconLayout::plan({stockAt("a.info", 10, 5), stockAt("b.info", 80, 5), loose("x.info")});
    ASSERT_TRUE(plan);
    // A single row gives no distance to measure, so the pitch is the fixed 61 and the first slot
    // is at 5 + 61 = 66.
    EXPECT_EQ(plan->rowPitch, 61);
    EXPECT_EQ(plan->placements, (std::map<std::string, Point>{{"x.info", {10, 66}}}));

    // Within 39 across and 29 down of an earlier anchor: laid out like any other icon.
    plan = DrawerIconLayout::plan({stockAt("a.info", 10, 5), stockAt("b.info", 49, 34)});
    ASSERT_TRUE(plan);
    // The offsets are exactly 39 and 29, so b.info stops being an anchor. Its x adds no column
    // either, which leaves 10 as the only one.
    EXPECT_EQ(plan->placements, (std::map<std::string, Point>{{"b.info", {10, 66}}}));
    plan = DrawerIconLayout::plan({stockAt("a.info", 10, 5), stockAt("b.info", 50, 34)});
    ASSERT_TRUE(plan);
    EXPECT_TRUE(plan->placements.empty()) << "40 across is no overlap";
    // A curated icon is the anchor wherever it stands.
    plan = DrawerIconLayout::plan({stockAt("a.info", 10, 5), stockAt("b.info", 30, 15, true)});
    ASSERT_TRUE(plan);
    // The roles are reversed although a.info comes first in the list: b.info supplies column 30
    // and row 15, and a.info moves to 15 + 61 = 76.
    EXPECT_EQ(plan->placements, (std::map<std::string, Point>{{"a.info", {30, 76}}}));

    // An icon on its slot stays and keeps it; the next one takes the slot after.
    plan = DrawerIconLayout::plan({stockAt("s.info", 10, 5), stockAt("t.info", 80, 5),
                                   Icon{"a.info", 10, 66, false, false}, loose("b.info")});
    ASSERT_TRUE(plan);
    // The plan lists moves alone, so a.info, already at 10,66, does not appear in it.
    EXPECT_EQ(plan->placements, (std::map<std::string, Point>{{"b.info", {80, 66}}}));

    // No stock icon with a place: nothing to anchor on.
    EXPECT_FALSE(
        DrawerIconLayout::plan({Icon{"s.info", std::nullopt, std::nullopt, true, true}, loose("x.info")}));
    EXPECT_FALSE(DrawerIconLayout::plan({}));

    // Slots far down are worked out without wrapping round.
    plan = DrawerIconLayout::plan({stockAt("s.info", 10, INT32_MAX - 5), loose("x.info")});
    ASSERT_TRUE(plan);
    // The sum is worked out in 64 bits, as the expected y is larger than an int32_t can hold.
    // Whether it can be stored is settled when the icon is written.
    EXPECT_EQ(plan->placements.at("x.info").y, int64_t(INT32_MAX) - 5 + 61);
}

TEST(StepsDrawerLayout, PrefsIsTidiedAndItsWindowFitted) {
    StepImage image;
    image.seedSystem();
    // Icons without a place are written with INT32_MIN in both coordinates, the Amiga value for no
    // position.
    for (const auto& icon : workedExample())
        image.put("Prefs/" + icon.name,
                  icon.x ? placedIcon(*icon.x, *icon.y) : placedIcon(INT32_MIN, INT32_MIN));
    image.put("Prefs.info", drawerWithWindow({30, 11, 200, 100}));
    // There is no Trident program on this image, so the row deletes this icon. It takes no slot:
    // the four placed are A, b, c and d.
    image.put("Prefs/Trident.info", placedIcon(0, 0));
    // Tools has no stock record: it is left alone.
    image.put("Tools/Loose.info", placedIcon(500, 500));
    // Both the drawer key and the icon names are in lower case here, whatever the case on the
    // disk.
    image.context().stockDrawerIcons["prefs"] = {"s1.info", "s2.info", "s3.info", "s4.info", "s5.info"};
    OrvaneTesting::writeText(image.assets() / "InputFiles" / "IconPositions.CSV",
                             "Include;File\nTRUE;SYS:Prefs/s5.info\n");
    ASSERT_TRUE(image.runRow("drawer-icon-layout"));

    EXPECT_EQ(image.linesStarting("==> Prefs"),
              (std::vector<std::string>{"==> Prefs: removed Trident.info (no Trident on this image)",
                                        "==> Prefs icons: 4 placed below the stock block (A, b, c, d)",
                                        "==> Prefs window: 200x100 -> 240x233"}));
    EXPECT_FALSE(image.has("Prefs/Trident.info"));
    EXPECT_EQ(positionOn(image, "Prefs/A.info"), (std::pair<int32_t, int32_t>{10, 131}));
    EXPECT_EQ(positionOn(image, "Prefs/d.info"), (std::pair<int32_t, int32_t>{10, 194}));
    // s5.info stays at 82 although its column works out at 80: anchors are not pulled onto the
    // grid.
    EXPECT_EQ(positionOn(image, "Prefs/s5.info"), (std::pair<int32_t, int32_t>{82, 68}));
    EXPECT_EQ(positionOn(image, "Tools/Loose.info"), (std::pair<int32_t, int32_t>{500, 500}));
    const auto window = DrawerIconLayout::drawerWindowRect(image.boot().readFile("Prefs.info"));
    // Left and top stay at 30 and 11; only the size changes.
    EXPECT_EQ(window, (DrawerIconLayout::WindowRect{30, 11, 240, 233}));

    // A second run finds everything in place.
    image.logged.lines.clear();
    ASSERT_TRUE(image.runRow("drawer-icon-layout"));
    // No removal line and no window line: the icon is already gone and the window already has its
    // fitted size.
    EXPECT_EQ(image.linesStarting("==> Prefs"),
              (std::vector<std::string>{"==> Prefs icons: 0 placed below the stock block"}));
    image.reopen();
}

TEST(StepsDrawerLayout, WhatCannotBeStoredIsAWarningAndTheRestGoesOn) {
    StepImage image;
    // A screen taller than a window's height field can hold.
    image.settings.screenModeIDHex = "50031000";
    image.settings.screenHeight = 100000;
    image.seedSystem();
    // The next slot is 61 below this, at 2147483642 + 61 = 2147483703, which is past the largest
    // int32_t, so Moved.info cannot be given its place.
    image.put("Tools/Low.info", placedIcon(10, INT32_MAX - 5));
    image.put("Tools/Moved.info", placedIcon(500, 500));
    image.put("Tools.info", drawerWithWindow({0, 20, 700, 100}));
    // With the program present, its icon has to stay.
    image.put("Prefs/Trident", "trident");
    image.put("Prefs/Trident.info", placedIcon(0, 0));
    image.put("Prefs/Own.info", placedIcon(1, 1));
    image.context().stockDrawerIcons["tools"] = {"low.info"};
    // An empty record differs from none at all: the drawer is looked at and the log says there is
    // nothing to anchor on.
    image.context().stockDrawerIcons["prefs"] = {};
    ASSERT_TRUE(image.runRow("drawer-icon-layout"));
    EXPECT_EQ(image.linesStarting("==> Prefs"),
              (std::vector<std::string>{
                  "==> Prefs icons: no stock icons to anchor on \xe2\x80\x94 layout left alone"}));
    EXPECT_EQ(image.linesStarting("==> Tools"),
              (std::vector<std::string>{"==> Tools icons: 0 placed below the stock block (Moved)"}));
    EXPECT_EQ(image.linesStarting("==> WARN: "),
              (std::vector<std::string>{"==> WARN: Tools icons: could not place Moved.info",
                                        "==> WARN: Tools window: could not resize Tools.info"}));
    EXPECT_TRUE(image.has("Prefs/Trident.info"));
    EXPECT_EQ(positionOn(image, "Tools/Moved.info"), (std::pair<int32_t, int32_t>{500, 500}));
    EXPECT_EQ(DrawerIconLayout::drawerWindowRect(image.boot().readFile("Tools.info")),
              (DrawerIconLayout::WindowRect{0, 20, 700, 100}));
}

// A Prefs drawer of 500 icons, every other one a colour icon with a frame: the borderless pass reads
// each icon once and writes only those it changes; the layout reads each at most twice (plan and
// placement) and writes each at most once.
TEST(StepsDrawerLayout, FiveHundredPrefsIconsAreReadAndWrittenSparingly) {
    StepImage image;
    image.seedSystem();
    const fs::path drawer = image.dir / "Prefs";
    std::vector<std::string> names;
    for (int i = 0; i < 500; ++i) {
        char name[32];
        // Zero padding makes name order the same as number order, so Item499 is the last in the
        // drawer.
        std::snprintf(name, sizeof name, "Item%03d.info", i);
        names.push_back(name);
        OrvaneTesting::IconSpec spec;
        spec.normal = OrvaneTesting::PlanarImageSpec{4, 2, 2, {0, 1, 2, 3, 3, 2, 1, 0}};
        // The first five form one stock row, with x from 10 to 290 in steps of 70.
        if (i < 5) {
            spec.currentX = 10 + 70 * i;
            spec.currentY = 5;
        }
        if (i % 2 == 0)
            spec.colour = OrvaneTesting::ColourImageSpec{
                2, 2, 0, 2, 2, 0, {0, 1, 2, 3}, {{0, 0, 0}, {255, 255, 255}, {0, 0, 255}, {255, 136, 0}}};
        OrvaneTesting::writeFile(drawer / name, OrvaneTesting::buildIcon(spec));
    }
    image.boot().copyFromHost(drawer, "Prefs", false);
    image.put("Prefs.info", drawerWithWindow({30, 11, 200, 100}));
    image.context().stockDrawerIcons["prefs"] = {"item000.info", "item001.info", "item002.info",
                                                 "item003.info", "item004.info"};
    auto& context = image.context();
    // The wrapper takes the place of the boot partition's session after the icons are copied, so
    // the set-up is not counted and the rows' own file calls are.
    const auto counting =
        std::make_shared<OrvaneTesting::CountingVolume>(context.sessions.sessions().at(context.bootPart));
    context.sessions.adopt(context.bootPart, counting);

    ASSERT_TRUE(image.runRow("csv-icon-passes"));
    // Even numbers from 0 to 498 make 250 colour icons. The total of 503 includes three icons
    // besides the 500 written here.
    EXPECT_TRUE(image.logged.has("==> Color Icons (image): 250/503 set to borderless"))
        << image.logged.text();
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string path = "Prefs/" + names[i];
        EXPECT_EQ(counting->reads(path), 1) << path;
        EXPECT_EQ(counting->writes(path), i % 2 == 0 ? 1 : 0) << path;
    }

    // Without this the reads and writes of the borderless pass would be added to those of the
    // layout and break its limits.
    counting->resetCounts();
    ASSERT_TRUE(image.runRow("drawer-icon-layout"));
    EXPECT_EQ(image.linesStarting("==> Prefs window: 200x100 -> ").size(), 1u) << image.logged.text();
    for (const auto& name : names) {
        const std::string path = "Prefs/" + name;
        // The lower bound shows that the layout's reads really pass through the counter; otherwise
        // the upper limits would hold for nothing.
        EXPECT_GE(counting->reads(path), 1) << path;
        EXPECT_LE(counting->reads(path), 2) << path;
        EXPECT_LE(counting->writes(path), 1) << path;
    }
    EXPECT_EQ(counting->writes("Prefs/" + names[499]), 1) << "a loose icon is placed";
    EXPECT_EQ(counting->writes("Prefs/" + names[0]), 0) << "a stock icon stays where it is";
    image.reopen();
}
