/*
 * Puts a message box about the folder over the active window and hands it to openNotice instead of
 * running it here.
 */
#include "Orvane/views/main/FolderNotShownNotice.hpp"

#include <QApplication>
#include <QMessageBox>

#include "Orvane/core/desktop/FileManagerReveal.hpp"
#include "Orvane/views/main/OneNoticeAtATime.hpp"

namespace Orvane {

void sayFolderCannotBeShown(const std::filesystem::path& folder) {
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Orvane"),
                                QString::fromStdString(FileManagerReveal::unavailableText(folder)),
                                QMessageBox::Ok, QApplication::activeWindow());
    box->setObjectName("folderNotShown");
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // No pointer to the box is kept in this function, so closing it is what frees it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    openNotice(box);
}

} // namespace Orvane
