/*
 * Builds the script that brings a Roadshow interface up by hand and gives such scripts an icon.
 * installOnlineIcons gets one template from onlineIconTemplate, copies it to each path, and then
 * removes it if it was a working copy.
 */
#include "buildkit/steps/network/NetworkScripts.hpp"

#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/steps/StepFiles.hpp"

namespace fs = std::filesystem;

namespace BuildKit::NetworkScripts {

// FailAt 21 lets the script run on after return codes up to 20. For "A2065" the two commands name
// DEVS:NetInterfaces/A2065 and A2065, so the interface file must bear the same name as the
// interface.
std::string goOnline(const std::string& interface) {
    return "; Orvane: Go Online (Roadshow)\n"
           "FailAt 21\n"
           "C:AddNetInterface DEVS:NetInterfaces/" +
           interface + " QUIET\nC:ConfigureNetInterface " + interface + " UP\nEcho \"Network online.\"\n";
}

std::optional<fs::path> onlineIconTemplate(FullBuildContext& context) {
    const fs::path assets = context.assetsRoot / "AmigaFiles" / "System" / "WBStartup" / "OnetimeRunWB.info";
    std::error_code ec;
    if (fs::is_regular_file(assets, ec))
        return assets;
    const fs::path pulled = StepFiles::workingFile(context, "onetime-", ".info");
    if (context.fs().extractFile(context.bootPart, "WBStartup/OnetimeRunWB.info", pulled) &&
        fs::is_regular_file(pulled, ec))
        return pulled;
    // A failed extraction may leave a partial file behind, which is removed before giving up.
    EngineFS::removeHostItem(pulled);
    return std::nullopt;
}

void installOnlineIcons(FullBuildContext& context, const std::vector<std::string>& paths) {
    const auto icon = onlineIconTemplate(context);
    if (!icon)
        return;
    for (const auto& path : paths) {
        try {
            StepFiles::writeBack(context, *icon, context.bootPart, path);
        } catch (const std::exception&) {
        }
    }
    // Only the copy pulled from the image lies directly in the staging folder. The icon from the
    // assets has another parent and must not be deleted.
    if (icon->parent_path() == context.stageDir)
        EngineFS::removeHostItem(*icon);
}

} // namespace BuildKit::NetworkScripts
