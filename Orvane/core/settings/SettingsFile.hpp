#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>

#include <string>
#include <string_view>

namespace Orvane {

// The on-disk form of the user defaults: one JSON object, key to value. Booleans, 64-bit
// integers, doubles, strings, string lists, nested lists and objects keep their JSON types;
// bytes are tagged as {"$bytes": "<base64>"} so that they never come back as text.

inline constexpr size_t settingsFileMaxBytes = 8 * 1024 * 1024;

// Decodes a whole settings document. Throws AmigaPkg::JsonDecodeError for text that is
// not JSON, not UTF-8, over the size or depth cap, or whose top level is not an object.
QVariantMap decodeSettingsDocument(std::string_view text);

// Encodes the map as a document decodeSettingsDocument reads back to the same values.
std::string encodeSettingsDocument(const QVariantMap& values);

// A value as it comes back after a trip through the file (int -> qlonglong, float -> double...).
QVariant normalizedSettingsValue(const QVariant& value);

// The QSettings format over these documents, registered on first use. A file that does not
// decode is renamed aside (one log line) and read as empty, so the next save cannot overwrite
// what could not be read.
QSettings::Format settingsJsonFormat();

} // namespace Orvane
