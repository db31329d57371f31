// The card import and export windows: the disk source picker, the partition import sheet, the
// build destination section, "Save Card as Image" and the image inspector, drawn offscreen.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QThread>

#include <future>
#include <sstream>

#include <gtest/gtest.h>

#include "Orvane/core/buildscreen/BuildScreenSettings.hpp"
#include "Orvane/core/cardread/ImageInspector.hpp"
#include "Orvane/core/cardread/PartitionImportModel.hpp"
#include "Orvane/core/devices/DeviceAccess.hpp"
#include "Orvane/core/devices/DiskHelperClient.hpp"
#include "Orvane/core/run/BuildActivityState.hpp"
#include "Orvane/tests/cardread/CardReadTesting.hpp"
#include "Orvane/tests/support/LoopCards.hpp"
#include "Orvane/tests/views/main/MainWindowHarness.hpp"
#include "Orvane/views/browser/TransferProgressView.hpp"
#include "Orvane/views/buildscreen/SegmentedControl.hpp"
#include "Orvane/views/card/BuildDestinationSection.hpp"
#include "Orvane/views/card/CardImportPickerSheet.hpp"
#include "Orvane/views/card/DiskSourcePickerView.hpp"
#include "Orvane/views/card/ImageInspectorView.hpp"
#include "Orvane/views/card/PartitionImportSheet.hpp"
#include "Orvane/views/card/SaveCardAsImageWindow.hpp"
#include "buildkit/tests/InspectCardHelpers.hpp"
#include "diskkit/formats/ByteCountText.hpp"
#include "fleetkit/tests/FleetTestSupport.hpp"
#include "testing/LoopDevice.hpp"
#include "testing/PeerTool.hpp"
#include "testing/ScopedTimeZone.hpp"
#include "testing/TempFiles.hpp"
#include "testing/qt/EventLoop.hpp"
#include "testing/qt/PrivateDesktopSession.hpp"
#include "testing/qt/Screenshot.hpp"
#include "testing/qt/XvfbSmoke.hpp"

using namespace Orvane;
using MainWindowTesting::Harness;
using OrvaneTesting::saveScreenshot;
using OrvaneTesting::spinUntil;
namespace fs = std::filesystem;
using Candidate = BuildKit::PartitionImageImport::Candidate;

namespace {

// An upper limit for waits, not a delay: a wait ends as soon as its condition holds, so a large
// value costs time just when a test is failing.
constexpr auto viewPatience = std::chrono::seconds(300);

// Describes a removable USB disk with no device behind it. It does for tests that list and select
// a card; those that open or read one need a loop device or an agent.
Disk standInCard(const std::string& id, const std::string& name, int64_t size) {
    Disk d;
    d.id = id;
    d.name = name;
    d.sizeBytes = size;
    d.isRemovable = true;
    d.isExternal = true;
    d.isInternal = false;
    d.protocolName = "USB";
    return d;
}

// A panel that answers every save with `answer`.
struct AnsweringDialogs : FileDialogs {
    // Left empty, it answers the save panel as if the user had cancelled.
    std::optional<fs::path> answer;
    std::vector<SavePanelRequest> saves;
    // Open panels are answered with no file at once.
    void showOpenPanel(const OpenPanelRequest&, PanelCompletion done) override { done(std::nullopt); }
    void showSavePanel(const SavePanelRequest& request, PanelCompletion done) override {
        // The request is noted before the completion runs, and the completion runs inside this
        // call. A test can therefore check both the request and what followed from it right after
        // the click, without waiting.
        saves.push_back(request);
        done(answer);
    }
};

// The environment keeps a pointer to the helper client, so the caller's client must outlive the
// environment and its copies. The policy has to admit loop devices because the cards in these
// tests are loop devices.
DeviceAccessEnvironment loopAccess(DiskHelperClient& noHelper) {
    DeviceAccessEnvironment environment;
    environment.helper = &noHelper;
    environment.policy.admitLoopDevices = true;
    return environment;
}

} // namespace

