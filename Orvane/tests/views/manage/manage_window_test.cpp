// The software manager's window drawn offscreen over a real model: an image built by the disk kit
// with receipts the package manager wrote, a repository signed at test time on a loopback server.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

#include <gtest/gtest.h>

#include "Orvane/core/manage/ManageSessionOpening.hpp"
#include "Orvane/core/run/CustomPackageStore.hpp"
#include "Orvane/tests/manage/ManageTestSupport.hpp"
#include "Orvane/tests/support/PostedEvents.hpp"
#include "Orvane/tests/support/ScriptedDialogs.hpp"
#include "Orvane/views/manage/ManageSoftwareWindow.hpp"
#include "amigapkg/receipts/ReceiptDB.hpp"
#include "testing/qt/EventLoop.hpp"
#include "testing/qt/Screenshot.hpp"

using namespace ManageTesting;
using Orvane::ManageSoftwareModel;
using Orvane::ManageSoftwareWindow;
using OrvaneTesting::saveScreenshot;
using OrvaneTesting::spinUntil;

namespace {

// Drives the manager window as a user would, by menu actions, clicks and typed text, and checks
// both what the window shows and what its model holds. The fixture writes receipts into a disk
// image and publishes a repository against them, so that comparing the two yields the statuses in
// the table. Each test then builds a window rig over that world, usually opens the image through a
// scripted chooser, and acts on rows by display name. Work on the image runs apart from the
// window's own events, so the usual order is act, settle the model, settle the views, then look at
// widgets.
constexpr auto patience = std::chrono::minutes(3);

// Drains events that are already queued and returns; it does not wait for work still under way.
// Where an action starts an operation, wait with settle() or spinUntil() first, or the widgets are
// read before the result has reached them.
void settleViews() {
    AppCoreTestSupport::deliverPostedEvents();
    QApplication::processEvents();
}

// Keeps menu order, so a comparison also checks where entries stand. Only a separator without text
// becomes "—"; one that carries a text is listed under that text.
QStringList actionTitles(QMenu* menu) {
    QStringList titles;
    for (QAction* action : menu->actions())
        titles << (action->isSeparator() && action->text().isEmpty() ? QStringLiteral("—") : action->text());
    return titles;
}

// Compares the whole text exactly, so "Remove…" needs the single ellipsis character and not three
// dots. Callers trigger the result directly, so the title has to be one the menu is known to hold
// at that point.
QAction* actionNamed(QMenu* menu, const QString& title) {
    for (QAction* action : menu->actions())
        if (action->text() == title)
            return action;
    return nullptr;
}

// Sets the display name apart from the id, because rows are looked up by name while receipts and
// log lines use the id: "amissl" is the row "AmiSSL".
PackageIndex::Entry entry(const std::string& id, const std::string& name, const std::string& version) {
    auto e = recipeEntry(id, version);
    e.name = name;
    return e;
}

// A window over the world's model; the panels are answered by the test.
struct WindowRig {
    // The disk lister captures this rig and reads listingFails and disks when it is called, not
    // when the window is made. A test can therefore set them after construction, but the rig must
    // stay at one address for as long as the window can ask.
    explicit WindowRig(ManageWorld& world) {
        ManageSoftwareWindow::Dependencies dependencies{world.environment(), dialogs, [this] {
                                                            if (listingFails)
                                                                throw std::runtime_error(
                                                                    "lsblk cannot be run");
                                                            return disks;
                                                        }};
        window = std::make_unique<ManageSoftwareWindow>(std::move(dependencies));
        // The height has to leave free space under the twelve rows of the full table, since one
        // test asks for a context menu below the last row.
        window->resize(760, 600);
        window->show();
        settleViews();
    }
    // Closing can start work of its own, such as letting go of the image, so the model is settled
    // while the window and everything the lister refers to still exist.
    ~WindowRig() {
        if (window) {
            window->close();
            settle(window->model());
        }
    }
    ManageSoftwareModel& model() const { return window->model(); }
    template <class T> T* find(const char* name) const { return window->findChild<T*>(name); }

