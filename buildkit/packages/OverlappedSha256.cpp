#include "buildkit/packages/OverlappedSha256.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <openssl/evp.h>
#include <system_error>
#include <thread>

namespace BuildKit {

namespace {

// Pieces from libcurl are 16 KiB or less; hashing them in larger blocks keeps the hand-over cheap.
constexpr size_t blockSize = 256 * 1024;
// At most this many full blocks wait (4 MiB), besides the one being hashed and the one being filled.
constexpr size_t queueLimit = 16;

} // namespace

struct OverlappedSha256::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::vector<uint8_t>> queued;
    std::vector<std::vector<uint8_t>> spare;
    bool hashing = false;
    bool stopping = false;
    bool failed = false;
    EVP_MD_CTX* context = nullptr;
    std::thread worker;

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return stopping || !queued.empty(); });
            if (stopping)
                return;
            std::vector<uint8_t> block = std::move(queued.front());
            queued.pop_front();
            hashing = true;
            lock.unlock();
            // Only this thread touches the context while `hashing` is set; the producer waits for it
            // to clear before it resets or reads the digest.
            const bool good = EVP_DigestUpdate(context, block.data(), block.size()) == 1;
            lock.lock();
            failed = failed || !good;
            hashing = false;
            block.clear();
            spare.push_back(std::move(block));
            changed.notify_all();
        }
    }
};

OverlappedSha256::OverlappedSha256() : shared_(std::make_unique<Shared>()) {
    shared_->context = EVP_MD_CTX_new();
    if (!shared_->context || EVP_DigestInit_ex(shared_->context, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(shared_->context);
        shared_->context = nullptr;
        return;
    }
    filling_.reserve(blockSize);
    try {
        shared_->worker = std::thread([s = shared_.get()] { s->run(); });
    } catch (const std::system_error&) {
        // No thread to hash on: the writer reports itself unusable rather than hashing nothing.
        EVP_MD_CTX_free(shared_->context);
        shared_->context = nullptr;
    }
}

OverlappedSha256::~OverlappedSha256() {
    if (shared_->worker.joinable()) {
        {
            std::lock_guard lock(shared_->mutex);
            shared_->stopping = true;
        }
        shared_->changed.notify_all();
        shared_->worker.join();
    }
    EVP_MD_CTX_free(shared_->context);
}

bool OverlappedSha256::isValid() const {
    return shared_->context != nullptr;
}

void OverlappedSha256::handOver() {
    Shared& s = *shared_;
    std::unique_lock lock(s.mutex);
    s.changed.wait(lock, [&] { return s.queued.size() < queueLimit; });
    s.queued.push_back(std::move(filling_));
    if (!s.spare.empty()) {
        filling_ = std::move(s.spare.back());
        s.spare.pop_back();
    } else {
        filling_ = {};
        filling_.reserve(blockSize);
    }
    lock.unlock();
    s.changed.notify_all();
}

void OverlappedSha256::update(std::span<const uint8_t> data) {
    if (!isValid())
        return;
    while (!data.empty()) {
        const size_t take = std::min(data.size(), blockSize - filling_.size());
        filling_.insert(filling_.end(), data.begin(), data.begin() + ptrdiff_t(take));
        data = data.subspan(take);
        if (filling_.size() == blockSize)
            handOver();
    }
}

void OverlappedSha256::reset() {
    if (!isValid())
        return;
    Shared& s = *shared_;
    filling_.clear();
    std::unique_lock lock(s.mutex);
    for (auto& block : s.queued) {
        block.clear();
        s.spare.push_back(std::move(block));
    }
    s.queued.clear();
    s.changed.wait(lock, [&] { return !s.hashing; });
    s.failed = EVP_DigestInit_ex(s.context, EVP_sha256(), nullptr) != 1;
}

std::optional<std::string> OverlappedSha256::digestSoFar() {
    if (!isValid())
        return std::nullopt;
    if (!filling_.empty())
        handOver();
    Shared& s = *shared_;
    std::unique_lock lock(s.mutex);
    s.changed.wait(lock, [&] { return s.queued.empty() && !s.hashing; });
    if (s.failed)
        return std::nullopt;
    // The copy is finished, so the running digest can take more bytes afterwards.
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    std::optional<std::string> hex;
    if (copy && EVP_MD_CTX_copy_ex(copy, s.context) == 1 && EVP_DigestFinal_ex(copy, md, &length) == 1) {
        static const char* digits = "0123456789abcdef";
        hex.emplace();
        for (unsigned i = 0; i < length; ++i) {
            *hex += digits[md[i] >> 4];
            *hex += digits[md[i] & 15];
        }
    }
    EVP_MD_CTX_free(copy);
    return hex;
}

} // namespace BuildKit
