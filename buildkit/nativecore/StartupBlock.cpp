/*
 * Puts a named, marker-framed block of AmigaDOS commands into a startup script's text or takes it
 * out, leaving its inputs untouched and returning the new text with an outcome. insertStartupBlock
 * is the entry: it sends removal to removeBlock, stops if the name is already framed, and
 * otherwise builds the block and places it at the end or beside the first line that begins with
 * the anchor. The marker text written by blockLines must stay in step with what isMarkerLine and
 * isPresent look for, or later runs would not recognise their own blocks.
 */
#include "buildkit/nativecore/StartupBlock.hpp"

#include "buildkit/nativecore/TextSplit.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

namespace BuildKit {

namespace {

// The search resumes after each replacement, so inserted text is not scanned again. An empty
// `from` would match at every position and never end, so callers must pass at least one character.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
}

// CRLF, then lone CR, become LF; split at LF; one empty element left by a final break dropped.
std::vector<std::string> scriptLines(const std::string& text) {
    // CRLF has to go first: with lone CR first, "a\r\nb" would become "a\n\nb" and gain a blank
    // line.
    auto lines = splitText(replaceAll(replaceAll(text, "\r\n", "\n"), "\r", "\n"), '\n');
    if (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

std::string lowered(std::string text) {
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool isLineMatch(const std::string& line, const std::string& anchor) {
    return lowered(line).starts_with(lowered(anchor));
}

bool isPresent(const std::string& script, const std::string& name) {
    const std::string lowerName = lowered(name);
    for (const auto& line : splitText(script, '\n')) {
        const std::string lowerLine = lowered(line);
        // Lowering works byte by byte and keeps the length, so offsets found in the lowered copy
        // also fit the original line.
        const size_t nameAt = lowerLine.find(lowerName);
        if (nameAt != std::string::npos && line.find("BEGIN", nameAt + lowerName.size()) != std::string::npos)
            return true;
        const size_t beginAt = lowerLine.find("begin");
        if (beginAt != std::string::npos && line.find(name, beginAt + 5) != std::string::npos)
            return true;
    }
    return false;
}

bool isMarkerLine(const std::string& line, const std::string& name, const std::string& end) {
    const std::string prefix = "; " + name + " - Orvane ";
    const std::string suffix = " - " + end;
    // The length test stops prefix and suffix from sharing a space: "; X - Orvane - END" has 18
    // characters, but 13 + 6 = 19 are needed.
    return line.size() >= prefix.size() + suffix.size() && line.starts_with(prefix) && line.ends_with(suffix);
}

std::vector<std::string> blockLines(const std::string& body, const std::string& name,
                                    const std::string& version) {
    std::vector<std::string> lines;
    lines.push_back("; " + name + " - Orvane " + version + " - BEGIN");
    // FAILAT 30 lets the body's commands return the usual failure code 20 without ending the whole
    // startup script.
    lines.push_back("FAILAT 30");
    for (auto& line : scriptLines(body))
        lines.push_back(std::move(line));
    lines.push_back("FAILAT 21");
    lines.push_back("; " + name + " - Orvane " + version + " - END");
    return lines;
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) {
        out += line;
        out += '\n';
    }
    return out;
}

std::string appendAtEnd(const std::string& script, const std::vector<std::string>& block) {
    return script + "\n" + joinLines(block);
}

StartupBlockResult removeBlock(const std::string& script, const std::string& name) {
    const auto lines = scriptLines(script);
    std::vector<std::string> kept;
    size_t i = 0;
    while (i < lines.size()) {
        if (isMarkerLine(lines[i], name, "BEGIN")) {
            size_t end = i + 1;
            while (end < lines.size() && !isMarkerLine(lines[end], name, "END"))
                ++end;
            if (end < lines.size()) {
                i = end + 1;
                continue;
            }
        }
        // An unclosed BEGIN line also lands here, and the scan goes on with the line after it.
        kept.push_back(lines[i]);
        ++i;
    }
    return {joinLines(kept), StartupBlockOutcome::removed};
}

} // namespace

StartupBlockResult insertStartupBlock(const std::string& script, const std::string& body,
                                      const std::string& name, const std::string& version,
                                      const StartupBlockPlacement& placement) {
    using Kind = StartupBlockPlacement::Kind;
    if (placement.kind == Kind::remove)
        return removeBlock(script, name);
    // The version plays no part here: a block of another version also counts as present, and the
    // script comes back unchanged.
    if (isPresent(script, name))
        return {script, StartupBlockOutcome::alreadyPresent};

    const auto block = blockLines(body, name, version);
    if (placement.kind == Kind::atEnd)
        return {appendAtEnd(script, block), StartupBlockOutcome::inserted};

    const auto lines = scriptLines(script);
    std::vector<std::string> out;
    bool placed = false;
    for (const auto& line : lines) {
        // Only the first matching line counts, so the block goes in once.
        const bool match = !placed && isLineMatch(line, placement.anchor);
        if (match && placement.kind == Kind::before) {
            out.insert(out.end(), block.begin(), block.end());
            out.emplace_back();
        }
        out.push_back(line);
        if (match && placement.kind == Kind::after) {
            out.emplace_back();
            out.insert(out.end(), block.begin(), block.end());
        }
        placed = placed || match;
    }
    // Starts again from the original script, not from `out`, so its own line breaks are kept.
    if (!placed)
        return {appendAtEnd(script, block), StartupBlockOutcome::appendedAtEnd};
    return {joinLines(out), StartupBlockOutcome::inserted};
}

} // namespace BuildKit