    // Shared with the window: the test reads the requests and gives the answers on the same object
    // that the window asks.
    std::shared_ptr<AppCoreTestSupport::ScriptedDialogs> dialogs =
        std::make_shared<AppCoreTestSupport::ScriptedDialogs>();
    std::vector<Orvane::Disk> disks;
    bool listingFails = false;
    // Declared last so that it is destroyed first, while the disks and the flag its lister reads
    // are still alive.
    std::unique_ptr<ManageSoftwareWindow> window;
};

// An image whose receipts the package manager wrote, and a repository that gives its packages
// every status a row can have.
class ManageWindowView : public ::testing::Test {
protected:
    // The order counts: the image is built, receipts are written to it, and only then is the
    // repository published that gives those receipts their meaning. A window opened in a test
    // finds both sides complete.
    ManageWindowView() {
        buildHDF(image);
        {
            // The inner block ends this session before a test's window opens the same image.
            auto session = Orvane::ManageSessionOpening::openImage(
                image, "DH0", {{"DH0", "Workbench"}, {"DH1", "Work"}}, "9.9", {});
            // Every package gets one file, named after its id and holding the id as its text. That
            // is why later log lines count "1 file(s)" and why the LhA test can recognise its file
            // by reading "lha_68k" back.
            session->perform([](BuildKit::HostPackageManager& m) {
                for (const auto& [id, version] :
                     std::vector<std::pair<std::string, std::string>>{{"amissl", "4.0"},
                                                                      {"u2", "1.0"},
                                                                      {"u3", "1.0"},
                                                                      {"tool", "1.0"},
                                                                      {"plain", "-"},
                                                                      {"alpha", "-"},
                                                                      {"Leftover", "0.1"},
                                                                      {"lha_68k", "-"},
                                                                      {"user-mytool", "-"}}) {
                    // The file has to be on the volume before adopt() records the drawer, since
                    // the receipt is made from what is there. A version of "-" stands for unknown:
                    // Alpha, with 2.1 in the catalogue, then reads "Installed (version unknown)",
                    // while Plain, whose catalogue version is blank, reads just "Installed".
                    writeOnVolume(m, "Programs/" + id + "/" + id, id);
                    m.adopt(id, "Programs/" + id, version, 1);
                }
                // As a build records the LhA it puts on every system.
                m.writeVolumeText("lha_68k\n", AmigaPkg::ReceiptDBLayout::buildToolsPath());
            });
        }
        // Without a recipe, and with no archive or install source added, nothing says where to get
        // this package. Its row becomes "Build-time only" and its menu gives the reason in place
        // of "Install".
        auto buildOnly = entry("bt", "Build Tool", "1.0");
        buildOnly.recipe.reset();
        buildOnly.requiredCapabilities.clear();
        // Built from an empty entry and not from entry(), so that the Aminet source is the only
        // way to install it.
        PackageIndex::Entry cached;
        cached.id = "foo";
        cached.name = "Foo";
        cached.version = "1.0";
        cached.category = "Aminet";
        cached.install = PackageIndex::HostInstall{};
        cached.install->sourceType = "aminet";
        cached.install->aminetPath = "util/misc/Foo.lha";
        cached.install->userVisible = true;
        // The file name equals the last part of the Aminet path, which is how the row comes to be
        // marked as cached. The content is no real archive; no test here installs Foo.
        OrvaneTesting::writeText(world.cacheDir / "Foo.lha", "cached archive");
        // Compared with the receipts above, amissl, u2 and u3 are newer here, which makes the
        // three updates counted in the toolbar. Tool has equal versions, Leftover has no entry at
        // all, and the entries without a receipt show as not installed.
        world.repository.packages = {entry("amissl", "AmiSSL", "5.0"),
                                     entry("u2", "U2", "2.0"),
                                     entry("u3", "U3", "2.0"),
                                     entry("tool", "Tool", "1.0"),
                                     entry("plain", "Plain", " "),
                                     entry("alpha", "Alpha", "2.1"),
                                     [this] {
                                         auto e = entry("other", "Other", "1.0");
                                         e.archive = PackageIndex::Archive{
                                             world.server.url("/archives/other.lha"), {}, std::nullopt, {}};
                                         return e;
                                     }(),
                                     buildOnly,
                                     cached};
        // Publishing takes the package list as it stands, so a test that adds a package has to
        // publish again before its window opens the image.
        world.publish();
        // Gives the receipt "user-mytool" its display name. Leftover has neither a catalogue entry
        // nor a saved custom package, so its row falls back on the id.
        Orvane::saveCustomPackages(*world.user.defaults,
                                   {{"user-mytool", "My Tool", "https://example.invalid/mytool.lha"}});
    }

    // Expects that no panel was shown on this rig before. The answer only starts the opening, so
    // the model is settled before the error is checked and the views after it. The assertions
    // return from this helper alone; the calling test carries on after a failure here.
    void openImage(WindowRig& rig) {
        rig.window->openImageAction()->trigger();
        ASSERT_EQ(rig.dialogs->shown.size(), 1u);
        rig.dialogs->answer(image);
        ASSERT_TRUE(settle(rig.model(), patience));
        // The message is evaluated only when the assertion fails, so the error is dereferenced
        // only when there is one. The same form is used throughout.
        ASSERT_FALSE(rig.model().lastError()) << *rig.model().lastError();
        settleViews();
    }

