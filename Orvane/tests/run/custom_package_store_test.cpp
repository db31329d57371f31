/*
 * Exercises the storage of user-defined packages, which live as one JSON list of bytes in
 * UserDefaults. The tests either put raw bytes under the key and load them, or go through save,
 * add and remove and then look at both the decoded list and the stored bytes. A save is also
 * announced through one shared notifier, which the tests watch with a signal spy or through a
 * MainViewModel. Where a save replaces a list that could not be read in full, the old bytes must
 * turn up under a second key.
 */
#include "Orvane/core/run/CustomPackageStore.hpp"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "Orvane/core/settings/UserDefaults.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/tests/support/AppCoreTestSupport.hpp"
#include "testing/qt/EventLoop.hpp"
#include "testing/qt/MessageCapture.hpp"

using namespace Orvane;
using AppCoreTestSupport::IsolatedUser;
using BuildKit::CustomPackageDefinition;

namespace {

// Tests write here directly to set up lists that saving would not produce, such as broken JSON.
constexpr char key[] = "emu68.customPackages";
constexpr char unreadableKey[] = "emu68.customPackages.unreadable";

// Reads the raw bytes without decoding them. A missing key gives an empty array, so comparing with
// "[]" tells a stored empty list from no list at all.
QByteArray stored(const UserDefaults& defaults, const char* name = key) {
    const auto value = defaults.objectForKey(name);
    return value ? value->toByteArray() : QByteArray();
}

} // namespace

