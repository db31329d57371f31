/*
 * Drives MainViewModel from its start to a finished or failed build: a test builds it over an
 * isolated user's settings and secrets, writes a configuration, and reads back sections, derived
 * values, findings and log lines. The constructor's first argument is true for command-line mode,
 * which leaves the settings file alone, and false for a window. Much of the work ends later on the
 * event loop, so tests wait with spinUntil, deliver posted events, or wait a fixed while for
 * something that must not come. The media catalogue and PATH belong to the whole process, so tests
 * that replace them put them back.
 */
#include "Orvane/core/viewmodel/MainViewModel.hpp"

#include <QSignalSpy>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Orvane/core/inputs/AssetsBootstrapper.hpp"
#include "Orvane/core/model/HeldHostFiles.hpp"
#include "Orvane/core/secrets/ApplicationIdentifier.hpp"
#include "Orvane/core/secrets/KeychainSecretBackend.hpp"
#include "Orvane/tests/support/AnswerCountingSecretBackend.hpp"
#include "Orvane/tests/support/AppCoreTestSupport.hpp"
#include "Orvane/tests/support/InstallMediaStandIns.hpp"
#include "Orvane/tests/support/PostedEvents.hpp"
#include "testing/TestText.hpp"
#include "buildkit/model/BuildProfileFile.hpp"
#include "buildkit/model/ImageNaming.hpp"
#include "testing/StandInArchives.hpp"
#include "testing/http/LoopbackHttpServer.hpp"
#include "testing/qt/EventLoop.hpp"
#include "testing/qt/MessageCapture.hpp"
#include "testing/qt/PrivateDesktopSession.hpp"

using namespace Orvane;
using namespace BuildKit;
using AppCoreTestSupport::IsolatedUser;
namespace fs = std::filesystem;

namespace {

// Makes a partition whose label equals its name; only one named DH0 is bootable. For a partition
// that takes the remaining space the callers pass a size of 0, since the layout works its size
// out.
AmigaPartition partition(const std::string& name, int64_t mib, const std::string& fs = "FFS (DOS1)",
                         bool remaining = false) {
    AmigaPartition p;
    p.name = name;
    p.label = name;
    p.sizeMiB = mib;
    p.fileSystemID = fs;
    p.usesRemainingSpace = remaining;
    p.bootable = name == "DH0";
    return p;
}

// A blank emulator image of `gb` with the given partitions, output and assets in `dir`.
BuildConfiguration blankEmulator(const fs::path& dir, int64_t gb, std::vector<AmigaPartition> partitions) {
    BuildConfiguration c;
    c.build.mode = BuildMode::buildBlank;
    c.hardware.targetPlatform = TargetPlatform::emulator;
    c.hardware.emulatorProfile = EmulatorProfile::uae;
    c.partitions.totalImageGB = gb;
    // With no reduction the image has exactly gb times 1,000,000,000 bytes, so 3 gives the
    // 3,000,000,000 that a finished build is checked against.
    c.partitions.sizeReductionMB = 0;
    c.partitions.amigaPartitions = std::move(partitions);
    c.output.builtImageURL = dir / "mine.hdf";
    c.media.assetsRootURL = dir;
    return c;
}

// The main window's model over a keyring that answers only once its user has answered the
// desktop's prompt: it starts at once and the event loop keeps turning, a build that needs no
// token is not held up by the read, and the token arrives once the keyring answers.
void mainWindowWhileTheKeyringWaitsForItsUser() {
    // Kept to the end of the process: the bus clients end the process when their bus goes away.
    auto& session = *new OrvaneTesting::PrivateDesktopSession(
        OrvaneTesting::PrivateDesktopSession::Services::secretService);
    IsolatedUser user;
    auto keyring = std::make_shared<AppCoreTestSupport::AnswerCountingSecretBackend>(
        std::make_shared<KeychainSecretBackend>(QString(applicationIdentifier)));
    // The token has to be written before the service is held, because a call made after that gets
    // no answer until it is let go.
    ASSERT_TRUE(keyring->write("kept-t0ken", "rovik-token").ok);
    SecretStore store(keyring);
    // All calls so far have been answered, so this number is also the count of questions asked. A
    // higher asked() later means a new question from the model.
    const int answeredBefore = keyring->answered();
    session.holdSecretService(true);

    // The keyring answers nothing until it is let go below (a call waiting on it ends only at the
    // bus's own limit): a model that came back with no call answered did not wait for one.
    MainViewModel model(false, *user.defaults, store);
    EXPECT_EQ(keyring->answered(), answeredBefore)
        << "the window's model waited for the keyring on the main thread";
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return keyring->asked() > answeredBefore; }))
        << "the model never asked the keyring for its token";
    // Twenty beats show a loop that keeps turning, not one that ran once. The check after it makes
    // sure they did not come merely because the keyring had answered.
    OrvaneTesting::EventLoopBeats ticks;
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return ticks.count() >= 20; }))
        << "the event loop stood still";
    EXPECT_EQ(keyring->answered(), answeredBefore) << "the event loop turned only once the keyring answered";
    // Until the answer arrives the token is empty, which the rest of the model has to cope with.
    EXPECT_EQ(model.sectionOptions().rovikToken, "");

    auto config =
        blankEmulator(user.dir.path(), 3, {partition("DH0", 1024), partition("DH1", 0, "FFS (DOS1)", true)});
    const fs::path image = config.output.builtImageURL.value();
    model.setConfiguration(config);
    // With false the pass checks the configuration and stops before building, which is why no
    // image may exist afterwards.
    model.build(false);
    const auto& issues = model.buildIssues();
    EXPECT_FALSE(std::any_of(issues.begin(), issues.end(), [](const BuildIssue& i) {
        return i.title == "Waiting for the keychain";
    })) << "a blank image takes no token";
    EXPECT_FALSE(model.buildError().has_value()) << model.buildError().value_or("");
    EXPECT_FALSE(fs::exists(image));

    // From here the held read can finish. The token reaches the section through the event loop,
    // with no further call on the model.
    session.holdSecretService(false);
    EXPECT_TRUE(OrvaneTesting::spinUntil(
        [&model] { return model.sectionOptions().rovikToken == "kept-t0ken"; }, std::chrono::seconds(60)));
    // Waits until no question is open any more, so that none is still running when the store and
    // the model are destroyed.
    EXPECT_TRUE(OrvaneTesting::spinUntil([&store] { return !store.isAsking(); }, std::chrono::seconds(60)));
}

} // namespace

// Runs in a process of its own because the desktop session it makes is never torn down and must
// not reach other tests.
TEST(MainViewModelSecrets, AKeyringThatAnswersLateHoldsUpNeitherTheWindowNorItsToken) {
    ORVANE_IN_FRESH_PROCESS(mainWindowWhileTheKeyringWaitsForItsUser());
}

