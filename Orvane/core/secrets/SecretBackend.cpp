#include "Orvane/core/secrets/SecretBackend.hpp"

#include <QStringDecoder>

namespace Orvane {

SecretRead secretFromBytes(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return SecretRead::notFound();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return SecretRead::failed("the stored item is not UTF-8 text");
    return SecretRead::found(std::move(text));
}

SecretRead InMemorySecretBackend::read(const QString& account) {
    std::lock_guard lock(mutex_);
    calls_.push_back("read " + account);
    if (notAnswering_)
        return SecretRead::failed("the keychain did not answer in time", KeychainProblem::notAnswered);
    if (failReads_)
        return SecretRead::failed("reads are switched off", failureKind_);
    const auto it = items_.find(account);
    if (it == items_.end())
        return SecretRead::notFound();
    return secretFromBytes(it.value());
}

SecretWriteResult InMemorySecretBackend::write(const QString& value, const QString& account) {
    std::lock_guard lock(mutex_);
    calls_.push_back("write " + account);
    if (failWrites_)
        return SecretWriteResult::failure("writes are switched off", failureKind_);
    items_.insert(account, value.toUtf8());
    if (notAnswering_)
        return SecretWriteResult::failure("the keychain did not answer in time",
                                          KeychainProblem::notAnswered);
    return SecretWriteResult::success();
}

SecretWriteResult InMemorySecretBackend::remove(const QString& account) {
    std::lock_guard lock(mutex_);
    calls_.push_back("remove " + account);
    if (failWrites_)
        return SecretWriteResult::failure("writes are switched off", failureKind_);
    items_.remove(account);
    if (notAnswering_)
        return SecretWriteResult::failure("the keychain did not answer in time",
                                          KeychainProblem::notAnswered);
    return SecretWriteResult::success();
}

void InMemorySecretBackend::setItem(const QString& account, const QByteArray& bytes) {
    std::lock_guard lock(mutex_);
    items_.insert(account, bytes);
}

bool InMemorySecretBackend::hasItem(const QString& account) const {
    std::lock_guard lock(mutex_);
    return items_.contains(account);
}

void InMemorySecretBackend::setFailReads(bool fail) {
    std::lock_guard lock(mutex_);
    failReads_ = fail;
}

void InMemorySecretBackend::setFailWrites(bool fail) {
    std::lock_guard lock(mutex_);
    failWrites_ = fail;
}

void InMemorySecretBackend::setFailureKind(KeychainProblem problem) {
    std::lock_guard lock(mutex_);
    failureKind_ = problem;
}

void InMemorySecretBackend::setNotAnswering(bool notAnswering) {
    std::lock_guard lock(mutex_);
    notAnswering_ = notAnswering;
}

QStringList InMemorySecretBackend::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void InMemorySecretBackend::clearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

} // namespace Orvane
