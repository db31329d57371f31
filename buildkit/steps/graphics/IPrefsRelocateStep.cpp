/*
 * Rewrites the Startup-Sequence on the boot partition so that IPrefs starts right before the last
 * EndCLI line. run reads the script and decides about the dock launch, relocateIPrefs works on the
 * text alone, and the script is written back only when that gave a new text. A marker comment left
 * in the script keeps a later run from changing it again.
 */
#include "buildkit/steps/graphics/IPrefsRelocateStep.hpp"

#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/TextTrim.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/steps/HostScript.hpp"
#include "buildkit/steps/graphics/RTGStartupScripts.hpp"

namespace BuildKit {

namespace {

// Looked up verbatim in scripts that earlier runs wrote; with another wording they would be
// relocated a second time.
constexpr const char* relocatedMarker = "Orvane: IPrefs relocated after LoadWB";

std::string comparableLine(const std::string& line) {
    return lowercasedText(trimmed(line, TrimSet::spaces));
}

// The whole line has to match: "C:IPrefs" does, but "C:IPrefs >NIL:" does not and stays where it
// is.
bool isIPrefsLine(const std::string& line) {
    const std::string text = comparableLine(line);
    return text == "iprefs" || text == "c:iprefs" || text == "run >nil: iprefs" ||
           text == "run >nil: c:iprefs";
}

} // namespace

IPrefsRelocateStep::IPrefsRelocateStep() : GatedBuildStep("iprefs-relocate", StepGates::iprefsRelocate) {}

std::optional<std::string> IPrefsRelocateStep::relocateIPrefs(const std::string& script, bool addDockLaunch) {
    if (script.find(relocatedMarker) != std::string::npos)
        return std::nullopt;
    // A script saved with CR LF keeps its lines recognisable (and IPrefs is not started twice).
    const auto lines = splitScriptLines(withLFLineEnds(script));
    std::optional<size_t> iprefs, endCLI;
    for (size_t i = 0; i < lines.size(); ++i) {
        // The first IPrefs line is kept, whereas endCLI is overwritten by each later match and so
        // ends on the last one.
        if (!iprefs && isIPrefsLine(lines[i]))
            iprefs = i;
        if (comparableLine(lines[i]).starts_with("endcli"))
            endCLI = i;
    }
    // Has to come before the second loop, which dereferences endCLI without a check.
    if (!endCLI)
        return std::nullopt;
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Separators go between lines, so the script gains no line end after its last line.
        if (i > 0)
            out += '\n';
        if (iprefs && i == *iprefs) {
            out += std::string("; ") + relocatedMarker + " (avoid RTG requester)";
            continue;
        }
        if (i == *endCLI) {
            // Without an IPrefs line to replace, the comment goes with the start: it marks the
            // script as relocated, so a later build does not take this start for the old one.
            if (!iprefs)
                out += std::string("; ") + relocatedMarker + " (avoid RTG requester)\n";
            out += "Run >NIL: IPrefs\n";
            if (addDockLaunch)
                out += "; Orvane: delayed WBDock launch (skip on first boot, runs after reboot)\n"
                       "IF NOT $FIRSTTIMEBOOT EQ \"TRUE\"\n"
                       "  Run >NIL: Execute SYS:S/StartWBDock\n"
                       "ENDIF\n";
            out += '\n';
        }
        out += lines[i];
    }
    return out;
}

void IPrefsRelocateStep::plannedWrites(FullBuildContext&, BuildWrites& writes) const {
    writes.smallFiles(1);
}

void IPrefsRelocateStep::run(FullBuildContext& context) {
    const auto script = RTGStartupScripts::readStartupSequence(context);
    if (!script) {
        context.log(localized("==> IPrefs relocation: could not pull Startup-Sequence"));
        return;
    }
    // Any mention of StartWBDock, even in a comment, counts as an existing launch and keeps the
    // dock block out.
    const bool dock = context.fs().exists(context.bootPart, "S/StartWBDock") &&
                      script->text.find("StartWBDock") == std::string::npos;
    const auto relocated = relocateIPrefs(script->text, dock);
    if (!relocated) {
        context.log(localized("==> IPrefs relocation: no change needed"));
        return;
    }
    context.fs().writeScript(*relocated, context.bootPart, script->path);
    context.log(localized("==> Patched: IPrefs relocated after LoadWB (Run >NIL: IPrefs before EndCLI)"));
}

FullBuildStepPtr FullBuildSteps::makeIPrefsRelocateStep() {
    return std::make_unique<IPrefsRelocateStep>();
}

} // namespace BuildKit
