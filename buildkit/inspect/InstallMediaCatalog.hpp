#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "buildkit/model/BuildChoices.hpp"
#include "buildkit/model/RawEnum.hpp"

namespace BuildKit {

// The role of an install ADF in its release.
enum class ADFCategory { required, optional, locale };
template <> struct EnumTable<ADFCategory> {
    static constexpr std::array<EnumCase<ADFCategory>, 3> cases{{
        {ADFCategory::required, "required"},
        {ADFCategory::optional, "optional"},
        {ADFCategory::locale, "locale"},
    }};
};

enum class InstallMediaKind { adf, iso, lha };
template <> struct EnumTable<InstallMediaKind> {
    static constexpr std::array<EnumCase<InstallMediaKind>, 3> cases{{
        {InstallMediaKind::adf, "adf"},
        {InstallMediaKind::iso, "iso"},
        {InstallMediaKind::lha, "lha"},
    }};
};

// Known AmigaOS install media by the MD5 of their bytes, read from the catalogue CSV files that
// ship with the program and that users place in known folders.
struct InstallMediaCatalog {
    struct Entry {
        std::string md5; // 32 lower-case hex digits
        InstallMediaKind kind = InstallMediaKind::adf;
        AmigaOSVersion osVersion = AmigaOSVersion::unknown;
        std::string name;                    // "Unknown" when the row has none
        std::optional<std::string> localeID; // upper case
        std::optional<ADFCategory> category;
        std::optional<std::string> notes;
        bool operator==(const Entry&) const = default;
    };

    std::vector<Entry> entries;
    std::map<std::string, Entry> adfByMd5;
    std::map<std::string, Entry> isoByMd5;
    std::map<std::string, Entry> lhaByMd5;

    bool hasEntries() const { return !entries.empty(); }
    bool hasADFEntries() const { return !adfByMd5.empty(); }
    bool hasISOEntries() const { return !isoByMd5.empty(); }
    bool hasLHAEntries() const { return !lhaByMd5.empty(); }

    // The catalogue file names, in reading order.
    static const std::array<const char*, 5>& fileNames();
    // Catalogue files larger than this are not read at all: real ones are a few KiB.
    static constexpr int64_t maxFileBytes = 8 * 1024 * 1024;

    // Reads every catalogue file now; never fails. Of rows with the same digest the one read
    // last wins.
    static InstallMediaCatalog load();
    static std::vector<std::filesystem::path> candidateFiles();
    // The rows of one file; an unreadable, oversized, special or non-UTF-8 file gives none.
    static std::vector<Entry> parseEntries(const std::filesystem::path& file);
    static std::vector<Entry> parseText(const std::string& utf8);
    static std::optional<size_t> columnIndex(const std::vector<std::string>& exact,
                                             const std::vector<std::string>& containing,
                                             const std::vector<std::string>& header);

    // The process-wide catalogue, built on first use; reading and replacing it is thread-safe.
    static std::shared_ptr<const InstallMediaCatalog> shared();
    static void setShared(InstallMediaCatalog catalog);
    static void reloadShared();

    // Folders whose catalogue files are read besides the built-in places, at the next load.
    static std::vector<std::filesystem::path> additionalSearchDirectories();
    static void setAdditionalSearchDirectories(std::vector<std::filesystem::path> folders);
};

} // namespace BuildKit
