// What `cmake --install` and the Debian package put on a system, checked by the desktop's and
// Debian's own tools, and the package installed, used and purged for real.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "testing/MachineLock.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"
#include "testing/TestText.hpp"

namespace fs = std::filesystem;
using OrvaneTesting::fileText;
using OrvaneTesting::runTool;
using OrvaneTesting::TempDir;

namespace {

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
    const std::string bytes = fileText(path);
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0 || bytes.compare(12, 4, "IHDR") != 0)
        return {0, 0};
    auto be32 = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
               uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
    };
    return {be32(16), be32(20)};
}

const std::vector<std::string> programs = {"Orvane", "diskwright", "glintra", "tamrisk", "orvane-extract"};
// The windowed application Orvane becomes: it answers the command line as Orvane, whose manual
// names it.
const std::string windowsProgram = "orvane-windows";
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
    auto installed = programs;
    installed.push_back(windowsProgram);
    for (const auto& program : installed) {
        EXPECT_TRUE(fs::is_regular_file(usr / "bin" / program)) << program;
        EXPECT_EQ(::access((usr / "bin" / program).c_str(), X_OK), 0) << program;
    }
    EXPECT_EQ(::access((usr / "libexec/orvane/OrvaneDiskHelper").c_str(), X_OK), 0);
    for (const char* file : {
             "share/applications/org.orvane.Orvane.desktop",
             "share/applications/org.orvane.glintra.desktop",
             "share/metainfo/org.orvane.Orvane.metainfo.xml",
             "share/mime/packages/org.orvane.Orvane.mime.xml",
             "share/mime/packages/orvane-amiga-icon.xml",
             "share/thumbnailers/tamrisk.thumbnailer",
             "share/icons/hicolor/scalable/apps/org.orvane.Orvane.svg",
             "share/orvane/BundledResources/Assets/InputFiles/ListofPackagestoInstall.CSV",
             "share/orvane/profiles/blank-emulator.json",
             "share/orvane/PackageCatalog.tsv",
             "share/orvane/StepEndpoints.tsv",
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
    // No file names a web or mail address under a domain the project does not hold (the About box's
    // link was one, compiled into the program).
    for (const auto& entry : fs::recursive_directory_iterator(usr))
        if (entry.is_regular_file()) {
            EXPECT_EQ(fileText(entry.path()).find("orvane.org"), std::string::npos) << entry.path();
        }
    // The desktop entries are the desktop's, not resources the program copies for the user.
    for (const auto& entry : fs::recursive_directory_iterator(usr / "share/orvane"))
        EXPECT_NE(entry.path().extension(), ".desktop") << entry.path();

    // Installed paths, as an installed copy runs them.
    const std::string entry = fileText(usr / "share/applications/org.orvane.Orvane.desktop");
    for (const char* line : {"Exec=Orvane %U\n", "TryExec=Orvane\n", "Icon=org.orvane.Orvane\n"})
        EXPECT_NE(entry.find(line), std::string::npos) << line;
    EXPECT_NE(fileText(usr / "lib/systemd/system/orvane-diskhelper.service")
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
    const auto pedantic = runTool({"appstreamcli", "validate", "--no-net", "--pedantic",
                                   (usr / "share/metainfo/org.orvane.Orvane.metainfo.xml").string()},
                                  "appstream");
    EXPECT_EQ(pedantic.exitCode, 0) << pedantic.out << pedantic.err;
    // Software centres offer the application for every file type its menu entry opens (a link
    // scheme is no file type); and it names no web address, as the project has none of its own.
    const std::string component = fileText(usr / "share/metainfo/org.orvane.Orvane.metainfo.xml");
    std::string types = fileText(usr / "share/applications/org.orvane.Orvane.desktop");
    types = types.substr(types.find("\nMimeType=") + 10);
    types = types.substr(0, types.find('\n'));
    int listed = 0;
    for (size_t start = 0, end; (end = types.find(';', start)) != std::string::npos; start = end + 1) {
        const std::string type = types.substr(start, end - start);
        if (type.starts_with("x-scheme-handler/"))
            continue;
        ++listed;
        EXPECT_NE(component.find("<mediatype>" + type + "</mediatype>"), std::string::npos) << type;
    }
    EXPECT_GE(listed, 4) << types;
    for (const char* element : {"<url", "<screenshot", "http"})
        EXPECT_EQ(component.find(element), std::string::npos) << element;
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
}

// Every program answers --help and --version with its text and status 0, and has the manual page
// made from them.
TEST(InstalledTree, EveryProgramDocumentsItself) {
    const fs::path usr = installedTree() / "usr";
    TempDir home;
    for (const auto& program : programs) {
        const auto help = runAsNewUser(
            home.path(), {"env", "QT_QPA_PLATFORM=offscreen", (usr / "bin" / program).string(), "--help"});
        EXPECT_EQ(help.exitCode, 0) << program << ": " << help.err;
        EXPECT_NE(help.out.find(program), std::string::npos) << program << ": " << help.out;
        const auto version = runAsNewUser(
            home.path(), {"env", "QT_QPA_PLATFORM=offscreen", (usr / "bin" / program).string(), "--version"});
        EXPECT_EQ(version.exitCode, 0) << program << ": " << version.err;
        EXPECT_EQ(version.out, program + " " ORVANE_VERSION "\n");
        const fs::path page = usr / "share/man/man1" / (program + ".1.gz");
        const auto text = runTool({"sh", "-c", "gzip -dc '" + page.string() + "'"}, "gzip");
        EXPECT_EQ(text.exitCode, 0) << page << ": " << text.err;
        EXPECT_NE(text.out.find(".TH "), std::string::npos) << page;
        EXPECT_NE(text.out.find("\"" + program + " " ORVANE_VERSION "\""), std::string::npos) << page;

        // The page reads: its name line is what whatis and apropos list, man sets it without a
        // warning, and it tells of every option the program's help names.
        const auto name = runTool({"lexgrog", page.string()}, "man-db");
        EXPECT_EQ(name.exitCode, 0) << name.out << name.err;
        EXPECT_NE(name.out.find(": \"" + program + " - "), std::string::npos) << name.out;
        const auto shown = runTool(
            {"env", "LC_ALL=C.UTF-8", "MANWIDTH=100", "man", "--warnings", "-l", page.string()}, "man-db");
        EXPECT_EQ(shown.exitCode, 0) << shown.err;
        EXPECT_EQ(shown.err, "") << page;
        for (const char* heading : {"\nSYNOPSIS\n", "\nEXIT STATUS\n", "\nEXAMPLES\n"})
            EXPECT_NE(shown.out.find(heading), std::string::npos) << program << ": " << heading;
        // Each usage line of the help is a line of the page's synopsis, not run into a paragraph.
        // A usage line is indented or follows "usage:"; a sentence about the program is neither.
        auto startsWithProgram = [&](std::string line) {
            if (line.starts_with("usage: ") || line.starts_with("Usage: "))
                line.erase(0, 7);
            else if (!line.starts_with(" "))
                return false;
            line.erase(0, line.find_first_not_of(' '));
            return line.starts_with(program + " ");
        };
        const size_t synopsisAt = shown.out.find("\nSYNOPSIS\n");
        const std::string synopsis =
            shown.out.substr(synopsisAt, shown.out.find("\n\n", synopsisAt + 10) - synopsisAt);
        const auto helpLines = linesOf(help.out), synopsisLines = linesOf(synopsis);
        EXPECT_GE(std::count_if(synopsisLines.begin(), synopsisLines.end(), startsWithProgram),
                  std::count_if(helpLines.begin(), helpLines.end(), startsWithProgram))
            << program << ":\n"
            << synopsis;
        std::istringstream words(help.out);
        for (std::string word; words >> word;) {
            const size_t dashes = word.find("--");
            if (dashes == std::string::npos)
                continue;
            const std::string option =
                word.substr(dashes, word.find_first_not_of("-abcdefghijklmnopqrstuvwxyz", dashes) - dashes);
            if (option.size() > 2)
                EXPECT_NE(shown.out.find(option), std::string::npos) << program << "'s page lacks " << option;
        }
    }
    // The windows program, whose options are Orvane's, has a page of its own that man sets.
    const fs::path windowsPage = usr / "share/man/man1" / (windowsProgram + ".1.gz");
    const auto windowsName = runTool({"lexgrog", windowsPage.string()}, "man-db");
    EXPECT_NE(windowsName.out.find(": \"" + windowsProgram + " - "), std::string::npos) << windowsName.out;
    const auto windowsShown = runTool(
        {"env", "LC_ALL=C.UTF-8", "MANWIDTH=100", "man", "--warnings", "-l", windowsPage.string()}, "man-db");
    EXPECT_EQ(windowsShown.exitCode, 0) << windowsShown.err;
    EXPECT_EQ(windowsShown.err, "") << windowsPage;
}

// Every program is built with Debian's hardening: its relocations resolved at start and then read
// only (BIND_NOW, full RELRO), and the stack protector and fortified calls, which the disk helper
// that runs as root must have.
TEST(InstalledTreePeer, EveryProgramIsHardened) {
    if (!ORVANE_HARDENED)
        GTEST_SKIP() << "this build has no hardening flags (a sanitizer build, or ORVANE_HARDEN=OFF); the "
                        "package build has them";
    const fs::path usr = installedTree() / "usr";
    std::vector<fs::path> executables;
    for (const auto& program : programs)
        executables.push_back(usr / "bin" / program);
    executables.push_back(usr / "bin" / windowsProgram);
    executables.push_back(usr / "libexec/orvane/OrvaneDiskHelper");
    for (const auto& executable : executables) {
        const auto dynamic = runTool({"readelf", "--wide", "--dynamic", executable.string()}, "binutils");
        ASSERT_EQ(dynamic.exitCode, 0) << executable << ": " << dynamic.err;
        EXPECT_NE(dynamic.out.find("BIND_NOW"), std::string::npos) << executable.filename() << dynamic.out;
        const auto segments = runTool({"readelf", "--wide", "--segments", executable.string()}, "binutils");
        EXPECT_NE(segments.out.find("GNU_RELRO"), std::string::npos) << executable.filename();
    }
    const auto symbols = runTool(
        {"readelf", "--wide", "--dyn-syms", (usr / "libexec/orvane/OrvaneDiskHelper").string()}, "binutils");
    ASSERT_EQ(symbols.exitCode, 0) << symbols.err;
    EXPECT_NE(symbols.out.find("__stack_chk_fail"), std::string::npos) << symbols.out;
    std::vector<std::string> fortified;
    for (const auto& line : linesOf(symbols.out)) {
        std::istringstream fields(line);
        for (std::string field; fields >> field;)
            if (field.starts_with("__") && field.find("_chk") != std::string::npos &&
                !field.starts_with("__stack_chk_fail"))
                fortified.push_back(field);
    }
    EXPECT_FALSE(fortified.empty()) << symbols.out;

    // The helper has more than the defaults: its functions begin at a branch target mark, for
    // control-flow protection, and a stack frame larger than a page is touched page by page (the
    // probe "or $0x0,(%rsp)"), for stack clash protection. hardening-check cannot say so: it looks
    // for the probe loop of frames far larger than the helper has, and for the control-flow mark of
    // the whole program, which Debian 12's own start files do not carry.
    const fs::path helper = usr / "libexec/orvane/OrvaneDiskHelper";
    const auto code =
        runTool({"objdump", "--disassemble", "--no-show-raw-insn", helper.string()}, "binutils");
    ASSERT_EQ(code.exitCode, 0) << code.err;
    const size_t body = code.out.find("<main>:\n");
    ASSERT_NE(body, std::string::npos);
    const auto mainLines = linesOf(code.out.substr(body, 400));
    ASSERT_GE(mainLines.size(), 2u);
    EXPECT_NE(mainLines[1].find("endbr64"), std::string::npos) << mainLines[1];
    EXPECT_NE(code.out.find("orq    $0x0,(%rsp)"), std::string::npos) << "no stack probe in the helper";
}

// The previewer has a desktop entry of its own, out of the menus, that file managers offer under
// "Open With" for every kind of file it previews.
TEST(InstalledTreePeer, ThePreviewerIsOfferedForTheFilesItPreviews) {
    const fs::path usr = installedTree() / "usr";
    const fs::path entry = usr / "share/applications/org.orvane.glintra.desktop";
    const auto valid = runTool({"desktop-file-validate", entry.string()}, "desktop-file-utils");
    EXPECT_EQ(valid.exitCode, 0) << valid.out << valid.err;
    EXPECT_EQ(valid.out + valid.err, "");
    const std::string text = fileText(entry);
    for (const char* line : {"Exec=glintra %f\n", "NoDisplay=true\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;

    TempDir data;
    fs::create_directories(data / "applications");
    fs::copy(entry, data / "applications");
    const auto cached =
        runTool({"update-desktop-database", (data / "applications").string()}, "desktop-file-utils");
    ASSERT_EQ(cached.exitCode, 0) << cached.err;
    for (const char* type :
         {"application/x-amiga-disk-format", "application/x-amiga-hard-disk-image", "application/x-lha",
          "application/x-lzh-compressed", "image/x-ilbm", "application/x-amiga-icon"}) {
        const auto offered =
            runTool({"env", "PATH=" + (usr / "bin").string() + ":/usr/bin:/bin",
                     "XDG_DATA_HOME=" + data.path().string(),
                     "XDG_DATA_DIRS=" + data.path().string() + ":/usr/share", "gio", "mime", type},
                    "libglib2.0-bin");
        EXPECT_NE(offered.out.find("\torg.orvane.glintra.desktop\n"), std::string::npos)
            << type << ": " << offered.out << offered.err;
    }
}

// Our file types beside Debian's, in a MIME database of their own, as GIO types files by name and
// content: Amiga images and icons are ours; a text, a GNU Info manual named ".info" and an ADF,
// even without its name, keep the types the system gives them.
TEST(InstalledTreePeer, TheFileTypesClaimOnlyAmigaFiles) {
    const fs::path usr = installedTree() / "usr";
    TempDir data;
    const fs::path packages = data / "mime/packages";
    fs::create_directories(packages);
    fs::copy("/usr/share/mime/packages/freedesktop.org.xml", packages);
    fs::copy(usr / "share/mime/packages/org.orvane.Orvane.mime.xml", packages);
    fs::copy(usr / "share/mime/packages/orvane-amiga-icon.xml", packages);
    const auto updated = runTool({"update-mime-database", (data / "mime").string()}, "shared-mime-info");
    ASSERT_EQ(updated.exitCode, 0) << updated.err;

    TempDir files;
    auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(files / name, std::ios::binary) << bytes;
        return files / name;
    };
    const std::string adf = std::string(ORVANE_FIXTURES_DIR) + "/amiga/adf-dos0-ofs.adf";
    const fs::path rdb = files / "system.hdf";
    const auto built = runTool({(usr / "bin/diskwright").string(), "disk", "rdb-build", rdb.string(),
                                std::to_string(8 << 20), "--part", "DH0:DOS3"},
                               "orvane");
    ASSERT_EQ(built.exitCode, 0) << built.err;
    fs::copy(rdb, files / "card-image");
    fs::copy(adf, files / "game");
    fs::copy(adf, files / "game.adf");
    fs::copy(adf, files / "partition.hdf");
    const fs::path info = files / "coreutils.info";
    const auto manual = runTool({"sh", "-c", "gzip -dc /usr/share/info/coreutils.info.gz > " + info.string()},
                                "coreutils (its Info manual)");
    ASSERT_EQ(manual.exitCode, 0) << manual.err;
    const std::string icon = std::string("\xe3\x10\x00\x01", 4) + std::string(74, '\0');
    const std::vector<std::pair<fs::path, std::string>> cases = {
        {write("notes", "DOS is an old operating system.\nIt ran on many computers.\n"), "text/plain"},
        {write("rdsk.txt", "The RDSK block comes first.\n"), "text/plain"},
        {write("rdsk-notes", "The RDSK block comes first.\n"), "text/plain"},
        {info, "text/plain"},
        {files / "game", "application/x-amiga-disk-format"},
        {files / "game.adf", "application/x-amiga-disk-format"},
        {rdb, "application/x-amiga-hard-disk-image"},
        {files / "card-image", "application/x-amiga-hard-disk-image"},
        {files / "partition.hdf", "application/x-amiga-hard-disk-image"},
        {write("climate.hdf", std::string("\x0e\x03\x13\x01", 4) + std::string(200, '\0')),
         "application/x-hdf"},
        {write("Disk.info", icon), "application/x-amiga-icon"},
        {write("Tool", icon), "application/x-amiga-icon"},
    };
    for (const auto& [file, type] : cases) {
        const auto typed =
            runTool({"env", "XDG_DATA_HOME=" + data.path().string(), "XDG_DATA_DIRS=" + data.path().string(),
                     "gio", "info", "-a", "standard::content-type", file.string()},
                    "libglib2.0-bin");
        EXPECT_NE(typed.out.find("standard::content-type: " + type + "\n"), std::string::npos)
            << file.filename() << ": " << typed.out << typed.err;
    }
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
        runTool({"lintian", "-I", "--fail-on", "error", "--no-tag-display-limit", debianPackage().string()},
                "lintian", 1200);
    EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
    // Every file carries the time of the last commit, so that another build of it gives the same
    // package; and the password prompt is recommended by its Debian 12 names.
    const auto epoch = runTool({"git", "-C", ORVANE_SOURCE_DIR, "log", "-1", "--format=%ct"}, "git");
    ASSERT_EQ(epoch.exitCode, 0) << epoch.err;
    const auto stamp = runTool(
        {"env", "TZ=UTC", "date", "-d", "@" + linesOf(epoch.out).at(0), "+%Y-%m-%d %H:%M"}, "coreutils");
    const auto listing =
        runTool({"env", "TZ=UTC", "dpkg-deb", "--contents", debianPackage().string()}, "dpkg");
    ASSERT_EQ(listing.exitCode, 0) << listing.err;
    const auto entries = linesOf(listing.out);
    ASSERT_FALSE(entries.empty());
    for (const auto& entry : entries)
        EXPECT_NE(entry.find(" " + linesOf(stamp.out).at(0) + " "), std::string::npos) << entry;
    const auto recommends = runTool({"dpkg-deb", "--field", debianPackage().string(), "Recommends"}, "dpkg");
    EXPECT_EQ(recommends.out, "udisks2, polkitd, pkexec, gnome-keyring | kwalletmanager, qt6-qpa-plugins\n");
    const auto maintainer = runTool({"dpkg-deb", "--field", debianPackage().string(), "Maintainer"}, "dpkg");
    EXPECT_EQ(maintainer.out.find("orvane.org"), std::string::npos) << maintainer.out;
    const auto version = runTool({"dpkg-deb", "--field", debianPackage().string(), "Version"}, "dpkg");
    EXPECT_EQ(version.out, ORVANE_VERSION "\n");

    // No warning, and no hardening tag among the informational ones either.
    for (const auto& line : linesOf(checked.out)) {
        if (ORVANE_HARDENED) {
            EXPECT_EQ(line.find(": hardening-"), std::string::npos) << line;
        }
        EXPECT_FALSE(line.starts_with("W: ") || line.starts_with("E: ")) << line;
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
    EXPECT_NE(fileText("/etc/group").find("\norvane-disk:"), std::string::npos) << "the group was not made";
    const fs::path image = home / "blank.hdf";
    const auto built = run({"Orvane", "--build-profile", "/usr/share/orvane/profiles/blank-emulator.json",
                            "--output", image.string()});
    EXPECT_EQ(built.exitCode, 0) << built.out << built.err;
    EXPECT_NE(built.out.find("✅ Build complete"), std::string::npos) << built.out;

    const auto purged = aptGet({"purge", "orvane"});
    ASSERT_EQ(purged.exitCode, 0) << purged.out << purged.err;
    for (const auto& file : files)
        if (!fs::is_directory(file)) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << file << " stayed after the purge";
        }
    for (const char* folder : {"/usr/share/orvane", "/usr/libexec/orvane", "/usr/share/doc/orvane"})
        EXPECT_FALSE(fs::exists(folder)) << folder;
    for (const char* unitLink : {"/etc/systemd/system/sockets.target.wants/orvane-diskhelper.socket",
                                 "/etc/systemd/system/orvane-diskhelper.socket"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(unitLink))) << unitLink;
}
