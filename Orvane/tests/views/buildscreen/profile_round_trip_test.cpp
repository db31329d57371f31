// Values set through the sections' controls reach a saved profile (read back by Python's json
// module), and the program run on that profile without a window finds what the window found.

#include <QCheckBox>
#include <QPushButton>

#include <sstream>

#include <gtest/gtest.h>

#include "Orvane/tests/views/buildscreen/SectionTesting.hpp"
#include "Orvane/views/buildscreen/DisclosureGroup.hpp"
#include "Orvane/views/main/BuildSummaryView.hpp"
#include "Orvane/views/main/ContentView.hpp"
#include "Orvane/views/main/TopBar.hpp"
#include "testing/PeerTool.hpp"

using namespace Orvane;
using namespace BuildKit;
using namespace SectionTesting;
using MainWindowTesting::shown;
namespace fs = std::filesystem;

namespace {

// The directory comes from a macro set by the build, so the test loads the profile that ships and
// not a copy. It is only read: the test saves its changed settings to a temporary directory.
const fs::path shippedBlankProfile = fs::path(ORVANE_PROFILES_DIR) / "blank-emulator.json";

// Saves the profile through Save Profile and answers where.
void saveThroughButton(Harness& h, const fs::path& file) {
    // A failed ASSERT returns from this helper only, and the caller carries on. The single pending
    // dialog must be the save request, so callers have to answer earlier dialogs first.
    widget<QPushButton>(h, "saveProfile")->click();
    ASSERT_EQ(h.dialogs->shown.size(), 1u);
    h.dialogs->answer(file);
    ASSERT_TRUE(h.logged("Profile saved: " + file.filename().string()));
}

// Each JSON path of the table read by Python, as Python prints the value (json.dumps).
void expectJSON(const fs::path& file, const std::vector<std::pair<std::string, std::string>>& table) {
    // The generated script restarts at the "configuration" object for each row and walks down one
    // key per dotted part: "hardware.targetPlatform" becomes d['hardware']['targetPlatform'].
    // Paths are pasted into single-quoted Python literals, so they must hold no quote or
    // backslash, and a key that itself contains a dot cannot be reached.
    std::string script = "import json,sys\nd=json.load(open(sys.argv[1]))['configuration']\n";
    for (const auto& [path, value] : table) {
        script += "v=d\nfor k in '" + path + "'.split('.'): v=v[k]\n";
        script += "print(json.dumps(v, sort_keys=True))\n";
    }
    const auto run = OrvaneTesting::runTool({"python3", "-c", script, file.string()}, "python3");
    // A missing key raises an exception in Python and ends the script with a nonzero code, so the
    // failure shows the traceback here before any values are compared.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::istringstream lines(run.out);
    // Each row printed exactly one line, in table order, so line n belongs to row n. Expected
    // values are JSON text: a string carries its own quotes, while 16 and false stand bare.
    for (const auto& [path, value] : table) {
        std::string line;
        std::getline(lines, line);
        EXPECT_EQ(line, value) << path;
    }
}

// The build summary's errors after Build, as the command line prints them.
std::vector<std::string> windowErrors(Harness& h) {
    widget<QPushButton>(h, "build")->click();
    // ASSERT cannot be used in a function that returns a value, hence EXPECT. If the summary never
    // appears, the message carries the build error, or an empty text when there is none.
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return h.content().buildSummary() != nullptr; }))
        << h.vm().buildError().value_or("");
    // Lower severities are left out. The text is put together exactly as it is later searched for
    // in the program's error output, so prefix, colon and spacing must match on both sides.
    std::vector<std::string> errors;
    for (const auto& issue : h.vm().buildIssues())
        if (issue.severity == IssueSeverity::error)
            errors.push_back("[error] " + issue.title + ": " + issue.detail);
    // The issues are copied before the summary is dismissed, and it is dismissed because the
    // callers go on to use the main window's Save Profile button.
    h.vm().setShowBuildSummary(false);
    settle();
    return errors;
}

} // namespace

