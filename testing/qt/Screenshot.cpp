/*
 * Grabs a widget into a PNG and judges pictures by reading them back from disk. saveScreenshot
 * clears the old file, writes the new one and hands it to checkScreenshot, which returns at the
 * first check that fails. The checks build on each other: the size and the pixels can only be
 * looked at once Qt has loaded the picture.
 */
#include "testing/qt/Screenshot.hpp"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <system_error>

namespace OrvaneTesting {

std::filesystem::path screenshotFolder() {
    return ORVANE_SCREENSHOTS_DIR;
}

::testing::AssertionResult checkScreenshot(const std::filesystem::path& file,
                                           const std::optional<QSize>& size) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        return ::testing::AssertionFailure() << file << " was not written";
    QImage image;
    if (!image.load(QString::fromStdString(file.string())))
        return ::testing::AssertionFailure() << file << " is not a picture Qt can read";
    if (size && image.size() != *size)
        return ::testing::AssertionFailure() << file << " is " << image.width() << "x" << image.height()
                                             << ", expected " << size->width() << "x" << size->height();
    // A fixed 32-bit format lets each scan line be read as an array of QRgb, whatever format the
    // file had.
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb first = pixels.pixel(0, 0);
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x)
            if (line[x] != first)
                return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << file << " is one flat colour: nothing was drawn";
}

::testing::AssertionResult saveScreenshot(QWidget& widget, const std::string& name) {
    // Pending layout and paint events first, so the picture shows what a user would see now.
    QApplication::processEvents();
    std::filesystem::create_directories(screenshotFolder());
    const std::filesystem::path file = screenshotFolder() / (name + ".png");
    std::error_code ec;
    // A picture of an earlier run must not pass for this one; that none exists is no error.
    std::filesystem::remove(file, ec);
    const QPixmap picture = widget.grab();
    if (!picture.save(QString::fromStdString(file.string()), "PNG"))
        return ::testing::AssertionFailure() << "could not write " << file;
    // grab() renders in device pixels: a 400x300 widget at ratio 2 must give an 800x600 file.
    return checkScreenshot(file, widget.size() * picture.devicePixelRatio());
}

} // namespace OrvaneTesting
