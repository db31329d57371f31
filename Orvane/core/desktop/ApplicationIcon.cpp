/*
 * Builds resource paths for the compiled-in icon pictures and copies the 128-pixel one out to a
 * real file for notifications. The copy is attempted once per process, and its path or its failure
 * is kept in a function-local static.
 */
#include "Orvane/core/desktop/ApplicationIcon.hpp"

#include <QFile>
#include <QSaveFile>

#include "Orvane/core/desktop/PrivateTemporaryFolder.hpp"

namespace Orvane {

namespace fs = std::filesystem;

namespace {

// The sizes scripts/render-icon makes, and the one a notification server scales from.
constexpr int iconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};
constexpr int notificationSize = 128;

// `%1` stands twice, so one size fills both places: 16 gives
// ":/appicon/16x16/apps/org.orvane.Orvane.png".
QString pictureOfSize(int size) {
    return QStringLiteral(":/appicon/%1x%1/apps/%2.png").arg(size).arg(QLatin1String(applicationIconName));
}

std::optional<fs::path> makeNotificationIconPicture() {
    QFile picture(pictureOfSize(notificationSize));
    if (!picture.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray png = picture.readAll();
    try {
        const fs::path path = privateTemporaryRoot() / "OrvaneNotificationIcon.png";
        QSaveFile out(QString::fromStdString(path.string()));
        // QSaveFile puts the data under the final name only on commit, so an empty picture or a
        // short write leaves an earlier file untouched.
        if (png.isEmpty() || !out.open(QIODevice::WriteOnly) || out.write(png) != png.size() || !out.commit())
            return std::nullopt;
        return path;
    } catch (const fs::filesystem_error&) {
        return std::nullopt;
    }
}

} // namespace

QStringList applicationIconPictures() {
    QStringList pictures;
    for (const int size : iconSizes)
        pictures << pictureOfSize(size);
    return pictures;
}

std::optional<fs::path> notificationIconPicture() {
    static const std::optional<fs::path> picture = makeNotificationIconPicture();
    return picture;
}

} // namespace Orvane
