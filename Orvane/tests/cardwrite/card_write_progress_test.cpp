#include "Orvane/core/cardwrite/CardWriteProgress.hpp"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Orvane;

TEST(CardWriteProgress, SmallStepsAreDroppedButTheEndAndEveryLabelCount) {
    CardWriteProgress progress;
    progress.begin("Unmounting sdb…", [] {});
    EXPECT_TRUE(progress.active());
    EXPECT_TRUE(progress.indeterminate());

    struct Step {
        double fraction;
        double stored;
    };
    for (const Step& step :
         {Step{0.100, 0.100}, Step{0.105, 0.100}, Step{0.111, 0.111}, Step{0.995, 0.995}, Step{1.0, 1.0}}) {
        progress.update(step.fraction, "Writing");
        EXPECT_DOUBLE_EQ(progress.fraction(), step.stored) << step.fraction;
    }
    EXPECT_FALSE(progress.indeterminate());

    // A dropped fraction still clears indeterminate and takes the new label.
    progress.begin("Waiting for authorization…", [] {});
    EXPECT_TRUE(progress.indeterminate());
    progress.update(0.004, "Writing to card sdb — 1 / 1000 MiB");
    EXPECT_FALSE(progress.indeterminate());
    EXPECT_DOUBLE_EQ(progress.fraction(), 0.0);
    EXPECT_EQ(progress.label(), "Writing to card sdb — 1 / 1000 MiB");
}

TEST(CardWriteProgress, CancelCallsBackOnceAndEndReturnsToIdle) {
    CardWriteProgress progress;
    QSignalSpy changes(&progress, &CardWriteProgress::changed);
    int cancels = 0;
    progress.begin("Unmounting sdb…", [&] { ++cancels; });
    EXPECT_TRUE(progress.onCancel());
    const int afterBegin = changes.count();
    progress.update(0.5, "Writing");
    progress.cancel();
    progress.cancel();
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(progress.cancelling());
    EXPECT_TRUE(progress.active()) << "cancel stops nothing by itself";
    EXPECT_EQ(progress.label(), "Cancelling…");

    const int beforeRepeat = changes.count();
    progress.update(0.5, "Cancelling…");
    EXPECT_EQ(changes.count(), beforeRepeat) << "writing the same values signals nothing";
    EXPECT_GT(beforeRepeat, afterBegin);

    progress.end();
    EXPECT_FALSE(progress.active());
    EXPECT_FALSE(progress.cancelling());
    EXPECT_FALSE(progress.onCancel());
    EXPECT_EQ(progress.label(), "");
    EXPECT_DOUBLE_EQ(progress.fraction(), 0.0);
    EXPECT_FALSE(progress.indeterminate()) << "end keeps indeterminate as it was";

    // Without a callback, cancel only relabels.
    CardWriteProgress bare;
    bare.cancel();
    EXPECT_EQ(bare.label(), "Cancelling…");
    EXPECT_TRUE(bare.cancelling());
}
