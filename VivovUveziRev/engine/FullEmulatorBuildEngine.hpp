#pragma once

#include <optional>
#include <string>

#include "VivovUveziRev/engine/BuildRejection.hpp"
#include "VivovUveziRev/engine/NativeBuildEngine.hpp"

namespace VivovUveziRev {

// The engine that installs AmigaOS and the rest of a bootable system. Its rule groups tell why a
// configuration is refused; the rules after the blank-partitions rule and the build pipeline
// itself are not built yet, so it accepts nothing for now.
class FullEmulatorBuildEngine : public NativeBuildEngine {
public:
    std::string name() const override { return "FullEmulatorBuildEngine"; }
    bool canBuild(const BuildSettings&) const override { return false; }
    std::filesystem::path build(const BuildSettings& settings, const BuildLog& log,
                                std::stop_token stop) override;

    // The first rejection of the rule group of the settings' target, or of one named group.
    static std::optional<BuildRejection> rejection(const BuildSettings& settings);
    static std::optional<BuildRejection> pistormRejection(const BuildSettings& settings);
    static std::optional<BuildRejection> classicRejection(const BuildSettings& settings);
    static std::optional<BuildRejection> emulatorRejection(const BuildSettings& settings);
    // The diagnostic of that group's rejection, or nothing when the group accepts.
    static std::optional<std::string> pistormRejectReason(const BuildSettings& settings);
    static std::optional<std::string> classicRejectReason(const BuildSettings& settings);
    static std::optional<std::string> emulatorRejectReason(const BuildSettings& settings);
};

} // namespace VivovUveziRev
