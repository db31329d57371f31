#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "buildkit/engine/FullBuildStep.hpp"

namespace BuildKit {

// "a314": the Amiga side of the A314 clockport interface on a classic system: its device and
// Ethernet drivers, the PiDisk handler and Pi command, the disk device, the PI0: and PD0:-PD3:
// MountList entries, an optional driver configuration, S:A314-Startup, and, without a TCP/IP stack,
// a block of S:User-Startup that runs it.
class A314Step : public GatedBuildStep {
public:
    A314Step();
    void run(FullBuildContext& context) override;
    // The drivers, handler and command from the bundle (unpacked for the while), and the mount
    // list, scripts and configuration.
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override;
    // The bundle must be staged, cached, or have an address ("a314-amiga" in StepEndpoints).
    std::vector<MissingInput> missingInputs(const FullBuildContext& context) const override;

    static constexpr const char* bundleName = "a314-amiga.zip";
    static constexpr const char* cacheKey = "a314-amiga-v1.2.3.zip";

    // The bundle: from the package staging folder, else through the download cache.
    static std::filesystem::path obtainBundle(FullBuildContext& context);
    // Whether a MountList text has a line that is the entry name after optional white space
    // (exact case).
    static bool mountListHasEntry(const std::string& text, const std::string& name);
    // The entry's lines, from its name line through its "#" line (or the end), and two line feeds.
    static std::optional<std::string> mountListEntry(const std::string& text, const std::string& name);
    // The image's Devs/MountList with the bundle's entries it lacks appended; the bundle's MountList
    // itself when the image has none. An existing MountList that cannot be read is left alone.
    static void mergeMountList(FullBuildContext& context, const std::filesystem::path& bundleMountList);
    static std::string startupScript(bool autoMount);
    // Devs/a314.config's text; nothing when neither value is set.
    static std::optional<std::string> configText(const std::optional<std::string>& clockportAddress,
                                                 const std::optional<std::string>& interrupt);
};

} // namespace BuildKit
