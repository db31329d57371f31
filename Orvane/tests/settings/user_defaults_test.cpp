/*
 * Writes values through one UserDefaults object and then reads the same path through a second one,
 * so that the checks see what reached the disk and not what the first object still holds in
 * memory. synchronize() marks the point at which the file must be complete, and most reads of the
 * file follow it. Where the values alone cannot tell, the tests look at the file system itself:
 * permission bits, inode numbers and the names left in the folder. Change signals are observed by
 * running the Qt event loop. Temporary folders keep the settings files apart from the user's own.
 */
#include "Orvane/core/settings/SettingsFile.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"

#include <QSignalSpy>

#include <sys/stat.h>

#include <limits>

#include <gtest/gtest.h>

#include "Orvane/tests/support/PostedEvents.hpp"
#include "buildkit/model/PartitionNaming.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"
#include "testing/qt/EventLoop.hpp"
#include "testing/qt/MessageCapture.hpp"

using namespace std::chrono_literals;
using Orvane::UserDefaults;

namespace {

// The mask drops the file type, so a regular file whose st_mode is 0100600 gives 0600. If stat
// fails the expectation is recorded and the zeroed struct gives 0.
mode_t modeOf(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
}

// A new file renamed over the path brings its own inode number, while writing into the existing
// file keeps the old one. Comparing two results therefore tells replacement from rewriting or from
// no write.
ino_t userDefaultsInode(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_ino;
}

// Looks for the marker anywhere in the name and does not descend into subfolders.
// directory_iterator promises no order, so a caller should check the count before it uses an
// index.
std::vector<std::filesystem::path> asideFiles(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().find(".unreadable-") != std::string::npos)
            found.push_back(e.path());
    return found;
}

} // namespace

