// The entry table of a pane over a real floppy and host folder: its rows, menus, keys, icons.

#include <QHeaderView>
#include <QTest>

#include "Orvane/core/desktop/PrivateTemporaryFolder.hpp"
#include "Orvane/tests/views/browser/FileManagerTesting.hpp"
#include "Orvane/views/browser/BrowserEntryTable.hpp"
#include "Orvane/views/browser/BrowserIconStore.hpp"
#include "Orvane/views/browser/DiskBrowserPaneView.hpp"

using namespace Orvane;
using namespace FileManagerTesting;
using D = BrowserSourceDescriptor;

namespace {

// A second table over the left pane of a file manager, with actions that write what they were
// asked into the members instead of opening dialogs, so a test can compare counts and names. The
// lambdas hold `this`, so the fixture has to stay where it was built. `table` is declared last and
// so destroyed first, while the pane it shows and the members its actions write to still exist.
struct TableFixture {
    FileManager fm;
    std::vector<std::string> previewed;
    std::vector<std::string> informed;
    int newDrawers = 0;
    int deletes = 0;
    std::vector<std::vector<std::string>> packed;
    std::unique_ptr<BrowserEntryTable> table;

    // `readOnly` goes to the opening of the floppy, `defaults` to the making of its image. A
    // constructor cannot use ASSERT, which returns, so a failed open is recorded and the table is
    // built all the same.
    explicit TableFixture(bool readOnly = false, bool defaults = true) {
        const auto floppy = iconFloppy(fm.dir / "icons.adf", defaults);
        EXPECT_EQ(fm.open(fm.model().leftPane(), D{D::Adf{floppy}}, readOnly), std::nullopt);
        EntryTableActions actions;
        actions.onFocus = [] {};
        actions.onInfo = [this](const BrowserEntry& e) { informed.push_back(e.name); };
        actions.onNewDrawer = [this] { ++newDrawers; };
        actions.onDelete = [this] { ++deletes; };
        actions.onRename = [](const BrowserEntry&) {};
        actions.onPreview = [this](const BrowserEntry& e) { previewed.push_back(e.name); };
        actions.onPackLHA = [this](const std::vector<BrowserEntry>& entries) {
            std::vector<std::string> names;
            for (const auto& e : entries)
                names.push_back(e.name);
            packed.push_back(names);
        };
        actions.onEditIcon = [](const BrowserEntry&) {};
        table = std::make_unique<BrowserEntryTable>(fm.model().leftPane(), actions);
        // The mouse tests take row positions from `visualRect`, so the table needs a real size and
        // has to be shown.
        table->resize(600, 400);
        table->show();
    }
    DiskBrowserPaneModel& pane() { return fm.model().leftPane(); }
    // The menu belongs to the caller and is deleted once its texts are read. In the lists compared
    // below, "-" stands for a separator and a name in brackets for a disabled item.
    std::vector<std::string> menu(std::set<std::string> names) {
        std::unique_ptr<QMenu> m(table->contextMenuFor(names));
        return menuItems(*m);
    }
    // Compares the name column exactly, capitals included, and gives -1 when no row matches.
    int rowOf(const std::string& name) {
        for (int row = 0; row < table->model()->rowCount(); ++row)
            if (table->model()->index(row, 0).data().toString().toStdString() == name)
                return row;
        return -1;
    }
};

TEST(FileManagerEntryTable, RowsAndColumnsFollowTheListing) {
    TableFixture t;
    QAbstractItemModel* model = t.table->model();
    ASSERT_EQ(model->rowCount(), int(t.pane().entries().size()));
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "Name");
    EXPECT_EQ(model->headerData(3, Qt::Horizontal).toString(), "Date");
    const int docs = t.rowOf("Docs");
    ASSERT_GE(docs, 0);
    EXPECT_EQ(model->index(docs, 1).data().toString(), "\u2014");
    const int tool = t.rowOf("Tool");
    EXPECT_EQ(model->index(tool, 1).data().toString(), "700 bytes");
    EXPECT_EQ(model->index(tool, 2).data().toString(), "----rwed");
    // The table's selection is the pane's.
    t.table->selectRow(tool);
    EXPECT_EQ(t.pane().selection(), std::set<std::string>{"Tool"});
    // Now the other way round: the pane is set and the table must follow. The event loop does not
    // run between either change and its check, so both directions have to carry over at once.
    t.pane().setSelection({"Docs", "song.MOD"});
    EXPECT_EQ(t.table->selectionModel()->selectedRows().size(), 2);
}

