/*
 * Plain text edits on AmigaDOS scripts: each public function takes a whole script as one string
 * and returns the edited string, without touching a disk or build state. The two normalize
 * functions and the block mover split the text into lines, work on those and join them again,
 * while the partition name edit scans character by character. The fixed header and test lines are
 * compared exactly, so one with other spacing or letter case passes through unchanged. The
 * LinePattern matches allow for extra white space.
 */
#include "buildkit/steps/system/LateFinalizeText.hpp"

#include <memory>
#include <utility>
#include <vector>

#include "buildkit/steps/HostScript.hpp"
#include "buildkit/steps/LinePattern.hpp"

namespace BuildKit::LateFinalize {

namespace {

// Left is the line as found, right its replacement. No right side equals a left side, so quoting a
// script a second time changes nothing. The REBOOT row also yields the quoted form that
// rebootTest() looks for.
const std::pair<const char*, const char*> startupQuoting[] = {
    {R"(IF $SYSTEM EQ "UAE")", R"(IF "$SYSTEM" EQ "UAE")"},
    {R"(IF NOT $SYSTEM EQ "UAE")", R"(IF NOT "$SYSTEM" EQ "UAE")"},
    {R"(IF $FIRSTTIMEBOOT EQ "TRUE")", R"(IF "$FIRSTTIMEBOOT" EQ "TRUE")"},
    {R"(IF NOT $FIRSTTIMEBOOT EQ "TRUE")", R"(IF NOT "$FIRSTTIMEBOOT" EQ "TRUE")"},
    {R"(IF $REBOOT EQ "TRUE")", R"(IF "$REBOOT" EQ "TRUE")"},
};

// Has to stay a part of the first line of clearBlock: finding it in a script is the sign that the
// block was already inserted.
constexpr const char* clearMarker = "MiSTer: clear FIRSTTIMEBOOT after CLI one-time scripts";
const char* const clearBlock[] = {
    "; MiSTer: clear FIRSTTIMEBOOT after CLI one-time scripts",
    R"(IF NOT "$SYSTEM" EQ "UAE")",
    R"(  ECHO "FALSE" > SYS:PREFS/ENV-ARCHIVE/FIRSTTIMEBOOT)",
    "ENDIF",
    "",
};

constexpr const char* pppUntilEndif =
    "; MiSTer: delayed PPP autostart (skip on first boot, run after Workbench)";
constexpr const char* pppOneLine = "; MiSTer: delayed PPP autostart (run after Workbench)";
constexpr const char* wbDockHeader =
    "; Orvane: delayed WBDock launch (skip on first boot, runs after reboot)";

// Matches the quoted test only, so it finds nothing in a script whose quoting has not been done
// first.
const LinePattern& rebootTest() {
    static const LinePattern p(R"(^[[:space:]]*IF "\$REBOOT" EQ "TRUE"[[:space:]]*$)");
    return p;
}
const LinePattern& iprefsStart() {
    static const LinePattern p(R"(^[[:space:]]*Run[[:space:]]+>NIL:[[:space:]]+IPrefs[[:space:]]*$)");
    return p;
}
const LinePattern& endCLI() {
    static const LinePattern p(R"(^[[:space:]]*EndCLI)");
    return p;
}
const LinePattern& endBlock() {
    static const LinePattern p(R"(^[[:space:]]*ENDIF[[:space:]]*$)");
    return p;
}

bool matches(const std::string& line, const LinePattern& pattern) {
    return pattern.matches(line);
}

} // namespace

std::string normalizeMiSTerStartupSequence(const std::string& text) {
    std::vector<std::string> lines = splitScriptLines(text);
    for (std::string& line : lines)
        for (const auto& [from, to] : startupQuoting)
            if (line == from) {
                line = to;
                break;
            }
    // Looked up after quoting and in the whole text, so a marker on any line keeps the block from
    // being inserted a second time.
    const bool hasBlock = joinScriptLines(lines).find(clearMarker) != std::string::npos;
    if (!hasBlock) {
        std::vector<std::string> out;
        for (const std::string& line : lines) {
            if (matches(line, rebootTest()))
                out.insert(out.end(), std::begin(clearBlock), std::end(clearBlock));
            out.push_back(line);
        }
        lines = std::move(out);
    }
    return joinScriptLines(lines);
}

std::string normalizeOnetimeRunWB(const std::string& text) {
    std::vector<std::string> lines = splitScriptLines(text);
    for (std::string& line : lines)
        if (line == R"(IF $FIRSTTIMEBOOTWB EQ "TRUE")")
            line = R"(IF "$FIRSTTIMEBOOTWB" EQ "TRUE")";
    return joinScriptLines(lines);
}

// One pass over the lines with a small state machine. Lines that stay go straight to `out`; the
// WBDock block is held in `pending` until an EndCLI line is reached after the IPrefs start, and
// the PPP blocks are dropped as they are met.
std::string rearrangeLaunchBlocks(const std::string& text) {
    std::vector<std::string> lines = splitScriptLines(text);
    // The empty check comes first because back() on an empty string is undefined.
    if (!text.empty() && text.back() == '\n')
        lines.pop_back();
    enum class State { normal, skipToEndif, skipOne, collect } state = State::normal;
    std::vector<std::string> out, pending;
    bool sawIPrefs = false;
    // The two empty lines this edit puts after the block it moves go with the block when it is
    // moved again, so a second build leaves the script as the first one wrote it.
    int blankLinesOfMovedBlock = 0;
    for (const std::string& line : lines) {
        switch (state) {
        case State::normal:
            // At most two empty lines directly after a collected block are swallowed. With three
            // of them the counter goes 2, 1, 0 and the third is copied; a line with text in
            // between sets the counter back to 0, so later empty lines are kept.
            if (line.empty() && blankLinesOfMovedBlock > 0) {
                --blankLinesOfMovedBlock;
                break;
            }
            blankLinesOfMovedBlock = 0;
            // Drops the header and all that follows up to and including the first ENDIF line.
            if (line == pppUntilEndif) {
                state = State::skipToEndif;
            } else if (line == pppOneLine) {
                // This form has no ENDIF: the header and exactly one line after it are dropped.
                state = State::skipOne;
            } else if (line == wbDockHeader) {
                // Assigning replaces what was collected before, so of two WBDock blocks ahead of
                // an EndCLI the later one is used.
                pending = {line};
                state = State::collect;
            } else {
                if (matches(line, iprefsStart()))
                    sawIPrefs = true;
                // An EndCLI before the IPrefs start gets nothing. `pending` is not cleared here,
                // which is why a later EndCLI gets its own copy of the block.
                if (matches(line, endCLI()) && sawIPrefs && !pending.empty()) {
                    out.insert(out.end(), pending.begin(), pending.end());
                    out.insert(out.end(), {"", ""});
                }
                out.push_back(line);
            }
            break;
        case State::skipToEndif:
            if (matches(line, endBlock()))
                state = State::normal;
            break;
        case State::skipOne:
            state = State::normal;
            break;
        case State::collect:
            pending.push_back(line);
            if (matches(line, endBlock())) {
                state = State::normal;
                // Has to equal the number of empty lines inserted after the moved block above.
                blankLinesOfMovedBlock = 2;
            }
            break;
        }
    }
    return joinScriptLines(out);
}

// Scans left to right and never looks again at text it has written. With boot "DH1" and work
// "Data", "DH0:S" gives "DH1:S", while a "DH1:" in the source gives "Data:". The comparison minds
// letter case, so "dh0:" is left as it is.
std::string replacePartitionNames(const std::string& text, const std::string& boot, const std::string& work) {
    // Longer names first, so "SDH0:" is never read as "DH0:" after an "S".
    std::vector<std::pair<std::string, std::string>> rules{{"SDH0:", boot + ":"}, {"DH0:", boot + ":"}};
    if (!work.empty()) {
        rules.insert(rules.begin() + 1, {"SDH1:", work + ":"});
        rules.push_back({"DH1:", work + ":"});
    }
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        bool replaced = false;
        for (const auto& [from, to] : rules)
            if (text.compare(at, from.size(), from) == 0) {
                out += to;
                at += from.size();
                replaced = true;
                break;
            }
        // A character that starts no rule is copied alone, so each round moves on by at least one
        // and the loop ends.
        if (!replaced)
            out += text[at++];
    }
    return out;
}

} // namespace BuildKit::LateFinalize
