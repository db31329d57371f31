/*
 * Runs one blocking HTTP(S) GET through libcurl and answers questions about URLs with libcurl's
 * own parser. curlTransfer sets up an easy handle and a TransferContext on its stack; during
 * curl_easy_perform, onBody passes body pieces to the caller's sink and onProgress watches for a
 * stop or a stall, both through that context. isTransientCurlFailure then judges the finished
 * result, so a caller can decide on another attempt. The URL helpers and the loopback check of the
 * first address share parseURL.
 */
#include "buildkit/packages/CurlTransfer.hpp"

#include "buildkit/model/AppVersion.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace BuildKit {

namespace {

// A redirect loop ends here instead of running until the time cap.
constexpr long maxRedirects = 20;

// The first caller runs curl_global_init and concurrent callers wait until it is done. Both
// curlTransfer and parseURL come through here, as either may be the first use of libcurl.
void initialiseCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State the two libcurl callbacks share with curlTransfer for one transfer. The sink and stalled
// pointers are borrowed from the caller's arguments, which outlive the blocking curl_easy_perform.
struct TransferContext {
    CURL* handle = nullptr;
    const CurlBodySink* sink = nullptr;
    std::stop_token stop;
    std::optional<int64_t> maxBytes;
    int64_t bytes = 0;
    const std::function<bool(int64_t)>* stalled = nullptr;
    bool endedAsStalled = false;
};

// Answering 0 for a non-empty piece makes libcurl end the transfer with CURLE_WRITE_ERROR; a stop,
// the size cap and a refusing sink all use that way out.
size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto& ctx = *static_cast<TransferContext*>(user);
    const size_t length = size * count;
    if (ctx.stop.stop_requested())
        return 0;
    // Tested before the sink sees the piece: with maxBytes 100 and 60 bytes taken, a piece of 40
    // passes and one of 41 is refused whole.
    if (ctx.maxBytes && ctx.bytes + int64_t(length) > *ctx.maxBytes)
        return 0;
    long status = 0;
    curl_easy_getinfo(ctx.handle, CURLINFO_RESPONSE_CODE, &status);
    if (!(*ctx.sink)(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data), length), status))
        return 0;
    ctx.bytes += int64_t(length);
    return length;
}

// libcurl calls this at least once a second for the whole transfer, also while the connection is idle.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& ctx = *static_cast<TransferContext*>(user);
    // The stop comes before the stall question, so a cancel seen here keeps
    // CURLE_ABORTED_BY_CALLBACK and is not turned into a time-out.
    if (ctx.stop.stop_requested())
        return 1;
    if (ctx.stalled && *ctx.stalled && (*ctx.stalled)(ctx.bytes)) {
        ctx.endedAsStalled = true;
        return 1;
    }
    return 0;
}

// Owns one libcurl URL handle. part copies libcurl's string before freeing it, and gives nothing
// when libcurl reports an error, such as a missing part.
struct CurlURL {
    CURLU* h = curl_url();
    ~CurlURL() { curl_url_cleanup(h); }
    std::optional<std::string> part(CURLUPart which, unsigned flags = 0) const {
        char* out = nullptr;
        if (curl_url_get(h, which, &out, flags) != CURLUE_OK || !out)
            return std::nullopt;
        std::string s(out);
        curl_free(out);
        return s;
    }
};

// Null when the text does not parse. With no flags set libcurl does not guess a scheme, so a bare
// "localhost/a" is refused.
std::unique_ptr<CurlURL> parseURL(const std::string& url) {
    initialiseCurl();
    auto u = std::make_unique<CurlURL>();
    if (!u->h || curl_url_set(u->h, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return nullptr;
    return u;
}

// The test switch: set (to anything but the empty text), no transfer leaves the machine.
bool loopbackOnly() {
    const char* value = std::getenv("ORVANE_LOOPBACK_ONLY");
    return value && *value;
}

bool isLoopbackHost(const std::string& host) {
    return host == "127.0.0.1" || host == "localhost" || host == "::1" || host == "[::1]";
}

bool isLoopbackAddress(const curl_sockaddr& address) {
    if (address.family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&address.addr);
        return ntohl(in->sin_addr.s_addr) == INADDR_LOOPBACK;
    }
    if (address.family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address.addr);
        return IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
    }
    return false;
}

// Under the switch every connection, redirects and proxies included, must go to this machine.
curl_socket_t openLoopbackSocket(void*, curlsocktype, curl_sockaddr* address) {
    if (!isLoopbackAddress(*address))
        return CURL_SOCKET_BAD;
    return ::socket(address->family, address->socktype, address->protocol);
}

} // namespace

std::string orvaneUserAgent() {
    return "Orvane/" + appVersion();
}

