/*
 * Sets up the software manager's model and runs its operations off the main thread. An operation
 * enters through startTask, which counts it and gives its body a Task on a detached worker; the
 * body reaches the model's fields by hops to the main thread, and a last hop reports what escaped
 * it and counts it down. Log lines from workers take the same way through logSink. QPointer guards
 * let hops that arrive after the model has gone do nothing.
 */
#include "Orvane/core/manage/ManageSoftwareModel.hpp"

#include "Orvane/core/model/BrowserSourceDescriptor.hpp"

#include <QCoreApplication>

#include <thread>

#include "Orvane/core/browser/BackgroundWork.hpp"
#include "Orvane/core/browser/SystemDeviceAccess.hpp"
#include "Orvane/core/desktop/LoopAdmission.hpp"
#include "Orvane/core/desktop/LsblkDiskService.hpp"
#include "Orvane/core/inputs/AssetsBootstrapper.hpp"
#include "Orvane/core/manage/ManageTask.hpp"
#include "Orvane/core/model/ObservedValue.hpp"
#include "Orvane/core/run/BuildActivityState.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/packages/EngineDownloadCache.hpp"
#include "buildkit/packages/PackageCache.hpp"

namespace Orvane {

namespace fs = std::filesystem;
using BuildKit::localized;

namespace {

constexpr const char* installDirKey = "manageInstallDir";

} // namespace

ManageEnvironment ManageEnvironment::standard() {
    ManageEnvironment env;
    env.devices = systemBrowserDeviceAccess();
    // Set before the disk service is made, because the service takes the same answer: the devices
    // it admits and those the write policy accepts must agree.
    env.policy.admitLoopDevices = loopDevicesAdmitted();
    env.diskService =
        std::make_shared<LsblkDiskService>(std::chrono::seconds(30), env.policy.admitLoopDevices);
    // An empty path becomes no value, so callers have a single case to test for a missing folder.
    env.supportDirectory = []() -> std::optional<fs::path> {
        const fs::path folder = OrvaneCore::AssetsBootstrapper::applicationSupportDirectory();
        if (folder.empty())
            return std::nullopt;
        return folder;
    };
    env.packageCacheDirectory = [] { return BuildKit::PackageCache::directory(); };
    env.repository = BuildKit::PackageRepoSync::builtInRepository();
    env.repoFetch = BuildKit::PackageRepoSync::boundedHTTPFetch();
    env.transport = BuildKit::EngineDownloadCache::httpTransport();
    env.network = OrvaneCore::DownloadNetwork::standard();
    if (QCoreApplication* app = QCoreApplication::instance(); app && !app->applicationVersion().isEmpty())
        env.scriptVersion = app->applicationVersion().toStdString();
    return env;
}

// env_ must be initialised first, as activity_ and defaults_ are references taken from it, or from
// the shared objects when it names none. Whatever they refer to has to outlive the model.
ManageSoftwareModel::ManageSoftwareModel(ManageEnvironment environment, QObject* parent)
    : QObject(parent), env_(std::make_shared<const ManageEnvironment>(std::move(environment))),
      activity_(env_->activity ? *env_->activity : BuildActivityState::shared()),
      defaults_(env_->defaults ? *env_->defaults : UserDefaults::standard()), index_{1, "", 0, {}}, db_({}) {
    // Assigned directly, not through the setter, so that reading the setting does not store it
    // again.
    installDirRel_ = defaults_.stringForKey(installDirKey).value_or("Programs").toStdString();
}

ManageSoftwareModel::~ManageSoftwareModel() {
    // The window closes its target before it goes; one left open must still be flushed, its card
    // mounted again and its marks released, or nothing else could ever use it.
    if (session_ || card_)
        closeTarget(std::nullopt);
}

void ManageSoftwareModel::setQuery(const std::string& query) {
    assign(query_, query);
}

void ManageSoftwareModel::setInstallDirRel(const std::string& drawer) {
    defaults_.setString(installDirKey, QString::fromStdString(drawer));
    assign(installDirRel_, drawer);
}

void ManageSoftwareModel::setLastError(const std::optional<std::string>& error) {
    assign(lastError_, error);
}

void ManageSoftwareModel::setPendingForceRemoval(const std::optional<ForceRemoval>& pending) {
    assign(pendingForceRemoval_, pending);
}

void ManageSoftwareModel::setPendingAdopt(const std::optional<AdoptRequest>& pending) {
    assign(pendingAdopt_, pending);
}

void ManageSoftwareModel::appendLog(const std::string& line) {
    logLines_.push_back(line);
    emit changed();
}

void ManageSoftwareModel::setBusy(bool busy) {
    assign(isBusy_, busy);
}

std::string ManageSoftwareModel::targetName() const {
    if (imageURL_)
        return imageURL_->filename().string();
    if (card_)
        return card_->name + " (" + card_->id + ")";
    return {};
}

ManageSoftwareModel::Log ManageSoftwareModel::logSink() const {
    // The const_cast is needed because appending changes the model. The guard is tested inside the
    // hop, on the thread the model lives on, so it cannot vanish between test and use.
    QPointer<ManageSoftwareModel> guard(const_cast<ManageSoftwareModel*>(this));
    return [guard](const std::string& line) {
        onMainThread([guard, line] {
            if (guard)
                guard->appendLog(line);
        });
    };
}

void ManageSoftwareModel::startTask(std::function<void(Task&)> body) {
    // Counted before the thread exists, so runningOperations() includes the operation as soon as
    // the call returns.
    ++running_;
    auto task = std::make_shared<Task>(*this);
    QPointer<ManageSoftwareModel> guard(this);
    std::thread([task, body = std::move(body), guard] {
        std::optional<std::string> unexpected;
        bool replaced = false;
        // Nothing may leave the thread's function, or the process would terminate. OwnerGone is
        // dropped silently, since no model is left to tell.
        try {
            body(*task);
        } catch (const OwnerGone&) {
        } catch (const BrowserError& e) {
            unexpected = e.what();
            replaced = e.kind() == BrowserError::Kind::imageReplaced;
        } catch (const std::exception& e) {
            unexpected = e.what();
        } catch (...) {
            unexpected = localized("unknown error");
        }
        onMainThread([guard, unexpected, replaced] {
            if (!guard)
                return;
            // What the window shows of a replaced image is another file's: it goes, with the reason.
            if (replaced && guard->session_ && guard->session_->targetReplaced()) {
                guard->closeTarget(*unexpected);
                guard->setBusy(false);
            } else if (unexpected) {
                guard->setLastError(*unexpected);
                guard->setBusy(false);
            }
            // With two operations interleaving, running_ goes 2, 1, 0 and idle is emitted once, by
            // the later one.
            if (--guard->running_ == 0)
                emit guard->idle();
        });
    }).detach();
}

} // namespace Orvane
