/*
 * Turns the JSON bytes of one release document, or of a list of them, into GitHubRelease values.
 * Both decoders parse under the same limits and build each release with the same helper. A
 * std::exception raised while parsing or reading becomes an empty optional, so a caller gets a
 * complete result or none.
 */
#include "buildkit/packages/GitHubRelease.hpp"

#include <algorithm>

#include "amigapkg/json/StrictJson.hpp"

namespace BuildKit {

namespace {

using AmigaPkg::JsonValue;

// Text without the prefix is returned whole, and a prefixed value loses the prefix whatever
// follows it. Lower-casing needs exactly 64 hex digits: "sha256:AB" yields "AB" unchanged.
std::optional<std::string> digestFrom(const std::string& text) {
    static const std::string prefix = "sha256:";
    if (text.rfind(prefix, 0) != 0)
        return text;
    std::string hex = text.substr(prefix.size());
    if (hex.size() == 64 &&
        std::all_of(hex.begin(), hex.end(), [](unsigned char c) { return std::isxdigit(c); }))
        std::transform(hex.begin(), hex.end(), hex.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
    return hex;
}

GitHubRelease releaseFrom(const JsonValue& value) {
    value.requireObject();
    GitHubRelease release;
    release.tagName = value.member("tag_name").string();
    for (const auto& a : value.member("assets").array()) {
        a.requireObject();
        GitHubRelease::Asset asset;
        asset.name = a.member("name").string();
        asset.downloadURL = a.member("browser_download_url").string();
        // Size and digest may be absent without spoiling the release, and the fields then stay
        // empty.
        if (auto size = a.optional("size"))
            asset.size = size->int64();
        if (auto digest = a.optional("digest"))
            asset.sha256 = digestFrom(digest->string());
        release.assets.push_back(std::move(asset));
    }
    return release;
}

// Release lists of projects with many releases run to a few MiB; the client caps bodies at 16 MiB.
const AmigaPkg::JsonLimits limits{16 * 1024 * 1024, 32};

std::string_view textOf(std::span<const uint8_t> body) {
    return std::string_view(reinterpret_cast<const char*>(body.data()), body.size());
}

} // namespace

std::optional<GitHubRelease> GitHubRelease::decode(std::span<const uint8_t> body) {
    try {
        const auto doc = AmigaPkg::parseJson(textOf(body), limits);
        return releaseFrom(JsonValue(doc));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::vector<GitHubRelease>> GitHubRelease::decodeList(std::span<const uint8_t> body) {
    try {
        const auto doc = AmigaPkg::parseJson(textOf(body), limits);
        std::vector<GitHubRelease> releases;
        // An entry that throws ends the loop, so the list is dropped whole rather than shortened.
        for (const auto& entry : JsonValue(doc).array())
            releases.push_back(releaseFrom(entry));
        return releases;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The pointer refers into this release's own vector and dangles once that changes or goes. Names
// compare case-sensitively, and the first duplicate wins.
const GitHubRelease::Asset* GitHubRelease::asset(const std::string& name) const {
    for (const auto& a : assets)
        if (a.name == name)
            return &a;
    return nullptr;
}

} // namespace BuildKit
