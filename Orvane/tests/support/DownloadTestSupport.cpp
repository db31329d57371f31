/*
 * Supplies download tests with predictable data and a network that stays on a loopback server.
 * Payloads and their digests are computed here, so that a test can serve bytes and state the
 * expected checksum. Log lines and requested pauses are collected under mutexes, since the
 * closures that record them may run on other threads.
 */
#include "Orvane/tests/support/DownloadTestSupport.hpp"

#include <algorithm>

#include <openssl/evp.h>

#include "buildkit/packages/EngineHTTPTransport.hpp"
#include "testing/HangLimit.hpp"
#include "testing/TempFiles.hpp"

namespace OrvaneCoreTesting {

namespace {

// Each byte gives two digits, high half first: 0xa7 becomes "a7". OpenSSL sets length, so MD5's 16
// bytes make 32 characters.
std::string digestOf(const std::string& bytes, const EVP_MD* md) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), out, &length, md, nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[out[i] >> 4];
        text += hex[out[i] & 15];
    }
    return text;
}

} // namespace

std::string md5Of(const std::string& bytes) {
    return digestOf(bytes, EVP_md5());
}

std::string sha256Of(const std::string& bytes) {
    return digestOf(bytes, EVP_sha256());
}

std::string payloadBytes(size_t length, char seed) {
    std::string s(length, '\0');
    // With seed 'a' (97) the first bytes are 0xa7 and 0xc6. The i >> 8 term keeps the pattern from
    // repeating every 256 bytes: byte 256 is 0xa8.
    for (size_t i = 0; i < length; ++i)
        s[i] = char((i * 31 + size_t(seed) * 7 + (i >> 8)) & 0xff);
    return s;
}

// The closure holds a plain pointer to this log, so the log must outlive every copy of it.
OrvaneCore::DownloadLog RecordedLog::sink() {
    return [this](const std::string& line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    };
}

std::vector<std::string> RecordedLog::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::shared_ptr<const BuildKit::EngineHTTPTransport>
LoopbackNetwork::loopbackTransport(std::optional<std::filesystem::path> caFile) {
    BuildKit::CurlEngineHTTPTransport::Limits limits;
    limits.connectTimeout = OrvaneTesting::hangLimit();
    limits.maxTime = OrvaneTesting::hangLimit();
    limits.retries = 0;
    limits.caFile = std::move(caFile);
    return std::make_shared<BuildKit::CurlEngineHTTPTransport>(limits);
}

LoopbackNetwork::LoopbackNetwork(OrvaneTesting::LoopbackHttpServer& server) {
    network.mirrors = {server.url("/m1/pub/aminet"), server.url("/m2"), server.url("/m3"), server.url("/m4")};
    network.transport = loopbackTransport();
    // Captures the shared list and not this object, so a copy of network can outlive the
    // LoopbackNetwork. It returns at once, without sleeping.
    network.pause = [p = pauses_](std::chrono::nanoseconds d) {
        std::lock_guard lock(p->mutex);
        p->list.push_back(d);
    };
}

std::vector<std::chrono::nanoseconds> LoopbackNetwork::pauses() const {
    std::lock_guard lock(pauses_->mutex);
    return pauses_->list;
}

std::vector<std::string> folderEntries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string readText(const std::filesystem::path& file) {
    const auto bytes = OrvaneTesting::readFile(file);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace OrvaneCoreTesting
