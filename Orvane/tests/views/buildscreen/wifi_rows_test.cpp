// The Wi-Fi rows: the saved password filled once typing stops, "From this computer" through a
// stand-in nmcli, and the password kept out of the log, the log file and the settings.

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include "Orvane/tests/support/FakeNmcli.hpp"
#include "Orvane/tests/views/buildscreen/SectionTesting.hpp"
#include "testing/qt/Screenshot.hpp"

using namespace Orvane;
using namespace BuildKit;
using namespace SectionTesting;
using namespace AppCoreTestSupport;
using namespace AppCoreTestSupport::Nmcli;
using MainWindowTesting::shown;
using OrvaneTesting::saveScreenshot;
namespace fs = std::filesystem;

namespace {

int secretReads(const Harness& h) {
    int reads = 0;
    for (const QString& call : h.user.backend->calls())
        if (call.startsWith("read wifi:"))
            ++reads;
    return reads;
}

} // namespace

TEST(BuildSections, WiFiPasswordSavedForTheNetwork) {
    Harness h;
    h.user.backend->setItem("wifi:Home5", "saved-pass-1");
    showWith(h, UIMode::advanced,
             [](BuildConfiguration& c) { c.hardware.targetPlatform = TargetPlatform::pistorm; });
    auto* name = widget<QLineEdit>(h, "wifiSSID");
    auto* password = widget<QLineEdit>(h, "wifiPassword");
    EXPECT_EQ(name->placeholderText(), "(optional)");
    EXPECT_FALSE(shown(widget<QWidget>(h, "wifiPasswordRow"))) << "no password without a network";
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    h.user.backend->clearCalls();

    // Five keystrokes, each shown in the rows before the next, with no timer run between them (as
    // typed within half a second on any machine): one look-up, for the whole name.
    name->setFocus();
    for (const char* key : {"H", "o", "m", "e", "5"}) {
        QTest::keyClicks(name, key);
        QCoreApplication::sendPostedEvents();
    }
    EXPECT_EQ(h.vm().wifiConfig().ssid, "Home5");
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return h.vm().wifiConfig().password == "saved-pass-1"; }));
    EXPECT_EQ(secretReads(h), 1);
    EXPECT_EQ(password->text(), "saved-pass-1");
    EXPECT_TRUE(shown(widget<QWidget>(h, "wifiPasswordRow")));
    EXPECT_TRUE(saveScreenshot(*widget<QWidget>(h, "networkCard"), "wifi-rows"));

    // A typed password is never replaced by the saved one.
    typeInto(password, "mine");
    typeInto(name, "Home5 ");
    // clock-ok: past the look-up's half second, for a fill that must NOT come; a slow machine only misses it
    OrvaneTesting::spinFor(std::chrono::milliseconds(700));
    EXPECT_EQ(h.vm().wifiConfig().password, "mine");

    // The rows are only for the PiStorm.
    h.vm().setTargetPlatform(TargetPlatform::classic);
    settle();
    EXPECT_FALSE(shown(widget<QWidget>(h, "wifiRows")));
}

TEST(BuildSections, WiFiPasswordFromThisComputer) {
    Harness h;
    showWith(h, UIMode::advanced, [](BuildConfiguration& c) {
        c.hardware.targetPlatform = TargetPlatform::pistorm;
        c.network.wifiConfig = {"Home", ""};
    });
    auto* button = widget<QPushButton>(h, "wifiFromThisComputer");
    EXPECT_EQ(button->text(), "From this computer");
    EXPECT_EQ(button->toolTip(),
              "Use the password NetworkManager saved for this network; the system may ask you first.");
    const std::string secret = "nm-secret\nwith a line feed";
    struct Case {
        std::vector<NmcliAnswer> answers;
        std::string line;
    };
    const Case cases[] = {
        {{{listArgs, "", "Error: NetworkManager is not running.\n", 8}},
         "⚠️ Could not read the Wi-Fi password for “Home” (nmcli exit status 8)."},
        {{{listArgs, listing},
          {ssidArgs(uuidA), "Home\n"},
          {pskArgs(uuidA), "", "Error: Failed to get secrets: Not authorized to view secrets.\n", 1},
          {ssidArgs(uuidB), "x\n"}},
         "⚠️ Access to the Wi-Fi password for “Home” was declined."},
        {{{listArgs, listing}, {ssidArgs(uuidA), "Office\n"}, {ssidArgs(uuidB), "Home 2\n"}},
         "⚠️ No Wi-Fi password saved on this computer for “Home” — only networks this computer has "
         "joined "
         "can be "
         "used."},
        {{{listArgs, listing},
          {ssidArgs(uuidA), "Home\n"},
          {pskArgs(uuidA), "nm-secret\n"},
          {ssidArgs(uuidB), "x\n"}},
         "Wi-Fi password for “Home” taken from this computer's saved networks."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        FakeNmcli nmcli(c.answers);
        button->click();
        EXPECT_TRUE(h.logged(c.line));
    }
    EXPECT_EQ(h.vm().wifiConfig().password, "nm-secret") << "only the found answer fills the field";

    // A name of blanks asks nothing and logs nothing.
    h.vm().setWifiConfig({" \t ", ""});
    settle();
    const size_t lines = h.vm().log().lines().size();
    button->click();
    // clock-ok: a while for a line that must NOT come; a slow machine only misses it
    OrvaneTesting::spinFor(std::chrono::milliseconds(200));
    EXPECT_EQ(h.vm().log().lines().size(), lines);

    // A password with a line feed, saved when a build is asked for, reaches neither the log, its
    // file nor the settings file.
    h.vm().setWifiConfig({"Home", secret});
    h.vm().build(false); // the Build button stays off without install media
    settle();
    h.vm().log().drainNow();
    for (const auto& line : h.vm().log().lines())
        EXPECT_EQ(line.find("nm-secret"), std::string::npos) << line;
    ASSERT_TRUE(h.user.defaults->synchronize());
    EXPECT_EQ(AppCoreTestSupport::readText(h.user.defaults->filePath()).find("nm-secret"), std::string::npos);
    for (const auto& entry : fs::recursive_directory_iterator(h.user.dir.path()))
        if (entry.is_regular_file() && entry.path().string().find("Logs") != std::string::npos)
            EXPECT_EQ(AppCoreTestSupport::readText(entry.path()).find("nm-secret"), std::string::npos)
                << entry.path();
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] {
        return h.user.secrets.savedWiFiPassword("Home", {}) == QString::fromStdString(secret);
    })) << "kept in the secret store instead";
}
