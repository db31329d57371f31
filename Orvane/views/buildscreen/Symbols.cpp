#include "Orvane/views/buildscreen/Symbols.hpp"

#include <QApplication>
#include <QPainter>
#include <QStyle>

#include <map>
#include <utility>

namespace Orvane {

namespace {

// A padlock for sources opened read-only: the styles have none of their own.
QPixmap lockPicture() {
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = QApplication::palette().color(QPalette::WindowText);
    painter.setPen(QPen(ink, 3.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(QRectF(9, 3, 14, 18), 0, 180 * 16);
    painter.drawLine(QPointF(9, 12), QPointF(9, 15));
    painter.drawLine(QPointF(23, 12), QPointF(23, 15));
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    painter.drawRoundedRect(QRectF(5, 14, 22, 16), 3, 3);
    return picture;
}

// The file manager's pictures that the styles lack: an archive (a box with its lid and handle),
// and the two layouts of its window (two panes side by side; a sidebar beside one pane).
QPixmap filePicture(const std::string& name) {
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = QApplication::palette().color(QPalette::WindowText);
    painter.setPen(QPen(ink, 2.5));
    painter.setBrush(Qt::NoBrush);
    if (name.starts_with("archivebox")) {
        painter.drawRoundedRect(QRectF(3, 5, 26, 7), 1.5, 1.5);
        painter.drawRect(QRectF(5.5, 12, 21, 16));
        painter.drawLine(QPointF(12, 17), QPointF(20, 17));
        return picture;
    }
    painter.drawRoundedRect(QRectF(3, 6, 26, 20), 3, 3);
    if (name == "sidebar.left") {
        painter.drawLine(QPointF(12, 6), QPointF(12, 26));
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.drawRect(QRectF(4, 7, 8, 18));
    } else {
        painter.drawLine(QPointF(16, 6), QPointF(16, 26));
    }
    return picture;
}

} // namespace

QIcon symbolIcon(const std::string& name) {
    // The freedesktop icon name and the style's own picture for each symbol.
    static const std::map<std::string, std::pair<const char*, QStyle::StandardPixmap>> table{
        {"wand.and.stars", {"tools-wizard", QStyle::SP_DialogHelpButton}},
        {"folder.badge.gearshape", {"system-file-manager", QStyle::SP_DirIcon}},
        {"shippingbox", {"package-x-generic", QStyle::SP_DriveCDIcon}},
        {"desktopcomputer", {"computer", QStyle::SP_ComputerIcon}},
        {"xmark.circle", {"edit-clear", QStyle::SP_LineEditClearButton}},
        {"xmark", {"window-close", QStyle::SP_TitleBarCloseButton}},
        {"arrow.up.circle.fill", {"software-update-available", QStyle::SP_ArrowUp}},
        {"lock.shield", {"security-medium", QStyle::SP_VistaShield}},
        {"hammer.fill", {"run-build", QStyle::SP_BrowserReload}},
        {"sdcard.fill", {"media-flash", QStyle::SP_DriveFDIcon}},
        {"exclamationmark.triangle.fill", {"dialog-warning", QStyle::SP_MessageBoxWarning}},
        {"exclamationmark.triangle", {"dialog-warning", QStyle::SP_MessageBoxWarning}},
        {"info.circle.fill", {"dialog-information", QStyle::SP_MessageBoxInformation}},
        {"info.circle", {"dialog-information", QStyle::SP_MessageBoxInformation}},
        {"xmark.circle.fill", {"dialog-error", QStyle::SP_MessageBoxCritical}},
        {"checkmark.circle.fill", {"emblem-ok", QStyle::SP_DialogApplyButton}},
        {"checkmark.seal.fill", {"emblem-default", QStyle::SP_DialogApplyButton}},
        {"questionmark.circle.fill", {"dialog-question", QStyle::SP_MessageBoxQuestion}},
        {"lock.circle.fill", {"dialog-password", QStyle::SP_MessageBoxCritical}},
        {"hammer", {"run-build", QStyle::SP_BrowserReload}},
        {"externaldrive", {"drive-harddisk", QStyle::SP_DriveHDIcon}},
        {"minus.circle", {"list-remove", QStyle::SP_DialogDiscardButton}},
        {"cpu", {"cpu", QStyle::SP_ComputerIcon}},
        {"cable.connector", {"network-wired", QStyle::SP_DriveNetIcon}},
        // The Settings window's panes and sections.
        {"eye", {"document-preview", QStyle::SP_FileDialogContentsView}},
        {"folder", {"folder", QStyle::SP_DirIcon}},
        {"ladybug", {"tools-report-bug", QStyle::SP_MessageBoxWarning}},
        {"network", {"network-wired", QStyle::SP_DriveNetIcon}},
        {"sdcard", {"media-flash", QStyle::SP_DriveFDIcon}},
        {"externaldrive.badge.questionmark", {"drive-harddisk", QStyle::SP_DriveHDIcon}},
        {"externaldrive.badge.checkmark", {"drive-harddisk", QStyle::SP_DriveHDIcon}},
        {"opticaldiscdrive", {"media-floppy", QStyle::SP_DriveFDIcon}},
        {"arrow.clockwise", {"view-refresh", QStyle::SP_BrowserReload}},
        {"square.and.pencil", {"document-edit", QStyle::SP_FileDialogDetailedView}},
        {"timer", {"chronometer", QStyle::SP_BrowserReload}},
        {"internaldrive", {"drive-harddisk", QStyle::SP_DriveHDIcon}},
        {"arrow.left.arrow.right", {"exchange-positions", QStyle::SP_BrowserReload}},
        {"display", {"video-display", QStyle::SP_DesktopIcon}},
        {"antenna.radiowaves.left.and.right", {"network-wireless", QStyle::SP_DriveNetIcon}},
        {"house.badge.wifi.fill", {"go-home", QStyle::SP_DirHomeIcon}},
        // The file manager's sources, rows and commands.
        {"doc", {"text-x-generic", QStyle::SP_FileIcon}},
        {"folder.fill", {"folder", QStyle::SP_DirIcon}},
        {"plus", {"list-add", QStyle::SP_FileDialogNewFolder}},
        {"plus.circle", {"list-add", QStyle::SP_FileDialogNewFolder}},
        {"arrow.right", {"go-next", QStyle::SP_ArrowRight}},
        {"arrow.left", {"go-previous", QStyle::SP_ArrowLeft}},
        {"trash", {"edit-delete", QStyle::SP_TrashIcon}},
        {"folder.badge.plus", {"folder-new", QStyle::SP_FileDialogNewFolder}},
        {"questionmark.square.dashed", {"dialog-question", QStyle::SP_MessageBoxQuestion}},
        // The software manager's rows, toolbar and bars.
        {"shippingbox.fill", {"package-x-generic", QStyle::SP_DriveCDIcon}},
        {"checkmark.circle", {"emblem-ok", QStyle::SP_DialogApplyButton}},
        {"checkmark.circle.trianglebadge.exclamationmark",
         {"emblem-important", QStyle::SP_DialogApplyButton}},
        {"arrow.up.circle", {"software-update-available", QStyle::SP_ArrowUp}},
        {"arrow.down.circle", {"document-save", QStyle::SP_ArrowDown}},
        {"questionmark.circle", {"dialog-question", QStyle::SP_MessageBoxQuestion}},
        {"gearshape", {"configure", QStyle::SP_FileDialogDetailedView}},
        {"eject", {"media-eject", QStyle::SP_DialogCloseButton}},
        {"list.bullet.rectangle", {"view-list-details", QStyle::SP_FileDialogListView}},
    };
    if (name == "lock" || name == "lock.fill")
        return QIcon::fromTheme("object-locked", QIcon(lockPicture()));
    if (name == "archivebox" || name == "archivebox.fill")
        return QIcon::fromTheme("package-x-generic", QIcon(filePicture(name)));
    if (name == "sidebar.left" || name == "rectangle.split.2x1")
        return QIcon(filePicture(name));
    const auto found = table.find(name);
    if (found == table.end())
        return {};
    const auto& [themeName, standard] = found->second;
    return QIcon::fromTheme(themeName, QApplication::style()->standardIcon(standard));
}

QPixmap tintedSymbol(const std::string& name, const QColor& colour, int size) {
    QPixmap pixmap = symbolIcon(name).pixmap(size, size);
    if (pixmap.isNull())
        return pixmap;
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), colour);
    return pixmap;
}

} // namespace Orvane
