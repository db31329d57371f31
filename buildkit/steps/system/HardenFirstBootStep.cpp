/*
 * Rewrites the boot partition's Startup-Sequence as text and, where the image has one, replaces
 * S/OneTimeRunWB/Cmdline with a fixed script. The sequence is read once, passed through patched()
 * as a single string and written back only if it came out different. Inside patched() a chain of
 * edits splits the text into lines, changes some and joins them again. A later build knows that an
 * edit is done by a "; Orvane" marker left in the script or by the new form of the edited line, so
 * each marker's text and the test for it must change together.
 */
#include <string>
#include <vector>

#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/engine/StepGates.hpp"
#include "buildkit/model/Localization.hpp"
#include "buildkit/model/TextTrim.hpp"
#include "buildkit/nativecore/BuildWrites.hpp"
#include "buildkit/steps/HostScript.hpp"
#include "buildkit/steps/StepFiles.hpp"

namespace BuildKit {

namespace {

constexpr const char* cmdlineRestore = "; Orvane hardening: only restore cmdline on real PiStorm boot.\n"
                                       "IF \"$System\" EQ \"UAE\"\n"
                                       "   SKIP END\n"
                                       "ENDIF\n"
                                       "IF NOT EXISTS EMU68BOOT:cmdlineBAK.txt\n"
                                       "   SKIP END\n"
                                       "ENDIF\n"
                                       "IF EXISTS EMU68BOOT:cmdline.txt\n"
                                       "   DELETE EMU68BOOT:cmdline.txt QUIET\n"
                                       "ENDIF\n"
                                       "RENAME FROM EMU68BOOT:cmdlineBAK.txt TO EMU68BOOT:cmdline.txt QUIET\n"
                                       "LAB END\n";

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i)
        text += (i ? "\n" : "") + lines[i];
    return text;
}

// For a line of blanks only, this is the whole line, so its size is never past the end of the line
// and can serve as a compare() position.
std::string leadingBlanks(const std::string& line) {
    return line.substr(0, line.find_first_not_of(" \t") == std::string::npos ? line.size()
                                                                             : line.find_first_not_of(" \t"));
}

