// Seeds of what networked Amigas send: reply frames of the test agent (which speaks the protocol
// through code of its own) to the client's requests, as they cross the wire, with their payloads
// and the fleet's saved JSON; and what Xvnc sends a VNC viewer from the greeting to its updates.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fleetkit/agent/AgentFrame.hpp"
#include "fleetkit/agent/TlsPins.hpp"
#include "fleetkit/fleet/MachineList.hpp"
#include "fleetkit/rfb/RFBClient.hpp"
#include "fleetkit/rfb/RFBError.hpp"
#include "fuzz/seeds/SeedWriter.hpp"
#include "testing/fleet/FakeAgent.hpp"
#include "testing/fleet/XvncServer.hpp"

using namespace FleetKit;
using OrvaneTesting::FakeAgent;
namespace fs = std::filesystem;

namespace OrvaneFuzzSeeds {

namespace {

// Owns one descriptor and closes it when the scope ends, also when an exception unwinds through
// it. A negative value counts as holding nothing.
class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // Copying is off because two owners of one number would both close it, and the second close
    // could hit a descriptor opened in between.
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Returns a connected TCP descriptor that the caller must close; the callers here wrap it in a
// Socket at once. Failure throws, so a negative number never comes back.
int connectLoopback(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // No Socket holds the descriptor yet, so it has to be closed by hand before the throw. It
        // is negative when socket() itself failed.
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
    }
    return fd;
}

void sendAll(int fd, ByteView bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // send() may take only part of the bytes, so each round goes on from `sent`. MSG_NOSIGNAL
        // turns a write to a closed peer into an error return instead of a SIGPIPE that would end
        // the process.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            throw std::runtime_error("the connection closed while sending");
        sent += size_t(n);
    }
}

// recv() may return fewer bytes than asked, so this loops until `count` reaches zero. A count of
// zero returns without touching the socket, which is what a reply with no payload needs.
void receiveExactly(int fd, uint8_t* out, size_t count) {
    while (count > 0) {
        const ssize_t n = ::recv(fd, out, count, 0);
        if (n <= 0)
            throw std::runtime_error("the agent closed the connection in the middle of a reply");
        out += n;
        count -= size_t(n);
    }
}

// One exchange with the agent: the whole reply frame, header and payload.
Bytes replyFrame(const FakeAgent& agent, AgentProtocol::Opcode opcode, const Bytes& payload) {
    const Socket connection(connectLoopback(agent.port()));
    sendAll(connection.fd(), encodeRequest(opcode, payload));
    Bytes frame(AgentProtocol::headerSize);
    receiveExactly(connection.fd(), frame.data(), frame.size());
    // The payload length is big-endian in header bytes 8 to 11: 00 00 01 2C gives 256 + 44 = 300.
    // The casts come before the shifts so that a high top byte is not shifted into the sign of an
    // int.
    const uint32_t length =
        uint32_t(frame[8]) << 24 | uint32_t(frame[9]) << 16 | uint32_t(frame[10]) << 8 | frame[11];
    // Growing the frame keeps the header but may move the buffer, so data() is taken anew below.
    frame.resize(AgentProtocol::headerSize + length);
    receiveExactly(connection.fd(), frame.data() + AgentProtocol::headerSize, length);
    return frame;
}

