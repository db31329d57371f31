/*
 * Converts command-line text to numbers, DOS types and partition specifications, and formats sizes
 * and columns for output. The number parsers share parseMagnitude, which reads sign and digits
 * into 64 bits; parseSigned and parseUnsigned then check the range of the target type. Text that
 * does not parse gives an empty optional, not an exception, so the caller chooses the message.
 * splitAtEndOfOptions removes the first "--" and records where it stood.
 */
#include "disktool/cli/Parsing.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>
#include <vector>

namespace diskwright {

namespace {
// Sign and magnitude of a whole-text number in the given base; none for anything else.
struct Parsed {
    // Can be true with magnitude 0, for "-0"; both callers handle that case.
    bool negative;
    uint64_t magnitude;
};

std::optional<Parsed> parseMagnitude(const std::string& text, int base) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Refuses empty text as well as a lone sign.
    if (i == text.size())
        return std::nullopt;
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        // Tested before multiplying, so value cannot wrap. In base 10, 1844674407370955161 can
        // take one more digit up to 5, which gives the 64-bit maximum; a 6 is refused.
        if (value > (std::numeric_limits<uint64_t>::max() - uint64_t(digit)) / uint64_t(base))
            return std::nullopt;
        value = value * uint64_t(base) + uint64_t(digit);
    }
    return Parsed{negative, value};
}

template <typename T> std::optional<T> parseSigned(const std::string& text) {
    auto p = parseMagnitude(text, 10);
    if (!p)
        return std::nullopt;
    const uint64_t maxPositive = uint64_t(std::numeric_limits<T>::max());
    if (!p->negative)
        return p->magnitude <= maxPositive ? std::optional<T>(T(p->magnitude)) : std::nullopt;
    // The negative side reaches one further: for int16_t, 32768 passes here and 32769 does not.
    if (p->magnitude > maxPositive + 1)
        return std::nullopt;
    // Taking 1 off before the conversion keeps a magnitude of 2^63 within int64_t. For "-0" the
    // unsigned subtraction wraps to all ones, which converts to -1, and the result is 0.
    return T(-int64_t(p->magnitude - 1) - 1);
}

template <typename T> std::optional<T> parseUnsigned(const std::string& text, int base) {
    auto p = parseMagnitude(text, base);
    if (!p)
        return std::nullopt;
    if (p->negative)
        return p->magnitude == 0 ? std::optional<T>(T(0)) : std::nullopt;
    if (p->magnitude > uint64_t(std::numeric_limits<T>::max()))
        return std::nullopt;
    return T(p->magnitude);
}
} // namespace

std::optional<int64_t> parseInt64(const std::string& t) {
    return parseSigned<int64_t>(t);
}
std::optional<int32_t> parseInt32(const std::string& t) {
    return parseSigned<int32_t>(t);
}
std::optional<int16_t> parseInt16(const std::string& t) {
    return parseSigned<int16_t>(t);
}
std::optional<uint32_t> parseUInt32(const std::string& t) {
    return parseUnsigned<uint32_t>(t, 10);
}
std::optional<uint8_t> parseUInt8(const std::string& t) {
    return parseUnsigned<uint8_t>(t, 10);
}

std::optional<uint32_t> parseDosType(const std::string& text) {
    std::string upper = text;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    struct Named {
        const char* name;
        uint32_t value;
    };
    static const Named names[] = {{"DOS1", 0x444F5301},
                                  {"DOS3", 0x444F5303},
                                  {"DOS5", 0x444F5305},
                                  {"DOS7", 0x444F5307},
                                  {"PDS3", 0x50445303}};
    for (auto& n : names)
        if (upper == n.name)
            return n.value;
    // The original text serves here because both digit cases are read: "0x444f5303" gives the same
    // value as "DOS3".
    std::string rest = text;
    if (rest.rfind("0x", 0) == 0 || rest.rfind("0X", 0) == 0)
        rest = rest.substr(2);
    if (rest.empty())
        return std::nullopt;
    return parseUnsigned<uint32_t>(rest, 16);
}

