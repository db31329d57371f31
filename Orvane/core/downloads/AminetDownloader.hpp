#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Orvane/core/downloads/AminetError.hpp"
#include "buildkit/packages/EngineHTTPTransport.hpp"

namespace OrvaneCore {

// Receives one complete message line, without a line end.
using DownloadLog = std::function<void(const std::string&)>;

// Where archive downloads go and how they wait between mirrors. Production uses standard(); tests
// put loopback mirrors, a transport that trusts their certificate and a recording pause in its place.
struct DownloadNetwork {
    // Four base addresses without a trailing "/", tried in this order.
    std::array<std::string, 4> mirrors;
    std::shared_ptr<const BuildKit::EngineHTTPTransport> transport;
    std::function<void(std::chrono::nanoseconds)> pause;

    // The Aminet mirrors, a transport with 15 s to connect and 120 s in all, and a real sleep.
    static const DownloadNetwork& standard();
};

namespace AminetDownloader {

// The built-in mirrors: plain http, the first with its tree under "/pub/aminet", the main site last.
extern const std::array<std::string, 4> mirrors;

// Fetches an archive published on Aminet into `into` (made when missing): the primary address
// first, then the mirrors, then the backup address. Answers the file in the folder. With accepted
// digests a file is kept only when its MD5 is one of them; a file that matches no source is never
// returned. Each step is one line to `log`.
std::filesystem::path download(const std::string& aminetPath, const std::filesystem::path& into,
                               const std::vector<std::string>& acceptedMD5,
                               const std::optional<std::string>& primaryURL,
                               const std::optional<std::string>& backupURL, const DownloadLog& log,
                               const DownloadNetwork& network = DownloadNetwork::standard());

// Fetches an archive that has one address into `into` / `fileName`.
std::filesystem::path download(const std::string& url, const std::filesystem::path& into,
                               const std::string& fileName, const std::vector<std::string>& acceptedMD5,
                               const DownloadLog& log,
                               const DownloadNetwork& network = DownloadNetwork::standard());

// The MD5 of a regular file as 32 lower-case hex digits; nothing when it cannot be read.
std::optional<std::string> md5(const std::filesystem::path& file);

// Lower-cased, without duplicates, in ascending order.
std::vector<std::string> normalizedDigests(const std::vector<std::string>& digests);
// The one digest, or all of them joined with ", ", as messages show what was expected.
std::string expectedText(const std::vector<std::string>& normalized);

// Whether the entry at `file` may stand for a download: a regular file (a link does not count),
// not empty, and with an accepted MD5 when `normalized` lists any.
bool isUsableCopy(const std::filesystem::path& file, const std::vector<std::string>& normalized);

// The part of a path or address after its last "/" (trailing ones ignored); a query stays.
std::string lastPathComponent(const std::string& text);
// Refuses, with invalidURL naming `source`, a file name that could leave its folder or name none:
// empty, ".", "..", holding "/", "\" or a control character (a NUL would cut it short), or longer
// than 255 bytes.
void requireSafeFileName(const std::string& name, const std::string& source);
// Refuses, with invalidURL, an address that is not absolute http or https.
void requireHTTPURL(const std::string& url);

} // namespace AminetDownloader

// One transfer of `url` to `to`; a failure is AminetError::downloadFailed with curl's reason.
void runCurl(const std::string& url, const std::filesystem::path& to,
             const BuildKit::EngineHTTPTransport& transport, bool httpsOnly = false);

// The reason shown for one of curl's statuses ("connection refused", "curl exit code 3").
std::string curlFailureDetail(int status);

} // namespace OrvaneCore
