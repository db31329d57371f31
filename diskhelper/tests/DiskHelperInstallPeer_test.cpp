#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "diskhelper/kit/HelperCall.hpp"
#include "testing/DiskHelperProcess.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

namespace fs = std::filesystem;

namespace {

std::string textOf(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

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
    EXPECT_NE(
        textOf(units / "orvane-diskhelper.service").find("ExecStart=/usr/libexec/orvane/OrvaneDiskHelper\n"),
        std::string::npos);
    const std::string socket = textOf(units / "orvane-diskhelper.socket");
    for (const char* line :
         {"ListenStream=/run/orvane-diskhelper.sock\n", "SocketMode=0660\n", "SocketGroup=orvane-disk\n"})
        EXPECT_NE(socket.find(line), std::string::npos) << line;
    EXPECT_NE(textOf(policy).find(">/usr/libexec/orvane/OrvaneDiskHelper</annotate>"), std::string::npos);
    EXPECT_NE(textOf(root / "usr/lib/sysusers.d/orvane-disk.conf").find("\ng orvane-disk -\n"),
              std::string::npos);

    const auto verified = OrvaneTesting::runTool(
        {"systemd-analyze", "verify", "--root=" + root.string(), "--man=no", "--recursive-errors=no",
         (units / "orvane-diskhelper.socket").string(), (units / "orvane-diskhelper.service").string()},
        "systemd", 120);
    EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
    EXPECT_EQ(verified.err, "");

    const auto parsed = OrvaneTesting::runTool({"xmllint", "--noout", policy.string()}, "libxml2-utils", 60);
    EXPECT_EQ(parsed.exitCode, 0) << parsed.err;
}

TEST(DiskHelperInstallPeer, ServesTheSocketSystemdHandsOver) {
    OrvaneTesting::DiskHelperProcess helper(ORVANE_DISKHELPER_PATH,
                                            {.group = ::getgid(), .socketActivated = true});
    const auto answer = DiskHelperKit::callHelper(
        helper.socketPath(), {DiskHelperKit::HelperRequest::Op::helperVersion, "", false},
        std::chrono::seconds(10));
    EXPECT_EQ(answer.reply.version, std::optional<std::string>("1.0"));
}