// Nothing is saved for this user, so each value is the model's own default. The size and the
// reduction belong together: 32 GB less 1000 MB makes an image of 31,000,000,000 bytes.
TEST(MainViewModelState, StartsWithTheDocumentedDefaults) {
    IsolatedUser user;
    MainViewModel model(true, *user.defaults, user.secrets);
    EXPECT_EQ(model.sectionPartitions().totalImageGB, 32);
    EXPECT_EQ(model.sectionPartitions().sizeReductionMB, 1000);
    EXPECT_EQ(model.sectionPartitions().fatPartitionMiB, 1024);
    EXPECT_EQ(model.sectionNetwork().networkStack, NetworkStack::roadshowDemo);
    EXPECT_TRUE(model.isSimpleMode());
    EXPECT_TRUE(model.outputNameIsAuto());
    EXPECT_EQ(model.detectedAmigaOSVersion(), AmigaOSVersion::unknown);
    EXPECT_EQ(model.currentPartitionPrefix(), "SDH");
}

TEST(MainViewModelState, ConfigurationWritesSignalOnlyTheSectionsThatChanged) {
    IsolatedUser user;
    MainViewModel model(false, *user.defaults, user.secrets);
    // The name is used in messages and to pick the expected section further down. A new section
    // needs a row here, or its signal goes unchecked.
    const std::vector<std::pair<const char*, void (MainViewModel::*)()>> sections{
        {"build", &MainViewModel::sectionBuildChanged},
        {"hardware", &MainViewModel::sectionHardwareChanged},
        {"media", &MainViewModel::sectionMediaChanged},
        {"output", &MainViewModel::sectionOutputChanged},
        {"partitions", &MainViewModel::sectionPartitionsChanged},
        {"screen", &MainViewModel::sectionScreenChanged},
        {"network", &MainViewModel::sectionNetworkChanged},
        {"packages", &MainViewModel::sectionPackagesChanged},
        {"system", &MainViewModel::sectionSystemChanged},
        {"emu68", &MainViewModel::sectionEmu68Changed},
        {"transfer", &MainViewModel::sectionTransferChanged},
        {"options", &MainViewModel::sectionOptionsChanged},
    };
    // Spies can be neither copied nor moved, hence the pointers. They are made after the model, so
    // signals from its start are not counted.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (const auto& [name, signal] : sections)
        spies.push_back(std::make_unique<QSignalSpy>(&model, signal));

    // Writing back an equal configuration must announce nothing.
    model.setConfiguration(model.configuration());
    for (size_t i = 0; i < spies.size(); ++i)
        EXPECT_EQ(spies[i]->count(), 0) << sections[i].first;

    // The counts are never reset. Partitions reaches 1 here and has to be still 1 at the end of
    // the test.
    auto c = model.configuration();
    c.partitions.fatPartitionMiB = 512;
    model.setConfiguration(c);
    for (size_t i = 0; i < spies.size(); ++i)
        EXPECT_EQ(spies[i]->count(), std::string(sections[i].first) == "partitions" ? 1 : 0)
            << sections[i].first;

    // An edit in place that throws half-way leaves the configuration as it was, unannounced and
    // unsaved; the next edit announces only its own section.
    EXPECT_THROW(model.editConfiguration([](auto& edited) {
        // The field is changed before the throw, so the old value survives only if the edit works
        // on something other than the live configuration.
        edited.partitions.fatPartitionMiB = 256;
        throw std::runtime_error("refused");
    }),
                 std::runtime_error);
    EXPECT_EQ(model.sectionPartitions().fatPartitionMiB, 512);
    // The settings still hold the 512 from the last complete write, not the 256 of the abandoned
    // edit.
    EXPECT_EQ(user.defaults->integerForKey("emu68.pistormFatMiB"), 512);
    model.editConfiguration([](auto& edited) { edited.screen.useCustomScreenMode = true; });
    EXPECT_TRUE(model.sectionScreen().useCustomScreenMode);
    for (size_t i = 0; i < spies.size(); ++i) {
        // Partitions keeps its count from the earlier write and screen gains its first. Had the
        // failed edit been announced, partitions would stand at 2.
        const std::string name = sections[i].first;
        EXPECT_EQ(spies[i]->count(), name == "partitions" || name == "screen" ? 1 : 0) << name;
    }
}

TEST(MainViewModelOutputName, SizeWritesCoalesceIntoOneRefreshAndFollowTheTarget) {
    IsolatedUser user;
    MainViewModel model(false, *user.defaults, user.secrets);
    // A window model over empty settings already has an automatic output, so there is a name to
    // refresh.
    ASSERT_TRUE(model.builtImageURL());
    EXPECT_EQ(model.builtImageURL()->parent_path(), user.home()) << "no Downloads folder: the home folder";
    QSignalSpy refreshes(&model, &MainViewModel::autoOutputNameRefreshed);
    // The three writes happen without a turn of the event loop between them. The refresh is put
    // off until posted events are delivered, so it runs once and sees the last size, 64.
    for (int64_t gb : {8, 16, 64}) {
        auto c = model.configuration();
        c.partitions.totalImageGB = gb;
        model.setConfiguration(c);
    }
    AppCoreTestSupport::deliverPostedEvents();
    EXPECT_EQ(refreshes.count(), 1);
    EXPECT_NE(model.builtImageURL()->filename().string().find("_64gb_"), std::string::npos);

    // The target decides the extension of an automatic name, so a platform change has to refresh
    // it just as a size change does.
    model.setTargetPlatform(TargetPlatform::emulator);
    AppCoreTestSupport::deliverPostedEvents();
    EXPECT_EQ(model.builtImageURL()->extension(), ".hdf");

    // From here the name is the user's. A size change must neither refresh it nor let the adopt
    // call turn it back into an automatic one.
    model.setOutputNameIsAuto(false);
    model.setBuiltImageURL(user.home() / "my-card.img");
    auto c = model.configuration();
    c.partitions.totalImageGB = 4;
    model.setConfiguration(c);
    AppCoreTestSupport::deliverPostedEvents();
    EXPECT_EQ(model.builtImageURL(), user.home() / "my-card.img");
    model.adoptAutoOutputNameIfMatching();
    EXPECT_EQ(model.builtImageURL(), user.home() / "my-card.img")
        << "a name of the user's own survives builds";

    // This name has the form of a made one while the flag is off. Adopting must go by the flag, or
    // a name the user chose would be replaced.
    model.setBuiltImageURL(user.home() / "uae_8gb_010170.hdf");
    model.adoptAutoOutputNameIfMatching();
    EXPECT_FALSE(model.outputNameIsAuto());
    EXPECT_EQ(model.builtImageURL(), user.home() / "uae_8gb_010170.hdf")
        << "a chosen name of the made form is still the one chosen";

    // A loaded profile's output is the one written; a profile without one gets the made name.
    auto named = model.configuration();
    named.output.builtImageURL = user.home() / "pistorm_32gb_281226.img";
    OrvaneTesting::writeText(user.home() / "named.json", BuildProfileFile("named", named, {}).encoded());
    // Switches to an automatic name first, so the false checked after loading can only come from
    // the profile that names its output.
    model.useAutomaticOutputName();
    model.loadProfile(user.home() / "named.json");
    EXPECT_FALSE(model.outputNameIsAuto());
    model.adoptAutoOutputNameIfMatching();
    EXPECT_EQ(model.builtImageURL(), user.home() / "pistorm_32gb_281226.img");
    // The same profile without an output goes the other way: the flag turns on again and a made
    // name fills the gap.
    named.output.builtImageURL.reset();
    OrvaneTesting::writeText(user.home() / "unnamed.json", BuildProfileFile("unnamed", named, {}).encoded());
    model.loadProfile(user.home() / "unnamed.json");
    model.adoptAutoOutputNameIfMatching();
    EXPECT_TRUE(model.outputNameIsAuto());
    ASSERT_TRUE(model.builtImageURL());
    EXPECT_TRUE(ImageNaming::looksLikeAutomaticName(model.builtImageURL()->filename().string()))
        << *model.builtImageURL();
}

