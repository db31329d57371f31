/*
 * Plays a remote agent for client tests: it keeps a file tree and canned answers in memory and
 * serves them over a framed binary protocol, plainly and, if asked, over TLS on the next port.
 * Setters change the shared State under its mutex, while the listeners' handlers run State::serve,
 * which reads frames, takes optional token frames, logs the request, applies holds and raw
 * replies, checks the token and lets answer() pick the reply. A connection ends after its one
 * logged request. Destruction releases held replies before stopping the listeners.
 */
#include "testing/fleet/FakeAgent.hpp"

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#include <openssl/ssl.h>

#include "diskkit/device/AmigaText.hpp"
#include "testing/HangLimit.hpp"
#include "testing/TestCertificate.hpp"
#include "testing/fleet/LoopbackListener.hpp"

namespace OrvaneTesting {

namespace {

// The agent's side of the wire, kept apart from the client's code on purpose.
constexpr uint8_t frameMagic[4] = {'A', 'M', 'I', '0'};

uint32_t be32(const uint8_t* p) {
    // The casts come before the shifts because a byte promoted to int could otherwise be shifted
    // into the sign bit.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint64_t be64(const uint8_t* p) {
    return uint64_t(be32(p)) << 32 | be32(p + 4);
}

// Appends the low `width` bytes, most significant first: 0x1234 with width 4 gives 00 00 12 34.
// Higher bytes are cut off silently.
void putBE(Bytes& out, uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// The header is 12 bytes: magic, status, three zeros and the payload's length. Requests have the
// same shape with the opcode where the status is, so an empty reply is exactly 12 bytes.
Bytes frame(uint8_t status, const Bytes& payload) {
    Bytes out(frameMagic, frameMagic + 4);
    out.insert(out.end(), {status, 0, 0, 0});
    putBE(out, payload.size(), 4);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes textBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

std::string lower(std::string text) {
    // tolower is undefined for negative values, which a plain char above 127 may be, hence the
    // cast.
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string trimmedPath(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// "DH0:Work/a" gives "DH0:Work", and "DH0:a" gives "DH0:". A volume root such as "DH0:" is its own
// parent, so callers that climb or list must check for that; a path without a colon has an empty
// parent.
std::string parentOf(const std::string& path) {
    const size_t colon = path.find(':');
    if (colon == std::string::npos)
        return "";
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > colon)
        return path.substr(0, slash);
    return path.substr(0, colon + 1);
}

std::string nameOf(const std::string& path) {
    const std::string parent = parentOf(path);
    // The parent is a prefix of the path, so cutting it leaves the name, with a slash in front
    // unless the parent is the volume. A volume root has an empty name.
    std::string name = path.substr(parent.size());
    if (!name.empty() && name.front() == '/')
        name.erase(0, 1);
    return name;
}

// The quoted texts of an AmigaDOS line, in order.
std::vector<std::string> quotedArguments(const std::string& line) {
    std::vector<std::string> out;
    size_t at = line.find('"');
    while (at != std::string::npos) {
        const size_t close = line.find('"', at + 1);
        // A quote that is never closed ends the search, and the text after it is not returned.
        if (close == std::string::npos)
            break;
        out.push_back(line.substr(at + 1, close - at - 1));
        at = line.find('"', close + 1);
    }
    return out;
}

// A stream over a plain descriptor or a TLS session on it.
class Stream {
public:
    Stream(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
    ~Stream() {
        if (ssl_) {
            // Tells the client that the session ends here on purpose, so it can tell a finished
            // reply from a cut connection. The descriptor is not closed here.
            SSL_shutdown(ssl_);
            SSL_free(ssl_);
        }
    }
    bool read(void* out, size_t n) {
        if (!ssl_)
            return readFully(fd_, out, n);
        auto* p = static_cast<uint8_t*>(out);
        while (n > 0) {
            // SSL_read takes an int and may return less than asked, so large requests go in steps
            // of at most 1 MiB until n bytes have come. False means the peer ended or failed
            // first.
            const int got = SSL_read(ssl_, p, int(std::min<size_t>(n, 1 << 20)));
            if (got <= 0)
                return false;
            p += got;
            n -= size_t(got);
        }
        return true;
    }
    bool write(const Bytes& bytes) {
        if (!ssl_)
            return writeFully(fd_, bytes.data(), bytes.size());
        size_t sent = 0;
        while (sent < bytes.size()) {
            const int n =
                SSL_write(ssl_, bytes.data() + sent, int(std::min<size_t>(bytes.size() - sent, 1 << 20)));
            if (n <= 0)
                return false;
            sent += size_t(n);
        }
        return true;
    }

private:
    int fd_;
    SSL* ssl_;
};

} // namespace

struct FakeAgent::State {
    struct Node {
        std::string path; // as spelled
        bool isDir = false;
        Bytes content;
        // When set, this replaces the content's real size in listings; what a read returns is
        // unchanged.
        std::optional<int64_t> listedSize;
        bool unreadable = false;
    };
    struct Unit {
        std::filesystem::path image;
    };

    // Guards what the setters change while handler threads read it. addNode, find, exec and
    // rawRead do not lock, so their caller must already hold it.
    mutable std::mutex mutex;
    // The lower-cased key makes lookups ignore case, while Node::path keeps the spelling for
    // listings.
    std::map<std::string, Node> nodes; // by lower-cased path
    std::map<std::string, std::string> facts{{"agent", "rovik 1.4"},
                                             {"cpu", "68030"},
                                             {"kickstart", "47.115"},
                                             {"chipram_free", "1843200"},
                                             {"fastram_free", "123731968"}};
    Bytes shot = shotRGB24(4, 2, 1);
    uint32_t hash = 0x1234;
    std::string uiTree = "S \"Workbench Screen\"\n";
    std::string devicesText;
    std::map<std::string, Unit> units;
    // The number is the largest length still served; the text is the refusal sent for anything
    // longer.
    std::optional<std::pair<uint32_t, std::string>> rawRefusal;
    int64_t rawLengthError = 0;
    std::map<std::string, ExecAnswer> scripts;
    ExecAnswer arexx{0, "ok"};
    std::string token;
    std::set<uint8_t> held;
    bool released = false;
    std::condition_variable releasedChanged;
    std::map<uint8_t, Bytes> rawReplies;
    // Empty means writes are not limited.
    std::optional<size_t> writesLeft;
    std::vector<Request> log;
    SSL_CTX* tls = nullptr;
    std::unique_ptr<LoopbackListener> plain;
    std::unique_ptr<LoopbackListener> secure;

    ~State() { SSL_CTX_free(tls); }

    void makeTlsContext() {
        // The certificate can be a local, because the context takes its own references to it and
        // the key. Key making and set-up run before the lock, so handlers are not held up.
        TestCertificate certificate;
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        if (!ctx || SSL_CTX_use_certificate(ctx, certificate.certificate()) != 1 ||
            SSL_CTX_use_PrivateKey(ctx, certificate.key()) != 1)
            throw std::runtime_error("cannot make the test agent's TLS context");
        std::lock_guard lock(mutex);
        // A session keeps its own reference to the context it was made from, so connections
        // already running continue with the old key.
        SSL_CTX_free(tls);
        tls = ctx;
    }

    void addNode(const std::string& spelled, bool isDir, Bytes content = {}) {
        const std::string path = trimmedPath(spelled);
        const std::string parent = parentOf(path);
        // Missing folders above are made first: "DH0:a/b" adds "DH0:a", which adds "DH0:". The
        // comparison with path stops the climb at the volume, which is its own parent.
        if (!parent.empty() && parent != path && !nodes.count(lower(parent)))
            addNode(parent, true);
        Node& node = nodes[lower(path)];
        node.path = path;
        node.isDir = isDir;
        node.content = std::move(content);
    }

    // The pointer leads into the map, so it is good only while the mutex is held and the node is
    // not erased.
    const Node* find(const std::string& path) const {
        const auto found = nodes.find(lower(trimmedPath(path)));
        return found == nodes.end() ? nullptr : &found->second;
    }

    void serve(int fd, bool overTls) {
        SSL* ssl = nullptr;
        if (overTls) {
            {
                // The lock covers just SSL_new, as the context may be swapped; the handshake waits
                // for the client and must not block other handlers or the setters.
                std::lock_guard lock(mutex);
                ssl = SSL_new(tls);
            }
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) != 1) {
                // No Stream owns the session yet, so it is freed by hand; from the next step on,
                // the Stream's destructor does that on each return.
                SSL_free(ssl);
                return;
            }
        }
        Stream stream(fd, ssl);
        // Stays empty until a token frame arrives, which keeps "none sent" apart from "an empty
        // one sent".
        std::optional<std::string> tokenSent;
        while (true) {
            uint8_t header[12];
            if (!stream.read(header, sizeof header) || !std::equal(frameMagic, frameMagic + 4, header))
                return;
            const uint8_t opcode = header[4];
            const uint32_t length = be32(header + 8);
            // The length comes from the client, so it is limited to 64 MiB before memory is set
            // aside for it.
            if (length > 64u << 20)
                return;
            Bytes payload(length);
            if (!stream.read(payload.data(), payload.size()))
                return;
            std::string wanted;
            {
                // Read afresh for each frame, so a token changed by a test applies from the next
                // frame on, even within a connection.
                std::lock_guard lock(mutex);
                wanted = token;
            }
            // A token frame is answered but not logged, and the loop goes on to the request behind
            // it. If no token is set, whatever is sent is accepted; a wrong one gets status 2 and
            // ends the connection.
            if (opcode == 1) {
                tokenSent = std::string(payload.begin(), payload.end());
                const bool accepted = wanted.empty() || *tokenSent == wanted;
                stream.write(frame(accepted ? 0 : 2, {}));
                if (!accepted)
                    return;
                continue;
            }
            std::optional<Bytes> raw;
            bool hold = false;
            {
                std::lock_guard lock(mutex);
                // Logged before any hold or check, so a test can see a request that is still
                // waiting for its answer or is about to be refused.
                log.push_back({opcode, payload, tokenSent, overTls});
                if (rawReplies.count(opcode))
                    raw = rawReplies[opcode];
                hold = held.count(opcode) > 0;
            }
            // Waits without the mutex, so other connections are served meanwhile. Coming before
            // the raw reply, a hold delays that as well.
            if (hold)
                waitUntilReleased();
            if (raw) {
                // Sent exactly as given, with no header added and no token checked, which lets a
                // test send a malformed or truncated frame.
                stream.write(*raw);
                return;
            }
            // An empty optional never equals a string, so sending no token counts as sending a
            // wrong one.
            if (!wanted.empty() && tokenSent != wanted) {
                stream.write(frame(2, {}));
                return;
            }
            // Worked out after the hold, so the reply reflects the state at release and not at
            // arrival.
            const auto [status, reply] = answer(opcode, payload);
            stream.write(frame(status, reply));
            return;
        }
    }

    // A test that never lets go (it failed before it could) has its answers after the hang limit.
    void waitUntilReleased() {
        std::unique_lock lock(mutex);
        // The predicate covers a release that came before the wait began, and wake-ups without
        // cause.
        releasedChanged.wait_for(lock, hangLimit(), [this] { return released; });
    }

    std::pair<uint8_t, Bytes> refusal(const std::string& text) { return {1, textBytes(text)}; }

    std::pair<uint8_t, Bytes> answer(uint8_t opcode, const Bytes& payload) {
        // Held for the whole answer, so a reply is built from one consistent state and a write is
        // complete before another request sees it.
        std::lock_guard lock(mutex);
        const std::string text = DiskKit::latin1ToUtf8(payload);
        switch (opcode) {
        case 2: {
            if (payload.size() < 2)
                return refusal("short EXEC request");
            // The line starts after a two-byte prefix, which must be there but is not looked at.
            const std::string line = DiskKit::latin1ToUtf8(DiskKit::ByteView(payload).subspan(2));
            const ExecAnswer result = exec(line);
            Bytes reply;
            // A negative code travels as its 32-bit pattern: -1 becomes FF FF FF FF. The command's
            // output follows byte for byte.
            putBE(reply, uint32_t(result.rc), 4);
            reply.insert(reply.end(), result.output.begin(), result.output.end());
            return {0, reply};
        }
        case 3: {
            const Node* node = find(text);
            if (!node || node->isDir || node->unreadable)
                return refusal("object not found");
            return {0, node->content};
        }
        case 4: {
            if (payload.size() < 2)
                return refusal("short WRITE request");
            // The payload is a two-byte name length, the name, then the content: 00 05, "RAM:a"
            // and the file's bytes. The second length test keeps the name from reaching past the
            // payload.
            const size_t nameLength = size_t(payload[0]) << 8 | payload[1];
            if (payload.size() < 2 + nameLength)
                return refusal("short WRITE request");
            // Malformed requests were turned away above and use up no write. After
            // failWritesAfter(2), two writes succeed and the third is refused.
            if (writesLeft) {
                if (*writesLeft == 0)
                    return refusal("disk full");
                --*writesLeft;
            }
            const std::string path = DiskKit::latin1ToUtf8(DiskKit::ByteView(payload).subspan(2, nameLength));
            addNode(path, false, Bytes(payload.begin() + 2 + long(nameLength), payload.end()));
            return {0, {}};
        }
        case 5: {
            const Node* dir = find(text);
            if (!dir || !dir->isDir)
                return refusal("object not found");
            std::string lines;
            const std::string key = lower(dir->path);
            for (const auto& [path, node] : nodes) {
                // Lists direct children alone. The second test leaves out a volume root, which
                // would otherwise appear as its own child.
                if (lower(parentOf(node.path)) != key || path == key)
                    continue;
                const int64_t size = node.listedSize.value_or(int64_t(node.content.size()));
                lines += std::string(node.isDir ? "D" : "F") + "\t" + std::to_string(node.isDir ? 0 : size) +
                         "\t----rwed\t01-Jan-24 12:00:00\t" + nameOf(node.path) + "\n";
            }
            return {0, textBytes(lines)};
        }
        case 6: {
            std::string lines;
            for (const auto& [key, value] : facts)
                lines += key + "=" + value + "\n";
            return {0, textBytes(lines)};
        }
        case 7:
            return {0, shot};
        case 8:
            return {0, {}};
        case 12: {
            Bytes reply;
            putBE(reply, hash, 4);
            return {0, reply};
        }
        case 13:
            return {0, textBytes(uiTree)};
        case 14:
            return {0, textBytes("ok")};
        case 18: {
            Bytes reply;
            putBE(reply, uint32_t(arexx.rc), 4);
            reply.insert(reply.end(), arexx.output.begin(), arexx.output.end());
            return {0, reply};
        }
        case 20: {
            if (payload.size() < 8)
                return refusal("short RANGE request");
            const uint32_t offset = be32(payload.data());
            const uint32_t length = be32(payload.data() + 4);
            const Node* node = find(DiskKit::latin1ToUtf8(DiskKit::ByteView(payload).subspan(8)));
            if (!node || node->isDir || node->unreadable)
                return refusal("object not found");
            // Both ends are clamped to the content: in a 10-byte file, offset 8 with length 5
            // gives 2 bytes, and offset 20 gives an empty reply with status 0, not a refusal.
            const size_t from = std::min<size_t>(offset, node->content.size());
            const size_t to = std::min<size_t>(size_t(offset) + length, node->content.size());
            return {0, Bytes(node->content.begin() + long(from), node->content.begin() + long(to))};
        }
        case 21:
            return {0, textBytes(devicesText)};
        case 22:
            return rawRead(payload);
        default:
            return refusal("unknown opcode " + std::to_string(opcode));
        }
    }

    std::pair<uint8_t, Bytes> rawRead(const Bytes& payload) {
        if (payload.size() < 20)
            return refusal("short RAWREAD request");
        // The layout is a four-byte unit, four bytes that are not read, an eight-byte offset, a
        // four-byte length and, from byte 20, the device name.
        const uint32_t unit = be32(payload.data());
        const uint64_t offset = be64(payload.data() + 8);
        const uint32_t length = be32(payload.data() + 16);
        const std::string device = DiskKit::latin1ToUtf8(DiskKit::ByteView(payload).subspan(20));
        if (rawRefusal && length > rawRefusal->first)
            return refusal(rawRefusal->second);
        // The key has to be put together just as setUnitImage does it: name, colon, decimal unit.
        const auto found = units.find(device + ":" + std::to_string(unit));
        if (found == units.end())
            return refusal("no such unit");
        // Makes the reply longer or shorter than asked: 512 with an error of -12 gives 500 bytes.
        // The lower bound keeps a large negative error from becoming a huge size.
        const int64_t wantLength = std::max<int64_t>(0, int64_t(length) + rawLengthError);
        // Filled with zeros beforehand, so a read that runs past the image's end still has the
        // full length, with zeros where the image had nothing.
        Bytes bytes(size_t(wantLength), 0);
        const int fd = ::open(found->second.image.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return refusal("cannot open the unit");
        const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), off_t(offset));
        ::close(fd);
        if (got < 0)
            return refusal("read error");
        return {0, bytes};
    }

    ExecAnswer exec(const std::string& line) {
        // Scripted answers come first, so a test can override the built-in commands below. The
        // whole line must match exactly.
        if (const auto scripted = scripts.find(line); scripted != scripts.end())
            return scripted->second;
        if (line.rfind("Join ", 0) == 0) {
            const auto arguments = quotedArguments(line);
            if (arguments.size() < 2 || line.find(" AS ") == std::string::npos)
                return {20, "Join: required argument missing"};
            Bytes joined;
            // The last quoted text is the destination and those before it are the parts, in order.
            // The result is gathered completely before it is stored, so the destination may also
            // be one of the parts.
            for (size_t i = 0; i + 1 < arguments.size(); ++i) {
                const Node* part = find(arguments[i]);
                if (!part || part->isDir)
                    return {20, "Join: object not found"};
                joined.insert(joined.end(), part->content.begin(), part->content.end());
            }
            addNode(arguments.back(), false, std::move(joined));
            return {0, ""};
        }
        if (line.rfind("Delete ", 0) == 0) {
            // A name that has no node is passed over, and the command still succeeds.
            for (const auto& path : quotedArguments(line))
                nodes.erase(lower(trimmedPath(path)));
            return {0, ""};
        }
        if (line.rfind("List ", 0) == 0 && line.find(" LFORMAT=%N") != std::string::npos) {
            // Takes what stands between "List " (five characters) and the format: "List RAM:a
            // LFORMAT=%N" gives "RAM:a". The reply uses the stored spelling, which may differ in
            // case from the one asked for.
            const std::string path = line.substr(5, line.find(" LFORMAT=%N") - 5);
            if (const Node* node = find(path))
                return {0, nameOf(node->path) + "\n"};
            return {20, path + ": object not found"};
        }
        // Lines that begin like this succeed whatever follows, and nothing is started.
        if (line.rfind("SYS:Programs/AmiVNC/AmiVNC.020 -p", 0) == 0 ||
            line.rfind("Run >NIL: <NIL: SYS:Programs/AmiVNC/AmiVNC.020 -s", 0) == 0)
            return {0, ""};
        // The message names the first word, so "Foo bar" gives "Foo: unknown command"; a line
        // without a space is used whole.
        return {10, line.substr(0, line.find(' ')) + ": unknown command"};
    }
};

FakeAgent::FakeAgent(Options options) : state_(std::make_shared<State>()) {
    // A client that gives up mid-reply must not end the test process through a TLS write.
    std::signal(SIGPIPE, SIG_IGN);
    state_->token = options.token;
    if (options.tls)
        state_->makeTlsContext();
    // The handlers capture a plain pointer because State owns the listeners; a shared one would
    // form a cycle that keeps State alive forever.
    State* state = state_.get();
    // With port 0 the system picks the first port, and the one after it may be taken, so a new
    // pair is tried up to 50 times. A fixed port cannot change, so its first failure is passed on.
    for (int attempt = 0; attempt < 50; ++attempt) {
        // Kept in a local until the pair is complete, so a failed attempt drops this listener
        // before the next one starts.
        auto plain = std::make_unique<LoopbackListener>(options.address, options.port,
                                                        [state](int fd) { state->serve(fd, false); });
        if (!options.tls) {
            state_->plain = std::move(plain);
            return;
        }
        try {
            state_->secure = std::make_unique<LoopbackListener>(options.address, uint16_t(plain->port() + 1),
                                                                [state](int fd) { state->serve(fd, true); });
            state_->plain = std::move(plain);
            return;
        } catch (const std::runtime_error&) {
            if (options.port != 0)
                throw;
        }
    }
    throw std::runtime_error("no free pair of loopback ports for the test agent");
}

FakeAgent::~FakeAgent() {
    // Connections still held are let go, so the listener's end does not wait for them.
    releaseHeldReplies();
    stop();
}

void FakeAgent::stop() {
    if (state_->plain)
        state_->plain->stop();
    if (state_->secure)
        state_->secure->stop();
}

const std::string& FakeAgent::host() const {
    return state_->plain->address();
}

uint16_t FakeAgent::port() const {
    return state_->plain->port();
}

void FakeAgent::addDirectory(const std::string& path) {
    std::lock_guard lock(state_->mutex);
    state_->addNode(path, true);
}

void FakeAgent::addFile(const std::string& path, Bytes content) {
    std::lock_guard lock(state_->mutex);
    state_->addNode(path, false, std::move(content));
}

void FakeAgent::addListedFile(const std::string& path, int64_t listedSize, std::optional<Bytes> content) {
    std::lock_guard lock(state_->mutex);
    state_->addNode(path, false, content.value_or(Bytes{}));
    auto& node = state_->nodes[lower(trimmedPath(path))];
    node.listedSize = listedSize;
    // Without content the file shows up in listings with its size, but requests to read it are
    // refused.
    node.unreadable = !content.has_value();
}

std::optional<Bytes> FakeAgent::file(const std::string& path) const {
    std::lock_guard lock(state_->mutex);
    const auto* node = state_->find(path);
    // A folder counts as no file. One listed without content gives empty bytes here, not an empty
    // optional.
    if (!node || node->isDir)
        return std::nullopt;
    return node->content;
}

std::vector<std::string> FakeAgent::paths() const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::string> out;
    for (const auto& [key, node] : state_->nodes)
        out.push_back(node.path);
    return out;
}

void FakeAgent::setFacts(std::map<std::string, std::string> facts) {
    std::lock_guard lock(state_->mutex);
    state_->facts = std::move(facts);
}

void FakeAgent::setShot(Bytes reply) {
    std::lock_guard lock(state_->mutex);
    state_->shot = std::move(reply);
}

Bytes FakeAgent::shotRGB24(uint16_t width, uint16_t height, uint8_t seed) {
    // The eight-byte header is a format byte (2), a zero, width, height and a palette count of 0;
    // three bytes per pixel follow. A 4 by 2 picture is 8 + 24 = 32 bytes, and with seed 1 its
    // pixels begin 1, 8, 15.
    Bytes out{2, 0};
    putBE(out, width, 2);
    putBE(out, height, 2);
    putBE(out, 0, 2);
    for (size_t i = 0; i < size_t(width) * height * 3; ++i)
        out.push_back(uint8_t(i * 7 + seed));
    return out;
}

Bytes FakeAgent::shotChunky(uint16_t width, uint16_t height, std::vector<uint8_t> paletteRGB, Bytes indices) {
    Bytes out{1, 0};
    putBE(out, width, 2);
    putBE(out, height, 2);
    // The count is in colours, not bytes: a 12-byte palette is written as 4. The palette and then
    // the indices follow the header, without a check against width and height.
    putBE(out, paletteRGB.size() / 3, 2);
    out.insert(out.end(), paletteRGB.begin(), paletteRGB.end());
    out.insert(out.end(), indices.begin(), indices.end());
    return out;
}

void FakeAgent::setHash(uint32_t hash) {
    std::lock_guard lock(state_->mutex);
    state_->hash = hash;
}

void FakeAgent::changeHash() {
    std::lock_guard lock(state_->mutex);
    // Adding one is certain to give a value other than the last, whatever a test had set.
    ++state_->hash;
}

void FakeAgent::setUITree(std::string text) {
    std::lock_guard lock(state_->mutex);
    state_->uiTree = std::move(text);
}

void FakeAgent::setDevicesText(std::string text) {
    std::lock_guard lock(state_->mutex);
    state_->devicesText = std::move(text);
}

void FakeAgent::setUnitImage(const std::string& device, uint32_t unit, std::filesystem::path image) {
    std::lock_guard lock(state_->mutex);
    state_->units[device + ":" + std::to_string(unit)] = {std::move(image)};
}

void FakeAgent::refuseRawReadAbove(uint32_t length, std::string message) {
    std::lock_guard lock(state_->mutex);
    state_->rawRefusal = {length, std::move(message)};
}

void FakeAgent::setRawReadLengthError(int64_t delta) {
    std::lock_guard lock(state_->mutex);
    state_->rawLengthError = delta;
}

void FakeAgent::scriptExec(const std::string& command, ExecAnswer answer) {
    std::lock_guard lock(state_->mutex);
    state_->scripts[command] = std::move(answer);
}

void FakeAgent::setArexxAnswer(ExecAnswer answer) {
    std::lock_guard lock(state_->mutex);
    state_->arexx = std::move(answer);
}

void FakeAgent::setToken(std::string token) {
    std::lock_guard lock(state_->mutex);
    state_->token = std::move(token);
}

void FakeAgent::holdReplies(uint8_t opcode) {
    std::lock_guard lock(state_->mutex);
    state_->held.insert(opcode);
}

void FakeAgent::releaseHeldReplies() {
    {
        std::lock_guard lock(state_->mutex);
        // Set under the mutex so that a handler about to sleep cannot miss it. The flag stays set,
        // so opcodes held after this are answered at once too.
        state_->released = true;
    }
    state_->releasedChanged.notify_all();
}

void FakeAgent::setRawReply(uint8_t opcode, Bytes bytes) {
    std::lock_guard lock(state_->mutex);
    state_->rawReplies[opcode] = std::move(bytes);
}

void FakeAgent::changeTlsKey() {
    // makeTlsContext takes the mutex itself, so locking here as the other setters do would
    // deadlock.
    state_->makeTlsContext();
}

void FakeAgent::failWritesAfter(size_t writes) {
    std::lock_guard lock(state_->mutex);
    state_->writesLeft = writes;
}

std::vector<FakeAgent::Request> FakeAgent::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->log;
}

std::vector<FakeAgent::Request> FakeAgent::requests(uint8_t opcode) const {
    std::vector<Request> out;
    // requests() returns a copy that lives until the loop ends, so its entries can be moved out
    // without disturbing the log.
    for (auto& request : requests()) {
        if (request.opcode == opcode)
            out.push_back(std::move(request));
    }
    return out;
}

std::vector<std::string> FakeAgent::execLines() const {
    std::vector<std::string> out;
    for (const auto& request : requests(2))
        out.push_back(DiskKit::latin1ToUtf8(DiskKit::ByteView(request.payload).subspan(2)));
    return out;
}

void FakeAgent::clearRequests() {
    std::lock_guard lock(state_->mutex);
    state_->log.clear();
}

} // namespace OrvaneTesting
