// The single-pane layout: the sidebar of open sources with their partitions and commands, drops on
// partitions, and the disk of this computer chosen through the source menu.

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include "Orvane/tests/support/DesktopStandIns.hpp"
#include "Orvane/tests/support/LoopCards.hpp"
#include "Orvane/tests/views/browser/FileManagerTesting.hpp"
#include "Orvane/views/browser/BrowserModeView.hpp"
#include "Orvane/views/browser/DiskBrowserPaneView.hpp"
#include "Orvane/views/browser/PaneTexts.hpp"
#include "Orvane/views/browser/SourcePickerMenu.hpp"
#include "diskkit/partitions/DiskBuilder.hpp"
#include "testing/Fixtures.hpp"
#include "testing/LoopDevice.hpp"
#include "testing/PartitionSpec.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/qt/Screenshot.hpp"

using namespace Orvane;
using namespace FileManagerTesting;
using D = BrowserSourceDescriptor;
using OrvaneTesting::saveScreenshot;

namespace {

// Compares the whole text of column 0 with the name and answers the first match, or null when no
// source has it. Only top-level rows are searched, so a partition is never found by this function.
QTreeWidgetItem* sectionNamed(QTreeWidget& tree, const QString& name) {
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        if (tree.topLevelItem(i)->text(0) == name)
            return tree.topLevelItem(i);
    return nullptr;
}

// Opens four sources in the model alone, without a pane, and follows them through the sidebar: how
// their rows look, which menu each gets, what picking a partition does, which drops are taken, and
// how closing removes a row. The steps build on each other, so their order matters.
TEST(FileManagerBrowserMode, SidebarListsEverySourceWithItsPartitions) {
    FileManager fm(QString("browser"));
    auto& pane = fm.model().browserPane();
    const fs::path image = OrvaneTesting::scratchCopy("amiga/hdf-rdb-2part.hdf", fm.dir / "system.hdf");
    const fs::path card = OrvaneTesting::scratchCopy("fat/card-mbr-fat32-rdb.img", fm.dir / "card.img");
    const fs::path sfs = fm.dir / "sfs.hdf";
    // The size is 16 × 63 × 512 = 516,096 bytes, times 12, which makes 6,193,152 bytes. The one
    // partition is of a type the browser does not support, which the greyed row and the refused
    // drop below depend on.
    DiskKit::DiskBuilder::build(
        sfs, int64_t(16 * 63 * 512) * 12,
        DiskKit::DiskLayout::pureRDB({OrvaneTesting::partitionSpec("SFS0", 0x53465300, 0)}));
    ASSERT_TRUE(fm.openSource(D{D::Image{image}}));
    // The second argument opens the card read-only. That alone gives its row the lock and makes it
    // refuse a drop later on.
    ASSERT_TRUE(fm.openSource(D{D::Image{card}}, true));
    ASSERT_TRUE(fm.openSource(D{D::LhaArchive{OrvaneTesting::fixturePath("lha/lha-lh5-level2.lzh"),
                                              "fixture-lh5", "lha-lh5-level2.lzh", false}}));
    ASSERT_TRUE(fm.openSource(D{D::Image{sfs}}));
    fm.window->show();
    DiskBrowserSidebar* sidebar = fm.window->browserModeView()->sidebar();
    ASSERT_EQ(sidebar->topLevelItemCount(), 4);

    // Sources are the top-level rows and their partitions the children. A source row cannot be
    // selected, only a partition can be picked; column 1 carries the lock.
    QTreeWidgetItem* system = sectionNamed(*sidebar, "system.hdf");
    ASSERT_TRUE(system);
    EXPECT_EQ(system->childCount(), 2);
    EXPECT_FALSE(system->flags() & Qt::ItemIsSelectable);
    EXPECT_TRUE(system->icon(1).isNull()) << "writable: no lock";
    QTreeWidgetItem* readOnly = sectionNamed(*sidebar, "card.img");
    ASSERT_TRUE(readOnly);
    EXPECT_FALSE(readOnly->icon(1).isNull()) << "read-only: the lock";
    QTreeWidgetItem* sfsSection = sectionNamed(*sidebar, "sfs.hdf");
    ASSERT_TRUE(sfsSection);
    // Without any flags the row is neither enabled nor selectable, so this partition cannot be
    // picked by hand.
    EXPECT_EQ(sfsSection->child(0)->flags(), Qt::NoItemFlags) << "an unsupported partition is greyed";

    // The menus per kind of source.
    auto menuOf = [&](const QString& name) {
        // The row keeps its source's key in column 0 under UserRole + 1, and this overload of
        // openSource looks up a source that is already open by that key. The name must be in the
        // sidebar, as the row is used without a null check.
        const auto source = fm.model().openSource(
            sectionNamed(*sidebar, name)->data(0, Qt::UserRole + 1).toString().toStdString());
        // The caller owns the menu that sourceMenu builds, hence the unique_ptr. It is built anew
        // for each question.
        std::unique_ptr<QMenu> menu(sidebar->sourceMenu(source));
        return menuItems(*menu);
    };
    EXPECT_EQ(menuOf("system.hdf"), (std::vector<std::string>{"Show in File Manager", "-", "Close"}));
    // An archive has no entry to show it in the file manager, so its menu starts with the
    // separator.
    EXPECT_EQ(menuOf("lha-lh5-level2.lzh"), (std::vector<std::string>{"-", "Close"}));

    // Picking DH1 shows it in the browser pane; its long names are listed.
    QTreeWidgetItem* dh1 = system->child(1);
    sidebar->setCurrentItem(dh1);
    // Picking a row only starts the work in the pane. The test waits until the deepest level is
    // DH1 before it lets the pane settle, since a pane that has not begun yet could look settled
    // too.
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] {
        return !pane.levels().empty() &&
               pane.levels().back().partitionID == std::optional<std::string>("DH1");
    }));
    ASSERT_TRUE(BrowserTestSupport::Window::settle(pane));
    EXPECT_FALSE(pane.entries().empty());
    EXPECT_TRUE(saveScreenshot(*fm.window, "fm-browser-mode"));

    // A drop on a read-only or unsupported partition is refused; on DH0 it lands at its root.
    const fs::path dropped = fm.dir / "dropped.txt";
    OrvaneTesting::writeText(dropped, "dropped\n");
    const auto cardSource =
        fm.model().openSource(readOnly->data(0, Qt::UserRole + 1).toString().toStdString());
    // The two refusals have different causes: the card's source is read-only, while sfs.hdf was
    // opened writable but its partition is unsupported.
    EXPECT_FALSE(sidebar->dropOnPartition({dropped}, *cardSource, cardSource->partitions().front()));
    const auto sfsSource =
        fm.model().openSource(sfsSection->data(0, Qt::UserRole + 1).toString().toStdString());
    EXPECT_FALSE(sidebar->dropOnPartition({dropped}, *sfsSource, sfsSource->partitions().front()));
    const auto systemSource =
        fm.model().openSource(system->data(0, Qt::UserRole + 1).toString().toStdString());
    // True only says that the drop was accepted. The copy goes on afterwards, so its end is
    // awaited before the model's last error is read.
    EXPECT_TRUE(sidebar->dropOnPartition({dropped}, *systemSource, systemSource->partitions().front()));
    ASSERT_TRUE(fm.transferEnded());
    EXPECT_EQ(fm.model().lastError(), std::nullopt);

    // "Close" takes the source out of the sidebar.
    std::unique_ptr<QMenu> menu(sidebar->sourceMenu(sfsSource));
    menuAction(*menu, "Close")->trigger();
    // Read with no wait in between: the row must be gone by the time the action's trigger returns,
    // taking the count from four to three.
    EXPECT_EQ(sidebar->topLevelItemCount(), 3);
}

