/*
 * Builds a window of the program by name inside a throw-away world and hands it over so that
 * random input can be played on it. makeExercisedWindow creates the world from a scratch folder
 * and, for most names, registers a maker for one scene; keepOpen then opens that scene through the
 * registry whenever its window is not open. The windows share the world's settings, secrets, file
 * panels, card image and agent, partly through plain pointers, so the world has to outlive them.
 * closeAll closes what is visible, waits, and returns what the process-wide activity state still
 * holds. Panel answers, openings and late errors go into the input's notes, which tell the story
 * of a run.
 */
#include "Orvane/tests/views/exerciser/program/ExercisedWindows.hpp"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <fcntl.h>

#include <utility>

#include "Orvane/core/browser/BackgroundWork.hpp"
#include "Orvane/core/buildscreen/BuildScreenSettings.hpp"
#include "Orvane/core/desktop/FileDialogs.hpp"
#include "Orvane/core/desktop/WindowRegistry.hpp"
#include "Orvane/core/run/BuildActivityState.hpp"
#include "Orvane/core/secrets/SecretBackend.hpp"
#include "Orvane/core/secrets/SecretStore.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"
#include "Orvane/tests/browser/BrowserTestSupport.hpp"
#include "Orvane/tests/manage/ManageTestSupport.hpp"
#include "Orvane/tests/support/DesktopStandIns.hpp"
#include "Orvane/tests/views/browser/FileManagerTesting.hpp"
#include "Orvane/tests/views/exerciser/program/RandomInput.hpp"
#include "Orvane/views/browser/DiskBrowserWindow.hpp"
#include "Orvane/views/card/SaveCardAsImageWindow.hpp"
#include "Orvane/views/fleet/FleetWindows.hpp"
#include "Orvane/views/main/ContentView.hpp"
#include "Orvane/views/main/MainWindow.hpp"
#include "Orvane/views/main/ViewsWindowFactory.hpp"
#include "Orvane/views/manage/ManageSoftwareWindow.hpp"
#include "Orvane/views/settings/SettingsWindow.hpp"
#include "fleetkit/fleet/FleetEndpoint.hpp"
#include "fleetkit/fleet/FleetWindowID.hpp"
#include "fleetkit/settings/FleetSettings.hpp"
#include "testing/Fixtures.hpp"
#include "testing/TempFiles.hpp"
#include "testing/fleet/FakeAgent.hpp"
#include "testing/fleet/ManualExecutor.hpp"
#include "testing/qt/EventLoop.hpp"

namespace WindowExerciser {

namespace fs = std::filesystem;
using D = Orvane::BrowserSourceDescriptor;

namespace {

// The throw-away things every window may be handed.
struct Files {
    fs::path image;   // an RDB image with two FFS partitions
    fs::path card;    // the bytes of the one card: MBR, FAT32 and RDB
    fs::path floppy;  // an ADF with icons
    fs::path archive; // an LHA archive
    fs::path folder;  // a folder of this computer with files and a drawer
    fs::path system;  // a system image as a build leaves it, for the software manager
    fs::path saves;   // where save panels answer
    std::vector<fs::path> pool;

