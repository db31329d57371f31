#include "VarnelKit/fleet/FleetStore.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <deque>

#include "VarnelKit/agent/AgentDiscovery.hpp"
#include "VarnelKit/fleet/LocalNetworks.hpp"
#include "VarnelKit/fleet/MachineList.hpp"

namespace VarnelKit {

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
      options_(std::move(options)) {}

void FleetStore::load() {
    auto loaded = MachineList::load(*settings_, *secrets_, *pins_);
    for (const auto& machine : loaded.machines) {
        if (!loaded.tokensOnlyInList.count(machine.id))
            storedTokens_[machine.id] = machine.token;
    }
    tokensOnlyInList_ = std::move(loaded.tokensOnlyInList);
    if (!loaded.failures.empty())
        storeProblem.set(loaded.failures.front());
    machines.set(std::move(loaded.machines));
}

void FleetStore::save() {
    std::optional<std::string> problem;
    for (const auto& machine : machines.get()) {
        const auto known = storedTokens_.find(machine.id);
        if (known != storedTokens_.end() && known->second == machine.token)
            continue;
        const auto written = secrets_->write(machine.token, MachineList::tokenAccount(machine.id));
        if (written.ok) {
            storedTokens_[machine.id] = machine.token;
            tokensOnlyInList_.erase(machine.id);
            tokenProblems_.erase(machine.id);
        } else {
            problem = "the keychain did not take the token of " + machine.name + " (" + written.reason +
                      "): it is kept only until the program ends";
            tokenProblems_[machine.id] = *problem;
        }
    }
    std::set<Uuid> keep;
    for (const auto& machine : machines.get()) {
        // An older list's token that the keychain still refuses stays where it was, unchanged.
        if (tokensOnlyInList_.count(machine.id) && !storedTokens_.count(machine.id))
            keep.insert(machine.id);
    }
    settings_->setText(MachineList::settingsKey, MachineList::encode(machines.get(), keep));
    storeProblem.set(problem);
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

AmigaClient FleetStore::client(const Machine& machine) const {
    return AmigaClient(machine.host, machine.port, machine.token, machine.transport, pins_);
}

void FleetStore::refresh(std::function<void()> done) {
    const auto list = machines.get();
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
        runBlocking<ProbeResult>(
            *workers_, main_,
            [client, limit] {
                const auto start = std::chrono::steady_clock::now();
                auto info = client.info(limit);
                const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start);
                return ProbeResult{std::move(info), took.count()};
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

void FleetStore::add(Machine machine) {
    auto list = machines.get();
    list.push_back(std::move(machine));
    machines.set(std::move(list));
    save();
    refresh();
}

void FleetStore::update(Machine machine) {
    auto list = machines.get();
    const auto found =
        std::find_if(list.begin(), list.end(), [&](const Machine& m) { return m.id == machine.id; });
    if (found == list.end())
        return;
    *found = std::move(machine);
    machines.set(std::move(list));
    save();
    refresh();
}

void FleetStore::remove(const Uuid& id) {
    auto list = machines.get();
    std::erase_if(list, [&](const Machine& m) { return m.id == id; });
    machines.set(std::move(list));
    auto all = status.get();
    all.erase(id);
    status.set(std::move(all));
    if (storedTokens_.count(id) && !storedTokens_[id].empty()) {
        const auto removed = secrets_->write("", MachineList::tokenAccount(id));
        if (removed.ok)
            storedTokens_.erase(id);
    } else {
        storedTokens_.erase(id);
    }
    tokensOnlyInList_.erase(id);
    tokenProblems_.erase(id);
    save();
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

} // namespace VarnelKit
