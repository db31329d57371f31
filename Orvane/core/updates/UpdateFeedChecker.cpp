/*
 * Fetches the update feed into a temporary file, checks its size and compares the version it names
 * with the running one. check handles the address, the download and the clean-up, then passes the
 * body to evaluate, which needs no network. Problems found on the way come back as a checkFailed
 * status with a reason.
 */
#include "Orvane/core/updates/UpdateFeedChecker.hpp"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <vector>

#include "amigapkg/json/StrictJson.hpp"
#include "buildkit/packages/EngineHTTPTransport.hpp"

namespace fs = std::filesystem;

namespace Orvane {

namespace {

UpdateStatus failed(std::string reason) {
    UpdateStatus status;
    status.kind = UpdateStatus::Kind::checkFailed;
    status.reason = std::move(reason);
    return status;
}

// "1.10.2" as {1, 10, 2}; nothing for anything else.
std::optional<std::vector<uint64_t>> versionParts(std::string_view text) {
    std::vector<uint64_t> parts;
    size_t start = 0;
    while (true) {
        const size_t end = std::min(text.find('.', start), text.size());
        uint64_t value = 0;
        const auto* first = text.data() + start;
        const auto* last = text.data() + end;
        const auto [ptr, ec] = std::from_chars(first, last, value);
        // Rejects an empty part ("1..2", "1."), a number beyond 64 bits, and leftover characters
        // such as the "b" in "1.2b". Signs fail too, as from_chars takes none for unsigned values.
        if (first == last || ec != std::errc() || ptr != last)
            return std::nullopt;
        parts.push_back(value);
        if (end == text.size())
            return parts;
        start = end + 1;
    }
}

bool isNewer(std::vector<uint64_t> latest, std::vector<uint64_t> current) {
    const size_t length = std::max(latest.size(), current.size());
    // Padding with zeros makes 1.2 equal to 1.2.0; without it the longer vector would count as
    // greater. Parts compare as numbers from the left, so 1.10 is newer than 1.9.
    latest.resize(length, 0);
    current.resize(length, 0);
    return latest > current;
}

} // namespace

UpdateFeedChecker::UpdateFeedChecker(std::shared_ptr<const BuildKit::EngineHTTPTransport> transport)
    : transport_(std::move(transport)) {}

UpdateStatus UpdateFeedChecker::evaluate(std::string_view body, const std::string& currentVersion) {
    try {
        const auto document = AmigaPkg::parseJson(body, {.maxBytes = maxFeedBytes, .maxDepth = 8});
        const AmigaPkg::JsonValue feed(document);
        const std::string latest = feed.member("version").string();
        const std::string details = feed.member("detailsURL").string();
        const auto latestParts = versionParts(latest);
        if (!latestParts)
            return failed("the feed's version “" + latest + "” is not a version number");
        // Required even when no update results, and the prefix is case-sensitive.
        if (!details.starts_with("https://"))
            return failed("the feed's details address is not an https address");
        const auto currentParts = versionParts(currentVersion);
        if (!currentParts)
            return failed("the running version “" + currentVersion + "” is not a version number");
        UpdateStatus status;
        status.latestVersion = latest;
        // With "1.10.0" in the feed and 1.9.3 running, the status is updateAvailable and carries
        // the address. An equal or older feed version gives upToDate, with latestVersion set but
        // no address.
        if (isNewer(*latestParts, *currentParts)) {
            status.kind = UpdateStatus::Kind::updateAvailable;
            status.detailsURL = details;
        } else {
            status.kind = UpdateStatus::Kind::upToDate;
        }
        return status;
    } catch (const std::exception& error) {
        // Exceptions from parsing or reading the fields end here, so a malformed feed becomes a
        // status and does not escape into the worker thread.
        return failed(std::string("the feed is unreadable: ") + error.what());
    }
}

UpdateStatus UpdateFeedChecker::check(const std::optional<std::string>& feedURL,
                                      const std::string& currentVersion) const {
    if (!feedURL || feedURL->empty())
        return {};
    if (!feedURL->starts_with("https://"))
        return failed("the feed address is not an https address");
    std::string pattern = (fs::temp_directory_path() / "orvane-feed-XXXXXX").string();
    // mkstemp writes the unique name into pattern and creates the file. The descriptor is closed
    // at once because the transport is given a path.
    const int descriptor = ::mkstemp(pattern.data());
    if (descriptor < 0)
        return failed("no temporary file for the feed");
    ::close(descriptor);
    const fs::path file(pattern);
    const CURLcode code = transport_->fetch(*feedURL, file, true);
    std::error_code sizeError;
    // Measured before the body is read into memory: 65536 bytes are accepted, 65537 are not.
    const auto size = fs::file_size(file, sizeError);
    UpdateStatus status;
    if (code != CURLE_OK) {
        status = failed(std::string("the feed could not be fetched: ") + curl_easy_strerror(code));
    } else if (sizeError || size > maxFeedBytes) {
        status = failed("the feed is larger than 64 KiB");
    } else {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream body;
        body << in.rdbuf();
        status = evaluate(body.str(), currentVersion);
    }
    // Reached after a failed fetch and an oversized body too, so the file goes in each case.
    // Passing an error code selects the overload that doesn't throw, and a failed removal leaves
    // the status as it is.
    fs::remove(file, sizeError);
    return status;
}

} // namespace Orvane
