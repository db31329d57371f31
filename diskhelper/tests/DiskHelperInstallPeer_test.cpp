#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "diskhelper/kit/HelperCall.hpp"
#include "testing/DiskHelperProcess.hpp"
#include "testing/HangLimit.hpp"
#include "testing/LoopDevice.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"
#include "testing/TestText.hpp"

namespace fs = std::filesystem;
using OrvaneTesting::fileText;

TEST(DiskHelperInstallPeer, StagesUnitsThatSystemdAcceptsAndAPolicyThatParses) {
    OrvaneTesting::TempDir destination;
    const auto staged =
        OrvaneTesting::runShell("DESTDIR='" + destination.path().string() +
                                    "' '" DISKHELPER_SOURCE_DIR "/install' '" ORVANE_DISKHELPER_PATH "'",
                                {{"install", "coreutils"}, {"sed", "sed"}});
    ASSERT_EQ(staged.exitCode, 0) << staged.err;

    const fs::path root = destination.path();
    const fs::path helper = root / "usr/libexec/orvane/OrvaneDiskHelper";
    const fs::path units = root / "usr/lib/systemd/system";
    const fs::path policy = root / "usr/share/polkit-1/actions/org.orvane.diskhelper.policy";
    struct stat st {};
    ASSERT_EQ(::stat(helper.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_NE(fileText(units / "orvane-diskhelper.service")
                  .find("ExecStart=/usr/libexec/orvane/OrvaneDiskHelper\n"),
              std::string::npos);
    const std::string socket = fileText(units / "orvane-diskhelper.socket");
    for (const char* line :
         {"ListenStream=/run/orvane-diskhelper.sock\n", "SocketMode=0660\n", "SocketGroup=orvane-disk\n"})
        EXPECT_NE(socket.find(line), std::string::npos) << line;
    EXPECT_NE(fileText(policy).find(">/usr/libexec/orvane/OrvaneDiskHelper</annotate>"), std::string::npos);
    EXPECT_NE(fileText(root / "usr/lib/sysusers.d/orvane-disk.conf").find("\ng orvane-disk -\n"),
              std::string::npos);

    const auto verified = OrvaneTesting::runTool(
        {"systemd-analyze", "verify", "--root=" + root.string(), "--man=no", "--recursive-errors=no",
         (units / "orvane-diskhelper.socket").string(), (units / "orvane-diskhelper.service").string()},
        "systemd", 120);
    EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
    EXPECT_EQ(verified.err, "");

    const auto parsed = OrvaneTesting::runTool({"xmllint", "--noout", policy.string()}, "libxml2-utils", 60);
    EXPECT_EQ(parsed.exitCode, 0) << parsed.err;

    // The service keeps its sandbox: systemd rates its exposure at most 2.0 of 10 ("OK").
    const auto rated = OrvaneTesting::runTool({"systemd-analyze", "security", "--offline=yes",
                                               "--threshold=20", "--root=" + root.string(), "--no-pager",
                                               (units / "orvane-diskhelper.service").string()},
                                              "systemd", 120);
    EXPECT_EQ(rated.exitCode, 0) << rated.out << rated.err;
    EXPECT_NE(rated.out.find(" OK "), std::string::npos) << rated.out;
}

// Installing for real on a system that cannot enable the socket fails with the reason, and says
// "done" only once the socket is enabled. Run in a mount namespace of its own with a /run of its
// own (whether systemd seems to run) and stand-ins for getent (the group exists) and systemctl,
// so that nothing of this computer's system changes.
TEST(DiskHelperInstallPeer, AnInstallThatCannotEnableTheSocketFailsWithTheReason) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a mount namespace of its own needs root";
    OrvaneTesting::requireTool("unshare", "util-linux");
    OrvaneTesting::TempDir temp;
    const fs::path bin = temp / "bin";
    fs::create_directories(bin);
    OrvaneTesting::writeText(bin / "getent", "#!/bin/sh\nexit 0\n");
    OrvaneTesting::writeText(bin / "systemctl",
                             "#!/bin/sh\necho \"systemctl $*\" >>'" + (temp / "calls").string() +
                                 "'\n[ \"$1\" != enable ] || [ ! -e '" + (temp / "enable-fails").string() +
                                 "' ] || { echo 'Failed to enable unit: Access denied' >&2; exit 1; }\n");
    fs::permissions(bin / "getent", fs::perms::owner_all);
    fs::permissions(bin / "systemctl", fs::perms::owner_all);
    struct Case {
        const char* what;
        bool systemdRuns;
        bool enableFails;
        int status;
        std::string said; // on standard error, or "done" on standard output
    };
    const std::vector<Case> cases = {
        {"no systemd", false, false, 1,
         "install: systemd is not running here, so orvane-diskhelper.socket cannot be enabled; nothing was "
         "installed (set DESTDIR to stage the files for a system that runs systemd)\n"},
        {"enabling fails", true, true, 1,
         "Failed to enable unit: Access denied\ninstall: could not enable orvane-diskhelper.socket; the disk "
         "helper is installed but nobody can reach it\n"},
        {"enabled", true, false, 0, "done"},
    };
    for (const auto& c : cases) {
        const fs::path prefix = temp / c.what / "usr";
        if (c.enableFails)
            OrvaneTesting::writeText(temp / "enable-fails", "");
        else
            fs::remove(temp / "enable-fails");
        const std::string run = std::string("mount -t tmpfs none /run && ") +
                                (c.systemdRuns ? "mkdir -p /run/systemd/system && " : "") + "PATH='" +
                                bin.string() + "':$PATH exec '" DISKHELPER_SOURCE_DIR "/install' --prefix '" +
                                prefix.string() + "' '" ORVANE_DISKHELPER_PATH "'";
        const auto result = [&] {
            const OrvaneTesting::LoopMountLock makingNamespace;
            return OrvaneTesting::runTool({"unshare", "--mount", "sh", "-c", run}, "util-linux", 120);
        }();
        EXPECT_EQ(result.exitCode, c.status) << c.what << ": " << result.out << result.err;
        if (c.status == 0) {
            EXPECT_NE(result.out.find("install: done."), std::string::npos) << c.what << ": " << result.out;
            EXPECT_TRUE(fs::exists(prefix / "libexec/orvane/OrvaneDiskHelper")) << c.what;
        } else {
            EXPECT_EQ(result.err, c.said) << c.what;
            EXPECT_EQ(result.out.find("done"), std::string::npos) << c.what << ": " << result.out;
        }
        EXPECT_EQ(fs::exists(prefix), c.systemdRuns)
            << c.what << ": files are copied only where they can serve";
    }
    EXPECT_EQ(fileText(temp / "calls"),
              "systemctl daemon-reload\nsystemctl enable --now orvane-diskhelper.socket\n"
              "systemctl daemon-reload\nsystemctl enable --now orvane-diskhelper.socket\n");
}

TEST(DiskHelperInstallPeer, ServesTheSocketSystemdHandsOver) {
    OrvaneTesting::DiskHelperProcess helper(ORVANE_DISKHELPER_PATH,
                                            {.group = ::getgid(), .socketActivated = true});
    const auto answer = DiskHelperKit::callHelper(
        helper.socketPath(), {DiskHelperKit::HelperRequest::Op::helperVersion, "", false},
        OrvaneTesting::hangLimit());
    EXPECT_EQ(answer.reply.version, std::optional<std::string>("1.0"));
}

// Started by its socket, the helper goes once it has had nothing to do, so that the program an
// upgrade installed serves the next connection; until then it serves as ever.
TEST(DiskHelperInstallPeer, AHelperTheSocketStartedEndsWhenIdle) {
    OrvaneTesting::DiskHelperProcess helper(
        ORVANE_DISKHELPER_PATH,
        {.group = ::getgid(), .socketActivated = true, .extraArguments = {"--idle-exit", "1"}});
    const auto answer = DiskHelperKit::callHelper(
        helper.socketPath(), {DiskHelperKit::HelperRequest::Op::helperVersion, "", false},
        OrvaneTesting::hangLimit());
    EXPECT_EQ(answer.reply.version, std::optional<std::string>("1.0"));
    EXPECT_EQ(helper.waitForExit(), 0);
    EXPECT_NE(helper.log().find("no connection for 1 s: exiting; the socket starts the helper again\n"),
              std::string::npos)
        << helper.log();
}
