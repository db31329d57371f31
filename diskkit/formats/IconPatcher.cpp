/*
 * Patches Workbench icon bytes in two ways: header fields are overwritten at fixed offsets, while
 * strings of variable length are replaced by joining the bytes before them, a new part and the
 * bytes after them. The header pointers are tested only for zero or non-zero, as a sign that a
 * part is present; its place is found by walking on from the header in stored order: drawer data,
 * images, default tool, tool types, tool-window string. Whatever follows an edited part, such as a
 * colour image, is carried along.
 */
#include "diskkit/formats/IconPatcher.hpp"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "diskkit/device/AmigaText.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "diskkit/formats/IconImageDecoder.hpp"
#include "diskkit/formats/IconMetadata.hpp"
#include "diskkit/formats/LenientFields.hpp"
#include "diskkit/formats/TextEncoding.hpp"
#include "diskkit/formats/ToolingError.hpp"

namespace DiskKit {

namespace L = DiskObjectLayout;
namespace fs = std::filesystem;

namespace {

ToolingError notAnIcon(const std::string& path) {
    return ToolingError::invalidFormat("Not a valid .info file: " + path);
}

// Advances past the drawer data and the images; false when they do not fit the data.
bool skipFixedParts(ByteView data, uint64_t& cursor, std::optional<size_t>* drawerDataStart) {
    // The caller must have checked that the header is complete. After that each check keeps cursor
    // at or before the end of the data, so the unsigned subtractions cannot wrap. The images start
    // at 78, or at 78 + 56 = 134 behind drawer data.
    cursor = L::headerSize;
    if (readBE32OrZero(data, L::drawerDataPointer) != 0) {
        if (data.size() < L::headerSize + L::drawerDataSize)
            return false;
        if (drawerDataStart != nullptr)
            *drawerDataStart = L::headerSize;
        cursor = L::headerSize + L::drawerDataSize;
    }
    for (size_t pointer : {L::normalImagePointer, L::selectedImagePointer}) {
        if (readBE32OrZero(data, int64_t(pointer)) == 0)
            continue;
        if (data.size() - cursor < L::imageHeaderSize)
            return false;
        // Width, height and depth sit at bytes 4, 6 and 8 of the image header. The size includes
        // that header, so cursor lands on the next part.
        const uint64_t size =
            planarImageSize(readBE16(data, size_t(cursor) + 4), readBE16(data, size_t(cursor) + 6),
                            readBE16(data, size_t(cursor) + 8));
        if (size > data.size() - cursor)
            return false;
        cursor += size;
    }
    return true;
}

// One length-prefixed string; false when it does not fit.
bool skipString(ByteView data, uint64_t& cursor) {
    if (data.size() - cursor < 4)
        return false;
    // The length counts the bytes after the prefix: a length of 6 moves cursor by 10.
    const uint64_t length = readBE32(data, size_t(cursor));
    if (length > data.size() - cursor - 4)
        return false;
    cursor += 4 + length;
    return true;
}

// The stored length includes the closing zero byte: "abc" becomes a length of 4, three characters
// and a zero, eight bytes in all.
Bytes stringPart(const Bytes& text) {
    Bytes part = bytesBE32(uint32_t(text.size() + 1));
    part.insert(part.end(), text.begin(), text.end());
    part.push_back(0);
    return part;
}

} // namespace

// Returns nothing as soon as a part before the tool-window string does not fit. On success
// toolTypesStart and toolTypesEnd are set together and lie inside the data, which the import and
// export rely on when they slice there.
std::optional<IconPatcher::DiskObjectOffsets> IconPatcher::walkDiskObject(ByteView data) {
    if (!hasIconMagic(data))
        return std::nullopt;
    DiskObjectOffsets offsets;
    uint64_t cursor = 0;
    if (!skipFixedParts(data, cursor, &offsets.drawerDataStart))
        return std::nullopt;
    if (readBE32(data, L::defaultToolPointer) != 0 && !skipString(data, cursor))
        return std::nullopt;
    if (readBE32(data, L::toolTypesPointer) != 0) {
        offsets.toolTypesStart = size_t(cursor);
        if (data.size() - cursor < 4)
            return std::nullopt;
        // The block opens with 4 × (strings + 1), not with the number of strings: 12 announces two
        // strings and 4 announces none.
        const uint32_t count = readBE32(data, size_t(cursor));
        if (count < 4)
            return std::nullopt;
        cursor += 4;
        for (uint32_t i = 0; i + 1 < count / 4; ++i) {
            if (!skipString(data, cursor))
                return std::nullopt;
        }
        offsets.toolTypesEnd = size_t(cursor);
    }
    // The tool-window string follows the tool types; a broken one leaves the colour part unknown.
    if (readBE32(data, L::toolWindowPointer) == 0 || skipString(data, cursor))
        offsets.classicEnd = size_t(cursor);
    return offsets;
}

std::optional<size_t> IconPatcher::borderlessFlagOffset(ByteView data) {
    auto offsets = walkDiskObject(data);
    if (!offsets || !offsets->classicEnd)
        return std::nullopt;
    auto form = findColourIconForm(data, *offsets->classicEnd);
    if (!form)
        return std::nullopt;
    // The FORM size leaves out its own 8 bytes of id and size. A size that reaches past the data
    // is clipped to it.
    const uint64_t formEnd = std::min<uint64_t>(uint64_t(readBE32(data, *form + 4)) + 8 + *form, data.size());
    uint64_t c = *form + 12;
    while (c + 8 <= formEnd) {
        const uint64_t size = readBE32(data, size_t(c) + 4);
        if (c + 8 + size > formEnd)
            return std::nullopt;
        // The flag is the third payload byte: 8 bytes of chunk header plus 2 give c + 10. A FACE
        // chunk with fewer than 6 payload bytes counts as having no flag.
        if (std::memcmp(data.data() + c, "FACE", 4) == 0)
            return size >= 6 ? std::optional<size_t>(size_t(c) + 10) : std::nullopt;
        // Chunks start on even offsets within the FORM, so a payload of 5 bytes advances by 8 + 5
        // + 1 = 14.
        c += 8 + size + (size & 1);
    }
    return std::nullopt;
}

bool IconPatcher::setBorderless(Bytes& data) {
    auto flag = borderlessFlagOffset(data);
    // A flag that is already set also gives false, which lets patchBorderless leave the file
    // unwritten.
    if (!flag || (data[*flag] & 1) != 0)
        return false;
    data[*flag] |= 1;
    return true;
}

bool IconPatcher::patchBorderless(const std::string& path) {
    Bytes data = readOrThrow(path);
    if (!setBorderless(data))
        return false;
    writeOrThrow(path, data);
    return true;
}

IconPatcher::BorderlessCounts IconPatcher::patchBorderlessDir(const std::string& dir) {
    BorderlessCounts counts;
    std::error_code ec;
    // A directory that cannot be opened gives counts of zero, not an exception.
    fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    if (ec)
        return counts;
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        const fs::path& p = it->path();
        std::string ext = p.extension().string();
        // Lower-casing makes ".INFO" match too. The unsigned char parameter matters because
        // std::tolower is undefined for negative values other than EOF.
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        if (ext != ".info" || it->is_directory(ec))
            continue;
        // Counted before the attempt, so an icon without a colour image, or one already
        // borderless, raises total alone. A ToolingError from one icon is counted and the walk
        // goes on.
        ++counts.total;
        try {
            if (patchBorderless(p.string()))
                ++counts.patched;
        } catch (const ToolingError&) {
            ++counts.failed;
        }
    }
    return counts;
}

