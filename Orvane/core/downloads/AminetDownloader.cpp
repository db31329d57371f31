/*
 * Fetches archives over HTTP into a folder and returns the path where each one ended up. A
 * transfer goes first into a temporary file in that folder, is checked for content and, when
 * digests are given, for its MD5, and is renamed into place only if it passes. One download
 * function works through a primary URL, the mirrors and a backup URL; the other has a single URL
 * and no fallback. Digests must go through normalizedDigests before they are compared, because the
 * lookup is a binary search. Network, pause and log are passed in by the caller.
 */
#include "Orvane/core/downloads/AminetDownloader.hpp"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "buildkit/inspect/FileDigest.hpp"
#include "buildkit/model/ControlCharacters.hpp"
#include "buildkit/packages/CurlTransfer.hpp"
#include "diskkit/device/DiskFault.hpp"

namespace fs = std::filesystem;

namespace OrvaneCore {

// The order counts: download tries the mirrors of its network from first to last.
const std::array<std::string, 4> AminetDownloader::mirrors = {
    "http://ftp.uni-erlangen.de/pub/aminet",
    "http://de.aminet.net",
    "http://us.aminet.net",
    "http://aminet.net",
};

const DownloadNetwork& DownloadNetwork::standard() {
    // Built on the first call and shared from then on. The transport makes no retries of its own,
    // because download answers a failure by going on to the next mirror.
    static const DownloadNetwork network = [] {
        BuildKit::CurlEngineHTTPTransport::Limits limits;
        limits.connectTimeout = std::chrono::seconds(15);
        limits.maxTime = std::chrono::seconds(120);
        limits.retries = 0;
        return DownloadNetwork{AminetDownloader::mirrors,
                               std::make_shared<BuildKit::CurlEngineHTTPTransport>(limits),
                               [](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); }};
    }();
    return network;
}

// Takes libcurl's result code as a number; codes without a text of their own are shown as the
// number.
std::string curlFailureDetail(int status) {
    switch (status) {
    case 6:
        return "could not resolve host";
    case 7:
        return "connection refused";
    case 22:
        return "HTTP error (404 or similar)";
    case 28:
        return "connection timed out";
    case 35:
        return "TLS handshake failed";
    case 56:
        return "network data receive error";
    default:
        return "curl exit code " + std::to_string(status);
    }
}

// Turns a failing result code into an AminetError that names the URL. Exceptions from the
// transport itself pass through unchanged.
void runCurl(const std::string& url, const fs::path& to, const BuildKit::EngineHTTPTransport& transport,
             bool httpsOnly) {
    const CURLcode code = transport.fetch(url, to, httpsOnly);
    if (code != CURLE_OK)
        throw AminetError::downloadFailed(url, curlFailureDetail(int(code)));
}

namespace {

// Half a second, given in nanoseconds.
constexpr auto mirrorPause = std::chrono::nanoseconds(500'000'000);
const std::string emDash = "\u2014";

// A download's own file beside its final place, so a failed or refused transfer never lies under
// the archive's name. Removed unless it was moved into place.
class StagedFile {
public:
    explicit StagedFile(const fs::path& folder) {
        std::string pattern = (folder / ".orvane-download-XXXXXX").string();
        // mkstemp creates the file at once under an unused name, so two downloads into one folder
        // cannot share it. It gives access to the owner alone, hence the wider mode set
        // afterwards. The descriptor is closed because the transfer goes by path.
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0)
            throw fs::filesystem_error("cannot make a download file", folder,
                                       std::error_code(errno, std::generic_category()));
        ::fchmod(fd, 0644);
        ::close(fd);
        path_ = pattern;
    }
    // The source is left with an empty path, so that only one of the two objects removes the file.
    StagedFile(StagedFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    StagedFile& operator=(StagedFile&&) = delete;
    ~StagedFile() {
        if (!path_.empty()) {
            // The error_code form keeps a failed removal from throwing out of a destructor.
            std::error_code ec;
            fs::remove(path_, ec);
        }
    }

    const fs::path& path() const { return path_; }

    void moveTo(const fs::path& destination) {
        // Staging in the destination's own folder lets this be a plain rename, which replaces an
        // existing file in one step. The path is cleared only afterwards, so a rename that throws
        // still leaves the file to the destructor.
        fs::rename(path_, destination);
        path_.clear();
    }

private:
    fs::path path_;
};

// The list must be sorted and in lower case, as normalizedDigests leaves it. A file without a
// readable digest is never accepted.
bool accepted(const std::optional<std::string>& digest, const std::vector<std::string>& normalized) {
    return digest && std::binary_search(normalized.begin(), normalized.end(), *digest);
}

// Rounds down: 1,535 bytes read as "1 KB", and fewer than 1,024 as "0 KB".
std::string kilobytes(int64_t size) {
    return std::to_string(size / 1024) + " KB";
}

// A finished transfer, still beside its place, with its MD5 when digests were given.
struct Fetched {
    StagedFile file;
    int64_t size = 0;
    std::optional<std::string> digest;
    // No digests were given, or the MD5 is one of them.
    bool passes = false;