CurlTransferResult curlTransfer(const std::string& url, const CurlTransferOptions& options,
                                const CurlBodySink& sink, std::stop_token stop) {
    initialiseCurl();
    CurlTransferResult result;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), &curl_easy_cleanup);
    if (!handle) {
        result.code = CURLE_FAILED_INIT;
        return result;
    }
    CURL* h = handle.get();
    TransferContext ctx{h, &sink, stop, options.maxBytes, 0, &options.stalled};
    const bool confined = loopbackOnly();
    // The host text is tested before libcurl runs, and an address that does not parse fails the
    // same way. Redirect targets are not known yet, so openLoopbackSocket checks those as they
    // connect.
    if (confined) {
        const auto parsed = parseURL(url);
        const auto host = parsed ? parsed->part(CURLUPART_HOST) : std::nullopt;
        if (!host || !isLoopbackHost(*host)) {
            result.code = CURLE_COULDNT_CONNECT;
            return result;
        }
    }

    curl_slist* headerList = nullptr;
    for (const auto& line : options.headers)
        headerList = curl_slist_append(headerList, line.c_str());
    // libcurl keeps only a pointer to this list, so it must live until the transfer is over.
    // String options such as the URL and the user agent are copied, so a temporary is enough for
    // them.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(headerList, &curl_slist_free_all);

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    const char* protocols = options.httpsOnly ? "https" : "http,https";
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, options.followRedirects ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, maxRedirects);
    curl_easy_setopt(h, CURLOPT_USERAGENT, orvaneUserAgent().c_str());
    if (headers)
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_FAILONERROR, options.failOnHttpError ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(options.connectTimeout.count()));
    if (options.maxTime)
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(options.maxTime->count()));
    // Less than 1 byte a second for this long ends the transfer with CURLE_OPERATION_TIMEDOUT,
    // which isTransientCurlFailure accepts.
    if (options.idleTimeout) {
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, long(options.idleTimeout->count()));
    }
    if (options.caFile)
        curl_easy_setopt(h, CURLOPT_CAINFO, options.caFile->c_str());
    // Signals are no way to time out a transfer on a worker thread.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &ctx);
    // Progress calls are off by default; without this onProgress would never run and a stop during
    // silence would go unnoticed.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ctx);
    if (confined)
        curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &openLoopbackSocket);

    result.code = curl_easy_perform(h);
    // A stall reaches libcurl as a callback abort. The flag tells it from a stop, and the time-out
    // code makes isTransientCurlFailure answer true for it.
    if (result.code == CURLE_ABORTED_BY_CALLBACK && ctx.endedAsStalled)
        result.code = CURLE_OPERATION_TIMEDOUT;
    // Stays 0 when no response arrived.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.httpStatus);
    result.bodyBytes = ctx.bytes;
    return result;
}

bool isTransientCurlFailure(const CurlTransferResult& result) {
    switch (result.code) {
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return true;
    case CURLE_OK:
    // An HTTP error arrives as CURLE_HTTP_RETURNED_ERROR with failOnHttpError and as CURLE_OK
    // without it, so the status decides in both cases: 503 gives true, 404 and 200 give false.
    case CURLE_HTTP_RETURNED_ERROR:
        switch (result.httpStatus) {
        case 408:
        case 429:
        case 500:
        case 502:
        case 503:
        case 504:
            return true;
        default:
            return false;
        }
    default:
        return false;
    }
}

bool isHTTPURL(const std::string& url) {
    auto u = parseURL(url);
    if (!u)
        return false;
    const auto scheme = u->part(CURLUPART_SCHEME);
    const auto host = u->part(CURLUPART_HOST);
    return scheme && (*scheme == "http" || *scheme == "https") && host && !host->empty();
}

std::optional<std::string> urlHost(const std::string& url) {
    auto u = parseURL(url);
    if (!u)
        return std::nullopt;
    // A missing host becomes empty text, which keeps it apart from the nullopt of an address that
    // does not parse.
    return u->part(CURLUPART_HOST).value_or("");
}

std::optional<std::filesystem::path> fileURLPath(const std::string& url) {
    auto u = parseURL(url);
    if (!u)
        return std::nullopt;
    const auto scheme = u->part(CURLUPART_SCHEME);
    if (!scheme || *scheme != "file")
        return std::nullopt;
    const auto host = u->part(CURLUPART_HOST);
    // An absent host, an empty one and localhost all mean this machine; the path of another host
    // would not be a local one.
    if (host && !host->empty() && *host != "localhost")
        return std::nullopt;
    auto path = u->part(CURLUPART_PATH, CURLU_URLDECODE);
    if (!path || path->empty() || path->find('\0') != std::string::npos)
        return std::nullopt;
    return std::filesystem::path(*path);
}

} // namespace BuildKit
