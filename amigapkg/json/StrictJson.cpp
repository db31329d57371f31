/*
 * Loads JSON from text or a regular file under size and depth caps, then reads the parsed tree
 * through views that carry their own path. File contents go through readJsonFile into parseJson,
 * which checks size, then depth, then syntax. A JsonValue only borrows its node, so the tree must
 * outlive the views and stay unchanged while they are used. Object and array accessors hand out
 * child views with longer paths, and the scalar readers end the walk; a mismatch on the way throws
 * JsonDecodeError.
 */
#include "amigapkg/json/StrictJson.hpp"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AmigaPkg {

// Nesting is measured on the raw text before parsing: the parse and every later walk over the tree
// (merges, dumps) then never see a document deeper than the cap.
void checkJsonDepth(std::string_view text, int maxDepth) {
    // Counts open containers, so siblings do not add up: with a cap of 2, "[[],[]]" peaks at 2 and
    // passes, while "[[[" throws at the third bracket.
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string and brackets behind it stay uncounted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > maxDepth)
                throw JsonDecodeError("the document is nested deeper than " + std::to_string(maxDepth) +
                                      " levels");
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
}

nlohmann::json parseJson(std::string_view text, const JsonLimits& limits) {
    if (text.size() > limits.maxBytes)
        throw JsonDecodeError("the document is larger than " + std::to_string(limits.maxBytes) + " bytes");
    checkJsonDepth(text, limits.maxDepth);
    // The library's base exception is caught, so a syntax error and a number too large for a
    // double, such as 1e999, both surface as JsonDecodeError.
    try {
        return nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        throw JsonDecodeError(std::string("not valid JSON: ") + e.what());
    }
}

nlohmann::json readJsonFile(const std::filesystem::path& path, const JsonLimits& limits) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        throw JsonDecodeError(path.string() + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        throw JsonDecodeError(path.string() + ": not a regular file");
    if (static_cast<uint64_t>(st.st_size) > limits.maxBytes)
        throw JsonDecodeError(path.string() + ": larger than " + std::to_string(limits.maxBytes) + " bytes");
    // O_NONBLOCK keeps the open from waiting for a writer should the path have become a FIFO since
    // the stat.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw JsonDecodeError(path.string() + ": " + std::strerror(errno));
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal that interrupts the read before it delivers data is no error; the read is
        // repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // close may overwrite errno, so the read's error is saved first.
            const int err = errno;
            ::close(fd);
            throw JsonDecodeError(path.string() + ": " + std::strerror(err));
        }
        if (n == 0)
            break;
        // The file may grow after the stat: the cap holds for what is actually read.
        if (text.size() + static_cast<size_t>(n) > limits.maxBytes) {
            ::close(fd);
            throw JsonDecodeError(path.string() + ": larger than " + std::to_string(limits.maxBytes) +
                                  " bytes");
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    try {
        return parseJson(text, limits);
    } catch (const JsonDecodeError& e) {
        throw JsonDecodeError(path.string() + ": " + e.what());
    }
}

JsonValue::JsonValue(const nlohmann::json& value, std::string path)
    : value_(&value), path_(std::move(path)) {}

// The root's path is empty, so its members get no leading dot: "configuration" first, then
// "configuration.partitions".
std::string JsonValue::childPath(std::string_view key) const {
    if (path_.empty())
        return std::string(key);
    return path_ + "." + std::string(key);
}

const char* JsonValue::typeName() const {
    switch (value_->type()) {
    case nlohmann::json::value_t::null:
        return "null";
    case nlohmann::json::value_t::object:
        return "an object";
    case nlohmann::json::value_t::array:
        return "an array";
    case nlohmann::json::value_t::string:
        return "a string";
    case nlohmann::json::value_t::boolean:
        return "a boolean";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
        return "a number";
    default:
        return "an unsupported value";
    }
}

void JsonValue::fail(const std::string& why) const {
    throw JsonDecodeError((path_.empty() ? std::string("document") : path_) + ": " + why);
}

// find on a non-object answers end() just as for an absent key, so the object accessors call this
// first to tell a wrong type from a missing member.
void JsonValue::requireObject() const {
    if (!value_->is_object())
        fail(std::string("expected an object, found ") + typeName());
}