    // Declared before the image path, whose initialiser uses the world's temporary folder. As
    // fixture members both also outlive the rig, which is local to a test body.
    ManageWorld world;
    fs::path image = world.temp / "system.hdf";
};

// The table's rows as name, category and status texts.
std::vector<QStringList> tableTexts(QTableWidget* table) {
    std::vector<QStringList> rows;
    for (int r = 0; r < table->rowCount(); ++r)
        rows.push_back({table->item(r, 0)->text(), table->item(r, 1)->text(), table->item(r, 2)->text()});
    return rows;
}

// Gives the centre of the name cell in viewport coordinates, the same ones contextMenuAt() is
// given below. A missing name records a failure and yields the point (0, 0), so the test goes on
// with a position that may belong to another row.
QPoint rowPosition(QTableWidget* table, const QString& name) {
    for (int r = 0; r < table->rowCount(); ++r)
        if (table->item(r, 0)->text() == name)
            return table->visualItemRect(table->item(r, 0)).center();
    ADD_FAILURE() << "no row " << name.toStdString();
    return {};
}

// A missing row gives an empty string and no failure, which differs from the "—" of a row that is
// listed but not installed. The removal tests rely on this: "big" ends as "—" because the
// catalogue still has it, LhA as "" because its row is gone.
QString statusOf(QTableWidget* table, const QString& name) {
    for (int r = 0; r < table->rowCount(); ++r)
        if (table->item(r, 0)->text() == name)
            return table->item(r, 2)->text();
    return {};
}

} // namespace

// Goes through three ways of ending without a target on one window: a cancelled chooser, a
// cancelled card picker and a file that is no disk image. After each, the model must be as it was,
// so that the next step starts from the same empty state.
TEST_F(ManageWindowView, WithNothingOpenOnlyTheEmptyStateAndTheOpenItemsAreOffered) {
    WindowRig rig(world);
    ManageSoftwareWindow& window = *rig.window;
    EXPECT_TRUE(rig.find<QWidget>("emptyState")->isVisible());
    EXPECT_FALSE(rig.find<QWidget>("targetView")->isVisible());
    EXPECT_FALSE(window.emu68Bar());
    EXPECT_FALSE(window.bootMenuBar());
    EXPECT_TRUE(window.openImageAction()->isEnabled());
    EXPECT_TRUE(window.openCardAction()->isEnabled());
    for (QAction* action : {window.refreshAction(), window.updateAllAction(), window.closeImageAction()})
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
    EXPECT_FALSE(window.installDrawerButton()->isEnabled());
    EXPECT_EQ(window.updateAllAction()->text(), "Update All");
    EXPECT_EQ(window.openImageAction()->shortcut(), QKeySequence("Ctrl+O"));
    EXPECT_TRUE(saveScreenshot(window, "manage-empty"));

    // The chooser offers Amiga images; a cancelled chooser changes nothing.
    rig.find<QPushButton>("emptyOpenImage")->click();
    ASSERT_EQ(rig.dialogs->shown.size(), 1u);
    const std::string filter = rig.dialogs->shown.front().open->nameFilter;
    for (const char* pattern : {"*.hdf", "*.img", "*.hds"})
        EXPECT_NE(filter.find(pattern), std::string::npos) << filter;
    // Triggered while the first chooser is still unanswered, so the count of shown panels must
    // stay at one.
    window.openImageAction()->trigger();
    EXPECT_EQ(rig.dialogs->shown.size(), 1u) << "one chooser at a time";
    rig.dialogs->answer(std::nullopt);
    settleViews();
    EXPECT_FALSE(rig.model().hasTarget());
    EXPECT_FALSE(rig.model().lastError());
    EXPECT_EQ(rig.model().runningOperations(), 0);

    // A card list that cannot be read counts as no card; Cancel leaves the model alone.
    rig.listingFails = true;
    window.openCardAction()->trigger();
    ASSERT_TRUE(window.cardPicker());
    // The disk list is an optional that stays empty until the listing has ended. Waiting for a
    // value tells "no card found" from "still looking", and a failed listing has to end in an
    // empty list too.
    ASSERT_TRUE(spinUntil([&] { return window.cardPicker()->disks().has_value(); }, patience));
    QApplication::processEvents();
    // isVisibleTo() asks whether the label would show if the picker did, so the check does not
    // depend on the picker itself being on the screen.
    EXPECT_TRUE(window.cardPicker()->findChild<QWidget*>("noCardFound")->isVisibleTo(window.cardPicker()));
    EXPECT_TRUE(window.cardPicker()->cardButtons().empty());
    window.cardPicker()->findChild<QPushButton*>("cardPickerCancel")->click();
    settleViews();
    EXPECT_FALSE(window.cardPicker());
    EXPECT_FALSE(rig.model().hasTarget());
    EXPECT_FALSE(rig.model().lastError());
    EXPECT_EQ(rig.model().runningOperations(), 0);

    // A target that cannot be opened ends in the error alert; "OK" clears the model's error.
    OrvaneTesting::writeText(world.temp / "notes.img", std::string(4096, 'x'));
    // The name matches the chooser's filter, but 4096 times "x" is no Amiga disk, so the failure
    // comes from opening the file and not from choosing it.
    window.openImageAction()->trigger();
    rig.dialogs->answer(world.temp / "notes.img");
    ASSERT_TRUE(settle(rig.model(), patience));
    settleViews();
    ASSERT_TRUE(window.errorAlert());
    EXPECT_EQ(window.errorAlert()->text(), "Error");
    // Compared before the button is clicked, because dismissing the alert clears the error it is
    // compared with.
    EXPECT_EQ(window.errorAlert()->informativeText().toStdString(), *rig.model().lastError());
    window.errorAlert()->buttons().front()->click();
    settleViews();
    EXPECT_FALSE(rig.model().lastError());
    EXPECT_FALSE(window.errorAlert());
}

