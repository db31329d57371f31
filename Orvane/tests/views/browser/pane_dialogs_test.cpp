// The sheets, popover and alerts of a pane: Get Info, the tool types sheet, previews, the rename
// prompt, the error alert, packing as LHA and the read-only badge.

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <fstream>

#include "Orvane/core/browser/AmigaProtectionBits.hpp"
#include "Orvane/tests/views/browser/FileManagerTesting.hpp"
#include "Orvane/views/browser/BrowserEntryInfoView.hpp"
#include "Orvane/views/browser/BrowserEntryTable.hpp"
#include "Orvane/views/browser/DiskBrowserPaneView.hpp"
#include "Orvane/views/browser/IconToolTypesSheet.hpp"
#include "Orvane/views/browser/PaneDialogs.hpp"
#include "Orvane/views/browser/PreviewSheet.hpp"
#include "testing/Fixtures.hpp"
#include "testing/PeerTool.hpp"
#include "testing/qt/Screenshot.hpp"

using namespace Orvane;
using namespace FileManagerTesting;
using D = BrowserSourceDescriptor;
using OrvaneTesting::saveScreenshot;

namespace {

// A window whose left pane shows a new icon floppy, ready when the constructor returns. The floppy
// lies in the folder of `fm`, so both go together. Failures in the constructor are told with
// EXPECT, since ASSERT returns a value-less `return` that a constructor helper cannot pass on to
// the test.
struct FloppyPane {
    FileManager fm;
    fs::path floppy;
    explicit FloppyPane(bool readOnly = false) {
        floppy = iconFloppy(fm.dir / "icons.adf");
        // An empty result means the source opened without an error. `readOnly` goes to the open
        // call itself, so the file on disk need not be locked for the read-only tests.
        EXPECT_EQ(fm.open(pane(), D{D::Adf{floppy}}, readOnly), std::nullopt);
        fm.window->show();
    }
    DiskBrowserPaneModel& pane() { return fm.model().leftPane(); }
    // Looks the name up anew at each call. After an edit, settle the pane first and then call this
    // again, so that the entry read is the one listed after the change.
    const BrowserEntry& entry(const std::string& name) {
        return BrowserTestSupport::entryNamed(pane(), name);
    }
};

TEST(FileManagerGetInfo, AToolWithItsIconIsEditedAndApplied) {
    FloppyPane p;
    presentInfo(p.fm.window->leftView(), p.pane(), p.entry("Tool"));
    auto* info = waitForWindow<BrowserEntryInfoView>("entryInfo");
    ASSERT_TRUE(info);
    // The icon's data comes after the window is up. The title, default tool, stack and position
    // checked below depend on it, so they are read after this wait.
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return info->iconMeta().has_value(); }));
    info->adjustSize();
    EXPECT_TRUE(info->canEditMetadata());
    // One check box for each of the eight places in a protection text such as "----rwed".
    EXPECT_EQ(info->findChildren<QCheckBox*>().size(), 8);
    EXPECT_EQ(info->findChild<QLabel*>("infoType")->text(), "File");
    EXPECT_EQ(info->findChild<QLabel*>("infoIconTitle")->text(), "Icon \u00b7 Tool");
    EXPECT_EQ(info->findChild<QLabel*>("infoDefaultTool")->text(), "SYS:Utilities/More");
    EXPECT_EQ(info->findChild<QLabel*>("infoStack")->text(), "4096");
    EXPECT_EQ(info->findChild<QLabel*>("infoPosition")->text(), "12, 34");
    EXPECT_EQ(info->findChildren<QLabel*>("toolType").size(), 2);
    EXPECT_TRUE(info->findChild<QLabel*>("infoIconImage"));
    EXPECT_TRUE(saveScreenshot(*info, "fm-get-info"));

    // ----rwed → hidden → h---rwed (0x80) → not readable → h----wed (0x88); Apply follows.
    auto* apply = info->findChild<QPushButton*>("infoApply");
    // Apply compares the draft with what the entry holds: it is disabled while they are equal, and
    // not merely until the first click.
    EXPECT_FALSE(apply->isEnabled());
    info->findChild<QCheckBox*>("flag_h")->click();
    EXPECT_EQ(info->draftProtection(), 0x80u);
    EXPECT_EQ(info->findChild<QLabel*>("draftProtectionText")->text(), "h---rwed");
    EXPECT_TRUE(apply->isEnabled());
    // The r, w, e and d bits work the other way round from h and s: a set bit denies the right. So
    // 0 reads "----rwed", and clearing the r box adds 0x08 to the 0x80 of h, which gives 0x88.
    info->findChild<QCheckBox*>("flag_r")->click();
    EXPECT_EQ(info->draftProtection(), 0x88u);
    info->findChild<QCheckBox*>("flag_r")->click();
    info->findChild<QCheckBox*>("flag_h")->click();
    EXPECT_FALSE(apply->isEnabled()) << "back to the first state";
    // A comment alone: Apply passes no protection and is disabled again once it is saved.
    QTest::keyClicks(info->findChild<QLineEdit*>("infoCommentField"), "Handle with care");
    EXPECT_TRUE(apply->isEnabled());
    apply->click();
    // Saving ends first, then the pane's own work settles. Both waits are needed before the entry
    // is looked up, as it is the pane's listing that is checked and not the window's draft.
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return !info->isSaving(); }));
    ASSERT_TRUE(BrowserTestSupport::Window::settle(p.pane()));
    EXPECT_EQ(p.entry("Tool").comment, "Handle with care");
    // Still 0: the toggles of h and r above cancelled each other out, and saving the comment
    // changed no flag.
    EXPECT_EQ(p.entry("Tool").protection, 0u);
    EXPECT_FALSE(apply->isEnabled());
    // Then the script flag alone.
    info->findChild<QCheckBox*>("flag_s")->click();
    apply->click();
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return !info->isSaving(); }));
    ASSERT_TRUE(BrowserTestSupport::Window::settle(p.pane()));
    // The s flag is 0x40, added to a protection of 0. The comment saved before must survive, so a
    // save of the flags alone may not write an empty comment over it.
    EXPECT_EQ(p.entry("Tool").protection, 0x40u);
    EXPECT_EQ(p.entry("Tool").comment, "Handle with care");
    info->close();
}

