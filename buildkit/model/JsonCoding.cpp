/*
 * Converts paths, string lists and string sets to and from JSON. Paths are stored as file URLs:
 * `fileURLText` escapes them byte by byte and `decodeFileURL` checks and unescapes them. Bad input
 * is reported through `JsonValue::fail`, and the code after such a call relies on it not
 * returning.
 */
#include "buildkit/model/JsonCoding.hpp"

#include "buildkit/model/HexDigit.hpp"

namespace BuildKit {

namespace {

bool unreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/';
}

} // namespace

std::string fileURLText(const std::filesystem::path& path) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out = "file://";
    // The bytes are taken as unsigned so that `c >> 4` stays within 0 to 15 as an index; a UTF-8
    // "ä" becomes "%C3%A4".
    for (unsigned char c : path.string()) {
        if (unreserved(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0x0F]);
        }
    }
    return out;
}

std::filesystem::path decodeFileURL(const JsonValue& value) {
    const std::string text = value.string();
    std::string_view rest = text;
    auto startsWithNoCase = [](std::string_view s, std::string_view prefix) {
        if (s.size() < prefix.size())
            return false;
        for (size_t i = 0; i < prefix.size(); ++i) {
            char c = s[i];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            if (c != prefix[i])
                return false;
        }
        return true;
    };
    if (!startsWithNoCase(rest, "file:"))
        value.fail("\"" + text + "\" is not a file URL");
    rest.remove_prefix(5);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const size_t slash = rest.find('/');
        // The length of 9 is checked along with the prefix; otherwise a host such as "localhost2"
        // would pass as local.
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && !(host.size() == 9 && startsWithNoCase(host, "localhost")))
            value.fail("\"" + text + "\" names another host");
        if (slash == std::string_view::npos)
            value.fail("\"" + text + "\" has no path");
        rest.remove_prefix(slash);
    }
    if (!rest.starts_with("/"))
        value.fail("\"" + text + "\" is not an absolute file URL");
    // A query or fragment has no meaning for a file location.
    if (rest.find_first_of("?#") != std::string_view::npos)
        value.fail("\"" + text + "\" is not a plain file URL");
    std::string path;
    path.reserve(rest.size());
    // Runs after the check for "?" and "#", so a file name holding these characters still gets
    // through when they are escaped: "%3F" decodes to "?".
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path.push_back(rest[i]);
            continue;
        }
        const int hi = i + 2 < rest.size() ? hexDigitValue(rest[i + 1]) : -1;
        const int lo = i + 2 < rest.size() ? hexDigitValue(rest[i + 2]) : -1;
        if (hi < 0 || lo < 0)
            value.fail("\"" + text + "\" has a broken escape");
        // "%41" gives 4 and 1, and 4 << 4 | 1 is 65, the letter "A". Each escape yields one byte,
        // so a multi-byte character is rebuilt from several escapes.
        const char decoded = static_cast<char>(hi << 4 | lo);
        if (decoded == '\0')
            value.fail("\"" + text + "\" decodes to a NUL byte");
        path.push_back(decoded);
        i += 2;
    }
    return std::filesystem::path(path);
}

std::optional<std::filesystem::path> decodeOptionalFileURL(const JsonValue& object, std::string_view key) {
    const auto member = object.optional(key);
    if (!member)
        return std::nullopt;
    return decodeFileURL(*member);
}

// Leaves the key out when there is no path, matching `decodeOptionalFileURL`, which returns
// nothing for an absent key.
void encodeOptionalFileURL(Json& object, std::string_view key,
                           const std::optional<std::filesystem::path>& url) {
    if (url)
        object[std::string(key)] = fileURLText(*url);
}

std::vector<std::string> decodeStringList(const JsonValue& value) {
    std::vector<std::string> out;
    for (const JsonValue& element : value.array())
        out.push_back(element.string());
    return out;
}

// Repeated elements collapse into one, and their order in the array is lost.
std::set<std::string> decodeStringSet(const JsonValue& value) {
    std::set<std::string> out;
    for (const JsonValue& element : value.array())
        out.insert(element.string());
    return out;
}

Json encodeStringSet(const std::set<std::string>& values) {
    // Starting from an explicit array makes an empty set come out as an empty array. The set
    // iterates in sorted order, so equal sets give the same array.
    Json array = Json::array();
    for (const std::string& v : values)
        array.push_back(v);
    return array;
}

} // namespace BuildKit