// Walks through one open image from the header to the table, menus, log, search and info sheet.
// Later checks address rows 9 to 11 by number, so they depend on the table order asserted first.
TEST_F(ManageWindowView, AnOpenImageShowsEveryStatusWithItsActions) {
    WindowRig rig(world);
    ManageSoftwareWindow& window = *rig.window;
    openImage(rig);
    ManageSoftwareModel& model = rig.model();

    EXPECT_FALSE(rig.find<QWidget>("emptyState")->isVisible());
    EXPECT_EQ(rig.find<QLabel>("targetName")->text(), "system.hdf");
    EXPECT_EQ(rig.find<QLabel>("targetSymbol")->property("symbol").toString(), "internaldrive");
    EXPECT_EQ(rig.find<QLabel>("targetSubtitle")->text(),
              "DH0: Workbench · signed index v1 · installs to SYS:Programs");
    EXPECT_FALSE(rig.find<QWidget>("targetBusy")->isVisible());
    EXPECT_FALSE(window.emu68Bar()) << "no PiStorm image";
    EXPECT_FALSE(window.bootMenuBar());

    // Rows are grouped by status and sorted by name within a group: updates, installed packages,
    // custom ones, those not installed, and last what cannot be installed. Foo is therefore row 9,
    // Other row 10 and Build Tool row 11, whatever the order in the repository.
    const std::vector<QStringList> expected{
        {"AmiSSL", "Utilities", "4.0 → 5.0"},
        {"U2", "Utilities", "1.0 → 2.0"},
        {"U3", "Utilities", "1.0 → 2.0"},
        {"Alpha", "Utilities", "Installed (version unknown)"},
        // Installed by a build under the names it gave them: the LhA every build puts into C:
        // (a tool of the build's own), the user's own package.
        {"LhA", "Installed", "Installed by the build"},
        {"Plain", "Utilities", "Installed"},
        {"Tool", "Utilities", "Installed 1.0"},
        {"Leftover", "Installed", "Installed (custom)"},
        {"My Tool", "Installed", "Installed (custom)"},
        {"Foo", "Aminet", "—"},
        {"Other", "Utilities", "—"},
        {"Build Tool", "Utilities", "Build-time only"},
    };
    // Fatal on a mismatch, since the item() calls that follow dereference fixed rows.
    ASSERT_EQ(tableTexts(window.table()), expected);
    EXPECT_EQ(window.table()->item(9, 0)->toolTip(), "Archive cached — installs offline");
    EXPECT_FALSE(window.table()->item(9, 0)->icon().isNull());
    EXPECT_TRUE(window.table()->item(10, 0)->icon().isNull());

    // Toolbar with a target: everything enabled, the updates counted.
    for (QAction* action : {window.refreshAction(), window.updateAllAction(), window.closeImageAction()})
        EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
    EXPECT_TRUE(window.installDrawerButton()->isEnabled());
    EXPECT_EQ(window.updateAllAction()->text(), "Update All (3)");

    // Each status's menu, then "Info…"; empty space below the rows has none.
    struct MenuCase {
        QString row;
        QStringList titles;
    };
    for (const auto& c : std::vector<MenuCase>{
             {"AmiSSL", {"Update to 5.0", "Remove…", "—", "Info…"}},
             {"Alpha", {"Reinstall", "Re-adopt…", "Remove…", "—", "Info…"}},
             {"Tool", {"Reinstall", "Re-adopt…", "Remove…", "—", "Info…"}},
             {"Leftover", {"Re-adopt…", "Remove…", "—", "Info…"}},
             {"Other", {"Install", "Adopt Existing…", "—", "Info…"}},
             // What is not offered says why.
             {"Build Tool",
              {"The catalogue names no address to download it from.", "Adopt Existing…", "—", "Info…"}},
             {"LhA", {"Remove…", "—", "Info…"}},
         }) {
        // The caller owns a context menu and has to delete it, unlike the drawer menu, which is
        // used through a plain pointer.
        std::unique_ptr<QMenu> menu(window.contextMenuAt(rowPosition(window.table(), c.row)));
        ASSERT_TRUE(menu) << c.row.toStdString();
        EXPECT_EQ(actionTitles(menu.get()), c.titles) << c.row.toStdString();
        if (c.row == "Build Tool")
            EXPECT_FALSE(menu->actions().front()->isEnabled()) << "the reason is inert";
    }
    EXPECT_EQ(window.table()->item(11, 2)->toolTip(), "The catalogue names no address to download it from.");
    // Four pixels under the last row. The assertion after it makes sure the point is still inside
    // the viewport, as otherwise a null menu would prove nothing about empty space.
    const int belowRows =
        window.table()->visualItemRect(window.table()->item(window.table()->rowCount() - 1, 0)).bottom() + 4;
    ASSERT_LT(belowRows, window.table()->viewport()->height());
    EXPECT_EQ(window.contextMenuAt(QPoint(20, belowRows)), nullptr);

    // 60 log entries: the last 50 show, oldest first.
    const auto sink = model.logSink();
    // Opening the image may have logged lines already, so the wait counts from here. Lines given
    // to the sink reach the model through the event loop, hence the spin. Of the 60, the first 10
    // fall out of the view of 50, which leaves "entry 11" to "entry 60".
    const size_t before = model.logLines().size();
    for (int i = 1; i <= 60; ++i)
        sink("entry " + std::to_string(i));
    ASSERT_TRUE(spinUntil([&] { return model.logLines().size() == before + 60; }, patience));
    settleViews();
    const QStringList shown = window.shownLog();
    ASSERT_EQ(shown.size(), 50);
    EXPECT_EQ(shown.front(), "entry 11");
    EXPECT_EQ(shown.back(), "entry 60");
    EXPECT_TRUE(saveScreenshot(window, "manage-image"));

    // The search filters the table at once; the update count stays that of all rows.
    window.searchField()->setText("ssl");
    // QLineEdit sends textEdited only for typing, not for setText(), so the signal is emitted by
    // hand to stand for the user's edit.
    emit window.searchField()->textEdited("ssl");
    settleViews();
    EXPECT_EQ(model.query(), "ssl");
    // "ssl" finds "AmiSSL", so the match ignores case.
    ASSERT_EQ(tableTexts(window.table()), (std::vector<QStringList>{expected[0]}));
    EXPECT_EQ(window.updateAllAction()->text(), "Update All (3)");
    EXPECT_TRUE(saveScreenshot(window, "manage-search"));
    window.searchField()->setText("");
    emit window.searchField()->textEdited("");
    settleViews();

    // "Info…" of a package that is only on the image.
    {
        // The menu is gone at the end of the block, before the sheet is looked for; the sheet must
        // not depend on it.
        std::unique_ptr<QMenu> menu(window.contextMenuAt(rowPosition(window.table(), "Leftover")));
        actionNamed(menu.get(), "Info…")->trigger();
    }
    settleViews();
    ASSERT_TRUE(window.infoSheet());
    QStringList labels;
    for (auto* label : window.infoSheet()->findChildren<QLabel*>("infoLabel"))
        labels << label->text();
    EXPECT_EQ(labels, (QStringList{"Category", "Version", "Installable"}));
    // The last value belongs to the last label, "Installable": without a catalogue entry there is
    // nothing to install Leftover from.
    EXPECT_EQ(window.infoSheet()->findChildren<QLabel*>("infoValue").last()->text(), "Build-time only");
    EXPECT_EQ(window.infoSheet()->findChild<QLabel*>("infoDescription")->text(),
              "Installed on this image (not in the catalog).");
    window.infoSheet()->adjustSize();
    QApplication::processEvents();
    EXPECT_TRUE(saveScreenshot(*window.infoSheet(), "manage-info-sheet"));
    window.infoSheet()->findChild<QPushButton*>("infoDone")->click();
    settleViews();
    EXPECT_FALSE(window.infoSheet());
}

