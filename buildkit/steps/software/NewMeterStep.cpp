#include "buildkit/steps/software/NewMeterStep.hpp"

#include <algorithm>

#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/steps/StepFiles.hpp"
#include "buildkit/steps/ToolTypeText.hpp"

namespace BuildKit {

namespace {

std::string keyOf(const std::string& line) {
    return line.substr(0, line.find('='));
}

// "KEY" present and switched on: a "(KEY)" that disables it is switched on, else it is added.
void enable(std::vector<std::string>& lines, const std::string& key) {
    const std::string disabled = "(" + lowercasedText(key) + ")";
    for (auto& line : lines)
        if (lowercasedText(line) == disabled) {
            line = key;
            return;
        }
    if (std::none_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return ToolTypeText::hasKey(line, key); }))
        ToolTypeText::setLine(lines, key, key, true);
}

// NewMeter may be on the image without the settings the build gives it; named apart so that its
// being installed does not hide them.
std::string settingsItem() {
    return localized("NewMeter settings");
}

class NewMeterBuildStep : public GatedBuildStep {
public:
    NewMeterBuildStep() : GatedBuildStep("newmeter", StepGates::newMeter) {}

    // Its icon written again with the tool types.
    void plannedWrites(FullBuildContext&, BuildWrites& writes) const override { writes.smallFiles(1); }

    void run(FullBuildContext& context) override {
        const auto icon = StepFiles::workingFile(context, "NewMeter-", ".info");
        struct Remove {
            std::filesystem::path path;
            ~Remove() { EngineFS::removeHostItem(path); }
        } remove{icon};
        std::string found;
        for (const char* path : {"WBStartup/Disabled/NewMeter.info", "WBStartup/NewMeter.info"})
            if (context.fs().extractFile(context.bootPart, path, icon)) {
                found = path;
                break;
            }
        if (found.empty()) {
            if (context.isPackageSelected("newmeter"))
                context.warnLeftOut("newmeter", localized("NewMeter.info is not on the image"),
                                    localized("NewMeter selected but NewMeter.info not found — skipping"));
            else
                context.log(localized("==> NewMeter not installed — skipping tooltype config"));
            return;
        }
        context.log(localized("==> Configuring NewMeter tooltypes (DELAY=%lld)",
                              {int64_t(NewMeterStep::delayValue(context))}));
        const auto result = ToolTypeText::edit(icon, context.stageDir, "NewMeter-tt-", [&](auto& lines) {
            NewMeterStep::configure(lines, context);
            return true;
        });
        if (result == ToolTypeText::EditResult::exportFailed) {
            context.warnLeftOut(settingsItem(), localized("its tooltypes could not be read"),
                                localized("Failed to export NewMeter tooltypes"));
            return;
        }
        if (result == ToolTypeText::EditResult::importFailed) {
            context.warnLeftOut(settingsItem(), localized("its tooltypes could not be written"),
                                localized("Failed to import NewMeter tooltypes"));
            return;
        }
        try {
            StepFiles::writeBack(context, icon, context.bootPart, found);
        } catch (const std::exception&) {
            context.warnLeftOut(settingsItem(), localized("%@ could not be written back", {found}),
                                localized("NewMeter.info copy-back failed"));
            return;
        }
        context.log(localized("==> NewMeter tooltypes configured"));
    }
};

} // namespace

const std::vector<std::string> NewMeterStep::toolTypeDefaults{
    "FONT=helvetica/11",  "SHINECOLOR=EEEEEE",  "SHADOWCOLOR=FFFFFF", "TEXTCOLOR=000000", "BLUECOLOR=000000",
    "CPUCOLOR=800000",    "CHIPCOLOR=EE0000",   "FASTCOLOR=EE7700",   "RTGCOLOR=228000",  "DOSCOLOR=008800",
    "ZZTEMPCOLOR=00AA00", "SENSORCOLOR=FFFF00", "VALUECOLOR=000000",  "NOVOL=RAM",        "UPDATE=3",
    "TRANSPARENCY=40",    "BORDER=10"};

const std::vector<std::string> NewMeterStep::pistormGauges{
    "ENVGAUGE=AK_5V_supply_V \"5V Supply\" 0 750 2 \"V:\" FFFF00",
    "ENVGAUGE=AK_RTC_battery_percent \"Battery\" 0 100 0 \"%\" FFFF00",
    "ENVGAUGE=AK_Internal_temp_C \"Int. Temp\" -200 1250 1 \"C:\" FFFF00",
    "ENVGAUGE=AK_CPU_temp_C \"CPU Temp\" -200 1250 1 \"C:\" FFFF00"};

std::string NewMeterStep::cpuFamily(const FullBuildContext& context) {
    std::string machine = context.settings.classicMachine.value_or("");
    std::transform(machine.begin(), machine.end(), machine.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    return machine == "A500" || machine == "A600" || machine == "A2000" ? "68000" : "68020";
}

int NewMeterStep::delayValue(const FullBuildContext& context) {
    if (context.hasFatRoot)
        return 5;
    return cpuFamily(context) == "68000" ? 40 : 15;
}

void NewMeterStep::configure(std::vector<std::string>& lines, const FullBuildContext& context) {
    // A key matches "KEY=..." or the bare "KEY" only: "FONT" leaves "FONTSIZE=8" alone.
    ToolTypeText::setLine(lines, "DELAY", "DELAY=" + std::to_string(delayValue(context)), true);
    for (const auto& line : toolTypeDefaults)
        ToolTypeText::setLine(lines, keyOf(line), line, true);
    enable(lines, "IDLETASK");
    if (context.hasFatRoot) {
        std::erase_if(lines,
                      [](const std::string& line) { return line.empty() || line.starts_with("ENVGAUGE"); });
        lines.insert(lines.end(), pistormGauges.begin(), pistormGauges.end());
    }
}

FullBuildStepPtr FullBuildSteps::makeNewMeterStep() {
    return std::make_unique<NewMeterBuildStep>();
}

} // namespace BuildKit
