#include "Orvane/core/secrets/SecretStore.hpp"

#include <QPointer>
#include <QThreadPool>
#include <QtDebug>

#include "Orvane/core/secrets/ApplicationIdentifier.hpp"
#include "Orvane/core/secrets/KeychainSecretBackend.hpp"
#include "VivovUveziRev/model/SettingsStore.hpp"

namespace Orvane {

SecretStore::SecretStore(std::shared_ptr<SecretBackend> backend, QObject* parent)
    : QObject(parent), backend_(std::move(backend)), keychain_(std::make_unique<QThreadPool>()) {
    // One thread, so calls are made in the order given; it waits for the keychain as long as the
    // keychain's prompt is open, and stays for the next call.
    keychain_->setMaxThreadCount(1);
    keychain_->setExpiryTimeout(-1);
}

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

template <class T> void SecretStore::ask(std::function<T()> work, std::function<void(const T&)> answered) {
    if (asking_++ == 0)
        emit askingChanged(true);
    // The pool's end waits for this call, and events posted to a store that has gone are
    // dropped, so the worker may answer to `this`.
    keychain_->start([this, work = std::move(work), answered = std::move(answered)]() mutable {
        T result = work();
        QMetaObject::invokeMethod(
            this,
            [this, result = std::move(result), answered = std::move(answered)] {
                answered(result);
                if (--asking_ == 0)
                    emit askingChanged(false);
            },
            Qt::QueuedConnection);
    });
}

void SecretStore::getLater(const QString& account, QObject* context,
                           std::function<void(const SecretRead&)> done) {
    QPointer<QObject> receiver(context);
    ask<SecretRead>([backend = backend_, account] { return backend->read(account); },
                    [this, account, receiver, done = std::move(done)](const SecretRead& read) {
                        if (read.isFailed())
                            reportReadFailure(account, read.reason);
                        if (receiver)
                            done(read);
                    });
}

namespace {

SecretWriteResult writeOrRemoveIn(SecretBackend& backend, const QString& value, const QString& account) {
    return value.isEmpty() ? backend.remove(account) : backend.write(value, account);
}

// The plain-text token an older version left under `key`, if there is one to move; an empty one
// is no token and goes at once.
std::optional<std::string> tokenToMove(const std::string& key, VivovUveziRev::SettingsStore& defaults) {
    const auto stored = defaults.stringValue(key);
    if (stored && stored->empty())
        defaults.removeValue(key);
    if (!stored || stored->empty())
        return std::nullopt;
    return stored;
}

} // namespace

// How a move into the keychain went. A token already there wins; the key may go only once the
// keychain is seen to hold one.
struct SecretStore::TokenMove {
    bool moved = false;
    std::optional<QString> readFailure;
    std::optional<SecretWriteResult> failedWrite;
};

SecretStore::TokenMove SecretStore::moveToken(SecretBackend& backend, const QString& token,
                                              const QString& account) {
    TokenMove out;
    const SecretRead existing = backend.read(account);
    if (existing.isFailed()) {
        out.readFailure = existing.reason;
        return out;
    }
    if (!existing.isFound()) {
        const SecretWriteResult written = backend.write(token, account);
        if (!written.ok) {
            out.failedWrite = written;
            return out;
        }
    }
    const SecretRead now = backend.read(account);
    out.moved = now.isFound();
    if (now.isFailed())
        out.readFailure = now.reason;
    return out;
}

void SecretStore::setLater(const QString& value, const QString& account) {
    ask<SecretWriteResult>(
        [backend = backend_, value, account] { return writeOrRemoveIn(*backend, value, account); },
        [this, account](const SecretWriteResult& written) { reportWrite(written, account, true); });
}

void SecretStore::writeQuietlyLater(const QString& value, const QString& account) {
    ask<SecretWriteResult>(
        [backend = backend_, value, account] { return writeOrRemoveIn(*backend, value, account); },
        [this, account](const SecretWriteResult& written) { reportWrite(written, account, false); });
}

void SecretStore::migrateFromDefaultsLater(const QString& key, const QString& account,
                                           VivovUveziRev::SettingsStore& defaults) {
    const std::string storeKey = key.toStdString();
    const auto token = tokenToMove(storeKey, defaults);
    if (!token)
        return;
    ask<TokenMove>([backend = backend_, account,
                    token = QString::fromStdString(*token)] { return moveToken(*backend, token, account); },
                   [this, account, storeKey, &defaults, token = *token](const TokenMove& move) {
                       // Only the token that was moved goes: one written there meanwhile waits for the next
                       // start.
                       if (finishMove(move, account) && defaults.stringValue(storeKey) == token)
                           defaults.removeValue(storeKey);
                   });
}

bool SecretStore::finishMove(const TokenMove& move, const QString& account) {
    if (move.readFailure)
        reportReadFailure(account, *move.readFailure);
    if (move.failedWrite)
        reportWrite(*move.failedWrite, account, false);
    return move.moved;
}

void SecretStore::setWiFiPasswordLater(const QString& password, const QString& ssid) {
    const auto account = wifiAccount(ssid);
    if (!account || password.isEmpty())
        return;
    ask<std::optional<SecretWriteResult>>(
        [backend = backend_, account = *account, password]() -> std::optional<SecretWriteResult> {
            const SecretRead saved = backend->read(account);
            if (saved.isFound() && saved.value == password)
                return std::nullopt;
            return backend->write(password, account);
        },
        [this, account = *account](const std::optional<SecretWriteResult>& written) {
            if (written)
                reportWrite(*written, account, true);
        });
}

void SecretStore::finishPendingCalls() {
    keychain_->waitForDone();
}

SecretStore::ReadFailureReport SecretStore::setReadFailureReport(ReadFailureReport report) {
    std::swap(readFailureReport_, report);
    return report;
}

void SecretStore::reportWrite(const SecretWriteResult& result, const QString& account, bool announce) {
    if (!result.ok) {
        qWarning().noquote() << "[Orvane] keychain write failed for" << account + ":" << result.reason;
        emit writeFailed(account, result.reason);
    } else if (announce) {
        emit didChange(account);
    }
}

SecretWriteResult SecretStore::writeOrRemove(const QString& value, const QString& account) {
    SecretWriteResult r = writeOrRemoveIn(*backend_, value, account);
    reportWrite(r, account, false);
    return r;
}

SecretWriteResult SecretStore::set(const QString& value, const QString& account) {
    SecretWriteResult r = writeOrRemoveIn(*backend_, value, account);
    reportWrite(r, account, true);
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
    if (const auto token = tokenToMove(storeKey, defaults))
        if (finishMove(moveToken(*backend_, QString::fromStdString(*token), account), account))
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
