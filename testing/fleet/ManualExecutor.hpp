#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "fleetkit/fleet/Executor.hpp"
#include "fleetkit/settings/FleetSettings.hpp"

namespace OrvaneTesting {

// The main thread of a test: work posted (from any thread) runs only when the test says so, and
// delays run on virtual time that moves only with advance().
class ManualExecutor : public FleetKit::Executor {
public:
    void post(std::function<void()> work) override;
    void postAfter(std::chrono::milliseconds delay, std::function<void()> work) override;

    // Runs everything due now, including what that work posts; the number run.
    size_t runReady();
    // Moves virtual time forward step by step, running what falls due on the way.
    void advance(std::chrono::milliseconds by);
    // Runs ready work, waiting (in real time, at most the hang limit for `limit`, HangLimit.hpp)
    // for workers to post more, until `done` holds; false when the time ran out first. The limit only ends a
    // test that would hang: a loaded machine running sanitized workers can take many seconds for what is
    // quick.
    bool runUntil(const std::function<bool()>& done,
                  // clock-ok: the least hang limit, as said above
                  std::chrono::milliseconds limit = std::chrono::seconds(120));
    std::chrono::milliseconds now() const;
    // Work waiting on virtual time.
    size_t pendingDelayed() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::chrono::milliseconds now_{0};
    uint64_t sequence_ = 0;
    std::multimap<std::pair<std::chrono::milliseconds, uint64_t>, std::function<void()>> queue_;
};

// Secrets held in memory, with failures to switch on (of the kind of a locked keychain unless
// told otherwise), and a hold: while held, every call waits (as on a keychain whose desktop prompt
// is open) until the hold ends.
class InMemoryFleetSecrets : public FleetKit::FleetSecrets {
public:
    FleetKit::FleetSecretRead read(const std::string& account) override;
    FleetKit::FleetSecretWrite write(const std::string& value, const std::string& account) override;

    std::map<std::string, std::string> items() const;
    // How often read() was called: each is one prompt on a locked keychain.
    int reads() const;
    void setFailReads(bool fail);
    void setFailWrites(bool fail);
    void setFailureKind(FleetKit::FleetSecretProblem problem);
    // Every call answers "not answered in time", while writes still take, as a frozen keychain
    // does them once it goes on.
    void setNotAnswering(bool notAnswering);
    void setHeld(bool held);

private:
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
    int reads_ = 0;
    std::map<std::string, std::string> items_;
    bool failReads_ = false;
    bool failWrites_ = false;
    bool notAnswering_ = false;
    FleetKit::FleetSecretProblem failureKind_ = FleetKit::FleetSecretProblem::locked;
};

} // namespace OrvaneTesting
