#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fleetkit/agent/AmigaClient.hpp"
#include "fleetkit/agent/TlsPins.hpp"
#include "fleetkit/fleet/Executor.hpp"
#include "fleetkit/fleet/Machine.hpp"
#include "fleetkit/fleet/Observable.hpp"
#include "fleetkit/settings/FleetSettings.hpp"

namespace FleetKit {

// The saved Amigas and their live status. It lives on the main executor; probes run on the
// worker pool. The list is saved under "varnel.machines" without tokens; tokens go to the
// secret store under each machine's id, and a secret store that fails is reported in
// `storeProblem`, never worked around with plain text. The secret store is only ever asked on
// a worker, one call at a time and in order: a keychain that asks the user (a new or locked
// keyring) may take as long as its prompt is open, and the windows go on meanwhile.
class FleetStore : public std::enable_shared_from_this<FleetStore> {
public:
    struct Options {
        bool polling = true;
        std::chrono::milliseconds pollInterval{5000};
        std::chrono::milliseconds probeLimit{5000};
        uint16_t scanPort = AgentProtocol::defaultPort;
        size_t maxProbesInFlight = 48;
        // The local /24 networks to sweep; the machine's interfaces when not set.
        std::function<std::vector<uint32_t>()> localNetworks;
        // How long the store waits before it asks the secret store again about a token it has not
        // answered for (a write not known to have taken, a removed machine's token still there).
        std::chrono::milliseconds keychainRetryInterval{5000};
    };

    static std::shared_ptr<FleetStore> make(std::shared_ptr<Executor> main,
                                            std::shared_ptr<WorkerPool> workers,
                                            std::shared_ptr<FleetSettings> settings,
                                            std::shared_ptr<FleetSecrets> secrets,
                                            std::shared_ptr<TlsPins> pins, Options options);

    Observable<std::vector<Machine>> machines;
    Observable<std::map<Uuid, MachineStatus>> status;
    Observable<bool> scanning{false};
    // The secret store's trouble, one line per affected machine, for the windows to show; none
    // while all is well.
    Observable<std::optional<std::string>> storeProblem;
    // True while the secret store is being asked (tokens read at start, written at a save).
    Observable<bool> askingKeychain{false};
    // How many saved machines' tokens are still being read (tokenPending()).
    Observable<size_t> tokensBeingRead{0};
    // Why the secret store did not take this machine's token at the last save (the token then
    // lives only in memory until it is saved), or could not give it at start; none once it is
    // safe.
    std::optional<std::string> tokenProblem(const Uuid& id) const;
    // True while the machine's token is still being read from the secret store: its token is
    // not known yet, so it is neither probed nor edited.
    bool tokenPending(const Uuid& id) const;
    // True while the secret store has not said whether it took the machine's token; the store
    // asks it again, and tokenProblem() says so meanwhile.
    bool tokenWriteUnanswered(const Uuid& id) const;
    // True when the secret store failed to give the machine's token at start: its token field is
    // empty for that reason, not because it has none.
    bool tokenUnread(const Uuid& id) const;
    // Why the secret store did not give the machine's token, in the user's words ("the keychain
    // is locked"); none when it did.
    std::optional<std::string> tokenUnreadReason(const Uuid& id) const;
    // True when there is something to ask the secret store again: a token it did not give, or a
    // removed machine's token it still holds.
    bool canAskKeychainAgain() const { return !unreadTokens_.empty() || !leftoverTokens_.empty(); }
    // Asks the secret store again for every token it did not give, and to remove every removed
    // machine's token it still holds (the user unlocked the keychain, say).
    void askKeychainAgain();

    std::optional<Machine> machine(const std::optional<Uuid>& id) const;

    // Probes every saved machine at once; `done` runs when every result is stored.
    void refresh(std::function<void()> done = {});
    // `saved`, when given, runs on the main executor once the secret store has answered for the
    // machine's token, with its trouble (none when the token is safe).
    using TokenSaved = std::function<void(const std::optional<std::string>& problem)>;
    void add(Machine machine, TokenSaved saved = {});
    void update(Machine machine, TokenSaved saved = {});
    void remove(const Uuid& id);
    // Sweeps the local /24 networks for agents on the scan port, at most maxProbesInFlight at a
    // time. Probes carry no token and keep no TLS key: "token wanted" proves an agent as well as an
    // answer does. Found machines at hosts not yet saved are added with `token` and an unsettled
    // transport: nothing is sent to them until the user settles how to reach each.
    void scan(const std::string& token);

    // The client of a saved machine, with the store's pins.
    AmigaClient client(const Machine& machine) const;

private:
    FleetStore(std::shared_ptr<Executor> main, std::shared_ptr<WorkerPool> workers,
               std::shared_ptr<FleetSettings> settings, std::shared_ptr<FleetSecrets> secrets,
               std::shared_ptr<TlsPins> pins, Options options);
    void load();
    void save(const std::optional<Uuid>& changed = std::nullopt, TokenSaved saved = {});
    void writeList();
    void writeToken(const Machine& machine);
    // The token reads asked together (at start, or again on the user's word): the refusal of one
    // answers the rest.
    struct KeychainRound {
        std::mutex mutex;
        std::optional<FleetSecretRead> refusal;
    };
    void readToken(const Machine& machine, std::shared_ptr<KeychainRound> round);
    // Reads a token whose write the secret store did not answer, to learn whether it took.
    void checkToken(const Uuid& id, const std::string& token);
    // The secret store is known to hold `token` for the machine now, or not to have taken it.
    void tokenSaved(const Uuid& id, const std::string& token);
    void tokenNotTaken(const Uuid& id, const std::string& name, const std::string& reason);
    void removeToken(const Uuid& id, const std::string& name);
    void publishProblems();
    // Runs `work` in the secret store's order and `done` with its answer on the main executor;
    // `userWrite` marks a write the user asked for.
    template <typename T>
    void askKeychain(std::function<T()> work, std::function<void(FleetStore&, T)> done,
                     bool userWrite = false);
    void afterRetryInterval(std::function<void(FleetStore&)> work);
    void schedulePoll();
    void probeNext(std::shared_ptr<struct SweepState> sweep);

    std::shared_ptr<Executor> main_;
    std::shared_ptr<WorkerPool> workers_;
    std::shared_ptr<FleetSettings> settings_;
    std::shared_ptr<FleetSecrets> secrets_;
    std::shared_ptr<TlsPins> pins_;
    Options options_;
    SerialQueue keychain_;
    size_t keychainCalls_ = 0;
    std::map<Uuid, std::string> storedTokens_;  // what the secret store holds, as far as we know
    std::map<Uuid, std::string> writingTokens_; // written now, not answered yet
    std::set<Uuid> pendingTokens_;              // still being read
    std::map<Uuid, std::string> unreadTokens_;  // the read failed, and why
    std::set<Uuid> tokensOnlyInList_;
    std::map<Uuid, std::string> tokenProblems_;
    // Removed machines whose token the secret store may still hold: its name and the trouble.
    struct LeftoverToken {
        std::string name;
        std::string problem;
        bool retrying = false;
    };
    std::map<Uuid, LeftoverToken> leftoverTokens_;
};

} // namespace FleetKit
