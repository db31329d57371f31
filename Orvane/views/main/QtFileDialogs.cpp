#include "Orvane/views/main/QtFileDialogs.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

#include <memory>

namespace Orvane {

namespace {

// "*.lha" as a pattern that matches "ROADSHOW.LHA" too: file systems here tell letter case apart,
// and the panel (the desktop's own as much as Qt's) matches patterns as they are written.
QString anyCase(const QString& pattern) {
    QString out;
    for (const QChar c : pattern) {
        if (c.isLetter() && c.toLower() != c.toUpper())
            out += QString("[%1%2]").arg(c.toLower(), c.toUpper());
        else
            out += c;
    }
    return out;
}

QString filterText(const std::string& filter) {
    if (filter.empty())
        return {};
    QString text = QString::fromStdString(filter);
    // Bare patterns ("*.rom *.bin") get a name; "JSON (*.json)" is already one.
    QString name = text, patterns = text;
    if (const auto open = text.lastIndexOf('('); open >= 0 && text.endsWith(')')) {
        name = text.left(open).trimmed();
        patterns = text.mid(open + 1, text.size() - open - 2);
    }
    QStringList matching;
    for (const QString& pattern : patterns.split(' ', Qt::SkipEmptyParts))
        matching << anyCase(pattern);
    return name + " (" + matching.join(' ') + ")";
}

// Where a panel opens that has no folder of its own: where the last panel ended, else the home
// folder, never the folder the program happened to be started in.
QString& lastFolder() {
    static QString folder;
    return folder;
}

void startIn(QFileDialog* dialog, const std::optional<std::filesystem::path>& folder) {
    dialog->setDirectory(folder                    ? QString::fromStdString(folder->string())
                         : !lastFolder().isEmpty() ? lastFolder()
                                                   : QDir::homePath());
}

QString titleOr(const std::string& title, const char* fallback) {
    return title.empty() ? QCoreApplication::translate("FileDialogs", fallback)
                         : QString::fromStdString(title);
}

// Runs `done` once: with the chosen path, or with none when the panel is dismissed.
void present(QFileDialog* dialog, PanelCompletion done) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto completion = std::make_shared<PanelCompletion>(std::move(done));
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, completion](int result) {
        if (!*completion)
            return;
        PanelCompletion call = std::move(*completion);
        *completion = nullptr;
        const QStringList chosen = dialog->selectedFiles();
        lastFolder() = dialog->directory().absolutePath();
        if (result == QDialog::Accepted && !chosen.isEmpty())
            call(std::filesystem::path(chosen.first().toStdString()));
        else
            call(std::nullopt);
    });
    dialog->open();
}

} // namespace

void QtFileDialogs::showOpenPanel(const OpenPanelRequest& request, PanelCompletion done) {
    auto* dialog = new QFileDialog(
        parent_, titleOr(request.title, request.choosesFolder ? "Choose a Folder" : "Choose a File"));
    dialog->setObjectName("openPanel");
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(request.choosesFolder ? QFileDialog::Directory : QFileDialog::ExistingFile);
    if (request.choosesFolder)
        dialog->setOption(QFileDialog::ShowDirsOnly);
    if (const QString filter = filterText(request.nameFilter); !filter.isEmpty()) {
        dialog->setNameFilter(filter);
        // The patterns are written for any letter case; the name says what they are.
        dialog->setOption(QFileDialog::HideNameFilterDetails);
    }
    if (!request.message.empty())
        dialog->setLabelText(QFileDialog::LookIn, QString::fromStdString(request.message));
    startIn(dialog, request.startFolder);
    present(dialog, std::move(done));
}

void QtFileDialogs::showSavePanel(const SavePanelRequest& request, PanelCompletion done) {
    auto* dialog = new QFileDialog(parent_, titleOr(request.title, "Save As"));
    dialog->setObjectName("savePanel");
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    if (const QString filter = filterText(request.nameFilter); !filter.isEmpty()) {
        dialog->setNameFilter(filter);
        dialog->setOption(QFileDialog::HideNameFilterDetails);
    }
    startIn(dialog, request.startFolder);
    if (!request.message.empty())
        dialog->setLabelText(QFileDialog::LookIn, QString::fromStdString(request.message));
    dialog->selectFile(QString::fromStdString(request.proposedName));
    present(dialog, std::move(done));
    if (!request.warning.empty()) {
        // Over the panel, so it is read where the next choice is made.
        auto* warning = new QMessageBox(QMessageBox::Warning, dialog->windowTitle(),
                                        QString::fromStdString(request.warning), QMessageBox::Ok, dialog);
        warning->setObjectName("savePanelWarning");
        warning->setAttribute(Qt::WA_DeleteOnClose);
        warning->setWindowModality(Qt::WindowModal);
        warning->open();
    }
}

} // namespace Orvane
