/*
 * Checks the thumbnailer's desktop files with the programs that read them: gio must name icons by
 * the MIME file, and tumblerd must run the tool through the thumbnailer file and leave a PNG in
 * its cache. Both tests first install the two files in a data folder of their own and build its
 * MIME cache. The tumblerd test does so inside a private session before the service starts, then
 * queues requests over D-Bus and polls for the finished thumbnail.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "testing/HangLimit.hpp"
#include "testing/IconBuilder.hpp"
#include "testing/Netpbm.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"
#include "testing/qt/PrivateDesktopSession.hpp"

namespace fs = std::filesystem;
using namespace OrvaneTesting;

namespace {

// The installed desktop files in a data folder of their own, with the MIME cache built from ours.
void installDesktopFiles(const fs::path& share) {
    fs::create_directories(share / "thumbnailers");
    fs::create_directories(share / "mime/packages");
    fs::copy_file(fs::path(TAMRISK_SOURCE_DIR) / "tamrisk.thumbnailer",
                  share / "thumbnailers/tamrisk.thumbnailer");
    fs::copy_file(fs::path(TAMRISK_SOURCE_DIR) / "orvane-amiga-icon.xml",
                  share / "mime/packages/orvane-amiga-icon.xml");
    const ToolResult cache = runTool({"update-mime-database", (share / "mime").string()}, "shared-mime-info");
    // A failed assertion leaves this helper but not the calling test, which goes on.
    ASSERT_EQ(cache.exitCode, 0) << cache.err;
}

fs::path tumblerd() {
    // The service sits outside the usual PATH, in a folder that differs by distribution and
    // architecture; the first path that exists is taken.
    for (const auto& candidate :
         {"/usr/lib/x86_64-linux-gnu/tumbler-1/tumblerd", "/usr/lib/aarch64-linux-gnu/tumbler-1/tumblerd",
          "/usr/lib/tumbler-1/tumblerd", "/usr/libexec/tumblerd"}) {
        if (fs::exists(candidate))
            return candidate;
    }
    throw std::runtime_error("tumblerd not found: install tumbler");
}

fs::path iconFile(const TempDir& dir) {
    const fs::path icon = dir / "Drawer.info";
    PlanarImageSpec image{16, 8, 2, {}};
    // Pens change every third pixel and run 0, 1, 2, 3 and round again, so they stay within the
    // four that two planes can hold.
    for (size_t i = 0; i < 16 * 8; ++i)
        image.indices.push_back(uint8_t((i / 3) % 4));
    writeFile(icon, buildIcon(IconSpec{.normal = image}));
    return icon;
}

} // namespace

TEST(TamriskPeer, GioNamesInfoIconsByOurMimeFile) {
    TempDir dir;
    installDesktopFiles(dir / "share");
    writeText(dir / "Picture.iff", "");
    const fs::path icon = iconFile(dir);
    const auto contentType = [&](const fs::path& file) {
        // The test's folder comes first in the search and /usr/share after it, so the machine's
        // own MIME types still resolve beside ours.
        const ToolResult r = runShell("XDG_DATA_DIRS='" + (dir / "share").string() +
                                          ":/usr/share' gio info -a "
                                          "standard::content-type '" +
                                          file.string() + "'",
                                      {{"gio", "libglib2.0-bin"}});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out;
    };
    EXPECT_NE(contentType(icon).find("standard::content-type: application/x-amiga-icon"), std::string::npos);
    // An icon under any name is known by its first two bytes.
    fs::copy_file(icon, dir / "renamed.bin");
    EXPECT_NE(contentType(dir / "renamed.bin").find("application/x-amiga-icon"), std::string::npos);
}

TEST(TamriskPeer, TumblerMakesThumbnailsThroughOurFiles) {
    TempDir dir;
    PrivateDesktopSession session(PrivateDesktopSession::Services::busOnly);
    // This is the default place for a user's data files, so programs running with the session's
    // home find the desktop files without XDG_DATA_HOME.
    const fs::path share = session.home() / ".local/share";
    installDesktopFiles(share);
    // The thumbnailer file names the tool as installed, on the PATH.
    const std::string path = fs::path(TAMRISK_PATH).parent_path().string() + ":" + std::getenv("PATH");
    // GLib's debug messages are switched on because the log is what a failing assertion below
    // prints.
    session.startService({"env", "PATH=" + path, "G_MESSAGES_DEBUG=all", tumblerd().string()},
                         "org.freedesktop.thumbnails.Thumbnailer1", "tumblerd.log");

    const fs::path ppm = dir / "picture.ppm";
    writeText(
        ppm, ppmOf(320, 256, [](size_t x, size_t y) {
            return std::array<uint8_t, 3>{uint8_t(x / 80 * 64), uint8_t(y / 64 * 64), 128}; // 16 colours
        }));
    const fs::path ilbm = dir / "Picture.iff";
    ASSERT_EQ(
        runShell("ppmtoilbm '" + ppm.string() + "' > '" + ilbm.string() + "'", {{"ppmtoilbm", "netpbm"}})
            .exitCode,
        0);
    const fs::path icon = iconFile(dir);

    // At the 128-pixel normal size, 320 x 256 is reduced by 0.4 to 128 x 102.4, rounded to 102,
    // and the 16 x 8 icon is enlarged 8 times to 128 x 64.
    const struct {
        fs::path file;
        std::string mimeType;
        size_t width, height;
    } cases[] = {{ilbm, "image/x-ilbm", 128, 102}, {icon, "application/x-amiga-icon", 128, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        const std::string uri = "file://" + c.file.string();
        // Queue only hands the request over; the thumbnail is made afterwards, which is why the
        // file is polled for.
        const ToolResult queued =
            runTool({"gdbus", "call", "--session", "--dest", "org.freedesktop.thumbnails.Thumbnailer1",
                     "--object-path", "/org/freedesktop/thumbnails/Thumbnailer1", "--method",
                     "org.freedesktop.thumbnails.Thumbnailer1.Queue", "['" + uri + "']",
                     "['" + c.mimeType + "']", "normal", "default", "0"},
                    "libglib2.0-bin", 30);
        ASSERT_EQ(queued.exitCode, 0) << queued.err;
        // The freedesktop cache names a thumbnail by the MD5 of the file's URI. printf adds no
        // newline, which would change the hash, and the first 32 characters of md5sum's output are
        // the digest.
        const std::string md5 =
            runShell("printf %s '" + uri + "' | md5sum", {{"md5sum", "coreutils"}}).out.substr(0, 32);
        const fs::path made = session.home() / ".cache/thumbnails/normal" / (md5 + ".png");
        for (const OrvaneTesting::HangDeadline guard; !fs::exists(made) && !guard.expired();)
            // clock-ok: a poll; the loop ends on the event
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const Bytes log = readFile(session.root() / "tumblerd.log");
        ASSERT_TRUE(fs::exists(made)) << std::string(log.begin(), log.end());
        const NetpbmPicture thumb = readPngThroughNetpbm(made);
        EXPECT_EQ(thumb.width, c.width);
        EXPECT_EQ(thumb.height, c.height);
    }
}
