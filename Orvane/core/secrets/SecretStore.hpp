#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "Orvane/core/secrets/KeychainQueue.hpp"
#include "Orvane/core/secrets/SecretBackend.hpp"
#include "Orvane/core/secrets/WiFiPasswordLookup.hpp"

namespace BuildKit {
class SettingsStore;
}

namespace Orvane {

// The only way to the keychain: the two access tokens, the fleet's tokens and one Wi-Fi password
// per network, each an item of the program's service under its account. Nothing is cached; every
// read asks the backend. Every call, from any caller, goes through the store's one keychain queue
// in the order it was made, so a read asked after a write finds what was written. A failed write
// is logged as "[Orvane] keychain write failed for <account>: <reason>" (never the value) and
// raised as writeFailed(); there is no plain-text fallback. Main thread, but for the calls said to
// be for any thread.
//
// A keychain call blocks until the keychain answers, which may wait for its user at a desktop
// prompt: the windows use the ...Later calls, which answer on the store's thread. A write the
// keychain did not answer in time is not known to have failed: the store reads the account back
// before it says either, and keeps checking while the answer is still out.
class SecretStore : public QObject {
    Q_OBJECT
public:
    using MacWiFiLookup = Orvane::MacWiFiLookup;

    static constexpr const char* rovikTokenAccount = "rovik-token";
    static constexpr const char* diz2urTokenAccount = "diz2ur-token";

    explicit SecretStore(std::shared_ptr<SecretBackend> backend, QObject* parent = nullptr);
    ~SecretStore() override;
    // The process's store over the desktop keychain, made on first use.
    static SecretStore& shared();

    SecretBackend& backend() const { return *backend_; }

    // Who hears of a failed read: by default a log line per read, "[Orvane] keychain read failed
    // for <account>: <reason>". The command-line build says it once in its own words.
    using ReadFailureReport = std::function<void(const QString& account, const QString& reason)>;
    ReadFailureReport setReadFailureReport(ReadFailureReport report);

    // The calls that wait for the keychain's answer, in the queue's order (at once on the queue's
    // own thread). Any thread; the windows never wait on theirs.
    SecretRead get(const QString& account) const;
    // Writes a non-empty value or deletes the item for an empty one; on success posts
    // didChange(account), on failure posts nothing.
    SecretWriteResult set(const QString& value, const QString& account);
    // The settings table's and the fleet's own saves: the same writes and failure reports, but no
    // didChange, and a write the keychain has not answered is left to the caller to check again.
    SecretWriteResult writeQuietly(const QString& value, const QString& account);
    SecretWriteResult removeQuietly(const QString& account);

    // Moves a plain-text token an older version left under `key` into the account. A token
    // already in the keychain wins; the key goes only once the keychain holds a token, so a
    // keychain that fails leaves it for the next start. `defaults` is the user defaults' store.
    void migrateFromDefaults(const QString& key, const QString& account, BuildKit::SettingsStore& defaults);

    // "wifi:" + the network name trimmed of blanks; nothing for a blank name.
    static std::optional<QString> wifiAccount(const QString& ssid);
    // Saves the entered password of a network, unless the name is blank, the password empty
    // (which never deletes a saved one) or already the saved one.
    void setWiFiPassword(const QString& password, const QString& ssid);
    // The saved password of the network, only for an empty field.
    std::optional<QString> savedWiFiPassword(const QString& ssid, const QString& currentPassword) const;

    // get() on the queue; `done` runs on `context`'s thread with the answer, unless `context` has
    // gone by then. A failed read is reported as get() reports it.
    void getLater(const QString& account, QObject* context, std::function<void(const SecretRead&)> done);
    // set() on the queue: didChange, writeFailed or writeUnconfirmed follow as set() raises them.
    void setLater(const QString& value, const QString& account);
    // writeQuietly() (or removeQuietly() for an empty value) on the queue; one the keychain has not
    // answered is checked again by the store, as for setLater().
    void writeQuietlyLater(const QString& value, const QString& account);
    // migrateFromDefaults() with the keychain asked on the queue; the key goes on this thread once
    // the keychain holds a token. Calls made after it find the token moved.
    void migrateFromDefaultsLater(const QString& key, const QString& account,
                                  BuildKit::SettingsStore& defaults);
    // setWiFiPassword() on the queue; a failed write is reported as set() reports it.
    void setWiFiPasswordLater(const QString& password, const QString& ssid);
    // Runs `call` on the queue in its order, for callers that ask the backend there themselves
    // (the fleet). `userWrite`: a write the user asked for, waited for at the end of the program.
    void runInOrder(bool userWrite, std::function<void()> call);