TEST(FileManagerGetInfo, ReadOnlySourcesShowRowsNotEditors) {
    FloppyPane p(true);
    presentInfo(p.fm.window->leftView(), p.pane(), p.entry("Docs"));
    auto* info = waitForWindow<BrowserEntryInfoView>("entryInfo");
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->canEditMetadata());
    EXPECT_EQ(info->findChild<QLabel*>("infoType")->text(), "Drawer");
    // A drawer has no size of its own to show, so the row holds a dash in place of a number.
    EXPECT_EQ(info->findChild<QLabel*>("infoSize")->text(), "\u2014");
    EXPECT_EQ(info->findChild<QLabel*>("infoProtection")->text(), "----rwed  (0x0)");
    // On a read-only source the button is not made at all. A test that looked for a disabled
    // button here would get a null pointer.
    EXPECT_FALSE(info->findChild<QPushButton*>("infoApply"));
    info->close();
}

TEST(FileManagerToolTypes, TheSheetSavesTrimmedLinesAndReportsIt) {
    FloppyPane p;
    presentToolTypes(p.fm.window->leftView(), p.pane(), p.entry("Tool"));
    auto* sheet = waitForWindow<IconToolTypesSheet>("toolTypesSheet");
    ASSERT_TRUE(sheet);
    auto* editor = sheet->findChild<QPlainTextEdit*>("toolTypesEditor");
    // The lines are loaded after the sheet is shown. Waiting for the exact text also proves their
    // order, one tool type to a line.
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return editor->toPlainText() == "DONOTWAIT\nSTACK=8000"; }));
    EXPECT_EQ(sheet->infoName(), "Tool.info");
    EXPECT_EQ(sheet->findChild<QLabel*>("toolTypesSubtitle")->text(), "Workbench icon · Tool");
    auto* save = sheet->findChild<QPushButton*>("toolTypesSave");
    EXPECT_FALSE(save->isEnabled());
    // Four lines that become two: "  A=1 " loses its outer blanks, the empty line and the line of
    // three blanks are dropped, and "B C" keeps the blank inside it.
    editor->setPlainText("  A=1 \n\n   \nB C");
    // A leading plus sign is taken as part of the number: the sheet opened again below shows this
    // stack as "8192".
    sheet->findChild<QLineEdit*>("stackField")->setText("+8192");
    EXPECT_TRUE(save->isEnabled());
    save->click();
    auto* status = sheet->findChild<QLabel*>("toolTypesStatus");
    // The status label is hidden until a save has ended, well or badly, so its being visible is
    // the signal to wait for. Its text then tells which of the two it was.
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return status->isVisible(); }, std::chrono::seconds(30)));
    EXPECT_EQ(status->text(), "Saved to Tool.info.");
    EXPECT_FALSE(save->isEnabled());
    EXPECT_EQ(editor->toPlainText(), "  A=1 \n\n   \nB C") << "the text stays as typed";
    EXPECT_TRUE(saveScreenshot(*sheet, "fm-tool-types"));
    sheet->close();

    // What the icon holds now, read again as the store reads it.
    ASSERT_TRUE(BrowserTestSupport::Window::settle(p.pane()));
    presentToolTypes(p.fm.window->leftView(), p.pane(), p.entry("Tool"));
    sheet = waitForWindow<IconToolTypesSheet>("toolTypesSheet");
    editor = sheet->findChild<QPlainTextEdit*>("toolTypesEditor");
    // The new sheet starts with an empty editor, and the saved tool types are not empty, so the
    // first text to appear is what was loaded from the icon.
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return !editor->toPlainText().isEmpty(); }));
    EXPECT_EQ(editor->toPlainText(), "A=1\nB C");
    EXPECT_EQ(sheet->findChild<QLineEdit*>("stackField")->text(), "8192");
    // A character that Latin-1 cannot hold fails the save and keeps the text.
    editor->setPlainText(QString::fromUtf8("NAME=\u20ac"));
    sheet->findChild<QPushButton*>("toolTypesSave")->click();
    // Looked up again because this is the second sheet: the label found before belongs to the one
    // already closed.
    status = sheet->findChild<QLabel*>("toolTypesStatus");
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return status->isVisible(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(status->text().startsWith("Save failed: ")) << status->text().toStdString();
    EXPECT_EQ(editor->toPlainText(), QString::fromUtf8("NAME=\u20ac"));
    sheet->close();

    // An entry without an icon: the warning, and nothing to save.
    presentToolTypes(p.fm.window->leftView(), p.pane(), p.entry("song.MOD"));
    sheet = waitForWindow<IconToolTypesSheet>("toolTypesSheet");
    // Checked without a wait: that the icon is missing is already known when the sheet appears,
    // unlike the text of an icon that is there.
    EXPECT_TRUE(sheet->loadFailed());
    EXPECT_TRUE(sheet->findChild<QLabel*>("toolTypesLoadFailed")->isVisible());
    EXPECT_FALSE(sheet->findChild<QPushButton*>("toolTypesSave")->isEnabled());
    sheet->close();
}

