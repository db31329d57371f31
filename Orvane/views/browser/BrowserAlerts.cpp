/*
 * Builds the browser's small dialogs: a message, a confirmation and a prompt for a line of text.
 * All are window-modal and delete themselves on closing, so a returned pointer is good only while
 * the dialog is open. The two message boxes are opened here without blocking, and their outcome
 * arrives through the callback. The prompt is only constructed; its caller connects to the
 * dialog's signals, opens it and reads the text through field().
 */
#include "Orvane/views/browser/BrowserAlerts.hpp"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "Orvane/views/buildscreen/ViewText.hpp"

namespace Orvane {

QMessageBox* showAlert(QWidget* parent, const QString& objectName, const QString& title,
                       const QString& message, std::function<void()> dismissed, QMessageBox::Icon icon) {
    // The title is passed twice: as the window's title and as the main text, with the message
    // below it as informative text.
    auto* box = new QMessageBox(icon, title, title, QMessageBox::NoButton, parent);
    box->setObjectName(objectName);
    // Qt would otherwise guess the format and could render a message that contains tags as rich
    // text.
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(message);
    box->addButton(uiText("OK"), QMessageBox::RejectRole);
    // The box takes the width of its short title otherwise and breaks even a one-line message.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
        grid->addItem(new QSpacerItem(320, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0,
                      1, grid->columnCount());
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // finished is emitted for the button, for Escape and for closing the window alike, so the
    // callback is not tied to the button. An empty function is allowed.
    QObject::connect(box, &QMessageBox::finished, box, [dismissed = std::move(dismissed)] {
        if (dismissed)
            dismissed();
    });
    box->open();
    return box;
}

QMessageBox* askToConfirm(QWidget* parent, const QString& objectName, const QString& title,
                          const QString& question, const QString& confirmLabel, const QString& confirmName,
                          std::function<void()> confirmed) {
    auto* box = new QMessageBox(QMessageBox::Warning, title, question, QMessageBox::NoButton, parent);
    box->setObjectName(objectName);
    auto* confirm = box->addButton(confirmLabel, QMessageBox::DestructiveRole);
    confirm->setObjectName(confirmName);
    box->addButton(uiText("Cancel"), QMessageBox::RejectRole);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The clicked button is compared by pointer, so Cancel, also when pressed through Escape, ends
    // the box without calling confirmed.
    QObject::connect(box, &QMessageBox::buttonClicked, box,
                     [confirm, confirmed = std::move(confirmed)](QAbstractButton* clicked) {
                         if (clicked == confirm && confirmed)
                             confirmed();
                     });
    box->open();
    return box;
}

TextPrompt::TextPrompt(QWidget* parent, const QString& objectName, const QString& title,
                       const QString& message, const QString& placeholder, const QString& text,
                       const QString& acceptLabel)
    : QDialog(parent) {
    setObjectName(objectName);
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(title, this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    // An empty message adds no label, which keeps a blank gap out of the layout.
    if (!message.isEmpty()) {
        auto* body = new QLabel(message, this);
        body->setObjectName("promptMessage");
        body->setTextFormat(Qt::PlainText);
        body->setWordWrap(true);
        layout->addWidget(body);
    }
    field_ = new QLineEdit(text, this);
    field_->setObjectName("promptField");
    field_->setPlaceholderText(placeholder);
    field_->setMinimumWidth(260);
    layout->addWidget(field_);
    auto* buttons = new QDialogButtonBox(this);
    auto* accept = buttons->addButton(acceptLabel, QDialogButtonBox::AcceptRole);
    accept->setObjectName("promptAccept");
    // As the default button it is pressed by Enter in the field, so the text can be accepted from
    // the keyboard.
    accept->setDefault(true);
    auto* cancel = buttons->addButton(uiText("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName("promptCancel");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

} // namespace Orvane
