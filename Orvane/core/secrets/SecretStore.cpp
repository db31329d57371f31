#include "Orvane/core/secrets/SecretStore.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QtDebug>

#include "Orvane/core/secrets/ApplicationIdentifier.hpp"
#include "Orvane/core/secrets/KeychainSecretBackend.hpp"
#include "VivovUveziRev/model/SettingsStore.hpp"

namespace Orvane {

SecretStore::SecretStore(std::shared_ptr<SecretBackend> backend, QObject* parent)
    : QObject(parent), backend_(std::move(backend)) {}

SecretStore& SecretStore::shared() {
    static SecretStore* store =
        new SecretStore(std::make_shared<KeychainSecretBackend>(QString(applicationIdentifier)));
    return *store;
}

SecretRead SecretStore::get(const QString& account) const {
    SecretRead r = backend_->read(account);
    if (r.isFailed())
        reportReadFailure(account, r.reason);
    return r;
}

void SecretStore::reportReadFailure(const QString& account, const QString& reason) const {
    if (readFailureReport_)
        readFailureReport_(account, reason);
    else
        qWarning().noquote() << "[Orvane] keychain read failed for" << account + ":" << reason;
}

void SecretStore::getLater(const QString& account, QObject* context,
                           std::function<void(const SecretRead&)> done) {
    QPointer<SecretStore> self(this);
    QPointer<QObject> receiver(context);
    QThreadPool::globalInstance()->start(
        [backend = backend_, account, self, receiver, done = std::move(done)] {
            const SecretRead read = backend->read(account);
            if (!receiver)
                return;
            QMetaObject::invokeMethod(
                receiver.data(),
                [read, account, self, receiver, done] {
                    if (self && read.isFailed())
                        self->reportReadFailure(account, read.reason);
                    if (receiver)
                        done(read);
                },
                Qt::QueuedConnection);
        });
}

void SecretStore::setWiFiPasswordLater(const QString& password, const QString& ssid) {
    const auto account = wifiAccount(ssid);
    if (!account || password.isEmpty())
        return;
    QPointer<SecretStore> self(this);
    QThreadPool::globalInstance()->start([backend = backend_, account = *account, password, self] {
        const SecretRead saved = backend->read(account);
        if (saved.isFound() && saved.value == password)
            return;
        const SecretWriteResult written = backend->write(password, account);
        QMetaObject::invokeMethod(
            qApp,
            [self, account, written] {
                if (!self)
                    return;
                if (written.ok) {
                    emit self->didChange(account);
                } else {
                    qWarning().noquote()
                        << "[Orvane] keychain write failed for" << account + ":" << written.reason;
                    emit self->writeFailed(account, written.reason);
                }
            },
            Qt::QueuedConnection);
    });
}

SecretStore::ReadFailureReport SecretStore::setReadFailureReport(ReadFailureReport report) {
    std::swap(readFailureReport_, report);
    return report;
}

SecretWriteResult SecretStore::writeOrRemove(const QString& value, const QString& account) {
    SecretWriteResult r = value.isEmpty() ? backend_->remove(account) : backend_->write(value, account);
    if (!r.ok) {
        qWarning().noquote() << "[Orvane] keychain write failed for" << account + ":" << r.reason;
        emit writeFailed(account, r.reason);
    }
    return r;
}

SecretWriteResult SecretStore::set(const QString& value, const QString& account) {
    SecretWriteResult r = writeOrRemove(value, account);
    if (r.ok)
        emit didChange(account);
    return r;
}

SecretWriteResult SecretStore::writeQuietly(const QString& value, const QString& account) {
    return writeOrRemove(value, account);
}

SecretWriteResult SecretStore::removeQuietly(const QString& account) {
    return writeOrRemove(QString(), account);
}

void SecretStore::migrateFromDefaults(const QString& key, const QString& account,
                                      VivovUveziRev::SettingsStore& defaults) {
    const std::string storeKey = key.toStdString();
    const auto stored = defaults.stringValue(storeKey);
    if (!stored)
        return;
    if (stored->empty()) {
        defaults.removeValue(storeKey);
        return;
    }
    const SecretRead existing = get(account);
    if (existing.isFailed())
        return;
    if (!existing.isFound() && !writeQuietly(QString::fromStdString(*stored), account).ok)
        return;
    if (!get(account).isFound())
        return;
    defaults.removeValue(storeKey);
}

std::optional<QString> SecretStore::wifiAccount(const QString& ssid) {
    const QString name = trimmedNetworkName(ssid);
    if (name.isEmpty())
        return std::nullopt;
    return "wifi:" + name;
}

void SecretStore::setWiFiPassword(const QString& password, const QString& ssid) {
    const auto account = wifiAccount(ssid);
    if (!account || password.isEmpty())
        return;
    const SecretRead saved = get(*account);
    if (saved.isFound() && saved.value == password)
        return;
    set(password, *account);
}

std::optional<QString> SecretStore::savedWiFiPassword(const QString& ssid,
                                                      const QString& currentPassword) const {
    const auto account = wifiAccount(ssid);
    if (!account || !currentPassword.isEmpty())
        return std::nullopt;
    const SecretRead saved = get(*account);
    if (!saved.isFound())
        return std::nullopt;
    return saved.value;
}

} // namespace Orvane