// A window with an empty folder that its left pane does not show yet. Opening is a separate step,
// so a test can fill the folder first, or leave the pane with no volume at all.
struct HostPane {
    FileManager fm;
    fs::path folder;
    HostPane() {
        folder = fm.dir / "files";
        fs::create_directories(folder);
        fm.window->show();
    }
    DiskBrowserPaneModel& pane() { return fm.model().leftPane(); }
    void open() { EXPECT_EQ(fm.open(pane(), D{D::HostFolder{folder}}), std::nullopt); }
    // Opens the preview of a listed entry and gives the sheet back once it has left "loading", for
    // good or ill: a failed or too large file counts as done too. The caller checks the state and
    // closes the sheet before it asks for the next one.
    PreviewSheet* preview(const std::string& name) {
        presentPreview(fm.window->leftView(), pane(), BrowserTestSupport::entryNamed(pane(), name));
        auto* sheet = waitForWindow<PreviewSheet>("previewSheet");
        EXPECT_TRUE(sheet);
        EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return sheet->state() != "loading"; }));
        return sheet;
    }
};

TEST(FileManagerPreview, PicturesTextsDumpsAndLimits) {
    HostPane h;
    fs::copy_file(OrvaneTesting::fixturePath("ilbm/ilbm-pal16-byterun1.iff"), h.folder / "picture.iff");
    OrvaneTesting::writeText(h.folder / "notes.txt", "Workbench 3.2\nis here.\n");
    // Random bytes, so that the content is not taken for text, and more of them than the hex dump
    // shows at once: the dump ends by telling that 24 KB of the 40,000 bytes are left out.
    OrvaneTesting::writeFile(h.folder / "data.bin", OrvaneTesting::pseudoRandomBytes(40'000, 9));
    OrvaneTesting::writeText(h.folder / "empty.txt", "");
    // The header promises 40 bytes after its length field, but the file ends after the 4 bytes of
    // "ILBM". The picture reader must cope with a chunk that is cut short.
    OrvaneTesting::writeFile(h.folder / "broken.iff",
                             DiskKit::Bytes{'F', 'O', 'R', 'M', 0, 0, 0, 40, 'I', 'L', 'B', 'M'});
    for (const auto& [name, size] :
         {std::pair{"exact.bin", previewSizeLimit}, std::pair{"over.bin", previewSizeLimit + 1}}) {
        std::ofstream out(h.folder / name, std::ios::binary);
        // Seeking to size - 1 and writing one byte makes a file of just `size` bytes without
        // filling a buffer of that length. Each stream closes at the end of its turn, so both
        // files are complete before the folder is opened.
        out.seekp(size - 1);
        out.put('\1');
    }
    // Opened after all files are written, so the first listing already holds them and no test step
    // depends on the pane noticing new files.
    h.open();

    PreviewSheet* sheet = h.preview("picture.iff");
    EXPECT_EQ(sheet->state(), "bitmap");
    auto* picture = dynamic_cast<PicturePreview*>(sheet->findChild<QWidget*>("picturePreview"));
    ASSERT_TRUE(picture);
    // A whole number equals its own floor, while a scale such as 2.5 would not. Whole multiples
    // keep all pixels of the picture the same size.
    EXPECT_EQ(picture->scale(), std::floor(picture->scale())) << "enlarged by a whole multiple";
    EXPECT_TRUE(saveScreenshot(*sheet, "fm-preview-picture"));
    sheet->close();

    sheet = h.preview("notes.txt");
    EXPECT_EQ(sheet->state(), "text");
    EXPECT_TRUE(saveScreenshot(*sheet, "fm-preview-text"));
    sheet->close();
    sheet = h.preview("empty.txt");
    // An empty file counts as text, not as a failure or an empty dump, and a line of words stands
    // in the place of the missing content.
    EXPECT_EQ(sheet->state(), "text");
    EXPECT_EQ(sheet->findChild<QPlainTextEdit*>("previewText")->toPlainText(), "(empty file)");
    sheet->close();

    sheet = h.preview("data.bin");
    EXPECT_EQ(sheet->state(), "hex");
    EXPECT_TRUE(
        sheet->findChild<QPlainTextEdit*>("previewHex")->toPlainText().endsWith("\u2026 24 KB more\n"));
    EXPECT_TRUE(saveScreenshot(*sheet, "fm-preview-hex"));
    sheet->close();

    sheet = h.preview("broken.iff");
    // Which state a damaged picture ends in is left open here; what counts is that loading comes
    // to an end.
    EXPECT_NE(sheet->state(), "loading");
    sheet->close();
    sheet = h.preview("exact.bin");
    // The limit itself is still allowed: a file of exactly that size is loaded and dumped, and one
    // byte more is refused as "tooLarge".
    EXPECT_EQ(sheet->state(), "hex");
    sheet->close();
    sheet = h.preview("over.bin");
    EXPECT_EQ(sheet->state(), "tooLarge");
    sheet->close();
}

TEST(FileManagerPreview, NoVolumeShownGivesTheReason) {
    HostPane h;
    // An entry made by hand, as no folder is open that could list it. Its size of 10 is far below
    // the preview limit, so the size cannot be the reason for the failure.
    BrowserEntry gone;
    gone.name = "gone.txt";
    gone.size = 10;
    PreviewSheet sheet(h.pane(), gone);
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return sheet.state() != "loading"; }));
    EXPECT_EQ(sheet.state(), "failed");
    // The reason is searched for among all labels by its text, so this check does not depend on
    // the label's object name.
    const auto labels = sheet.findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                            [](QLabel* l) { return l->text() == "No volume is mounted in this pane."; }));
}

