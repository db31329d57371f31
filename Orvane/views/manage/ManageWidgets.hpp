#pragma once

#include <QColor>
#include <QString>

#include <functional>

class QFrame;
class QLabel;
class QMessageBox;
class QWidget;

// Small pieces the software manager's views share.
namespace Orvane::ManageWidgets {

// A thin horizontal line between the window's parts.
QFrame* divider(QWidget* parent);
// A label in semibold weight.
QLabel* semiboldLabel(const QString& text, QWidget* parent, const char* objectName);
// Fainter than the secondary style: the em dash of packages not installed, build-time rows.
QColor tertiaryColour(const QWidget* widget);
// A question with `title` in bold over `message`, a confirming button and "Cancel";
// `confirmed` runs only for the first. Window-modal over `parent`.
QMessageBox* confirm(QWidget* parent, const QString& objectName, const QString& title, const QString& message,
                     const QString& confirmLabel, const char* confirmName, bool destructive,
                     std::function<void()> confirmed);

} // namespace Orvane::ManageWidgets
