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
}

} // namespace OrvaneFuzzSeeds
