/*
 * Converts between the 32-byte slots of a FAT32 directory and named entries. Reading goes through
 * scanDirectorySlots(), which gathers long-name slots until the short entry they belong to arrives
 * and ties the two together by checksum. Writing runs the other way: chooseShortName() settles the
 * 11-byte name first, because makeDirectoryEntries() puts that name's checksum into every
 * long-name slot. Names are UTF-8 outside, UTF-16 in long-name slots and single bytes in short
 * entries. No state is kept between calls.
 */
#include "diskkit/fat32/FAT32Entry.hpp"

#include <algorithm>
#include <ctime>
#include <string>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/device/Precondition.hpp"

namespace DiskKit {

namespace {

// Where the 13 UTF-16 units of a long-name slot sit: runs of 5, 6 and 2, stepping around the
// attribute byte at 11, the checksum at 13 and the cluster field at 26.
constexpr size_t longNameOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
constexpr uint8_t longNameAttribute = 0x0F;

// ICU puts U+FFFD in place of malformed bytes instead of failing; validateFAT32Name() relies on
// that to detect bad UTF-8.
icu::UnicodeString toUnicode(std::string_view utf8) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), int32_t(utf8.size())));
}

// The UTF-16 units of a name. Names are nearly always plain ASCII, which widens unit for unit
// without ICU; a tree copy turns every host name into units more than once.
std::u16string toUnits(std::string_view utf8) {
    if (isPlainASCII(utf8))
        return std::u16string(utf8.begin(), utf8.end());
    const icu::UnicodeString text = toUnicode(utf8);
    return std::u16string(text.getBuffer(), size_t(text.length()));
}

