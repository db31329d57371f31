// Files and "orvane:" links handed to the application.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "Orvane/core/desktop/OpenedURLHandler.hpp"
#include "Orvane/core/desktop/Reveal.hpp"
#include "Orvane/tests/desktop/RecordingReveal.hpp"
#include "buildkit/model/BuildProfileFile.hpp"
#include "diskkit/archives/LHAWriter.hpp"
#include "testing/HandMadeAdf.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/TempFiles.hpp"
#include "testing/qt/EventLoop.hpp"

using namespace Orvane;
using OrvaneTesting::TempDir;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using DesktopTesting::RecordingReveal;

// Writes an archive with the single entry hello.txt. Unpacking it gives a folder named after the
// archive with that file inside, which the tests look for.
void writeArchive(const fs::path& archive) {
    DiskKit::LHAWriter writer;
    const std::string content = "hello";
    writer.addFile("hello.txt",
                   DiskKit::ByteView(reinterpret_cast<const uint8_t*>(content.data()), content.size()));
    OrvaneTesting::writeFile(archive, writer.finish());
}

// The text is parsed as a URL, so percent escapes in it count as escapes; a path with special
// characters has to be encoded by the caller.
QUrl link(const std::string& text) {
    return QUrl(QString::fromStdString(text));
}

} // namespace

TEST(UrlOpen, SchemeLinksNameOnlyAbsoluteRegularFiles) {
    TempDir dir;
    fs::create_directories(dir / "with space");
    OrvaneTesting::writeText(dir / "with space" / "a b.lha", "x");
    OrvaneTesting::writeText(dir / "second.adf", "x");
    ::mkfifo((dir / "pipe.lha").c_str(), 0600);
    const std::string spaced = (dir / "with space" / "a b.lha").string();
    // Encodes the slashes too, so "/a b.lha" becomes "%2Fa%20b.lha". The handler has to decode the
    // value before it can tell that the path is absolute.
    const std::string encoded = QUrl::toPercentEncoding(QString::fromStdString(spaced)).toStdString();

    struct Case {
        std::string url;
        // nullopt stands for a link that names no file to open.
        std::optional<fs::path> file;
    };
    // The word after the scheme, or a host and path in its place, makes no difference, and the
    // first of two path values wins. The pipe and /dev/null do exist, but neither is a regular
    // file. The https link names a good file and fails by its scheme alone.
    const std::vector<Case> cases{
        {"orvane:open?path=" + encoded, fs::path(spaced)},
        {"orvane://x/y?path=" + encoded + "&path=" + (dir / "second.adf").string(), fs::path(spaced)},
        {"orvane:open?file=" + encoded, std::nullopt},
        {"orvane:open", std::nullopt},
        {"orvane:open?path=", std::nullopt},
        {"orvane:open?path=with%20space/a%20b.lha", std::nullopt}, // relative
        {"orvane:open?path=~/a.lha", std::nullopt},
        {"orvane:open?path=" + (dir / "missing.lha").string(), std::nullopt},
        {"orvane:open?path=" + (dir / "with space").string(), std::nullopt}, // a folder
        {"orvane:open?path=" + (dir / "pipe.lha").string(), std::nullopt},
        {"orvane:open?path=/dev/null", std::nullopt},
        {"https://example.org/?path=" + encoded, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OpenedURLHandler::schemeFile(link(c.url)), c.file) << c.url;
}

// A link that opens nothing says why, once, naming what it asked for; one that opens its file
// says nothing.
TEST(UrlOpen, ALinkThatOpensNothingSaysWhy) {
    TempDir dir;
    OrvaneTesting::writeText(dir / "card.img", "image");
    fs::create_directories(dir / "folder");
    // An empty told marks the link that does open its file. In the forged case %0A decodes to a
    // line break, and the message must show it as a backslash and an n, so that a link can't add a
    // line of its own to what the user reads.
    const struct {
        std::string url;
        std::string told;
    } cases[] = {
        {"orvane:open?path=" + (dir / "missing.lha").string(),
         "The link asks to open " + (dir / "missing.lha").string() +
             ", which does not exist on this computer: nothing was opened."},
        {"orvane:open?path=" + (dir / "folder").string(),
         "The link asks to open " + (dir / "folder").string() + ", which is not a file: nothing was opened."},
        {"orvane:open?path=Downloads/a.lha",
         "The link asks to open Downloads/a.lha, which is not a full path: nothing was opened."},
        {"orvane:open?path=" + (dir / "missing%0Aforged line").string(),
         "The link asks to open " + (dir / "missing\\nforged line").string() +
             ", which does not exist on this computer: nothing was opened."},
        {"orvane:open", "The link orvane:open names no file to open."},
        {"orvane:open?path=" + (dir / "card.img").string(), ""},
    };
    RecordingReveal reveal;
    // The second argument is the command line mode, in which the handler ignores all it is given;
    // false gives the behaviour of the running application.
    OpenedURLHandler handler(reveal, false);
    std::vector<std::string> told;
    handler.setReportUnopenedLink([&](const std::string& message) { told.push_back(message); });
    for (const auto& c : cases) {
        // Cleared for each link, so the comparison below also catches a message that comes twice.
        // It follows without running the event loop: the report must have arrived before
        // handleOpenedURLs returns.
        told.clear();
        handler.handleOpenedURLs({link(c.url)});
        EXPECT_EQ(told, c.told.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.told})
            << c.url;
    }
}