void IconPatcher::patchStack(const std::string& path, uint32_t size) {
    Bytes data = readOrThrow(path);
    if (!hasIconMagic(data))
        throw notAnIcon(path);
    // The stack size fills bytes 74 to 77, the last of the header, so the full header required by
    // the magic check covers this write.
    writeBE32(data, size, L::stackSize);
    writeOrThrow(path, data);
}

void IconPatcher::patchTypeDrawer(const std::string& path) {
    Bytes data = readOrThrow(path);
    if (!hasIconMagic(data))
        throw notAnIcon(path);
    // Only the type byte changes. No drawer data is added, so an icon without it still gets the
    // warning from update when drawer values are given.
    data[L::iconType] = uint8_t(IconMetadata::IconType::drawer);
    writeOrThrow(path, data);
}

std::optional<std::pair<int32_t, int32_t>> IconPatcher::iconPosition(const std::string& path) {
    Bytes data = readOrThrow(path);
    if (data.size() < L::headerSize)
        return std::nullopt;
    const uint32_t x = readBE32(data, L::currentX);
    const uint32_t y = readBE32(data, L::currentY);
    // This value in either coordinate means no position is returned, even when the other one holds
    // a number.
    if (x == 0x80000000u || y == 0x80000000u)
        return std::nullopt;
    return std::make_pair(int32_t(x), int32_t(y));
}

