#include "fleetkit/fleet/FleetStore.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <deque>

#include "fleetkit/agent/AgentDiscovery.hpp"
#include "fleetkit/fleet/LocalNetworks.hpp"
#include "fleetkit/fleet/MachineList.hpp"

namespace FleetKit {

struct SweepState {
    std::string token;
    std::deque<std::string> waiting;
    size_t inFlight = 0;
    std::vector<std::string> found;
};

namespace {

struct ProbeResult {
    std::map<std::string, std::string> info;
    int64_t latencyMs = 0;
    bool offersTls = false;
};

} // namespace

std::shared_ptr<FleetStore> FleetStore::make(std::shared_ptr<Executor> main,
                                             std::shared_ptr<WorkerPool> workers,
                                             std::shared_ptr<FleetSettings> settings,
                                             std::shared_ptr<FleetSecrets> secrets,
                                             std::shared_ptr<TlsPins> pins, Options options) {
    std::shared_ptr<FleetStore> store(new FleetStore(std::move(main), std::move(workers), std::move(settings),
                                                     std::move(secrets), std::move(pins),
                                                     std::move(options)));
    store->load();
    if (store->options_.polling)
        store->schedulePoll();
    return store;
}

FleetStore::FleetStore(std::shared_ptr<Executor> main, std::shared_ptr<WorkerPool> workers,
                       std::shared_ptr<FleetSettings> settings, std::shared_ptr<FleetSecrets> secrets,
                       std::shared_ptr<TlsPins> pins, Options options)
    : main_(std::move(main)), workers_(std::move(workers)), settings_(std::move(settings)),
      secrets_(std::move(secrets)), pins_(pins ? std::move(pins) : TlsPins::shared()),
      options_(std::move(options)), keychain_(workers_) {}

template <typename T>
void FleetStore::askKeychain(std::function<T()> work, std::function<void(FleetStore&, T)> done,
                             bool userWrite) {
    ++keychainCalls_;
    askingKeychain.set(true);
    std::weak_ptr<FleetStore> weak = weak_from_this();
    std::function<void()> call = [main = main_, weak, work = std::move(work),
                                  done = std::move(done)]() mutable {
        auto answer = std::make_shared<T>(work());
        main->post([weak, answer, done = std::move(done)] {
            auto self = weak.lock();
            if (!self)
                return;
            done(*self, std::move(*answer));
            if (--self->keychainCalls_ == 0)
                self->askingKeychain.set(false);
        });
    };
    // In the secret store's own order when it keeps one, so that no other caller's read can
    // overtake a write asked here; otherwise in this store's.
    if (!secrets_->runInOrder(call, userWrite))
        keychain_.run(std::move(call));
}

void FleetStore::afterRetryInterval(std::function<void(FleetStore&)> work) {
    std::weak_ptr<FleetStore> weak = weak_from_this();
    main_->postAfter(options_.keychainRetryInterval, [weak, work = std::move(work)] {
        if (auto self = weak.lock())
            work(*self);
    });
}

void FleetStore::load() {
    std::vector<Machine> list;
    const auto round = std::make_shared<KeychainRound>();
    for (const auto& saved : MachineList::loadRecords(*settings_, *pins_)) {
        const Machine machine = saved.machine;
        const std::string account = MachineList::tokenAccount(machine.id);
        if (saved.tokenInList) {
            // An older list's token: moved to the secret store, and out of the list once it is there.
            tokensOnlyInList_.insert(machine.id);
            askKeychain<FleetSecretWrite>(
                [secrets = secrets_, token = machine.token, account] {
                    return secrets->write(token, account);
                },
                [id = machine.id, name = machine.name, token = machine.token](FleetStore& self,
                                                                              FleetSecretWrite written) {
                    if (!self.machine(id))
                        return; // removed meanwhile: its delete is queued after this write
                    if (written.ok) {
                        self.storedTokens_[id] = token;
                        self.tokensOnlyInList_.erase(id);
                        self.writeList();
                    } else {
                        self.tokenProblems_[id] =
                            "the token of " + name +
                            " stays in the old list until the keychain takes it: " + written.reason;
                    }
                    self.publishProblems();
                });
        } else {
            pendingTokens_.insert(machine.id);
            readToken(machine, round);
        }
        list.push_back(machine);
    }
    machines.set(std::move(list));
    tokensBeingRead.set(pendingTokens_.size());
}

void FleetStore::readToken(const Machine& machine, std::shared_ptr<KeychainRound> round) {
    askKeychain<FleetSecretRead>(
        [secrets = secrets_, account = MachineList::tokenAccount(machine.id), round] {
            // A locked keychain whose prompt the user dismissed, or no keychain, answers the
            // other reads of the round the same: asking each would bring one prompt per token.
            {
                const std::lock_guard lock(round->mutex);
                if (round->refusal)
                    return *round->refusal;
            }
            FleetSecretRead read = secrets->read(account);
            if (read.status == FleetSecretRead::Status::failed &&
                (read.problem == FleetSecretProblem::locked ||
                 read.problem == FleetSecretProblem::noKeychain)) {
                const std::lock_guard lock(round->mutex);
                round->refusal = read;
            }
            return read;
        },
        [id = machine.id, name = machine.name](FleetStore& self, FleetSecretRead read) {
            self.pendingTokens_.erase(id);
            self.tokensBeingRead.set(self.pendingTokens_.size());
            if (!self.machine(id))
                return;
            auto list = self.machines.get();
            if (read.status == FleetSecretRead::Status::failed) {
                // Counts as none stored: saving the machine again with no token typed deletes
                // nothing, and a token typed is written.
                self.storedTokens_[id] = "";
                self.unreadTokens_[id] = read.reason;
                self.tokenProblems_[id] = "the token of " + name + " was not read: " + read.reason;
            } else {
                self.storedTokens_[id] = read.status == FleetSecretRead::Status::found ? read.value : "";
                self.unreadTokens_.erase(id);
                self.tokenProblems_.erase(id);
                for (auto& m : list) {
                    if (m.id == id && read.status == FleetSecretRead::Status::found)
                        m.token = read.value;
                }
            }
            self.machines.set(std::move(list));
            self.publishProblems();
        });
}

void FleetStore::askKeychainAgain() {
    const auto round = std::make_shared<KeychainRound>();
    for (const auto& machine : machines.get()) {
        if (!unreadTokens_.count(machine.id) || pendingTokens_.count(machine.id))
            continue;
        pendingTokens_.insert(machine.id);
        readToken(machine, round);
    }
    tokensBeingRead.set(pendingTokens_.size());
    for (auto& [id, leftover] : leftoverTokens_) {
        if (!leftover.retrying)
            removeToken(id, leftover.name);
    }
}

void FleetStore::publishProblems() {
    std::string lines;
    const auto add = [&lines](const std::string& line) { lines += (lines.empty() ? "" : "\n") + line; };
    for (const auto& machine : machines.get()) {
        if (const auto found = tokenProblems_.find(machine.id); found != tokenProblems_.end())
            add(found->second);
    }
    for (const auto& [id, leftover] : leftoverTokens_)
        add(leftover.problem);
    storeProblem.set(lines.empty() ? std::nullopt : std::optional(lines));
}

void FleetStore::writeList() {
    std::set<Uuid> keep;
    for (const auto& machine : machines.get()) {
        // An older list's token that the keychain has not taken yet stays where it was, unchanged.
        if (tokensOnlyInList_.count(machine.id) && !storedTokens_.count(machine.id))
            keep.insert(machine.id);
    }
    settings_->setText(MachineList::settingsKey, MachineList::encode(machines.get(), keep));
}

void FleetStore::writeToken(const Machine& machine) {
    writingTokens_[machine.id] = machine.token;
    askKeychain<FleetSecretWrite>(
        [secrets = secrets_, token = machine.token, account = MachineList::tokenAccount(machine.id)] {
            return secrets->write(token, account);
        },
        [id = machine.id, name = machine.name, token = machine.token](FleetStore& self,
                                                                      FleetSecretWrite written) {
            const auto writing = self.writingTokens_.find(id);
            const bool latest = writing != self.writingTokens_.end() && writing->second == token;
            if (!self.machine(id))
                return; // removed meanwhile: its delete is queued after this write
            if (written.unknown()) {
                // It may still take: asked again before anything is said either way.
                if (latest) {
                    self.tokenProblems_[id] =
                        "the keychain has not answered yet whether it saved the token of " + name +
                        "; Orvane asks it again";
                    self.afterRetryInterval([id, token](FleetStore& again) { again.checkToken(id, token); });
                    self.publishProblems();
                }
                return;
            }
            if (latest)
                self.writingTokens_.erase(writing);
            if (written.ok)
                self.tokenSaved(id, token);
            else
                self.tokenNotTaken(id, name, written.reason);
            self.publishProblems();
        },
        true);
}

void FleetStore::tokenSaved(const Uuid& id, const std::string& token) {
    storedTokens_[id] = token;
    tokenProblems_.erase(id);
    unreadTokens_.erase(id);
    if (tokensOnlyInList_.erase(id))
        writeList();
}

void FleetStore::tokenNotTaken(const Uuid& id, const std::string& name, const std::string& reason) {
    tokenProblems_[id] = "the keychain did not take the token of " + name + ": " + reason +
                         "; it is kept only until the program ends";
}

void FleetStore::checkToken(const Uuid& id, const std::string& token) {
    const auto writing = writingTokens_.find(id);
    if (writing == writingTokens_.end() || writing->second != token || !machine(id))
        return; // a later write, or the machine's removal, says how it went
    askKeychain<FleetSecretRead>(
        [secrets = secrets_, account = MachineList::tokenAccount(id)] { return secrets->read(account); },
        [id, token](FleetStore& self, FleetSecretRead read) {
            const auto writing = self.writingTokens_.find(id);
            const auto machine = self.machine(id);
            if (writing == self.writingTokens_.end() || writing->second != token || !machine)
                return;
            if (read.status == FleetSecretRead::Status::failed) {
                if (read.problem == FleetSecretProblem::notAnswered) {
                    self.afterRetryInterval([id, token](FleetStore& again) { again.checkToken(id, token); });
                } else {
                    self.tokenProblems_[id] = "whether the keychain saved the token of " + machine->name +
                                              " is not known: " + read.reason;
                    self.publishProblems();
                }
                return;
            }
            self.writingTokens_.erase(writing);
            const std::string held = read.status == FleetSecretRead::Status::found ? read.value : "";
            if (held == token) {
                self.tokenSaved(id, token);
            } else {
                self.storedTokens_[id] = held;
                self.tokenNotTaken(id, machine->name, held.empty() ? "it holds none" : "it holds another");
            }
            self.publishProblems();
        });
}

void FleetStore::save(const std::optional<Uuid>& changed, TokenSaved saved) {
    writeList();
    for (const auto& machine : machines.get()) {
        if (pendingTokens_.count(machine.id))
            continue; // its token is not known yet: nothing to write over it
        const auto writing = writingTokens_.find(machine.id);
        const auto known = storedTokens_.find(machine.id);
        if (writing != writingTokens_.end() ? writing->second == machine.token
                                            : known != storedTokens_.end() && known->second == machine.token)
            continue;
        writeToken(machine);
    }
    if (!saved)
        return;
    if (!changed || !writingTokens_.count(*changed)) {
        std::weak_ptr<FleetStore> weak = weak_from_this();
        main_->post([weak, changed, saved = std::move(saved)] {
            if (auto self = weak.lock())
                saved(changed ? self->tokenProblem(*changed) : std::nullopt);
        });
        return;
    }
    // After every write asked before it, in order.
    askKeychain<Done>([] { return Done{}; },
                      [changed, saved = std::move(saved)](FleetStore& self, Done) {
                          saved(changed ? self.tokenProblem(*changed) : std::nullopt);
                      });
}

std::optional<Machine> FleetStore::machine(const std::optional<Uuid>& id) const {
    if (!id)
        return std::nullopt;
    for (const auto& machine : machines.get()) {
        if (machine.id == *id)
            return machine;
    }
    return std::nullopt;
}

std::optional<std::string> FleetStore::tokenProblem(const Uuid& id) const {
    const auto found = tokenProblems_.find(id);
    if (found == tokenProblems_.end())
        return std::nullopt;
    return found->second;
}

bool FleetStore::tokenWriteUnanswered(const Uuid& id) const {
    return writingTokens_.count(id) > 0;
}

bool FleetStore::tokenPending(const Uuid& id) const {
    return pendingTokens_.count(id) > 0;
}

bool FleetStore::tokenUnread(const Uuid& id) const {
    return unreadTokens_.count(id) > 0;
}

std::optional<std::string> FleetStore::tokenUnreadReason(const Uuid& id) const {
    const auto found = unreadTokens_.find(id);
    if (found == unreadTokens_.end())
        return std::nullopt;
    return found->second;
}

AmigaClient FleetStore::client(const Machine& machine) const {
    return AmigaClient(machine.host, machine.port, machine.token, machine.transport, pins_);
}

void FleetStore::refresh(std::function<void()> done) {
    auto list = machines.get();
    std::erase_if(list, [this](const Machine& m) { return pendingTokens_.count(m.id) > 0; });
    if (list.empty()) {
        if (done)
            main_->post(std::move(done));
        return;
    }
    auto remaining = std::make_shared<size_t>(list.size());
    auto finished = std::make_shared<std::function<void()>>(std::move(done));
    std::weak_ptr<FleetStore> weak = weak_from_this();
    for (const auto& machine : list) {
        const AmigaClient client = this->client(machine);
        const auto limit = options_.probeLimit;
        const bool plain = machine.transport == AgentTransport::plain;
        runBlocking<ProbeResult>(
            *workers_, main_,
            [client, limit, plain] {
                const auto start = std::chrono::steady_clock::now();
                auto info = client.info(limit);
                const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start);
                // Its token crosses the network readable at every probe: whether it need not.
                const bool offersTls = plain && checkTransport(client.host, client.port, limit).kind ==
                                                    TransportCheck::Kind::tls;
                return ProbeResult{std::move(info), took.count(), offersTls};
            },
            [weak, id = machine.id, remaining, finished](Outcome<ProbeResult> outcome) {
                auto self = weak.lock();
                if (self && self->machine(id)) {
                    auto all = self->status.get();
                    MachineStatus next;
                    if (outcome.ok()) {
                        next.online = true;
                        next.latencyMs = outcome.value->latencyMs;
                        next.info = std::move(outcome.value->info);
                        next.lastSeen = std::chrono::system_clock::now();
                        next.offersTls = outcome.value->offersTls;
                    } else {
                        next.lastError = outcome.errorText();
                        if (const auto previous = all.find(id); previous != all.end()) {
                            next.info = previous->second.info;
                            next.lastSeen = previous->second.lastSeen;
                        }
                    }
                    all[id] = std::move(next);
                    self->status.set(std::move(all));
                }
                if (--*remaining == 0 && *finished)
                    (*finished)();
            });
    }
}

