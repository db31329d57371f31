/*
 * Checks the settings table from end to end: its rows, how stored entries load, what a save writes
 * and how tokens move between the file and the keychain. The tests that move values put them into
 * a Fixture's UserDefaults or secret backend and let ConfigPersistence or ConfigSetting carry them
 * to a RecordingTarget. Unless the target is headless, its writes run the save pass back into the
 * same UserDefaults and SecretStore, so a load can itself cause saves. Keychain answers to the
 * calls that take a context come later through the event loop, so the token test has to wait for
 * them before it looks at the result.
 */
#include "Orvane/core/secrets/SecretStore.hpp"
#include "Orvane/core/settings/ConfigSettings.hpp"
#include "Orvane/core/settings/SettingsFile.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"

#include <QSignalSpy>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "buildkit/model/RawEnum.hpp"
#include "testing/TempFiles.hpp"
#include "testing/qt/EventLoop.hpp"

using namespace Orvane;
using namespace BuildKit;

namespace {

// The view model as the table sees it: applies every value plainly, records what was called and,
// outside the unattended mode, runs the save pass after each configuration write as the view
// model does.
class RecordingTarget : public ConfigSettingTarget {
public:
    RecordingTarget(UserDefaults& defaults, SecretStore& secrets, bool headless)
        : defaults_(defaults), secrets_(secrets), headless_(headless) {}

    BuildConfiguration config;
    // Holds setter names and follow-ups in call order. A setter made through set() leaves two
    // entries, its own name and then "configuration", while a direct write leaves "configuration"
    // alone.
    std::vector<std::string> calls;

