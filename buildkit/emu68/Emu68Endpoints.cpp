/*
 * Keeps one process-wide set of server addresses and one GitHub client built from it, both behind
 * a single mutex. Callers get a copy of the addresses, while the client is created at the first
 * request and shared until the addresses are replaced. Replacing them drops the client, so the
 * next request builds one with the new base URL and CA file. The URL builders only join strings of
 * the object they are called on and take no lock.
 */
#include "buildkit/emu68/Emu68Endpoints.hpp"

#include <mutex>

namespace BuildKit {

namespace {

struct State {
    std::mutex mutex;
    Emu68Endpoints endpoints;
    std::shared_ptr<GitHubAPI> client;
};

State& state() {
    // Built at the first call, which C++ makes thread-safe, so the mutex exists before anyone can
    // lock it.
    static State s;
    return s;
}

} // namespace

std::string Emu68Endpoints::emu68ReleaseDownload() const {
    return gitHubWeb + "/" + emu68Owner + "/Emu68/releases/download/";
}

std::string Emu68Endpoints::releasesURL(const std::string& owner, const std::string& repo) const {
    return gitHubAPI + "/repos/" + owner + "/" + repo + "/releases";
}

std::string Emu68Endpoints::latestReleaseURL(const std::string& owner, const std::string& repo) const {
    return releasesURL(owner, repo) + "/latest";
}

Emu68Endpoints Emu68Endpoints::current() {
    std::lock_guard lock(state().mutex);
    return state().endpoints;
}

void Emu68Endpoints::override(std::optional<Emu68Endpoints> endpoints) {
    std::lock_guard lock(state().mutex);
    state().endpoints = endpoints.value_or(Emu68Endpoints{});
    // Only this reference is released: a caller that still holds the old client keeps it alive,
    // with the old base URL.
    state().client.reset();
}

std::shared_ptr<GitHubAPI> Emu68Endpoints::gitHub() {
    std::lock_guard lock(state().mutex);
    if (!state().client) {
        GitHubAPI::Options options;
        options.baseURL = state().endpoints.gitHubAPI;
        options.caFile = state().endpoints.caFile;
        state().client = std::make_shared<GitHubAPI>(options);
    }
    return state().client;
}

CachedEngineAssetRequest emu68AssetRequest(std::string logicalID, std::string cacheKey,
                                           std::vector<std::string> urls,
                                           std::optional<std::string> version) {
    CachedEngineAssetRequest request;
    request.logicalID = std::move(logicalID);
    request.cacheKey = std::move(cacheKey);
    request.candidateURLs = std::move(urls);
    request.transport = EngineDownloadTransport::emu68Fetch;
    request.requirement = EngineAssetRequirement::optional;
    request.resolvedVersion = std::move(version);
    return request;
}

} // namespace BuildKit
