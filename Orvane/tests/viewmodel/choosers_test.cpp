// The build screen's input choosers driven through scripted file panels: what each stores and
// logs, what a cancelled panel leaves, and the output panel's forced extension.

#include <gtest/gtest.h>

#include "Orvane/core/desktop/FileDialogs.hpp"
#include "Orvane/core/run/BuildActivityState.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/tests/support/AppCoreTestSupport.hpp"
#include "Orvane/tests/support/ScriptedDialogs.hpp"
#include "buildkit/model/ImageNaming.hpp"
#include "testing/ReadOnlyFolder.hpp"
#include "testing/TempFiles.hpp"
#include "testing/qt/EventLoop.hpp"

using namespace Orvane;
using namespace BuildKit;
using AppCoreTestSupport::IsolatedUser;
namespace fs = std::filesystem;

namespace {

using AppCoreTestSupport::ScriptedDialogs;

// One window model over a throwaway user, with scripted panels in place of real ones. The fixture
// shares ownership of the panels, so they can still be answered after the model is reset. The
// model is declared last and so is destroyed first, before the user whose settings it was built
// from.
struct ChooserFixture {
    IsolatedUser user;
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    std::unique_ptr<MainViewModel> model;

    ChooserFixture() {
        model = std::make_unique<MainViewModel>(false, *user.defaults, user.secrets);
        model->setFileDialogs(dialogs);
    }
    // Log lines may arrive through the event loop after the call that causes them, so this keeps
    // turning the loop until a line equals the text in full. It reads the model and cannot be
    // called once that is reset.
    bool logged(const std::string& line) {
        return OrvaneTesting::spinUntil([&] {
            const auto& lines = model->log().lines();
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        });
    }
};

} // namespace

