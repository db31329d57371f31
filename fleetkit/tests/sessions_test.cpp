#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

#include "diskkit/formats/IconImageDecoder.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "fleetkit/agent/AgentProtocol.hpp"
#include "fleetkit/sessions/DropTarget.hpp"
#include "fleetkit/sessions/FilesModel.hpp"
#include "fleetkit/sessions/FleetIconStore.hpp"
#include "fleetkit/sessions/RemoteFileFetch.hpp"
#include "fleetkit/sessions/ScreenSession.hpp"
#include "fleetkit/tests/FleetTestSupport.hpp"
#include "testing/Fixtures.hpp"
#include "testing/IconBuilder.hpp"
#include "testing/TempFiles.hpp"
#include "testing/fleet/ManualExecutor.hpp"

using namespace FleetKit;
using namespace FleetKitTests;
using namespace OrvaneTesting;
using std::chrono::milliseconds;
using ::testing::ElementsAre;

namespace {

struct SessionFixture {
    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>();
    std::shared_ptr<WorkerPool> workers = std::make_shared<WorkerPool>();
};

std::vector<std::pair<uint32_t, uint32_t>> rangesAsked(const FakeAgent& agent) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const auto& request : agent.requests(uint8_t(AgentProtocol::Opcode::range))) {
        const auto& p = request.payload;
        out.emplace_back(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3],
                         uint32_t(p[4]) << 24 | uint32_t(p[5]) << 16 | uint32_t(p[6]) << 8 | p[7]);
    }
    return out;
}

Bytes pattern(size_t size) {
    Bytes data(size);
    for (size_t i = 0; i < size; ++i)
        data[i] = uint8_t((i * 2654435761u) >> 13);
    return data;
}

FleetUIWindow window(int64_t x, int64_t y, int64_t w, int64_t h, std::string title) {
    FleetUIWindow out;
    out.x = x;
    out.y = y;
    out.w = w;
    out.h = h;
    out.title = std::move(title);
    return out;
}

} // namespace

TEST(DropTarget, NamesTheAmigaPathUnderTheDropPoint) {
    struct Case {
        std::string title;
        std::optional<std::string> path;
    };
    for (const auto& c : std::vector<Case>{{"Work  12% full, 30 MB free", "Work:"},
                                           {"  DH0:Prefs/Env  ", "DH0:Prefs/Env"},
                                           {"Ram Disk:T", "Ram Disk:T"},
                                           {"Shell", std::nullopt},
                                           {"   ", std::nullopt},
                                           {"\tSYS:  3 items", "SYS:"}}) {
        EXPECT_EQ(volumePath(c.title), c.path) << c.title;
    }
    const std::vector<FleetUIWindow> windows{
        window(0, 0, 640, 256, "Workbench  Screen"), window(10, 10, 300, 200, "Work  12% full"),
        window(20, 20, 100, 50, "Shell"), window(400, 0, 100, 100, "DH0:C"),
        window(400, 0, 100, 100, "DH1:")};
    EXPECT_EQ(dropTargetPath(windows, 50, 100), "Work:");
    EXPECT_EQ(dropTargetPath(windows, 30, 30), "RAM:");   // the shell window names no path
    EXPECT_EQ(dropTargetPath(windows, 450, 50), "DH0:C"); // the first of two equal ones
    EXPECT_EQ(dropTargetPath(windows, 310, 100), "Workbench:");
    EXPECT_EQ(dropTargetPath(windows, 640, 10), "RAM:"); // x + w lies outside
    EXPECT_EQ(dropTargetPath({}, 1, 1), "RAM:");
}

