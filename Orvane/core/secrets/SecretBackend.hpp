#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <mutex>

namespace Orvane {

// Why the keychain gave no answer. Each is told to the user in its own words: only `failed` is an
// answer of the keychain's that says no.
enum class KeychainProblem {
    failed,      // it answered with an error
    locked,      // it is locked, or its user dismissed the prompt to unlock it
    notAnswered, // it did not answer in time: whether it did what it was asked is not known yet
    noKeychain,  // there is no keychain on this desktop (no Secret Service to ask)
    notKept,     // a write it did not answer in time, read back: it does not hold what was written
};

// What a keychain read found. A failure is kept apart from "no item": a locked or slow keychain
// must never read as an empty secret, or the next save would delete the stored one.
struct SecretRead {
    enum class Status { found, notFound, failed };
    Status status = Status::notFound;
    QString value;                                     // found: the secret, never empty
    QString reason;                                    // failed: why, for the log (never the secret)
    KeychainProblem problem = KeychainProblem::failed; // failed: which kind of trouble

    static SecretRead found(QString value) { return {Status::found, std::move(value), {}}; }
    static SecretRead notFound() { return {Status::notFound, {}, {}}; }
    static SecretRead failed(QString reason, KeychainProblem problem = KeychainProblem::failed) {
        return {Status::failed, {}, std::move(reason), problem};
    }
    bool isFound() const { return status == Status::found; }
    bool isFailed() const { return status == Status::failed; }
};

struct SecretWriteResult {
    bool ok = true;
    QString reason; // why it failed, never the value
    KeychainProblem problem = KeychainProblem::failed;

    static SecretWriteResult success() { return {}; }
    static SecretWriteResult failure(QString reason, KeychainProblem problem = KeychainProblem::failed) {
        return {false, std::move(reason), problem};
    }
    // The keychain did not answer in time: the write may still take once it does.
    bool isUnknown() const { return !ok && problem == KeychainProblem::notAnswered; }
};

// The keychain as the secret store sees it: one text secret per account under the program's
// service. Calls are synchronous.
class SecretBackend {
public:
    virtual ~SecretBackend() = default;
    virtual SecretRead read(const QString& account) = 0;
    // Updates the account's item in place, or adds it when there is none.
    virtual SecretWriteResult write(const QString& value, const QString& account) = 0;
    // Deleting an item that does not exist succeeds.
    virtual SecretWriteResult remove(const QString& account) = 0;
};

// Secrets in memory, for tests and for running without a desktop keychain. Items are bytes so
// that a test can plant one that is not UTF-8; failures can be switched on.
class InMemorySecretBackend : public SecretBackend {
public:
    SecretRead read(const QString& account) override;
    SecretWriteResult write(const QString& value, const QString& account) override;
    SecretWriteResult remove(const QString& account) override;

    void setItem(const QString& account, const QByteArray& bytes);
    bool hasItem(const QString& account) const;
    void setFailReads(bool fail);
    void setFailWrites(bool fail);
    // Failures of that kind from now on (`failed` by default).
    void setFailureKind(KeychainProblem problem);
    // A keychain that is slower than the caller waits: every call is answered "not answered", and
    // writes and deletes still take, as a frozen Secret Service does them once it goes on.
    void setNotAnswering(bool notAnswering);
    // Every call, in order: "read A", "write A", "remove A".
    QStringList calls() const;
    void clearCalls();

private:
    mutable std::mutex mutex_;
    QMap<QString, QByteArray> items_;
    bool failReads_ = false;
    bool failWrites_ = false;
    bool notAnswering_ = false;
    KeychainProblem failureKind_ = KeychainProblem::failed;
    QStringList calls_;
};

// Text of a keychain item's bytes; an item that is not UTF-8 text is a failed read, not a
// missing one, so nothing deletes it on the strength of that read.
SecretRead secretFromBytes(const QByteArray& bytes);

} // namespace Orvane