    const BuildConfiguration& configuration() const override { return config; }
    void setConfiguration(const BuildConfiguration& c) override {
        calls.push_back("configuration");
        // The old value has to be copied before the assignment, because the save pass compares the
        // two and writes only the fields that differ. Taken afterwards, both would be equal and
        // nothing would be saved.
        const BuildConfiguration previous = config;
        config = c;
        if (!headless_)
            ConfigPersistence::saveAll(config, previous, defaults_, secrets_);
    }
    void setTargetPlatform(TargetPlatform v) override {
        set("targetPlatform", &BuildConfiguration::hardware, v);
    }
    void setClassicMachine(ClassicMachine v) override {
        set("classicMachine", &BuildConfiguration::hardware, v);
    }
    void setClassicAccelerator(ClassicAccelerator v) override {
        set("classicAccelerator", &BuildConfiguration::hardware, v);
    }
    void setClassicRTGCard(ClassicRTGCard v) override {
        set("classicRTGCard", &BuildConfiguration::hardware, v);
    }
    void setClassicNetworkCard(ClassicNetworkCard v) override {
        set("classicNetworkCard", &BuildConfiguration::hardware, v);
    }
    void setEmulatorProfile(EmulatorProfile v) override {
        set("emulatorProfile", &BuildConfiguration::hardware, v);
    }
    void setInstallMediaVersionChoice(InstallMediaVersionChoice v) override {
        set("installMediaVersionChoice", &BuildConfiguration::media, v);
    }
    void setBuildMode(BuildMode v) override { set("buildMode", &BuildConfiguration::build, v); }
    void applyPicasso96Source(const FileURL& v) override {
        set("applyPicasso96Source", &BuildConfiguration::packages, v);
    }
    void selectRoadshowFullArchive(const FileURL& v) override {
        set("selectRoadshowFullArchive", &BuildConfiguration::network, v);
    }
    void setBuiltImageURL(const FileURL& v) override { set("builtImageURL", &BuildConfiguration::output, v); }
    void setAdfFolderOverrideURL(const FileURL& v) override {
        set("adfFolderOverrideURL", &BuildConfiguration::media, v);
    }
    void setUseUserFiles(bool v) override { set("useUserFiles", &BuildConfiguration::media, v); }
    // The three follow-ups are recorded only. They leave the configuration as it is, so no save
    // pass results from them.
    void normalizePartitionInputs() override { calls.push_back("normalizePartitionInputs"); }
    void rescanInstallMedia() override { calls.push_back("rescanInstallMedia"); }
    void refreshBoingBagStatus() override { calls.push_back("refreshBoingBagStatus"); }

private:
    // Shared path of the setters: the member pointer picks the section, and the section's type
    // together with the value's type picks the assign overload. The change is made on a copy and
    // handed to setConfiguration, so that previous and new configuration still differ when the
    // save pass compares them.
    template <class Section, class V>
    void set(const char* what, Section BuildConfiguration::*section, const V& v) {
        // Recorded ahead of the write, so the name stands before the "configuration" entry it
        // causes. The check that "targetPlatform" is the first call of a load rests on this order.
        calls.push_back(what);
        BuildConfiguration c = config;
        assign(c.*section, what, v);
        setConfiguration(c);
    }
    // The value's type alone decides the hardware field. A type without a branch compiles and
    // assigns nothing, so a new hardware setter needs a branch of its own here.
    template <class V>
    static void assign(BuildConfiguration::Hardware& h, std::string_view what, const V& v) {
        if constexpr (std::is_same_v<V, TargetPlatform>)
            h.targetPlatform = v;
        else if constexpr (std::is_same_v<V, ClassicMachine>)
            h.classicMachine = v;
        else if constexpr (std::is_same_v<V, ClassicAccelerator>)
            h.classicAccelerator = v;
        else if constexpr (std::is_same_v<V, ClassicRTGCard>)
            h.classicRTGCard = v;
        else if constexpr (std::is_same_v<V, ClassicNetworkCard>)
            h.classicNetworkCard = v;
        else if constexpr (std::is_same_v<V, EmulatorProfile>)
            h.emulatorProfile = v;
        (void)what;
    }
    static void assign(BuildConfiguration::Media& m, std::string_view what, InstallMediaVersionChoice v) {
        (void)what;
        m.installMediaVersionChoice = v;
    }
    // Within Media a FileURL can mean only this one location, just as a bool means only
    // useUserFiles. Packages, Network and Output take a FileURL too, but their section type keeps
    // those overloads apart.
    static void assign(BuildConfiguration::Media& m, std::string_view what, const FileURL& v) {
        (void)what;
        m.adfFolderOverrideURL = v;
    }
    static void assign(BuildConfiguration::Media& m, std::string_view, bool v) { m.useUserFiles = v; }
    static void assign(BuildConfiguration::Build& b, std::string_view, BuildMode v) { b.mode = v; }
    static void assign(BuildConfiguration::Packages& p, std::string_view, const FileURL& v) {
        p.p96IcompArchiveURL = v;
    }
    static void assign(BuildConfiguration::Network& n, std::string_view, const FileURL& v) {
        n.roadshowFullURL = v;
    }
    static void assign(BuildConfiguration::Output& o, std::string_view, const FileURL& v) {
        o.builtImageURL = v;
    }

    UserDefaults& defaults_;
    SecretStore& secrets_;
    bool headless_;
};

// The order of the members matters: the directory must exist before the defaults take a path in
// it, the backend before the store built on it, and both stores before the target that keeps
// references to them. Destruction runs the other way, so the context goes first, while the target
// is still there.
struct Fixture {
    explicit Fixture(bool headless = false) : target(defaults, secrets, headless) {}
    OrvaneTesting::TempDir dir;
    UserDefaults defaults{dir / "settings.json"};
    std::shared_ptr<InMemorySecretBackend> backend = std::make_shared<InMemorySecretBackend>();
    SecretStore secrets{backend};
    RecordingTarget target;
    // Holds the target for the keychain's answers, as the view model does.
    QObject context;

    // Until the keychain has answered every call made so far.
    void keychainAnswered() {
        // Spins the event loop, which is what delivers the answers. A timeout here ends only this
        // helper; the calling test goes on and fails at its own checks.
        ASSERT_TRUE(OrvaneTesting::spinUntil([this] { return !secrets.isAsking(); }));
    }