TEST(MainViewModelDerived, KickstartNeedExchangeSizeAndImageBytes) {
    IsolatedUser user;
    MainViewModel model(true, *user.defaults, user.secrets);
    // A PiStorm target needs the ROM even for a blank image. A classic one needs it for a bootable
    // build with the aca1233n but not with the mc68030, and the emulator row needs none.
    const struct {
        TargetPlatform platform;
        BuildMode mode;
        ClassicAccelerator accelerator;
        bool needsKickstart;
    } kickstart[] = {
        {TargetPlatform::pistorm, BuildMode::buildBlank, ClassicAccelerator::none, true},
        {TargetPlatform::classic, BuildMode::buildBlank, ClassicAccelerator::aca1233n, false},
        {TargetPlatform::classic, BuildMode::buildBootable, ClassicAccelerator::aca1233n, true},
        {TargetPlatform::classic, BuildMode::buildBootable, ClassicAccelerator::mc68030, false},
        {TargetPlatform::emulator, BuildMode::buildBootable, ClassicAccelerator::none, false},
    };
    for (const auto& k : kickstart) {
        // One model serves all rows. Each row sets all three fields that the answer depends on, so
        // nothing carries over from the row before.
        auto c = model.configuration();
        c.hardware.targetPlatform = k.platform;
        c.build.mode = k.mode;
        c.hardware.classicAccelerator = k.accelerator;
        model.setConfiguration(c);
        EXPECT_EQ(model.needsKickstartROM(), k.needsKickstart)
            << rawValue(k.platform) << " " << rawValue(k.mode);
    }

    // The stored size is raised to at least 64 MiB, so 16 becomes 64 while 65 stays. Switched off,
    // or on a classic target, the partition takes 0 whatever is stored.
    const struct {
        TargetPlatform platform;
        bool enabled;
        int64_t stored;
        int64_t expected;
    } exchange[] = {{TargetPlatform::pistorm, true, 16, 64},
                    {TargetPlatform::pistorm, true, 65, 65},
                    {TargetPlatform::pistorm, false, 4096, 0},
                    {TargetPlatform::classic, true, 4096, 0}};
    for (const auto& e : exchange) {
        auto c = model.configuration();
        c.hardware.targetPlatform = e.platform;
        c.options.exchangePartitionEnabled = e.enabled;
        c.options.exchangePartitionMiB = e.stored;
        model.setConfiguration(c);
        EXPECT_EQ(model.exchangePartitionMiB(), e.expected) << e.stored;
    }

    // Bytes are GB times 10^9 less MB times 10^6, rounded down to whole 512-byte blocks: 2 GB less
    // 999 MB is 1,001,000,000, which is 1,955,078.125 blocks and so 1,000,999,936 bytes. Exactly 0
    // is still in range, but 1 GB less 2000 MB is negative. The two extreme sizes would overflow
    // 64 bits and must be reported, not wrapped.
    const struct {
        int64_t gb, reductionMB;
        std::optional<int64_t> bytes; // nothing: a blocking size finding
    } sizes[] = {
        {32, 1000, 31'000'000'000}, {2, 999, 1'000'999'936},          {1, 1000, 0},
        {1, 2000, std::nullopt},    {INT64_MAX / 2, 0, std::nullopt}, {INT64_MIN / 2, 0, std::nullopt}};
    for (const auto& s : sizes) {
        auto c = model.configuration();
        // Emulator target and no exchange partition, so the total rests on the size and the
        // reduction alone.
        c.hardware.targetPlatform = TargetPlatform::emulator;
        c.options.exchangePartitionEnabled = false;
        c.partitions.totalImageGB = s.gb;
        c.partitions.sizeReductionMB = s.reductionMB;
        model.setConfiguration(c);
        const auto layout = model.resolvedPartitionLayout();
        if (s.bytes) {
            EXPECT_EQ(layout.totalImageBytes, *s.bytes) << s.gb;
        } else {
            // An impossible size does not throw; it comes back as a blocking finding in the
            // layout.
            const auto issues = layout.blockingIssues();
            EXPECT_TRUE(
                std::any_of(issues.begin(), issues.end(),
                            [](const PartitionLayoutIssue& i) { return i.title == "Size out of range"; }))
                << s.gb << " GB - " << s.reductionMB << " MB";
        }
    }
}

TEST(MainViewModelDerived, InstallMediaIsNeededOnlyWhenTheEngineMustRegisterTheHandler) {
    IsolatedUser user;
    MainViewModel model(true, *user.defaults, user.secrets);
    const fs::path dir = user.dir.path();
    // The rows turn on how large the FFS partitions get. 3 GB is about 2861 MiB, which leaves DH1
    // some 1837 MiB after DH0's 1024, under 2 GiB. 8 GB is about 7629 MiB and leaves it some 6605,
    // well over. On a PiStorm card FFS needs the media, and with PFS3 alone none is needed.
    const struct {
        const char* what;
        TargetPlatform platform;
        int64_t gb;
        std::vector<AmigaPartition> partitions;
        bool needsMedia;
    } cases[] = {
        {"FFS under 2 GiB on an HDF",
         TargetPlatform::emulator,
         3,
         {partition("DH0", 1024), partition("DH1", 0, "FFS (DOS1)", true)},
         false},
        {"only PFS3", TargetPlatform::emulator, 3, {partition("DH0", 1024, "PFS3 (PDS3)")}, false},
        {"a large non-bootable FFS partition becomes DOS\\7",
         TargetPlatform::emulator,
         8,
         {partition("DH0", 1024), partition("DH1", 0, "FFS (DOS1)", true)},
         true},
        {"FFS on a PiStorm card",
         TargetPlatform::pistorm,
         4,
         {partition("DH0", 1024), partition("DH1", 0, "FFS (DOS1)", true)},
         true},
    };
    for (const auto& k : cases) {
        auto c = blankEmulator(dir, k.gb, k.partitions);
        // blankEmulator always sets the emulator, so the row's platform has to be written after
        // it.
        c.hardware.targetPlatform = k.platform;
        model.setConfiguration(c);
        EXPECT_EQ(model.needsOSMediaForFileSystems(), k.needsMedia) << k.what;
    }
    // Starts from the last row, which needed media, and changes the mode alone: in a bootable
    // build this question is answered with no.
    auto c = model.configuration();
    c.build.mode = BuildMode::buildBootable;
    model.setConfiguration(c);
    EXPECT_FALSE(model.needsOSMediaForFileSystems());
}