// The window is never shown here. The menus need only the open sources, and the symbols and titles
// only a descriptor.
TEST(FileManagerBrowserMode, EachKindOfSourceHasItsSymbolAndMenu) {
    FileManager fm(QString("browser"));
    const fs::path adf = iconFloppy(fm.dir / "icons.adf");
    fs::create_directories(fm.dir / "folder");
    const auto floppy = fm.openSource(D{D::Adf{adf}});
    const auto folder = fm.openSource(D{D::HostFolder{fm.dir / "folder"}});
    ASSERT_TRUE(floppy && folder);
    DiskBrowserSidebar* sidebar = fm.window->browserModeView()->sidebar();
    using Items = std::vector<std::string>;
    for (const auto& [source, shown] : {std::pair{floppy, adf}, std::pair{folder, fm.dir / "folder"}}) {
        std::unique_ptr<QMenu> menu(sidebar->sourceMenu(source));
        EXPECT_EQ(menuItems(*menu), (Items{"Show in File Manager", "-", "Close"}));
        menuAction(*menu, "Show in File Manager")->trigger();
        ASSERT_FALSE(fm.reveal->shown.empty());
        // The record grows with each turn of the loop, so the last entry is the one this menu
        // action caused: the kind "file" and the path of the source itself.
        EXPECT_EQ(fm.reveal->shown.back(), std::pair(std::string("file"), shown));
    }
    // The symbol depends on the kind of source the descriptor holds. None of these is opened, so
    // the paths need not exist.
    const std::pair<D, const char*> symbols[] = {
        {D{D::Image{"/x/a.hdf"}}, "externaldrive"},
        {D{D::Adf{"/x/a.adf"}}, "opticaldiscdrive"},
        {D{D::PhysicalDevice{"sdx", "Card (sdx)"}}, "sdcard"},
        {D{D::HostFolder{"/x"}}, "folder"},
        {D{D::LhaArchive{"/x/a.lha", "host:/x/a.lha", "a.lha", false}}, "archivebox"},
    };
    for (const auto& [descriptor, symbol] : symbols)
        EXPECT_EQ(sourceSymbolName(descriptor), symbol) << descriptor.displayName();
    // With no source the symbol is the plus sign, and the question below falls back to the word
    // "device" in place of a name.
    EXPECT_EQ(sourceSymbolName(std::nullopt), "plus.circle");
    EXPECT_EQ(enableWritingTitle(D{D::PhysicalDevice{"sdx", "Card (sdx)"}}),
              "Enable writing to Card (sdx)? Mistakes can destroy the disk's contents. The system will ask "
              "for authorization again.");
    EXPECT_TRUE(enableWritingTitle(std::nullopt).startsWith("Enable writing to device? "));
}

