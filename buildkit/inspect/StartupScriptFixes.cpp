/*
 * Patches two known commands in Amiga startup scripts. Each fix splits the text into lines, edits
 * around the first line that matches and joins them again. It returns nullopt when no line matches
 * or its marker is already in the text; the marker goes in with the edit, so a second run changes
 * nothing.
 */
#include "buildkit/inspect/StartupScriptFixes.hpp"

#include <algorithm>
#include <vector>

namespace BuildKit::StartupScriptFixes {

namespace {

// Text that ends in LF yields a last empty line, so joinedLines restores it exactly: "a\n" becomes
// "a" and "", then "a\n" again.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (true) {
        const size_t lf = text.find('\n', start);
        lines.push_back(text.substr(start, lf == std::string::npos ? std::string::npos : lf - start));
        if (lf == std::string::npos)
            return lines;
        start = lf + 1;
    }
}

// Words are cut at blanks; a CR (the line end of a script saved on a PC) ends a word too, so
// such a script is recognised while its lines keep their CR.
std::vector<std::string> wordsOf(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    // The added blank ends the last word, which would otherwise be lost.
    for (const char c : line + " ") {
        if (c == ' ' || c == '\t' || c == '\r') {
            if (!word.empty())
                words.push_back(std::move(word));
            // Needed after the move too, which leaves the string in an unspecified state.
            word.clear();
        } else {
            // AmigaDOS ignores case in commands, so words are compared in lower case.
            word.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
        }
    }
    return words;
}

std::string joinedLines(const std::vector<std::string>& lines) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i)
        out += (i ? "\n" : "") + lines[i];
    return out;
}

std::string indentationOf(const std::string& line) {
    // A line of blanks alone has no first other character, and min() then takes its whole length.
    return line.substr(0, std::min(line.size(), line.find_first_not_of(" \t")));
}

} // namespace

// Matching the end of the first word also accepts a path such as C:ApolloControl. A line that
// starts with "; " is a comment and does not match, as its first word is the semicolon.
bool isApolloControlSetEnvLine(const std::string& line) {
    const auto words = wordsOf(line);
    return !words.empty() && words.front().ends_with("apollocontrol") &&
           std::any_of(words.begin(), words.end(),
                       [](const std::string& w) { return w == "se" || w == "setenv"; });
}

std::optional<std::string> fixApolloBoardCheck(const std::string& startupSequence) {
    if (startupSequence.find(apolloMarker) != std::string::npos)
        return std::nullopt;
    auto lines = linesOf(startupSequence);
    const auto found = std::find_if(lines.begin(), lines.end(), isApolloControlSetEnvLine);
    if (found == lines.end())
        return std::nullopt;
    const std::string indent = indentationOf(*found);
    // Goes below the matched line, so the check runs after ApolloControl, and takes over its
    // indentation.
    const std::vector<std::string> block{
        indent + apolloMarker + ": ApolloControl reports board 255 there",
        indent + "If $VBoardFamily EQ \"Unknown\"",
        indent + "    SetEnv VBoardID 0",
        indent + "EndIf",
    };
    lines.insert(found + 1, block.begin(), block.end());
    return joinedLines(lines);
}

bool isEmu68InfoDetectLine(const std::string& line) {
    const auto words = wordsOf(line);
    return !words.empty() && words.front().ends_with("emu68info") &&
           std::find(words.begin(), words.end(), "detect") != words.end();
}

std::optional<std::string> fixEmu68InfoDetect(const std::string& startupMobility) {
    if (startupMobility.find(emu68InfoMarker) != std::string::npos)
        return std::nullopt;
    auto lines = linesOf(startupMobility);
    const auto found = std::find_if(lines.begin(), lines.end(), isEmu68InfoDetectLine);
    if (found == lines.end())
        return std::nullopt;
    const std::string indent = indentationOf(*found);
    // Neither search can fail, since a matching line has at least two words.
    const size_t first = found->find_first_not_of(" \t");
    const size_t last = found->find_last_not_of(" \t");
    const std::string command = found->substr(first, last - first + 1);
    // The old command stays readable as a comment.
    const std::vector<std::string> replacement{
        indent + emu68InfoMarker + " (Emu68Info DETECT fails under Emu68 1.1)",
        indent + "; " + command,
        indent + "Echo >NIL: \"PiStorm\"",
    };
    // erase() makes `found` invalid and returns the position behind it, so the replacement lands
    // where the line was.
    const auto at = lines.erase(found);
    lines.insert(at, replacement.begin(), replacement.end());
    return joinedLines(lines);
}

} // namespace BuildKit::StartupScriptFixes
