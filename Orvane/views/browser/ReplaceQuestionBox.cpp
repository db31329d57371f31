/*
 * Words the question a transfer asks before it writes over an item, shows it in a window-modal
 * message box and hands the user's choice to a callback. The two text functions depend on the
 * question alone, and merges switches their wording between a drawer and a file. The box opens
 * without blocking, so the caller continues at once and the answer arrives later from a signal.
 */
#include "Orvane/views/browser/ReplaceQuestionBox.hpp"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

#include <map>
#include <memory>
#include <utility>

#include "Orvane/views/browser/PaneTexts.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"
#include "diskkit/formats/ByteCountText.hpp"

namespace Orvane {

using TransferEngine::ReplaceAnswer;
using TransferEngine::ReplaceQuestion;

namespace {

// A drawer shows its date alone and its size is ignored; a file shows both. The caller below
// passes question.merges as isDirectory.
QString itemFigures(bool isDirectory, int64_t size, const std::optional<DiskKit::AmigaTimePoint>& date) {
    const QString when = dateText(date);
    if (isDirectory)
        return uiText("modified %1").arg(when);
    return uiText("%1, modified %2").arg(QString::fromStdString(DiskKit::byteCountText(size)), when);
}

} // namespace

QString replaceQuestionText(const ReplaceQuestion& question) {
    const QString name = QString::fromStdString(question.name);
    return question.merges ? uiText("A drawer named “%1” already exists here.").arg(name)
                           : uiText("An item named “%1” already exists here.").arg(name);
}

QString replaceQuestionDetails(const ReplaceQuestion& question) {
    const QString what =
        question.merges
            ? uiText("Merging puts what the copied drawer holds into the one here; each item of the same "
                     "name inside is asked about in turn.")
            : uiText("Replacing it puts the copied file in its place.");
    return what + "\n\n" +
           uiText("Here now: %1")
               .arg(itemFigures(question.merges, question.presentSize, question.presentDate)) +
           "\n" +
           uiText("Copied: %1")
               .arg(itemFigures(question.merges, question.incomingSize, question.incomingDate));
}

QMessageBox* askBeforeReplacing(QWidget* parent, const ReplaceQuestion& question,
                                std::function<void(ReplaceAnswer)> answered) {
    auto* box = new QMessageBox(QMessageBox::Question, uiText("Amiga File Manager"),
                                replaceQuestionText(question), QMessageBox::NoButton, parent);
    box->setObjectName("replaceQuestion");
    // A name with characters such as < must not be read as rich text.
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(replaceQuestionDetails(question));
    std::map<QAbstractButton*, ReplaceAnswer> answers;
    auto add = [&](const QString& label, const char* name, QMessageBox::ButtonRole role,
                   ReplaceAnswer answer) {
        QPushButton* button = box->addButton(label, role);
        button->setObjectName(name);
        answers[button] = answer;
        return button;
    };
    add(uiText("Stop"), "replaceStop", QMessageBox::RejectRole, ReplaceAnswer::stop);
    add(uiText("Replace All"), "replaceAll", QMessageBox::YesRole, ReplaceAnswer::replaceAll);
    add(uiText("Skip"), "replaceSkip", QMessageBox::NoRole, ReplaceAnswer::skip);
    // Enter takes this button. Merge and Replace give the same answer, replace; the label alone
    // differs.
    box->setDefaultButton(add(question.merges ? uiText("Merge") : uiText("Replace"), "replaceOne",
                              QMessageBox::AcceptRole, ReplaceAnswer::replace));
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The two handlers below share one function through this pointer; with a copy each, emptying
    // one would leave the other able to answer again.
    auto once = std::make_shared<std::function<void(ReplaceAnswer)>>(std::move(answered));
    QObject::connect(box, &QMessageBox::buttonClicked, box, [answers, once](QAbstractButton* clicked) {
        const auto it = answers.find(clicked);
        // exchange empties the shared function before it runs, so the finished signal that follows
        // the click finds nothing to call. An empty answered is skipped too.
        if (*once && it != answers.end())
            std::exchange(*once, nullptr)(it->second);
    });
    // The function is still set here when the box closed without one of its buttons being clicked;
    // the answer is then stop.
    QObject::connect(box, &QMessageBox::finished, box, [once] {
        if (*once)
            std::exchange(*once, nullptr)(ReplaceAnswer::stop);
    });
    box->open();
    return box;
}

} // namespace Orvane