// A member holding null counts as present here, whereas optional treats it as absent.
bool JsonValue::contains(std::string_view key) const {
    requireObject();
    return value_->find(key) != value_->end();
}

JsonValue JsonValue::member(std::string_view key) const {
    requireObject();
    const auto it = value_->find(key);
    if (it == value_->end())
        fail("missing member \"" + std::string(key) + "\"");
    return JsonValue(*it, childPath(key));
}

std::optional<JsonValue> JsonValue::optional(std::string_view key) const {
    requireObject();
    const auto it = value_->find(key);
    if (it == value_->end() || it->is_null())
        return std::nullopt;
    return JsonValue(*it, childPath(key));
}

// nlohmann::json keeps object members sorted by key, so the result comes in that order rather than
// the document's.
std::vector<std::pair<std::string, JsonValue>> JsonValue::members() const {
    requireObject();
    std::vector<std::pair<std::string, JsonValue>> out;
    out.reserve(value_->size());
    for (auto it = value_->begin(); it != value_->end(); ++it)
        out.emplace_back(it.key(), JsonValue(it.value(), childPath(it.key())));
    return out;
}

std::vector<JsonValue> JsonValue::array() const {
    if (!value_->is_array())
        fail(std::string("expected an array, found ") + typeName());
    std::vector<JsonValue> out;
    out.reserve(value_->size());
    for (size_t i = 0; i < value_->size(); ++i)
        out.emplace_back((*value_)[i], path_ + "[" + std::to_string(i) + "]");
    return out;
}

std::string JsonValue::string() const {
    if (!value_->is_string())
        fail(std::string("expected a string, found ") + typeName());
    return value_->get_ref<const std::string&>();
}

bool JsonValue::boolean() const {
    if (!value_->is_boolean())
        fail(std::string("expected a boolean, found ") + typeName());
    return value_->get<bool>();
}

int64_t JsonValue::int64() const {
    // is_number_integer() is also true for unsigned values, and the parser stores non-negative
    // whole numbers as unsigned; those take the next branch, which refuses 2^63 and above.
    if (value_->is_number_integer() && !value_->is_number_unsigned())
        return value_->get<int64_t>();
    if (value_->is_number_unsigned()) {
        const uint64_t v = value_->get<uint64_t>();
        if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            fail("number " + std::to_string(v) + " is out of range");
        return static_cast<int64_t>(v);
    }
    // A float passes when it has no fraction: 2.0 gives 2, while 2.5 fails because trunc makes it
    // 2. The bounds are tested before the cast, which is undefined for a value out of range.
    if (value_->is_number_float()) {
        const double d = value_->get<double>();
        // 2^63 itself is not representable as int64, hence the strict upper bound.
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 &&
            d < 9223372036854775808.0)
            return static_cast<int64_t>(d);
        fail("expected a whole number, found " + value_->dump());
    }
    fail(std::string("expected a whole number, found ") + typeName());
}

uint64_t JsonValue::uint64() const {
    if (value_->is_number_unsigned())
        return value_->get<uint64_t>();
    // A tree built in code holds small non-negative numbers as signed ones.
    if (value_->is_number_integer()) {
        const int64_t v = value_->get<int64_t>();
        if (v < 0)
            fail("number " + value_->dump() + " is out of range");
        return static_cast<uint64_t>(v);
    }
    if (value_->is_number_float()) {
        const double d = value_->get<double>();
        // The upper bound is 2^64, one above the largest uint64_t; -0.0 compares equal to zero and
        // gives 0.
        if (std::isfinite(d) && std::trunc(d) == d && d >= 0 && d < 18446744073709551616.0)
            return static_cast<uint64_t>(d);
        fail("expected a whole number, found " + value_->dump());
    }
    fail(std::string("expected a whole number, found ") + typeName());
}

double JsonValue::number() const {
    if (!value_->is_number())
        fail(std::string("expected a number, found ") + typeName());
    // An integer above 2^53 may be rounded to fit a double: 9007199254740993 comes back as
    // 9007199254740992.
    return value_->get<double>();
}

} // namespace AmigaPkg