// The next poll is due an interval after the previous one has ended, so that slow agents never
// pile probes on each other.
void FleetStore::schedulePoll() {
    std::weak_ptr<FleetStore> weak = weak_from_this();
    main_->postAfter(options_.pollInterval, [weak] {
        if (auto self = weak.lock()) {
            self->refresh([weak] {
                if (auto again = weak.lock())
                    again->schedulePoll();
            });
        }
    });
}

void FleetStore::add(Machine machine, TokenSaved saved) {
    const Uuid id = machine.id;
    leftoverTokens_.erase(id); // saved again: its own write says what the keychain holds
    auto list = machines.get();
    list.push_back(std::move(machine));
    machines.set(std::move(list));
    save(id, std::move(saved));
    refresh();
}

void FleetStore::update(Machine machine, TokenSaved saved) {
    const Uuid id = machine.id;
    auto list = machines.get();
    const auto found = std::find_if(list.begin(), list.end(), [&](const Machine& m) { return m.id == id; });
    if (found == list.end())
        return;
    *found = std::move(machine);
    machines.set(std::move(list));
    save(id, std::move(saved));
    refresh();
}

void FleetStore::remove(const Uuid& id) {
    const auto removed = machine(id);
    auto list = machines.get();
    std::erase_if(list, [&](const Machine& m) { return m.id == id; });
    machines.set(std::move(list));
    auto all = status.get();
    all.erase(id);
    status.set(std::move(all));
    const auto known = storedTokens_.find(id);
    const bool mayHoldToken = known == storedTokens_.end() || !known->second.empty() ||
                              writingTokens_.count(id) > 0 || unreadTokens_.count(id) > 0;
    storedTokens_.erase(id);
    writingTokens_.erase(id);
    pendingTokens_.erase(id);
    tokensBeingRead.set(pendingTokens_.size());
    unreadTokens_.erase(id);
    tokensOnlyInList_.erase(id);
    tokenProblems_.erase(id);
    // Queued after any write of this token still under way, so the keychain ends without it.
    if (mayHoldToken)
        removeToken(id, removed ? removed->name : std::string("a removed machine"));
    writeList();
    publishProblems();
}