TEST(MainViewModelValidation, MissingInputSentencesAndErrorCounts) {
    // An empty list means that no input is missing, so the sentence gives the other reason for not
    // starting.
    EXPECT_EQ(MainViewModel::missingInputsMessage({}), "A build is already running.");
    EXPECT_EQ(MainViewModel::missingInputsMessage({"an output image"}), "Please select an output image.");
    // Two names are joined by "and"; with three, a comma separates the first two and no comma
    // stands before the "and".
    EXPECT_EQ(MainViewModel::missingInputsMessage({"Boing Bag 1", "Boing Bag 2"}),
              "Please select Boing Bag 1 and Boing Bag 2.");
    EXPECT_EQ(MainViewModel::missingInputsMessage({"a Kickstart ROM", "an output image", "an Assets folder"}),
              "Please select a Kickstart ROM, an output image and an Assets folder.");
    // The count picks singular or plural, and the two forms differ in where they send the reader:
    // to the summary window or to the lines above.
    EXPECT_EQ(MainViewModel::errorCountMessage(1), "1 error found. See the build summary for details.");
    EXPECT_EQ(MainViewModel::errorCountMessage(3), "3 errors found. See the build summary for details.");
    EXPECT_EQ(MainViewModel::errorCountLine(1), "1 error found (listed above).");
    EXPECT_EQ(MainViewModel::errorCountLine(3), "3 errors found (listed above).");

    IsolatedUser user;
    MainViewModel model(true, *user.defaults, user.secrets);
    auto c = model.configuration();
    c.build.mode = BuildMode::buildBootable;
    // With 3.9 chosen both Boing Bags are required. The first is given, so just the second shows
    // up in the list.
    c.media.installMediaVersionChoice = InstallMediaVersionChoice::v39;
    c.media.adfFolderOverrideURL = user.dir.path();
    // The ending is accepted in capitals, and the file need not exist: this check goes by the
    // name.
    c.media.installMediaURL = user.dir / "cd.ISO";
    c.media.boingBag1URL = user.dir / "bb1.lha";
    c.media.kickstartURL.reset();
    c.output.builtImageURL.reset();
    c.media.assetsRootURL.reset();
    model.setConfiguration(c);
    EXPECT_EQ(model.missingInputs(), (std::vector<std::string>{"Boing Bag 2", "a Kickstart ROM",
                                                               "an output image", "an Assets folder"}));
    // cd.bin is not an ISO, so the CD is now the first missing input. The ADF folder that is also
    // set does not stand in for it.
    c.media.installMediaURL = user.dir / "cd.bin";
    model.setConfiguration(c);
    EXPECT_EQ(model.missingInputs().front(), "the AmigaOS 3.9 CD ISO");
}

TEST(MainViewModelValidation, TheFourOutcomesOfAPass) {
    IsolatedUser user;
    MainViewModel model(true, *user.defaults, user.secrets);
    const fs::path dir = user.dir.path();

    // A refusal: a bootable build without install media.
    auto c = blankEmulator(dir, 3, {partition("DH0", 1024), partition("DH1", 0, "FFS (DOS1)", true)});
    c.build.mode = BuildMode::buildBootable;
    model.setConfiguration(c);
    model.build(false);
    // A refusal ends the pass before there are any findings, which leaves the issue list empty and
    // the summary closed.
    EXPECT_EQ(model.buildError(), "Please select an ADF folder or an AmigaOS CD ISO.");
    EXPECT_TRUE(model.buildIssues().empty());
    EXPECT_FALSE(model.showBuildSummary());

    // Errors: a blank layout that does not fit the image.
    model.setConfiguration(blankEmulator(dir, 3, {partition("DH0", 4000), partition("DH1", 4000)}));
    model.build(false);
    ASSERT_TRUE(model.buildError());
    // Without a window the findings are printed before the count, not shown in a summary.
    EXPECT_NE(model.buildError()->find(" found (listed above)."), std::string::npos) << *model.buildError();
    EXPECT_TRUE(model.showBuildSummary());
    EXPECT_FALSE(model.buildIssues().empty());

    // Clean: the summary, no error.
    model.setShowBuildSummary(false);
    model.setConfiguration(
        blankEmulator(dir, 3, {partition("DH0", 1024), partition("DH1", 0, "FFS (DOS1)", true)}));
    model.build(false);
    EXPECT_FALSE(model.buildError());
    // The flag was put back to false before this pass, so the summary was opened by this pass and
    // not left from the one with errors.
    EXPECT_TRUE(model.showBuildSummary());

    // Started at once: the guided build builds the image.
    QSignalSpy ended(&model.buildController(), &BuildController::buildEnded);
    // With true a pass without errors goes straight on to the build and opens no summary.
    model.build(true);
    EXPECT_FALSE(model.showBuildSummary());
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return ended.count() == 1; }, std::chrono::seconds(60)));
    EXPECT_FALSE(model.buildError()) << *model.buildError();
    // The whole size is there on disk: 3 GB with a reduction of 0.
    EXPECT_EQ(fs::file_size(dir / "mine.hdf"), 3'000'000'000u);
}

TEST(MainViewModelValidation, AnOutputThatIsAnInputIsRefusedBeforeAnythingIsWritten) {
    IsolatedUser user;
    MainViewModel model(true, *user.defaults, user.secrets);
    const fs::path dir = user.dir.path();
    // The ROM has 512 bytes, a size the last check can tell from that of an image.
    OrvaneTesting::writeText(dir / "kick.rom", std::string(512, 'K'));
    // The output is a link to the ROM under another name. Comparing the two paths as text would
    // find no clash; the link has to be followed.
    fs::create_symlink(dir / "kick.rom", dir / "out.img");
    auto c = blankEmulator(dir, 3, {partition("DH0", 1024), partition("DH1", 0, "FFS (DOS1)", true)});
    c.hardware.targetPlatform = TargetPlatform::classic;
    c.output.builtImageURL = dir / "out.img";
    c.media.kickstartURL = dir / "kick.rom";
    model.setConfiguration(c);
    // Asks for an immediate start, so the refusal has to come before the output is opened.
    model.build(true);
    ASSERT_TRUE(model.buildError());
    const auto& issues = model.buildIssues();
    EXPECT_TRUE(std::any_of(issues.begin(), issues.end(), [](const BuildIssue& i) {
        return i.severity == IssueSeverity::error && i.title == "Output is an input" &&
               i.detail.find("the Kickstart ROM") != std::string::npos;
    }));

    // Writing through the link would have changed the ROM itself, so its unchanged size shows that
    // nothing was written.
    EXPECT_EQ(fs::file_size(dir / "kick.rom"), 512u);
}