// The name in upper case, one code point per element.
std::u32string upperCodePoints(std::string_view utf8) {
    std::u32string out;
    if (isPlainASCII(utf8)) {
        for (char c : utf8)
            out.push_back(char32_t(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
        return out;
    }
    icu::UnicodeString upper = toUnicode(utf8);
    // The root locale keeps the result independent of the user's language, where Turkish rules
    // would alter "i". The text can grow: "ß" becomes "SS".
    upper.toUpper(icu::Locale::getRoot());
    // Steps by code point, so a surrogate pair gives one element and later one "_" in the short
    // name, not two.
    for (int32_t i = 0; i < upper.length(); i = upper.moveIndex32(i, 1))
        out.push_back(char32_t(upper.char32At(i)));
    return out;
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Lone surrogates cannot be turned into UTF-8; they are left out.
std::string utf16ToUtf8(const std::u16string& units) {
    // Plain ASCII, the usual case, needs no conversion; every entry of a folder is decoded
    // whenever the folder is scanned.
    if (std::all_of(units.begin(), units.end(), [](char16_t u) { return u < 0x80; }))
        return std::string(units.begin(), units.end());
    icu::UnicodeString text;
    for (size_t i = 0; i < units.size(); ++i) {
        char16_t u = units[i];
        // A high surrogate is kept if a low one follows, and both are taken at once. This has to
        // see the joined name, as a pair may straddle two slots.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            text.append(u);
            text.append(units[++i]);
        } else if (u < 0xD800 || u > 0xDFFF) {
            text.append(u);
        }
    }
    return toUtf8(text);
}

// Stops at the 0x0000 terminator or 0xFFFF filler. A slot with all 13 units in use has neither and
// yields them all.
std::u16string longNameUnits(ByteView buffer, size_t at) {
    std::u16string units;
    for (size_t offset : longNameOffsets) {
        char16_t u = char16_t(readLE16(buffer, at + offset));
        if (u == 0x0000 || u == 0xFFFF)
            break;
        units.push_back(u);
    }
    return units;
}

bool isShortNameChar(char16_t c) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // Testing the range before narrowing matters: U+0121 cut to 8 bits would pass for "!".
    // Lower-case letters are refused, so callers fold to upper case first.
    return c < 0x80 && std::string_view("!#$%&'()-@^_`{}~").find(char(c)) != std::string_view::npos;
}

std::string trimSpaces(std::string text) {
    size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The 8.3 text as stored, without the case flags or the 0x05 substitution decodeShortName()
// applies. makeDirectoryEntries() compares it with the wanted name.
std::string shortFormText(const FAT32ShortName& name) {
    std::string base = trimSpaces(std::string(name.begin(), name.begin() + 8));
    std::string ext = trimSpaces(std::string(name.begin() + 8, name.end()));
    return ext.empty() ? base : base + "." + ext;
}

} // namespace

std::string decodeLongNamePart(ByteView buffer, size_t at) {
    return utf16ToUtf8(longNameUnits(buffer, at));
}

std::string decodeShortName(ByteView buffer, size_t at) {
    Bytes base(buffer.begin() + at, buffer.begin() + at + 8);
    Bytes ext(buffer.begin() + at + 8, buffer.begin() + at + 11);
    // A first byte of 0xE5 marks a removed slot, so a name that really starts with that byte is
    // stored with 0x05 instead.
    if (base[0] == 0x05)
        base[0] = 0xE5;
    uint8_t caseFlags = buffer[at + 12];
    auto lower = [](Bytes& b) {
        for (auto& c : b)
            if (c >= 'A' && c <= 'Z')
                c = uint8_t(c + 32);
    };
    // Base and extension have separate flags: "README  TXT" with 0x08 alone reads as "readme.TXT".
    if (caseFlags & 0x08)
        lower(base);
    if (caseFlags & 0x10)
        lower(ext);
    std::string b = trimSpaces(latin1ToUtf8(base));
    std::string e = trimSpaces(latin1ToUtf8(ext));
    return e.empty() ? b : b + "." + e;
}

uint8_t shortNameChecksum(const FAT32ShortName& name) {
    uint8_t sum = 0;
    // Rotates the 8-bit sum right by one, then adds the next byte modulo 256. After 'A' the sum is
    // 0x41; rotated it is 0xA0, and adding 'B' (0x42) gives 0xE2. All 11 bytes count, padding
    // included.
    for (uint8_t b : name)
        sum = uint8_t(((sum & 1) << 7) + (sum >> 1) + b);
    return sum;
}

std::vector<FAT32SlotEntry> scanDirectorySlots(ByteView directory) {
    std::vector<FAT32SlotEntry> result;
    // Rounding down leaves out a partial slot at the end, so the fixed offsets below stay inside
    // the buffer.
    const size_t slots = std::min(directory.size() / fat32SlotSize, fat32MaxDirectorySlots);
    // The long name being collected: its slots arrive from the highest ordinal down to 1.
    std::u16string pendingUnits;
    size_t pendingFirst = 0;
    int expectedOrdinal = 0; // 0: nothing pending or the sequence is complete
    uint8_t pendingChecksum = 0;
    bool pendingValid = false;

    for (size_t slot = 0; slot < slots; ++slot) {
        const size_t at = slot * fat32SlotSize;
        const uint8_t first = directory[at];
        const uint8_t attributes = directory[at + 11];
        if (first == 0x00)
            break;
        // A removed slot in the middle of a long name breaks the run, so what was gathered is
        // given up.
        if (first == 0xE5) {
            pendingValid = false;
            continue;
        }
        if (attributes == longNameAttribute) {
            int ordinal = first & 0x3F;
            uint8_t checksum = directory[at + 13];
            // Bit 0x40 marks the highest ordinal, which comes first on disk, and starts a new run
            // whatever was pending. For a three-slot name the first bytes are 0x43, 0x02, 0x01 and
            // expectedOrdinal goes 2, 1, 0. Twenty slots hold 260 units, enough for the 255 a name
            // may have.
            if (first & 0x40) {
                pendingUnits = longNameUnits(directory, at);
                pendingFirst = slot;
                pendingChecksum = checksum;
                expectedOrdinal = ordinal - 1;
                pendingValid = ordinal >= 1 && ordinal <= 20;
            } else if (pendingValid && ordinal == expectedOrdinal && ordinal >= 1 &&
                       checksum == pendingChecksum) {
                // Slots arrive from the end of the name to its start, so each further part goes in
                // front.
                pendingUnits = longNameUnits(directory, at) + pendingUnits;
                --expectedOrdinal;
            } else {
                pendingValid = false;
            }
            continue;
        }
        // A volume label: bit 0x08 without the directory bit. Long-name slots also match this
        // mask, which is why they are handled above.
        if ((attributes & 0x18) == 0x08) {
            pendingValid = false;
            continue;
        }
        FAT32SlotEntry e;
        std::copy(directory.begin() + at, directory.begin() + at + 11, e.shortName.begin());
        bool useLong =
            pendingValid && expectedOrdinal == 0 && pendingChecksum == shortNameChecksum(e.shortName);
        std::string longName = useLong ? utf16ToUtf8(pendingUnits) : std::string();
        // A long name made solely of lone surrogates decodes to nothing; the short name is then
        // used, and firstSlot points at the short entry.
        useLong = useLong && !longName.empty();
        e.entry.name = useLong ? longName : decodeShortName(directory, at);
        e.firstSlot = useLong ? pendingFirst : slot;
        e.shortSlot = slot;
        e.entry.attributes = attributes;
        e.entry.isDirectory = (attributes & 0x10) != 0;
        // The cluster number is split: the high half is at 20 and the low half at 26, so 0x0001
        // and 0x0005 give 0x00010005.
        e.entry.firstCluster = (uint32_t(readLE16(directory, at + 20)) << 16) | readLE16(directory, at + 26);
        e.entry.fileSize = readLE32(directory, at + 28);
        e.entry.writeTime = readLE16(directory, at + 22);
        e.entry.writeDate = readLE16(directory, at + 24);
        result.push_back(std::move(e));
        // A long name serves one short entry; without the reset the next one could be tested
        // against it too.
        pendingValid = false;
    }
    return result;
}

std::vector<FAT32Entry> parseDirectoryEntries(ByteView directory) {
    std::vector<FAT32Entry> out;
    for (auto& e : scanDirectorySlots(directory))
        out.push_back(std::move(e.entry));
    return out;
}

void validateFAT32Name(std::string_view name) {
    std::string n(name);
    if (name.empty())
        throw AmigaDiskError::invalidName(n, "name is empty");
    if (name.find_first_of("/\\:") != std::string_view::npos)
        throw AmigaDiskError::invalidName(n, "name must not contain '/', '\\' or ':'");
    if (name == "." || name == "..")
        throw AmigaDiskError::invalidName(n, "name must not be '.' or '..'");
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || std::string_view("*?\"<>|").find(char(c)) != std::string_view::npos)
            throw AmigaDiskError::invalidName(
                n, "name must not contain control characters or any of * ? \" < > |");
    const std::u16string units = toUnits(name);
    if (units.size() > 255)
        throw AmigaDiskError::invalidName(n, "name is longer than 255 UTF-16 units");
    // U+FFFD in the units while its own encoding, EF BF BD, is absent from the input means ICU
    // replaced malformed bytes. A name that truly contains that character passes.
    if (units.find(char16_t(0xFFFD)) != std::u16string::npos && n.find("\xEF\xBF\xBD") == std::string::npos)
        throw AmigaDiskError::invalidName(n, "name is not valid UTF-8");
    if (n.find_first_not_of(". ") == std::string::npos)
        throw AmigaDiskError::invalidName(n, "name must not consist only of dots and spaces");
}