TEST(FileManagerBrowserMode, NoVolumeSelectedUntilOneIsPicked) {
    FileManager fm(QString("browser"));
    // The window has to be shown first, because isVisible is false for a child as long as its
    // window is hidden.
    fm.window->show();
    EXPECT_TRUE(fm.window->findChild<QWidget*>("noVolumeSelected")->isVisible());
    EXPECT_EQ(fm.window->browserModeView()->sidebar()->topLevelItemCount(), 0);
    // New drawer and refresh both act on a volume, so they stay disabled while none is picked.
    EXPECT_FALSE(fm.window->findChild<QWidget*>("browserNewDrawer")->isEnabled());
    EXPECT_FALSE(fm.window->findChild<QWidget*>("browserRefresh")->isEnabled());
    // The hint speaks of the button the sidebar shows, by the words on it.
    auto* add = fm.window->browserModeView()->findChild<SourcePickerMenu*>();
    ASSERT_TRUE(add && add->isVisible());
    const QString hint = fm.window->findChild<QLabel*>("noVolumeHint")->text();
    EXPECT_TRUE(hint.contains("“" + add->text() + "”")) << hint.toStdString();
}

TEST(FileManagerSourceMenu, EntriesAndTheDiskList) {
    auto disks = std::make_shared<AppCoreTestSupport::FixedDiskService>();
    // The test keeps its own pointer to the disk service, so it can change the disks after the
    // window has been built.
    FileManager fm(std::nullopt, nullptr, nullptr, disks);
    fm.window->show();
    SourcePickerMenu* menu = fm.window->leftView()->sourceMenu();
    menu->rebuild();
    std::vector<std::string> items = menuItems(*menu->menu());
    EXPECT_EQ(items, (std::vector<std::string>{"Open Image (.hdf/.img)…", "Open ADF…", "Open Host Folder…",
                                               "Physical Device"}));
    auto* devices = menu->menu()->findChild<QMenu*>("physicalDeviceMenu");
    // The brackets come from menuItems and mark a disabled entry: the placeholder can be read but
    // not chosen.
    EXPECT_EQ(menuItems(*devices),
              (std::vector<std::string>{"[No external disks found]", "-", "Refresh List"}));
    // A disk without a device number cannot be told apart from a system disk: never offered.
    Disk unknown;
    unknown.id = "sdz";
    unknown.name = "Mystery";
    // Marked external, so that being internal cannot be the reason the disk is left out.
    unknown.isExternal = true;
    disks->setDisks({unknown});
    menu->refreshDisks();
    // The list is empty before the refresh as well, so checking it at once would prove nothing.
    // The wait is for the service's second query.
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return disks->calls() >= 2; }));
    // clock-ok: a while for an offer that must NOT come; a slow machine only misses it
    OrvaneTesting::spinFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(menu->availableDisks().empty());

    // An open source is offered to the other pane, and the last built image when it exists.
    const fs::path image = OrvaneTesting::scratchCopy("amiga/hdf-rdb-2part.hdf", fm.dir / "built.hdf");
    ASSERT_EQ(fm.open(fm.model().rightPane(), D{D::Image{image}}), std::nullopt);
    fm.activity.setLastBuiltImageURL(image);
    // The entries are worked out when the menu is rebuilt, so this must follow both the opening
    // and the setting of the last built image.
    menu->rebuild();
    items = menuItems(*menu->menu());
    EXPECT_NE(std::find(items.begin(), items.end(), "Open Last Built Image (built.hdf)"), items.end());
    // The search compares whole texts, so the entry for the last built image, which also contains
    // this name, cannot satisfy it.
    EXPECT_NE(std::find(items.begin(), items.end(), "built.hdf"), items.end());
    menuAction(*menu->menu(), "built.hdf")->trigger();
    ASSERT_TRUE(BrowserTestSupport::Window::settle(fm.model().leftPane()));
    // Both panes must hold the very same source object. Choosing an open source shares it instead
    // of opening the image a second time, which is why the model still counts one.
    EXPECT_EQ(fm.model().leftPane().levels().front().source, fm.model().rightPane().levels().front().source);
    EXPECT_EQ(fm.model().openSources().size(), 1u);
}

