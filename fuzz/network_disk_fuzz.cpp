// The reads of a disk on a networked Amiga: the input is the remote disk (whole 512-byte
// sectors). Its first MiB and RDB areas are staged into a local file, then the regions to copy
// are narrowed to the blocks its PFS3 partitions use, reading their metadata from the remote
// disk. Whatever the disk holds, the regions stay inside it and only the kit's errors come out.

#include <algorithm>
#include <cstdlib>

#include "buildkit/inspect/NetworkDiskReader.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace BuildKit::NetworkDiskReader;
using DiskKit::Bytes;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int64_t diskSize = int64_t((size + 511) / 512 * 512);
    Source source;
    // The remote answers exactly what lies on the disk; a read past its end comes back short,
    // which is a failed attempt.
    source.read = [&](int64_t offset, int64_t length, std::stop_token) {
        Bytes answer;
        if (offset < 0 || length < 0 || offset > diskSize)
            return answer;
        const int64_t end = std::min(diskSize, offset + length);
        answer.assign(size_t(end - offset), 0);
        if (offset < int64_t(size))
            std::copy(data + offset, data + std::min<int64_t>(end, int64_t(size)), answer.begin());
        return answer;
    };
    source.sleep = [](std::chrono::milliseconds, std::stop_token) {};
    const auto staged = OrvaneFuzz::scratchFolder() / "staged.img";
    OrvaneFuzz::expectKitErrorsOnly([&] {
        stageMetadata(source, diskSize, staged);
        for (const auto& region : narrowToUsed({{0, diskSize}}, staged, source))
            if (region.offset < 0 || region.length <= 0 || region.offset + region.length > diskSize)
                std::abort();
    });
    return 0;
}
