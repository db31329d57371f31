#include "diskkit/formats/PrefsPatcher.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

#include "diskkit/device/AmigaText.hpp"
#include "diskkit/device/DiskFault.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "diskkit/formats/LenientFields.hpp"
#include "diskkit/formats/TextEncoding.hpp"
#include "diskkit/formats/ToolingError.hpp"

namespace DiskKit {

namespace {

bool chunkIdAt(ByteView data, uint64_t at, const char* id) {
    return at + 4 <= data.size() && std::memcmp(data.data() + at, id, 4) == 0;
}

struct ChunkAt {
    uint64_t offset; // of the chunk id
    uint64_t size;   // data bytes, without pad
};

bool isPrefForm(ByteView data) {
    return data.size() >= 12 && chunkIdAt(data, 0, "FORM") && chunkIdAt(data, 8, "PREF");
}

// The first chunk with `id` among the chunks of the FORM, or nothing. Only chunks whose data lies
// wholly inside the file are considered.
std::optional<ChunkAt> findChunk(ByteView data, const char* id) {
    const uint64_t formEnd = uint64_t(readBE32(data, 4)) + 8;
    uint64_t at = 12;
    while (at + 8 <= data.size() && at < formEnd) {
        const uint64_t size = readBE32(data, size_t(at) + 4);
        if (at + 8 + size > data.size())
            return std::nullopt;
        if (chunkIdAt(data, at, id))
            return ChunkAt{at, size};
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}

std::string hex(uint64_t v) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(v));
    return buffer;
}

bool isPrintableAscii(ByteView bytes) {
    for (uint8_t b : bytes) {
        if (b < 0x20 || b > 0x7E)
            return false;
    }
    return true;
}

// Replaces the chunk's whole extent (pad included) and fixes the form size.
Bytes replaceChunk(ByteView data, const ChunkAt& chunk, ByteView newChunk, const std::string& path) {
    const uint64_t oldLength = 8 + chunk.size + (chunk.size & 1);
    const int64_t formSize = int64_t(readBE32(data, 4)) + int64_t(newChunk.size()) - int64_t(oldLength);
    if (formSize < 0 || formSize > int64_t(UINT32_MAX))
        throw ToolingError::invalidFormat("Form size out of range in: " + path);
    Bytes out(data.begin(), data.begin() + int64_t(chunk.offset));
    out.insert(out.end(), newChunk.begin(), newChunk.end());
    out.insert(out.end(), data.begin() + int64_t(std::min<uint64_t>(chunk.offset + oldLength, data.size())),
               data.end());
    writeBE32(out, uint32_t(formSize), 4);
    return out;
}

// The classic InputPrefs structure starts with a 16-byte NUL-padded keymap name and is 44 bytes
// long (later systems append fields). Recognised when the name field holds printable text ended
// by a NUL.
constexpr size_t keymapFieldSize = 16;
constexpr size_t classicInputPrefsSize = 44;

std::optional<size_t> classicKeymapLength(ByteView chunkData) {
    if (chunkData.size() < classicInputPrefsSize)
        return std::nullopt;
    const auto field = chunkData.first(keymapFieldSize);
    const auto nul = std::find(field.begin(), field.end(), uint8_t(0));
    if (nul == field.end())
        return std::nullopt;
    const size_t length = size_t(nul - field.begin());
    if (!isPrintableAscii(field.first(length)))
        return std::nullopt;
    // An empty classic name is an all-zero field; a leading zero followed by anything else is the
    // high byte of a length prefix.
    if (length == 0 && std::any_of(field.begin(), field.end(), [](uint8_t b) { return b != 0; }))
        return std::nullopt;
    return length;
}

} // namespace