// A window that holds the output open would go on writing to the file the build replaces, and its
// later edits would be lost: the pre-flight names the window, and the earlier image stays.
TEST(MainViewModelValidation, AnOutputOpenInAnotherWindowIsRefusedBeforeAnythingIsWritten) {
    IsolatedUser user;
    const fs::path dir = user.dir.path();
    const fs::path image = dir / "open.hdf";
    OrvaneTesting::writeText(image, "earlier image");
    struct Case {
        HeldHostFiles::Holder window;
        std::string detail;
    };
    const Case cases[] = {
        {HeldHostFiles::Holder::fileManager, "open.hdf is open in the file manager. Close it there first."},
        {HeldHostFiles::Holder::softwareManager,
         "open.hdf is open in Manage Amiga Software. Close it there first."},
    };
    // A new model for each holder, so the findings of one row cannot satisfy the next.
    for (const auto& c : cases) {
        MainViewModel model(true, *user.defaults, user.secrets);
        auto config =
            blankEmulator(dir, 3, {partition("DH0", 1024), partition("DH1", 0, "FFS (DOS1)", true)});
        config.output.builtImageURL = image;
        model.setConfiguration(config);
        // The file counts as open for as long as this handle lives, so it is taken before the
        // build and let go after it.
        auto held = HeldHostFiles::hold(image, c.window);
        model.build(true);
        held.reset();
        ASSERT_TRUE(model.buildError()) << c.detail;
        const auto& issues = model.buildIssues();
        EXPECT_TRUE(std::any_of(issues.begin(), issues.end(), [&](const BuildIssue& i) {
            return i.severity == IssueSeverity::error && i.title == "Output is open in another window" &&
                   i.detail == c.detail;
        })) << c.detail;
        // The refusal must not leave the model in its building state, and the earlier file must
        // still have its old content.
        EXPECT_FALSE(model.isBuilding());
        EXPECT_EQ(OrvaneTesting::fileText(image), "earlier image");
    }
}

TEST(MainViewModelPartitions, OnlyTheNewestAutoSizeIsApplied) {
    IsolatedUser user;
    MainViewModel model(true, *user.defaults, user.secrets);
    const fs::path source = user.dir / "src";
    fs::create_directories(source);
    // The source holds one file of 1 MiB, for which the sizing below gives 256 MiB.
    OrvaneTesting::writeText(source / "big.bin", std::string(1 << 20, 'x'));
    // The starting size differs from the expected 256, so an applied result can be told from none.
    auto p = partition("DH0", 300);
    p.sourceDirectoryPath = source.string();
    p.autoSizeFromSource = true;
    model.setConfiguration(blankEmulator(user.dir.path(), 3, {p, partition("DH1", 0, "FFS (DOS1)", true)}));
    // Each call raises the generation by one. Two calls give 2, and the result of the first is out
    // of date before it arrives.
    model.scheduleAutoSize();
    model.scheduleAutoSize();
    EXPECT_EQ(model.autoSizeGeneration(), 2);
    ASSERT_TRUE(OrvaneTesting::spinUntil(
        [&] { return model.sectionPartitions().amigaPartitions[0].sizeMiB == 256; }));

    // An edit made while a sizing runs wins over its late result.
    p.sizeMiB = 300;
    model.setConfiguration(blankEmulator(user.dir.path(), 3, {p, partition("DH1", 0, "FFS (DOS1)", true)}));
    model.scheduleAutoSize();
    // The edit touches the other partition's label and not the size being worked out. Even so, the
    // running sizing has to give up its result.
    auto edited = model.configuration();
    edited.partitions.amigaPartitions[1].label = "Edited";
    model.setConfiguration(edited);
    // clock-ok: a while for the sizing's late result, which must NOT win; a slow machine only misses it
    OrvaneTesting::spinFor(std::chrono::milliseconds(200));
    // The size stays at the 300 that was set again before this sizing, where a late result would
    // have made it 256.
    EXPECT_EQ(model.sectionPartitions().amigaPartitions[0].sizeMiB, 300);
}

TEST(MainViewModelSecrets, WiFiPasswordsFollowTheirNetwork) {
    IsolatedUser user;
    // Passwords are saved under "wifi:" followed by the network's name.
    user.backend->setItem("wifi:Home", "saved-secret");
    MainViewModel model(true, *user.defaults, user.secrets);
    auto c = model.configuration();
    // The spaces around the name are dropped for the look-up, so " Home " finds the entry for
    // Home.
    c.network.wifiConfig = {" Home ", ""};
    model.setConfiguration(c);
    // Nothing comes back when the password was found and filled in. Otherwise the answer is the
    // network's name, as with Cafe below, and the password stays empty.
    EXPECT_EQ(model.fillWiFiPasswordFromSecrets(), std::nullopt);
    EXPECT_EQ(model.sectionNetwork().wifiConfig.password, "saved-secret");

    c.network.wifiConfig = {"Cafe", ""};
    model.setConfiguration(c);
    EXPECT_EQ(model.fillWiFiPasswordFromSecrets(), "Cafe");
    EXPECT_EQ(model.sectionNetwork().wifiConfig.password, "");

    // The computer's look-up runs off the main thread; a failed one changes nothing and says so.
    const fs::path bin = user.dir / "bin";
    fs::create_directories(bin);
    OrvaneTesting::writeText(bin / "nmcli", "#!/bin/sh\nsleep 0.3\necho 'x'\nexit 10\n");
    fs::permissions(bin / "nmcli", fs::perms::owner_all);
    // Copied into a string, since the pointer from getenv may not survive the setenv that follows.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    std::vector<std::string> lines;
    model.setLiveLogHandler([&](const std::string& line) { lines.push_back(line); });
    model.importMacWiFiPassword("Cafe");
    // The network is changed while the look-up for Cafe is still running.
    c.network.wifiConfig = {"Other", ""};
    model.setConfiguration(c);
    const bool answered = OrvaneTesting::spinUntil([&] { return !lines.empty(); });
    ::setenv("PATH", path.c_str(), 1);
    ASSERT_TRUE(answered);
    EXPECT_EQ(model.sectionNetwork().wifiConfig.password, "");
    // The failure is told as a log line that begins with the warning sign.
    EXPECT_EQ(lines.front().rfind("⚠️", 0), 0u) << lines.front();
}

TEST(MainViewModelStartUp, CommandLineModeInstallsShippedAssetsAndWritesNoSettings) {
    IsolatedUser user;
    // A saved value and a synchronize make sure that there is a settings file whose text can be
    // compared.
    user.defaults->setString("emu68.selectedPackages", "Games");
    ASSERT_TRUE(user.defaults->synchronize());
    const std::string before = AppCoreTestSupport::readText(user.defaults->filePath());
    {
        // The model lives in an inner scope, so anything it writes while being destroyed is
        // covered by the comparison too.
        MainViewModel model(true, *user.defaults, user.secrets);
        EXPECT_EQ(model.sectionMedia().assetsRootURL, user.dataFolder() / "Assets");
        auto c = model.configuration();
        // Changes of several kinds, which a window model may save but this one must not: size,
        // platform, detected version and the flag for the output name.
        c.partitions.totalImageGB = 8;
        c.hardware.targetPlatform = TargetPlatform::classic;
        model.setConfiguration(c);
        model.setDetectedAmigaOSVersion(AmigaOSVersion::v32);
        model.setOutputNameIsAuto(false);
        // clock-ok: a while for a write that must NOT come; a slow machine only misses it
        OrvaneTesting::spinFor(std::chrono::milliseconds(50));
    }
    // Flushes whatever is still pending, so a change held in memory would reach the file and show
    // up.
    user.defaults->synchronize();
    EXPECT_EQ(AppCoreTestSupport::readText(user.defaults->filePath()), before);
}