    // Moves the file to its place and logs `what` with the size.
    fs::path keep(const fs::path& place, const std::string& what, const DownloadLog& log) {
        file.moveTo(place);
        log(what + " (" + kilobytes(size) + ")" + (digest ? " " + emDash + " hash verified" : ""));
        return place;
    }
};

// The transfer into a file of its own beside `place`. This computer's disk failing meanwhile is
// thrown naming `place`, the archive the user knows, rather than the download's own hidden file:
// it is no download that failed, and no mirror does better.
Fetched fetchStaged(const std::string& url, const fs::path& place, const DownloadNetwork& network,
                    const std::vector<std::string>& digests) {
    // The folder must exist already; both download functions create it first.
    StagedFile file(place.parent_path());
    try {
        runCurl(url, file.path(), *network.transport);
    } catch (const fs::filesystem_error& error) {
        if (!DiskKit::isDiskFault(error))
            throw;
        throw fs::filesystem_error("the disk failed while the download of " + place.filename().string() +
                                       " was written",
                                   place, error.code());
    }
    // A transfer can succeed and still bring nothing, so an empty file is treated as a failure of
    // the source.
    std::error_code ec;
    const auto size = fs::file_size(file.path(), ec);
    if (ec || size == 0)
        throw AminetError::emptyResponse(url);
    // The staged file moves into the result here, so the digest below has to be taken through got.
    // Without digests the file passes at once and is not hashed.
    Fetched got{std::move(file), int64_t(size), std::nullopt, digests.empty()};
    if (!digests.empty()) {
        got.digest = AminetDownloader::md5(got.file.path());
        got.passes = accepted(got.digest, digests);
    }
    return got;
}

std::string shownDigest(const std::optional<std::string>& digest) {
    return digest.value_or("unreadable");
}

void removeQuietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

bool somethingAt(const fs::path& path) {
    // Looks at the entry itself, so a link whose target is gone still counts as something in the
    // way.
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

// An earlier download at `file` that may be used as it is; anything else there is cleared away
// without a word.
bool reusable(const fs::path& file, const std::string& name, const std::vector<std::string>& digests,
              const DownloadLog& log) {
    if (!somethingAt(file))
        return false;
    // Without digests nothing can vouch for an old file, so it is removed and fetched again.
    if (!digests.empty() && AminetDownloader::isUsableCopy(file, digests)) {
        log("Cached " + name + " hash verified, skipping download");
        return true;
    }
    removeQuietly(file);
    return false;
}

} // namespace

namespace AminetDownloader {

// Gives no digest instead of throwing, so that an unreadable file fails the comparison and appears
// as "unreadable" in messages.
std::optional<std::string> md5(const fs::path& file) {
    try {
        return BuildKit::md5Hex(file);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Lower case, sorted and without duplicates, as the binary search in accepted needs: "AB12",
// "ab12" and "0F" become "0f" and "ab12".
std::vector<std::string> normalizedDigests(const std::vector<std::string>& digests) {
    std::vector<std::string> out;
    for (std::string d : digests) {
        std::transform(d.begin(), d.end(), d.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        out.push_back(std::move(d));
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::string expectedText(const std::vector<std::string>& normalized) {
    std::string text;
    for (const auto& d : normalized)
        text += (text.empty() ? "" : ", ") + d;
    return text;
}

bool isUsableCopy(const fs::path& file, const std::vector<std::string>& normalized) {
    std::error_code ec;
    // The link itself is examined, so a symbolic link is not usable even if its target is a good
    // archive.
    const fs::file_status status = fs::symlink_status(file, ec);
    if (ec || status.type() != fs::file_type::regular)
        return false;
    const auto size = fs::file_size(file, ec);
    if (ec || size == 0)
        return false;
    // With an empty list, any regular file that has content will do.
    return normalized.empty() || accepted(md5(file), normalized);
}

// Slashes at the end are ignored: "game/foo.lha/" gives "foo.lha". A text that is empty or all
// slashes gives an empty name, which requireSafeFileName refuses.
std::string lastPathComponent(const std::string& text) {
    const size_t last = text.find_last_not_of('/');
    if (last == std::string::npos)
        return {};
    const size_t slash = text.rfind('/', last);
    const size_t first = slash == std::string::npos ? 0 : slash + 1;
    return text.substr(first, last + 1 - first);
}

// Keeps the name a single entry of the target folder: separators or ".." would lead out of it, and
// Linux filesystems commonly allow no more than 255 bytes. The source appears only in the error.
void requireSafeFileName(const std::string& name, const std::string& source) {
    if (name.empty() || name == "." || name == ".." || name.size() > 255 ||
        name.find_first_of("/\\") != std::string::npos || BuildKit::hasControlCharacter(name))
        throw AminetError::invalidURL(source);
}

void requireHTTPURL(const std::string& url) {
    if (!BuildKit::isHTTPURL(url))
        throw AminetError::invalidURL(url);
}

// Tries the primary URL, then a verified copy already in the folder, then each mirror, then the
// backup URL. The result lies under the primary URL's own file name if that source served, and
// otherwise under the last part of aminetPath, so callers must use the returned path.
fs::path download(const std::string& aminetPath, const fs::path& into,
                  const std::vector<std::string>& acceptedMD5, const std::optional<std::string>& primaryURL,
                  const std::optional<std::string>& backupURL, const DownloadLog& log,
                  const DownloadNetwork& network) {
    const std::vector<std::string> digests = normalizedDigests(acceptedMD5);
    const std::string expected = expectedText(digests);
    const bool verify = !digests.empty();
    const std::string name = lastPathComponent(aminetPath);
    // Names and URLs are all checked before the folder is made or anything is fetched, so a bad
    // backup URL fails at once and not after the mirrors.
    requireSafeFileName(name, aminetPath);
    std::string primaryName;
    if (primaryURL) {
        requireHTTPURL(*primaryURL);
        primaryName = lastPathComponent(*primaryURL);
        requireSafeFileName(primaryName, *primaryURL);
    }
    if (backupURL)
        requireHTTPURL(*backupURL);

    fs::create_directories(into);
    const fs::path aminetFile = into / name;

    if (primaryURL) {
        const fs::path primaryFile = into / primaryName;
        if (reusable(primaryFile, primaryName, digests, log))
            return primaryFile;
        log("Downloading " + primaryName + " from primary URL...");
        try {
            Fetched got = fetchStaged(*primaryURL, into / primaryName, network, digests);
            if (got.passes)
                return got.keep(primaryFile, "Downloaded " + primaryName, log);
            log("Hash mismatch for " + primaryName + " from primary URL, trying Aminet...");
        } catch (const std::exception& e) {
            // A fault of this computer's disk ends the whole download, as the next source would
            // write to the same disk. Other failures just move on to the mirrors.
            if (DiskKit::isDiskFault(e))
                throw;
            log("Primary URL failed for " + primaryName + ": " + e.what() + ", trying Aminet...");
        }
    }

    // Without digests an existing file is left where it is until a finished transfer replaces it,
    // so a failed download does not lose it.
    if (verify && somethingAt(aminetFile)) {
        if (isUsableCopy(aminetFile, digests)) {
            log("Cached " + name + " hash verified, skipping download");
            return aminetFile;
        }
        log("Cached " + name + " hash mismatch, re-downloading");
        removeQuietly(aminetFile);
    }

    // Keeps the latest mirror's failure, to be thrown if there is no backup URL.
    std::exception_ptr lastError;
    const size_t count = network.mirrors.size();
    for (size_t k = 0; k < count; ++k) {
        const std::string& base = network.mirrors[k];
        log("Downloading " + name + " from " + base + " (attempt " + std::to_string(k + 1) + "/" +
            std::to_string(count) + ")...");
        try {
            Fetched got = fetchStaged(base + "/" + aminetPath, aminetFile, network, digests);
            if (got.passes)
                return got.keep(aminetFile, "Downloaded " + name, log);
            // Another mirror may still hold the right file; a mismatch is no reason to wait.
            log("Hash mismatch for " + name + " from " + base + " (expected: " + expected +
                ", got: " + shownDigest(got.digest) + ")");
            lastError =
                std::make_exception_ptr(AminetError::hashMismatch(name, expected, shownDigest(got.digest)));
            // Skips the pause below, which is meant for mirrors that failed.
            continue;
        } catch (const std::exception& e) {
            if (DiskKit::isDiskFault(e))
                throw;
            lastError = std::current_exception();
            log("Mirror " + base + " failed: " + e.what());
        }
        // No pause after the last mirror, where no further attempt follows.
        if (k + 1 < count)
            network.pause(mirrorPause);
    }

    if (backupURL) {
        log("All Aminet mirrors failed for " + name + ", trying backup URL...");
        // Declared outside the try so that only the transfer is logged as a backup failure; an
        // error while moving the file into place is thrown without that line.
        std::optional<Fetched> got;
        try {
            got.emplace(fetchStaged(*backupURL, aminetFile, network, digests));
        } catch (const std::exception& e) {
            log(std::string("Backup URL failed: ") + e.what());
            // The backup's own error reaches the caller, and the one kept from the mirrors is
            // dropped.
            throw;
        }
        if (got->passes)
            return got->keep(aminetFile, "Downloaded " + name + " from backup", log);
        log("Hash mismatch for " + name + " from backup (expected: " + expected +
            ", got: " + shownDigest(got->digest) + ")");
        throw AminetError::hashMismatch(name, expected, shownDigest(got->digest));
    }
    // Every mirror that did not serve has left an error here, so the line after this is reached
    // only with an empty mirror list.
    if (lastError)
        std::rethrow_exception(lastError);
    throw AminetError::allMirrorsFailed(aminetPath);
}

// Downloads from one URL under a name the caller chooses. The first failure is final, whether it
// comes from the transfer or from the digest.
fs::path download(const std::string& url, const fs::path& into, const std::string& fileName,
                  const std::vector<std::string>& acceptedMD5, const DownloadLog& log,
                  const DownloadNetwork& network) {
    requireHTTPURL(url);
    requireSafeFileName(fileName, fileName);
    fs::create_directories(into);
    const std::vector<std::string> digests = normalizedDigests(acceptedMD5);
    const fs::path file = into / fileName;
    if (reusable(file, fileName, digests, log))
        return file;
    log("Downloading " + fileName + "...");
    Fetched got = fetchStaged(url, file, network, digests);
    // Throwing destroys got, which removes the staged file, so a rejected archive never appears
    // under its name.
    if (!got.passes)
        throw AminetError::hashMismatch(fileName, expectedText(digests), shownDigest(got.digest));
    return got.keep(file, "Downloaded " + fileName, log);
}

} // namespace AminetDownloader

} // namespace OrvaneCore
