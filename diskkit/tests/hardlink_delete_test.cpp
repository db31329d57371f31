// Deleting hard links and the objects they point at, on volumes whose links were written
// straight into the blocks as AmigaDOS writes them: a link goes from its object's chain; an
// object that still has links moves to its first link's drawer and name. Afterwards the
// volume must be consistent to an independent check, and for FFS readable by unadf.

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/pfs3/PFS3Formatter.hpp"
#include "diskkit/pfs3/PFS3Volume.hpp"
#include "testing/FfsBitmapCheck.hpp"
#include "testing/HardLinkMakers.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/PeerTool.hpp"
#include "testing/Pfs3Checker.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;
namespace fs = std::filesystem;

namespace {

// At 3000 bytes the content spans several 512-byte blocks, so a file that loses part of its data
// after a move can't compare equal. It is defined before the trees and scenarios below because
// they copy it while they are initialised, which happens in order of definition within this
// source.
const std::string fileBytes = [] {
    const Bytes b = pseudoRandomBytes(3000, 7);
    return std::string(b.begin(), b.end());
}();

// What a volume holds: path -> file content, "<dir>" for a drawer, "<dirlink>" for a drawer
// link, "link:" + content for a file link.
using Tree = std::map<std::string, std::string>;

// Walks the mounted volume from its root and records each path with its content, so that one map
// comparison finds missing, extra and changed entries alike.
Tree linkedTreeOf(AmigaVolumeOperations& volume) {
    Tree out;
    std::function<void(const std::string&)> walk = [&](const std::string& dir) {
        for (const auto& e : volume.listEntries(dir)) {
            const std::string path = joinAmigaPath(dir, e.name);
            // This test must come before the one for directories. A drawer link is recorded but
            // not entered: a link inside its own drawer would otherwise lead the walk round
            // without end.
            if (e.link == AmigaLinkKind::hardDirectory) {
                out[path] = "<dirlink>";
            } else if (e.isDirectory) {
                out[path] = "<dir>";
                walk(path);
            } else {
                const Bytes data = volume.readFile(path);
                // A file link is read through to its object's data. The prefix keeps it distinct
                // from a plain file with the same bytes, which is how the tests see that a link
                // has turned into the object.
                out[path] = (e.link ? "link:" : "") + std::string(data.begin(), data.end());
            }
        }
    };
    walk("");
    return out;
}

// A volume holding File, Drawer/Inner and Other/Keep, on which links are made.
class LinkVolume {
public:
    virtual ~LinkVolume() = default;
    // Writes the link straight into the image, so no volume from open() may be in use at the time;
    // it would not know of the changed blocks.
    virtual void link(const std::string& object, const std::string& linkPath) = 0;
    // Mounts the image anew, which lets a caller compare the state on disk with what an earlier
    // mount reported.
    virtual AmigaVolumePtr open() = 0;
    // The independent consistency check and, where there is one, the peer reader.
    virtual void check(const Tree& expected) = 0;

protected:
    // Belongs to the base so that it exists before the derived constructors create their image in
    // it, and is removed only after their members are gone.
    TempDir dir;
};

class FfsLinkVolume : public LinkVolume {
public:
    // The lowest bit of the type tells FFS from OFS, and unadf is used up to type 5. 0x444F5300 is
    // thus OFS and read by unadf, 0x444F5303 is FFS and read by it, and 0x444F5307 is FFS but not
    // read.
    explicit FfsLinkVolume(uint32_t dosType) : ofs_((dosType & 1) == 0), unadfReads_((dosType & 0xFF) <= 5) {
        image_ = dir / "links.adf";
        makeAdf(image_, "Links",
                {{"File", Bytes(fileBytes.begin(), fileBytes.end())},
                 {"Drawer/Inner", {'B'}},
                 {"Other/Keep", {'K'}}},
                dosType);
    }
    void link(const std::string& object, const std::string& linkPath) override {
        auto device = BlockDevice::open(image_);
        // These volume figures are repeated in check(); both places must describe the same layout.
        makeFfsHardLink(*device, {0, 512, 1760, 2, 880}, object, linkPath);
    }
    AmigaVolumePtr open() override { return FFSFileSystem::openADF(image_, false); }
    void check(const Tree& expected) override {
        {
            // The scope closes the device again before unadf opens the same image.
            auto device = BlockDevice::open(image_, 512, true);
            expectBitmapConsistent(*device, 0, 512, 1760, 2, 880, ofs_);
        }
        bool anyLink = false;
        // Looks at the tree expected after the deletions, so a scenario whose last link has gone
        // or become the object still gets the unadf pass.
        for (const auto& [path, content] : expected)
            anyLink = anyLink || content == "<dirlink>" || content.rfind("link:", 0) == 0;
        if (anyLink || !unadfReads_)
            return; // unadf's reading of hard links (and of long names) is not what is checked here
        // The counter gives each extraction an empty folder, so files left from an earlier check
        // can't satisfy a later one.
        const fs::path out = dir / ("unadf" + std::to_string(++extractions_));
        fs::create_directories(out);
        const auto result = runTool({"unadf", image_.string(), "-d", out.string()}, "unadf", 60);
        // A failed assertion leaves only this method, not the caller, which goes on with its own
        // comparison.
        ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
        for (const auto& [path, content] : expected) {
            if (content == "<dir>")
                EXPECT_TRUE(fs::is_directory(out / path)) << path;
            else {
                const Bytes data = readFile(out / path);
                EXPECT_EQ(std::string(data.begin(), data.end()), content) << path;
            }
        }
    }

private:
    fs::path image_;
    bool ofs_;
    bool unadfReads_;
    int extractions_ = 0;
};

class Pfs3LinkVolume : public LinkVolume {
public:
    Pfs3LinkVolume() {
        image_ = dir.sparseImage("links.hdf", int64_t(sectors_) * 512);
        PFS3Formatter::format(BlockDevice::open(image_), 0, 63, 16, 0, 9, 30, {"Links", {}});
        // A call to a virtual method from a constructor reaches this class's own version, which is
        // the one wanted here.
        auto volume = open();
        volume->writeFile("File", Bytes(fileBytes.begin(), fileBytes.end()), AmigaEntryMetadata{});
        volume->makeDirectory("Drawer");
        volume->writeFile("Drawer/Inner", Bytes{'B'}, AmigaEntryMetadata{});
        volume->makeDirectory("Other");
        volume->writeFile("Other/Keep", Bytes{'K'}, AmigaEntryMetadata{});
        // The contents must be on disk before the constructor ends, since link() opens the image
        // by itself.
        volume->flush();
    }
    void link(const std::string& object, const std::string& linkPath) override {
        auto device = BlockDevice::open(image_);
        makePfs3HardLink(*device, 0, object, linkPath);
    }
    AmigaVolumePtr open() override {
        return std::make_shared<PFS3Volume>(BlockDevice::open(image_), 0, sectors_);
    }
    // Only the structure is checked here, so the expected tree is not used; run() compares the
    // contents.
    void check(const Tree&) override {
        auto device = BlockDevice::open(image_, 512, true);
        const auto report = checkPfs3Volume(*device, 0, sectors_);
        EXPECT_TRUE(report.ok()) << report.text();
    }

private:
    // Ten cylinders of 16 heads and 63 sectors, 10080 sectors in all. It has to agree with the
    // figures passed to the formatter, where cylinders 0 to 9 are given.
    static constexpr uint32_t sectors_ = 10 * 16 * 63;
    fs::path image_;
};

// Steps are deletions, or "write PATH" for a file written over PATH.
struct Scenario {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links; // object, link, made in this order
    std::vector<std::string> steps;
    Tree expected;
    // When set, each deletion must throw and the expected tree is the one that was there before,
    // links included. Write steps are carried out regardless.
    bool refused = false;
};

const Tree untouched = {
    {"File", fileBytes}, {"Drawer", "<dir>"}, {"Drawer/Inner", "B"}, {"Other", "<dir>"}, {"Other/Keep", "K"}};

// The tree is taken by value, so the base stays as it was. Removals come after changes, and a path
// named in both ends up absent.
Tree with(Tree tree, const Tree& changes, const std::vector<std::string>& gone = {}) {
    for (const auto& [path, content] : changes)
        tree[path] = content;
    for (const auto& path : gone)
        tree.erase(path);
    return tree;
}

// The link made first takes over the object. With File linked as Other/FileLink and then
// FileLink2, deleting File leaves the data under Other/FileLink, and FileLink2 is still a link to
// it. Deleting FileLink2 as well leaves one plain file. The last scenario is refused because the
// drawer would have to move into itself.
const std::vector<Scenario> scenarios = {
    {"FileLink", {{"File", "Other/FileLink"}}, {"Other/FileLink"}, untouched},
    {"DrawerLinkKeepsTheDrawersContents", {{"Drawer", "DrawerLink"}}, {"DrawerLink"}, untouched},
    {"TargetWithOneLink",
     {{"File", "Other/FileLink"}},
     {"File"},
     with(untouched, {{"Other/FileLink", fileBytes}}, {"File"})},
    {"TargetWithTwoLinks",
     {{"File", "Other/FileLink"}, {"File", "FileLink2"}},
     {"File"},
     with(untouched, {{"Other/FileLink", fileBytes}, {"FileLink2", "link:" + fileBytes}}, {"File"})},
    {"TargetThenItsLastLink",
     {{"File", "Other/FileLink"}, {"File", "FileLink2"}},
     {"File", "FileLink2"},
     with(untouched, {{"Other/FileLink", fileBytes}}, {"File"})},
    {"SecondLinkOfTwo",
     {{"File", "Other/FileLink"}, {"File", "FileLink2"}},
     {"FileLink2", "File"},
     with(untouched, {{"Other/FileLink", fileBytes}}, {"File"})},
    {"DrawerWithContentsMovesToItsLink",
     {{"Drawer", "Other/DrawerLink"}},
     {"Drawer"},
     with(untouched, {{"Other/DrawerLink", "<dir>"}, {"Other/DrawerLink/Inner", "B"}},
          {"Drawer", "Drawer/Inner"})},
    {"FileWrittenOverALink",
     {{"File", "Other/FileLink"}},
     {"write Other/FileLink"},
     with(untouched, {{"Other/FileLink", "new"}})},
    {"DrawerWhoseFirstLinkLiesInsideIt",
     {{"Drawer", "Drawer/Self"}},
     {"Drawer"},
     with(untouched, {{"Drawer/Self", "<dirlink>"}}),
     true},
};

// GoogleTest finds this function through the argument's namespace and prints the name for a failed
// case instead of the raw bytes of the struct.
void PrintTo(const Scenario& scenario, std::ostream* out) {
    *out << scenario.name;
}

// Makes the links, carries out the steps on one mount, and compares the tree there, then on disk,
// then on a fresh mount. The order matters: links are written while nothing is mounted, and the
// inner scope drops the volume before other readers open the image.
void run(LinkVolume& volume, const Scenario& scenario) {
    for (const auto& [object, link] : scenario.links)
        volume.link(object, link);
    {
        auto v = volume.open();
        for (const auto& step : scenario.steps) {
            if (step.rfind("write ", 0) == 0) {
                v->writeFile(step.substr(6), Bytes{'n', 'e', 'w'}, AmigaEntryMetadata{});
            } else if (scenario.refused) {
                EXPECT_THROW(v->deleteItem(step), AmigaDiskError) << step;
            } else {
                v->deleteItem(step);
            }
        }
        // Without the flush, the checks that read the image separately could miss changes still
        // held by the mounted volume.
        v->flush();
        EXPECT_EQ(linkedTreeOf(*v), scenario.expected);
    }
    volume.check(scenario.expected);
    // What a fresh mount sees is what the open volume saw.
    EXPECT_EQ(linkedTreeOf(*volume.open()), scenario.expected);
}

class FfsHardLinkPeer : public ::testing::TestWithParam<std::tuple<uint32_t, Scenario>> {};
class Pfs3HardLinks : public ::testing::TestWithParam<Scenario> {};

// The result becomes part of a test name, so scenario names must be unique and use only letters,
// digits and underscores.
std::string scenarioName(const Scenario& s) {
    return s.name;
}

} // namespace

TEST_P(FfsHardLinkPeer, DeletesLinksAndLinkedObjects) {
    FfsLinkVolume volume(std::get<0>(GetParam()));
    run(volume, std::get<1>(GetParam()));
}

// Three filesystem types times nine scenarios make 27 tests.
INSTANTIATE_TEST_SUITE_P(FfsScenarios, FfsHardLinkPeer,
                         ::testing::Combine(::testing::Values(0x444F5300u, 0x444F5303u, 0x444F5307u),
                                            ::testing::ValuesIn(scenarios)),
                         [](const auto& info) {
                             // The low byte goes in front of the scenario name, as in
                             // "DOS3_FileLink", so the same scenario has a different test name for
                             // each type.
                             const uint32_t dosType = std::get<0>(info.param);
                             return "DOS" + std::to_string(dosType & 0xFF) + "_" +
                                    scenarioName(std::get<1>(info.param));
                         });

TEST_P(Pfs3HardLinks, DeletesLinksAndLinkedObjects) {
    Pfs3LinkVolume volume;
    run(volume, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Pfs3Scenarios, Pfs3HardLinks, ::testing::ValuesIn(scenarios),
                         [](const auto& info) { return scenarioName(info.param); });
