// What `cmake --install` and the Debian package put on a system, checked by the desktop's and
// Debian's own tools, and the package installed, used and purged for real.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "testing/MachineLock.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

namespace fs = std::filesystem;
using OrvaneTesting::runTool;
using OrvaneTesting::TempDir;

namespace {

std::string textOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// Width and height from a PNG's header chunk.
std::pair<uint32_t, uint32_t> pngSize(const fs::path& path) {
    const std::string bytes = textOf(path);
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0 || bytes.compare(12, 4, "IHDR") != 0)
        return {0, 0};
    auto be32 = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
               uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
    };
    return {be32(16), be32(20)};
}

const std::vector<std::string> programs = {"Orvane", "diskwright", "glintra", "tamrisk", "orvane-extract"};
const std::vector<int> iconSizes = {16, 22, 24, 32, 48, 64, 128, 256, 512};

// The tree the package is made of: this build installed with DESTDIR under a prefix of /usr, as
// the package does. Made once for the tests that read it.
const fs::path& installedTree() {
    static TempDir stage;
    static const fs::path root = [] {
        const auto installed = runTool({"env", "DESTDIR=" + stage.path().string(), "cmake", "--install",
                                        ORVANE_BUILD_DIR, "--prefix", "/usr"},
                                       "cmake", 600);
        if (installed.exitCode != 0)
            throw std::runtime_error("cmake --install failed: " + installed.out + installed.err);
        return stage.path();
    }();
    return root;
}

// The Debian package of this build, made once with cpack in a folder of its own.
const fs::path& debianPackage() {
    static TempDir output;
    static const fs::path package = [] {
        const auto made = runTool({"cpack", "--config", std::string(ORVANE_BUILD_DIR) + "/CPackConfig.cmake",
                                   "-G", "DEB", "-B", output.path().string()},
                                  "cmake", 1200);
        if (made.exitCode != 0)
            throw std::runtime_error("cpack failed: " + made.out + made.err);
        for (const auto& entry : fs::directory_iterator(output.path()))
            if (entry.path().extension() == ".deb")
                return entry.path();
        throw std::runtime_error("cpack made no .deb: " + made.out);
    }();
    return package;
}

// A program of the package run as a user who never ran Orvane: settings, data and caches of its own
// in `home`.
OrvaneTesting::ToolResult runAsNewUser(const fs::path& home, std::vector<std::string> command) {
    const std::vector<std::string> user = {
        "env", "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
        "XDG_DATA_HOME=" + (home / "data").string(), "XDG_CACHE_HOME=" + (home / "cache").string()};
    command.insert(command.begin(), user.begin(), user.end());
    return runTool(command, "orvane", 600);
}

// apt-get as a script runs it, waiting for another package manager's lock rather than failing.
OrvaneTesting::ToolResult aptGet(std::vector<std::string> arguments) {
    std::vector<std::string> command = {"env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "-y", "-q",
                                        "-o",  "DPkg::Lock::Timeout=600"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runTool(command, "apt", 1200);
}

} // namespace

TEST(InstalledTree, HoldsEveryProgramTheDesktopFilesAndTheHelper) {
    const fs::path usr = installedTree() / "usr";
    for (const auto& program : programs) {
        EXPECT_TRUE(fs::is_regular_file(usr / "bin" / program)) << program;
        EXPECT_EQ(::access((usr / "bin" / program).c_str(), X_OK), 0) << program;
    }
    EXPECT_EQ(::access((usr / "libexec/orvane/OrvaneDiskHelper").c_str(), X_OK), 0);
    for (const char* file : {
             "share/applications/org.orvane.Orvane.desktop",
             "share/metainfo/org.orvane.Orvane.metainfo.xml",
             "share/mime/packages/org.orvane.Orvane.mime.xml",
             "share/mime/packages/orvane-amiga-icon.xml",
             "share/thumbnailers/tamrisk.thumbnailer",
             "share/icons/hicolor/scalable/apps/org.orvane.Orvane.svg",
             "share/orvane/BundledResources/Assets/InputFiles/ListofPackagestoInstall.CSV",
             "share/orvane/profiles/blank-emulator.json",
             "lib/systemd/system/orvane-diskhelper.service",
             "lib/systemd/system/orvane-diskhelper.socket",
             "lib/sysusers.d/orvane-disk.conf",
             "share/polkit-1/actions/org.orvane.diskhelper.policy",
             "share/doc/orvane/copyright",
             "share/doc/orvane/changelog.gz",
         })
        EXPECT_TRUE(fs::is_regular_file(usr / file)) << file;
    for (const int size : iconSizes) {
        const std::string dimensions = std::to_string(size) + "x" + std::to_string(size);
        const fs::path png = usr / "share/icons/hicolor" / dimensions / "apps/org.orvane.Orvane.png";
        EXPECT_EQ(pngSize(png), std::make_pair(uint32_t(size), uint32_t(size))) << png;
    }
    // The desktop entries are the desktop's, not resources the program copies for the user.
    for (const auto& entry : fs::recursive_directory_iterator(usr / "share/orvane"))
        EXPECT_NE(entry.path().extension(), ".desktop") << entry.path();

    // Installed paths, as an installed copy runs them.
    const std::string entry = textOf(usr / "share/applications/org.orvane.Orvane.desktop");
    for (const char* line : {"Exec=Orvane %U\n", "TryExec=Orvane\n", "Icon=org.orvane.Orvane\n",
                             "[Desktop Action extract-amiga-archive]\n", "Exec=orvane-extract %F\n"})
        EXPECT_NE(entry.find(line), std::string::npos) << line;
    EXPECT_NE(textOf(usr / "lib/systemd/system/orvane-diskhelper.service")
                  .find("ExecStart=/usr/libexec/orvane/OrvaneDiskHelper\n"),
              std::string::npos);
}

