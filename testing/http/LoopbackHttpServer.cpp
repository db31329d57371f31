/*
 * Runs an httplib server on its own thread and answers with scripted replies, release lists and
 * fixed routes that misbehave in set ways. Each request first passes the pre-routing handler,
 * which counts it, keeps its headers and serves a scripted reply if the path has one; otherwise
 * the routes get it. The test's thread and the server's workers share the maps and counters in
 * State under its mutex. Shutdown sets `stopping` before it stops the server, so that stalled
 * answers end early and the join does not wait them out.
 */
#include "testing/http/LoopbackHttpServer.hpp"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <random>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "testing/HangLimit.hpp"
#include "testing/TempFiles.hpp"
#include "testing/TestCertificate.hpp"

namespace OrvaneTesting {

namespace {

// Faulty routes announce this length but send only the 1000 bytes below, so the client can tell
// that the body is short.
constexpr size_t announcedBytes = 64 * 1024;
constexpr size_t sentBeforeFault = 1000;

std::string sha256Of(const std::string& s) {
    return sha256Hex(DiskKit::ByteView(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}

} // namespace

struct LoopbackHttpServer::State {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    std::string host;
    int port = 0;
    bool tls = false;
    TempDir folder;
    // Atomic because pause() and the slow route read it without the mutex. pause() looks every 10
    // ms, so a long stall ends soon after it is set.
    std::atomic<bool> stopping{false};

    mutable std::mutex mutex;
    // Requests per path since the server started. This also picks the scripted reply, so requests
    // made before addReplies() count towards the position in its list.
    std::map<std::string, int> counts;
    std::map<std::string, httplib::Headers> lastHeaders;
    std::map<std::string, std::vector<Reply>> replies;
    std::map<std::string, nlohmann::json> releaseLists;
    int inFlight = 0;
    int maxInFlight = 0;
    // Stays true once set: after one hold has been met or has timed out, later holds let their
    // requests through at once.
    bool concurrencyReached = false;
    std::condition_variable concurrencyChanged;

    // Paces a slow or stalled answer; the client under test decides what it makes of the gap.
    void pause(std::chrono::milliseconds ms) {
        // clock-ok: paces the answer, decides nothing
        const auto end = std::chrono::steady_clock::now() + ms;
        // clock-ok: paces the answer, decides nothing
        while (!stopping && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10)); // clock-ok: paces the answer
    }

    void addRoutes();
};

void LoopbackHttpServer::State::addRoutes() {
    httplib::Server& s = *server;
    // httplib calls the logger once a response has been written, which makes it the place to end
    // the in-flight count that the pre-routing handler begins.
    s.set_logger([this](const httplib::Request&, const httplib::Response&) {
        std::lock_guard lock(mutex);
        --inFlight;
    });
    s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        std::unique_lock lock(mutex);
        maxInFlight = std::max(maxInFlight, ++inFlight);
        concurrencyChanged.notify_all();
        ++counts[req.path];
        lastHeaders[req.path] = req.headers;
        // Such a request is refused even on a scripted path, but it has already been counted and
        // its headers kept.
        if (!req.has_header("User-Agent")) {
            res.status = 403;
            res.set_content("Request forbidden by administrative rules. Please make sure your request has a "
                            "User-Agent header.",
                            "text/plain");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (auto it = replies.find(req.path); it != replies.end()) {
            const auto& list = it->second;
            // The nth request gets the nth reply and the last one repeats: with two replies,
            // requests 1, 2 and 3 take index 0, 1 and 1. The list is never empty, because
            // addReplies() refuses that.
            const Reply& r = list[std::min<size_t>(size_t(counts[req.path]) - 1, list.size() - 1)];
            if (r.holdUntilConcurrent > 0) {
                // The wait gives up the mutex, which lets other requests enter this handler and
                // raise inFlight; each of them wakes the waiters to look again.
                const auto reached = [&] {
                    concurrencyReached = concurrencyReached || inFlight >= r.holdUntilConcurrent;
                    return concurrencyReached || stopping;
                };
                // A client that never overlaps its requests is let through after one wait, so
                // the test fails on its count instead of hanging.
                if (!concurrencyChanged.wait_for(lock, hangLimit(), reached))
                    concurrencyReached = true;
            }
            res.status = r.status;
            for (const auto& [k, v] : r.headers)
                res.set_header(k, v);
            // The whole body length is announced, but only the first n bytes are sent. With n = 0
            // the stall begins right after the headers. The body is captured by value because the
            // provider runs after this handler has returned and released the lock.
            if (r.stallAfter) {
                res.set_content_provider(
                    r.body.size(), "application/octet-stream",
                    [this, body = r.body, n = *r.stallAfter](size_t offset, size_t, httplib::DataSink& sink) {
                        if (offset < n)
                            return sink.write(body.data() + offset, n - offset);
                        pause(std::chrono::seconds(120));
                        // Returning false breaks the transfer off, so the client sees a body cut
                        // short and not a finished one.
                        return false;
                    });
            } else {
                res.set_content(r.body, "application/octet-stream");
            }
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    s.Get("/empty", [](const httplib::Request&, httplib::Response& res) {
        res.status = 200;
        res.set_content("", "application/octet-stream");
    });
    s.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.status = std::stoi(req.matches[1]);
        res.set_content("<html>error " + std::string(req.matches[1]) + "</html>", "text/html");
    });
    s.Get("/rate-limited", [](const httplib::Request&, httplib::Response& res) {
        res.status = 403;
        res.set_header("X-RateLimit-Remaining", "0");
        res.set_content(R"({"message":"API rate limit exceeded"})", "application/json");
    });
    s.Get("/too-many", [](const httplib::Request&, httplib::Response& res) {
        res.status = 429;
        res.set_header("Retry-After", "3600");
        res.set_content("slow down", "text/plain");
    });
    s.Get(R"(/chain/(\d+)(/.*))", [](const httplib::Request& req, httplib::Response& res) {
        const int n = std::stoi(req.matches[1]);
        const std::string rest = req.matches[2];
        // /chain/3/empty goes by 302 to /chain/2/empty, by 301 to /chain/1/empty and by 302 to
        // /empty, so n is the number of redirects and both status codes get used.
        res.set_redirect(n <= 1 ? rest : "/chain/" + std::to_string(n - 1) + rest, n % 2 ? 302 : 301);
    });
    s.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop", 302); });
    s.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("file:///etc/passwd", 302);
    });
    s.Get("/truncated", [](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(announcedBytes, "application/octet-stream",
                                 [](size_t offset, size_t, httplib::DataSink& sink) {
                                     // The first call sends 1000 bytes, the second comes with
                                     // offset 1000 and ends the transfer at once. /stall below
                                     // sends as much but then keeps the connection open for up to
                                     // 120 seconds.
                                     if (offset >= sentBeforeFault)
                                         return false;
                                     const std::string part(sentBeforeFault, 't');
                                     return sink.write(part.data(), part.size());
                                 });
    });
    s.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(announcedBytes, "application/octet-stream",
                                 [this](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset == 0) {
                                         const std::string part(sentBeforeFault, 's');
                                         return sink.write(part.data(), part.size());
                                     }
                                     pause(std::chrono::seconds(120));
                                     return false;
                                 });
    });
    s.Get("/slow", [this](const httplib::Request& req, httplib::Response& res) {
        // Without parameters this is 8 pieces of 4096 bytes with 250 ms before each but the first:
        // 32,768 bytes in about 1.75 seconds.
        const size_t pieces = req.has_param("pieces") ? std::stoul(req.get_param_value("pieces")) : 8;
        const int ms = req.has_param("ms") ? std::stoi(req.get_param_value("ms")) : 250;
        constexpr size_t piece = 4096;
        res.set_content_provider(pieces * piece, "application/octet-stream",
                                 [this, ms](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset > 0)
                                         pause(std::chrono::milliseconds(ms));
                                     if (stopping)
                                         return false;
                                     // Each piece is one repeated letter, so misplaced data shows:
                                     // offset 8192 is piece 2 and gives 'c'. After 'z' the letters
                                     // start again.
                                     const std::string part(piece, char('a' + (offset / piece) % 26));
                                     return sink.write(part.data(), part.size());
                                 });
    });
    s.Get(R"(/bytes/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        const size_t total = std::stoull(req.matches[1]);
        res.set_content_provider(total, "application/octet-stream",
                                 [](size_t offset, size_t length, httplib::DataSink& sink) {
                                     // Byte i of the body is (i * 131 + 7) mod 256, so it begins
                                     // 7, 138, 13. The values repeat every 256 bytes, which
                                     // divides the 65,536-byte block, so sending the block from
                                     // its start each time continues the sequence without a seam.
                                     // It is built once and shared by all workers.
                                     static const std::string pattern = [] {
                                         std::string p(1 << 16, '\0');
                                         for (size_t i = 0; i < p.size(); ++i)
                                             p[i] = char((i * 131 + 7) & 0xff);
                                         return p;
                                     }();
                                     const size_t n = std::min(length, pattern.size());
                                     (void)offset;
                                     return sink.write(pattern.data(), n);
                                 });
    });
    s.Get(R"(/repos/(.+)/releases(/latest)?)", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        auto it = releaseLists.find(req.matches[1]);
        if (it == releaseLists.end() || it->second.empty()) {
            res.status = 404;
            res.set_content(R"({"message":"Not Found"})", "application/json");
            return;
        }
        // The plain path returns the whole array, while /latest returns its first element alone,
        // which is the release added last.
        const bool latest = req.matches[2].length() > 0;
        res.set_content((latest ? it->second.front() : it->second).dump(), "application/json");
    });
}

