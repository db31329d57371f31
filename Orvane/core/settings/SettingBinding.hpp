#pragma once

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <variant>

namespace Orvane {

class UserDefaults;

// One settings control's hold on one user-defaults key: it reads the stored value, or its default
// while the key is absent, and writes only when the user changes the control. Reading never
// writes, so opening a pane leaves the settings file as it was.
struct BoolSetting {
    const char* key;
    bool fallback;
    // Whether only a stored Boolean counts: a text or a number then reads as the fallback, as the
    // readers of some switches take it. Otherwise texts and numbers are read as flags.
    bool booleanOnly = false;

    bool read(const UserDefaults& defaults) const;
    void write(UserDefaults& defaults, bool value) const;
};

struct TextSetting {
    const char* key;
    const char* fallback;

    // The stored text (a stored number as its decimal text); the default for anything else.
    QString read(const UserDefaults& defaults) const;
    void write(UserDefaults& defaults, const QString& value) const;
};

struct WholeSetting {
    const char* key;
    int64_t fallback;

    int64_t read(const UserDefaults& defaults) const;
    void write(UserDefaults& defaults, int64_t value) const;
};

// One key and the value a "Reset to Defaults" button puts back under it.
struct SettingDefault {
    const char* key;
    std::variant<bool, int64_t, const char*> value;
};

// Writes each value; touches no other key.
void resetSettings(UserDefaults& defaults, std::initializer_list<SettingDefault> values);

} // namespace Orvane
