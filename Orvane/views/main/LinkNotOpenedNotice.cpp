/*
 * Shows the given message in a warning box over the active window, handed to openNotice.
 */
#include "Orvane/views/main/LinkNotOpenedNotice.hpp"

#include <QApplication>
#include <QMessageBox>

#include "Orvane/views/main/OneNoticeAtATime.hpp"

namespace Orvane {

void sayLinkNotOpened(const std::string& message) {
    auto* box =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("Orvane"), QString::fromStdString(message),
                        QMessageBox::Ok, QApplication::activeWindow());
    box->setObjectName("linkNotOpened");
    // Left to itself, Qt guesses the format and would draw a message containing tags as markup.
    box->setTextFormat(Qt::PlainText);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->setAttribute(Qt::WA_DeleteOnClose);
    openNotice(box);
}

} // namespace Orvane
