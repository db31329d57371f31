/*
 * Checks the verdicts ROMValidator gives on files written to a temporary folder, and the table of
 * known ROMs it consults. A digest found in the table decides first, then an encryption marker or
 * a plausible Kickstart header, and what remains is reported as unknown with its size and SHA-1.
 * Passing an empty table keeps the first step out of the way, so the others can be tested alone.
 * Further tests cover the size limit, files that must not be opened, the memory used, release
 * names and the parsing of the table.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <QFile>

#include <set>

#include "Orvane/core/inputs/ROMValidator.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

using namespace OrvaneCore;
using DiskKit::Bytes;
using OrvaneTesting::TempDir;
namespace fs = std::filesystem;

namespace {

using Result = ROMValidationResult;

// A ROM-shaped stand-in: `size` pseudo-random bytes with a header signature and version words.
Bytes romImage(size_t size, uint32_t signature, int major, int minor, uint32_t seed = 7) {
    Bytes b = OrvaneTesting::pseudoRandomBytes(size, seed);
    DiskKit::writeBE32(b, signature, 0);
    DiskKit::writeBE16(b, uint16_t(major), 12);
    DiskKit::writeBE16(b, uint16_t(minor), 14);
    return b;
}

fs::path put(const TempDir& dir, const std::string& name, const Bytes& data) {
    OrvaneTesting::writeFile(dir / name, data);
    return dir / name;
}

// Gets the digest from a separate program, so the validator's own hashing is not its own witness.
// sha1sum prints 40 hex digits followed by the file name, and the cut drops the name.
std::string peerSha1(const fs::path& p) {
    auto r = OrvaneTesting::runTool({"sha1sum", p.string()}, "coreutils");
    return r.out.substr(0, 40);
}

// With no rows no digest can match, so a verdict has to come from the file's contents and size.
const KnownROMTable emptyTable({});

} // namespace

TEST(ROMValidatorPeer, HeaderAndUnknownFilesCarryTheDigestSha1sumComputes) {
    TempDir dir;
    const auto recognised = put(dir, "kick.rom", romImage(524'288, 0x11144EF9, 47, 111));
    const auto unknown = put(dir, "odd.bin", OrvaneTesting::pseudoRandomBytes(524'288, 3));
    // The largest size still accepted. Its reported size below, 33,554,432 bytes, is 32 times
    // 1,048,576.
    const auto atLimit = dir.sparseImage("limit.rom", ROMValidator::sizeLimit);

    const Result r = ROMValidator::validate(recognised, emptyTable);
    EXPECT_EQ(r, Result::headerRecognized(47, 111, "3.2.2", peerSha1(recognised)));
    EXPECT_EQ(r.summary(), "Kickstart 47.111 (AmigaOS 3.2.2) - recognized by ROM header");

    const std::string unknownDigest = peerSha1(unknown);
    // The result carries the full digest, while the summary shows its first 12 digits and an
    // ellipsis. The size is shown in units of 1,024 bytes: 524,288 becomes 512 KB.
    const Result u = ROMValidator::validate(unknown, emptyTable);
    EXPECT_EQ(u, Result::unknownHash(unknownDigest, 524'288));
    EXPECT_EQ(u.summary(),
              "Unknown ROM (512 KB, SHA1: " + unknownDigest.substr(0, 12) + "\u2026) - may still work");

    // A size no Kickstart has is said to be none, as the build's check refuses it; an encrypted
    // image behind its 11-byte header is not.
    const auto text = put(dir, "notes.rom", OrvaneTesting::pseudoRandomBytes(41, 5));
    EXPECT_EQ(ROMValidator::validate(text, emptyTable).summary(),
              "Not a Kickstart ROM (41 bytes) - a Kickstart ROM is 256 KB, 512 KB or 1 MB");
    // The file has 524,299 bytes, 11 more than a 512 KB image, yet is still summarised as 512 KB
    // and as unknown. Calling rfind with position 0 tests for a prefix only, which leaves the
    // digest out of the comparison.
    const auto encrypted = put(dir, "enc.rom", OrvaneTesting::pseudoRandomBytes(524'288 + 11, 6));
    EXPECT_EQ(ROMValidator::validate(encrypted, emptyTable).summary().rfind("Unknown ROM (512 KB", 0), 0u);

    // Exactly 32 MiB is still read and hashed; of one byte value throughout, it is said to be no ROM.
    Result zeros = Result::unknownHash(peerSha1(atLimit), 33'554'432);
    // unknownHash takes a digest and a size only, so the flag is set by hand on the expected
    // result.
    zeros.oneByteValue = true;
    EXPECT_EQ(ROMValidator::validate(atLimit, emptyTable), zeros);
    // This file has a valid Kickstart size and is filled with 0xFF, so the refusal rests on the
    // repeated byte and not on the size or on zeros.
    const auto wiped = put(dir, "wiped.rom", Bytes(524'288, 0xFF));
    EXPECT_EQ(ROMValidator::validate(wiped, emptyTable).summary(),
              "Not a Kickstart ROM (512 KB of one byte value) - a Kickstart ROM holds code");
}

TEST(ROMValidator, KnownDigestWinsOverTheHeader) {
    TempDir dir;
    const Bytes rom = romImage(524'288, 0x11144EF9, 47, 111);
    const auto path = put(dir, "kick.rom", rom);
    // The key comes from the validator itself, so this test is about the lookup; that the digest
    // is right is shown against sha1sum above.
    const std::string digest = ROMValidator::validate(path, emptyTable).sha1;
    ASSERT_EQ(digest.size(), 40u);
    const ROMInfo info{"3.2.2", "47.111", "A1200", false, "Hyperion"};
    // Upper-case digests in a table are found too: the index is lower-case.
    std::string upper = digest;
    // The cast is needed because toupper is undefined for negative values other than EOF, and char
    // may be signed. Decimal digits pass through unchanged.
    for (auto& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    const KnownROMTable table({{"0000000000000000000000000000000000000000", {}}, {upper, info}});
    const Result r = ROMValidator::validate(path, table);
    // The same file is recognised by its header when the table is empty, so knownGood here shows
    // that the table takes precedence.
    EXPECT_EQ(r, Result::knownGood(info));
    EXPECT_EQ(r.summary(), "Kickstart 3.2.2 (A1200) - verified");
}

TEST(ROMValidator, VerdictsOnFilesOfEveryShape) {
    TempDir dir;
    // The 11 marker bytes overwrite the start of random data, so the marker alone has to bring
    // about the encrypted verdict.
    Bytes cloanto = OrvaneTesting::pseudoRandomBytes(524'288, 9);
    std::copy_n("AMIROMTYPE1", 11, cloanto.begin());
    const Bytes shortMarker(reinterpret_cast<const uint8_t*>("AMIROMTYPE"),
                            reinterpret_cast<const uint8_t*>("AMIROMTYPE") + 10);
    // Signature and version are good, but 300,000 bytes is none of the three Kickstart sizes. A
    // matching header is therefore not enough.
    Bytes wrongSize = romImage(300'000, 0x11144EF9, 47, 96);

    // The version numbers and release name are compared only for headerRecognized, so the other
    // rows leave them at their defaults.
    struct Case {
        std::string name;
        Bytes data;
        Result::Kind kind;
        int major = 0, minor = 0;
        std::optional<std::string> os;
    };
    // The rows sit on the edges of each header rule. Major versions 30 and 60 are accepted while
    // 29 and 61 are not, and signatures 0x11114EF9 and 0x11144EF9 pass while 0x11134EF9 fails.
    // Version 46.142 is recognised without a release name, so a missing name does not spoil the
    // verdict.
    const std::vector<Case> cases = {
        {"a256.rom", romImage(262'144, 0x11144EF9, 40, 68), Result::Kind::headerRecognized, 40, 68, "3.1"},
        {"a1m.rom", romImage(1'048'576, 0x11114EF9, 47, 96), Result::Kind::headerRecognized, 47, 96, "3.2"},
        {"a512.rom", romImage(524'288, 0x11114EF9, 46, 142), Result::Kind::headerRecognized, 46, 142, {}},
        {"v30.rom", romImage(524'288, 0x11144EF9, 30, 1), Result::Kind::headerRecognized, 30, 1, {}},
        {"v60.rom", romImage(524'288, 0x11144EF9, 60, 1), Result::Kind::headerRecognized, 60, 1, {}},
        {"v29.rom", romImage(524'288, 0x11144EF9, 29, 1), Result::Kind::unknownHash},
        {"v61.rom", romImage(524'288, 0x11144EF9, 61, 1), Result::Kind::unknownHash},
        {"badsig.rom", romImage(524'288, 0x11134EF9, 47, 96), Result::Kind::unknownHash},
        {"size.rom", wrongSize, Result::Kind::unknownHash},
        {"short.rom", shortMarker, Result::Kind::unknownHash},
        {"empty.rom", {}, Result::Kind::unknownHash},
        {"cloanto.rom", cloanto, Result::Kind::knownEncrypted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The files stay in the folder after the loop, and the checks below open cloanto.rom,
        // a512.rom and a1m.rom again by name. Renaming a row breaks those checks.
        const Result r = ROMValidator::validate(put(dir, c.name, c.data), emptyTable);
        EXPECT_EQ(r.kind, c.kind);
        if (c.kind == Result::Kind::headerRecognized) {
            EXPECT_EQ(r.major, c.major);
            EXPECT_EQ(r.minor, c.minor);
            EXPECT_EQ(r.osVersion, c.os);
        }
        if (c.kind == Result::Kind::unknownHash)
            EXPECT_EQ(r.fileSize, int64_t(c.data.size()));
    }

    // An encrypted image hides its version and model, so the result says "unknown" for them, and
    // the note explains what is needed.
    const Result encrypted = ROMValidator::validate(dir / "cloanto.rom", emptyTable);
    EXPECT_EQ(encrypted, Result::knownEncrypted({"unknown", "unknown", "unknown", true,
                                                 "Cloanto AMIROMTYPE1 encrypted - requires rom.key"}));
    EXPECT_EQ(
        encrypted.summary(),
        "Encrypted ROM (Cloanto AMIROMTYPE1 encrypted - requires rom.key) - requires rom.key to decrypt");
    EXPECT_EQ(ROMValidator::validate(dir / "a512.rom", emptyTable).summary(),
              "Kickstart 46.142 - recognized by ROM header");
    EXPECT_EQ(ROMValidator::validate(dir / "a1m.rom", emptyTable).summary(),
              "Kickstart 47.96 (AmigaOS 3.2) - recognized by ROM header");
}

TEST(ROMValidator, OversizedAndUnreadableFilesAreNeverReadWhole) {
    TempDir dir;
    // One byte past the limit, 33,554,433 in all, paired with the file of exactly the limit in the
    // first test.
    const auto over = dir.sparseImage("over.rom", ROMValidator::sizeLimit + 1);
    const auto huge = dir.sparseImage("huge.rom", 40'000'000);
    fs::create_directory(dir / "folder.rom");
    // ASSERT is used because without the FIFO the check on fifo.rom below would only exercise a
    // missing file.
    ASSERT_EQ(::mkfifo((dir / "fifo.rom").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "zero.rom");
    fs::create_symlink(over, dir / "link-to-over.rom");

    EXPECT_EQ(ROMValidator::validate(over, emptyTable), Result::tooLarge(33'554'433));
    // The size reported is that of the target, so a link cannot carry an oversized file past the
    // limit.
    EXPECT_EQ(ROMValidator::validate(dir / "link-to-over.rom", emptyTable), Result::tooLarge(33'554'433));
    // 40,000,000 divided by 1,048,576 is about 38.1, shown as 38 MB.
    EXPECT_EQ(ROMValidator::validate(huge, emptyTable).summary(),
              "File too large (38 MB) - not a Kickstart ROM");

    // A path that does not exist gets a different message from one that exists but is no regular
    // file, as the loop below shows.
    const Result missing = ROMValidator::validate(dir / "missing.rom", emptyTable);
    EXPECT_EQ(missing, Result::unreadable("File not readable"));
    EXPECT_EQ(missing.summary(), "Cannot read: File not readable");
    // A FIFO would block and /dev/zero never ends: neither is opened.
    for (const char* name : {"folder.rom", "fifo.rom", "zero.rom"})
        EXPECT_EQ(ROMValidator::validate(dir / name, emptyTable),
                  Result::unreadable("Failed to read file contents"))
            << name;
}

// The check's memory follows the file, not the limit: a 512 KB Kickstart brings in a few hundred
// fresh pages, where a buffer of the limit's size brings in its 8,192 (counted for this thread,
// as the system counts the pages it had to supply).
TEST(ROMValidator, AKickstartIsReadIntoMemoryOfItsOwnSize) {
    TempDir dir;
    const auto rom = put(dir, "kick.rom", romImage(524'288, 0x11144EF9, 47, 111));
    // RUSAGE_THREAD is specific to Linux and counts the calling thread only. If validate did its
    // reading on another thread, those pages would be missed and the bound below would prove
    // nothing.
    const auto minorFaults = [] {
        struct rusage use {};
        ::getrusage(RUSAGE_THREAD, &use);
        return use.ru_minflt;
    };
    // Taken after the image has been built and written, so the pages used for that are not
    // counted.
    const long before = minorFaults();
    EXPECT_EQ(ROMValidator::validate(rom, emptyTable).kind, Result::Kind::headerRecognized);
    // With 4 KB pages a 512 KB image fills 128 pages and a 32 MiB buffer 8,192. The bound of 2,048
    // leaves room for other allocations and still catches the large buffer.
    EXPECT_LT(minorFaults() - before, 2048);
}

TEST(ROMValidator, ReleaseNamesOfKickstartVersions) {
    // Major 47 has a fallback: 47.1 matches no listed release and becomes "3.2.x". Major 46 has
    // none, so 46.143 is 3.1.4 but 46.142 has no name. Majors 35, 38 and 45 have no name either.
    const std::vector<std::tuple<int, int, std::optional<std::string>>> cases = {
        {33, 180, "1.2"}, {34, 5, "1.3"},        {36, 0, "2.0"},        {37, 175, "2.04/2.05"},
        {39, 106, "3.0"}, {40, 68, "3.1"},       {46, 143, "3.1.4"},    {46, 142, std::nullopt},
        {47, 96, "3.2"},  {47, 102, "3.2.1"},    {47, 111, "3.2.2"},    {47, 115, "3.2.3"},
        {47, 1, "3.2.x"}, {35, 0, std::nullopt}, {38, 0, std::nullopt}, {45, 1, std::nullopt},
    };
    for (const auto& [major, minor, name] : cases)
        EXPECT_EQ(ROMValidator::osVersionName(major, minor), name) << major << "." << minor;
}

TEST(ROMValidator, ShippedTableKeepsTheKnownDumpsInOrderWithSourcedDistinctDigests) {
    // The known dumps in their fixed order; the shipped table holds those of them that a public
    // list names, in the same order.
    struct Meta {
        const char *version, *revision, *model, *notes;
    };
    // Revisions are written with a three-digit minor here, as in "47.096", unlike the "47.96" of a
    // header summary. The notes belong to the comparison: the two A1200 rows of 3.2.1 differ in
    // nothing else.
    const std::vector<Meta> expected = {
        {"3.1", "40.068", "A1200", "Original Commodore"},
        {"3.1", "40.068", "A4000", "Original Commodore"},
        {"3.1", "40.068", "A3000", "Original Commodore"},
        {"3.1.4", "46.143", "A1200", "Hyperion - Old Copyright"},
        {"3.1.4", "46.143", "A3000", "Hyperion - Old Copyright"},
        {"3.1.4", "46.143", "A4000", "Hyperion - Old Copyright"},
        {"3.1.4", "46.143", "A4000T", "Hyperion - Old Copyright"},
        {"3.1.4", "46.143", "A1200", "Hyperion - New Copyright"},
        {"3.1.4", "46.143", "A3000", "Hyperion - New Copyright"},
        {"3.1.4", "46.143", "A4000", "Hyperion - New Copyright"},
        {"3.1.4", "46.143", "A4000T", "Hyperion - New Copyright"},
        {"3.2", "47.096", "A1200", "Hyperion"},
        {"3.2", "47.096", "A3000", "Hyperion"},
        {"3.2", "47.096", "A4000", "Hyperion"},
        {"3.2", "47.096", "A4000T", "Hyperion"},
        {"3.2", "47.096", "A500/A600/A1000/A2000/CDTV", "Hyperion"},
        {"3.2.1", "47.102", "A1200", "Hyperion"},
        {"3.2.1", "47.102", "A1200", "Hyperion - variant build"},
        {"3.2.1", "47.102", "A3000", "Hyperion"},
        {"3.2.1", "47.102", "A4000", "Hyperion"},
        {"3.2.1", "47.102", "A4000T", "Hyperion"},
        {"3.2.2", "47.111", "A1200", "Hyperion"},
        {"3.2.2", "47.111", "A3000", "Hyperion"},
        {"3.2.2", "47.111", "A4000", "Hyperion"},
        {"3.2.2", "47.111", "A4000T", "Hyperion"},
        {"3.2.3", "47.115", "A1200", "Hyperion"},
        {"3.2.3", "47.115", "A3000", "Hyperion"},
        {"3.2.3", "47.115", "A4000", "Hyperion"},
        {"3.2.3", "47.115", "A4000T", "Hyperion"},
        {"3.2.3", "47.115", "A500/A600/A2000/CDTV", "Hyperion"},
    };
    const auto& rows = KnownROMTable::shipped().rows();
    ASSERT_FALSE(rows.empty());
    std::set<std::string> digests;
    // Index of the first known dump not yet passed. It only moves forward, which is how the loop
    // checks order as well as content.
    size_t next = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.sha1);
        EXPECT_TRUE(digests.insert(row.sha1).second) << "digest listed twice";
        EXPECT_EQ(row.sha1.find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_EQ(row.sha1.size(), 40u);
        EXPECT_FALSE(row.info.encrypted);
        // Skips dumps the table leaves out. If a row matches entry 2, the search resumes at 3; a
        // later row equal to entry 0 then finds nothing, next reaches the end and the assertion
        // fails.
        while (next < expected.size() &&
               !(row.info == ROMInfo{expected[next].version, expected[next].revision, expected[next].model,
                                     false, expected[next].notes}))
            ++next;
        ASSERT_LT(next, expected.size()) << "row out of order or unlike any known dump: " << row.info.model;
        // Steps past the match so that one expected entry cannot serve two rows.
        ++next;
    }

    // Every row of the file names its source; the parser refuses rows that do not.
    QFile file(QStringLiteral(":/KnownKickstarts.csv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The view borrows the bytes of text, which must outlive the parse. Equal counts show that the
    // shipped table has dropped or added no rows.
    EXPECT_EQ(KnownROMTable::parseCSV(std::string_view(text.constData(), size_t(text.size()))).size(),
              rows.size());
}

TEST(ROMValidator, MalformedTablesAreRefusedNamingTheLine) {
    const std::string header = "sha1,version,revision,model,notes,source\n";
    const std::string digest = "e21545723fe8374e91342617604f1b3d703094f1";
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"", "no header"},
        {"sha1,version\n", "line 1"},
        {header + digest + ",3.1,40.068,A1200,Original\n", "line 2"},
        {header + digest + ",3.1,40.068,A1200,Original,\n", "no source"},
        {header + "E21545723fe8374e91342617604f1b3d703094f1,3.1,40.068,A1200,Original,src\n",
         "40 lower-case"},
        {header + "# note\n\n" + digest.substr(1) + ",3.1,40.068,A1200,Original,src\n", "line 4"},
    };
    for (const auto& [text, why] : bad) {
        // Only std::runtime_error is an accepted refusal; another exception type leaves the test
        // body and GoogleTest reports it as a failure.
        try {
            KnownROMTable::parseCSV(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << e.what();
        }
    }
    // A comment may precede the header, and CRLF and LF line ends may be mixed.
    const auto rows =
        KnownROMTable::parseCSV("# c\r\n" + header + digest + ",3.1,40.068,A1200,Original,src\r\n");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].info.notes, "Original");
}
