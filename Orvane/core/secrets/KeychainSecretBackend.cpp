#include "Orvane/core/secrets/KeychainSecretBackend.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#if defined(__GLIBC__)
#include <libintl.h>
#endif

#include <condition_variable>
#include <functional>
#include <memory>

#include <qt6keychain/keychain.h>

#include "Orvane/core/secrets/SecretServiceProbe.hpp"

namespace Orvane {

namespace {

// QtKeychain keeps one job queue per process in the thread that first starts a job, so every job
// of every backend starts on this one thread. It ends with the application.
QThread* keychainThread() {
    static QThread* thread = [] {
        auto* t = new QThread;
        t->setObjectName("keychain");
        t->start();
        qAddPostRoutine([] {
            keychainThread()->quit();
            keychainThread()->wait(5000);
        });
        return t;
    }();
    return thread;
}

struct JobOutcome {
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QByteArray data;
};

// Shared between the waiting caller and the job, which may finish after the caller gave up.
struct PendingJob {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    JobOutcome outcome;
};

std::optional<JobOutcome> runJob(const std::function<QKeychain::Job*()>& makeJob,
                                 std::optional<std::chrono::milliseconds> timeout) {
    auto pending = std::make_shared<PendingJob>();
    QObject* context = new QObject;
    context->moveToThread(keychainThread());
    QMetaObject::invokeMethod(
        context,
        [pending, makeJob, context] {
            QKeychain::Job* job = makeJob();
            job->setAutoDelete(true);
            job->setInsecureFallback(false);
            QObject::connect(job, &QKeychain::Job::finished, context, [pending, context](QKeychain::Job* j) {
                JobOutcome outcome{j->error(), j->errorString(), {}};
                if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(j))
                    outcome.data = read->binaryData();
                {
                    std::lock_guard lock(pending->mutex);
                    pending->outcome = std::move(outcome);
                    pending->finished = true;
                }
                pending->done.notify_all();
                context->deleteLater();
            });
            job->start();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(pending->mutex);
    if (!timeout) {
        pending->done.wait(lock, [&] { return pending->finished; });
        return pending->outcome;
    }
    if (!pending->done.wait_for(lock, *timeout, [&] { return pending->finished; }))
        return std::nullopt;
    return pending->outcome;
}

QString timeoutReason(std::optional<std::chrono::milliseconds> timeout) {
    return QString("the keychain did not answer within %1 s")
        .arg(timeout.value_or(std::chrono::milliseconds(0)).count() / 1000.0);
}

QString describeOutcome(const JobOutcome& o) {
    return o.errorString.isEmpty() ? QString("keychain error %1").arg(int(o.error)) : o.errorString;
}

// The bus's own limit on a call ended it: the Secret Service had not answered (it is frozen, or
// too busy), and may still do what it was asked once it goes on. GLib words it, in the user's
// language when it has a translation.
bool reachedBusTimeLimit(const JobOutcome& o) {
    constexpr const char* glibText = "Timeout was reached";
    if (o.errorString == QLatin1String(glibText))
        return true;
#if defined(__GLIBC__)
    return o.errorString == QString::fromUtf8(::dgettext("glib20", glibText));
#else
    return false;
#endif
}

KeychainProblem problemOf(const JobOutcome& o) {
    switch (o.error) {
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return KeychainProblem::locked;
    case QKeychain::NoBackendAvailable:
        return KeychainProblem::noKeychain;
    default:
        break;
    }
    if (reachedBusTimeLimit(o))
        return KeychainProblem::notAnswered;
#if defined(Q_OS_LINUX)
    // The error then only tells what the bus client met on its way ("Failed to execute child
    // process "dbus-launch"", "The name ... was not provided by any .service files").
    if (!SecretServiceProbe::available())
        return KeychainProblem::noKeychain;
#endif
    return KeychainProblem::failed;
}

#if defined(Q_OS_LINUX)
// An item that stays after a delete, or that the keychain does not give back, because it is locked.
std::optional<KeychainProblem> lockedItem(const QString& service, const QString& account) {
    if (SecretServiceProbe::itemState(service, account) == SecretServiceProbe::ItemState::locked)
        return KeychainProblem::locked;
    return std::nullopt;
}
#else
std::optional<KeychainProblem> lockedItem(const QString&, const QString&) {
    return std::nullopt;
}
#endif

const char* const lockedReason = "the keychain is locked";

} // namespace

KeychainSecretBackend::KeychainSecretBackend(QString service,
                                             std::optional<std::chrono::milliseconds> timeout)
    : service_(std::move(service)), timeout_(timeout) {}

SecretRead KeychainSecretBackend::read(const QString& account) {
    const QString service = service_;
    const auto outcome = runJob(
        [service, account] {
            auto* job = new QKeychain::ReadPasswordJob(service);
            job->setKey(account);
            return job;
        },
        timeout_);
    if (!outcome)
        return SecretRead::failed(timeoutReason(timeout_), KeychainProblem::notAnswered);
    if (outcome->error == QKeychain::EntryNotFound) {
        // A locked keyring, or its dismissed unlock prompt, reads as no item.
        if (const auto locked = lockedItem(service_, account))
            return SecretRead::failed(lockedReason, *locked);
        return SecretRead::notFound();
    }
    if (outcome->error != QKeychain::NoError)
        return SecretRead::failed(describeOutcome(*outcome), problemOf(*outcome));
    return secretFromBytes(outcome->data);
}

SecretWriteResult KeychainSecretBackend::write(const QString& value, const QString& account) {
    const QString service = service_;
    const auto outcome = runJob(
        [service, account, value] {
            auto* job = new QKeychain::WritePasswordJob(service);
            job->setKey(account);
            job->setTextData(value);
            return job;
        },
        timeout_);
    if (!outcome)
        return SecretWriteResult::failure(timeoutReason(timeout_), KeychainProblem::notAnswered);
    if (outcome->error != QKeychain::NoError)
        return SecretWriteResult::failure(describeOutcome(*outcome), problemOf(*outcome));
    return SecretWriteResult::success();
}

SecretWriteResult KeychainSecretBackend::remove(const QString& account) {
    const QString service = service_;
    const auto outcome = runJob(
        [service, account] {
            auto* job = new QKeychain::DeletePasswordJob(service);
            job->setKey(account);
            return job;
        },
        timeout_);
    if (!outcome)
        return SecretWriteResult::failure(timeoutReason(timeout_), KeychainProblem::notAnswered);
    if (outcome->error != QKeychain::NoError && outcome->error != QKeychain::EntryNotFound)
        return SecretWriteResult::failure(describeOutcome(*outcome), problemOf(*outcome));
    // A locked item is left where it is, and the delete still reads as done.
    if (const auto locked = lockedItem(service_, account))
        return SecretWriteResult::failure(lockedReason, *locked);
    return SecretWriteResult::success();
}

} // namespace Orvane
