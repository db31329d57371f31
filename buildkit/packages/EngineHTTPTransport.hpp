#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include <curl/curl.h>

#include "buildkit/packages/DownloadFile.hpp"

namespace BuildKit {

// How downloads of the `curl` transport and the package downloads reach the network. It answers
// only whether the file arrived: it never throws and logs nothing. A stop request ends a transfer
// within about a second.
class EngineHTTPTransport {
public:
    virtual ~EngineHTTPTransport() = default;

    // True when the destination then holds a non-empty file fetched from the source. Every call of
    // a transport throws std::filesystem::filesystem_error naming the destination when this
    // computer's disk fails to create or write it: that is no download that failed.
    bool download(const std::string& url, const std::filesystem::path& destination,
                  std::stop_token stop = {}) const {
        return downloadHashed(url, destination, stop).has_value();
    }

    // The same, answering with the digest and size of what was written, hashed while it was written.
    virtual std::optional<DownloadReceipt> downloadHashed(const std::string& url,
                                                          const std::filesystem::path& destination,
                                                          std::stop_token stop = {}) const = 0;

    // One attempt within the transport's time limits and never a retry, answering curl's own code
    // (its values are curl's exit statuses) so a caller can tell a refused connection from an HTTP
    // error. The destination is created or emptied first; on failure it may hold part of a body.
    // With httpsOnly, plain http is refused too, redirects included.
    virtual CURLcode fetch(const std::string& url, const std::filesystem::path& destination,
                           bool httpsOnly = false, std::stop_token stop = {}) const = 0;
};

// libcurl with the options of `curl -fL --connect-timeout 10 --max-time 180 --retry 2
// --retry-delay 2 -o DEST URL`, except that a retry always waits the fixed delay: a Retry-After
// header could otherwise hold a build for hours. Only http and https are spoken, redirects included.
class CurlEngineHTTPTransport : public EngineHTTPTransport {
public:
    struct Limits {
        std::chrono::milliseconds connectTimeout{10'000};
        std::chrono::milliseconds maxTime{180'000};
        int retries = 2;
        std::chrono::milliseconds retryDelay{2'000};
        // Extra trust anchors for tests; verification stays on.
        std::optional<std::filesystem::path> caFile;
        // Says, besides the time limits, that an attempt's answer has stalled (see
        // CurlTransferOptions::stalled); the attempt then counts as timed out and is retried.
        std::function<bool(int64_t bodyBytes)> stalled;
    };

    CurlEngineHTTPTransport() = default;
    explicit CurlEngineHTTPTransport(Limits limits) : limits_(std::move(limits)) {}

    std::optional<DownloadReceipt> downloadHashed(const std::string& url,
                                                  const std::filesystem::path& destination,
                                                  std::stop_token stop = {}) const override;
    CURLcode fetch(const std::string& url, const std::filesystem::path& destination, bool httpsOnly = false,
                   std::stop_token stop = {}) const override;

private:
    Limits limits_;
};

// Answers false at once and writes nothing: installed, it makes every `curl` download fail.
class UnavailableEngineHTTPTransport : public EngineHTTPTransport {
public:
    std::optional<DownloadReceipt> downloadHashed(const std::string&, const std::filesystem::path&,
                                                  std::stop_token = {}) const override {
        return std::nullopt;
    }
    CURLcode fetch(const std::string&, const std::filesystem::path&, bool = false,
                   std::stop_token = {}) const override {
        return CURLE_COULDNT_CONNECT;
    }
};

// The GET of the `urlSession` transport: one request, redirects followed, no retry; the body goes
// to the destination only when the answer is 200 and not empty. The time-out is on idle time, not
// on the whole transfer.
struct URLSessionOptions {
    std::chrono::seconds idleTimeout{180};
    std::optional<std::filesystem::path> caFile;
    // Only https, on the first request and after every redirect.
    bool httpsOnly = false;
};

std::optional<DownloadReceipt> urlSessionDownload(const std::string& url,
                                                  const std::filesystem::path& destination,
                                                  const URLSessionOptions& options,
                                                  std::stop_token stop = {});

} // namespace BuildKit
