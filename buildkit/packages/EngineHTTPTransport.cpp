/*
 * Downloads a URL into a destination file in three ways, each passing the body through a sink to a
 * HashingFileWriter while curlTransfer drives the request. The hashed download retries transient
 * failures and returns a receipt, and the single fetch returns curl's code without a digest. The
 * session download opens its file only when a 200 body starts to arrive. In all three, a disk
 * fault recorded by the writer is checked after the transfer and before its outcome is used, so it
 * surfaces as an exception and not as a failed download.
 */
#include "buildkit/packages/EngineHTTPTransport.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>

#include "buildkit/packages/CurlTransfer.hpp"

namespace BuildKit {

namespace {

// Waits the delay unless the stop token is triggered first; answers whether to go on.
bool waitUnlessStopped(std::chrono::milliseconds delay, std::stop_token stop) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    // The predicate is always false, so a spurious wake-up does not end the wait; it ends when the
    // delay runs out or the stop token fires. Nothing else notifies this local condition variable.
    cv.wait_for(lock, stop, delay, [] { return false; });
    return !stop.stop_requested();
}

} // namespace

std::optional<DownloadReceipt>
CurlEngineHTTPTransport::downloadHashed(const std::string& url, const std::filesystem::path& destination,
                                        std::stop_token stop) const {
    HashingFileWriter out(destination);
    out.throwIfTheDiskFailed(destination);
    if (!out.isOpen())
        return std::nullopt;
    CurlTransferOptions options;
    options.failOnHttpError = true;
    options.connectTimeout = limits_.connectTimeout;
    options.maxTime = limits_.maxTime;
    options.caFile = limits_.caFile;
    options.stalled = limits_.stalled;
    const CurlBodySink sink = [&out](std::span<const uint8_t> data, long) { return out.write(data); };

    for (int attempt = 0;; ++attempt) {
        // Every attempt starts from an empty file, so a retry never appends to a partial body.
        if (attempt > 0 && (!waitUnlessStopped(limits_.retryDelay, stop) || !out.restart()))
            return std::nullopt;
        const CurlTransferResult result = curlTransfer(url, options, sink, stop);
        // Checked before the result, because a write that fails on a bad disk also ends the
        // transfer and could otherwise be retried or reported as a plain failure.
        out.throwIfTheDiskFailed(destination);
        if (result.ok())
            break;
        // Attempts count from 0, so retries = 2 allows three transfers: attempts 0 and 1 may loop
        // again, and attempt 2 returns here.
        if (stop.stop_requested() || attempt >= limits_.retries || !isTransientCurlFailure(result))
            return std::nullopt;
    }
    // A transfer that succeeds with an empty body still counts as no download.
    if (out.size() <= 0)
        return std::nullopt;
    return out.receipt();
}

CURLcode CurlEngineHTTPTransport::fetch(const std::string& url, const std::filesystem::path& destination,
                                        bool httpsOnly, std::stop_token stop) const {
    // The callers check what arrived themselves, so the body is written without a digest.
    HashingFileWriter out(destination, HashingFileWriter::Digest::none);
    out.throwIfTheDiskFailed(destination);
    if (!out.isOpen())
        return CURLE_WRITE_ERROR;
    CurlTransferOptions options;
    options.failOnHttpError = true;
    options.connectTimeout = limits_.connectTimeout;
    options.maxTime = limits_.maxTime;
    options.caFile = limits_.caFile;
    options.stalled = limits_.stalled;
    options.httpsOnly = httpsOnly;
    const CurlBodySink sink = [&out](std::span<const uint8_t> data, long) { return out.write(data); };
    const CURLcode code = curlTransfer(url, options, sink, stop).code;
    out.throwIfTheDiskFailed(destination);
    return code;
}

std::optional<DownloadReceipt> urlSessionDownload(const std::string& url,
                                                  const std::filesystem::path& destination,
                                                  const URLSessionOptions& options, std::stop_token stop) {
    CurlTransferOptions transfer;
    transfer.connectTimeout = options.idleTimeout;
    transfer.idleTimeout = options.idleTimeout;
    transfer.caFile = options.caFile;
    transfer.httpsOnly = options.httpsOnly;
    // The destination is opened only once a 200 answer brings a body, so any other answer leaves
    // whatever was there untouched.
    std::unique_ptr<HashingFileWriter> out;
    // Set when the destination could not be opened. The clean-up below then leaves the path alone,
    // since this call wrote nothing there.
    bool writeFailed = false;
    const CurlBodySink sink = [&](std::span<const uint8_t> data, long status) {
        if (status != 200)
            return false;
        if (!out) {
            out = std::make_unique<HashingFileWriter>(destination);
            if (!out->isOpen()) {
                writeFailed = true;
                return false;
            }
        }
        return out->write(data);
    };
    const CurlTransferResult result = curlTransfer(url, transfer, sink, stop);
    if (out)
        out->throwIfTheDiskFailed(destination);
    if (result.ok() && result.httpStatus == 200 && out && out->size() > 0)
        return out->receipt();
    // A partial or empty result is deleted, so no later reader takes it for a whole file. The
    // writer is destroyed before the path is removed.
    if (out && !writeFailed) {
        out.reset();
        std::error_code ec;
        std::filesystem::remove(destination, ec);
    }
    return std::nullopt;
}

} // namespace BuildKit