TEST(CustomPackageStore, ReadsOnlyWholeWellFormedLists) {
    IsolatedUser user;
    UserDefaults& d = *user.defaults;
    EXPECT_TRUE(loadCustomPackages(d).empty());
    // Each text is paired with the number of definitions that must load. An unknown member such as
    // "extra" is ignored, but one entry without its urlString costs the whole list: user-a is
    // complete in the second case, yet the count is 0. The last literal is not raw, so it holds
    // real bytes that are not valid UTF-8.
    const std::pair<const char*, size_t> cases[] = {
        {R"([{"id":"user-a","name":"A","urlString":"https://x/a.lha","extra":1}])", 1},
        {R"([{"id":"user-a","name":"A","urlString":"https://x/a.lha"},{"id":"user-b","name":"B"}])", 0},
        {R"({"id":"user-a","name":"A","urlString":"u"})", 0},
        {"not json", 0},
        {"[]", 0},
        {"[\"\xff\xfe\"]", 0},
    };
    for (const auto& [text, count] : cases) {
        d.setObject(key, QByteArray(text));
        EXPECT_EQ(loadCustomPackages(d).size(), count) << text;
    }
}

TEST(CustomPackageStore, SavingStoresCompactJsonAndAnnouncesIt) {
    IsolatedUser user;
    UserDefaults& d = *user.defaults;
    // The notifier is shared, so the spy has to exist before the first save for the counts below
    // to start from zero.
    QSignalSpy announced(&CustomPackageNotifier::shared(), &CustomPackageNotifier::didChange);
    saveCustomPackages(d, {});
    EXPECT_EQ(stored(d), "[]") << "an empty list is stored, not removed";
    EXPECT_EQ(announced.count(), 1);

    const std::vector<CustomPackageDefinition> list{{"user-one", "One", "https://example.org/one.lha"},
                                                    {"user-zwei", "Zwei ü", "https://example.org/2.lha"}};
    saveCustomPackages(d, list);
    EXPECT_EQ(loadCustomPackages(d), list);
    EXPECT_EQ(stored(d),
              QByteArray(R"([{"id":"user-one","name":"One","urlString":"https://example.org/one.lha"},)"
                         R"({"id":"user-zwei","name":"Zwei ü","urlString":"https://example.org/2.lha"}])"));
    EXPECT_EQ(announced.count(), 2);

    // A name that is not UTF-8 cannot be written: the list stays as it was, announced all the same.
    saveCustomPackages(d, {{"user-bad", std::string("Bad \xff"), "https://example.org/b.lha"}});
    EXPECT_EQ(loadCustomPackages(d), list);
    EXPECT_EQ(announced.count(), 3);
}

TEST(CustomPackageStore, AnUnreadableListIsKeptBeforeItIsReplaced) {
    IsolatedUser user;
    UserDefaults& d = *user.defaults;
    // The first entry lacks its urlString, so nothing in this list loads, not even the complete
    // user-b.
    const QByteArray old(R"([{"id":"user-a","name":"A"},{"id":"user-b","name":"B","urlString":"u"}])");
    d.setObject(key, old);
    // Must be in place before the save, since the message is expected from that call.
    OrvaneTesting::MessageCapture messages;
    saveCustomPackages(d, {{"user-c", "C", "https://example.org/c.lha"}});
    EXPECT_EQ(stored(d, unreadableKey), old) << "its definitions can still be recovered by hand";
    EXPECT_EQ(loadCustomPackages(d).size(), 1u);
    EXPECT_EQ(messages.containing("[Orvane]").size(), 1) << messages.messages().join("\n").toStdString();
    // The next save replaces a readable list: nothing more is kept or said.
    saveCustomPackages(d, {});
    // The copy still holds the first bytes: saving over a readable list must not overwrite what
    // was kept earlier.
    EXPECT_EQ(stored(d, unreadableKey), old);
    EXPECT_EQ(messages.containing("[Orvane]").size(), 1);
}

// The archive's host file is named by the address: a stored address with a control character (a
// NUL would cut that name short, so the archive could land on another package's) is left out with
// a warning naming the package, the rest of the list loads, and its bytes outlive the next save.
TEST(CustomPackageStore, StoredDefinitionsThatCannotBeBuiltAreLeftOutNamed) {
    const char* good = R"({"id":"user-good","name":"Good","urlString":"https://example.org/good.lha"})";
    const std::pair<const char*, const char*> cases[] = {
        {R"({"id":"user-nul","name":"Nul","urlString":"https://example.org/good\u0000x.lha"})", "Nul"},
        {R"({"id":"user-nl","name":"Line","urlString":"https://example.org/a\nb.lha"})", "Line"},
        {R"({"id":"user-esc","name":"Esc\u001b]0;x\u0007","urlString":"https://x/\u001b.lha"})",
         "Esc\\x1b]0;x\\x07"},
        {R"({"id":"user-long","name":"A Name Far Too Long For Any Amiga Drawer",)"
         R"("urlString":"https://example.org/long.lha"})",
         "AName"},
    };
    // Every case gets its own user, so a copy found under unreadableKey comes from that case's
    // save.
    for (const auto& [refused, named] : cases) {
        IsolatedUser user;
        UserDefaults& d = *user.defaults;
        // The refused definition stands first, so loading has to carry on past it to reach the
        // good one.
        const QByteArray text = QByteArray("[") + refused + "," + good + "]";
        d.setObject(key, text);
        OrvaneTesting::MessageCapture messages;
        const auto loaded = loadCustomPackages(d);
        // An assertion that stops the test, because the next line indexes the first element.
        ASSERT_EQ(loaded.size(), 1u) << refused;
        EXPECT_EQ(loaded[0].id, "user-good");
        const QStringList warned = messages.containing("left out");
        ASSERT_EQ(warned.size(), 1) << messages.messages().join("\n").toStdString();
        EXPECT_TRUE(warned[0].contains(named)) << warned[0].toStdString();
        EXPECT_FALSE(warned[0].contains(QChar(0x1b))) << "names are shown escaped";

        // Decoding the same bytes directly gives the same list and hands the refusal to the caller
        // through the optional pointer.
        std::vector<QString> refusals;
        EXPECT_EQ(decodeCustomPackages(text, &refusals), loaded);
        EXPECT_EQ(refusals.size(), 1u);

        // The list was well-formed JSON, but one definition was left out, and that is enough for
        // the save to keep the old bytes.
        saveCustomPackages(d, loaded);
        EXPECT_EQ(stored(d, unreadableKey), text) << "the refused definition can still be recovered by hand";
    }
}

TEST(CustomPackageStore, AHundredThousandDefinitionsLoad) {
    IsolatedUser user;
    std::vector<CustomPackageDefinition> many;
    // The ids run from user-p0 to user-p99999 and are all distinct, while the address is the same
    // throughout; a shared address is no ground for refusal.
    for (int i = 0; i < 100'000; ++i)
        many.push_back({"user-p" + std::to_string(i), "P" + std::to_string(i), "https://example.org/p.lha"});
    saveCustomPackages(*user.defaults, many);
    EXPECT_EQ(loadCustomPackages(*user.defaults).size(), 100'000u);
}

TEST(CustomPackageStore, OneAnnouncementReachesTheViewModel) {
    IsolatedUser user;
    saveCustomPackages(*user.defaults, {{"user-a", "A", "https://example.org/a.lha"},
                                        {"user-b", "B", "https://example.org/b.lha"}});
    MainViewModel vm(false, *user.defaults, user.secrets);
    auto c = vm.configuration();
    // Two custom packages and one that is not in the custom list, to show that only a removed
    // definition is dropped from the selection.
    c.packages.selectedPackageIDs = {"user-a", "user-b", "whdload"};
    vm.setConfiguration(c);
    // A save replaces the whole list, so leaving user-a out is what removes it.
    saveCustomPackages(*user.defaults, {{"user-b", "B", "https://example.org/b.lha"}});
    // Runs the event loop until the view model's list has gone from two to one, so the test does
    // not depend on the update being finished when the save returns.
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return vm.customPackages().size() == 1; }));
    EXPECT_EQ(vm.sectionPackages().selectedPackageIDs, (std::set<std::string>{"user-b", "whdload"}))
        << "a removed definition leaves the selection; catalog packages stay";
}

// The Packages pane's edits: a name and an LHA archive's address make a definition; what cannot be
// one is refused with the reason and changes nothing.
TEST(CustomPackageStore, AdditionsAreCheckedAndRemovalsSaved) {
    IsolatedUser user;
    UserDefaults& d = *user.defaults;
    QSignalSpy announced(&CustomPackageNotifier::shared(), &CustomPackageNotifier::didChange);
    // No value means success; otherwise the result is the reason to show. Both inputs are trimmed,
    // and the id is "user-" followed by the name in lower case without its space, so "My Tool"
    // becomes user-mytool.
    EXPECT_EQ(addCustomPackage(d, "  My Tool ", " https://example.org/dl/mytool.lha "), std::nullopt);
    EXPECT_EQ(loadCustomPackages(d), (std::vector<CustomPackageDefinition>{
                                         {"user-mytool", "My Tool", "https://example.org/dl/mytool.lha"}}));
    EXPECT_EQ(announced.count(), 1);

    // "my-tool!" also reduces to mytool, so it collides although its address differs, and the
    // message names the package already there. The NUL is added as a QChar because a plain literal
    // would end at it. "Workbench Utilities Collection 123" comes to 31 characters once its spaces
    // are dropped, one too many.
    const std::pair<std::pair<QString, QString>, QString> refused[] = {
        {{"   ", "https://example.org/a.lha"}, "Enter a name for the package."},
        {{"Other", "ftp://example.org/a.lha"},
         "Enter the address of an LHA archive, beginning with http:// or https://."},
        {{"Other", "example.org/a.lha"},
         "Enter the address of an LHA archive, beginning with http:// or https://."},
        {{"Other", "file:///home/amiga/a.lha"},
         "Enter the address of an LHA archive, beginning with http:// or https://."},
        {{"Other", "https://"}, "Enter the address of an LHA archive, beginning with http:// or https://."},
        {{"my-tool!", "http://example.org/other.lha"},
         "My Tool has the identifier user-mytool already. Choose another name."},
        {{"Other", QString("https://example.org/ot") + QChar(0) + "her.lha"},
         "The address of Other holds a control character, which a file name cannot take. Enter the "
         "address without it."},
        {{"Other", "https://example.org/a\x1b[31m.lha"},
         "The address of Other holds a control character, which a file name cannot take. Enter the "
         "address without it."},
        {{"Workbench Utilities Collection 123", "https://example.org/long.lha"},
         "Workbench Utilities Collection 123 would be installed in the drawer "
         "WorkbenchUtilitiesCollection123, "
         "longer than the 30 characters an Amiga filesystem takes. Choose a shorter name."},
    };
    for (const auto& [input, reason] : refused) {
        EXPECT_EQ(addCustomPackage(d, input.first, input.second), reason) << input.first.toStdString();
        // The one definition is still My Tool, added above.
        EXPECT_EQ(loadCustomPackages(d).size(), 1u);
    }
    EXPECT_EQ(announced.count(), 1) << "a refused addition writes nothing";

    EXPECT_EQ(addCustomPackage(d, "Second", "http://example.org/second.lha"), std::nullopt);
    EXPECT_EQ(addCustomPackage(d, "Workbench Utilities Collection 12", "https://example.org/d.lha"),
              std::nullopt)
        << "thirty characters fit";
    // Removal goes by id, not by the name that was typed.
    removeCustomPackage(d, "user-workbenchutilitiescollection12");
    removeCustomPackage(d, "user-mytool");
    EXPECT_EQ(loadCustomPackages(d), (std::vector<CustomPackageDefinition>{
                                         {"user-second", "Second", "http://example.org/second.lha"}}));
    // One announcement for My Tool, two for the later additions and two for the removals make
    // five; the refusals add none.
    EXPECT_EQ(announced.count(), 5);
}
