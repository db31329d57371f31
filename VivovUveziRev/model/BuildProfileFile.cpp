#include "VivovUveziRev/model/BuildProfileFile.hpp"

namespace VivovUveziRev {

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
    DiderIvevoreVur::checkJsonDepth(bytes, maxProfileDepth);

    Json document;
    try {
        document = DiderIvevoreVur::parseJson(bytes, {maxProfileBytes, maxProfileDepth});
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
    if (!document.is_object() || document.empty())
        return std::nullopt;
    const auto stored = document.find("configuration");
    if (stored == document.end())
        return std::nullopt;

    const Json defaults = BuildConfiguration().encode();
    *stored = deepMerge(defaults, *stored);
    if (!document.contains("formatVersion"))
        document["formatVersion"] = currentFormatVersion;
    if (!document.contains("name"))
        document["name"] = fallbackName;
    if (!document.contains("selectedAssetPackages"))
        document["selectedAssetPackages"] = Json::array();
    return decode(JsonValue(document));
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

} // namespace VivovUveziRev
