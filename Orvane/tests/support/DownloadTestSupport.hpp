#pragma once

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "Orvane/core/downloads/AminetDownloader.hpp"
#include "testing/http/LoopbackHttpServer.hpp"

namespace OrvaneCoreTesting {

// Lower-case hex MD5 of a text, made with OpenSSL apart from the code under test.
std::string md5Of(const std::string& bytes);
std::string sha256Of(const std::string& bytes);

// Deterministic archive-like bytes of a given length.
std::string payloadBytes(size_t length, char seed);

// A log closure that keeps every line, callable from any thread.
class RecordedLog {
public:
    OrvaneCore::DownloadLog sink();
    std::vector<std::string> lines() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Mirrors on one loopback server ("/m1/pub/aminet", "/m2", "/m3", "/m4"), a transport that trusts
// the server's certificate and gives each transfer the hang limit (no retries, so a failing route
// fails at once), and a pause that only records.
class LoopbackNetwork {
public:
    explicit LoopbackNetwork(OrvaneTesting::LoopbackHttpServer& server);

    OrvaneCore::DownloadNetwork network;
    std::vector<std::chrono::nanoseconds> pauses() const;

    static std::shared_ptr<const BuildKit::EngineHTTPTransport>
    loopbackTransport(std::optional<std::filesystem::path> caFile = std::nullopt);

private:
    struct Pauses {
        std::mutex mutex;
        std::vector<std::chrono::nanoseconds> list;
    };
    std::shared_ptr<Pauses> pauses_ = std::make_shared<Pauses>();
};

// The names in a folder, sorted (hidden ones too).
std::vector<std::string> folderEntries(const std::filesystem::path& folder);
std::string readText(const std::filesystem::path& file);

} // namespace OrvaneCoreTesting
