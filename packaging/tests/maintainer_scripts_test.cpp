// The package's maintainer scripts as dpkg runs them on install, upgrade, remove and purge, on a
// system where systemd runs and on one where it does not: the commands they start are stand-ins
// that write down how they were called, and /run is a folder of the test's own (a mount namespace).

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "testing/LoopDevice.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"
#include "testing/TestText.hpp"

namespace fs = std::filesystem;
using OrvaneTesting::fileText;

TEST(DebianPackageScripts, UpgradeEndsTheOldHelperKeepsADisabledSocketAndRemoveAndPurgeForgetIt) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a mount namespace of its own needs root";
    OrvaneTesting::requireTool("unshare", "util-linux");
    OrvaneTesting::TempDir temp;
    const fs::path bin = temp / "bin";
    const fs::path calls = temp / "calls";
    fs::create_directories(bin);
    // The units the administrator disabled, one a line: deb-systemd-helper's was-enabled answers no
    // for those and yes for every other (a unit it has no state of, as on a new install, counts as
    // enabled).
    const fs::path disabledUnits = temp / "disabled-units";
    // The group exists already; every other command says how it was called, and deb-systemd-helper
    // answers was-enabled as above.
    OrvaneTesting::writeText(bin / "getent", "#!/bin/sh\nexit 0\n");
    const std::string record = "#!/bin/sh\necho \"${0##*/} $*\" >>'" + calls.string() + "'\n";
    for (const char* command : {"systemctl", "deb-systemd-invoke", "groupadd", "systemd-sysusers"})
        OrvaneTesting::writeText(bin / command, record);
    const std::string wasEnabled = "[ \"$1\" = --quiet ] && shift\n"
                                   "[ \"$1\" = was-enabled ] || exit 0\n"
                                   "! grep -qxF \"$2\" '" +
                                   disabledUnits.string() + "' 2>/dev/null\n";
    OrvaneTesting::writeText(bin / "deb-systemd-helper", record + wasEnabled);
    for (const auto& entry : fs::directory_iterator(bin))
        fs::permissions(entry.path(), fs::perms::owner_all);

    const std::string socket = "orvane-diskhelper.socket", service = "orvane-diskhelper.service";
    struct Case {
        std::vector<std::string> run; // script and arguments, as dpkg gives them
        bool systemdRuns;
        std::string calls;
        bool socketDisabled = false; // by the administrator, before the upgrade
    };
    const std::string asked =
        "deb-systemd-helper unmask " + socket + "\ndeb-systemd-helper --quiet was-enabled " + socket + "\n";
    const std::string enable = asked + "deb-systemd-helper enable " + socket + "\n";
    // A disabled socket stays disabled (its state only brought up to date) and is not started.
    const std::string keepDisabled = asked + "deb-systemd-helper update-state " + socket + "\n";
    const std::vector<Case> cases = {
        {{"postinst", "configure", ""},
         true,
         enable + "systemctl --system daemon-reload\ndeb-systemd-invoke start " + socket + "\n"},
        {{"postinst", "configure", "0.0.9"},
         true,
         enable + "systemctl --system daemon-reload\ndeb-systemd-invoke stop " + service +
             "\ndeb-systemd-invoke restart " + socket + "\n"},
        {{"postinst", "configure", "0.0.9"}, false, enable},
        {{"postinst", "configure", "0.0.9"},
         true,
         keepDisabled + "systemctl --system daemon-reload\ndeb-systemd-invoke stop " + service + "\n",
         true},
        {{"postinst", "configure", "0.0.9"}, false, keepDisabled, true},
        {{"prerm", "upgrade", "0.2.0"}, true, "deb-systemd-invoke stop " + service + "\n"},
        {{"prerm", "upgrade", "0.2.0"}, false, ""},
        {{"prerm", "remove"}, true, "deb-systemd-invoke stop " + socket + " " + service + "\n"},
        {{"prerm", "remove"}, false, ""},
        {{"postrm", "upgrade", "0.2.0"}, true, "systemctl --system daemon-reload\n"},
        {{"postrm", "remove"},
         true,
         "systemctl --system daemon-reload\ndeb-systemd-helper mask " + socket + "\n"},
        {{"postrm", "remove"}, false, "deb-systemd-helper mask " + socket + "\n"},
        {{"postrm", "purge"},
         false,
         "deb-systemd-helper purge " + socket + "\ndeb-systemd-helper unmask " + socket + "\n"},
    };
    for (const auto& c : cases) {
        fs::remove(calls);
        OrvaneTesting::writeText(disabledUnits, c.socketDisabled ? socket + "\n" : "");
        std::string invocation = "exec sh '" PACKAGING_SOURCE_DIR "/deb/" + c.run[0] + "'";
        for (size_t k = 1; k < c.run.size(); ++k)
            invocation += " '" + c.run[k] + "'";
        const std::string what = invocation.substr(invocation.rfind('/') + 1) +
                                 (c.systemdRuns ? " (systemd)" : "") +
                                 (c.socketDisabled ? " (socket disabled)" : "");
        const std::string script = std::string("mount -t tmpfs none /run && ") +
                                   (c.systemdRuns ? "mkdir -p /run/systemd/system && " : "") + "PATH='" +
                                   bin.string() + "':$PATH " + invocation;
        const auto result = [&] {
            const OrvaneTesting::LoopMountLock makingNamespace;
            return OrvaneTesting::runTool({"unshare", "--mount", "sh", "-c", script}, "util-linux", 120);
        }();
        EXPECT_EQ(result.exitCode, 0) << what << ": " << result.out << result.err;
        EXPECT_EQ(fileText(calls), c.calls) << what;
        EXPECT_EQ(result.err, "") << what;
    }
}
