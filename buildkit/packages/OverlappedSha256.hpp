#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace BuildKit {

// SHA-256 of a byte stream, computed on a thread of its own. Without SHA instructions the digest is
// slower than a loopback transfer, so hashing on a download's receiving thread made the two run one
// after the other; here the receiving thread only copies each piece into a short queue and goes on.
// A full queue holds the producer back, so memory stays bounded whichever side is slower.
// One producer thread at a time calls every member.
class OverlappedSha256 {
public:
    OverlappedSha256();
    ~OverlappedSha256();
    OverlappedSha256(const OverlappedSha256&) = delete;
    OverlappedSha256& operator=(const OverlappedSha256&) = delete;

    // False when OpenSSL could not set up the digest; nothing else works then.
    bool isValid() const;
    // Copies the bytes for hashing; waits only while the queue is full.
    void update(std::span<const uint8_t> data);
    // Forgets every byte given so far, queued or not.
    void reset();
    // Waits until every byte given so far is hashed and answers the digest of all of them (64
    // lower-case hex digits), or nothing if the digest failed. More bytes may follow.
    std::optional<std::string> digestSoFar();

private:
    struct Shared;
    void handOver();
    std::unique_ptr<Shared> shared_;
    std::vector<uint8_t> filling_;
};

} // namespace BuildKit
