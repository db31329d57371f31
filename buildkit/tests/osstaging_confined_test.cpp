/*
 * Checks that ConfinedFolder turns relative paths into operations that stay below its root, even
 * when symbolic links inside the root point elsewhere. Each test builds real folders and links in
 * a TempDir, calls the class, and then looks at the disk through std::filesystem, so a wrong
 * return value and a wrong effect are both noticed. Operations report refusal by a false or empty
 * result, and the tests expect a refused call to leave source and destination as they were.
 */
#include <gtest/gtest.h>

#include "buildkit/nativecore/ConfinedFolder.hpp"
#include "buildkit/tests/OSStagingTestSupport.hpp"

using namespace BuildKit;
using namespace OrvaneTesting;
using namespace OSStagingTestSupport;

TEST(OSStagingConfined, PathsStayBelowTheRootAndLinksAreEntriesOfTheirOwn) {
    TempDir dir;
    writeTree(dir / "outside", {{"canary", "do not touch"}, {"Sub/x", "x"}});
    // Taken before any call on the root, so the comparison near the end covers all the operations
    // between.
    const auto before = listing(dir / "outside");
    writeTree(dir / "root", {{"Real/file", "inside"}});
    fs::create_directory_symlink(dir / "outside", dir / "root/Link");
    fs::create_symlink(dir / "outside/canary", dir / "root/Real/fileLink");
    const ConfinedFolder root(dir / "root");

    // A link as a middle part of a path is refused just as ".." and absolute paths are, and so is
    // a leading ".". A doubled slash is accepted, as "Real//file" shows below.
    for (const std::string bad : {"../outside/canary", "Real/../../outside/canary", "/etc/passwd",
                                  "Link/canary", "Link/Sub/x", "./Real/file"})
        EXPECT_FALSE(root.locate(bad)) << bad;
    EXPECT_EQ(root.kind("Real/file"), EntryKind::file);
    EXPECT_EQ(root.kind("Link"), EntryKind::link);
    EXPECT_EQ(root.kind("Real/fileLink"), EntryKind::link);
    EXPECT_EQ(root.kind("Real//file"), EntryKind::file);

    // Nothing is written, copied, listed or made through a link.
    const Bytes data{'n'};
    EXPECT_FALSE(root.writeFile("Link/canary", data));
    EXPECT_FALSE(root.makeDirectories("Link/New"));
    EXPECT_FALSE(root.copyFile("Real/fileLink", "Real/copy"));
    EXPECT_FALSE(root.copyFile("Real/file", "Link/copy"));
    EXPECT_FALSE(root.move("Real/file", "Link/moved"));
    EXPECT_FALSE(root.remove("Link/canary"));
    EXPECT_TRUE(root.list("Link").empty());
    EXPECT_FALSE(root.readFile("Real/fileLink"));
    EXPECT_FALSE(root.readFile("Link/canary"));
    EXPECT_FALSE(root.replaceBytes("Real/fileLink", data));
    EXPECT_FALSE(root.replaceBytes("Real", data));
    EXPECT_EQ(root.readFile("Real/file"), Bytes({'i', 'n', 's', 'i', 'd', 'e'}));
    std::vector<std::string> walked;
    // The callback asks to descend everywhere, yet nothing below Link is reported: a link is
    // visited as an entry and not entered. Parents come before their contents, and the root itself
    // is not reported.
    root.walk("", [&](const std::string& path, EntryKind) {
        walked.push_back(path);
        return ConfinedFolder::Walk::descend;
    });
    EXPECT_EQ(walked, (std::vector<std::string>{"Link", "Real", "Real/file", "Real/fileLink"}));

    // A link in the way is replaced as a link; a move never replaces what is there.
    EXPECT_TRUE(root.writeFile("Real/fileLink", data));
    EXPECT_EQ(root.kind("Real/fileLink"), EntryKind::file);
    EXPECT_FALSE(root.move("Real/file", "Real/fileLink"));
    EXPECT_TRUE(root.remove("Link"));
    // symlink_status looks at the link itself; a plain exists would follow it to the outside
    // folder.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "root/Link")));
    EXPECT_EQ(listing(dir / "outside"), before);
    // An entry that differs only in case gives its own spelling; with no such entry the name comes
    // back as asked.
    EXPECT_EQ(root.resolveName("", "real"), "Real");
    EXPECT_EQ(root.resolveName("", "New"), "New");
}

