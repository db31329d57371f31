/*
 * Creates the small widgets and the confirmation box that the manager's views share, each handed
 * its parent, which owns it under Qt's rules.
 */
#include "Orvane/views/manage/ManageWidgets.hpp"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "Orvane/views/browser/BrowserAlerts.hpp"

namespace Orvane::ManageWidgets {

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QLabel* semiboldLabel(const QString& text, QWidget* parent, const char* objectName) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    // Plain text keeps a name that contains markup characters from being drawn as rich text.
    label->setTextFormat(Qt::PlainText);
    // font() gives a copy, so the changed weight must be set back on the label.
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

QColor tertiaryColour(const QWidget* widget) {
    // Starts from the widget's own palette so that the shade follows the theme, then lowers the
    // opacity to 60 percent.
    QColor colour = widget->palette().color(QPalette::PlaceholderText);
    colour.setAlphaF(0.6f);
    return colour;
}

QMessageBox* confirm(QWidget* parent, const QString& objectName, const QString& title, const QString& message,
                     const QString& confirmLabel, const char* confirmName, bool destructive,
                     std::function<void()> confirmed) {
    // The title is passed twice; the longer message goes in below as informative text.
    QMessageBox* box =
        askToConfirm(parent, objectName, title, title, confirmLabel, confirmName, std::move(confirmed));
    box->setIcon(destructive ? QMessageBox::Warning : QMessageBox::Question);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(message);
    // Wide enough that a long message wraps into a few lines, not a narrow column.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
        grid->addItem(new QSpacerItem(420, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0,
                      1, grid->columnCount());
    return box;
}

} // namespace Orvane::ManageWidgets
