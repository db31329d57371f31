/*
 * Exercises the path from catalogue text to a verdict on install media: parseText turns CSV into
 * entries, load merges the files of several folders into maps keyed by MD5, and MediaValidator
 * looks a file's hash up in the shared catalogue. The folders, the working directory and the
 * shared catalogue are process-wide state, so the tests that touch them build a CatalogueFolders
 * first, and its destructor puts them back. After writing a catalogue file a test must call
 * reloadShared before validate can see it. The last test covers how a version is chosen from such
 * a verdict and a file name.
 */
#include "buildkit/inspect/InstallMediaCatalog.hpp"
#include "buildkit/inspect/MediaValidator.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "buildkit/inspect/DataFolder.hpp"
#include "buildkit/inspect/FileDigest.hpp"
#include "buildkit/model/ResourceFolder.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

using namespace BuildKit;
using Entry = InstallMediaCatalog::Entry;

namespace {

// Two distinct digests of 32 lower-case hex digits. Table rows also cut or extend digestA to 31 or
// 33 digits to get invalid ones.
const std::string digestA = "0123456789abcdef0123456789abcdef";
const std::string digestB = "fedcba9876543210fedcba9876543210";

// Points every place the catalogue is read from at folders of the test and restores them.
class CatalogueFolders {
public:
    CatalogueFolders() {
        // The folders must exist before current_path moves into cwd, because it throws on a
        // missing directory.
        std::filesystem::create_directories(dir / "resources" / "InputFiles");
        std::filesystem::create_directories(dir / "support" / "Orvane" / "InputFiles");
        std::filesystem::create_directories(dir / "cwd" / "InputFiles");
        setResourcesDirectory(dir / "resources");
        overrideApplicationSupportDirectory(dir / "support");
        // Kept before the change, because the destructor needs the old directory to return to.
        previous = std::filesystem::current_path();
        std::filesystem::current_path(dir / "cwd");
    }
    ~CatalogueFolders() {
        // The destructor body runs before the member dir is destroyed, so the process has left the
        // temporary tree by then.
        std::filesystem::current_path(previous);
        setResourcesDirectory(std::nullopt);
        overrideApplicationSupportDirectory(std::nullopt);
        InstallMediaCatalog::setAdditionalSearchDirectories({});
        // An empty catalogue replaces the shared one, so entries loaded here do not reach later
        // tests in the same process.
        InstallMediaCatalog::setShared(InstallMediaCatalog{});
    }
    OrvaneTesting::TempDir dir;
    std::filesystem::path previous;
};

std::string md5sum(const std::filesystem::path& path) {
    // md5sum prints the digest first, so the first 32 characters are the hex digits and the file
    // name behind them is dropped. This gives a result independent of md5Hex to compare it with.
    const auto out = OrvaneTesting::runTool({"md5sum", path.string()}, "coreutils").out;
    return out.substr(0, 32);
}

} // namespace