    // Most files are copied from fixtures or made anew under the root, so windows may write to
    // them without changing the test data.
    explicit Files(const fs::path& root) {
        // Creates the root too if it is not there yet, which the copies below depend on.
        fs::create_directories(root / "saves");
        saves = root / "saves";
        image = OrvaneTesting::scratchCopy("amiga/hdf-rdb-2part.hdf", root / "system.hdf");
        card = OrvaneTesting::scratchCopy("fat/card-mbr-fat32-rdb.img", root / "card.img");
        floppy = FileManagerTesting::iconFloppy(root / "icons.adf");
        archive = OrvaneTesting::scratchCopy("lha/lha-lh5-level2.lzh", root / "tools.lha");
        folder = root / "host";
        fs::create_directories(folder / "Drawer");
        OrvaneTesting::writeText(folder / "readme.txt", "hello\n");
        OrvaneTesting::writeText(folder / "Drawer" / "notes.txt", "notes\n");
        // Puts an archive inside the folder, so that one can be met while browsing. copy_file
        // throws if the target exists, so the root must not hold this file from an earlier run.
        fs::copy_file(archive, folder / "inside.lha");
        system = ManageTesting::buildHDF(root / "managed.hdf");
        // Nine bytes of plain text under a ROM's name: a choice that exists and can be read but
        // has the wrong content.
        OrvaneTesting::writeText(root / "kick.rom", "not a ROM");
        // Bad choices are mixed in on purpose: the text posing as a ROM, a path that is not
        // created here, and plain folders where a file is asked for. Windows thus meet failing
        // opens as well as good ones.
        pool = {image, card, floppy, archive, folder, system, root / "kick.rom", root / "missing.img", root};
    }
};

// Panels as the program's own are: window-modal over the active window, so the window waits for
// the answer, which the input gives like any other: a click in the list of throw-away choices, then
// Open, or Cancel (Esc, the close button). A panel set up with `next` answers at once.
class RandomDialogs : public Orvane::FileDialogs {
public:
    // Keeps references only, so the files and the input have to outlive the panels.
    RandomDialogs(const Files& files, RandomInput& input) : files_(files), input_(input) {}
    // Good for one request: the next panel of either kind takes it and leaves it empty, and the
    // one after that is shown again.
    std::optional<fs::path> next;

    // A request for a folder is offered three folders; any other gets the whole pool, folders
    // included.
    void showOpenPanel(const Orvane::OpenPanelRequest& request, Orvane::PanelCompletion done) override {
        if (request.choosesFolder)
            present("openPanel", {files_.folder, files_.saves, files_.saves.parent_path()}, std::move(done));
        else
            present("openPanel", files_.pool, std::move(done));
    }
    // Offers two names in the saves folder, then an image that already exists and a folder, so
    // that overwriting and an unusable target come up too. An empty proposal becomes “saved.img”.
    void showSavePanel(const Orvane::SavePanelRequest& request, Orvane::PanelCompletion done) override {
        const std::string name = request.proposedName.empty() ? "saved.img" : request.proposedName;
        present("savePanel",
                {files_.saves / name, files_.saves / ("new " + name), files_.image, files_.folder},
                std::move(done));
    }

private:
    // Answers a request either from `next` or through a dialog. In both cases it returns first and
    // the completion is called later from the event loop, so callers can finish their own work
    // before the answer arrives.
    void present(const char* name, const std::vector<fs::path>& choices, Orvane::PanelCompletion done) {
        // Taking the value and clearing it in one step keeps a prepared answer from being used for
        // a second panel.
        if (auto answer = std::exchange(next, std::nullopt)) {
            QTimer::singleShot(0, qApp, [answer, done] { done(answer); });
            return;
        }
        // There may be no active window, for example when focus is elsewhere; then the first
        // visible top-level window becomes the parent. If none is visible the parent stays null
        // and the panel stands alone.
        QWidget* parent = QApplication::activeWindow();
        for (QWidget* window : QApplication::topLevelWidgets())
            if (!parent && window->isVisible())
                parent = window;
        auto* panel = new QDialog(parent);
        panel->setObjectName(name);
        panel->setWindowModality(Qt::WindowModal);
        // Nobody keeps a pointer to the panel; it deletes itself once closed, along with its list
        // and buttons.
        panel->setAttribute(Qt::WA_DeleteOnClose);
        auto* layout = new QVBoxLayout(panel);
        auto* list = new QListWidget(panel);
        list->setObjectName("panelChoices");
        for (const fs::path& choice : choices)
            list->addItem(QString::fromStdString(choice.string()));
        // With a row chosen from the start, Open gives a path even if the input never clicked in
        // the list.
        list->setCurrentRow(0);
        layout->addWidget(list);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Open | QDialogButtonBox::Cancel, panel);
        QObject::connect(buttons, &QDialogButtonBox::accepted, panel, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, panel, &QDialog::reject);
        layout->addWidget(buttons);
        panel->resize(520, 260);
        // Shared because the slot below has to empty it: a lambda's own captures are const, but
        // what the pointer leads to can be changed.
        auto completion = std::make_shared<Orvane::PanelCompletion>(std::move(done));
        // The signal comes for Open, Cancel, Esc and the close button alike, so this is the one
        // place where a shown panel answers. With the panel as context, the connection ends when
        // the panel does.
        QObject::connect(panel, &QDialog::finished, panel, [this, list, completion, name](int result) {
            // A completion that has been used is empty, so a further signal is ignored and the
            // caller hears one answer only.
            if (!*completion)
                return;
            // Emptied before the call, because the completion may run arbitrary window code that
            // leads back here.
            Orvane::PanelCompletion call = std::exchange(*completion, nullptr);
            std::optional<fs::path> answer;
            // Open with no current row counts as Cancel: the answer stays empty.
            if (result == QDialog::Accepted && list->currentItem())
                answer = fs::path(list->currentItem()->text().toStdString());
            // Noted before the call, so that the log shows the answer ahead of whatever it sets
            // off.
            input_.note(std::string("  ") + name + " answers " + (answer ? answer->string() : "Cancel"));
            call(answer);
        });
        // Returns at once instead of running a nested event loop; the result comes through the
        // signal connected above.
        panel->open();
    }

