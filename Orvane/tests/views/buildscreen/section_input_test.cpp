// Input the sections must not take: number fields given text that is no whole number, values
// loaded from elsewhere that no picker offers, odd paths, and file panels that must offer files
// whatever the letter case of their extension.

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QSlider>

#include <gtest/gtest.h>

#include "Orvane/tests/views/buildscreen/SectionTesting.hpp"
#include "Orvane/views/buildscreen/SectionComponents.hpp"
#include "Orvane/views/buildscreen/WholeNumberField.hpp"
#include "Orvane/views/main/QtFileDialogs.hpp"
#include "testing/TempFiles.hpp"

using namespace Orvane;
using namespace BuildKit;
using namespace SectionTesting;
using MainWindowTesting::shown;
namespace fs = std::filesystem;

// Three fields of two sections run through the same bad entries, and each must leave the whole
// configuration as it was, not just its own number. The accepted entries follow at the end, so a
// field that refused everything would fail too.
TEST(BuildSections, NumberFieldsTakeOnlyWholeNumbers) {
    Harness h;
    showWith(h, UIMode::advanced, [](BuildConfiguration& c) {
        c.hardware.targetPlatform = TargetPlatform::pistorm;
        c.screen.useCustomScreenMode = true;
        c.screen.unicamSettings.enabled = true;
    });
    // The digits one, two and three in Arabic-Indic script. Unicode classes them as decimal
    // digits, so a check by digit class alone would let them through.
    const QString arabicIndic = QString::fromUtf8("\u0661\u0662\u0663");
    const QString megabyte(1'000'000, QChar('7'));
    for (const char* name : {"customWidth", "customFramerate", "unicamWidth"}) {
        SCOPED_TRACE(name);
        auto* field = widget<WholeNumberField>(h, name);
        ASSERT_TRUE(field && shown(field));
        const BuildConfiguration before = h.vm().configuration();
        const QString shownBefore = field->text();
        // In turn: a sign, a fraction, an exponent, a number of twenty digits that is past the
        // range of 64 bits, nothing at all, and digits outside ASCII.
        for (const QString& bad : {QString("-1"), QString("1.5"), QString("1e3"),
                                   QString("99999999999999999999"), QString(), arabicIndic}) {
            typeInto(field, bad);
            QTest::keyClick(field, Qt::Key_Return);
            settle();
            EXPECT_EQ(h.vm().configuration(), before) << bad.toStdString();
            EXPECT_EQ(field->text(), shownBefore) << "the stored number shows again";
        }
        // Selecting first makes the insert replace the number, and the text arrives in one piece
        // instead of key by key. Only the configuration is compared afterwards, not what the field
        // shows.
        field->setFocus();
        field->selectAll();
        field->insert(megabyte); // a megabyte pasted
        QTest::keyClick(field, Qt::Key_Return);
        settle();
        EXPECT_EQ(h.vm().configuration(), before);
    }
    auto* width = widget<WholeNumberField>(h, "customWidth");
    // The comma is taken as a group separator: 1,280 is stored as 1280 and shown with its comma
    // again.
    typeInto(width, "1,280");
    QTest::keyClick(width, Qt::Key_Return);
    settle();
    EXPECT_EQ(h.vm().sectionScreen().customScreenWidth, 1280);
    EXPECT_EQ(width->text(), "1,280");
    // Leaving the field takes what was typed, too.
    typeInto(widget<WholeNumberField>(h, "unicamHeight"), "200");
    // No Return is sent here: moving the focus to the neighbouring field is what ends the edit of
    // the height.
    widget<WholeNumberField>(h, "unicamWidth")->setFocus();
    settle();
    EXPECT_EQ(h.vm().unicamSettings().sizeH, 200);
    EXPECT_EQ(h.vm().unicamSettings().offsetX, 0) << "nothing else of the capture changes";
}