TEST(MainViewModelStartUp, UserFilesSurviveARefreshOfTheShippedAssets) {
    IsolatedUser user;
    const fs::path assets = user.dataFolder() / "Assets";
    fs::create_directories(assets / "UserFiles");
    OrvaneTesting::writeText(assets / "UserFiles" / "kick.rom", "mine");
    // A version marker that does not match is what makes the start refresh the folder. Without it
    // there would be no sign that the copy ran over an older installation.
    OrvaneTesting::writeText(assets / ".bundled-version", "an older version\n");
    MainViewModel model(true, *user.defaults, user.secrets);
    EXPECT_EQ(model.sectionMedia().assetsRootURL, assets);
    // The new file shows that the refresh took place. Only then does the user's unchanged ROM mean
    // anything.
    EXPECT_TRUE(fs::exists(assets / "README.txt")) << "the shipped assets were copied";
    EXPECT_EQ(AppCoreTestSupport::readText(assets / "UserFiles" / "kick.rom"), "mine");
}

TEST(MainViewModelActions, AdfSubfolderCustomPackagesAndLocales) {
    IsolatedUser user;
    MainViewModel model(true, *user.defaults, user.secrets);
    std::vector<std::string> lines;
    model.setLiveLogHandler([&](const std::string& line) { lines.push_back(line); });

    const fs::path workbench = user.dir / "Workbench";
    fs::create_directories(workbench / "ADF");
    // 901,120 bytes are 80 tracks on 2 sides with 11 sectors of 512 bytes, a full double-density
    // Amiga disk. It lies one level down, so the chosen folder has no disk at its top.
    OrvaneTesting::writeText(workbench / "ADF" / "Workbench3.1.adf", std::string(901120, '\0'));
    model.chooseADFFolder(workbench);
    // The subfolder is stored right away, while the line that explains it is waited for.
    EXPECT_EQ(model.adfFolderOverrideURL(), workbench / "ADF");
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return !lines.empty(); }));
    EXPECT_EQ(lines.front(), "ADF folder: Workbench/ has no top-level ADFs — using its subfolder ADF/");

    model.useBuiltImage(); // no output yet in this mode: nothing changes
    auto c = model.configuration();
    // With no output there is no image to write, so the call below must leave the build mode as it
    // is.
    c.output.builtImageURL.reset();
    // Three kinds of selection: a package of the user's that no longer exists, one that does, and
    // an id that is not the user's.
    c.packages.selectedPackageIDs = {"user-gone", "user-kept", "catalogue-only"};
    model.setConfiguration(c);
    model.useBuiltImage();
    EXPECT_NE(model.buildMode(), BuildMode::flashExisting);

    user.defaults->setString("emu68.customPackages",
                             R"([{"id":"user-kept","name":"Kept","urlString":"https://x/k.lha"}])");
    // The list was changed in the settings behind the model's back, so it has to be told. It then
    // drops user-gone, which the new list lacks, and leaves catalogue-only alone.
    model.customPackagesDidChange();
    EXPECT_EQ(model.sectionPackages().selectedPackageIDs,
              (std::set<std::string>{"catalogue-only", "user-kept"}));
    // An id that no package answers to is passed over in silence, so two ids give one install.
    const auto installs = model.selectedPackageInstalls({"user-kept", "unknown"});
    ASSERT_EQ(installs.size(), 1u);
    EXPECT_EQ(installs[0].id, "user-kept");
    EXPECT_EQ(installs[0].name, "Kept");

    // The package list offers the user's own package and only what the network stack can run.
    const auto offers = [&model](const std::string& id) {
        for (const auto& [group, packages] : model.packageGroups())
            for (const auto& p : packages)
                if (p.id == id)
                    return group;
        // An empty string means that the package is offered in no group.
        return std::string();
    };
    EXPECT_EQ(offers("user-kept"), "Custom");
    c = model.configuration();
    // The same package is asked for twice and just the stack differs: it is listed under Network
    // with the Roadshow demo and in no group without a stack.
    c.network.networkStack = NetworkStack::roadshowDemo;
    model.setConfiguration(c);
    EXPECT_EQ(offers("roadie"), "Network");
    c.network.networkStack = NetworkStack::none;
    model.setConfiguration(c);
    EXPECT_EQ(offers("roadie"), "");

    EXPECT_EQ(MainViewModel::amigaLocales().size(), 9u);
    EXPECT_EQ(MainViewModel::amigaLocales()[6].adfPrefix, "Locale-DK");
    EXPECT_EQ(MainViewModel::amigaLocaleForLanguage("sv"), "SE");
    // A language with no Amiga locale gives no value, not a fallback.
    EXPECT_EQ(MainViewModel::amigaLocaleForLanguage("ja"), std::nullopt);
}

namespace {

// A bootable emulator build whose only package is `packageID`; the empty ADF folder lets the engine
// accept the build and then fail on the missing system disks.
BuildConfiguration bootableWithOnePackage(const fs::path& dir, const std::string& packageID) {
    fs::create_directories(dir / "adf");
    auto c = blankEmulator(dir, 3, {partition("DH0", 1024), partition("DH1", 0, "FFS (DOS1)", true)});
    c.build.mode = BuildMode::buildBootable;
    // No network stack, no RTG and a plain PAL mode, so the plan holds nothing besides the package
    // given, as the tests assert before they build.
    c.network.networkStack = NetworkStack::none;
    c.hardware.emulatorEnableRTG = false;
    c.screen.selectedScreenModeID = "pal-hires";
    c.media.adfFolderOverrideURL = dir / "adf";
    c.packages.selectedPackageIDs = {packageID};
    return c;
}

// Runs the build to its end (the missing system disks fail it) and answers its log; checks what
// holds for every such build: the engine took it, and no package folder outlives it.
std::string runFailingBuild(MainViewModel& model, const fs::path& temporaryFolder) {
    std::vector<std::string> lines;
    model.setLiveLogHandler([&](const std::string& line) { lines.push_back(line); });
    // The throw is expected here. What the tests look at is how far the build came, which the log
    // tells.
    EXPECT_ANY_THROW(model.runBuildToCompletion());
    AppCoreTestSupport::deliverPostedEvents(); // the last log lines
    // The handler writes to a local vector, so it has to be removed before this function returns.
    model.setLiveLogHandler(nullptr);
    std::string log;
    for (const auto& line : lines)
        log += line + "\n";
    EXPECT_NE(log.find("==> Native build engine (FullEmulatorBuildEngine)"), std::string::npos) << log;
    EXPECT_EQ(log.find("The downloaded packages are missing"), std::string::npos) << log;
    EXPECT_NE(log.find("the install media gave no AmigaOS system"), std::string::npos) << log;
    // A folder entry whose name starts with the package prefix would be one left behind; rfind
    // gives 0 for just those.
    for (const auto& entry : fs::directory_iterator(temporaryFolder))
        EXPECT_NE(entry.path().filename().string().rfind("Orvane-Packages-", 0), 0u) << entry.path();
    return log;
}

} // namespace

