/*
 * Builds Amiga load files in memory as big-endian longs. residentLibrary wraps the code from
 * residentLibraryCode in a single hunk and has amigaLoadFile add the header and the relocations.
 * The pointers in that code are offsets from the start of the hunk, and the relocations let a
 * loader turn them into addresses.
 */
#include "testing/HunkFiles.hpp"

#include <algorithm>

namespace OrvaneTesting {

using DiskKit::Bytes;

namespace {

void appendLong(Bytes& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

// Rounds up: 13 gives 16, 16 stays 16 and 17 gives 32.
size_t paddedTo16(size_t size) {
    return (size + 15) / 16 * 16;
}

} // namespace

Bytes amigaLoadFile(const std::vector<LoadFileHunk>& hunks) {
    Bytes out;
    appendLong(out, hunkHeaderID);
    appendLong(out, 0);
    appendLong(out, uint32_t(hunks.size()));
    appendLong(out, 0);
    // This is the number of the last hunk, so the list must hold at least one.
    appendLong(out, uint32_t(hunks.size() - 1));
    for (const auto& hunk : hunks)
        appendLong(out, hunk.sizeFlags | uint32_t(hunk.content.size() / 4));
    for (const auto& hunk : hunks) {
        appendLong(out, hunk.type);
        appendLong(out, uint32_t(hunk.content.size() / 4));
        out.insert(out.end(), hunk.content.begin(), hunk.content.end());
        if (!hunk.relocs.empty()) {
            appendLong(out, hunkReloc32ID);
            // A count of zero ends the groups, so a group without offsets would cut the list
            // short.
            for (const auto& [target, offsets] : hunk.relocs) {
                appendLong(out, uint32_t(offsets.size()));
                appendLong(out, target);
                for (uint32_t offset : offsets)
                    appendLong(out, offset);
            }
            appendLong(out, 0);
        }
        appendLong(out, hunkEndID);
    }
    return out;
}

Bytes residentLibraryCode(const std::string& name, const std::string& idString) {
    const size_t nameAt = 28;
    // The extra byte keeps room for the closing zero: a name of 12 letters takes 16 bytes and puts
    // the id string at 44. The total is 28 plus a multiple of 16, which keeps the content a
    // multiple of four bytes.
    const size_t idAt = nameAt + paddedTo16(name.size() + 1);
    Bytes code(idAt + paddedTo16(idString.size() + 1));
    DiskKit::writeBE16(code, 0x4AFC, 0);
    DiskKit::writeBE32(code, 0, 2);
    DiskKit::writeBE32(code, uint32_t(nameAt), 14);
    DiskKit::writeBE32(code, uint32_t(idAt), 18);
    DiskKit::writeBE32(code, uint32_t(nameAt), 24);
    std::copy(name.begin(), name.end(), code.begin() + long(nameAt));
    std::copy(idString.begin(), idString.end(), code.begin() + long(idAt));
    return code;
}

Bytes residentLibrary(const std::string& name, const std::string& idString) {
    return amigaLoadFile(
        {LoadFileHunk{hunkCodeID, residentLibraryCode(name, idString), {{0, {2, 14, 18, 24}}}}});
}

} // namespace OrvaneTesting
