#include "buildkit/steps/software/IMP3CommunityToolsStep.hpp"

#include <system_error>

#include "buildkit/emu68/Emu68Endpoints.hpp"
#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/EngineUnpack.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/steps/DriverDownloads.hpp"
#include "buildkit/steps/StepFiles.hpp"

namespace BuildKit {

namespace fs = std::filesystem;

namespace {

// The archive of one item from the cache or Aminet; none (after its warning) when it cannot be had.
std::optional<fs::path> fetch(const IMP3CommunityToolsStep::Item& item, FullBuildContext& context) {
    try {
        // No published digest pins these programs: https only, and the log names what was used.
        const auto file = obtainCachedDownload(Emu68Endpoints::current().aminetMain + item.path, item.archive,
                                               context, true);
        logDownloadDigest(context, item.archive, file);
        return file;
    } catch (const std::system_error& error) {
        if (error.code() == std::errc::operation_canceled)
            throw;
    } catch (const std::exception&) {
    }
    context.warnLeftOut(
        item.member, localized("%@ could not be downloaded", {item.archive}),
        localized("IMP3 tools: could not fetch %@ — skipping %@", {item.archive, item.member}));
    return std::nullopt;
}

class IMP3CommunityToolsBuildStep : public GatedBuildStep {
public:
    IMP3CommunityToolsBuildStep() : GatedBuildStep("imp3-community-tools", StepGates::imp3CommunityTools) {}

    // Each item's file from its archive, unpacked for the while of the step.
    void plannedWrites(FullBuildContext&, BuildWrites& writes) const override {
        for (const auto& item : IMP3CommunityToolsStep::items)
            plannedCachedArchive(item.archive, writes, filesNamed({lowercasedText(item.member)}));
    }

    void run(FullBuildContext& context) override {
        context.log(localized("==> IMP3 community tools: staging prerequisite libraries + C: tools"));
        int64_t installed = 0, kept = 0;
        for (const auto& item : IMP3CommunityToolsStep::items) {
            if (context.fs().exists(context.bootPart, item.dest)) {
                context.log(localized("==> IMP3 tools: %@ already present — keeping it (not overwriting)",
                                      {item.dest}));
                ++kept;
                continue;
            }
            const auto archive = fetch(item, context);
            if (!archive)
                continue;
            const fs::path folder = StepFiles::workingFile(context, "imp3-" + item.archive + "-");
            struct Remove {
                fs::path path;
                ~Remove() { EngineFS::removeHostItem(path); }
            } remove{folder};
            fs::create_directories(folder);
            try {
                EngineUnpack::warnNotUnpacked(context, item.member, EngineUnpack::lha(*archive, folder));
            } catch (const std::exception&) {
                context.warnLeftOut(item.member, localized("%@ could not be unpacked", {item.archive}),
                                    localized("IMP3 tools: failed to extract %@", {item.archive}));
                continue;
            }
            const auto found = findFile(folder, lowercasedText(item.member), item.pathHint);
            if (!found) {
                context.warnLeftOut(item.member, localized("%@ holds no %@", {item.archive, item.member}),
                                    localized("IMP3 tools: %@ not found in %@", {item.member, item.archive}));
                continue;
            }
            StepFiles::writeBack(context, *found, context.bootPart, item.dest);
            ++installed;
        }
        context.log(
            localized("==> IMP3 community tools: installed %lld, kept %lld existing of %lld prerequisites "
                      "(identify/rexxidentify already in base; add the IMP3 ARexx scripts from the channel)",
                      {installed, kept, int64_t(IMP3CommunityToolsStep::items.size())}));
    }
};

} // namespace

const std::vector<IMP3CommunityToolsStep::Item> IMP3CommunityToolsStep::items{
    {"/dev/gui/opentriton-usr.lha", "opentriton-usr.lha", "triton.library", "Libs/triton.library", "libs39"},
    {"/util/rexx/TritonRexx376.lha",
     "TritonRexx376.lha",
     "tritonrexx.library",
     "Libs/tritonrexx.library",
     {}},
    {"/util/libs/ReqToolsUsr.lha", "ReqToolsUsr.lha", "reqtools.library", "Libs/reqtools.library", {}},
    {"/util/rexx/RexxReqTools.lha",
     "RexxReqTools.lha",
     "rexxreqtools.library",
     "Libs/rexxreqtools.library",
     {}},
    {"/util/rexx/RexxTricks_386.lha",
     "RexxTricks_386.lha",
     "rexxtricks.library",
     "Libs/rexxtricks.library",
     {}},
    {"/util/cli/ActivateWindow.lha", "ActivateWindow.lha", "ActivateWindow", "C/ActivateWindow", {}},
    {"/util/cli/RawInsert.lha", "RawInsert.lha", "RawInsert", "C/RawInsert", {}},
    {"/text/edit/Redit.lha", "Redit.lha", "Redit", "C/Redit", {}},
    {"/util/cli/uptime.lha", "uptime.lha", "uptime.000", "C/Uptime", {}},
    {"/util/misc/UHCTools.lha", "UHCTools.lha", "aget.os3", "C/aget", {}},
    {"/util/conv/UniDecode0.13.lha", "UniDecode0.13.lha", "UniDecode", "C/utf8Decode", {}},
};

FullBuildStepPtr FullBuildSteps::makeIMP3CommunityToolsStep() {
    return std::make_unique<IMP3CommunityToolsBuildStep>();
}

} // namespace BuildKit