namespace {

// Picks out the two findings about a token, one for a read still running and one for a read that
// failed, and joins title and detail so that a test can compare both in one string.
std::vector<std::string> keychainFindings(const MainViewModel& model) {
    std::vector<std::string> found;
    for (const auto& issue : model.buildIssues())
        if (issue.title == "Waiting for the keychain" || issue.title == "Token not read from the keychain")
            found.push_back(issue.title + ": " + issue.detail);
    return found;
}

} // namespace

// A saved token the keychain did not give at the start is a finding of the builds that write it
// into the image (rovik started at boot), in the user's words, and the build asks for it again; a
// build that needs no token goes ahead of it.
TEST(MainViewModelSecrets, ATokenTheKeychainDidNotGiveIsAFindingOfTheBuildsThatNeedIt) {
    IsolatedUser user;
    // The backend is made to fail before the model exists, because the model asks for the token as
    // it starts.
    user.backend->setItem("rovik-token", "kept-t0ken");
    user.backend->setFailureKind(KeychainProblem::locked);
    user.backend->setFailReads(true);
    MainViewModel model(false, *user.defaults, user.secrets);
    // The failed read has to be over first, or the finding could be the one about waiting and not
    // the one about a locked keychain.
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return !user.secrets.isAsking(); }));
    EXPECT_EQ(model.sectionOptions().rovikToken, "");

    // The package is selected but not started at boot, so the image needs no token and the failed
    // read is no concern of this build.
    auto c = bootableWithOnePackage(user.dir.path(), "rovik");
    model.setConfiguration(c);
    model.build(false);
    EXPECT_TRUE(keychainFindings(model).empty()) << "rovik not started at boot: no token written";

    c.options.rovikAutostart = true;
    model.setConfiguration(c);
    // The keychain could answer now, but the model still has the result of the failed read. This
    // build therefore reports the finding, and asking again is its side effect.
    user.backend->setFailReads(false); // unlocked meanwhile
    model.build(false);
    const auto found = keychainFindings(model);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_THAT(found[0], ::testing::HasSubstr("Token not read from the keychain: The saved rovik token was "
                                               "not read: the keychain is locked."));
    EXPECT_TRUE(model.buildError().has_value());
    // Asked again by that use: the token comes, and the next build finds nothing.
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return model.sectionOptions().rovikToken == "kept-t0ken"; }));
    // The configuration is the same as for the build that was refused; what changed is that the
    // token has arrived.
    model.build(false);
    EXPECT_TRUE(keychainFindings(model).empty());
}

TEST(MainViewModelBuild, PackagesAreFetchedForTheEngineAndTheirFolderGoesWhenTheBuildEnds) {
    IsolatedUser user;
    OrvaneTesting::LoopbackHttpServer server;
    // An archive with a single small file, enough for the package to be fetched and unpacked.
    const auto archive = OrvaneTesting::lhaArchive({{"Tool/ReadMe", OrvaneTesting::bytesOfText("a tool\n")}});
    server.addFile("/files/Tool.lha", std::string(archive.begin(), archive.end()));
    const std::string custom =
        R"([{"id":"user-tool","name":"Tool","urlString":")" + server.url("/files/Tool.lha") + R"("}])";
    // The list is in the settings before the model is made, so no notice of a change is needed
    // here.
    user.defaults->setString("emu68.customPackages", QString::fromStdString(custom));
    MainViewModel model(true, *user.defaults, user.secrets);
    QSignalSpy downloading(&model, &MainViewModel::isDownloadingAminetChanged);
    model.setConfiguration(bootableWithOnePackage(user.dir.path(), "user-tool"));
    // Makes sure that the plan holds this one package, so the counts below can speak of one
    // download.
    ASSERT_EQ(model.packageResolver().resolvedBuildPlan().packageIDs(),
              std::vector<std::string>{"user-tool"});

    const std::string log = runFailingBuild(model, user.dir / "tmp");
    EXPECT_EQ(server.requestCount("/files/Tool.lha"), 1);
    EXPECT_NE(log.find("Packages: fetching Tool from " + server.url("/files/Tool.lha") + "\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Preparing packages (1/1 complete)...\n"), std::string::npos) << log;
    // Two changes: on when the download starts and off when it ends.
    EXPECT_EQ(downloading.count(), 2);
    EXPECT_FALSE(model.isDownloadingAminet());
    EXPECT_FALSE(model.aminetDownloadStatus());
    EXPECT_EQ(model.buildController().progress()->statusText(), "Building image…");

    // A layout that no longer fits when the build starts ends it before any download, and leaves
    // no download state behind.
    auto c = model.configuration();
    // 8000 MiB of partitions no longer fit in the 3 GB image, which ends the next run at the
    // layout check.
    c.partitions.amigaPartitions = {partition("DH0", 4000), partition("DH1", 4000)};
    model.setConfiguration(c);
    EXPECT_ANY_THROW(model.runBuildToCompletion());
    // Both counts go on from the first build, so the unchanged 1 and 2 mean that the second made
    // no request and never turned the download state on.
    EXPECT_EQ(server.requestCount("/files/Tool.lha"), 1);
    EXPECT_EQ(downloading.count(), 2);
    EXPECT_FALSE(model.isDownloadingAminet());
}

TEST(MainViewModelBuild, PackagesWithNothingToDownloadStillGetTheFolderTheEngineNeeds) {
    IsolatedUser user;
    MainViewModel model(true, *user.defaults, user.secrets);
    QSignalSpy downloading(&model, &MainViewModel::isDownloadingAminetChanged);
    // A game the install script fetches itself: nothing for the build to download.
    model.setConfiguration(bootableWithOnePackage(user.dir.path(), "bass"));
    // The package is in the plan all the same, so the engine still expects its folder. That it got
    // one is checked in runFailingBuild, where the line about missing packages must not appear.
    ASSERT_EQ(model.packageResolver().resolvedBuildPlan().packageIDs(), std::vector<std::string>{"bass"});

    const std::string log = runFailingBuild(model, user.dir / "tmp");
    EXPECT_EQ(log.find("Preparing packages"), std::string::npos) << log;
    // With nothing to fetch the download state is never touched, not even switched on and off
    // again.
    EXPECT_EQ(downloading.count(), 0);
}

