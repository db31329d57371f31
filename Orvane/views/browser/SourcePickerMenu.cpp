/*
 * Offers the sources a pane can show in a tool button's menu and opens the chosen one as that
 * pane's busy work. Images and folders go through a file panel to openInPane, a physical disk goes
 * through DeviceConfirmSheet to openDevice, and a source already open is shown again. rebuild
 * makes the entries afresh from the pane, the last build and availableDisks_, which refreshDisks
 * fills from a worker thread. Panels, sheets and busy work finish later, so their callbacks hold
 * guarded pointers and test them before use.
 */
#include "Orvane/views/browser/SourcePickerMenu.hpp"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>
#include <thread>

#include "Orvane/core/browser/BackgroundWork.hpp" // onMainThread
#include "Orvane/core/browser/BrowsableDisks.hpp"
#include "Orvane/core/browser/DiskBrowserModel.hpp"
#include "Orvane/core/browser/DiskBrowserPaneModel.hpp"
#include "Orvane/core/desktop/DiskLabel.hpp"
#include "Orvane/core/desktop/DiskService.hpp"
#include "Orvane/core/desktop/FileDialogs.hpp"
#include "Orvane/core/run/BuildActivityState.hpp"
#include "Orvane/views/buildscreen/Symbols.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"

namespace fs = std::filesystem;