TEST(CardReadViews, PickerSheetListsCardsAndNetworkDisks) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    OrvaneTesting::TempDir dir;
    // The images are sparse, so 64 MiB and 128 MiB cost little real space. The folder is declared
    // before the loop devices and so is destroyed after them, when nothing uses its files any
    // more.
    OrvaneTesting::LoopDevice first(dir.sparseImage("first.img", 64 << 20));
    OrvaneTesting::LoopDevice second(dir.sparseImage("second.img", 128 << 20));
    AppCoreTestSupport::IsolatedUser user;
    MainViewModel vm{true, *user.defaults, user.secrets};
    PartitionImportModel imports(vm, {});
    // Puts the picker request into the model; the sheet is built from it below, where the optional
    // is dereferenced. The empty argument means that no existing partition is being replaced.
    imports.showCardImportPicker(std::nullopt);

    OrvaneTesting::FakeAgent agent;
    // Tab-separated records: one unit followed by its two partitions. The unit ends with block
    // size and block count, 512 × 62,521,344 = 32,010,928,128 bytes, which is why the row's text
    // is expected to give a size in GB.
    agent.setDevicesText(
        "UNIT\tscsi.device\t0\t0\t512\t62521344\nPART\tDH0\tscsi.device\t0\t0\t512\t16\t63\t2\t"
        "999\t444F5303\t0\nPART\tDH1\tscsi.device\t0\t0\t512\t16\t63\t1000\t4000\t50445303\t0\n");
    const FleetKit::FleetEndpoint endpoint{
        DiskKit::Uuid::random(), "A1200", FleetKitTests::clientOf(agent), {}};
    FleetKit::FleetDiskImageRequest fleet;
    DiskSourcePickerModel::Services services;
    services.listDisks = [&] {
        return std::vector<Disk>{AppCoreTestSupport::listedCard(first),
                                 AppCoreTestSupport::listedCard(second)};
    };
    services.savedMachines = [&] { return std::vector<FleetKit::FleetEndpoint>{endpoint}; };
    services.fleetRequest = &fleet;
    CardImportPickerSheet sheet(imports, *imports.cardImportPicker(), services);
    sheet.show();
    // The disks are loaded in the background. The model's flag says when they have arrived, and
    // settling then lets the list widget take them over.
    ASSERT_TRUE(spinUntil([&] { return !sheet.picker().loadingDisks(); }, viewPatience));
    Harness::settle();
    auto* list = sheet.pickerView()->localList();
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->currentRow(), 0) << "the first card is chosen at once";
    EXPECT_TRUE(sheet.readButton()->isEnabled());
    EXPECT_TRUE(saveScreenshot(sheet, "card-import-picker"));

    // Segment 1 is the network side. Its disks are fetched from the agent, so this needs a wait of
    // its own.
    sheet.pickerView()->modeControl()->segment(1)->click();
    ASSERT_TRUE(spinUntil([&] { return !sheet.picker().netDisks().empty(); }, viewPatience));
    Harness::settle();
    ASSERT_EQ(sheet.pickerView()->networkList()->count(), 1);
    // The disk takes one row, with its partition names joined in it.
    EXPECT_TRUE(sheet.pickerView()->networkList()->item(0)->text().contains("DH0, DH1"));
    EXPECT_TRUE(sheet.pickerView()->networkList()->item(0)->text().contains(" GB"));
    EXPECT_NE(sheet.findChild<QLabel*>("idleWarning"), nullptr);
    EXPECT_TRUE(sheet.readButton()->isEnabled());
    EXPECT_TRUE(saveScreenshot(sheet, "card-import-picker-network"));

    sheet.cancelButton()->click();
    EXPECT_FALSE(imports.cardImportPicker()) << "Cancel closes the picker";
}

