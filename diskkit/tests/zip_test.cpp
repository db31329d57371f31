/*
 * Checks that ZipCryptoArchive parses, decrypts, inflates and unpacks zip archives correctly and
 * refuses bad ones with the expected error. The input comes from stored fixtures, hand-made byte
 * arrays, scripts run through Python's zipfile, and archives written by zip and 7zz. Small helpers
 * load an archive, find an entry by name, catch the expected error and run the outside tools.
 * Results are then held against manifest hashes, exact error values or what unzip makes of the
 * same archive. Tests that unpack to disk do so below a TempDir.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "diskkit/archives/ZipCryptoArchive.hpp"
#include "testing/Fixtures.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"
#include "testing/TreeListing.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;
namespace fs = std::filesystem;

namespace {

// The whole file is loaded before parsing, so a damaged directory already throws from this call
// and not from a later extract.
ZipCryptoArchive open(const fs::path& p) {
    return ZipCryptoArchive(readFile(p));
}

// The result refers to an element of the archive's own list, so the archive must outlive it. Tests
// that alter a field take a copy first. If a name occurs twice, the first entry wins.
const ZipCryptoArchive::Entry& entryNamed(const ZipCryptoArchive& a, const std::string& name) {
    for (const auto& e : a.entries()) {
        if (e.name == name) {
            return e;
        }
    }
    throw std::runtime_error("no entry " + name);
}

// Only ZipCryptoError is caught; another exception type passes through and fails the test by
// itself. The error is returned by value so that callers can compare it with == or look at its
// kind.
ZipCryptoError zipErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ZipCryptoError& e) {
        return e;
    }
    // The fatal gtest macros need a void function, so the failure is recorded here and a
    // placeholder error is returned. The test has failed by then, even if the caller happens to
    // expect notAZip.
    ADD_FAILURE() << "no ZipCryptoError";
    return ZipCryptoError::notAZip();
}

// Runs a Python zipfile script with OUT set to the archive path.
void pythonZip(const fs::path& out, const std::string& body) {
    // With python3 -c the first argument after the script is sys.argv[1], so the path needs no
    // quoting inside the script text.
    const std::string script = "import zipfile, sys\nOUT = sys.argv[1]\n" + body;
    auto r = runTool({"python3", "-c", script, out.string()}, "python3");
    // A fatal assertion leaves only this helper, not the test that called it. The test runs on and
    // then fails again when it tries to read the archive.
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

void unzipInto(const fs::path& archive, const fs::path& dir, const std::string& password) {
    fs::create_directories(dir);
    // -o overwrites without asking, since a prompt would leave the test waiting for input.
    std::vector<std::string> argv = {"unzip", "-qq", "-o"};
    if (!password.empty()) {
        argv.insert(argv.end(), {"-P", password});
    }
    argv.insert(argv.end(), {archive.string(), "-d", dir.string()});
    auto r = runTool(argv, "unzip");
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

void makeTree(const fs::path& root) {
    fs::create_directories(root / "Docs");
    fs::create_directories(root / "bin");
    std::string text;
    // Stops at the first line that brings the text to 30000 bytes or more. The repeated wording
    // deflates well, while the pseudo-random file below hardly shrinks, so both kinds of data pass
    // through the packers.
    for (int i = 0; text.size() < 30000; ++i) {
        text += "Amiga line " + std::to_string(i) + "\n";
    }
    writeText(root / "Docs" / "manual.txt", text);
    writeFile(root / "bin" / "random.bin", pseudoRandomBytes(4000, 3));
    writeText(root / "empty.txt", "");
    writeText(root / "bin" / "run.sh", "#!/bin/sh\necho hi\n");
    fs::permissions(root / "bin" / "run.sh", fs::perms(0755));
}

} // namespace

TEST(ZipRead, FixturesExtractAsTheManifestSays) {
    // The last password is spelled as UTF-8 bytes, two for each accented letter, because the
    // cipher is keyed with bytes and not with characters.
    const std::vector<std::pair<std::string, std::string>> fixtures = {
        {"zip/zip-crypt-deflate.zip", "Orvane-pw-1"},
        {"zip/zip-crypt-stored.zip", "Orvane-pw-1"},
        {"zip/zip-crypt-streamed.zip", "Orvane-pw-1"},
        {"zip/zip-crypt-utf8-password.zip", "p\xC3\xA4ssw\xC3\xB6rt"},
    };
    for (const auto& [name, password] : fixtures) {
        SCOPED_TRACE(name);
        const auto archive = open(fixturePath(name));
        const std::string& pw = password;
        for (const auto& row : manifestEntries(name)) {
            if (row.type != "file") {
                continue;
            }
            const auto& e = entryNamed(archive, row.path);
            EXPECT_TRUE(e.isEncrypted);
            EXPECT_EQ(sha256Hex(archive.extract(e, pw)), row.sha256) << row.path;
            // An empty file is left out because the cipher's short header check lets some wrong
            // passwords through, and then there is no content whose CRC could expose them.
            if (row.size > 0) {
                const auto err = zipErrorOf([&] { archive.extract(e, "wrong"); });
                // A wrong password may show up in the header check, in the inflater or in the CRC,
                // so the exact kind is not pinned. It must only not be taken for a cut-off
                // archive.
                EXPECT_NE(err.kind(), ZipCryptoError::Kind::truncated);
            }
        }
    }
}

TEST(ZipRead, UnixFixtureKeepsLinksAndExecuteBits) {
    TempDir tmp;
    EXPECT_EQ(ZipCryptoArchive::extractArchive(fixturePath("zip/zip-unix-symlink-exec.zip"), tmp.path()), 2);
    const auto listing = treeListing(tmp.path());
    for (const auto& row : manifestEntries("zip/zip-unix-symlink-exec.zip")) {
        ASSERT_TRUE(listing.count(row.path)) << row.path;
        if (row.type == "symlink") {
            // A zip stores a link's target path as the entry's content, so the manifest hash
            // covers that text. The link is read, not followed.
            const std::string target = fs::read_symlink(tmp / row.path).string();
            EXPECT_EQ(sha256Hex(Bytes(target.begin(), target.end())), row.sha256);
        } else if (row.type == "file") {
            EXPECT_EQ(listing.at(row.path), "file " + row.sha256);
        }
    }
    // The mask removes the file type bits, leaving the nine permission bits to compare.
    struct stat st {};
    ASSERT_EQ(::stat((tmp / "bin" / "run.sh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST(ZipRead, DirectoryRecordsAndBadArchives) {
    // The end record is at least 22 bytes long, so 21 bytes can never hold one.
    EXPECT_EQ(zipErrorOf([] { ZipCryptoArchive(Bytes(21, 0)); }), ZipCryptoError::notAZip());
    Bytes empty = {0x50, 0x4B, 0x05, 0x06};
    empty.resize(22, 0);
    EXPECT_TRUE(ZipCryptoArchive(empty).entries().empty());
    // A comment of 65535 bytes is still searched past; one byte more hides the record.
    Bytes commented = empty;
    // Bytes 20 and 21 are the comment length, low byte first: 0xFFFF is 65535, matching the bytes
    // appended below.
    commented[20] = 0xFF;
    commented[21] = 0xFF;
    commented.resize(22 + 65535, 'c');
    EXPECT_TRUE(ZipCryptoArchive(commented).entries().empty());
    Bytes hidden = empty;
    // The data is now 65558 bytes long. A search over the last 22 + 65535 = 65557 bytes starts at
    // offset 1, just past the record's first byte.
    hidden.resize(22 + 65536, 'c');
    EXPECT_EQ(zipErrorOf([&] { ZipCryptoArchive{hidden}; }), ZipCryptoError::notAZip());
    // One entry claimed, directory offset outside the data.
    Bytes lying = empty;
    // Byte 10 is the low byte of the total entry count and byte 16 that of the directory offset.
    // Offset 0xF0 is 240, far beyond the 22 bytes present.
    lying[10] = 1;
    lying[16] = 0xF0;
    EXPECT_EQ(zipErrorOf([&] { ZipCryptoArchive{lying}; }), ZipCryptoError::truncated());
}

TEST(ZipRead, ChecksEveryCrcCapsInflateAndDecodesLegacyNames) {
    TempDir tmp;
    pythonZip(tmp / "a.zip", R"(
with zipfile.ZipFile(OUT, 'w') as z:
    z.writestr('AAA.txt', b'stored text', compress_type=zipfile.ZIP_STORED)
    z.writestr('bomb.bin', b'\0' * 2000000, compress_type=zipfile.ZIP_DEFLATED)
)");
    Bytes data = readFile(tmp / "a.zip");
    // Legacy name bytes (no UTF-8 flag, not UTF-8) are code page 437.
    for (size_t i = 0; i + 3 <= data.size(); ++i) {
        // The name stands in both the local header and the central directory, and this loop
        // patches both. One byte replaces one letter, so all lengths and offsets stay valid.
        if (data[i] == 'A' && data[i + 1] == 'A' && data[i + 2] == 'A') {
            data[i] = 0x81;
            data[i + 1] = 0x94;
            data[i + 2] = 0xE1;
        }
    }
    ZipCryptoArchive archive(data);
    // In code page 437 the bytes 0x81, 0x94 and 0xE1 are ü, ö and ß. Each becomes two bytes in the
    // UTF-8 name expected here.
    const auto& named = entryNamed(archive, "\xC3\xBC\xC3\xB6\xC3\x9F.txt");
    EXPECT_EQ(archive.extract(named), Bytes({'s', 't', 'o', 'r', 'e', 'd', ' ', 't', 'e', 'x', 't'}));

    // A recorded CRC of 0 is checked like any other.
    auto zeroCrc = named;
    zeroCrc.crc32 = 0;
    // A CRC mismatch is reported as wrongPassword even though this entry is not encrypted.
    EXPECT_EQ(zipErrorOf([&] { archive.extract(zeroCrc); }), ZipCryptoError::wrongPassword(named.name));

    // A declared size smaller than what the stream inflates to stops the inflater there.
    auto bomb = entryNamed(archive, "bomb.bin");
    bomb.uncompressedSize = 1000;
    EXPECT_EQ(zipErrorOf([&] { archive.extract(bomb); }), ZipCryptoError::badSize("bomb.bin"));
    // The archive's own entry was not touched by the edited copy, so the full 2000000 bytes still
    // come out. The limit follows the declared size and is not a fixed cap.
    EXPECT_EQ(archive.extract(entryNamed(archive, "bomb.bin")).size(), 2000000u);
}

TEST(ZipRead, HostileArchivesStayInsideTheTarget) {
    TempDir tmp;
    const fs::path out = tmp / "out";
    fs::create_directories(out);
    // This folder exists so that a write through the planted link could succeed and be noticed.
    // The victim file itself is never created by the test.
    fs::create_directories(tmp / "outside");
    // An existing link in the destination must be replaced, not written through.
    fs::create_symlink(tmp / "outside" / "victim", out / "planted");
    // The upper 16 bits of external_attr hold the Unix mode, and 0o120000 marks a link. The later
    // links need real resolution: "self/.." looks harmless as text, but self is the target folder
    // itself, so ".." from there is its parent. Likewise ok/sub leads from ok back to the target
    // folder, which is allowed, and "ok/sub/.." then goes one step too far.
    pythonZip(tmp / "evil.zip", R"(
def link(z, name, target):
    i = zipfile.ZipInfo(name)
    i.create_system = 3
    i.external_attr = (0o120777 << 16)
    z.writestr(i, target)
with zipfile.ZipFile(OUT, 'w') as z:
    z.writestr('../evil1', b'x')
    z.writestr('/abs/evil2', b'x')
    z.writestr('a/../../evil3', b'x')
    z.writestr('ok/a//b', b'fine')
    link(z, 'abs-link', '/etc')
    link(z, 'up-link', '../../x')
    link(z, 'self', '.')
    link(z, 'esc', 'self/..')
    link(z, 'ok/sub', '..')
    link(z, 'chain', 'ok/sub/..')
    z.writestr('planted', b'replaced')
)");
    std::vector<std::string> leftOut;
    ZipCryptoArchive::extractArchive(tmp / "evil.zip", out, nullptr, &leftOut);
    // Every member not written is told, with why.
    const std::vector<std::string> unsafeNames{
        "../evil1: its path holds \"..\", which could lead outside the folder",
        "/abs/evil2: its path starts at \"/\", outside the folder",
        "a/../../evil3: its path holds \"..\", which could lead outside the folder"};
    std::vector<std::string> expected = unsafeNames;
    for (const char* link : {"abs-link", "up-link", "esc", "chain"})
        expected.push_back(std::string(link) + ": it is a link that leads outside the folder");
    // The comparison includes the order: unsafe names, then refused links as they stand in the
    // archive. The links self and ok/sub are missing from the list because they resolve to the
    // target folder itself.
    EXPECT_EQ(leftOut, expected);
    EXPECT_FALSE(fs::exists(tmp / "evil1"));
    EXPECT_FALSE(fs::exists(tmp / "evil3"));
    EXPECT_FALSE(fs::exists(out / "abs"));
    // The empty component in "ok/a//b" is dropped, not treated as unsafe.
    EXPECT_EQ(readFile(out / "ok" / "a" / "b"), Bytes({'f', 'i', 'n', 'e'}));
    EXPECT_FALSE(fs::is_symlink(out / "abs-link"));
    EXPECT_FALSE(fs::is_symlink(out / "up-link"));
    EXPECT_TRUE(fs::is_symlink(out / "self"));
    EXPECT_FALSE(fs::is_symlink(out / "esc"));
    EXPECT_TRUE(fs::is_symlink(out / "ok" / "sub"));
    EXPECT_FALSE(fs::is_symlink(out / "chain"));
    EXPECT_FALSE(fs::is_symlink(out / "planted"));
    EXPECT_FALSE(fs::exists(tmp / "outside" / "victim"));
    // Unpacked without links, the links are plain files; the unsafe names are left out alike.
    leftOut.clear();
    ZipCryptoArchive(readFile(tmp / "evil.zip")).extractAll(tmp / "flat", "", nullptr, &leftOut);
    EXPECT_EQ(leftOut, unsafeNames);
    EXPECT_FALSE(fs::exists(tmp / "evil1"));

    // Writing through a link made earlier in the same archive is refused.
    pythonZip(tmp / "through.zip", R"(
i = zipfile.ZipInfo('l')
i.create_system = 3
i.external_attr = (0o120777 << 16)
with zipfile.ZipFile(OUT, 'w') as z:
    z.writestr('d/keep', b'k')
    z.writestr(i, 'd')
    z.writestr('l/x', b'through a link')
)");
    // The link l points to d inside the target, so the link alone is acceptable. Only the member
    // l/x, which would land in d/x, makes the unpacking fail.
    EXPECT_THROW(ZipCryptoArchive::extractArchive(tmp / "through.zip", tmp / "out2"), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(tmp / "out2" / "d" / "x"));

    // A folder in the way of a file is an error and is left alone.
    fs::create_directories(tmp / "out3" / "f" / "inner");
    pythonZip(tmp / "dir.zip", "with zipfile.ZipFile(OUT, 'w') as z:\n    z.writestr('f', b'x')\n");
    EXPECT_THROW(ZipCryptoArchive::extractArchive(tmp / "dir.zip", tmp / "out3"), fs::filesystem_error);
    // The inner folder shows that f was neither removed nor emptied to make room for the file.
    EXPECT_TRUE(fs::is_directory(tmp / "out3" / "f" / "inner"));
}

TEST(ZipReadPeer, InfoZipAnd7ZipArchivesMatchUnzip) {
    TempDir tmp;
    makeTree(tmp / "src");
    const std::string pw = "secret-pw";
    const std::string src = (tmp / "src").string();
    struct Case {
        std::string name;
        std::string script;
        std::string password;
    };
    // The scripts run in this order on the same src tree, so the link added for links.zip is still
    // there when 7zz packs it. Every archive is written one level above src and so never packs
    // itself.
    const std::vector<Case> cases = {
        {"crypt.zip", "cd '" + src + "' && zip -qr -P " + pw + " ../crypt.zip .", pw},
        {"stored.zip", "cd '" + src + "' && zip -qr -0 ../stored.zip .", ""},
        {"streamed.zip",
         "cd '" + src + "' && find . -type f | sort | zip -q -P " + pw + " - -@ > ../streamed.zip", pw},
        {"links.zip",
         "cd '" + src + "' && ln -sf ../Docs/manual.txt bin/manual-link && zip -qry ../links.zip .", ""},
        {"7z.zip", "cd '" + src + "' && 7zz a -bd -bso0 -tzip -mem=ZipCrypto -p" + pw + " ../7z.zip .", pw},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = runShell(c.script, {{"zip", "zip"}, {"7zz", "7zip"}});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const fs::path archive = tmp / c.name;
        unzipInto(archive, tmp / (c.name + "-unzip"), c.password);
        const fs::path ours = tmp / (c.name + "-ours");
        if (c.password.empty()) {
            ZipCryptoArchive::extractArchive(archive, ours);
            EXPECT_EQ(treeListing(ours), treeListing(tmp / (c.name + "-unzip")));
        } else {
            open(archive).extractAll(ours, c.password);
            // extractAll makes no empty folders; compare the files.
            auto theirs = treeListing(tmp / (c.name + "-unzip"));
            for (auto& [path, what] : treeListing(ours)) {
                // Indexing the map adds an empty value for a path unzip did not produce, so an
                // extra file of ours shows up as a mismatch.
                EXPECT_EQ(theirs[path], what) << path;
            }
            // The loop above passes when nothing was extracted. Here at() throws if either side
            // lacks the manual, so an empty result cannot succeed.
            EXPECT_EQ(theirs.at("Docs/manual.txt"), treeListing(ours).at("Docs/manual.txt"));
        }
    }
}

TEST(ZipReadPeer, AesAndBzip2AreUnsupported) {
    TempDir tmp;
    makeTree(tmp / "src");
    const std::string src = (tmp / "src").string();
    auto r = runShell("cd '" + src +
                          "' && 7zz a -bd -bso0 -tzip -mem=AES256 -pk ../aes.zip Docs/manual.txt && zip -q "
                          "-Z bzip2 ../bz.zip Docs/manual.txt",
                      {{"zip", "zip"}, {"7zz", "7zip"}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto aes = open(tmp / "aes.zip");
    // Opening the archive works, and only extraction is refused. The password is the right one, so
    // the error is about the method alone. Zip marks AES entries with method 99, and 12 is bzip2.
    EXPECT_EQ(zipErrorOf([&] { aes.extract(aes.entries().at(0), "k"); }),
              ZipCryptoError::unsupportedMethod(99));
    const auto bz = open(tmp / "bz.zip");
    EXPECT_EQ(zipErrorOf([&] { bz.extract(bz.entries().at(0)); }), ZipCryptoError::unsupportedMethod(12));
}
