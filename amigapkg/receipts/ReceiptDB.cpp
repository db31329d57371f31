/*
 * Turns receipts into the text files of the database and back, and works out where each package's
 * files lie. Writers throw ReceiptDBError for a field that would not read back as one field;
 * readers split the text into lines and fields and skip what does not fit. loadReceipts ties the
 * readers together: the installed list gives the receipts, then callbacks supply the files, edits
 * and assigns of each. Nothing here touches a volume itself. Where a writer drops duplicates, it
 * compares case-folded keys and keeps the first.
 */
#include "amigapkg/receipts/ReceiptDB.hpp"

#include <algorithm>
#include <unordered_set>

#include "amigapkg/index/PackageID.hpp"
#include "amigapkg/text/UnicodeText.hpp"
#include "amigapkg/text/Utf8.hpp"

namespace AmigaPkg {

namespace {

// Control characters are shown escaped: a NUL would end the message, a line break split it.
std::string inQuotes(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (const char c : text) {
        // The cast keeps a negative char from reaching the shift and the comparison. Bytes from
        // 0x80 up pass unchanged, so UTF-8 text stays readable. A line feed becomes \x0A: 0x0A >>
        // 4 is 0 and 0x0A & 15 is 10, the digit A.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            out += "\\x";
            out += digits[b >> 4];
            out += digits[b & 15];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The content writers may be called without an id; the message then says only "receipt".
std::string receiptName(std::string_view receiptID) {
    return receiptID.empty() ? std::string("receipt") : "receipt " + inQuotes(receiptID);
}

// A field that holds the separator or a line break would read back as other fields or other
// lines; a forced removal could then delete a file nobody recorded.
const char* fieldProblem(std::string_view value, bool barAllowed = false) {
    // Answers with the first problem found, worded for the error message, or null when the value
    // can be stored. Assign lines pass barAllowed because parseAssigns takes each line whole and
    // does not split it.
    if (!barAllowed && value.find('|') != std::string_view::npos)
        return "\"|\"";
    if (value.find('\n') != std::string_view::npos)
        return "a line feed";
    if (value.find('\r') != std::string_view::npos)
        return "a carriage return";
    return nullptr;
}

void checkField(std::string_view value, std::string_view receiptID, std::string_view field,
                bool barAllowed = false) {
    if (const char* what = fieldProblem(value, barAllowed))
        throw ReceiptDBError(receiptName(receiptID) + ": the " + std::string(field) + " " + inQuotes(value) +
                             " holds " + what + ", which the receipt database cannot store");
}

// Each line gets its own LF, the last one too; an empty list gives an empty text.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) {
        out += line;
        out += '\n';
    }
    return out;
}

// Lines end at LF; a CR right before the LF belongs to the line end, so CR LF texts read whole.
// Empty lines are dropped.
std::vector<std::string_view> splitLines(std::string_view text) {
    // The views point into text, so the caller's buffer must outlive them. "a\r\n\r\nb" gives "a"
    // and "b": the middle line is empty once its CR is removed.
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        const bool hasLF = end != std::string_view::npos;
        if (!hasLF)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (hasLF && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty())
            lines.push_back(line);
        // Without a final LF, end is text.size(), so start moves past the end and the loop stops.
        start = end + 1;
    }
    return lines;
}

// Gives at least one field even for an empty line, so callers may read f[0] unchecked. Empty
// fields are kept because position gives a field its meaning: "a||b" gives "a", "" and "b".
std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        const size_t bar = line.find('|', start);
        if (bar == std::string_view::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, bar - start));
        start = bar + 1;
    }
}

// An optional sign and one or more ASCII digits within int64; anything else is 0.
int64_t parseInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return 0;
    uint64_t magnitude = 0;
    // The negative range reaches one further than the positive one, to 2^63.
    const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return 0;
        const auto d = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, so magnitude * 10 + d cannot pass limit. For
        // 9223372036854775807 the last step compares 922337203685477580 with (limit - 7) / 10,
        // which is the same number, and goes on. With a last digit of 8 the bound is one lower and
        // the answer is 0.
        if (magnitude > (limit - d) / 10)
            return 0;
        magnitude = magnitude * 10 + d;
    }
    // Negated while still unsigned, because 2^63 has no positive int64 form that could be negated.
    return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

