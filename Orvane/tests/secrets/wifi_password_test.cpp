#include "Orvane/core/secrets/SecretStore.hpp"
#include "Orvane/core/secrets/WiFiPasswordLookup.hpp"

#include <QSignalSpy>
#include <QThread>

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "testing/TempFiles.hpp"
#include "testing/qt/EventLoop.hpp"
#include "testing/qt/MessageCapture.hpp"

using namespace std::chrono_literals;
using namespace Orvane;

namespace {

// A stand-in nmcli first on PATH that answers only the exact argument lists it was given and
// insists on LC_ALL=C; anything else exits 99 naming the arguments.
struct NmcliAnswer {
    std::vector<std::string> arguments;
    std::string out;
    std::string err;
    int exit = 0;
    bool hang = false;
};

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

class FakeNmcli {
public:
    explicit FakeNmcli(const std::vector<NmcliAnswer>& answers, bool install = true) {
        const auto bin = dir_ / "bin";
        std::filesystem::create_directories(bin);
        std::string script = "#!/bin/sh\n[ \"$LC_ALL\" = C ] || { echo 'LC_ALL is not C' >&2; exit 98; }\n";
        for (size_t i = 0; i < answers.size(); ++i) {
            const auto& a = answers[i];
            const auto out = dir_ / ("answer" + std::to_string(i) + ".out");
            const auto err = dir_ / ("answer" + std::to_string(i) + ".err");
            OrvaneTesting::writeText(out, a.out);
            OrvaneTesting::writeText(err, a.err);
            script += "if [ $# -eq " + std::to_string(a.arguments.size()) + " ]";
            for (size_t k = 0; k < a.arguments.size(); ++k)
                script += " && [ \"$" + std::to_string(k + 1) + "\" = " + quoted(a.arguments[k]) + " ]";
            script += "; then\n";
            if (a.hang)
                script += "  exec sleep 60\n";
            script += "  cat " + quoted(out.string()) + "; cat " + quoted(err.string()) + " >&2; exit " +
                      std::to_string(a.exit) + "\nfi\n";
        }
        script += "echo \"unexpected arguments: $*\" >&2\nexit 99\n";
        if (install) {
            OrvaneTesting::writeText(bin / "nmcli", script);
            ::chmod((bin / "nmcli").c_str(), 0755);
        }
        savedPath_ = qgetenv("PATH");
        // Without the stand-in, PATH holds only folders with no nmcli at all.
        const QByteArray rest = install ? savedPath_ : QByteArray("/nonexistent");
        qputenv("PATH", QByteArray::fromStdString(bin.string()) + ":" + rest);
    }
    ~FakeNmcli() { qputenv("PATH", savedPath_); }

private:
    OrvaneTesting::TempDir dir_;
    QByteArray savedPath_;
};

const std::vector<std::string> listArgs{"-t", "-f", "UUID,TYPE", "connection", "show"};
std::vector<std::string> ssidArgs(const std::string& uuid) {
    return {"-e", "no", "-g", "802-11-wireless.ssid", "connection", "show", "uuid", uuid};
}
std::vector<std::string> pskArgs(const std::string& uuid) {
    return {"-s", "-e", "no", "-g", "802-11-wireless-security.psk", "connection", "show", "uuid", uuid};
}

const std::string uuidA = "0f3e2c8a-1111-4a2b-9c3d-aaaaaaaaaaaa";
const std::string uuidB = "7b9d4e1f-2222-4c5d-8e6f-bbbbbbbbbbbb";
const std::string listing = "5a6b7c8d-0000-4000-8000-cccccccccccc:802-3-ethernet\n" + uuidA +
                            ":802-11-wireless\n" + uuidB + ":802-11-wireless\n";

} // namespace

TEST(WiFiPassword, SavingAndFillingPerNetwork) {
    auto backend = std::make_shared<InMemorySecretBackend>();
    SecretStore store(backend);
    QSignalSpy changes(&store, &SecretStore::didChange);

    store.setWiFiPassword("pw one", "  Home Net\t");
    EXPECT_EQ(backend->calls(), (QStringList{"read wifi:Home Net", "write wifi:Home Net"}));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(store.savedWiFiPassword("Home Net", ""), "pw one");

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

    EXPECT_EQ(store.savedWiFiPassword("Home Net", "typed"), std::nullopt)
        << "an entered password was replaced";
    EXPECT_EQ(store.savedWiFiPassword("  ", ""), std::nullopt);
    EXPECT_EQ(store.savedWiFiPassword("Unknown", ""), std::nullopt);
    backend->setFailReads(true);
    EXPECT_EQ(store.savedWiFiPassword("Home Net", ""), std::nullopt);
}

TEST(WiFiPassword, NetworkManagerAnswers) {
    const std::string odd = "-o:dd\\name";
    struct Case {
        const char* what;
        std::vector<NmcliAnswer> answers;
        QString name;
        MacWiFiLookup expected;
    };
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
    OrvaneTesting::MessageCapture log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeNmcli nmcli(c.answers);
        const auto answer = lookUpMacWiFiPassword(c.name);
        EXPECT_EQ(int(answer.kind), int(c.expected.kind));
        EXPECT_EQ(answer.password, c.expected.password);
        EXPECT_EQ(answer.status, c.expected.status);
        const QString line = wifiLookupMessage(answer, c.name);
        if (!answer.password.isEmpty())
            EXPECT_FALSE(line.contains(answer.password));
    }
    for (const auto& m : log.messages())
        for (const char* secret : {"s3cret", "second"})
            EXPECT_FALSE(m.contains(secret)) << m.toStdString();
}

TEST(WiFiPassword, MissingOrHangingNmcliFails) {
    {
        FakeNmcli none({}, false);
        EXPECT_EQ(lookUpMacWiFiPassword("Home"), MacWiFiLookup::failed(127));
    }
    FakeNmcli hanging({{listArgs, "", "", 0, true}});
    WiFiLookupOptions quick;
    quick.timeout = 300ms;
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
    EXPECT_FALSE(
        fetchWiFiPassword(" \t", &context, [&](const QString&, const MacWiFiLookup&) { ADD_FAILURE(); }));
    ASSERT_TRUE(fetchWiFiPassword("  Home ", &context, [&](const QString& name, const MacWiFiLookup& answer) {
        got = {name, answer};
        deliveredOn = QThread::currentThread();
    }));
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return got.has_value(); }, 10s));
    EXPECT_EQ(got->first, "Home");
    EXPECT_EQ(got->second, MacWiFiLookup::found("pw"));
    EXPECT_EQ(deliveredOn, context.thread());

    // The field may have moved on to another network while nmcli ran.
    EXPECT_TRUE(appliesToCurrentNetwork("Home  ", "Home", got->second));
    EXPECT_FALSE(appliesToCurrentNetwork("Office", "Home", got->second));
    EXPECT_FALSE(appliesToCurrentNetwork("Home", "Home", MacWiFiLookup::declined()));

    // A context that has gone gets nothing.
    bool called = false;
    {
        QObject shortLived;
        ASSERT_TRUE(fetchWiFiPassword("Home", &shortLived,
                                      [&](const QString&, const MacWiFiLookup&) { called = true; }));
    }
    OrvaneTesting::spinFor(800ms);
    EXPECT_FALSE(called);
}

TEST(WiFiPassword, LogLines) {
    const QString name = "Café";
    EXPECT_EQ(wifiLookupMessage(MacWiFiLookup::found("pw"), name),
              "Wi-Fi password for “Café” taken from this computer's saved networks.");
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