TEST(FileManagerEntryTable, ContextMenusByWhatIsClicked) {
    TableFixture t;
    using Items = std::vector<std::string>;
    EXPECT_EQ(t.menu({"Docs"}),
              (Items{"Open", "Info", "Rename…", "-", "Pack as LHA Archive…", "New Drawer…", "Delete…"}));
    EXPECT_EQ(t.menu({"pack.lha"}), (Items{"Open Archive", "Info", "Rename…", "-", "Pack as LHA Archive…",
                                           "New Drawer…", "Delete…"}));
    // The tool's icon is listed as "tool.INFO": the icon item is offered all the same.
    EXPECT_EQ(t.menu({"Tool"}), (Items{"Preview", "Info", "Icon & Tool Types…", "Rename…", "-",
                                       "Pack as LHA Archive…", "New Drawer…", "Delete…"}));
    EXPECT_EQ(t.menu({"tool.INFO"})[2], "Icon & Tool Types…");
    // With two entries the items that act on a single one (Open, Preview, Info, Rename) are gone;
    // with none, a new drawer can still be made.
    EXPECT_EQ(t.menu({"Docs", "Tool"}), (Items{"Pack as LHA Archive…", "New Drawer…", "Delete…"}));
    EXPECT_EQ(t.menu({}), (Items{"New Drawer…"}));

    // Packing leaves archives out, and a selection of archives only packs nothing.
    std::unique_ptr<QMenu> several(t.table->contextMenuFor({"pack.lha", "Tool", "Docs"}));
    menuAction(*several, "Pack as LHA Archive…")->trigger();
    std::unique_ptr<QMenu> archives(t.table->contextMenuFor({"pack.lha"}));
    menuAction(*archives, "Pack as LHA Archive…")->trigger();
    // Two triggers but one record: the second menu had just "pack.lha" selected, so its action
    // must not call `onPackLHA` at all, not even with an empty list.
    ASSERT_EQ(t.packed.size(), 1u);
    EXPECT_EQ(t.packed.front(), (std::vector<std::string>{"Docs", "Tool"}));
}