void PrefsPatcher::patchWBPattern(const std::string& path, const std::string& backdropPath) {
    Bytes data = readOrThrow(path);
    if (!isPrefForm(data))
        throw ToolingError::invalidFormat("Not a valid PREF IFF file: " + path);
    auto chunk = findChunk(data, "PTRN");
    if (!chunk)
        throw ToolingError::invalidFormat("No PTRN chunk found in: " + path);
    if (chunk->size < 24)
        throw ToolingError::invalidFormat("PTRN chunk too small (" + std::to_string(chunk->size) + ")");
    const Bytes name = fitsLatin1(backdropPath) ? lossyLatin1Bytes(backdropPath)
                                                : Bytes(backdropPath.begin(), backdropPath.end());
    if (name.size() > 255)
        throw ToolingError::invalidFormat("Backdrop name too long (" + std::to_string(name.size()) +
                                          " bytes)");

    const uint32_t dataSize = uint32_t(24 + name.size());
    Bytes newChunk{'P', 'T', 'R', 'N'};
    const Bytes size = bytesBE32(dataSize);
    newChunk.insert(newChunk.end(), size.begin(), size.end());
    const auto* oldData = data.data() + chunk->offset + 8;
    newChunk.insert(newChunk.end(), oldData, oldData + 22);
    // The name length is a 16-bit field; writing only its low byte would keep a stale high byte.
    newChunk.push_back(uint8_t(name.size() >> 8));
    newChunk.push_back(uint8_t(name.size()));
    newChunk.insert(newChunk.end(), name.begin(), name.end());
    if (dataSize % 2 != 0)
        newChunk.push_back(0);
    writeOrThrow(path, replaceChunk(data, *chunk, newChunk, path));
}

std::string PrefsPatcher::patchKeymap(const std::string& path, const std::string& keymap) {
    Bytes data = readOrThrow(path);
    if (!isPrefForm(data))
        throw ToolingError::invalidFormat("Not a valid PREF IFF file: " + path);
    auto chunk = findChunk(data, "INPT");
    if (!chunk)
        throw ToolingError::invalidFormat("INPT chunk not found in: " + path);
    const size_t dataStart = size_t(chunk->offset) + 8;
    ByteView chunkData = ByteView(data).subspan(dataStart, size_t(chunk->size));
    const Bytes name(keymap.begin(), keymap.end());

    if (auto oldLength = classicKeymapLength(chunkData)) {
        if (name.size() > keymapFieldSize - 1)
            throw ToolingError::invalidFormat("Keymap name too long (at most 15 characters): " + keymap);
        if (!isPrintableAscii(name))
            throw ToolingError::invalidFormat("Keymap name must be plain ASCII: " + keymap);
        const std::string oldName(chunkData.begin(), chunkData.begin() + int64_t(*oldLength));
        std::fill(data.begin() + int64_t(dataStart), data.begin() + int64_t(dataStart + keymapFieldSize), 0);
        std::copy(name.begin(), name.end(), data.begin() + int64_t(dataStart));
        writeOrThrow(path, data);
        return oldName;
    }

    // A length-prefixed name: a 16-bit length, the name, a pad byte after an odd length, then
    // the rest of the chunk, which stays as it is.
    const uint64_t oldLength = chunkData.size() >= 2 ? readBE16(chunkData, 0) : UINT64_MAX;
    const uint64_t oldField = oldLength == UINT64_MAX ? 0 : 2 + oldLength + (oldLength & 1);
    if (oldLength == UINT64_MAX || 2 + oldLength > chunkData.size() ||
        (oldLength == 0 && chunkData.size() >= classicInputPrefsSize))
        throw ToolingError::invalidFormat("INPT chunk has an unknown layout in: " + path);
    if (name.size() > 0xFFFF)
        throw ToolingError::invalidFormat("Keymap name too long: " + keymap);
    const ByteView oldBytes = chunkData.subspan(2, size_t(oldLength));
    const bool ascii = std::all_of(oldBytes.begin(), oldBytes.end(), [](uint8_t b) { return b < 0x80; });
    const std::string oldName = ascii ? std::string(oldBytes.begin(), oldBytes.end()) : "?";

    Bytes field{uint8_t(name.size() >> 8), uint8_t(name.size())};
    field.insert(field.end(), name.begin(), name.end());
    if (name.size() % 2 != 0)
        field.push_back(0);
    const uint64_t keptFrom = std::min<uint64_t>(oldField, chunkData.size());
    const uint64_t newSize = field.size() + (chunkData.size() - keptFrom);
    if (newSize > UINT32_MAX)
        throw ToolingError::invalidFormat("INPT chunk too large in: " + path);

    Bytes newChunk{'I', 'N', 'P', 'T'};
    const Bytes size = bytesBE32(uint32_t(newSize));
    newChunk.insert(newChunk.end(), size.begin(), size.end());
    newChunk.insert(newChunk.end(), field.begin(), field.end());
    newChunk.insert(newChunk.end(), chunkData.begin() + int64_t(keptFrom), chunkData.end());
    if (newSize % 2 != 0)
        newChunk.push_back(0);
    writeOrThrow(path, replaceChunk(data, *chunk, newChunk, path));
    return oldName;
}

