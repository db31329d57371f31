/*
 * Cross-checks LHAArchive and LHAWriter against two external tools, jlha and lhasa. For reading,
 * jlha packs a generated tree and our extraction is compared with lhasa's and, where contents
 * matter, with the source tree. For writing, LHAWriter packs a tree and the external tools unpack
 * it. Trees are compared through treeListing, so a difference in names, folders or contents shows
 * up as unequal maps. Each test works in its own TempDir, and the tools are run as child processes
 * whose exit codes are checked.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "diskkit/archives/LHAArchive.hpp"
#include "diskkit/archives/LHAWriter.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "testing/JLha.hpp"
#include "testing/NamesBeyondLatin1.hpp"
#include "testing/PeerTool.hpp"
#include "testing/ScopedTimeZone.hpp"
#include "testing/TempFiles.hpp"
#include "testing/TreeListing.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;
namespace fs = std::filesystem;

namespace {

// Builds repeatable, compressible text of exactly `size` bytes from a linear congruential
// generator with a fixed seed. The uint32_t arithmetic wraps modulo 2^32 by definition, so the
// text is the same on each platform. The first step gives x = 3554416254, whose upper half 54236
// is 4 modulo 8, so the text starts with "LhA ".
std::string sampleText(size_t size) {
    static const char* words[] = {"Amiga ", "disk ",     "floppy ", "Workbench ",
                                  "LhA ",   "archive\n", "bytes ",  "Kickstart "};
    std::string text;
    uint32_t x = 12345;
    while (text.size() < size) {
        x = x * 1103515245 + 12345;
        // The index comes from the upper half of x because the lowest three bits of such a
        // generator repeat every eight steps, which would make the text one short cycle.
        text += words[(x >> 16) % 8];
    }
    // The loop stops after a whole word and may overshoot, so the last word is cut.
    text.resize(size);
    return text;
}

// A tree with text, random bytes, long runs, a far repeat, an empty file and nested folders.
std::vector<std::string> makeSampleTree(const fs::path& root) {
    fs::create_directories(root / "Docs" / "Deep");
    fs::create_directories(root / "Bin");
    writeText(root / "readme.txt", "Read me first.\n");
    writeText(root / "empty.txt", "");
    writeText(root / "Docs" / "manual.txt", sampleText(20000));
    writeText(root / "Docs" / "Deep" / "notes.txt", sampleText(700));
    writeFile(root / "Bin" / "random.bin", pseudoRandomBytes(5000, 7));
    Bytes mixed = pseudoRandomBytes(3000, 9);
    mixed.insert(mixed.end(), 40000, 0x41);
    // The same size and seed as the start of the file put the repeat 43000 bytes after its first
    // copy (3000 random bytes plus the run of 40000). That is beyond the 32 KiB window of -lh6-
    // but inside the 64 KiB one of -lh7-.
    Bytes again = pseudoRandomBytes(3000, 9);
    mixed.insert(mixed.end(), again.begin(), again.end());
    writeFile(root / "Bin" / "mixed.bin", mixed);
    // These paths are relative to root and must name every file written above: the tests pack this
    // list but compare the result with a listing of the whole tree.
    return {"readme.txt",          "empty.txt",      "Docs/manual.txt",
            "Docs/Deep/notes.txt", "Bin/random.bin", "Bin/mixed.bin"};
}

// Runs lhasa with `into` as its working directory, so a relative archive path would not resolve as
// the caller meant. A failure is recorded with EXPECT_EQ because gtest's fatal assertions cannot
// be used in a function that returns a value.
fs::path lhasaExtract(const fs::path& archive, const fs::path& into) {
    fs::create_directories(into);
    auto r = runTool({"lhasa", "-xq", archive.string()}, "lhasa", 120, std::nullopt, into);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    return into;
}

// An exception from LHAArchive is not caught here; it leaves the calling test and fails it.
fs::path ourExtract(const fs::path& archive, const fs::path& into) {
    LHAArchive(archive).extract(into);
    return into;
}

} // namespace

// Every method and header level jLHA writes reads back byte-identical to lhasa's extraction.
TEST(LhaReadPeer, JLhaLibraryMethodsAndLevelsMatchLhasa) {
    TempDir tmp;
    const auto files = makeSampleTree(tmp / "src");
    std::vector<JLhaArchiveSpec> specs;
    for (const char* method : {"-lh0-", "-lh1-", "-lh4-", "-lh5-", "-lh6-", "-lh7-", "-lzs-", "-lz5-"}) {
        for (int level : {0, 1, 2}) {
            // Dropping the dashes turns "-lh5-" at level 1 into "lh5-1.lzh", so the 24
            // combinations get distinct names, and so do the output folders derived from their
            // stems.
            specs.push_back({tmp / (std::string(method).substr(1, 3) + "-" + std::to_string(level) + ".lzh"),
                             method, level});
        }
    }
    jlhaPack(tmp / "src", files, specs);
    const auto source = treeListing(tmp / "src");
    for (const auto& spec : specs) {
        SCOPED_TRACE(spec.archive.filename().string());
        LHAArchive archive(spec.archive);
        ASSERT_EQ(archive.members().size(), files.size());
        // One member with the requested method is enough, so a member stored under another method
        // does not fail the test. Without this check, an archive that never used the method would
        // still pass the comparisons.
        bool usedMethod = false;
        for (const auto& m : archive.members()) {
            usedMethod = usedMethod || m.method == spec.method;
        }
        EXPECT_TRUE(usedMethod);
        const auto ours =
            treeListing(ourExtract(spec.archive, tmp / ("ours-" + spec.archive.stem().string())));
        const auto theirs =
            treeListing(lhasaExtract(spec.archive, tmp / ("lhasa-" + spec.archive.stem().string())));
        EXPECT_EQ(ours, theirs);
        // Agreement with lhasa alone would not show an error common to both readers or made while
        // packing; the source tree does.
        EXPECT_EQ(ours, source);
    }
}

TEST(LhaReadPeer, JLhaCommandLineArchivesMatchLhasa) {
    TempDir tmp;
    const auto files = makeSampleTree(tmp / "src");
    for (const char* opts : {"ao50", "ao61", "ao72"}) {
        SCOPED_TRACE(opts);
        const fs::path archive = tmp / (std::string(opts) + ".lzh");
        std::vector<std::string> argv = {"jlha", opts, archive.string()};
        argv.insert(argv.end(), files.begin(), files.end());
        // jlha runs inside src so that the relative names are found there and no temporary folder
        // becomes part of the stored paths.
        auto r = runTool(argv, "jlha-utils", 120, std::nullopt, tmp / "src");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto ours = treeListing(ourExtract(archive, tmp / (std::string("ours-") + opts)));
        EXPECT_EQ(ours, treeListing(lhasaExtract(archive, tmp / (std::string("lhasa-") + opts))));
        EXPECT_EQ(ours, treeListing(tmp / "src"));
    }
}

// Each member carries the date jlha stored, as lhasa lists it: MS-DOS local time (to the even
// second) at levels 0 and 1, Unix time at level 2. The zone puts the local and the UTC day apart.
TEST(LhaReadPeer, MemberDatesMatchLhasa) {
    // Must outlive both the packing and the reading, since DOS times are stored as local time and
    // only convert back to the same instant under the same zone.
    const ScopedTimeZone inZone("America/New_York");
    TempDir tmp;
    fs::create_directories(tmp / "src");
    const struct {
        const char* name;
        int64_t unixTime; // local: 2019-03-04 22:30:08 and 2021-11-12 21:00:01
        const char* lhasaStamp;
    } files[] = {{"early.txt", 1551756608, "Mar  4  2019"}, {"late.txt", 1636768801, "Nov 12  2021"}};
    for (const auto& f : files) {
        writeText(tmp / "src" / f.name, f.name);
        fs::last_write_time(tmp / "src" / f.name,
                            std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(f.unixTime))));
    }
    for (const char* command : {"a0", "a1", "a2"}) {
        SCOPED_TRACE(command);
        const fs::path archive = tmp / (std::string(command) + ".lzh");
        auto packed = runTool({"jlha", command, archive.string(), "early.txt", "late.txt"}, "jlha-utils", 120,
                              std::nullopt, tmp / "src");
        ASSERT_EQ(packed.exitCode, 0) << packed.err;
        const auto listed = runTool({"lhasa", "-v", archive.string()}, "lhasa");
        ASSERT_EQ(listed.exitCode, 0) << listed.err;
        LHAArchive read(archive);
        ASSERT_EQ(read.members().size(), 2u);
        // Comparing with a std::string compares the characters; two const char pointers would
        // compare addresses.
        const bool dosTime = command != std::string("a2");
        for (size_t i = 0; i < 2; ++i) {
            const auto& f = files[i];
            const auto& m = read.members()[i];
            EXPECT_EQ(m.path, f.name);
            // Integer division rounds down to the even second: 1636768801 becomes 1636768800,
            // while 1551756608 is already even.
            const int64_t expected = dosTime ? f.unixTime / 2 * 2 : f.unixTime;
            ASSERT_TRUE(m.modified.has_value()) << f.name;
            EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(m.modified->time_since_epoch()).count(),
                      expected)
                << f.name;
            EXPECT_NE(listed.out.find(std::string(f.lhasaStamp) + " " + f.name), std::string::npos)
                << f.name << " in\n" << listed.out;
        }
    }
}

// -lh2- and -lh3- are listed, and unpacking them names the method.
TEST(LhaReadPeer, DynamicHuffmanMethodsListButAreUnsupported) {
    TempDir tmp;
    const auto files = makeSampleTree(tmp / "src");
    jlhaPack(tmp / "src", {"Docs/manual.txt"},
             {{tmp / "lh2.lzh", "-lh2-", 1}, {tmp / "lh3.lzh", "-lh3-", 2}});
    for (const char* method : {"-lh2-", "-lh3-"}) {
        LHAArchive archive(tmp / (std::string(method).substr(1, 3) + ".lzh"));
        ASSERT_EQ(archive.members().size(), 1u);
        EXPECT_EQ(archive.members()[0].path, "Docs/manual.txt");
        EXPECT_EQ(archive.members()[0].method, method);
        try {
            // Opening and listing succeeded above, so the refusal has to come from extraction, and
            // the check after the catch makes sure it left no output file.
            archive.extract(tmp / "out");
            FAIL() << "extracted an unsupported method";
        } catch (const LHAError& e) {
            EXPECT_EQ(e.kind(), LHAError::Kind::unsupportedMethod);
            EXPECT_EQ(std::string(e.what()), std::string("LHA: unsupported method '") + method + "'");
        }
        EXPECT_FALSE(fs::exists(tmp / "out" / "Docs" / "manual.txt"));
    }
}

// What we write passes lhasa's test and unpacks with lhasa and jlha to the same folders and bytes.
TEST(LhaWritePeer, OurArchivesOpenInLhasaAndJlha) {
    TempDir tmp;
    makeSampleTree(tmp / "src");
    // The literal is split because a hex escape takes as many hex digits as follow: "\x9F"
    // directly before "e" would be read as the single escape \x9Fe.
    writeText(tmp / "src" / "Docs" / "Deep" /
                  "Gr\xC3\xBC\xC3\x9F"
                  "e.txt",
              "Latin-1 name\n");
    for (bool storeOnly : {false, true}) {
        SCOPED_TRACE(storeOnly);
        LHAWriter::Options options;
        options.storeOnly = storeOnly;
        const fs::path archive = tmp / (storeOnly ? "stored.lha" : "packed.lha");
        writeFile(archive, LHAWriter::archive(tmp / "src", options));

        auto test = runTool({"lhasa", "-t", archive.string()}, "lhasa");
        EXPECT_EQ(test.exitCode, 0) << test.out << test.err;

        const auto source = treeListing(tmp / "src");
        // lhasa writes Amiga names as their Latin-1 bytes.
        std::map<std::string, std::string> byLhasa;
        for (const auto& [name, what] :
             treeListing(lhasaExtract(archive, tmp / (archive.stem().string() + "-lhasa")))) {
            // Only the keys are converted, for example the bytes FC DF to C3 BC C3 9F, so that
            // they match the UTF-8 names of the source listing.
            byLhasa[latin1ToUtf8(ByteView(reinterpret_cast<const uint8_t*>(name.data()), name.size()))] =
                what;
        }
        const fs::path jdir = tmp / (archive.stem().string() + "-jlha");
        fs::create_directories(jdir);
        // The command names no destination, so the working directory decides where jlha unpacks.
        auto j = runTool({"jlha", "x", archive.string()}, "jlha-utils", 120, std::nullopt, jdir);
        EXPECT_EQ(j.exitCode, 0) << j.err;
        const auto byJlha = treeListing(jdir);
        const auto byUs = treeListing(ourExtract(archive, tmp / (archive.stem().string() + "-ours")));
        EXPECT_EQ(byLhasa, source);
        EXPECT_EQ(byJlha, source);
        EXPECT_EQ(byUs, source);
    }
}

// A name with a character Latin-1 lacks is stored without a "?", and two such names stay two
// members: lhasa unpacks every file under its own name.
TEST(LhaWritePeer, NamesWithoutLatin1FormsStayApart) {
    TempDir tmp;
    const std::string star = "\xE2\x98\x85", whiteStar = "\xE2\x98\x86";
    const auto files = OrvaneTesting::hostFilesBeyondLatin1();
    const auto stored = OrvaneTesting::amigaNamesOfHostFilesBeyondLatin1();
    for (const auto& [name, text] : files) {
        fs::create_directories((tmp / "src" / name).parent_path());
        writeText(tmp / "src" / name, text);
    }
    // Builds the tree lhasa should produce: the stored names in place of the host names.
    for (const auto& [name, text] : stored) {
        fs::create_directories((tmp / "expected" / name).parent_path());
        writeText(tmp / "expected" / name, text);
    }
    std::vector<AmigaRename> renamed;
    writeFile(tmp / "names.lha", LHAWriter::archive(tmp / "src", {}, &renamed));
    EXPECT_EQ(treeListing(lhasaExtract(tmp / "names.lha", tmp / "lhasa")), treeListing(tmp / "expected"));
    // The comparison includes order and uses full paths, so a renamed folder has its own entry and
    // also shows in its file's stored path. "a" with either star would become "a_"; the second one
    // gets "_2" appended, giving "a__2". With an extension, the suffix goes before the dot.
    EXPECT_EQ(renamed, (std::vector<AmigaRename>{{"Caf" + star + ".txt", "Caf__2.txt"},
                                                 {"M" + star, "M_"},
                                                 {"M" + star + "/in" + star, "M_/in_"},
                                                 {"a" + star, "a_"},
                                                 {"a" + whiteStar, "a__2"}}));
}