// The saved machines' tokens come from a keychain that may wait for its user: the picker says so
// while the rest of the window goes on, then offers the machine, and says why its token is missing
// when the agent refuses the listing for want of one.
TEST(CardReadViews, PickerSaysWhileTheKeychainIsAskedForTheSavedMachines) {
    OrvaneTesting::FakeAgent agent({.token = "t0ken"});
    // The agent asks for a token, and the endpoint carries the reason why its token could not be
    // read. Both texts come back in the error note at the end.
    FleetKit::FleetEndpoint endpoint{DiskKit::Uuid::random(), "A1200", FleetKitTests::clientOf(agent), {}};
    endpoint.tokenProblem = "cannot read the token of A1200: the keyring is locked";
    // The promise is a gate: the reading of the saved machines blocks on it until the test calls
    // set_value. A shared_future is used because the lambda that holds it has to be copyable,
    // which a plain std::future would prevent.
    std::promise<void> keyringAnswers;
    std::shared_future<void> answered = keyringAnswers.get_future().share();
    BuildActivityState activity;
    CardExportModel::Services exporting;
    exporting.activity = &activity;
    exporting.dialogs = std::make_shared<AnsweringDialogs>();
    FleetKit::FleetDiskImageRequest fleet;
    DiskSourcePickerModel::Services picker;
    picker.listDisks = [] { return std::vector<Disk>{standInCard("sdb", "SanDisk Ultra", 31'914'983'424)}; };
    picker.savedMachines = [answered, endpoint] {
        // Waiting here on the main thread would never end, as the window would stand still.
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            ADD_FAILURE() << "the saved machines were read on the main thread";
        else
            answered.wait();
        return std::vector<FleetKit::FleetEndpoint>{endpoint};
    };
    picker.fleetRequest = &fleet;
    SaveCardAsImageWindow window(exporting, picker);
    window.resize(560, 420);
    window.show();
    // Continue becomes available while the keychain gate is still closed, which shows that the
    // local card list does not wait for the saved machines.
    ASSERT_TRUE(spinUntil([&] { return window.continueButton()->isEnabled(); }, viewPatience));
    auto* view = window.findChild<DiskSourcePickerView*>();
    ASSERT_NE(view, nullptr);

    view->modeControl()->segment(1)->click();
    Harness::settle();
    auto* asking = view->findChild<QWidget*>("askingKeychain");
    ASSERT_NE(asking, nullptr);
    EXPECT_TRUE(asking->isVisible());
    EXPECT_TRUE(asking->findChild<QProgressBar*>()->isVisible());
    ASSERT_NE(asking->findChild<QLabel*>(), nullptr);
    EXPECT_TRUE(
        asking->findChild<QLabel*>()->text().startsWith("Asking the keychain for the saved machines…"));
    // While the answer is outstanding, neither the note for no machines nor the machine picker may
    // appear, as each of them would claim a result.
    EXPECT_FALSE(view->findChild<QLabel*>("noMachines")->isVisible()) << "not known yet";
    EXPECT_FALSE(view->machinePicker()->isVisible());
    EXPECT_TRUE(saveScreenshot(window, "save-card-asking-keychain"));

    // The rest of the window goes on meanwhile: the card of this computer can still be chosen.
    view->modeControl()->segment(0)->click();
    Harness::settle();
    EXPECT_TRUE(view->localList()->isVisible());
    EXPECT_TRUE(window.continueButton()->isEnabled());
    // Back to the network side before the gate opens, because the checks at the end ask for
    // visible widgets on that page.
    view->modeControl()->segment(1)->click();

    keyringAnswers.set_value();
    // Two loads follow each other: first the machines, then the disks of the chosen one. The
    // refusal comes from the second, so waiting for the machines alone could look at the note too
    // early.
    ASSERT_TRUE(spinUntil([&] { return !window.picker().loadingMachines() && !window.picker().loadingNet(); },
                          viewPatience));
    Harness::settle();
    EXPECT_FALSE(asking->isVisible());
    EXPECT_TRUE(view->machinePicker()->isVisible());
    EXPECT_EQ(view->machinePicker()->currentText(), "A1200");
    EXPECT_TRUE(view->errorNote()->isVisible());
    // The agent's refusal comes first and the stored reason for the unread token follows on a line
    // of its own.
    EXPECT_EQ(view->errorNote()->text().toStdString(),
              "agent wants a token (AUTH_REQUIRED)\ncannot read the token of A1200: the keyring is locked");
    EXPECT_TRUE(saveScreenshot(window, "save-card-token-unread"));
}

TEST(CardReadViews, PartitionImportSheetShowsRowsWarningsAndErrors) {
    AppCoreTestSupport::IsolatedUser user;
    MainViewModel vm{true, *user.defaults, user.secrets};
    PartitionImportModel imports(vm, {});
    const auto image = OrvaneTesting::fixturePath("amiga/hdf-rdb-2part.hdf");
    PartitionImportRequest request;
    request.imageURL = image;
    request.candidates = BuildKit::PartitionImageImport::candidates(image);
    ASSERT_EQ(request.candidates.size(), 2u);
    // Makes up a candidate with long names and a single entry, to get the note on long names and
    // the singular "1 entry" in its detail text.
    request.candidates[1].longNameCount = 3;
    request.candidates[1].entryCount = 1;
    Candidate sfs;
    sfs.partitionName = "SFS0";
    sfs.volumeName = "Games";
    sfs.dosType = 0x53465300;
    sfs.sizeBytes = 2'000'000'000;
    // The reason is what rules this candidate out: its box is disabled, it is not preselected, and
    // the text appears under it.
    sfs.unsupportedReason = "SFS partitions cannot be copied yet.";
    // Inserted in the middle, so the rows become the first fixture partition, SFS0, then the
    // second. The details further down are indexed accordingly: 1 is SFS0 and 2 is the candidate
    // changed above.
    request.candidates.insert(request.candidates.begin() + 1, sfs);
    // The model gets the request as well as the sheet, since confirming has to clear it there.
    imports.setPartitionImport(request);

    // The partitions of an image are added without saving a file, so no dialogs are handed over.
    PartitionImportSheet sheet(imports, request, nullptr);
    sheet.show();
    Harness::settle();
    // Two of the three candidates; SFS0 is left out.
    EXPECT_EQ(sheet.selected().size(), 2u) << "the importable ones are chosen";
    ASSERT_NE(sheet.checkBox("SFS0"), nullptr);
    EXPECT_FALSE(sheet.checkBox("SFS0")->isEnabled());
    EXPECT_EQ(sheet.confirmButton()->text(), "Add Partitions");
    const auto reasons = sheet.findChildren<QLabel*>("candidateReason");
    ASSERT_EQ(reasons.size(), 1);
    EXPECT_EQ(reasons[0]->text(), "SFS partitions cannot be copied yet.");
    const auto longNames = sheet.findChildren<QLabel*>("candidateLongNames");
    ASSERT_EQ(longNames.size(), 1);
    EXPECT_EQ(
        longNames[0]->text(),
        "3 names are longer than 30 characters; they are only kept on a partition with long file names.");
    EXPECT_TRUE(saveScreenshot(sheet, "partition-import-image"));

    // Choosing none disables the button; an image's partitions enter the layout at once.
    for (const auto& c : request.candidates)
        if (auto* box = sheet.checkBox(c.id()); box && box->isEnabled())
            box->setChecked(false);
    EXPECT_FALSE(sheet.confirmButton()->isEnabled());
    // With one box ticked again the button works, and exactly one partition is added below.
    sheet.checkBox(request.candidates[0].id())->setChecked(true);
    // Sizes in binary units, named so: 2,000,000,000 bytes are 1.86 GiB, not "2 GB".
    QStringList details;
    // The texts are copied out before the sheet is confirmed, so the last check does not depend on
    // its labels afterwards.
    for (const auto* detail : sheet.findChildren<QLabel*>("candidateDetail"))
        details << detail->text();
    ASSERT_EQ(details.size(), 3);
    EXPECT_TRUE(details[1].contains(" · 1.86 GiB")) << details[1].toStdString();
    EXPECT_TRUE(details[2].contains(" · 1 entry, ")) << details[2].toStdString();
    const auto before = vm.sectionPartitions().amigaPartitions.size();
    sheet.confirmButton()->click();
    EXPECT_FALSE(imports.partitionImport()) << "the sheet's request is done";
    EXPECT_EQ(vm.sectionPartitions().amigaPartitions.size(), before + 1);
    // Through the text the editor's "In the image" uses.
    EXPECT_TRUE(details[0].contains(
        " · " + QString::fromStdString(DiskKit::binaryByteCountText(request.candidates[0].sizeBytes)) +
        " · "))
        << details[0].toStdString();

    // A request that carries an error has no candidates to offer, so the sheet has no confirm
    // button at all; the check is for null, not for a disabled button.
    PartitionImportRequest failed;
    failed.imageURL = "/home/user/notes.txt";
    failed.error = "notes.txt has no Amiga partition table (RDB).";
    PartitionImportSheet errorSheet(imports, failed, nullptr);
    errorSheet.show();
    Harness::settle();
    EXPECT_EQ(errorSheet.confirmButton(), nullptr) << "only Cancel";
    EXPECT_TRUE(saveScreenshot(errorSheet, "partition-import-error"));
}

TEST(CardReadViews, PartitionImportSheetFollowsACardCopy) {
    OrvaneTesting::TempDir dir;
    AppCoreTestSupport::IsolatedUser user;
    MainViewModel vm{true, *user.defaults, user.secrets};
    PartitionImportModel imports(vm, {});
    const fs::path cardImage = CardReadTesting::makeKitCard(dir.path()).path;
    OrvaneTesting::FakeAgent agent;
    agent.setUnitImage("scsi.device", 0, cardImage);
    const FleetKit::FleetEndpoint endpoint{
        DiskKit::Uuid::random(), "A1200", FleetKitTests::clientOf(agent), {}};
    // The agent's unit is described by hand: the last value is the block count, the image's size
    // divided by the block size of 512.
    const auto disk =
        NetworkDisk::make({"scsi.device", 0, 0, 512, int64_t(fs::file_size(cardImage)) / 512}, {}, endpoint);
    ASSERT_TRUE(disk);
    imports.showCardImportPicker(std::nullopt);
    // The partitions are read in the background; the model's import request appears when they are
    // in, whether the read worked or failed. The error is therefore checked separately before the
    // sheet is built.
    imports.readPartitions(*disk, std::nullopt, {});
    ASSERT_TRUE(spinUntil([&] { return imports.partitionImport().has_value(); }, viewPatience));
    const auto request = *imports.partitionImport();
    ASSERT_FALSE(request.error) << *request.error;

    auto dialogs = std::make_shared<AnsweringDialogs>();
    dialogs->answer = dir.path() / "imported.img";
    // 2026-03-07 at midday UTC, the same day in Berlin: the name takes the date of the user's zone
    // (the 8th in one 14 hours ahead).
    const OrvaneTesting::ScopedTimeZone zone("Europe/Berlin");
    // The clock is passed in, so the proposed file name does not depend on the day the test runs.
    PartitionImportSheet sheet(imports, request, dialogs, nullptr,
                               // clock-ok: the fixed date the sheet is given
                               [] { return std::chrono::system_clock::from_time_t(1772884800); });
    sheet.show();
    EXPECT_EQ(sheet.confirmButton()->text(), "Read and Add…");
    // The name is put together from the machine, the device with its unit number, and the local
    // date.
    EXPECT_EQ(sheet.proposedFileName(), "A1200 - scsi.device 0 2026-03-07.img");
    // Set before the copy begins; otherwise a quick read could be over before its progress is
    // checked.
    agent.holdReplies(22); // the read goes on until the test lets the agent answer
    // The dialogs answer the save panel at once, so the sheet is already reading when this
    // returns.
    sheet.confirm();
    ASSERT_TRUE(sheet.reading());
    EXPECT_FALSE(sheet.confirmButton()->isEnabled());
    Harness::settle();
    EXPECT_TRUE(sheet.progressView()->isVisible());
    EXPECT_TRUE(saveScreenshot(sheet, "partition-import-card-reading"));

    // Cancel stops the copy and leaves the sheet open; no file stays.
    sheet.cancelButton()->click();
    agent.releaseHeldReplies();
    ASSERT_TRUE(spinUntil([&] { return !sheet.reading(); }, viewPatience));
    EXPECT_TRUE(imports.partitionImport().has_value());
    // Stopping on request is not reported as an error, and the request stays in the model so that
    // the user can try again.
    EXPECT_FALSE(sheet.readError());
    EXPECT_FALSE(fs::exists(dir.path() / "imported.img"));
}

TEST(CardReadViews, BuildDestinationSectionWarnsAndLocksWhileBusy) {
    Harness h;
    h.disks->setDisks(
        {standInCard("sdb", "SanDisk Ultra", 2'000'000'000), standInCard("sdc", "Kingston", 31'914'983'424)});
    // The mode and the destination are stored before the window is shown, so that it opens with
    // the card destination in place.
    BuildScreenSettings::setUIMode(*h.user.defaults, UIMode::advanced);
    h.user.defaults->setString(BuildScreenSettings::buildDestinationKey, "card");
    h.show(1280, 900);
    h.vm().refreshDisks();
    ASSERT_TRUE(spinUntil([&] { return h.vm().disks().size() == 2; }, viewPatience));
    auto* section = h.find<BuildDestinationSection>("buildDestinationSection");
    ASSERT_NE(section, nullptr);
    h.vm().setSelectedDiskID("sdb");
    Harness::settle();
    // Choosing the 2 GB card sets the image size by itself. It stops at 4 GB, which is still too
    // large for that card, so the warning must appear.
    EXPECT_EQ(h.vm().sectionPartitions().totalImageGB, 4) << "a small card gets the smallest image";
    EXPECT_TRUE(section->tooLargeWarning()->isVisible()) << "4 GB less the margin do not fit 2 GB";
    EXPECT_FALSE(section->selectWarning()->isVisible());
    EXPECT_TRUE(saveScreenshot(*section, "build-destination-card"));

    h.vm().setIsRunning(true);
    Harness::settle();
    EXPECT_FALSE(section->destinationControl()->isEnabled());
    EXPECT_FALSE(section->refreshButton()->isEnabled());
    EXPECT_FALSE(section->onlyExternalToggle()->isEnabled());
    EXPECT_FALSE(section->matchButton()->isEnabled());
    EXPECT_FALSE(section->verifyToggle()->isEnabled());
    EXPECT_TRUE(section->targetPicker()->isEnabled()) << "the target stays choosable";
    EXPECT_TRUE(saveScreenshot(*section, "build-destination-busy"));
    // The 32 GB card has room for far more than 4 GB. The size must nevertheless stay as it is,
    // because a build is marked as running.
    h.vm().setSelectedDiskID("sdc");
    Harness::settle();
    EXPECT_EQ(h.vm().sectionPartitions().totalImageGB, 4) << "nothing is resized while a card is written";
    h.vm().setIsRunning(false);
    Harness::settle();

    // The first entry of the picker stands for no card, which brings back the request to select
    // one.
    section->targetPicker()->setCurrentIndex(0);
    Harness::settle();
    EXPECT_TRUE(section->selectWarning()->isVisible());
}

// Also run on a real X server by XvfbSmoke.SaveCardAsImage; that run leaves the screenshots, which
// are the offscreen run's, alone.
TEST(CardReadViews, SaveCardWindowOpensNumberedAmigaDisksAndSaves) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    // The variable is set when this program has been started again on an X server, where the
    // checks run but pictures are not saved.
    const bool onXServer = std::getenv("ORVANE_VIEWS_PLATFORM") != nullptr;
    auto shoot = [&](QWidget& widget, const std::string& name) {
        if (!onXServer)
            EXPECT_TRUE(saveScreenshot(widget, name));
    };
    OrvaneTesting::TempDir dir;
    const auto twoSlice = InspectTesting::makeTwoSliceCard(dir.path());
    OrvaneTesting::LoopDevice loop(twoSlice.path);
    // Points at a socket path inside the fresh temporary folder where no helper listens, so the
    // card has to be opened without one.
    DiskHelperClient noHelper{(dir.path() / "no-helper.sock").string()};
    BuildActivityState activity;
    auto dialogs = std::make_shared<AnsweringDialogs>();
    CardExportModel::Services exporting;
    // The environment is copied into the lambda, but it still points to noHelper, which is
    // declared before the window and so outlives it.
    exporting.openDevice = [environment = loopAccess(noHelper)](const Disk& disk) {
        return DeviceAccess::openRawDevice(disk, false, environment);
    };
    exporting.activity = &activity;
    exporting.dialogs = dialogs;
    FleetKit::FleetDiskImageRequest fleet;
    DiskSourcePickerModel::Services picker;
    const Disk card = AppCoreTestSupport::listedCard(loop);
    picker.listDisks = [card] { return std::vector<Disk>{card}; };
    picker.fleetRequest = &fleet;
    SaveCardAsImageWindow window(exporting, picker);
    window.resize(560, 420);
    window.show();
    ASSERT_TRUE(spinUntil([&] { return window.continueButton()->isEnabled(); }, viewPatience));
    // Return is the window's default key: "Continue" now, "Save…" once the card is open.
    QTest::keyClick(&window, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return window.model().opened().has_value(); }, viewPatience))
        << window.model().error().value_or("");
    // Readers are counted per disk ID. The count rises when the card is opened, before anything is
    // saved, and has to fall again on each way out tested below.
    EXPECT_EQ(activity.deviceReaders().at(card.id), 1) << "the open card counts as read";
    Harness::settle();
    const QStringList titles = window.choiceTitles();
    EXPECT_EQ(titles.front(), "Whole card (.img)");
    EXPECT_TRUE(titles.contains("Amiga partitions 1 (.hdf)")) << titles.join(" | ").toStdString();
    EXPECT_TRUE(titles.contains("Amiga partitions 2 (.hdf)"));
    EXPECT_TRUE(titles.contains("Only DH5 (.hdf)"));
    // Choice 0 is the whole card, so the first Amiga disk is choice 1.
    EXPECT_TRUE(window.choiceButton(1)->isChecked()) << "the first Amiga disk is preselected";
    // The opened card adds choices to the window, so it grows to the height they ask for, with 420
    // as the minimum.
    window.resize(560, std::max(420, window.sizeHint().height()));
    Harness::settle();
    shoot(window, "save-card-opened");

    // Saving: the progress shows and only Cancel acts; the result line says what it takes.
    const fs::path slice = dir.path() / "slice.hdf";
    dialogs->answer = slice;
    // Return presses Save…, the dialogs hand over the path within the same call, and the model is
    // saving by the time this returns.
    QTest::keyClick(&window, Qt::Key_Return);
    ASSERT_EQ(dialogs->saves.size(), 1u) << "Return pressed Save…";
    EXPECT_TRUE(window.model().isSaving());
    // Only the layout's own events: the small save may already be done on its thread, and its end
    // must not reach the window before the saving state is looked at.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_TRUE(window.cancelButton()->isVisible());
    EXPECT_FALSE(window.saveButton()->isEnabled());
    EXPECT_FALSE(window.otherCardButton()->isEnabled());
    // The number of panel requests stays at 1, so a second Return cannot start another save over
    // the running one.
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_EQ(dialogs->saves.size(), 1u) << "Return does nothing while a save runs";
    shoot(window, "save-card-saving");
    ASSERT_TRUE(spinUntil([&] { return !window.model().isSaving(); }, viewPatience));
    Harness::settle();
    // A message marks a save that worked; if it is absent, the failure text gives the model's
    // error.
    ASSERT_TRUE(window.model().message()) << window.model().error().value_or("");
    EXPECT_TRUE(fs::exists(slice));
    shoot(window, "save-card-saved");

    // Going back to the picker gives up the open card. The reader's entry must be removed
    // altogether, not left with a count of zero.
    window.otherCardButton()->click();
    Harness::settle();
    EXPECT_TRUE(window.continueButton()->isVisible());
    EXPECT_TRUE(activity.deviceReaders().empty());

    // Closing the window with the card open lets go of it.
    QTest::keyClick(&window, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return window.model().opened().has_value(); }, viewPatience));
    EXPECT_FALSE(activity.deviceReaders().empty());
    // The card has to be released by the time close() returns; no events are run before the check.
    window.close();
    EXPECT_TRUE(activity.deviceReaders().empty());
}

