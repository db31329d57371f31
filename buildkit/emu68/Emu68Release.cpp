/*
 * Settles which Emu68 release tag a build uses and turns that tag into an ordered list of zip
 * addresses, which obtainReleaseBundle hands to downloadAndStage. An online build asks the GitHub
 * API through selectTag, while an offline build, or one whose look-up gave nothing, falls back on
 * the tag the download cache last kept. The needs gathered by needsV11Reason steer that choice:
 * they force the prerelease look-up and rule out tags older than 1.1. Look-ups report failure as
 * an empty optional, and lookupProblem afterwards asks the API object for the last failure of the
 * same addresses, so it has to run after them.
 */
#include "buildkit/emu68/Emu68Release.hpp"

#include <array>

#include "amigapkg/json/StrictJson.hpp"
#include "buildkit/emu68/Emu68Endpoints.hpp"
#include "buildkit/emu68/Emu68Staging.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/inspect/Emu68Text.hpp"
#include "buildkit/inspect/Emu68Update.hpp"
#include "buildkit/inspect/TextPattern.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "buildkit/packages/CurlTransfer.hpp"
#include "buildkit/packages/EngineDownloadCache.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/formats/TextEncoding.hpp"

namespace BuildKit::Emu68Boot {

namespace {

// The id under which downloadAndStage files the zips and cachedTag finds the last version again.
// Both have to use the same id, or an offline build would not find its release.
constexpr const char* bundleID = "emu68-boot-bundle";

// Copies the bytes as they arrive, with no check of their encoding. An absent body stays distinct
// from an empty one.
std::optional<std::string> get(const std::string& url) {
    const auto body = Emu68Endpoints::gitHub()->get(url);
    if (!body)
        return std::nullopt;
    return std::string(body->begin(), body->end());
}

// Folds a missing body, malformed JSON and an answer beyond the limits (16 MiB, 64 levels) into
// one empty result, so callers need a single test.
std::optional<nlohmann::json> parse(const std::optional<std::string>& body) {
    if (!body)
        return std::nullopt;
    try {
        return AmigaPkg::parseJson(*body, {.maxBytes = 16 * 1024 * 1024, .maxDepth = 64});
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> validTagName(const nlohmann::json& object) {
    const auto it = object.find("tag_name");
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    const std::string tag = it->get<std::string>();
    // The tag becomes part of a download address and of a cache file name, so a word that fails
    // the check counts as no tag.
    if (!Emu68Update::isValidTag(tag))
        return std::nullopt;
    return tag;
}

// Accepts the two kinds of address that fetch() can handle, so an override that passes here is not
// turned down there for its scheme.
bool isUsableAddress(const std::string& url) {
    return isHTTPURL(url) || fileURLPath(url).has_value();
}

// Why the look-ups of selectTag() found no tag: the newest-release look-up runs on every path, so
// its failure is the cause; without one, the release list's; without either, an answer that named
// no usable release. Also whether the network itself was not reached.
struct LookupProblem {
    // A phrase without a full stop, because callers insert it into the middle of their own
    // sentences.
    std::string cause;
    bool unreachable = false;
};

// Reads stored failures and sends no request. The addresses must be built exactly as in
// latestStableTag and latestPrereleaseTag, since a failure is looked up by its address.
LookupProblem lookupProblem() {
    const auto endpoints = Emu68Endpoints::current();
    const auto api = Emu68Endpoints::gitHub();
    for (const std::string& url : {endpoints.latestReleaseURL(endpoints.emu68Owner, "Emu68"),
                                   endpoints.releasesURL(endpoints.emu68Owner, "Emu68")})
        if (const auto failure = api->lastFailure(url))
            return {GitHubAPI::failureText(url, *failure), failure->httpStatus == 0};
    return {localized("GitHub's answer named no usable release"), false};
}

// The stored version is checked again before use, because it goes into addresses and cache keys
// just like a tag fresh from GitHub.
std::optional<std::string> cachedTag() {
    const auto entry = EngineDownloadCache::lastKnownLogical(bundleID);
    if (!entry || !entry->lastKnownVersion || !Emu68Update::isValidTag(*entry->lastKnownVersion))
        return std::nullopt;
    return entry->lastKnownVersion;
}

} // namespace

WrittenFiles plannedReleaseBundle(const BuildSettings& settings, PlannedBundle& facts) {
    WrittenFiles files;
    // Reset before the early returns, so a caller never sees facts left from an earlier call when
    // there is an override or no cached tag.
    facts = {};
    if (!settings.emu68BootURLOverride.empty())
        return files;
    const auto tag = cachedTag();
    if (!tag)
        return files;
    facts = {tag, tagIsV11(*tag)};
    const auto candidates = releaseAssetURL(*tag);
    for (size_t i = 0; i < candidates.size(); ++i) {
        CachedEngineAssetRequest request;
        // Must match the key downloadAndStage builds, including the position counted from 1: for
        // tag v1.0.5 the first candidate is "emu68-boot-v1.0.5-v1.zip". A different key would miss
        // the cached zip and make the estimate too small.
        request.cacheKey = "emu68-boot-" + *tag + "-v" + std::to_string(i + 1) + ".zip";
        // A zip that cannot be read is passed over, since this is only an estimate. The build
        // itself reports the damage when it unpacks the file.
        try {
            if (const auto zip = EngineDownloadCache::cachedFile(request))
                files.addZip(*zip);
        } catch (const std::exception&) {
        }
    }
    return files;
}

bool tagIsV11(const std::string& tag) {
    return Emu68Update::isV11(tag);
}

std::optional<std::string> v11HardwareReasons(const BuildSettings& settings) {
    if (settings.targetPlatform != TargetPlatform::pistorm)
        return std::nullopt;
    std::string out;
    if (settings.pistormBoard == "pistorm16")
        out = "PiStorm16";
    // The separator appears only after an earlier entry: PiStorm16 with Unicam gives "PiStorm16 +
    // FrameThrower", and Unicam on another board gives "FrameThrower" alone.
    if (settings.unicamEnabled)
        out += std::string(out.empty() ? "" : " + ") + "FrameThrower";
    if (out.empty())
        return std::nullopt;
    return out;
}

// Collects hardware first, then USB, then imported systems, so a PiStorm16 build with Poseidon
// reads "PiStorm16 + USB (xHCI)". The result is both a yes-or-no answer and text that goes into
// log lines and errors.
std::optional<std::string> needsV11Reason(const BuildSettings& settings) {
    if (settings.targetPlatform != TargetPlatform::pistorm)
        return std::nullopt;
    std::vector<std::string> items;
    if (const auto hardware = v11HardwareReasons(settings))
        items.push_back(*hardware);
    if (packageListIncludesPoseidon(settings.packagesCSV))
        items.push_back("USB (xHCI)");
    // Stops at the first 1.1 tag, so several imported systems add one entry and not a long list.
    for (const auto& tag : settings.importedEmu68Tags)
        if (tagIsV11(tag)) {
            items.push_back(localized("a system built for Emu68 %@", {tag}));
            break;
        }
    if (items.empty())
        return std::nullopt;
    std::string out;
    for (const auto& item : items)
        out += (out.empty() ? "" : " + ") + item;
    return out;
}

std::vector<std::string> releaseAssetURL(const std::string& tag) {
    // Matches a minor number that does not begin with 0: v1.1.0 and v1.10 match, v1.0.5 and v2.0
    // do not. A suffix such as "-beta.1" plays no part.
    static const TextPattern minorNotZero("^v[0-9]+\\.([1-9][0-9]*)");
    if (!Emu68Update::isValidTag(tag))
        return {};
    const bool classicFirst = minorNotZero.matchAtStart(tag).has_value();
    const std::string base = Emu68Endpoints::current().emu68ReleaseDownload() + tag + "/";
    std::vector<std::string> out;
    const std::array<const char*, 2> names =
        classicFirst ? std::array{"Emu68-pistorm-classic.zip", "Emu68-pistorm.zip"}
                     : std::array{"Emu68-pistorm32lite.zip", "Emu68-pistorm.zip"};
    // The order counts twice. It sets the "-v1" or "-v2" in the cache key, and a later zip
    // replaces entries of the same name that an earlier one staged.
    for (const char* name : names)
        if (isHTTPURL(base + name))
            out.push_back(base + name);
    return out;
}

// Takes the first usable prerelease in the order GitHub lists them, without comparing version
// numbers.
std::optional<std::string> latestPrereleaseTag() {
    const auto endpoints = Emu68Endpoints::current();
    const auto json = parse(get(endpoints.releasesURL(endpoints.emu68Owner, "Emu68")));
    if (!json || !json->is_array())
        return std::nullopt;
    for (const auto& release : *json) {
        if (!release.is_object())
            continue;
        const auto pre = release.find("prerelease");
        // A missing flag or one that is not a JSON boolean counts as "not a prerelease".
        if (pre == release.end() || !pre->is_boolean() || !pre->get<bool>())
            continue;
        // A prerelease with an unusable tag does not end the search; the next one in the list gets
        // its turn.
        if (auto tag = validTagName(release))
            return tag;
    }
    return std::nullopt;
}

std::optional<std::string> latestStableTag() {
    const auto endpoints = Emu68Endpoints::current();
    const auto json = parse(get(endpoints.latestReleaseURL(endpoints.emu68Owner, "Emu68")));
    if (!json || !json->is_object())
        return std::nullopt;
    return validTagName(*json);
}

// Asking for a prerelease is a preference and not a guarantee: the stable release is returned when
// none is found. A caller that depends on 1.1 therefore has to check the tag it gets.
std::optional<std::string> selectTag(bool prerelease, const BuildLog& log) {
    if (prerelease) {
        log(localized("==> Emu68: querying GitHub for latest prerelease"));
        if (auto tag = latestPrereleaseTag()) {
            log(localized("==> Emu68: prerelease selected: %@", {*tag}));
            return tag;
        }
        log(localized("==> WARN: No Emu68 prerelease found; falling back to latest stable"));
    }
    auto tag = latestStableTag();
    if (tag)
        log(localized("==> Emu68: stable selected: %@", {*tag}));
    return tag;
}

std::vector<std::string> releaseCandidates(const BuildSettings& settings, const BuildLog& log) {
    if (!settings.emu68BootURLOverride.empty()) {
        // An override is returned as it stands, with no tag look-up and no 1.1 check. One that is
        // not an address gives an empty list, which obtainReleaseBundle turns into its own error.
        if (isUsableAddress(settings.emu68BootURLOverride))
            return {settings.emu68BootURLOverride};
        return {};
    }
    const auto reason = needsV11Reason(settings);
    if (reason && !settings.emu68UsePrereleases)
        log(localized("==> Emu68: %@ needs Emu68 1.1 — looking for a 1.1 prerelease", {*reason}));
    // A need for 1.1 turns the prerelease look-up on even when the user's setting is off.
    const auto tag = selectTag(settings.emu68UsePrereleases || reason.has_value(), log);
    if (!tag) {
        log(localized("==> WARN: Could not resolve the Emu68 release tag from the GitHub API"));
        return {};
    }
    // selectTag may have fallen back to a stable 1.0 release. Stopping here saves the download of
    // a bundle that cannot serve this hardware.
    if (reason && !tagIsV11(*tag))
        throw NativeBuildEngineError::buildFailed(
            localized("%@ needs Emu68 1.1, but only %@ is available. Without 1.1 the PiStorm shows only the "
                      "Emu68 logo.",
                      {*reason, *tag}));
    log(localized("==> Emu68 release tag: %@", {*tag}));
    return releaseAssetURL(*tag);
}

std::optional<std::string> offlineReleaseProblem(const BuildSettings& settings) {
    const auto& policy = settings.downloadPolicy;
    // The offline setting counts only while the cache is on. obtainReleaseBundle tests the same
    // three conditions, and the two have to stay alike.
    if (!policy.cacheEnabled || !policy.offline || !settings.emu68BootURLOverride.empty())
        return std::nullopt;
    const auto tag = cachedTag();
    if (!tag)
        return localized("Offline: the Emu68 PiStorm boot bundle is not cached. Build once online first.");
    if (const auto reason = needsV11Reason(settings); reason && !tagIsV11(*tag))
        return localized("Offline: %@ needs Emu68 1.1, but the cached boot bundle is %@. Build once online "
                         "with the Emu68 prerelease.",
                         {*reason, *tag});
    return std::nullopt;
}

std::optional<std::string> obtainReleaseBundle(const BuildSettings& settings,
                                               const std::filesystem::path& stageDir,
                                               const std::filesystem::path& workDir, const BuildLog& log) {
    const auto& policy = settings.downloadPolicy;
    const bool noOverride = settings.emu68BootURLOverride.empty();
    std::vector<std::string> candidates;
    if (policy.cacheEnabled && policy.offline && noOverride) {
        if (const auto problem = offlineReleaseProblem(settings))
            throw NativeBuildEngineError::buildFailed(*problem);
        // Can be dereferenced because offlineReleaseProblem has just returned a message, and so
        // caused a throw, if there was no cached tag.
        const auto tag = cachedTag();
        log(localized("==> Emu68: offline — using cached boot bundle %@", {*tag}));
        candidates = releaseAssetURL(*tag);
    } else {
        candidates = releaseCandidates(settings, log);
        if (candidates.empty() && policy.cacheEnabled && noOverride) {
            const auto reason = needsV11Reason(settings);
            const bool wantPrerelease = settings.emu68UsePrereleases || reason.has_value();
            // A hyphen marks a prerelease tag here. With v1.0.5 cached, a build that wants stable
            // may use it, while one that wants a prerelease may not; v1.1.0-beta.1 is the reverse.
            // This keeps a failed look-up from silently switching the user to the other kind.
            if (const auto tag = cachedTag(); tag &&
                                              (tag->find('-') != std::string::npos) == wantPrerelease &&
                                              (!reason || tagIsV11(*tag))) {
                log(localized("==> Emu68: GitHub API unavailable (%@) — using the cached release tag %@",
                              {lookupProblem().cause, *tag}));
                candidates = releaseAssetURL(*tag);
            }
        }
    }
    if (candidates.empty()) {
        // An override address that is not one leaves nothing to look up and nothing to blame.
        if (!noOverride)
            throw NativeBuildEngineError::buildFailed(
                localized("The Emu68 boot URL %@ is not an http, https or file address. Correct it in "
                          "Settings → PiStorm → Boot Bundle, or empty it to download the newest release.",
                          {settings.emu68BootURLOverride}));
        const LookupProblem problem = lookupProblem();
        throw NativeBuildEngineError::buildFailed(localized(
            problem.unreachable
                ? "Could not resolve the Emu68 release from GitHub: %@. Connect this computer to the "
                  "network and build again, or set the Emu68 boot URL in Settings → PiStorm → Boot Bundle "
                  "to an Emu68 archive."
                : "Could not resolve the Emu68 release from GitHub: %@. Try again later, or set the Emu68 "
                  "boot URL in Settings → PiStorm → Boot Bundle to an Emu68 archive.",
            {problem.cause}));
    }
    const auto staged = downloadAndStage(candidates, bundleID, policy, stageDir, workDir, log);
    // No candidate could be downloaded. The stage is then still empty, and checkBundleComplete
    // stops the build in stageBundle.
    if (staged.empty())
        return std::nullopt;
    return tagFromDownloadURL(staged.front());
}

// Drops scheme and host, then query and fragment: a path of "/a/b.zip?x=1" gives "a" and "b.zip".
// Text without "://" is treated as a path from its first character, and an address with no slash
// after the host gives an empty list.
std::vector<std::string> urlPathComponents(const std::string& url) {
    size_t at = url.find("://");
    at = at == std::string::npos ? 0 : url.find('/', at + 3);
    if (at == std::string::npos)
        return {};
    std::string path = url.substr(at);
    if (const size_t q = path.find_first_of("?#"); q != std::string::npos)
        path.resize(q);
    return DiskKit::splitPathComponents(path);
}

std::optional<std::string> tagFromDownloadURL(const std::string& url) {
    const auto parts = urlPathComponents(url);
    // The first "download" component decides: "releases/download/v1.0.5/x.zip" gives v1.0.5. If no
    // valid tag follows it, later components are not tried.
    for (size_t i = 0; i < parts.size(); ++i)
        if (parts[i] == "download") {
            if (i + 1 < parts.size() && Emu68Update::isValidTag(parts[i + 1]))
                return parts[i + 1];
            return std::nullopt;
        }
    return std::nullopt;
}

// Searches the answer as plain text and does not parse it as JSON. The first pass goes by lines
// that name a download address, the second takes any matching address in the body.
std::optional<std::string> latestEmuToolsZipURL() {
    const auto endpoints = Emu68Endpoints::current();
    const auto body = get(endpoints.latestReleaseURL(endpoints.emu68Owner, "Emu68-tools"));
    if (!body || !DiskKit::isValidUtf8(
                     DiskKit::ByteView(reinterpret_cast<const uint8_t*>(body->data()), body->size())))
        return std::nullopt;
    static const TextPattern address("https://[^\"]+");
    const auto wanted = [](const std::string& url) {
        return Emu68Text::endsWith(Emu68Text::lowerASCII(url), "emu68-tools.zip") && isHTTPURL(url);
    };
    size_t start = 0;
    // The `<=` lets the last line through when no line break follows it; `start` then becomes size
    // + 1 and the loop ends.
    while (start <= body->size()) {
        size_t end = body->find('\n', start);
        if (end == std::string::npos)
            end = body->size();
        const std::string line = body->substr(start, end - start);
        // Only the first address on a line is tested. An answer sent as one long line can
        // therefore fail here, and the pass over all matches below covers it.
        if (line.find("browser_download_url") != std::string::npos)
            if (const auto match = address.firstMatch(line); match && wanted(*match))
                return match;
        start = end + 1;
    }
    for (const auto& match : address.allMatches(*body))
        if (wanted(match))
            return match;
    return std::nullopt;
}

} // namespace BuildKit::Emu68Boot