bool PrefsPatcher::patchLibraryName(const std::string& path, const std::string& newName,
                                    const std::function<void(const std::string&)>& onInfo,
                                    const std::function<void(const std::string&)>& onError) {
    const std::string tag = "patch-library-name: ";
    auto failWith = [&](const std::string& message) {
        onError(tag + message);
        return false;
    };
    auto readData = readHostFile(path);
    if (!readData)
        return failWith("cannot read '" + path + "'");
    Bytes data = std::move(*readData);
    auto lw = [&](uint64_t at) { return at > uint64_t(INT64_MAX) ? 0u : readBE32OrZero(data, int64_t(at)); };

    if (lw(0) != 0x3F3)
        return failWith("not an Amiga HUNK file");
    const uint64_t names = lw(4);
    const uint64_t headerBase = 8 + 4 * names;
    const uint64_t hunkCount = lw(headerBase);
    const uint64_t firstHunk = lw(headerBase + 4);
    const uint64_t lastHunk = lw(headerBase + 8);
    if (lastHunk < firstHunk || lastHunk - firstHunk + 1 != hunkCount)
        return failWith("hunk header is inconsistent; refusing to patch");

    // The size table: one longword per hunk, plus one more when both memory bits are set.
    std::vector<uint64_t> sizeEntryAt;
    uint64_t at = headerBase + 12;
    for (uint64_t i = 0; i < hunkCount; ++i) {
        if (at + 4 > data.size())
            return failWith("hunk size table runs past the end of the file");
        sizeEntryAt.push_back(at);
        at += (lw(at) & 0xC0000000u) == 0xC0000000u ? 8 : 4;
    }

    // Code hunks with memory flags are passed over together with the blocks that belong to
    // them (relocations, symbols, debug data, end markers), counting hunks as they go.
    uint64_t hunkIndex = 0;
    std::optional<uint64_t> codeAt;
    while (at + 4 <= data.size() && hunkIndex < hunkCount) {
        const uint32_t type = lw(at);
        if (type == 0x3E9) {
            codeAt = at;
            break;
        }
        if ((type & 0xFFFF) == 0x3E9) {
            at += 8 + 4 * uint64_t(lw(at + 4) & 0x3FFFFFFF);
            ++hunkIndex;
        } else if (type == 0x3EC && hunkIndex > 0) {
            at += 4;
            while (at + 4 <= data.size() && lw(at) != 0)
                at += 8 + 4 * uint64_t(lw(at));
            at += 4;
        } else if (type == 0x3F0 && hunkIndex > 0) {
            at += 4;
            while (at + 4 <= data.size() && lw(at) != 0)
                at += 8 + 4 * uint64_t(lw(at) & 0xFFFFFF);
            at += 4;
        } else if (type == 0x3F1 && hunkIndex > 0) {
            at += 8 + 4 * uint64_t(lw(at + 4));
        } else if (type == 0x3F2 && hunkIndex > 0) {
            at += 4;
        } else {
            break;
        }
    }
    if (!codeAt)
        return failWith("HUNK_CODE not found");

    const uint64_t codeLongs = lw(*codeAt + 4);
    const uint64_t codeStart = *codeAt + 8;
    const uint64_t codeEnd = codeStart + 4 * codeLongs;
    if (codeLongs > 0x3FFFFFFF || codeEnd > data.size())
        return failWith("code hunk runs past the end of the file");
    const bool relocFollows = lw(codeEnd) == 0x3EC && codeEnd + 4 <= data.size();

    std::optional<uint64_t> romTag;
    for (uint64_t r = 0; codeLongs > 0 && r + 2 < 4 * codeLongs; r += 2) {
        if (readBE16OrZero(data, int64_t(codeStart + r)) == 0x4AFC) {
            romTag = r;
            break;
        }
    }
    if (!romTag)
        return failWith("RomTag (0x4AFC) not found in code");
    const uint64_t nameOffset = lw(codeStart + *romTag + 14);
    if (codeStart + nameOffset >= data.size())
        return failWith("rt_Name offset " + hex(nameOffset) + " out of range");
    Bytes oldName;
    for (uint64_t i = codeStart + nameOffset; i < data.size() && data[i] != 0; ++i)
        oldName.push_back(data[i]);
    onInfo(tag + "old ln_Name = '" + latin1ToUtf8(oldName) + "' at code offset " + hex(nameOffset));

    Bytes block(newName.begin(), newName.end());
    block.push_back(0);
    while (block.size() % 4 != 0)
        block.push_back(0);
    const uint64_t addedLongs = block.size() / 4;
    if (codeLongs + addedLongs > 0x3FFFFFFF)
        return failWith("new code length too large");

    // Pointers to the name are relocated against the code hunk itself, by its real index.
    std::vector<uint64_t> sites;
    if (relocFollows) {
        uint64_t r = codeEnd + 4;
        while (true) {
            const uint64_t count = lw(r);
            if (count == 0 || r + 8 + 4 * count > data.size())
                break;
            const uint64_t target = lw(r + 4);
            for (uint64_t k = 0; k < count; ++k) {
                const uint64_t offset = lw(r + 8 + 4 * k);
                if (target == firstHunk + hunkIndex && offset + 4 <= 4 * codeLongs &&
                    lw(codeStart + offset) == nameOffset)
                    sites.push_back(offset);
            }
            r += 8 + 4 * count;
        }
    }
    if (sites.empty()) {
        if (*romTag + 18 > 4 * codeLongs)
            return failWith("RomTag runs past the end of the code");
        sites.push_back(*romTag + 14);
    }
    std::string list = "[";
    for (size_t i = 0; i < sites.size(); ++i)
        list += (i ? ", \"" : "\"") + hex(sites[i]) + "\"";
    list += "]";
    onInfo(tag + "patching " + std::to_string(sites.size()) + " site(s): " + list);

    // LoadSeg allocates each hunk by its size-table entry, so the entry must grow with the code
    // (memory bits kept); otherwise the new name would lie outside the loaded hunk.
    const uint64_t entryAt = sizeEntryAt[hunkIndex];
    const uint32_t entry = lw(entryAt);
    const uint64_t entryLongs = entry & 0x3FFFFFFF;
    if (entryLongs < codeLongs)
        return failWith("hunk size table entry is smaller than the code; refusing to patch");
    if (entryLongs + addedLongs > 0x3FFFFFFF)
        return failWith("new hunk size too large");

    Bytes out(data.begin(), data.begin() + int64_t(codeEnd));
    out.insert(out.end(), block.begin(), block.end());
    out.insert(out.end(), data.begin() + int64_t(codeEnd), data.end());
    for (uint64_t site : sites)
        writeBE32(out, uint32_t(4 * codeLongs), size_t(codeStart + site));
    writeBE32(out, uint32_t(codeLongs + addedLongs), size_t(*codeAt + 4));
    writeBE32(out, uint32_t((entry & 0xC0000000u) | uint32_t(entryLongs + addedLongs)), size_t(entryAt));

    try {
        writeHostFileAtomically(path, out);
    } catch (const std::system_error& e) {
        // A disk that failed or is full is no file that cannot be patched: the caller must not
        // go on as if only this library were left out.
        if (isDiskFault(e))
            throw;
        return failWith("failed to write '" + path + "': " + e.what());
    }
    onInfo(tag + "'" + path + "' patched \u2014 ln_Name now '" + newName + "'");
    return true;
}

} // namespace DiskKit
