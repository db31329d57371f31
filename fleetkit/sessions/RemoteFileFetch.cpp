/*
 * Fetches a file through the client in one request or in consecutive ranges, and pushes each piece
 * to a callback before it asks for the next. The overload that returns Bytes runs on the streaming
 * one and only gathers what that hands over. Nothing is kept between calls: the running offset is
 * the sole state, and it advances only after a piece was delivered.
 */
#include "fleetkit/sessions/RemoteFileFetch.hpp"

#include "fleetkit/agent/AmigaWireError.hpp"

namespace FleetKit {

namespace {

constexpr int64_t wholeFileLimit = AmigaClient::maxFrame; // 16 MiB
constexpr int64_t rangePiece = 8'388'608;                 // 8 MiB
constexpr int64_t tailPiece = 32'768;
constexpr double timeout = 300;

} // namespace

void fetchRemoteFile(const AmigaClient& client, const std::string& path, int64_t size,
                     const std::function<void(ByteView)>& sink, const std::function<void(double)>& progress) {
    const auto report = [&](double fraction) {
        if (progress)
            progress(fraction);
    };
    if (size <= wholeFileLimit) {
        const Bytes data = client.getFile(path, timeout);
        sink(data);
        report(1.0);
        return;
    }
    // Past this check offset, size and length all fit in 32 bits, so the casts in the getRange
    // calls lose nothing.
    if (size > int64_t(UINT32_MAX))
        throw AmigaWireError::refused("the listing gives " + path + " " + std::to_string(size) +
                                      " bytes, more than the agent's ranges can reach");
    int64_t offset = 0;
    while (offset < size) {
        const int64_t remaining = size - offset;
        // Reached with 1 to 32,767 bytes left. For a size of 16,777,316 two pieces of 8 MiB leave
        // 100: the range starts at 16,744,548, and the first 32,668 bytes of the reply, delivered
        // before, are skipped. The start cannot fall below 0, as size is over 16 MiB here.
        if (remaining < tailPiece) {
            const Bytes tail =
                client.getRange(path, uint32_t(size - tailPiece), uint32_t(tailPiece), timeout);
            if (int64_t(tail.size()) != tailPiece)
                throw AmigaWireError::unreachable("short RANGE reply for " + path);
            sink(ByteView(tail).subspan(size_t(tailPiece - remaining)));
            report(1.0);
            return;
        }
        const int64_t length = std::min(remaining, rangePiece);
        const Bytes piece = client.getRange(path, uint32_t(offset), uint32_t(length), timeout);
        if (int64_t(piece.size()) != length)
            throw AmigaWireError::unreachable("short RANGE reply for " + path);
        sink(piece);
        offset += length;
        report(double(offset) / double(size));
    }
}

Bytes fetchRemoteFile(const AmigaClient& client, const std::string& path, int64_t size,
                      const std::function<void(double)>& progress) {
    Bytes data;
    fetchRemoteFile(
        client, path, size, [&](ByteView piece) { data.insert(data.end(), piece.begin(), piece.end()); },
        progress);
    return data;
}

} // namespace FleetKit