TEST(FileManagerSourceMenu, ALoopCardIsBrowsedReadOnlyByDefault) {
    if (const auto reason = OrvaneTesting::LoopDevice::unavailableReason())
        GTEST_SKIP() << "no loop card: " << *reason;
    // Set before the window and the disk listing exist, and declared first, so it stays in force
    // until both the loop device and the window are gone.
    OrvaneTesting::ScopedEnvironment loopCards("ORVANE_ADMIT_LOOP_DEVICES", "1");
    FileManager fm;
    const fs::path image = OrvaneTesting::scratchCopy("fat/card-mbr-fat32-rdb.img", fm.dir / "card.img");
    OrvaneTesting::LoopDevice loop(image);
    const Disk card = AppCoreTestSupport::listedCard(loop);
    fm.devices->node = loop.node();
    fm.window->show();
    SourcePickerMenu* menu = fm.window->leftView()->sourceMenu();
    menu->chooseDisk(card);
    auto* sheet = waitForWindow<DeviceConfirmSheet>("deviceConfirmSheet");
    ASSERT_TRUE(sheet);
    // Return presses the default button. Making that the read-only one means a hasty key press
    // cannot open a card for writing.
    EXPECT_TRUE(sheet->findChild<QPushButton*>("deviceReadOnly")->isDefault());
    EXPECT_TRUE(sheet->findChild<QLabel*>("deviceConfirmTitle")
                    ->text()
                    .startsWith("Browse " + QString::fromStdString(card.id)));
    EXPECT_TRUE(saveScreenshot(*sheet, "fm-device-confirm"));
    QTest::keyClick(sheet, Qt::Key_Return);
    auto& pane = fm.model().leftPane();
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return pane.currentDescriptor().has_value(); },
                                         std::chrono::seconds(30)));
    ASSERT_TRUE(BrowserTestSupport::Window::settle(pane));
    EXPECT_TRUE(pane.isCurrentSourceReadOnly());
    // The order counts: the card is unmounted from the system before it is opened, and "ro" shows
    // the opening itself was read-only, not just the pane's view of it.
    EXPECT_EQ(fm.devices->recorded(),
              (std::vector<std::string>{"unmount " + card.id, "open " + card.id + " ro"}));
    // The badge asks before writing is switched on.
    auto* badge = fm.window->leftView()->findChild<QToolButton*>("readOnlyBadge");
    ASSERT_TRUE(badge->isVisible());
    badge->click();
    auto* confirm = waitForWindow<QMessageBox>("enableWritingConfirm");
    ASSERT_TRUE(confirm);
    EXPECT_TRUE(confirm->text().startsWith("Enable writing to "));
    // Cancel must leave the source as it was, so the pane is still read-only after the question.
    pressButton(confirm, "Cancel");
    EXPECT_TRUE(pane.isCurrentSourceReadOnly());
}