TEST(InspectInstallMedia, HeadersChooseSeparatorAndColumnsByName) {
    struct Case {
        std::string name;
        std::string text;
        std::vector<Entry> expected;
    };
    // Sets the four common fields and leaves locale, category and notes at their defaults, so a
    // row that yields an unexpected extra value fails the comparison.
    const auto entry = [](std::string md5, InstallMediaKind kind, AmigaOSVersion v, std::string name) {
        Entry e;
        e.md5 = std::move(md5);
        e.kind = kind;
        e.osVersion = v;
        e.name = std::move(name);
        return e;
    };
    // The row that must produce this entry spells the cells de and Required: the locale is
    // upper-cased, and the category is matched without regard to case.
    Entry located = entry(digestA, InstallMediaKind::adf, AmigaOSVersion::v32, "Locale.adf");
    located.localeID = "DE";
    located.category = ADFCategory::required;
    located.notes = "from the box";
    // Its row has no name column and the version cell v3.1, which is not accepted, hence "Unknown"
    // and unknown. The category is still read.
    Entry localeCategory = entry(digestB, InstallMediaKind::adf, AmigaOSVersion::unknown, "Unknown");
    localeCategory.category = ADFCategory::locale;
    // The header decides separator and columns. "MD5 Checksum" is not taken as a digest column, so
    // the first cell is used. Without a kind cell the name decides: "AmigaOS 3.9 CD.iso" gives
    // iso, "x.lha" gives lha, and a name that says nothing gives adf. A filled kind cell beats the
    // name, so "LHA in ADF" beside x.iso is adf. Among the bad digests only the upper-case one
    // survives, lowered to digestA.
    const std::vector<Case> cases{
        {"semicolon header keeps commas in cells",
         "MD5;Name;Version\n" + digestA + ";Install, disk;3.1\n",
         {entry(digestA, InstallMediaKind::adf, AmigaOSVersion::v31, "Install, disk")}},
        {"comma header",
         "md5,name,version\n" + digestA + ",Workbench.adf, 3.1 \n",
         {entry(digestA, InstallMediaKind::adf, AmigaOSVersion::v31, "Workbench.adf")}},
        {"blank header: digest from the first cell",
         "   \n" + digestA + ",CD.iso\n",
         {entry(digestA, InstallMediaKind::adf, AmigaOSVersion::unknown, "Unknown")}},
        {"checksum header without a name column",
         "Checksum ;Title\n" + digestA + ";x\n",
         {entry(digestA, InstallMediaKind::adf, AmigaOSVersion::unknown, "Unknown")}},
        {"name through a contained word",
         "MD5;Friendly Name;disk_version\n" + digestA + ";AmigaOS 3.9 CD.iso;3.9\n",
         {entry(digestA, InstallMediaKind::iso, AmigaOSVersion::v39, "AmigaOS 3.9 CD.iso")}},
        {"no digest column: first cell",
         "MD5 Checksum;Name\n" + digestA + ";x.lha\n",
         {entry(digestA, InstallMediaKind::lha, AmigaOSVersion::unknown, "x.lha")}},
        {"filename wins over name",
         "name;filename;md5\nA;B;" + digestA + "\n",
         {entry(digestA, InstallMediaKind::adf, AmigaOSVersion::unknown, "B")}},
        {"media name serves as kind",
         "MD5;MediaName;Version\n" + digestA + ";Boot CD;3.2\n" + digestB + ";Disk 1;3.2\n",
         {entry(digestA, InstallMediaKind::iso, AmigaOSVersion::v32, "Boot CD"),
          entry(digestB, InstallMediaKind::adf, AmigaOSVersion::v32, "Disk 1")}},
        {"kind cells",
         "md5;kind;name\n" + digestA + ";LHA in ADF;x.iso\n" + digestB + ";;Install3.9.ISO\n",
         {entry(digestA, InstallMediaKind::adf, AmigaOSVersion::unknown, "x.iso"),
          entry(digestB, InstallMediaKind::iso, AmigaOSVersion::unknown, "Install3.9.ISO")}},
        {"optional columns",
         "md5;name;version;locale;category;notes\n" + digestA + ";Locale.adf;3.2;de;Required;from the box\n",
         {located}},
        {"bad digests and comments are skipped",
         "md5;name\n\"" + digestA + "\";q\n" + digestA.substr(1) + ";31\n" + digestA + "0;33\n" +
             "g123456789abcdef0123456789abcdef;g\n# " + digestA + ";c\n  \n;empty\n" +
             "0123456789ABCDEF0123456789ABCDEF;up\n",
         {entry(digestA, InstallMediaKind::adf, AmigaOSVersion::unknown, "up")}},
        {"Unicode line breaks",
         "md5;name\u2028" + digestA + ";a\u0085" + digestB + ";b\r\n",
         {entry(digestA, InstallMediaKind::adf, AmigaOSVersion::unknown, "a"),
          entry(digestB, InstallMediaKind::adf, AmigaOSVersion::unknown, "b")}},
        {"header alone", "md5;name\n", {}},
        {"version cells",
         "md5;version;category\n" + digestA + ";3.1.0;opt\n" + digestB + ";v3.1;locale\n",
         {entry(digestA, InstallMediaKind::adf, AmigaOSVersion::unknown, "Unknown"), localeCategory}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InstallMediaCatalog::parseText(c.text), c.expected) << c.name;
}

TEST(InspectInstallMedia, FilesAreReadInOrderAndBadOnesContributeNothing) {
    CatalogueFolders folders;
    const auto& dir = folders.dir;
    OrvaneTesting::writeText(dir / "resources" / "InputFiles" / "InstallMedia.csv",
                             "md5;name;kind\n" + digestA + ";shipped;cd\n" + digestB + ";shipped B;adf\n");
    // digestA appears twice here. The lower row must win over the upper one and over the shipped
    // row.
    OrvaneTesting::writeText(dir / "support" / "Orvane" / "InputFiles" / "ListofMedia.csv",
                             "md5;name;kind\n" + digestA + ";user;cd\n" + digestA + ";user lower row;cd\n");
    // Not UTF-8, a FIFO and a huge file are each skipped whole, without blocking.
    OrvaneTesting::writeText(dir / "cwd" / "InputFiles" / "ListofInstallMedia.csv",
                             "md5;name\n" + digestB + ";bad \xff byte\n");
    // A plain open of a FIFO for reading waits for a writer, and none ever comes, so a loader that
    // did this would hang here.
    ASSERT_EQ(::mkfifo((dir / "cwd" / "InputFiles" / "InstallMedia.csv").c_str(), 0600), 0);
    {
        std::string huge = "md5;name\n";
        // Each row adds 38 bytes and the loop ends at the first size above maxFileBytes, so the
        // file is at most 38 bytes over the limit. Its rows are well formed, which leaves size as
        // the reason to refuse it.
        while (int64_t(huge.size()) <= InstallMediaCatalog::maxFileBytes)
            huge += digestB + ";huge\n";
        OrvaneTesting::writeText(dir / "cwd" / "InputFiles" / "ListofMediaChecksums.csv", huge);
    }
    std::filesystem::create_directories(dir / "extra");
    OrvaneTesting::writeText(dir / "extra" / "ListofInstallMediaChecksums.csv",
                             "md5,name,kind\n" + digestB + ",extra,archive\n");
    // The extra folder overrides the shipped row for digestB, and its kind "archive" moves that
    // digest from the ADF map to the LHA map.
    InstallMediaCatalog::setAdditionalSearchDirectories({dir / "extra"});

    const auto catalog = InstallMediaCatalog::load();
    // Five usable rows, two shipped, two from the user and one extra, collapse to one entry per
    // digest.
    ASSERT_EQ(catalog.entries.size(), 2u);
    EXPECT_EQ(catalog.isoByMd5.at(digestA).name, "user lower row");
    EXPECT_EQ(catalog.lhaByMd5.at(digestB).name, "extra");
    // The shipped row for digestB was an ADF. Overriding it must take it out of this map, not just
    // add it to the other.
    EXPECT_TRUE(catalog.adfByMd5.empty());
    EXPECT_TRUE(catalog.hasISOEntries() && catalog.hasLHAEntries() && !catalog.hasADFEntries());

    InstallMediaCatalog::reloadShared();
    EXPECT_EQ(InstallMediaCatalog::shared()->entries.size(), 2u);
}

TEST(InspectInstallMediaPeer, ValidationHashesListedIsosAndRefusesSpecialFiles) {
    CatalogueFolders folders;
    const auto& dir = folders.dir;
    std::filesystem::create_directories(dir / "cd" / "S");
    OrvaneTesting::writeText(dir / "cd" / "S" / "Startup-Sequence", "LoadWB\n");
    const auto iso = dir / "AmigaOS3.9.iso";
    const auto made = OrvaneTesting::runTool(
        {"genisoimage", "-quiet", "-o", iso.string(), (dir / "cd").string()}, "genisoimage");
    // The rest of the test needs the image, so a failed run stops here and shows the tool's own
    // message.
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string digest = md5sum(iso);
    EXPECT_EQ(md5Hex(iso), digest);

    // Unknown first, then known once the catalogue lists it.
    InstallMediaCatalog::reloadShared();
    // No catalogue file has been written yet, so the image is unknown. The result carries the
    // first 16 of the 32 digest digits together with the file size.
    const auto unknown = MediaValidator::validate(iso);
    EXPECT_EQ(unknown, MediaValidationResult(
                           UnknownMedia{digest.substr(0, 16), int64_t(std::filesystem::file_size(iso))}));
    EXPECT_EQ(detectedVersion(unknown), AmigaOSVersion::unknown);

    // Here the kind comes from a column called type, and its cell CD-ROM must count as an ISO.
    OrvaneTesting::writeText(dir / "cwd" / "InputFiles" / "InstallMedia.csv",
                             "md5;name;version;type\n" + digest + ";AmigaOS 3.9 CD;3.9;CD-ROM\n");
    InstallMediaCatalog::reloadShared();
    const auto known = MediaValidator::validate(iso);
    EXPECT_EQ(known, MediaValidationResult(
                         KnownMedia{{"AmigaOS 3.9 CD", AmigaOSVersion::v39, MediaInfo::MediaType::iso}}));
    EXPECT_EQ(detectedVersion(known), AmigaOSVersion::v39);
    EXPECT_EQ(summaryText(known), "AmigaOS 3.9 CD - verified");

    // An ADF listed only as an ADF is still unknown to the CD check.
    const auto adf = dir / "Workbench.adf";
    OrvaneTesting::writeFile(adf, OrvaneTesting::pseudoRandomBytes(901120, 1));
    OrvaneTesting::writeText(dir / "cwd" / "InputFiles" / "ListofMedia.csv",
                             "md5;name\n" + md5sum(adf) + ";Workbench.adf\n");
    InstallMediaCatalog::reloadShared();
    // Shows that the ADF row was loaded, so the unknown verdict below comes from its kind and not
    // from a missing entry.
    EXPECT_TRUE(InstallMediaCatalog::shared()->hasADFEntries());
    EXPECT_TRUE(std::holds_alternative<UnknownMedia>(MediaValidator::validate(adf)));

    const auto empty = dir / "empty.iso";
    // An empty file counts as unknown, not as unreadable, and its size prints as 0 MB.
    OrvaneTesting::writeText(empty, "");
    EXPECT_EQ(summaryText(MediaValidator::validate(empty)), "Unknown install media (0 MB) - may still work");

    ASSERT_EQ(::mkfifo((dir / "pipe.iso").c_str(), 0600), 0);
    // validate must return on the pipe without waiting for a writer. The directory and the device
    // exist too, and get the same text as the pipe.
    for (const auto& special : {dir / "pipe.iso", dir.path(), std::filesystem::path("/dev/null")})
        EXPECT_EQ(MediaValidator::validate(special),
                  MediaValidationResult(UnreadableMedia{"Failed to open file"}))
            << special;
    // A path that does not exist gets a different reason from one that exists but is no regular
    // file.
    EXPECT_EQ(MediaValidator::validate(dir / "missing.iso"),
              MediaValidationResult(UnreadableMedia{"File not readable"}));
    EXPECT_EQ(summaryText(UnreadableMedia{"File not readable"}), "Cannot read: File not readable");

    // One byte over the limit is enough to be refused, and a sparse file reaches that size without
    // filling the disk.
    const auto large = dir.sparseImage("huge.iso", MediaValidator::maxBytes + 1);
    EXPECT_EQ(MediaValidator::validate(large),
              MediaValidationResult(TooLargeMedia{MediaValidator::maxBytes + 1}));
    EXPECT_EQ(summaryText(TooLargeMedia{MediaValidator::maxBytes + 1}),
              "File too large (4 GB) - not standard Amiga install media");
}

TEST(InspectInstallMedia, DetectionPrefersTheCatalogueThenTheFileName) {
    const MediaValidationResult known = KnownMedia{{"CD", AmigaOSVersion::v39, MediaInfo::MediaType::iso}};
    const MediaValidationResult knownUnknown =
        KnownMedia{{"CD", AmigaOSVersion::unknown, MediaInfo::MediaType::iso}};
    // The file name says 322, yet the catalogue's v39 wins. Only when the listed version is
    // unknown, as in the next check, does OS322 give v322.
    EXPECT_EQ(AmigaOSVersionDetector::detect(known, std::filesystem::path("/x/OS322.iso")),
              AmigaOSVersion::v39);
    EXPECT_EQ(AmigaOSVersionDetector::detect(knownUnknown, std::filesystem::path("/x/OS322.iso")),
              AmigaOSVersion::v322);
    // With neither a listed version nor a path there is nothing left to read, and the result is
    // unknown rather than an error.
    EXPECT_EQ(AmigaOSVersionDetector::detect(UnreadableMedia{"x"}, std::nullopt), AmigaOSVersion::unknown);
    // Only the file name counts: the folder 3.2.3 does not lend its version to Extras.adf.
    EXPECT_EQ(AmigaOSVersionDetector::detect(std::nullopt, std::filesystem::path("/3.2.3/Extras.adf")),
              AmigaOSVersion::unknown);
}
