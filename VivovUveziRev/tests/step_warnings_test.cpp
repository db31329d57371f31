// The warnings a step logs reach the build's record: a step that logged a failure and told the
// record nothing has its warnings named under its own name, and one that told the record itself
// is not named twice.

#include <gtest/gtest.h>

#include "VivovUveziRev/engine/StepWarnings.hpp"
#include "VivovUveziRev/model/BuildOutcome.hpp"

using namespace VivovUveziRev;

TEST(StepWarnings, AStepThatLoggedAFailureAndToldNothingIsNamedWithIt) {
    for (const auto& [line, text] : std::vector<std::pair<std::string, std::string>>{
             {"==> WARN: ScummVM game: download failed", "ScummVM game: download failed"},
             {"    WARN: Failed to extract x.lha: bad", "Failed to extract x.lha: bad"},
             {"==> ERROR: ScummVM: no theme directories found", "ScummVM: no theme directories found"},
             {"WARN: bare", "bare"},
             {"==> Installed WARN: inside", ""},
             {"==> WARNING", ""},
             {"", ""}})
        EXPECT_EQ(StepWarnings::warningText(line), text) << line;

    BuildOutcome outcome;
    const auto warnings = std::make_shared<StepWarnings>();
    std::vector<std::string> passed;
    const BuildLog log =
        StepWarnings::watching([&](const std::string& line) { passed.push_back(line); }, warnings);

    warnings->begin(outcome);
    log("==> WHDLoad games: 1/2 installed…");
    log("==> WARN: bad:name.txt not copied: a name the volume cannot hold");
    warnings->end(outcome, "whdload-games");
    EXPECT_EQ(passed.size(), 2u) << "every line still reaches the log";

    // Told the record itself: its warnings are not named again.
    warnings->begin(outcome);
    log("==> WARN: ScummVM game: download failed");
    outcome.leftOut("bass", "its download failed");
    warnings->end(outcome, "scummvm-games");

    // A step without warnings adds nothing, and an earlier step's warnings are not its own.
    warnings->begin(outcome);
    log("==> all fine");
    warnings->end(outcome, "quiet");

    EXPECT_EQ(outcome.account().leftOut,
              (std::vector<BuildOutcome::LeftOut>{
                  {"whdload-games", "bad:name.txt not copied: a name the volume cannot hold"},
                  {"bass", "its download failed"}}));
}
