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

// Whether a cached archive may stand for the entry's: it must carry a digest the entry names
// (the pinned SHA-256, or one of the accepted MD5s). An entry that names no digest at all can
// only be matched by name.
bool cachedCopyMatches(const fs::path& file, const PackageIndex::Entry& entry,
                       const std::vector<std::string>& acceptedMD5) {
    if (entry.archive && entry.archive->sha256 && !trimmedDigest(*entry.archive->sha256).empty()) {
        const auto digest = sha256OfFile(file);
        return digest && *digest == lowerASCII(trimmedDigest(*entry.archive->sha256));
    }
    return AminetDownloader::isUsableCopy(file, AminetDownloader::normalizedDigests(acceptedMD5));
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
    if (!entry.install) {
        if (!entry.archive || entry.archive->url.empty())
            throw PackageError(PackageError::Case::noRecipe, entry.id);
        const std::string name = pinnedArchiveName(entry);
        if (const auto cached = BuildKit::PackageCache::cachedFile(cache, {name}))
            if (cachedCopyMatches(*cached, entry, {}))
                return *cached;
        task.appendLog(localized("Downloading %@…", {entry.id}));
        return downloadPinnedArchive(entry.archive->url, name, entry.archive->sha256, cache, *env.transport);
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
    if (install.sourceType == "aminet" && install.aminetPath)
        return AminetDownloader::download(*install.aminetPath, cache, acceptedMD5, install.primaryURL,
                                          install.backupURL, task.log, env.network);
    if (install.directURL && name)
        return AminetDownloader::download(*install.directURL, cache, *name, acceptedMD5, task.log,
                                          env.network);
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
