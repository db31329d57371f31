/*
 * Checks how a line of build output becomes a progress update, and how a run of updates becomes
 * the fraction and text shown. The first test feeds single lines to the parser and keeps no state
 * between them. The second checks the static formula, then sends updates to one BuildProgress
 * object, so each step there depends on those before it: the fraction reached, the detail kept and
 * the values that outlive a reset.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "Orvane/core/run/BuildProgress.hpp"
#include "Orvane/core/run/BuildProgressParser.hpp"

using namespace Orvane;
using Update = BuildProgressUpdate;

TEST(BuildProgressParser, LinesAndTheirUpdates) {
    // No expected update in the table has these counters, so the marker cannot be mistaken for a
    // real result.
    const Update none{-1, -1, std::nullopt, BuildPhase::building}; // marks "no update"
    // A current value of -3 passes as it stands, but a total of 0 gives no update. A stage name
    // gets its fixed text only after a single space: "3/40  whdload" misses it and comes out as
    // "Whdload". A "Preparing packages (" line is judged by its bracket alone, so "(x)" gives
    // nothing even with a good stage behind it.
    const std::pair<std::string, Update> cases[] = {
        {"==> [native-engine] stage: 1/40 rdb+format", {1, 40, "Creating partitions", BuildPhase::building}},
        {"[native-engine] stage: 1/40 rdb+format", {1, 40, "Creating partitions", BuildPhase::building}},
        {"x [native-engine] stage:    40/40 late-finalize",
         {40, 40, "Finalizing the image", BuildPhase::building}},
        {"[native-engine] stage: 0/40 whdload", {0, 40, "Installing WHDLoad", BuildPhase::building}},
        {"[native-engine] stage: -3/40 whdload", {-3, 40, "Installing WHDLoad", BuildPhase::building}},
        {"[native-engine] stage: +3/40", {3, 40, std::nullopt, BuildPhase::building}},
        {"[native-engine] stage: 3/40 mister-network", {3, 40, "Mister network", BuildPhase::building}},
        {"[native-engine] stage: 3/40 -", {3, 40, "", BuildPhase::building}},
        {"[native-engine] stage: 3/40  whdload", {3, 40, "Whdload", BuildPhase::building}},
        {"[native-engine] stage: 3/40 ébauche", {3, 40, "Ébauche", BuildPhase::building}},
        {"[native-engine] stage: -9223372036854775808/40 a", {INT64_MIN, 40, "A", BuildPhase::building}},
        {"[native-engine] stage: rdb+format", none},
        {"[native-engine] stage: 3/0 whdload", none},
        {"[native-engine] stage: 3/ whdload", none},
        {"[native-engine] stage: /40 whdload", none},
        {"[native-engine] stage: 3/40x whdload", none},
        {"[native-engine] stage: 3/99999999999999999999", none},
        {"[native-engine] stage: ３/40", none},
        {"[native-engine] stage:    ", none},
        {"Preparing packages (3/12 complete)...", {3, 12, "Preparing packages", BuildPhase::preparing}},
        {"Preparing packages ( 3 /12 complete)...", {3, 12, "Preparing packages", BuildPhase::preparing}},
        {"Preparing packages (3// 12 complete)...", none},
        {"Preparing packages (3//12 complete)...", {3, 12, "Preparing packages", BuildPhase::preparing}},
        {"Preparing packages (3/12", {3, 12, "Preparing packages", BuildPhase::preparing}},
        {"Preparing packages (3/ 12 complete)...", none},
        {"Preparing packages (1/2/3 complete)...", none},
        {"Preparing packages (3/0 complete)...", none},
        {"Preparing packages (x/12 complete)...", none},
        {"Preparing packages (3/١٢ complete)...", none},
        {"Preparing packages (3/99999999999999999999 complete)...", none},
        {"Preparing packages (3/12) [native-engine] stage: 1/40 rdb+format",
         {3, 12, "Preparing packages", BuildPhase::preparing}},
        {"Preparing packages (x) [native-engine] stage: 1/40 rdb+format", none},
        {"Copying files", none},
    };
    for (const auto& [line, expected] : cases) {
        const auto update = BuildProgressParser::parse(line);
        if (expected == none)
            EXPECT_FALSE(update) << line;
        else
            EXPECT_EQ(update, std::optional(expected)) << line;
    }
}

TEST(BuildProgress, FractionRisesAndNeverFalls) {
    // Building starts at 0.05 and adds 0.95 times the share of stages before the current one:
    // 40/40 gives 0.05 + 0.95 * 39/40 = 0.97625, and 41/40 reaches 1. Preparing fills the first
    // 0.05, so 3/12 gives 0.0125. A total of 0 or less gives 0. Taking 1 off INT64_MIN as an
    // integer would overflow, hence that row.
    const std::tuple<int64_t, int64_t, BuildPhase, double> formula[] = {
        {1, 40, BuildPhase::building, 0.05},         {40, 40, BuildPhase::building, 0.97625},
        {41, 40, BuildPhase::building, 1.0},         {0, 40, BuildPhase::building, 0.05},
        {INT64_MIN, 40, BuildPhase::building, 0.05}, {INT64_MAX, INT64_MAX, BuildPhase::building, 1.0},
        {3, 12, BuildPhase::preparing, 0.0125},      {5, 0, BuildPhase::building, 0.0},
        {5, -1, BuildPhase::preparing, 0.0},
    };
    for (const auto& [current, total, phase, fraction] : formula)
        EXPECT_DOUBLE_EQ(BuildProgress::fraction(current, total, phase), fraction) << current << "/" << total;

    BuildProgress progress;
    // Set ahead of the updates so that the end of the test can show that reset() leaves both
    // values alone.
    progress.setStatusText("Starting…");
    progress.setCardWriteFollows(true);
    progress.apply({20, 40, "Copying system files", BuildPhase::building});
    // By the formula 3/12 packages alone would be 0.0125, below what 20/40 stages reach, so the
    // next update would pull the bar back if it were taken as it comes.
    const double reached = progress.fraction();
    // A package line after the stages: phase and counters follow, the fraction stays.
    progress.apply({3, 12, "Preparing packages", BuildPhase::preparing});
    EXPECT_EQ(progress.phase(), BuildPhase::preparing);
    EXPECT_EQ(progress.current(), 3);
    EXPECT_EQ(progress.fraction(), reached);
    // No detail keeps the one on screen.
    progress.apply({21, 40, std::nullopt, BuildPhase::building});
    EXPECT_EQ(progress.detail(), "Preparing packages");

    // Attached after the first 21/40 update, so the spy counts only what its exact repeat emits.
    QSignalSpy changes(&progress, &BuildProgress::changed);
    progress.apply({21, 40, std::nullopt, BuildPhase::building});
    EXPECT_EQ(changes.count(), 0) << "an equal update notifies nobody";

    progress.reset();
    EXPECT_EQ(progress.fraction(), 0);
    EXPECT_EQ(progress.total(), 0);
    EXPECT_EQ(progress.detail(), "");
    EXPECT_EQ(progress.phase(), BuildPhase::building);
    EXPECT_EQ(progress.statusText(), "Starting…");
    EXPECT_TRUE(progress.cardWriteFollows());
}
