#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QString>

#include <functional>

class QLineEdit;
class QWidget;

namespace Orvane {

// An alert over `parent`'s window with one "OK" button; `dismissed` runs however it closes. The
// message is shown as plain text; a report of work done that went as asked shows as information,
// not as a warning.
QMessageBox* showAlert(QWidget* parent, const QString& objectName, const QString& title,
                       const QString& message, std::function<void()> dismissed,
                       QMessageBox::Icon icon = QMessageBox::Warning);

// A question over `parent`'s window with a destructive button (`confirmLabel`, named
// `confirmName`) and "Cancel"; `confirmed` runs only for the first.
QMessageBox* askToConfirm(QWidget* parent, const QString& objectName, const QString& title,
                          const QString& question, const QString& confirmLabel, const QString& confirmName,
                          std::function<void()> confirmed);

// An alert with a text field and two buttons, the accepting one first ("Rename", "Create"), then
// "Cancel"; window-modal.
class TextPrompt : public QDialog {
public:
    TextPrompt(QWidget* parent, const QString& objectName, const QString& title, const QString& message,
               const QString& placeholder, const QString& text, const QString& acceptLabel);
    QLineEdit* field() const { return field_; }

private:
    QLineEdit* field_;
};

} // namespace Orvane