TEST(InstalledTreePeer, PassesTheDesktopsAndSystemdsOwnChecks) {
    const fs::path root = installedTree();
    const fs::path usr = root / "usr";
    const auto entry =
        runTool({"desktop-file-validate", (usr / "share/applications/org.orvane.Orvane.desktop").string()},
                "desktop-file-utils");
    EXPECT_EQ(entry.exitCode, 0) << entry.out << entry.err;
    EXPECT_EQ(entry.out + entry.err, "");
    const auto metainfo = runTool({"appstreamcli", "validate", "--no-net", "--strict",
                                   (usr / "share/metainfo/org.orvane.Orvane.metainfo.xml").string()},
                                  "appstream");
    EXPECT_EQ(metainfo.exitCode, 0) << metainfo.out << metainfo.err;
    for (const char* xml :
         {"share/mime/packages/org.orvane.Orvane.mime.xml", "share/mime/packages/orvane-amiga-icon.xml",
          "share/polkit-1/actions/org.orvane.diskhelper.policy"}) {
        const auto parsed = runTool({"xmllint", "--noout", (usr / xml).string()}, "libxml2-utils");
        EXPECT_EQ(parsed.exitCode, 0) << xml << ": " << parsed.err;
    }
    const fs::path units = usr / "lib/systemd/system";
    const auto verified = runTool({"systemd-analyze", "verify", "--root=" + root.string(), "--man=no",
                                   "--recursive-errors=no", (units / "orvane-diskhelper.socket").string(),
                                   (units / "orvane-diskhelper.service").string()},
                                  "systemd");
    EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
    EXPECT_EQ(verified.err, "");

    // The MIME database built from our definitions alone tells an Amiga hard disk image from the
    // scientific HDF by its content, and names the icons of Workbench.
    TempDir mime;
    fs::create_directories(mime / "mime/packages");
    fs::copy(usr / "share/mime/packages/org.orvane.Orvane.mime.xml", mime / "mime/packages");
    fs::copy(usr / "share/mime/packages/orvane-amiga-icon.xml", mime / "mime/packages");
    const auto updated = runTool({"update-mime-database", (mime / "mime").string()}, "shared-mime-info");
    ASSERT_EQ(updated.exitCode, 0) << updated.err;
    const std::string globs = textOf(mime / "mime/globs2");
    EXPECT_NE(globs.find(":application/x-amiga-hard-disk-image:*.hdf"), std::string::npos) << globs;
    EXPECT_NE(globs.find(":application/x-amiga-icon:*.info"), std::string::npos) << globs;
}

TEST(InstalledTreePeer, TheInstalledCopyBuildsTheShippedProfileAndFindsItsParts) {
    const fs::path usr = installedTree() / "usr";
    TempDir home;
    auto run = [&](std::vector<std::string> command) {
        return runAsNewUser(home.path(), std::move(command));
    };
    for (const std::string program : {"Orvane", "diskwright"}) {
        const auto version = run({(usr / "bin" / program).string(), "--version"});
        EXPECT_EQ(version.exitCode, 0) << program << ": " << version.err;
        EXPECT_EQ(version.out, program + " " ORVANE_VERSION "\n");
    }
    const fs::path image = home / "blank.hdf";
    const auto built =
        run({(usr / "bin/Orvane").string(), "--build-profile",
             (usr / "share/orvane/profiles/blank-emulator.json").string(), "--output", image.string()});
    EXPECT_EQ(built.exitCode, 0) << built.out << built.err;
    EXPECT_NE(built.out.find("✅ Build complete"), std::string::npos) << built.out;
    const auto listed = run({(usr / "bin/diskwright").string(), "disk", "rdb-info", image.string()});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(listed.out.find("DH0"), std::string::npos) << listed.out;
    // The shipped assets were found where the installed program looks: the user's copy of them.
    EXPECT_TRUE(fs::exists(home / "data/Orvane/Assets/.bundled-version")) << built.out;
}