    // Whether a ...Later call is still waiting for the keychain or for its answer to arrive.
    bool isAsking() const { return asking_ > 0; }
    // Writes the user asked for that are queued or under way.
    int writesLeft() const;
    // Keychain calls of any kind queued or under way: at the end, those it never answered.
    int callsLeft() const;
    // How long the store waits before it asks again whether an unanswered write took.
    void setCheckInterval(std::chrono::milliseconds interval) { checkInterval_ = interval; }

    // The end of the program: calls that are not writes the user asked for are dropped, a write
    // the keychain has not answered is no longer checked, and callers on other threads still
    // waiting are let go with "not answered". The writes go on; writesLeftChanged() follows them.
    void prepareToQuit();
    // Waits until the writes the user asked for are made, at most `limit`; true when they are.
    bool finishPendingCalls(std::chrono::milliseconds limit);

signals:
    void didChange(const QString& account);
    // A keychain write or delete that did not take; `trouble` says why in the user's words
    // (keychainTrouble()). The windows tell the user.
    void writeFailed(const QString& account, const QString& trouble);
    // A write of setLater() or writeQuietlyLater() that the keychain did not answer in time: it
    // may still take. The store asks again until it knows, then raises didChange (for setLater)
    // or writeFailed, or nothing more for a quiet write that took.
    void writeUnconfirmed(const QString& account);
    // A write the store had to check again is known to have taken.
    void writeConfirmed(const QString& account);
    // isAsking() changed.
    void askingChanged(bool asking);
    // writesLeft() may have changed: the count as it is now.
    void writesLeftChanged(int writesLeft);

private:
    struct TokenMove;
    struct Unconfirmed {
        QString value;
        bool announce = false;
        bool checking = false;
    };
    // A write, or a delete for an empty value, read back when the keychain did not answer it.
    SecretWriteResult writeChecked(const QString& value, const QString& account) const;
    static std::optional<SecretWriteResult> confirmWrite(SecretBackend& backend, const QString& value,
                                                         const QString& account);
    // Reports a write's result on this store's thread. `track`: check again one that is not known.
    void reportWrite(const SecretWriteResult& result, const QString& account, bool announce,
                     const QString& value, bool track);
    void reportReadFailure(const QString& account, const QString& reason) const;
    // Runs `work` on this store's thread: at once there, queued from another.
    void onStoreThread(std::function<void()> work);
    static TokenMove moveToken(SecretBackend& backend, const QString& token, const QString& account);
    bool finishMove(const TokenMove& move, const QString& account);
    void checkUnconfirmed();
    // Runs `work` on the queue after every call given before it, then `answered` with its result
    // on this store's thread.
    template <class T>
    void ask(KeychainQueue::Kind kind, std::function<T()> work, std::function<void(const T&)> answered);
    // Runs `work` on the queue and waits for it (at once on the queue's thread); a caller let go
    // at the end of the program, or a call dropped then, gets `ending`.
    template <class T> T inOrder(KeychainQueue::Kind kind, std::function<T()> work, T ending) const;

    std::shared_ptr<SecretBackend> backend_;
    ReadFailureReport readFailureReport_;
    int asking_ = 0;
    std::atomic<bool> quitting_{false};
    QMap<QString, Unconfirmed> unconfirmed_;
    QTimer checkTimer_;
    std::chrono::milliseconds checkInterval_{std::chrono::seconds(5)};
    // The callers of inOrder() wait here for their answer, or for the end of the program.
    mutable std::mutex waitMutex_;
    mutable std::condition_variable answered_;
    // Last, so it is gone first: its end makes the calls still queued, which answer to this store.
    std::unique_ptr<KeychainQueue> queue_;
};

} // namespace Orvane
