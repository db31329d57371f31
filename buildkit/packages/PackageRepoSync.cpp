/*
 * Downloads a package index with its separate signature, stores the pair once it verifies, and
 * loads it again later with the built-in catalog as the fallback. sync() fetches both files,
 * verifies them in memory and compares versions with the stored index before it writes to the
 * support folder. loadIndex and loadCatalog verify the stored pair again with the key they are
 * given, so their result does not rest on the check made by sync(). Both directions share
 * readSmallFile, trimmedSignature and verifiedIndex.
 */
#include "buildkit/packages/PackageRepoSync.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "amigapkg/signing/IndexSigning.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/packages/CurlTransfer.hpp"
#include "buildkit/packages/PackageIndexBridge.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "diskkit/volume/HostExtraction.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

namespace {

// Index and signature files are small; a larger file is not ours and is not read whole.
constexpr uintmax_t maxStoredFileBytes = 16 * 1024 * 1024;

// An unset variable and an empty one both give an empty string, so callers need to test only for
// emptiness.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::optional<std::vector<uint8_t>> readSmallFile(const fs::path& path) {
    std::error_code ec;
    // status() follows links, so a link to a regular file is accepted. A missing path, a folder or
    // a pipe ends here, before an attempt to read it.
    if (fs::status(path, ec).type() != fs::file_type::regular)
        return std::nullopt;
    const auto size = fs::file_size(path, ec);
    if (ec || size > maxStoredFileBytes)
        return std::nullopt;
    auto bytes = DiskKit::readHostFile(path);
    // A file whose length changed between the size check and the read is refused.
    if (!bytes || bytes->size() != size)
        return std::nullopt;
    return std::move(*bytes);
}

// Drops white space around the signature, so a file ending in a newline still gives the bare text.
// A blank file gives an empty string.
std::string trimmedSignature(const std::vector<uint8_t>& bytes) {
    const std::string text = decodeUtf8Replacing(bytes);
    const auto first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n\v\f") - first + 1);
}

// Writes to a temporary file beside the target, then renames it over the target, so a reader sees
// either the old file or the new one.
void writeAtomically(const fs::path& target, const std::vector<uint8_t>& bytes) {
    std::random_device random;
    // The temporary file sits in the target's own folder so that the rename stays within one file
    // system. The random number makes it unlikely that two writers pick the same name.
    const fs::path temporary =
        target.parent_path() / ("." + target.filename().string() + "." + std::to_string(random()) + ".tmp");
    {
        try {
            DiskKit::writeHostFile(temporary, bytes);
        } catch (const std::system_error&) {
            throw std::runtime_error("cannot write " + temporary.string());
        }
    }
    std::error_code ec;
    DiskKit::renameHostFile(temporary, target, ec);
    if (ec) {
        // A separate error code is used for the removal, so the exception still reports why the
        // rename failed.
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw fs::filesystem_error("cannot replace", target, ec);
    }
}

} // namespace

namespace PackageRepoSync {

std::string defaultBaseURL() {
    return environment("ORVANE_PACKAGE_REPO_URL");
}

PackageRepository builtInRepository() {
    return {defaultBaseURL(), PackageCatalogLoader::bakedPublicKeyBase64()};
}

PackageRepoFetch boundedHTTPFetch(std::optional<fs::path> caFile) {
    // caFile is captured by value, so the returned function may outlive this call.
    return [caFile](const std::string& url) -> std::optional<std::vector<uint8_t>> {
        if (!isHTTPURL(url))
            return std::nullopt;
        CurlTransferOptions options;
        options.connectTimeout = std::chrono::seconds(10);
        options.maxTime = std::chrono::seconds(30);
        // The size limit follows from the end of the address: "packages.json.sig" gets the
        // signature limit, anything without ".sig" the index limit.
        options.maxBytes = url.ends_with(".sig") ? maxSignatureBytes : maxIndexBytes;
        options.caFile = caFile;
        std::vector<uint8_t> body;
        const auto result = curlTransfer(url, options, [&](std::span<const uint8_t> data, long) {
            body.insert(body.end(), data.begin(), data.end());
            return true;
        });
        // Bytes gathered before a failure are thrown away, so a caller never receives part of a
        // file.
        if (!result.ok())
            return std::nullopt;
        return body;
    };
}

SyncResult sync(const std::string& baseURL, const fs::path& supportDir, const std::string& publicKeyBase64,
                const PackageRepoFetch& fetch) {
    // Tested before any download, because verifiedIndex refuses an empty key anyway; this way the
    // result names the real reason.
    if (publicKeyBase64.empty())
        return SyncResult::failed("no repo public key configured");
    const auto indexData = fetch(baseURL + "/packages.json");
    if (!indexData)
        return SyncResult::failed("could not download the index");
    const auto signatureData = fetch(baseURL + "/packages.json.sig");
    if (!signatureData)
        return SyncResult::failed("could not download the index");
    const auto index =
        PackageCatalogLoader::verifiedIndex(*indexData, trimmedSignature(*signatureData), publicKeyBase64);
    if (!index)
        return SyncResult::failed("index signature did not verify — keeping the current catalog");

    const fs::path indexPath = supportDir / "packages.json";
    const auto stored = readSmallFile(indexPath);
    if (stored) {
        try {
            const auto storedIndex = AmigaPkg::PackageIndex::decode(*stored);
            // A correctly signed but older index must not replace a newer one. With version 12
            // stored and 11 downloaded, nothing is written and the result is unchanged at 12.
            // Equal versions go on to the write.
            if (storedIndex.indexVersion > index->indexVersion)
                return SyncResult::unchanged(storedIndex.indexVersion);
        } catch (const std::exception&) {
            // A damaged stored index guards nothing.
        }
    }
    // Decides only what is reported. Both files are written even when the index is the same, so a
    // new signature is stored and a missing signature file comes back.
    const bool same = stored && *stored == *indexData;
    try {
        fs::create_directories(supportDir);
        // The downloaded bytes are stored as they came. The signature covers exactly these bytes,
        // so an index encoded anew might no longer verify.
        writeAtomically(indexPath, *indexData);
        writeAtomically(supportDir / "packages.json.sig", *signatureData);
    } catch (const std::exception& e) {
        return SyncResult::failed(std::string("could not store the verified index: ") + e.what());
    }
    return same ? SyncResult::unchanged(index->indexVersion) : SyncResult::updated(index->indexVersion);
}

} // namespace PackageRepoSync

