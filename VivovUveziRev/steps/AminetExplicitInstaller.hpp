#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace VivovUveziRev {

// Archives whose layout the package rows cannot express get a dedicated installer; this is how
// they are recognised by file name.
struct AminetExplicitInstaller {
    struct Kind {
        enum class Case { simpleApp, amigaAMP, rcFTPd, goVD };
        Case kind = Case::simpleApp;
        // Only for simpleApp: the program's folder and icon name, its drawer on the system partition
        // and the package id.
        std::string appName;
        std::string destPath;
        std::string pkgID;
        bool operator==(const Kind&) const = default;
    };

    static std::optional<Kind> kind(std::string_view archive);
    // (application name, identifier) of the simple-application table: "id.lha" or "id_" followed by
    // a digit.
    static std::optional<std::pair<std::string, std::string>> simpleApp(std::string_view archive);
    static bool handles(std::string_view archive) { return kind(archive).has_value(); }
    static bool isExplicitArchive(std::string_view archive) { return handles(archive); }
};

} // namespace VivovUveziRev
