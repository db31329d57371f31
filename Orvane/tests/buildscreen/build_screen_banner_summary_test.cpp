// What the progress strip and the build summary say, from a real build controller and view model.

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "Orvane/core/buildscreen/BuildProgressBanner.hpp"
#include "Orvane/core/buildscreen/BuildProgressStrip.hpp"
#include "Orvane/core/buildscreen/BuildSummary.hpp"
#include "Orvane/core/buildscreen/ReplaceOutputQuestion.hpp"
#include "Orvane/core/cardwrite/CardWriteProgress.hpp"
#include "Orvane/core/run/BuildActivityState.hpp"
#include "Orvane/core/run/BuildController.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/tests/support/AppCoreTestSupport.hpp"
#include "testing/TempFiles.hpp"

using namespace Orvane;
using namespace BuildKit;
using AppCoreTestSupport::IsolatedUser;

namespace {

// The value of the first line labelled `label` in `sections`, or nothing.
std::optional<std::string> valueOf(const std::vector<SummarySection>& sections, const std::string& label) {
    // Gives back the first match in section order and looks only at lines of the value kind, so a
    // note or warning is not found. An absent row comes back as nullopt, which lets the tests use
    // it to prove that a row is not shown; a row with an empty value still counts as present.
    for (const auto& section : sections)
        for (const auto& line : section.lines)
            if (line.kind == SummaryLine::Kind::value && line.label == label)
                return line.value;
    return std::nullopt;
}

// The title must match exactly. A section counts as present even when it has no lines.
bool hasSection(const std::vector<SummarySection>& sections, const std::string& title) {
    return std::any_of(sections.begin(), sections.end(), [&](const auto& s) { return s.title == title; });
}

} // namespace

TEST(BuildScreenLogic, BannerPercentages) {
    // The text is rounded to a whole percent and not held to 0 to 100. 0.125 is 12.5 percent and
    // rounds up to 13, and -0.004 is -0.4 percent, which shows as "0%" without a minus sign.
    const std::pair<double, const char*> cases[] = {
        {0.125, "13%"}, {1.2, "120%"}, {0, "0%"}, {1, "100%"}, {-0.05, "-5%"}, {0.005, "1%"}, {-0.004, "0%"},
    };
    for (const auto& [fraction, text] : cases)
        EXPECT_EQ(percentText(fraction), text) << fraction;
    // Values that are not finite, or that reach ten million in size, have no text at all. 9.99e6
    // is still accepted, so the limit lies between the two.
    for (double odd : {std::nan(""), std::numeric_limits<double>::infinity(), 1e7, -1e7, 1e300})
        EXPECT_FALSE(percentText(odd)) << odd;
    EXPECT_TRUE(percentText(9.99e6));

    // The bar, unlike the text, is held between 0 and 1: 1.2 draws full, -1 draws empty, and a
    // fraction that is not a number draws empty too.
    StatusBannerContent banner;
    banner.fraction = 1.2;
    EXPECT_EQ(banner.barFraction(), 1);
    banner.fraction = -1;
    EXPECT_EQ(banner.barFraction(), 0);
    banner.fraction = std::nan("");
    EXPECT_EQ(banner.barFraction(), 0);
    banner.actionTitle = "Cancel";
    EXPECT_FALSE(banner.hasAction()) << "a title without an action shows no button";
}