namespace Orvane {

namespace {

// Opens the source in the pane as its busy work; refusals land in the pane's error message.
void openInPane(DiskBrowserPaneModel& pane, const BrowserSourceDescriptor& descriptor) {
    // A pane without an owner opens nothing.
    if (!pane.owner())
        return;
    QPointer<DiskBrowserPaneModel> guard(&pane);
    pane.runBusy([guard, descriptor](Completion done) {
        // The pane may be gone by the time the work starts. done is called on this path too, since
        // it is how the job reports its end.
        if (!guard)
            return done(nullptr);
        guard->open(descriptor, nullptr, false, done);
    });
}

} // namespace

// Does nothing without a dialogs service. The panel's filter and the kind of descriptor both
// follow adf, so the chosen path is opened as an Adf or an Image by the menu entry used, not by
// the file's extension.
void openImagePanel(bool adf, DiskBrowserPaneModel& pane, const BrowserServices& services) {
    if (!services.dialogs)
        return;
    OpenPanelRequest request;
    request.nameFilter = adf ? "*.adf" : "*.hdf *.hda *.img *.hdz *.raw";
    QPointer<DiskBrowserPaneModel> guard(&pane);
    services.dialogs->showOpenPanel(request, [guard, adf](const std::optional<fs::path>& chosen) {
        // Nothing opens when no path came back or the pane was destroyed while the panel was up.
        if (!guard || !chosen)
            return;
        using D = BrowserSourceDescriptor;
        openInPane(*guard, adf ? D{D::Adf{*chosen}} : D{D::Image{*chosen}});
    });
}

void openFolderPanel(DiskBrowserPaneModel& pane, const BrowserServices& services) {
    if (!services.dialogs)
        return;
    OpenPanelRequest request;
    request.choosesFolder = true;
    QPointer<DiskBrowserPaneModel> guard(&pane);
    services.dialogs->showOpenPanel(request, [guard](const std::optional<fs::path>& chosen) {
        if (guard && chosen)
            openInPane(*guard, {BrowserSourceDescriptor::HostFolder{*chosen}});
    });
}

// choice_ stays at cancel unless one of the two browse buttons sets it, so Cancel, Esc and closing
// the window all count as a refusal.
DeviceConfirmSheet::DeviceConfirmSheet(const Disk& disk, QWidget* parent) : QDialog(parent) {
    setObjectName("deviceConfirmSheet");
    setWindowTitle(uiText("Browse Disk"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(420);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    auto* titleRow = new QHBoxLayout;
    auto* symbol = new QLabel(this);
    symbol->setPixmap(symbolIcon("sdcard").pixmap(22, 22));
    titleRow->addWidget(symbol);
    // Both texts are filled in by one arg call, so a %2 inside the disk's id is not taken for a
    // placeholder.
    auto* title = new QLabel(uiText("Browse %1 \u2014 %2?")
                                 .arg(QString::fromStdString(disk.id), QString::fromStdString(disk.name)),
                             this);
    title->setObjectName("deviceConfirmTitle");
    title->setTextFormat(Qt::PlainText);
    title->setFont(scaledFont(title->font(), 1.1));
    titleRow->addWidget(title, 1);
    layout->addLayout(titleRow);
    auto* body = new QLabel(QString::fromStdString(displayLabel(disk)) + "\n\n" +
                                uiText("All volumes of this disk will be unmounted, then the system asks for "
                                       "authorization to access it. Read-only is safe; read-write lets you "
                                       "modify the card directly."),
                            this);
    body->setObjectName("deviceConfirmBody");
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    body->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(body);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(uiText("Cancel"), this);
    cancel->setObjectName("deviceCancel");
    auto* readWrite = new QPushButton(uiText("Read-Write"), this);
    readWrite->setObjectName("deviceReadWrite");
    // A focused auto-default button would take Enter in a dialog; with that off here and on
    // Cancel, Enter goes to the read-only button.
    readWrite->setAutoDefault(false);
    auto* readOnly = new QPushButton(uiText("Browse Read-Only"), this);
    readOnly->setObjectName("deviceReadOnly");
    readOnly->setDefault(true);
    cancel->setAutoDefault(false);
    buttons->addWidget(cancel);
    buttons->addWidget(readWrite);
    buttons->addWidget(readOnly);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(readWrite, &QPushButton::clicked, this, [this] {
        // Set before accept, because accept emits finished and chooseDisk reads the choice in that
        // handler.
        choice_ = Choice::readWrite;
        accept();
    });
    connect(readOnly, &QPushButton::clicked, this, [this] {
        choice_ = Choice::readOnly;
        accept();
    });
}

SourcePickerMenu::SourcePickerMenu(DiskBrowserPaneModel& pane, BrowserServices services, QWidget* parent)
    : QToolButton(parent), pane_(&pane), services_(std::move(services)) {
    setObjectName("sourcePicker");
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setAutoRaise(true);
    menu_ = new QMenu(this);
    menu_->setObjectName("sourceMenu");
    setMenu(menu_);
    // Entries are made again at each opening, so sources opened or closed since the last time are
    // shown as they are now.
    connect(menu_, &QMenu::aboutToShow, this, [this] { rebuild(); });
    rebuild();
}

// Lists the disks on the first show only; later shows keep the list until Refresh List is chosen.
void SourcePickerMenu::showEvent(QShowEvent* event) {
    QToolButton::showEvent(event);
    if (!shownOnce_) {
        shownOnce_ = true;
        refreshDisks();
    }
}

void SourcePickerMenu::refreshDisks() {
    if (!services_.disks)
        return;
    // Numbers this request so that only the newest counts: if request 1 is still running when
    // request 2 starts, listing_ is 2 and the late result of 1 is dropped.
    const uint64_t listing = ++listing_;
    QPointer<SourcePickerMenu> self(this);
    // lsblk may take its whole time-out: the list is read on a worker, never on the main thread.
    std::thread([self, listing, disks = services_.disks] {
        std::vector<Disk> found;
        // An exception leaving a thread's function would end the program. A failed listing gives
        // an empty list instead, shown as no disks found.
        try {
            found = browsableDisks(*disks);
        } catch (...) {
        }
        onMainThread([self, listing, found = std::move(found)]() mutable {
            // Tested here on the main thread, as the detached thread can outlive the menu.
            if (!self || self->listing_ != listing)
                return;
            self->availableDisks_ = std::move(found);
            self->rebuild();
        });
    }).detach();
}

void SourcePickerMenu::chooseDisk(const Disk& disk) {
    // One question at a time; a sheet that was answered may still wait for its deletion.
    if (sheet_ && sheet_->isVisible())
        return;
    sheet_ = new DeviceConfirmSheet(disk, window());
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<DiskBrowserPaneModel> pane = pane_;
    QPointer<DeviceConfirmSheet> sheet = sheet_;
    // The disk is copied into the handler because the caller's reference may be gone by the time
    // the sheet is answered.
    connect(sheet_, &QDialog::finished, this, [disk, pane, sheet] {
        const auto choice = sheet ? sheet->choice() : DeviceConfirmSheet::Choice::cancel;
        if (choice == DeviceConfirmSheet::Choice::cancel || !pane)
            return;
        const bool writable = choice == DeviceConfirmSheet::Choice::readWrite;
        pane->runBusy([pane, disk, writable](Completion done) {
            if (!pane)
                return done(nullptr);
            pane->openDevice(disk, writable, done);
        });
    });
    sheet_->open();
}

void SourcePickerMenu::rebuild() {
    menu_->clear();
    // With the pane destroyed the menu stays empty.
    if (!pane_)
        return;
    DiskBrowserPaneModel& pane = *pane_;
    menu_->addAction(uiText("Open Image (.hdf/.img)…"), this, [this] {
        if (pane_)
            openImagePanel(false, *pane_, services_);
    });
    menu_->addAction(uiText("Open ADF…"), this, [this] {
        if (pane_)
            openImagePanel(true, *pane_, services_);
    });
    menu_->addAction(uiText("Open Host Folder…"), this, [this] {
        if (pane_)
            openFolderPanel(*pane_, services_);
    });
    if (services_.activity && services_.activity->lastBuiltImageURL()) {
        const fs::path image = *services_.activity->lastBuiltImageURL();
        // The image may have been moved or deleted since the build. This form of exists does not
        // throw; a path that cannot be checked gets no entry.
        std::error_code error;
        if (fs::exists(image, error))
            menu_->addAction(
                uiText("Open Last Built Image (%1)").arg(QString::fromStdString(image.filename().string())),
                this, [this, image] {
                    if (pane_)
                        openInPane(*pane_, {BrowserSourceDescriptor::Image{image}});
                });
    }
    if (DiskBrowserModel* owner = pane.owner(); owner && !owner->openSources().empty()) {
        menu_->addSection(uiText("Open Sources"));
        for (const OpenSourcePtr& source : owner->openSources()) {
            QAction* action = menu_->addAction(QString::fromStdString(source->descriptor().displayName()));
            action->setObjectName(QString::fromStdString(source->id()));
            // Held weakly so that a menu entry does not keep a closed source alive. A click locks
            // it, and the job then holds it until it has run.
            std::weak_ptr<OpenSource> weak = source;
            connect(action, &QAction::triggered, this, [this, weak] {
                const auto shown = weak.lock();
                if (!pane_ || !shown)
                    return;
                QPointer<DiskBrowserPaneModel> guard = pane_;
                pane_->runBusy([guard, shown](Completion done) {
                    if (!guard)
                        return done(nullptr);
                    guard->show(shown, std::nullopt, done);
                });
            });
        }
    }
    QMenu* devices = menu_->addMenu(uiText("Physical Device"));
    devices->setObjectName("physicalDeviceMenu");
    if (availableDisks_.empty()) {
        // Also seen before the first listing has come back.
        devices->addAction(uiText("No external disks found"))->setEnabled(false);
    } else {
        for (const Disk& disk : availableDisks_) {
            const QString title =
                QString::fromStdString(disk.id + " \u2014 " + disk.name + " (" + displayLabel(disk) + ")");
            QAction* action = devices->addAction(title);
            action->setObjectName(QString::fromStdString(disk.id));
            // The action keeps its own copy of the disk, since a refresh replaces availableDisks_.
            connect(action, &QAction::triggered, this, [this, disk] { chooseDisk(disk); });
        }
    }
    devices->addSeparator();
    devices->addAction(uiText("Refresh List"), this, [this] { refreshDisks(); });
}

} // namespace Orvane
