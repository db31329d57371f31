/*
 * Checks that an icon's type, position and drawer window can be set from text values, and that the
 * grid arithmetic for program icons holds. The icon cases write the same built drawer icon to a
 * temporary folder, change it through applyIconGeometry and read it back through IconPatcher and
 * DrawerIconLayout, so an expected value is either one passed in or one from drawerIcon(). The
 * grid tests work in memory on numbers, labels, table text and settings.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "buildkit/model/BuildSettings.hpp"
#include "buildkit/steps/icons/DrawerIconLayout.hpp"
#include "buildkit/steps/icons/IconGeometry.hpp"
#include "buildkit/steps/icons/ProgramsWindowGrid.hpp"
#include "diskkit/formats/IconPatcher.hpp"
#include "testing/IconBuilder.hpp"
#include "testing/TempFiles.hpp"

using namespace BuildKit;
using DiskKit::IconPatcher;
namespace Grid = ProgramsWindowGrid;

namespace {

// The numbers differ from one another, so two swapped fields would show. The cases below repeat
// them as the values of an untouched icon, so both places have to change together.
OrvaneTesting::Bytes drawerIcon() {
    OrvaneTesting::IconSpec spec;
    spec.type = 2;
    spec.drawerData = true;
    spec.drawerWindow = {10, 20, 300, 200};
    spec.currentX = 100;
    spec.currentY = 50;
    return OrvaneTesting::buildIcon(spec);
}

} // namespace

TEST(IconGeometry, ValuesApplyOnlyWhenEveryOneParses) {
    // Type and geometry go in as text, in the order x, y, left, top, width, height; an empty
    // string leaves that value alone. The last three fields are what the file must hold
    // afterwards, for a refused case too.
    struct Case {
        const char* name;
        std::string type;
        DiskIcons::Geometry geometry;
        bool applied;
        uint16_t expectedType;
        std::pair<int32_t, int32_t> position;
        std::array<int16_t, 4> window;
    };
    const std::array<int16_t, 4> unchanged{10, 20, 300, 200};
    // One bad value refuses the whole set: "letters after digits" also passes the valid type 3,
    // and the type must stay 2. The bounds are those of the stored fields, so a width of 40000
    // fails because a signed 16-bit value ends at 32767.
    const std::vector<Case> cases{
        {"FREEX in any case keeps x", "", {"freex", "40", "", "", "", ""}, true, 2, {100, 40}, unchanged},
        {"drawer type alone", "2", {}, true, 2, {100, 50}, unchanged},
        {"tool type and a full geometry",
         "3",
         {"-5", "+7", "1", "2", "640", "-300"},
         true,
         3,
         {-5, 7},
         {1, 2, 640, -300}},
        {"32-bit extremes",
         "",
         {"-2147483647", "2147483647", "", "", "", ""},
         true,
         2,
         {INT32_MIN + 1, INT32_MAX},
         unchanged},
        {"nothing to set", "", {}, true, 2, {100, 50}, unchanged},
        {"letters after digits", "3", {"", "12a", "", "", "", ""}, false, 2, {100, 50}, unchanged},
        {"a blank before digits", "", {"", " 12", "", "", "", ""}, false, 2, {100, 50}, unchanged},
        {"a sign alone", "", {"+", "", "", "", "", ""}, false, 2, {100, 50}, unchanged},
        {"type beyond 8 bits", "256", {}, false, 2, {100, 50}, unchanged},
        {"width beyond 16 bits", "", {"", "", "", "", "40000", ""}, false, 2, {100, 50}, unchanged},
        {"x beyond 32 bits", "", {"2147483648", "", "", "", "", ""}, false, 2, {100, 50}, unchanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OrvaneTesting::TempDir dir;
        const auto file = dir / "x.info";
        const auto before = drawerIcon();
        OrvaneTesting::writeFile(file, before);
        EXPECT_EQ(applyIconGeometry(file, c.type, c.geometry), c.applied);
        const auto after = OrvaneTesting::readFile(file);
        if (!c.applied) {
            EXPECT_EQ(after, before) << "a refused update leaves the file as it was";
        }
        // The type byte is the high byte of the type word.
        EXPECT_EQ(IconPatcher::infoType(file.string()) >> 8, c.expectedType);
        EXPECT_EQ(IconPatcher::iconPosition(file.string()), c.position);
        const auto window = DrawerIconLayout::drawerWindowRect(after);
        ASSERT_TRUE(window);
        EXPECT_EQ((std::array<int16_t, 4>{window->left, window->top, window->width, window->height}),
                  c.window);
    }

    // With content that is no icon, or with no file at all, the answer is false and not an
    // exception, although the type "2" is a valid value.
    OrvaneTesting::TempDir dir;
    OrvaneTesting::writeText(dir / "not.info", std::string(100, 'x'));
    EXPECT_FALSE(applyIconGeometry(dir / "not.info", "2", {}));
    EXPECT_FALSE(applyIconGeometry(dir / "missing.info", "2", {}));
}

TEST(DrawerIconLayout, WindowRectNeedsDrawerDataAndEnoughBytes) {
    const auto icon = drawerIcon();
    EXPECT_EQ(DrawerIconLayout::drawerWindowRect(icon), (DrawerIconLayout::WindowRect{10, 20, 300, 200}));
    // The four 16-bit window values follow the 78-byte DiskObject, so 86 bytes are needed and a
    // view of 85 ends inside the height.
    EXPECT_EQ(DrawerIconLayout::drawerWindowRect(DiskKit::ByteView(icon.data(), 85)), std::nullopt);
    OrvaneTesting::IconSpec tool;
    EXPECT_EQ(DrawerIconLayout::drawerWindowRect(OrvaneTesting::buildIcon(tool)), std::nullopt);
}

TEST(ProgramsGrid, SlotsOfPositions) {
    struct Case {
        int32_t x, y;
        std::optional<Grid::GridSlot> slot;
    };
    // The cases fit columns 89 apart from x 13 and rows 60 apart from y 4, with up to 8 either way
    // allowed: 110 is 8 past column 1 at 102 and counts, 111 does not. A negative coordinate gives
    // no slot even when near enough, as y -4 shows. The last case would overflow if a tolerance
    // were added in 32 bits.
    const std::vector<Case> cases{{13, 4, Grid::GridSlot{0, 0}},
                                  {110, 120, Grid::GridSlot{1, 2}},
                                  {111, 120, std::nullopt},
                                  {5, 12, Grid::GridSlot{0, 0}},
                                  {4, 4, std::nullopt},
                                  {371, 64, Grid::GridSlot{4, 1}},
                                  {-1, 4, std::nullopt},
                                  {13, -4, std::nullopt},
                                  {13, 13, std::nullopt},
                                  {145, 4, std::nullopt},
                                  {13, 60 * 1000 + 4, Grid::GridSlot{0, 1000}},
                                  {INT32_MAX, INT32_MAX, std::nullopt}};
    for (const Case& c : cases)
        EXPECT_EQ(Grid::gridSlot(c.x, c.y), c.slot) << c.x << "," << c.y;
}

TEST(ProgramsGrid, CuratedKeysComeFromTopLevelProgramsRows) {
    // A row counts when its file lies directly in Programs, with either slash, in any case and
    // with or without SYS: in front. The key is the name in lower case without .info and blanks,
    // so "Hippo Player" gives hippoplayer.
    const std::string table = "Drive;File;IconX\n"
                              "SYS;SYS:Programs/AHI.info;10\n"
                              ";programs\\Hippo Player;20\n"
                              ";PROGRAMS/IBrowse.INFO;1\n"
                              ";Programs/Sub/Deep.info;1\n"
                              ";Tools/Other.info;1\n"
                              ";;1\n"
                              ";Programs/.info;1\n";
    EXPECT_EQ(Grid::curatedKeys(table), (std::set<std::string>{"ahi", "hippoplayer", "ibrowse"}));
    EXPECT_TRUE(Grid::curatedKeys("").empty());
}

TEST(ProgramsGrid, CursorSkipsOccupiedCellsRowByRow) {
    // Row 0 is full and so is the first cell of row 1, so the walk from {0, 0} wraps once and
    // stops at {1, 1}. The cursor stays on the cell it returns, not behind it: a caller must mark
    // that cell occupied before asking again, or it gets the same one.
    const std::set<Grid::GridSlot> occupied{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {0, 1}};
    Grid::GridSlot cursor;
    EXPECT_EQ(Grid::nextFreeSlot(cursor, occupied), (Grid::GridSlot{1, 1}));
    EXPECT_EQ(cursor, (Grid::GridSlot{1, 1}));
    EXPECT_EQ(Grid::nextFreeSlot(cursor, {}), (Grid::GridSlot{1, 1})) << "a free cell keeps the cursor";
}

TEST(ProgramsGrid, WindowFitsTheGridWithinTheScreen) {
    std::map<Grid::GridSlot, std::string> six;
    for (int64_t i = 0; i < 6; ++i)
        six[{i % 5, i / 5}] = "Prog" + std::to_string(i);
    struct Case {
        const char* name;
        std::map<Grid::GridSlot, std::string> labels;
        int64_t left, top;
        Grid::ScreenSize screen;
        int16_t width, height;
    };
    // One row needs a height of 94 and each further row 60 more: six labels in two rows give 154,
    // and row 9 would need 634 but is held to the screen's 256. Sizes end up in 16-bit fields,
    // hence the cap at INT16_MAX for row 2000.
    const std::vector<Case> cases{
        {"six short labels", six, 0, 0, {}, 450, 154},
        {"a long label on a wide screen", {{{4, 0}, std::string(100, 'w')}}, 0, 0, {1920, 1080}, 822, 94},
        {"the same, little room right of the origin",
         {{{4, 0}, std::string(100, 'w')}},
         1500,
         0,
         {1920, 1080},
         640,
         94},
        {"a ten-character label", {{{1, 0}, "ABCDEFGHIJ"}}, 0, 0, {}, 201, 94},
        {"more rows than the screen holds", {{{0, 9}, "x"}}, 0, 100, {}, 100, 256},
        {"a screen beyond 16 bits", {{{4, 2000}, "x"}}, 0, 0, {100000, 200000}, 450, INT16_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto size = Grid::windowSize(c.labels, c.left, c.top, c.screen);
        ASSERT_TRUE(size);
        EXPECT_EQ(size->width, c.width);
        EXPECT_EQ(size->height, c.height);
    }
    EXPECT_EQ(Grid::windowSize({}, 0, 0, {}), std::nullopt);
    const auto sixSize = Grid::windowSize(six, 0, 0, {});
    EXPECT_EQ(sixSize->columns, 5);
    EXPECT_EQ(sixSize->rows, 2);
}

TEST(ProgramsGrid, ScreenSizeFromTheSettings) {
    // The configured width and height count only together with a mode id that can be read. A
    // readable id with a size of zero falls back to 1280 by 720, a missing or unreadable one to
    // the smaller fallback screen.
    BuildSettings settings;
    settings.screenWidth = 1024;
    settings.screenHeight = 512;
    EXPECT_EQ(Grid::screenSize(settings).height, 256) << "no mode: the fallback screen";
    settings.screenModeIDHex = "500A1303";
    EXPECT_EQ(Grid::screenSize(settings).width, 1024);
    EXPECT_EQ(Grid::screenSize(settings).height, 512);
    settings.screenWidth = settings.screenHeight = 0;
    EXPECT_EQ(Grid::screenSize(settings).width, 1280);
    EXPECT_EQ(Grid::screenSize(settings).height, 720);
    settings.screenModeIDHex = "nonsense";
    EXPECT_EQ(Grid::screenSize(settings).width, 640);
}