std::optional<DiskKit::PartitionSpec> parsePartitionSpec(const std::string& text) {
    std::vector<std::string> fields;
    size_t start = 0;
    // Empty fields are kept, so positions stay fixed: "DH0:DOS3::boot" gives four fields, and the
    // empty third leaves the cylinder count at its default.
    while (true) {
        size_t colon = text.find(':', start);
        fields.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    if (fields.size() < 2 || fields[0].empty() || fields[0].find('/') != std::string::npos)
        return std::nullopt;
    auto dosType = parseDosType(fields[1]);
    if (!dosType)
        return std::nullopt;
    DiskKit::PartitionSpec spec;
    spec.name = fields[0];
    spec.dosType = *dosType;
    // A number that does not parse is refused rather than read as the default: "-3" or "1O0"
    // cylinders silently becoming "the rest of the disk" would hide the mistake.
    if (fields.size() > 2 && !fields[2].empty()) {
        auto cylinders = parseUInt32(fields[2]);
        // parseUInt32 accepts "-0", so the minus sign is tested separately to refuse it.
        if (!cylinders || fields[2][0] == '-')
            return std::nullopt;
        spec.sizeCylinders = *cylinders;
    }
    // Any text other than these two means not bootable; without the field, the default of the spec
    // stays.
    if (fields.size() > 3)
        spec.isBootable = fields[3] == "boot" || fields[3] == "1";
    if (fields.size() > 4 && !fields[4].empty()) {
        // Parsed as signed, so a negative priority such as "-5" is valid.
        auto priority = parseInt32(fields[4]);
        if (!priority)
            return std::nullopt;
        spec.bootPriority = *priority;
    }
    if (fields.size() > 5 && !fields[5].empty()) {
        auto perBlock = parseUInt32(fields[5]);
        if (!perBlock || *perBlock == 0 || fields[5][0] == '-')
            return std::nullopt;
        spec.sectorsPerFSBlock = *perBlock;
    }

    // Set for every partition; no field of the text can change these three.
    spec.maxTransfer = 0x1FE00;
    spec.mask = 0x7FFFFFFE;
    spec.noMount = false;
    return spec;
}

std::optional<uint32_t> parseHexOrDecimal(const std::string& text) {
    // The prefix alone decides the base: "0x10" is 16, "10" is 10, and a bare "0x" is refused.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        std::string rest = text.substr(2);
        if (rest.empty())
            return std::nullopt;
        return parseUnsigned<uint32_t>(rest, 16);
    }
    return parseUInt32(text);
}

std::string formatByteSize(int64_t bytes) {
    double b = double(bytes);
    char buf[64];
    // Below one GiB the value is rounded to whole MiB: 901120 bytes is about 0.86 and prints as "1
    // MiB".
    if (b / 1073741824.0 >= 1)
        std::snprintf(buf, sizeof buf, "%.1f GiB (%.1f GB)", b / 1073741824.0, b / 1e9);
    else
        std::snprintf(buf, sizeof buf, "%.0f MiB", b / 1048576.0);
    return buf;
}

std::string padRight(const std::string& text, size_t width) {
    // Width counts characters; texts here are UTF-8, so count code points, not bytes.
    size_t chars = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++chars;
    return chars >= width ? text : text + std::string(width - chars, ' ');
}

CommandArguments splitAtEndOfOptions(const std::vector<std::string>& args) {
    // Without "--", operandsFrom stays at the argument count, so every value may be an option.
    CommandArguments result{args, args.size()};
    const auto end = std::find(result.values.begin(), result.values.end(), "--");
    if (end != result.values.end()) {
        // Computed before erase, which invalidates the iterator. From "-t", "--", "-x" it is 1,
        // exactly where "-x" lands afterwards.
        result.operandsFrom = size_t(end - result.values.begin());
        result.values.erase(end);
    }
    return result;
}

} // namespace diskwright
