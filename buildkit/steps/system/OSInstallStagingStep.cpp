#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "buildkit/steps/system/BackdropPresets.hpp"
#include "buildkit/steps/system/BoingBagUpdates.hpp"
#include "buildkit/steps/system/ExtractionPlanBuilder.hpp"
#include "buildkit/steps/system/OSInstallStagingContext.hpp"
#include "diskkit/formats/FilenameSanitizer.hpp"

namespace BuildKit {

namespace fs = std::filesystem;

namespace {

// The first top-level entry whose name is `name` in any case.
std::optional<StagedTree::Entry> rootEntry(const StagedTree& sys, const std::string& name) {
    const std::string wanted = OSInstallStaging::lowercased(name);
    for (const auto& entry : sys.list(""))
        if (OSInstallStaging::lowercased(entry.name) == wanted)
            return entry;
    return std::nullopt;
}

// Turns the install media into the host folder of the future system partition, with the fixes
// the media need, and records what later steps must know about the staged system.
class OSInstallStagingStep : public GatedBuildStep {
public:
    OSInstallStagingStep() : GatedBuildStep("os-install-staging", StepGates::always) {}

    void plannedWrites(FullBuildContext& context, BuildWrites& writes) const override {
        OSInstallStaging::plannedSystem(context, writes);
    }

    void run(FullBuildContext& context) override {
        const auto& settings = context.settings;
        // A run of the step starts from an empty system.
        const StagedTree& sys = *context.systemTree;
        sys.makeDirectories("");
        for (const auto& entry : sys.list(""))
            sys.remove(entry.name);

        OSInstallStaging::ExtractionPlan plan;
        if (context.is39ISO) {
            if (!settings.isoPath || settings.isoPath->empty())
                throw noSource();
        } else if (context.effectiveADFDir) {
            plan = ExtractionPlanBuilder::build(*context.effectiveADFDir, settings, context.hasFatRoot);
            context.installPlan = plan;
        } else {
            throw noSource();
        }

        OSInstallStaging::StagingHooks hooks;
        // The context already holds what the source gave when this runs.
        hooks.afterSource = [&](const OSInstallStaging::StagingOutcome&) {
            BoingBagUpdates::applyAll(context);
        };
        hooks.beforeHDToolBox = [&] {
            BackdropPresets::stashStockBackdrops(context);
            ResolutionBackdrop::install(context);
        };
        OSInstallStaging::runStagingSequence(context, plan, hooks);

        sanitizeNames(context);
        requireSystem(context);
        collectStockDrawerIcons(context);
    }

private:
    static NativeBuildEngineError noSource() {
        return NativeBuildEngineError::layoutError(
            localized("OS install requires an ADF directory or a CD ISO"));
    }

    // The kit's sanitiser renames and never deletes: a name it cannot give an ASCII form stays and
    // is reported.
    static void sanitizeNames(FullBuildContext& context) {
        context.log(localized("==> Sanitizing non-ASCII filenames in SYS_HOST for FFS compatibility"));
        const StagedTree& sys = *context.systemTree;
        std::vector<std::string> entries;
        sys.walk("", [&](const std::string& path, EntryKind) {
            entries.push_back(path);
            return StagedTree::Walk::descend;
        });
        const auto result = DiskKit::FilenameSanitizer::sanitizeEntries(
            std::move(entries), [&](const std::string& path) { return sys.exists(path); },
            [&](const std::string& from, const std::string& to) {
                return sys.move(from, to) ? std::error_code() : std::make_error_code(std::errc::file_exists);
            });
        if (result.renamed > 0)
            context.log(
                localized("==> Filename sanitize: %lld renamed, %lld removed", {result.renamed, 0LL}));
        for (const auto& line : result.log) {
            const std::string prefix = "  -> ";
            const std::string text = line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : line;
            if (text.rfind("renamed", 0) != 0)
                // The file arrived under another name; what did not arrive the extraction names.
                context.warnInfo(localized("Filename sanitize %@", {text}));
        }
    }

    // Install media that gave no system (an empty or unreadable ADF folder, disks that are not the
    // system's) must not end in an image reported as built.
    static void requireSystem(const FullBuildContext& context) {
        std::vector<std::string> missing;
        for (const char* folder : {"C", "Libs", "S"}) {
            const auto entry = rootEntry(*context.systemTree, folder);
            if (!entry || entry->kind != EntryKind::directory)
                missing.push_back(folder);
        }
        if (missing.empty())
            return;
        std::string names;
        for (const auto& name : missing)
            names += (names.empty() ? "" : ", ") + name;
        throw NativeBuildEngineError::buildFailed(
            localized("the install media gave no AmigaOS system (missing: %@)", {names}));
    }

    static void collectStockDrawerIcons(FullBuildContext& context) {
        for (const char* drawer : {"Prefs", "Tools"}) {
            const auto entry = rootEntry(*context.systemTree, drawer);
            if (!entry || entry->kind != EntryKind::directory)
                continue;
            std::set<std::string> icons;
            for (const auto& item : context.systemTree->list(entry->name)) {
                const std::string name = OSInstallStaging::lowercased(item.name);
                if (name.size() >= 5 && name.compare(name.size() - 5, 5, ".info") == 0)
                    icons.insert(name);
            }
            context.stockDrawerIcons[OSInstallStaging::lowercased(drawer)] = std::move(icons);
        }
    }
};

} // namespace

FullBuildStepPtr FullBuildSteps::makeOSInstallStagingStep() {
    return std::make_unique<OSInstallStagingStep>();
}

} // namespace BuildKit
