/*
 * Reads, writes and resets single settings in a UserDefaults store. The three read methods first
 * ask whether the key holds anything and only then call a typed getter, so an absent key gives the
 * binding's own fallback. Nothing is cached here: each call goes to the store it is given.
 */
#include "Orvane/core/settings/SettingBinding.hpp"

#include "Orvane/core/settings/UserDefaults.hpp"

namespace Orvane {

bool BoolSetting::read(const UserDefaults& defaults) const {
    const auto stored = defaults.objectForKey(key);
    // With booleanOnly set, a stored text or number fails the type test and the fallback is
    // returned without any conversion.
    if (!stored || (booleanOnly && stored->typeId() != QMetaType::Bool))
        return fallback;
    return defaults.boolForKey(key);
}

void BoolSetting::write(UserDefaults& defaults, bool value) const {
    defaults.setBool(key, value);
}

QString TextSetting::read(const UserDefaults& defaults) const {
    if (!defaults.objectForKey(key))
        return QString::fromUtf8(fallback);
    // A value that is present but has no text form also ends at the fallback.
    return defaults.stringForKey(key).value_or(QString::fromUtf8(fallback));
}

void TextSetting::write(UserDefaults& defaults, const QString& value) const {
    defaults.setString(key, value);
}

int64_t WholeSetting::read(const UserDefaults& defaults) const {
    return defaults.objectForKey(key) ? defaults.integerForKey(key) : fallback;
}

void WholeSetting::write(UserDefaults& defaults, int64_t value) const {
    defaults.setInteger(key, value);
}

void resetSettings(UserDefaults& defaults, std::initializer_list<SettingDefault> values) {
    for (const SettingDefault& entry : values) {
        std::visit(
            [&](const auto& value) {
                using T = std::decay_t<decltype(value)>;
                // The type held by the variant picks the setter, so the value is stored with the
                // type its binding reads.
                if constexpr (std::is_same_v<T, bool>)
                    defaults.setBool(entry.key, value);
                else if constexpr (std::is_same_v<T, int64_t>)
                    defaults.setInteger(entry.key, value);
                else
                    defaults.setString(entry.key, QString::fromUtf8(value));
            },
            entry.value);
    }
}

} // namespace Orvane