TEST(UrlOpen, LinksUnpackOnlyWhatTheUserConfirms) {
    TempDir dir;
    writeArchive(dir / "music.lha");
    const QUrl url = link("orvane:x?path=" + (dir / "music.lha").string());
    RecordingReveal reveal;
    OpenedURLHandler handler(reveal, false);

    handler.handleOpenedURLs({url}); // nobody to ask: nothing happens
    std::vector<fs::path> asked;
    std::function<void(bool)> answer;
    // The reply is kept and called later, as a dialog would do it, so the handler can't count on
    // an answer while it is asking.
    handler.setConfirmExtract([&](const fs::path& file, std::function<void(bool)> reply) {
        asked.push_back(file);
        answer = std::move(reply);
    });
    handler.handleOpenedURLs({url});
    // Exactly one entry: the link delivered before there was anybody to ask is not kept and asked
    // about afterwards.
    ASSERT_EQ(asked, std::vector<fs::path>{dir / "music.lha"});
    answer(false);
    // clock-ok: a while for an unpacking that must NOT come; a slow machine only misses it
    OrvaneTesting::spinFor(100ms);
    EXPECT_FALSE(fs::exists(dir / "music"));

    // A refusal isn't remembered: the same link asks again and replaces answer with a new reply.
    handler.handleOpenedURLs({url});
    answer(true);
    // Unpacking goes on after answer() returns, so the event loop has to run until the folder is
    // revealed.
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return !reveal.revealed.empty(); }));
    EXPECT_EQ(reveal.revealed, std::vector<fs::path>{dir / "music"});
    EXPECT_TRUE(fs::exists(dir / "music" / "hello.txt"));
    // One confirmation unpacks once; the refused request must not come back as a second folder.
    EXPECT_FALSE(fs::exists(dir / "music 2"));
}

TEST(UrlOpen, DesktopFilesUnpackWithAReportOrWaitForTheFileManager) {
    TempDir dir;
    // The upper-case ending is deliberate: the file must be taken for an archive all the same.
    writeArchive(dir / "Tools.LZH");
    OrvaneTesting::writeText(dir / "broken.adf", "not a floppy");
    OrvaneTesting::writeText(dir / "card.img", "image");
    const std::string up = "up";
    // The entry is made under a plain name and then renamed inside the finished image. Written out
    // as it stands, ".." would mean the parent folder, so unpacking has to choose another name.
    // The content, "up", is used below to recognise the file.
    OrvaneTesting::makeAdf(dir / "odd.adf", "Odd", {{up, DiskKit::Bytes(up.begin(), up.end())}});
    OrvaneTesting::renameAdfRootEntry(dir / "odd.adf", "up", "..");
    RecordingReveal reveal;
    // Held by pointer so that the test can end the handler before its last check.
    auto handler = std::make_unique<OpenedURLHandler>(reveal, false);
    handler->setConfirmExtract(
        [](const fs::path&, std::function<void(bool)>) { FAIL() << "asked for a desktop file"; });
    std::vector<AmigaExtractService::Presentation> reports;
    handler->setReportExtract(
        [&](const AmigaExtractService::Presentation& shown) { reports.push_back(shown); });

    // The broken image comes first, so its failure must not keep the files after it from being
    // handled.
    handler->handleOpenedURLs({QUrl::fromLocalFile(QString::fromStdString((dir / "broken.adf").string())),
                               QUrl::fromLocalFile(QString::fromStdString((dir / "Tools.LZH").string())),
                               QUrl::fromLocalFile(QString::fromStdString((dir / "odd.adf").string())),
                               QUrl::fromLocalFile(QString::fromStdString((dir / "card.img").string()))});
    // The two pairs overlap: Tools.LZH is only revealed, broken.adf only reported, and odd.adf
    // both. card.img adds to neither.
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return reveal.revealed.size() == 2 && reports.size() == 2; }));
    // Each file unpacks on a thread of its own, so they finish in any order.
    std::sort(reveal.revealed.begin(), reveal.revealed.end());
    EXPECT_EQ(reveal.revealed, (std::vector<fs::path>{dir / "Tools", dir / "odd"}));
    // false sorts before true, so the rename is reports[0] and the failure reports[1], whichever
    // finished first.
    std::sort(reports.begin(), reports.end(),
              [](const auto& a, const auto& b) { return a.isWarning < b.isWarning; });
    // A rename is told, with the unpacked folder still revealed; a failure is told as a warning.
    EXPECT_FALSE(reports[0].isWarning);
    EXPECT_EQ(reports[0].revealFolders, std::vector<fs::path>{dir / "odd"});
    EXPECT_EQ(reports[0].alertText, "odd.adf: renamed ..: extracted as '_..'");
    EXPECT_EQ(OrvaneTesting::readFile(dir / "odd" / "_.."), DiskKit::Bytes(up.begin(), up.end()));
    EXPECT_TRUE(reports[1].isWarning);
    EXPECT_TRUE(reports[1].revealFolders.empty());
    EXPECT_EQ(reports[1].alertMessage, "Couldn’t extract the archive");
    EXPECT_TRUE(reports[1].alertText.starts_with("broken.adf: ")) << reports[1].alertText;

    // With no opener set yet, the disk image is kept as pending instead of being lost.
    EXPECT_EQ(handler->pendingFile(), dir / "card.img");
    int opened = 0;
    // Setting the opener calls it at once for the file already waiting, and just once.
    handler->setDiskBrowserOpener([&] { ++opened; }); // the main window appears
    EXPECT_EQ(opened, 1);

    // reports and opened were declared after the handler and would be destroyed before it, though
    // its callbacks refer to them. Ending it here keeps that order right.
    handler.reset();
    // A failed unpacking leaves no folder behind.
    EXPECT_FALSE(fs::exists(dir / "broken"));
}

