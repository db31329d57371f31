#include "buildkit/steps/packages/RovikAutostartStep.hpp"

#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/TextTrim.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/steps/StepFiles.hpp"

namespace BuildKit {

namespace {

constexpr int64_t defaultPort = 7846;

} // namespace

RovikAutostartStep::RovikAutostartStep() : GatedBuildStep("rovik-autostart", StepGates::rovikAutostart) {}

std::optional<std::string> RovikAutostartStep::tokenProblem(const std::string& token) {
    static const std::string refused = " \t\"'`;|<>*?()[]{}$\\\n\r";
    for (const unsigned char c : token) {
        if (refused.find(char(c)) != std::string::npos || c < 0x20 || c == 0x7F)
            return localized("rovik auto-start SKIPPED — the token contains a space or shell character. "
                             "Use letters, digits, - or _ .");
        // The agent compares the token's bytes as it gets them; the image's scripts are Latin-1, so
        // a letter outside ASCII would never match what the user typed.
        if (c >= 0x80)
            return localized("rovik auto-start SKIPPED — the token contains a letter outside plain ASCII, "
                             "which the agent would never match. Use letters, digits, - or _ .");
    }
    return std::nullopt;
}

std::string RovikAutostartStep::rovikLauncherScript(const std::string& token,
                                                    const std::string& portArgument) {
    return "; Orvane: delayed rovik launcher\n"
           "; Waits for the backgrounded network, then starts rovik. rovik\n"
           "; exits with rc 20 when bsdsocket.library is not there yet; it is then\n"
           "; started again every 10s, at most 30 times. QUIT ends it.\n"
           "FailAt 30\n"
           "Wait 20\n"
           "Set roviktries 0\n"
           "Lab again\n"
           "SYS:Programs/rovik/rovik TOKEN=" +
           token + portArgument +
           "\n"
           "If NOT FAIL\n"
           "  Skip done\n"
           "EndIf\n"
           "Set roviktries `Eval $roviktries + 1`\n"
           "If $roviktries GE 30 VAL\n"
           "  Skip done\n"
           "EndIf\n"
           "Wait 10\n"
           "Skip again BACK\n"
           "Lab done\n"
           "UnSet roviktries\n";
}

const std::string& RovikAutostartStep::userStartupBlock() {
    static const std::string block =
        ";BEGIN rovik\n"
        "; Remote access for mercel (an assistant on your computer drives this Amiga).\n"
        "; Runs any command it is sent, over an unencrypted link — the token is\n"
        "; what keeps strangers on the LAN out. Delete these lines to stop it\n"
        "; starting at boot.\n"
        "If Exists SYS:Programs/rovik/rovik\n"
        "  Run >NIL: Execute SYS:S/StartRovik\n"
        "EndIf\n"
        ";END rovik\n";
    return block;
}

void RovikAutostartStep::plannedWrites(FullBuildContext&, BuildWrites& writes) const {
    writes.smallFiles(2);
}

void RovikAutostartStep::run(FullBuildContext& context) {
    const auto& settings = context.settings;
    const std::string token = trimmed(settings.rovikToken, TrimSet::spacesAndNewlines);
    if (token.empty()) {
        context.warnLeftOut(
            localized("rovik auto-start"), localized("no token is set"),
            localized("rovik auto-start SKIPPED — no token set. An agent started without one lets "
                      "anything on the network run any command on this Amiga, so the boot line was not "
                      "written. Set a token in Settings and rebuild."));
        return;
    }
    if (const auto problem = tokenProblem(token)) {
        context.warnLeftOut(localized("rovik auto-start"), localized("its token cannot be used"), *problem);
        return;
    }
    const int64_t port = settings.rovikPort;
    if (port < 1 || port > 65535) {
        context.warnLeftOut(localized("rovik auto-start"),
                            localized("port %lld is not between 1 and 65535", {static_cast<long long>(port)}),
                            localized("rovik auto-start SKIPPED — port %lld is not between 1 and 65535.",
                                      {static_cast<long long>(port)}));
        return;
    }
    const std::string portArgument = port == defaultPort ? "" : " PORT=" + std::to_string(port);
    auto& fsys = context.fs();
    fsys.writeScript(rovikLauncherScript(token, portArgument), context.bootPart, "S/StartRovik");

    const std::string script =
        StepFiles::storedPath(context, context.bootPart, "S/User-Startup").value_or("S/User-Startup");
    const auto current = StepFiles::readImageText(context, context.bootPart, script, "rovik-user-startup-");
    if (current.state != StepFiles::ImageText::State::text) {
        context.warnLeftOut(localized("rovik auto-start"), localized("%@ could not be read", {script}),
                            localized("cannot read %@; rovik auto-start not written.", {script}));
        return;
    }
    if (current.text.find(";BEGIN rovik") != std::string::npos)
        return;
    std::string text = current.text;
    if (!text.empty() && !text.ends_with("\n"))
        text += "\n";
    fsys.writeScript(text + userStartupBlock(), context.bootPart, script);
    context.log(localized("==> rovik: starts at boot on port %lld (token set, %lld chars)",
                          {static_cast<long long>(port), static_cast<long long>(token.size())}));
}

FullBuildStepPtr FullBuildSteps::makeRovikAutostartStep() {
    return std::make_unique<RovikAutostartStep>();
}

} // namespace BuildKit
