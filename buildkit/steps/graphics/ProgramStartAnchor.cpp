/*
 * Finds the first script line that starts a given program and puts a start-up block in front of
 * it, or at the end when no line does. The line itself serves as the anchor, so it is handed on
 * exactly as the script has it.
 */
#include "buildkit/steps/graphics/ProgramStartAnchor.hpp"

#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/TextTrim.hpp"
#include "buildkit/steps/HostScript.hpp"

namespace BuildKit {

namespace {

bool startsProgram(const std::string& line, const std::string& program) {
    const std::string text = lowercasedText(trimmed(line, TrimSet::spaces));
    const std::string name = lowercasedText(program);
    // A form must be followed by a blank, a tab or the end of the line: "LoadWB -debug" matches
    // LoadWB, "LoadWB2" does not.
    for (const std::string& form : {name, "c:" + name, "run >nil: " + name, "run >nil: c:" + name})
        if (text == form ||
            (text.starts_with(form) && (text[form.size()] == ' ' || text[form.size()] == '\t')))
            return true;
    return false;
}

} // namespace

std::optional<std::string> programStartLine(const std::string& script, const std::string& program) {
    for (const auto& line : splitScriptLines(withLFLineEnds(script)))
        if (startsProgram(line, program))
            return line;
    return std::nullopt;
}

AnchoredStartupBlock insertBeforeProgramStart(const std::string& script, const std::string& body,
                                              const std::string& name, const std::string& version,
                                              const std::string& program) {
    // Line ends are converted before the search, so the line found is also a line of the text the
    // block goes into.
    const std::string text = withLFLineEnds(script);
    const auto line = programStartLine(text, program);
    const auto placement = line ? StartupBlockPlacement::before(*line) : StartupBlockPlacement::atEnd();
    return {insertStartupBlock(text, body, name, version, placement), line.has_value()};
}

} // namespace BuildKit
