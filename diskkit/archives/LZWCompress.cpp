#include "diskkit/archives/LZWCompress.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "diskkit/archives/internal/ExtractionRoot.hpp"
#include "diskkit/device/HostInput.hpp"

namespace VadozIrezEve {

namespace fs = std::filesystem;

namespace {

// Output is handed on in pieces of about this size, so memory stays bounded whatever the input
// expands to (compress turns 300 MiB of zeros into 43 KB).
constexpr size_t outputPiece = size_t{2} << 20;
// Output kept after it was handed on, so most strings can still be copied from it.
constexpr size_t historyBytes = size_t{1} << 20;

// Width changes and CLEAR codes skip to the end of the current group of eight codes. Like
// ncompress and gzip, the groups are counted from where the current code width began; the
// fallback pass does not pad at width changes, for streams from writers that never did.
//
// A code's string is its previous code's string plus one byte, and both were just written one
// after the other: so each code's string lies whole in the output, where its first part was
// written. Strings are copied from there while that part of the output is still held; older
// ones are rebuilt back to front from the prefix table, as classic decoders do for all of them
// (a chain of dependent loads per byte, which is where their time goes).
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
    std::vector<uint64_t> start(tableSize, 0); // where the string was written, from the output's start
    for (uint32_t i = 0; i < 256; ++i) {
        suffix[i] = static_cast<uint8_t>(i);
    }
    uint32_t freeCode = blockMode ? 257 : 256;
    int width = 9;
    uint32_t maxCode = 511;
    int64_t previous = -1;
    uint64_t previousAt = 0;
    const uint8_t* codes = data.data() + 3;
    const uint64_t codeBytes = data.size() - 3;
    const uint64_t totalBits = codeBytes * 8;
    uint64_t bitPos = 0;
    uint64_t phaseStart = 0;
    const uint64_t cap = limit ? uint64_t(std::max<int64_t>(*limit, 0)) : UINT64_MAX;
    uint64_t produced = 0;
    // History, a piece, the longest string and the 16 bytes short copies may overrun.
    Bytes out(historyBytes + outputPiece + tableSize + 32);
    uint8_t* const buffer = out.data();
    uint64_t base = 0; // output position of buffer[0]
    size_t fill = 0;   // bytes of the buffer in use
    size_t handed = 0; // of which handed on
    auto slide = [&] {
        emit(ByteView(buffer + handed, fill - handed));
        const size_t keep = std::min(fill, historyBytes);
        std::memmove(buffer, buffer + fill - keep, keep);
        base += fill - keep;
        fill = keep;
        handed = keep;
    };
    auto account = [&](uint64_t n) {
        produced += n;
        if (produced > cap) {
            throw LZWCompressError::outputTooLarge(int64_t(cap));
        }
    };
    // Copies through a register for short strings, so source and target may overlap.
    auto copy = [](uint8_t* to, const uint8_t* from, size_t n) {
        if (n <= 16) {
            uint8_t chunk[16];
            std::memcpy(chunk, from, 16);
            std::memcpy(to, chunk, 16);
        } else {
            std::memmove(to, from, n);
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
            if (fill > handed) {
                emit(ByteView(buffer + handed, fill - handed));
            }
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
        if (fill >= historyBytes + outputPiece) {
            slide();
        }
        uint8_t* const to = buffer + fill;
        const uint64_t at = base + fill;
        if (previous == -1) {
            if (code > 255) {
                throw LZWCompressError::corrupt("first code " + std::to_string(code));
            }
            account(1);
            *to = static_cast<uint8_t>(code);
            fill += 1;
            previous = code;
            previousAt = at;
            bitPos = next;
            continue;
        }
        if (code > freeCode || (code == freeCode && freeCode >= tableSize)) {
            throw LZWCompressError::corrupt("code " + std::to_string(code) + " beyond table " +
                                            std::to_string(freeCode));
        }
        size_t len;
        if (code < 256) {
            len = 1;
            account(len);
            *to = static_cast<uint8_t>(code);
        } else if (code == freeCode) {
            // The previous string again plus its own first byte; it was written just before.
            const size_t before = length[previous];
            len = before + 1;
            account(len);
            copy(to, buffer + (previousAt - base), before);
            to[before] = to[0];
        } else {
            len = length[code];
            account(len);
            if (start[code] >= base) {
                copy(to, buffer + (start[code] - base), len);
            } else {
                // The table only ever links a code to a lower one, so the walk ends after
                // exactly len - 1 steps.
                uint32_t current = code;
                size_t pos = len - 1;
                while (current > 255) {
                    to[pos--] = suffix[current];
                    current = prefix[current];
                }
                to[pos] = static_cast<uint8_t>(current);
            }
        }
        fill += len;
        if (freeCode < tableSize) {
            prefix[freeCode] = static_cast<uint16_t>(previous);
            suffix[freeCode] = to[0];
            length[freeCode] = length[previous] + 1;
            start[freeCode] = previousAt;
            ++freeCode;
        }
        previous = code;
        previousAt = at;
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
    fs::path output = url;
    output.replace_filename(name.substr(0, name.size() - 2));
    decompressFileTo(url, output, maxOutputBytes, flush);
    fs::remove(url);
    return output;
}

void LZWCompress::decompressFileTo(const fs::path& input, const fs::path& output,
                                   std::optional<int64_t> maxOutputBytes, bool flush) {
    const Bytes data = readFileInput(input);
    if (!isCompressData(data)) {
        throw LZWCompressError::notCompressData();
    }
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
}

} // namespace VadozIrezEve
