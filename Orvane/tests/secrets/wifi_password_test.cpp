/*
 * Checks the two places a Wi-Fi password can come from: the store's "wifi:" accounts and the
 * networks saved on this computer, read through nmcli. Test backends stand in for the keychain and
 * note the calls they get, and a fake nmcli replays fixed answers. A lookup lists the connections,
 * asks for their SSIDs, asks a matching one for its password, and ends as found, not found,
 * declined or failed. The asynchronous tests must turn the event loop themselves, because answers
 * are delivered on the thread of the context object and not on the worker.
 */
#include "Orvane/core/secrets/SecretStore.hpp"
#include "Orvane/core/secrets/WiFiPasswordLookup.hpp"

#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include "Orvane/tests/support/FakeNmcli.hpp"
#include "Orvane/tests/support/HeldSecretBackend.hpp"
#include "testing/TempFiles.hpp"
#include "testing/qt/EventLoop.hpp"
#include "testing/qt/MessageCapture.hpp"

using namespace std::chrono_literals;
using namespace Orvane;
using namespace AppCoreTestSupport;
using namespace AppCoreTestSupport::Nmcli;

TEST(WiFiPassword, SavingAndFillingPerNetwork) {
    auto backend = std::make_shared<InMemorySecretBackend>();
    SecretStore store(backend);
    QSignalSpy changes(&store, &SecretStore::didChange);

    // The name is trimmed before it becomes the account, so "  Home Net\t" is stored under
    // "wifi:Home Net". The read before the write is how the store finds out whether the password
    // differs from the saved one.
    store.setWiFiPassword("pw one", "  Home Net\t");
    EXPECT_EQ(backend->calls(), (QStringList{"read wifi:Home Net", "write wifi:Home Net"}));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(store.savedWiFiPassword("Home Net", ""), "pw one");

    // Of the three saves below, the first reads the item, finds the same text and stops. The empty
    // password and the blank name are turned away before the keychain is asked, which leaves a
    // single read in the list.
    backend->clearCalls();
    store.setWiFiPassword("pw one", "Home Net");
    store.setWiFiPassword("", "Home Net");
    store.setWiFiPassword("pw", " \t ");
    EXPECT_EQ(backend->calls(), (QStringList{"read wifi:Home Net"}))
        << "equal, empty or nameless saves wrote";
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(store.savedWiFiPassword("Home Net", ""), "pw one") << "an empty password removed the saved one";

    // Line breaks are part of the name; the password is never trimmed.
    store.setWiFiPassword(" spaced ", "Home Net\n");
    EXPECT_TRUE(backend->hasItem("wifi:Home Net\n"));
    EXPECT_EQ(store.savedWiFiPassword("Home Net\n", ""), " spaced ");

    // The second argument is what the password field already holds. Any text there means nothing
    // is offered, even though "Home Net" has a saved password.
    EXPECT_EQ(store.savedWiFiPassword("Home Net", "typed"), std::nullopt)
        << "an entered password was replaced";
    EXPECT_EQ(store.savedWiFiPassword("  ", ""), std::nullopt);
    EXPECT_EQ(store.savedWiFiPassword("Unknown", ""), std::nullopt);
    // A failing read looks the same as a missing item to this caller: nothing to fill in.
    backend->setFailReads(true);
    EXPECT_EQ(store.savedWiFiPassword("Home Net", ""), std::nullopt);
}

