/*
 * Adds a named block from the assets to the boot partition's User-Startup script. It reads the
 * asset first, then the script, and writes only when both could be handled, so neither early
 * return changes the image.
 */
#include "buildkit/steps/drivers/UserStartupOverlay.hpp"

#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/StartupBlock.hpp"
#include "buildkit/steps/StepFiles.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/formats/HostFile.hpp"

namespace BuildKit {

UserStartupOverlay appendUserStartupOverlay(FullBuildContext& context, const std::string& asset,
                                            const std::string& blockName, const std::string& label) {
    std::error_code ec;
    const auto assetFile = context.assetsRoot / "AmigaFiles" / asset;
    if (!std::filesystem::is_regular_file(assetFile, ec))
        return UserStartupOverlay::assetMissing;
    const auto bytes = DiskKit::readHostFile(assetFile);
    if (!bytes)
        return UserStartupOverlay::assetMissing;
    // The asset's bytes are taken as Latin-1 and become UTF-8 before they are joined with the
    // script's text.
    const std::string body = DiskKit::latin1ToUtf8(*bytes);

    // An existing script keeps the spelling it is stored under.
    const std::string script =
        StepFiles::storedPath(context, context.bootPart, "S/User-Startup").value_or("S/User-Startup");
    const auto current = StepFiles::readImageText(context, context.bootPart, script, "pull-");
    // Only an unreadable script stops here; an absent one goes on, and the write below creates it.
    if (current.state == StepFiles::ImageText::State::unreadable) {
        context.warnLeftOut(
            label, localized("%@ could not be read, so its %@ block was not added", {script, blockName}),
            localized("%@: %@ cannot be read; the %@ block was not added", {label, script, blockName}));
        return UserStartupOverlay::scriptUnreadable;
    }
    const auto result = insertStartupBlock(current.text, body, blockName, context.scriptVersion,
                                           StartupBlockPlacement::atEnd());
    context.fs().writeScript(result.text, context.bootPart, script);
    // Says that the script was written, not that the block is new to it.
    return UserStartupOverlay::appended;
}

} // namespace BuildKit
