#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "buildkit/engine/FullBuildStep.hpp"

namespace BuildKit {

// "bundra-install": the Amiga side of the package manager bundra (its command-line program, the
// plain and MUI front ends, the guide and their icons) in its home drawer, the receipt database's
// drawer, and a launcher in SYS:Tools that opens the best front end on the image. The programs come
// with the assets ("AmigaFiles/PkgManager"); a user's own copies in the assets' "UserFiles" folder
// (which updates never replace) come first.
class BundraInstallStep : public GatedBuildStep {
public:
    BundraInstallStep();
    void run(FullBuildContext& context) override;
    // The package manager's programs and guide from the assets, their icons, and the launcher.
    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override;
    // With the package manager on and its program in neither place: a warning (the build goes on
    // without it).
    std::vector<MissingInput> missingInputs(const FullBuildContext& context) const override;

    // The drawer on the system partition ("Tools/Orvane").
    static const std::string& drawer();
    // A file of "AmigaFiles/PkgManager" (or of "IconTemplates"): the user's copy under
    // "UserFiles/" when there is one, else the shipped one; nothing when neither exists.
    static std::optional<std::filesystem::path> asset(const std::filesystem::path& assetsRoot,
                                                      const std::string& relative);
    static std::filesystem::path iconTemplateURL(const FullBuildContext& context);
    // The AmigaDOS path of the front end the launcher opens: the MUI one when MUI is part of the
    // build and it is installed, else the plain one when installed, else nothing.
    static std::optional<std::string> guiProgramPath(FullBuildContext& context);
    static void installLauncher(FullBuildContext& context);
};

} // namespace BuildKit
