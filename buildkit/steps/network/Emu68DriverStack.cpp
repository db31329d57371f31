/*
 * Gets the driver stack's release archive through the download cache and picks the usable driver
 * files out of its unpacked tree. The release lookup is handed to the cache as a callback, with
 * the file name test choosing the asset. Choosing the parts depends on version texts read from the
 * driver binaries, whose major number decides which device file fits. Failures handled here end as
 * an empty result instead of an error.
 */
#include "buildkit/steps/network/Emu68DriverStack.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <regex>
#include <vector>

#include "amigapkg/text/UnicodeText.hpp"
#include "buildkit/model/TextTrim.hpp"
#include "buildkit/steps/network/USBReleases.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "diskkit/formats/TextEncoding.hpp"

namespace fs = std::filesystem;

namespace BuildKit::Emu68DriverStack {

namespace {

// No driver comes near this; a bigger file is not read into memory for its version.
constexpr std::streamsize maxDriverBytes = 32 * 1024 * 1024;

// The size is checked before reading, so an oversized file never reaches memory, and again
// afterwards, so a short read or a file that changed in between is refused.
std::optional<std::vector<char>> readDriver(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec))
        return std::nullopt;
    const auto size = fs::file_size(file, ec);
    if (ec || size > static_cast<uintmax_t>(maxDriverBytes))
        return std::nullopt;
    const auto bytes = DiskKit::readHostFile(file);
    if (!bytes || bytes->size() != size)
        return std::nullopt;
    return std::vector<char>(bytes->begin(), bytes->end());
}

} // namespace

bool isArchiveName(const std::string& fileName) {
    static const std::regex pattern("^emu68-drivers-[0-9][0-9.]*\\.lha$", std::regex::icase);
    return std::regex_match(fileName, pattern);
}

std::optional<EngineDownloadCache::ResolvedAsset> latestRelease() {
    return USBReleases::latestReleaseAsset(endpointKey, isArchiveName, [](const std::string& tag) {
        return "emu68-driver-stack-" + tag + ".lha";
    });
}

std::optional<fs::path> fetchArchive(const BuildDownloadPolicy& policy, const EngineDownloadCache::Log& log,
                                     std::stop_token stop) {
    // Only download and file system errors become an empty result; other exceptions pass on to the
    // caller.
    try {
        return EngineDownloadCache::fetchVersioned(
                   logicalID, EngineDownloadTransport::emu68Fetch, EngineAssetRequirement::optional, policy,
                   log, [] { return latestRelease(); }, stop)
            .fileURL;
    } catch (const EngineDownloadError&) {
        return std::nullopt;
    } catch (const std::filesystem::filesystem_error&) {
        return std::nullopt;
    }
}

std::optional<USBParts> parts(const fs::path& folder) {
    std::vector<fs::path> xhci;
    std::optional<fs::path> gic400;
    std::optional<fs::path> bcmpcie;
    // Directory iteration order is unspecified, so the smallest path is kept instead of the first
    // one met.
    const auto firstInPathOrder = [](std::optional<fs::path>& kept, const fs::path& found) {
        if (!kept || found < *kept)
            kept = found;
    };
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code statError;
        if (it->symlink_status(statError).type() != fs::file_type::regular)
            continue;
        const std::string name = AmigaPkg::lowercased(it->path().filename().string());
        if (name == "xhci.device")
            xhci.push_back(it->path());
        else if (name == "gic400.library")
            firstInPathOrder(gic400, it->path());
        else if (name == "bcmpcie.library")
            firstInPathOrder(bcmpcie, it->path());
    }
    // Tested before the candidates, because each version check reads a whole driver file.
    if (!gic400 || !bcmpcie)
        return std::nullopt;
    std::sort(xhci.begin(), xhci.end());
    // Takes the first match in path order, not the highest version: with 4.2, 5.1 and 5.3 in that
    // order, 5.1 is used. A candidate without a readable version is passed over.
    for (const auto& candidate : xhci) {
        const auto version = versionString(candidate);
        if (version && majorVersion(*version) == 5)
            return USBParts{candidate, *version, *gic400, *bcmpcie};
    }
    return std::nullopt;
}

std::optional<std::string> versionString(const fs::path& file) {
    const auto bytes = readDriver(file);
    if (!bytes)
        return std::nullopt;
    static const std::string marker = "$VER: ";
    const auto found = std::search(bytes->begin(), bytes->end(), marker.begin(), marker.end());
    if (found == bytes->end())
        return std::nullopt;
    auto start = found + static_cast<std::ptrdiff_t>(marker.size());
    // The limit is the smaller of 80 and the bytes left, so a marker near the end of the file does
    // not run past it. From "$VER: xhci.device 5.3 (beta)" the cut at "(" and the trim leave
    // "xhci.device 5.3".
    auto end = start + std::min<std::ptrdiff_t>(80, bytes->end() - start);
    end = std::find_if(start, end, [](char c) { return c == '\0' || c == '\n' || c == '('; });
    const DiskKit::Bytes window(start, end);
    // The 80-byte cut can split a multi-byte character, which the replacing decoder tolerates.
    const std::string text = trimmed(DiskKit::decodeUtf8Replacing(window), TrimSet::spaces);
    if (text.empty())
        return std::nullopt;
    return text;
}

std::optional<int> majorVersion(const std::string& versionText) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < versionText.size()) {
        const size_t space = versionText.find(' ', at);
        const size_t end = space == std::string::npos ? versionText.size() : space;
        // Repeated spaces give no empty words, so each stored word has a first character to test
        // below.
        if (end > at)
            words.push_back(versionText.substr(at, end - at));
        at = end + 1;
    }
    // Searching from the end skips digits in a leading name: "3c.device 5.3" yields 5, not 3.
    for (auto word = words.rbegin(); word != words.rend(); ++word) {
        if (!std::isdigit(static_cast<unsigned char>(word->front())))
            continue;
        const std::string first = word->substr(0, word->find('.'));
        int major = 0;
        const auto [ptr, error] = std::from_chars(first.data(), first.data() + first.size(), major);
        // The whole part before the dot must be a number that fits an int. "5a.1" gives nothing,
        // and the search does not go on to an earlier word.
        if (error != std::errc() || ptr != first.data() + first.size())
            return std::nullopt;
        return major;
    }
    return std::nullopt;
}

} // namespace BuildKit::Emu68DriverStack