TEST(CardReadViews, ImageInspectorShowsWhatAnImageHolds) {
    OrvaneTesting::TempDir dir;
    const auto card = CardReadTesting::makeKitCard(dir.path());
    ImageInspector inspector;
    ImageInspectorView view(inspector);
    view.resize(620, 260);
    EXPECT_FALSE(view.isVisibleTo(nullptr)) << "empty until an image is chosen";
    inspector.load(card.path);
    view.show();
    // The partitions can be there before their free space is known, so the wait asks for both
    // partitions and both free sizes; the column checked below needs them.
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto& i = inspector.inspection();
            return i && i->partitions.size() == 2 && i->partitions[0].freeBytes && i->partitions[1].freeBytes;
        },
        viewPatience));
    Harness::settle();
    EXPECT_NE(view.findChild<QLabel*>("fat32Badge"), nullptr);
    EXPECT_TRUE(
        view.findChild<QLabel*>("inspectorGeometry")->text().contains("heads × 63 sec, 512-byte blocks"));
    const auto rows = view.tableTexts();
    // The header and one row for each of the two partitions.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0], (QStringList{"Name", "Type", "Size", "Free", "Boot", "Pri", "Cyls"}));
    // The partition name and the volume name share a cell, separated by a line feed.
    EXPECT_EQ(rows[1][0], "DH0\nSystem");
    EXPECT_TRUE(rows[1][3].contains("% free")) << rows[1][3].toStdString();
    EXPECT_EQ(rows[1][4], "✓");
    // A partition that does not boot gets a dash for the boot mark and for the priority, as a
    // priority would mean nothing there.
    EXPECT_EQ(rows[2][4], "—");
    EXPECT_EQ(rows[2][5], "—");
    view.adjustSize();
    EXPECT_TRUE(saveScreenshot(view, "image-inspector"));

    // The same view now takes a card that has FAT32 and no RDB. The geometry label must be gone
    // and not just emptied, and the note takes the place of the table.
    inspector.load(OrvaneTesting::fixturePath("fat/card-mbr-fat32-only.img"));
    ASSERT_TRUE(spinUntil([&] { return inspector.inspection().has_value(); }, viewPatience));
    Harness::settle();
    EXPECT_EQ(view.findChild<QLabel*>("inspectorNoPartitions")->text(), "No RDB partitions.");
    EXPECT_EQ(view.findChild<QLabel*>("inspectorGeometry"), nullptr);
    view.adjustSize();
    EXPECT_TRUE(saveScreenshot(view, "image-inspector-no-rdb"));
}

