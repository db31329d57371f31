/*
 * Keeps, per account, the latest value in pending_ and a running timer in tasks_. Both a timeout
 * and flush() end in commit, which clears the two entries and writes to the store.
 */
#include "Orvane/core/secrets/DebouncedSecretWrites.hpp"

#include <QTimer>

#include "Orvane/core/secrets/SecretStore.hpp"

namespace Orvane {

DebouncedSecretWrites::DebouncedSecretWrites(SecretStore& store, QObject* parent)
    : QObject(parent), store_(store) {}

DebouncedSecretWrites::~DebouncedSecretWrites() = default;

void DebouncedSecretWrites::schedule(const QString& value, const QString& account,
                                     std::chrono::milliseconds delay) {
    // Overwrites the value still waiting, so edits "a", "ab", "abc" within the delay store only
    // "abc".
    pending_.insert(account, value);
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer.get(), &QTimer::timeout, this, [this, account] { commit(account); });
    timer->start(delay);
    // Replacing the account's timer stops the earlier wait.
    tasks_[account] = std::move(timer);
}

void DebouncedSecretWrites::commit(const QString& account) {
    if (auto it = tasks_.find(account); it != tasks_.end()) {
        it->second->stop();
        // The timer may be the one whose signal runs this: let it go after the signal returns.
        it->second.release()->deleteLater();
        tasks_.erase(it);
    }
    const auto value = pending_.find(account);
    if (value == pending_.end())
        return;
    // Copied out and removed before the store is called, so a commit arriving during that call
    // does not write it again.
    const QString v = value.value();
    pending_.erase(value);
    store_.set(v, account);
}

void DebouncedSecretWrites::flush() {
    // A copy of the keys, since commit removes entries from pending_ during the loop.
    const QStringList accounts = pending_.keys();
    for (const auto& account : accounts)
        commit(account);
}

} // namespace Orvane