// Follows the install drawer from the menu to the custom path sheet and on to the adopt sheet,
// which builds its suggestion from that drawer. The drawer is set back to "Programs" between the
// parts because each expects a known start.
TEST_F(ManageWindowView, TheAdoptSheetAndTheInstallDrawer) {
    WindowRig rig(world);
    ManageSoftwareWindow& window = *rig.window;
    openImage(rig);
    ManageSoftwareModel& model = rig.model();

    // The drawer menu: the presets, then DH1 with its volume name; DH0 (the system) has no entry.
    const QStringList presets{"Install packages into", "SYS:Programs", "SYS:Tools", "SYS:Utilities",
                              "SYS:Apps"};
    QMenu* drawers = window.installDrawerMenu();
    EXPECT_EQ(actionTitles(drawers), (presets + QStringList{"DH1: (Work) Programs", "—", "Custom Path…"}));
    EXPECT_TRUE(actionNamed(drawers, "SYS:Programs")->isChecked());
    QAction* work = actionNamed(drawers, "DH1: (Work) Programs");
    // The action carries the path to store apart from its title: the volume name in brackets is
    // for reading, "DH1:Programs" is what the model and the user's defaults receive.
    EXPECT_EQ(work->data().toString(), "DH1:Programs");
    work->trigger();
    EXPECT_EQ(model.installDirRel(), "DH1:Programs");
    EXPECT_EQ(world.user.defaults->stringForKey("manageInstallDir"), QString("DH1:Programs"));
    struct DrawerCase {
        std::string drawer;
        QStringList extra; // entries after the partition's
        QString checked;
    };
    // A path without a drive is taken relative to SYS:, so "Tools" ticks the preset and adds
    // nothing. "Games" and "Work:Software" match no entry and are added as ticked ones.
    // "DH0:Programs" names the system partition by its device; it gets no entry, and nothing is
    // ticked.
    for (const auto& c : std::vector<DrawerCase>{{"Tools", {}, "SYS:Tools"},
                                                 {"Games", {"SYS:Games"}, "SYS:Games"},
                                                 {"Work:Software", {"Work:Software"}, "Work:Software"},
                                                 {"DH0:Programs", {}, ""}}) {
        model.setInstallDirRel(c.drawer);
        // Asked for again after each change, so that its entries and tick follow the drawer just
        // set.
        QMenu* menu = window.installDrawerMenu();
        EXPECT_EQ(actionTitles(menu), (presets + QStringList{"DH1: (Work) Programs"} + c.extra +
                                       QStringList{"—", "Custom Path…"}))
            << c.drawer;
        QString checked;
        for (QAction* action : menu->actions())
            if (action->isChecked())
                checked = action->text();
        EXPECT_EQ(checked, c.checked) << c.drawer;
    }

    // The custom drawer sheet: rejected drawers show the red line and cannot be used.
    model.setInstallDirRel("Programs");
    actionNamed(window.installDrawerMenu(), "Custom Path…")->trigger();
    settleViews();
    auto* sheet = window.customDrawerSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->field()->text(), "Programs");
    EXPECT_TRUE(sheet->explanation()->text().contains("`DH1:Apps`"));
    struct PathCase {
        QString text;
        bool valid;
    };
    // Rejected in turn: nothing at all, a colon without a drive, an empty part between slashes, a
    // second colon, and a drive the image lacks. Accepted are a path relative to SYS:, drive and
    // volume names in any case, and a bare drive root.
    for (const auto& c : std::vector<PathCase>{{"", false},
                                               {":Foo", false},
                                               {"Foo//Bar", false},
                                               {"DH0:A:B", false},
                                               {"Nope:Games", false},
                                               {"Games", true},
                                               {"sys:Tools", true},
                                               {"work:Apps", true},
                                               {"DH1:", true}}) {
        sheet->field()->setText(c.text);
        EXPECT_EQ(sheet->useButton()->isEnabled(), c.valid) << c.text.toStdString();
        EXPECT_EQ(sheet->invalidLine()->isVisible(), !c.valid) << c.text.toStdString();
    }
    sheet->field()->setText("Nope:Games");
    sheet->adjustSize();
    QApplication::processEvents();
    EXPECT_TRUE(saveScreenshot(*sheet, "manage-custom-drawer-invalid"));
    sheet->field()->setText("  Work:My Games\t");
    sheet->useButton()->click();
    settleViews();
    EXPECT_EQ(model.installDirRel(), "Work:My Games") << "blanks around go, the one inside stays";
    EXPECT_FALSE(window.customDrawerSheet());
    model.setInstallDirRel("Programs");

    // "Adopt Existing…" of a package not installed: the drawer is the install drawer and its name.
    {
        std::unique_ptr<QMenu> menu(window.contextMenuAt(rowPosition(window.table(), "Other")));
        actionNamed(menu.get(), "Adopt Existing…")->trigger();
    }
    settleViews();
    ASSERT_TRUE(model.pendingAdopt());
    // The request's last part is the version to record; "-" says it is unknown, as nothing is
    // installed to take one from.
    EXPECT_EQ(*model.pendingAdopt(), (ManageSoftwareModel::AdoptRequest{"other", "Other", "-"}));
    auto* adopt = window.adoptSheet();
    ASSERT_TRUE(adopt);
    EXPECT_EQ(adopt->drawerField()->text(), "SYS:Programs/Other");
    EXPECT_EQ(adopt->findChild<QLabel*>("adoptDrives")->text(),
              "Drives on this image: DH0: (Workbench)  DH1: (Work)");
    EXPECT_TRUE(adopt->adoptButton()->isEnabled());
    // The same path rules as in the drawer sheet apply, and a field of blanks counts as empty.
    for (const QString& text : {QString(""), QString(" \t "), QString("Nope:Other"), QString("SYS:A:B")}) {
        adopt->drawerField()->setText(text);
        EXPECT_FALSE(adopt->adoptButton()->isEnabled()) << "'" << text.toStdString() << "'";
    }
    // The suggestion comes back as a placeholder, but it is only a hint: the loop has just shown
    // that an empty field cannot be adopted.
    adopt->drawerField()->clear();
    EXPECT_EQ(adopt->drawerField()->placeholderText(), "SYS:Programs/Other");
    adopt->adjustSize();
    QApplication::processEvents();
    EXPECT_TRUE(saveScreenshot(*adopt, "manage-adopt-sheet"));
    adopt->findChild<QPushButton*>("adoptCancel")->click();
    settleViews();
    EXPECT_FALSE(model.pendingAdopt());
    EXPECT_FALSE(window.adoptSheet());
    EXPECT_EQ(model.runningOperations(), 0) << "Cancel starts nothing";

    // "Re-adopt…" of an installed package keeps its version; with the install drawer at a drive
    // root the name follows the colon directly. "Adopt" records the drawer.
    model.setInstallDirRel("DH1:");
    {
        std::unique_ptr<QMenu> menu(window.contextMenuAt(rowPosition(window.table(), "Tool")));
        actionNamed(menu.get(), "Re-adopt…")->trigger();
    }
    settleViews();
    ASSERT_TRUE(window.adoptSheet());
    EXPECT_EQ(model.pendingAdopt()->version, "1.0");
    // Compare "SYS:Programs/Other" above: a slash is put in only where the drawer does not end at
    // the colon, so "DH1:" gives "DH1:Tool" and not "DH1:/Tool".
    EXPECT_EQ(window.adoptSheet()->drawerField()->text(), "DH1:Tool");
    // Points back at the drawer the fixture filled, with blanks around it that have to be dropped.
    // The log line then names it as DH0:Programs/tool, with SYS: resolved to its partition.
    window.adoptSheet()->drawerField()->setText("  SYS:Programs/tool ");
    window.adoptSheet()->adoptButton()->click();
    EXPECT_FALSE(model.pendingAdopt()) << "cleared before the adoption starts";
    ASSERT_TRUE(settle(model, patience));
    ASSERT_FALSE(model.lastError()) << *model.lastError();
    EXPECT_TRUE(
        hasLine(model, "Adopted tool at DH0:Programs/tool: 1 file(s) (replaced the previous record)"));
}