uint16_t IconPatcher::infoType(const std::string& path) {
    Bytes data = readOrThrow(path);
    if (data.size() < 50)
        throw ToolingError::invalidFormat("File too small: " + path);
    // The type byte that patchTypeDrawer writes is the high byte of this value: a drawer followed
    // by a zero byte reads as 0x0200.
    return readBE16(data, L::iconType);
}

void IconPatcher::setDefaultTool(const std::string& path, const std::optional<std::string>& tool) {
    Bytes data = readOrThrow(path);
    if (!hasIconMagic(data))
        throw notAnIcon(path);
    uint64_t start = 0;
    if (!skipFixedParts(data, start, nullptr))
        throw ToolingError::invalidFormat(path);
    // The range from start to end covers the old string with its prefix, and is empty when there
    // is none. The same splice below therefore inserts, replaces or removes.
    uint64_t end = start;
    if (readBE32(data, L::defaultToolPointer) != 0 && !skipString(data, end))
        throw ToolingError::invalidFormat(path);

    Bytes part;
    uint32_t pointer = 0;
    if (tool && !tool->empty()) {
        part = stringPart(amigaLatin1Bytes(*tool));
        // The walk only asks whether the pointer is non-zero. It stays 0 for a missing or empty
        // tool, matching the absent string.
        pointer = 100;
    }
    Bytes out(data.begin(), data.begin() + int64_t(start));
    out.insert(out.end(), part.begin(), part.end());
    out.insert(out.end(), data.begin() + int64_t(end), data.end());
    // The header offset still holds after the splice, because start is never below the header
    // size.
    writeBE32(out, pointer, L::defaultToolPointer);
    writeOrThrow(path, out);
}

void IconPatcher::exportToolTypes(const std::string& infoPath, const std::string& outputPath) {
    Bytes data = readOrThrow(infoPath);
    auto offsets = walkDiskObject(data);
    if (!offsets)
        throw notAnIcon(infoPath);
    Bytes text;
    if (offsets->toolTypesStart) {
        size_t cursor = *offsets->toolTypesStart;
        const uint32_t count = readBE32(data, cursor);
        cursor += 4;
        // The walk has checked that every string lies inside the data.
        for (uint32_t i = 0; i + 1 < count / 4; ++i) {
            const uint32_t length = readBE32(data, cursor);
            cursor += 4;
            // Dropping the terminator with length - 1 needs a length of at least 1. A stored
            // length of 1 gives a blank line, a length of 0 gives no line.
            if (length > 0) {
                text.insert(text.end(), data.begin() + int64_t(cursor),
                            data.begin() + int64_t(cursor + length - 1));
                text.push_back('\n');
            }
            cursor += length;
        }
    }
    writeOrThrow(outputPath, text);
}