// Whether the line holds SETENV, blanks, the name, blanks and the quoted value, anywhere in it.
bool setsVariable(const std::string& line, const std::string& name, const std::string& value) {
    auto blanks = [&](size_t at) {
        size_t end = at;
        while (end < line.size() && (line[end] == ' ' || line[end] == '\t'))
            ++end;
        return end;
    };
    const std::string quoted = "\"" + value + "\"";
    // Matching is case-sensitive, and both runs of blanks must be non-empty. In SETENV System
    // "UAE" the keyword ends at 6, the name starts at 7 and ends at 13, and the quoted value
    // starts at 14. With SystemX no blank follows position 13, so a longer name does not match.
    // After a failed try the search goes on one character further, to find a later SETENV on the
    // same line.
    for (size_t at = line.find("SETENV"); at != std::string::npos; at = line.find("SETENV", at + 1)) {
        size_t next = blanks(at + 6);
        if (next == at + 6 || line.compare(next, name.size(), name) != 0)
            continue;
        const size_t afterName = next + name.size();
        next = blanks(afterName);
        if (next != afterName && line.compare(next, quoted.size(), quoted) == 0)
            return true;
    }
    return false;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    // The search resumes behind the inserted text, so a replacement that contains the searched
    // string is not replaced again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

// "harden-first-boot": a PiStorm card's system may start on the real machine or in an emulator
// that mounts the card; the Startup-Sequence is made to cope with both, and the kernel command
// line is restored only on a real PiStorm boot.
class HardenFirstBootStep : public GatedBuildStep {
public:
    HardenFirstBootStep() : GatedBuildStep("harden-first-boot", StepGates::hasFatRoot) {}

    // The Startup-Sequence and the command line restore script.
    void plannedWrites(FullBuildContext&, BuildWrites& writes) const override { writes.smallFiles(2); }

    void run(FullBuildContext& context) override {
        patchStartupSequence(context);
        // The restore script only takes the place of one already in the image and is not created
        // otherwise. This does not depend on whether the Startup-Sequence could be read or needed
        // a change.
        if (context.fs().exists(context.bootPart, "S/OneTimeRunWB/Cmdline")) {
            context.fs().writeScript(cmdlineRestore, context.bootPart, "S/OneTimeRunWB/Cmdline");
            context.log(localized("==> Hardening: wrote S:OneTimeRunWB/Cmdline (EMU68BOOT cmdline restore)"));
        }
    }

    // Works on the string alone, without touching the image. The order matters in one place: the
    // fallback must go in before the System lines are synced, because its own SETENV lines need
    // the matching SET lines too. An edit whose anchor line is absent leaves no marker, so a later
    // build tries it again.
    static std::string patched(const std::string& original) {
        std::string text = original;
        if (!contains(text, "Orvane fallback: default System=UAE"))
            text = insertLines({"; Orvane fallback: default System=UAE when detection did not set it",
                                "IF \"$System\" EQ \"\"", "  SETENV System \"UAE\"",
                                "  SETENV SYSTEM \"UAE\"", "ENDIF", ""},
                               "IF $KICKVER EQ 47", text);
        // Both older patterns are matched with their closing parenthesis. The full pattern has "|"
        // at those places, so it contains neither of them and a script that already has it stays
        // as it is.
        const std::string pattern = "PAT=~(#?.info|#?_pistorm|#?_Pistorm|#?_PISTORM|#?_pist|#?_Pist|#?_PIST)";
        replaceAll(text, "PAT=~(#?.info|#?_pistorm)", pattern);
        replaceAll(text, "PAT=~(#?.info|#?_pistorm|#?_Pistorm|#?_PISTORM)", pattern);
        text = guardRemLibLines(text);
        // Unlike the other edits, this one would add its SET lines again on each build, since the
        // SETENV lines it looks for remain. The marker at the end of the script prevents that, and
        // is written only if a line was added.
        if (!contains(text, "Orvane: sync System var")) {
            bool changed = false;
            std::vector<std::string> lines;
            for (const std::string& line : splitScriptLines(text))
                for (std::string& out : syncSystemVariable(line, changed))
                    lines.push_back(std::move(out));
            text = joined(lines);
            if (changed) {
                if (!text.ends_with("\n"))
                    text += "\n";
                text += "\n; Orvane: sync System var\n";
            }
        }
        if (contains(text, "Orvane: ensure EMU68INFO executable"))
            text = withoutEmu68InfoBlocks(text);
        if (!contains(text, "Orvane: EMU68BOOT assign"))
            text = insertLines({"; Orvane: EMU68BOOT assign", "Assign >NIL: EMU68BOOT: SYS: ADD", ""},
                               "IF EXISTS S:OneTimeRun", text);
        return text;
    }

    // Puts the lines in front of the first line that starts with the prefix after its indentation;
    // later matches are ignored. Since only the start is compared, "IF EXISTS S:OneTimeRun" also
    // finds a line going on with "WB". Without a match the text comes back unchanged.
    static std::string insertLines(const std::vector<std::string>& inserted, const std::string& prefix,
                                   const std::string& text) {
        std::vector<std::string> lines = splitScriptLines(text);
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            if (line.compare(leadingBlanks(line).size(), prefix.size(), prefix) == 0) {
                lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i), inserted.begin(),
                             inserted.end());
                return joined(lines);
            }
        }
        return text;
    }

    // A line already inside its guard is left alone, so a second build does not wrap it again.
    static std::string guardRemLibLines(const std::string& text) {
        static const std::string call = "C:RemLib >NIL: icon.library";
        if (!contains(text, call))
            return text;
        std::vector<std::string> lines;
        for (const std::string& line : splitScriptLines(text)) {
            // Looks at the last line already put out, with its indentation trimmed. A bare call
            // becomes three lines; on the next build the same call follows "IF EXISTS C:RemLib"
            // and is copied as it stands.
            const bool guarded =
                !lines.empty() && trimmed(lines.back(), TrimSet::spaces) == "IF EXISTS C:RemLib";
            if (contains(line, call) && !guarded)
                lines.insert(lines.end(),
                             {"  IF EXISTS C:RemLib", "    C:RemLib >NIL: icon.library", "  ENDIF"});
            else
                lines.push_back(line);
        }
        return joined(lines);
    }

    // SETENV sets the global variable and SET the local one of the running shell, so the added
    // line gives both the same value. The original line is kept and its indentation copied: SETENV
    // SYSTEM "UAE" is followed by SET System "UAE". `changed` is only ever set to true, which lets
    // the caller gather it over all lines, starting from false.
    static std::vector<std::string> syncSystemVariable(const std::string& line, bool& changed) {
        const std::string indent = leadingBlanks(line);
        if (setsVariable(line, "System", "PiStorm")) {
            changed = true;
            return {line, indent + "SET System \"PiStorm\""};
        }
        if (setsVariable(line, "System", "UAE") || setsVariable(line, "SYSTEM", "UAE")) {
            changed = true;
            return {line, indent + "SET System \"UAE\""};
        }
        return {line};
    }

private:
    // A marker without its ENDIF keeps the lines after it: nothing is removed then.
    static std::string withoutEmu68InfoBlocks(const std::string& text) {
        const std::vector<std::string> lines = splitScriptLines(text);
        std::vector<std::string> kept;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (contains(lines[i], "; Orvane: ensure EMU68INFO executable")) {
                size_t end = i + 1;
                // Only an ENDIF in the first column closes the block; an indented one belongs to a
                // nested IF and is passed over.
                while (end < lines.size() && !lines[end].starts_with("ENDIF"))
                    ++end;
                if (end < lines.size()) {
                    // The loop's own increment then steps past the ENDIF, so the marker, the body
                    // and the ENDIF are all dropped.
                    i = end;
                    continue;
                }
            }
            kept.push_back(lines[i]);
        }
        return joined(kept);
    }

    static void patchStartupSequence(FullBuildContext& context) {
        const auto text = StepFiles::readScript(context, context.bootPart, "S/Startup-Sequence", "pull-");
        if (!text)
            return;
        const std::string result = patched(*text);
        // An unchanged result means every edit was already in place or found nothing to act on, so
        // neither a write nor a log line follows.
        if (result == *text)
            return;
        context.fs().writeScript(result, context.bootPart, "S/Startup-Sequence");
        context.log(localized("==> Hardening: patched S:Startup-Sequence (UAE/PiStorm boot detection)"));
    }
};

FullBuildStepPtr FullBuildSteps::makeHardenFirstBootStep() {
    return std::make_unique<HardenFirstBootStep>();
}

} // namespace BuildKit