    const Files& files_;
    RandomInput& input_;
};

// A file-backed stand-in for the one card of this computer: the disk list shows it, and every
// window that opens it opens the card image instead.
Orvane::Disk standInCard(const Files& files) {
    Orvane::Disk disk;
    disk.id = "sdx";
    disk.name = "Stand-in Card";
    // Taken from the file itself, so the listed size and the bytes that can be read agree. The
    // card image has to exist by now, or file_size throws.
    disk.sizeBytes = int64_t(fs::file_size(files.card));
    disk.isExternal = true;
    disk.isRemovable = true;
    disk.isEjectable = true;
    disk.isInternal = false;
    disk.protocolName = "USB";
    return disk;
}

// The world the windows share: the private user's settings and secrets, the stand-ins, the agent,
// the application's window factory and registry.
class World : public ExercisedWindow {
public:
    // The files come first in the member order because the dialogs and the listed card are built
    // from them. The registry is given the factory here, before a scene is registered; that
    // happens later, in makeExercisedWindow.
    World(const fs::path& root, RandomInput& input)
        : files_(root), input_(input), defaults_(Orvane::UserDefaults::standardFilePath()),
          dialogs_(std::make_shared<RandomDialogs>(files_, input)), registry_(factory_, false) {
        // Opening the listed card through these devices leads to the image file, the same one the
        // disk list describes.
        devices_->node = files_.card;
        disks_ = std::make_shared<AppCoreTestSupport::FixedDiskService>(
            std::vector<Orvane::Disk>{standInCard(files_)});
        agent_.setFacts({{"agent", "rovik 0.12"}, {"cpu", "68030"}, {"kickstart", "40.68"}});
        agent_.setShot(OrvaneTesting::FakeAgent::shotRGB24(320, 200, 7));
        // Whole blocks of 512 bytes: an image of 1,048,576 bytes would give 2048. The agent's
        // device text repeats this figure, so it matches the unit image set for the same device
        // and unit.
        const int64_t blocks = int64_t(fs::file_size(files_.card)) / 512;
        agent_.setUnitImage("scsi.device", 0, files_.card);
        agent_.setDevicesText("UNIT\tscsi.device\t0\t0\t512\t" + std::to_string(blocks) + "\n");
        FleetKit::FleetStore::Options store;
        // The sweep looks at this machine's loopback network only, where the agent listens.
        store.localNetworks = [] { return std::vector<uint32_t>{0x7F000000}; };
        // The sweep tries the port the agent was given, so it can find it on the loopback network.
        store.scanPort = agent_.port();
        // Built in the body and not in the initialiser list, because its services need the store
        // options, which in turn need the agent's port.
        fleet_.emplace(factory_, Orvane::FleetWindows::Services{fleetSettings_, fleetSecrets_,
                                                                [&input](const std::string& id, const auto&) {
                                                                    input.note("  asked to open " + id);
                                                                },
                                                                store});
        // One machine is saved from the start, so the fleet and the pickers of saved machines are
        // not empty. Plain transport fits the agent, which is made without TLS.
        fleet_->context().store->add(FleetKit::Machine{FleetKit::Uuid::random(), "A1200", agent_.host(),
                                                       agent_.port(), "", FleetKit::AgentTransport::plain});
    }

