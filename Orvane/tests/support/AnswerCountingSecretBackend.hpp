#pragma once

#include <atomic>
#include <memory>

#include "Orvane/core/secrets/SecretBackend.hpp"

namespace AppCoreTestSupport {

// A keychain that counts the calls it was asked and the ones it has answered, passing each to
// `inner`. Over a keychain the test holds until it releases it, a caller that came back while
// nothing was answered did not wait for the keychain, whatever the machine's speed.
class AnswerCountingSecretBackend : public Orvane::SecretBackend {
public:
    explicit AnswerCountingSecretBackend(std::shared_ptr<Orvane::SecretBackend> inner)
        : inner_(std::move(inner)) {}

    Orvane::SecretRead read(const QString& account) override {
        const Counted counted(*this);
        return inner_->read(account);
    }
    Orvane::SecretWriteResult write(const QString& value, const QString& account) override {
        const Counted counted(*this);
        return inner_->write(value, account);
    }
    Orvane::SecretWriteResult remove(const QString& account) override {
        const Counted counted(*this);
        return inner_->remove(account);
    }

    int asked() const { return asked_; }
    int answered() const { return answered_; }

private:
    struct Counted {
        explicit Counted(AnswerCountingSecretBackend& backend) : backend_(backend) { ++backend_.asked_; }
        ~Counted() { ++backend_.answered_; }
        AnswerCountingSecretBackend& backend_;
    };
    std::shared_ptr<Orvane::SecretBackend> inner_;
    std::atomic<int> asked_{0};
    std::atomic<int> answered_{0};
};

} // namespace AppCoreTestSupport
