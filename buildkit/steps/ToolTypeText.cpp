/*
 * Edits the tool types of an icon by way of a text file: IconPatcher exports them, edit() splits
 * them into lines for the caller's function, and the joined result is imported again. hasKey and
 * setLine are the pieces such a function can use on its lines. The icon is written only by the
 * import at the end, so an earlier exit leaves it as it was.
 */
#include "buildkit/steps/ToolTypeText.hpp"

#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/model/Uuid.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "diskkit/formats/IconPatcher.hpp"

namespace BuildKit::ToolTypeText {

namespace fs = std::filesystem;

EditResult edit(const fs::path& infoURL, const fs::path& stageDir, const std::string& prefix,
                const std::function<bool(std::vector<std::string>&)>& change) {
    const fs::path text = stageDir / (prefix + Uuid::random().text() + ".txt");
    // Declared before the export, so its destructor removes the text file on each return and also
    // when `change` throws.
    struct Remove {
        fs::path path;
        ~Remove() { EngineFS::removeHostItem(path); }
    } remove{text};
    std::optional<DiskKit::Bytes> bytes;
    try {
        DiskKit::IconPatcher::exportToolTypes(infoURL.string(), text.string());
        bytes = DiskKit::readHostFile(text);
    } catch (const std::exception&) {
    }
    if (!bytes)
        return EditResult::exportFailed;

    std::vector<std::string> lines;
    const std::string decoded = DiskKit::latin1ToUtf8(*bytes);
    // A final line feed yields a last empty line: "A\nB\n" becomes "A", "B" and "". Joining with
    // line feeds between the lines then gives back the same text, and empty text gives one empty
    // line.
    for (size_t start = 0;;) {
        const size_t lf = decoded.find('\n', start);
        lines.push_back(decoded.substr(start, lf == std::string::npos ? std::string::npos : lf - start));
        if (lf == std::string::npos)
            break;
        start = lf + 1;
    }
    if (!change(lines))
        return EditResult::unchanged;

    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i)
        joined += (i ? "\n" : "") + lines[i];
    try {
        const std::string out = EngineFS::amigaTextBytes(joined);
        DiskKit::writeHostFileAtomically(
            text, DiskKit::ByteView(reinterpret_cast<const uint8_t*>(out.data()), out.size()));
        DiskKit::IconPatcher::importToolTypes(infoURL.string(), text.string());
    } catch (const std::exception&) {
        return EditResult::importFailed;
    }
    return EditResult::rewritten;
}

// The "=" is part of the prefix test, so a longer key that merely begins with this one is not
// taken for it.
bool hasKey(const std::string& line, const std::string& key) {
    const std::string lower = lowercasedText(line);
    const std::string wanted = lowercasedText(key);
    return lower == wanted || lower.starts_with(wanted + "=");
}

void setLine(std::vector<std::string>& lines, const std::string& key, const std::string& line, bool all) {
    bool replaced = false;
    // Lines are overwritten in place, so their count and order stay. With A=1, B=2, A=3 and the
    // new line A=9, `all` gives A=9, B=2, A=9; without it the last line stays A=3.
    for (auto it = lines.begin(); it != lines.end();) {
        if (!hasKey(*it, key)) {
            ++it;
        } else if (!replaced) {
            *it++ = line;
            replaced = true;
        } else if (all) {
            *it++ = line;
        } else {
            ++it;
        }
    }
    if (replaced)
        return;
    if (!lines.empty() && lines.back().empty())
        lines.pop_back();
    lines.push_back(line);
}

} // namespace BuildKit::ToolTypeText