TEST(SettingsFile, ValuesKeepTheirTypesThroughTheFile) {
    OrvaneTesting::TempDir dir;
    const auto file = dir / "Orvane" / "settings.json";
    // The length must be given because the first byte is zero: a constructor that stops at the
    // terminator would give an empty array. Three escaped bytes and the nine characters of " not
    // text" make 12.
    const QByteArray bytes("\x00\xff\x10 not text", 12);
    {
        UserDefaults d(file);
        d.setBool("flag", true);
        // 9223372036854775807 has no exact double. A path through a double would round it up to
        // 9223372036854775808, so this value shows whether integers keep all 64 bits.
        d.setInteger("big", std::numeric_limits<int64_t>::max());
        d.setInteger("negative", -5);
        d.setObject("ratio", 2.5);
        d.setString("text", "ümlaut “quoted” \\ /");
        // Digits in a string must come back as a string; the type check below fails if the reader
        // turns them into a number.
        d.setString("digits", "42");
        // The unsorted order and the empty last element show that neither sorting nor dropping of
        // empty strings takes place.
        d.setStringArray("list", {"b", "a", ""});
        d.setObject("bytes", bytes);
        d.setObject("mixed", QVariantList{1, "x", true});
        ASSERT_TRUE(d.synchronize());
    }
    UserDefaults again(file);
    // Dereferences the result without a check, so it may be used only with keys that were stored
    // above.
    const auto typeOf = [&](const char* key) { return again.objectForKey(key)->typeId(); };
    EXPECT_EQ(typeOf("flag"), QMetaType::Bool);
    EXPECT_EQ(typeOf("big"), QMetaType::LongLong);
    EXPECT_EQ(again.integerForKey("big"), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(again.integerForKey("negative"), -5);
    EXPECT_EQ(typeOf("ratio"), QMetaType::Double);
    EXPECT_EQ(*again.stringForKey("text"), QString("ümlaut “quoted” \\ /"));
    EXPECT_EQ(typeOf("digits"), QMetaType::QString);
    EXPECT_EQ(*again.stringArrayForKey("list"), (QStringList{"b", "a", ""}));
    EXPECT_EQ(typeOf("bytes"), QMetaType::QByteArray);
    EXPECT_EQ(again.objectForKey("bytes")->toByteArray(), bytes);
    EXPECT_EQ(typeOf("mixed"), QMetaType::QVariantList);
    EXPECT_FALSE(again.objectForKey("absent"));
}

TEST(SettingsFilePeer, PythonReadsTheTypesWeWrite) {
    OrvaneTesting::TempDir dir;
    const auto file = dir / "settings.json";
    {
        // There is no synchronize() in this block. The file that Python opens depends on the
        // values being on disk by the time d has been destroyed.
        UserDefaults d(file);
        d.setBool("flag", false);
        d.setInteger("count", 7);
        d.setObject("ratio", 0.5);
        d.setStringArray("list", {"x"});
        d.setObject("bytes", QByteArray("ab"));
    }
    const auto r = OrvaneTesting::runTool(
        {"python3", "-c",
         "import json,sys; d=json.load(open(sys.argv[1])); "
         "print(type(d['flag']).__name__, type(d['count']).__name__, type(d['ratio']).__name__, d['list'], "
         "d['bytes'])",
         file.string()},
        "python3");
    // Python prints the type names because its bool is a subclass of int, which a comparison of
    // values would not reveal. Bytes are stored as an object with the single key $bytes holding
    // base64: "ab" becomes YWI=.
    EXPECT_EQ(r.out, "bool int float ['x'] {'$bytes': 'YWI='}\n") << r.err;
}

TEST(SettingsFile, TypedReadsOfEveryKindOfValue) {
    struct Case {
        QVariant stored;
        bool asBool;
        int64_t asInteger;
        std::optional<QString> asString;
        std::optional<QStringList> asList;
    };
    // Doubles are cut toward zero (2.75 gives 2) but count as true when not zero, so -0.5 is true
    // with integer 0. Numbers out of range stop at the int64 limits. Strings give their leading
    // integer after spaces, so "  0042abc" is 42 and "yes" is 0, although "yes" is true. Lists,
    // maps and bytes are false and 0, and only a list made up of strings reads as a string list.
    const std::vector<Case> cases{
        {true, true, 1, "1", std::nullopt},
        {false, false, 0, "0", std::nullopt},
        {QVariant::fromValue<qlonglong>(0), false, 0, "0", std::nullopt},
        {QVariant::fromValue<qlonglong>(-3), true, -3, "-3", std::nullopt},
        {2.75, true, 2, "2.75", std::nullopt},
        {-0.5, true, 0, "-0.5", std::nullopt},
        {1e300, true, std::numeric_limits<int64_t>::max(), "1e+300", std::nullopt},
        {"yes", true, 0, "yes", std::nullopt},
        {"True", true, 0, "True", std::nullopt},
        {"  0042abc", true, 42, "  0042abc", std::nullopt},
        {"-17 apples", true, -17, "-17 apples", std::nullopt},
        {"0", false, 0, "0", std::nullopt},
        {"no", false, 0, "no", std::nullopt},
        {"", false, 0, "", std::nullopt},
        {"99999999999999999999", true, std::numeric_limits<int64_t>::max(), "99999999999999999999",
         std::nullopt},
        {"-99999999999999999999", true, std::numeric_limits<int64_t>::min(), "-99999999999999999999",
         std::nullopt},
        {QStringList{"a", "b"}, false, 0, std::nullopt, QStringList{"a", "b"}},
        {QVariantList{"a", 2}, false, 0, std::nullopt, std::nullopt},
        {QVariantMap{{"a", 1}}, false, 0, std::nullopt, std::nullopt},
        {QByteArray("1"), false, 0, std::nullopt, std::nullopt},
    };
    OrvaneTesting::TempDir dir;
    UserDefaults d(dir / "settings.json");
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        // The same key is overwritten in each round, so a case also has to replace a value of
        // another type.
        d.setObject("k", c.stored);
        ASSERT_TRUE(d.synchronize());
        UserDefaults fromFile(dir / "settings.json");
        // The index is part of the trace because a map has no string form and would leave the text
        // empty.
        SCOPED_TRACE("case " + std::to_string(i) + ": " + c.stored.toString().toStdString());
        EXPECT_EQ(fromFile.boolForKey("k"), c.asBool);
        EXPECT_EQ(fromFile.integerForKey("k"), c.asInteger);
        EXPECT_EQ(fromFile.stringForKey("k"), c.asString);
        EXPECT_EQ(fromFile.stringArrayForKey("k"), c.asList);
    }
    EXPECT_FALSE(d.boolForKey("absent"));
    EXPECT_EQ(d.integerForKey("absent"), 0);
    EXPECT_FALSE(d.stringForKey("absent"));
}

