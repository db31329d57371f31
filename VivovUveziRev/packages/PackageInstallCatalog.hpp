#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "VivovUveziRev/model/NetworkModel.hpp"
#include "VivovUveziRev/packages/PackageExclusions.hpp"

namespace VivovUveziRev {

// Where a catalog package is downloaded from.
struct PackageInstallSource {
    struct Aminet {
        std::string path;
        std::string primaryURL;
        std::optional<std::string> backupURL;
        bool operator==(const Aminet&) const = default;
    };
    struct Direct {
        std::string url;
        std::optional<std::string> archiveName;
        bool operator==(const Direct&) const = default;
    };
    struct ScriptManaged {
        bool operator==(const ScriptManaged&) const = default;
    };
    std::variant<Aminet, Direct, ScriptManaged> value = ScriptManaged{};

    bool isAminet() const { return std::holds_alternative<Aminet>(value); }
    bool operator==(const PackageInstallSource&) const = default;
};

// One entry of the built-in package catalog, as far as package resolution reads it.
struct PackageInstall {
    std::string id;
    PackageInstallSource source;
    std::optional<NetworkStack> networkStackRequirement;
    // The AmigaOS version prefix the package needs ("3.2" admits 3.2, 3.2.1 and 3.2.2.1).
    std::optional<std::string> osVersionRequirement;
    bool operator==(const PackageInstall&) const = default;
};

// A user's own package.
struct CustomPackageDefinition {
    std::string id;
    std::string name;
    std::string urlString;
    bool operator==(const CustomPackageDefinition&) const = default;
};

namespace PackageInstallCatalog {

// The built-in catalog in catalog order. It is empty until the catalog's entries are installed
// with setPackages (tests install their own).
std::shared_ptr<const std::vector<PackageInstall>> packages();
void setPackages(std::vector<PackageInstall> catalog);

// The first entry with exactly this id.
std::optional<PackageInstall> package(const std::string& id);
bool isAminet(const std::string& id);

// The catalog followed by `extra`, keeping what works with the network stack: entries without a
// stack requirement, Roadshow entries when either Roadshow is chosen, and entries for no stack
// when none is; with `emulator`, the emulator's bsdsocket packages as well.
std::vector<PackageInstall> filteredPackages(NetworkStack stack, bool emulator,
                                             const std::vector<PackageInstall>& extra = {});

} // namespace PackageInstallCatalog

} // namespace VivovUveziRev
