#include "glintra/window/CardSymbols.hpp"

#include <QApplication>
#include <QStyle>

namespace Glintra {

namespace {

QIcon standard(QStyle::StandardPixmap pixmap) {
    return QApplication::style()->standardIcon(pixmap);
}

} // namespace

QIcon cardIcon(CardSymbol symbol) {
    switch (symbol) {
    case CardSymbol::hardDisk:
        return standard(QStyle::SP_DriveHDIcon);
    case CardSymbol::floppy:
        return standard(QStyle::SP_DriveFDIcon);
    case CardSymbol::archive:
        return standard(QStyle::SP_DirClosedIcon);
    case CardSymbol::foreignDisk:
    case CardSymbol::sizeOnDisk:
        return standard(QStyle::SP_DriveNetIcon);
    case CardSymbol::layout:
        return standard(QStyle::SP_FileDialogDetailedView);
    case CardSymbol::items:
        return standard(QStyle::SP_FileDialogListView);
    }
    return {};
}

// One icon for every item of a listing: each icon the style makes holds its own pictures, some
// hundred kilobytes, and a listing holds thousands of items. Made once the application exists, and
// kept to the end of the process.
QIcon folderIcon() {
    static const QIcon* const icon = new QIcon(standard(QStyle::SP_DirIcon));
    return *icon;
}

QIcon fileIcon() {
    static const QIcon* const icon = new QIcon(standard(QStyle::SP_FileIcon));
    return *icon;
}

} // namespace Glintra