LoopbackHttpServer::LoopbackHttpServer(Scheme scheme) : LoopbackHttpServer(scheme, "127.0.0.1") {}

LoopbackHttpServer::LoopbackHttpServer(Scheme scheme, std::string host) : state_(std::make_unique<State>()) {
    state_->host = std::move(host);
    state_->tls = scheme == Scheme::https;
    if (state_->tls) {
        TestCertificate kc;
        // Clients load this file to trust the server. It has to be complete before the constructor
        // returns.
        FILE* f = std::fopen(caFile().c_str(), "w");
        if (!f || !PEM_write_X509(f, kc.certificate()))
            throw std::runtime_error("cannot write the test certificate");
        std::fclose(f);
        state_->server = std::make_unique<httplib::SSLServer>(kc.certificate(), kc.key());
    } else {
        state_->server = std::make_unique<httplib::Server>();
    }
    if (!state_->server->is_valid())
        throw std::runtime_error("cannot set up the loopback server");
    // Stalled and slow routes hold a worker each; concurrency tests need many more.
    state_->server->new_task_queue = [] { return new httplib::ThreadPool(64); };
    // An idle kept-alive connection occupies a worker until it times out, so a long timeout would
    // also hold up the shutdown.
    state_->server->set_keep_alive_timeout(1);
    // The routes must be in place before the thread below starts to serve, since workers read them
    // without a lock.
    state_->addRoutes();
    // Bound here and not on the thread, so the port is known when the constructor returns.
    state_->port = state_->server->bind_to_any_port(state_->host);
    if (state_->port <= 0)
        throw std::runtime_error("cannot bind a loopback port");
    state_->thread = std::thread([s = state_->server.get()] { s->listen_after_bind(); });
    // stop() is ignored until the accept loop runs, so a server destroyed at once would never end.
    for (const HangDeadline guard; !state_->server->is_running();) {
        if (guard.expired())
            throw std::runtime_error("the loopback server's accept loop never started");
        // clock-ok: a poll; the loop ends on the event
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

LoopbackHttpServer::~LoopbackHttpServer() {
    {
        // Setting the flag under the mutex keeps a held request from missing the wake-up between
        // checking its condition and going to sleep.
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        state_->concurrencyChanged.notify_all();
    }
    state_->server->stop();
    // The workers use State until the accept loop has ended, so the join has to come before State
    // is destroyed.
    if (state_->thread.joinable())
        state_->thread.join();
}

std::string LoopbackHttpServer::baseURL() const {
    return std::string(state_->tls ? "https" : "http") + "://" + state_->host + ":" +
           std::to_string(state_->port);
}

int LoopbackHttpServer::port() const {
    return state_->port;
}

std::filesystem::path LoopbackHttpServer::caFile() const {
    return state_->folder / "loopback-ca.pem";
}

void LoopbackHttpServer::addFile(const std::string& path, const std::string& content) {
    // A single reply is repeated for every request to the path.
    addReplies(path, {Reply{200, content, {}}});
}

void LoopbackHttpServer::addReplies(const std::string& path, std::vector<Reply> replies) {
    if (replies.empty())
        throw std::invalid_argument("addReplies needs at least one reply");
    std::lock_guard lock(state_->mutex);
    state_->replies[path] = std::move(replies);
}

void LoopbackHttpServer::addRelease(const std::string& repo, const std::string& tag,
                                    const std::vector<ReleaseAsset>& assets) {
    nlohmann::json release = {{"tag_name", tag}, {"name", tag}, {"draft", false}, {"prerelease", false}};
    release["assets"] = nlohmann::json::array();
    for (const auto& a : assets) {
        const std::string path = "/download/" + repo + "/" + tag + "/" + a.name;
        // addFile() takes the mutex itself, so this loop runs without it and the lock comes only
        // afterwards.
        addFile(path, a.content);
        nlohmann::json j = {{"name", a.name},
                            {"browser_download_url", url(path)},
                            {"size", a.content.size()},
                            {"content_type", "application/octet-stream"}};
        // Without a digest the real SHA-256 is announced; a given one goes out as it is, even if
        // wrong, and an empty one leaves the field out.
        const std::string digest = a.digest.value_or("sha256:" + sha256Of(a.content));
        if (!digest.empty())
            j["digest"] = digest;
        release["assets"].push_back(j);
    }
    std::lock_guard lock(state_->mutex);
    auto& list = state_->releaseLists[repo];
    // A repository seen for the first time starts as a JSON null, which must become an array
    // before anything can be inserted.
    if (!list.is_array())
        list = nlohmann::json::array();
    // Newest first: adding v1 and then v2 gives [v2, v1].
    list.insert(list.begin(), release);
}

int LoopbackHttpServer::maxConcurrentRequests() const {
    std::lock_guard lock(state_->mutex);
    return state_->maxInFlight;
}

// Takes a port from the kernel and closes the socket without ever listening, so connections to it
// are refused as long as no other program binds it.
int LoopbackHttpServer::refusedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        throw std::runtime_error("cannot make a socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot bind a loopback port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

int LoopbackHttpServer::requestCount(const std::string& path) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->counts.find(path);
    // Looked up with find, so asking about a path that was never requested gives 0 and adds no
    // entry.
    return it == state_->counts.end() ? 0 : it->second;
}

std::optional<std::string> LoopbackHttpServer::lastHeader(const std::string& path,
                                                          const std::string& name) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->lastHeaders.find(path);
    if (it == state_->lastHeaders.end())
        return std::nullopt;
    // httplib compares header names without regard to case. Of a header sent several times, one
    // value is returned.
    auto h = it->second.find(name);
    if (h == it->second.end())
        return std::nullopt;
    return h->second;
}

} // namespace OrvaneTesting