// "Save Card as Image…" of the Window menu opens the real window on a real X server, which shows
// the disk picker and ends cleanly with the program.
TEST(XvfbSmoke, SaveCardAsImageFromTheMenu) {
    // The body runs in a process of its own. The desktop session is created first and stays alive
    // until the program's run has been checked, so the program finds its secret service there
    // throughout.
    ORVANE_IN_FRESH_PROCESS({
        OrvaneTesting::PrivateDesktopSession session(
            OrvaneTesting::PrivateDesktopSession::Services::secretService);
        const auto shot = OrvaneTesting::screenshotFolder() / "xvfb-save-card-as-image.png";
        const auto run = OrvaneTesting::runXvfbSmoke({ORVANE_EXECUTABLE}, "Save Card as Image — Orvane", shot,
                                                     30, "Orvane", {"alt+w", "Down", "Return"});
        OrvaneTesting::expectCleanRun(run, shot);
    });
}

// The window on a real X server picks a loop card, opens it, saves it and lets go of it when it
// closes: CardReadViews.SaveCardWindowOpensNumberedAmigaDisksAndSaves in this test program started
// again there (xcb). The program itself would list every loop device of the machine, other tests'
// among them, and choose the first; here the list holds this test's card alone.
TEST(XvfbSmoke, SaveCardAsImage) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    // Skips when the program is already the run on the X server, so that such a run does not start
    // another one.
    if (std::getenv("ORVANE_VIEWS_PLATFORM"))
        GTEST_SKIP() << "this run is the one on the X server";
    // The test is named by text, so renaming its suite or the test itself has to be followed here.
    OrvaneTesting::expectPassesOnOwnXvfb("CardReadViews.SaveCardWindowOpensNumberedAmigaDisksAndSaves", 600);
}