TEST(FileManagerPane, HeaderBadgesAndTheEyeButton) {
    FloppyPane readOnly(true);
    DiskBrowserPaneView* view = readOnly.fm.window->leftView();
    EXPECT_TRUE(view->findChild<QLabel*>("readOnlyLabel")->isVisible()) << "a read-only floppy: a label";
    EXPECT_FALSE(view->findChild<QToolButton*>("readOnlyBadge")->isVisible());
    EXPECT_EQ(view->findChild<QToolButton*>("sourcePicker")->text(), "icons.adf");
    EXPECT_TRUE(view->findChild<QWidget*>("breadcrumb")->isVisible());
    // The eye follows the selection: shown for one file, hidden for nothing, for a drawer and for
    // two files at once. The steps below go through these cases in turn.
    auto* eye = view->findChild<QToolButton*>("previewButton");
    EXPECT_FALSE(eye->isVisible());
    readOnly.pane().setSelection({"Tool"});
    EXPECT_TRUE(eye->isVisible());
    EXPECT_EQ(eye->toolTip(), "Preview \u201cTool\u201d (Space)");
    // The key goes to the table, which has to open the same preview that the eye's tool tip
    // announces.
    QTest::keyClick(view->table(), Qt::Key_Space);
    auto* sheet = waitForWindow<PreviewSheet>("previewSheet");
    ASSERT_TRUE(sheet);
    sheet->close();
    readOnly.pane().setSelection({"Docs"});
    EXPECT_FALSE(eye->isVisible());
    readOnly.pane().setSelection({"Tool", "song.MOD"});
    EXPECT_FALSE(eye->isVisible());

    // Two partitions: the picker lists both with the shown one current.
    FileManager fm;
    // A scratch copy, so that opening the image for writing cannot touch the fixture that other
    // tests share.
    const fs::path card = OrvaneTesting::scratchCopy("amiga/hdf-rdb-2part.hdf", fm.dir / "card.hdf");
    ASSERT_EQ(fm.open(fm.model().rightPane(), D{D::Image{card}}), std::nullopt);
    fm.window->show();
    auto* picker = fm.window->rightView()->findChild<QComboBox*>("partitionPicker");
    ASSERT_TRUE(picker->isVisible());
    EXPECT_EQ(picker->count(), 2);
    // The drive name is read from the item's data, not from its visible text, so the wording of
    // the picker can change without breaking this check.
    EXPECT_EQ(picker->currentData().toString(), "DH0");
}