void IconPatcher::importToolTypes(const std::string& infoPath, const std::string& inputPath) {
    Bytes data = readOrThrow(infoPath);
    auto offsets = walkDiskObject(data);
    if (!offsets)
        throw notAnIcon(infoPath);
    auto input = readHostFile(inputPath);
    if (!input)
        throw ToolingError::cannotRead(inputPath);
    std::string text = decodeUtf8OrLatin1(*input).text;
    // A byte order mark left in place would become part of the first tool type.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);

    std::vector<std::string> lines;
    size_t from = 0;
    // Blank lines are dropped and the last line needs no newline: "a\n\nb" gives two entries.
    // Without a further newline, from becomes the size plus 1, which ends the loop.
    while (from <= text.size()) {
        size_t to = text.find('\n', from);
        if (to == std::string::npos)
            to = text.size();
        if (to > from)
            lines.push_back(text.substr(from, to - from));
        from = to + 1;
    }

    // The same count that walkDiskObject reads: two lines give 4 × 3 = 12.
    Bytes block = bytesBE32(uint32_t(4 * (lines.size() + 1)));
    for (const auto& line : lines) {
        // A line that does not fit Latin-1 keeps its bytes as they are in text.
        Bytes bytes = fitsLatin1(line) ? lossyLatin1Bytes(line) : Bytes(line.begin(), line.end());
        Bytes part = stringPart(bytes);
        block.insert(block.end(), part.begin(), part.end());
    }

    Bytes out;
    // With no lines the block is just a count of 4 and the pointer stays set, which the walk reads
    // as an empty list.
    if (offsets->toolTypesStart) {
        out.assign(data.begin(), data.begin() + int64_t(*offsets->toolTypesStart));
        out.insert(out.end(), block.begin(), block.end());
        out.insert(out.end(), data.begin() + int64_t(*offsets->toolTypesEnd), data.end());
    } else {
        if (lines.empty())
            return;
        // Tool types belong straight after the default tool (or the images without one).
        uint64_t at = 0;
        // The results can be ignored here and below, since walkDiskObject has passed the same
        // checks on the same bytes.
        skipFixedParts(data, at, nullptr);
        if (readBE32(data, L::defaultToolPointer) != 0)
            skipString(data, at);
        out.assign(data.begin(), data.begin() + int64_t(at));
        out.insert(out.end(), block.begin(), block.end());
        out.insert(out.end(), data.begin() + int64_t(at), data.end());
        // Without a non-zero pointer the walk would skip the new block and take it for the next
        // part.
        writeBE32(out, 1, L::toolTypesPointer);
    }
    writeOrThrow(infoPath, out);
}

std::vector<std::string> IconPatcher::update(const std::string& infoPath, const UpdateSpec& spec) {
    Bytes data = readOrThrow(infoPath);
    if (!hasIconMagic(data))
        throw notAnIcon(infoPath);
    std::vector<std::string> warnings;
    if (spec.type)
        data[L::iconType] = *spec.type;
    if (spec.currentX)
        writeBE32Signed(data, *spec.currentX, L::currentX);
    if (spec.currentY)
        writeBE32Signed(data, *spec.currentY, L::currentY);
    if (spec.drawerX || spec.drawerY || spec.drawerWidth || spec.drawerHeight) {
        // Missing drawer data is a warning, not an error, so the type and position changes are
        // still written.
        if (readBE32(data, L::drawerDataPointer) == 0) {
            warnings.push_back("icon-update: no DrawerData in '" + infoPath + "', skipping drawer patches");
        } else if (auto offsets = walkDiskObject(data);
                   offsets && offsets->drawerDataStart && data.size() - *offsets->drawerDataStart >= 8) {
            const size_t at = *offsets->drawerDataStart;
            const std::pair<const std::optional<int16_t>*, size_t> fields[] = {
                {&spec.drawerX, 0}, {&spec.drawerY, 2}, {&spec.drawerWidth, 4}, {&spec.drawerHeight, 6}};
            for (const auto& [value, offset] : fields) {
                // Fields without a value keep their bytes. The cast keeps the bit pattern of
                // negative values: -1 is stored as 0xFFFF.
                if (*value)
                    writeBE16(data, uint16_t(**value), at + offset);
            }
        }
    }
    writeOrThrow(infoPath, data);
    return warnings;
}

} // namespace DiskKit