    // Returns what is in the file, not what UserDefaults holds in memory: pending changes are
    // flushed first, then the file is read and decoded afresh. An empty file gives an empty map.
    QVariantMap stored() {
        EXPECT_TRUE(defaults.synchronize());
        const auto bytes = OrvaneTesting::readFile(defaults.filePath());
        if (bytes.empty())
            return {};
        return decodeSettingsDocument(std::string(bytes.begin(), bytes.end()));
    }
};

// The inode number identifies the file on disk, so a save that puts a new file in place shows up
// even when its content is the same.
ino_t inodeOf(const std::filesystem::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_ino;
}

} // namespace

TEST(SettingsTable, RowsInOrderWithTheirFlagsAndKinds) {
    using K = SettingKind;
    struct Row {
        const char* key;
        bool option, secret;
        K kind;
    };
    // Short names keep a row on one line. The kinds used by only a few rows, such as buildMode or
    // secret, are spelled out instead.
    const K b = K::boolean, i = K::integer, s = K::string, n = K::nonEmptyString, e = K::enumeration,
            p = K::fileLocation;
    // Compared by position, so a row added to the table must be entered here at the same place,
    // and moving a row is a failure as well. The columns are key, option, secret and kind. The two
    // token rows are the only ones marked secret, and both are options too.
    const std::vector<Row> expected{
        {"emu68.targetPlatform", 0, 0, e},
        {"emu68.classicMachine", 0, 0, e},
        {"emu68.classicAccelerator", 0, 0, e},
        {"emu68.emulatorCPU", 0, 0, e},
        {"emu68.classicRTGCard", 0, 0, e},
        {"emu68.classicNetworkCard", 0, 0, e},
        {"emu68.classicUSBCard", 0, 0, e},
        {"emu68.usbDriverArchivePath", 0, 0, p},
        {"emu68.pistormUSBEnabled", 0, 0, b},
        {"emu68.pistormUSBAtBoot", 0, 0, b},
        {"emu68.pistormFatMiB", 0, 0, i},
        {"emu68.pistormBoard", 0, 0, e},
        {"emu68.classicMaxTransfer", 0, 0, n},
        {"emu68.classicMask", 0, 0, n},
        {"emu68.misterEnableRTG", 0, 0, b},
        {"emu68.emulatorProfile", 0, 0, e},
        {"emu68.misterSharedFolderEnabled", 0, 0, b},
        {"emu68.misterMouseWheelEnabled", 0, 0, b},
        {"emu68.misterCore", 0, 0, e},
        {"emu68.misterNetwork", 0, 0, e},
        {"emu68.misterEthernetAddress", 0, 0, s},
        {"emu68.misterEthernetNetmask", 0, 0, n},
        {"emu68.misterEthernetGateway", 0, 0, s},
        {"emu68.misterEthernetNameserver", 0, 0, s},
        {"emu68.bootMode", 0, 0, e},
        {"emu68.iconSet", 0, 0, e},
        {"emu68.bootUrlOverride", 1, 0, s},
        {"emu68.selectedLocales", 0, 0, K::commaSeparated},
        {"emu68.installMediaVersionChoice", 0, 0, e},
        {"emu68.mode", 0, 0, K::buildMode},
        {"emu68.p96IcompArchivePath", 0, 0, p},
        {"emu68.rgb2rtgArchivePath", 1, 0, p},
        {"emu68.boingBag1Path", 0, 0, p},
        {"emu68.boingBag2Path", 0, 0, p},
        {"emu68.roadshowFullPath", 0, 0, p},
        {"emu68.roadshowDemoPath", 0, 0, p},
        {"emu68.exposeAminetInSysRoot", 0, 0, b},
        {"emu68.hasFloppy", 1, 0, b},
        {"emu68.usePrereleases", 1, 0, b},
        {"emu68.transferTargetPartition", 0, 0, n},
        {"emu68.dockExcludedPackages", 0, 0, K::stringList},
        {"emu68.ibrowseKeyFilePath", 0, 0, p},
        {"emu68.govdKeyFilePath", 0, 0, p},
        {"emu68.imp3RegCode", 0, 0, s},
        {"emu68.imp3RegFilePath", 0, 0, p},
        {"emu68.whdloadKickstartsPath", 0, 0, p},
        {"emu68.kickstartPath", 0, 0, p},
        {"emu68.builtImagePath", 0, 0, p},
        {"emu68.adfFolderPath", 0, 0, p},
        {"emu68.installMediaPath", 0, 0, p},
        {"emu68.transferFolderPath", 0, 0, p},
        {"emu68.whdGamesFolderPath", 0, 0, p},
        {"emu68.whdGamesTargetPartition", 0, 0, s},
        {"emu68.whdGamesDrawerName", 0, 0, n},
        {"emu68.useUserFiles", 0, 0, b},
        {"emu68.a314ConfigEnabled", 1, 0, b},
        {"emu68.a314ClockportAddress", 1, 0, s},
        {"emu68.a314Interrupt", 1, 0, s},
        {"emu68.a314PiDriveAutoMount", 1, 0, b},
        {"emu68.mountEmu68BootDrive", 1, 0, b},
        {"emu68.vampireSDAutoMount", 1, 0, b},
        {"emu68.vampireApolloTools", 1, 0, b},
        {"emu68.imp3CommunityTools", 1, 0, b},
        {"emu68.installBundra", 1, 0, b},
        {"emu68.bootManager", 1, 0, b},
        {"emu68.bootMenuRTG", 1, 0, b},
        {"emu68.bootMenuRescue", 1, 0, b},
        {"emu68.pfs3HandlerPath", 1, 0, s},
        {"emu68.exchangePartition", 1, 0, b},
        {"emu68.exchangePartitionMiB", 1, 0, i},
        {"emu68.bundraIntegrated", 1, 0, b},
        {"emu68.networkAtBoot", 1, 0, b},
        {"emu68.syncClock", 1, 0, b},
        {"emu68.ntpServer", 1, 0, n},
        {"emu68.rovikAutostart", 1, 0, b},
        {"emu68.rovikToken", 1, 1, K::secret},
        {"emu68.rovikPort", 1, 0, i},
        {"emu68.diz2urHost", 1, 0, s},
        {"emu68.diz2urToken", 1, 1, K::secret},
        {"emu68.diz2urPort", 1, 0, i},
        {"emu68.diz2urLabel", 1, 0, s},
        {"emu68.iconPass2Mode", 1, 0, s},
    };
    const auto& table = ConfigPersistence::settings();
    // Must stop the test on a mismatch, as the loop below indexes both lists with the same number.
    ASSERT_EQ(table.size(), expected.size());
    for (size_t r = 0; r < expected.size(); ++r) {
        SCOPED_TRACE("row " + std::to_string(r + 1));
        EXPECT_EQ(table[r].key.toStdString(), expected[r].key);
        EXPECT_EQ(table[r].isOption, expected[r].option);
        EXPECT_EQ(table[r].isSecret, expected[r].secret);
        EXPECT_EQ(table[r].kind, expected[r].kind);
    }
}

