/*
 * Builds a tool button whose popup menu starts the floppy transfers and picks the controller
 * device. A transfer entry opens a file panel, and the panel's callback hands the chosen path to
 * the controller; a panel that yields no path starts nothing. A device entry only writes the
 * setting, and the check marks are then set from what the user defaults hold, so a change made
 * elsewhere shows here too. The controller's busy signal switches the transfer entries on and off.
 */
#include "Orvane/views/floppy/FloppyMenu.hpp"

#include <QActionGroup>
#include <QMenu>
#include <QStyle>

#include "Orvane/core/desktop/FileDialogs.hpp"
#include "Orvane/core/floppy/FloppyController.hpp"
#include "Orvane/core/settings/FloppyOptions.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"

namespace Orvane {

namespace {

// The two product names stay the same in every language, so only "Auto-detect" goes through tr().
QString deviceTitle(FloppyDeviceKind kind) {
    switch (kind) {
    case FloppyDeviceKind::autoDetect:
        return QObject::tr("Auto-detect");
    case FloppyDeviceKind::greaseweazle:
        return "Greaseweazle";
    case FloppyDeviceKind::drawbridge:
        return "DrawBridge";
    }
    // Reached only for a value outside the enumerators above; the entry would then have an empty
    // title.
    return {};
}

} // namespace

// The controller and the defaults are held by reference and must outlive the button. `dialogs` is
// moved into its member, so the lambdas below reach it through `this` and not through the emptied
// parameter.
FloppyMenu::FloppyMenu(FloppyController& floppy, std::function<void(const std::filesystem::path&)> onADFRead,
                       UserDefaults& defaults, std::shared_ptr<FileDialogs> dialogs, QWidget* parent)
    : QToolButton(parent), floppy_(floppy), defaults_(defaults), dialogs_(std::move(dialogs)) {
    setObjectName("floppyMenu");
    setText(tr("Floppy"));
    setIcon(style()->standardIcon(QStyle::SP_DriveFDIcon));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(this);
    menu->setObjectName("floppyMenuItems");
    setMenu(menu);

    // `onADFRead` is copied into both lambdas because the constructor's parameter is long gone
    // when the entry is picked and the panel answers.
    readADF_ = menu->addAction(tr("Read Floppy to ADF\u2026"), this, [this, onADFRead] {
        dialogs_->showSavePanel({"ADF floppy images (*.adf)",
                                 "Floppy.adf",
                                 std::nullopt,
                                 tr("Read Floppy to ADF").toStdString(),
                                 {}},
                                [this, onADFRead](const std::optional<std::filesystem::path>& chosen) {
                                    if (chosen)
                                        floppy_.readADF(*chosen, std::nullopt, onADFRead);
                                });
    });
    writeADF_ = menu->addAction(tr("Write ADF to Floppy\u2026"), this, [this] {
        dialogs_->showOpenPanel(
            {false, "ADF floppy images (*.adf *.ADF)", tr("Write ADF to Floppy").toStdString(),
             tr("Choose the ADF image to write onto the floppy in the drive.").toStdString(), std::nullopt},
            [this](const std::optional<std::filesystem::path>& chosen) {
                if (chosen)
                    floppy_.writeADF(*chosen);
            });
    });
    menu->addSeparator();
    readSCP_ = menu->addAction(tr("Read Flux to SCP Image\u2026"), this, [this] {
        dialogs_->showSavePanel({"SCP flux images (*.scp)",
                                 "Floppy.scp",
                                 std::nullopt,
                                 tr("Read Flux to SCP Image").toStdString(),
                                 {}},
                                [this](const std::optional<std::filesystem::path>& chosen) {
                                    if (chosen)
                                        floppy_.readSCP(*chosen);
                                });
    });
    writeSCP_ = menu->addAction(tr("Write SCP Image to Floppy\u2026"), this, [this] {
        dialogs_->showOpenPanel(
            {false, "SCP flux images (*.scp *.SCP)", tr("Write SCP Image to Floppy").toStdString(),
             tr("Choose the flux image to write onto the floppy in the drive.").toStdString(), std::nullopt},
            [this](const std::optional<std::filesystem::path>& chosen) {
                if (chosen)
                    floppy_.writeSCP(*chosen);
            });
    });
    // The controller choice sits in the menu itself, checked where the settings point.
    menu->addSection(tr("Device"));
    devices_ = new QActionGroup(this);
    devices_->setExclusive(true);
    for (const FloppyDeviceKind kind : allFloppyDeviceKinds) {
        QAction* action = menu->addAction(deviceTitle(kind));
        action->setCheckable(true);
        // The data is the same raw value that is saved under the setting's key, which lets
        // followSettings() find the entry by comparing strings.
        action->setData(rawValue(kind));
        devices_->addAction(action);
        // triggered() comes from the user picking an entry, not from setChecked(), so
        // followSettings() can move the check mark without writing the setting again.
        connect(action, &QAction::triggered, this,
                [this, kind] { defaults_.setString(FloppyOptions::deviceKindKey, rawValue(kind)); });
    }

    connect(&defaults_, &UserDefaults::changed, this, [this] { followSettings(); });
    connect(&floppy_, &FloppyController::busyChanged, this, [this] { followController(); });
    // The signals report later changes only, so both states are read once here to set the first
    // check mark and the first enabled states.
    followSettings();
    followController();
}

QList<QAction*> FloppyMenu::deviceActions() const {
    return devices_->actions();
}

void FloppyMenu::followSettings() {
    const QString current = rawValue(FloppyOptions::deviceKind(defaults_));
    for (QAction* action : devices_->actions())
        action->setChecked(action->data().toString() == current);
}

// The device entries are left out on purpose of this list: they stay selectable while a transfer
// runs.
void FloppyMenu::followController() {
    const bool idle = !floppy_.isBusy();
    for (QAction* action : {readADF_, writeADF_, readSCP_, writeSCP_})
        action->setEnabled(idle);
}

} // namespace Orvane