// A card of this computer, stood in for by an image file behind the device access: the question
// before it is opened, and writing switched on only after the user agreed, from either place.
TEST(FileManagerSourceMenu, WritingToACardIsAskedForAndNeverSwitchedOnByTheMenu) {
    FileManager fm(QString("browser"));
    const fs::path image = OrvaneTesting::scratchCopy("fat/card-mbr-fat32-rdb.img", fm.dir / "card.img");
    // Whatever opens the card gets this file instead, so the test needs neither hardware nor loop
    // devices.
    fm.devices->node = image;
    Disk card;
    card.id = "sdx";
    card.name = "Card Reader";
    card.sizeBytes = int64_t(fs::file_size(image));
    card.isExternal = true;
    card.isInternal = false;
    fm.window->show();
    auto& pane = fm.model().browserPane();
    // Looked up by object name as a Qt class and then cast, because the file manager's own widgets
    // have no meta-object that findChild could tell them apart by.
    auto* menu = dynamic_cast<SourcePickerMenu*>(
        fm.window->browserModeView()->findChild<QToolButton*>("sourcePicker"));
    ASSERT_TRUE(menu);

    // Cancel opens nothing; Return browses read-only.
    menu->chooseDisk(card);
    auto* sheet = waitForWindow<DeviceConfirmSheet>("deviceConfirmSheet");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->findChild<QLabel*>("deviceConfirmTitle")->text(), "Browse sdx \u2014 Card Reader?");
    pressButton(sheet, "Cancel");
    // clock-ok: a while for an opening that must NOT come; a slow machine only misses it
    OrvaneTesting::spinFor(std::chrono::milliseconds(20));
    // An empty record shows that the question comes before any access to the device: after Cancel
    // the card has not even been unmounted.
    EXPECT_TRUE(fm.devices->recorded().empty());
    menu->chooseDisk(card);
    sheet = waitForWindow<DeviceConfirmSheet>("deviceConfirmSheet");
    ASSERT_TRUE(sheet);
    QTest::keyClick(sheet, Qt::Key_Return);
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return pane.currentDescriptor().has_value(); },
                                         std::chrono::seconds(60)));
    ASSERT_TRUE(BrowserTestSupport::Window::settle(pane));
    EXPECT_TRUE(pane.isCurrentSourceReadOnly());
    // This record is the baseline for the steps below. As long as it stays equal, nothing has
    // touched the card again.
    const std::vector<std::string> opened{"unmount sdx", "open sdx ro"};
    EXPECT_EQ(fm.devices->recorded(), opened);

    // "Read-Write" on the card already open shows it as it is: nothing unmounted or reopened.
    menu->chooseDisk(card);
    sheet = waitForWindow<DeviceConfirmSheet>("deviceConfirmSheet");
    ASSERT_TRUE(sheet);
    pressButton(sheet, "Read-Write");
    ASSERT_TRUE(BrowserTestSupport::Window::settle(pane));
    // The menu cannot turn an open read-only source into a writable one. That takes the separate
    // question, reached from the badge or the sidebar.
    EXPECT_TRUE(pane.isCurrentSourceReadOnly());
    EXPECT_EQ(fm.devices->recorded(), opened);

    // The sidebar offers writing with the pane's question; "Cancel" leaves the card alone.
    DiskBrowserSidebar* sidebar = fm.window->browserModeView()->sidebar();
    ASSERT_EQ(sidebar->topLevelItemCount(), 1);
    // The pointer is held across the switch to writing, and the change is later seen on this same
    // object.
    const auto source = fm.model().openSources().front();
    // Builds a new menu on each call, since the entries depend on whether the source is read-only
    // at that moment.
    auto offered = [&] {
        std::unique_ptr<QMenu> items(sidebar->sourceMenu(source));
        return menuItems(*items);
    };
    EXPECT_EQ(offered(), (std::vector<std::string>{"Enable Writing…", "-", "Close"}));
    // Returns nothing because ASSERT_TRUE leaves the function with a plain return. The trigger
    // must come back while the question is still open, or the wait for it would never be reached.
    auto enableFromSidebar = [&](const QString& answer) {
        std::unique_ptr<QMenu> items(sidebar->sourceMenu(source));
        menuAction(*items, "Enable Writing…")->trigger();
        auto* question = waitForWindow<QMessageBox>("enableWritingConfirm");
        ASSERT_TRUE(question);
        EXPECT_EQ(question->text(), "Enable writing to Card Reader (sdx)? Mistakes can destroy the disk's "
                                    "contents. The system will ask for authorization again.");
        pressButton(question, answer);
    };
    enableFromSidebar("Cancel");
    // clock-ok: a while for a switch that must NOT come; a slow machine only misses it
    OrvaneTesting::spinFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(source->isReadOnly());
    EXPECT_EQ(fm.devices->recorded(), opened);
    enableFromSidebar("Enable Writing");
    // The switch runs after the button press, so the test waits for the source's state before it
    // reads the record.
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return !source->isReadOnly(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(BrowserTestSupport::Window::settle(pane));
    // Writing needs a new opening of the device, and "rw" must be the last thing asked of it.
    EXPECT_EQ(fm.devices->recorded().back(), "open sdx rw");
    // Once the card is writable there is nothing left to enable, so the entry goes and the menu
    // starts with its separator.
    EXPECT_EQ(offered(), (std::vector<std::string>{"-", "Close"}));
    EXPECT_FALSE(fm.window->browserModeView()->findChild<QWidget*>("readOnlyTag")->isVisible());
}

} // namespace
