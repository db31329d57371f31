#pragma once

#include <QObject>

#include <memory>

#include "Orvane/core/buildscreen/BuildScreenSettings.hpp"
#include "Orvane/core/buildscreen/OtherSystems.hpp"
#include "Orvane/core/settings/SizePresets.hpp"

namespace Orvane {

class FileDialogs;
class MainViewModel;
class UserDefaults;

// What every view of the build screen works with, in the main window and in the guided build
// alike: the one view model, the user defaults, the file panels, and the rules they share. Views
// keep no configuration of their own; each edit goes through the view model. Main thread only.
class BuildScreenContext : public QObject {
    Q_OBJECT
public:
    BuildScreenContext(MainViewModel& vm, UserDefaults& defaults, std::shared_ptr<FileDialogs> dialogs,
                       QObject* parent = nullptr);

    MainViewModel& vm() const { return vm_; }
    UserDefaults& defaults() const { return defaults_; }
    // The panels; none where the program has no windows.
    FileDialogs* dialogs() const { return dialogs_.get(); }

    // A card write or a build runs: controls that start disk or build work are disabled.
    bool isBusy() const;
    UIMode uiMode() const;

    // Keeps the chosen screen mode and colour depth valid for the hardware; writes the
    // configuration only when something had to change.
    void normalizeScreenSelection();
    void applySizePreset(SizePreset preset);

    // How partitions of other images and cards come into the layout (empty members: not here).
    const PartitionImports& partitionImports() const { return partitionImports_; }
    void setPartitionImports(PartitionImports imports);

    // Whether a modelChanged() is on its way (a change was noted this turn of the event loop).
    bool modelChangePending() const { return modelChangePending_; }

signals:
    void busyChanged();
    // Something the view model shows changed; sent once per turn of the event loop however many
    // of its fields changed, so views redraw from its current state.
    void modelChanged();
    // Some user default changed (its readers look again).
    void settingsChanged();

private slots:
    void noteModelChange();

private:
    MainViewModel& vm_;
    UserDefaults& defaults_;
    std::shared_ptr<FileDialogs> dialogs_;
    PartitionImports partitionImports_;
    bool modelChangePending_ = false;
};

} // namespace Orvane
