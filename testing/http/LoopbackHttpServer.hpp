#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace OrvaneTesting {

// An HTTP or HTTPS server on 127.0.0.1 inside the test process, for everything that downloads.
// Like the real release API it refuses requests that carry no User-Agent (403). Routes it always has:
//   /empty                 200 with an empty body
//   /status/<code>         that status with a short error page (404, 500, 503...)
//   /rate-limited          403 with X-RateLimit-Remaining: 0, as the release API answers
//   /too-many              429 with Retry-After: 3600
//   /chain/<n>/<path>      n redirects (301 and 302 in turn) ending at /<path>
//   /loop                  302 to itself, for ever
//   /to-file               302 to file:///etc/passwd
//   /truncated             announces 64 KiB, sends 1000 bytes, closes the connection
//   /stall                 announces 64 KiB, sends 1000 bytes, then nothing until the server stops
//   /slow?pieces=N&ms=T    N pieces of 4 KiB, T ms apart (defaults 8 and 250): slow but never idle
//   /bytes/<n>             n bytes of a repeating pattern, streamed (large downloads without the memory)
// Tests add files, scripted reply sequences and release documents shaped like the real API.
class LoopbackHttpServer {
public:
    enum class Scheme { http, https };

    struct Reply {
        Reply(int status = 200, std::string body = {},
              std::vector<std::pair<std::string, std::string>> headers = {},
              std::optional<size_t> stallAfter = std::nullopt, int holdUntilConcurrent = 0)
            : status(status), body(std::move(body)), headers(std::move(headers)), stallAfter(stallAfter),
              holdUntilConcurrent(holdUntilConcurrent) {}
        int status = 200;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        // Announce the whole body, send only this many bytes, then stall until the server stops.
        std::optional<size_t> stallAfter;
        // Hold the answer until this many requests are in the server at once (or the hang limit has
        // gone by); once reached, no later request waits. Shows that a client really overlaps requests.
        int holdUntilConcurrent = 0;
    };

    struct ReleaseAsset {
        std::string name;
        std::string content;
        // Overrides the "digest" member ("sha256:<hex of content>" by default); "" leaves it out.
        std::optional<std::string> digest;
    };

    explicit LoopbackHttpServer(Scheme scheme = Scheme::http);
    // A server on another loopback address (127.0.0.2...): reached over this machine's loopback
    // interface, yet by a host that names no loopback address to a client that checks for one.
    LoopbackHttpServer(Scheme scheme, std::string host);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    // "http://127.0.0.1:PORT" (or the host it was made for; no trailing slash); url("/x") appends a path.
    std::string baseURL() const;
    std::string url(const std::string& path) const { return baseURL() + path; }
    int port() const;

    // PEM file of the self-signed certificate made for this server (https only); clients trust it
    // as their CA.
    std::filesystem::path caFile() const;

    // 200 with this body, for every request.
    void addFile(const std::string& path, const std::string& content);
    // The n-th request (from 1) gets replies[n-1]; later ones get the last reply.
    void addReplies(const std::string& path, std::vector<Reply> replies);
    // Serves "/repos/<repo>/releases/latest" for this release and adds it at the front of
    // "/repos/<repo>/releases"; each asset's bytes are served at the asset's browser_download_url.
    void addRelease(const std::string& repo, const std::string& tag, const std::vector<ReleaseAsset>& assets);

    // Requests seen for a path (query left out), refused ones included.
    int requestCount(const std::string& path) const;
    // The most requests the server ever had in hand at one moment (from arrival to the end of the
    // answer).
    int maxConcurrentRequests() const;
    // A header of the last request for a path.
    std::optional<std::string> lastHeader(const std::string& path, const std::string& name) const;

    // A loopback port that was bound and closed again: connecting to it is refused.
    static int refusedPort();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace OrvaneTesting