// Each case opens its chooser three times on a fresh model: once to cancel, once to choose a file,
// and once to see where the next look starts.
TEST(ChoosersOpen, EachChooserStoresItsChoiceLogsItAndClearsItsMessageEvenOnCancel) {
    using Read = std::function<FileURL(const MainViewModel&)>;
    struct Case {
        const char* name;
        void (MainViewModel::*choose)();
        std::string filter;
        // The image chooser clears the disk error and leaves the build error alone; the six others
        // do the reverse.
        bool clearsLastError; // else buildError
        std::string prefix;
        // Reads the stored choice back from the section it belongs to; an empty FileURL means that
        // nothing is stored.
        Read stored;
    };
    const std::vector<Case> cases{
        {"image", &MainViewModel::chooseImageToFlash, "", true,
         "Selected image: ", [](const MainViewModel& m) { return m.imageURL(); }},
        {"iso", &MainViewModel::chooseInstallMedia, "*.iso", false, "Selected install ISO/media: ",
         [](const MainViewModel& m) { return m.sectionMedia().installMediaURL; }},
        {"rom", &MainViewModel::chooseKickstartROM, "*.rom *.bin", false,
         "Selected Kickstart ROM: ", [](const MainViewModel& m) { return m.sectionMedia().kickstartURL; }},
        {"bb1", &MainViewModel::chooseBoingBag1, "*.lha", false, "Selected Boing Bag 1 update: ",
         [](const MainViewModel& m) { return m.sectionMedia().boingBag1URL; }},
        {"bb2", &MainViewModel::chooseBoingBag2, "*.lha", false, "Selected Boing Bag 2 update: ",
         [](const MainViewModel& m) { return m.sectionMedia().boingBag2URL; }},
        {"roadshow", &MainViewModel::chooseRoadshowFull, "*.lha", false, "Selected Roadshow (Full): ",
         [](const MainViewModel& m) { return m.sectionNetwork().roadshowFullURL; }},
        {"demo", &MainViewModel::chooseRoadshowDemo, "*.lha", false, "Selected Roadshow (Demo): ",
         [](const MainViewModel& m) { return m.sectionNetwork().roadshowDemoURL; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChooserFixture f;
        // The name ends in .file whatever the filter, so iso.file is chosen under *.iso. The
        // filter is a hint for the panel, and the chooser stores what the panel answers.
        const fs::path file = f.user.dir / (std::string(c.name) + ".file");
        OrvaneTesting::writeText(file, "not really an Amiga file");
        // Both errors are set first, so a chooser that clears the wrong one, or both, fails the
        // two checks below.
        f.model->setBuildError("earlier build error");
        f.model->setLastError("earlier disk error");

        (f.model.get()->*c.choose)();
        // An assertion, since front() on an empty list would be undefined.
        ASSERT_EQ(f.dialogs->shown.size(), 1u);
        ASSERT_TRUE(f.dialogs->shown.front().open);
        EXPECT_EQ(f.dialogs->shown.front().open->nameFilter, c.filter);
        EXPECT_FALSE(f.dialogs->shown.front().open->choosesFolder);
        // Nothing chosen yet: the panel starts where the desktop puts it; the image to write starts
        // beside the image the next build makes.
        const auto& output = f.model->sectionOutput().builtImageURL;
        EXPECT_EQ(f.dialogs->shown.front().open->startFolder,
                  c.clearsLastError && output ? std::optional<fs::path>(output->parent_path())
                                              : std::nullopt);
        // These hold while the panel is still unanswered: the message goes when the chooser opens,
        // so a later cancel does not bring it back.
        EXPECT_EQ(f.model->lastError().has_value(), !c.clearsLastError);
        EXPECT_EQ(f.model->buildError().has_value(), c.clearsLastError);
        const size_t linesBefore = f.model->log().lines().size();
        f.dialogs->answer(std::nullopt);
        // clock-ok: a while for a store or log line that must NOT come; a slow machine only misses it
        OrvaneTesting::spinFor(std::chrono::milliseconds(150));
        EXPECT_FALSE(c.stored(*f.model)) << "a cancelled panel stored something";
        EXPECT_EQ(f.model->log().lines().size(), linesBefore);

        (f.model.get()->*c.choose)();
        // The stored value is checked right after the answer, while the log line is waited for
        // through the event loop.
        f.dialogs->answer(file);
        EXPECT_EQ(c.stored(*f.model), file);
        EXPECT_TRUE(f.logged(c.prefix + file.string()));

        // The next look starts in the chosen file's folder, under a title that says what for.
        (f.model.get()->*c.choose)();
        // Answering a panel takes it off the list, so front() is the panel just opened and not one
        // of the two before it.
        ASSERT_TRUE(f.dialogs->shown.front().open);
        EXPECT_EQ(f.dialogs->shown.front().open->startFolder, file.parent_path());
        EXPECT_TRUE(f.dialogs->shown.front().open->title.starts_with("Choose "))
            << f.dialogs->shown.front().open->title;
        f.dialogs->answer(std::nullopt);
    }
}

// The model starts on the demo stack. The demo is therefore chosen first, to show that it changes
// nothing, and the full version after it, to show the switch. Neither archive exists on disk: the
// answer alone decides.
TEST(ChoosersOpen, RoadshowFullSwitchesTheStackAndTheDemoLeavesIt) {
    ChooserFixture f;
    EXPECT_EQ(f.model->sectionNetwork().networkStack, NetworkStack::roadshowDemo);
    f.model->chooseRoadshowDemo();
    f.dialogs->answer(f.user.dir / "Roadshow-Demo.lha");
    EXPECT_EQ(f.model->sectionNetwork().networkStack, NetworkStack::roadshowDemo);
    f.model->chooseRoadshowFull();
    f.dialogs->answer(f.user.dir / "Roadshow.lha");
    EXPECT_EQ(f.model->sectionNetwork().networkStack, NetworkStack::roadshowFull);
}

TEST(ChoosersOpen, TheWHDLoadFolderPanelStartsInTheFolderChosenLastTime) {
    ChooserFixture f;
    const fs::path folder = f.user.dir / "Kickstarts";
    fs::create_directories(folder);
    f.model->chooseWHDLoadKickstartsFolder();
    ASSERT_EQ(f.dialogs->shown.size(), 1u);
    // A copy, so the checks do not depend on the entry staying in the list.
    const OpenPanelRequest first = *f.dialogs->shown.front().open;
    EXPECT_TRUE(first.choosesFolder);
    EXPECT_EQ(first.title, "Select WHDLoad Kickstart ROMs Folder");
    EXPECT_EQ(first.message, "Choose a folder containing Amiga Kickstart ROM files for WHDLoad.");
    EXPECT_FALSE(first.startFolder);
    f.dialogs->answer(folder);
    EXPECT_EQ(f.model->sectionPackages().whdloadKickstartsURL, folder);
    EXPECT_TRUE(f.logged("Selected WHDLoad Kickstarts folder: " + folder.string()));

    f.model->chooseWHDLoadKickstartsFolder();
    // A folder chooser starts in the chosen folder itself, where the file choosers start in the
    // parent of the chosen file.
    EXPECT_EQ(f.dialogs->shown.front().open->startFolder, folder);
}

TEST(ChoosersOpen, TheIdentificationLineFollowsTheChoiceLine) {
    struct Case {
        void (MainViewModel::*choose)();
        std::string file, choicePrefix, resultPrefix;
    };
    for (const Case& c :
         {Case{&MainViewModel::chooseKickstartROM, "kick.rom", "Selected Kickstart ROM: ", "ROM: "},
          Case{&MainViewModel::chooseInstallMedia, "install.iso",
               "Selected install ISO/media: ", "Media: "}}) {
        SCOPED_TRACE(c.file);
        ChooserFixture f;
        const fs::path file = f.user.dir / c.file;
        // The content is filler. The loop checks the order of the two lines and not what the
        // identification says about the file.
        OrvaneTesting::writeText(file, std::string(1000, 'x'));
        (f.model.get()->*c.choose)();
        f.dialogs->answer(file);
        const auto& lines = f.model->log().lines();
        // Searches again on each call, because the log may grow between calls and an iterator kept
        // from before could then be invalid.
        const auto result = [&] {
            return std::find_if(lines.begin(), lines.end(),
                                [&](const std::string& line) { return line.starts_with(c.resultPrefix); });
        };
        ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return result() != lines.end(); }));
        // Looked up after the last turn of the event loop, so both iterators point into the same
        // unchanged log when they are compared.
        const auto choice = std::find(lines.begin(), lines.end(), c.choicePrefix + file.string());
        ASSERT_NE(choice, lines.end());
        EXPECT_LT(choice, result());
    }
    // The second half ties the log to the model's state: the ROM line is the prefix followed by
    // the stored result's own summary.
    ChooserFixture f;
    const fs::path rom = f.user.dir / "kick.rom";
    OrvaneTesting::writeText(rom, std::string(1000, 'x'));
    f.model->chooseKickstartROM();
    f.dialogs->answer(rom);
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return f.model->romValidationResult().has_value(); }));
    EXPECT_TRUE(f.logged("ROM: " + f.model->romValidationResult()->summary()));
}