TEST(BuildSections, LoadedValuesNoPickerOffers) {
    Harness h;
    AmigaPartition many =
        AmigaPartition::make("SDH0", "Workbench", 2048, AmigaFileSystem::ffs, true, 0, false);
    std::vector<AmigaPartition> layout(10'000, many);
    // The names run from SDH0 to SDH9999, each once. The target DH99 set below equals none of
    // them, though SDH99 ends with it, so only a match on the whole name leaves the picker empty.
    for (size_t i = 0; i < layout.size(); ++i)
        layout[i].name = "SDH" + std::to_string(i);
    showWith(h, UIMode::advanced, [&](BuildConfiguration& c) {
        c.hardware.targetPlatform = TargetPlatform::pistorm;
        c.screen.unicamSettings.enabled = true;
        c.screen.unicamSettings.scaling = 9;
        c.screen.unicamSettings.brightness = 500;
        c.screen.wbColorDepth = 5;
        c.screen.selectedScreenModeID = "no-such-mode";
        c.partitions.amigaPartitions = layout;
        c.transfer.transferTargetPartitionName = "DH99";
    });
    const BuildConfiguration loaded = h.vm().configuration();
    // An index of -1 means no entry is current: the picker must not fall back to its first entry
    // for a value it does not know.
    EXPECT_EQ(widget<ChoiceBox>(h, "unicamScaling")->currentIndex(), -1);
    EXPECT_EQ(widget<ChoiceBox>(h, "wbDepthPicker")->currentIndex(), -1);
    EXPECT_EQ(widget<ChoiceBox>(h, "screenModePicker")->currentIndex(), -1);
    // The slider counts in hundredths, so its end at 10000 stands for 100. The stored 500 lies
    // beyond it, and the label beside it still tells the real number.
    EXPECT_EQ(widget<QSlider>(h, "unicamBrightness")->value(), 10000) << "drawn at the end, not stored";
    EXPECT_EQ(widget<QLabel>(h, "brightnessValue")->text(), "500");
    auto* target = widget<ChoiceBox>(h, "transferTargetPicker");
    // One entry for each partition: the unknown target gets no entry of its own.
    EXPECT_EQ(target->count(), 10'000);
    EXPECT_EQ(target->currentIndex(), -1);
    settle();
    EXPECT_EQ(h.vm().configuration().screen, loaded.screen) << "nothing rewritten until a pick";
    EXPECT_EQ(h.vm().sectionTransfer().transferTargetPartitionName, "DH99");

    ASSERT_TRUE(pick(widget<ChoiceBox>(h, "unicamScaling"), "3x"));
    EXPECT_EQ(h.vm().unicamSettings().scaling, 3);
    // The brightness is still out of the slider's range here. A pick that wrote back what the
    // other controls show would have turned 500 into 100.
    EXPECT_EQ(h.vm().unicamSettings().brightness, 500) << "one field at a time";
    ASSERT_TRUE(pick(widget<ChoiceBox>(h, "wbDepthPicker"), "16-bit"));
    EXPECT_EQ(h.vm().wbColorDepth(), 16);
    widget<QSlider>(h, "unicamBrightness")->setValue(4990); // 49.9
    settle();
    // The fraction is cut off, not rounded: 4990 hundredths are 49.9, which rounding would have
    // made 50.
    EXPECT_EQ(h.vm().unicamSettings().brightness, 49);
}

TEST(BuildSections, OddPathsAreShownAndCopiedWhole) {
    Harness h;
    const fs::path lineFeed = "/media/wb\nline/Kick.rom";
    // The byte E9 opens a sequence of three bytes in UTF-8, but a slash follows it, so the path
    // cannot be decoded as it stands.
    const fs::path notUTF8 = std::string("/media/caf\xe9/Kick.rom");
    const fs::path longPath = "/" + std::string(4000, 'p') + "/Kick.rom";
    showWith(h, UIMode::advanced,
             [](BuildConfiguration& c) { c.hardware.targetPlatform = TargetPlatform::classic; });
    auto* row = widget<FilePickerRow>(h, "kickstartRow");
    for (const fs::path& path : {lineFeed, notUTF8, longPath}) {
        h.vm().editConfiguration([&](BuildConfiguration& c) { c.media.kickstartURL = path; });
        settle();
        auto* value = row->valueBox()->findChild<QLabel*>("valueBoxValue");
        EXPECT_FALSE(value->text().contains('\n')) << "one line";
        // The 4,010 characters of the long path cannot fit, so the label has to hold a shortened
        // text. The lower bound of 1 covers a label with no width.
        EXPECT_LE(value->fontMetrics().horizontalAdvance(value->text()), std::max(value->width(), 1));
        value->setFocus();
        QTest::keySequence(value, QKeySequence::Copy);
        // The clipboard is compared with the text of the whole path, not with the label, so
        // copying the shortened line would fail.
        EXPECT_EQ(QApplication::clipboard()->text(), pathText(path)) << "copied whole";
        EXPECT_EQ(h.vm().sectionMedia().kickstartURL, path) << "the bytes of the path stay as they are";
    }
    EXPECT_EQ(pathText(notUTF8), QString::fromUtf8("/media/caf\uFFFD/Kick.rom"))
        << "the odd byte is shown, not dropped";
}

TEST(BuildSections, PanelsMatchExtensionsInAnyCase) {
    OrvaneTesting::TempDir folder;
    // Two of the names differ only in case, so the folder must be on a case-sensitive file system
    // to hold all four files. The text file shows that the patterns still leave something out.
    for (const char* name : {"ROADSHOW.LHA", "roadshow.lha", "Disk.Adf", "notes.txt"})
        OrvaneTesting::writeText(folder / name, "x");
    auto dialogs = std::make_shared<QtFileDialogs>();
    OpenPanelRequest request;
    request.nameFilter = "*.lha *.adf";
    request.startFolder = folder.path();
    dialogs->showOpenPanel(request, [](const std::optional<fs::path>&) {});
    QFileDialog* panel = nullptr;
    // The request hands back no panel, so it is looked up among the open windows by its object
    // name.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(top); dialog && dialog->objectName() == "openPanel")
            panel = dialog;
    ASSERT_TRUE(panel);
    // The patterns the panel filters with find every letter case, even on a case-sensitive match.
    QStringList patterns;
    for (const QString& filter : panel->nameFilters()) {
        // The last pair of parentheses holds the patterns, so a label may have its own. In "X (*.a
        // *.b)" they stand at 2 and 10, and the 7 characters from 3 on split into two patterns.
        const auto open = filter.lastIndexOf('('), close = filter.lastIndexOf(')');
        ASSERT_TRUE(open >= 0 && close > open) << filter.toStdString();
        patterns << filter.mid(open + 1, close - open - 1).split(' ', Qt::SkipEmptyParts);
    }
    // With case-sensitive matching the patterns themselves must cover both cases. Sorting by name
    // puts capitals before small letters, hence the order expected below.
    const QStringList matched = QDir(QString::fromStdString(folder.path().string()))
                                    .entryList(patterns, QDir::Files | QDir::CaseSensitive, QDir::Name);
    EXPECT_EQ(matched, (QStringList{"Disk.Adf", "ROADSHOW.LHA", "roadshow.lha"}));
    panel->reject();
}

TEST(BuildSections, SavePanelsShowTheirTitleAndMessage) {
    auto dialogs = std::make_shared<QtFileDialogs>();
    SavePanelRequest request;
    request.proposedName = "Card.img";
    request.title = "Save Card as Image";
    request.message = "Where the image goes.";
    // The outer optional tells whether the callback ran, the inner one whether it brought a path.
    // A single optional could not tell a dismissed panel from one that never answered.
    std::optional<std::optional<fs::path>> answered;
    dialogs->showSavePanel(request, [&](const std::optional<fs::path>& chosen) { answered = chosen; });
    QFileDialog* panel = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(top); dialog && dialog->objectName() == "savePanel")
            panel = dialog;
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->windowTitle(), "Save Card as Image");
    EXPECT_EQ(panel->labelText(QFileDialog::LookIn), "Where the image goes.");
    panel->reject();
    // No events are processed after the reject, so the callback has to run inside that call.
    ASSERT_TRUE(answered) << "a dismissed panel answers at once";
    EXPECT_FALSE(*answered) << "with no path";
}