TEST(BuildSections, ProfileOfAClassicBuildWithFindings) {
    Harness h;
    OrvaneTesting::TempDir work;
    // The mode is written to the harness's own defaults before show(), so the window already opens
    // in advanced mode.
    BuildScreenSettings::setUIMode(*h.user.defaults, UIMode::advanced);
    h.show();
    ASSERT_TRUE(choose(widget<SegmentedControl>(h, "targetPlatform"), "Classic Amiga"));
    ASSERT_TRUE(pick(widget<ChoiceBox>(h, "machinePicker"), "Amiga 600"));
    ASSERT_TRUE(pick(widget<ChoiceBox>(h, "acceleratorPicker"), "Generic 68060 Accelerator"));
    ASSERT_TRUE(pick(widget<ChoiceBox>(h, "rtgCardPicker"), "P-Vision"));
    ASSERT_TRUE(pick(widget<ChoiceBox>(h, "networkCardPicker"), "X-Surf 100 (iComp)"));
    ASSERT_TRUE(pick(widget<ChoiceBox>(h, "usbCardPicker"), "Subway (E3B)"));
    ASSERT_TRUE(pick(widget<ChoiceBox>(h, "osVersionPicker"), "AmigaOS 3.2"));
    ASSERT_TRUE(pick(widget<ChoiceBox>(h, "iconSetPicker"), "GlowIcons"));
    widget<QCheckBox>(h, "backdrop")->click();
    // The stack is picked after the network card on purpose: a card can bring a stack of its own,
    // as the A314 does in the section test, and that would undo an earlier "None".
    ASSERT_TRUE(pick(widget<ChoiceBox>(h, "networkStackPicker"), "None"));
    widget<DisclosureGroup>(h, "localeGroup")->setExpanded(true);
    widget<QCheckBox>(h, "locale-FR")->click();
    widget<FilePickerRow>(h, "gamesFolderRow")->chooseButton()->click();
    h.dialogs->answer(work.path());
    settle();
    typeInto(widget<QLineEdit>(h, "drawerName"), "Games");
    // Two errors the build must refuse: an ADF folder that is gone, an output in a missing folder.
    widget<FilePickerRow>(h, "adfFolderRow")->chooseButton()->click();
    // Nothing creates "gone" inside the temporary directory, so the path is certain to be absent.
    h.dialogs->answer(work / "gone");
    widget<FilePickerRow>(h, "outputImageRow")->chooseButton()->click();
    // Two dialogs were answered before this one, yet the size must be 1, so answered requests have
    // to leave the list.
    ASSERT_EQ(h.dialogs->shown.size(), 1u);
    h.dialogs->answer(work / "missing" / "out.img");
    settle();

    const auto errors = windowErrors(h);
    // Without this check an empty list would let the comparison loop at the end pass without
    // comparing anything.
    EXPECT_FALSE(errors.empty());
    const fs::path profile = work / "classic.json";
    saveThroughButton(h, profile);
    // The stored names differ from the picker labels: "Amiga 600" is saved as "A600". The depth of
    // 16 was never set by hand; it follows from picking the P-Vision.
    expectJSON(profile, {
                            {"hardware.targetPlatform", "\"classic\""},
                            {"hardware.classicMachine", "\"A600\""},
                            {"hardware.classicAccelerator", "\"68060\""},
                            {"hardware.classicRTGCard", "\"PVision\""},
                            {"hardware.classicNetworkCard", "\"X-Surf100\""},
                            {"hardware.classicUSBCard", "\"Subway\""},
                            {"media.installMediaVersionChoice", "\"3.2\""},
                            {"screen.wbColorDepth", "16"},
                            {"screen.backdropEnabled", "false"},
                            {"system.iconSet", "\"glowicons\""},
                            {"network.networkStack", "\"none\""},
                            {"transfer.whdGamesDrawerName", "\"Games\""},
                        });

    const auto run =
        OrvaneTesting::runTool({ORVANE_EXECUTABLE, "--build-profile", profile.string()}, "orvane", 300);
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    // Each window error is looked for as a substring, so the program may print more than the
    // window listed, but not less.
    for (const auto& error : errors)
        EXPECT_NE(run.err.find(error), std::string::npos) << error << "\n" << run.err;
}

TEST(BuildSections, ProfileOfABlankEmulatorBuilds) {
    Harness h;
    OrvaneTesting::TempDir work;
    BuildScreenSettings::setUIMode(*h.user.defaults, UIMode::advanced);
    h.show();
    widget<QPushButton>(h, "loadProfile")->click();
    h.dialogs->answer(shippedBlankProfile);
    // This waits on the name held inside the profile, not its file name. The picks below must come
    // after the load, which would otherwise overwrite them.
    ASSERT_TRUE(h.logged("Profile loaded: Blank emulator HDF"));
    settle();
    ASSERT_TRUE(choose(widget<SegmentedControl>(h, "emulatorProfile"), "Amiberry"));
    ASSERT_TRUE(choose(widget<SegmentedControl>(h, "emulatorCPU"), "68030"));
    widget<QCheckBox>(h, "emulatorRTG")->click();
    widget<FilePickerRow>(h, "outputImageRow")->chooseButton()->click();
    h.dialogs->answer(work / "round.hdf");
    settle();
    EXPECT_TRUE(windowErrors(h).empty());
    const fs::path profile = work / "blank.json";
    saveThroughButton(h, profile);
    // No control sets build.mode in this test, so that row shows that a loaded value survives into
    // the saved file. The RTG row expects true after one click, which needs the shipped profile to
    // have it off.
    expectJSON(profile, {
                            {"build.mode", "\"buildBlank\""},
                            {"hardware.emulatorProfile", "\"amiberry\""},
                            {"hardware.emulatorCPU", "\"68030\""},
                            {"hardware.emulatorEnableRTG", "true"},
                        });
    const auto run =
        OrvaneTesting::runTool({ORVANE_EXECUTABLE, "--build-profile", profile.string()}, "orvane", 600);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    // The exit code alone would not show that the output path travelled through the profile, so
    // the image is looked for at the place chosen in the window.
    EXPECT_TRUE(fs::exists(work / "round.hdf"));
}
