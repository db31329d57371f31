/*
 * Opens a pane's preview, info and tool types windows, runs packing from the save panel to the
 * result alert, passes drops on, and ties a pending rename and an error message to their dialogs.
 * Results arrive through callbacks, by which time the parent or the pane may be gone, so the
 * callbacks hold QPointers and test them first. For renames and errors the pane model holds the
 * state: its signals open the dialogs, and closing a dialog clears the state in the model.
 */
#include "Orvane/views/browser/PaneDialogs.hpp"

#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <filesystem>

#include "Orvane/core/browser/DiskBrowserModel.hpp"
#include "Orvane/core/browser/DiskBrowserPaneModel.hpp"
#include "Orvane/core/browser/RenameNotice.hpp"
#include "Orvane/core/desktop/FileDialogs.hpp"
#include "Orvane/views/browser/BrowserAlerts.hpp"
#include "Orvane/views/browser/BrowserEntryInfoView.hpp"
#include "Orvane/views/browser/IconToolTypesSheet.hpp"
#include "Orvane/views/browser/PaneTexts.hpp"
#include "Orvane/views/browser/PreviewSheet.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"

namespace fs = std::filesystem;

namespace Orvane {

// The sheet hangs on the parent's window, so it covers the whole window even when `parent` is a
// small widget inside it. open() returns at once and the pointer isn't kept, so WA_DeleteOnClose
// is what frees the sheet.
void presentPreview(QWidget* parent, DiskBrowserPaneModel& pane, const BrowserEntry& entry) {
    auto* sheet = new PreviewSheet(pane, entry, parent->window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

void presentInfo(QWidget* parent, DiskBrowserPaneModel& pane, const BrowserEntry& entry) {
    auto* info = new BrowserEntryInfoView(entry, &pane, parent);
    // The size has to be settled before the move, since half of it is taken off the centre: a view
    // of 300 by 200 starts 150 to the left of the centre and 100 above it.
    info->adjustSize();
    const QPoint centre = parent->mapToGlobal(parent->rect().center());
    info->move(centre - QPoint(info->width() / 2, info->height() / 2));
    info->show();
}

void presentToolTypes(QWidget* parent, DiskBrowserPaneModel& pane, const BrowserEntry& entry) {
    auto* sheet = new IconToolTypesSheet(pane, entry, parent->window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

void presentPackPanel(QWidget* parent, DiskBrowserPaneModel& pane, const std::vector<BrowserEntry>& entries,
                      const BrowserServices& services) {
    if (!services.dialogs || entries.empty())
        return;
    SavePanelRequest request;
    request.proposedName = packProposedName(entries).toStdString();
    request.title = uiText("Pack as LHA Archive").toStdString();
    // Either may be destroyed before the panel or the packing answers. The entries are copied into
    // the callback because the caller's vector need not live that long. Without the pane nothing
    // is packed; without the parent the packing still runs but its result isn't shown.
    QPointer<QWidget> owner(parent);
    QPointer<DiskBrowserPaneModel> guard(&pane);
    services.dialogs->showSavePanel(request, [owner, guard, entries](const std::optional<fs::path>& chosen) {
        if (!chosen || !guard)
            return;
        const fs::path destination = *chosen;
        guard->packAsLHA(
            entries, destination,
            [owner, count = entries.size(),
             destination](Outcome<DiskBrowserPaneModel::PackedArchive> packed) {
                if (!owner)
                    return;
                QString message;
                if (!packed.ok())
                    message =
                        uiText("Packing failed: %1").arg(QString::fromStdString(failureText(packed.error())));
                else if (const auto& renamed = packed.value().renamed; renamed.empty())
                    message = packResultText(count, destination.filename().string(), packed.value().bytes);
                else
                    message = packResultText(count, destination.filename().string(), packed.value().bytes) +
                              "\n\n" + QString::fromStdString(renameNotice(renamed));
                showAlert(owner, "packResult", uiText("Pack as LHA Archive"), message, {},
                          packed.ok() ? QMessageBox::Information : QMessageBox::Warning);
            });
    });
}

void dropIntoPane(DiskBrowserPaneModel& pane, const std::vector<BrowserDropPayload>& payloads,
                  const std::optional<BrowserEntry>& target) {
    DiskBrowserModel* owner = pane.owner();
    if (!owner)
        return;
    // Without an endpoint for the target, or when the pane can't be changed, the drop is ignored
    // without a message.
    const auto endpoint = pane.transferEndpoint(target);
    if (!endpoint || !pane.canModify())
        return;
    owner->handleDrop(payloads, *endpoint, {&owner->leftPane(), &owner->rightPane(), &owner->browserPane()});
}

void watchPaneDialogs(QWidget* parent, DiskBrowserPaneModel& pane) {
    QPointer<DiskBrowserPaneModel> guard(&pane);
    // Shared by the lambdas below, which outlive this call. The QPointer inside turns null when
    // the prompt is destroyed, so it tells whether one still exists and keeps a second from
    // opening.
    auto renamePrompt = std::make_shared<QPointer<TextPrompt>>();
    auto showRename = [parent, guard, renamePrompt] {
        if (!guard || !guard->pendingRename() || *renamePrompt)
            return;
        const QString name = QString::fromStdString(guard->pendingRename()->name);
        auto* prompt = new TextPrompt(parent, "renamePrompt", uiText("Rename"),
                                      uiText("Rename \u201c%1\u201d").arg(name), uiText("New name"),
                                      QString::fromStdString(guard->renameDraft()), uiText("Rename"));
        *renamePrompt = prompt;
        QObject::connect(prompt->field(), &QLineEdit::textEdited, prompt, [guard](const QString& text) {
            if (guard)
                guard->setRenameDraft(text.toStdString());
        });
        // Runs however the prompt closes. An accepted prompt commits first, while the rename is
        // still pending; then either result clears it.
        QObject::connect(prompt, &QDialog::finished, prompt, [guard](int result) {
            if (!guard)
                return;
            if (result == QDialog::Accepted)
                guard->commitRename();
            guard->setPendingRename(std::nullopt);
        });
        prompt->open();
    };
    QObject::connect(
        &pane, &DiskBrowserPaneModel::pendingRenameChanged, parent, [guard, renamePrompt, showRename] {
            // The rename was dropped elsewhere, so its open prompt closes too. When the prompt's
            // own closing cleared the rename, the prompt is already hidden, and isVisible() keeps
            // it from being rejected a second time.
            if (guard && !guard->pendingRename() && *renamePrompt && (*renamePrompt)->isVisible())
                (*renamePrompt)->reject();
            showRename();
        });
    auto errorAlert = std::make_shared<QPointer<QWidget>>();
    auto showError = [parent, guard, errorAlert] {
        if (!guard || !guard->errorMessage() || *errorAlert)
            return;
        *errorAlert = showAlert(parent, "paneError", uiText("Amiga File Manager"),
                                QString::fromStdString(*guard->errorMessage()), [guard] {
                                    if (guard)
                                        guard->setErrorMessage(std::nullopt);
                                });
    };
    QObject::connect(&pane, &DiskBrowserPaneModel::errorMessageChanged, parent, showError);
    // The signals tell of changes, so a rename or an error that was there before the connections
    // is shown here.
    showRename();
    showError();
}

} // namespace Orvane
