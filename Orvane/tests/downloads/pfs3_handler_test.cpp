/*
 * Checks how preparePFS3Handler arrives at a pfs3aio file: from a chosen path, from an archive in
 * the Assets folder, or from a download cached in the data folder. The archives are built in
 * memory by lha() and then written to disk or served by a loopback HTTPS server. PFS3Sources
 * carries the address with its optional pins, the transport and the temporary folder, so a test
 * steers the code through that one value. Results are judged by the returned path, the log lines,
 * the error text and what is left on disk.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Orvane/core/downloads/PFS3HandlerPreparation.hpp"
#include "Orvane/core/model/BuildError.hpp"
#include "Orvane/tests/support/DownloadTestSupport.hpp"
#include "buildkit/inspect/DataFolder.hpp"
#include "diskkit/archives/LHAWriter.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

using namespace OrvaneCore;
using namespace OrvaneCoreTesting;
using OrvaneTesting::LoopbackHttpServer;
using OrvaneTesting::TempDir;
namespace fs = std::filesystem;

namespace {

using Reply = LoopbackHttpServer::Reply;
using Files = std::vector<std::pair<std::string, std::string>>;

// The explicit length 4 is needed because the first byte is NUL: built from the bare literal, the
// string would end before it began and the prefix would be lost.
const std::string handler = std::string("\x00\x00\x03\xF3", 4) + payloadBytes(3000, 'h');
const std::string ellipsis = "\u2026";

// The archive at an address, with no pin.
BuildKit::PinnedDownload archiveAt(const std::string& url) {
    // The two empty values are the sha256 and size pins; PinnedDigestsDecide fills them in later
    // through sources.archive.
    return {url, PFS3Handler::archiveName, std::nullopt, std::nullopt, "pfs3aio"};
}

// With storeOnly the members are written uncompressed, so their bytes stand in the archive as they
// are. BadAnswersLeaveNothing relies on that to damage content at a chosen place.
std::string lha(const Files& files, bool storeOnly = false) {
    DiskKit::LHAWriter writer(DiskKit::LHAWriterOptions{storeOnly, std::nullopt});
    for (const auto& [path, content] : files)
        writer.addFile(path,
                       DiskKit::ByteView(reinterpret_cast<const uint8_t*>(content.data()), content.size()));
    const auto bytes = writer.finish();
    return std::string(bytes.begin(), bytes.end());
}

// Rewrites a level-0 member name of the same length and mends the header's checksum, as a
// hostile archive would carry it.
std::string renameMember(std::string archive, const std::string& from, const std::string& to) {
    // Finds the first occurrence only, so the text in from must not appear earlier in the archive.
    // The lengths must be equal because the name length and header size fields are left as they
    // were.
    const size_t at = archive.find(from);
    EXPECT_NE(at, std::string::npos);
    EXPECT_EQ(from.size(), to.size());
    archive.replace(at, from.size(), to);
    // In a level-0 header the name starts at offset 22: size byte, checksum byte, 5 bytes of
    // method, two 4-byte sizes, 4 bytes of time, then attribute, level and name length.
    const size_t start = at - 22;
    uint8_t sum = 0;
    // The checksum is the sum modulo 256 of the bytes after the first two, as many as the size
    // byte says. The uint8_t casts matter where char is signed: a size of 200 would otherwise read
    // as -56.
    for (size_t i = start + 2; i < start + 2 + uint8_t(archive[start]); ++i)
        sum = uint8_t(sum + uint8_t(archive[i]));
    archive[start + 1] = char(sum);
    return archive;
}

// Points the data folder at a test folder for the test's lifetime.
struct DataFolder {
    TempDir dir;
    DataFolder() { BuildKit::overrideApplicationSupportDirectory(dir.path()); }
    // The override lives outside this object, so it must be taken back here. The destructor body
    // runs before dir is destroyed, so the override does not outlast the folder it points to.
    ~DataFolder() { BuildKit::overrideApplicationSupportDirectory(std::nullopt); }
    fs::path downloads() const { return dir / "Orvane" / "Downloads"; }
};

// One row of the table below. Exactly one of found and error is filled, and an empty error means
// that the call must succeed.
struct ArchiveCase {
    std::string label;
    std::string archive;
    // The handler's relative path inside the extraction folder, or the error.
    std::string found;
    std::string error;
};

TEST(PFS3Handler, ChosenArchivesAndWhatTheyHold) {
    std::string many;
    {
        // The handler is added last, after 2000 one-byte members, so a search that gave up early
        // would miss it.
        Files files;
        for (int i = 0; i < 2000; ++i)
            files.push_back({"S/part" + std::to_string(i), "x"});
        files.push_back({"L/pfs3aio", handler});
        many = lha(files, true);
    }
    const std::string notFound = "PFS3 selected, but pfs3aio binary was not found inside extracted archive.";
    const std::vector<ArchiveCase> cases = {
        {"in L", lha({{"Docs/readme", "text"}, {"L/pfs3aio", handler}}), "L/pfs3aio", ""},
        {"deeper, another letter case", lha({{"pfs3aio_dist/Handler/Pfs3AIO", handler}}),
         "pfs3aio_dist/Handler/Pfs3AIO", ""},
        {"a folder of that name only", lha({{"pfs3aio/readme", "text"}}), "", notFound},
        {"a pfs3aio that is no executable", lha({{"L/pfs3aio", "#!/bin/sh\necho hi\n"}}), "", notFound},
        {"a member that climbs out", renameMember(lha({{"XX/XX/pfs3aio", handler}}), "XX\\XX\\", "..\\..\\"),
         "pfs3aio", ""},
        {"thousands of members", many, "L/pfs3aio", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const fs::path temporary = dir / "tmp";
        // The extraction folder is created inside inner, one level below temporary. A member named
        // ..\..\pfs3aio would climb from that folder to inner and on to temporary, where the check
        // at the end of the loop would see it beside inner.
        fs::create_directories(temporary / "inner");
        const fs::path chosen = dir / "choice.lha";
        OrvaneTesting::writeText(chosen, c.archive);
        // The transport is null and the address is a placeholder, so a chosen archive has to be
        // handled without a download.
        PFS3Sources sources{archiveAt("https://127.0.0.1:1/never"), nullptr, temporary / "inner"};
        RecordedLog log;
        try {
            const fs::path got = PFS3Handler::preparePFS3Handler(dir / "Assets", chosen, log.sink(), sources);
            // Reached only when the call returned. For a row that expects an error this fails and
            // leaves the test, so the checks below run for successful rows only.
            ASSERT_TRUE(c.error.empty()) << "no error";
            const auto folders = folderEntries(temporary / "inner");
            ASSERT_EQ(folders.size(), 1u);
            EXPECT_EQ(folders[0].rfind("Orvane-PFS3AIO-", 0), 0u);
            // The prefix has 15 characters, so the whole folder name has 15 + 36 = 51.
            EXPECT_EQ(folders[0].size(), std::string("Orvane-PFS3AIO-").size() + 36);
            // The path keeps the archive's own letter case, as in Handler/Pfs3AIO. For the
            // climbing member the parent steps are dropped and pfs3aio lands directly in the
            // extraction folder.
            EXPECT_EQ(got, temporary / "inner" / folders[0] / c.found);
            EXPECT_EQ(readText(got), handler);
            // The mask also covers the set-id and sticky bits, so 0755 means that none of those
            // are set either.
            EXPECT_EQ(fs::status(got).permissions() & fs::perms::all, fs::perms(0755));
            EXPECT_EQ(log.lines(), (std::vector<std::string>{"PFS3: using your archive " + chosen.string(),
                                                             "PFS3: extracting pfs3aio.lha" + ellipsis,
                                                             "PFS3: using " + got.filename().string()}));
        } catch (const Orvane::BuildError& e) {
            // Also catches a row that should have succeeded: its error is empty, so the message
            // cannot match.
            EXPECT_EQ(std::string(e.what()), c.error);
        }
        // Runs after success and failure alike.
        EXPECT_EQ(folderEntries(temporary), std::vector<std::string>{"inner"})
            << "nothing outside its folder";
    }
}

TEST(PFS3Handler, ChosenHandlerIsTakenAsItIsAndOtherFilesAreRefused) {
    TempDir dir;
    const fs::path chosen = dir / "pfs3aio";
    OrvaneTesting::writeText(chosen, handler);
    // 0600 differs from the 0755 given to an extracted handler, so the later check shows that the
    // user's own file keeps its mode.
    fs::permissions(chosen, fs::perms(0600));
    RecordedLog log;
    PFS3Sources sources{archiveAt("https://127.0.0.1:1/never"), nullptr, dir / "tmp"};
    EXPECT_EQ(PFS3Handler::preparePFS3Handler(dir / "Assets", chosen, log.sink(), sources), chosen);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"PFS3: using your handler " + chosen.string()});
    EXPECT_EQ(fs::status(chosen).permissions() & fs::perms::all, fs::perms(0600));
    // A handler that is used in place needs no extraction, so not even the temporary folder is
    // created.
    EXPECT_FALSE(fs::exists(dir / "tmp"));

    // Differs from the handler's opening bytes only in the last one, F2 instead of F3, and must be
    // refused for that.
    OrvaneTesting::writeText(dir / "four", std::string("\x00\x00\x03\xF2", 4));
    // Opening a FIFO for reading normally blocks until a writer appears. None does here, so code
    // that simply opened the path would hang the test.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    for (const auto& name : {"four", "fifo", "missing"}) {
        SCOPED_TRACE(name);
        try {
            PFS3Handler::preparePFS3Handler(dir / "Assets", dir / name, log.sink(), sources);
            ADD_FAILURE() << "accepted";
        } catch (const Orvane::BuildError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "The PFS3 handler chosen in Settings is neither pfs3aio nor an .lha archive: " +
                          (dir / name).string());
        }
    }
}

// Sets up one download environment per test. Members are initialised in the order declared, and
// sources uses both server and dir, so it must stay below them. Tests may change sources freely,
// since GoogleTest builds a new fixture for each one.
class PFS3HandlerDownload : public ::testing::Test {
protected:
    LoopbackHttpServer server{LoopbackHttpServer::Scheme::https};
    DataFolder data;
    TempDir dir;
    PFS3Sources sources{archiveAt(server.url("/disk/misc/pfs3aio.lha")),
                        LoopbackNetwork::loopbackTransport(server.caFile()), dir / "tmp"};
    const std::string archive = lha({{"pfs3aio/L/pfs3aio", handler}, {"pfs3aio/Readme", "text"}});

    // Runs the download path, as no file is chosen, and turns a BuildError into its text. Another
    // exception type passes through and fails the test.
    std::string failure(const fs::path& assets) {
        RecordedLog log;
        try {
            PFS3Handler::preparePFS3Handler(assets, std::nullopt, log.sink(), sources);
        } catch (const Orvane::BuildError& e) {
            return e.what();
        }
        return "no error";
    }
};

TEST_F(PFS3HandlerDownload, AnUnpinnedArchiveIsCheckedRecordedAndWatched) {
    server.addFile("/disk/misc/pfs3aio.lha", archive);
    RecordedLog first;
    const fs::path got = PFS3Handler::preparePFS3Handler(dir / "Assets", std::nullopt, first.sink(), sources);
    EXPECT_EQ(readText(got), handler);
    const fs::path cached = data.downloads() / "pfs3aio.lha";
    const std::string digest = sha256Of(archive);
    EXPECT_EQ(first.lines(),
              (std::vector<std::string>{"PFS3: downloading pfs3aio.lha" + ellipsis,
                                        "PFS3: pfs3aio.lha SHA-256 " + digest +
                                            " (no pinned digest; recorded to check the cached copy)",
                                        "PFS3: downloaded to " + cached.string(),
                                        "PFS3: extracting pfs3aio.lha" + ellipsis, "PFS3: using pfs3aio"}));
    // With no pin to compare against, the digest of the first download is kept beside the archive,
    // and later runs hold the cached copy to it.
    EXPECT_EQ(readText(data.downloads() / "pfs3aio.lha.sha256"), digest + "\n");
    EXPECT_EQ(PFS3Handler::cachedPFS3Archive(sources), cached);

    RecordedLog second;
    PFS3Handler::preparePFS3Handler(dir / "Assets", std::nullopt, second.sink(), sources);
    EXPECT_EQ(server.requestCount("/disk/misc/pfs3aio.lha"), 1) << "the checked copy is reused";
    EXPECT_EQ(second.lines().front(), "PFS3: extracting pfs3aio.lha" + ellipsis);

    // The replacement is a well-formed archive whose pfs3aio has the right opening bytes, so only
    // the recorded digest can tell it from the download.
    OrvaneTesting::writeText(cached, lha({{"L/pfs3aio", std::string("\x00\x00\x03\xF3", 4) + "changed"}}));
    EXPECT_EQ(PFS3Handler::cachedPFS3Archive(sources), std::nullopt);
    RecordedLog third;
    // Getting the original handler back, not the changed one, shows that the altered copy was
    // replaced; the request count goes from 1 to 2.
    EXPECT_EQ(readText(PFS3Handler::preparePFS3Handler(dir / "Assets", std::nullopt, third.sink(), sources)),
              handler);
    EXPECT_EQ(server.requestCount("/disk/misc/pfs3aio.lha"), 2);
    EXPECT_EQ(
        third.lines().front(),
        "PFS3: the cached pfs3aio.lha no longer has the SHA-256 it was checked with, downloading it again");

    // An archive in the Assets folder wins over the download.
    OrvaneTesting::writeText(dir / "Assets" / "AmigaFiles" / "LocalAmigaPackages" / "pfs3aio.lha",
                             lha({{"L/pfs3aio", handler}}));
    PFS3Handler::preparePFS3Handler(dir / "Assets", std::nullopt, third.sink(), sources);
    EXPECT_EQ(server.requestCount("/disk/misc/pfs3aio.lha"), 2);
}

// A pinned digest or size decides alone: a download that differs is refused and nothing is kept; a
// cached copy that no longer matches is fetched again.
TEST_F(PFS3HandlerDownload, PinnedDigestsDecide) {
    server.addFile("/disk/misc/pfs3aio.lha", archive);
    // Has the length of a real digest but does not match the archive, so the refusal comes from
    // the comparison.
    sources.archive.sha256 = std::string(64, 'a');
    EXPECT_EQ(failure(dir / "Assets"), "PFS3 download of pfs3aio.lha was refused: it is not the pinned file "
                                       "(SHA-256 " +
                                           sha256Of(archive) + ").");
    EXPECT_EQ(folderEntries(data.downloads()), std::vector<std::string>{});
    // The digest is cleared so that the size alone decides, and one byte too many is enough for a
    // refusal.
    sources.archive.sha256 = std::nullopt;
    sources.archive.size = int64_t(archive.size()) + 1;
    EXPECT_EQ(failure(dir / "Assets"),
              "PFS3 download of pfs3aio.lha was refused: it is not the pinned file (" +
                  std::to_string(archive.size()) + " bytes, expected " + std::to_string(archive.size() + 1) +
                  ").");

    sources.archive.size = int64_t(archive.size());
    sources.archive.sha256 = sha256Of(archive);
    RecordedLog log;
    EXPECT_EQ(readText(PFS3Handler::preparePFS3Handler(dir / "Assets", std::nullopt, log.sink(), sources)),
              handler);
    EXPECT_EQ(folderEntries(data.downloads()), std::vector<std::string>{"pfs3aio.lha"})
        << "a pin needs no record";
    // Index 1 held the SHA-256 notice in the unpinned run; with a pin that line is absent and the
    // download line moves up.
    EXPECT_EQ(log.lines()[1], "PFS3: downloaded to " + (data.downloads() / "pfs3aio.lha").string());
    EXPECT_EQ(PFS3Handler::cachedPFS3Archive(sources), data.downloads() / "pfs3aio.lha");
    // Valid in itself, but one byte was added to the handler, so it fails the pin.
    OrvaneTesting::writeText(data.downloads() / "pfs3aio.lha", lha({{"L/pfs3aio", handler + "x"}}));
    EXPECT_EQ(PFS3Handler::cachedPFS3Archive(sources), std::nullopt);
}

// The program's own pin is the endpoint table's row, with the Aminet address and no pin yet.
TEST(PFS3Handler, TheArchiveIsTheEndpointTablesRow) {
    DataFolder data;
    const auto sources = PFS3Sources::standard();
    EXPECT_EQ(sources.archive,
              (BuildKit::PinnedDownload{"https://aminet.net/disk/misc/pfs3aio.lha", "pfs3aio.lha",
                                        std::nullopt, std::nullopt, "pfs3aio"}));
}

TEST_F(PFS3HandlerDownload, BadAnswersLeaveNothing) {
    std::string corrupted = lha({{"L/pfs3aio", handler}}, true);
    // The member is stored uncompressed and its content is over 3000 bytes long, so a position 100
    // bytes from the end lies inside it. The header stays intact and only the CRC of the content
    // fails.
    corrupted[corrupted.size() - 100] ^= 0x55;
    struct Case {
        std::string label;
        Reply reply;
        std::string error;
    };
    // The number is curl's exit status. 0 means the transfer worked but the body is no LHA
    // archive, 22 an HTTP error, 1 a protocol that is not allowed, here after a redirect, and 28 a
    // timeout.
    const auto failed = [](int status) {
        return "PFS3 download failed (curl status " + std::to_string(status) +
               ") or did not produce an LHA archive.";
    };
    const std::vector<Case> cases = {
        {"an HTML page", Reply(200, "<html><body>Aminet</body></html>"), failed(0)},
        {"not found", Reply(404, "<html>404</html>"), failed(22)},
        {"redirected to plain http", Reply(302, "", {{"Location", "http://127.0.0.1:1/pfs3aio.lha"}}),
         failed(1)},
        {"redirected to a local file", Reply(302, "", {{"Location", "file:///etc/passwd"}}), failed(1)},
        {"a stall", Reply(200, archive, {}, 50), failed(28)},
        {"a CRC error", Reply(200, corrupted),
         "PFS3 download of pfs3aio.lha was refused: CRC error in L/pfs3aio."},
        {"no handler inside", Reply(200, lha({{"L/pfs3aio", "not a program"}})),
         "PFS3 download of pfs3aio.lha was refused: it holds no Amiga executable named pfs3aio."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        server.addReplies("/disk/misc/pfs3aio.lha", {c.reply});
        EXPECT_EQ(failure(dir / "Assets"), c.error);
        // An empty folder also matters to the next row: a kept copy could be used in place of that
        // row's reply.
        EXPECT_EQ(folderEntries(data.downloads()), std::vector<std::string>{}) << "no .part or archive left";
    }
}

// Adds nothing to the fixture; the separate suite name lets the test that needs an outside tool be
// selected or skipped by filter.
class PFS3HandlerPeer : public PFS3HandlerDownload {};

TEST_F(PFS3HandlerPeer, RecordedDigestAgreesWithSha256sum) {
    server.addFile("/disk/misc/pfs3aio.lha", archive);
    PFS3Handler::preparePFS3Handler(
        dir / "Assets", std::nullopt, [](const std::string&) {}, sources);
    const auto sums =
        OrvaneTesting::runTool({"sha256sum", (data.downloads() / "pfs3aio.lha").string()}, "coreutils");
    ASSERT_EQ(sums.exitCode, 0);
    // sha256sum prints 64 hex digits before the file name, and the record holds those digits and a
    // newline.
    EXPECT_EQ(readText(data.downloads() / "pfs3aio.lha.sha256"), sums.out.substr(0, 64) + "\n");
}

} // namespace