TEST(FileManagerEntryTable, ChangesAreDisabledWhereThePaneCannotChange) {
    TableFixture readOnly(true);
    using Items = std::vector<std::string>;
    // Packing stays enabled on a read-only pane, while the three items that change its contents
    // are disabled.
    EXPECT_EQ(readOnly.menu({"Docs"}), (Items{"Open", "Info", "[Rename…]", "-", "Pack as LHA Archive…",
                                              "[New Drawer…]", "[Delete…]"}));
    // Something is selected first, so that the missing delete comes from the pane being read-only
    // and not from an empty selection.
    readOnly.pane().setSelection({"Tool"});
    QTest::keyClick(readOnly.table.get(), Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(readOnly.deletes, 0);

    // The same key on a writable pane counts one delete, which shows that the zero above is not a
    // key that never reached the table.
    TableFixture writable;
    writable.pane().setSelection({"Tool"});
    QTest::keyClick(writable.table.get(), Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(writable.deletes, 1);
    // While the pane is busy nothing may change it either.
    writable.pane().runBusy([](Completion) {});
    // The work given to `runBusy` never calls its `Completion`, so the pane is still busy when
    // this menu is built. Index 2 is Rename, after Open and Info.
    EXPECT_EQ(writable.menu({"Docs"})[2], "[Rename…]");
}

TEST(FileManagerEntryTable, KeysAndDoubleClicks) {
    TableFixture t;
    // Return on a file previews it; a double-click on the same file only focuses the pane.
    t.pane().setSelection({"Tool"});
    QTest::keyClick(t.table.get(), Qt::Key_Return);
    EXPECT_EQ(t.previewed, std::vector<std::string>{"Tool"});
    const QRect toolRow = t.table->visualRect(t.table->model()->index(t.rowOf("Tool"), 0));
    // The click goes to the viewport because `visualRect` answers in viewport coordinates.
    QTest::mouseDClick(t.table->viewport(), Qt::LeftButton, {}, toolRow.center());
    EXPECT_EQ(t.previewed.size(), 1u);
    EXPECT_TRUE(t.pane().levels().back().path.empty());
    // Return on a drawer enters it; Ctrl+Up goes back, with nothing selected.
    t.pane().setSelection({"Docs"});
    QTest::keyClick(t.table.get(), Qt::Key_Return);
    // Entering a drawer ends later, so the path is read only after the pane has settled.
    ASSERT_TRUE(BrowserTestSupport::Window::settle(t.pane()));
    EXPECT_EQ(t.pane().levels().back().path, std::vector<std::string>{"Docs"});
    QTest::keyClick(t.table.get(), Qt::Key_Up, Qt::ControlModifier);
    ASSERT_TRUE(BrowserTestSupport::Window::settle(t.pane()));
    EXPECT_TRUE(t.pane().levels().back().path.empty());
    // A double-click on a drawer enters it.
    AppCoreTestSupport::deliverPostedEvents();
    // The row's place is worked out anew here, since the listing was replaced on the way into the
    // drawer and back.
    const QRect docsRow = t.table->visualRect(t.table->model()->index(t.rowOf("Docs"), 0));
    QTest::mouseDClick(t.table->viewport(), Qt::LeftButton, {}, docsRow.center());
    ASSERT_TRUE(BrowserTestSupport::Window::settle(t.pane()));
    EXPECT_EQ(t.pane().levels().back().path, std::vector<std::string>{"Docs"});
}

TEST(FileManagerIconStore, OwnIconsDefaultIconsAndMisses) {
    TableFixture t;
    BrowserIconStore& store = BrowserIconStore::shared();
    // The store is shared by the whole process, so icons kept from earlier tests must go first.
    store.clearCache();
    // Turns the store's callback into a return value. `done` is kept apart from `answer` because
    // an empty image is a valid answer, meaning no icon was found.
    auto iconOf = [&](const std::string& name) {
        std::optional<QImage> answer;
        bool done = false;
        store.icon(BrowserTestSupport::entryNamed(t.pane(), name), t.pane(),
                   [&](std::optional<QImage> image) {
                       answer = std::move(image);
                       done = true;
                   });
        EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return done; }));
        return answer;
    };
    // The tool's own 46 × 23 icon, found as "tool.INFO", drawn 18 × 9.
    const auto own = iconOf("Tool");
    ASSERT_TRUE(own);
    // The proportions are kept: 23 × 18 / 46 = 9.
    EXPECT_EQ(own->size(), QSize(18, 9));
    // The module in capitals gets the music default; the drawer the drawer default.
    EXPECT_TRUE(iconOf("song.MOD"));
    EXPECT_TRUE(iconOf("Docs"));
    // Taken after "song.MOD" was answered once, so the next request must leave the count as it is.
    const size_t reads = store.volumeReads();
    EXPECT_TRUE(iconOf("song.MOD"));
    EXPECT_EQ(store.volumeReads(), reads) << "a cached icon is not read again";

    // A floppy without default icons: fallbacks, and a failure is not tried again.
    TableFixture bare(false, false);
    // Emptied again, so that nothing kept from the first floppy can answer for the entry of the
    // same name on this one.
    store.clearCache();
    std::optional<QImage> answer;
    int answers = 0;
    // Both requests are made before the event loop is spun, and each must get its own callback,
    // hence the wait for two answers.
    for (int round = 0; round < 2; ++round)
        store.icon(BrowserTestSupport::entryNamed(bare.pane(), "song.MOD"), bare.pane(),
                   [&](std::optional<QImage> i) {
                       answer = i;
                       ++answers;
                   });
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return answers == 2; }));
    EXPECT_FALSE(answer);
    const size_t before = store.volumeReads();
    store.icon(BrowserTestSupport::entryNamed(bare.pane(), "song.MOD"), bare.pane(),
               [&](std::optional<QImage>) {});
    EXPECT_EQ(store.volumeReads(), before) << "misses make no more temporary files";
    // The rows of the two tables on screen may still be reading their icons; each read removes
    // its temporary file once it ends.
    EXPECT_TRUE(OrvaneTesting::spinUntil(
        [] {
            // The folder is listed afresh on each poll, and the wait ends when no name in it
            // starts with "icon-".
            return std::none_of(
                std::filesystem::directory_iterator(Orvane::privateTemporaryRoot()), {},
                [](const auto& e) { return e.path().filename().string().starts_with("icon-"); });
        },
        std::chrono::seconds(60)));
}