    // Meant to be called again and again during a run. If the window is open, the extra step in
    // `whileOpen` runs; if the input has closed it, the scene is opened anew. The call that opens
    // does not run the extra step, which waits for the next one.
    void keepOpen() override {
        // Asked even after the window was closed, so the registry has to keep the object alive. A
        // null result from an earlier opening simply leads to another try.
        if (shown_ && shown_->isOpen()) {
            whileOpen();
            return;
        }
        input_.note("  opening " + scene_);
        shown_ = registry_.open(scene_);
    }

    // Returns descriptions of what is still held once the windows are closed; an empty list means
    // that everything was let go. It runs in steps: close, wait for the holds to end, let
    // background work finish, and look again.
    std::vector<std::string> closeAll() override {
        // Panels are top-level widgets too; closing one gives its caller the Cancel answer through
        // the finished signal.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible())
                window->close();
        const Orvane::BuildActivityState& activity = Orvane::BuildActivityState::shared();
        // clock-ok: for the log's note of how long the windows took, not a check
        const auto closing = std::chrono::steady_clock::now();
        // Reads the activity state afresh at each call, so the wait, the notes and the result
        // below each see the holds of their own moment.
        const auto held = [&] {
            std::vector<std::string> found;
            for (const auto& [key, count] : activity.browserOpenKeys())
                found.push_back("the file manager's source " + key + " (" + std::to_string(count) + ")");
            for (const auto& [disk, count] : activity.deviceReaders())
                found.push_back("a reader of the card " + disk);
            if (activity.managedImagePath())
                found.push_back("the managed image " + *activity.managedImagePath());
            return found;
        };
        // Windows may let go only after queued work has run, so the event loop keeps turning for
        // up to 30 seconds. Running out of time is only noted here; the return value decides.
        if (!OrvaneTesting::spinUntil([&] { return held().empty(); }, std::chrono::seconds(30)))
            for (const std::string& what : held())
                input_.note("  still held at the hang limit after closing: " + what);
        input_.note("  the windows let go after " +
                    std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       // clock-ok: the note's figure, not a check
                                       std::chrono::steady_clock::now() - closing)
                                       .count()) +
                    " ms");
        // Work that ends now may still have posted results, so the events are processed after it,
        // and only then is the state read for the last time.
        Orvane::BackgroundWork::waitUntilIdle();
        QCoreApplication::processEvents();
        return held();
    }

    void setScene(std::string scene) { scene_ = std::move(scene); }
    Orvane::ViewsWindowFactory& factory() { return factory_; }
    Orvane::UserDefaults& defaults() { return defaults_; }
    const Files& files() const { return files_; }
    // An empty std::function would throw when called; a function that does nothing lets keepOpen
    // call it without a check.
    std::function<void()> whileOpen = [] {};

    // What the main window gets from outside. Requests to open other windows are allowed but only
    // noted, so their buttons can be used while the run stays with its one window.
    Orvane::MainWindowServices mainServices() {
        Orvane::MainWindowServices services;
        services.canOpenWindow = [](const std::string&) { return true; };
        services.openWindow = [this](const std::string& scene) { input_.note("  asked to open " + scene); };
        services.canCheckForUpdates = [] { return false; };
        services.dialogs = dialogs_;
        services.reveal = reveal_;
        services.copyText = [](const std::string&) {};
        // Reads the saved machines at each request, so changes made during the run are seen.
        services.savedMachines = [this] {
            return FleetKit::FleetEndpoint::saved(*fleetSettings_, *fleetSecrets_);
        };
        return services;
    }
    std::unique_ptr<Orvane::MainWindow> makeMain() {
        // The main window gets a disk service of its own, made without a disk, while the file
        // manager and the software manager are shown the card.
        return std::make_unique<Orvane::MainWindow>(
            Orvane::MainWindow::Dependencies{&defaults_, &secrets_, mainServices(), emptyDisks_});
    }
    std::unique_ptr<Orvane::SettingsWindow> makeSettings() {
        // The dialogs go in as a plain pointer, like the settings and secrets, so this window must
        // not outlive the world.
        return std::make_unique<Orvane::SettingsWindow>(
            Orvane::SettingsContext{&defaults_, &secrets_, nullptr, dialogs_.get(), {}});
    }
    std::unique_ptr<Orvane::DiskBrowserWindow> makeFileManager() {
        Orvane::DiskBrowserWindow::Dependencies browser;
        browser.devices = devices_;
        // The same process-wide state that closeAll reads, so a source this window fails to
        // release shows up there.
        browser.activity = &Orvane::BuildActivityState::shared();
        browser.defaults = &defaults_;
        browser.services = {dialogs_, disks_, browser.activity, reveal_,
                            [this](const std::string& scene) { input_.note("  asked to open " + scene); }};
        browser.lateErrors = [this](const std::string& message) { input_.note("  late error: " + message); };
        return std::make_unique<Orvane::DiskBrowserWindow>(std::move(browser));
    }
    std::unique_ptr<Orvane::ManageSoftwareWindow> makeManage() {
        // Starts from the standard environment and replaces devices, disk list and settings before
        // the window is built, so the window never sees the real ones.
        Orvane::ManageEnvironment environment = Orvane::ManageEnvironment::standard();
        environment.devices = devices_;
        environment.diskService = disks_;
        environment.defaults = &defaults_;
        auto window =
            std::make_unique<Orvane::ManageSoftwareWindow>(Orvane::ManageSoftwareWindow::Dependencies{
                environment, dialogs_, [this] { return disks_->listDisks(); }});
        // Has to be set before the action is triggered, since the panel request takes it. The
        // answer then comes from the event loop, so the system image opens after the window has
        // been returned.
        dialogs_->next = files_.system;
        window->openImageAction()->trigger();
        return window;
    }
    std::unique_ptr<Orvane::SaveCardAsImageWindow> makeSaveCard() {
        Orvane::CardExportModel::Services exporting;
        // The path is copied into the lambda below, which therefore does not refer to the world.
        const fs::path card = files_.card;
        exporting.openDevice = [card](const Orvane::Disk&) {
            // Read-only, as saving a card needs nothing more. A failed open is thrown as an error
            // and so never becomes a descriptor.
            const int fd = ::open(card.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                throw std::runtime_error("cannot open the stand-in card");
            return DiskKit::FileDescriptor(fd);
        };
        exporting.dialogs = dialogs_;
        exporting.reveal = reveal_;
        Orvane::DiskSourcePickerModel::Services picker;
        picker.listDisks = [this] { return disks_->listDisks(); };
        // The temporary services object can go, because the function taken from it refers to the
        // world and not to that object.
        picker.savedMachines = mainServices().savedMachines;
        return std::make_unique<Orvane::SaveCardAsImageWindow>(exporting, picker);
    }

    // Opens the source of `kind` in the left and browser panes and `other` in the right one.
    void openSources(Orvane::DiskBrowserWindow& window, const std::string& kind) {
        Orvane::DiskBrowserModel& model = window.model();
        const auto open = [](Orvane::DiskBrowserPaneModel& pane, const std::string& of, const Files& files) {
            // The job may start after the pane is gone. The pointer is then null, and the job
            // calls its completion right away so that it still ends.
            QPointer<Orvane::DiskBrowserPaneModel> guard(&pane);
            if (of == "card") {
                // The card goes through the pane's device opening, unlike the other kinds, which
                // are described by a source descriptor.
                pane.runBusy([guard, disk = standInCard(files)](Orvane::Completion done) {
                    guard ? guard->openDevice(disk, true, done) : done(nullptr);
                });
                return;
            }
            // The image is the default and stays in place for any kind that is not named below.
            D descriptor{D::Image{files.image}};
            if (of == "floppy")
                descriptor = D{D::Adf{files.floppy}};
            else if (of == "archive")
                descriptor = D{D::LhaArchive{files.archive, "host:" + files.archive.string(),
                                             files.archive.filename().string(), false}};
            else if (of == "folder")
                descriptor = D{D::HostFolder{files.folder}};
            pane.runBusy([guard, descriptor](Orvane::Completion done) {
                guard ? guard->open(descriptor, nullptr, false, done) : done(nullptr);
            });
        };
        open(model.leftPane(), kind, files_);
        open(model.browserPane(), kind, files_);
        // The right pane differs from the left, so that copying between unlike sources is
        // possible: “floppy” gives floppy, floppy and folder, while “folder” gives folder, folder
        // and image.
        open(model.rightPane(), kind == "folder" ? "image" : "folder", files_);
    }

private:
    Files files_;
    RandomInput& input_;
    Orvane::UserDefaults defaults_;
    std::shared_ptr<Orvane::InMemorySecretBackend> backend_ =
        std::make_shared<Orvane::InMemorySecretBackend>();
    // Works on the in-memory backend above it, which has to be declared first.
    Orvane::SecretStore secrets_{backend_};
    std::shared_ptr<RandomDialogs> dialogs_;
    std::shared_ptr<BrowserTestSupport::StandInDevices> devices_ =
        std::make_shared<BrowserTestSupport::StandInDevices>();
    // Filled in the constructor body, because the listed card needs the finished files.
    std::shared_ptr<AppCoreTestSupport::FixedDiskService> disks_;
    std::shared_ptr<AppCoreTestSupport::FixedDiskService> emptyDisks_ =
        std::make_shared<AppCoreTestSupport::FixedDiskService>();
    std::shared_ptr<AppCoreTestSupport::RecordingReveal> reveal_ =
        std::make_shared<AppCoreTestSupport::RecordingReveal>();
    OrvaneTesting::FakeAgent agent_{OrvaneTesting::FakeAgent::Options{.tls = false}};
    std::shared_ptr<FleetKit::InMemoryFleetSettings> fleetSettings_ =
        std::make_shared<FleetKit::InMemoryFleetSettings>();
    std::shared_ptr<OrvaneTesting::InMemoryFleetSecrets> fleetSecrets_ =
        std::make_shared<OrvaneTesting::InMemoryFleetSecrets>();
    // Declared before the fleet windows and the registry, which were both handed it, so it is
    // destroyed after them.
    Orvane::ViewsWindowFactory factory_;
    std::optional<Orvane::FleetWindows> fleet_;
    Orvane::WindowRegistry registry_;
    std::string scene_;
    // Not owned; it comes from the registry and is null until the first opening.
    Orvane::AppWindow* shown_ = nullptr;
};

