#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "Orvane/core/secrets/SecretBackend.hpp"
#include "buildkit/model/BuildConfiguration.hpp"

namespace Orvane {

class SecretStore;
class UserDefaults;

// The main view model as the settings table sees it: the configuration, read in place and
// changed through editConfiguration() or written back whole, and the setters and follow-ups the
// table's rows apply values through. Every setter applies the value and then does what the view
// model does on such a change.
class ConfigSettingTarget {
public:
    virtual ~ConfigSettingTarget() = default;

    virtual const BuildKit::BuildConfiguration& configuration() const = 0;
    virtual void setConfiguration(const BuildKit::BuildConfiguration& configuration) = 0;
    // One round trip: `change` applied to the configuration, which is then written back. This
    // default changes a copy and writes it with setConfiguration(); the view model changes its
    // own configuration in place.
    virtual void editConfiguration(const std::function<void(BuildKit::BuildConfiguration&)>& change);

    virtual void setTargetPlatform(BuildKit::TargetPlatform value) = 0;

    // The hardware pickers' properties, shared by the build screen and the table's rows. Each
    // reads the configuration, edits it and writes it back; the accelerator and the emulator
    // profile write twice (the value, then the selection without the packages it hides), so an
    // observer of the first write already sees the new hardware.
    virtual void setClassicMachine(BuildKit::ClassicMachine value);
    virtual void setClassicAccelerator(BuildKit::ClassicAccelerator value);
    virtual void setClassicRTGCard(BuildKit::ClassicRTGCard value);
    virtual void setClassicNetworkCard(BuildKit::ClassicNetworkCard value);
    virtual void setClassicUSBCard(BuildKit::ClassicUSBCard value);
    virtual void setEmulatorProfile(BuildKit::EmulatorProfile value);
    virtual void setEmulatorCPU(BuildKit::EmulatorCPU value);

    virtual void setInstallMediaVersionChoice(BuildKit::InstallMediaVersionChoice value) = 0;
    virtual void setBuildMode(BuildKit::BuildMode value) = 0;
    virtual void applyPicasso96Source(const BuildKit::FileURL& archive) = 0;
    virtual void selectRoadshowFullArchive(const BuildKit::FileURL& archive) = 0;
    virtual void setBuiltImageURL(const BuildKit::FileURL& image) = 0;
    virtual void setAdfFolderOverrideURL(const BuildKit::FileURL& folder) = 0;
    virtual void setUseUserFiles(bool value) = 0;

    virtual void normalizePartitionInputs() = 0;
    virtual void rescanInstallMedia() = 0;
    virtual void refreshBoingBagStatus() = 0;
};

// Re-applies the automatic choice of the transfer-target partition, unless the user chose one
// (a value under "emu68.transferTargetPartition"); one configuration write. Run after the
// partitions, the target platform or the build mode changed.
void applyTransferTargetDefault(ConfigSettingTarget& target, const UserDefaults& defaults);

// How a setting is kept in the user defaults (or the keychain).
enum class SettingKind {
    boolean,
    integer,        // 0 reads as no value
    string,         // the empty string included
    nonEmptyString, // the empty string reads as no value
    enumeration,    // the case's raw text, matched exactly
    fileLocation,   // an absolute path; no location removes the key
    stringList,     // a set kept as a sorted list of strings
    commaSeparated, // a set kept as sorted text joined with ","; the seeded locales are always added
    buildMode,      // with the older "emu68.blankAmigaPartitionsEnabled" beside it
    secret,         // a keychain item; the key only holds a plain-text token to move there
};

// One persisted setting: its key, and how it is loaded, synced and saved.
struct ConfigSetting {
    using Apply = std::function<void(UserDefaults&, SecretStore&, ConfigSettingTarget&)>;
    using Save =
        std::function<void(const BuildKit::BuildConfiguration& now,
                           const BuildKit::BuildConfiguration& previous, UserDefaults&, SecretStore&)>;

    QString key;
    bool isOption = false; // also loaded by the unattended command-line build
    bool isSecret = false;
    QString account; // a secret row's keychain account
    SettingKind kind = SettingKind::boolean;
    // Applies the stored value when there is one, without comparing (for a secret row, waiting for
    // the keychain: the unattended build's load).
    Apply load;
    // Applies the stored value only when it differs from the configuration (secret rows: none,
    // they sync through `syncLater`).
    Apply sync;
    // Writes the field when it differs between the two configurations. A secret row's write goes
    // through the store's keychain worker (only the windows save).
    Save save;

    // Told when a secret row asks the keychain for `account` (no answer yet), and again with the
    // keychain's answer once it has arrived.
    using KeychainAsks = std::function<void(const QString& account, const std::optional<SecretRead>& answer)>;
    using AskLater = std::function<void(UserDefaults&, SecretStore&, ConfigSettingTarget&, QObject* context,
                                        KeychainAsks)>;
    // The windows' load and sync of a secret row: the keychain is asked on the store's worker and
    // the answer applied on `context`'s thread, unless the token changed meanwhile (what the user
    // or a profile gave wins) or `context`, which holds the target, has gone.
    AskLater loadLater;
    AskLater syncLater;

    // The reaction to a change of the user defaults: every row that is not secret, synced.
    static void syncAll(UserDefaults& defaults, SecretStore& secrets, ConfigSettingTarget& target);
};

namespace ConfigPersistence {

// The 82 persisted settings, in the order they are applied (the target platform first, so later
// rows find it set).
const std::vector<ConfigSetting>& settings();

// Windowed start-up: every row, the secret rows through `loadLater` (their tokens arrive once the
// keychain answers).
void loadAll(UserDefaults& defaults, SecretStore& secrets, ConfigSettingTarget& target, QObject* context,
             const ConfigSetting::KeychainAsks& asks = {});
// Unattended start-up: the option rows only; nothing is written but a plain-text token moving
// into the keychain.
void loadOptions(UserDefaults& defaults, SecretStore& secrets, ConfigSettingTarget& target);
// The reaction to a change of the keychain items: the secret rows, synced through `syncLater`.
void syncSecrets(UserDefaults& defaults, SecretStore& secrets, ConfigSettingTarget& target, QObject* context,
                 const ConfigSetting::KeychainAsks& asks = {});
// Asks the keychain again for the token of `account`, as at start-up (`loadLater`): after a read
// that failed.
void reloadSecret(const QString& account, UserDefaults& defaults, SecretStore& secrets,
                  ConfigSettingTarget& target, QObject* context,
                  const ConfigSetting::KeychainAsks& asks = {});
// After a write of the configuration (never in the unattended mode): every field that changed.
void saveAll(const BuildKit::BuildConfiguration& now, const BuildKit::BuildConfiguration& previous,
             UserDefaults& defaults, SecretStore& secrets);

} // namespace ConfigPersistence

} // namespace Orvane
