/*
 * Runs the Aminet downloader against a loopback HTTP server and checks the file it returns, the
 * log lines, the pauses between attempts and what is left on disk. The main test walks a table:
 * for each row it builds a new server, registers routes through serve, prepares the cache through
 * placeCachedEntry, calls download and compares the outcome with the row after substitute has
 * filled in the run's addresses. Further tests cover the overload that takes one address, inputs
 * that are rejected before any work is done, and the digest function, which is compared with the
 * md5sum tool.
 */
#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>

#include "Orvane/core/downloads/AminetDownloader.hpp"
#include "Orvane/tests/support/DownloadTestSupport.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

using namespace OrvaneCore;
using namespace OrvaneCoreTesting;
using OrvaneTesting::LoopbackHttpServer;
using OrvaneTesting::TempDir;
namespace fs = std::filesystem;

namespace {

using Reply = LoopbackHttpServer::Reply;

// 1500 bytes are logged as 1 KB, since the size is divided by 1024 and rounded down. good and
// tampered have the same length, so only the digest tells them apart.
const std::string good = payloadBytes(1500, 'g');
const std::string tampered = payloadBytes(1500, 't');
// One byte short of 1024, so the log is expected to say 0 KB.
const std::string small = payloadBytes(1023, 's');
const std::string em = "\u2014";
// Must stay below good and above mirrorCases: namespace-scope objects of one file are initialised
// from top to bottom, and the table copies this digest and em while it is being built.
const std::string expectedGood = md5Of(good);

// What one source answers. "refused" and "tls" change the address instead of the route.
enum class Answer {
    // For the primary or backup this leaves the optional address unset, so that source is not
    // offered at all. No row uses it for a mirror.
    none,
    good,
    tampered,
    small,
    html,
    notFound,
    serverError,
    empty,
    truncated,
    redirectLoop,
    toFile,
    toHttp,
    stall,
    refused,
    tls
};

// What stands at x.lha in the cache before the call. The last three are no plain files, and with a
// digest listed each of them must be treated as a mismatch and replaced by a download.
enum class Cached { nothing, goodFile, tamperedFile, outwardLink, fifo, emptyFolder };

// The rows fill this aggregate by position, so a field added or moved here shifts the meaning of
// the values in each row. A row describes either a success, through resultName and resultContent,
// or a failure, through error.
struct MirrorCase {
    std::string label;
    std::array<Answer, 4> mirrors;
    Answer primary = Answer::none;
    Answer backup = Answer::none;
    // An empty list switches checking off, and then a cached file is not reused either. The row
    // that lists BBBB... before AAAA... expects the message to show both in lower case and sorted.
    std::vector<std::string> accepted;
    Cached cached = Cached::nothing;
    // {M1}..{M4} stand for the mirror bases, {P} and {B} for the primary and backup addresses.
    std::vector<std::string> lines;
    // A pause follows a failed transfer when another mirror is still to come; a digest mismatch
    // causes none. Four failures give 3, and the row with a failure, a mismatch and a good file
    // gives 1.
    size_t pauses = 0;
    // The returned file's name and content, or the thrown text.
    std::string resultName;
    std::string resultContent;
    // A non-empty text marks the row as one that must fail, and the two result fields are then not
    // read.
    std::string error;
};

// Worked row: with a tampered cached file, mirror 1 answers 404, which costs one pause; mirror 2
// delivers 1500 wrong bytes, which are dropped without a pause; mirror 3 delivers the good file,
// and mirror 4 is not tried. When all mirrors fail and there is no backup, the last one decides
// the message: a failed transfer there is reported as it is, even if mirror 3 had a mismatch,
// while a mismatch there ends in the MD5 mismatch text.
const std::vector<MirrorCase> mirrorCases = {
    {"cached and verified",
     {Answer::notFound, Answer::notFound, Answer::notFound, Answer::notFound},
     Answer::none,
     Answer::none,
     {expectedGood},
     Cached::goodFile,
     {"Cached x.lha hash verified, skipping download"},
     0,
     "x.lha",
     good,
     ""},
    {"no digests: a cached file is fetched again, sizes round down",
     {Answer::small, Answer::notFound, Answer::notFound, Answer::notFound},
     Answer::none,
     Answer::none,
     std::vector<std::string>{},
     Cached::goodFile,
     {"Downloading x.lha from {M1} (attempt 1/4)...", "Downloaded x.lha (0 KB)"},
     0,
     "x.lha",
     small,
     ""},
    {"every mirror fails: the fourth mirror's error",
     {Answer::notFound, Answer::serverError, Answer::empty, Answer::refused},
     Answer::none,
     Answer::none,
     {expectedGood},
     Cached::nothing,
     {"Downloading x.lha from {M1} (attempt 1/4)...",
      "Mirror {M1} failed: HTTP error (404 or similar) " + em + " {M1}/cat/x.lha",
      "Downloading x.lha from {M2} (attempt 2/4)...",
      "Mirror {M2} failed: HTTP error (404 or similar) " + em + " {M2}/cat/x.lha",
      "Downloading x.lha from {M3} (attempt 3/4)...",
      "Mirror {M3} failed: Empty response from {M3}/cat/x.lha",
      "Downloading x.lha from {M4} (attempt 4/4)...",
      "Mirror {M4} failed: connection refused " + em + " {M4}/cat/x.lha"},
     3,
     "",
     "",
     "connection refused " + em + " {M4}/cat/x.lha"},
    {"a mismatch is passed over without a pause",
     {Answer::notFound, Answer::tampered, Answer::good, Answer::notFound},
     Answer::none,
     Answer::none,
     {expectedGood},
     Cached::tamperedFile,
     {"Cached x.lha hash mismatch, re-downloading", "Downloading x.lha from {M1} (attempt 1/4)...",
      "Mirror {M1} failed: HTTP error (404 or similar) " + em + " {M1}/cat/x.lha",
      "Downloading x.lha from {M2} (attempt 2/4)...",
      "Hash mismatch for x.lha from {M2} (expected: " + expectedGood + ", got: " + md5Of(tampered) + ")",
      "Downloading x.lha from {M3} (attempt 3/4)...", "Downloaded x.lha (1 KB) " + em + " hash verified"},
     1,
     "x.lha",
     good,
     ""},
    {"a mismatch on every mirror fails and keeps nothing",
     {Answer::tampered, Answer::tampered, Answer::tampered, Answer::tampered},
     Answer::none,
     Answer::none,
     {"BBBB0000000000000000000000000000", "AAAA0000000000000000000000000000"},
     Cached::nothing,
     {},
     0,
     "",
     "",
     "MD5 mismatch for x.lha: expected aaaa0000000000000000000000000000, bbbb0000000000000000000000000000, "
     "got " +
         md5Of(tampered)},
    {"answers cut short, looping, or a page instead of the archive",
     {Answer::truncated, Answer::redirectLoop, Answer::html, Answer::notFound},
     Answer::none,
     Answer::none,
     {expectedGood},
     Cached::nothing,
     {"Downloading x.lha from {M1} (attempt 1/4)...",
      "Mirror {M1} failed: curl exit code 18 " + em + " {M1}/cat/x.lha",
      "Downloading x.lha from {M2} (attempt 2/4)...",
      "Mirror {M2} failed: curl exit code 47 " + em + " {M2}/cat/x.lha",
      "Downloading x.lha from {M3} (attempt 3/4)...",
      "Hash mismatch for x.lha from {M3} (expected: " + expectedGood +
          ", got: " + md5Of("<html><body>Aminet - the mirror moved</body></html>") + ")",
      "Downloading x.lha from {M4} (attempt 4/4)...",
      "Mirror {M4} failed: HTTP error (404 or similar) " + em + " {M4}/cat/x.lha"},
     2,
     "",
     "",
     "HTTP error (404 or similar) " + em + " {M4}/cat/x.lha"},
    {"a mismatch on mirror 3 and a failure on mirror 4",
     {Answer::toFile, Answer::stall, Answer::tampered, Answer::tls},
     Answer::none,
     Answer::none,
     {expectedGood},
     Cached::nothing,
     {"Downloading x.lha from {M1} (attempt 1/4)...",
      "Mirror {M1} failed: curl exit code 1 " + em + " {M1}/cat/x.lha",
      "Downloading x.lha from {M2} (attempt 2/4)...",
      "Mirror {M2} failed: connection timed out " + em + " {M2}/cat/x.lha",
      "Downloading x.lha from {M3} (attempt 3/4)...",
      "Hash mismatch for x.lha from {M3} (expected: " + expectedGood + ", got: " + md5Of(tampered) + ")",
      "Downloading x.lha from {M4} (attempt 4/4)...",
      "Mirror {M4} failed: TLS handshake failed " + em + " {M4}/cat/x.lha"},
     2,
     "",
     "",
     "TLS handshake failed " + em + " {M4}/cat/x.lha"},
    {"the backup after four failures, reached through a redirect",
     {Answer::notFound, Answer::notFound, Answer::notFound, Answer::notFound},
     Answer::none,
     Answer::toHttp,
     {expectedGood},
     Cached::nothing,
     {"Downloading x.lha from {M1} (attempt 1/4)...",
      "Mirror {M1} failed: HTTP error (404 or similar) " + em + " {M1}/cat/x.lha",
      "Downloading x.lha from {M2} (attempt 2/4)...",
      "Mirror {M2} failed: HTTP error (404 or similar) " + em + " {M2}/cat/x.lha",
      "Downloading x.lha from {M3} (attempt 3/4)...",
      "Mirror {M3} failed: HTTP error (404 or similar) " + em + " {M3}/cat/x.lha",
      "Downloading x.lha from {M4} (attempt 4/4)...",
      "Mirror {M4} failed: HTTP error (404 or similar) " + em + " {M4}/cat/x.lha",
      "All Aminet mirrors failed for x.lha, trying backup URL...",
      "Downloaded x.lha from backup (1 KB) " + em + " hash verified"},
     3,
     "x.lha",
     good,
     ""},
    {"a backup that does not match fails",
     {Answer::tampered, Answer::tampered, Answer::tampered, Answer::tampered},
     Answer::none,
     Answer::tampered,
     {expectedGood},
     Cached::nothing,
     {},
     0,
     "",
     "",
     "MD5 mismatch for x.lha: expected " + expectedGood + ", got " + md5Of(tampered)},
    {"the primary address delivers",
     {Answer::notFound, Answer::notFound, Answer::notFound, Answer::notFound},
     Answer::good,
     Answer::none,
     {expectedGood},
     Cached::nothing,
     {"Downloading p.lha from primary URL...", "Downloaded p.lha (1 KB) " + em + " hash verified"},
     0,
     "p.lha",
     good,
     ""},
    {"a primary mismatch goes on to Aminet",
     {Answer::good, Answer::notFound, Answer::notFound, Answer::notFound},
     Answer::tampered,
     Answer::none,
     {expectedGood},
     Cached::nothing,
     {"Downloading p.lha from primary URL...", "Hash mismatch for p.lha from primary URL, trying Aminet...",
      "Downloading x.lha from {M1} (attempt 1/4)...", "Downloaded x.lha (1 KB) " + em + " hash verified"},
     0,
     "x.lha",
     good,
     ""},
    {"a failed primary, then a cache that holds no file",
     {Answer::good, Answer::notFound, Answer::notFound, Answer::notFound},
     Answer::notFound,
     Answer::none,
     {expectedGood},
     Cached::outwardLink,
     {"Downloading p.lha from primary URL...",
      "Primary URL failed for p.lha: HTTP error (404 or similar) " + em + " {P}, trying Aminet...",
      "Cached x.lha hash mismatch, re-downloading", "Downloading x.lha from {M1} (attempt 1/4)...",
      "Downloaded x.lha (1 KB) " + em + " hash verified"},
     0,
     "x.lha",
     good,
     ""},
    {"a FIFO in the cache",
     {Answer::good, Answer::notFound, Answer::notFound, Answer::notFound},
     Answer::none,
     Answer::none,
     {expectedGood},
     Cached::fifo,
     {"Cached x.lha hash mismatch, re-downloading", "Downloading x.lha from {M1} (attempt 1/4)...",
      "Downloaded x.lha (1 KB) " + em + " hash verified"},
     0,
     "x.lha",
     good,
     ""},
    {"an empty folder in the cache",
     {Answer::good, Answer::notFound, Answer::notFound, Answer::notFound},
     Answer::none,
     Answer::none,
     {expectedGood},
     Cached::emptyFolder,
     {"Cached x.lha hash mismatch, re-downloading", "Downloading x.lha from {M1} (attempt 1/4)...",
      "Downloaded x.lha (1 KB) " + em + " hash verified"},
     0,
     "x.lha",
     good,
     ""},
};

std::string substitute(std::string text, const std::map<std::string, std::string>& values) {
    // The search resumes behind the inserted value, so a value that contained its own key could
    // not cause an endless loop. Both places in a line such as "Mirror {M1} failed: ...
    // {M1}/cat/x.lha" are replaced.
    for (const auto& [key, value] : values)
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
            text.replace(at, key.size(), value);
    return text;
}

// Serves `answer` at `path` of the server and says under which base the source lies.
void serve(LoopbackHttpServer& server, const std::string& path, Answer answer) {
    switch (answer) {
    case Answer::none:
    case Answer::refused:
    case Answer::tls:
        return;
    case Answer::good:
        return server.addFile(path, good);
    case Answer::tampered:
        return server.addFile(path, tampered);
    case Answer::small:
        return server.addFile(path, small);
    case Answer::notFound:
        return server.addReplies(path, {Reply(404, "<html>not found</html>")});
    case Answer::serverError:
        return server.addReplies(path, {Reply(500, "<html>oops</html>")});
    case Answer::empty:
        return server.addReplies(path, {Reply(200, "")});
    case Answer::html:
        return server.addReplies(path, {Reply(200, "<html><body>Aminet - the mirror moved</body></html>")});
    case Answer::truncated:
        return server.addReplies(path, {Reply(302, "", {{"Location", "/truncated"}})});
    case Answer::redirectLoop:
        return server.addReplies(path, {Reply(302, "", {{"Location", "/loop"}})});
    case Answer::toFile:
        return server.addReplies(path, {Reply(302, "", {{"Location", "file:///etc/passwd"}})});
    // Two routes: the target that holds the bytes, and the reply that leads to it with an absolute
    // http address. Such a redirect is followed, unlike the one to a file: address above.
    case Answer::toHttp:
        server.addFile("/elsewhere/x.lha", good);
        return server.addReplies(path, {Reply(302, "", {{"Location", server.url("/elsewhere/x.lha")}})});
    case Answer::stall:
        return server.addReplies(path, {Reply(200, good, {}, 100)});
    }
}

void placeCachedEntry(const fs::path& place, Cached cached, const fs::path& outside) {
    switch (cached) {
    case Cached::nothing:
        return;
    case Cached::goodFile:
        return OrvaneTesting::writeText(place, good);
    case Cached::tamperedFile:
        return OrvaneTesting::writeText(place, tampered);
    // The link's target holds the right bytes, so a check that followed the link would accept it.
    // The row expects a mismatch and a new download instead.
    case Cached::outwardLink:
        OrvaneTesting::writeText(outside, good);
        return fs::create_symlink(outside, place);
    // Opening a FIFO for reading blocks until a writer appears, and there is none here. A
    // downloader that opened the entry to hash it would hang.
    case Cached::fifo:
        ASSERT_EQ(::mkfifo(place.c_str(), 0644), 0);
        return;
    case Cached::emptyFolder:
        fs::create_directory(place);
        return;
    }
}

TEST(AminetDownloader, SourcesInOrderWithTheirLinesPausesAndResults) {
    for (const auto& c : mirrorCases) {
        SCOPED_TRACE(c.label);
        LoopbackHttpServer server;
        LoopbackNetwork loopback(server);
        const std::string refused = "http://127.0.0.1:" + std::to_string(LoopbackHttpServer::refusedPort());
        const std::string tls = "https://127.0.0.1:" + std::to_string(server.port());
        std::map<std::string, std::string> names;
        for (size_t k = 0; k < 4; ++k) {
            auto& base = loopback.network.mirrors[k];
            if (c.mirrors[k] == Answer::refused)
                base = refused;
            if (c.mirrors[k] == Answer::tls)
                base = tls;
            // The server registers routes by path, so the base URL is cut off the front of the
            // mirror's address. For mirror 1 that leaves /m1/pub/aminet, and the route becomes
            // /m1/pub/aminet/cat/x.lha.
            if (c.mirrors[k] != Answer::refused && c.mirrors[k] != Answer::tls)
                serve(server, base.substr(server.baseURL().size()) + "/cat/x.lha", c.mirrors[k]);
            // Recorded after a possible swap, so {M4} expands to the refused or TLS address if the
            // row uses one. The index is shifted: k = 0 gives {M1}.
            names["{M" + std::to_string(k + 1) + "}"] = base;
        }
        std::optional<std::string> primary, backup;
        if (c.primary != Answer::none) {
            // Ends in p.lha, not x.lha, so the result's name tells whether the primary or an
            // Aminet source delivered.
            primary = server.url("/primary/p.lha");
            serve(server, "/primary/p.lha", c.primary);
            names["{P}"] = *primary;
        }
        if (c.backup != Answer::none) {
            backup = server.url("/backup/x-backup.lha");
            serve(server, "/backup/x-backup.lha", c.backup);
        }
        TempDir dir;
        const fs::path cache = dir / "cache";
        fs::create_directories(cache);
        placeCachedEntry(cache / "x.lha", c.cached, dir / "outside.lha");
        RecordedLog log;

        std::optional<fs::path> result;
        std::string error;
        try {
            result = AminetDownloader::download("cat/x.lha", cache, c.accepted, primary, backup, log.sink(),
                                                loopback.network);
        } catch (const std::exception& e) {
            error = e.what();
        }

        // A row with no lines leaves the log unchecked. Otherwise the whole list is compared, so a
        // missing, extra or misplaced line fails.
        if (!c.lines.empty()) {
            std::vector<std::string> expected;
            for (const auto& line : c.lines)
                expected.push_back(substitute(line, names));
            EXPECT_EQ(log.lines(), expected);
        }
        ASSERT_EQ(loopback.pauses().size(), c.pauses);
        for (auto pause : loopback.pauses())
            EXPECT_EQ(pause, std::chrono::milliseconds(500));
        if (c.error.empty()) {
            ASSERT_TRUE(result) << error;
            EXPECT_EQ(*result, cache / c.resultName);
            EXPECT_EQ(readText(*result), c.resultContent);
            // The result is the only entry, so neither a partial download nor a rejected p.lha may
            // remain beside x.lha.
            EXPECT_EQ(folderEntries(cache), std::vector<std::string>{c.resultName});
        } else {
            EXPECT_FALSE(result);
            EXPECT_EQ(error, substitute(c.error, names));
            // Each failing row starts with an empty cache, so an entry found here was left by the
            // download.
            EXPECT_EQ(folderEntries(cache), std::vector<std::string>{}) << "a refused download stays behind";
        }
        if (c.cached == Cached::outwardLink)
            EXPECT_EQ(readText(dir / "outside.lha"), good);
        // A verified cache entry makes the network unnecessary. The row without digests is left
        // out, since it fetches from mirror 1 although the file is cached.
        if (c.cached == Cached::goodFile && !c.accepted.empty())
            EXPECT_EQ(server.requestCount("/m1/pub/aminet/cat/x.lha"), 0);
    }
}

// This overload takes the full address, the folder, the name to store under and the digests. There
// is no other source to turn to, so a failure or mismatch reaches the caller as an exception.
TEST(AminetDownloader, SingleAddress) {
    LoopbackHttpServer server;
    LoopbackNetwork loopback(server);
    server.addFile("/good.lha", good);
    server.addFile("/tampered.lha", tampered);
    TempDir dir;

    RecordedLog first;
    const fs::path got = AminetDownloader::download(server.url("/good.lha"), dir.path(), "f.lha",
                                                    {expectedGood}, first.sink(), loopback.network);
    EXPECT_EQ(first.lines(), (std::vector<std::string>{"Downloading f.lha...",
                                                       "Downloaded f.lha (1 KB) " + em + " hash verified"}));
    EXPECT_EQ(readText(got), good);

    // Same folder and name as before, so the file stored by the first call is found and verified.
    // The request count stays at 1, the first call's own request.
    RecordedLog again;
    AminetDownloader::download(server.url("/good.lha"), dir.path(), "f.lha", {expectedGood}, again.sink(),
                               loopback.network);
    EXPECT_EQ(again.lines(), std::vector<std::string>{"Cached f.lha hash verified, skipping download"});
    EXPECT_EQ(server.requestCount("/good.lha"), 1);

    const TempDir other;
    struct Failure {
        std::string path;
        std::string error;
    };
    const std::vector<Failure> failures = {
        {"/tampered.lha", "MD5 mismatch for g.lha: expected " + expectedGood + ", got " + md5Of(tampered)},
        {"/missing.lha", "HTTP error (404 or similar) " + em + " " + server.url("/missing.lha")},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.path);
        RecordedLog log;
        try {
            AminetDownloader::download(server.url(f.path), other.path(), "g.lha", {expectedGood}, log.sink(),
                                       loopback.network);
            ADD_FAILURE() << "no error";
        } catch (const AminetError& e) {
            EXPECT_EQ(std::string(e.what()), f.error);
        }
        EXPECT_EQ(folderEntries(other.path()), std::vector<std::string>{});
    }
}

