/*
 * Exercises the machine list, its polling, its token storage and its network sweep against
 * loopback agents, in-memory settings and secrets, and a main executor whose clock the tests move
 * by hand. The usual path is a call on the store, a run of the main executor until a condition
 * holds, and then a look at the result, because keychain and network answers arrive there later.
 * The list is JSON text under one settings key, while tokens belong in the secret store under an
 * account built from the machine's id, and tests read both sides directly. Switches that hold,
 * fail or leave unanswered the secret store's calls must be set before the store call they are
 * meant to affect. The closing tests cover the memory summary, the disk image request, the VNC
 * password and the list format without a FleetStore.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fleetkit/agent/AgentProtocol.hpp"
#include "fleetkit/fleet/FleetDiskImageRequest.hpp"
#include "fleetkit/fleet/FleetEndpoint.hpp"
#include "fleetkit/fleet/FleetStore.hpp"
#include "fleetkit/fleet/FleetWindowID.hpp"
#include "fleetkit/fleet/MachineList.hpp"
#include "fleetkit/fleet/VncPassword.hpp"
#include "fleetkit/tests/FleetTestSupport.hpp"
#include "testing/HangLimit.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"
#include "testing/fleet/ConnectionHolders.hpp"
#include "testing/fleet/ManualExecutor.hpp"

#include <fstream>

using namespace FleetKit;
using namespace FleetKitTests;
using namespace OrvaneTesting;
using std::chrono::milliseconds;

namespace {

// Stores made from one fixture share its settings, secrets and pins, so a second call to make()
// stands for a restart of the program over the same saved data. The pins have a settings object of
// their own, which keeps them apart from the machine list in `settings`.
struct StoreFixture {
    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>();
    std::shared_ptr<WorkerPool> workers = std::make_shared<WorkerPool>();
    std::shared_ptr<InMemoryFleetSettings> settings = std::make_shared<InMemoryFleetSettings>();
    std::shared_ptr<InMemoryFleetSecrets> secrets = std::make_shared<InMemoryFleetSecrets>();
    std::shared_ptr<TlsPins> pins = std::make_shared<TlsPins>(std::make_shared<InMemoryFleetSettings>());

    // With polling off, time moved by a test starts no poll behind its back. Options given by a
    // caller replace this default as a whole, so a test that sets some other field names polling =
    // false again.
    std::shared_ptr<FleetStore> make(FleetStore::Options options = {.polling = false}) {
        return FleetStore::make(main, workers, settings, secrets, pins, std::move(options));
    }
    // Runs the main executor until the secret store has answered every call asked of it.
    bool keychainAnswered(FleetStore& store) {
        // Returns at once when nothing is being asked, so call it after the step that starts the
        // keychain work, never before.
        return main->runUntil([&] { return !store.askingKeychain.get(); });
    }
    // Waits for the callback of this very refresh. Waiting for a status entry would not do, since
    // one from an earlier probe may already be there.
    bool refreshed(FleetStore& store) {
        bool done = false;
        // The callback runs on a later turn of the main executor, so `done` is still false when
        // refresh() returns and the wait below is what lets it run.
        store.refresh([&] { done = true; });
        return main->runUntil([&] { return done; });
    }
    // A machine at the test agent, settled as the user would settle it.
    Machine machineAt(const FakeAgent& agent, std::string name, std::string token = {}) {
        // Settling uses the same pins that make() hands to the store. With other pins the store
        // would hold no trusted key for a machine on TLS, and its requests would fail with no
        // certificate to go by.
        return {Uuid::random(), std::move(name),  agent.host(),
                agent.port(),   std::move(token), settleLikeTheUser(agent, *pins)};
    }
};

} // namespace

TEST(FleetStore, RefreshStoresStatusAndKeepsWhatWasSeenWhenAMachineGoesAway) {
    StoreFixture f;
    // Held by pointer so that the test can take the agent away halfway through while the store
    // lives on.
    auto agent = std::make_unique<FakeAgent>();
    auto store = f.make();
    const Machine amiga = f.machineAt(*agent, "A1200");
    store->add(amiga);
    // No refresh is asked for and polling is off: adding a machine is enough to have it probed.
    ASSERT_TRUE(f.main->runUntil([&] { return store->status.get().count(amiga.id) > 0; }));
    const MachineStatus online = store->status.get().at(amiga.id);
    EXPECT_TRUE(online.online);
    EXPECT_TRUE(online.latencyMs.has_value());
    EXPECT_EQ(online.info.at("kickstart"), "47.115");
    EXPECT_EQ(online.memorySummary(), "chip 1800 KB  fast 118 MB");
    ASSERT_TRUE(online.lastSeen.has_value());

    // Destroying the agent closes its port, so the next probe of the same address has nobody to
    // talk to.
    agent.reset();
    ASSERT_TRUE(f.refreshed(*store));
    const MachineStatus offline = store->status.get().at(amiga.id);
    EXPECT_FALSE(offline.online);
    EXPECT_FALSE(offline.latencyMs.has_value());
    EXPECT_THAT(offline.lastError.value_or(""), ::testing::HasSubstr("TLS to the agent at " + amiga.host));
    // A failed probe clears what belonged to that one probe, such as the latency, but carries over
    // the info and the time last seen, so the board can still show what the machine was.
    EXPECT_EQ(offline.info, online.info);
    EXPECT_EQ(offline.lastSeen, online.lastSeen);
}

TEST(FleetStore, PollsEveryFiveSecondsOfVirtualTime) {
    StoreFixture f;
    FakeAgent agent;
    const Machine amiga = f.machineAt(agent, "A500");
    // The list is written before the store exists. Going through add() would probe the machine
    // straight away and spoil the count of polls.
    f.settings->setText("varnel.machines", MachineList::encode({amiga}));
    auto store = f.make({.polling = true});
    // This has to come before the clock moves: a machine whose token is still being read is left
    // out of a probe, and the first poll would then send nothing.
    ASSERT_TRUE(f.keychainAnswered(*store));
    EXPECT_TRUE(agent.requests().empty());
    // One millisecond short of the interval: 4999 must bring no request, and the 1 ms that follows
    // makes 5000 and brings the first.
    f.main->advance(milliseconds(4999));
    EXPECT_TRUE(agent.requests().empty());
    f.main->advance(milliseconds(1));
    ASSERT_TRUE(f.main->runUntil([&] { return store->status.get().count(amiga.id) > 0; }));
    EXPECT_EQ(agent.requests().size(), 1u);
    // The next poll is due five seconds after this one ended.
    ASSERT_TRUE(f.main->runUntil([&] { return f.main->pendingDelayed() == 1; }));
    // Waiting for the queued timer first matters. If the clock moved before the timer was set, the
    // timer would still lie 5000 ms ahead and the second request would not come.
    f.main->advance(milliseconds(5000));
    ASSERT_TRUE(f.main->runUntil([&] { return agent.requests().size() == 2; }));
}

TEST(FleetStore, KeepsTokensInTheSecretStoreOnly) {
    StoreFixture f;
    FakeAgent agent({.token = "t0ken"});
    auto store = f.make();
    const Machine amiga = f.machineAt(agent, "Vampire", "t0ken");
    store->add(amiga);
    ASSERT_TRUE(f.main->runUntil([&] { return store->status.get().count(amiga.id) > 0; }));
    EXPECT_TRUE(store->status.get().at(amiga.id).online);
    ASSERT_TRUE(f.keychainAnswered(*store));
    // The account is made from the id, not from the name or host, so a renamed or moved machine
    // keeps its token.
    EXPECT_EQ(f.secrets->items().at("varnel-token:" + amiga.id.text()), "t0ken");
    EXPECT_EQ(store->storeProblem.get(), std::nullopt);

    TempDir dir;
    const auto listFile = dir.path() / "machines.json";
    // The stream is a temporary, so it is flushed and closed at the end of this statement and
    // Python reads a complete file.
    std::ofstream(listFile) << *f.settings->text("varnel.machines");
    // A separate JSON parser reads the list, so the check does not lean on MachineList's own
    // decoder. It looks for the token twice, as a key in the records and as a value anywhere in
    // the text.
    const auto python = runTool({"python3", "-c",
                                 "import json,sys\n"
                                 "machines = json.load(open(sys.argv[1]))\n"
                                 "assert all('token' not in m for m in machines), machines\n"
                                 "assert 't0ken' not in open(sys.argv[1]).read()\n"
                                 "print(machines[0]['name'], machines[0]['port'])",
                                 listFile.string()},
                                "python3");
    EXPECT_EQ(python.exitCode, 0) << python.err;
    EXPECT_EQ(python.out, "Vampire " + std::to_string(agent.port()) + "\n");

    // Reads the saved list and tokens without a store. It is given the fixture's pins because the
    // agent was settled on TLS, and the request to it further down needs the trusted key.
    const auto endpoints = FleetEndpoint::saved(*f.settings, *f.secrets, f.pins);
    ASSERT_EQ(endpoints.size(), 1u);
    EXPECT_EQ(endpoints[0].id, amiga.id);
    EXPECT_EQ(endpoints[0].name, "Vampire");
    EXPECT_EQ(endpoints[0].client.token, "t0ken");
    EXPECT_EQ(endpoints[0].client.regionHash(), 0x1234u);

    // A reloaded store finds the token again; removing the machine removes its token.
    auto again = f.make();
    // The main executor has not run since make(), so the answer cannot have been delivered yet and
    // the token must count as pending.
    EXPECT_TRUE(again->tokenPending(amiga.id));
    ASSERT_TRUE(f.keychainAnswered(*again));
    EXPECT_FALSE(again->tokenPending(amiga.id));
    EXPECT_EQ(again->machine(amiga.id)->token, "t0ken");
    again->remove(amiga.id);
    ASSERT_TRUE(f.keychainAnswered(*again));
    EXPECT_TRUE(f.secrets->items().empty());
    // Removing the last machine leaves an empty array under the key, not a missing value.
    EXPECT_EQ(*f.settings->text("varnel.machines"), "[]");
}

TEST(FleetStore, MovesAnOlderListsTokensAndReportsAFailingSecretStore) {
    StoreFixture f;
    const std::string id = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9";
    // A record in the older shape, with its token in the list itself and no transport named. The
    // id is fixed because the raw text and the account name checked later both need it.
    const std::string legacy =
        "[{\"id\":\"" + id + "\",\"name\":\"Old\",\"host\":\"127.0.0.1\",\"port\":1,\"token\":\"plain\"}]";

    f.settings->setText("varnel.machines", legacy);
    // Set before the store is made, because loading such a list already starts the move of its
    // token to the keychain.
    f.secrets->setFailWrites(true);
    auto stuck = f.make();
    // The token found in the list is usable at once, before the keychain has said anything.
    EXPECT_EQ(stuck->machines.get().at(0).token, "plain");
    ASSERT_TRUE(f.keychainAnswered(*stuck));
    EXPECT_THAT(stuck->storeProblem.get().value_or(""), ::testing::HasSubstr("keychain is locked"));
    EXPECT_EQ(*f.settings->text("varnel.machines"), legacy); // left where it was, not lost
    // Adding a machine saves the list again while the move is still stuck. That save has to carry
    // the old token along, as the list is its one lasting copy, yet must not put the new token in
    // beside it.
    stuck->add({Uuid::random(), "New", "127.0.0.1", 1, "fresh"});
    ASSERT_TRUE(f.keychainAnswered(*stuck));
    EXPECT_THAT(*f.settings->text("varnel.machines"), ::testing::HasSubstr("\"token\":\"plain\""));
    EXPECT_THAT(*f.settings->text("varnel.machines"), ::testing::Not(::testing::HasSubstr("fresh")));
    EXPECT_THAT(stuck->storeProblem.get().value_or(""),
                ::testing::HasSubstr("did not take the token of New"));
    // A new machine goes to the end of the list, so back() is the one just added.
    const Uuid fresh = stuck->machines.get().back().id;
    EXPECT_THAT(stuck->tokenProblem(fresh).value_or(""), ::testing::HasSubstr("keychain is locked"));
    EXPECT_EQ(stuck->machine(fresh)->token, "fresh"); // in memory until the keychain takes it
    f.secrets->setFailWrites(false);
    // The machine is handed back unchanged: a save with a token tries the keychain write again
    // even if no field differs.
    stuck->update(*stuck->machine(fresh));
    ASSERT_TRUE(f.keychainAnswered(*stuck));
    EXPECT_EQ(stuck->tokenProblem(fresh), std::nullopt);
    EXPECT_EQ(f.secrets->items().at("varnel-token:" + fresh.text()), "fresh");
    // Neither machine has a problem left, so the failure to move the old token has cleared as
    // well.
    EXPECT_EQ(stuck->storeProblem.get(), std::nullopt);

    // Puts the older text back for another store to load, this time with a keychain that takes
    // writes. The token must then be in the secret store and gone from the list.
    f.settings->setText("varnel.machines", legacy);
    auto moved = f.make();
    ASSERT_TRUE(f.keychainAnswered(*moved));
    EXPECT_EQ(moved->machines.get().at(0).token, "plain");
    EXPECT_EQ(f.secrets->items().at("varnel-token:" + id), "plain");
    EXPECT_THAT(*f.settings->text("varnel.machines"), ::testing::Not(::testing::HasSubstr("token")));

    f.secrets->setFailReads(true);
    // A failing read does not throw or drop the machine: its endpoint comes back with an empty
    // token and the reason in tokenProblem.
    const auto endpoints = FleetEndpoint::saved(*f.settings, *f.secrets);
    ASSERT_EQ(endpoints.size(), 1u);
    EXPECT_EQ(endpoints[0].client.token, "");
    EXPECT_THAT(endpoints[0].tokenProblem.value_or(""), ::testing::HasSubstr("keychain is locked"));
}

TEST(FleetStore, AsksTheKeychainOnAWorkerAndWaitsForItsAnswer) {
    StoreFixture f;
    auto& gated = f.secrets;
    FakeAgent agent({.token = "t0ken"});
    const Machine amiga = f.machineAt(agent, "A4000", "t0ken");
    f.settings->setText("varnel.machines", MachineList::encode({amiga}));
    // encode() leaves the token out of the text, so it is put in the secret store by hand. The
    // value comes first and the account second; both are strings, and swapping them would still
    // compile.
    gated->write("t0ken", MachineList::tokenAccount(amiga.id));
    gated->setHeld(true);

    // The list is there at once; the token comes when the keychain answers, and until then the
    // machine is not probed (it would go without its token).
    auto store = f.make();
    // Runs what is ready and does not wait for the answer, which cannot come while the secret
    // store is held.
    f.main->runReady();
    ASSERT_EQ(store->machines.get().size(), 1u);
    EXPECT_TRUE(store->askingKeychain.get());
    EXPECT_TRUE(store->tokenPending(amiga.id));
    EXPECT_EQ(store->machine(amiga.id)->token, "");
    // The refresh still reports that it is done although its one machine was skipped, so a pending
    // token does not hang the caller.
    ASSERT_TRUE(f.refreshed(*store));
    EXPECT_TRUE(agent.requests().empty());
    gated->setHeld(false);
    ASSERT_TRUE(f.keychainAnswered(*store));
    EXPECT_EQ(store->machine(amiga.id)->token, "t0ken");
    ASSERT_TRUE(f.refreshed(*store));
    EXPECT_TRUE(store->status.get().at(amiga.id).online);

    // A save hears of its token once the keychain has answered, however late.
    gated->setHeld(true);
    Machine changed = amiga;
    changed.token = "n3w";
    // Two levels are needed: the outer optional tells whether the callback has run, the inner one
    // whether it brought a problem. A successful save is an outer value holding an empty inner
    // one.
    std::optional<std::optional<std::string>> heard;
    store->update(changed, [&](const std::optional<std::string>& problem) { heard = problem; });
    f.main->runReady();
    EXPECT_FALSE(heard.has_value());
    EXPECT_TRUE(store->askingKeychain.get());
    gated->setHeld(false);
    ASSERT_TRUE(f.main->runUntil([&] { return heard.has_value(); }));
    EXPECT_EQ(*heard, std::nullopt);
    EXPECT_EQ(gated->items().at(MachineList::tokenAccount(amiga.id)), "n3w");
    EXPECT_FALSE(store->askingKeychain.get());
}

TEST(FleetStore, NamesEveryMachineTheKeychainFailedAndKeepsTheirStoredTokens) {
    StoreFixture f;
    std::vector<Machine> saved;
    for (const char* name : {"A500", "A1200", "A4000"})
        saved.push_back({Uuid::random(), name, "127.0.0.1", 1, "", AgentTransport::plain});
    // The machines are saved without tokens and the secret store is filled separately, so an empty
    // token in `saved` does not mean that the keychain has none.
    f.settings->setText("varnel.machines", MachineList::encode(saved));
    for (const auto& machine : saved)
        f.secrets->write("kept", MachineList::tokenAccount(machine.id));
    f.secrets->setFailReads(true);
    auto store = f.make();
    ASSERT_TRUE(f.keychainAnswered(*store));
    const std::string problems = store->storeProblem.get().value_or("");
    // Three lines joined by two newlines: one line for each machine, with none trailing.
    EXPECT_EQ(std::count(problems.begin(), problems.end(), '\n'), 2) << problems;
    for (const auto& machine : saved) {
        EXPECT_THAT(problems, ::testing::HasSubstr("the token of " + machine.name + " was not read: "));
        EXPECT_THAT(store->tokenProblem(machine.id).value_or(""), ::testing::HasSubstr("keychain is locked"));
    }
    // A locked keychain is asked once for the three tokens, and once again when the user asks.
    EXPECT_EQ(f.secrets->reads(), 1) << "one unlock prompt per token";
    store->askKeychainAgain();
    ASSERT_TRUE(f.keychainAnswered(*store));
    EXPECT_EQ(f.secrets->reads(), 2);
    // Still marked as unread after the second failure, which is how the store tells a token it
    // could not read from a machine that has none.
    EXPECT_TRUE(store->tokenUnread(saved[2].id));
    // Saving a machine whose token could not be read, with no token typed, deletes nothing.
    f.secrets->setFailReads(false);
    bool heard = false;
    // saved[1] has an empty token. While the stored one is unread, the store must take that as
    // "nothing typed" and not as a wish to clear it, so three entries remain.
    store->update(saved[1], [&](const std::optional<std::string>&) { heard = true; });
    ASSERT_TRUE(f.main->runUntil([&] { return heard; }));
    EXPECT_EQ(f.secrets->items().size(), 3u);
    // A machine removed takes its line and its token with it.
    store->remove(saved[0].id);
    ASSERT_TRUE(f.keychainAnswered(*store));
    // Neither "A1200" nor "A4000" contains "A500", so the names of the two machines left cannot
    // match by accident.
    EXPECT_THAT(store->storeProblem.get().value_or(""), ::testing::Not(::testing::HasSubstr("A500")));
    EXPECT_EQ(f.secrets->items().count(MachineList::tokenAccount(saved[0].id)), 0u);
}

// A token write the keychain did not answer in time may still take: nothing is said either way
// until a read has told, and that read is asked again while the keychain still does not answer.
TEST(FleetStore, ATokenWriteTheKeychainDidNotAnswerIsReadBackBeforeItIsCalledLost) {
    for (const bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "the keychain took it" : "the keychain lost it");
        StoreFixture f;
        // The retry interval is measured on the executor's clock, so a retry happens when the test
        // advances it by 100 ms and not while it waits.
        auto store = f.make({.polling = false, .keychainRetryInterval = milliseconds(100)});
        const Machine machine{Uuid::random(), "A1200", "127.0.0.1", 1, "t0ken", AgentTransport::plain};
        const std::string account = MachineList::tokenAccount(machine.id);
        f.secrets->setNotAnswering(true);
        std::optional<std::optional<std::string>> heard;
        store->add(machine, [&](const std::optional<std::string>& problem) { heard = problem; });
        // The caller is told something even though the keychain is silent. The callback brings the
        // news that the save is undecided, so whoever saved is not left waiting for the keychain.
        ASSERT_TRUE(f.main->runUntil([&] { return heard.has_value(); }));
        EXPECT_THAT(heard->value_or(""), ::testing::HasSubstr("has not answered yet whether it saved"));
        EXPECT_THAT(store->storeProblem.get().value_or(""),
                    ::testing::Not(::testing::HasSubstr("did not take")));
        f.main->advance(milliseconds(100)); // asked again: still no answer
        ASSERT_TRUE(f.keychainAnswered(*store));
        EXPECT_THAT(store->tokenProblem(machine.id).value_or(""), ::testing::HasSubstr("has not answered"));

        // The write may have gone through although the store was not told so. For the lost case
        // the entry is blanked here, before the clock moves, because that advance starts the read
        // that decides the matter.
        if (!kept)
            f.secrets->write("", account);
        f.secrets->setNotAnswering(false);
        f.main->advance(milliseconds(100));
        ASSERT_TRUE(f.keychainAnswered(*store));
        if (kept) {
            EXPECT_EQ(store->tokenProblem(machine.id), std::nullopt);
            EXPECT_EQ(store->storeProblem.get(), std::nullopt);
        } else {
            // An answered read that does not find the token turns "has not answered" into a
            // definite loss, named after the machine.
            EXPECT_THAT(store->tokenProblem(machine.id).value_or(""),
                        ::testing::HasSubstr("the keychain did not take the token of A1200"));
        }
    }
}

// A machine removed while the keychain does not answer: its token may still be there, the board
// says so, and the store asks again until the keychain has removed it.
TEST(FleetStore, AMachineRemovedWhileTheKeychainDoesNotAnswerLosesItsTokenOnceItDoes) {
    StoreFixture f;
    auto store = f.make({.polling = false, .keychainRetryInterval = milliseconds(100)});
    const Machine machine{Uuid::random(), "A1200", "127.0.0.1", 1, "t0ken", AgentTransport::plain};
    const std::string account = MachineList::tokenAccount(machine.id);
    store->add(machine);
    ASSERT_TRUE(f.keychainAnswered(*store));
    ASSERT_EQ(f.secrets->items().count(account), 1u);

    // The kind of failure decides both the wording and what follows: an unanswered removal "may
    // still be" undone and is tried again on the timer, while a locked keychain leaves the token
    // "still in" it.
    f.secrets->setFailureKind(FleetSecretProblem::notAnswered);
    f.secrets->setFailWrites(true);
    store->remove(machine.id);
    ASSERT_TRUE(f.keychainAnswered(*store));
    EXPECT_THAT(store->storeProblem.get().value_or(""),
                ::testing::HasSubstr("the token of A1200, which was removed, may still be in the keychain"));
    f.main->advance(milliseconds(100));
    ASSERT_TRUE(f.keychainAnswered(*store));
    // The retry has failed too, so the entry and the warning both stay. The store must remember
    // the removal although the machine itself has left the list.
    EXPECT_EQ(f.secrets->items().count(account), 1u);
    EXPECT_TRUE(store->storeProblem.get().has_value());

    f.secrets->setFailWrites(false);
    f.main->advance(milliseconds(100));
    ASSERT_TRUE(f.keychainAnswered(*store));
    EXPECT_EQ(f.secrets->items().count(account), 0u);
    EXPECT_EQ(store->storeProblem.get(), std::nullopt);

    // One the keychain refuses for good says it is still there, until the user asks again.
    store->add(machine);
    ASSERT_TRUE(f.keychainAnswered(*store));
    f.secrets->setFailureKind(FleetSecretProblem::locked);
    f.secrets->setFailWrites(true);
    store->remove(machine.id);
    ASSERT_TRUE(f.keychainAnswered(*store));
    EXPECT_THAT(store->storeProblem.get().value_or(""),
                ::testing::HasSubstr("the token of A1200, which was removed, is still in the keychain: the "
                                     "keychain is locked"));
    // The machine is gone from the list, but its leftover token alone is reason enough to offer
    // asking again.
    EXPECT_TRUE(store->canAskKeychainAgain());
    f.secrets->setFailWrites(false);
    // The clock is not moved in this half, so it is this call, and not a retry timer, that gets
    // the token removed.
    store->askKeychainAgain();
    ASSERT_TRUE(f.keychainAnswered(*store));
    EXPECT_EQ(f.secrets->items().count(account), 0u);
    EXPECT_EQ(store->storeProblem.get(), std::nullopt);
}

TEST(FleetStore, ReadsListsOfTheWrongShapeAsEmpty) {
    // In order: an object instead of an array, an element that is no object, text that is no JSON,
    // an id that is no UUID, a port above the 16-bit limit of 65535, and a record without a port.
    for (const char* text :
         {"{}", "[1]", "not json", "[{\"id\":\"x\",\"name\":\"a\",\"host\":\"h\",\"port\":1}]",
          "[{\"id\":\"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9\",\"name\":\"a\",\"host\":\"h\","
          "\"port\":70000}]",
          "[{\"id\":\"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9\",\"name\":\"a\",\"host\":\"h\"}]"}) {
        InMemoryFleetSettings settings;
        InMemoryFleetSecrets secrets;
        settings.setText("varnel.machines", text);
        EXPECT_TRUE(FleetEndpoint::saved(settings, secrets).empty()) << text;
        // decode() gives no value for these texts, not an empty list, so its caller can tell a
        // damaged list from one without machines. FleetEndpoint::saved turns that into an empty
        // result.
        EXPECT_FALSE(MachineList::decode(text).has_value()) << text;
    }
}

TEST(FleetStore, AddsUpdatesAndRemovesMachines) {
    StoreFixture f;
    auto store = f.make();
    const Machine one{Uuid::random(), "one", "127.0.0.1", 1, ""};
    const Machine same{Uuid::random(), "one", "127.0.0.1", 1, ""}; // same host and name: added all the same
    store->add(one);
    store->add(same);
    EXPECT_EQ(store->machines.get().size(), 2u);
    EXPECT_EQ(store->machine(same.id)->name, "one");
    EXPECT_FALSE(store->machine(std::nullopt).has_value());
    EXPECT_FALSE(store->machine(Uuid::random()).has_value());

    int changes = 0;
    // Subscribing does not report the current list, so the count starts at 0 and moves with later
    // changes.
    auto watch = store->machines.subscribe([&](const std::vector<Machine>&) { ++changes; });
    store->update({Uuid::random(), "ghost", "h", 1, ""}); // no such machine: nothing happens
    EXPECT_EQ(changes, 0);
    // The machine is found by its id and replaced in place, so it stays first in the list under
    // its new name.
    store->update({one.id, "renamed", "127.0.0.1", 1, ""});
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(store->machines.get()[0].name, "renamed");
    // Both entries must be there before the removal. Otherwise the last check would pass because
    // the machine had not been probed yet, not because its status was dropped.
    ASSERT_TRUE(f.main->runUntil([&] { return store->status.get().size() == 2; }));
    store->remove(one.id);
    EXPECT_EQ(store->machines.get().size(), 1u);
    EXPECT_EQ(store->status.get().count(one.id), 0u);
}

TEST(FleetStore, SweepFindsTheAgentsWithoutSendingTheTokenOrTrustingAKey) {
    std::vector<std::string> addresses;
    for (int i = 1; i <= 254; ++i)
        addresses.push_back("127.0.0." + std::to_string(i));
    const uint16_t port = ConnectionHolders::freePortOnAll(addresses);
    FakeAgent first({.address = "127.0.0.7", .port = port, .tls = true, .token = "tok"});
    FakeAgent second({.address = "127.0.0.200", .port = port, .tls = false});
    std::vector<std::string> others;
    for (const auto& address : addresses) {
        if (address != "127.0.0.7" && address != "127.0.0.200")
            others.push_back(address);
    }
    // Each stand-in holds its connection until eight are open at once, and no probe's own limit
    // can end one first: the sweep's overlap, and the answers of the real agents, race no clock.
    ConnectionHolders holders(others, port, 8);

    StoreFixture f;
    auto store = f.make(
        {.polling = false, .probeLimit = OrvaneTesting::hangLimit(), .scanPort = port, .localNetworks = [] {
             return std::vector<uint32_t>{0x7F000000};
         }});
    store->add(f.machineAt(second, "known"));
    f.main->runUntil([&] { return store->status.get().size() == 1; });
    // Forgets the requests made by settling and adding the machine, so what is looked at below
    // came from the sweep and the refresh after it.
    second.clearRequests();

    store->scan("tok");
    EXPECT_TRUE(store->scanning.get());
    store->scan("tok"); // already sweeping: nothing more
    ASSERT_TRUE(f.main->runUntil([&] { return !store->scanning.get(); }, std::chrono::seconds(60)));

    EXPECT_EQ(holders.accepted(), 252);
    EXPECT_LE(holders.maxConcurrent(), 48);
    EXPECT_GE(holders.maxConcurrent(), 8); // probes really overlap
    const auto& machines = store->machines.get();
    ASSERT_EQ(machines.size(), 2u); // the known host is not added twice
    EXPECT_EQ(machines[1].name, "amiga @ 127.0.0.7");
    EXPECT_EQ(machines[1].host, "127.0.0.7");
    EXPECT_EQ(machines[1].port, port);
    // The token given to scan() is stored with the machine that was found, ready for when it is
    // settled, even though no probe carried it.
    EXPECT_EQ(machines[1].token, "tok");
    ASSERT_FALSE(first.requests(uint8_t(AgentProtocol::Opcode::info)).empty()); // it answered over TLS
    EXPECT_TRUE(first.requests().at(0).tls);
    // The sweep trusted no key: the agent found is unsettled until the user settles it, and the
    // refresh after the sweep sends it nothing, its token least of all.
    EXPECT_FALSE(f.pins->pin("127.0.0.7:" + std::to_string(port)).has_value());
    EXPECT_EQ(machines[1].transport, AgentTransport::unsettled);
    // Counted before the wait for the machine's status. If the number is the same afterwards, its
    // offline status was reached without a single request to the agent.
    const size_t probes = first.requests().size();
    ASSERT_TRUE(f.main->runUntil([&] { return store->status.get().count(machines[1].id) > 0; }));
    EXPECT_FALSE(store->status.get().at(machines[1].id).online);
    EXPECT_THAT(store->status.get().at(machines[1].id).lastError.value_or(""),
                ::testing::HasSubstr("until you settle how to reach it"));
    EXPECT_EQ(first.requests().size(), probes);
    for (const auto& request : first.requests())
        EXPECT_FALSE(request.token.has_value());
    for (const auto& request : second.requests())
        EXPECT_FALSE(request.token.has_value());
}

TEST(FleetStore, SweepsNothingWithoutLocalNetworks) {
    StoreFixture f;
    auto store = f.make({.polling = false, .localNetworks = [] { return std::vector<uint32_t>{}; }});
    store->scan("");
    // No executor has run in between, so a sweep with no networks must be over by the time scan()
    // returns.
    EXPECT_FALSE(store->scanning.get());
}

TEST(MachineStatus, SummarisesFreeMemory) {
    struct Case {
        std::map<std::string, std::string> info;
        std::string summary;
    };
    // Amounts are cut, not rounded, and change unit at 10 MB: 10485760 / 1048576 gives 10 MB,
    // while one byte less is 10239.99 KB and shows as 10239 KB. A leading sign is accepted. An
    // empty, missing or partly numeric value shows a dash, as does 99999999999999999999, which is
    // too large for 64 bits.
    const std::vector<Case> cases{
        {{{"chipram_free", "1843200"}, {"fastram_free", "123731968"}}, "chip 1800 KB  fast 118 MB"},
        {{{"chipram_free", "10485759"}, {"fastram_free", "10485760"}}, "chip 10239 KB  fast 10 MB"},
        {{{"chipram_free", "+2048"}, {"fastram_free", "-2048"}}, "chip 2 KB  fast -2 KB"},
        {{{"chipram_free", ""}, {"fastram_free", "12x"}}, "chip \u2014  fast \u2014"},
        {{}, "chip \u2014  fast \u2014"},
        {{{"chipram_free", "99999999999999999999"}}, "chip \u2014  fast \u2014"},
    };
    for (const auto& c : cases) {
        MachineStatus status;
        status.info = c.info;
        EXPECT_EQ(status.memorySummary(), c.summary);
    }
}

TEST(FleetDiskImageRequest, TellsObserversOnlyOfChanges) {
    // The object is shared by the whole process, so a value left in it would reach other tests.
    // The last set() below leaves it empty again.
    auto& request = FleetDiskImageRequest::shared();
    EXPECT_EQ(&request, &FleetDiskImageRequest::shared());
    std::vector<std::optional<Uuid>> seen;
    auto watch = request.machineID.subscribe([&](const std::optional<Uuid>& id) { seen.push_back(id); });
    const Uuid id = Uuid::random();
    request.machineID.set(id);
    request.machineID.set(id);
    request.machineID.set(std::nullopt);
    // Two entries from three calls: the repeated id is not reported, and neither is the value held
    // at the time of subscribing.
    EXPECT_EQ(seen, (std::vector<std::optional<Uuid>>{id, std::nullopt}));
    EXPECT_STREQ(FleetWindowID::board, "varnel");
    EXPECT_STREQ(FleetWindowID::vnc, "varnel-vnc");
}

TEST(FleetVncPassword, IsMadeOnceAtRandomAndKeptInTheSecretStore) {
    InMemoryFleetSecrets secrets;
    const std::string password = VncPassword::get(secrets);
    // MatchesRegex has to match the whole string, so this also fixes the length at eight.
    EXPECT_THAT(password, ::testing::MatchesRegex("[A-Za-z0-9]{8}"));
    EXPECT_EQ(VncPassword::get(secrets), password);
    EXPECT_EQ(secrets.items().at("varnel-vnc-password"), password);
    // If drawn evenly from the 62 letters and digits, two passwords of eight are equal about once
    // in 2 × 10^14 tries, so a failure here points at the generator and not at chance.
    EXPECT_NE(VncPassword::makeRandom(), VncPassword::makeRandom());
    InMemoryFleetSecrets failing;
    failing.setFailWrites(true);
    // A password that could not be saved is not handed out, since the next call would make a
    // different one and the two would not agree.
    EXPECT_THROW(VncPassword::get(failing), std::runtime_error);
    EXPECT_TRUE(failing.items().empty());
}

TEST(MachineList, RecordsTheSettledTransportAndSettlesOlderRecordsWithoutAPlainConnection) {
    const Machine tls{Uuid::random(), "tls", "10.0.0.1", 7846, "", AgentTransport::tls};
    const Machine plain{Uuid::random(), "plain", "10.0.0.2", 7846, "", AgentTransport::plain};
    const Machine open{Uuid::random(), "open", "10.0.0.3", 7846, "", AgentTransport::unsettled};
    const std::string text = MachineList::encode({tls, plain, open});
    EXPECT_THAT(text, ::testing::HasSubstr("\"transport\":\"tls\""));
    EXPECT_THAT(text, ::testing::HasSubstr("\"transport\":\"plain\""));
    const auto decoded = MachineList::decode(text);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ((*decoded)[0].machine, tls);
    EXPECT_EQ((*decoded)[1].machine, plain);
    EXPECT_EQ((*decoded)[2].machine, open);
    // A machine that is still unsettled comes back with no recorded transport, the same as an
    // older record that names none, so a pin can still settle it on loading.
    EXPECT_FALSE((*decoded)[2].transportRecorded);

    // Lists of older versions name no transport. Their agents with a pinned key (pinned at first
    // use back then) stay on TLS with it; every other one is unsettled, never plain on its own.
    const std::string older = "[{\"id\":\"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9\",\"name\":\"pinned\","
                              "\"host\":\"10.0.0.4\",\"port\":7846},"
                              "{\"id\":\"1F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9\",\"name\":\"never\",\"host\":"
                              "\"10.0.0.5\",\"port\":7846},"
                              "{\"id\":\"2F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9\",\"name\":\"later\",\"host\":"
                              "\"10.0.0.6\",\"port\":7846,"
                              "\"transport\":\"carrier pigeon\"}]";
    InMemoryFleetSettings settings;
    InMemoryFleetSecrets secrets;
    TlsPins pins(std::make_shared<InMemoryFleetSettings>());
    // Pins are looked up by host and port together, so this text has to match the first record's
    // two fields exactly.
    pins.trust("10.0.0.4:7846", std::string(64, 'b'));
    settings.setText(MachineList::settingsKey, older);
    // `pins` lives on the stack, so the shared pointer gets a deleter that does nothing; the usual
    // one would delete an object that was not allocated with new. The endpoints must not be used
    // after `pins` is gone.
    const auto endpoints =
        FleetEndpoint::saved(settings, secrets, std::shared_ptr<TlsPins>(&pins, [](TlsPins*) {}));
    ASSERT_EQ(endpoints.size(), 3u);
    EXPECT_EQ(endpoints[0].client.transport, AgentTransport::tls);
    EXPECT_EQ(endpoints[1].client.transport, AgentTransport::unsettled);
    // An unknown transport name makes the machine unsettled but does not spoil the list, unlike a
    // bad port or id, which makes decode() reject the text.
    EXPECT_EQ(endpoints[2].client.transport, AgentTransport::unsettled);
    const auto loaded = MachineList::loadRecords(settings, pins);
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(loaded[0].machine.transport, AgentTransport::tls);
    EXPECT_EQ(loaded[1].machine.transport, AgentTransport::unsettled);
    EXPECT_EQ(loaded[2].machine.transport, AgentTransport::unsettled);
    // The settled record is written down, so that forgetting the pin later does not unsettle it.
    const auto rewritten = MachineList::decode(*settings.text(MachineList::settingsKey));
    ASSERT_TRUE(rewritten.has_value());
    EXPECT_TRUE((*rewritten)[0].transportRecorded);
    // Being unsettled is not written down as a decision: this record still names no transport
    // after loading.
    EXPECT_FALSE((*rewritten)[1].transportRecorded);
}
