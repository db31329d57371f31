/*
 * Runs the built glintra program as a separate process and judges it from outside: exit status,
 * standard error and the files it leaves. HTML pages are read back by Python's parser and PNG
 * pictures through netpbm, so the program's output is not checked with its own code. Other tests
 * compare peak memory between a small and a large listing, go through the usage and file errors,
 * and open the real window under Xvfb. Inputs are fixtures or files made in each test's own
 * TempDir.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "diskkit/archives/LHAWriter.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/ffs/FFSFormatter.hpp"
#include "diskkit/partitions/KnownDosType.hpp"
#include "testing/Fixtures.hpp"
#include "testing/Netpbm.hpp"
#include "testing/PeakMemory.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"
#include "testing/qt/Screenshot.hpp"
#include "testing/qt/XvfbSmoke.hpp"

namespace fs = std::filesystem;
using namespace OrvaneTesting;

namespace {

ToolResult glintra(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{GLINTRA_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runTool(argv, "glintra (build the glintra folder)", 120);
}

// Python's own HTML parser reads the page: every tag and attribute it meets, and the text.
const char* const pageReader = R"(
import sys
from html.parser import HTMLParser
class Reader(HTMLParser):
    def __init__(self):
        super().__init__()
        self.text = []
    def handle_starttag(self, tag, attrs):
        print("TAG", tag)
        for name, value in attrs:
            if name in ("src", "href", "action", "data", "poster") or name.startswith("on"):
                print("REF", name, (value or "")[:40])
    def handle_data(self, data):
        self.text.append(data)
reader = Reader()
reader.feed(open(sys.argv[1], encoding="utf-8").read())
reader.close()
print("TEXT", repr("".join(reader.text)))
)";

// Returns the reader's lines: TAG for each start tag, REF for an attribute that could load or run
// something, and one TEXT line. A failing reader is recorded, but its output is returned all the
// same.
std::string readPage(const fs::path& page) {
    const ToolResult read = runTool({"python3", "-c", pageReader, page.string()}, "python3");
    EXPECT_EQ(read.exitCode, 0) << read.err;
    return read.out;
}

} // namespace

TEST(GlintraToolPeer, HtmlPagesKeepNamesAndTextsAsText) {
    TempDir dir;
    DiskKit::LHAWriter writer;
    // Each name would change the page if it were copied in raw: as a tag with a handler, an
    // entity, a line break or a script left open.
    for (const char* name : {"<img src=x onerror=alert(1)>", "Tom & Jerry", "line\nfeed", "<script>alert(2)"})
        writer.addFile(name, Bytes{'x'});
    writeFile(dir / "hostile.lha", writer.finish());
    writeText(dir / "page.txt", "</pre><script>alert(3)</script>");

    ASSERT_EQ(glintra({"--html", (dir / "hostile.lha").string(), (dir / "archive.html").string()}).exitCode,
              0);
    const std::string archive = readPage(dir / "archive.html");
    // A name that went in as markup would show up as a tag of its own here.
    EXPECT_EQ(archive.find("TAG img"), std::string::npos) << archive;
    EXPECT_EQ(archive.find("TAG script"), std::string::npos) << archive;
    EXPECT_EQ(archive.find("REF"), std::string::npos) << archive;
    // The parser turns character references back into characters, so an escaped name reads as the
    // original again. The text is printed with repr, which is why the line feed is looked for as a
    // backslash and an n.
    for (const char* text :
         {"<img src=x onerror=alert(1)>", "Tom & Jerry", "line\\nfeed", "<script>alert(2)"})
        EXPECT_NE(archive.find(text), std::string::npos) << text;

    ASSERT_EQ(glintra({"--html", (dir / "page.txt").string(), (dir / "text.html").string()}).exitCode, 0);
    const std::string text = readPage(dir / "text.html");
    EXPECT_EQ(text.find("TAG script"), std::string::npos) << text;
    // The closing pre tag inside the file would end the element around the text if it were not
    // escaped, and the script after it would become a real one.
    EXPECT_NE(text.find("</pre><script>alert(3)</script>"), std::string::npos) << text;

    // A picture travels inside the page; nothing outside it is referred to.
    ASSERT_EQ(
        glintra({"--html", fixturePath("ilbm/ilbm-pal16-raw.iff").string(), (dir / "picture.html").string()})
            .exitCode,
        0);
    const std::string picture = readPage(dir / "picture.html");
    EXPECT_NE(picture.find("TAG img"), std::string::npos);
    // The reader prints only the first 40 characters of a value, and the 33 expected here fit
    // within them.
    EXPECT_NE(picture.find("REF src data:image/png;base64,iVBORw0KGgo"), std::string::npos) << picture;
    EXPECT_EQ(picture.find("REF src http"), std::string::npos);
}

TEST(GlintraToolPeer, PngRendersTheWindowOffscreen) {
    TempDir dir;
    // No display at all: the tool draws offscreen by itself.
    const ToolResult run = runShell(
        "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" + std::string(GLINTRA_PATH) + "' --png '" +
            fixturePath("amiga/adf-dos0-ofs.adf").string() + "' '" + (dir / "card.png").string() + "'",
        {});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Decoding the picture with another program shows that it is a valid PNG, not just that a file
    // was written.
    const NetpbmPicture png = readPngThroughNetpbm(dir / "card.png");
    EXPECT_EQ(png.width, 660u);
    EXPECT_EQ(png.height, 440u);
}

// For a file manager, which may run it outside any desktop session: nothing on standard error and
// nothing written but the picture, with a runtime folder of the session's or without one (where
// Qt would make one in the temporary folder and say so).
TEST(GlintraToolPeer, PngPrintsAndLeavesNothingButThePicture) {
    TempDir dir;
    writeText(dir / "notes.txt", "Hello from the Amiga.\n");
    // Multiplying by 7, an odd number, takes the bytes through all 256 values, zero included,
    // before they repeat.
    Bytes binary(3000);
    for (size_t i = 0; i < binary.size(); ++i)
        binary[i] = uint8_t(i * 7 + 1);
    writeFile(dir / "data.bin", binary);
    std::filesystem::create_directory(dir / "runtime");
    // Qt complains on standard error about a runtime folder that others may enter, and that would
    // break the check for empty output below.
    std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);
    std::filesystem::create_directory(dir / "tmp");
    std::filesystem::create_directory(dir / "out");
    for (const bool session : {true, false}) {
        // Either an assignment or one more option for env. It is inserted after the other -u
        // options and before TMPDIR, because env accepts no options once the assignments have
        // begun.
        const std::string runtime =
            session ? "XDG_RUNTIME_DIR='" + (dir / "runtime").string() + "'" : "-u XDG_RUNTIME_DIR";
        // A text, a binary file, a disk image and a picture, so that the different views are all
        // drawn in both surroundings.
        for (const fs::path& file :
             {dir / "notes.txt", dir / "data.bin", fixturePath("amiga/adf-dos0-ofs.adf"),
              fixturePath("ilbm/ilbm-pal16-raw.iff")}) {
            SCOPED_TRACE(file.filename().string() + (session ? " in a session" : " outside any session"));
            const ToolResult run =
                runShell("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + runtime + " TMPDIR='" +
                             (dir / "tmp").string() + "' '" + std::string(GLINTRA_PATH) + "' --png '" +
                             file.string() + "' '" + (dir / "out" / "out.png").string() + "'",
                         {});
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(readPngThroughNetpbm(dir / "out" / "out.png").width, 660u);
            EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "left something in the temporary folder";
            EXPECT_TRUE(fs::is_empty(dir / "runtime")) << "left something in the runtime folder";
            // Every run writes to the same out.png, so the count stays 1 however many runs came
            // before. A temporary file left beside the picture would make it 2.
            size_t outputs = 0;
            for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir / "out"))
                ++outputs;
            EXPECT_EQ(outputs, 1u);
        }
    }
}

namespace {

// An Amiga volume of `files` empty files in one drawer, made by the kit.
fs::path volumeOfManyFiles(const TempDir& dir, int files) {
    using namespace DiskKit;
    const fs::path image = dir / "many.adf";
    // An empty file takes one block, its header; the 100 more leave room for the boot blocks,
    // root, bitmap and drawer. 5000 files give 5100 blocks, or 2611200 bytes.
    const int64_t blocks = files + 100;
    BlockDevice::createBlank(image, blocks * 512);
    FFSPartition partition;
    partition.dosType = KnownDosType::dos1;
    // Cylinders are counted from zero, one block each: 5100 blocks end at 5099.
    partition.highCyl = uint32_t(blocks - 1);
    {
        // The inner scope gives up the device before the image is opened a second time as a
        // volume.
        auto device = BlockDevice::open(image);
        FFSFormatter::format(*device, 0, partition, {"Many", {}});
    }
    auto volume = FFSFileSystem::openADF(image, false);
    volume->makeDirectory("Drawer");
    for (int i = 0; i < files; ++i)
        volume->writeFile("Drawer/file " + std::to_string(i), {}, {});
    // The image is read by another process afterwards, so everything must have reached the file
    // before its path is returned.
    volume->flush();
    return image;
}

// The peak resident memory of one `glintra --png` run, in bytes, or -1 when it failed.
int64_t peakMemoryOfPng(const fs::path& file, const fs::path& out) {
    return OrvaneTesting::peakMemoryOf({GLINTRA_PATH, "--png", file.string(), out.string()},
                                       {{"QT_QPA_PLATFORM", "offscreen"}});
}

} // namespace

// Every item of a listing is drawn with the one folder or file icon, not a picture set of its
// own: thousands of items cost no more than 100 MB over a listing of a hundred (measured against
// it, since the program and its toolkit alone take differently much in each kind of build).
TEST(GlintraToolPeer, APngOfThousandsOfItemsStaysWithinItsMemory) {
    TempDir dir;
    const fs::path many = volumeOfManyFiles(dir, 5000);
    const int64_t small = peakMemoryOfPng(fixturePath("amiga/adf-dos0-ofs.adf"), dir / "small.png");
    const int64_t large = peakMemoryOfPng(many, dir / "many.png");
    // Both runs must have succeeded before they are compared: a failed large run returns -1, and
    // -1 minus the small figure would pass the limit below.
    ASSERT_GT(small, 0);
    ASSERT_GT(large, 0);
    EXPECT_LT(large - small, int64_t(100) << 20) << "a hundred items: " << small << " bytes, 5000: " << large;
    EXPECT_EQ(readPngThroughNetpbm(dir / "many.png").width, 660u);
}

// The names cover the different kinds of file, which are loaded in different ways, yet a missing
// one must give the same message and status for all of them.
TEST(GlintraTool, AFileThatIsNotThereFailsWhateverItsKind) {
    TempDir dir;
    for (const char* name : {"gone.txt", "gone.adf", "gone.lha", "gone.LZH", "gone.img", "gone.hdf",
                             "gone.dmg", "gone.iff", "gone.info"}) {
        for (const char* mode : {"--html", "--png"}) {
            SCOPED_TRACE(std::string(mode) + " " + name);
            const ToolResult run = glintra({mode, (dir / name).string(), (dir / "out").string()});
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_NE(run.err.find("no such file"), std::string::npos) << run.err;
            // Loading comes before any writing, so OUT must not even exist as an empty file. All
            // runs share this path, and one that created it would make the later ones fail too.
            EXPECT_FALSE(fs::exists(dir / "out"));
        }
    }
}

TEST(GlintraTool, AnAdfOfTheWrongSizeSaysSo) {
    TempDir dir;
    writeFile(dir / "short.adf", Bytes(1100, 0));
    writeFile(dir / "empty.adf", Bytes{});
    // 1100 is two blocks of 512 and 76 bytes over. Zero is a whole number of blocks, so the empty
    // file needs the second rule, at least two blocks.
    for (const auto& [name, reason] :
         {std::pair{"short.adf", "invalid ADF size: 1100 bytes, not a whole number of 512-byte blocks"},
          std::pair{"empty.adf", "invalid ADF size: 0 bytes, less than two 512-byte blocks"}}) {
        SCOPED_TRACE(name);
        const ToolResult run = glintra({"--html", (dir / name).string(), (dir / "out.html").string()});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(reason), std::string::npos) << run.err;
        // The size has to be refused up front, not discovered by a read that runs past the end.
        EXPECT_EQ(run.err.find("read failed"), std::string::npos) << run.err;
    }
}

TEST(GlintraTool, FailuresPrintTheErrorAndWriteNothing) {
    TempDir dir;
    writeText(dir / "a.txt", "text");
    fs::create_directory(dir / "folder.adf");
    // Status 2 stands for arguments the program does not accept, status 1 for a file it could not
    // preview or an output it could not write. The run without arguments is recognized by the
    // usage text, which follows the problem on standard error.
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    } cases[] = {
        {{}, 2, "usage: glintra FILE"},
        {{"--html", (dir / "a.txt").string()}, 2, "unexpected arguments"},
        {{"--pdf", (dir / "a.txt").string(), (dir / "o").string()}, 2, "unexpected arguments"},
        {{"--html", (dir / "folder.adf").string(), (dir / "o.html").string()}, 1, "it is a folder"},
        {{"--html", (dir / "missing.txt").string(), (dir / "o.html").string()}, 1, "no such file"},
        {{"--html", (dir / "a.txt").string(), (dir / "a.txt").string()},
         1,
         "OUT is the previewed file itself"},
        {{"--html", (dir / "a.txt").string(), (dir / "none/o.html").string()},
         1,
         "cannot create a temporary file"},
        {{"--png", (dir / "folder.adf").string(), (dir / "o.png").string()}, 1, "it is a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const ToolResult run = glintra(c.arguments);
        EXPECT_EQ(run.exitCode, c.status);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // This file was also named as its own OUT. Its unchanged bytes show that the run was refused
    // before anything was written.
    EXPECT_EQ(readFile(dir / "a.txt"), (Bytes{'t', 'e', 'x', 't'}));
    EXPECT_FALSE(fs::exists(dir / "o.html"));
    EXPECT_FALSE(fs::exists(dir / "o.png"));
}

// Also outside any session (a display, but no runtime folder named): no word of Qt's about it, and
// nothing left in the temporary folder.
TEST(GlintraToolPeer, TheWindowOpensOnARealDisplay) {
    TempDir dir;
    // The window's title is the file name, and the space in it also checks that the path arrives
    // as one argument.
    writeText(dir / "Read Me.txt", "Hello from the Amiga.\n");
    fs::create_directory(dir / "tmp");
    // The picture goes outside the TempDir, so the check for an empty temporary folder is not
    // affected by it.
    const auto shot = screenshotFolder() / "xvfb-glintra.png";
    const XvfbSmokeResult run =
        runXvfbSmoke({"env", "-u", "XDG_RUNTIME_DIR", "TMPDIR=" + (dir / "tmp").string(), GLINTRA_PATH,
                      (dir / "Read Me.txt").string()},
                     "Read Me.txt", shot);
    EXPECT_TRUE(run.windowSeen) << run.windowTree << run.programErrors;
    EXPECT_EQ(run.programErrors, "");
    EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "left something in the temporary folder";
    // The size is looked for in the window tree as the display server reports it, not asked of the
    // program.
    EXPECT_NE(run.windowTree.find("660x440"), std::string::npos) << run.windowTree;
    EXPECT_TRUE(run.screenshotTaken);
    EXPECT_TRUE(checkScreenshot(shot));
    EXPECT_TRUE(run.endedInTime);
}
