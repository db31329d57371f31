#include "Orvane/core/secrets/SecretStore.hpp"

#include <QPointer>
#include <QThread>
#include <QtDebug>

#include "Orvane/core/secrets/ApplicationIdentifier.hpp"
#include "Orvane/core/secrets/KeychainSecretBackend.hpp"
#include "Orvane/core/secrets/KeychainWording.hpp"
#include "buildkit/model/SettingsStore.hpp"

namespace Orvane {

using Kind = KeychainQueue::Kind;

namespace {

SecretWriteResult writeOrRemoveIn(SecretBackend& backend, const QString& value, const QString& account) {
    return value.isEmpty() ? backend.remove(account) : backend.write(value, account);
}

// What a caller that waited gets when the program ends before the keychain answered it.
const char* const endingReason = "the program is ending";

// The plain-text token an older version left under `key`, if there is one to move; an empty one
// is no token and goes at once.
std::optional<std::string> tokenToMove(const std::string& key, BuildKit::SettingsStore& defaults) {
    const auto stored = defaults.stringValue(key);
    if (stored && stored->empty())
        defaults.removeValue(key);
    if (!stored || stored->empty())
        return std::nullopt;
    return stored;
}

} // namespace

SecretStore::SecretStore(std::shared_ptr<SecretBackend> backend, QObject* parent)
    : QObject(parent), backend_(std::move(backend)) {
    checkTimer_.setSingleShot(true);
    connect(&checkTimer_, &QTimer::timeout, this, &SecretStore::checkUnconfirmed);
    // Each change is told with the count as it is when the word arrives, so the last word after
    // the last write is always 0, however the words and the writes interleave.
    queue_ = std::make_unique<KeychainQueue>([this] {
        QMetaObject::invokeMethod(
            this, [this] { emit writesLeftChanged(writesLeft()); }, Qt::QueuedConnection);
    });
}

SecretStore::~SecretStore() {
    // The calls still queued answer to this store: they are made while it is still whole.
    queue_.reset();
}

SecretStore& SecretStore::shared() {
    static SecretStore* store =
        new SecretStore(std::make_shared<KeychainSecretBackend>(QString(applicationIdentifier)));
    return *store;
}

template <class T> T SecretStore::inOrder(Kind kind, std::function<T()> work, T ending) const {
    if (KeychainQueue::onQueueThread())
        return work();
    struct Pending {
        std::optional<T> result;
    };
    auto pending = std::make_shared<Pending>();
    const auto answer = [this, pending](T result) {
        {
            std::lock_guard lock(waitMutex_);
            pending->result = std::move(result);
        }
        answered_.notify_all();
    };
    queue_->run(
        kind, [work = std::move(work), answer] { answer(work()); }, [answer, ending] { answer(ending); });
    std::unique_lock lock(waitMutex_);
    answered_.wait(lock, [&] { return pending->result.has_value() || quitting_; });
    return pending->result ? *pending->result : ending;
}

template <class T>
void SecretStore::ask(Kind kind, std::function<T()> work, std::function<void(const T&)> answered) {
    if (asking_++ == 0)
        emit askingChanged(true);
    const auto settle = [this] {
        if (--asking_ == 0)
            emit askingChanged(false);
    };
    // The queue's end makes the calls still queued, and events posted to a store that has gone are
    // dropped, so the queue may answer to `this`.
    queue_->run(
        kind,
        [this, work = std::move(work), answered = std::move(answered), settle]() mutable {
            T result = work();
            QMetaObject::invokeMethod(
                this,
                [result = std::move(result), answered = std::move(answered), settle] {
                    answered(result);
                    settle();
                },
                Qt::QueuedConnection);
        },
        [this, settle] { QMetaObject::invokeMethod(this, settle, Qt::QueuedConnection); });
}

void SecretStore::onStoreThread(std::function<void()> work) {
    if (QThread::currentThread() == thread())
        work();
    else
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

SecretRead SecretStore::get(const QString& account) const {
    const SecretRead r = inOrder<SecretRead>(
        Kind::other, [backend = backend_, account] { return backend->read(account); },
        SecretRead::failed(endingReason, KeychainProblem::notAnswered));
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

// ---- writes and their checks ----

std::optional<SecretWriteResult> SecretStore::confirmWrite(SecretBackend& backend, const QString& value,
                                                           const QString& account) {
    const SecretRead now = backend.read(account);
    if (now.isFailed())
        return std::nullopt; // still not known
    if (value.isEmpty() ? !now.isFound() : now.isFound() && now.value == value)
        return SecretWriteResult::success();
    return SecretWriteResult::failure(value.isEmpty() ? "the keychain still holds the token"
                                                      : "the keychain does not hold the token written",
                                      KeychainProblem::notKept);
}

SecretWriteResult SecretStore::writeChecked(const QString& value, const QString& account) const {
    const SecretWriteResult written = writeOrRemoveIn(*backend_, value, account);
    // At the end of the program the write has reached the keychain, which does it once it goes
    // on: reading it back would only hold up the end.
    if (!written.isUnknown() || quitting_)
        return written;
    return confirmWrite(*backend_, value, account).value_or(written);
}

void SecretStore::reportWrite(const SecretWriteResult& result, const QString& account, bool announce,
                              const QString& value, bool track) {
    if (result.isUnknown())
        qWarning().noquote() << "[Orvane] the keychain has not answered whether it saved" << account + ":"
                             << result.reason;
    else if (!result.ok)
        qWarning().noquote() << "[Orvane] keychain write failed for" << account + ":" << result.reason;
    onStoreThread([this, result, account, announce, value, track] {
        const bool wasUnconfirmed = unconfirmed_.remove(account) > 0;
        if (result.isUnknown()) {
            if (!track)
                return; // the caller asks again itself
            unconfirmed_.insert(account, {value, announce, false});
            if (!quitting_ && !checkTimer_.isActive())
                checkTimer_.start(checkInterval_);
            emit writeUnconfirmed(account);
            return;
        }
        if (!result.ok) {
            emit writeFailed(account, keychainTrouble(result.problem, result.reason));
            return;
        }
        if (wasUnconfirmed)
            emit writeConfirmed(account);
        if (announce)
            emit didChange(account);
    });
}

void SecretStore::checkUnconfirmed() {
    for (auto it = unconfirmed_.begin(); it != unconfirmed_.end(); ++it) {
        if (it->checking)
            continue;
        it->checking = true;
        const QString account = it.key();
        const QString value = it->value;
        ask<std::optional<SecretWriteResult>>(
            Kind::other,
            [backend = backend_, value, account] { return confirmWrite(*backend, value, account); },
            [this, account, value](const std::optional<SecretWriteResult>& known) {
                const auto found = unconfirmed_.find(account);
                if (found == unconfirmed_.end() || found->value != value)
                    return; // a later write of the account says how it went
                found->checking = false;
                if (known) {
                    reportWrite(*known, account, found->announce, value, true);
                } else if (!quitting_ && !checkTimer_.isActive()) {
                    checkTimer_.start(checkInterval_);
                }
            });
    }
}

SecretWriteResult SecretStore::set(const QString& value, const QString& account) {
    const SecretWriteResult r = inOrder<SecretWriteResult>(
        Kind::write, [this, value, account] { return writeChecked(value, account); },
        SecretWriteResult::failure(endingReason, KeychainProblem::notAnswered));
    reportWrite(r, account, true, value, true);
    return r;
}

SecretWriteResult SecretStore::writeQuietly(const QString& value, const QString& account) {
    const SecretWriteResult r = inOrder<SecretWriteResult>(
        Kind::write, [this, value, account] { return writeChecked(value, account); },
        SecretWriteResult::failure(endingReason, KeychainProblem::notAnswered));
    reportWrite(r, account, false, value, false);
    return r;
}

SecretWriteResult SecretStore::removeQuietly(const QString& account) {
    return writeQuietly(QString(), account);
}

void SecretStore::setLater(const QString& value, const QString& account) {
    ask<SecretWriteResult>(
        Kind::write, [this, value, account] { return writeChecked(value, account); },
        [this, value, account](const SecretWriteResult& written) {
            reportWrite(written, account, true, value, true);
        });
}

void SecretStore::writeQuietlyLater(const QString& value, const QString& account) {
    ask<SecretWriteResult>(
        Kind::write, [this, value, account] { return writeChecked(value, account); },
        [this, value, account](const SecretWriteResult& written) {
            reportWrite(written, account, false, value, true);
        });
}

void SecretStore::runInOrder(bool userWrite, std::function<void()> call) {
    queue_->run(userWrite ? Kind::write : Kind::other, std::move(call));
}

void SecretStore::getLater(const QString& account, QObject* context,
                           std::function<void(const SecretRead&)> done) {
    QPointer<QObject> receiver(context);
    ask<SecretRead>(
        Kind::other, [backend = backend_, account] { return backend->read(account); },
        [this, account, receiver, done = std::move(done)](const SecretRead& read) {
            if (read.isFailed())
                reportReadFailure(account, read.reason);
            if (receiver)
                done(read);
        });
}

// ---- moving an older version's token ----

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
        if (!written.ok && !written.isUnknown()) {
            out.failedWrite = written;
            return out;
        }
    }
    // Read back also after a write the keychain did not answer: the key stays unless it holds one.
    const SecretRead now = backend.read(account);
    out.moved = now.isFound();
    if (now.isFailed())
        out.readFailure = now.reason;
    return out;
}

bool SecretStore::finishMove(const TokenMove& move, const QString& account) {
    if (move.readFailure)
        reportReadFailure(account, *move.readFailure);
    if (move.failedWrite)
        reportWrite(*move.failedWrite, account, false, QString(), false);
    return move.moved;
}

void SecretStore::migrateFromDefaultsLater(const QString& key, const QString& account,
                                           BuildKit::SettingsStore& defaults) {
    const std::string storeKey = key.toStdString();
    const auto token = tokenToMove(storeKey, defaults);
    if (!token)
        return;
    ask<TokenMove>(
        Kind::other,
        [backend = backend_, account, token = QString::fromStdString(*token)] {
            return moveToken(*backend, token, account);
        },
        [this, account, storeKey, &defaults, token = *token](const TokenMove& move) {
            // Only the token that was moved goes: one written there meanwhile waits for the next
            // start.
            if (finishMove(move, account) && defaults.stringValue(storeKey) == token)
                defaults.removeValue(storeKey);
        });
}

void SecretStore::migrateFromDefaults(const QString& key, const QString& account,
                                      BuildKit::SettingsStore& defaults) {
    const std::string storeKey = key.toStdString();
    const auto token = tokenToMove(storeKey, defaults);
    if (!token)
        return;
    TokenMove ending;
    ending.readFailure = endingReason;
    const TokenMove move = inOrder<TokenMove>(
        Kind::other,
        [backend = backend_, account, token = QString::fromStdString(*token)] {
            return moveToken(*backend, token, account);
        },
        ending);
    if (finishMove(move, account))
        defaults.removeValue(storeKey);
}

// ---- Wi-Fi passwords ----

std::optional<QString> SecretStore::wifiAccount(const QString& ssid) {
    const QString name = trimmedNetworkName(ssid);
    if (name.isEmpty())
        return std::nullopt;
    return "wifi:" + name;
}

void SecretStore::setWiFiPasswordLater(const QString& password, const QString& ssid) {
    const auto account = wifiAccount(ssid);
    if (!account || password.isEmpty())
        return;
    ask<std::optional<SecretWriteResult>>(
        Kind::write,
        [this, account = *account, password]() -> std::optional<SecretWriteResult> {
            const SecretRead saved = backend_->read(account);
            if (saved.isFound() && saved.value == password)
                return std::nullopt;
            return writeChecked(password, account);
        },
        [this, account = *account, password](const std::optional<SecretWriteResult>& written) {
            if (written)
                reportWrite(*written, account, true, password, true);
        });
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

// ---- the end of the program ----

int SecretStore::writesLeft() const {
    return static_cast<int>(queue_->writesLeft());
}

int SecretStore::callsLeft() const {
    return static_cast<int>(queue_->callsLeft());
}

void SecretStore::prepareToQuit() {
    quitting_ = true;
    checkTimer_.stop();
    for (auto it = unconfirmed_.cbegin(); it != unconfirmed_.cend(); ++it)
        qWarning().noquote() << "[Orvane] the keychain has not said whether it saved" << it.key();
    queue_->dropQueuedOthers();
    { std::lock_guard lock(waitMutex_); }
    answered_.notify_all();
}

bool SecretStore::finishPendingCalls(std::chrono::milliseconds limit) {
    return queue_->waitForWrites(std::chrono::steady_clock::now() + limit);
}

SecretStore::ReadFailureReport SecretStore::setReadFailureReport(ReadFailureReport report) {
    std::swap(readFailureReport_, report);
    return report;
}

} // namespace Orvane