TEST(ChoosersOpen, APanelThatOutlivesTheViewModelAppliesNothing) {
    ChooserFixture f;
    f.model->chooseBoingBag1();
    // One open panel and one save panel are left waiting, so both kinds of answer arrive after the
    // model is gone.
    f.model->chooseOutputImage();
    f.model.reset();
    f.dialogs->answer(f.user.dir / "bb1.lha");
    f.dialogs->answer(f.user.dir / "out.img");
    // With the model gone, the settings are where a late answer could still show.
    EXPECT_FALSE(f.user.defaults->stringForKey("emu68.boingBag1Path"));
}

TEST(ChoosersOutput, TheExpectedExtensionIsForcedAndTheSuggestedNameKeepsNamingAutomatic) {
    struct Case {
        TargetPlatform platform;
        std::string chosen; // "" for the suggested name
        std::string stored; // "" for the suggested name
        bool automatic;
    };
    // The extension is compared without regard to case, so work.IMG stays as typed. A wrong one is
    // replaced (work.bin becomes work.img) and a missing one is added (work becomes work.img). The
    // emulator wants hdf, so there work.img becomes work.hdf.
    const std::vector<Case> cases{
        {TargetPlatform::pistorm, "", "", true},
        {TargetPlatform::pistorm, "work.IMG", "work.IMG", false},
        {TargetPlatform::pistorm, "work.bin", "work.img", false},
        {TargetPlatform::pistorm, "work", "work.img", false},
        {TargetPlatform::emulator, "", "", true},
        {TargetPlatform::emulator, "work.img", "work.hdf", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen + " -> " + c.stored);
        ChooserFixture f;
        f.model->setTargetPlatform(c.platform);
        // The flag starts as the opposite of what the case expects, so a chooser that never sets
        // it fails each row.
        f.model->setOutputNameIsAuto(!c.automatic);
        // A custom name is what the panel proposes; without one, the automatic name is.
        if (c.automatic)
            f.model->setBuiltImageURL(std::nullopt);
        f.model->setBuildError("old");
        f.model->chooseOutputImage();
        EXPECT_FALSE(f.model->buildError());
        ASSERT_EQ(f.dialogs->shown.size(), 1u);
        const SavePanelRequest request = *f.dialogs->shown.front().save;
        const std::string extension = c.platform == TargetPlatform::emulator ? "hdf" : "img";
        EXPECT_EQ(request.nameFilter, "*." + extension);
        EXPECT_TRUE(request.proposedName.ends_with("." + extension)) << request.proposedName;
        // This holds for the custom rows too: they start with the automatic flag on, and the
        // user's name comes only with the answer.
        EXPECT_TRUE(ImageNaming::looksLikeAutomaticName(request.proposedName)) << request.proposedName;
        const auto output = f.model->sectionOutput().builtImageURL;
        EXPECT_EQ(request.startFolder, output ? std::optional<fs::path>(output->parent_path()) : std::nullopt)
            << "the folder of the image the next build makes";
        EXPECT_EQ(request.title, "Save the Image As");

        // An empty name in the table means the proposed one. None of these files exists yet, so a
        // forced name is taken without a second question.
        const fs::path expected = f.user.dir / (c.stored.empty() ? request.proposedName : c.stored);
        f.dialogs->answer(f.user.dir / (c.chosen.empty() ? request.proposedName : c.chosen));
        EXPECT_EQ(f.model->builtImageURL(), expected);
        // The shared activity state must carry the corrected path, not the one typed into the
        // panel.
        EXPECT_EQ(BuildActivityState::shared().lastBuiltImageURL(), expected);
        EXPECT_EQ(f.model->outputNameIsAuto(), c.automatic);
        EXPECT_EQ(f.user.defaults->boolForKey("emu68.outputNameIsAuto"), c.automatic);
        EXPECT_TRUE(f.logged("Selected output image: " + expected.string()));
    }
}

