#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace AmigaPkg {

// One file a package placed, as "VOLUME:relative/path" with the case the installer used.
struct PackageFileRecord {
    std::string path;
    std::optional<std::string> sha256;
    bool operator==(const PackageFileRecord&) const = default;
};

// One block a package inserted into a startup script.
struct PackageScriptEdit {
    std::string target; // "S:User-Startup"
    std::string overlayName;
    std::string scriptVersion;
    bool operator==(const PackageScriptEdit&) const = default;
};

// What one installed package left on a volume, so it can be updated and removed cleanly.
struct PackageReceipt {
    std::string id;
    std::string version; // "-" when unknown
    int64_t indexVersion = 0;
    int64_t installEpoch = 0;
    std::vector<PackageFileRecord> files;
    std::vector<PackageScriptEdit> scriptEdits;
    std::vector<std::string> assigns;
    // A tool the build put on the volume of itself (the LhA every system needs), not one the user chose.
    bool installedByBuild = false;

    PackageReceipt() = default;
    PackageReceipt(std::string id, std::string version, int64_t indexVersion, int64_t installEpoch)
        : id(std::move(id)), version(std::move(version)), indexVersion(indexVersion),
          installEpoch(installEpoch) {}

    bool operator==(const PackageReceipt&) const = default;
};

} // namespace AmigaPkg