TEST(WiFiPassword, NetworkManagerAnswers) {
    // In memory this is -o:dd\name: a leading dash as in an option, and a colon and a backslash,
    // which nmcli's terse output uses as separator and escape.
    const std::string odd = "-o:dd\\name";
    // One scripted nmcli and the lookup it must lead to. An answer pairs an argument list with the
    // output for it, optionally followed by error text and exit status.
    struct Case {
        const char* what;
        std::vector<NmcliAnswer> answers;
        QString name;
        MacWiFiLookup expected;
    };
    // Only the line end is cut from a password: "s3cret:pass\word \n" keeps its colon, backslash
    // and trailing space. An empty password moves the search on to the next connection of that
    // name, and gives "not found" if there is none. Refusal is told from other failures by more
    // than a non-zero status: the "Not authorized" answer with status 1 is declined, while 8 and
    // 10 are passed on as failures. The oversized listing, 1100 * 1024 = 1126400 bytes, fails with
    // status 0.
    const std::vector<Case> cases{
        {"a saved password",
         {{listArgs, listing},
          {ssidArgs(uuidA), "Office\n"},
          {ssidArgs(uuidB), "Home\n"},
          {pskArgs(uuidB), "s3cret:pass\\word \n"}},
         "Home",
         MacWiFiLookup::found("s3cret:pass\\word ")},
        {"a name nmcli could mistake for an option or escape",
         {{listArgs, listing},
          {ssidArgs(uuidA), odd + "\n"},
          {pskArgs(uuidA), "pw\n"},
          {ssidArgs(uuidB), "other\n"}},
         QString::fromStdString(odd),
         MacWiFiLookup::found("pw")},
        {"two connections of one network, the first without a password",
         {{listArgs, listing},
          {ssidArgs(uuidA), "Home\n"},
          {pskArgs(uuidA), "\n"},
          {ssidArgs(uuidB), "Home\n"},
          {pskArgs(uuidB), "second\n"}},
         "Home",
         MacWiFiLookup::found("second")},
        {"no connection of that name",
         {{listArgs, listing}, {ssidArgs(uuidA), "Office\n"}, {ssidArgs(uuidB), "Home 2\n"}},
         "Home",
         MacWiFiLookup::notFound()},
        {"an empty password",
         {{listArgs, listing}, {ssidArgs(uuidA), "Home\n"}, {pskArgs(uuidA), "\n"}, {ssidArgs(uuidB), "x\n"}},
         "Home",
         MacWiFiLookup::notFound()},
        {"an SSID that is not UTF-8",
         {{listArgs, listing}, {ssidArgs(uuidA), "Ho\xffme\n"}, {ssidArgs(uuidB), "x\n"}},
         "Home",
         MacWiFiLookup::notFound()},
        {"access refused",
         {{listArgs, listing},
          {ssidArgs(uuidA), "Home\n"},
          {pskArgs(uuidA), "", "Error: Failed to get secrets: Not authorized to view secrets.\n", 1},
          {ssidArgs(uuidB), "x\n"}},
         "Home",
         MacWiFiLookup::declined()},
        {"NetworkManager not running",
         {{listArgs, "", "Error: NetworkManager is not running.\n", 8}},
         "Home",
         MacWiFiLookup::failed(8)},
        {"a failing psk read",
         {{listArgs, listing},
          {ssidArgs(uuidA), "Home\n"},
          {pskArgs(uuidA), "", "boom\n", 10},
          {ssidArgs(uuidB), "x\n"}},
         "Home",
         MacWiFiLookup::failed(10)},
        {"a listing beyond the output cap",
         {{listArgs, std::string(1100 * 1024, 'x')}},
         "Home",
         MacWiFiLookup::failed(0)},
    };
    // Captures across all the cases, so the check after the loop covers whatever any lookup
    // logged, not just the line built here.
    OrvaneTesting::MessageCapture log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeNmcli nmcli(c.answers);
        const auto answer = lookUpMacWiFiPassword(c.name);
        EXPECT_EQ(int(answer.kind), int(c.expected.kind));
        EXPECT_EQ(answer.password, c.expected.password);
        EXPECT_EQ(answer.status, c.expected.status);
        const QString line = wifiLookupMessage(answer, c.name);
        // Every string contains the empty string, so without this guard each lookup that found no
        // password would fail the check.
        if (!answer.password.isEmpty())
            EXPECT_FALSE(line.contains(answer.password));
    }
    for (const auto& m : log.messages())
        for (const char* secret : {"s3cret", "second"})
            EXPECT_FALSE(m.contains(secret)) << m.toStdString();
}

TEST(WiFiPassword, MissingOrHangingNmcliFails) {
    {
        // False leaves nmcli out altogether, and the lookup reports 127, the status shells use for
        // a command that is not found. The block removes this fake before the next one is set up.
        FakeNmcli none({}, false);
        EXPECT_EQ(lookUpMacWiFiPassword("Home"), MacWiFiLookup::failed(127));
    }
    FakeNmcli hanging({{listArgs, "", "", 0, true}});
    WiFiLookupOptions quick;
    quick.timeout = 300ms; // clock-ok: must run out, as the stand-in nmcli hangs
    // Running out of time is reported as 124, the same status the timeout command gives, so it can
    // be told from a missing program.
    EXPECT_EQ(lookUpMacWiFiPassword("Home", quick), MacWiFiLookup::failed(124));
}

