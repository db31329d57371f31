#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "diskkit/device/ByteFields.hpp"
#include "diskkit/formats/HostNames.hpp"

namespace DiskKit {

// ZIP reading failures; callers show the case and its payload.
class ZipCryptoError : public std::exception {
public:
    enum class Kind { unsupportedMethod, wrongPassword, inflateFailed, badSize, notAZip, truncated };

    static ZipCryptoError unsupportedMethod(uint16_t method) { return {Kind::unsupportedMethod, method, ""}; }
    static ZipCryptoError wrongPassword(std::string entry) {
        return {Kind::wrongPassword, 0, std::move(entry)};
    }
    static ZipCryptoError inflateFailed(std::string entry) {
        return {Kind::inflateFailed, 0, std::move(entry)};
    }
    static ZipCryptoError badSize(std::string entry) { return {Kind::badSize, 0, std::move(entry)}; }
    static ZipCryptoError notAZip() { return {Kind::notAZip, 0, ""}; }
    static ZipCryptoError truncated() { return {Kind::truncated, 0, ""}; }

    Kind kind() const noexcept { return kind_; }
    uint16_t method() const noexcept { return method_; }
    const std::string& entry() const noexcept { return entry_; }
    const char* what() const noexcept override;
    bool operator==(const ZipCryptoError& o) const {
        return kind_ == o.kind_ && method_ == o.method_ && entry_ == o.entry_;
    }

private:
    ZipCryptoError(Kind kind, uint16_t method, std::string entry)
        : kind_(kind), method_(method), entry_(std::move(entry)) {}
    Kind kind_;
    uint16_t method_;
    std::string entry_;
};

// ZIP archives held in memory: stored and deflated entries, traditional PKWARE encryption.
class ZipCryptoArchive {
public:
    struct Entry {
        std::string name; // UTF-8 (from UTF-8 names, or CP437 for legacy ones)
        bool isDirectory = false;
        bool isEncrypted = false;
        uint16_t method = 0;
        uint32_t crc32 = 0;
        int64_t compressedSize = 0;
        int64_t uncompressedSize = 0;
        int64_t localHeaderOffset = 0;
        uint16_t versionMadeBy = 0;
        uint32_t externalAttributes = 0;

        std::optional<uint16_t> unixMode() const;
        bool operator==(const Entry&) const = default;
    };

    explicit ZipCryptoArchive(Bytes data);

    const std::vector<Entry>& entries() const { return entries_; }
    const Bytes& data() const { return data_; }

    Bytes extract(const Entry& entry, const std::string& password = "") const;
    // Writes every file (no links, no permissions); returns the number written. Entries written
    // under another host name than their own (too long, control characters) are added to
    // `renamed` when given. A member whose name names no place inside `to` (a ".." step, a
    // leading "/", nothing but "." steps) is never written: "<member name>: <reason>" for each
    // goes to `leftOut` when given.
    int64_t extractAll(const std::filesystem::path& to, const std::string& password = "",
                       std::vector<HostRename>* renamed = nullptr,
                       std::vector<std::string>* leftOut = nullptr) const;
    // Unpacks a ZIP file with folders, Unix links (kept inside `to`) and execute permissions;
    // returns the number of regular files written; renames and members left out as for
    // extractAll, a link whose target leads outside `to` left out as well.
    static int64_t extractArchive(const std::filesystem::path& at, const std::filesystem::path& to,
                                  std::vector<HostRename>* renamed = nullptr,
                                  std::vector<std::string>* leftOut = nullptr);

private:
    Bytes data_;
    std::vector<Entry> entries_;
};

} // namespace DiskKit
