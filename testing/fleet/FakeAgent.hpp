#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diskkit/device/ByteFields.hpp"

namespace OrvaneTesting {

using DiskKit::Bytes;

// A small Amiga's agent on a loopback address: plain text on an ephemeral port and TLS (a
// certificate made for the test) on the next one. It speaks the agent protocol through its own
// frame code, written from the protocol rather than borrowed from the client, keeps a tree of
// files, reads disk units from an image file, answers facts, screenshots, a screen hash, a UI
// tree, records input, and runs the AmigaDOS lines the fleet library sends (Join, Delete, the
// AmiVNC List and start lines, bundra) with scripted outputs. Every request is logged.
class FakeAgent {
public:
    struct Options {
        std::string address = "127.0.0.1";
        uint16_t port = 0; // 0: an ephemeral port whose next port is free too
        bool tls = true;
        std::string token; // a token the agent wants; empty: none
    };

    struct Request {
        uint8_t opcode = 0;
        Bytes payload;
        std::optional<std::string> token; // the token frame's text, when one came first
        bool tls = false;
        std::string text() const { return std::string(payload.begin(), payload.end()); }
    };

    struct ExecAnswer {
        int32_t rc = 0;
        std::string output;
    };

    FakeAgent() : FakeAgent(Options{}) {}
    explicit FakeAgent(Options options);
    ~FakeAgent();
    FakeAgent(const FakeAgent&) = delete;
    FakeAgent& operator=(const FakeAgent&) = delete;

    const std::string& host() const;
    uint16_t port() const;
    void stop();

    // The Amiga's files; paths in AmigaDOS form ("SYS:C/Dir"), case-insensitive as on the Amiga.
    void addDirectory(const std::string& path);
    void addFile(const std::string& path, Bytes content);
    // A file that LIST reports with this size: GET and RANGE read `content` (cut short where the
    // listing claims more), or cannot read it at all without one.
    void addListedFile(const std::string& path, int64_t listedSize,
                       std::optional<Bytes> content = std::nullopt);
    std::optional<Bytes> file(const std::string& path) const;
    std::vector<std::string> paths() const;

    void setFacts(std::map<std::string, std::string> facts);
    // The SHOT reply as it goes on the wire (see shotRGB24 and shotChunky).
    void setShot(Bytes reply);
    static Bytes shotRGB24(uint16_t width, uint16_t height, uint8_t seed);
    static Bytes shotChunky(uint16_t width, uint16_t height, std::vector<uint8_t> paletteRGB, Bytes indices);
    void setHash(uint32_t hash);
    void changeHash();
    void setUITree(std::string text);
    void setDevicesText(std::string text);
    // Disk unit `device`:`unit` whose bytes are those of an image file (RAWREAD reads it).
    void setUnitImage(const std::string& device, uint32_t unit, std::filesystem::path image);
    // RAWREAD asking for more than `length` bytes is refused with `message` (like "out of memory").
    void refuseRawReadAbove(uint32_t length, std::string message);
    // RAWREAD answers `delta` bytes more (or fewer, when negative) than asked.
    void setRawReadLengthError(int64_t delta);

    // An EXEC line answered this way (exact match), ahead of the built-in commands.
    void scriptExec(const std::string& command, ExecAnswer answer);
    void setArexxAnswer(ExecAnswer answer);

    // Knobs.
    void setToken(std::string token); // the token the agent wants from now on
    // Requests with `opcode` are answered only once the test lets them go (or after the hang
    // limit), so a client's own time limit, or a state seen while they wait, cannot race the answer.
    void holdReplies(uint8_t opcode);
    // Answers the held requests and every later one at once.
    void releaseHeldReplies();
    // The reply to `opcode` becomes these bytes verbatim, then the connection closes.
    void setRawReply(uint8_t opcode, Bytes bytes);
    // A new TLS key from now on (an agent whose certificate was replaced).
    void changeTlsKey();
    // Requests after this many fail their WRITE (status 1, "disk full").
    void failWritesAfter(size_t writes);

    std::vector<Request> requests() const;
    std::vector<Request> requests(uint8_t opcode) const;
    std::vector<std::string> execLines() const;
    void clearRequests();

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace OrvaneTesting
