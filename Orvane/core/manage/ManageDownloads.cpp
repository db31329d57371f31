#include <QUrl>

#include <algorithm>

#include "Orvane/core/downloads/AminetDownloader.hpp"
#include "Orvane/core/manage/ManageHelpers.hpp"
#include "Orvane/core/manage/ManageTask.hpp"
#include "amigapkg/signing/IndexSigning.hpp"
#include "amigapkg/text/UnicodeText.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/packages/PackageCache.hpp"

namespace Orvane {

namespace fs = std::filesystem;
using AmigaPkg::PackageIndex;
using BuildKit::localized;
using BuildKit::PackageError;
namespace AminetDownloader = OrvaneCore::AminetDownloader;
using ManageHelpers::removeQuietly;

namespace {

std::string trimmedDigest(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string lowerASCII(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The digest of a file, or nothing when it cannot be read.
std::optional<std::string> sha256OfFile(const fs::path& file) {
    try {
        return AmigaPkg::IndexSigning::sha256HexOfFile(file);
    } catch (...) {
        return std::nullopt;
    }
}

// The SHA-256 the signed index pins for the entry's archive, lower-cased; none when it pins none.
std::optional<std::string> pinnedSHA256(const PackageIndex::Entry& entry) {
    if (!entry.archive || !entry.archive->sha256)
        return std::nullopt;
    const std::string pin = lowerASCII(trimmedDigest(*entry.archive->sha256));
    return pin.empty() ? std::nullopt : std::optional(pin);
}

// How a file differs from the archive the signed index names for the entry (its size, then its
// SHA-256); none when it is that archive, or the index names neither.
std::optional<std::string> differenceFromIndex(const fs::path& file, const PackageIndex::Entry& entry) {
    if (!entry.archive)
        return std::nullopt;
    if (const auto size = entry.archive->sizeBytes) {
        std::error_code ec;
        const auto actual = fs::file_size(file, ec);
        if (ec)
            return localized("it could not be read (%@)", {ec.message()});
        if (static_cast<int64_t>(actual) != *size)
            return localized("it holds %lld bytes, the index names %lld",
                             {static_cast<int64_t>(actual), *size});
    }
    if (const auto pin = pinnedSHA256(entry)) {
        const auto digest = sha256OfFile(file);
        if (!digest)
            return localized("it could not be read back");
        if (*digest != *pin)
            return localized("its SHA-256 is %@, the index names %@", {*digest, *pin});
    }
    return std::nullopt;
}

// Whether a cached archive may stand for the entry's: it must be the archive the signed index
// names, and carry a digest the entry names (the pinned SHA-256, or one of the accepted MD5s). An
// entry that names no digest at all can only be matched by name.
bool cachedCopyMatches(const fs::path& file, const PackageIndex::Entry& entry,
                       const std::vector<std::string>& acceptedMD5) {
    if (differenceFromIndex(file, entry))
        return false;
    if (pinnedSHA256(entry))
        return true;
    return AminetDownloader::isUsableCopy(file, AminetDownloader::normalizedDigests(acceptedMD5));
}

// A download the signed index does not name is refused before anything reaches the target, and
// leaves the package cache: the build would otherwise find it there under the package's name.
fs::path boundToIndex(const fs::path& downloaded, const PackageIndex::Entry& entry) {
    if (const auto difference = differenceFromIndex(downloaded, entry)) {
        removeQuietly(downloaded);
        throw ManagePackageError(5, localized("%@ is not the archive the signed index names: %@. Nothing was "
                                              "installed.",
                                              {downloaded.filename().string(), *difference}));
    }
    return downloaded;
}

// The cache name of an archive known only by its address: the address's last path component, or
// the id + ".lha" when the address does not parse or ends without a name. A name that could
// leave the cache folder is refused.
std::string pinnedArchiveName(const PackageIndex::Entry& entry) {
    const QUrl url(QString::fromStdString(entry.archive->url), QUrl::StrictMode);
    std::string name;
    if (url.isValid() && !url.scheme().isEmpty())
        name = url.fileName(QUrl::FullyDecoded).toStdString();
    if (name.empty())
        name = entry.id + ".lha";
    AminetDownloader::requireSafeFileName(name, entry.archive->url);
    return name;
}

} // namespace

fs::path ManageSoftwareModel::fetchArchive(Task& task, const PackageIndex::Entry& entry) {
    const ManageEnvironment& env = *task.env;
    const fs::path cache = env.packageCacheDirectory();
    const auto source = ManageHelpers::archiveSource(entry);
    if (!entry.install) {
        if (source != ManageHelpers::ArchiveSource::pinned)
            throw PackageError(PackageError::Case::noRecipe, entry.id);
        const std::string name = pinnedArchiveName(entry);
        if (const auto cached = BuildKit::PackageCache::cachedFile(cache, {name}))
            if (cachedCopyMatches(*cached, entry, {}))
                return *cached;
        task.appendLog(localized("Downloading %@…", {entry.id}));
        return boundToIndex(
            downloadPinnedArchive(entry.archive->url, name, entry.archive->sha256, cache, *env.transport),
            entry);
    }
    const auto& install = *entry.install;
    std::vector<std::string> acceptedMD5;
    if (install.md5)
        acceptedMD5.push_back(*install.md5);
    acceptedMD5.insert(acceptedMD5.end(), install.alternateMD5.begin(), install.alternateMD5.end());
    const auto name = install.archiveBasename();
    if (name)
        if (const auto cached = BuildKit::PackageCache::cachedFile(cache, {*name}))
            if (cachedCopyMatches(*cached, entry, acceptedMD5))
                return *cached;
    task.appendLog(localized("Downloading %@…", {entry.id}));
    if (source == ManageHelpers::ArchiveSource::aminet)
        return boundToIndex(AminetDownloader::download(*install.aminetPath, cache, acceptedMD5,
                                                       install.primaryURL, install.backupURL, task.log,
                                                       env.network),
                            entry);
    if (source == ManageHelpers::ArchiveSource::direct && name)
        return boundToIndex(
            AminetDownloader::download(*install.directURL, cache, *name, acceptedMD5, task.log, env.network),
            entry);
    throw PackageError(PackageError::Case::noRecipe, entry.id);
}

fs::path ManageSoftwareModel::downloadPinnedArchive(const std::string& url, const std::string& name,
                                                    const std::optional<std::string>& sha256,
                                                    const fs::path& into,
                                                    const BuildKit::EngineHTTPTransport& transport) {
    const std::string pin = sha256 ? lowerASCII(trimmedDigest(*sha256)) : std::string();
    if (pin.empty())
        throw ManagePackageError(3, localized("%@: the catalog pins no SHA-256 — refusing.", {name}));
    const fs::path final = into / name;
    const fs::path partial = into / (name + ".part");
    removeQuietly(partial);
    if (!transport.download(url, partial)) {
        removeQuietly(partial);
        throw ManagePackageError(1, localized("%@: download failed.", {name}));
    }
    const auto digest = sha256OfFile(partial);
    if (!digest) {
        removeQuietly(partial);
        throw ManagePackageError(4, localized("%@: the download could not be read back — refusing.", {name}));
    }
    if (*digest != pin) {
        removeQuietly(partial);
        throw ManagePackageError(2, localized("%@: SHA-256 mismatch — refusing.", {name}));
    }
    removeQuietly(final);
    std::error_code moved;
    fs::rename(partial, final, moved);
    if (moved) {
        removeQuietly(partial);
        throw fs::filesystem_error("move", partial, final, moved);
    }
    return final;
}

} // namespace Orvane