// The first loop covers the overload with an Aminet path, the second the one with a single
// address. Both use the same folder, so one look at the end proves that no call left it behind.
TEST(AminetDownloader, NamesAndAddressesThatCannotBeUsedTouchNothing) {
    LoopbackHttpServer server;
    LoopbackNetwork loopback(server);
    TempDir dir;
    const fs::path folder = dir / "never-made";
    const std::string longName(300, 'n');
    struct Bad {
        std::string aminetPath;
        std::optional<std::string> primary, backup;
        // The input that the message must name: the path if the path is bad, otherwise the primary
        // or backup address.
        std::string shown;
    };
    // The length 7 is given for the name with a NUL in it, because the constructor without a
    // length would stop there and test cat/a instead. In the last two rows the path is valid, so
    // the bad address alone must cause the refusal, before a mirror is tried.
    const std::vector<Bad> aminet = {
        {"", {}, {}, ""},
        {"cat/.", {}, {}, "cat/."},
        {"cat/..", {}, {}, "cat/.."},
        {"cat/a\\b.lha", {}, {}, "cat/a\\b.lha"},
        {"cat/" + longName, {}, {}, "cat/" + longName},
        {std::string("cat/a\0b", 7), {}, {}, std::string("cat/a\0b", 7)},
        {"cat/x.lha", "file:///etc/passwd", {}, "file:///etc/passwd"},
        {"cat/x.lha", {}, "ftp://127.0.0.1/x.lha", "ftp://127.0.0.1/x.lha"},
    };
    for (const auto& b : aminet) {
        SCOPED_TRACE(b.shown);
        RecordedLog log;
        try {
            AminetDownloader::download(b.aminetPath, folder, {}, b.primary, b.backup, log.sink(),
                                       loopback.network);
            ADD_FAILURE() << "accepted";
        } catch (const AminetError& e) {
            EXPECT_EQ(e.errorCase(), AminetError::Case::invalidURL);
            // what() ends at a NUL, as any C string does.
            EXPECT_EQ(std::string(e.what()), ("Invalid Aminet URL: " + b.shown).c_str());
        }
        EXPECT_TRUE(log.lines().empty());
    }
    for (const auto& [url, name] :
         std::vector<std::pair<std::string, std::string>>{{server.url("/x"), "a/b"},
                                                          {server.url("/x"), ".."},
                                                          {server.url("/x"), ""},
                                                          {"file:///etc/passwd", "passwd"},
                                                          {"/etc/passwd", "passwd"}}) {
        SCOPED_TRACE(url + " " + name);
        EXPECT_THROW(AminetDownloader::download(
                         url, folder, name, {}, [](const std::string&) {}, loopback.network),
                     AminetError);
    }
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(server.requestCount("/"), 0);
}

TEST(AminetDownloaderPeer, DigestsAgreeWithMd5sum) {
    TempDir dir;
    OrvaneTesting::writeText(dir / "a.lha", good);
    const auto r = OrvaneTesting::runTool({"md5sum", (dir / "a.lha").string()}, "coreutils");
    ASSERT_EQ(r.exitCode, 0);
    // md5sum prints 32 hex digits, then spaces and the file name, so the first 32 characters are
    // the digest. The comparison also fixes the letter case, as md5sum writes lower case.
    EXPECT_EQ(AminetDownloader::md5(dir / "a.lha"), r.out.substr(0, 32));
    EXPECT_EQ(AminetDownloader::md5(dir / "missing.lha"), std::nullopt);
}

} // namespace
