#include "Orvane/core/updates/UpdaterGate.hpp"

#include "Orvane/core/run/BuildActivityState.hpp"

namespace Orvane {

UpdaterGate::UpdaterGate(BuildActivityState& activity, QObject* parent)
    : QObject(parent), activity_(&activity) {
    // Queued: the busy state is looked at again only after the change that signalled has been
    // fully applied, and never from inside the setter of the flow that made it.
    connect(&activity, &BuildActivityState::changed, this, &UpdaterGate::releasePendingRelaunchIfIdle,
            Qt::QueuedConnection);
}

std::optional<RelaunchBlock> UpdaterGate::relaunchBlockingReason(const BuildActivityState& activity) {
    if (activity.buildingImagePath())
        return RelaunchBlock::buildRunning;
    if (activity.flashingDiskID())
        return RelaunchBlock::cardBeingWritten;
    if (activity.emu68UpdateRunning())
        return RelaunchBlock::emu68Updating;
    return std::nullopt;
}

bool UpdaterGate::holdRelaunch(std::function<void()> relaunch) {
    if (!activity_ || !relaunchBlockingReason(*activity_))
        return false;
    pending_ = std::move(relaunch);
    return true;
}

void UpdaterGate::releasePendingRelaunchIfIdle() {
    if (!pending_ || !activity_ || relaunchBlockingReason(*activity_))
        return;
    auto relaunch = std::move(pending_);
    pending_ = nullptr;
    relaunch();
}

} // namespace Orvane