TEST(FileManagerPane, RenameAndErrorAlerts) {
    FloppyPane p;
    // The rename begins in the pane's model and the view answers it with the prompt, so this
    // covers the way from model to window without a menu or a key.
    p.pane().beginRename(p.entry("Tool"));
    auto* prompt = waitForWindow<QDialog>("renamePrompt");
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->findChild<QLabel*>("promptMessage")->text(), "Rename \u201cTool\u201d");
    auto* field = prompt->findChild<QLineEdit*>("promptField");
    EXPECT_EQ(field->text(), "Tool");
    field->clear();
    // The slash parts the folders of an AmigaDOS path, so it cannot be in a name. The field is
    // cleared first because it starts with the old name, and the typed text would join it.
    QTest::keyClicks(field, "a/b");
    pressButton(prompt, "Rename");
    auto* alert = waitForWindow<QMessageBox>("paneError");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), "Amiga File Manager");
    EXPECT_FALSE(alert->informativeText().isEmpty());
    pressButton(alert, "OK");
    // Closing the alert must also clear the error in the model; were it kept, the pane would still
    // count as failed after the user had read the message.
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return !p.pane().errorMessage(); }));

    // A read-only volume refuses a change with its own words.
    FloppyPane readOnly(true);
    // The error is set straight in the model, so this checks how the alert words it and not which
    // action leads to it.
    readOnly.pane().setErrorMessage(std::string(BrowserError::readOnly().what()));
    alert = waitForWindow<QMessageBox>("paneError");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->informativeText(), "This volume is opened read-only.");
    EXPECT_TRUE(saveScreenshot(*alert, "fm-error"));
    pressButton(alert, "OK");
}