TEST(SettingsTable, StoredEntriesThroughTheFile) {
    struct Case {
        const char* what;
        // Entries as they would stand in the file. They are given as variants so that a case can
        // store a type the row doesn't expect, such as text for a flag or a number inside a list
        // of strings.
        QVariantMap stored;
        std::function<bool(const BuildConfiguration&)> holds;
    };
    const auto seeded = BuildConfiguration::autoSeededLocales();
    // Three outcomes are told apart: the entry is applied, the entry clears the field, or it
    // counts as no value and the field keeps what it had. An empty string clears
    // misterEthernetAddress, a plain string, but leaves misterEthernetNetmask, a non-empty one.
    // For the integers, 0 leaves the built-in 4096 and 7846 in place. One number in a list rejects
    // the whole list, so "a" isn't taken either.
    const std::vector<Case> cases{
        {"an integer 0 is no value",
         {{"emu68.exchangePartitionMiB", 0}, {"emu68.rovikPort", 0}},
         [](auto& c) { return c.options.exchangePartitionMiB == 4096 && c.options.rovikPort == 7846; }},
        {"an empty string clears a string",
         {{"emu68.misterEthernetAddress", ""}},
         [](auto& c) { return c.hardware.misterEthernetAddress.empty(); }},
        {"an empty string leaves a non-empty string",
         {{"emu68.misterEthernetNetmask", ""}},
         [](auto& c) { return c.hardware.misterEthernetNetmask == "255.0.0.0"; }},
        {"raw texts match exactly",
         {{"emu68.classicMachine", "a500"}, {"emu68.targetPlatform", "emulator"}},
         [](auto& c) {
             // Both texts miss: "a500" differs in case from "A500", and the emulator's stored name
             // is "mister". The fields keep their starting values a1200 and pistorm.
             return c.hardware.classicMachine == ClassicMachine::a1200 &&
                    c.hardware.targetPlatform == TargetPlatform::pistorm;
         }},
        {"the emulator is stored as mister",
         {{"emu68.targetPlatform", "mister"}, {"emu68.classicMachine", "A500"}},
         [](auto& c) {
             return c.hardware.targetPlatform == TargetPlatform::emulator &&
                    c.hardware.classicMachine == ClassicMachine::a500;
         }},
        {"the older blank flag gives a blank build",
         {{"emu68.blankAmigaPartitionsEnabled", true}},
         [](auto& c) { return c.build.mode == BuildMode::buildBlank; }},
        {"the mode wins over the older flag",
         {{"emu68.mode", "flashExisting"}, {"emu68.blankAmigaPartitionsEnabled", true}},
         [](auto& c) { return c.build.mode == BuildMode::flashExisting; }},
        {"an older flag that is false is no value",
         {{"emu68.blankAmigaPartitionsEnabled", false}},
         [](auto& c) { return c.build.mode == BuildMode::buildBootable; }},
        {"locales with an empty piece",
         {{"emu68.selectedLocales", "DE,,FR"}},
         [seeded](auto& c) {
             // The loaded set is the seeded locales joined with the stored ones. "DE,,FR" adds
             // just DE and FR; the empty piece between the commas must not become a locale, which
             // the exact comparison would show.
             auto expected = seeded;
             expected.insert({"DE", "FR"});
             return c.system.selectedLocales == expected;
         }},
        {"empty locales are no value",
         {{"emu68.selectedLocales", ""}},
         [](auto& c) { return c.system.selectedLocales == std::set<std::string>{"IT"}; }},
        {"an empty path is no value",
         {{"emu68.kickstartPath", ""}},
         [](auto& c) { return c.media.kickstartURL == std::filesystem::path("/old/kick.rom"); }},
        {"a path sets the location",
         {{"emu68.kickstartPath", "/roms/k.rom"}},
         [](auto& c) { return c.media.kickstartURL == std::filesystem::path("/roms/k.rom"); }},
        {"a list of strings",
         {{"emu68.dockExcludedPackages", QStringList{"b", "a"}}},
         [](auto& c) {
             return c.packages.dockExcludedPackageIDs == std::set<std::string>{"a", "b"};
         }},
        {"a list holding a number is no value",
         {{"emu68.dockExcludedPackages", QVariantList{"a", 3}}},
         [](auto& c) { return c.packages.dockExcludedPackageIDs.empty(); }},
        {"a flag stored as text", {{"emu68.hasFloppy", "Yes"}}, [](auto& c) { return c.system.hasFloppy; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        for (auto it = c.stored.begin(); it != c.stored.end(); ++it)
            f.defaults.setObject(it.key(), it.value());
        ASSERT_TRUE(f.defaults.synchronize());
        // A second instance on the same path reads the entries back from disk, so the types are
        // those that survive the file and not the variants set above.
        UserDefaults fromFile(f.defaults.filePath());
        f.target.config.hardware.misterEthernetAddress = "10.0.0.9";
        f.target.config.hardware.misterEthernetNetmask = "255.0.0.0";
        f.target.config.system.selectedLocales = {"IT"};
        f.target.config.media.kickstartURL = std::filesystem::path("/old/kick.rom");
        ConfigPersistence::loadAll(fromFile, f.secrets, f.target, &f.context);
        EXPECT_TRUE(c.holds(f.target.config));
    }
}

TEST(SettingsTable, SavesWriteChangedFieldsAndTheSyncThatFollowsAppliesNothing) {
    Fixture f;
    // Starts from the target's own configuration, so that only the fields set below differ and the
    // save pass has nothing else to write.
    BuildConfiguration c = f.target.config;
    c.packages.dockExcludedPackageIDs = {"zeta", "alpha"};
    c.system.selectedLocales = BuildConfiguration::autoSeededLocales();
    c.system.selectedLocales.insert("FR");
    c.build.mode = BuildMode::buildBlank;
    // A save writes 0 as it is, although a load takes a stored 0 as no value. The sync further
    // down must therefore stay quiet with 0 on both sides.
    c.options.exchangePartitionMiB = 0;
    c.media.kickstartURL = std::filesystem::path("/roms/kick.rom");
    f.target.setConfiguration(c);

    auto stored = f.stored();
    // The identifiers are held in a sorted set, so "zeta" and "alpha" are stored as alpha, zeta
    // whatever order they were added in.
    EXPECT_EQ(stored.value("emu68.dockExcludedPackages").toStringList(), (QStringList{"alpha", "zeta"}));
    QStringList locales;
    for (const auto& l : c.system.selectedLocales)
        locales.push_back(QString::fromStdString(l));
    EXPECT_EQ(stored.value("emu68.selectedLocales").toString(), locales.join(','));
    EXPECT_EQ(stored.value("emu68.mode").toString(), "buildBlank");
    // Saving a blank build writes the older flag beside the mode, so the two entries agree.
    EXPECT_EQ(stored.value("emu68.blankAmigaPartitionsEnabled").toBool(), true);
    EXPECT_EQ(stored.value("emu68.exchangePartitionMiB").toLongLong(), 0);
    EXPECT_EQ(stored.value("emu68.kickstartPath").toString(), "/roms/kick.rom");
    EXPECT_FALSE(stored.contains("emu68.targetPlatform")) << "an unchanged field was written";

    // The change notification brings a sync, which finds every value equal.
    const ino_t written = inodeOf(f.defaults.filePath());
    // Drops the entry left by setConfiguration above, so that whatever is found afterwards comes
    // from the sync.
    f.target.calls.clear();
    ConfigSetting::syncAll(f.defaults, f.secrets, f.target);
    EXPECT_TRUE(f.target.calls.empty());
    // Flushing comes before the comparison, since a write still pending in memory would leave the
    // inode unchanged and go unnoticed.
    ASSERT_TRUE(f.defaults.synchronize());
    EXPECT_EQ(inodeOf(f.defaults.filePath()), written) << "the sync wrote the file";

    // Clearing a location removes its key.
    c.media.kickstartURL.reset();
    f.target.setConfiguration(c);
    // A location without a value is stored as a missing key, not as an empty text.
    EXPECT_FALSE(f.stored().contains("emu68.kickstartPath"));

    // A change from outside is applied once; its save writes the same value and the next sync is quiet.
    f.defaults.setString("emu68.classicMask", "0x7ffffff0");
    // The accelerator's row comes before the mask's, so applying it runs a save pass while the
    // configuration still holds the old mask. Because that pass writes changed fields only, the
    // new mask in the defaults survives until its own row is applied.
    f.defaults.setString("emu68.classicAccelerator", "68030");
    f.target.calls.clear();
    ConfigSetting::syncAll(f.defaults, f.secrets, f.target);
    EXPECT_EQ(f.target.config.hardware.classicMask, "0x7ffffff0");
    EXPECT_EQ(std::count(f.target.calls.begin(), f.target.calls.end(), "classicAccelerator"), 1);
    f.target.calls.clear();
    ConfigSetting::syncAll(f.defaults, f.secrets, f.target);
    EXPECT_TRUE(f.target.calls.empty());
}

TEST(SettingsTable, RowsApplyThroughTheirSettersAndFollowUps) {
    Fixture f;
    f.defaults.setString("emu68.targetPlatform", "classic");
    f.defaults.setInteger("emu68.pistormFatMiB", 512);
    f.defaults.setString("emu68.selectedLocales", "EN");
    f.defaults.setString("emu68.boingBag1Path", "/bb/1.lha");
    f.defaults.setString("emu68.roadshowFullPath", "/net/roadshow.lha");
    f.defaults.setBool("emu68.useUserFiles", true);
    ConfigPersistence::loadAll(f.defaults, f.secrets, f.target, &f.context);
    const auto& calls = f.target.calls;
    // Searches by name, since setters also leave "configuration" entries in between and the order
    // of the follow-ups isn't part of the check.
    auto has = [&](const char* call) { return std::find(calls.begin(), calls.end(), call) != calls.end(); };
    // The platform is the table's first row and is applied first.
    EXPECT_EQ(calls.front(), "targetPlatform");
    for (const char* call : {"normalizePartitionInputs", "rescanInstallMedia", "refreshBoingBagStatus",
                             "selectRoadshowFullArchive", "useUserFiles"})
        EXPECT_TRUE(has(call)) << call;
    // The key speaks of pistormFatMiB, but the value lives in the partitions section as
    // fatPartitionMiB.
    EXPECT_EQ(f.target.config.partitions.fatPartitionMiB, 512);

    // A load applies without comparing; a sync of the same values does nothing.
    f.target.calls.clear();
    ConfigSetting::syncAll(f.defaults, f.secrets, f.target);
    EXPECT_TRUE(f.target.calls.empty());
}

TEST(SettingsTable, CommandLineLoadReadsOptionsOnlyAndWritesNothingButTheTokenMove) {
    // Headless, so setConfiguration runs no save pass. A difference in the file afterwards can
    // only come from loadOptions itself.
    Fixture f(true);
    f.defaults.setString("emu68.targetPlatform", "mister");
    f.defaults.setBool("emu68.syncClock", false);
    f.defaults.setString("emu68.bootUrlOverride", "https://example.invalid/boot");
    f.defaults.setString("emu68.diz2urToken", "plain-text-token");
    // Taken after the entries are flushed and before the load, with the plain token still in it.
    const QVariantMap before = f.stored();
    ConfigPersistence::loadOptions(f.defaults, f.secrets, f.target);
    // The platform row is no option, so the stored "mister" is passed over and the starting value
    // remains.
    EXPECT_EQ(f.target.config.hardware.targetPlatform, TargetPlatform::pistorm);
    EXPECT_FALSE(f.target.config.options.syncClock);
    EXPECT_EQ(f.target.config.emu68.emu68BootURLOverride, "https://example.invalid/boot");
    // Checked without waiting: unlike loadAll, this load takes no context and has the token ready
    // when it returns.
    EXPECT_EQ(f.target.config.options.diz2urToken, "plain-text-token");
    EXPECT_TRUE(f.backend->hasItem("diz2ur-token"));
    // The whole file is compared, so the one permitted change is the removal of the plain token
    // once the keychain holds it. A rewritten option or an extra key would fail here.
    QVariantMap expected = before;
    expected.remove("emu68.diz2urToken");
    EXPECT_EQ(f.stored(), expected);
}

TEST(SettingsTable, TokensFollowTheKeychainAndNoFailedReadDeletesOne) {
    Fixture f;
    // Listens from the start, so the single failure counted near the end also shows that the
    // failed reads before it weren't reported as failed writes.
    QSignalSpy failures(&f.secrets, &SecretStore::writeFailed);
    f.backend->setItem("rovik-token", "stored-token");
    f.defaults.setString("emu68.diz2urToken", "plain-text-token");
    int asking = 0;
    // The callback runs once when a question goes out, without an answer, and again when the
    // answer is in. Counting up and then down gives the number still open: 2 right after the load,
    // 0 when both tokens are settled.
    const ConfigSetting::KeychainAsks asks =
        [&asking](const QString&, const std::optional<SecretRead>& answer) { asking += answer ? -1 : 1; };
    ConfigPersistence::loadAll(f.defaults, f.secrets, f.target, &f.context, asks);
    EXPECT_EQ(asking, 2) << "each token row asks the keychain";
    f.keychainAnswered();
    EXPECT_EQ(asking, 0);
    EXPECT_EQ(f.target.config.options.rovikToken, "stored-token");
    EXPECT_EQ(f.target.config.options.diz2urToken, "plain-text-token") << "moved into the keychain first";
    EXPECT_EQ(f.secrets.get("diz2ur-token").value, "plain-text-token");
    EXPECT_FALSE(f.stored().contains("emu68.diz2urToken"));

    // A keychain that fails is no answer: the token stays and nothing is deleted.
    f.backend->setFailReads(true);
    // Forgets earlier calls, so that a removal found below belongs to this sync. If a failed read
    // were taken for an empty token, the save of that empty token would remove the item.
    f.backend->clearCalls();
    ConfigPersistence::syncSecrets(f.defaults, f.secrets, f.target, &f.context);
    f.keychainAnswered();
    EXPECT_EQ(f.target.config.options.rovikToken, "stored-token");
    EXPECT_FALSE(f.backend->calls().contains("remove rovik-token"));
    f.backend->setFailReads(false);

    // A deleted item empties the token, and the save of that deletes nothing more than it must.
    f.backend->remove("rovik-token");
    ConfigPersistence::syncSecrets(f.defaults, f.secrets, f.target, &f.context);
    f.keychainAnswered();
    // Here the keychain did answer, and the answer is that there is no such item. That empties the
    // token, whereas the failed read above left it alone.
    EXPECT_EQ(f.target.config.options.rovikToken, "");

    // An answer that arrives after the token was changed (typed, or from a profile) leaves it.
    f.backend->setItem("rovik-token", "keychain-token");
    // The question must be out before the token is changed. Once the loop spins, the answer
    // "keychain-token" finds "typed-meanwhile" in place of the empty token it was asked for, and
    // is dropped.
    ConfigPersistence::syncSecrets(f.defaults, f.secrets, f.target, &f.context);
    BuildConfiguration typed = f.target.config;
    typed.options.rovikToken = "typed-meanwhile";
    f.target.setConfiguration(typed);
    f.keychainAnswered();
    EXPECT_EQ(f.target.config.options.rovikToken, "typed-meanwhile");
    EXPECT_EQ(f.secrets.get("rovik-token").value, "typed-meanwhile") << "and the typed token is saved";

    // A typed token goes to the keychain only; a failing keychain is reported and the
    // configuration keeps what was typed.
    BuildConfiguration c = f.target.config;
    c.options.diz2urToken = "typed-token";
    f.target.setConfiguration(c);
    f.keychainAnswered();
    EXPECT_EQ(f.secrets.get("diz2ur-token").value, "typed-token");
    f.backend->setFailWrites(true);
    c.options.diz2urToken = "second-token";
    f.target.setConfiguration(c);
    f.keychainAnswered();
    // The earlier successful writes raised no signal; only the save of "second-token" did.
    EXPECT_EQ(failures.count(), 1);
    EXPECT_EQ(f.target.config.options.diz2urToken, "second-token");
    // The texts used for the diz2ur token all contain the word "token", so searching the file's
    // values for it finds one that was written there as a fallback.
    for (const auto& v : f.stored())
        EXPECT_FALSE(v.toString().contains("token")) << v.toString().toStdString();
    f.backend->setFailWrites(false);
    // The failed write left the former item untouched, so keychain and configuration now differ:
    // "typed-token" in one, "second-token" in the other.
    EXPECT_EQ(f.secrets.get("diz2ur-token").value, "typed-token");

    // The keychain's answers go with the object that holds the target.
    auto gone = std::make_unique<QObject>();
    f.backend->setItem("rovik-token", "after-the-window");
    ConfigPersistence::syncSecrets(f.defaults, f.secrets, f.target, gone.get());
    // Must happen before the wait. The question is already out, but with its context destroyed the
    // answer "after-the-window" no longer reaches the target. Spinning first would deliver it.
    gone.reset();
    f.keychainAnswered();
    EXPECT_EQ(f.target.config.options.rovikToken, "typed-meanwhile");
}
