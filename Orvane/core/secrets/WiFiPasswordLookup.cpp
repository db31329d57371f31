#include "Orvane/core/secrets/WiFiPasswordLookup.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QThreadPool>

#include <optional>
#include <variant>

#include "Orvane/core/desktop/PipeBuffer.hpp"

namespace Orvane {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t statusMissing = 127;
constexpr int32_t statusTimedOut = 124;
constexpr int32_t statusStopped = 130;
constexpr size_t listCap = 1024 * 1024;
constexpr size_t fieldCap = 64 * 1024;

bool isBlankAtEnd(QChar c) {
    return c == '\t' || c.category() == QChar::Separator_Space;
}

std::optional<QString> utf8(const std::vector<uint8_t>& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// nmcli ends a value with one line break; the value itself may end in blanks.
QString singleValue(QString text) {
    if (text.endsWith('\n'))
        text.chop(1);
    return text;
}

class Nmcli {
public:
    Nmcli(QString path, const WiFiLookupOptions& options)
        : path_(std::move(path)), deadline_(Clock::now() + options.timeout), stop_(options.stopToken) {}

    // The output of a successful run, or the answer a failed run gives.
    std::variant<std::vector<uint8_t>, MacWiFiLookup> run(const std::vector<std::string>& arguments,
                                                          size_t cap) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
        if (left.count() <= 0)
            return MacWiFiLookup::failed(statusTimedOut);
        ToolRunOptions options;
        options.separateStandardError = true;
        options.timeout = left;
        options.stopToken = stop_;
        options.killGrace = std::chrono::milliseconds(500);
        options.extraEnvironment = {{"LC_ALL", "C"}};
        ToolRunResult r;
        try {
            r = runTool(path_.toStdString(), arguments, false, cap, options);
        } catch (const ToolRunError& e) {
            switch (e.kind()) {
            case ToolRunError::Kind::timedOut:
                return MacWiFiLookup::failed(statusTimedOut);
            case ToolRunError::Kind::stopped:
                return MacWiFiLookup::failed(statusStopped);
            case ToolRunError::Kind::launchFailed:
                return MacWiFiLookup::failed(e.errorNumber() == ENOENT ? statusMissing : 126);
            }
        }
        const int32_t status = r.endedBySignal ? 128 + r.status : r.status;
        const QString errors = QString::fromUtf8(reinterpret_cast<const char*>(r.errorOutput.data()),
                                                 static_cast<qsizetype>(r.errorOutput.size()));
        // A refusal may also come as an empty value with the complaint on standard error.
        const bool empty = r.output.empty() || (r.output.size() == 1 && r.output[0] == '\n');
        if ((status != 0 || empty) && errors.contains("not authorized", Qt::CaseInsensitive))
            return MacWiFiLookup::declined();
        if (status != 0)
            return MacWiFiLookup::failed(status);
        // Cut output cannot be trusted to hold whole values.
        if (r.droppedBytes > 0)
            return MacWiFiLookup::failed(status);
        return std::move(r.output);
    }

private:
    QString path_;
    Clock::time_point deadline_;
    std::stop_token stop_;
};

// Of several connections for one network: a password wins, then a refusal, then the first failure.
MacWiFiLookup combined(const std::vector<MacWiFiLookup>& answers) {
    for (const auto& a : answers)
        if (a.kind == MacWiFiLookup::Kind::found)
            return a;
    for (const auto& a : answers)
        if (a.kind == MacWiFiLookup::Kind::declined)
            return a;
    for (const auto& a : answers)
        if (a.kind == MacWiFiLookup::Kind::failed)
            return a;
    return MacWiFiLookup::notFound();
}

} // namespace

QString trimmedNetworkName(const QString& ssid) {
    qsizetype begin = 0, end = ssid.size();
    while (begin < end && isBlankAtEnd(ssid[begin]))
        ++begin;
    while (end > begin && isBlankAtEnd(ssid[end - 1]))
        --end;
    return ssid.mid(begin, end - begin);
}

