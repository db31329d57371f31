/*
 * Builds the preview window in this process and inspects its widgets by object name, as well as
 * the pixels it draws. Most tests pass a file through loadContent and install the result in a
 * ShownPreview; a few fill a QLContent by hand to reach the message views. The window is laid out
 * but never put on a screen, and grab() supplies its picture. The last test compares that picture
 * with the one from renderPreview.
 */
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <cstring>
#include <filesystem>

#include "glintra/content/HexDump.hpp"
#include "glintra/content/PreviewContent.hpp"
#include "glintra/window/ImagePreview.hpp"
#include "glintra/window/PreviewViews.hpp"
#include "glintra/window/RenderedPreview.hpp"
#include "testing/Fixtures.hpp"
#include "testing/TempFiles.hpp"
#include "testing/qt/Screenshot.hpp"

namespace fs = std::filesystem;
using namespace Glintra;
using namespace OrvaneTesting;

namespace {

// The window with a content, laid out at its own size without reaching a screen.
struct ShownPreview {
    PreviewWindow window;
    explicit ShownPreview(const QLContent& content) {
        // Set before show(), which then does the full layout and makes the widgets visible to Qt
        // without opening a real window.
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.install(content);
        window.show();
    }
    // A missing label gives a marker such as <no messageTitle> instead of a null access, so a
    // failed comparison names the label that was not found.
    QString label(const char* name) const {
        const auto* found = window.findChild<QLabel*>(name);
        return found ? found->text() : QString("<no %1>").arg(name);
    }
};

} // namespace

TEST(GlintraViews, AHardDiskImageShowsItsCardAndTree) {
    ShownPreview shown(loadContent(fixturePath("pfs3/pfs3-handler-written.hdf")));
    EXPECT_EQ(shown.window.size(), QSize(660, 440));
    EXPECT_EQ(shown.label("cardFileName"), "pfs3-handler-written.hdf");
    EXPECT_EQ(shown.label("cardTypeName"), "AMIGA HARD DISK FILE");
    const auto rows = shown.window.findChildren<QLabel*>("infoRowText");
    // The count is asserted first because the rows are indexed right below.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[0]->text().startsWith("RDB"));
    EXPECT_TRUE(rows[1]->text().contains(" items \u00B7 ")) << rows[1]->text().toStdString();
    const auto* tree = shown.window.findChild<QTreeWidget*>("cardTree");
    ASSERT_TRUE(tree);
    ASSERT_GE(tree->topLevelItemCount(), 1);
    const QTreeWidgetItem* volume = tree->topLevelItem(0);
    EXPECT_TRUE(volume->text(0).startsWith("PDH0")) << volume->text(0).toStdString();
    EXPECT_TRUE(volume->isExpanded());
    // Directories with content open; files show their size; empty directories have nothing to open.
    bool sawFolder = false, sawFile = false;
    for (int i = 0; i < volume->childCount(); ++i) {
        // An entry with children must leave the size column empty to count as a folder, and a
        // childless one must fill it to count as a file. A childless entry without a size is
        // neither, which allows for empty directories.
        const QTreeWidgetItem* entry = volume->child(i);
        if (entry->childCount() > 0)
            sawFolder = sawFolder || entry->text(1).isEmpty();
        else if (!entry->text(1).isEmpty())
            sawFile = true;
    }
    EXPECT_TRUE(sawFolder);
    EXPECT_TRUE(sawFile);
    EXPECT_TRUE(saveScreenshot(shown.window, "glintra-card-hdf"));
}

TEST(GlintraViews, AForeignImageShowsNoTree) {
    TempDir dir;
    dir.sparseImage("blank.img", 1 << 20);
    ShownPreview shown(loadContent(dir / "blank.img"));
    // Searching without a name finds a tree of whatever name, so this rules out all of them.
    EXPECT_EQ(shown.window.findChild<QTreeWidget*>(), nullptr);
    const auto rows = shown.window.findChildren<QLabel*>("infoRowText");
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1]->text(), "1 MB on disk");
}