// A build profile handed to the program ("Orvane profile.json") is no disk for the file manager: it
// waits for the main window, which loads it as its Load Profile action does. Told by its name or,
// whatever its name, by its text.
TEST(UrlOpen, ABuildProfileWaitsForTheMainWindowNotTheFileManager) {
    TempDir dir;
    OrvaneTesting::writeText(
        dir / "profile.json",
        BuildKit::BuildProfileFile("Mine", BuildKit::BuildConfiguration{}, {}).encoded());
    // Neither the name nor an ending gives this one away. The text starts with blank space and has
    // a space before the colon, so a comparison with fixed opening characters would miss it.
    OrvaneTesting::writeText(dir / "saved profile", "\n  {\"name\" : \"Mine\"}");
    OrvaneTesting::writeFile(dir / "card.img", DiskKit::Bytes(4096, 0));
    RecordingReveal reveal;
    OpenedURLHandler handler(reveal, false);
    int fileManager = 0;
    // Set before any file arrives, so a profile wrongly sent to the file manager would be counted
    // straight away.
    handler.setDiskBrowserOpener([&] { ++fileManager; });
    int profiles = 0;
    QObject::connect(&handler, &OpenedURLHandler::pendingProfileChanged, [&] { ++profiles; });
    for (const char* name : {"profile.json", "saved profile"}) {
        handler.handleOpenedURLs({QUrl::fromLocalFile(QString::fromStdString((dir / name).string()))});
        EXPECT_EQ(handler.pendingProfile(), dir / name);
        EXPECT_EQ(handler.pendingFile(), std::nullopt) << name;
        // Without this the first profile would still be pending in the next round, and the last
        // check for nullopt would fail.
        handler.clearPendingProfile();
    }
    // Two profiles, two signals: clearing the pending profile must not send another.
    EXPECT_EQ(profiles, 2);
    EXPECT_EQ(fileManager, 0);
    // The counterpart: an image of zero bytes is no profile, so it goes to the file manager and
    // leaves the pending profile empty.
    handler.handleOpenedURLs({QUrl::fromLocalFile(QString::fromStdString((dir / "card.img").string()))});
    EXPECT_EQ(handler.pendingFile(), dir / "card.img");
    EXPECT_EQ(handler.pendingProfile(), std::nullopt);
    EXPECT_EQ(fileManager, 1);
}

TEST(UrlOpen, CommandLineModeIgnoresEverything) {
    TempDir dir;
    writeArchive(dir / "a.lha");
    OrvaneTesting::writeText(dir / "card.img", "image");
    RecordingReveal reveal;
    // true turns on the command line mode. One file of each kind follows: an archive that would
    // otherwise unpack at once and an image that would otherwise become pending.
    OpenedURLHandler handler(reveal, true);
    handler.handleOpenedURLs({QUrl::fromLocalFile(QString::fromStdString((dir / "a.lha").string())),
                              QUrl::fromLocalFile(QString::fromStdString((dir / "card.img").string()))});
    // clock-ok: a while for an unpacking that must NOT come; a slow machine only misses it
    OrvaneTesting::spinFor(100ms);
    EXPECT_FALSE(fs::exists(dir / "a"));
    EXPECT_EQ(handler.pendingFile(), std::nullopt);
}