// The package passes Debian's own check, then is installed with the system's package manager, used,
// and purged: nothing of it stays. One test, so the package is made once. The round trip is for
// root only, as it changes this system, and never where an orvane package is installed already.
TEST(DebianPackagePeer, PassesLintianAndInstallsUsesAndPurgesCleanly) {
    const auto checked =
        runTool({"lintian", "--fail-on", "error", "--no-tag-display-limit", debianPackage().string()},
                "lintian", 1200);
    EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
    // The warnings the package keeps, each for a reason that stands in the README's "Install":
    // the programs document themselves with --help (and diskwright in docs/diskwright.md).
    const std::set<std::string> kept = {"no-manual-page"};
    for (const auto& line : linesOf(checked.out)) {
        if (!line.starts_with("W: ") && !line.starts_with("E: "))
            continue;
        const auto tag = line.substr(line.find(": ", 3) + 2);
        EXPECT_TRUE(kept.contains(tag.substr(0, tag.find(' ')))) << line;
    }

    if (::geteuid() != 0)
        GTEST_SKIP() << "installing a package needs root (CI runs the tests as root)";
    // Another suite on this machine (a second checkout's) may be installing it too.
    OrvaneTesting::MachineLock systemPackages("system-packages");
    if (runTool({"dpkg-query", "-W", "-f=${db:Status-Status}", "orvane"}, "dpkg").out == "installed")
        GTEST_SKIP() << "an orvane package is installed on this computer; this test would replace it";
    const fs::path package = debianPackage();
    const auto installed = aptGet({"install", "--no-install-recommends", package.string()});
    ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;
    struct Purge {
        ~Purge() { aptGet({"purge", "orvane"}); }
    } purgeWhateverHappens;
    const std::vector<std::string> files = linesOf(runTool({"dpkg", "-L", "orvane"}, "dpkg").out);
    ASSERT_FALSE(files.empty());

    TempDir home;
    auto run = [&](std::vector<std::string> command) {
        return runAsNewUser(home.path(), std::move(command));
    };
    for (const std::string program : {"Orvane", "diskwright"}) {
        const auto version = run({program, "--version"});
        EXPECT_EQ(version.exitCode, 0) << program << ": " << version.err;
        EXPECT_EQ(version.out, program + " " ORVANE_VERSION "\n");
    }
    const fs::path png = home / "preview.png";
    const auto previewed =
        run({"glintra", "--png", std::string(ORVANE_FIXTURES_DIR) + "/amiga/adf-dos0-ofs.adf", png.string()});
    EXPECT_EQ(previewed.exitCode, 0) << previewed.err;
    EXPECT_GT(pngSize(png).first, 0u);
    const auto scheme = run({"xdg-mime", "query", "default", "x-scheme-handler/orvane"});
    EXPECT_EQ(scheme.out, "org.orvane.Orvane.desktop\n") << scheme.err;
    const auto adf = run({"gio", "mime", "application/x-amiga-disk-format"});
    EXPECT_NE(adf.out.find("\torg.orvane.Orvane.desktop\n"), std::string::npos) << adf.out << adf.err;
    EXPECT_TRUE(fs::is_regular_file("/usr/share/thumbnailers/tamrisk.thumbnailer"));
    EXPECT_NE(textOf("/etc/group").find("\norvane-disk:"), std::string::npos) << "the group was not made";
    const fs::path image = home / "blank.hdf";
    const auto built = run({"Orvane", "--build-profile", "/usr/share/orvane/profiles/blank-emulator.json",
                            "--output", image.string()});
    EXPECT_EQ(built.exitCode, 0) << built.out << built.err;
    EXPECT_NE(built.out.find("✅ Build complete"), std::string::npos) << built.out;

    const auto purged = aptGet({"purge", "orvane"});
    ASSERT_EQ(purged.exitCode, 0) << purged.out << purged.err;
    for (const auto& file : files)
        if (!fs::is_directory(file))
            EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << file << " stayed after the purge";
    for (const char* folder : {"/usr/share/orvane", "/usr/libexec/orvane", "/usr/share/doc/orvane"})
        EXPECT_FALSE(fs::exists(folder)) << folder;
    for (const char* unitLink : {"/etc/systemd/system/sockets.target.wants/orvane-diskhelper.socket",
                                 "/etc/systemd/system/orvane-diskhelper.socket"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(unitLink))) << unitLink;
}