TEST(SettingsFile, RegisteredDefaultsAnswerAbsentKeysAndAreNeverWritten) {
    OrvaneTesting::TempDir dir;
    const auto file = dir / "settings.json";
    {
        UserDefaults d(file);
        d.registerDefaults({{"emu68.floppy.revolutions", 3}, {"emu68.floppy.deviceKind", "auto"}});
        EXPECT_EQ(d.integerForKey("emu68.floppy.revolutions"), 3);
        d.setInteger("emu68.floppy.revolutions", 5);
        EXPECT_EQ(d.integerForKey("emu68.floppy.revolutions"), 5);
        // The second registration replaces the first for this key, but 4 becomes visible only once
        // the stored 5 has been removed.
        d.registerDefaults({{"emu68.floppy.revolutions", 4}});
        EXPECT_EQ(d.integerForKey("emu68.floppy.revolutions"), 5)
            << "registration never hides a stored value";
        d.removeObject("emu68.floppy.revolutions");
        EXPECT_EQ(d.integerForKey("emu68.floppy.revolutions"), 4);
        d.setString("other", "x");
        ASSERT_TRUE(d.synchronize());
    }
    // The document is decoded directly to list what was really stored. The removed key and the one
    // that was only registered must both be missing, which leaves "other".
    const auto bytes = OrvaneTesting::readFile(file);
    const auto stored = Orvane::decodeSettingsDocument(std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(stored.keys(), QStringList{"other"});
}

TEST(SettingsFile, FolderAndFileArePrivateFromCreation) {
    OrvaneTesting::TempDir dir;
    const auto folder = dir / "config" / "Orvane";
    const auto file = folder / "settings.json";
    {
        UserDefaults d(file);
        // Both exist as soon as the constructor returns, before any value is set, so the modes are
        // checked at that point first.
        EXPECT_EQ(modeOf(folder), 0700u);
        EXPECT_EQ(modeOf(file), 0600u);
        d.setString("emu68.imp3RegCode", "code");
        ASSERT_TRUE(d.synchronize());
        // Checked again because saving puts a new file in place, and that file has a mode of its
        // own.
        EXPECT_EQ(modeOf(file), 0600u);
    }
    // A file an older version left readable to others is closed up.
    ::chmod(file.c_str(), 0644);
    ::chmod(folder.c_str(), 0755);
    // Opening alone has to tighten the modes; nothing is written before the two checks.
    UserDefaults again(file);
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(*again.stringForKey("emu68.imp3RegCode"), "code");
}

TEST(SettingsFile, WritesReplaceTheFileAtomicallyAndOnlyWhenSomethingChanged) {
    OrvaneTesting::TempDir dir;
    const auto file = dir / "settings.json";
    UserDefaults d(file);
    d.setInteger("n", 1);
    ASSERT_TRUE(d.synchronize());
    // The replacement exists beside the old file until the rename, so the two numbers cannot be
    // equal by reuse.
    const ino_t first = userDefaultsInode(file);
    d.setInteger("n", 2);
    ASSERT_TRUE(d.synchronize());
    const ino_t second = userDefaultsInode(file);
    EXPECT_NE(first, second) << "a save goes to a new file renamed over the old one";
    // Setting an equal value and removing an absent key both count as no change: synchronize()
    // still succeeds, yet the inode stays the same.
    d.setInteger("n", 2);
    d.removeObject("never-there");
    ASSERT_TRUE(d.synchronize());
    EXPECT_EQ(userDefaultsInode(file), second) << "writing equal values rewrote the file";
    EXPECT_EQ(modeOf(file), 0600u);
}

TEST(SettingsFile, UnreadableFilesAreMovedAsideNotOverwritten) {
    struct Case {
        const char* what;
        std::string content;
    };
    // This is well-formed JSON with a known key. The wrapping adds 8 characters to a string that
    // already fills the limit, so size is the only reason to refuse it.
    std::string huge = "{\"k\":\"" + std::string(Orvane::settingsFileMaxBytes, 'x') + "\"}";
    // Some of these parse as JSON, such as "[1, 2]" and "3", but a settings document needs an
    // object at the top level.
    const std::vector<Case> cases{
        {"not JSON", "emu68.mode=buildBlank\n"},
        {"truncated", "{\"emu68.mode\": \"buildBl"},
        {"top-level array", "[1, 2]"},
        {"scalar", "3"},
        {"not UTF-8", "{\"k\": \"\xff\xfe\"}"},
        {"too deep", std::string(200, '[') + std::string(200, ']')},
        {"huge", huge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case keeps the count of files moved aside at one.
        OrvaneTesting::TempDir dir;
        const auto file = dir / "settings.json";
        OrvaneTesting::writeText(file, c.content);
        // Installed before the store opens the file, so that a message logged by the constructor
        // is counted too.
        OrvaneTesting::MessageCapture log;
        {
            UserDefaults d(file);
            // Nothing may be salvaged: the truncated text names emu68.mode and the huge one names
            // k, yet both keys must read as absent.
            EXPECT_FALSE(d.objectForKey("emu68.mode"));
            EXPECT_FALSE(d.objectForKey("k"));
            d.setString("emu68.mode", "buildBootable");
            ASSERT_TRUE(d.synchronize());
        }
        const auto aside = asideFiles(dir.path());
        // This has to be an ASSERT because the next line indexes the first element.
        ASSERT_EQ(aside.size(), 1u);
        const auto kept = OrvaneTesting::readFile(aside[0]);
        EXPECT_EQ(std::string(kept.begin(), kept.end()), c.content) << "the unreadable file was changed";
        EXPECT_EQ(log.containing("[Orvane] settings file").size(), 1)
            << log.messages().join("\n").toStdString();
        EXPECT_EQ(modeOf(file), 0600u);
        UserDefaults fresh(file);
        EXPECT_EQ(*fresh.stringForKey("emu68.mode"), "buildBootable");
    }
}

TEST(SettingsFile, EveryBurstOfWritesSignalsOnceAndLater) {
    OrvaneTesting::TempDir dir;
    UserDefaults d(dir / "settings.json");
    QSignalSpy spy(&d, &UserDefaults::changed);
    d.setBool("a", true);
    d.setInteger("b", 2);
    d.removeObject("a");
    EXPECT_EQ(spy.count(), 0) << "the signal must not reach observers in the middle of a write";
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return spy.count() > 0; }));
    AppCoreTestSupport::deliverPostedEvents(); // a second signal for the same writes would be here
    EXPECT_EQ(spy.count(), 1);
    // A write after the first signal was delivered must lead to a second one, which shows that
    // joining writes does not silence later bursts.
    d.setString("c", "x");
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return spy.count() == 2; }, 5s));
    // clock-ok: a while for a second signal that must NOT come; a slow machine only misses it
    OrvaneTesting::spinFor(30ms);
    EXPECT_EQ(spy.count(), 2);
}