TEST(WiFiPassword, FetchRunsOffTheMainThreadAndAppliesOnlyToTheSameNetwork) {
    FakeNmcli nmcli({{listArgs, listing},
                     {ssidArgs(uuidA), "Home\n"},
                     {pskArgs(uuidA), "pw\n"},
                     {ssidArgs(uuidB), "x\n"}});
    QObject context;
    std::optional<std::pair<QString, MacWiFiLookup>> got;
    QThread* deliveredOn = nullptr;
    // A blank name starts no lookup: the call returns false and the callback must not run, which
    // is why the callback itself is a failure.
    EXPECT_FALSE(
        fetchWiFiPassword(" \t", &context, [&](const QString&, const MacWiFiLookup&) { ADD_FAILURE(); }));
    ASSERT_TRUE(fetchWiFiPassword("  Home ", &context, [&](const QString& name, const MacWiFiLookup& answer) {
        got = {name, answer};
        deliveredOn = QThread::currentThread();
    }));
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return got.has_value(); }, 10s));
    // The callback gets the trimmed name, not the text passed in. That is the name to compare with
    // the field when the answer arrives.
    EXPECT_EQ(got->first, "Home");
    EXPECT_EQ(got->second, MacWiFiLookup::found("pw"));
    EXPECT_EQ(deliveredOn, context.thread());

    // The field may have moved on to another network while nmcli ran.
    EXPECT_TRUE(appliesToCurrentNetwork("Home  ", "Home", got->second));
    // Both conditions have to hold: the field still names the network that was asked for, and the
    // answer carries a password. A declined lookup changes nothing even for the right network.
    EXPECT_FALSE(appliesToCurrentNetwork("Office", "Home", got->second));
    EXPECT_FALSE(appliesToCurrentNetwork("Home", "Home", MacWiFiLookup::declined()));

    // A context that has gone gets nothing.
    bool called = false;
    {
        // Destroyed at the end of this block, soon after the lookup starts. The flag the callback
        // would set is declared outside the block, so it can still be checked afterwards.
        QObject shortLived;
        ASSERT_TRUE(fetchWiFiPassword("Home", &shortLived,
                                      [&](const QString&, const MacWiFiLookup&) { called = true; }));
    }
    // clock-ok: a while for an answer that must NOT come; a slow machine only misses it
    OrvaneTesting::spinFor(800ms);
    EXPECT_FALSE(called);
}

TEST(WiFiPassword, LogLines) {
    const QString name = "Café";
    EXPECT_EQ(wifiLookupMessage(MacWiFiLookup::found("pw"), name),
              "Wi-Fi password for “Café” taken from this computer's saved networks.");
    // The status is printed as it stands, sign included, so -10 appears as "-10".
    EXPECT_EQ(wifiLookupMessage(MacWiFiLookup::failed(-10), name),
              "⚠️ Could not read the Wi-Fi password for “Café” (nmcli exit status -10).");
    EXPECT_EQ(wifiLookupMessage(MacWiFiLookup::declined(), name),
              "⚠️ Access to the Wi-Fi password for “Café” was declined.");
    EXPECT_EQ(
        wifiLookupMessage(MacWiFiLookup::notFound(), name),
        "⚠️ No Wi-Fi password saved on this computer for “Café” — only networks this computer has "
        "joined can "
        "be used.");
}

TEST(WiFiPassword, TheWindowsAskTheKeychainOnAWorker) {
    auto backend = std::make_shared<HeldSecretBackend>();
    backend->setItem("wifi:Home", "saved pw");
    SecretStore store(backend);
    QObject context;
    std::optional<SecretRead> heard;
    Qt::HANDLE answeredOn = nullptr;
    // Held before the read is asked for. If the read ran on this thread, the call below could not
    // return, because the release comes later from this same thread.
    backend->setHeld(true);
    store.getLater("wifi:Home", &context, [&](const SecretRead& read) {
        heard = read;
        answeredOn = QThread::currentThreadId();
    });
    // clock-ok: the keychain is held until released below, so nothing may be heard however long this takes
    OrvaneTesting::spinFor(200ms); // the event loop turns while the keychain waits
    EXPECT_FALSE(heard.has_value());
    backend->setHeld(false);
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return heard.has_value(); }));
    EXPECT_EQ(heard->value, "saved pw");
    // The keychain is asked on a worker, but the answer comes back on the thread that owns the
    // context, so a callback may touch window state.
    EXPECT_EQ(answeredOn, QThread::currentThreadId());

    QSignalSpy changes(&store, &SecretStore::didChange);
    backend->setHeld(true);
    // The delayed save trims the name as the direct one does: " Home " is announced as
    // "wifi:Home".
    store.setWiFiPasswordLater("new pw", " Home ");
    // clock-ok: the keychain is held until released below, so nothing may change however long this takes
    OrvaneTesting::spinFor(100ms);
    EXPECT_EQ(changes.count(), 0);
    backend->setHeld(false);
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return changes.count() == 1; }));
    EXPECT_EQ(changes.at(0).at(0).toString(), "wifi:Home");
    EXPECT_EQ(store.savedWiFiPassword("Home", ""), "new pw");
}