// A move from one root to another goes neither through a link on either side nor over anything
// that stands at the destination, a dangling link included; a folder moves with all it holds.
TEST(OSStagingConfined, AMoveBetweenRootsNeverReplacesNorGoesThroughALink) {
    TempDir dir;
    writeTree(dir / "outside", {{"canary", "do not touch"}});
    writeTree(dir / "from", {{"file", "moved"}, {"Folder/inner", "inner"}, {"Stays/file", "stays"}});
    writeTree(dir / "to", {{"Taken", "earlier"}});
    fs::create_directory_symlink(dir / "outside", dir / "from/Link");
    fs::create_directory_symlink(dir / "outside", dir / "to/Link");
    fs::create_symlink(dir / "nowhere", dir / "to/Dangling");
    const ConfinedFolder from(dir / "from"), to(dir / "to");

    EXPECT_FALSE(to.moveFrom(from, "Link/canary", "canary"));
    EXPECT_FALSE(to.moveFrom(from, "Stays/file", "Link/file"));
    EXPECT_FALSE(to.moveFrom(from, "Stays/file", "Taken"));
    EXPECT_FALSE(to.moveFrom(from, "Stays/file", "Dangling"));
    EXPECT_FALSE(to.moveFrom(from, "missing", "missing"));
    // The missing parent folder is not made for the move; it simply fails.
    EXPECT_FALSE(to.moveFrom(from, "Stays/file", "NoFolder/file"));
    EXPECT_TRUE(to.moveFrom(from, "file", "file"));
    EXPECT_TRUE(to.moveFrom(from, "Folder", "Folder"));

    EXPECT_EQ(readText(dir / "outside/canary"), "do not touch");
    EXPECT_FALSE(fs::exists(dir / "outside/file"));
    EXPECT_FALSE(fs::exists(dir / "to/canary"));
    EXPECT_EQ(readText(dir / "to/Taken"), "earlier");
    // fs::exists would follow the link and say false for a dangling one, so the link itself is
    // asked for.
    EXPECT_TRUE(fs::is_symlink(dir / "to/Dangling"));
    EXPECT_EQ(readText(dir / "to/file"), "moved");
    EXPECT_EQ(readText(dir / "to/Folder/inner"), "inner");
    // Four refused moves named this file as their source, and it must still be there.
    EXPECT_EQ(readText(dir / "from/Stays/file"), "stays");
    EXPECT_FALSE(fs::exists(dir / "from/file"));
    EXPECT_FALSE(fs::exists(dir / "from/Folder"));
}

// The icon pass puts new bytes in place: a script an asset copy made executable must stay so,
// since the image takes its protection bits from them.
TEST(OSStagingConfined, NewBytesInAFileKeepItsPermissionBits) {
    TempDir dir;
    writeTree(dir / "root", {{"S/Script", "echo old"}});
    fs::permissions(dir / "root/S/Script", fs::perms(0755));
    const ConfinedFolder root(dir / "root");
    const std::string text = "echo new";
    ASSERT_TRUE(root.replaceBytes(
        "S/Script", DiskKit::ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size())));
    EXPECT_EQ(readText(dir / "root/S/Script"), text);
    // The mask leaves just the permission bits for the comparison with 0755.
    EXPECT_EQ(fs::status(dir / "root/S/Script").permissions() & fs::perms::all, fs::perms(0755));
    // replaceBytes does not create files: a missing path gives false and stays missing, even when
    // there are no bytes to write.
    EXPECT_FALSE(root.replaceBytes("S/Missing", DiskKit::ByteView()));
    EXPECT_FALSE(fs::exists(dir / "root/S/Missing"));
}
