/*
 * Builds the marker texts and edits the locale script purely as strings; the build step does the
 * reading and writing. The time is a parameter, so equal arguments give equal text.
 */
#include "buildkit/steps/system/PreFirstBootMarkersText.hpp"

#include <ctime>

#include "buildkit/model/BuildSettings.hpp"

namespace BuildKit::PreFirstBootMarkers {

// An ADF folder takes precedence when an ISO path is set too, and is39ISO counts only in the ISO
// case.
std::string sourceMarker(const BuildSettings& settings, bool hasFatRoot, bool is39ISO) {
    std::string text;
    if (settings.adfDirPath)
        text = "adf-staged-from:" + *settings.adfDirPath;
    else if (settings.isoPath)
        text = is39ISO ? "source:OS3.9-CD-ISO" : "source:OS3.2-CD-ISO";
    else
        text = "adf-staged-from:";
    if (!hasFatRoot)
        text += settings.targetPlatform == TargetPlatform::classic ? "\nplatform:Classic-Amiga"
                                                                   : "\nplatform:MiSTer-Minimig";
    return text + "\n";
}

std::string stagedMarker(const BuildSettings& settings, std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    const char* word = settings.targetPlatform == TargetPlatform::pistorm   ? "pistorm"
                       : settings.targetPlatform == TargetPlatform::classic ? "classic"
                                                                            : "mister";
    return std::string("staged:") + stamp + "\nplatform:" + word + "\n";
}

bool needsLongLocaleWait(const BuildSettings& settings) {
    return settings.targetPlatform == TargetPlatform::classic && settings.classicRTGCard &&
           !settings.classicRTGCard->empty() && *settings.classicRTGCard != "none";
}

// Copies the stretches between matches unchanged, with from marking the end of the text already
// handled. A script with "WAIT 2" and then "WAIT 20" comes out with "WAIT 15" and "WAIT 20". A
// second pass over that result finds nothing to change and returns nullopt.
std::optional<std::string> extendLocaleWait(const std::string& script) {
    static const std::string wait = "WAIT 2";
    std::string out;
    bool changed = false;
    size_t from = 0;
    for (size_t at = script.find(wait); at != std::string::npos; at = script.find(wait, at + wait.size())) {
        const size_t after = at + wait.size();
        // A digit right after the match means a longer number. from stays where it is, so the
        // skipped text goes out with the next append.
        if (after < script.size() && script[after] >= '0' && script[after] <= '9')
            continue;
        out.append(script, from, at - from);
        out += "WAIT 15";
        from = after;
        changed = true;
    }
    if (!changed)
        return std::nullopt;
    out.append(script, from, std::string::npos);
    return out;
}

} // namespace BuildKit::PreFirstBootMarkers