TEST(BuildScreenLogic, BuildBannerStates) {
    // Declared before the controller, which keeps a pointer to it, so that it is destroyed after
    // the controller.
    BuildActivityState activity;
    BuildController build(true, nullptr, &activity);
    CardWriteProgress card;
    EXPECT_FALSE(buildProgressBanner(build, card));
    card.begin("", {});
    EXPECT_FALSE(buildProgressBanner(build, card)) << "a card write on its own has its own overlay";
    // Ended here so that the build below starts without a card write, which would otherwise take
    // over the banner.
    card.end();

    build.begin(std::nullopt);
    // There is a progress object to refer to only once the build has begun. The reference is used
    // for the rest of this one build.
    BuildProgress& progress = *build.progress();
    // With no status text and no counts yet, the banner falls back to its plain label and a bar
    // without a position.
    progress.setStatusText("");
    auto banner = buildProgressBanner(build, card);
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->systemImage, "hammer.fill");
    EXPECT_EQ(banner->label, "Building…");
    EXPECT_TRUE(banner->indeterminate);
    EXPECT_EQ(banner->actionTitle, "Cancel");
    EXPECT_FALSE(banner->actionDisabled);

    progress.apply({3, 40, "Creating partitions", BuildPhase::building});
    banner = buildProgressBanner(build, card);
    EXPECT_EQ(banner->label, "Building 3/40 — Creating partitions");
    EXPECT_FALSE(banner->indeterminate);
    // Preparing has its own wording, and without a status text the label ends after the counts,
    // with no dash.
    progress.apply({1, 4, std::nullopt, BuildPhase::preparing});
    EXPECT_EQ(buildProgressBanner(build, card)->label, "Preparing packages 1/4");

    // From here the build is the first of two steps. Only the prefix changes; the rest of the
    // label is put together as before.
    progress.setCardWriteFollows(true);
    progress.apply({5, 40, "Copying", BuildPhase::building});
    EXPECT_EQ(buildProgressBanner(build, card)->label, "Step 1 of 2: Building 5/40 — Copying");

    // A card write that starts while the build is active takes over the icon and the label. Begun
    // with an empty text and no cancel function, it shows a stock label and a disabled button.
    card.begin("", {});
    banner = buildProgressBanner(build, card);
    EXPECT_EQ(banner->systemImage, "sdcard.fill");
    EXPECT_EQ(banner->label, "Step 2 of 2: Writing to card…");
    EXPECT_TRUE(banner->actionDisabled) << "no way to stop this write";
    int cancels = 0;
    // Beginning again replaces the text and supplies a cancel function, which is what enables the
    // button.
    card.begin("Writing 1.2 GB of 32 GB", [&cancels] { ++cancels; });
    banner = buildProgressBanner(build, card);
    EXPECT_EQ(banner->label, "Step 2 of 2: Writing 1.2 GB of 32 GB");
    EXPECT_FALSE(banner->actionDisabled);
    // Both calls go through the same banner, as a double click would, and the second must not
    // reach the cancel function.
    banner->action();
    banner->action();
    EXPECT_EQ(cancels, 1) << "one cancel per write";
    // A banner is a snapshot of the moment it was made, so it has to be built again to show the
    // cancelled state.
    banner = buildProgressBanner(build, card);
    EXPECT_EQ(banner->actionTitle, "Cancelling…");
    EXPECT_TRUE(banner->actionDisabled);
    EXPECT_EQ(banner->label, "Step 2 of 2: Cancelling…");

    // With the card write over, the banner follows the build again, and the cancel on the next
    // line is the build's own.
    card.end();
    build.requestCancel();
    banner = buildProgressBanner(build, card);
    EXPECT_EQ(banner->label, "Cancelling…") << "no step prefix while cancelling";
    EXPECT_EQ(banner->actionTitle, "Cancelling…");
    EXPECT_TRUE(banner->actionDisabled);
}

