#pragma once

// A loopback Emu68 release host for the Emu68 tests: release documents, boot-bundle zips made by
// `zip`, gzip kernels made by `gzip -n`, VideoCore cards; with the download cache in a folder of
// the test's own.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "buildkit/emu68/Emu68Endpoints.hpp"
#include "buildkit/inspect/DataFolder.hpp"
#include "buildkit/model/BuildSettings.hpp"
#include "buildkit/packages/EngineDownloadCache.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"
#include "testing/http/LoopbackHttpServer.hpp"

namespace Emu68TestSupport {

namespace fs = std::filesystem;
using OrvaneTesting::Bytes;

inline std::string text(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// A whole image in one read (card images are hundreds of MiB).
inline std::string imageBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(fs::file_size(path), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return bytes;
}

// An uncompressed kernel that names its version the way Emu68 does.
inline Bytes kernelBytes(const std::string& version, size_t size = 20000, uint32_t seed = 1) {
    Bytes kernel = OrvaneTesting::pseudoRandomBytes(size, seed);
    const std::string id = "Emu68 " + version + " (2024-02-03) git:abc";
    std::copy(id.begin(), id.end(), kernel.begin() + static_cast<std::ptrdiff_t>(size / 2));
    return kernel;
}

inline Bytes gzipBytes(const fs::path& scratch, const Bytes& data) {
    fs::create_directories(scratch);
    const fs::path file = scratch / "payload";
    OrvaneTesting::writeFile(file, data);
    const auto r = OrvaneTesting::runTool({"gzip", "-n", "-f", file.string()}, "gzip");
    if (r.exitCode != 0)
        throw std::runtime_error("gzip failed: " + r.err);
    auto out = OrvaneTesting::readFile(file.string() + ".gz");
    fs::remove(file.string() + ".gz");
    return out;
}

// fsck.fat -n on the FAT slot (`sectors` blocks from block 2048) cut out of the card.
inline void expectCleanFat(const fs::path& image, int64_t sectors, const fs::path& scratch) {
    const fs::path slot = scratch / "fat-slot.img";
    const auto cut =
        OrvaneTesting::runTool({"dd", "if=" + image.string(), "of=" + slot.string(), "bs=512", "skip=2048",
                                "count=" + std::to_string(sectors), "conv=sparse", "status=none"},
                               "coreutils");
    ASSERT_EQ(cut.exitCode, 0) << cut.err;
    const auto fsck = OrvaneTesting::runTool({"fsck.fat", "-n", slot.string()}, "dosfstools");
    EXPECT_EQ(fsck.exitCode, 0) << fsck.out << fsck.err;
    fs::remove(slot);
}

// `zip -qry` of a folder's contents.
inline Bytes zipFolder(const fs::path& folder, const fs::path& zipFile) {
    const auto r = OrvaneTesting::runShell(
        "cd '" + folder.string() + "' && zip -qry '" + zipFile.string() + "' .", {{"zip", "zip"}});
    if (r.exitCode != 0)
        throw std::runtime_error("zip failed: " + r.err);
    return OrvaneTesting::readFile(zipFile);
}

// `zipFile` with one more member stored under `name` as given, its bytes after: Info-ZIP never
// writes a name that climbs out of the folder ("../x"), Python's zipfile does.
inline Bytes withZipMember(const fs::path& zipFile, const std::string& name) {
    const auto r = OrvaneTesting::runTool({"python3", "-c",
                                           "import sys, zipfile\n"
                                           "with zipfile.ZipFile(sys.argv[1], 'a') as z:\n"
                                           "    z.writestr(sys.argv[2], b'outside')\n",
                                           zipFile.string(), name},
                                          "python3");
    if (r.exitCode != 0)
        throw std::runtime_error("python3 zipfile: " + r.err);
    return OrvaneTesting::readFile(zipFile);
}

// An Amiga load file that names its VideoCore version.
inline Bytes videoCoreCard(const std::string& version, size_t size = 4000) {
    Bytes card(size, 0);
    card[2] = 0x03;
    card[3] = 0xF3;
    const std::string id = "$VER: VideoCore " + version + " (1.1.2024)";
    std::copy(id.begin(), id.end(), card.begin() + 64);
    return card;
}

// A loopback Emu68 release host, the download cache and the data folder of one test.
class ReleaseHost {
public:
    explicit ReleaseHost(
        OrvaneTesting::LoopbackHttpServer::Scheme scheme = OrvaneTesting::LoopbackHttpServer::Scheme::http)
        : server(scheme) {
        BuildKit::overrideApplicationSupportDirectory(data.path());
        BuildKit::Emu68Endpoints endpoints;
        endpoints.gitHubAPI = server.baseURL();
        endpoints.gitHubWeb = server.baseURL();
        endpoints.emu68Owner = "emu";
        endpoints.genetOwner = "genet";
        endpoints.aminetMain = server.url("/aminet");
        endpoints.aminetGermany = server.url("/aminet-de");
        endpoints.aminetUSA = server.url("/aminet-us");
        if (scheme == OrvaneTesting::LoopbackHttpServer::Scheme::https) {
            endpoints.caFile = server.caFile();
            auto options = BuildKit::EngineDownloadCache::urlSessionOptions();
            options.caFile = server.caFile();
            BuildKit::EngineDownloadCache::setURLSessionOptions(options);
        }
        BuildKit::Emu68Endpoints::override(endpoints);
    }
    ~ReleaseHost() {
        BuildKit::EngineDownloadCache::setURLSessionOptions({});
        BuildKit::Emu68Endpoints::override(std::nullopt);
        BuildKit::overrideApplicationSupportDirectory(std::nullopt);
    }

    std::string downloadPath(const std::string& tag, const std::string& asset) const {
        return "/emu/Emu68/releases/download/" + tag + "/" + asset;
    }

    // "/releases" answers `list` and "/releases/latest" answers `latest` (JSON texts).
    void releaseDocuments(const std::string& list, const std::string& latest) {
        server.addFile("/repos/emu/Emu68/releases", list);
        server.addFile("/repos/emu/Emu68/releases/latest", latest);
    }

    // A 1.1 release: the Classic zip (one top folder, with a bundled kick.rom) and the unified
    // zip (files at the top), and its VideoCore.card.
    void publishV11(const std::string& tag, const std::string& version) {
        const fs::path classic = scratch.path() / (tag + "-classic") / "Emu68-classic";
        OrvaneTesting::writeFile(classic / "Emu68-pistorm-classic.gz",
                                 gzipBytes(scratch.path() / "gz", kernelBytes(version, 20000, 2)));
        OrvaneTesting::writeText(classic / "start4.elf", std::string(3000, 'S'));
        OrvaneTesting::writeText(classic / "bootcode.bin", "boot");
        OrvaneTesting::writeText(classic / "kick.rom", "not the user's ROM");
        OrvaneTesting::writeText(classic / "overlays" / "emu68.dtbo", "overlay one");
        server.addFile(downloadPath(tag, "Emu68-pistorm-classic.zip"),
                       text(zipFolder(classic.parent_path(), scratch.path() / (tag + "-c.zip"))));
        const fs::path unified = scratch.path() / (tag + "-unified");
        OrvaneTesting::writeFile(unified / "Emu68-pistorm.gz",
                                 gzipBytes(scratch.path() / "gz", kernelBytes(version, 20000, 3)));
        OrvaneTesting::writeText(unified / "start4.elf", std::string(3000, 'T'));
        OrvaneTesting::writeText(unified / "fixup4.dat", "fixup");
        OrvaneTesting::writeText(unified / "config.txt", "from the zip\n");
        server.addFile(downloadPath(tag, "Emu68-pistorm.zip"),
                       text(zipFolder(unified, scratch.path() / (tag + "-u.zip"))));
        server.addFile(downloadPath(tag, "VideoCore.card"), text(videoCoreCard("1.5")));
    }

    OrvaneTesting::TempDir data;
    OrvaneTesting::TempDir scratch;
    OrvaneTesting::LoopbackHttpServer server;
};

inline BuildKit::BuildSettings pistormSettings(const std::string& board = "pistorm32lite") {
    BuildKit::BuildSettings s;
    s.targetPlatform = BuildKit::TargetPlatform::pistorm;
    s.pistormBoard = board;
    s.emu68BootMode = "download";
    return s;
}

} // namespace Emu68TestSupport
