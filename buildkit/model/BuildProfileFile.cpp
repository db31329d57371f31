#include "buildkit/model/BuildProfileFile.hpp"

#include <algorithm>

namespace BuildKit {

namespace {

// nlohmann writes "/" as is; profiles escape it. A "/" can only occur inside a string of the
// dumped text, so a plain pass over the text is exact.
std::string escapeSlashes(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '/')
            out += "\\/";
        else
            out.push_back(c);
    }
    return out;
}

// The member a decoding error names ("configuration.hardware.totalImageGB: …"), in `document`.
Json* memberNamed(Json& document, const std::string& message) {
    const size_t end = message.find(": ");
    if (end == std::string::npos)
        return nullptr;
    const std::string path = message.substr(0, end);
    Json* at = &document;
    size_t start = 0;
    while (start < path.size()) {
        size_t next = path.find_first_of(".[", start);
        if (next == std::string::npos)
            next = path.size();
        if (path[start] == '[') {
            const size_t close = path.find(']', start);
            if (close == std::string::npos || !at->is_array())
                return nullptr;
            const size_t index = std::stoul(path.substr(start + 1, close - start - 1));
            if (index >= at->size())
                return nullptr;
            at = &(*at)[index];
            start = close + 1;
            if (start < path.size() && path[start] == '.')
                ++start;
            continue;
        }
        const std::string key = path.substr(start, next - start);
        if (!at->is_object() || !at->contains(key))
            return nullptr;
        at = &(*at)[key];
        start = next < path.size() && path[next] == '.' ? next + 1 : next;
    }
    return at;
}

// A profile of several mistakes names them all: each member that does not decode is set aside
// (given the value of a fresh profile) and the rest decoded again, until none is left.
BuildProfileFile decodeNamingEveryError(Json document, Json fresh) {
    std::vector<std::string> errors;
    for (;;) {
        try {
            BuildProfileFile profile = BuildProfileFile::decode(JsonValue(document));
            if (errors.empty())
                return profile;
            break;
        } catch (const JsonDecodeError& error) {
            const std::string message = error.what();
            if (std::find(errors.begin(), errors.end(), message) != errors.end())
                break;
            errors.push_back(message);
            Json* member = memberNamed(document, message);
            if (!member || errors.size() > 100)
                break;
            Json* freshMember = memberNamed(fresh, message);
            *member = freshMember ? *freshMember : Json();
        }
    }
    std::string joined;
    for (const auto& message : errors)
        joined += (joined.empty() ? "" : "; ") + message;
    throw JsonDecodeError(joined);
}

} // namespace

std::string BuildProfileFile::encoded() const {
    BuildProfileFile copy = *this;
    copy.formatVersion = currentFormatVersion;
    copy.configuration.copyLocalOnlyFields(BuildConfiguration());
    // nlohmann's object keeps its members in a std::map, so keys come out sorted at every depth.
    return escapeSlashes(copy.encode().dump(2));
}

Json BuildProfileFile::deepMerge(const Json& base, const Json& overlay) {
    if (!base.is_object() || !overlay.is_object())
        return overlay;
    Json result = base;
    for (auto it = overlay.begin(); it != overlay.end(); ++it) {
        auto existing = result.find(it.key());
        if (existing != result.end())
            *existing = deepMerge(*existing, it.value());
        else
            result[it.key()] = it.value();
    }
    return result;
}

std::optional<BuildProfileFile> BuildProfileFile::decodeV2(std::string_view bytes,
                                                           const std::string& fallbackName) {
    // The caps come first and are errors, not "no profile": the caller must not go on to try
    // the older format on a hostile file.
    if (bytes.size() > maxProfileBytes)
        throw JsonDecodeError("the profile is larger than " + std::to_string(maxProfileBytes) + " bytes");
    AmigaPkg::checkJsonDepth(bytes, maxProfileDepth);

    Json document;
    try {
        document = AmigaPkg::parseJson(bytes, {maxProfileBytes, maxProfileDepth});
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
    if (!document.is_object() || document.empty())
        return std::nullopt;
    const auto stored = document.find("configuration");
    if (stored == document.end())
        return std::nullopt;

    const Json asWritten = document;
    const Json defaults = BuildConfiguration().encode();
    *stored = deepMerge(defaults, *stored);
    if (!document.contains("formatVersion"))
        document["formatVersion"] = currentFormatVersion;
    if (!document.contains("name"))
        document["name"] = fallbackName;
    if (!document.contains("selectedAssetPackages"))
        document["selectedAssetPackages"] = Json::array();
    const Json fresh = BuildProfileFile(fallbackName, BuildConfiguration(), {}).encode();
    BuildProfileFile profile = decodeNamingEveryError(document, fresh);
    // Known are the members a fresh profile writes and those this one's values write.
    profile.unknownKeys = unknownProfileKeys(asWritten, deepMerge(fresh, profile.encode()));
    return profile;
}

BuildProfileFile BuildProfileFile::decode(const JsonValue& v) {
    BuildProfileFile profile;
    profile.formatVersion = v.member("formatVersion").int64();
    profile.name = v.member("name").string();
    profile.configuration = BuildConfiguration::decode(v.member("configuration"));
    profile.selectedAssetPackages = decodeStringList(v.member("selectedAssetPackages"));
    return profile;
}

Json BuildProfileFile::encode() const {
    return Json{{"formatVersion", formatVersion},
                {"name", name},
                {"configuration", configuration.encode()},
                {"selectedAssetPackages", selectedAssetPackages}};
}

} // namespace BuildKit