// The strip stays as a build ends, saying how it ended, with a Dismiss where Cancel was; it goes
// when dismissed, and the next build brings its Cancel back.
TEST(BuildScreenLogic, TheStripOutlivesTheBuildUntilDismissed) {
    BuildActivityState activity;
    BuildController build(true, nullptr, &activity);
    CardWriteProgress card;
    // The strip watches both objects, so it is declared after them and destroyed first.
    BuildProgressStrip strip(build, card);
    EXPECT_FALSE(strip.content()) << "no build has run";

    struct Case {
        const char* name;
        std::function<void()> end;
        std::string label;
        std::string symbol;
    };
    // Cancelling and failing both end in finish with an exception. What tells them apart is the
    // requestCancel before it, not the exception's text: "stopped" appears nowhere in the label.
    const Case cases[] = {
        {"succeeded", [&] { build.finishSucceeded(true); }, "Done", "checkmark.circle.fill"},
        {"cancelled",
         [&] {
             build.requestCancel();
             build.finish(std::make_exception_ptr(std::runtime_error("stopped")));
         },
         "Cancelled", "xmark.circle"},
        {"failed", [&] { build.finish(std::make_exception_ptr(std::runtime_error("disk full"))); },
         "Build failed", "xmark.circle.fill"},
    };
    // The same controller and strip serve all three rows, so each round also shows that a strip
    // dismissed in the round before comes back with a new build.
    for (const auto& c : cases) {
        build.begin(std::nullopt);
        // 20 of 40 leaves the bar partway, so a full bar and one that kept its place can be told
        // apart at the end.
        build.progress()->apply({20, 40, "Copying", BuildPhase::building});
        auto running = strip.content();
        ASSERT_TRUE(running) << c.name;
        EXPECT_EQ(running->actionTitle, "Cancel") << c.name;
        strip.dismiss();
        EXPECT_TRUE(strip.content()) << c.name << ": a running build's strip is not dismissed";

        // Created after the refused dismissal, so it counts only what the end of the build and the
        // later dismissal send.
        QSignalSpy changes(&strip, &BuildProgressStrip::changed);
        c.end();
        // Ending a build may signal more than once, so only a minimum is required here, while the
        // dismissal below must signal exactly once.
        EXPECT_GE(changes.count(), 1) << c.name;
        auto ended = strip.content();
        ASSERT_TRUE(ended) << c.name << ": the strip stays as the build ends";
        EXPECT_EQ(ended->label, c.label) << c.name;
        EXPECT_EQ(ended->systemImage, c.symbol) << c.name;
        EXPECT_EQ(ended->actionTitle, "Dismiss") << c.name;
        EXPECT_FALSE(ended->actionDisabled) << c.name;
        EXPECT_FALSE(ended->indeterminate) << c.name;
        // A finished build's bar is full; one that stopped keeps where it got to.
        EXPECT_EQ(ended->fraction, c.label == "Done" ? 1.0 : running->fraction) << c.name;
        // Calling an empty function would throw, so the test stops here if the ended strip has no
        // action.
        ASSERT_TRUE(ended->hasAction());
        changes.clear();
        ended->action();
        EXPECT_EQ(changes.count(), 1) << c.name;
        EXPECT_FALSE(strip.content()) << c.name << ": dismissed";
        // The copied banner still holds its action after the strip has gone, so that action must
        // cope with being called late.
        ended->action();
        EXPECT_EQ(changes.count(), 1) << c.name << ": a second Dismiss changes nothing";
    }
    build.begin(std::nullopt);
    ASSERT_TRUE(strip.content());
    EXPECT_EQ(strip.content()->actionTitle, "Cancel") << "the next build brings the strip back";

    // A card write started on its own after the build takes the ended strip away for good.
    build.finishSucceeded(true);
    ASSERT_TRUE(strip.content());
    card.begin("", {});
    EXPECT_FALSE(strip.content()) << "the write's own strip shows";
    card.end();
    // Hiding the strip only while the card is busy would pass the check above and fail this one.
    EXPECT_FALSE(strip.content()) << "and the ended build's does not come back in its place";
}

