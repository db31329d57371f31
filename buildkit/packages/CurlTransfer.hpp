#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include <curl/curl.h>

namespace BuildKit {

// "Orvane/<version>": libcurl sends no User-Agent of its own, and the release API refuses requests
// without one.
std::string orvaneUserAgent();

// One HTTP(S) GET through libcurl. Only http and https are spoken, also after a redirect, so an
// address taken from a release document can never make us read a local file or talk another protocol.
struct CurlTransferOptions {
    std::vector<std::string> headers;
    // Treat a status of 400 or more as a failure before any body is handed on (curl's -f).
    bool failOnHttpError = false;
    bool followRedirects = true;
    std::chrono::milliseconds connectTimeout{10'000};
    // A cap on the whole transfer.
    std::optional<std::chrono::milliseconds> maxTime;
    // A limit on time without any byte arriving; a slow but steady transfer is never cut.
    std::optional<std::chrono::seconds> idleTimeout;
    // Extra trust anchors (tests); verification itself is never turned off.
    std::optional<std::filesystem::path> caFile;
    // Bodies longer than this fail.
    std::optional<int64_t> maxBytes;
    // Refuse plain http as well, on the first request and after every redirect.
    bool httpsOnly = false;
    // Asked as the transfer runs (at least once a second, also while nothing arrives) with the body
    // bytes so far: true ends it as timed out, as the limits above end a stalled answer. A caller
    // that knows an answer has stalled by what happened says so without waiting on a clock.
    std::function<bool(int64_t bodyBytes)> stalled;
};

struct CurlTransferResult {
    CURLcode code = CURLE_OK;
    long httpStatus = 0;
    int64_t bodyBytes = 0;
    bool ok() const { return code == CURLE_OK; }
};

// Receives the body in pieces, with the HTTP status they belong to; answering false ends the transfer.
using CurlBodySink = std::function<bool(std::span<const uint8_t> data, long httpStatus)>;

// Runs one GET. The stop token is checked at least once a second, also while nothing arrives, so a
// cancelled build never waits for a stalled server.
//
// A switch for test runs: with the environment variable ORVANE_LOOPBACK_ONLY set to a non-empty
// text, an address whose host is not 127.0.0.1, ::1 or localhost fails at once (CURLE_COULDNT_CONNECT,
// no name look-up), and no connection goes anywhere but to this machine, after a redirect neither.
// Unset, it changes nothing.
CurlTransferResult curlTransfer(const std::string& url, const CurlTransferOptions& options,
                                const CurlBodySink& sink, std::stop_token stop = {});

// Failures curl's own --retry retries: time-outs, failed name look-ups, and 408, 429, 500, 502-504.
bool isTransientCurlFailure(const CurlTransferResult& result);

// Whether a text is an absolute http or https address libcurl can parse.
bool isHTTPURL(const std::string& url);
// Whether libcurl's URL parser takes the text as an absolute address (any scheme), and its host
// name: empty for an address without one (file:///x), nothing when the text does not parse.
std::optional<std::string> urlHost(const std::string& url);
// The local path of a file: address, or nothing when the text is not one.
std::optional<std::filesystem::path> fileURLPath(const std::string& url);

} // namespace BuildKit