TEST(FileManagerPackPeer, PackingGivesAnArchiveLhasaLists) {
    FloppyPane p;
    // The services carry the test's own dialogs, which record each request for a file and wait for
    // `answer`, so no system file dialog opens.
    BrowserServices services;
    services.dialogs = p.fm.dialogs;
    presentPackPanel(p.fm.window->leftView(), p.pane(), {p.entry("Docs"), p.entry("Tool")}, services);
    // Asserted before `front()` is used, which needs at least one recorded dialog.
    ASSERT_EQ(p.fm.dialogs->shown.size(), 1u);
    EXPECT_EQ(p.fm.dialogs->shown.front().save->proposedName, "Archive.lha");
    EXPECT_EQ(p.fm.dialogs->shown.front().save->title, "Pack as LHA Archive");
    const fs::path archive = p.fm.dir / "Archive.lha";
    // Packing starts with this answer. The result alert is what tells that it has ended, so the
    // archive is read only after that.
    p.fm.dialogs->answer(archive);
    auto* alert = waitForWindow<QMessageBox>("packResult");
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->informativeText().startsWith("Packed 2 items into Archive.lha ("));
    EXPECT_EQ(alert->icon(), QMessageBox::Information) << "a report, not a warning";
    pressButton(alert, "OK");
    // lhasa is an independent reader: with -t it unpacks the members and checks them against their
    // checksums, so an exit code of 0 says more than that the names can be listed.
    const auto run = OrvaneTesting::runTool({"lhasa", "-t", archive.string()}, "lhasa");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string& listing = run.out;
    // The file readme.txt was not selected itself; it comes in with the drawer Docs. The report
    // still says 2 items, as it counts what was selected and not the members.
    EXPECT_NE(listing.find("readme.txt"), std::string::npos) << listing;
    EXPECT_NE(listing.find("Tool"), std::string::npos) << listing;
}

namespace {

// Packs every item of the folder "host" of `fm` from the left pane into `archive`, and gives the
// alert that tells how it went (none when the pack panel did not ask where to save).
QMessageBox* packHostFolder(FileManager& fm, const fs::path& archive) {
    fm.window->show();
    auto& pane = fm.model().leftPane();
    // The folder must be listed before the panel is shown, since the pane's entries are what gets
    // packed.
    EXPECT_EQ(fm.open(pane, D{D::HostFolder{fm.dir / "host"}}), std::nullopt);
    BrowserServices services;
    services.dialogs = fm.dialogs;
    presentPackPanel(fm.window->leftView(), pane, pane.entries(), services);
    EXPECT_EQ(fm.dialogs->shown.size(), 1u);
    // EXPECT lets the helper run on, so it leaves here itself: without a recorded dialog there is
    // nothing to answer and no result to wait for. The callers assert on the null pointer.
    if (fm.dialogs->shown.size() != 1u)
        return nullptr;
    fm.dialogs->answer(archive);
    return waitForWindow<QMessageBox>("packResult");
}

} // namespace

