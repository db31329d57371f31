/*
 * Turns one log line into a progress update, or into nothing when the line carries no usable
 * counter. parse looks for one of two markers and hands the line, with the marker's position, to a
 * helper that cuts out the two numbers and checks them. Stage names then pass through title, which
 * asks a table of localized texts and tidies the name itself when the table has no entry. That
 * table is the only state kept; it is filled on first use, so its texts stay in the language they
 * were fetched in.
 */
#include "Orvane/core/run/BuildProgressParser.hpp"

#include <QChar>
#include <QString>

#include <vector>

#include "Orvane/core/run/SignedDecimal.hpp"
#include "buildkit/model/Localization.hpp"

namespace Orvane::BuildProgressParser {

namespace {

using BuildKit::localized;

// Both markers are searched for anywhere in the line, so text in front of them does no harm. They
// are matched exactly, including the bracket or blank at the end, because the helpers start
// reading right behind them.
constexpr std::string_view packageMarker = "Preparing packages (";
constexpr std::string_view stageMarker = "[native-engine] stage: ";

// Blanks other than line breaks, as the package counter may be padded with them.
std::string_view trimmedSpaces(std::string_view text) {
    // Decoding first lets blanks outside ASCII count, such as the no-break space, which a test of
    // single bytes would miss.
    const QString q = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    qsizetype begin = 0, end = q.size();
    auto isSpace = [](QChar c) {
        return c.isSpace() && c != u'\n' && c != u'\r' && c != QChar(0x2028) && c != QChar(0x2029) &&
               c != QChar(0x0B) && c != QChar(0x0C) && c != QChar(0x85);
    };
    while (begin < end && isSpace(q[begin]))
        ++begin;
    while (end > begin && isSpace(q[end - 1]))
        --end;
    // Map the QString positions back to byte offsets of the UTF-8 text.
    const auto prefixBytes = q.left(begin).toUtf8().size();
    // A no-break space before "3" is one position in q but two bytes in the text, so the result
    // has to start at byte 2. The prefix holds nothing but blanks taken from this text, so substr
    // cannot start past its end, and a count that is too long is clamped.
    const auto keptBytes = q.mid(begin, end - begin).toUtf8().size();
    return text.substr(static_cast<size_t>(prefixBytes), static_cast<size_t>(keptBytes));
}

// The leading run of numeric characters (any script's digits count); the caller then insists on
// ASCII digits, so a run of other digits gives no update rather than a wrong number.
std::string leadingNumber(std::string_view text) {
    const QString q = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    qsizetype end = 0;
    while (end < q.size()) {
        // A digit beyond the 16-bit range takes two QChars and must be read and skipped as a pair,
        // or the run would be cut in its middle. A lone surrogate stands for itself, is no number
        // and ends the run.
        const uint code = q[end].isHighSurrogate() && end + 1 < q.size()
                              ? QChar::surrogateToUcs4(q[end], q[end + 1])
                              : q[end].unicode();
        if (!QChar::isNumber(code) && !QChar::isDigit(code))
            break;
        end += QChar::requiresSurrogates(code) ? 2 : 1;
    }
    return q.left(end).toStdString();
}

// "Preparing packages (3/12 complete)..." leaves "3/12 complete", then the pieces "3" and "12
// complete", and so the update 3 of 12.
std::optional<Update> parsePackages(std::string_view line, size_t at) {
    std::string_view rest = line.substr(at + packageMarker.size());
    // Without a closing bracket the rest of the line is used, so a line cut short after its total
    // still counts.
    if (const auto close = rest.find(')'); close != std::string_view::npos)
        rest = rest.substr(0, close);
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (start <= rest.size()) {
        const size_t slash = rest.find('/', start);
        const auto piece =
            rest.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // Empty pieces are dropped: "3//12" still has two pieces and counts, while "/12" has one
        // and "3/12/4" three, and both are refused below.
        if (!piece.empty())
            pieces.push_back(piece);
        if (slash == std::string_view::npos)
            break;
        // After a slash at the very end, start equals the size of rest; the loop condition allows
        // that, and substr then gives an empty piece.
        start = slash + 1;
    }
    if (pieces.size() != 2)
        return std::nullopt;
    const auto current = parseSignedDecimal(trimmedSpaces(pieces[0]));
    if (!current)
        return std::nullopt;
    // Words behind the total are cut off here, but blanks in front of it are not: "3/ 12" gives an
    // empty run and thus no update.
    const std::string run = leadingNumber(pieces[1]);
    const auto total = run.empty() ? std::nullopt : parseSignedDecimal(run);
    // Only the total is checked for its range. The current count goes on as it was read, neither
    // compared with the total nor tested for its sign.
    if (!total || *total <= 0)
        return std::nullopt;
    return Update{*current, *total, localized("Preparing packages"), BuildPhase::preparing};
}

// "[native-engine] stage: 4/20 disk-icons" splits into the counter "4/20" and the name
// "disk-icons", and gives 4 of 20 with the table's text for that name.
std::optional<Update> parseStage(std::string_view line, size_t at) {
    std::string_view rest = line.substr(at + stageMarker.size());
    // Several blanks may precede the counter. The name starts behind the first blank after it and
    // may hold blanks itself.
    const size_t first = rest.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return std::nullopt;
    rest = rest.substr(first);
    const size_t space = rest.find(' ');
    const std::string_view counter = rest.substr(0, space);
    const std::string_view name =
        space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    const size_t slash = counter.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    const auto current = parseSignedDecimal(counter.substr(0, slash));
    const auto total = parseSignedDecimal(counter.substr(slash + 1));
    if (!current || !total || *total < 1)
        return std::nullopt;
    // A counter without a name leaves the detail unset, not empty, since an unset detail keeps the
    // one already shown.
    std::optional<std::string> detail;
    if (!name.empty())
        detail = title(name);
    return Update{*current, *total, detail, BuildPhase::building};
}

} // namespace

// The package marker is tried first, and the chosen helper's answer is final: a package line with
// a bad counter is not tried as a stage line.
std::optional<Update> parse(std::string_view line) {
    if (const size_t at = line.find(packageMarker); at != std::string_view::npos)
        return parsePackages(line, at);
    if (const size_t at = line.find(stageMarker); at != std::string_view::npos)
        return parseStage(line, at);
    return std::nullopt;
}

// The transparent comparison std::less<> lets title search with a string_view without building a
// string. The static's initialization is thread-safe, and later calls return the same map.
const std::map<std::string, std::string, std::less<>>& stageTitles() {
    static const std::map<std::string, std::string, std::less<>> table = [] {
        const std::pair<const char*, const char*> rows[] = {
            {"rdb+format", "Creating partitions"},
            {"pistorm-fat-boot", "Setting up PiStorm boot"},
            {"emu68info-stub", "Installing Emu68 info"},
            {"os-install-staging", "Installing AmigaOS"},
            {"sys-bulk-copy", "Copying system files"},
            {"assets-overlay", "Adding bundled extras"},
            {"core-assigns", "Configuring system assigns"},
            {"inject-script-overlays", "Configuring startup scripts"},
            {"hd-startup-sequence", "Configuring startup sequence"},
            {"pre-first-boot-markers", "Preparing first boot"},
            {"first-boot", "Preparing first boot"},
            {"harden-first-boot", "Finalizing first boot"},
            {"iprefs-relocate", "Configuring preferences"},
            {"screenmode-prefs", "Setting screen mode"},
            {"binary-prefs", "Writing preferences"},
            {"backdrop-install", "Installing backdrop"},
            {"disk-icons", "Creating disk icons"},
            {"csv-icon-passes", "Arranging icons"},
            {"dopus-tooltype", "Configuring Directory Opus"},
            {"programs-finalize", "Finalizing programs"},
            {"package-staging", "Preparing software"},
            {"aminet-packages", "Installing software"},
            {"p96-install", "Installing Picasso96 RTG"},
            {"pistorm-p96", "Installing PiStorm RTG"},
            {"pistorm-p96-settings", "Configuring RTG"},
            {"restage-modern-p96", "Configuring RTG"},
            {"rtg-finalize", "Finalizing RTG"},
            {"classic-rtg-screenmode", "Configuring RTG screen mode"},
            {"pvision-rtg", "Installing P-Vision RTG"},
            {"va2000-rtg", "Installing VA2000 RTG"},
            {"vampiresaga-rtg", "Installing Vampire RTG"},
            {"zz9000-rtg", "Installing ZZ9000 RTG"},
            {"emu68-tools", "Installing Emu68 tools"},
            {"emu68-release-videocore-card", "Installing VideoCore driver"},
            {"genet-driver", "Installing network driver"},
            {"fat95", "Installing FAT filesystem"},
            {"roadshow", "Setting up networking"},
            {"ibrowse-amissl", "Installing IBrowse & AmiSSL"},
            {"wbdock", "Setting up WBDock"},
            {"whdload", "Installing WHDLoad"},
            {"scummvm-games", "Installing ScummVM games"},
            {"transfer-drawer", "Copying your files"},
            {"accelerator", "Configuring accelerator"},
            {"a314", "Configuring A314"},
            {"classic-nic-driver", "Installing network card driver"},
            {"classic-cardpatch", "Patching card support"},
            {"classic-modules", "Installing ROM modules"},
            {"newmeter", "Installing system monitor"},
            {"late-finalize", "Finalizing the image"},
            {"mister-ppp", "Setting up MiSTer networking"},
            {"mister-rtg", "Installing MiSTer RTG"},
            {"mister-share", "Setting up MiSTer share"},
            {"mister-wheel", "Configuring mouse wheel"},
        };
        std::map<std::string, std::string, std::less<>> out;
        // emplace keeps the first entry of a name, so a second row with the same name would be
        // ignored silently.
        for (const auto& [name, text] : rows)
            out.emplace(name, localized(text));
        return out;
    }();
    return table;
}

// A name missing from the table, say "my-new+stage", becomes "My new stage". Other separators,
// such as underscores, stay as they are.
std::string title(std::string_view stage) {
    const auto& table = stageTitles();
    if (const auto it = table.find(stage); it != table.end())
        return it->second;
    std::string text(stage);
    for (char& c : text)
        if (c == '-' || c == '+')
            c = ' ';
    const size_t first = text.find_first_not_of(" \t");
    // A name made only of separators and blanks ends here with an empty text; the access to q[0]
    // below relies on at least one character being left.
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t");
    text = text.substr(first, last - first + 1);
    // The first character in its full upper-case form (which may be longer than one letter).
    QString q = QString::fromStdString(text);
    // A first character stored as a surrogate pair must be raised as a whole. Only that character
    // changes, and it may grow: "ßa" becomes "SSa".
    const qsizetype firstLength = q[0].isHighSurrogate() && q.size() > 1 ? 2 : 1;
    return (q.left(firstLength).toUpper() + q.mid(firstLength)).toStdString();
}

} // namespace Orvane::BuildProgressParser
