/*
 * Converts settings values between QVariant and JSON and plugs that conversion into QSettings as a
 * file format. On a load, readSettingsFile checks the size, has the document decoded and fills the
 * map; on a save, writeSettingsFile encodes the whole map as one text. fromJson and toJson work as
 * a pair, so a change to how one treats a type needs the matching change in the other. A named
 * file that fails to decode is renamed, and the load goes on with an empty map.
 */
#include "Orvane/core/settings/SettingsFile.hpp"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QStringList>
#include <QtDebug>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "amigapkg/json/StrictJson.hpp"

namespace Orvane {

namespace {

using nlohmann::json;

// Member name that marks an object as encoded bytes. It is part of the file format: with another
// name, bytes already stored would come back as maps.
constexpr const char* bytesTag = "$bytes";

// Recursive for arrays and objects. A JSON null becomes an invalid QVariant, which
// decodeSettingsDocument drops at the top level but which stays in place inside a list or map.
QVariant fromJson(const json& value) {
    switch (value.type()) {
    case json::value_t::boolean:
        return value.get<bool>();
    case json::value_t::number_integer:
        return QVariant::fromValue<qlonglong>(value.get<int64_t>());
    case json::value_t::number_unsigned: {
        const uint64_t v = value.get<uint64_t>();
        // The parser reports non-negative integers as unsigned. Folding them back means a stored 5
        // returns as qlonglong, like -5 does; only values from 9223372036854775808 up stay
        // qulonglong.
        if (v <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return QVariant::fromValue<qlonglong>(static_cast<int64_t>(v));
        return QVariant::fromValue<qulonglong>(v);
    }
    case json::value_t::number_float:
        return value.get<double>();
    case json::value_t::string:
        return QString::fromStdString(value.get<std::string>());
    case json::value_t::array: {
        bool allStrings = true;
        QVariantList list;
        for (const auto& element : value) {
            allStrings = allStrings && element.is_string();
            list.push_back(fromJson(element));
        }
        // Only a non-empty array made up of strings becomes a QStringList. An empty array says
        // nothing of its element type and stays a QVariantList, so an empty string list comes back
        // as an empty QVariantList.
        if (allStrings && !list.isEmpty()) {
            QStringList strings;
            for (const auto& element : list)
                strings.push_back(element.toString());
            return strings;
        }
        return list;
    }
    case json::value_t::object: {
        // The object must have the tag as its one member, with a string under it. If that text is
        // not valid Base64, control falls through and the object is kept as an ordinary map.
        if (value.size() == 1 && value.contains(bytesTag) && value[bytesTag].is_string()) {
            const QByteArray encoded = QByteArray::fromStdString(value[bytesTag].get<std::string>());
            auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
            if (decoded)
                return *decoded;
        }
        QVariantMap map;
        for (const auto& [k, v] : value.items())
            map.insert(QString::fromStdString(k), fromJson(v));
        return map;
    }
    default:
        return {};
    }
}

// Chooses the JSON type from the QVariant's exact type. Narrow integers are widened to 64 bits,
// signed or unsigned, which is why an int does not return as an int.
json toJson(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
        return static_cast<int64_t>(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return static_cast<uint64_t>(value.toULongLong());
    // A whole number such as 3.0 is written with its decimal point, so it is read back as a double
    // and not as an integer.
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // JSON has no infinities or NaN; such a value cannot be kept.
        return std::isfinite(d) ? json(d) : json(nullptr);
    }
    case QMetaType::QString:
        return value.toString().toStdString();
    case QMetaType::QByteArray:
        return json{{bytesTag, value.toByteArray().toBase64().toStdString()}};
    case QMetaType::QStringList: {
        json array = json::array();
        for (const auto& s : value.toStringList())
            array.push_back(s.toStdString());
        return array;
    }
    case QMetaType::QVariantList: {
        json array = json::array();
        for (const auto& element : value.toList())
            array.push_back(toJson(element));
        return array;
    }
    case QMetaType::QVariantMap: {
        json object = json::object();
        const auto map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            object[it.key().toStdString()] = toJson(it.value());
        return object;
    }
    default:
        if (!value.isValid())
            return nullptr;
        // Anything else Qt can spell as text (dates, URLs) is stored as that text.
        return value.toString().toStdString();
    }
}

// Builds a free name beside the file: settings.json gives settings.json.unreadable- and a UTC time
// stamp. The stamp counts whole seconds, so a second file set aside within the same second gets
// -2, the next -3, and earlier copies are kept.
std::filesystem::path asideName(const std::filesystem::path& file) {
    const QString stamp = QDateTime::currentDateTimeUtc().toString("yyyyMMdd'T'HHmmss'Z'");
    std::filesystem::path aside = file;
    aside += ".unreadable-" + stamp.toStdString();
    for (int n = 2; std::filesystem::exists(aside); ++n) {
        aside = file;
        aside += ".unreadable-" + stamp.toStdString() + "-" + std::to_string(n);
    }
    return aside;
}

// Keeps an unreadable file for the user to look at and leaves an empty private file in its place.
void moveAside(const QString& fileName, const std::string& reason) {
    const std::filesystem::path file = fileName.toStdString();
    const auto aside = asideName(file);
    std::error_code ec;
    // The error_code overload reports failure without throwing. This matters because the caller is
    // already inside its catch block, and an exception from here would leave the read callback.
    std::filesystem::rename(file, aside, ec);
    if (ec) {
        qWarning().noquote() << "[Orvane] settings file" << fileName << "could not be read ("
                             << QString::fromStdString(reason) << ") nor moved aside ("
                             << QString::fromStdString(ec.message()) << "); starting with defaults";
        return;
    }
    qWarning().noquote() << "[Orvane] settings file" << fileName << "could not be read ("
                         << QString::fromStdString(reason) << "); moved aside to"
                         << QString::fromStdString(aside.string()) << "and starting with defaults";
    // O_EXCL makes the open fail if a file has appeared under the name since the rename, so that
    // file is neither truncated nor reused. Mode 0600 limits access to the owner. A failure is
    // ignored, as the load continues with defaults either way.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}

// The read callback of QSettings, where false means that the file could not be read. Decoding
// finishes before the first insert, so a bad document never leaves the map half filled.
bool readSettingsFile(QIODevice& device, QSettings::SettingsMap& map) {
    auto* file = qobject_cast<QFile*>(&device);
    const QString name = file ? file->fileName() : QString();
    try {
        // Checked before readAll, so an oversized file is refused without being loaded into
        // memory. A file of exactly settingsFileMaxBytes still passes.
        if (device.size() > static_cast<qint64>(settingsFileMaxBytes))
            throw AmigaPkg::JsonDecodeError("the document is larger than " +
                                            std::to_string(settingsFileMaxBytes) + " bytes");
        const QByteArray bytes = device.readAll();
        const QVariantMap values = decodeSettingsDocument(std::string_view(bytes.constData(), bytes.size()));
        for (auto it = values.begin(); it != values.end(); ++it)
            map.insert(it.key(), it.value());
        return true;
    } catch (const std::exception& e) {
        // Without a file name there is nothing to rename, so the failure is reported to QSettings
        // instead.
        if (name.isEmpty())
            return false;
        moveAside(name, e.what());
        // True although decoding failed: the settings then count as read and empty, and each
        // binding gives its default.
        return true;
    }
}

bool writeSettingsFile(QIODevice& device, const QSettings::SettingsMap& map) {
    const std::string text = encodeSettingsDocument(map);
    // A short write, or the -1 of a failed one, differs from the text's size and is reported as a
    // failure.
    return device.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
}

} // namespace

QVariantMap decodeSettingsDocument(std::string_view text) {
    AmigaPkg::JsonLimits limits;
    limits.maxBytes = settingsFileMaxBytes;
    const json document = AmigaPkg::parseJson(text, limits);
    if (!document.is_object())
        throw AmigaPkg::JsonDecodeError(std::string("the top level is ") + document.type_name() +
                                        ", not an object");
    QVariantMap values;
    for (const auto& [key, value] : document.items()) {
        QVariant decoded = fromJson(value);
        // A top-level null is skipped, so its key counts as absent and readers use their fallback.
        if (decoded.isValid())
            values.insert(QString::fromStdString(key), decoded);
    }
    return values;
}

std::string encodeSettingsDocument(const QVariantMap& values) {
    json document = json::object();
    for (auto it = values.begin(); it != values.end(); ++it) {
        json value = toJson(it.value());
        // The counterpart on saving: an invalid value or a non-finite double leaves its key out of
        // the file.
        if (!value.is_null())
            document[it.key().toStdString()] = std::move(value);
    }
    // Both map types keep their keys sorted, so equal settings give the same text whatever order
    // they were set in.
    return document.dump(2) + "\n";
}

QVariant normalizedSettingsValue(const QVariant& value) {
    return fromJson(toJson(value));
}

QSettings::Format settingsJsonFormat() {
    // The static local registers the format once, on the first call, and later calls return the
    // same id. Another registration would create a separate format. Keys that differ only in case
    // stay distinct.
    static const QSettings::Format format =
        QSettings::registerFormat("json", readSettingsFile, writeSettingsFile, Qt::CaseSensitive);
    return format;
}

} // namespace Orvane