// The id becomes part of a path, so it is checked before anything is built: a "/" or ":" in it
// would lead to another place. For the id "lha", filesPath gives
// "Tools/Orvane/db/files/lha.files".
std::string pathFor(std::string_view folder, std::string_view id, std::string_view extension) {
    if (!isSafePackageID(id))
        throw ReceiptDBError("package id " + inQuotes(id) +
                             " cannot name a receipt file: ids are 1-255 bytes, do not begin with \".\" and "
                             "hold no \"/\", \"\\\", \":\", \"|\" or control character");
    // The composed form is what counts: "e" followed by U+0301 becomes U+00E9 and passes, though
    // U+0301 by itself lies above U+00FF. Text that does not decode is refused as well.
    const auto codePoints = decodeUtf8(nfc(id));
    if (!codePoints ||
        std::any_of(codePoints->begin(), codePoints->end(), [](char32_t c) { return c > 0xFF; }))
        throw ReceiptDBError("package id " + inQuotes(id) +
                             " cannot name a receipt file: the Amiga volume stores names in Latin-1, which "
                             "cannot hold all of its characters");
    std::string path(ReceiptDBLayout::dbDir);
    path += folder;
    path += id;
    path += extension;
    return path;
}

// Keeps the first of lines whose case-folded keys are equal.
template <class T, class Key> std::vector<T> firstOfEachKey(const std::vector<T>& items, Key key) {
    // The set holds folded keys while kept holds the items as they were written, so order and
    // letter case survive.
    std::unordered_set<std::string> seen;
    std::vector<T> kept;
    for (const auto& item : items)
        if (seen.insert(caseFoldedKey(key(item))).second)
            kept.push_back(item);
    return kept;
}

} // namespace

namespace ReceiptDBLayout {

const std::string& installedPath() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::string path = std::string(dbDir) + "/installed.txt";
    return path;
}

const std::string& buildToolsPath() {
    static const std::string path = std::string(dbDir) + "/build-tools.txt";
    return path;
}

std::string filesPath(std::string_view id) {
    return pathFor("/files/", id, ".files");
}
std::string editsPath(std::string_view id) {
    return pathFor("/scripts/", id, ".edits");
}
std::string assignsPath(std::string_view id) {
    return pathFor("/assigns/", id, ".assigns");
}

} // namespace ReceiptDBLayout