// Makes the window's top-level widget in the factory under `scene`.
template <typename Make> void registerScene(World& world, const std::string& scene, Make make) {
    // The maker is kept and called for each opening, so it must be able to run repeatedly and give
    // a new widget each time. The scene and id it is passed are ignored.
    world.factory().registerScene(
        scene, [make](const Orvane::Scene&, const std::optional<QUuid>&) -> std::unique_ptr<QWidget> {
            return make();
        });
    // Also makes this the scene that keepOpen opens, so the last registration wins.
    world.setScene(scene);
}

} // namespace

// The names makeExercisedWindow accepts; a new one needs a branch there as well, or its world has
// no scene to open.
const std::vector<std::string>& exercisedWindowNames() {
    static const std::vector<std::string> names{
        "main-simple",   "main-advanced", "settings",     "guided-build", "files-image", "files-floppy",
        "files-archive", "files-card",    "files-folder", "manage",       "fleet",       "save-card"};
    return names;
}

// Returns null for an unknown name. Otherwise the caller owns the world, and the window itself
// opens only at the first keepOpen.
std::unique_ptr<ExercisedWindow> makeExercisedWindow(const std::string& name, const fs::path& folder,
                                                     RandomInput& input) {
    // Checked before the world is made, so that an unknown name leaves no files in the folder.
    if (std::find(exercisedWindowNames().begin(), exercisedWindowNames().end(), name) ==
        exercisedWindowNames().end())
        return nullptr;
    auto world = std::make_unique<World>(folder, input);
    // The makers below are stored inside the world, so they hold a plain pointer to it; an owning
    // one would keep it alive through itself. The pointer stays valid when the unique_ptr is
    // returned.
    World* w = world.get();
    if (name.rfind("main-", 0) == 0 || name == "guided-build") {
        // Written before the window exists, so it starts in the right mode. The guided build uses
        // the simple mode too.
        Orvane::BuildScreenSettings::setUIMode(
            w->defaults(), name == "main-advanced" ? Orvane::UIMode::advanced : Orvane::UIMode::simple);
        // Shared by the maker, which points it at each new main window, and by the extra step for
        // the guided build. It turns null by itself when the window is deleted.
        auto current = std::make_shared<QPointer<Orvane::MainWindow>>();
        registerScene(*w, "main", [w, current] {
            auto window = w->makeMain();
            *current = window.get();
            return window;
        });
        if (name == "guided-build")
            // The guided build opens again whenever the input closed it.
            w->whileOpen = [current, &input] {
                Orvane::MainWindow* window = *current;
                // Nothing to do while the main window is gone or the guided build is already
                // showing.
                if (!window || window->contentView()->guidedBuildWizard())
                    return;
                auto* start = window->findChild<QPushButton*>("guidedBuild");
                // Clicks only when a person could, so a hidden or disabled button is left alone
                // and tried again at the next call.
                if (start && start->isVisible() && start->isEnabled()) {
                    input.note("  opening the guided build");
                    start->click();
                }
            };
    } else if (name == "settings") {
        registerScene(*w, "settings", [w] { return w->makeSettings(); });
    } else if (name.rfind("files-", 0) == 0) {
        // Drops the six characters of “files-”: “files-card” becomes “card”, the kind openSources
        // expects.
        const std::string kind = name.substr(6);
        registerScene(*w, "amiga-disk-browser", [w, kind] {
            // Runs for each new window, so a file manager opened again after the input closed it
            // gets its sources afresh.
            auto window = w->makeFileManager();
            w->openSources(*window, kind);
            return window;
        });
    } else if (name == "manage") {
        registerScene(*w, "manage-software", [w] { return w->makeManage(); });
    } else if (name == "fleet") {
        // Only the scene is set: the world's fleet windows were handed the factory when it was
        // built.
        w->setScene(FleetKit::FleetWindowID::board);
    } else if (name == "save-card") {
        registerScene(*w, "save-card-as-image", [w] { return w->makeSaveCard(); });
    }
    return world;
}

} // namespace WindowExerciser
