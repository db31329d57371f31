#pragma once

#include <QObject>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "buildkit/model/SettingsStore.hpp"

namespace Orvane {

// The user's persisted preferences: one JSON file, private to the user (folder 0700, file 0600),
// replaced atomically on every save. Reads follow the loose typed reads the settings code was
// written against: a key may hold a value of another type than the reader expects, and each
// reader says what it makes of it. Values registered with registerDefaults answer for keys the
// file does not hold and are never written. It is also the build library's settings store.
class UserDefaults : public QObject, public BuildKit::SettingsStore {
    Q_OBJECT
public:
    // Opens (and creates when missing) the settings file at `file`.
    explicit UserDefaults(std::filesystem::path file, QObject* parent = nullptr);
    ~UserDefaults() override;

    // "Orvane/settings.json" in the user's configuration folder ($XDG_CONFIG_HOME or ~/.config).
    static std::filesystem::path standardFilePath();
    // The process's defaults over standardFilePath(), made on first use on the calling thread.
    static UserDefaults& standard();
    static std::shared_ptr<UserDefaults> standardShared();

    const std::filesystem::path& filePath() const { return file_; }

    // The stored value, else the registered one, else nothing.
    std::optional<QVariant> objectForKey(const QString& key) const;
    // Numbers are true when not 0; text is true when it starts (after blanks, a sign and zeros)
    // with Y, y, T, t or a digit 1-9; anything else, or nothing, is false.
    bool boolForKey(const QString& key) const;
    // Booleans give 0 or 1, fractions are cut toward 0, text gives its leading integer; anything
    // else, or nothing, gives 0. Values beyond 64 bits saturate.
    int64_t integerForKey(const QString& key) const;
    // Text, or the decimal text of a number; nothing for any other value.
    std::optional<QString> stringForKey(const QString& key) const;
    // A list whose elements are all text; nothing for anything else.
    std::optional<QStringList> stringArrayForKey(const QString& key) const;

    void setObject(const QString& key, const QVariant& value);
    void setBool(const QString& key, bool value) { setObject(key, value); }
    void setInteger(const QString& key, int64_t value) {
        setObject(key, QVariant::fromValue<qlonglong>(value));
    }
    void setString(const QString& key, const QString& value) { setObject(key, value); }
    void setStringArray(const QString& key, const QStringList& value) { setObject(key, value); }
    void removeObject(const QString& key);

    // The build library's view: text values under keys (numbers read as their text).
    std::optional<std::string> stringValue(const std::string& key) const override;
    void setStringValue(const std::string& key, const std::string& value) override;
    void removeValue(const std::string& key) override;

    // Adds values that answer for absent keys; later registrations replace earlier ones.
    void registerDefaults(const QVariantMap& values);

    // Writes pending changes now (they are written by the event loop otherwise); false when the
    // file could not be written.
    bool synchronize();

signals:
    // One queued signal per burst of writes in this process, delivered on this object's thread.
    void changed();

private:
    void noteWrite();

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::unique_ptr<QSettings> settings_;
    QVariantMap registered_;
    std::atomic<bool> changePending_{false};
};

} // namespace Orvane
