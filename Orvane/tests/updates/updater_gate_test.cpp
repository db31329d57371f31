// The relaunch after an update waits for builds, card writes and Emu68 updates to end.

#include <gtest/gtest.h>

#include "Orvane/core/run/BuildActivityState.hpp"
#include "Orvane/core/updates/UpdaterGate.hpp"
#include "testing/qt/EventLoop.hpp"

using namespace Orvane;
// clock-ok: a declaration; each use gives its own reason
using OrvaneTesting::spinFor;
using OrvaneTesting::spinUntil;
using namespace std::chrono_literals;

TEST(UpdaterGate, ReasonsInOrder) {
    BuildActivityState activity;
    EXPECT_EQ(UpdaterGate::relaunchBlockingReason(activity), std::nullopt);
    activity.setEmu68UpdateRunning(true);
    EXPECT_EQ(UpdaterGate::relaunchBlockingReason(activity), RelaunchBlock::emu68Updating);
    activity.setFlashingDiskID("sdb");
    EXPECT_EQ(UpdaterGate::relaunchBlockingReason(activity), RelaunchBlock::cardBeingWritten);
    activity.setBuildingImagePath("/tmp/card.img");
    EXPECT_EQ(UpdaterGate::relaunchBlockingReason(activity), RelaunchBlock::buildRunning);
}

TEST(UpdaterGate, IdleRelaunchIsNotHeld) {
    BuildActivityState activity;
    UpdaterGate gate(activity);
    int runs = 0;
    EXPECT_FALSE(gate.holdRelaunch([&] { ++runs; }));
    EXPECT_FALSE(gate.isHolding());
    activity.setFlashingDiskID("sdb");
    activity.setFlashingDiskID(std::nullopt);
    // clock-ok: a while for a run that must NOT come; a slow machine only misses it
    spinFor(50ms);
    EXPECT_EQ(runs, 0); // the caller relaunches itself; the gate never runs what it did not hold
}

TEST(UpdaterGate, HeldRelaunchFollowsWhenEverythingEnds) {
    BuildActivityState activity;
    UpdaterGate gate(activity);
    activity.setFlashingDiskID("sdb");
    activity.setEmu68UpdateRunning(true);
    int first = 0, second = 0;
    EXPECT_TRUE(gate.holdRelaunch([&] { ++first; }));
    EXPECT_TRUE(gate.holdRelaunch([&] { ++second; })); // replaces the first

    activity.setFlashingDiskID(std::nullopt); // the Emu68 update still runs
    // clock-ok: a while for a run that must NOT come; a slow machine only misses it
    spinFor(50ms);
    EXPECT_EQ(second, 0);
    EXPECT_TRUE(gate.isHolding());

    activity.setEmu68UpdateRunning(false);
    ASSERT_TRUE(spinUntil([&] { return second == 1; }));
    EXPECT_EQ(first, 0);
    EXPECT_FALSE(gate.isHolding());

    // Released once: later changes of the busy state run nothing again.
    activity.setBuildingImagePath("/tmp/x.img");
    activity.setBuildingImagePath(std::nullopt);
    // clock-ok: a while for a run that must NOT come; a slow machine only misses it
    spinFor(50ms);
    EXPECT_EQ(second, 1);
}

TEST(UpdaterGate, ChangesThatLeaveItBusyKeepWaiting) {
    BuildActivityState activity;
    UpdaterGate gate(activity);
    activity.setBuildingImagePath("/tmp/a.img");
    int runs = 0;
    EXPECT_TRUE(gate.holdRelaunch([&] { ++runs; }));
    // A build that ends straight into a card write never finds the application idle.
    activity.setFlashingDiskID("sdb");
    activity.setBuildingImagePath(std::nullopt);
    // clock-ok: a while for a run that must NOT come; a slow machine only misses it
    spinFor(50ms);
    EXPECT_EQ(runs, 0);
    activity.setFlashingDiskID(std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return runs == 1; }));
}
