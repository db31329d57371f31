/*
 * Turns a symbol name into an icon, and an icon's shape into a pixmap of one colour. symbolIcon()
 * tries its sources in a fixed order: the picture from SymbolPictures, then the desktop theme,
 * then the widget style, with an empty icon for a name in neither table; the lock and archive box
 * names alone ask the theme first. tintedSymbol() goes through symbolIcon() and keeps only the
 * transparency of what it gets. Palette colours are taken at the time of the call.
 */
#include "Orvane/views/buildscreen/Symbols.hpp"

#include "Orvane/views/buildscreen/SymbolPictures.hpp"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QStyle>

#include <map>
#include <utility>

namespace Orvane {

// For example, hammer has a picture of its own and stops there, while hammer.fill has none and
// goes on to the table: the theme's run-build, else the style's reload picture.
QIcon symbolIcon(const std::string& name) {
    // The freedesktop icon name and the style's own picture for each symbol.
    static const std::map<std::string, std::pair<const char*, QStyle::StandardPixmap>> table{
        {"folder.badge.gearshape", {"system-file-manager", QStyle::SP_DirIcon}},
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
        {"minus.circle", {"list-remove", QStyle::SP_DialogDiscardButton}},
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
        {"questionmark.circle", {"dialog-question", QStyle::SP_MessageBoxQuestion}},
        {"gearshape", {"configure", QStyle::SP_FileDialogDetailedView}},
        {"eject", {"media-eject", QStyle::SP_DialogCloseButton}},
        {"list.bullet.rectangle", {"view-list-details", QStyle::SP_FileDialogListView}},
    };
    // Tested before the general case below, which would otherwise return the picture at once and
    // never ask the theme.
    if (name == "lock" || name == "lock.fill")
        return QIcon::fromTheme("object-locked", QIcon(symbolPicture(name)));
    if (name == "archivebox" || name == "archivebox.fill")
        return QIcon::fromTheme("package-x-generic", QIcon(symbolPicture(name)));
    // Our own pictures: the theme's icons for these names often mean something else.
    if (QPixmap picture = symbolPicture(name); !picture.isNull()) {
        QIcon icon(picture);
        // On a selected row the normal ink could be lost against the highlight, so that mode gets
        // a second drawing in the highlighted text's colour.
        icon.addPixmap(symbolPicture(name, QApplication::palette().color(QPalette::HighlightedText)),
                       QIcon::Selected);
        return icon;
    }
    const auto found = table.find(name);
    if (found == table.end())
        return {};
    const auto& [themeName, standard] = found->second;
    return QIcon::fromTheme(themeName, QApplication::style()->standardIcon(standard));
}

QPixmap tintedSymbol(const std::string& name, const QColor& colour, int size) {
    QPixmap pixmap = symbolIcon(name).pixmap(size, size);
    // An unknown name ends here, before a painter is opened on a null pixmap.
    if (pixmap.isNull())
        return pixmap;
    QPainter painter(&pixmap);
    // Source-in paints the colour with the alpha already in the pixmap: a clear pixel stays clear
    // and a half-covered edge gets the colour at half strength. An icon without transparency would
    // become a plain filled square.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), colour);
    return pixmap;
}

} // namespace Orvane
