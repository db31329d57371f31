#include "Orvane/views/main/QtFileDialogs.hpp"

#include <QFileDialog>

#include <memory>

namespace Orvane {

namespace {

QString filterText(const std::string& filter) {
    if (filter.empty())
        return {};
    const QString text = QString::fromStdString(filter);
    // Bare patterns ("*.rom *.bin") get a name; "JSON (*.json)" is already one.
    return text.contains('(') ? text : text + " (" + text + ")";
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
        if (result == QDialog::Accepted && !chosen.isEmpty())
            call(std::filesystem::path(chosen.first().toStdString()));
        else
            call(std::nullopt);
    });
    dialog->open();
}

} // namespace

void QtFileDialogs::showOpenPanel(const OpenPanelRequest& request, PanelCompletion done) {
    auto* dialog = new QFileDialog(parent_, QString::fromStdString(request.title));
    dialog->setObjectName("openPanel");
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(request.choosesFolder ? QFileDialog::Directory : QFileDialog::ExistingFile);
    if (request.choosesFolder)
        dialog->setOption(QFileDialog::ShowDirsOnly);
    if (const QString filter = filterText(request.nameFilter); !filter.isEmpty())
        dialog->setNameFilter(filter);
    if (!request.message.empty())
        dialog->setLabelText(QFileDialog::LookIn, QString::fromStdString(request.message));
    if (request.startFolder)
        dialog->setDirectory(QString::fromStdString(request.startFolder->string()));
    present(dialog, std::move(done));
}

void QtFileDialogs::showSavePanel(const SavePanelRequest& request, PanelCompletion done) {
    auto* dialog = new QFileDialog(parent_);
    dialog->setObjectName("savePanel");
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    if (const QString filter = filterText(request.nameFilter); !filter.isEmpty())
        dialog->setNameFilter(filter);
    if (request.startFolder)
        dialog->setDirectory(QString::fromStdString(request.startFolder->string()));
    dialog->selectFile(QString::fromStdString(request.proposedName));
    present(dialog, std::move(done));
}

} // namespace Orvane
