#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "buildkit/model/BuildChoices.hpp"

namespace BuildKit {

// A recognised install medium.
struct MediaInfo {
    enum class MediaType { iso, adf };
    std::string description;
    AmigaOSVersion osVersion = AmigaOSVersion::unknown;
    MediaType mediaType = MediaType::iso;
    bool operator==(const MediaInfo&) const = default;
};

struct KnownMedia {
    MediaInfo info;
    bool operator==(const KnownMedia&) const = default;
};
struct UnknownMedia {
    std::string md5Prefix; // first 16 hex digits
    int64_t fileSize = 0;
    bool operator==(const UnknownMedia&) const = default;
};
struct TooLargeMedia {
    int64_t fileSize = 0;
    bool operator==(const TooLargeMedia&) const = default;
};
struct UnreadableMedia {
    std::string reason;
    bool operator==(const UnreadableMedia&) const = default;
};

// The outcome of checking one chosen install medium.
using MediaValidationResult = std::variant<KnownMedia, UnknownMedia, TooLargeMedia, UnreadableMedia>;

AmigaOSVersion detectedVersion(const MediaValidationResult& result);
// One localised line for the user.
std::string summaryText(const MediaValidationResult& result);

namespace MediaValidator {

// Media above this many bytes are refused unread.
inline constexpr int64_t maxBytes = int64_t(4) * 1024 * 1024 * 1024;

// Checks one file against the shared catalogue's CD images; never throws. Folders, pipes and
// devices are unreadable without being opened for reading.
MediaValidationResult validate(const std::filesystem::path& url);

} // namespace MediaValidator

namespace AmigaOSVersionDetector {

// The release of a checked medium: the catalogue's when it knows the medium, else the one its
// file name reveals, else unknown.
AmigaOSVersion detect(const std::optional<MediaValidationResult>& validation,
                      const std::optional<std::filesystem::path>& mediaURL);

} // namespace AmigaOSVersionDetector

} // namespace BuildKit
