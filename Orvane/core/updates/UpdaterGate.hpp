#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace Orvane {

class BuildActivityState;

// What keeps the application from relaunching into a new version right now.
enum class RelaunchBlock { buildRunning, cardBeingWritten, emu68Updating };

// Holds back the relaunch that completes an update while a build runs, a card is written or
// Emu68 is updated, and runs it once the busy state clears. Main thread only.
class UpdaterGate : public QObject {
    Q_OBJECT
public:
    explicit UpdaterGate(BuildActivityState& activity, QObject* parent = nullptr);

    // First match wins: a build, then a card write, then an Emu68 update.
    static std::optional<RelaunchBlock> relaunchBlockingReason(const BuildActivityState& activity);

    // Answers false when nothing is busy: the caller relaunches at once and anything held stays
    // as it was. Otherwise `relaunch` is held in place of any earlier one (which is dropped
    // unrun) and answers true.
    bool holdRelaunch(std::function<void()> relaunch);

    bool isHolding() const { return static_cast<bool>(pending_); }

private:
    void releasePendingRelaunchIfIdle();

    QPointer<BuildActivityState> activity_;
    std::function<void()> pending_;
};

} // namespace Orvane
