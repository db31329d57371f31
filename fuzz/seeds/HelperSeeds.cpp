// Seeds of the disk helper's targets: requests and replies as the helper's own encoder writes
// them, and the same framed as a client sends them.

#include <string>
#include <vector>

#include "diskhelper/kit/HelperProtocol.hpp"
#include "fuzz/seeds/SeedWriter.hpp"

namespace fs = std::filesystem;
using namespace DiskHelperKit;

namespace OrvaneFuzzSeeds {

namespace {

// A frame as sendMessage writes it, after the target's first byte (its plan of chunks and the
// descriptors they carry).
Bytes framed(uint8_t plan, const std::vector<uint8_t>& body, size_t declared) {
    Bytes out{plan, uint8_t(declared >> 24), uint8_t(declared >> 16), uint8_t(declared >> 8),
              uint8_t(declared)};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A script of the helper_server target: a command byte per step (the action in bits 0-2, the
// connection's slot in bits 3-5) and its arguments, as the target's header lists them.
class ServerScript {
public:
    enum Who : uint8_t { root, member, supplementaryMember, outsider };
    enum Kind : uint8_t { nullFile, pipeEnd, socketEnd };

    ServerScript& connect(int slot, Who who) { return step(slot, 0, {who}); }
    ServerScript& raw(int slot, const std::vector<uint8_t>& bytes) { return step(slot, 1, sized(bytes)); }
    // A request as callHelper sends it: sendMessage's frame of encodeRequest's body, in one send.
    ServerScript& request(int slot, const HelperRequest& request) {
        return step(slot, 2, sized(encodeRequest(request)));
    }
    ServerScript& frame(int slot, const std::string& body) {
        return step(slot, 2, sized({body.begin(), body.end()}));
    }
    ServerScript& pass(int slot, int count, Kind kind, const std::vector<uint8_t>& bytes) {
        std::vector<uint8_t> arguments{uint8_t(kind * 3 + (count - 1))};
        const auto rest = sized(bytes);
        arguments.insert(arguments.end(), rest.begin(), rest.end());
        return step(slot, 3, arguments);
    }
    ServerScript& pause(int slot, int quarterMilliseconds) {
        return step(slot, 4, {uint8_t(quarterMilliseconds)});
    }
    ServerScript& halfClose(int slot) { return step(slot, 5, {}); }
    ServerScript& finish(int slot) { return step(slot, 6, {}); }
    ServerScript& close(int slot) { return step(slot, 7, {}); }
    const Bytes& bytes() const { return bytes_; }

private:
    static std::vector<uint8_t> sized(const std::vector<uint8_t>& bytes) {
        std::vector<uint8_t> out{uint8_t(bytes.size())};
        out.insert(out.end(), bytes.begin(), bytes.end());
        return out;
    }
    ServerScript& step(int slot, uint8_t action, const std::vector<uint8_t>& arguments) {
        bytes_.push_back(uint8_t(slot << 3 | action));
        bytes_.insert(bytes_.end(), arguments.begin(), arguments.end());
        return *this;
    }
    Bytes bytes_;
};

std::vector<uint8_t> header(size_t declared) {
    return {uint8_t(declared >> 24), uint8_t(declared >> 16), uint8_t(declared >> 8), uint8_t(declared)};
}

void writeServerSeeds(const fs::path& folder) {
    using S = ServerScript;
    const auto open = [](const std::string& path, bool writable) {
        return HelperRequest{HelperRequest::Op::openDevice, path, writable};
    };
    const HelperRequest version{HelperRequest::Op::helperVersion, "", false};
    auto asked = [&](S::Who who, const HelperRequest& request) {
        return S().connect(0, who).request(0, request).finish(0);
    };
    // One request each, as each of the peers: the stand-ins the policy lets out and those it refuses.
    save(folder / "version-root.bin", asked(S::root, version).bytes());
    save(folder / "version-outsider.bin", asked(S::outsider, version).bytes());
    save(folder / "card-member-write.bin", asked(S::member, open("/dev/card", true)).bytes());
    save(folder / "card-supplementary-read.bin",
         asked(S::supplementaryMember, open("/dev/card", false)).bytes());
    save(folder / "card-outsider-write.bin", asked(S::outsider, open("/dev/card", true)).bytes());
    save(folder / "locked-write.bin", asked(S::member, open("/dev/locked", true)).bytes());
    save(folder / "locked-read.bin", asked(S::member, open("/dev/locked", false)).bytes());
    save(folder / "mounted-root-read.bin", asked(S::root, open("/dev/mounted", false)).bytes());
    save(folder / "mounted-member-read.bin", asked(S::member, open("/dev/mounted", false)).bytes());
    save(folder / "mounted-root-write.bin", asked(S::root, open("/dev/mounted", true)).bytes());
    const std::pair<const char*, const char*> refused[] = {{"partition", "/dev/partitioned1"},
                                                           {"big-sectors", "/dev/bigsectors"},
                                                           {"system", "/dev/system"},
                                                           {"gone", "/dev/gone"},
                                                           {"null", "/dev/null"},
                                                           {"link", "/dev/link"},
                                                           {"file", "/dev/file"},
                                                           {"folder", "/dev/folder"},
                                                           {"missing", "/dev/missing"},
                                                           {"dot-dot", "/dev/../dev/card"},
                                                           {"relative", "card"},
                                                           {"socket", "/dev/orvane-helper/helper.sock"}};
    for (const auto& [name, path] : refused)
        save(folder / ("refused-" + std::string(name) + ".bin"), asked(S::root, open(path, true)).bytes());
    save(folder / "card-dot-path.bin", asked(S::member, open("/dev/./card", true)).bytes());
    save(folder / "partitioned-root-write.bin", asked(S::root, open("/dev/partitioned", true)).bytes());
    // Two holders of one card: the second exclusive open meets the first.
    save(folder / "card-twice.bin", S().connect(0, S::member)
                                        .connect(1, S::supplementaryMember)
                                        .request(0, open("/dev/card", true))
                                        .request(1, open("/dev/card-again", true))
                                        .finish(0)
                                        .finish(1)
                                        .bytes());
    // Past the per-user limit: six idle connections of one member, then a request on each.
    S crowd;
    for (int slot = 0; slot < 6; ++slot)
        crowd.connect(slot, S::member);
    crowd.connect(6, S::root).connect(7, S::outsider);
    for (int slot = 0; slot < 8; ++slot)
        crowd.request(slot, open("/dev/card", false));
    for (int slot = 7; slot >= 0; --slot)
        crowd.finish(slot);
    save(folder / "past-the-limit.bin", crowd.bytes());
    // A request in pieces of one byte, with pauses between: the server reads it across reads.
    const auto frame = [&] {
        auto bytes = encodeRequest(open("/dev/card", false));
        auto framed = header(bytes.size());
        framed.insert(framed.end(), bytes.begin(), bytes.end());
        return framed;
    }();
    S pieces;
    pieces.connect(0, S::member);
    for (size_t i = 0; i < frame.size(); ++i) {
        pieces.raw(0, {frame[i]});
        if (i % 8 == 0)
            pieces.pause(0, 2);
    }
    save(folder / "request-in-pieces.bin", pieces.finish(0).bytes());
    // Descriptors along the header, inside the body, across two reads, and after the frame.
    const std::vector<uint8_t> head(frame.begin(), frame.begin() + 4), body(frame.begin() + 4, frame.end());
    save(folder / "descriptor-with-header.bin",
         S().connect(0, S::member).pass(0, 1, S::nullFile, head).raw(0, body).finish(0).bytes());
    save(folder / "descriptors-in-body.bin",
         S().connect(0, S::root).raw(0, head).pass(0, 3, S::pipeEnd, body).finish(0).bytes());
    save(folder / "descriptors-across-reads.bin", S().connect(0, S::member)
                                                      .pass(0, 1, S::socketEnd, {head[0], head[1]})
                                                      .pass(0, 1, S::nullFile, {head[2], head[3]})
                                                      .raw(0, body)
                                                      .finish(0)
                                                      .bytes());
    save(folder / "descriptor-after-frame.bin",
         S().connect(0, S::member).raw(0, frame).pass(0, 1, S::pipeEnd, {'x'}).finish(0).bytes());
    // Framing that breaks: cut short by a half close, an early close, an empty frame, one over the
    // limit, a frame that is no JSON, a second request after the first, a status probe.
    save(
        folder / "cut-short.bin",
        S().connect(0, S::member).raw(0, {frame.begin(), frame.begin() + 10}).halfClose(0).finish(0).bytes());
    save(folder / "early-close.bin", S().connect(0, S::member)
                                         .raw(0, {frame.begin(), frame.begin() + 10})
                                         .close(0)
                                         .connect(0, S::member)
                                         .request(0, version)
                                         .close(0)
                                         .bytes());
    save(folder / "empty-frame.bin", S().connect(0, S::member).raw(0, header(0)).finish(0).bytes());
    save(folder / "over-the-limit.bin",
         S().connect(0, S::member).raw(0, header(maxRequestBytes + 1)).raw(0, body).finish(0).bytes());
    save(folder / "not-json.bin",
         S().connect(0, S::root).frame(0, "{\"op\": \"openDevice\", \"path\": ").finish(0).bytes());
    save(folder / "nul-in-path.bin", S().connect(0, S::root)
                                         .request(0, open(std::string("/dev/card\0/dev/system", 21), true))
                                         .finish(0)
                                         .bytes());
    save(folder / "two-requests.bin",
         S().connect(0, S::member).request(0, version).request(0, open("/dev/card", true)).finish(0).bytes());
    save(folder / "status-probe.bin", S().connect(0, S::member).halfClose(0).finish(0).bytes());
}

} // namespace

void writeHelperSeeds(const fs::path& out) {
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> bodies = {
        {"version-request", encodeRequest({HelperRequest::Op::helperVersion, "", false})},
        {"open-read", encodeRequest({HelperRequest::Op::openDevice, "/dev/sdb", false})},
        {"open-write", encodeRequest({HelperRequest::Op::openDevice, "/dev/mmcblk0", true})},
        {"open-odd-path",
         encodeRequest({HelperRequest::Op::openDevice, "/dev/disk/by-id/usb-Gen\u00e9ric_0:0", true})},
        {"reply-version", encodeReply({std::string(helperProtocolVersion), false, std::nullopt})},
        {"reply-opened", encodeReply({std::nullopt, true, std::nullopt})},
        {"reply-error",
         encodeReply({std::nullopt, false, std::string("sdb holds a system volume (mounted at /)")})},
    };
    for (const auto& [name, body] : bodies) {
        save(out / "helper_request" / (name + ".json"), ByteView(body.data(), body.size()));
        save(out / "helper_framing" / (name + ".bin"), framed(0, body, body.size()));
    }
    const auto request = encodeRequest({HelperRequest::Op::openDevice, "/dev/sdb", true});
    save(out / "helper_framing" / "with-descriptor.bin", framed(1, request, request.size()));
    save(out / "helper_framing" / "two-descriptors.bin", framed(2, request, request.size()));
    // One descriptor with each of the first two one-byte chunks: two reads, two descriptors.
    save(out / "helper_framing" / "descriptors-across-reads.bin",
         framed(0b00'00'01'01, request, request.size()));
    // One descriptor with the second four-byte chunk, inside the body.
    save(out / "helper_framing" / "descriptor-in-body.bin", framed(0b10'00'01'00, request, request.size()));
    save(out / "helper_framing" / "cut-short.bin", framed(0, request, request.size() + 10));
    save(out / "helper_framing" / "too-long.bin", framed(0, request, maxRequestBytes + 1));
    writeServerSeeds(out / "helper_server");
}

} // namespace OrvaneFuzzSeeds