// A removed machine's token goes from the secret store too; until the store has answered that it
// went, the board says it may still be there, and the store is asked again.
void FleetStore::removeToken(const Uuid& id, const std::string& name) {
    if (auto leftover = leftoverTokens_.find(id); leftover != leftoverTokens_.end())
        leftover->second.retrying = true;
    askKeychain<FleetSecretWrite>(
        [secrets = secrets_, account = MachineList::tokenAccount(id)] { return secrets->write("", account); },
        [id, name](FleetStore& self, FleetSecretWrite removed) {
            if (self.machine(id))
                return; // saved again meanwhile: its own writes say what the keychain holds
            if (removed.ok) {
                self.leftoverTokens_.erase(id);
                self.publishProblems();
                return;
            }
            auto& leftover = self.leftoverTokens_[id];
            leftover.name = name;
            leftover.retrying = false;
            if (removed.unknown()) {
                leftover.problem = "the token of " + name +
                                   ", which was removed, may still be in the keychain: it has not answered "
                                   "yet; Orvane asks it again";
                leftover.retrying = true;
                self.afterRetryInterval([id, name](FleetStore& again) {
                    if (again.leftoverTokens_.count(id) && !again.machine(id))
                        again.removeToken(id, name);
                });
            } else {
                leftover.problem = "the token of " + name +
                                   ", which was removed, is still in the keychain: " + removed.reason;
            }
            self.publishProblems();
        },
        true);
}

