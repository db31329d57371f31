/*
 * Looks up GitHub releases over HTTP and shares the answers between threads. A call to get either
 * joins a recent request for the same address through its shared future or registers a new one and
 * runs load itself. Successful answers stay in the entry map for reuse, while failures are taken
 * out and their reason kept for lastFailure. One mutex guards both maps and is not held during a
 * transfer or a wait; a second guards the prefetch threads.
 */
#include "buildkit/packages/GitHubAPI.hpp"

#include "buildkit/packages/CurlTransfer.hpp"

namespace BuildKit {

GitHubAPI::GitHubAPI(Options options) : options_(std::move(options)) {}

GitHubAPI::~GitHubAPI() {
    // Clearing the pool joins its threads while the maps they use still exist. They lock mutex_
    // and not poolMutex_, so joining under this lock cannot deadlock.
    std::lock_guard lock(poolMutex_);
    pool_.clear();
}

GitHubAPI& GitHubAPI::shared() {
    static GitHubAPI instance;
    return instance;
}

std::string GitHubAPI::latestReleaseURL(const std::string& ownerAndRepo) const {
    return options_.baseURL + "/repos/" + ownerAndRepo + "/releases/latest";
}

std::string GitHubAPI::releasesURL(const std::string& ownerAndRepo) const {
    return options_.baseURL + "/repos/" + ownerAndRepo + "/releases";
}

std::optional<GitHubAPI::Bytes> GitHubAPI::get(const std::string& url) {
    std::promise<std::optional<Bytes>> promise;
    Entry mine{options_.now(), promise.get_future().share(), 0};
    Answer shared;
    {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(url);
        // Age counts from the start of the request, not its answer: one started 599 seconds ago is
        // shared, one started 600 seconds ago is replaced.
        if (it != entries_.end() && options_.now() - it->second.started < reuseWindow)
            shared = it->second.answer;
        else
            entries_[url] = mine = Entry{options_.now(), mine.answer, ++lastRequestID_};
    }
    // The wait happens outside the lock, so callers for other addresses are not held up.
    if (shared.valid()) {
        if (auto bytes = shared.get())
            return bytes;
        // A failed request is never reused: this caller starts its own.
        std::lock_guard lock(mutex_);
        entries_[url] = mine = Entry{options_.now(), mine.answer, ++lastRequestID_};
    }

    std::optional<Bytes> answer;
    Failure failure{CURLE_FAILED_INIT, 0};
    try {
        answer = load(url, failure);
    } catch (const std::exception&) {
        // Waiting callers must always be released; a failure here is a failed request.
    }
    // Waiters are released before the entry is erased. One that sees the failure may already have
    // registered its own request, which is why the erase below compares request IDs and leaves a
    // newer entry in place.
    promise.set_value(answer);
    std::lock_guard lock(mutex_);
    if (answer) {
        failures_.erase(url);
    } else {
        failures_[url] = failure;
        auto it = entries_.find(url);
        if (it != entries_.end() && it->second.requestID == mine.requestID)
            entries_.erase(it);
    }
    return answer;
}

std::optional<GitHubAPI::Failure> GitHubAPI::lastFailure(const std::string& url) const {
    std::lock_guard lock(mutex_);
    const auto it = failures_.find(url);
    if (it == failures_.end())
        return std::nullopt;
    return it->second;
}

std::string GitHubAPI::failureText(const std::string& url, const Failure& failure) {
    const std::string host = urlHost(url).value_or(url);
    if (failure.code == CURLE_COULDNT_RESOLVE_HOST)
        return "this computer could not resolve the host " + host + " (no network connection?)";
    if (failure.httpStatus == 403 || failure.httpStatus == 429)
        return "GitHub refused the look-up with HTTP " + std::to_string(failure.httpStatus) +
               ": it allows 60 look-ups an hour from one address";
    // A 404 lands here, and so does a completed transfer with an unexpected status such as 204. A
    // transfer that broke off after a 200 falls through to curl's own text.
    if (failure.httpStatus >= 400 || (failure.code == CURLE_OK && failure.httpStatus != 200))
        return host + " answered HTTP " + std::to_string(failure.httpStatus);
    return "could not reach " + host + ": " + curl_easy_strerror(failure.code);
}

void GitHubAPI::prefetch(const std::vector<std::string>& urls) {
    // Finished threads stay in the pool until the destructor joins them.
    std::lock_guard lock(poolMutex_);
    for (const auto& url : urls)
        pool_.emplace_back([this, url] { (void)get(url); });
}

std::optional<GitHubAPI::Bytes> GitHubAPI::load(const std::string& url, Failure& failure) const {
    failure = {CURLE_URL_MALFORMAT, 0};
    if (!isHTTPURL(url))
        return std::nullopt;
    CurlTransferOptions transfer;
    transfer.headers = {"Accept: application/vnd.github+json"};
    transfer.connectTimeout = options_.idleTimeout;
    transfer.idleTimeout = options_.idleTimeout;
    transfer.maxBytes = options_.maxBodyBytes;
    transfer.caFile = options_.caFile;
    Bytes body;
    const CurlBodySink sink = [&body](std::span<const uint8_t> data, long) {
        body.insert(body.end(), data.begin(), data.end());
        return true;
    };
    const CurlTransferResult result = curlTransfer(url, transfer, sink);
    failure = {result.code, result.httpStatus};
    // An HTTP error may arrive with a body, so the status is tested too and that body is dropped.
    if (!result.ok() || result.httpStatus != 200)
        return std::nullopt;
    return body;
}

} // namespace BuildKit
