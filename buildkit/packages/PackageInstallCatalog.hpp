#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "buildkit/model/JsonCoding.hpp"
#include "buildkit/model/NetworkModel.hpp"
#include "buildkit/model/PackageExclusions.hpp"
#include "buildkit/model/ResolvedBuildPlan.hpp"

namespace BuildKit {

// Where a catalog package's archive comes from.
struct PackageInstallSource {
    // On the Aminet archive under `path` ("util/boot/CpuBlit.lha"); downloads try `primaryURL`
    // first, then the Aminet mirrors, then `backupURL`.
    struct Aminet {
        std::string path;
        std::optional<std::string> primaryURL;
        std::optional<std::string> backupURL;
        bool operator==(const Aminet&) const = default;
    };
    // A fixed address; `archiveName` names the archive where the address's last component does not.
    struct Direct {
        std::string url;
        std::optional<std::string> archiveName;
        bool operator==(const Direct&) const = default;
    };
    // No archive: a build step fetches and installs the package itself.
    struct ScriptManaged {
        bool operator==(const ScriptManaged&) const = default;
    };
    std::variant<Aminet, Direct, ScriptManaged> value = ScriptManaged{};

    bool isAminet() const { return std::holds_alternative<Aminet>(value); }
    const Aminet* aminet() const { return std::get_if<Aminet>(&value); }
    const Direct* direct() const { return std::get_if<Direct>(&value); }
    bool operator==(const PackageInstallSource&) const = default;

    // One object with "type" ("aminet", "direct", "scriptManaged") and the case's fields; absent
    // optionals are not written. Decoding ignores unknown keys; an unknown type fails naming it.
    static PackageInstallSource decode(const JsonValue& value);
    Json encode() const;
};

// One catalog entry. Entries are identified by `id` alone.
struct PackageInstall {
    std::string id;
    std::string name;
    std::string description;
    std::string group;
    PackageInstallSource source;
    bool isUserVisible = true;
    std::optional<NetworkStack> networkStackRequirement;
    // The AmigaOS release text the entry is meant for ("3.9"): kept only for builds whose version
    // text begins with it.
    std::optional<std::string> osVersionRequirement;
    std::optional<std::string> md5Hash;
    std::vector<std::string> alternateMD5Hashes;
    bool isUserDefined = false;
    std::optional<std::string> version;

    bool operator==(const PackageInstall& other) const { return id == other.id; }

    // The archive's file name; none for a script-managed entry. An Aminet path's last component and
    // a direct entry's `archiveName` come as they are (downloads check them before use); one made
    // from the address is archiveBasename(url)'s.
    std::optional<std::string> archiveBasename() const;
    // Every digest a download may have: lower-cased, without repeats, ascending.
    std::vector<std::string> acceptedMD5Hashes() const;
    bool isAminet() const { return source.isAminet(); }
    std::optional<std::string> directURL() const;

    // The file name a download address names: the last path component before any "?" or "#";
    // "package.lha" when nothing usable is left. "." and ".." name no file and count as nothing,
    // so the result can always be joined to a download folder as one plain name. A component
    // holding a control character (a NUL would cut the host file's name short) throws
    // std::invalid_argument naming the address.
    static std::string archiveBasename(std::string_view fromURL);
};

// A package the user defined by a name and a download address.
struct CustomPackageDefinition {
    std::string id;
    std::string name;
    std::string urlString;
    bool operator==(const CustomPackageDefinition&) const = default;

    // A user package with the id "user-" + the slug of its name.
    static CustomPackageDefinition make(std::string name, std::string urlString);
    // Lower-cased letters and digits of any script; "package" when none are left.
    static std::string slug(std::string_view from);

    // The drawer the package gets under "Programs/": letters, digits, "-" and "_" of the name.
    std::string installFolderName() const;
    // The longest drawer name (in characters) the Amiga's filesystem takes without long names.
    static constexpr size_t maximumFolderNameLength = 30;
    size_t installFolderNameLength() const;
    std::string archiveBasename() const;
    PackageInstall asPackageInstall() const;

    // The keys "id", "name" and "urlString", all required.
    static CustomPackageDefinition decode(const JsonValue& value);
    Json encode() const;
};

namespace PackageInstallCatalog {

// The built-in catalog in catalog order, read once from the resources' catalog table. A missing or
// damaged table is a broken installation and throws std::runtime_error naming the file.
std::shared_ptr<const std::vector<PackageInstall>> packages();

// Reads a catalog table (tab-separated, one header row). Throws std::runtime_error naming the line.
std::vector<PackageInstall> readCatalogTable(const std::string& text);

// Tests put a small catalog of their own in place of the built-in one, and restore it afterwards.
void setPackages(std::vector<PackageInstall> catalog);
void restoreBuiltInPackages();

// The first entry with exactly this id (letter case counts).
std::optional<PackageInstall> package(const std::string& id);
bool isAminet(const std::string& id);
std::string displayName(const std::string& id);
std::optional<std::string> directURL(const std::string& id);
// The plan's user packages, and its external packages whose catalog entry is a direct download.
std::set<std::string> directDownloadIDs(const ResolvedBuildPlan& plan);
// The plan's catalog packages that would be downloaded from a fixed address the catalog does not
// give (its archive is neither in the assets nor on the Aminet): no build can fetch them.
std::set<std::string> directDownloadsWithoutAddress(const ResolvedBuildPlan& plan);

// Offering rules: entries without a stack requirement are always offered; the emulator's bsdsocket
// packages are offered in emulator builds; either Roadshow edition satisfies either Roadshow
// requirement; a requirement of no stack only while none is configured.
bool isOffered(const PackageInstall& entry, NetworkStack stack, bool emulator);
// The catalog followed by `including`, keeping what is offered (hidden entries and repeats stay).
std::vector<PackageInstall> filteredPackages(NetworkStack stack, bool emulator,
                                             const std::vector<PackageInstall>& including = {});
// The filtered list without entries hidden from selection lists.
std::vector<PackageInstall> visiblePackages(NetworkStack stack, bool emulator,
                                            const std::vector<PackageInstall>& including = {});
// The visible list by group, groups in ascending byte order, entries in list order.
std::vector<std::pair<std::string, std::vector<PackageInstall>>>
groupedPackages(NetworkStack stack, bool emulator, const std::vector<PackageInstall>& including = {});

} // namespace PackageInstallCatalog

} // namespace BuildKit