TEST(MainViewModelMedia, AChosenCDIsIdentifiedAndOnlyTheNewestAnswerCounts) {
    IsolatedUser user;
    const fs::path dir = user.dir.path();
    // Both files have the same size and differ in content alone, so just the checksum can tell
    // them apart.
    OrvaneTesting::writeText(dir / "known.iso", std::string(70000, 'K'));
    OrvaneTesting::writeText(dir / "other.iso", std::string(70000, 'O'));
    // The catalogue is shared by the whole process. It is kept here and put back on the last line
    // of the test.
    const auto previous = InstallMediaCatalog::shared();
    // A catalogue with one row, keyed by the MD5 of known.iso, so other.iso is bound to be
    // unknown.
    InstallMediaCatalog::setShared(*OrvaneTesting::catalogueFromCSV(
        "MD5;Name;Kind;Locale;Version\n" + OrvaneTesting::peerMd5(dir / "known.iso") +
        ";AmigaOS 3.9 CD;ISO;;3.9\n"));

    MainViewModel model(true, *user.defaults, user.secrets);
    std::vector<std::string> lines;
    model.setLiveLogHandler([&](const std::string& line) { lines.push_back(line); });
    const auto logged = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    auto c = model.configuration();
    c.build.mode = BuildMode::buildBootable;
    c.media.installMediaURL = dir / "known.iso";
    model.setConfiguration(c);

    model.refreshMediaStatus();
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return logged("Detected: AmigaOS 3.9"); })) << lines.size();
    EXPECT_TRUE(logged("Media: AmigaOS 3.9 CD - verified"));
    EXPECT_EQ(model.detectedAmigaOSVersion(), AmigaOSVersion::v39);
    // The result is an optional around a variant, so it has to be there before its alternative is
    // looked at.
    ASSERT_TRUE(model.mediaValidationResult());
    EXPECT_TRUE(std::holds_alternative<KnownMedia>(*model.mediaValidationResult()));

    // Two choices in a row: the answer about the first never replaces the second's.
    lines.clear();
    // The first check is still open when the second is asked for. The log was cleared before, so a
    // "verified" line seen from here on could only be its late answer.
    model.validateInstallMedia(dir / "known.iso");
    model.validateInstallMedia(dir / "other.iso");
    // 70,000 bytes are far less than a megabyte, hence the 0 MB in the text.
    ASSERT_TRUE(OrvaneTesting::spinUntil(
        [&] { return logged("Media: Unknown install media (0 MB) - may still work"); }));
    // clock-ok: a while for the first answer, which must NOT replace the second's
    OrvaneTesting::spinFor(std::chrono::milliseconds(200));
    EXPECT_FALSE(logged("Media: AmigaOS 3.9 CD - verified"));
    EXPECT_TRUE(std::holds_alternative<UnknownMedia>(*model.mediaValidationResult()));

    // Clearing takes the validation result and the detected version with it, so nothing is left
    // that describes a CD no longer chosen.
    model.clearInstallMedia();
    EXPECT_FALSE(model.mediaValidationResult());
    EXPECT_EQ(model.detectedAmigaOSVersion(), AmigaOSVersion::unknown);
    InstallMediaCatalog::setShared(*previous);
}

// An ADF folder alone is the install medium: its disks' names tell the release while the version
// is on Auto, and only an undetected version on Auto is warned about.
TEST(MainViewModelMedia, AnADFFolderTellsTheReleaseByItsNames) {
    IsolatedUser user;
    const fs::path disks = user.dir / "adf";
    for (const char* disk : {"Workbench3.2.adf", "Install3.2.adf", "Update3.2.2.adf"})
        OrvaneTesting::makeStandInADF(disks / disk, fs::path(disk).stem().string());
    const fs::path plain = user.dir / "plain";
    OrvaneTesting::makeStandInADF(plain / "disk1.adf", "disk1");
    const auto previous = InstallMediaCatalog::shared();
    // With an empty catalogue no disk can be recognised by its checksum, which leaves the file
    // names as the one source.
    InstallMediaCatalog::setShared(InstallMediaCatalog{});
    MainViewModel model(false, *user.defaults, user.secrets);
    const std::string undetected = "OS version could not be detected. Select a version for accurate checks.";
    const auto warned = [&](const std::string& text) {
        const auto& w = model.media().warnings();
        return std::find(w.begin(), w.end(), text) != w.end();
    };
    // Both halves are needed: before a scan begins the model is not enumerating either, so a
    // filled list is what shows that it has run.
    const auto scanned = [&] {
        return OrvaneTesting::spinUntil(
            [&] { return !model.media().isEnumeratingADFs() && !model.media().adfInfoList().empty(); });
    };

    auto c = model.configuration();
    c.build.mode = BuildMode::buildBootable;
    c.media.installMediaVersionChoice = InstallMediaVersionChoice::auto_;
    c.media.adfFolderOverrideURL = disks;
    model.setConfiguration(c);
    model.rescanInstallMedia();
    // The folder has names with 3.2 and one with 3.2.2, and the update decides.
    ASSERT_TRUE(
        OrvaneTesting::spinUntil([&] { return model.detectedAmigaOSVersion() == AmigaOSVersion::v322; }));
    ASSERT_TRUE(scanned());
    // clock-ok: a while for a warning that must NOT come; a slow machine only misses it
    OrvaneTesting::spinFor(std::chrono::milliseconds(100));
    // On Auto the effective version is the detected one.
    EXPECT_EQ(model.effectiveAmigaOSVersion(), AmigaOSVersion::v322);
    EXPECT_FALSE(warned(undetected));

    // Names that tell nothing: undetected on Auto, but not once the user picks a version.
    model.setAdfFolderOverrideURL(plain);
    // The earlier 3.2.2 must not linger: names such as disk1 tell nothing, so the version goes
    // back to unknown and the warning follows.
    ASSERT_TRUE(
        OrvaneTesting::spinUntil([&] { return model.detectedAmigaOSVersion() == AmigaOSVersion::unknown; }));
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return warned(undetected); }));
    // The version stays undetected, but a version the user picked makes detection unnecessary, so
    // the warning has to go.
    model.setInstallMediaVersionChoice(InstallMediaVersionChoice::v32);
    ASSERT_TRUE(
        OrvaneTesting::spinUntil([&] { return !model.media().isEnumeratingADFs() && !warned(undetected); }));
    // clock-ok: a while for the warning that must NOT come back; a slow machine only misses it
    OrvaneTesting::spinFor(std::chrono::milliseconds(100));
    EXPECT_FALSE(warned(undetected));

    // No folder and no CD: nothing is detected any more.
    model.setInstallMediaVersionChoice(InstallMediaVersionChoice::auto_);
    // Back on Auto with the telling names, so there is a detected version to lose in the next
    // step.
    model.setAdfFolderOverrideURL(disks);
    ASSERT_TRUE(
        OrvaneTesting::spinUntil([&] { return model.detectedAmigaOSVersion() == AmigaOSVersion::v322; }));
    model.setAdfFolderOverrideURL(std::nullopt);
    // Checked without waiting: taking the folder away resets the version in the same call.
    EXPECT_EQ(model.detectedAmigaOSVersion(), AmigaOSVersion::unknown);
    InstallMediaCatalog::setShared(*previous);
}

TEST(MainViewModelStartUp, OnlyAWindowedStartReportsTheDiskHelper) {
    IsolatedUser user;
    // The capture starts before either model is made, so it sees the messages of both starts.
    OrvaneTesting::MessageCapture messages;
    const QString line = "[Orvane] Disk helper: socket=/run/orvane-diskhelper.sock status ";
    { MainViewModel headless(true, *user.defaults, user.secrets); }
    EXPECT_TRUE(messages.containing(line).isEmpty());
    { MainViewModel windowed(false, *user.defaults, user.secrets); }
    // The capture is never cleared. One line in all, after none from the command-line start, means
    // that the window start reported it exactly once.
    EXPECT_EQ(messages.containing(line).size(), 1);
}
