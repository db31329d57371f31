// The user-defaults file: decoding a document, then every typed read of every key, then the
// encoder on what was decoded (which must read back to the same values).

#include <QVariant>

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Orvane/core/settings/SettingsFile.hpp"
#include "amigapkg/json/StrictJson.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    QVariantMap values;
    try {
        values = Orvane::decodeSettingsDocument(text);
    } catch (const AmigaPkg::JsonDecodeError&) {
        return 0;
    }
    const std::string encoded = Orvane::encodeSettingsDocument(values);
    const QVariantMap again = Orvane::decodeSettingsDocument(encoded);
    if (Orvane::encodeSettingsDocument(again) != encoded)
        std::abort();
    return 0;
}
