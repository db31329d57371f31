#pragma once

#include <QObject>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>

#include "Orvane/core/secrets/SecretBackend.hpp"
#include "Orvane/core/secrets/WiFiPasswordLookup.hpp"

namespace VivovUveziRev {
class SettingsStore;
}

namespace Orvane {

// The only way to the keychain: the two access tokens and one Wi-Fi password per network, each
// an item of the program's service under its account. Nothing is cached; every read asks the
// backend. A failed write is logged as "[Orvane] keychain write failed for <account>: <reason>"
// (never the value) and raised as writeFailed(); there is no plain-text fallback. Main thread.
// A keychain call blocks until the keychain answers, which may wait for its user at a desktop
// prompt: the windows use the ...Later calls, which ask on the store's one keychain worker, in the
// order they were made (a read asked after a write finds what was written), and answer on the
// store's thread.
class SecretStore : public QObject {
    Q_OBJECT
public:
    using MacWiFiLookup = Orvane::MacWiFiLookup;

    static constexpr const char* rovikTokenAccount = "rovik-token";
    static constexpr const char* diz2urTokenAccount = "diz2ur-token";

    explicit SecretStore(std::shared_ptr<SecretBackend> backend, QObject* parent = nullptr);
    // The process's store over the desktop keychain, made on first use.
    static SecretStore& shared();

    SecretBackend& backend() const { return *backend_; }

    // Who hears of a failed read: by default a log line per read, "[Orvane] keychain read failed
    // for <account>: <reason>". The command-line build says it once in its own words.
    using ReadFailureReport = std::function<void(const QString& account, const QString& reason)>;
    ReadFailureReport setReadFailureReport(ReadFailureReport report);

    SecretRead get(const QString& account) const;
    // Writes a non-empty value or deletes the item for an empty one; on success posts
    // didChange(account), on failure posts nothing.
    SecretWriteResult set(const QString& value, const QString& account);
    // The settings table's own token saves: the same writes and failure reports, but no didChange.
    SecretWriteResult writeQuietly(const QString& value, const QString& account);
    SecretWriteResult removeQuietly(const QString& account);

    // Moves a plain-text token an older version left under `key` into the account. A token
    // already in the keychain wins; the key goes only once the keychain holds a token, so a
    // keychain that fails leaves it for the next start. `defaults` is the user defaults' store.
    void migrateFromDefaults(const QString& key, const QString& account,
                             VivovUveziRev::SettingsStore& defaults);

    // "wifi:" + the network name trimmed of blanks; nothing for a blank name.
    static std::optional<QString> wifiAccount(const QString& ssid);
    // Saves the entered password of a network, unless the name is blank, the password empty
    // (which never deletes a saved one) or already the saved one.
    void setWiFiPassword(const QString& password, const QString& ssid);
    // The saved password of the network, only for an empty field.
    std::optional<QString> savedWiFiPassword(const QString& ssid, const QString& currentPassword) const;

    // get() on the worker; `done` runs on `context`'s thread with the answer, unless `context` has
    // gone by then. A failed read is reported as get() reports it.
    void getLater(const QString& account, QObject* context, std::function<void(const SecretRead&)> done);
    // set() on the worker: didChange or writeFailed follow as set() raises them.
    void setLater(const QString& value, const QString& account);
    // writeQuietly() (or removeQuietly() for an empty value) on the worker.
    void writeQuietlyLater(const QString& value, const QString& account);
    // migrateFromDefaults() with the keychain asked on the worker; the key goes on this thread once
    // the keychain holds a token. Calls made after it find the token moved.
    void migrateFromDefaultsLater(const QString& key, const QString& account,
                                  VivovUveziRev::SettingsStore& defaults);
    // setWiFiPassword() on the worker; a failed write is reported as set() reports it.
    void setWiFiPasswordLater(const QString& password, const QString& ssid);

    // Whether a ...Later call is still waiting for the keychain or for its answer to arrive.
    bool isAsking() const { return asking_ > 0; }
    // Waits until the worker has made every call given to it: at the end of the program, so that
    // a token typed just before quitting still reaches the keychain. Answers not yet delivered
    // are not.
    void finishPendingCalls();

signals:
    void didChange(const QString& account);
    // A keychain write or delete that did not take; the windows tell the user.
    void writeFailed(const QString& account, const QString& reason);
    // isAsking() changed.
    void askingChanged(bool asking);

private:
    SecretWriteResult writeOrRemove(const QString& value, const QString& account);
    void reportWrite(const SecretWriteResult& result, const QString& account, bool announce);
    void reportReadFailure(const QString& account, const QString& reason) const;
    // A plain-text token's move into the keychain: made on any thread, finished on this one, which
    // reports what failed and answers whether the keychain holds the token now.
    struct TokenMove;
    static TokenMove moveToken(SecretBackend& backend, const QString& token, const QString& account);
    bool finishMove(const TokenMove& move, const QString& account);
    // Runs `work` on the worker after every call given before it, then `answered` with its result
    // on this store's thread.
    template <class T> void ask(std::function<T()> work, std::function<void(const T&)> answered);

    std::shared_ptr<SecretBackend> backend_;
    ReadFailureReport readFailureReport_;
    int asking_ = 0;
    // Last, so it is gone first: its end waits for the call it runs, which answers to this store.
    std::unique_ptr<QThreadPool> keychain_;
};

} // namespace Orvane
