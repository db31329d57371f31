#pragma once

#include <condition_variable>
#include <mutex>

#include "Orvane/core/secrets/SecretBackend.hpp"

namespace AppCoreTestSupport {

// A keychain that answers only when the test lets it, as one does while its desktop prompt is
// open: every call, or only writes and deletes (reads then answer at once with what is stored).
class HeldSecretBackend : public Orvane::InMemorySecretBackend {
public:
    Orvane::SecretRead read(const QString& account) override {
        wait(false);
        return InMemorySecretBackend::read(account);
    }
    Orvane::SecretWriteResult write(const QString& value, const QString& account) override {
        wait(true);
        return InMemorySecretBackend::write(value, account);
    }
    Orvane::SecretWriteResult remove(const QString& account) override {
        wait(true);
        return InMemorySecretBackend::remove(account);
    }
    void setHeld(bool held) { hold(held, held); }
    void setWritesHeld(bool held) { hold(false, held); }
    // Waits until a held call is waiting.
    void waitUntilWaiting() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return waiting_ > 0; });
    }

private:
    void hold(bool reads, bool writes) {
        std::lock_guard lock(mutex_);
        readsHeld_ = reads;
        writesHeld_ = writes;
        changed_.notify_all();
    }
    void wait(bool isWrite) {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !(isWrite ? writesHeld_ : readsHeld_); });
        --waiting_;
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    bool readsHeld_ = false;
    bool writesHeld_ = false;
    int waiting_ = 0;
};

} // namespace AppCoreTestSupport