void FleetStore::scan(const std::string& token) {
    if (scanning.get())
        return;
    const auto networks = options_.localNetworks ? options_.localNetworks() : localIPv4Networks();
    const auto candidates = sweepCandidates(networks);
    if (candidates.empty())
        return;
    scanning.set(true);
    auto sweep = std::make_shared<SweepState>();
    sweep->token = token;
    sweep->waiting.assign(candidates.begin(), candidates.end());
    probeNext(sweep);
}

void FleetStore::probeNext(std::shared_ptr<SweepState> sweep) {
    while (sweep->inFlight < options_.maxProbesInFlight && !sweep->waiting.empty()) {
        const std::string host = sweep->waiting.front();
        sweep->waiting.pop_front();
        ++sweep->inFlight;
        // No token on the wire and no key kept: whatever answers on this port learns nothing
        // from a sweep, and trusts nothing either.
        const auto limit = options_.probeLimit;
        const uint16_t port = options_.scanPort;
        std::weak_ptr<FleetStore> weak = weak_from_this();
        runBlocking<bool>(
            *workers_, main_, [host, port, limit] { return answersAsAgent(host, port, limit); },
            [weak, sweep, host](Outcome<bool> outcome) {
                --sweep->inFlight;
                if (outcome.ok() && *outcome.value)
                    sweep->found.push_back(host);
                auto self = weak.lock();
                if (!self)
                    return;
                if (!sweep->waiting.empty() || sweep->inFlight > 0) {
                    self->probeNext(sweep);
                    return;
                }
                auto list = self->machines.get();
                std::sort(sweep->found.begin(), sweep->found.end(),
                          [](const std::string& a, const std::string& b) {
                              in_addr x{}, y{};
                              inet_pton(AF_INET, a.c_str(), &x);
                              inet_pton(AF_INET, b.c_str(), &y);
                              return ntohl(x.s_addr) < ntohl(y.s_addr);
                          });
                bool added = false;
                for (const auto& foundHost : sweep->found) {
                    const bool known = std::any_of(list.begin(), list.end(),
                                                   [&](const Machine& m) { return m.host == foundHost; });
                    if (known)
                        continue;
                    list.push_back({Uuid::random(), "amiga @ " + foundHost, foundHost,
                                    self->options_.scanPort, sweep->token, AgentTransport::unsettled});
                    added = true;
                }
                if (added)
                    self->machines.set(std::move(list));
                self->save();
                self->scanning.set(false);
                self->refresh();
            });
    }
}

} // namespace FleetKit