TEST(ChoosersOutput, AForcedNameThatExistsIsAskedAboutAgainBeforeItIsStored) {
    ChooserFixture f;
    const fs::path existing = f.user.dir / "work.img";
    OrvaneTesting::writeText(existing, "an image the user keeps");
    // Whatever output the model started with; a refused or cancelled choice must leave exactly
    // this.
    const FileURL before = f.model->builtImageURL();

    // The panel confirmed work.bin; work.img, which the build would overwrite, was never shown.
    f.model->chooseOutputImage();
    // Forcing the extension turns work.bin into work.img, which exists, so nothing is stored and a
    // second panel opens.
    f.dialogs->answer(f.user.dir / "work.bin");
    EXPECT_EQ(f.model->builtImageURL(), before);
    // The answered panel is gone and the new one stands alone, offering the corrected name in the
    // same folder.
    ASSERT_EQ(f.dialogs->shown.size(), 1u);
    const SavePanelRequest again = *f.dialogs->shown.front().save;
    EXPECT_EQ(again.proposedName, "work.img");
    EXPECT_EQ(again.startFolder, f.user.dir.path());
    // Cancelling the second panel drops the whole choice, the first answer included.
    f.dialogs->answer(std::nullopt);
    EXPECT_EQ(f.model->builtImageURL(), before);

    // Asked again, the user confirms the existing file in the panel itself.
    f.model->chooseOutputImage();
    f.dialogs->answer(f.user.dir / "work.bin");
    // This answer already has the right extension. Nothing is forced, so the existing file is
    // accepted with no third panel.
    f.dialogs->answer(existing);
    EXPECT_EQ(f.model->builtImageURL(), existing);
    EXPECT_TRUE(f.dialogs->shown.empty());
    // Choosing stores a path and leaves the file's content as it was.
    EXPECT_EQ(AppCoreTestSupport::readText(existing), "an image the user keeps");
}