FAT32ShortNameParts shortNameParts(std::string_view name) {
    const std::u32string upper = upperCodePoints(name);
    const size_t dot = upper.rfind(U'.');
    std::u32string_view baseSource = upper;
    std::u32string_view extSource;
    // The last dot splits the name, except at position 0: ".profile" has no extension, and its dot
    // is dropped to give the base "PROFILE". Folding to upper case does not count as lossy, as the
    // long name keeps the case.
    if (dot != std::u32string::npos && dot > 0) {
        baseSource = baseSource.substr(0, dot);
        extSource = std::u32string_view(upper).substr(dot + 1);
    }
    FAT32ShortNameParts parts;
    auto filter = [&](std::u32string_view source, size_t limit) {
        std::string out;
        for (const char32_t c : source) {
            if (c == '.' || c == ' ') {
                parts.lossy = true;
                continue;
            }
            char mapped = c < 0x80 && isShortNameChar(char16_t(c)) ? char(c) : '_';
            // A "_" that was in the name already is exact; one standing in for another character
            // is not.
            if (mapped == '_' && c != '_')
                parts.lossy = true;
            // Checked when a further character turns up, so exactly 8 are not lossy.
            // "archive.tar.gz" gives "ARCHIVET" and "GZ", lossy for the inner dot and the cut.
            if (out.size() == limit) {
                parts.lossy = true;
                break;
            }
            out.push_back(mapped);
        }
        return out;
    };
    parts.base = filter(baseSource, 8);
    parts.extension = filter(extSource, 3);
    // A base of dots and spaces filters down to nothing, as in "..a", which becomes "_" with
    // extension "A".
    if (parts.base.empty()) {
        parts.base.push_back('_');
        parts.lossy = true;
    }
    return parts;
}

FAT32ShortName shortNameBytes(std::string_view base, std::string_view extension) {
    FAT32ShortName out;
    out.fill(' ');
    for (size_t i = 0; i < base.size() && i < 8; ++i)
        out[i] = uint8_t(base[i]);
    for (size_t i = 0; i < extension.size() && i < 3; ++i)
        out[8 + i] = uint8_t(extension[i]);
    return out;
}

FAT32ShortName chooseShortName(std::string_view name, const std::set<FAT32ShortName>& taken) {
    auto parts = shortNameParts(name);
    FAT32ShortName plain = shortNameBytes(parts.base, parts.extension);
    // A lossy name gets a tail even when its plain form is free.
    if (!parts.lossy && !taken.count(plain))
        return plain;
    for (uint32_t n = 1; n < 1000000; ++n) {
        std::string tail(1, '~');
        tail += std::to_string(n);
        // The base shrinks to make room: "ARCHIVET" becomes "ARCHIV~1", then "ARCHI~10" from ten
        // on. The longest tail, "~999999", has 7 characters, so the subtraction cannot wrap.
        std::string base = parts.base.substr(0, 8 - tail.size()) + tail;
        FAT32ShortName candidate = shortNameBytes(base, parts.extension);
        if (!taken.count(candidate))
            return candidate;
    }
    // A directory holds at most 65536 slots, so a free tail always exists below one million.
    DISKKIT_PRECONDITION(false, "no free short-name tail");
    return plain;
}