// Installs a package, alters most of its files behind its receipt and removes it twice: plainly,
// which is refused and raises the question, then by force. Eight files are enough to have more
// blockers than the alert lists and one file that still matches.
TEST_F(ManageWindowView, ARefusedRemovalAsksOnceAndForcesOnlyThatPackage) {
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 1; i <= 8; ++i)
        files.emplace_back("File" + std::to_string(i), "content " + std::to_string(i));
    // Added before the rig exists and published again, because the fixture's constructor has
    // already published the list without it.
    world.repository.packages.push_back(pinnedPackage(world, "big", "1.0", files));
    world.publish();
    WindowRig rig(world);
    ManageSoftwareWindow& window = *rig.window;
    openImage(rig);
    ManageSoftwareModel& model = rig.model();
    {
        std::unique_ptr<QMenu> menu(window.contextMenuAt(rowPosition(window.table(), "big")));
        actionNamed(menu.get(), "Install")->trigger();
    }
    ASSERT_TRUE(settle(model, patience));
    ASSERT_FALSE(model.lastError()) << *model.lastError();
    // Changes files 1 to 7 through the session that holds the image, so their checksums no longer
    // match the receipt. File8 stays as installed and must not be among the blockers: seven in
    // all, one more than the alert shows.
    model.session()->perform([](BuildKit::HostPackageManager& m) {
        for (int i = 1; i <= 7; ++i)
            writeOnVolume(m, "Programs/big/File" + std::to_string(i), "changed");
    });
    settleViews();
    {
        std::unique_ptr<QMenu> menu(window.contextMenuAt(rowPosition(window.table(), "big")));
        actionNamed(menu.get(), "Remove…")->trigger();
    }
    ASSERT_TRUE(settle(model, patience));
    settleViews();
    ASSERT_TRUE(model.pendingForceRemoval());
    ASSERT_EQ(model.pendingForceRemoval()->blockers.size(), 7u);
    QMessageBox* alert = window.forceRemovalAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), "Remove anyway?");
    // With the blank lines kept by split(), the opening is at index 0, the paths at 2 to 7, the
    // "…" for the seventh at 8 and the closing at 10.
    const QStringList lines = alert->informativeText().split('\n');
    // The opening, a blank line, six paths, "…", a blank line, the closing.
    ASSERT_EQ(lines.size(), 11) << alert->informativeText().toStdString();
    EXPECT_EQ(lines[0], "Some files were modified after installation or have no recorded checksum:");
    EXPECT_EQ(lines[2].toStdString(), model.pendingForceRemoval()->blockers[0]);
    EXPECT_EQ(lines[7].toStdString(), model.pendingForceRemoval()->blockers[5]);
    EXPECT_EQ(lines[8], "…");
    EXPECT_EQ(lines[10], "Force Remove deletes them anyway.");
    alert->adjustSize();
    QApplication::processEvents();
    EXPECT_TRUE(saveScreenshot(*alert, "manage-force-remove"));

    alert->findChild<QPushButton*>("forceRemove")->click();
    // The question is cleared and the removal started within the click itself, so both are checked
    // before anything is settled.
    EXPECT_FALSE(model.pendingForceRemoval());
    EXPECT_EQ(model.runningOperations(), 1) << "one forced removal";
    ASSERT_TRUE(settle(model, patience));
    settleViews();
    // Counts all eight files: the seven that were changed and the one that was not.
    EXPECT_TRUE(hasLine(model, "Removed big (8 file(s))"));
    EXPECT_FALSE(window.forceRemovalAlert());
    EXPECT_EQ(statusOf(window.table(), "big"), "—");
}

