/*
 * Decides what a chosen install file is and words the outcome for the user. validate rules out
 * unreadable, non-regular and oversized files with cheap checks before it hashes the content and
 * looks the digest up in the catalogue. The variant it returns is then read by detectedVersion,
 * summaryText and detect, which falls back on the file name when the catalogue gives no release.
 */
#include "buildkit/inspect/MediaValidator.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "buildkit/inspect/FileDigest.hpp"
#include "buildkit/inspect/InstallMediaCatalog.hpp"
#include "buildkit/model/InstallMediaNames.hpp"
#include "buildkit/model/Localization.hpp"

namespace BuildKit {

AmigaOSVersion detectedVersion(const MediaValidationResult& result) {
    if (const auto* known = std::get_if<KnownMedia>(&result))
        return known->info.osVersion;
    return AmigaOSVersion::unknown;
}

std::string summaryText(const MediaValidationResult& result) {
    if (const auto* known = std::get_if<KnownMedia>(&result))
        return localized("%@ - verified", {known->info.description});
    if (const auto* unknown = std::get_if<UnknownMedia>(&result))
        return localized("Unknown install media (%lld MB) - may still work",
                         {static_cast<long long>(unknown->fileSize / (1024 * 1024))});
    // Sizes are cut to whole units, so a file one byte short of 5 GiB reads as 4 GB.
    if (const auto* large = std::get_if<TooLargeMedia>(&result))
        return localized("File too large (%lld GB) - not standard Amiga install media",
                         {static_cast<long long>(large->fileSize / (1024 * 1024 * 1024))});
    // Only one alternative is left here. A new alternative needs its own branch above, or std::get
    // throws std::bad_variant_access.
    return localized("Cannot read: %@", {std::get<UnreadableMedia>(result).reason});
}

namespace MediaValidator {

MediaValidationResult validate(const std::filesystem::path& url) {
    if (::access(url.c_str(), R_OK) != 0)
        return UnreadableMedia{localized("File not readable")};
    struct stat st {};
    int64_t size = 0;
    if (::stat(url.c_str(), &st) == 0) {
        // A folder, pipe or device is never install media; a pipe would block the read for ever.
        if (!S_ISREG(st.st_mode))
            return UnreadableMedia{localized("Failed to open file")};
        size = st.st_size;
        // A file of exactly maxBytes still goes on to be hashed.
        if (size > maxBytes)
            return TooLargeMedia{size};
    }
    std::string md5;
    try {
        md5 = md5Hex(url);
    } catch (const std::exception&) {
        return UnreadableMedia{localized("Failed to open file")};
    }
    const auto catalog = InstallMediaCatalog::shared();
    // The content digest alone decides the match; the file's name plays no part.
    if (const auto found = catalog->isoByMd5.find(md5); found != catalog->isoByMd5.end())
        return KnownMedia{{found->second.name, found->second.osVersion, MediaInfo::MediaType::iso}};
    return UnknownMedia{md5.substr(0, 16), size};
}

} // namespace MediaValidator

namespace AmigaOSVersionDetector {

AmigaOSVersion detect(const std::optional<MediaValidationResult>& validation,
                      const std::optional<std::filesystem::path>& mediaURL) {
    // A catalogue entry whose own release is unknown also falls through to the file name.
    if (validation && detectedVersion(*validation) != AmigaOSVersion::unknown)
        return detectedVersion(*validation);
    if (!mediaURL)
        return AmigaOSVersion::unknown;
    return version(mediaURL->filename().string());
}

} // namespace AmigaOSVersionDetector

} // namespace BuildKit
