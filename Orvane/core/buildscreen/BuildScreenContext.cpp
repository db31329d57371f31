/*
 * Gathers the change signals of the view model, its build controller, its media scan and the user
 * defaults, and passes them on to the views as one delayed modelChanged(). Busy and settings
 * changes are also forwarded at once through signals of their own. Edits made here go through the
 * view model, whose signals then come back the same way.
 */
#include "Orvane/core/buildscreen/BuildScreenContext.hpp"

#include <QMetaMethod>
#include <QTimer>

#include "Orvane/core/settings/UserDefaults.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"

namespace Orvane {

BuildScreenContext::BuildScreenContext(MainViewModel& vm, UserDefaults& defaults,
                                       std::shared_ptr<FileDialogs> dialogs, QObject* parent)
    : QObject(parent), vm_(vm), defaults_(defaults), dialogs_(std::move(dialogs)) {
    connect(&vm_, &MainViewModel::isRunningChanged, this, &BuildScreenContext::busyChanged);
    connect(&vm_.buildController(), &BuildController::isBuildingChanged, this,
            &BuildScreenContext::busyChanged);
    connect(&defaults_, &UserDefaults::changed, this, &BuildScreenContext::settingsChanged);
    connect(&defaults_, &UserDefaults::changed, this, &BuildScreenContext::noteModelChange);
    // Every change signal of the view model, of its build controller and of its install-media
    // scan, including ones added later, so no view misses a field it reads.
    const QMetaMethod note = metaObject()->method(metaObject()->indexOfSlot("noteModelChange()"));
    // Counting starts after QObject's own methods, which leaves out destroyed() and
    // objectNameChanged(). The slot takes no arguments, so a signal with any parameters can be
    // connected to it.
    for (QObject* source : std::initializer_list<QObject*>{&vm_, &vm_.buildController(), &vm_.media()}) {
        const QMetaObject* meta = source->metaObject();
        for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i)
            if (meta->method(i).methodType() == QMetaMethod::Signal)
                connect(source, meta->method(i), this, note);
    }
}

void BuildScreenContext::noteModelChange() {
    if (modelChangePending_)
        return;
    // The flag is cleared before the signal goes out, so a change made by a view in answer to it
    // schedules another round instead of being lost.
    modelChangePending_ = true;
    QTimer::singleShot(0, this, [this] {
        modelChangePending_ = false;
        emit modelChanged();
    });
}

void BuildScreenContext::setPartitionImports(PartitionImports imports) {
    partitionImports_ = std::move(imports);
    noteModelChange();
}

bool BuildScreenContext::isBusy() const {
    return vm_.isRunning() || vm_.isBuilding();
}

UIMode BuildScreenContext::uiMode() const {
    return BuildScreenSettings::uiMode(defaults_);
}

// The correction is tried on a reduced copy, and only its screen section is carried into the full
// configuration, so no other setting is touched.
void BuildScreenContext::normalizeScreenSelection() {
    BuildKit::BuildConfiguration corrected = vm_.hardwareOnlyConfiguration();
    corrected.normalizeScreenModeSelection();
    if (corrected.screen == vm_.sectionScreen())
        return;
    BuildKit::BuildConfiguration c = vm_.configuration();
    c.screen = corrected.screen;
    vm_.setConfiguration(c);
}

void BuildScreenContext::applySizePreset(SizePreset preset) {
    // The qualifier is needed: the bare name would find this member function.
    Orvane::applySizePreset(vm_, preset, defaults_);
}

} // namespace Orvane