// The LhA the build put on the image is removed only after the question that says what needs it:
// Cancel keeps it, Remove takes its files.
TEST_F(ManageWindowView, TheBuildsOwnToolIsRemovedOnlyAfterAskingFirst) {
    WindowRig rig(world);
    ManageSoftwareWindow& window = *rig.window;
    openImage(rig);
    ManageSoftwareModel& model = rig.model();
    // Returns the alert now showing, or null. After an alert has been answered, its pointer must
    // not be used again; the second round asks anew.
    auto askToRemove = [&] {
        std::unique_ptr<QMenu> menu(window.contextMenuAt(rowPosition(window.table(), "LhA")));
        actionNamed(menu.get(), "Remove…")->trigger();
        settleViews();
        return window.buildToolAlert();
    };
    // Reads the file through the open session, so it sees the image as the removal left it. The
    // result is empty when the file does not exist.
    auto onImage = [&] {
        return model.session()->perform(
            [](BuildKit::HostPackageManager& m) { return m.readVolumeText("Programs/lha_68k/lha_68k"); });
    };
    QMessageBox* alert = askToRemove();
    ASSERT_TRUE(alert);
    EXPECT_EQ(model.runningOperations(), 0) << "nothing happens before the answer";
    EXPECT_EQ(alert->text(), "Remove LhA?");
    EXPECT_EQ(alert->informativeText(),
              "The build installed LhA on this image for the system's own use: packages installed later are "
              "unpacked with it, and without it they cannot be installed or updated on the Amiga.");
    alert->adjustSize();
    QApplication::processEvents();
    EXPECT_TRUE(saveScreenshot(*alert, "manage-remove-build-tool"));
    alert->reject();
    settleViews();
    // Had the rejected alert started a removal after all, it would be finished here, so the file
    // read next is proof that nothing was removed.
    ASSERT_TRUE(settle(model, patience));
    EXPECT_EQ(onImage(), "lha_68k");
    EXPECT_EQ(statusOf(window.table(), "LhA"), "Installed by the build");

    alert = askToRemove();
    ASSERT_TRUE(alert);
    alert->findChild<QPushButton*>("removeBuildTool")->click();
    ASSERT_TRUE(settle(model, patience));
    settleViews();
    EXPECT_FALSE(model.lastError()) << *model.lastError();
    EXPECT_TRUE(hasLine(model, "Removed lha_68k (1 file(s))"));
    EXPECT_EQ(onImage(), std::nullopt);
    EXPECT_EQ(statusOf(window.table(), "LhA"), "");
}

// While an image is open its path is marked as managed in the shared activity state; closing the
// window has to clear that mark.
TEST_F(ManageWindowView, ClosingTheWindowReleasesTheImage) {
    WindowRig rig(world);
    openImage(rig);
    // The mark holds the path in standardised form, so the expected value goes through the same
    // function and a different spelling of the path cannot fail the check.
    EXPECT_EQ(world.activity.managedImagePath(), Orvane::BuildActivityState::standardizedPath(image));
    rig.window->close();
    // The release ends after close() has returned, so the model is settled before the target and
    // the mark are checked.
    ASSERT_TRUE(settle(rig.model(), patience));
    EXPECT_FALSE(rig.model().hasTarget());
    EXPECT_FALSE(world.activity.managedImagePath());
}
