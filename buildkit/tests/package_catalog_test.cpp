/*
 * Tests package handling from the address of an archive to the files in the download cache.
 * Archive names are derived from URLs, user-defined packages become ordinary catalogue entries,
 * sources go through JSON and back, and the built-in table and its reader are checked for shape
 * and for refusals. The catalogue tests need no set-up and can run in any order. The cache tests
 * share a fixture that redirects the application support folder to a temporary directory, and that
 * redirection has to be undone after each test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "buildkit/inspect/DataFolder.hpp"
#include "buildkit/packages/PackageCache.hpp"
#include "buildkit/packages/PackageInstallCatalog.hpp"
#include "testing/TempFiles.hpp"

using namespace BuildKit;
namespace fs = std::filesystem;

namespace {

PackageInstallSource decodeSource(const std::string& text) {
    // Kept in a named local so that the parsed document outlives the JsonValue made from it for
    // the whole decode.
    const Json json = AmigaPkg::parseJson(text);
    return PackageInstallSource::decode(JsonValue(json));
}

} // namespace

TEST(PackageCatalog, ArchiveBasenameFromAddresses) {
    // The query and fragment are cut first, then trailing slashes are ignored and the last
    // component is taken, so dl/tool.lha/ still gives tool.lha. An empty result, "." or ".." falls
    // back to package.lha. The file= value inside a query is not consulted, which is why the first
    // case gives download.php.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"https://example.org/files/download.php?file=Solas.lha", "download.php"},
        {"https://example.org/dl/file.lha#part", "file.lha"},
        {"https://example.org/dl/file.lha?x=1#y", "file.lha"},
        {"https://example.org/dl/tool.lha/", "tool.lha"},
        {"", "package.lha"},
        {"?only=query", "package.lha"},
        {"#frag", "package.lha"},
        {"///", "package.lha"},
        {"https://example.org/..", "package.lha"},
        {"https://example.org/a/.", "package.lha"},
        {"https://example.org/../?x", "package.lha"},
        {"plain.lha", "plain.lha"},
    };
    for (const auto& [url, expected] : cases)
        EXPECT_EQ(PackageInstall::archiveBasename(url), expected) << url;
}

// The download cache names the host file by the archive name made of an address: one the host
// would cut short (at a NUL) is refused, never handed on.
TEST(PackageCatalog, ArchiveNamesTheHostCannotTakeAsOneFileAreRefused) {
    using namespace std::string_literals;
    // The s suffix matters: it keeps the full length of the literal, where a plain C string would
    // end at the NUL and the test would pass a harmless shorter address. The last case is a string
    // of one NUL byte, not an empty one, so it must throw and not fall back to package.lha.
    for (const std::string url : {"https://example.org/ab\0cd.lha"s, "https://example.org/a\nb.lha"s,
                                  "https://example.org/\x1b]0;t\x07.lha"s, "https://x/a\x7f.lha?y"s, "\0"s}) {
        EXPECT_THROW(PackageInstall::archiveBasename(url), std::invalid_argument) << url;
        // The same refusal has to come through all three routes to a name: the free-standing
        // function, a catalogue entry and a user-defined package.
        PackageInstall entry;
        entry.source = {PackageInstallSource::Direct{url, std::nullopt}};
        EXPECT_THROW(entry.archiveBasename(), std::invalid_argument) << url;
        EXPECT_THROW(CustomPackageDefinition::make("Tool", url).asPackageInstall(), std::invalid_argument)
            << url;
    }
    // A control character before the last component names no file, so it does not matter here.
    EXPECT_EQ(PackageInstall::archiveBasename("https://example.org/a\tb/tool.lha"), "tool.lha");
}

TEST(PackageCatalog, EntryArchiveNamesAndAddresses) {
    const auto toolsdaemon = PackageInstallCatalog::package("toolsdaemon");
    // ASSERT and not EXPECT, because the lines below dereference the result and must not run on an
    // empty one.
    ASSERT_TRUE(toolsdaemon);
    EXPECT_EQ(toolsdaemon->archiveBasename(), "ToolsDaemon21a.lha");
    EXPECT_FALSE(toolsdaemon->directURL());

    const auto solas = PackageInstallCatalog::package("solas");
    ASSERT_TRUE(solas);
    EXPECT_EQ(solas->archiveBasename(), "Solas.lha");
    ASSERT_TRUE(solas->source.direct());

    // This entry exists but has neither archive name nor direct address. The lookup by id
    // therefore gives the same empty answer for it as for an unknown id.
    const auto bass = PackageInstallCatalog::package("bass");
    ASSERT_TRUE(bass);
    EXPECT_FALSE(bass->archiveBasename());
    EXPECT_FALSE(bass->directURL());
    EXPECT_FALSE(PackageInstallCatalog::directURL("bass"));
    EXPECT_FALSE(PackageInstallCatalog::directURL("no-such-id"));

    // A direct entry whose address names a script takes its archive name from `archiveName`.
    PackageInstall entry;
    entry.source = {PackageInstallSource::Direct{"https://x/download.php?file=A.lha", std::nullopt}};
    EXPECT_EQ(entry.archiveBasename(), "download.php");
    // The address is unchanged; the explicit archive name alone turns download.php into A.lha.
    entry.source = {PackageInstallSource::Direct{"https://x/download.php?file=A.lha", "A.lha"}};
    EXPECT_EQ(entry.archiveBasename(), "A.lha");
}

TEST(PackageCatalog, AcceptedDigestsAreLowerCasedUniqueAndSorted) {
    PackageInstall entry;
    EXPECT_TRUE(entry.acceptedMD5Hashes().empty());
    // The main hash and the first alternate differ only in case, so three values go in and two
    // come out. Sorting puts the one beginning 00 first, although it was given last.
    entry.md5Hash = "FFEEDDCCBBAA99887766554433221100";
    entry.alternateMD5Hashes = {"ffeeddccbbaa99887766554433221100", "00112233445566778899aabbccddeeff"};
    EXPECT_EQ(entry.acceptedMD5Hashes(), (std::vector<std::string>{"00112233445566778899aabbccddeeff",
                                                                   "ffeeddccbbaa99887766554433221100"}));
}

TEST(PackageCatalog, UserPackageNamesSlugsAndEntry) {
    // The slug is lower-cased and loses punctuation, while the folder name keeps its case as well
    // as hyphens and underscores. The length counts characters.
    struct Case {
        std::string name, slug, folder;
        size_t folderLength;
    };
    // The two fallbacks are independent: "!?-- .." leaves nothing for the slug, which becomes
    // package, yet its hyphens survive as the folder "--". The Unicode row has 9 characters but 13
    // bytes in UTF-8, so a byte count would show up here. The first two rows share a slug, so
    // different names can lead to the same id.
    const std::vector<Case> cases{
        {"My Tool 2!", "mytool2", "MyTool2", 7},
        {"My-Tool_2", "mytool2", "My-Tool_2", 9},
        {"!?-- ..", "package", "--", 2},
        {"!?.. /", "package", "CustomPackage", 13},
        {"Ryś Ⅻ Ωmega", "ryśⅻωmega", "RyśⅫΩmega", 9},
        {"", "package", "CustomPackage", 13},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CustomPackageDefinition::slug(c.name), c.slug) << c.name;
        const auto user = CustomPackageDefinition::make(c.name, "https://x/tool.lha");
        EXPECT_EQ(user.id, "user-" + c.slug) << c.name;
        EXPECT_EQ(user.installFolderName(), c.folder) << c.name;
        EXPECT_EQ(user.installFolderNameLength(), c.folderLength) << c.name << ": characters, not bytes";
    }

    // The query stays in the address and in the description, but is cut from the archive name,
    // which is stored explicitly as tool.lha.
    const auto user = CustomPackageDefinition::make("My Tool", "https://example.org/get/tool.lha?dl=1");
    const PackageInstall entry = user.asPackageInstall();
    EXPECT_EQ(entry.id, "user-mytool");
    EXPECT_EQ(entry.name, "My Tool");
    EXPECT_EQ(entry.description, "User-defined package (https://example.org/get/tool.lha?dl=1)");
    EXPECT_EQ(entry.group, "Custom");
    EXPECT_EQ(entry.source, (PackageInstallSource{PackageInstallSource::Direct{
                                "https://example.org/get/tool.lha?dl=1", "tool.lha"}}));
    EXPECT_TRUE(entry.isUserVisible);
    EXPECT_TRUE(entry.isUserDefined);
    // The four optionals are joined with ||, so this holds only if every one of them is empty.
    EXPECT_FALSE(entry.md5Hash || entry.version || entry.networkStackRequirement ||
                 entry.osVersionRequirement);
}

TEST(PackageCatalog, SourceJsonRoundTripsAndRefusesUnknownTypes) {
    // The checks below use sources[0] and sources[4] by position, so new entries belong after the
    // last one.
    const std::vector<PackageInstallSource> sources{
        {PackageInstallSource::Aminet{"util/boot/CpuBlit.lha", std::nullopt, std::nullopt}},
        {PackageInstallSource::Aminet{"comm/tcp/LumiFTP.lha", "https://p/LumiFTP.lha",
                                      "https://b/LumiFTP.lha"}},
        {PackageInstallSource::Direct{"https://x/download.php", "Solas.lha"}},
        {PackageInstallSource::Direct{"https://x/a.lha", std::nullopt}},
        {PackageInstallSource::ScriptManaged{}},
    };
    for (const auto& source : sources)
        EXPECT_EQ(decodeSource(source.encode().dump()), source) << source.encode().dump();
    // Absent optional addresses are left out of the text altogether and not written as null.
    EXPECT_EQ(sources[0].encode().dump(), R"({"path":"util/boot/CpuBlit.lha","type":"aminet"})");
    EXPECT_EQ(sources[4].encode().dump(), R"({"type":"scriptManaged"})");
    // Keys that the type does not use are ignored on reading, even one such as path that means
    // something for another type.
    EXPECT_EQ(decodeSource(R"({"type":"scriptManaged","path":"ignored","extra":1})"), sources[4]);

    // Written out with try and catch because EXPECT_THROW checks only the exception type, and here
    // the message must name the unknown type.
    try {
        decodeSource(R"({"type":"ftp"})");
        ADD_FAILURE() << "an unknown type decoded";
    } catch (const JsonDecodeError& e) {
        EXPECT_NE(std::string(e.what()).find("unknown package source type 'ftp'"), std::string::npos)
            << e.what();
    }
    // In turn: no type, an aminet source without its path, a direct source without its address, a
    // path that is a number, and a document that is not an object.
    for (const char* text : {R"({"path":"a"})", R"({"type":"aminet"})",
                             R"({"type":"direct","archiveName":"a"})", R"({"type":"aminet","path":7})", "[]"})
        EXPECT_THROW(decodeSource(text), JsonDecodeError) << text;

    const Json user = AmigaPkg::parseJson(R"({"id":"user-a","name":"A","urlString":"https://x/a.lha"})");
    EXPECT_EQ(CustomPackageDefinition::decode(JsonValue(user)),
              (CustomPackageDefinition{"user-a", "A", "https://x/a.lha"}));
    const Json missing = AmigaPkg::parseJson(R"({"id":"user-a","name":"A"})");
    EXPECT_THROW(CustomPackageDefinition::decode(JsonValue(missing)), JsonDecodeError);
}

TEST(PackageCatalog, BuiltInCatalogShapeAndLookups) {
    const auto catalog = PackageInstallCatalog::packages();
    // ASSERT stops the test before front() and back() could be called on an empty catalogue.
    // Adding or removing a package means changing this count, and the ids below if it sits at
    // either end.
    ASSERT_EQ(catalog->size(), 62u);
    EXPECT_EQ(catalog->front().id, "roadie");
    EXPECT_EQ(catalog->back().id, "ryswheel");
    EXPECT_EQ(catalog->back().name, "Ryś MKII");
    std::set<std::string> ids;
    for (const auto& entry : *catalog) {
        // insert reports false in second when the id is already in the set, so a duplicate is
        // caught at its second appearance.
        EXPECT_TRUE(ids.insert(entry.id).second) << entry.id;
        EXPECT_FALSE(entry.isUserDefined) << entry.id;
        EXPECT_FALSE(entry.description.empty()) << entry.id;
        // An entry that is neither direct nor from Aminet must have no archive name; the others
        // must have one ending in .lha. The && tests for presence before the name is dereferenced.
        if (!entry.source.direct() && !entry.isAminet())
            EXPECT_FALSE(entry.archiveBasename()) << entry.id;
        else
            EXPECT_TRUE(entry.archiveBasename() && entry.archiveBasename()->ends_with(".lha")) << entry.id;
    }

    // Ids are matched with their case. An unknown id gives an empty result here, its own text from
    // displayName and false from isAminet.
    EXPECT_FALSE(PackageInstallCatalog::package("Roadie"));
    EXPECT_EQ(PackageInstallCatalog::displayName("xadmaster"), "XAD Master");
    EXPECT_EQ(PackageInstallCatalog::displayName("nothing-here"), "nothing-here");
    EXPECT_TRUE(PackageInstallCatalog::isAminet("cpublit"));
    EXPECT_FALSE(PackageInstallCatalog::isAminet("whdload"));
    EXPECT_FALSE(PackageInstallCatalog::isAminet("nothing-here"));
    EXPECT_EQ(PackageInstallCatalog::package("patchram")->osVersionRequirement, "3.9");
    EXPECT_EQ(PackageInstallCatalog::package("uhctools")->networkStackRequirement,
              NetworkStack::roadshowDemo);
    EXPECT_FALSE(PackageInstallCatalog::package("poseidondrivers")->isUserVisible);

    // Only the names differ and the entries still compare equal, so equality cannot be used to
    // detect a renamed package.
    PackageInstall a, b;
    a.id = b.id = "same";
    a.name = "One";
    b.name = "Two";
    EXPECT_EQ(a, b);
}

TEST(PackageCatalog, DamagedCatalogTablesAreRefusedNamingTheLine) {
    // Fifteen tab-separated columns. The good row fills the first five, leaves three empty, says
    // yes for visible, leaves five more empty and ends with the description.
    const std::string header =
        "id\tname\tgroup\tsource\tlocation\tarchiveName\tprimaryURL\tbackupURL\tvisible\t"
        "networkStack\tosVersion\tversion\tmd5\talternateMD5\tdescription\n";
    const std::string good = "a\tA\tSystem\taminet\tutil/a.lha\t\t\t\tyes\t\t\t\t\t\tAn a\n";
    EXPECT_EQ(PackageInstallCatalog::readCatalogTable(header + good).size(), 1u);
    // Each row has one thing wrong: an unknown source, an Aminet entry without a path, a visible
    // value other than yes, an unknown network stack, a malformed MD5, and too few columns. The
    // last is the good row again, refused because its id is already taken.
    const std::vector<std::string> bad{
        "a\tA\tSystem\tftp\tutil/a.lha\t\t\t\tyes\t\t\t\t\t\tAn a\n",
        "a\tA\tSystem\taminet\t\t\t\t\tyes\t\t\t\t\t\tAn a\n",
        "a\tA\tSystem\taminet\tutil/a.lha\t\t\t\tmaybe\t\t\t\t\t\tAn a\n",
        "a\tA\tSystem\taminet\tutil/a.lha\t\t\t\tyes\tappletalk\t\t\t\t\tAn a\n",
        "a\tA\tSystem\taminet\tutil/a.lha\t\t\t\tyes\t\t\t\tABC\t\tAn a\n",
        "a\tA\tSystem\taminet\tutil/a.lha\t\t\t\tyes\t\t\t\n",
        good,
    };
    for (const auto& row : bad) {
        try {
            PackageInstallCatalog::readCatalogTable(header + good + row);
            ADD_FAILURE() << row;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("line 3"), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(PackageInstallCatalog::readCatalogTable("id\tname\n" + good), std::runtime_error);
    EXPECT_THROW(PackageInstallCatalog::readCatalogTable(""), std::runtime_error);
}

class PackageCacheTest : public ::testing::Test {
protected:
    void SetUp() override { overrideApplicationSupportDirectory(temp.path() / "support"); }
    // The override is not tied to the fixture's lifetime, so it is cleared here. Without this,
    // later code in the same process would still be pointed at a temporary directory that is gone.
    void TearDown() override { overrideApplicationSupportDirectory(std::nullopt); }
    OrvaneTesting::TempDir temp;
};

TEST_F(PackageCacheTest, FolderCountsAndClears) {
    const fs::path folder = PackageCache::directory();
    EXPECT_EQ(folder, temp.path() / "support" / "Orvane" / "PackageCache");
    // The test has not created this folder, so directory() has to make it, parents included.
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(PackageCache::sizeBytes(), 0);
    EXPECT_EQ(PackageCache::fileCount(), 0);

    OrvaneTesting::writeText(folder / "a.lha", std::string(1000, 'a'));
    OrvaneTesting::writeText(folder / ".hidden", "xyz");
    fs::create_directory(folder / "sub");
    OrvaneTesting::writeText(folder / "sub" / "deep.lha", std::string(5000, 'd'));
    // The sum is 1000 + 3: the hidden file counts, but the 5000 bytes inside sub do not. The count
    // of 3 is made of a.lha, .hidden and sub itself, so only the top level is looked at.
    EXPECT_EQ(PackageCache::sizeBytes(), 1003);
    EXPECT_EQ(PackageCache::fileCount(), 3);

    PackageCache::clear();
    // Clearing removes the contents, sub and its file included, but leaves the folder itself in
    // place.
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(PackageCache::sizeBytes(), 0);
    EXPECT_EQ(PackageCache::fileCount(), 0);
}

TEST_F(PackageCacheTest, CachedFileTakesTheFirstRegularFileByName) {
    const fs::path folder = PackageCache::directory();
    OrvaneTesting::writeText(folder / "b.lha", "b");
    // Candidates are tried in the order given: the empty name is passed over, a.lha is not there,
    // and b.lha is the first hit.
    EXPECT_EQ(PackageCache::cachedFile(folder, {"", "a.lha", "b.lha"}), folder / "b.lha");
    EXPECT_FALSE(PackageCache::cachedFile(folder, {"a.lha", "c.lha"}));

    // Names that are not one plain file, links and folders are passed over.
    OrvaneTesting::writeText(temp.path() / "secret", "host file");
    fs::create_symlink(temp.path() / "secret", folder / "link.lha");
    fs::create_directory(folder / "dir.lha");
    // b.lha stands last on purpose: if any earlier name were accepted, the result would differ.
    // link.lha leads to a regular file and is still passed over, so the link itself is what is
    // judged.
    EXPECT_EQ(PackageCache::cachedFile(folder, {"..", ".", "../secret", "link.lha", "dir.lha", "b.lha"}),
              folder / "b.lha");
    EXPECT_FALSE(PackageCache::cachedFile(folder, {"link.lha", "dir.lha"}));
}

TEST_F(PackageCacheTest, UnmakeableFolderReportsNothingAndClearThrows) {
    // A regular file stands where the parent folder would go, so the cache folder cannot be
    // created. The two queries answer 0 in that case, while clear() lets the filesystem error
    // through.
    OrvaneTesting::writeText(temp.path() / "support", "a file where the folder should be");
    EXPECT_EQ(PackageCache::sizeBytes(), 0);
    EXPECT_EQ(PackageCache::fileCount(), 0);
    EXPECT_THROW(PackageCache::clear(), fs::filesystem_error);
}
