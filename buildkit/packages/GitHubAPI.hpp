#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>

namespace BuildKit {

// Release look-ups through the GitHub REST API, shared by every step of a build: all callers asking
// for one address within ten minutes get the answer of a single request, and callers arriving while
// it runs wait for it instead of starting their own. Only bytes are carried; callers decode them.
class GitHubAPI {
public:
    using Bytes = std::vector<uint8_t>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    struct Options {
        std::string baseURL = "https://api.github.com";
        Clock now = [] { return std::chrono::steady_clock::now(); };
        // A request is given up after this long without a byte arriving.
        std::chrono::seconds idleTimeout{15};
        // Bigger answers are refused: no release document comes near this.
        int64_t maxBodyBytes = 16 * 1024 * 1024;
        std::optional<std::filesystem::path> caFile;
    };

    // Why a request failed: curl's code, and the HTTP status when the server answered at all.
    struct Failure {
        CURLcode code = CURLE_OK;
        long httpStatus = 0;
    };

    static constexpr std::chrono::seconds reuseWindow{600};

    GitHubAPI() : GitHubAPI(Options{}) {}
    explicit GitHubAPI(Options options);
    // Waits for the prefetches still running.
    ~GitHubAPI();
    GitHubAPI(const GitHubAPI&) = delete;
    GitHubAPI& operator=(const GitHubAPI&) = delete;

    // The process-wide instance, made on first use.
    static GitHubAPI& shared();

    // baseURL + "/repos/" + owner/repo + "/releases/latest", and the list of releases.
    std::string latestReleaseURL(const std::string& ownerAndRepo) const;
    std::string releasesURL(const std::string& ownerAndRepo) const;

    // The body of a 200 answer (possibly empty), or nothing when the request failed.
    std::optional<Bytes> get(const std::string& url);
    // Starts get() for each address in the background and returns at once.
    void prefetch(const std::vector<std::string>& urls);
    // Why the last request for `url` failed; nothing when it answered or has not been made.
    std::optional<Failure> lastFailure(const std::string& url) const;
    // The failure as a user reads it: a host name that does not resolve is told apart from a
    // refusal by GitHub (its limit of look-ups an hour) and from other errors.
    static std::string failureText(const std::string& url, const Failure& failure);

private:
    using Answer = std::shared_future<std::optional<Bytes>>;
    struct Entry {
        std::chrono::steady_clock::time_point started;
        Answer answer;
        uint64_t requestID = 0;
    };

    std::optional<Bytes> load(const std::string& url, Failure& failure) const;

    Options options_;
    mutable std::mutex mutex_;
    std::map<std::string, Entry> entries_;
    std::map<std::string, Failure> failures_;
    uint64_t lastRequestID_ = 0;
    std::mutex poolMutex_;
    std::vector<std::jthread> pool_;
};

} // namespace BuildKit
