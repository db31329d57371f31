#pragma once

#include <condition_variable>
#include <mutex>

#include "Orvane/core/secrets/SecretBackend.hpp"

namespace AppCoreTestSupport {

// A keychain that answers only when the test lets it, as one does while its desktop prompt is
// open.
class HeldSecretBackend : public Orvane::InMemorySecretBackend {
public:
    Orvane::SecretRead read(const QString& account) override {
        wait();
        return InMemorySecretBackend::read(account);
    }
    Orvane::SecretWriteResult write(const QString& value, const QString& account) override {
        wait();
        return InMemorySecretBackend::write(value, account);
    }
    Orvane::SecretWriteResult remove(const QString& account) override {
        wait();
        return InMemorySecretBackend::remove(account);
    }
    void setHeld(bool held) {
        std::lock_guard lock(mutex_);
        held_ = held;
        changed_.notify_all();
    }

private:
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !held_; });
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
};

} // namespace AppCoreTestSupport