namespace PackageCatalogLoader {

// Read from the environment on each call. When it is unset the key is empty, and sync() and
// verifiedIndex() then refuse to go on.
std::string bakedPublicKeyBase64() {
    return environment("ORVANE_PACKAGE_REPO_PUBKEY");
}

std::optional<AmigaPkg::PackageIndex> verifiedIndex(const std::vector<uint8_t>& indexData,
                                                    const std::string& signatureBase64,
                                                    const std::string& publicKeyBase64) {
    if (publicKeyBase64.empty())
        return std::nullopt;
    // The signature is checked before decoding, so bytes that fail it do not reach the decoder
    // here. A missing key, a bad signature and an undecodable index all give the same nullopt.
    if (!AmigaPkg::IndexSigning::verify(indexData, signatureBase64, publicKeyBase64))
        return std::nullopt;
    try {
        return AmigaPkg::PackageIndex::decode(indexData);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

namespace {

// A path not given, an unreadable file and a failed signature look alike to the callers, which
// then fall back to the built-in packages.
std::optional<AmigaPkg::PackageIndex> storedVerifiedIndex(const std::optional<fs::path>& indexURL,
                                                          const std::optional<fs::path>& signatureURL,
                                                          const std::string& publicKeyBase64) {
    if (!indexURL || !signatureURL)
        return std::nullopt;
    const auto indexData = readSmallFile(*indexURL);
    const auto signature = readSmallFile(*signatureURL);
    if (!indexData || !signature)
        return std::nullopt;
    return verifiedIndex(*indexData, trimmedSignature(*signature), publicKeyBase64);
}

} // namespace

LoadedIndex loadIndex(const std::optional<fs::path>& indexURL, const std::optional<fs::path>& signatureURL,
                      const std::string& publicKeyBase64, const std::vector<PackageInstall>& builtIn) {
    if (auto index = storedVerifiedIndex(indexURL, signatureURL, publicKeyBase64)) {
        // The version is copied out first because the return statement moves the index away.
        // Unlike in loadCatalog, a verified index without packages is still used here.
        const int64_t version = index->indexVersion;
        return {std::move(*index), Source::signedWith(version)};
    }
    return {PackageIndexBridge::generateIndex(builtIn, 0, "", std::nullopt), Source::builtIn()};
}

LoadedCatalog loadCatalog(const std::optional<fs::path>& indexURL,
                          const std::optional<fs::path>& signatureURL, const std::string& publicKeyBase64,
                          const std::vector<PackageInstall>& builtIn) {
    if (const auto index = storedVerifiedIndex(indexURL, signatureURL, publicKeyBase64)) {
        auto packages = PackageIndexBridge::packages(*index);
        // A verified index that yields no packages falls through to the built-in list, so the
        // catalog is not emptied by it.
        if (!packages.empty())
            return {std::move(packages), Source::signedWith(index->indexVersion)};
    }
    return {builtIn, Source::builtIn()};
}

} // namespace PackageCatalogLoader

} // namespace BuildKit
