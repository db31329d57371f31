#include "diskkit/device/StreamBytes.hpp"

namespace DiskKit {

Bytes readStreamBytes(std::istream& in) {
    Bytes data;
    const std::istream::pos_type start = in.tellg();
    if (start != std::istream::pos_type(-1) && in.seekg(0, std::ios::end)) {
        const std::istream::pos_type end = in.tellg();
        in.seekg(start);
        if (end != std::istream::pos_type(-1) && end >= start)
            data.reserve(size_t(end - start) + 1); // one more, so the end shows without growing
    }
    in.clear(in.rdstate() & std::ios::badbit);
    constexpr size_t piece = size_t{1} << 20;
    for (;;) {
        const size_t have = data.size();
        // A stream of known size reads into what was reserved; zero-filling a whole piece for
        // every small file cost more than reading it.
        const size_t room = data.capacity() - have;
        data.resize(have + (room > 0 ? room : piece));
        in.read(reinterpret_cast<char*>(data.data() + have), std::streamsize(data.size() - have));
        data.resize(have + size_t(in.gcount()));
        if (!in)
            break;
    }
    // Running into the end is how every read finishes; only a real failure stays visible.
    in.clear(in.rdstate() & std::ios::badbit);
    return data;
}

} // namespace DiskKit
