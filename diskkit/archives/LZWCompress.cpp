#include "diskkit/archives/LZWCompress.hpp"

#include <algorithm>
#include <functional>
#include <vector>

#include "diskkit/archives/internal/ExtractionRoot.hpp"
#include "diskkit/device/HostInput.hpp"

namespace VadozIrezEve {

namespace fs = std::filesystem;

namespace {

// Output is handed on in pieces of about this size, so memory stays bounded whatever the input
// expands to (compress turns 300 MiB of zeros into 43 KB).
constexpr size_t outputPiece = size_t{1} << 20;

// Width changes and CLEAR codes skip to the end of the current group of eight codes. Like
// ncompress and gzip, the groups are counted from where the current code width began; the
// fallback pass does not pad at width changes, for streams from writers that never did.
//
// Each code's string is written straight into place, back to front, from the string lengths
// kept beside the table, so no stack and no reversal is needed.
void decodePass(ByteView data, bool padWidthChanges, std::optional<int64_t> limit,
                const std::function<void(ByteView)>& emit) {
    const int maxBits = data[2] & 0x1F;
    const bool blockMode = (data[2] & 0x80) != 0;
    if (maxBits < 9 || maxBits > 16) {
        throw LZWCompressError::corrupt("maxbits " + std::to_string(maxBits));
    }
    const uint32_t tableSize = 1u << maxBits;
    std::vector<uint16_t> prefix(tableSize, 0);
    std::vector<uint8_t> suffix(tableSize, 0);
    std::vector<uint32_t> length(tableSize, 1);
    for (uint32_t i = 0; i < 256; ++i) {
        suffix[i] = static_cast<uint8_t>(i);
    }
    uint32_t freeCode = blockMode ? 257 : 256;
    int width = 9;
    uint32_t maxCode = 511;
    int64_t previous = -1;
    uint8_t firstByte = 0;
    const uint8_t* codes = data.data() + 3;
    const uint64_t codeBytes = data.size() - 3;
    const uint64_t totalBits = codeBytes * 8;
    uint64_t bitPos = 0;
    uint64_t phaseStart = 0;
    const uint64_t cap = limit ? uint64_t(std::max<int64_t>(*limit, 0)) : UINT64_MAX;
    uint64_t produced = 0;
    // Room for a whole piece plus the longest string, so a string never has to be split.
    Bytes out(outputPiece + tableSize + 1);
    size_t fill = 0;
    auto flush = [&] {
        if (fill > 0) {
            emit(ByteView(out.data(), fill));
            fill = 0;
        }
    };
    auto account = [&](uint64_t n) {
        produced += n;
        if (produced > cap) {
            throw LZWCompressError::outputTooLarge(int64_t(cap));
        }
    };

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
            flush();
            return;
        }
        // Read `width` bits, least significant first.
        uint32_t code = 0;
        {
            const uint64_t byte = bitPos >> 3;
            const int shift = static_cast<int>(bitPos & 7);
            uint32_t window = 0;
            if (byte + 4 <= codeBytes) {
                window = uint32_t(codes[byte]) | uint32_t(codes[byte + 1]) << 8 |
                         uint32_t(codes[byte + 2]) << 16 | uint32_t(codes[byte + 3]) << 24;
            } else {
                for (int k = 0; k < 4 && byte + static_cast<uint64_t>(k) < codeBytes; ++k) {
                    window |= static_cast<uint32_t>(codes[byte + static_cast<uint64_t>(k)]) << (8 * k);
                }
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
        if (fill >= outputPiece) {
            flush();
        }
        if (previous == -1) {
            if (code > 255) {
                throw LZWCompressError::corrupt("first code " + std::to_string(code));
            }
            account(1);
            out[fill++] = static_cast<uint8_t>(code);
            previous = code;
            firstByte = static_cast<uint8_t>(code);
            bitPos = next;
            continue;
        }
        if (code > freeCode || (code == freeCode && freeCode >= tableSize)) {
            throw LZWCompressError::corrupt("code " + std::to_string(code) + " beyond table " +
                                            std::to_string(freeCode));
        }
        // The table only ever links a code to a lower one, so every walk ends after exactly
        // length - 1 steps and stays inside the room reserved above.
        uint32_t current = code;
        size_t len = length[code];
        size_t pos;
        if (code == freeCode) {
            len = size_t(length[previous]) + 1;
            out[fill + len - 1] = firstByte;
            current = static_cast<uint32_t>(previous);
            pos = fill + len - 2;
        } else {
            pos = fill + len - 1;
        }
        account(len);
        while (current > 255) {
            out[pos--] = suffix[current];
            current = prefix[current];
        }
        out[pos] = static_cast<uint8_t>(current);
        firstByte = static_cast<uint8_t>(current);
        fill += len;
        if (freeCode < tableSize) {
            prefix[freeCode] = static_cast<uint16_t>(previous);
            suffix[freeCode] = firstByte;
            length[freeCode] = length[previous] + 1;
            ++freeCode;
        }
        previous = code;
        bitPos = next;
    }
}

// Runs the padded pass, and the unpadded one when the first finds the stream corrupt; `restart`
// discards what the first pass produced. The first pass's error is the one reported.
void decodeEitherWay(ByteView data, std::optional<int64_t> limit, const std::function<void(ByteView)>& emit,
                     const std::function<void()>& restart) {
    try {
        decodePass(data, true, limit, emit);
    } catch (const LZWCompressError& first) {
        if (first.kind() != LZWCompressError::Kind::corrupt) {
            throw;
        }
        restart();
        try {
            decodePass(data, false, limit, emit);
        } catch (const LZWCompressError&) {
            throw first;
        }
    }
}

} // namespace

bool LZWCompress::isCompressData(ByteView data) {
    return data.size() >= 3 && data[0] == 0x1F && data[1] == 0x9D;
}

Bytes LZWCompress::decompress(ByteView data, std::optional<int64_t> maxOutputBytes) {
    if (!isCompressData(data)) {
        throw LZWCompressError::notCompressData();
    }
    Bytes out;
    // Text packs about eight to one; reserving that much address space (touched only as it
    // fills) spares most regrowth copies. Capped, so hostile input cannot ask for more.
    size_t reserve = std::min<size_t>(data.size() * 8, size_t{256} << 20);
    if (maxOutputBytes)
        reserve = std::min<size_t>(reserve, size_t(std::max<int64_t>(*maxOutputBytes, 0)));
    out.reserve(reserve);
    decodeEitherWay(
        data, maxOutputBytes, [&](ByteView piece) { out.insert(out.end(), piece.begin(), piece.end()); },
        [&] { out.clear(); });
    return out;
}

fs::path LZWCompress::decompressFile(const fs::path& url, std::optional<int64_t> maxOutputBytes, bool flush) {
    const std::string name = url.filename().string();
    if (name.size() < 3 ||
        (name.compare(name.size() - 2, 2, ".Z") != 0 && name.compare(name.size() - 2, 2, ".z") != 0)) {
        throw fs::filesystem_error("the name does not end in .Z", url,
                                   std::make_error_code(std::errc::invalid_argument));
    }
    const Bytes data = readFileInput(url);
    if (!isCompressData(data)) {
        throw LZWCompressError::notCompressData();
    }
    fs::path output = url;
    output.replace_filename(name.substr(0, name.size() - 2));
    // Streamed into a temporary file and renamed into place: the output never has to fit in
    // memory, and a failure leaves neither a partial output nor a missing input. Refuses to
    // replace a folder; a file or link at the name is replaced by the rename.
    writeFileAtomically(
        output,
        [&](StreamingFileSink& sink) {
            decodeEitherWay(
                data, maxOutputBytes, [&](ByteView piece) { sink.write(piece); }, [&] { sink.restart(); });
        },
        flush);
    fs::remove(url);
    return output;
}

} // namespace VadozIrezEve
