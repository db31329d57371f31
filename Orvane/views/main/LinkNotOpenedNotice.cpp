#include "Orvane/views/main/LinkNotOpenedNotice.hpp"

#include <QApplication>
#include <QMessageBox>

namespace Orvane {

void sayLinkNotOpened(const std::string& message) {
    auto* box =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("Orvane"), QString::fromStdString(message),
                        QMessageBox::Ok, QApplication::activeWindow());
    box->setObjectName("linkNotOpened");
    box->setTextFormat(Qt::PlainText);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

} // namespace Orvane