TEST(SettingsFile, StandardFileLivesInTheUserConfigFolder) {
    OrvaneTesting::TempDir dir;
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir.path().string()));
    // An EXPECT and not an ASSERT, so that the variable is put back even when the comparison
    // fails.
    EXPECT_EQ(UserDefaults::standardFilePath(), dir / "Orvane" / "settings.json");
    // qgetenv gives an empty array for a variable that is not set, so empty is taken to mean unset
    // here.
    if (previous.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", previous);
}

TEST(SettingsFile, IsTheBuildLibrarySettingsStore) {
    OrvaneTesting::TempDir dir;
    UserDefaults d(dir / "settings.json");
    // Both names refer to one object, so values pass between the two interfaces without a
    // synchronize().
    BuildKit::SettingsStore& store = d;
    store.setStringValue("emu68.partitionPrefix.classic", "wb1");
    // The prefix is cleaned when it is read: "wb1" loses its digit and becomes upper case, while
    // the stored text stays as it was entered.
    EXPECT_EQ(BuildKit::PartitionNamingDefaults::prefix(BuildKit::TargetPlatform::classic, store), "WB");
    EXPECT_EQ(*d.stringForKey("emu68.partitionPrefix.classic"), "wb1");
    d.setInteger("number", 12);
    EXPECT_EQ(store.stringValue("number"), "12");
    store.removeValue("number");
    EXPECT_EQ(store.stringValue("number"), std::nullopt);
}