TEST(FileManagerIconStore, OnlyRowsOnScreenAskForIcons) {
    FileManager fm;
    const fs::path folder = fm.dir / "many";
    fs::create_directories(folder);
    // Far more rows than the window can show: if every row asked, the count would be 400, well
    // over the limit of 100 below.
    for (int i = 0; i < 400; ++i)
        OrvaneTesting::writeText(folder / ("file" + std::to_string(i)), "x");
    ASSERT_EQ(fm.open(fm.model().leftPane(), D{D::HostFolder{folder}}), std::nullopt);
    auto* table = fm.window->leftView()->table();
    fm.window->show();
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return table->entryModel().iconRequests() > 0; }));
    AppCoreTestSupport::deliverPostedEvents(); // every row the first paint showed asks
    const size_t asked = table->entryModel().iconRequests();
    // Without this lower bound, a table that asked for nothing would pass the check that follows.
    EXPECT_GT(asked, 0u);
    EXPECT_LT(asked, 100u) << "rows off screen asked for their icons";
}

} // namespace

namespace {

TEST(FileManagerIconStore, MoreThan4096IconsEmptyTheStore) {
    FileManager fm;
    const fs::path folder = fm.dir / "icons";
    fs::create_directories(folder);
    const DiskKit::Bytes icon = toolIcon();
    // The loop includes 4096, so it writes 4097 files, "i0000.info" to "i4096.info", one more than
    // the store may hold.
    for (int i = 0; i <= 4096; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "i%04d.info", i);
        OrvaneTesting::writeFile(folder / name, icon);
    }
    ASSERT_EQ(fm.open(fm.model().leftPane(), D{D::HostFolder{folder}}), std::nullopt);
    BrowserIconStore& store = BrowserIconStore::shared();
    // The count has to start from zero: icons left by earlier tests would make the store empty
    // itself sooner, and later icons would then remain in it.
    store.clearCache();
    int shown = 0;
    for (const BrowserEntry& entry : fm.model().leftPane().entries())
        store.icon(entry, fm.model().leftPane(),
                   [&](std::optional<QImage> image) { shown += image.has_value(); });
    // An answer without an image adds 0, so 4097 is reached only if every file gave an icon.
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return shown == 4097; }));
    // Zero and not one: the icon that goes over the limit is not kept after the emptying either.
    EXPECT_EQ(store.cachedCount(), 0u) << "the 4097th icon emptied the store";
    EXPECT_EQ(store.missCount(), 0u);
}

} // namespace