// Copies byte for byte without converting, so the result is Latin-1 only for ASCII text, which is
// what the calls here pass.
Bytes latin1(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Writes each value in `width` bytes, highest first, then the tail as it is. {100, 4}, {300, 4}
// become 00 00 00 64 00 00 01 2C; bits above the width are dropped.
Bytes withBE(std::initializer_list<std::pair<uint64_t, int>> fields, const std::string& tail) {
    Bytes out;
    for (const auto& [value, width] : fields)
        for (int i = width - 1; i >= 0; --i)
            out.push_back(uint8_t(value >> (8 * i)));
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// One agent serves all the exchanges and is changed between them, so the order matters: files and
// devices first, then the screenshots, and the token last.
void agentSeeds(const fs::path& out, const fs::path& work) {
    using Opcode = AgentProtocol::Opcode;
    FakeAgent::Options options;
    // replyFrame writes and reads frames on a bare TCP socket, so the agent has to speak without
    // TLS.
    options.tls = false;
    FakeAgent agent(options);
    agent.addDirectory("SYS:C");
    agent.addFile("SYS:S/Startup-Sequence",
                  latin1("C:SetPatch QUIET\nC:Version >NIL:\nLoadWB\nEndCLI >NIL:\n"));
    agent.addFile("SYS:C/Dir", textBytes(900, 'd'));
    agent.addFile("SYS:Caf\u00e9.txt", latin1("Latin-1 name\n"));
    agent.addListedFile("SYS:Prefs/Env-Archive/big.prefs", 70000);
    agent.setDevicesText("UNIT\tscsi.device\t0\t0\t512\t16384\n"
                         "NOTE\tsomething newer\n"
                         "PART\tDH0\tscsi.device\t0\t0\t512\t4\t63\t2\t64\t50465303\t0\n"
                         "PART\tDH1\tscsi.device\t0\t0\t512\t4\t63\t65\t120\t444F5303\t-5\n");
    agent.setUITree("S \"Workbench Screen\"\n"
                    "W 1 0 11 640x245 active \"Work  12% full\"\n"
                    "G 3 10 180 80x14 button - \"OK\" \"\"\n"
                    "G 4 100 180 80x14 string on \"Name\" \"Disk A\"\n"
                    "W 2 40 40 200x100 inactive \"\"\n"
                    "G 7 50 60 20x10 gadget - \"\" \"\"\n");
    const fs::path unit = work / "unit.img";
    save(unit, textBytes(4096, 'u'));
    agent.setUnitImage("scsi.device", 0, unit);

    // One request to make; `name` becomes the stem of the seed's file names.
    struct Exchange {
        std::string name;
        Opcode opcode;
        Bytes payload;
    };
    std::vector<Exchange> exchanges{
        {"info", Opcode::info, {}},
        {"list-root", Opcode::list, latin1("SYS:")},
        {"list-s", Opcode::list, latin1("SYS:S")},
        {"get-file", Opcode::getFile, latin1("SYS:S/Startup-Sequence")},
        {"get-missing", Opcode::getFile, latin1("SYS:nothing")},
        {"range", Opcode::range, withBE({{100, 4}, {300, 4}}, "SYS:C/Dir")},
        {"exec", Opcode::exec, withBE({{20, 2}}, "Version")},
        {"hash", Opcode::hash, {}},
        {"ui-tree", Opcode::uiTree, {}},
        {"devices", Opcode::devices, {}},
        {"raw-read", Opcode::rawRead, withBE({{0, 4}, {0, 4}, {512, 8}, {1024, 4}}, "scsi.device")},
    };
    // Keeps each frame so that the stream seeds below can reuse it without asking the agent again.
    std::vector<std::pair<std::string, Bytes>> frames;
    // Saves the whole frame, and the payload by itself only when the status byte at offset 4 is ok
    // and there is a payload. Other replies leave just their frame.
    const auto record = [&](const std::string& name, const Bytes& frame) {
        frames.emplace_back(name, frame);
        save(out / "agent_frame" / (name + ".bin"), frame);
        const ByteView payload = ByteView(frame).subspan(AgentProtocol::headerSize);
        if (frame[4] == uint8_t(AgentProtocol::Status::ok) && !payload.empty())
            save(out / "agent_replies" / (name + ".bin"), payload);
    };
    for (const auto& e : exchanges)
        record(e.name, replyFrame(agent, e.opcode, e.payload));
    agent.setShot(FakeAgent::shotRGB24(16, 8, 3));
    record("shot-rgb24", replyFrame(agent, Opcode::shot, {}));
    // The last list has 4 x 2 = 8 entries from 0 to 2, matching the three colours that the nine
    // bytes before it make.
    agent.setShot(
        FakeAgent::shotChunky(4, 2, {0, 0, 0, 255, 255, 255, 0, 85, 170}, {0, 1, 2, 1, 0, 2, 2, 1}));
    record("shot-chunky", replyFrame(agent, Opcode::shot, {}));
    // Set only now because the exchanges above send no token; this request sends none either.
    agent.setToken("secret");
    record("token-wanted", replyFrame(agent, Opcode::info, {}));
    // The stream of one exchange with a token: the token's reply, then the request's, sent in
    // pieces of 1, 5 and 16 bytes (the stream target's first byte).
    agent.setToken("fuzz-token");
    const Bytes accepted = replyFrame(agent, Opcode::auth, latin1("fuzz-token"));
    for (const auto& [name, frame] : frames) {
        // The first byte is the piece size less one, and the file name adds the one back: 4 gives
        // "info-5.bin". The 14 recorded frames make 42 streams.
        for (const uint8_t piece : {0, 4, 15}) {
            // Braces make a single byte holding the value; parentheses would make that many zero
            // bytes.
            Bytes stream{piece};
            stream.insert(stream.end(), accepted.begin(), accepted.end());
            stream.insert(stream.end(), frame.begin(), frame.end());
            save(out / "agent_stream" / (name + "-" + std::to_string(piece + 1) + ".bin"), stream);
        }
    }

    // The fleet's own JSON, as it saves it.
    Machine tls{*Uuid::parse("6F1C2E0A-3B7D-4C55-9E21-8A4F0B6D2C11"),
                "A1200",
                "192.0.2.7",
                7846,
                "",
                AgentTransport::tls};
    Machine plain{*Uuid::parse("0B9D7A3E-5C2F-4A11-8D3E-7F6A5B4C3D2E"),
                  "Caf\u00e9 A4000",
                  "amiga.local",
                  7900,
                  "t",
                  AgentTransport::plain};
    Machine unsettled{Uuid(), "Old", "10.0.0.2", 7846, "", AgentTransport::unsettled};
    // The three machines cover the tls, plain and unsettled transports, the last with a default
    // Uuid.
    save(out / "agent_replies" / "machines.json", MachineList::encode({tls, plain, unsettled}, {plain.id}));
    // Shared with TlsPins, so that the text it stores can be read back from here under its key.
    auto settings = std::make_shared<InMemoryFleetSettings>();
    TlsPins pins(settings);
    pins.trust("192.0.2.7:7846", std::string(64, 'a'));
    pins.trust("amiga.local:7900", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    save(out / "agent_replies" / "tls-pins.json", settings->text(TlsPins::settingsKey).value_or(""));
}

// Relays between a viewer's socket and the server, keeping what the server sent.
class RecordingRelay {
public:
    // The thread starts in the body, once all members are set up, as run() uses them at once. The
    // relay does not own the two descriptors; they must stay open until it has stopped.
    RecordingRelay(int viewer, int server) : viewer_(viewer), server_(server) {
        thread_ = std::thread([this] { run(); });
    }
    // Joins on the error path too, since destroying a joinable std::thread ends the process.
    ~RecordingRelay() { stop(); }
    // Can be called again: a second call finds nothing to join. `recorded_` has no lock, so it is
    // read only after the join.
    Bytes stop() {
        done_ = true;
        if (thread_.joinable())
            thread_.join();
        return recorded_;
    }

private:
    void run() {
        pollfd ends[2] = {{viewer_, POLLIN, 0}, {server_, POLLIN, 0}};
        uint8_t buffer[65536];
        while (!done_) {
            // The 50 ms time-out lets the loop look at `done_` again on a quiet connection, so
            // stop() does not wait for traffic.
            if (::poll(ends, 2, 50) <= 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                // A hang-up is let through as well, so that recv() reports the end and the relay
                // finishes.
                if (!(ends[i].revents & (POLLIN | POLLHUP)))
                    continue;
                const ssize_t n = ::recv(ends[i].fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    return;
                // Index 1 is the server. The viewer's bytes are forwarded but not kept, so the
                // seed holds one direction only.
                if (i == 1)
                    recorded_.insert(recorded_.end(), buffer, buffer + n);
                sendAll(i == 0 ? server_ : viewer_, ByteView(buffer, size_t(n)));
            }
        }
    }

    int viewer_, server_;
    std::atomic<bool> done_{false};
    Bytes recorded_;
    std::thread thread_;
};

// Waits (at most `tries` server messages or time-outs) for a framebuffer update.
bool pumpUntilFrame(RFBClient& client, int tries) {
    for (int i = 0; i < tries; ++i)
        if (client.pumpOnce(2.0))
            return true;
    return false;
}

// Runs a real session per colour depth, with the relay in the middle, and saves one stream for
// each.
void rfbSeeds(const fs::path& out) {
    const std::string password = "seedpass";
    for (int depth : {16, 24}) {
        OrvaneTesting::XvncServer server(depth, password, "Seed desktop", 48, 32);
        const Socket upstream(connectLoopback(server.port()));
        // The client talks into pair[0] and the relay reads and writes pair[1], passing the bytes
        // on to `upstream`.
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            throw std::runtime_error("socketpair failed");
        const Socket relayEnd(pair[1]);
        // Declared after both Sockets and so destroyed before them: the thread is joined before
        // its descriptors close.
        RecordingRelay relay(relayEnd.fd(), upstream.fd());
        RFBClient client("seed", 0);
        client.attach(pair[0]);
        client.startSession(password);
        client.requestUpdate(false);
        // Without a first update the seed would lack what it is for, so this is an error. The
        // result of the later incremental wait is ignored, and the stream is saved either way.
        if (!pumpUntilFrame(client, 10))
            throw std::runtime_error("Xvnc sent no framebuffer update");
        // A change of the screen: an incremental update of what changed.
        server.x({"xsetroot", "-solid", "#336699"}, "x11-xserver-utils");
        client.requestUpdate(true);
        pumpUntilFrame(client, 10);
        client.close();
        save(out / "rfb_stream" / ("xvnc-depth" + std::to_string(depth) + ".bin"), relay.stop());
    }
}

} // namespace

void writeFleetSeeds(const fs::path& out, const fs::path& work) {
    // An exception here skips the RFB seeds and reaches main, which prints it and returns 1.
    agentSeeds(out, work);
    rfbSeeds(out);
}

} // namespace OrvaneFuzzSeeds