namespace ReceiptDB {

std::string installedLine(const PackageReceipt& receipt) {
    // An id the reader would skip would lose the receipt at the next save.
    if (!isSafePackageID(receipt.id))
        throw ReceiptDBError("receipt " + inQuotes(receipt.id) + ": not a safe package id");
    // Only the version needs this check: the two numbers are written as digits with at most a
    // minus sign.
    checkField(receipt.version, receipt.id, "version");
    return receipt.id + "|" + receipt.version + "|" + std::to_string(receipt.indexVersion) + "|" +
           std::to_string(receipt.installEpoch);
}

std::string installedContent(const std::vector<PackageReceipt>& receipts) {
    // Pairs each receipt's NFC key with a pointer, so nfc runs once per receipt instead of in each
    // comparison, and no receipt is copied. Receipts with equal keys keep their input order, and
    // each still gets its line.
    std::vector<std::pair<std::string, const PackageReceipt*>> sorted;
    sorted.reserve(receipts.size());
    for (const auto& r : receipts)
        sorted.emplace_back(nfc(r.id), &r);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> lines;
    lines.reserve(sorted.size());
    for (const auto& [key, r] : sorted)
        lines.push_back(installedLine(*r));
    return joined(lines);
}

std::string filesContent(const std::vector<PackageFileRecord>& records, std::string_view receiptID) {
    // A package records thousands of files: the text is written in one buffer, with no copy of
    // the records or of their lines on the way.
    size_t length = 0;
    // Checks every record before any text is built, even those dropped later as duplicates. The
    // length counts path, bar, digest and LF: a 10-byte path with a 64-byte digest takes 10 + 65 +
    // 1 = 76 bytes. Dropped duplicates make the sum an upper bound.
    for (const auto& r : records) {
        checkField(r.path, receiptID, "path");
        // Asking fieldProblem first spares building the label, which copies the path, for each
        // digest that has no problem.
        if (r.sha256 && fieldProblem(*r.sha256))
            checkField(*r.sha256, receiptID, "digest of " + inQuotes(r.path));
        length += r.path.size() + (r.sha256 ? r.sha256->size() + 1 : 0) + 1;
    }
    std::string out;
    out.reserve(length);
    std::unordered_set<std::string> seen;
    seen.reserve(records.size());
    for (const auto& r : records) {
        // The first of paths the Amiga would take for one file is the one kept.
        if (!seen.insert(caseFoldedKey(r.path)).second)
            continue;
        out += r.path;
        if (r.sha256) {
            out += '|';
            out += *r.sha256;
        }
        out += '\n';
    }
    return out;
}

std::string editsLine(const PackageScriptEdit& edit, std::string_view receiptID) {
    checkField(edit.target, receiptID, "script edit target");
    checkField(edit.overlayName, receiptID, "script edit overlay name");
    checkField(edit.scriptVersion, receiptID, "script edit script version");
    return edit.target + "|" + edit.overlayName + "|" + edit.scriptVersion;
}

std::string editsContent(const std::vector<PackageScriptEdit>& edits, std::string_view receiptID) {
    std::vector<std::string> lines;
    lines.reserve(edits.size());
    for (const auto& e : edits)
        lines.push_back(editsLine(e, receiptID));
    // The key is the whole line, so two edits of one target with different script versions both
    // stay.
    return joined(firstOfEachKey(lines, [](const std::string& s) -> const std::string& { return s; }));
}

std::string assignsContent(const std::vector<std::string>& lines, std::string_view receiptID) {
    for (const auto& line : lines)
        checkField(line, receiptID, "assign line", true);
    return joined(firstOfEachKey(lines, [](const std::string& s) -> const std::string& { return s; }));
}

std::string buildToolsContent(const std::vector<std::string>& ids) {
    // parseBuildTools skips ids that fail this check, so writing one would silently lose the mark
    // at the next load.
    for (const auto& id : ids)
        if (!isSafePackageID(id))
            throw ReceiptDBError("receipt " + inQuotes(id) + ": not a safe package id");
    return joined(firstOfEachKey(ids, [](const std::string& s) -> const std::string& { return s; }));
}

std::vector<PackageReceipt> parseInstalled(std::string_view text) {
    std::vector<PackageReceipt> receipts;
    for (const auto line : splitLines(text)) {
        const auto f = splitFields(line);
        // Fields after the fourth are ignored. A number that does not parse becomes 0 and does not
        // cost the receipt: "lha|2.15|x|5" loads with indexVersion 0 and installEpoch 5.
        if (f.size() < 4 || !isSafePackageID(f[0]))
            continue;
        receipts.emplace_back(std::string(f[0]), std::string(f[1]), parseInteger(f[2]), parseInteger(f[3]));
    }
    return receipts;
}

std::vector<PackageFileRecord> parseFiles(std::string_view text) {
    std::vector<PackageFileRecord> records;
    for (const auto line : splitLines(text)) {
        const auto f = splitFields(line);
        if (f[0].empty())
            continue;
        PackageFileRecord r{std::string(f[0]), std::nullopt};
        // A path alone and a path with nothing after its bar both mean that no digest is known.
        if (f.size() >= 2 && !f[1].empty())
            r.sha256 = std::string(f[1]);
        records.push_back(std::move(r));
    }
    return records;
}

std::vector<PackageScriptEdit> parseEdits(std::string_view text) {
    std::vector<PackageScriptEdit> edits;
    for (const auto line : splitLines(text)) {
        const auto f = splitFields(line);
        // Only the number of fields decides; empty ones are accepted and any beyond the third are
        // ignored.
        if (f.size() < 3)
            continue;
        edits.push_back({std::string(f[0]), std::string(f[1]), std::string(f[2])});
    }
    return edits;
}

std::vector<std::string> parseAssigns(std::string_view text) {
    std::vector<std::string> lines;
    for (const auto line : splitLines(text))
        lines.emplace_back(line);
    return lines;
}

std::vector<std::string> parseBuildTools(std::string_view text) {
    std::vector<std::string> ids;
    for (const auto line : splitLines(text))
        if (isSafePackageID(line))
            ids.emplace_back(line);
    return ids;
}

std::vector<PackageReceipt> loadReceipts(std::string_view installed, const SectionReader& filesFor,
                                         const SectionReader& editsFor, const SectionReader& assignsFor,
                                         std::string_view buildTools) {
    std::vector<PackageReceipt> receipts = parseInstalled(installed);
    std::unordered_set<std::string> byBuild;
    // Folded on both sides, here and in the lookup below, so letter case cannot hide a match. A
    // listed id with no receipt in the installed text has no effect.
    for (const auto& id : parseBuildTools(buildTools))
        byBuild.insert(caseFoldedKey(id));
    for (auto& r : receipts) {
        r.installedByBuild = byBuild.contains(caseFoldedKey(r.id));
        // A reader that answers nothing leaves its list empty and the receipt in place, so an
        // absent section does not make an installed package disappear.
        if (const auto text = filesFor(r.id))
            r.files = parseFiles(*text);
        if (const auto text = editsFor(r.id))
            r.scriptEdits = parseEdits(*text);
        if (const auto text = assignsFor(r.id))
            r.assigns = parseAssigns(*text);
    }
    return receipts;
}

} // namespace ReceiptDB

} // namespace AmigaPkg
