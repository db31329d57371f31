/*
 * Works out what the settings panes display for a stored or typed value: the time-server choice,
 * warnings and notes, stepper moves and parsed numbers. The functions share no state and write
 * nothing; they return a result for the caller to show or store. An empty optional means no
 * warning, no host to store, or text that is not an accepted number.
 */
#include "Orvane/core/settings/SettingsPaneRules.hpp"

#include <QCoreApplication>

#include <algorithm>

#include "buildkit/model/NTPServers.hpp"
#include "buildkit/model/NetworkModel.hpp"
#include "buildkit/nativecore/NativeBuildCore.hpp"

namespace Orvane::SettingsPaneRules {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("SettingsPanes", text);
}

bool isBuiltInHost(const QString& server) {
    // An exact comparison: a built-in host typed in another case does not match and is shown as a
    // custom server.
    const std::string text = server.toStdString();
    const auto& known = BuildKit::NTPServers::known();
    return std::any_of(known.begin(), known.end(), [&](const auto& s) { return s.host == text; });
}

} // namespace

QString customTimeServerTag() {
    return QString(QChar(0)) + QStringLiteral("custom");
}

QString timeServerSelection(const QString& storedServer, bool customChosen) {
    // customChosen is tested first, so the picker stays on the custom entry even while the text
    // being edited equals a built-in host.
    if (!customChosen && isBuiltInHost(storedServer))
        return storedServer;
    return customTimeServerTag();
}

TimeServerPick pickTimeServer(const QString& tag) {
    if (tag == customTimeServerTag())
        return {true, std::nullopt};
    return {false, tag};
}

std::optional<QString> timeServerWarning(const QString& storedServer) {
    if (BuildKit::NTPServers::isValid(storedServer.toStdString()))
        return std::nullopt;
    return tr("Not a server name. The build uses %1 instead.")
        .arg(QString::fromUtf8(BuildKit::NTPServers::defaultHost));
}

std::optional<QString> assetsFolderNote(const QString& stored, const QString& inUse) {
    if (stored == inUse)
        return std::nullopt;
    return tr("Takes effect the next time Orvane starts.");
}

std::optional<QString> controllerValueWarning(const QString& text, const QString& fallback) {
    if (text.isEmpty() || BuildKit::NativeBuildCore::parseUInt32(text.toStdString()))
        return std::nullopt;
    return tr("Not a number: builds use %1").arg(fallback);
}

bool marksIPv4Field(const QString& text) {
    const std::string raw = text.toStdString();
    const auto first = raw.find_first_not_of(" \t");
    if (first == std::string::npos)
        return false;
    return !BuildKit::StaticIPv4Config::isIPv4(raw);
}

int64_t stepped(int64_t value, int direction, const StepperRange& range) {
    // Clamped before stepping, so a hostile stored value cannot overflow the addition.
    const int64_t start = std::clamp(value, range.minimum, range.maximum);
    // With a range of 1 to 8 and a stored 20, the start is 8: a step down gives 7, a step up stays
    // at 8.
    const int64_t next = direction > 0 ? start + range.step : start - range.step;
    return std::clamp(next, range.minimum, range.maximum);
}

bool canStep(int64_t value, int direction, const StepperRange& range) {
    // Compared with the stored value, not the clamped one: at 8 of 1 to 8 a step up is refused,
    // but from 20 it is allowed, since it moves the value to 8.
    return stepped(value, direction, range) != value;
}

std::optional<int64_t> parseNumberField(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.contains(QChar('\n')) || trimmed.contains(QChar('\r')))
        return std::nullopt;
    const bool negative = trimmed.startsWith(QChar('-'));
    const QString digits = negative ? trimmed.mid(1) : trimmed;
    // Eighteen nines are below the 64-bit maximum of about 9.2e18, so neither toLongLong nor the
    // negation below can overflow.
    if (digits.isEmpty() || digits.size() > 18)
        return std::nullopt;
    for (const QChar c : digits) {
        // Accepts ASCII digits only; digits of other scripts, a plus sign and inner blanks are
        // refused.
        if (c < QChar('0') || c > QChar('9'))
            return std::nullopt;
    }
    const int64_t magnitude = digits.toLongLong();
    return negative ? -magnitude : magnitude;
}

} // namespace Orvane::SettingsPaneRules
