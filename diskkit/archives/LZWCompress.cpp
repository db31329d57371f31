#include "diskkit/archives/LZWCompress.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "diskkit/archives/internal/ExtractionRoot.hpp"
#include "diskkit/device/HostInput.hpp"

namespace DiskKit {

namespace fs = std::filesystem;

namespace {

// Output is handed on in pieces of about this size, so memory stays bounded whatever the input
// expands to (compress turns 300 MiB of zeros into 43 KB).
constexpr size_t outputPiece = size_t{2} << 20;
// Output kept after it was handed on, so most strings can still be copied from it.
constexpr size_t historyBytes = size_t{1} << 20;

// The packed codes after the three header bytes: whole in memory, or read from a file a piece
// at a time, so a file is never held whole. at() is asked for rising positions within a pass;
// rewind() starts a pass again.
class CodeInput {
public:
    explicit CodeInput(ByteView data) : whole_(data.subspan(3)), size_(whole_.size()) {
        window_ = whole_.data();
        windowEnd_ = size_;
    }
    CodeInput(const OpenedFileInput& file, const fs::path& path, uint64_t fileSize)
        : file_(&file), path_(&path), size_(fileSize - 3), buffer_(kPiece) {}

    uint64_t size() const { return size_; }

    // The bytes from `at` on: four of them, or all that are left when fewer; nullptr at or past
    // the end. Reading may find the file shorter than measured, which lowers size().
    const uint8_t* at(uint64_t at) {
        if (at + 4 > windowEnd_ && windowEnd_ < size_ && at < size_)
            refill(at);
        return at < windowEnd_ ? window_ + (at - windowStart_) : nullptr;
    }

    void rewind() {
        if (file_ != nullptr)
            windowEnd_ = 0; // read again from the start when next asked
    }

private:
    static constexpr size_t kPiece = size_t{64} << 10;

    void refill(uint64_t at) {
        windowStart_ = at;
        const uint64_t want = std::min<uint64_t>(buffer_.size(), size_ - at);
        const size_t got =
            readFileInputAt(*file_, *path_, 3 + at, MutableByteView(buffer_.data(), size_t(want)));
        // A file that shrank since it was measured ends where its bytes end.
        if (got < want)
            size_ = at + got;
        window_ = buffer_.data();
        windowEnd_ = at + got;
    }

    ByteView whole_;
    const OpenedFileInput* file_ = nullptr;
    const fs::path* path_ = nullptr;
    uint64_t size_ = 0;
    Bytes buffer_;
    const uint8_t* window_ = nullptr;
    uint64_t windowStart_ = 0;
    uint64_t windowEnd_ = 0;
};

// Width changes and CLEAR codes skip to the end of the current group of eight codes. Like
// ncompress and gzip, the groups are counted from where the current code width began; the
// fallback pass does not pad at width changes, for streams from writers that never did.
//
// A code's string is its previous code's string plus one byte, and both were just written one
// after the other: so each code's string lies whole in the output, where its first part was
// written. Strings are copied from there while that part of the output is still held; older
// ones are rebuilt back to front from the prefix table, as classic decoders do for all of them
// (a chain of dependent loads per byte, which is where their time goes).
void decodePass(uint8_t flags, CodeInput& input, bool padWidthChanges, std::optional<int64_t> limit,
                const std::function<void(ByteView)>& emit) {
    const int maxBits = flags & 0x1F;
    const bool blockMode = (flags & 0x80) != 0;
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
    input.rewind();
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
        const uint64_t byte = bitPos >> 3;
        const uint8_t* codes = input.at(byte);
        if (bitPos + static_cast<uint64_t>(width) > input.size() * 8) {
            if (fill > handed) {
                emit(ByteView(buffer + handed, fill - handed));
            }
            return;
        }
        // Read `width` bits, least significant first.
        uint32_t code = 0;
        {
            const int shift = static_cast<int>(bitPos & 7);
            uint32_t window = 0;
            if (byte + 4 <= input.size()) {
                window = uint32_t(codes[0]) | uint32_t(codes[1]) << 8 | uint32_t(codes[2]) << 16 |
                         uint32_t(codes[3]) << 24;
            } else {
                for (uint64_t k = 0; k < 4 && byte + k < input.size(); ++k) {
                    window |= static_cast<uint32_t>(codes[k]) << (8 * k);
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
void decodeEitherWay(uint8_t flags, CodeInput& input, std::optional<int64_t> limit,
                     const std::function<void(ByteView)>& emit, const std::function<void()>& restart) {
    try {
        decodePass(flags, input, true, limit, emit);
    } catch (const LZWCompressError& first) {
        if (first.kind() != LZWCompressError::Kind::corrupt) {
            throw;
        }
        restart();
        try {
            decodePass(flags, input, false, limit, emit);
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
    CodeInput input(data);
    decodeEitherWay(
        data[2], input, maxOutputBytes,
        [&](ByteView piece) { out.insert(out.end(), piece.begin(), piece.end()); }, [&] { out.clear(); });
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
    const OpenedFileInput file = openFileInput(input);
    std::array<uint8_t, 3> header{};
    if (readFileInputAt(file, input, 0, header) < header.size() || !isCompressData(header)) {
        throw LZWCompressError::notCompressData();
    }
    // A device gives no size here; its bytes are read until they end, as a file's would be if
    // it shrank (the stand-in is far beyond any device and keeps the bit count in range).
    CodeInput codes(file, input, file.size.value_or(uint64_t{1} << 56));
    // Streamed into a temporary file and renamed into place: the output never has to fit in
    // memory, and a failure leaves neither a partial output nor a missing input. Refuses to
    // replace a folder; a file or link at the name is replaced by the rename.
    writeFileAtomically(
        output,
        [&](StreamingFileSink& sink) {
            decodeEitherWay(
                header[2], codes, maxOutputBytes, [&](ByteView piece) { sink.write(piece); },
                [&] { sink.restart(); });
        },
        flush);
}

} // namespace DiskKit
