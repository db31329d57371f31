// What a blank build makes, started in an emulator: Debian's FS-UAE, with the AROS Kickstart
// replacement it carries, boots each layout's image from its DH0, whose Startup-Sequence (the
// build copied it there from the partition's source folder) leaves a marker in a folder of this
// computer and a file on DH1; an independent program then reads that file back out of the image.

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>

#include <nlohmann/json.hpp>

#include "Orvane/tests/support/AppCoreTestSupport.hpp"
#include "Orvane/tests/support/FsUaeRun.hpp"
#include "Orvane/tests/support/HeadlessOrvane.hpp"
#include "diskkit/archives/LHAWriter.hpp"
#include "testing/HangLimit.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

namespace fs = std::filesystem;
using AppCoreTestSupport::IsolatedUser;
using AppCoreTestSupport::readText;

namespace {

struct Layout {
    std::string name;
    std::string targetPlatform; // as profiles store it
    std::string emulatorProfile;
    bool pfs3 = false; // a third partition in PFS3, with the handler the test gives the build
};

// The shipped blank profile, small, for `layout`: DH0 (bootable, from `dh0Source`) and DH1 in FFS.
nlohmann::json profileFor(const Layout& layout, const fs::path& dh0Source, const fs::path& pfs3Archive) {
    std::ifstream in(fs::path(ORVANE_PROFILES_DIR) / "blank-emulator.json");
    nlohmann::json profile = nlohmann::json::parse(in);
    auto& c = profile["configuration"];
    c["hardware"]["targetPlatform"] = layout.targetPlatform;
    c["hardware"]["emulatorProfile"] = layout.emulatorProfile;
    c["partitions"]["totalImageGB"] = 2;
    auto& partitions = c["partitions"]["amigaPartitions"];
    partitions[0]["sizeMiB"] = 64;
    partitions[0]["sourceDirectoryPath"] = dh0Source.string();
    if (layout.pfs3) {
        partitions[1]["usesRemainingSpace"] = false;
        partitions[1]["sizeMiB"] = 64;
        nlohmann::json third = partitions[1];
        third["id"] = "3C5E7A91-0B2D-4F6A-8C1E-5D7B9F2A4C63";
        third["name"] = "DH2";
        third["label"] = "Data";
        third["fileSystemID"] = "PFS3 (PDS3)";
        third["usesRemainingSpace"] = true;
        third["sizeMiB"] = 0;
        partitions.push_back(third);
        c["options"]["pfs3HandlerPath"] = pfs3Archive.string();
    }
    return profile;
}

// A filesystem handler in the Amiga's load-file format, and no copyrighted code: it answers the
// packet that starts it with "not a DOS disk" and ends, so the partition is not mounted and the
// boot goes on, as it does when a handler finds a disk it cannot read. Enough for the emulator's
// Rigid Disk Block loader to load it from the image's filesystem blocks.
fs::path standInPFS3Archive(const fs::path& folder) {
    DiskKit::Bytes code{
        0x2C, 0x78, 0x00, 0x04,             // move.l  4.w,a6          ExecBase
        0x93, 0xC9,                         // suba.l  a1,a1
        0x4E, 0xAE, 0xFE, 0xDA,             // jsr     FindTask(a6)
        0x24, 0x40,                         // movea.l d0,a2
        0x45, 0xEA, 0x00, 0x5C,             // lea     pr_MsgPort(a2),a2
        0x20, 0x4A,                         // movea.l a2,a0
        0x4E, 0xAE, 0xFE, 0x80,             // jsr     WaitPort(a6)
        0x20, 0x4A,                         // movea.l a2,a0
        0x4E, 0xAE, 0xFE, 0x8C,             // jsr     GetMsg(a6)
        0x22, 0x40,                         // movea.l d0,a1           the startup message
        0x26, 0x69, 0x00, 0x0A,             // movea.l ln_Name(a1),a3  its DosPacket
        0x42, 0xAB, 0x00, 0x0C,             // clr.l   dp_Res1(a3)     DOSFALSE
        0x27, 0x7C, 0x00, 0x00, 0x00, 0xE1, // move.l  #225,dp_Res2(a3)
        0x00, 0x10,                         //         ERROR_NOT_A_DOS_DISK
        0x20, 0x6B, 0x00, 0x04,             // movea.l dp_Port(a3),a0  who waits for it
        0x27, 0x4A, 0x00, 0x04,             // move.l  a2,dp_Port(a3)
        0x4E, 0xAE, 0xFE, 0x92,             // jsr     PutMsg(a6)
        0x70, 0x00,                         // moveq   #0,d0
        0x4E, 0x75,                         // rts
    };
    const std::string version = "$VER: pfs3aio 19.2 (1.1.2021)";
    code.insert(code.end(), version.begin(), version.end());
    code.push_back(0);
    while (code.size() % 4)
        code.push_back(0);
    DiskKit::Bytes file;
    const auto put = [&file](uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            file.push_back(uint8_t(value >> shift));
    };
    for (const uint32_t value :
         {0x3F3u, 0u, 1u, 0u, 0u, uint32_t(code.size() / 4), 0x3E9u, uint32_t(code.size() / 4)})
        put(value);
    file.insert(file.end(), code.begin(), code.end());
    put(0x3F2);
    DiskKit::LHAWriter writer;
    writer.addFile("pfs3aio/L/pfs3aio", file);
    const fs::path archive = folder / "pfs3aio.lha";
    OrvaneTesting::writeFile(archive, writer.finish());
    return archive;
}

// What the file holds; nothing while it is not there.
std::string textOf(const fs::path& file) {
    std::error_code ec;
    return fs::is_regular_file(file, ec) ? readText(file) : std::string();
}

std::string extracted(const fs::path& image, const std::string& partition, const std::string& path,
                      const fs::path& into) {
    std::error_code ec;
    fs::remove(into, ec);
    const auto run = OrvaneTesting::runTool(
        {ORVANE_DISKWRIGHT, "disk", "fs", "extract", image.string(), partition, path, into.string()},
        "diskwright", 60);
    return run.exitCode == 0 ? textOf(into) : std::string();
}

} // namespace