// Packed from a folder of this computer, a name an Amiga archive cannot hold is told beside the
// one its member got, and lhasa lists that member.
TEST(FileManagerPackPeer, PackingTellsTheNamesItGaveAnew) {
    FileManager fm;
    // The three escaped bytes are the UTF-8 form of a black star, U+2605, a character outside
    // Latin-1.
    const std::string starred = "Caf\xE2\x98\x85.txt";
    fs::create_directories(fm.dir / "host");
    OrvaneTesting::writeText(fm.dir / "host" / starred, "star");
    // This file already has the name the starred one would get: the star becomes "_", which gives
    // "Caf_.txt". That is taken, so a 2 is put before the ending and the member is called
    // "Caf__2.txt".
    OrvaneTesting::writeText(fm.dir / "host" / "Caf_.txt", "plain");
    const fs::path archive = fm.dir / "Cafe.lha";
    auto* alert = packHostFolder(fm, archive);
    ASSERT_TRUE(alert);
    const std::string text = alert->informativeText().toStdString();
    EXPECT_TRUE(text.starts_with("Packed 2 items into Cafe.lha (")) << text;
    EXPECT_TRUE(text.ends_with(
        "\n\nStored under other names, as AmigaDOS names cannot hold all their characters (1): " + starred +
        " \xE2\x86\x92 Caf__2.txt"))
        << text;
    EXPECT_TRUE(saveScreenshot(*alert, "fm-pack-renamed"));
    pressButton(alert, "OK");
    const auto run = OrvaneTesting::runTool({"lhasa", "-l", archive.string()}, "lhasa");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("Caf__2.txt"), std::string::npos) << run.out;
    // lhasa prints a question mark for a character it cannot show, so none may be in the listing
    // of the new names.
    EXPECT_EQ(run.out.find("?"), std::string::npos) << run.out;
}

// Two names that one Amiga volume takes for one are told, and no archive is written.
TEST(FileManagerPackPeer, PackingRefusesNamesOneVolumeTakesForOne) {
    FileManager fm;
    fs::create_directories(fm.dir / "host");
    // Two separate files on a file system that tells upper from lower case. AmigaDOS compares
    // names without regard to case, so in one drawer they would be the same file.
    OrvaneTesting::writeText(fm.dir / "host" / "README", "upper");
    OrvaneTesting::writeText(fm.dir / "host" / "readme", "lower");
    const fs::path archive = fm.dir / "Readme.lha";
    auto* alert = packHostFolder(fm, archive);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->informativeText().toStdString(),
              "Packing failed: " + std::string(BrowserError::namesMeet("README", "readme").what()));
    EXPECT_TRUE(saveScreenshot(*alert, "fm-pack-names-meet"));
    pressButton(alert, "OK");
    // Checked after the alert, when packing is over, so a half-written archive left behind would
    // be found here.
    EXPECT_FALSE(fs::exists(archive));
}

} // namespace

namespace {

TEST(FileManagerPane, ARightClickFocusesThePaneAndStillOpensTheMenu) {
    FileManager fm;
    fs::create_directories(fm.dir / "a");
    OrvaneTesting::writeText(fm.dir / "a" / "file", "x");
    ASSERT_EQ(fm.open(fm.model().rightPane(), D{D::HostFolder{fm.dir / "a"}}), std::nullopt);
    fm.window->show();
    // The left pane gets the focus first, so that the right one can only have it later because of
    // the click.
    fm.model().focus(fm.model().leftPane());
    ASSERT_TRUE(fm.window->leftView()->isFocusedPane());
    BrowserEntryTable* table = fm.window->rightView()->table();
    const QPoint row = table->visualRect(table->model()->index(0, 0)).center();
    // Press and release are sent straight to the viewport. Qt Test makes no context menu event out
    // of them, which is why one is built and sent by hand below.
    QTest::mousePress(table->viewport(), Qt::RightButton, {}, row);
    QTest::mouseRelease(table->viewport(), Qt::RightButton, {}, row);
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return fm.window->rightView()->isFocusedPane(); }));
    EXPECT_EQ(&fm.model().focusedPane(), &fm.model().rightPane());
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, row, table->viewport()->mapToGlobal(row));
    // `sendEvent` delivers at once and leaves the event with the caller, so it may live on the
    // stack; `postEvent` would take it over and delete it.
    QApplication::sendEvent(table->viewport(), &menuEvent);
    auto* menu = waitForWindow<QMenu>("entryMenu");
    ASSERT_TRUE(menu);
    EXPECT_EQ(menuItems(*menu).front(), "Preview");
    menu->close();
    // A press outside every pane focuses none of them anew.
    QTest::mouseClick(fm.window->findChild<QWidget*>("commandColumn"), Qt::LeftButton);
    // clock-ok: a while for a focus change that must NOT come; a slow machine only misses it
    OrvaneTesting::spinFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(fm.window->rightView()->isFocusedPane());
}

} // namespace