std::vector<Bytes> makeLongNameEntries(std::string_view name, uint8_t checksum) {
    const std::u16string text = toUnits(name);
    const int32_t n = int32_t(text.size());
    std::vector<Bytes> slots;
    if (n == 0)
        return slots;
    // Rounds up to whole slots: 13 units take one, 14 take two. The ordinal shares its byte with
    // the 0x40 flag, so the name should have passed the 255-unit limit, which gives at most 20
    // slots.
    const int32_t k = (n + 12) / 13;
    for (int32_t ordinal = k; ordinal >= 1; --ordinal) {
        Bytes slot(fat32SlotSize, 0);
        slot[0] = uint8_t(ordinal | (ordinal == k ? 0x40 : 0));
        slot[11] = longNameAttribute;
        slot[13] = checksum;
        for (int32_t i = 0; i < 13; ++i) {
            int32_t index = (ordinal - 1) * 13 + i;
            // One 0x0000 ends the name and 0xFFFF fills the rest. For 14 units the second slot
            // holds one unit, the terminator and 11 fillers; a name of exactly 13 units has no
            // terminator.
            uint16_t unit = index < n ? uint16_t(text[size_t(index)]) : index == n ? 0x0000 : 0xFFFF;
            writeLE16(slot, unit, longNameOffsets[i]);
        }
        slots.push_back(std::move(slot));
    }
    return slots;
}

namespace {
// The date parameter comes before the time, while on disk the time (22) comes before the date
// (24). Both are 16 bits wide, so a swap would compile unnoticed.
Bytes shortSlot(const FAT32ShortName& name, uint8_t attributes, uint32_t firstCluster, uint32_t fileSize,
                uint16_t date, uint16_t time) {
    Bytes slot(fat32SlotSize, 0);
    std::copy(name.begin(), name.end(), slot.begin());
    slot[11] = attributes;
    writeLE16(slot, uint16_t(firstCluster >> 16), 20);
    writeLE16(slot, time, 22);
    writeLE16(slot, date, 24);
    writeLE16(slot, uint16_t(firstCluster & 0xFFFF), 26);
    writeLE32(slot, fileSize, 28);
    return slot;
}
} // namespace

std::vector<Bytes> makeDirectoryEntries(std::string_view name, const FAT32ShortName& shortName,
                                        uint8_t attributes, uint32_t firstCluster, uint32_t fileSize,
                                        uint16_t writeDate, uint16_t writeTime) {
    std::vector<Bytes> slots;
    // An exact, case-sensitive match needs no long name: "README.TXT" takes one slot, "readme.txt"
    // takes two.
    if (name != shortFormText(shortName))
        slots = makeLongNameEntries(name, shortNameChecksum(shortName));
    slots.push_back(shortSlot(shortName, attributes, firstCluster, fileSize, writeDate, writeTime));
    return slots;
}

Bytes makeDotEntry(std::string_view dots, uint32_t firstCluster) {
    DISKKIT_PRECONDITION(dots == "." || dots == "..", "dot entry name");
    FAT32ShortName name;
    name.fill(' ');
    for (size_t i = 0; i < dots.size(); ++i)
        name[i] = '.';
    // Built directly as a directory entry of size 0, since validateFAT32Name() refuses these two
    // names and they never have long-name slots.
    return shortSlot(name, 0x10, firstCluster, 0, fat32DotEntryDate, 0);
}

uint16_t fatDate(int year, int month, int day) {
    // The year has 7 bits counted from 1980, so it is held within 1980 to 2107. Month and day are
    // packed as given: 2000, 2, 3 gives 20 * 512 + 2 * 32 + 3 = 10307.
    int y = year < 1980 ? 0 : std::min(year - 1980, 127);
    return uint16_t(y * 512 + month * 32 + day);
}

uint16_t fatTime(int hour, int minute, int second) {
    // Seconds are stored in steps of two, so odd ones round down: 13:30:45 gives 26624 + 960 + 22
    // = 27606, which reads back as 13:30:44.
    return uint16_t(hour * 2048 + minute * 32 + second / 2);
}

uint16_t currentFATDate() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // FAT dates are in local time. tm counts years from 1900 and months from 0, hence the two
    // corrections.
    return fatDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

} // namespace DiskKit