TEST(EmulatorBootPeer, EachBlankLayoutBootsAndWritesItsDisks) {
    const Layout layouts[] = {
        {"uae", "mister", "uae"},
        {"classic", "classic", "uae"},
        {"mister", "mister", "mister"},
        {"uae-pfs3", "mister", "uae", true},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        IsolatedUser user;
        const fs::path source = user.dir / "dh0";
        // ROM-shell commands only: the image holds no C: drawer. DH1's filesystem writes its
        // changes back a moment after the last one, in the emulated machine's time: the script
        // spends that time, measured in its own steps, before its last marker. The steps go to
        // the RAM disk, not to the folder of this computer: FS-UAE answers the emulated machine's
        // requests on that folder from a thread of its own, and on a busy machine it has left one
        // of them unanswered, so that the script waited for it for ever; the folder is used for the
        // first marker and the last alone.
        std::string script = "Echo \"written on DH1 by " + layout.name + "\" >DH1:written.txt\n" +
                             "Echo \"booted " + layout.name + "\" >MARKS:booted.txt\n";
        for (int step = 0; step < 150; ++step)
            script += "Echo \".\" >>RAM:steps.txt\n";
        script += "Echo \"done\" >MARKS:done.txt\n";
        OrvaneTesting::writeText(source / "S" / "Startup-Sequence", script);
        const fs::path profile = user.dir / "profile.json";
        OrvaneTesting::writeText(profile,
                                 profileFor(layout, source, standInPFS3Archive(user.dir.path())).dump(2));
        const fs::path image = user.dir / (layout.name + ".hdf");
        const auto build =
            OrvaneTesting::runTool(OrvaneCoreTesting::headlessOrvane(
                                       {"--build-profile", profile.string(), "--output", image.string()}),
                                   "orvane (build the Orvane target)", 300);
        ASSERT_EQ(build.exitCode, 0) << build.out << build.err;

        // The UAE build's own FS-UAE file; the others get the plainest one.
        fs::path config = fs::path(image).replace_extension("fs-uae");
        const bool uaeBuild = layout.targetPlatform == "mister" && layout.emulatorProfile == "uae";
        ASSERT_EQ(fs::exists(config), uaeBuild) << "an FS-UAE file comes with the UAE builds alone";
        if (!uaeBuild) {
            config = user.dir / "plain.fs-uae";
            OrvaneTesting::writeText(
                config, "[fs-uae]\namiga_model = A1200\nhard_drive_0 = " + image.string() + "\n");
        }
        const fs::path marks = user.dir / "marks";
        const fs::path written = user.dir / "written.txt";
        // Ended (as a user quits it) once the script is through: FS-UAE writes what it holds of
        // the image back to the file as it quits. However slowly a loaded machine runs it, the
        // boot is waited for; only one that has come to no end after several minutes is a hang.
        const auto hangAfter = OrvaneTesting::hangLimit(std::chrono::minutes(10));
        const auto bootOnce = [&] {
            fs::remove_all(marks);
            fs::create_directories(marks);
            return OrvaneTesting::bootWithFsUae(
                config,
                {"--hard_drive_5=" + marks.string(), "--hard_drive_5_label=MARKS", "--warp_mode=1",
                 "--floppy_drive_count=0"},
                [&] { return textOf(marks / "done.txt") == "done\n"; }, hangAfter);
        };
        auto boot = bootOnce();
        // On a machine loaded far past its cores FS-UAE itself has stopped before the script's
        // first line, its log showing nothing but its sound output's errors; a second boot of the
        // same image is judged in its place. An image that does not boot fails both.
        if (boot.hung) {
            std::cerr << layout.name << ": FS-UAE came to no end in " << hangAfter.count() / 1000
                      << " s; booting the image once more\n";
            boot = bootOnce();
        }
        EXPECT_FALSE(boot.hung) << "FS-UAE came to no end in " << hangAfter.count() / 1000 << " s, twice";
        EXPECT_TRUE(boot.done) << boot.log.substr(boot.log.size() > 6000 ? boot.log.size() - 6000 : 0);
        EXPECT_EQ(textOf(marks / "booted.txt"), "booted " + layout.name + "\n");
        EXPECT_EQ(extracted(image, "DH1", "written.txt", written), "written on DH1 by " + layout.name + "\n");
        // The emulator loaded the handler the build put into the Rigid Disk Block, from its blocks.
        if (layout.pfs3) {
            EXPECT_NE(
                boot.log.find("RDB: RDB filesystem 50445303 (PDS\\3) version 19.2\nRDB: Filesystem loaded"),
                std::string::npos);
        }
        EXPECT_EQ(boot.log.find("custom uae_* options used"), std::string::npos);
    }
}
