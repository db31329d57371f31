#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace FleetKit {

// The user defaults as the fleet library sees them: texts under keys ("varnel.machines",
// "selvak.tls.pins"). The application gives its persistent store; calls may come from any thread.
class FleetSettings {
public:
    virtual ~FleetSettings() = default;
    virtual std::optional<std::string> text(const std::string& key) const = 0;
    virtual void setText(const std::string& key, const std::string& value) = 0;
};

// Settings held in memory: for tools without a settings file, and for tests.
class InMemoryFleetSettings : public FleetSettings {
public:
    std::optional<std::string> text(const std::string& key) const override;
    void setText(const std::string& key, const std::string& value) override;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> values_;
};

// Why the secret store gave no answer.
enum class FleetSecretProblem {
    failed,      // it answered with an error
    locked,      // the keychain is locked (or its unlock prompt was dismissed)
    notAnswered, // it did not answer in time: what it did is not known yet
    noKeychain,  // there is no keychain on this desktop
};

// What a secret read found; a failure is kept apart from "no secret", so that a locked keychain
// never reads as an empty token.
struct FleetSecretRead {
    enum class Status { found, notFound, failed };
    Status status = Status::notFound;
    std::string value;  // found: never empty
    std::string reason; // failed: why, in the user's words and without a final stop (never the secret)
    FleetSecretProblem problem = FleetSecretProblem::failed;
};

struct FleetSecretWrite {
    bool ok = true;
    std::string reason; // why it failed, in the user's words and without a final stop (never the secret)
    FleetSecretProblem problem = FleetSecretProblem::failed;
    // Not answered in time: the write may still take.
    bool unknown() const { return !ok && problem == FleetSecretProblem::notAnswered; }
};

// The keychain as the fleet library sees it: one text secret per account. The application gives
// its secret store; calls may come from any thread.
class FleetSecrets {
public:
    virtual ~FleetSecrets() = default;
    virtual FleetSecretRead read(const std::string& account) = 0;
    // An empty value deletes the account's secret.
    virtual FleetSecretWrite write(const std::string& value, const std::string& account) = 0;
    // Takes `call` to run in the secret store's own order, after every call anyone gave it before
    // (on a thread where read() and write() may wait), and answers true; `userWrite` marks a write
    // the user asked for, which the end of the program waits for. Answers false, leaving `call`,
    // for secrets that keep no order of their own: the caller then keeps one.
    virtual bool runInOrder(std::function<void()>& call, bool userWrite) {
        (void)call;
        (void)userWrite;
        return false;
    }
};

} // namespace FleetKit
