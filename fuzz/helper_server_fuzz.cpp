// The disk helper's server end to end under a hostile client: the helper's own serve() (as its main
// runs it) listens on a socket in a folder of its own, and the input is played as clients would
// play it, up to and past the per-user limit, as root, as members of the helper's group (by their
// primary group or a supplementary one) and as a user outside it. As root the target runs in a
// mount namespace of its own whose /dev holds only stand-ins: loop devices over files, where the
// machine can make them (a card, a write-protected card, a card with a partition and that
// partition, a card with 4096-byte sectors, a card with a mounted volume), the node of the disk
// holding "/", a node of no device, a link, a file, a folder, null and zero; so a request names
// nothing else whatever its path. Without root it serves its own user on the machine's /dev, and no
// open may succeed.
//
// The input is a list of steps, each a command byte (the action in bits 0-2, the connection's
// slot 0-7 in bits 3-5) and its arguments:
//   0 connect  IDENTITY            (0 root, 1 member, 2 member by a supplementary group, 3 outsider)
//   1 send     N, N bytes          one send of raw bytes
//   2 frame    N, N bytes          the N bytes framed as sendMessage frames them, in one send
//   3 pass     D, N, N bytes       one send carrying 1 + D%3 descriptors of kind D/3%3 (/dev/null,
//                                  a pipe, a socket)
//   4 pause    T                   T%8 quarter milliseconds (20 ms an input at most)
//   5 half-close                   the client's end of sending
//   6 finish                       half-close, then read the reply and the end of the connection
//   7 close                        hang up without reading
// A step on a slot without a connection does nothing; at the end every open connection is
// finished in slot order. What is checked: each finished connection gets one well-formed reply
// (or, when it sent nothing, none) and then its end; an outsider gets a refusal; a version reply
// answers a version request; a descriptor comes only with {"opened": true}, for an openDevice
// request sent whole and without descriptors in its frame, and is the block device its path
// names, one of the stand-ins the policy lets out, with the access asked for, which that peer may
// have, and held exclusively unless it is root's read; and once the input is played the process
// holds the descriptors it held before, the server having taken every connection. A hang is the
// fuzzer's time-out.

#include <fcntl.h>
#include <linux/loop.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "diskhelper/helper/ConnectionLimits.hpp"
#include "diskhelper/helper/HelperServer.hpp"
#include "diskhelper/kit/DescriptorPassing.hpp"
#include "diskhelper/kit/HelperProtocol.hpp"
#include "diskhelper/kit/WholeDiskPolicy.hpp"
#include "fuzz/Descriptors.hpp"
#include "fuzz/FuzzSupport.hpp"
#include "testing/LoopDevice.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskHelperKit;
namespace fs = std::filesystem;