// The name the user gave the image is what Save As proposes, in its folder; saving it untouched
// keeps it. Only an automatic name is proposed afresh.
TEST(ChoosersOutput, ACustomNameIsProposedAsItIs) {
    struct Case {
        TargetPlatform platform;
        std::string current;  // the stored output's file name
        std::string proposed; // "" for the automatic name
    };
    // The stem is the user's and is kept, while the extension follows the platform: Work Disk.img
    // is proposed as Work Disk.hdf once the target is the emulator.
    const std::vector<Case> cases{
        {TargetPlatform::pistorm, "My Card.img", "My Card.img"},
        {TargetPlatform::emulator, "Work Disk.hdf", "Work Disk.hdf"},
        {TargetPlatform::emulator, "Work Disk.img", "Work Disk.hdf"}, // the platform changed since
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.current);
        ChooserFixture f;
        f.model->setTargetPlatform(c.platform);
        const fs::path current = f.user.dir / c.current;
        f.model->setBuiltImageURL(current);
        f.model->setOutputNameIsAuto(false);
        f.model->chooseOutputImage();
        ASSERT_EQ(f.dialogs->shown.size(), 1u);
        const SavePanelRequest request = *f.dialogs->shown.front().save;
        EXPECT_EQ(request.proposedName, c.proposed);
        EXPECT_EQ(request.startFolder, f.user.dir.path());
        f.dialogs->answer(f.user.dir / request.proposedName);
        EXPECT_EQ(f.model->builtImageURL(), f.user.dir / c.proposed);
        EXPECT_FALSE(f.model->outputNameIsAuto()) << "still the user's name";
    }
    // The flag decides, not the look of the name: the same My Card.img marked as automatic is not
    // proposed, and a made name takes its place.
    ChooserFixture automatic;
    automatic.model->setBuiltImageURL(automatic.user.dir / "My Card.img");
    automatic.model->setOutputNameIsAuto(true);
    automatic.model->chooseOutputImage();
    ASSERT_EQ(automatic.dialogs->shown.size(), 1u);
    EXPECT_TRUE(ImageNaming::looksLikeAutomaticName(automatic.dialogs->shown.front().save->proposedName));
}

// A folder that takes no new file: the choice is not taken, and Save As comes back in that folder
// saying why, until the user picks a folder that does; the note beside the output row says the
// same while it holds.
TEST(ChoosersOutput, AReadOnlyFolderBringsSaveAsBackWithTheReason) {
    ChooserFixture f;
    OrvaneTesting::ReadOnlyFolder locked(f.user.dir / "locked");
    ORVANE_REQUIRE_READ_ONLY_FOLDER(locked);
    const FileURL before = f.model->builtImageURL();
    EXPECT_FALSE(f.model->outputFolderNote());

    f.model->chooseOutputImage();
    f.dialogs->answer(locked.path() / "boot.img");
    EXPECT_EQ(f.model->builtImageURL(), before);
    ASSERT_EQ(f.dialogs->shown.size(), 1u) << "Save As is shown again";
    const SavePanelRequest again = *f.dialogs->shown.front().save;
    // The text stops at the bracket because the cause inside it is left open; what is fixed is the
    // sentence before and the advice after.
    const std::string reason = "No image can be written in " + locked.path().string() + " (";
    // rfind with position 0 can match only at the start, so a result of 0 means the warning begins
    // with the reason.
    EXPECT_EQ(again.warning.rfind(reason, 0), 0u) << again.warning;
    EXPECT_TRUE(again.warning.ends_with("). Choose another folder for boot.img.")) << again.warning;
    EXPECT_EQ(again.startFolder, locked.path());
    EXPECT_EQ(again.proposedName, "boot.img");
    // One sentence serves three places: the panel's warning, the note beside the output row and
    // the build error.
    EXPECT_EQ(f.model->outputFolderNote(), again.warning);
    EXPECT_EQ(f.model->buildError(), again.warning);

    // Another folder in the panel shown again is taken, and the note goes.
    f.dialogs->answer(f.user.dir / "boot.img");
    EXPECT_EQ(f.model->builtImageURL(), f.user.dir / "boot.img");
    EXPECT_TRUE(f.dialogs->shown.empty());
    // The note and the error must both go with the accepted folder, or the user would still read
    // about a folder no longer in use.
    EXPECT_FALSE(f.model->outputFolderNote());
    EXPECT_FALSE(f.model->buildError());

    // An output that arrives in such a folder another way (a profile, the settings) has the note too.
    BuildConfiguration c = f.model->configuration();
    // A configuration set directly opens no panel and is not refused, so the note is what tells
    // the user about the folder.
    c.output.builtImageURL = locked.path() / "profile.img";
    f.model->setConfiguration(c);
    ASSERT_TRUE(f.model->outputFolderNote());
    EXPECT_EQ(f.model->outputFolderNote()->rfind(reason, 0), 0u) << *f.model->outputFolderNote();
}