TEST(GlintraViews, PicturesAreEnlargedWithSharpPixels) {
    const QLContent content = loadContent(fixturePath("ilbm/ilbm-pal16-byterun1.iff"));
    ASSERT_EQ(content.kind, QLContent::Kind::image);
    ShownPreview shown(content);
    const auto* preview = shown.window.findChild<ImagePreview*>("imagePreview");
    ASSERT_TRUE(preview);
    const QRect area = preview->pictureRect();
    const double scale = double(area.width()) / double(content.bitmap.width);
    EXPECT_GT(scale, 1.5);
    // The rectangle has whole pixels, so the two scales may differ by a little rounding.
    EXPECT_NEAR(double(area.height()) / double(content.bitmap.height), scale, 0.05);
    // Every screen pixel is one of the picture's pixels, unblended: sample each source pixel's
    // centre on screen.
    const QImage screen = shown.window.grab().toImage().convertToFormat(QImage::Format_RGBA8888);
    size_t mismatches = 0;
    for (int64_t y = 0; y < content.bitmap.height; ++y) {
        for (int64_t x = 0; x < content.bitmap.width; ++x) {
            // Half a pixel is added before scaling to stay clear of the edges: at scale 2, source
            // pixel 3 covers screen columns 6 and 7, and (3 + 0.5) * 2 gives 7. The rectangle is
            // the preview's own, so using it on the window's picture needs the preview to start at
            // the window's corner.
            const QPoint at(area.x() + int((double(x) + 0.5) * scale),
                            area.y() + int((double(y) + 0.5) * scale));
            const QRgb pixel = screen.pixel(at);
            const uint8_t* want = content.bitmap.rgba.data() + (y * content.bitmap.width + x) * 4;
            // Adds 1 when a colour differs, so a bad picture gives one failure with a count. Alpha
            // is not compared.
            mismatches += qRed(pixel) != want[0] || qGreen(pixel) != want[1] || qBlue(pixel) != want[2];
        }
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_TRUE(saveScreenshot(shown.window, "glintra-picture-ilbm"));
}

TEST(GlintraViews, ABitmapOfTheWrongSizeIsAMessage) {
    QLContent content;
    content.kind = QLContent::Kind::image;
    // 4 x 4 pixels of 4 bytes need 64, and this has 63. The view must notice that before it draws,
    // or it would read past the end.
    content.bitmap = {4, 4, Bytes(4 * 4 * 4 - 1)};
    ShownPreview shown(content);
    EXPECT_EQ(shown.label("messageTitle"), "Couldn\u2019t render image");
    EXPECT_EQ(shown.window.findChild<QLabel*>("messageDetail"), nullptr);
}

TEST(GlintraViews, TextAndHexAreShownWhole) {
    TempDir dir;
    std::string text;
    for (int i = 1; i <= 60; ++i)
        text += "Line " + std::to_string(i) + " of an AmigaGuide-ish read-me: Workbench 3.1, \xA9 1994\n";
    writeText(dir / "ReadMe", text);
    {
        ShownPreview shown(loadContent(dir / "ReadMe"));
        const auto* view = shown.window.findChild<QPlainTextEdit*>("textPreview");
        ASSERT_TRUE(view);
        EXPECT_TRUE(view->isReadOnly());
        // Each of the 60 lines ends with a newline, so the count shows that no line was cut off.
        EXPECT_EQ(view->toPlainText().count('\n'), 60);
        EXPECT_TRUE(view->toPlainText().contains(QString::fromUtf8("\u00A9 1994")));
        // Whatever monospaced font the desktop names, the one drawn is fixed-pitch as resolved.
        EXPECT_TRUE(QFontInfo(view->font()).fixedPitch()) << QFontInfo(view->font()).family().toStdString();
        EXPECT_TRUE(saveScreenshot(shown.window, "glintra-text"));
    }
    // 20000 bytes are more than a dump shows, so the text must include the closing line about the
    // rest.
    writeFile(dir / "Program", pseudoRandomBytes(20000, 11));
    ShownPreview shown(loadContent(dir / "Program"));
    const auto* view = shown.window.findChild<QPlainTextEdit*>("textPreview");
    ASSERT_TRUE(view);
    EXPECT_EQ(view->toPlainText().toStdString(), hexDump(pseudoRandomBytes(20000, 11), hexDumpLimit));
    EXPECT_TRUE(QFontInfo(view->font()).fixedPitch()) << QFontInfo(view->font()).family().toStdString();
    EXPECT_TRUE(saveScreenshot(shown.window, "glintra-hex"));
}

TEST(GlintraViews, UnsupportedFilesAndReplacedPreviews) {
    ShownPreview shown(QLContent{});
    EXPECT_EQ(shown.label("messageTitle"), "No preview available");
    EXPECT_EQ(shown.label("messageDetail"), "Orvane doesn\u2019t recognize this file type yet.");
    QLContent text;
    text.kind = QLContent::Kind::text;
    text.text = "second";
    shown.window.install(text);
    // No event loop runs between the two installs, so the first view must be gone at once; one
    // merely scheduled for deletion would still be counted.
    EXPECT_EQ(shown.window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
    EXPECT_EQ(shown.window.findChild<QLabel*>("messageTitle"), nullptr);
}

TEST(GlintraViews, TheRenderedPictureIsTheWindow) {
    const QLContent content = loadContent(fixturePath("amiga/adf-dos3-ffs-intl.adf"));
    const DiskKit::PreviewBitmap rendered = renderPreview(content);
    ASSERT_EQ(rendered.width, 660);
    ASSERT_EQ(rendered.height, 440);
    ShownPreview shown(content);
    const QImage screen = shown.window.grab().toImage().convertToFormat(QImage::Format_RGBA8888);
    // Equal sizes, 660 * 440 * 4 = 1161600 bytes, have to be certain before memcmp reads that many
    // from both.
    ASSERT_EQ(size_t(screen.sizeInBytes()), rendered.rgba.size());
    EXPECT_EQ(0, std::memcmp(screen.constBits(), rendered.rgba.data(), rendered.rgba.size()));
}
