#include "Orvane/views/main/ExtractReportNotice.hpp"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>

#include "Orvane/core/buildscreen/ScreenText.hpp"
#include "Orvane/views/main/OneNoticeAtATime.hpp"

namespace Orvane {

void showExtractReport(const AmigaExtractService::Presentation& shown) {
    auto* box =
        new QMessageBox(shown.isWarning ? QMessageBox::Warning : QMessageBox::Information,
                        QStringLiteral("Orvane"), QString::fromStdString(screenText(shown.alertMessage)),
                        QMessageBox::Ok, QApplication::activeWindow());
    box->setObjectName("extractReport");
    // Names come from inside the files: never read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(QString::fromStdString(shown.alertText));
    if (auto* informative = box->findChild<QLabel*>("qt_msgbox_informativelabel")) {
        informative->setTextFormat(Qt::PlainText);
        informative->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Lines hold paths and names: wide enough that a usual one is not broken up.
        informative->setMinimumWidth(informative->fontMetrics().averageCharWidth() * 60);
    }
    if (!shown.alertDetails.empty())
        box->setDetailedText(QString::fromStdString(shown.alertDetails));
    box->setAttribute(Qt::WA_DeleteOnClose);
    openNotice(box);
}

} // namespace Orvane
