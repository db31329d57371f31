// Items filled one at a time into a folder that already holds entries land exactly as copies of
// each item on its own would: names folded together replace, folders merge, a file where a folder
// is fails, and a name copied twice replaces its first copy. The image reads back with unadf.

#include <gtest/gtest.h>

#include <functional>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/tests/FfsVolumeFixture.hpp"
#include "diskkit/volume/CopySource.hpp"
#include "diskkit/volume/HostCopyReport.hpp"
#include "testing/PeerTool.hpp"
#include "testing/VolumeTree.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;
using FfsTestSupport::testPartition;
using FfsTestSupport::TestVolume;
namespace fs = std::filesystem;

namespace {

// The host items given to the fill, in order; each a host file or folder under `source`.
struct Step {
    std::string host;
    std::string expected; // "" when it copies, else the kind of failure
};

std::string failureOf(const std::function<void()>& copy) {
    try {
        copy();
        return "";
    } catch (const HostCopyIncomplete&) {
        return "incomplete";
    } catch (const AmigaDiskError& error) {
        return "disk: " + std::string(error.what()).substr(0, 12);
    }
}

// A volume whose top holds what the fill must meet: a file to replace under another case, a
// drawer to merge into, a file in the way of a folder, and one entry the fill leaves alone.
void seed(TestVolume& t, const fs::path& host) {
    writeFile(host / "Replace", Bytes(700, 1));
    writeFile(host / "Drawer" / "inside", Bytes{1});
    writeFile(host / "Clash", Bytes{2});
    writeFile(host / "Keep", Bytes{3});
    for (const char* name : {"Replace", "Drawer", "Clash", "Keep"})
        t.volume->copyFromHost(host / name, name, false);
    t.volume->flush();
}

} // namespace

TEST(FfsFolderFill, FillsAFolderWithEntriesAsCopiesOfEachItemWould) {
    const TempDir dir;
    const fs::path old = dir.path() / "old";
    const fs::path source = dir.path() / "source";
    writeFile(source / "replace", pseudoRandomBytes(3000, 1));
    writeFile(source / "drawer" / "added", pseudoRandomBytes(10, 2));
    writeFile(source / "drawer" / "Inside", pseudoRandomBytes(20, 3));
    writeFile(source / "Clash" / "under", Bytes{4});
    writeFile(source / "New", pseudoRandomBytes(600, 5));
    writeFile(source / "again" / "New", pseudoRandomBytes(90, 6));
    writeFile(source / "abcdefghijklmnopqrstuvwxyz01234", Bytes{7});
    fs::create_directories(source / "Empty");
    const std::vector<Step> steps = {
        {"replace", ""},
        {"drawer", ""},
        {"Clash", "disk: "},
        {"New", ""},
        {"again/New", ""}, // the same name again: it replaces the first copy
        {"abcdefghijklmnopqrstuvwxyz01234", "disk: "},
        {"Empty", ""},
    };

    std::map<std::string, VolumeTree> trees;
    for (const bool filled : {false, true}) {
        SCOPED_TRACE(filled ? "filled" : "copied one by one");
        // A double-density floppy's size, which unadf takes for one.
        TestVolume t(testPartition(0x444F5301, 20, 88));
        seed(t, old / (filled ? "a" : "b"));
        const auto fill = t.volume->fillFolder("", false);
        testing::internal::CaptureStderr();
        for (const auto& step : steps) {
            SCOPED_TRACE(step.host);
            const auto item = hostCopySource(source / step.host, std::nullopt);
            const std::string failure = failureOf([&] {
                if (filled)
                    fill->copy(*item);
                else
                    t.volume->copyFromSource(*item, item->name(), false);
            });
            EXPECT_EQ(failure.substr(0, step.expected.size()), step.expected);
            EXPECT_EQ(failure.empty(), step.expected.empty()) << failure;
        }
        testing::internal::GetCapturedStderr();
        t.volume->flush();
        t.expectBitmapConsistent();
        t.reopen(true);
        trees[filled ? "filled" : "copied"] = volumeTree(*t.volume);

        // An independent reader agrees with the volume's own listing.
        const fs::path out = dir.path() / (filled ? "unadf-filled" : "unadf-copied");
        fs::create_directories(out);
        const auto result = runTool({"unadf", t.image.string(), "-d", out.string()}, "unadf", 60);
        ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
        for (const auto& [path, content] : trees[filled ? "filled" : "copied"]) {
            SCOPED_TRACE(path);
            if (content == "<dir>")
                EXPECT_TRUE(fs::is_directory(out / path));
            else
                EXPECT_EQ(readFile(out / path), Bytes(content.begin(), content.end()));
        }
    }
    EXPECT_EQ(trees["filled"], trees["copied"]);
    const VolumeTree& tree = trees["filled"];
    const Bytes replaced = pseudoRandomBytes(3000, 1);
    const std::string replacedName = tree.contains("Replace") ? "Replace" : "replace";
    EXPECT_EQ(tree.count("Replace") + tree.count("replace"), 1u);
    EXPECT_EQ(tree.at(replacedName), std::string(replaced.begin(), replaced.end()));
    const std::string inside = tree.contains("Drawer/inside") ? "Drawer/inside" : "Drawer/Inside";
    EXPECT_EQ(tree.count("Drawer/inside") + tree.count("Drawer/Inside"), 1u);
    EXPECT_EQ(tree.at(inside).size(), 20u);
    EXPECT_EQ(tree.count("Drawer/added"), 1u);
    EXPECT_EQ(tree.at("Clash"), "\x02");
    EXPECT_EQ(tree.at("Keep"), "\x03");
    EXPECT_EQ(tree.at("New").size(), 90u);
    EXPECT_EQ(tree.at("Empty"), "<dir>");
    EXPECT_EQ(tree.size(), 8u);
}
