/*
 * Ties fields of the build configuration to keys in the user defaults, or to keychain items,
 * through one table of rows, and walks that table to load, sync and save. An ordinary row joins a
 * codec, which turns a stored entry into a typed value, with accessors for the field and an apply
 * function that writes through the target, so follow-up work runs with the change. Rows are
 * applied in table order, so a row's place decides what its setter finds already set. Secret rows
 * keep their value in the keychain; in a windowed session their answers arrive later through a
 * callback and must not overwrite a newer token.
 */
#include "Orvane/core/settings/ConfigSettings.hpp"

#include <QStringList>

#include "Orvane/core/secrets/SecretStore.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"
#include "buildkit/model/RawEnum.hpp"

namespace Orvane {

namespace {

using namespace BuildKit;

// One field of the configuration, to change in place or to read without a copy.
template <class T> struct Field {
    // Both accessors must reach the same member: sync compares through `read` and a plain row
    // writes through `edit`.
    T& (*edit)(BuildConfiguration&);
    const T& (*read)(const BuildConfiguration&);
};
// Takes T from the two function pointers, so FIELD can build a Field without naming the member's
// type.
template <class T> Field(T& (*)(BuildConfiguration&), const T& (*)(const BuildConfiguration&)) -> Field<T>;
template <class T> using ApplyValue = std::function<void(ConfigSettingTarget&, const T&)>;
using FollowUp = void (ConfigSettingTarget::*)();

// Text crosses between Qt and the configuration as UTF-8, here and in qstr(). Valid text survives
// the round trip unchanged.
std::string str(const QString& s) {
    return s.toStdString();
}
QString qstr(const std::string& s) {
    return QString::fromStdString(s);
}

// A set's elements in ascending order (std::set keeps them so).
QStringList sortedList(const std::set<std::string>& v) {
    // The order is by byte, so "B" comes before "a". Equal sets give the same stored list whatever
    // order their elements were added in.
    QStringList sorted;
    for (const auto& s : v)
        sorted.push_back(qstr(s));
    return sorted;
}

// ---- value kinds: how an entry decodes (nothing = leave the field alone) and encodes ----

struct BoolCodec {
    static constexpr SettingKind kind = SettingKind::boolean;
    static std::optional<bool> decode(const UserDefaults& d, const QString& key) {
        // boolForKey() returns a bare bool and can't report a missing entry. Asking for the object
        // first lets a stored false be applied while an absent key leaves the field alone.
        if (!d.objectForKey(key))
            return std::nullopt;
        return d.boolForKey(key);
    }
    static void encode(UserDefaults& d, const QString& key, bool v) { d.setBool(key, v); }
};

struct IntegerCodec {
    static constexpr SettingKind kind = SettingKind::integer;
    static std::optional<int64_t> decode(const UserDefaults& d, const QString& key) {
        // A stored 64 is applied, but a stored 0 counts as no value and the field keeps what it
        // has. encode() still writes a 0, so saving 0 replaces the older number without making
        // load or sync set the field to 0.
        const int64_t v = d.integerForKey(key);
        return v == 0 ? std::nullopt : std::optional(v);
    }
    static void encode(UserDefaults& d, const QString& key, int64_t v) { d.setInteger(key, v); }
};

struct StringCodec {
    static constexpr SettingKind kind = SettingKind::string;
    static std::optional<std::string> decode(const UserDefaults& d, const QString& key) {
        const auto v = d.stringForKey(key);
        // An empty string is a real value here, so a field the user emptied is emptied again on
        // load.
        return v ? std::optional(str(*v)) : std::nullopt;
    }
    static void encode(UserDefaults& d, const QString& key, const std::string& v) {
        d.setString(key, qstr(v));
    }
};

struct NonEmptyStringCodec {
    static constexpr SettingKind kind = SettingKind::nonEmptyString;
    static std::optional<std::string> decode(const UserDefaults& d, const QString& key) {
        const auto v = d.stringForKey(key);
        // An empty entry keeps the field's present value, which suits fields that need some text.
        // encode() doesn't filter, so an empty value can be stored, but it won't be applied.
        return v && !v->isEmpty() ? std::optional(str(*v)) : std::nullopt;
    }
    static void encode(UserDefaults& d, const QString& key, const std::string& v) {
        d.setString(key, qstr(v));
    }
};

template <class E> struct EnumCodec {
    static constexpr SettingKind kind = SettingKind::enumeration;
    static std::optional<E> decode(const UserDefaults& d, const QString& key) {
        const auto v = d.stringForKey(key);
        // Text that matches no case decodes to nothing, just like a missing key, so an unknown
        // value leaves the field unchanged instead of forcing a case on it.
        return v ? fromRawValue<E>(str(*v)) : std::nullopt;
    }
    static void encode(UserDefaults& d, const QString& key, E v) { d.setString(key, qstr(rawString(v))); }
};

// A stored entry can set a location but never clear one.
struct FileLocationCodec {
    static constexpr SettingKind kind = SettingKind::fileLocation;
    static std::optional<FileURL> decode(const UserDefaults& d, const QString& key) {
        const auto v = d.stringForKey(key);
        if (!v || v->isEmpty())
            return std::nullopt;
        return FileURL(std::filesystem::path(str(*v)));
    }
    static void encode(UserDefaults& d, const QString& key, const FileURL& v) {
        // Storing an empty string would decode the same way as a missing key; removing the key
        // leaves no entry behind. Either way a running configuration isn't cleared by a later
        // sync.
        if (v)
            d.setString(key, qstr(v->string()));
        else
            d.removeObject(key);
    }
    // The settings file holds text, so a path whose bytes are not UTF-8 comes back with
    // replacement characters; the path in use is kept as it is while it reads back as the same text.
    static bool storedAs(const FileURL& inUse, const FileURL& stored) {
        // The first comparison also settles the case where neither side has a location; the second
        // looks inside both only after checking that they are set. The sync in row() detects this
        // function at compile time and uses it in place of ==.
        return inUse == stored || (inUse && stored && qstr(inUse->string()) == qstr(stored->string()));
    }
};

struct StringListCodec {
    static constexpr SettingKind kind = SettingKind::stringList;
    static std::optional<std::set<std::string>> decode(const UserDefaults& d, const QString& key) {
        const auto v = d.stringArrayForKey(key);
        // Only a missing list leaves the field alone. A stored empty list decodes to an empty set
        // and clears the field; repeated entries collapse into one.
        if (!v)
            return std::nullopt;
        std::set<std::string> out;
        for (const auto& s : *v)
            out.insert(str(s));
        return out;
    }
    static void encode(UserDefaults& d, const QString& key, const std::set<std::string>& v) {
        d.setStringArray(key, sortedList(v));
    }
};

struct CommaSeparatedCodec {
    static constexpr SettingKind kind = SettingKind::commaSeparated;
    static std::optional<std::set<std::string>> decode(const UserDefaults& d, const QString& key) {
        const auto v = d.stringForKey(key);
        if (!v || v->isEmpty())
            return std::nullopt;
        // Starting from the seeded locales means stored text can add to them but never take one
        // away. With "de,,fr" the result is the seeds plus "de" and "fr", since the empty piece is
        // skipped. Pieces aren't trimmed, so a space after a comma would become part of the name.
        std::set<std::string> out = BuildConfiguration::autoSeededLocales();
        for (const auto& piece : v->split(',', Qt::SkipEmptyParts))
            out.insert(str(piece));
        return out;
    }
    static void encode(UserDefaults& d, const QString& key, const std::set<std::string>& v) {
        // Elements must not contain a comma, because decode() splits on it.
        d.setString(key, sortedList(v).join(','));
    }
};

constexpr const char* blankPartitionsKey = "emu68.blankAmigaPartitionsEnabled";

struct BuildModeCodec {
    static constexpr SettingKind kind = SettingKind::buildMode;
    static std::optional<BuildMode> decode(const UserDefaults& d, const QString& key) {
        // The mode's own text wins. The boolean is consulted only when that text is missing or
        // names no known mode.
        if (const auto v = d.stringForKey(key))
            if (const auto mode = fromRawValue<BuildMode>(str(*v)))
                return mode;
        // Only true says something: it selects the blank build. A false or absent flag can't tell
        // which other mode was meant, so the field is left alone.
        if (d.boolForKey(blankPartitionsKey))
            return BuildMode::buildBlank;
        return std::nullopt;
    }
    static void encode(UserDefaults& d, const QString& key, BuildMode v) {
        d.setString(key, qstr(rawString(v)));
        // Both entries are written together so they agree. On leaving the blank build the flag
        // becomes false, and a later fallback to it can't bring that mode back.
        d.setBool(blankPartitionsKey, v == BuildMode::buildBlank);
    }
};

// ---- rows ----

template <class T> ApplyValue<T> plain(Field<T> field, FollowUp after = nullptr) {
    // The field and the follow-up are captured by value because the closure lives on in the table
    // long after this call.
    return [field, after](ConfigSettingTarget& target, const T& value) {
        target.editConfiguration([&](BuildConfiguration& c) { field.edit(c) = value; });
        // The follow-up comes after the edit has been written back, so it works from the new
        // value. It runs outside the edit callback and can therefore change the configuration
        // itself.
        if (after)
            (target.*after)();
    };
}

// T appears only in the return type, so callers have to name it. The setter may take its argument
// by value or by const reference, and a virtual setter is dispatched to the target's override.
template <class T, class Setter> ApplyValue<T> through(Setter setter) {
    return [setter](ConfigSettingTarget& target, const T& value) { (target.*setter)(value); };
}

// `field` is what sync and save read, and `apply` is what load and sync write with. They must
// concern the same field: otherwise sync would compare one value, change another, and apply again
// on its next run.
template <class Codec, class T>
ConfigSetting row(const char* key, bool isOption, Field<T> field, ApplyValue<T> apply) {
    const QString k(key);
    ConfigSetting s;
    s.key = k;
    s.isOption = isOption;
    s.kind = Codec::kind;
    // There is no comparison here, so a setter's further work also runs at start-up when the
    // stored value equals the one already in the configuration.
    s.load = [k, apply](UserDefaults& d, SecretStore&, ConfigSettingTarget& target) {
        if (const auto v = Codec::decode(d, k))
            apply(target, *v);
    };
    s.sync = [k, field, apply](UserDefaults& d, SecretStore&, ConfigSettingTarget& target) {
        const auto v = Codec::decode(d, k);
        if (!v)
            return;
        // This refers into the target's own configuration and is used only for the comparison.
        // What is applied is the decoded copy, which stays intact while the configuration changes.
        const T& inUse = field.read(target.configuration());
        // A codec with its own storedAs() decides what counts as unchanged; the others use ==.
        // Stopping on an unchanged value matters because applying it would run the setter or
        // follow-up again, such as a rescan of the install media.
        if constexpr (requires { Codec::storedAs(inUse, *v); }) {
            if (Codec::storedAs(inUse, *v))
                return;
        } else if (inUse == *v) {
            return;
        }
        apply(target, *v);
    };
    s.save = [k, field](const BuildConfiguration& now, const BuildConfiguration& previous, UserDefaults& d,
                        SecretStore&) {
        // A field equal in both configurations isn't written, so a key that was absent stays
        // absent and the field's built-in default goes on applying.
        if (field.read(now) == field.read(previous))
            return;
        Codec::encode(d, k, field.read(now));
    };
    return s;
}

// For a field whose change calls for no further work: load and sync only edit the configuration.
template <class Codec, class T> ConfigSetting plainRow(const char* key, bool isOption, Field<T> field) {
    return row<Codec>(key, isOption, field, plain(field));
}

// The token lives in the keychain. A read that failed is no answer at all: it changes nothing and
// never leads to a delete; a missing item syncs as an empty token.
ConfigSetting secretRow(const char* key, const char* account, Field<std::string> field) {
    const QString k(key), a(account);
    const auto apply = plain(field);
    // `sync` is left empty for a secret row, and calling an empty std::function throws, so code
    // that walks the table has to check isSecret first.
    ConfigSetting s;
    s.key = k;
    s.isOption = true;
    s.isSecret = true;
    s.account = a;
    s.kind = SettingKind::secret;
    s.load = [k, a, apply](UserDefaults& d, SecretStore& secrets, ConfigSettingTarget& target) {
        // The move comes before the read, so a token still kept as plain text under the key can be
        // found in the keychain by the very next call.
        secrets.migrateFromDefaults(k, a, d);
        const SecretRead r = secrets.get(a);
        if (r.isFound())
            apply(target, str(r.value));
    };
    s.save = [a, field](const BuildConfiguration& now, const BuildConfiguration& previous, UserDefaults&,
                        SecretStore& secrets) {
        const std::string& token = field.read(now);
        if (token == field.read(previous))
            return;
        // A failure is reported by the store; the configuration keeps the typed token and the
        // token is never written anywhere else. An empty token deletes the item.
        secrets.writeQuietlyLater(qstr(token), a);
    };
    // The answer is applied only to the token it was asked for: one typed or loaded meanwhile is
    // newer than the keychain's.
    const auto askLater = [a, field, apply](bool load) {
        return [a, field, apply, load](UserDefaults&, SecretStore& secrets, ConfigSettingTarget& target,
                                       QObject* context, const ConfigSetting::KeychainAsks& asks) {
            // A copy, not a reference: it has to keep the token as it was at the time of asking,
            // for comparison once the answer arrives.
            const std::string asked = field.read(target.configuration());
            // Sent before the request goes out, so a listener learns that an answer is pending
            // before it can receive one.
            if (asks)
                asks(a, std::nullopt);
            // The target is captured by reference, so the callback may run only while the target
            // exists; `context` is what limits it to that time. The rest is copied because the
            // caller's arguments are gone by then.
            secrets.getLater(a, context, [&target, a, field, apply, load, asked, asks](const SecretRead& r) {
                // The listener is told before the checks below, so it also hears of failed reads
                // and missing items that change nothing.
                if (asks)
                    asks(a, r);
                // A failed read stops both operations. A missing item stops only a load; a sync
                // carries on with an empty token.
                if (r.isFailed() || (load && !r.isFound()))
                    return;
                const std::string token = r.isFound() ? str(r.value) : std::string();
                const std::string& now = field.read(target.configuration());
                // Suppose "abc" was in use when asking and the user typed "xyz" before the
                // keychain answered "old": `now` no longer equals `asked`, so "xyz" stays. If the
                // answer is "abc" itself, nothing is applied and the configuration isn't written
                // again.
                if (now == asked && now != token)
                    apply(target, token);
            });
        };
    };
    s.loadLater = [k, a, load = askLater(true)](UserDefaults& d, SecretStore& secrets,
                                                ConfigSettingTarget& target, QObject* context,
                                                const ConfigSetting::KeychainAsks& asks) {
        // Requested ahead of the read, the same order as in the waiting `load`.
        secrets.migrateFromDefaultsLater(k, a, d);
        load(d, secrets, target, context, asks);
    };
    // No move of a plain-text token here: a sync only asks for the item.
    s.syncLater = askLater(false);
    return s;
}

// The path is written once and used in both accessors, so they can't drift apart. The unary plus
// turns each captureless lambda into a plain function pointer, which the deduction guide needs to
// find T.
#define FIELD(path)                                                                                          \
    (Field{+[](BuildConfiguration & c) -> auto& { return c.path;                                             \
    }                                                                                                        \
    , +[](const BuildConfiguration& c) -> auto& {                                                            \
        return c.path;                                                                                       \
    }                                                                                                        \
    })

// The order of the calls is the order of application. Moving a row changes which fields its setter
// finds loaded, and which later rows can still overwrite what that setter changed.
std::vector<ConfigSetting> makeTable() {
    using T = ConfigSettingTarget;
    using Bool = BoolCodec;
    using Int = IntegerCodec;
    using Str = StringCodec;
    using NonEmpty = NonEmptyStringCodec;
    using Path = FileLocationCodec;
    // O also puts a row among those loadOptions() applies; _ keeps it out of the unattended build.
    constexpr bool O = true, _ = false;
    std::vector<ConfigSetting> t;
    t.push_back(row<EnumCodec<TargetPlatform>>("emu68.targetPlatform", _, FIELD(hardware.targetPlatform),
                                               through<TargetPlatform>(&T::setTargetPlatform)));
    t.push_back(row<EnumCodec<ClassicMachine>>("emu68.classicMachine", _, FIELD(hardware.classicMachine),
                                               through<ClassicMachine>(&T::setClassicMachine)));
    t.push_back(row<EnumCodec<ClassicAccelerator>>("emu68.classicAccelerator", _,
                                                   FIELD(hardware.classicAccelerator),
                                                   through<ClassicAccelerator>(&T::setClassicAccelerator)));
    // Edits the field directly: load and sync don't go through the target's setEmulatorCPU().
    t.push_back(plainRow<EnumCodec<EmulatorCPU>>("emu68.emulatorCPU", _, FIELD(hardware.emulatorCPU)));
    t.push_back(row<EnumCodec<ClassicRTGCard>>("emu68.classicRTGCard", _, FIELD(hardware.classicRTGCard),
                                               through<ClassicRTGCard>(&T::setClassicRTGCard)));
    t.push_back(row<EnumCodec<ClassicNetworkCard>>("emu68.classicNetworkCard", _,
                                                   FIELD(hardware.classicNetworkCard),
                                                   through<ClassicNetworkCard>(&T::setClassicNetworkCard)));
    t.push_back(
        plainRow<EnumCodec<ClassicUSBCard>>("emu68.classicUSBCard", _, FIELD(hardware.classicUSBCard)));
    t.push_back(plainRow<Path>("emu68.usbDriverArchivePath", _, FIELD(hardware.usbDriverArchiveURL)));
    t.push_back(plainRow<Bool>("emu68.pistormUSBEnabled", _, FIELD(hardware.pistormUSBEnabled)));
    t.push_back(plainRow<Bool>("emu68.pistormUSBAtBoot", _, FIELD(hardware.pistormUSBAtBoot)));
    // The follow-up normalizes the partition inputs once the new size is in place. A stored 0 is
    // not applied, so it triggers no follow-up either.
    t.push_back(row<Int>("emu68.pistormFatMiB", _, FIELD(partitions.fatPartitionMiB),
                         plain(FIELD(partitions.fatPartitionMiB), &T::normalizePartitionInputs)));
    t.push_back(plainRow<EnumCodec<PiStormBoard>>("emu68.pistormBoard", _, FIELD(hardware.pistormBoard)));
    t.push_back(plainRow<NonEmpty>("emu68.classicMaxTransfer", _, FIELD(hardware.classicMaxTransfer)));
    t.push_back(plainRow<NonEmpty>("emu68.classicMask", _, FIELD(hardware.classicMask)));
    // The key and the member have different names. Stored settings are found by the key, so
    // renaming it would leave users' saved values behind, while the member can be renamed freely.
    t.push_back(plainRow<Bool>("emu68.misterEnableRTG", _, FIELD(hardware.emulatorEnableRTG)));
    t.push_back(row<EnumCodec<EmulatorProfile>>("emu68.emulatorProfile", _, FIELD(hardware.emulatorProfile),
                                                through<EmulatorProfile>(&T::setEmulatorProfile)));
    t.push_back(
        plainRow<Bool>("emu68.misterSharedFolderEnabled", _, FIELD(hardware.misterSharedFolderEnabled)));
    t.push_back(plainRow<Bool>("emu68.misterMouseWheelEnabled", _, FIELD(hardware.misterMouseWheelEnabled)));
    t.push_back(plainRow<EnumCodec<MiSTerCore>>("emu68.misterCore", _, FIELD(hardware.misterCore)));
    t.push_back(plainRow<EnumCodec<MiSTerNetwork>>("emu68.misterNetwork", _, FIELD(hardware.misterNetwork)));
    // The address, gateway and name server can be stored as empty and are then cleared on load.
    // The netmask between them keeps its present value when the entry is empty.
    t.push_back(plainRow<Str>("emu68.misterEthernetAddress", _, FIELD(hardware.misterEthernetAddress)));
    t.push_back(plainRow<NonEmpty>("emu68.misterEthernetNetmask", _, FIELD(hardware.misterEthernetNetmask)));
    t.push_back(plainRow<Str>("emu68.misterEthernetGateway", _, FIELD(hardware.misterEthernetGateway)));
    t.push_back(plainRow<Str>("emu68.misterEthernetNameserver", _, FIELD(hardware.misterEthernetNameserver)));
    t.push_back(plainRow<EnumCodec<Emu68BootMode>>("emu68.bootMode", _, FIELD(emu68.emu68BootMode)));
    t.push_back(plainRow<EnumCodec<IconSet>>("emu68.iconSet", _, FIELD(system.iconSet)));
    t.push_back(plainRow<Str>("emu68.bootUrlOverride", O, FIELD(emu68.emu68BootURLOverride)));
    // Sync compares the decoded set, seeds included, with the field. A field lacking a seeded
    // locale therefore counts as different, gets it back and causes a rescan.
    t.push_back(row<CommaSeparatedCodec>("emu68.selectedLocales", _, FIELD(system.selectedLocales),
                                         plain(FIELD(system.selectedLocales), &T::rescanInstallMedia)));
    t.push_back(row<EnumCodec<InstallMediaVersionChoice>>(
        "emu68.installMediaVersionChoice", _, FIELD(media.installMediaVersionChoice),
        through<InstallMediaVersionChoice>(&T::setInstallMediaVersionChoice)));
    t.push_back(
        row<BuildModeCodec>("emu68.mode", _, FIELD(build.mode), through<BuildMode>(&T::setBuildMode)));
    // From this table the path setters receive only real locations, since a missing or empty entry
    // decodes to nothing.
    t.push_back(row<Path>("emu68.p96IcompArchivePath", _, FIELD(packages.p96IcompArchiveURL),
                          through<FileURL>(&T::applyPicasso96Source)));
    t.push_back(plainRow<Path>("emu68.rgb2rtgArchivePath", O, FIELD(emu68.rgb2rtgArchiveURL)));
    // When both paths are stored, a load refreshes the status twice: first with only this path
    // applied, then with both.
    t.push_back(row<Path>("emu68.boingBag1Path", _, FIELD(media.boingBag1URL),
                          plain(FIELD(media.boingBag1URL), &T::refreshBoingBagStatus)));
    t.push_back(row<Path>("emu68.boingBag2Path", _, FIELD(media.boingBag2URL),
                          plain(FIELD(media.boingBag2URL), &T::refreshBoingBagStatus)));
    t.push_back(row<Path>("emu68.roadshowFullPath", _, FIELD(network.roadshowFullURL),
                          through<FileURL>(&T::selectRoadshowFullArchive)));
    t.push_back(plainRow<Path>("emu68.roadshowDemoPath", _, FIELD(network.roadshowDemoURL)));
    t.push_back(
        plainRow<Bool>("emu68.exposeAminetInSysRoot", _, FIELD(packages.exposeAminetPackagesInSysRoot)));
    t.push_back(plainRow<Bool>("emu68.hasFloppy", O, FIELD(system.hasFloppy)));
    t.push_back(plainRow<Bool>("emu68.usePrereleases", O, FIELD(emu68.emu68UsePrereleases)));
    t.push_back(
        plainRow<NonEmpty>("emu68.transferTargetPartition", _, FIELD(transfer.transferTargetPartitionName)));
    // Kept as a list rather than joined text so that an empty set can be restored: allowing the
    // last excluded package again survives a restart.
    t.push_back(
        plainRow<StringListCodec>("emu68.dockExcludedPackages", _, FIELD(packages.dockExcludedPackageIDs)));
    t.push_back(plainRow<Path>("emu68.ibrowseKeyFilePath", _, FIELD(packages.ibrowseKeyFileURL)));
    t.push_back(plainRow<Path>("emu68.govdKeyFilePath", _, FIELD(packages.govdKeyFileURL)));
    t.push_back(plainRow<Str>("emu68.imp3RegCode", _, FIELD(packages.imp3RegCode)));
    t.push_back(plainRow<Path>("emu68.imp3RegFilePath", _, FIELD(packages.imp3RegFileURL)));
    t.push_back(plainRow<Path>("emu68.whdloadKickstartsPath", _, FIELD(packages.whdloadKickstartsURL)));
    t.push_back(plainRow<Path>("emu68.kickstartPath", _, FIELD(media.kickstartURL)));
    t.push_back(row<Path>("emu68.builtImagePath", _, FIELD(output.builtImageURL),
                          through<FileURL>(&T::setBuiltImageURL)));
    t.push_back(row<Path>("emu68.adfFolderPath", _, FIELD(media.adfFolderOverrideURL),
                          through<FileURL>(&T::setAdfFolderOverrideURL)));
    t.push_back(plainRow<Path>("emu68.installMediaPath", _, FIELD(media.installMediaURL)));
    t.push_back(plainRow<Path>("emu68.transferFolderPath", _, FIELD(transfer.transferFolderURL)));
    t.push_back(plainRow<Path>("emu68.whdGamesFolderPath", _, FIELD(transfer.whdGamesFolderURL)));
    // An empty partition name is restored as empty, whereas an empty drawer name in the next row
    // leaves the field as it is.
    t.push_back(
        plainRow<Str>("emu68.whdGamesTargetPartition", _, FIELD(transfer.whdGamesTargetPartitionName)));
    t.push_back(plainRow<NonEmpty>("emu68.whdGamesDrawerName", _, FIELD(transfer.whdGamesDrawerName)));
    t.push_back(
        row<Bool>("emu68.useUserFiles", _, FIELD(media.useUserFiles), through<bool>(&T::setUseUserFiles)));
    t.push_back(plainRow<Bool>("emu68.a314ConfigEnabled", O, FIELD(options.a314ConfigEnabled)));
    t.push_back(plainRow<Str>("emu68.a314ClockportAddress", O, FIELD(options.a314ClockportAddress)));
    t.push_back(plainRow<Str>("emu68.a314Interrupt", O, FIELD(options.a314Interrupt)));
    t.push_back(plainRow<Bool>("emu68.a314PiDriveAutoMount", O, FIELD(options.a314PiDriveAutoMount)));
    t.push_back(plainRow<Bool>("emu68.mountEmu68BootDrive", O, FIELD(options.mountEmu68BootDrive)));
    t.push_back(plainRow<Bool>("emu68.vampireSDAutoMount", O, FIELD(options.vampireSDAutoMount)));
    t.push_back(plainRow<Bool>("emu68.vampireApolloTools", O, FIELD(options.vampireApolloTools)));
    t.push_back(plainRow<Bool>("emu68.imp3CommunityTools", O, FIELD(options.imp3CommunityTools)));
    t.push_back(plainRow<Bool>("emu68.installBundra", O, FIELD(options.installBundra)));
    t.push_back(plainRow<Bool>("emu68.bootManager", O, FIELD(options.bootManagerEnabled)));
    t.push_back(plainRow<Bool>("emu68.bootMenuRTG", O, FIELD(options.bootMenuRTG)));
    t.push_back(plainRow<Bool>("emu68.bootMenuRescue", O, FIELD(options.bootMenuRescue)));
    t.push_back(plainRow<Str>("emu68.pfs3HandlerPath", O, FIELD(options.pfs3HandlerPath)));
    t.push_back(plainRow<Bool>("emu68.exchangePartition", O, FIELD(options.exchangePartitionEnabled)));
    t.push_back(plainRow<Int>("emu68.exchangePartitionMiB", O, FIELD(options.exchangePartitionMiB)));
    t.push_back(plainRow<Bool>("emu68.bundraIntegrated", O, FIELD(options.bundraIntegrated)));
    t.push_back(plainRow<Bool>("emu68.networkAtBoot", O, FIELD(options.networkAtBoot)));
    t.push_back(plainRow<Bool>("emu68.syncClock", O, FIELD(options.syncClock)));
    t.push_back(plainRow<NonEmpty>("emu68.ntpServer", O, FIELD(options.ntpServer)));
    t.push_back(plainRow<Bool>("emu68.rovikAutostart", O, FIELD(options.rovikAutostart)));
    // Secret rows take no option flag because secretRow() sets it, so the unattended build loads
    // the tokens too. The constant names the keychain account; the key serves only the move of an
    // older plain-text token.
    t.push_back(secretRow("emu68.rovikToken", SecretStore::rovikTokenAccount, FIELD(options.rovikToken)));
    t.push_back(plainRow<Int>("emu68.rovikPort", O, FIELD(options.rovikPort)));
    t.push_back(plainRow<Str>("emu68.diz2urHost", O, FIELD(options.diz2urHost)));
    t.push_back(secretRow("emu68.diz2urToken", SecretStore::diz2urTokenAccount, FIELD(options.diz2urToken)));
    t.push_back(plainRow<Int>("emu68.diz2urPort", O, FIELD(options.diz2urPort)));
    t.push_back(plainRow<Str>("emu68.diz2urLabel", O, FIELD(options.diz2urLabel)));
    t.push_back(plainRow<Str>("emu68.iconPass2Mode", O, FIELD(options.iconPass2Mode)));
    return t;
}

#undef FIELD

} // namespace

// A key deleted from the defaults decodes to nothing for most kinds, so its field keeps its value
// instead of returning to a default. Secret rows have no `sync` to call and go through
// syncSecrets().
void ConfigSetting::syncAll(UserDefaults& defaults, SecretStore& secrets, ConfigSettingTarget& target) {
    for (const auto& s : ConfigPersistence::settings())
        if (!s.isSecret)
            s.sync(defaults, secrets, target);
}

namespace ConfigPersistence {

const std::vector<ConfigSetting>& settings() {
    // Built on the first call, which C++ makes safe even when threads race for it, and then kept,
    // so references to its rows stay valid while the program runs.
    static const std::vector<ConfigSetting> table = makeTable();
    return table;
}

// On return the ordinary fields are set, but the tokens may still be on their way. Code that needs
// a token has to wait for the answer reported through `asks`.
void loadAll(UserDefaults& defaults, SecretStore& secrets, ConfigSettingTarget& target, QObject* context,
             const ConfigSetting::KeychainAsks& asks) {
    for (const auto& s : settings()) {
        if (s.isSecret)
            s.loadLater(defaults, secrets, target, context, asks);
        else
            s.load(defaults, secrets, target);
    }
}

// Secret rows use the waiting `load` here, so the tokens that could be read are in the
// configuration when this returns, and no context object is needed.
void loadOptions(UserDefaults& defaults, SecretStore& secrets, ConfigSettingTarget& target) {
    for (const auto& s : settings())
        if (s.isOption)
            s.load(defaults, secrets, target);
}

// An item that has gone from the keychain empties its token, unless the token changed after the
// question was asked.
void syncSecrets(UserDefaults& defaults, SecretStore& secrets, ConfigSettingTarget& target, QObject* context,
                 const ConfigSetting::KeychainAsks& asks) {
    for (const auto& s : settings())
        if (s.isSecret)
            s.syncLater(defaults, secrets, target, context, asks);
}

void reloadSecret(const QString& account, UserDefaults& defaults, SecretStore& secrets,
                  ConfigSettingTarget& target, QObject* context, const ConfigSetting::KeychainAsks& asks) {
    // An account that no row uses matches nothing, so no question is asked. Because this is a load
    // and not a sync, a missing item leaves a typed token in place.
    for (const auto& s : settings())
        if (s.isSecret && s.account == account)
            s.loadLater(defaults, secrets, target, context, asks);
}

// `previous` must be the configuration from before the change: passing the same one twice writes
// nothing. Token writes are only handed to the store here, so their outcome isn't known on return.
void saveAll(const BuildConfiguration& now, const BuildConfiguration& previous, UserDefaults& defaults,
             SecretStore& secrets) {
    for (const auto& s : settings())
        s.save(now, previous, defaults, secrets);
}

} // namespace ConfigPersistence

} // namespace Orvane
