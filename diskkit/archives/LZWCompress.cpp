#include "diskkit/archives/LZWCompress.hpp"

#include <algorithm>
#include <fstream>
#include <vector>

#include "diskkit/archives/internal/ExtractionRoot.hpp"
#include "diskkit/device/StreamBytes.hpp"

namespace VadozIrezEve {

namespace fs = std::filesystem;

namespace {

// Width changes and CLEAR codes skip to the end of the current group of eight codes. Like
// ncompress and gzip, the groups are counted from where the current code width began; the
// fallback pass does not pad at width changes, for streams from writers that never did.
Bytes decodePass(ByteView data, bool padWidthChanges) {
    const int maxBits = data[2] & 0x1F;
    const bool blockMode = (data[2] & 0x80) != 0;
    if (maxBits < 9 || maxBits > 16) {
        throw LZWCompressError::corrupt("maxbits " + std::to_string(maxBits));
    }
    const uint32_t tableSize = 1u << maxBits;
    std::vector<uint16_t> prefix(tableSize, 0);
    std::vector<uint8_t> suffix(tableSize, 0);
    for (uint32_t i = 0; i < 256; ++i) {
        suffix[i] = static_cast<uint8_t>(i);
    }
    uint32_t freeCode = blockMode ? 257 : 256;
    int width = 9;
    uint32_t maxCode = 511;
    int64_t previous = -1;
    uint8_t firstByte = 0;
    const uint8_t* codes = data.data() + 3;
    const uint64_t totalBits = (data.size() - 3) * 8;
    uint64_t bitPos = 0;
    uint64_t phaseStart = 0;
    Bytes out;
    // Text packs about eight to one; reserving that much address space (touched only as it
    // fills) spares most regrowth copies. Capped, so hostile input cannot ask for more.
    out.reserve(std::min<size_t>(data.size() * 8, size_t{256} << 20));
    std::vector<uint8_t> stack;
    stack.reserve(tableSize);

    auto padToGroup = [&](uint64_t pos, int w) {
        const uint64_t group = static_cast<uint64_t>(w) * 8;
        const uint64_t rel = pos - phaseStart;
        return phaseStart + (rel + group - 1) / group * group;
    };

    for (;;) {
        if (freeCode > maxCode) {
            if (padWidthChanges) {
                bitPos = padToGroup(bitPos, width);
            }
            phaseStart = bitPos;
            ++width;
            maxCode = width >= maxBits ? tableSize : (1u << width) - 1;
        }
        if (bitPos + static_cast<uint64_t>(width) > totalBits) {
            return out;
        }
        // Read `width` bits, least significant first.
        uint32_t code = 0;
        {
            const uint64_t byte = bitPos >> 3;
            const int shift = static_cast<int>(bitPos & 7);
            uint32_t window = 0;
            for (int k = 0; k < 4 && byte + static_cast<uint64_t>(k) < data.size() - 3; ++k) {
                window |= static_cast<uint32_t>(codes[byte + static_cast<uint64_t>(k)]) << (8 * k);
            }
            code = (window >> shift) & ((1u << width) - 1);
        }
        const uint64_t next = bitPos + static_cast<uint64_t>(width);
        if (blockMode && code == 256) {
            bitPos = next;
            bitPos = padToGroup(bitPos, width);
            phaseStart = bitPos;
            width = 9;
            maxCode = 511;
            freeCode = 256;
            continue;
        }
        if (previous == -1) {
            if (code > 255) {
                throw LZWCompressError::corrupt("first code " + std::to_string(code));
            }
            out.push_back(static_cast<uint8_t>(code));
            previous = code;
            firstByte = static_cast<uint8_t>(code);
            bitPos = next;
            continue;
        }
        if (code > freeCode) {
            throw LZWCompressError::corrupt("code " + std::to_string(code) + " beyond table " +
                                            std::to_string(freeCode));
        }
        uint32_t current = code;
        if (code == freeCode) {
            if (freeCode >= tableSize) {
                throw LZWCompressError::corrupt("code " + std::to_string(code) + " beyond table " +
                                                std::to_string(freeCode));
            }
            stack.push_back(firstByte);
            current = static_cast<uint32_t>(previous);
        }
        while (current > 255) {
            if (stack.size() >= tableSize) {
                throw LZWCompressError::corrupt("code " + std::to_string(code) + " beyond table " +
                                                std::to_string(freeCode));
            }
            stack.push_back(suffix[current]);
            current = prefix[current];
        }
        firstByte = static_cast<uint8_t>(current);
        stack.push_back(firstByte);
        const size_t at = out.size();
        out.resize(at + stack.size());
        std::reverse_copy(stack.begin(), stack.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
        stack.clear();
        if (freeCode < tableSize) {
            prefix[freeCode] = static_cast<uint16_t>(previous);
            suffix[freeCode] = firstByte;
            ++freeCode;
        }
        previous = code;
        bitPos = next;
    }
}

Bytes readWholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw fs::filesystem_error("cannot read the file", path,
                                   std::error_code(errno ? errno : ENOENT, std::generic_category()));
    }
    Bytes data = readStreamBytes(in);
    if (in.bad()) {
        throw fs::filesystem_error("cannot read the file", path,
                                   std::error_code(EIO, std::generic_category()));
    }
    return data;
}

} // namespace

bool LZWCompress::isCompressData(ByteView data) {
    return data.size() >= 3 && data[0] == 0x1F && data[1] == 0x9D;
}

Bytes LZWCompress::decompress(ByteView data) {
    if (!isCompressData(data)) {
        throw LZWCompressError::notCompressData();
    }
    try {
        return decodePass(data, true);
    } catch (const LZWCompressError& first) {
        try {
            return decodePass(data, false);
        } catch (const LZWCompressError&) {
            throw first;
        }
    }
}

fs::path LZWCompress::decompressFile(const fs::path& url) {
    const std::string name = url.filename().string();
    if (name.size() < 3 ||
        (name.compare(name.size() - 2, 2, ".Z") != 0 && name.compare(name.size() - 2, 2, ".z") != 0)) {
        throw fs::filesystem_error("the name does not end in .Z", url,
                                   std::make_error_code(std::errc::invalid_argument));
    }
    const Bytes data = decompress(readWholeFile(url));
    fs::path output = url;
    output.replace_filename(name.substr(0, name.size() - 2));
    // Refuses to replace a folder; a file or link at the name is replaced by the rename.
    writeFileAtomically(output, data);
    fs::remove(url);
    return output;
}

} // namespace VadozIrezEve