MacWiFiLookup lookUpMacWiFiPassword(const QString& trimmedName, const WiFiLookupOptions& options) {
    if (trimmedName.isEmpty())
        return MacWiFiLookup::notFound();
    const QString path = QStandardPaths::findExecutable("nmcli");
    if (path.isEmpty())
        return MacWiFiLookup::failed(statusMissing);
    Nmcli nmcli(path, options);

    // Connections are addressed by UUID from here on: a name given to nmcli could be taken for an
    // option (a leading "-") or match a connection of another name.
    auto listed = nmcli.run({"-t", "-f", "UUID,TYPE", "connection", "show"}, listCap);
    if (auto* failure = std::get_if<MacWiFiLookup>(&listed))
        return *failure;
    const auto list = utf8(std::get<std::vector<uint8_t>>(listed));
    if (!list)
        return MacWiFiLookup::notFound();

    std::vector<MacWiFiLookup> answers;
    for (const QString& line : list->split('\n', Qt::SkipEmptyParts)) {
        const auto colon = line.indexOf(':');
        if (colon <= 0 || line.mid(colon + 1) != "802-11-wireless")
            continue;
        const std::string uuid = line.left(colon).toStdString();
        auto ssid = nmcli.run({"-e", "no", "-g", "802-11-wireless.ssid", "connection", "show", "uuid", uuid},
                              fieldCap);
        if (auto* failure = std::get_if<MacWiFiLookup>(&ssid)) {
            answers.push_back(*failure);
            continue;
        }
        const auto name = utf8(std::get<std::vector<uint8_t>>(ssid));
        if (!name || singleValue(*name) != trimmedName)
            continue;
        auto psk = nmcli.run(
            {"-s", "-e", "no", "-g", "802-11-wireless-security.psk", "connection", "show", "uuid", uuid},
            fieldCap);
        if (auto* failure = std::get_if<MacWiFiLookup>(&psk)) {
            answers.push_back(*failure);
            continue;
        }
        const auto password = utf8(std::get<std::vector<uint8_t>>(psk));
        if (password && !singleValue(*password).isEmpty())
            answers.push_back(MacWiFiLookup::found(singleValue(*password)));
        else
            answers.push_back(MacWiFiLookup::notFound());
    }
    return combined(answers);
}

bool fetchWiFiPassword(const QString& ssid, QObject* context,
                       std::function<void(const QString&, const MacWiFiLookup&)> done,
                       const WiFiLookupOptions& options) {
    const QString name = trimmedNetworkName(ssid);
    if (name.isEmpty())
        return false;
    QPointer<QObject> guard(context);
    QThreadPool::globalInstance()->start([name, guard, done = std::move(done), options] {
        const MacWiFiLookup answer = lookUpMacWiFiPassword(name, options);
        // Delivered through the application object, which outlives the caller's context.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [name, guard, done, answer] {
                if (guard)
                    done(name, answer);
            },
            Qt::QueuedConnection);
    });
    return true;
}

bool appliesToCurrentNetwork(const QString& currentSsid, const QString& lookedUpName,
                             const MacWiFiLookup& answer) {
    return answer.kind == MacWiFiLookup::Kind::found && trimmedNetworkName(currentSsid) == lookedUpName;
}

QString wifiLookupMessage(const MacWiFiLookup& answer, const QString& name) {
    const QString quoted = QString::fromUtf8("“") + name + QString::fromUtf8("”");
    switch (answer.kind) {
    case MacWiFiLookup::Kind::found:
        return "Wi-Fi password for " + quoted + " taken from this computer's saved networks.";
    case MacWiFiLookup::Kind::failed:
        return QString::fromUtf8("⚠️ Could not read the Wi-Fi password for ") + quoted +
               " (nmcli exit status " + QString::number(answer.status) + ").";
    case MacWiFiLookup::Kind::declined:
        return QString::fromUtf8("⚠️ Access to the Wi-Fi password for ") + quoted + " was declined.";
    case MacWiFiLookup::Kind::notFound:
        break;
    }
    return QString::fromUtf8("⚠️ No Wi-Fi password saved on this computer for ") + quoted +
           QString::fromUtf8(" — only networks this computer has joined can be used.");
}

} // namespace Orvane