TEST(BuildScreenLogic, SummaryRows) {
    // The reduction in MB is taken off the size in GB, and the result is cut, not rounded, to one
    // decimal: 2 GB less 40 MB is 1.96 and shows as 1.9. Without a reduction there is no decimal,
    // and a negative reduction counts as none.
    EXPECT_EQ(totalSizeText(8, 0), "8 GB");
    EXPECT_EQ(totalSizeText(16, 500), "15.5 GB");
    EXPECT_EQ(totalSizeText(7, 1000), "6.0 GB");
    EXPECT_EQ(totalSizeText(2, 40), "1.9 GB");
    EXPECT_EQ(totalSizeText(32, -5), "32 GB");
    // A size this large would overflow when turned into MB, so a dash stands in for it. The same
    // goes for a reduction larger than the size itself, as in the last call.
    EXPECT_EQ(totalSizeText(std::numeric_limits<int64_t>::max() / 10, 1000), "—")
        << "a loaded profile's size";
    EXPECT_EQ(totalSizeText(32, std::numeric_limits<int64_t>::max()), "—");

    IsolatedUser user;
    MainViewModel vm(false, *user.defaults, user.secrets);
    // This is a copy. Changes to it reach the summary only through setConfiguration, and the
    // sections have to be built again after each one.
    BuildConfiguration c = vm.configuration();
    c.hardware.targetPlatform = TargetPlatform::emulator;
    c.hardware.emulatorProfile = EmulatorProfile::mister;
    c.hardware.misterCore = MiSTerCore::bigmig;
    c.hardware.emulatorEnableRTG = true;
    c.network.networkStack = NetworkStack::roadshowDemo;
    c.partitions.totalImageGB = 16;
    c.partitions.sizeReductionMB = 500;
    // Chosen as EN then DE but shown as "DE, EN", so the summary puts them in order itself.
    c.system.selectedLocales = {"EN", "DE"};
    vm.setConfiguration(c);
    auto sections = buildSummarySections(vm);
    EXPECT_EQ(valueOf(sections, "Total Size"), "15.5 GB");
    EXPECT_EQ(valueOf(sections, "Emulator"), "MiSTer (Minimig)");
    EXPECT_EQ(valueOf(sections, "RTG"), "ZZ9000 (BigMig)");
    EXPECT_EQ(valueOf(sections, "MiSTer Core"), "BigMig");
    EXPECT_EQ(valueOf(sections, "MiSTer Network"), "ZZ9000 Ethernet (BigMig)");
    EXPECT_EQ(valueOf(sections, "Locales"), "DE, EN");
    EXPECT_FALSE(valueOf(sections, "FAT32 (EMU68BOOT)")) << "only PiStorm cards have the boot partition";
    const auto settings =
        std::find_if(sections.begin(), sections.end(), [](auto& s) { return s.title == "Settings"; });
    // Stops the test before the iterator is used below if there is no Settings section.
    ASSERT_NE(settings, sections.end());
    // Reads through an iterator into the current sections, so it must not be called once that
    // vector is assigned again further down.
    const auto has = [&](SummaryLine::Kind kind, const std::string& text) {
        return std::any_of(settings->lines.begin(), settings->lines.end(),
                           [&](const SummaryLine& l) { return l.kind == kind && l.value == text; });
    };
    EXPECT_TRUE(has(SummaryLine::Kind::note, "Set BigMig OSD: Zorro Boards → ZZ9000 Network = ON"));
    EXPECT_FALSE(has(SummaryLine::Kind::warning, "MiSTer RTG requires MiSTer OSD CPU = 68020 or better"));
    // Only the core changes here, which is enough to alter both the RTG and the network rows.
    c.hardware.misterCore = MiSTerCore::minimig;
    vm.setConfiguration(c);
    sections = buildSummarySections(vm);
    EXPECT_EQ(valueOf(sections, "RTG"), "Enabled");
    EXPECT_EQ(valueOf(sections, "MiSTer Network"), "A2065 Ethernet");
    EXPECT_EQ(valueOf(sections, "Network Stack"), "Roadshow (Demo)");

    // UAE gives the Amiga the host's network: the build installs no stack, whatever is chosen.
    c.hardware.emulatorProfile = EmulatorProfile::uae;
    // A demo archive is chosen on purpose, to show that its row stays out of the summary when no
    // stack will be installed.
    c.network.roadshowDemoURL = user.dir / "Roadshow-Demo.lha";
    vm.setConfiguration(c);
    sections = buildSummarySections(vm);
    EXPECT_EQ(valueOf(sections, "Network Stack"), "None (the emulator's bsdsocket.library)");
    EXPECT_FALSE(valueOf(sections, "Roadshow Demo"));
    // Puts the emulator and the demo archive back so that the blank mode checks do not depend on
    // the UAE case.
    c.hardware.emulatorProfile = EmulatorProfile::mister;
    c.network.roadshowDemoURL.reset();

    // Blank mode: no detected OS, screen or software; the Settings lines say what is skipped.
    c.build.mode = BuildMode::buildBlank;
    c.hardware.targetPlatform = TargetPlatform::pistorm;
    // With the reduction gone the total is a plain "16 GB" again, without a decimal.
    c.partitions.sizeReductionMB = 0;
    vm.setConfiguration(c);
    sections = buildSummarySections(vm);
    EXPECT_FALSE(hasSection(sections, "Screen Mode"));
    EXPECT_FALSE(hasSection(sections, "Optional Software"));
    EXPECT_FALSE(hasSection(sections, "Pre-flight Checks")) << "no findings yet";
    EXPECT_EQ(valueOf(sections, "Partition Content"), "No source directories assigned");
    EXPECT_EQ(valueOf(sections, "AmigaOS"), "Skipped");
    EXPECT_EQ(valueOf(sections, "PiStorm Boot Files"), "Prepared");
    EXPECT_EQ(valueOf(sections, "Total Size"), "16 GB");
    EXPECT_TRUE(valueOf(sections, "FAT32 (EMU68BOOT)"));
    EXPECT_FALSE(valueOf(sections, "Install ISO (fallback, optional)"));

    // A source folder of blanks only counts as none; a real one shows with its sizing.
    c = vm.configuration();
    c.partitions.amigaPartitions.front().sourceDirectoryPath = "   ";
    vm.setConfiguration(c);
    EXPECT_EQ(valueOf(buildSummarySections(vm), "Partition Content"), "No source directories assigned");
    // The path ends in a slash, yet the row must show the folder's name and not an empty last
    // part.
    c.partitions.amigaPartitions.front().sourceDirectoryPath = (user.dir / "Workbench/").string();
    c.partitions.amigaPartitions.front().autoSizeFromSource = true;
    vm.setConfiguration(c);
    sections = buildSummarySections(vm);
    // An assigned folder gets a row under its partition's own name, and the general "Partition
    // Content" row disappears.
    EXPECT_EQ(valueOf(sections, c.partitions.amigaPartitions.front().name + " Content"), "Workbench (auto)");
    EXPECT_FALSE(valueOf(sections, "Partition Content"));
}