TEST(FilesModel, FetchesLargeFilesInRangesOfTheAskedLength) {
    FakeAgent agent;
    const AmigaClient client = clientOf(agent);
    struct Case {
        int64_t size;
        std::vector<std::pair<uint32_t, uint32_t>> ranges;
    };
    const std::vector<Case> cases{
        {16'777'216, {}},
        {16'777'217, {{0, 8'388'608}, {8'388'608, 8'388'608}, {16'744'449, 32'768}}},
        {16'809'984, {{0, 8'388'608}, {8'388'608, 8'388'608}, {16'777'216, 32'768}}},
    };
    for (const auto& c : cases) {
        const Bytes data = pattern(size_t(c.size));
        agent.addFile("DH0:big", data);
        agent.clearRequests();
        std::vector<double> progress;
        EXPECT_EQ(fetchRemoteFile(client, "DH0:big", c.size, [&](double f) { progress.push_back(f); }), data);
        EXPECT_EQ(rangesAsked(agent), c.ranges) << c.size;
        EXPECT_EQ(agent.requests(uint8_t(AgentProtocol::Opcode::getFile)).size(), c.ranges.empty() ? 1u : 0u);
        EXPECT_EQ(progress.back(), 1.0);
    }
    // A file shorter than its listing: the range reply is short, and the fetch fails.
    agent.addListedFile("DH0:liar", 20'000'000, pattern(17'000'000));
    EXPECT_THAT(wireErrorOf([&] { fetchRemoteFile(client, "DH0:liar", 20'000'000); }),
                ::testing::HasSubstr("short RANGE reply"));
    agent.clearRequests();
    EXPECT_THAT(wireErrorOf([&] { fetchRemoteFile(client, "DH0:huge", 4'294'967'296); }),
                ::testing::StartsWith("refused("));
    EXPECT_TRUE(agent.requests().empty());
}

TEST(FilesModel, ListsMovesAndReportsLikeTheBrowserShowsIt) {
    SessionFixture f;
    FakeAgent agent;
    agent.addDirectory("SYS:C/Dir");
    agent.addFile("SYS:C/Dir/only", bytesOf("x"));
    agent.addDirectory("SYS:Empty");
    auto model = FilesModel::make(f.main, f.workers, clientOf(agent));
    EXPECT_EQ(model->path.get(), "SYS:");
    model->reload();
    EXPECT_TRUE(model->loading.get());
    EXPECT_EQ(model->status.get(), "reading SYS:\u2026");
    ASSERT_TRUE(f.main->runUntil([&] { return !model->loading.get(); }));
    EXPECT_EQ(model->status.get(), "2 items");
    model->open(model->entries.get()[0]); // C
    ASSERT_TRUE(f.main->runUntil([&] { return !model->loading.get(); }));
    EXPECT_EQ(model->path.get(), "SYS:C");
    model->go("  SYS:C/  ");
    ASSERT_TRUE(f.main->runUntil([&] { return !model->loading.get(); }));
    model->open(model->entries.get()[0]);
    ASSERT_TRUE(f.main->runUntil([&] { return !model->loading.get(); }));
    EXPECT_EQ(model->path.get(), "SYS:C/Dir"); // no doubled slash
    EXPECT_EQ(model->status.get(), "1 items");
    model->open(model->entries.get()[0]); // a file: nothing happens
    EXPECT_EQ(model->path.get(), "SYS:C/Dir");
    model->go(" \t ");
    EXPECT_FALSE(model->loading.get());
    model->go("SYS:Empty");
    ASSERT_TRUE(f.main->runUntil([&] { return !model->loading.get(); }));
    EXPECT_EQ(model->status.get(), "0 items");
    model->go("NOPE:");
    ASSERT_TRUE(f.main->runUntil([&] { return !model->loading.get(); }));
    EXPECT_EQ(model->status.get(), "can\u2019t read NOPE:: object not found");
    EXPECT_TRUE(model->entries.get().empty());

    for (const auto& [path, parent] :
         std::vector<std::pair<std::string, std::string>>{{"DH0:a/b/c", "DH0:a/b"},
                                                          {"DH0:a", "DH0:"},
                                                          {"DH0:", "DH0:"},
                                                          {"Work", "Work"},
                                                          {"DH0:a/b/", "DH0:a/b"}})
        EXPECT_EQ(amigaParentPath(path), parent) << path;
}

TEST(FilesModel, SavesThroughATemporaryFileWithProgress) {
    SessionFixture f;
    FakeAgent agent;
    const Bytes data = pattern(20'971'520);
    agent.addFile("SYS:Game.lha", data);
    agent.addListedFile("SYS:Broken.lha", 20'971'520, pattern(9'000'000));
    auto model = FilesModel::make(f.main, f.workers, clientOf(agent));
    std::vector<std::string> statuses;
    auto watch = model->status.subscribe([&](const std::string& s) { statuses.push_back(s); });
    TempDir dir;
    model->save({false, 20'971'520, "", "", "Game.lha"}, dir.path() / "Game.lha");
    ASSERT_TRUE(
        f.main->runUntil([&] { return statuses.back().rfind("saved", 0) == 0; }, std::chrono::seconds(60)));
    EXPECT_THAT(statuses, ElementsAre("downloading Game.lha\u2026", "downloading Game.lha\u2026 40%",
                                      "downloading Game.lha\u2026 80%", "downloading Game.lha\u2026 100%",
                                      "saved Game.lha (20971520 bytes)"));
    std::ifstream saved(dir.path() / "Game.lha", std::ios::binary);
    EXPECT_EQ(Bytes((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>()), data);

    // A failed download leaves what was there before, and no partial file beside it.
    std::ofstream(dir.path() / "Broken.lha") << "keep me";
    model->save({false, 20'971'520, "", "", "Broken.lha"}, dir.path() / "Broken.lha");
    ASSERT_TRUE(f.main->runUntil([&] { return statuses.back().rfind("download failed", 0) == 0; }));
    EXPECT_THAT(statuses.back(), ::testing::HasSubstr("short RANGE reply"));
    std::ifstream kept(dir.path() / "Broken.lha");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>()),
              "keep me");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

TEST(FilesModel, DragCopiesGoToAPrivateFolderUnderSafeNames) {
    SessionFixture f;
    FakeAgent agent;
    agent.addFile("SYS:Readme", bytesOf("first"));
    auto model = FilesModel::make(f.main, f.workers, clientOf(agent));
    TempDir dir;
    const auto folder = dir.path() / "drags";
    const auto drag = [&](const std::string& name) {
        std::optional<std::optional<std::filesystem::path>> result;
        std::string error;
        model->dragCopy({false, 5, "", "", name}, folder, [&](auto path, std::string why) {
            result = path;
            error = why;
        });
        EXPECT_TRUE(f.main->runUntil([&] { return result.has_value(); }));
        return std::make_pair(result.value_or(std::nullopt), error);
    };
    const auto first = drag("Readme");
    ASSERT_TRUE(first.first);
    EXPECT_EQ(*first.first, folder / "Readme");
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    agent.addFile("SYS:Readme", bytesOf("second"));
    drag("Readme");
    std::ifstream copy(folder / "Readme");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(copy)), std::istreambuf_iterator<char>()),
              "second");
    for (const std::string name : {"..", ".", "", "a/b"}) {
        const auto refused = drag(name);
        EXPECT_FALSE(refused.first) << name;
        EXPECT_THAT(refused.second, ::testing::HasSubstr("cannot be a file name")) << name;
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
    // A folder that others can enter is not used.
    ::chmod(folder.c_str(), 0755);
    EXPECT_THAT(drag("Readme").second, ::testing::HasSubstr("not a private folder"));
}

TEST(ScreenSession, FetchesTwoFramesAtStartAndThenOnlyChanges) {
    SessionFixture f;
    FakeAgent agent;
    agent.setShot(FakeAgent::shotRGB24(700, 300, 3));
    auto session = ScreenSession::make(f.main, f.workers);
    const auto shots = [&] { return agent.requests(uint8_t(AgentProtocol::Opcode::shot)).size(); };
    const auto hashes = [&] { return agent.requests(uint8_t(AgentProtocol::Opcode::hash)).size(); };
    session->start(clientOf(agent));
    session->start(clientOf(agent)); // already running: nothing more
    ASSERT_TRUE(f.main->runUntil([&] { return session->image.get() != nullptr; }));
    EXPECT_EQ(session->screenSize.get(), (ScreenSize{700, 300}));
    EXPECT_THAT(session->statusLine.get(), ::testing::MatchesRegex("700\u00d7300 \u2014 frame in [0-9]+ ms"));
    f.main->advance(milliseconds(500));
    ASSERT_TRUE(f.main->runUntil([&] { return shots() == 2; }));
    for (int poll = 0; poll < 3; ++poll) {
        ASSERT_TRUE(f.main->runUntil([&] { return f.main->pendingDelayed() == 1; }));
        f.main->advance(milliseconds(500));
        ASSERT_TRUE(f.main->runUntil([&] { return hashes() == size_t(poll + 2); }));
    }
    ASSERT_TRUE(f.main->runUntil([&] { return f.main->pendingDelayed() == 1; }));
    EXPECT_EQ(shots(), 2u);
    agent.changeHash();
    f.main->advance(milliseconds(500));
    ASSERT_TRUE(f.main->runUntil([&] { return shots() == 3; }));

    // Paused: the loop wakes but asks for nothing.
    ASSERT_TRUE(f.main->runUntil([&] { return f.main->pendingDelayed() == 1; }));
    session->paused.set(true);
    const size_t before = agent.requests().size();
    f.main->advance(milliseconds(2000));
    f.main->runReady();
    EXPECT_EQ(agent.requests().size(), before);
    session->stop();
    f.main->advance(milliseconds(2000));
    EXPECT_EQ(f.main->pendingDelayed(), 0u);
    EXPECT_FALSE(session->running());
}

TEST(ScreenSession, ClampsClicksAndForgetsTheHashAfterInput) {
    SessionFixture f;
    FakeAgent agent;
    auto session = ScreenSession::make(f.main, f.workers);
    session->click(10, 10, 0, 1); // no client yet: nothing
    session->start(clientOf(agent));
    ASSERT_TRUE(f.main->runUntil([&] { return session->image.get() != nullptr; }));
    session->paused.set(true);
    f.main->advance(milliseconds(500));
    ASSERT_TRUE(f.main->runUntil([&] { return f.main->pendingDelayed() == 1; }));
    // The screen is 4 × 2 pixels (the agent's shot).
    session->click(700, -3, 1, 4);
    session->press("space");
    session->press("insert");
    session->type("hi");
    ASSERT_TRUE(
        f.main->runUntil([&] { return agent.requests(uint8_t(AgentProtocol::Opcode::input)).size() == 4; }));
    const auto inputs = agent.requests(uint8_t(AgentProtocol::Opcode::input));
    std::vector<Bytes> payloads;
    for (const auto& input : inputs)
        payloads.push_back(input.payload);
    EXPECT_THAT(payloads, ::testing::UnorderedElementsAre(Bytes{5, 0, 3, 0, 0, 1, 3}, Bytes{3, 0x40, 1, 0, 0},
                                                          Bytes{3, 0x40, 0, 0, 0}, Bytes{4, 'h', 'i'}));
    // The click's hash is forgotten 0.15 s after its request ended; paused, no frame follows yet.
    session->invalidateFrame();
    f.main->advance(milliseconds(150));
    f.main->runReady();
    EXPECT_FALSE(session->lastHash().has_value());
    const size_t shotsBefore = agent.requests(uint8_t(AgentProtocol::Opcode::shot)).size();
    session->paused.set(false);
    f.main->advance(milliseconds(500));
    ASSERT_TRUE(f.main->runUntil(
        [&] { return agent.requests(uint8_t(AgentProtocol::Opcode::shot)).size() == shotsBefore + 1; }));
    session->stop();
}

TEST(ScreenSession, ShowsFailuresAndKeepsTheFrame) {
    SessionFixture f;
    FakeAgent agent;
    auto session = ScreenSession::make(f.main, f.workers);
    session->start(clientOf(agent));
    ASSERT_TRUE(f.main->runUntil([&] { return session->image.get() != nullptr; }));
    const auto frame = session->image.get();
    agent.setRawReply(uint8_t(AgentProtocol::Opcode::hash), {'A', 'M', 'I', '0', 0, 0, 0, 0, 0, 0, 0, 1, 7});
    f.main->advance(milliseconds(500));
    ASSERT_TRUE(f.main->runUntil([&] { return session->statusLine.get() == "offline: short HASH reply"; }));
    EXPECT_EQ(session->image.get(), frame);
    session->stop();
}

TEST(IconStore, FindsOwnAndDefaultIconsOnceEach) {
    SessionFixture f;
    FakeAgent agent;
    // A real icon the PFS3 handler wrote, read with the disk kit.
    auto volume =
        DiskKit::openAmigaVolume(fixturePath("pfs3/pfs3-handler-written.hdf"), "PDH0", std::nullopt, true);
    const Bytes diskInfo = volume->readFile("Disk.info");
    ASSERT_TRUE(DiskKit::IconImageDecoder::decode(diskInfo).has_value());
    agent.addFile("DH0:Disk.info", diskInfo);
    IconSpec wide;
    wide.normal = PlanarImageSpec{46, 23, 2, std::vector<uint8_t>(46 * 23, 1)};
    agent.addFile("ENVARC:sys/def_ascii.info", buildIcon(wide));
    IconSpec small;
    small.normal = PlanarImageSpec{16, 8, 2, std::vector<uint8_t>(16 * 8, 2)};
    agent.addFile("ENVARC:sys/def_project.info", buildIcon(small));
    const AmigaClient client = clientOf(agent);
    auto store = FleetIconStore::make(f.main, f.workers);

    const auto iconOf = [&](const AmigaDirEntry& entry, const std::string& dir,
                            const std::vector<AmigaDirEntry>& siblings) {
        std::optional<SharedIcon> got;
        store->icon(entry, dir, siblings, client, [&](SharedIcon icon) { got = icon; });
        EXPECT_TRUE(f.main->runUntil([&] { return got.has_value(); }));
        return got.value_or(nullptr);
    };
    const AmigaDirEntry disk{false, int64_t(diskInfo.size()), "", "", "DISK.INFO"};
    const auto own = iconOf(disk, "DH0:", {disk});
    ASSERT_TRUE(own);
    EXPECT_LE(own->displayWidth, 18.0);
    const auto notes = iconOf({false, 10, "", "", "notes.TXT"}, "DH0:", {});
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->displayWidth, 18.0);
    EXPECT_EQ(notes->displayHeight, 9.0);
    const auto makefile = iconOf({false, 10, "", "", "Makefile"}, "DH0:", {});
    ASSERT_TRUE(makefile);
    EXPECT_EQ(makefile->displayWidth, 16.0);
    EXPECT_EQ(makefile->displayHeight, 8.0);
    // The drawer's own work.info is listed but cannot be read: a miss, then def_drawer, missing too.
    EXPECT_EQ(iconOf({true, 0, "", "", "Work"}, "DH0:", {{false, 5, "", "", "work.info"}}), nullptr);
    // A directory named like an icon file is no icon: straight to def_drawer, a known miss.
    EXPECT_EQ(iconOf({true, 0, "", "", "Work"}, "DH0:", {{true, 0, "", "", "Work.info"}}), nullptr);

    std::vector<std::string> fetched;
    for (const auto& request : agent.requests(uint8_t(AgentProtocol::Opcode::getFile)))
        fetched.push_back(request.text());
    EXPECT_THAT(fetched,
                ElementsAre("DH0:DISK.INFO", "ENVARC:sys/def_ascii.info", "ENVARC:sys/def_project.info",
                            "DH0:work.info", "ENVARC:sys/def_drawer.info"));
    EXPECT_EQ(store->missCount(), 2u); // misses are not asked for again
    agent.clearRequests();
    iconOf({true, 0, "", "", "Other"}, "DH0:", {});
    iconOf({false, 10, "", "", "b.txt"}, "DH0:", {});
    EXPECT_TRUE(agent.requests().empty());

    // Two rows asking for one key at once share one fetch.
    agent.addFile("ENVARC:sys/def_archive.info", buildIcon(small));
    int answers = 0;
    SharedIcon a, b;
    store->icon({false, 1, "", "", "x.lha"}, "DH0:", {}, client,
                [&](SharedIcon icon) { a = icon, ++answers; });
    store->icon({false, 1, "", "", "y.zip"}, "DH0:", {}, client,
                [&](SharedIcon icon) { b = icon, ++answers; });
    ASSERT_TRUE(f.main->runUntil([&] { return answers == 2; }));
    EXPECT_TRUE(a);
    EXPECT_EQ(a, b);
    EXPECT_EQ(agent.requests(uint8_t(AgentProtocol::Opcode::getFile)).size(), 1u);
}

TEST(IconStore, EmptiesItselfWhenThe2049thIconArrives) {
    SessionFixture f;
    FakeAgent agent;
    IconSpec small;
    small.normal = PlanarImageSpec{4, 2, 2, std::vector<uint8_t>(8, 1)};
    const Bytes icon = buildIcon(small);
    std::vector<AmigaDirEntry> entries;
    for (int i = 0; i < 2049; ++i) {
        const std::string name = "f" + std::to_string(i);
        agent.addFile("DH0:" + name + ".info", icon);
        entries.push_back({false, int64_t(icon.size()), "", "", name + ".info"});
    }
    auto store = FleetIconStore::make(f.main, f.workers);
    const AmigaClient client = clientOf(agent);
    int answered = 0;
    SharedIcon last;
    for (const auto& entry : entries)
        store->icon(entry, "DH0:", {entry}, client, [&](SharedIcon got) { ++answered, last = got; });
    ASSERT_TRUE(f.main->runUntil([&] { return answered == 2049; }, std::chrono::seconds(120)));
    EXPECT_TRUE(last);
    EXPECT_EQ(store->cachedCount(), 0u);
    EXPECT_EQ(store->missCount(), 0u);
    EXPECT_EQ(FleetIconStore::ownIconKey("h", "RAM:T/", "Foo.info"),
              std::make_pair(std::string("h|RAM:T/|foo.info"), std::string("RAM:T/Foo.info")));
    EXPECT_EQ(FleetIconStore::ownIconKey("h", "DH0:S", "Foo.info").second, "DH0:S/Foo.info");
    EXPECT_EQ(FleetIconStore::defaultIconKey("h", "def_c"),
              std::make_pair(std::string("h|ENVARC|def_c"), std::string("ENVARC:sys/def_c.info")));
    EXPECT_EQ(defaultIconName({false, 0, "", "", "archive.tar.gz"}), "def_archive");
    EXPECT_EQ(defaultIconName({false, 0, "", "", "readme"}), "def_project");
    EXPECT_EQ(defaultIconCandidates({false, 0, "", "", "x.rom"}),
              (std::vector<std::string>{"def_kickstart", "def_project"}));
}