namespace {

[[noreturn]] void finding(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::fputs("helper_server: ", stderr);
    std::vfprintf(stderr, format, arguments);
    std::fputs("\n", stderr);
    va_end(arguments);
    std::abort();
}

// --- who connects ------------------------------------------------------------------------------

enum class Identity { root, member, supplementaryMember, outsider };
constexpr gid_t helperGroup = 61000;

struct Credentials {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
};

Credentials credentialsOf(Identity who) {
    switch (who) {
    case Identity::root:
        return {0, 0, {}};
    case Identity::member:
        return {61001, helperGroup, {}};
    case Identity::supplementaryMember:
        return {61002, 61002, {61002, helperGroup}};
    case Identity::outsider:
        break;
    }
    return {61003, 61003, {61003}};
}

// The calling thread alone becomes another user for as long as this lives: the raw system calls
// change one thread's credentials (glibc's wrappers change every thread's, the server's too), and
// the saved uid stays root so that the thread can come back. The kernel takes a connection's peer
// credentials from the thread that connects, at connect().
class ActingAs {
public:
    explicit ActingAs(const Credentials& as) {
        if (as.uid == 0)
            return;
        switched_ = true;
        if (::syscall(SYS_setgroups, as.groups.size(), as.groups.data()) != 0 ||
            ::syscall(SYS_setresgid, as.gid, as.gid, as.gid) != 0 ||
            ::syscall(SYS_setresuid, as.uid, as.uid, 0) != 0)
            finding("cannot act as uid %u: %s", unsigned(as.uid), std::strerror(errno));
    }
    ~ActingAs() {
        if (switched_ && (::syscall(SYS_setresuid, 0, 0, 0) != 0 || ::syscall(SYS_setresgid, 0, 0, 0) != 0 ||
                          ::syscall(SYS_setgroups, 0, nullptr) != 0))
            finding("cannot become root again: %s", std::strerror(errno));
    }
    ActingAs(const ActingAs&) = delete;
    ActingAs& operator=(const ActingAs&) = delete;

private:
    bool switched_ = false;
};

// --- the stand-in devices ----------------------------------------------------------------------

// A stand-in the policy lets out, and to whom.
struct Card {
    std::string node; // in the stand-in /dev
    dev_t number = 0;
    bool rootReads = false;
    bool othersRead = false;
    bool written = false;
};

struct World {
    bool asRoot = false;
    std::string socketPath;
    int listener = -1;
    std::vector<Card> cards;
    size_t descriptorsBefore = 0;
};

World& world() {
    static World instance;
    return instance;
}

void makeNode(const fs::path& path, mode_t kind, dev_t number) {
    if (::mknod(path.c_str(), kind | 0600, number) != 0)
        throw std::runtime_error("mknod " + path.string() + ": " + std::strerror(errno));
}

dev_t numberOf(const fs::path& node) {
    struct stat st {};
    if (::stat(node.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
        throw std::runtime_error(node.string() + " is no block device");
    return st.st_rdev;
}

// A loop device over `file`, made to go with the last descriptor of it (autoclear), which this
// process holds until it ends: a fuzzer that crashes leaves no device behind.
const OrvaneTesting::LoopDevice& attach(const fs::path& file, OrvaneTesting::LoopDevice::Options options) {
    // Never destroyed: the kernel detaches them when this process's descriptors close.
    static auto* devices = new std::vector<std::unique_ptr<OrvaneTesting::LoopDevice>>;
    const auto* device = devices->emplace_back(new OrvaneTesting::LoopDevice(file, options)).get();
    const int held = ::open(device->node().c_str(), O_RDONLY | O_CLOEXEC);
    loop_info64 info{};
    if (held < 0 || ::ioctl(held, LOOP_GET_STATUS64, &info) != 0)
        throw std::runtime_error("cannot read the status of " + device->node().string());
    info.lo_flags |= LO_FLAGS_AUTOCLEAR;
    if (::ioctl(held, LOOP_SET_STATUS64, &info) != 0)
        throw std::runtime_error("cannot set autoclear on " + device->node().string());
    return *device;
}

fs::path sparseFile(const fs::path& path, int64_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).close();
    fs::resize_file(path, static_cast<std::uintmax_t>(size));
    return path;
}

// A classic partition table holding one Linux partition of 1 MiB at 1 MiB.
void writePartitionTable(const fs::path& image) {
    std::array<uint8_t, 512> sector{};
    uint8_t* entry = sector.data() + 446;
    entry[4] = 0x83;
    const uint32_t start = 2048, count = 2048;
    for (int i = 0; i < 4; ++i) {
        entry[8 + i] = uint8_t(start >> (8 * i));
        entry[12 + i] = uint8_t(count >> (8 * i));
    }
    sector[510] = 0x55;
    sector[511] = 0xAA;
    std::fstream out(image, std::ios::binary | std::ios::in | std::ios::out);
    out.write(reinterpret_cast<const char*>(sector.data()), sector.size());
}

// The loop devices the stand-in /dev holds, those the policy lets out in world().cards.
void makeStandInCards(const fs::path& dev) {
    const fs::path files = dev / "backing";
    fs::create_directories(files);
    constexpr int64_t size = 4 << 20;

    const auto& card = attach(sparseFile(files / "card.img", size), {});
    const auto& locked = attach(sparseFile(files / "locked.img", size), {.readOnly = true});
    const auto& bigSectors = attach(sparseFile(files / "4k.img", size), {.sectorSize = 4096});
    const fs::path partitioned = sparseFile(files / "partitioned.img", size);
    writePartitionTable(partitioned);
    const auto& withPartition = attach(partitioned, {.partitionScan = true});
    const auto& mounted = attach(OrvaneTesting::ext4Image(files, "ext4.img", size), {});
    fs::create_directories(dev / "media" / "card");
    if (::mount(mounted.node().c_str(), (dev / "media" / "card").c_str(), "ext4", MS_RDONLY, "noload") != 0)
        throw std::runtime_error(std::string("cannot mount the ext4 stand-in: ") + std::strerror(errno));

    makeNode(dev / "card", S_IFBLK, card.number());
    makeNode(dev / "card-again", S_IFBLK, card.number());
    makeNode(dev / "locked", S_IFBLK, locked.number());
    makeNode(dev / "bigsectors", S_IFBLK, bigSectors.number());
    makeNode(dev / "partitioned", S_IFBLK, withPartition.number());
    makeNode(dev / "partitioned1", S_IFBLK, numberOf(withPartition.partitionNode(1)));
    makeNode(dev / "mounted", S_IFBLK, mounted.number());
    auto& cards = world().cards;
    cards.push_back({"/dev/card", card.number(), true, true, true});
    cards.push_back({"/dev/partitioned", withPartition.number(), true, true, true});
    cards.push_back({"/dev/locked", locked.number(), true, true, false});
    // A mounted volume's disk: root may read it; nobody else reads it, and nobody writes it.
    cards.push_back({"/dev/mounted", mounted.number(), true, false, false});
}

// The status of a run that could not start here (the replay's test counts it as skipped).
constexpr int notRunStatus = 78;

// Why this process cannot have a /dev of its own, if it cannot: asked in a child, which may try
// the namespace and the tmpfs and exit, so that this process's own attempt stays the one that
// counts.
std::optional<std::string> privateDevUnavailable() {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return std::string("no pipe: ") + std::strerror(errno);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        const char* step = nullptr;
        if (::unshare(CLONE_NEWNS) != 0)
            step = "no mount namespace of its own";
        else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            step = "its mounts cannot be made private";
        else if (::mount("none", "/tmp", "tmpfs", 0, "mode=0755") != 0)
            step = "it cannot mount a tmpfs";
        if (step) {
            const std::string why = std::string(step) + ": " + std::strerror(errno);
            [[maybe_unused]] const auto written = ::write(pipeEnds[1], why.data(), why.size());
        }
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    if (child < 0) {
        ::close(pipeEnds[0]);
        return std::string("no child process: ") + std::strerror(errno);
    }
    std::string why;
    char buffer[256];
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        why.append(buffer, static_cast<size_t>(got));
    ::close(pipeEnds[0]);
    ::waitpid(child, nullptr, 0);
    if (why.empty())
        return std::nullopt;
    return why;
}

// Makes this process's own mount namespace with a /dev of stand-ins (the machine's /dev/shm bound
// into it, for the scratch files) and fills world().cards with those the policy lets out.
void makeStandInDevices() {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        throw std::runtime_error(std::string("no mount namespace of its own: ") + std::strerror(errno));
    const fs::path dev = OrvaneFuzz::scratchTree("dev");
    if (::mount("none", dev.c_str(), "tmpfs", 0, "mode=0755") != 0)
        throw std::runtime_error(std::string("cannot mount a tmpfs: ") + std::strerror(errno));
    if (const auto whyNot = OrvaneTesting::LoopDevice::unavailableReason())
        std::fprintf(stderr, "helper_server: no stand-in cards: %s\n", whyNot->c_str());
    else
        makeStandInCards(dev);
    struct stat root {};
    if (::stat("/", &root) == 0 && major(root.st_dev) != 0)
        if (const auto disk = wholeDiskContaining(root.st_dev))
            makeNode(dev / "system", S_IFBLK, *disk);
    if (const dev_t none = makedev(7, 1048575); !blockDeviceName(none))
        makeNode(dev / "gone", S_IFBLK, none);
    makeNode(dev / "null", S_IFCHR, makedev(1, 3));
    makeNode(dev / "zero", S_IFCHR, makedev(1, 5));
    fs::permissions(dev / "null", fs::perms(0666));
    fs::permissions(dev / "zero", fs::perms(0666));
    fs::create_symlink("card", dev / "link");
    OrvaneTesting::writeText(dev / "file", "not a device\n");
    fs::create_directories(dev / "folder");
    fs::create_directories(dev / "shm");
    fs::create_directories(dev / "orvane-helper");
    fs::permissions(dev / "orvane-helper", fs::perms(0755));
    if (::mount("/dev/shm", (dev / "shm").c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(dev.c_str(), "/dev", nullptr, MS_MOVE, nullptr) != 0)
        throw std::runtime_error(std::string("cannot put the stand-ins at /dev: ") + std::strerror(errno));

    world().socketPath = "/dev/orvane-helper/helper.sock";
}

std::string openDescriptorList() {
    std::string list;
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc/self/fd", ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        list +=
            "  " + it->path().filename().string() + " -> " + fs::read_symlink(it->path(), ec).string() + "\n";
    return list;
}

// --- the client ----------------------------------------------------------------------------------

struct Connection {
    int fd = -1;
    Identity who = Identity::root;
    std::vector<uint8_t> sent;         // what the server may have read, in order
    std::vector<size_t> descriptorsAt; // where in `sent` a send with descriptors began
};

bool rootPeer(const Connection& c) {
    return world().asRoot ? c.who == Identity::root : ::geteuid() == 0;
}

bool mayBeServed(const Connection& c) {
    return !world().asRoot || c.who != Identity::outsider;
}

Connection connectAs(Identity who) {
    Connection c;
    c.who = world().asRoot ? who : Identity::member;
    c.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, world().socketPath.c_str());
    int connected = -1;
    {
        const ActingAs as(world().asRoot ? credentialsOf(c.who) : Credentials{0, 0, {}});
        connected = ::connect(c.fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    }
    if (c.fd < 0 || connected != 0)
        finding("cannot connect to the helper: %s", std::strerror(errno));
    return c;
}

int descriptorOfKind(int kind) {
    int pair[2];
    if (kind == 0)
        return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (kind == 1 ? ::pipe2(pair, O_CLOEXEC) : ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair))
        finding("cannot make a descriptor to pass: %s", std::strerror(errno));
    ::close(pair[1]);
    return pair[0];
}

// One send, with `descriptors` of `kind` attached; never blocks (a full socket takes nothing).
void sendPart(Connection& c, const uint8_t* bytes, size_t length, int descriptors = 0, int kind = 0) {
    if (length == 0)
        return;
    std::vector<int> fds;
    for (int i = 0; i < descriptors; ++i)
        fds.push_back(descriptorOfKind(kind));
    const ssize_t n = OrvaneFuzz::sendWithDescriptors(c.fd, bytes, length, fds, MSG_DONTWAIT);
    if (n <= 0)
        return; // the server hung up, or has not read what came before
    if (!fds.empty())
        c.descriptorsAt.push_back(c.sent.size());
    c.sent.insert(c.sent.end(), bytes, bytes + n);
}

// The request the server read, when the client sent one whole frame first, with no descriptor
// arriving inside it, that decodes.
std::optional<HelperRequest> requestSent(const Connection& c) {
    if (c.sent.size() < 4)
        return std::nullopt;
    const size_t length =
        (size_t{c.sent[0]} << 24) | (size_t{c.sent[1]} << 16) | (size_t{c.sent[2]} << 8) | size_t{c.sent[3]};
    if (length == 0 || length > maxRequestBytes || c.sent.size() < 4 + length)
        return std::nullopt;
    for (const size_t at : c.descriptorsAt)
        if (at < 4 + length)
            return std::nullopt;
    try {
        return decodeRequest(std::span<const uint8_t>(c.sent.data() + 4, length));
    } catch (const ProtocolError&) {
        return std::nullopt;
    }
}

// A descriptor the server handed out must be a disk the policy lets this peer have, as asked.
void checkOpened(const Connection& c, const FileDescriptor& passed) {
    const auto request = requestSent(c);
    if (!request || request->op != HelperRequest::Op::openDevice)
        finding("a descriptor came for a connection that sent no whole openDevice request");
    struct stat opened {
    }, named{};
    if (::fstat(passed.get(), &opened) != 0 || !S_ISBLK(opened.st_mode))
        finding("the descriptor passed for %s is no block device", request->path.c_str());
    if (::lstat(request->path.c_str(), &named) != 0 || !S_ISBLK(named.st_mode) ||
        named.st_rdev != opened.st_rdev)
        finding("the descriptor passed is not the device %s names", request->path.c_str());
    const Card* card = nullptr;
    for (const auto& candidate : world().cards)
        if (candidate.number == opened.st_rdev)
            card = &candidate;
    if (!card)
        finding("%s was opened, which the policy refuses", request->path.c_str());
    const bool writable = (::fcntl(passed.get(), F_GETFL) & O_ACCMODE) == O_RDWR;
    if (writable != request->writable)
        finding("%s was opened %s, not as asked", request->path.c_str(),
                writable ? "for writing" : "for reading");
    const bool root = rootPeer(c);
    if (writable ? !card->written : !(root ? card->rootReads : card->othersRead))
        finding("%s was opened %s for %s, which the policy refuses", request->path.c_str(),
                writable ? "for writing" : "for reading", root ? "root" : "a member");
    if (writable || !root) {
        const int probe = ::open(card->node.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
        if (probe >= 0) {
            ::close(probe);
            finding("%s was handed out without holding it exclusively", request->path.c_str());
        }
    }
}

constexpr auto replyWait = std::chrono::seconds(3);

// Hangs up, reads the one reply (none for a connection that sent nothing) and the end after it.
void finish(Connection& c) {
    if (c.fd < 0)
        return;
    ::shutdown(c.fd, SHUT_WR);
    const auto deadline = std::chrono::steady_clock::now() + replyWait; // clock-ok: hang bound
    ReceivedMessage message;
    try {
        message = receiveMessage(c.fd, deadline, maxReplyBytes);
    } catch (const MessageError& error) {
        if (error.closedWithoutMessage() && c.sent.empty() && mayBeServed(c)) {
            ::close(c.fd);
            c.fd = -1;
            return; // a status probe
        }
        finding("no well-formed reply after %zu bytes sent: %s", c.sent.size(), error.what());
    }
    HelperReply reply;
    try {
        reply = decodeReply(message.body);
    } catch (const ProtocolError& error) {
        finding("a reply that breaks the protocol: %s", error.what());
    }
    if (reply.opened != message.descriptor.valid())
        finding("a reply %s a descriptor",
                reply.opened ? "said it opened the device but passed no" : "passed");
    if (!mayBeServed(c) && !reply.error)
        finding("a user outside the helper's group was served");
    if (reply.version) {
        const auto request = requestSent(c);
        if (!request || request->op != HelperRequest::Op::helperVersion ||
            *reply.version != helperProtocolVersion)
            finding("a version reply to something else than a version request");
    }
    if (reply.opened)
        checkOpened(c, message.descriptor);
    message.descriptor = FileDescriptor();
    for (;;) {
        pollfd entry{c.fd, POLLIN, 0};
        if (::poll(&entry, 1, 3000) <= 0)
            finding("the connection did not end after its reply");
        char byte = 0;
        const ssize_t n = ::recv(c.fd, &byte, 1, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n > 0)
            finding("more than one reply on a connection");
        if (n < 0 && errno != ECONNRESET)
            finding("the connection failed after its reply: %s", std::strerror(errno));
        break;
    }
    ::close(c.fd);
    c.fd = -1;
}

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    std::optional<uint8_t> byte() {
        if (at_ >= size_)
            return std::nullopt;
        return data_[at_++];
    }
    // Up to `n` bytes, fewer at the end.
    std::pair<const uint8_t*, size_t> bytes(size_t n) {
        const size_t length = std::min(n, size_ - at_);
        const uint8_t* start = data_ + at_;
        at_ += length;
        return {start, length};
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

constexpr int slots = 8;

void play(Input& input, std::array<Connection, slots>& connections) {
    int pausedQuarters = 0;
    while (!input.done()) {
        const uint8_t command = *input.byte();
        Connection& c = connections[(command >> 3) & 7];
        const int action = command & 7;
        if (action == 0) {
            const auto who = input.byte();
            if (who && c.fd < 0)
                c = connectAs(static_cast<Identity>(*who % 4));
            continue;
        }
        if (action == 1 || action == 2 || action == 3) {
            const auto descriptors = action == 3 ? input.byte() : std::optional<uint8_t>(0);
            const auto length = input.byte();
            if (!descriptors || !length)
                return;
            const auto [bytes, got] = input.bytes(*length);
            if (c.fd < 0)
                continue;
            if (action == 2) {
                std::vector<uint8_t> frame{0, 0, 0, uint8_t(got)};
                frame.insert(frame.end(), bytes, bytes + got);
                sendPart(c, frame.data(), frame.size());
            } else {
                sendPart(c, bytes, got, action == 3 ? 1 + *descriptors % 3 : 0, *descriptors / 3 % 3);
            }
            continue;
        }
        if (action == 4) {
            const auto quarters = input.byte();
            if (quarters && pausedQuarters < 80) {
                pausedQuarters += *quarters % 8;
                // clock-ok: the pause is the input's, for the server to read a part on its own
                std::this_thread::sleep_for(std::chrono::microseconds(250 * (*quarters % 8)));
            }
            continue;
        }
        if (c.fd < 0)
            continue;
        if (action == 5) {
            ::shutdown(c.fd, SHUT_WR);
        } else if (action == 6) {
            finish(c);
        } else {
            ::close(c.fd);
            c.fd = -1;
        }
    }
}

// Connections the server has not taken yet (they hold no descriptor until it does).
bool connectionsWaiting() {
    pollfd entry{world().listener, POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0;
}

// Waits for the server to have taken every connection of the input and closed what it opened for
// them; what it still holds after that long it leaked.
void expectDescriptorsBack() {
    const auto deadline = std::chrono::steady_clock::now() + replyWait; // clock-ok: hang bound
    while (connectionsWaiting() || OrvaneFuzz::openDescriptorCount() != world().descriptorsBefore) {
        if (std::chrono::steady_clock::now() > deadline) // clock-ok: hang bound
            finding("%zu descriptors open after the input, %zu before:\n%s",
                    OrvaneFuzz::openDescriptorCount(), world().descriptorsBefore,
                    openDescriptorList().c_str());
        // clock-ok: a poll; the loop ends on the event
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

std::vector<uint8_t> framed(const HelperRequest& request) {
    const auto body = encodeRequest(request);
    std::vector<uint8_t> frame{uint8_t(body.size() >> 24), uint8_t(body.size() >> 16),
                               uint8_t(body.size() >> 8), uint8_t(body.size())};
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

HelperReply ask(Identity who, const HelperRequest& request) {
    Connection c = connectAs(who);
    const auto frame = framed(request);
    sendPart(c, frame.data(), frame.size());
    ::shutdown(c.fd, SHUT_WR);
    ReceivedMessage message = receiveMessage(c.fd, std::chrono::steady_clock::now() + replyWait,
                                             maxReplyBytes); // clock-ok: hang bound
    ::close(c.fd);
    return decodeReply(message.body);
}

// Before the first input: the server answers, the stand-ins are there for those who may open
// them, the identities reach the server, and a user past the limit is turned away, which opens the
// server's lasting descriptors (its refusal desk's): no input finds them new.
void warmUp() {
    if (!ask(Identity::root, {}).version)
        finding("the server gave no version");
    if (!world().cards.empty()) {
        for (const auto& [who, path, writable] : {std::tuple{Identity::member, "/dev/card", true},
                                                  std::tuple{Identity::root, "/dev/mounted", false}}) {
            const HelperReply reply = ask(who, {HelperRequest::Op::openDevice, path, writable});
            if (!reply.opened)
                finding("the stand-in %s cannot be opened: %s", path, reply.error.value_or("").c_str());
        }
    }
    if (world().asRoot) {
        if (!ask(Identity::outsider, {}).error)
            finding("a user outside the group was served: the identities do not reach the server");
    }
    std::array<Connection, OrvaneDiskHelper::ConnectionLimits::perUser + 1> idle;
    for (auto& c : idle)
        c = connectAs(Identity::member);
    ::shutdown(idle.back().fd, SHUT_WR);
    const ReceivedMessage refusal =
        receiveMessage(idle.back().fd, std::chrono::steady_clock::now() + replyWait,
                       maxReplyBytes); // clock-ok: hang bound
    if (!decodeReply(refusal.body).error)
        finding("a user past the limit of %d connections was served",
                OrvaneDiskHelper::ConnectionLimits::perUser);
    ::close(idle.back().fd);
    idle.back().fd = -1;
    for (auto& c : idle)
        finish(c);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::signal(SIGPIPE, SIG_IGN);
    // The server logs every connection on standard error; a fuzzer's reports go there.
    std::cerr.rdbuf(nullptr);
    World& w = world();
    w.asRoot = ::geteuid() == 0;
    static OrvaneDiskHelper::ServerSettings settings;
    settings.policy.admitLoopDevices = true;
    if (w.asRoot) {
        // Root without a mount namespace of its own (a container without the privilege) would
        // serve the machine's own disks: the target does not run there, and says so.
        if (const auto whyNot = privateDevUnavailable()) {
            std::fprintf(stderr, "helper_server: not run: %s\n", whyNot->c_str());
            std::_Exit(notRunStatus);
        }
        try {
            makeStandInDevices();
        } catch (const std::exception& error) {
            finding("the stand-in devices cannot be made: %s", error.what());
        }
        settings.peers.group = helperGroup;
    } else {
        std::fprintf(stderr, "helper_server: not root: serving this user on the machine's /dev, without "
                             "identities or stand-in cards\n");
        w.socketPath = (OrvaneFuzz::scratchTree("helper") / "helper.sock").string();
        settings.peers.group = ::getegid();
    }
    settings.peers.groupName = "orvane-fuzz";
    w.listener = OrvaneDiskHelper::listenAt(w.socketPath);
    std::thread([listener = w.listener] { OrvaneDiskHelper::serve(listener, settings); }).detach();
    warmUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Counted for each input: between inputs libFuzzer itself may open some (the symbolizer's
    // pipes, when it names a newly reached function).
    world().descriptorsBefore = OrvaneFuzz::openDescriptorCount();
    Input input(data, size);
    std::array<Connection, slots> connections;
    play(input, connections);
    for (auto& c : connections)
        finish(c);
    expectDescriptorsBack();
    return 0;
}
