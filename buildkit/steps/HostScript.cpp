/*
 * Prepares script text for the Amiga and edits it as lines. Splitting cuts at line feeds only and
 * leaves carriage returns in the lines, so text that may hold them goes through withLFLineEnds
 * first.
 */
#include "buildkit/steps/HostScript.hpp"

#include "buildkit/engine/EngineFS.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "diskkit/formats/TextTransform.hpp"

namespace BuildKit {

void writeHostScript(const std::string& text, const std::filesystem::path& file) {
    const std::string bytes = EngineFS::amigaTextBytes(text);
    DiskKit::writeHostFileAtomically(
        file, DiskKit::ByteView(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    DiskKit::TextTransform::normalizeEndings(file.string());
    std::error_code ignored;
    // Set last, on the file as the steps above leave it; a failure is ignored and the script stays
    // written.
    std::filesystem::permissions(file, std::filesystem::perms(0755), ignored);
}

std::vector<std::string> splitScriptLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find('\n', start);
        if (at == std::string::npos) {
            // The rest after the last line feed is a line even when empty: "a\n" gives "a" and "",
            // which joinScriptLines turns back into "a\n".
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

std::string withLFLineEnds(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // The CR of a pair is dropped and its LF copied next: "a\r\nb\rc" becomes "a\nb\nc".
        if (text[i] != '\r')
            out += text[i];
        else if (i + 1 >= text.size() || text[i + 1] != '\n')
            out += '\n';
    }
    return out;
}

std::string joinScriptLines(const std::vector<std::string>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i)
            text += '\n';
        text += lines[i];
    }
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    return text;
}

std::string amigaDOSQuoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '*' || c == '"')
            out += '*';
        out += c;
    }
    return out + "\"";
}

} // namespace BuildKit
