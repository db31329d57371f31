/*
 * Turns what is typed in the icon editors into values to store and decides whether there is
 * anything to write. Both parsers trim through trimHorizontal, so blanks around a line or a number
 * never count. The functions work on their arguments alone and keep no state.
 */
#include "Orvane/views/browser/IconEditTexts.hpp"

#include <limits>

namespace Orvane {

namespace {

// Tab is a control character, not a space separator, so it is named apart; the category takes in
// the no-break space too.
bool isHorizontalSpace(QChar c) {
    return c == '\t' || (c.category() == QChar::Separator_Space);
}

bool isLineBreak(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

} // namespace

QString trimHorizontal(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isHorizontalSpace(text[begin]))
        ++begin;
    while (end > begin && isHorizontalSpace(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// "A=1\r\n B " gives "A=1" and "B": CR ends the first line, and LF ends an empty one that is
// dropped.
std::vector<std::string> splitToolTypes(const QString& text) {
    std::vector<std::string> lines;
    QString current;
    auto finish = [&] {
        const QString trimmed = trimHorizontal(current);
        if (!trimmed.isEmpty())
            lines.push_back(trimmed.toStdString());
        current.clear();
    };
    for (const QChar c : text) {
        if (isLineBreak(c))
            finish();
        else
            current += c;
    }
    // The last line has no break after it and would be lost without this.
    finish();
    return lines;
}

std::optional<uint32_t> parseStackText(const QString& typed) {
    QString text = trimHorizontal(typed);
    if (text.isEmpty())
        return std::nullopt;
    bool negative = false;
    if (text.startsWith('+') || text.startsWith('-')) {
        negative = text.startsWith('-');
        text.remove(0, 1);
    }
    // A sign on its own is no number.
    if (text.isEmpty())
        return std::nullopt;
    uint64_t value = 0;
    for (const QChar c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + uint64_t(c.unicode() - '0');
        // Checked after each digit, so the next multiplication starts from at most 4294967295 and
        // cannot overflow 64 bits.
        if (value > std::numeric_limits<uint32_t>::max())
            return std::nullopt;
    }
    if (negative && value != 0)
        return std::nullopt;
    return uint32_t(value);
}

QString iconTypeText(const DiskKit::IconMetadata& icon) {
    if (!icon.type)
        return {};
    return QString::fromUtf8(DiskKit::displayName(*icon.type));
}

std::optional<uint32_t> protectionToApply(std::optional<uint32_t> entryProtection,
                                          std::optional<uint32_t> draftProtection) {
    if (draftProtection && entryProtection && *draftProtection != *entryProtection)
        return draftProtection;
    return std::nullopt;
}

// The comment is compared as it stands, so an added blank counts as a change.
bool canApplyInfo(std::optional<uint32_t> entryProtection, std::optional<uint32_t> draftProtection,
                  const QString& draftComment, const QString& savedComment, bool isSaving) {
    if (isSaving)
        return false;
    return protectionToApply(entryProtection, draftProtection).has_value() || draftComment != savedComment;
}

} // namespace Orvane
