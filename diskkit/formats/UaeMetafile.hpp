#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace DiskKit {

// The UAE metadata sidecar of a host file: the file's name with ".uaem" appended, holding one
// line "<mask> <yyyy-MM-dd> <HH:mm:ss.SS> <comment>".
struct UaeMetafile {
    static constexpr const char* fileExtension = "uaem";

    uint32_t protection = 0;
    std::optional<std::chrono::system_clock::time_point> date;
    std::string comment;

    bool operator==(const UaeMetafile&) const = default;

    // The sidecar line without its line end: mask, date and time ("yyyy-MM-dd HH:mm:ss.SS" in
    // UTC, hundredths truncated; the Unix epoch when there is no date), comment.
    std::string serialized() const;

    static std::filesystem::path sidecarURL(const std::filesystem::path& hostFile);

    // "hspa" set bits and "rwed" clear bits as letters, "-" elsewhere.
    static std::string maskString(uint32_t protection);
    // Nothing unless the text is exactly 8 characters.
    static std::optional<uint32_t> protectionFromMask(std::string_view mask);

    // Nothing when the first line does not start with a mask; a date that does not parse is
    // left absent.
    static std::optional<UaeMetafile> parse(std::string_view text);

    // A sidecar is one short line; bigger files are not read.
    static constexpr int64_t maxSidecarBytes = 64 * 1024;

    // The protection recorded in the sidecar of `hostFile`, or nothing when the sidecar is
    // missing, unreadable, larger than maxSidecarBytes, not UTF-8 or not a sidecar. Never throws.
    static std::optional<uint32_t> load(const std::filesystem::path& hostFile);
};

} // namespace DiskKit