// The software the build will install is listed by the names its end will use, a package brought
// in for another with the one that needs it, one the screen mode brings in with why, and one the
// chosen machine cannot run with the reason the build will leave it out for.
TEST(BuildScreenLogic, SummarySoftwareIsNamedAsTheBuildsEndNamesIt) {
    IsolatedUser user;
    MainViewModel vm(true, *user.defaults, user.secrets);
    BuildConfiguration c = vm.configuration();
    c.build.mode = BuildMode::buildBootable;
    c.hardware.targetPlatform = TargetPlatform::classic;
    c.hardware.classicMachine = ClassicMachine::a1200;
    c.hardware.classicAccelerator = ClassicAccelerator::none;
    // Only one package is chosen, so the other names in the list below come from the build's own
    // rules.
    c.packages.selectedPackageIDs = {"riva"};
    vm.setConfiguration(c);
    // Kind and text are collected together and in order, so the comparison also fixes where the
    // warning stands.
    std::vector<std::pair<SummaryLine::Kind, std::string>> software;
    for (const auto& section : buildSummarySections(vm))
        if (section.title == "Optional Software")
            for (const auto& line : section.lines)
                software.emplace_back(line.kind, line.value);
    // One chosen package gives four lines: Picasso96 for the screen mode, RiVA itself, the warning
    // directly after it because this A1200 has no accelerator, and the library that RiVA needs.
    EXPECT_EQ(software,
              (std::vector<std::pair<SummaryLine::Kind, std::string>>{
                  {SummaryLine::Kind::package, "  - Picasso96 (Shareware) — the RTG screen mode needs it; "
                                               "choose your own Picasso96 to replace it"},
                  {SummaryLine::Kind::package, "  - RiVA"},
                  {SummaryLine::Kind::warning, "RiVA will be left out: it needs a 68040, 68060 or 68080, "
                                               "which the A1200 without an accelerator does not have"},
                  {SummaryLine::Kind::package, "  - mpega.library (needed by RiVA)"}}));
}

TEST(BuildScreenLogic, SummaryFindingsAndErrors) {
    // No findings means no errors, so an empty list does not hold a build back.
    EXPECT_FALSE(summaryHasErrors({}));
    const auto info = BuildIssue::make(IssueSeverity::info, "Note", "n");
    const auto warning = BuildIssue::make(IssueSeverity::warning, "Careful", "w");
    const auto error = BuildIssue::make(IssueSeverity::error, "Broken", "e");
    EXPECT_FALSE(summaryHasErrors({info, warning}));
    // The error sits between the other two, so a check of only the first or last finding would
    // miss it.
    EXPECT_TRUE(summaryHasErrors({info, error, warning}));
}

// Before a build replaces what is at its output, the summary asks; nothing there, nothing to ask.
TEST(BuildScreenLogic, ReplaceQuestionOnlyWhenSomethingIsAtTheOutput) {
    OrvaneTesting::TempDir dir;
    EXPECT_FALSE(replaceOutputQuestion(std::nullopt));
    EXPECT_FALSE(replaceOutputQuestion(dir / "new.hdf"));
    OrvaneTesting::writeText(dir / "boot-512.hdf", "earlier");
    // The target of this link is never created. A plain existence check follows links and would
    // report nothing there, so the question has to look at the link itself.
    std::filesystem::create_symlink(dir / "gone.hdf", dir / "dangling.hdf");
    const auto question = replaceOutputQuestion(dir / "boot-512.hdf");
    ASSERT_TRUE(question);
    EXPECT_EQ(question->title, "Replace “boot-512.hdf”?");
    // The folder is named by its last part only, not by its whole path.
    EXPECT_EQ(question->message, "A file with this name already exists in the folder “" +
                                     dir.path().filename().string() +
                                     "”. The build replaces it once the new image is complete; if the build "
                                     "fails or is cancelled, it stays as it is.");
    EXPECT_EQ(question->confirm, "Replace");
    EXPECT_TRUE(replaceOutputQuestion(dir / "dangling.hdf")) << "a link there is replaced as well";
}
