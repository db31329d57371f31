/*
 * Work from any thread goes into one queue ordered by virtual due time, and it runs on whichever
 * thread calls runReady(), advance() or runUntil(). runReady() is the step the other two are built
 * on: advance() moves the virtual clock between its runs, while runUntil() leaves the clock alone
 * and sleeps in real time for new posts. The in-memory secrets below follow the same pattern, with
 * switches set under a mutex and a condition variable that keeps callers waiting while held.
 */
#include "testing/fleet/ManualExecutor.hpp"
#include "testing/HangLimit.hpp"

namespace OrvaneTesting {

using std::chrono::milliseconds;

void ManualExecutor::post(std::function<void()> work) {
    postAfter(milliseconds(0), std::move(work));
}

void ManualExecutor::postAfter(milliseconds delay, std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        // The sequence number makes work with the same due time run in posting order. A negative
        // delay counts as zero, so nothing is ever due before the current virtual time.
        queue_.emplace(std::make_pair(now_ + std::max(delay, milliseconds(0)), sequence_++), std::move(work));
    }
    posted_.notify_all();
}

size_t ManualExecutor::runReady() {
    size_t ran = 0;
    while (true) {
        std::function<void()> work;
        {
            std::lock_guard lock(mutex_);
            const auto first = queue_.begin();
            if (first == queue_.end() || first->first.first > now_)
                return ran;
            work = std::move(first->second);
            queue_.erase(first);
        }
        // Runs unlocked, because the work may itself post or ask for now(), which take the same
        // non-recursive mutex.
        work();
        ++ran;
    }
}

// From time 0, with work due at 10 that posts more work 10 later, advance(25) runs them at 10 and
// 20 and ends at 25.
void ManualExecutor::advance(milliseconds by) {
    milliseconds target;
    {
        std::lock_guard lock(mutex_);
        target = now_ + by;
    }
    while (true) {
        runReady();
        std::lock_guard lock(mutex_);
        const auto first = queue_.begin();
        if (first == queue_.end() || first->first.first > target) {
            now_ = target;
            break;
        }
        now_ = first->first.first;
    }
    // Picks up work that other threads posted as due while the clock was being set to the target.
    runReady();
}

bool ManualExecutor::runUntil(const std::function<bool()>& done, milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + hangLimit(limit);
    while (true) {
        runReady();
        if (done())
            return true;
        // Only due work ends this wait, so a worker that makes `done` true has to post something
        // for it to be noticed.
        std::unique_lock lock(mutex_);
        // clock-ok: the hang guard's deadline, made above
        const bool ready = posted_.wait_until(
            lock, deadline, [&] { return !queue_.empty() && queue_.begin()->first.first <= now_; });
        if (!ready)
            return false;
    }
}

milliseconds ManualExecutor::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

size_t ManualExecutor::pendingDelayed() const {
    std::lock_guard lock(mutex_);
    size_t count = 0;
    for (const auto& [key, work] : queue_) {
        if (key.first > now_)
            ++count;
    }
    return count;
}

int InMemoryFleetSecrets::reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
}

FleetKit::FleetSecretRead InMemoryFleetSecrets::read(const std::string& account) {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [&] { return !held_; });
    // Counted after the hold but before the failures, so failed reads count too.
    ++reads_;
    if (notAnswering_)
        return {FleetKit::FleetSecretRead::Status::failed,
                {},
                "the keychain has not answered yet",
                FleetKit::FleetSecretProblem::notAnswered};
    if (failReads_)
        return {FleetKit::FleetSecretRead::Status::failed, {}, "the keychain is locked", failureKind_};
    const auto found = items_.find(account);
    if (found == items_.end())
        return {};
    return {FleetKit::FleetSecretRead::Status::found, found->second, {}};
}

FleetKit::FleetSecretWrite InMemoryFleetSecrets::write(const std::string& value, const std::string& account) {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [&] { return !held_; });
    if (failWrites_)
        return {false, "the keychain is locked", failureKind_};
    // Writing an empty value deletes the account.
    if (value.empty())
        items_.erase(account);
    else
        items_[account] = value;
    // Comes after the change, so the caller is told of a failure although the item is stored;
    // failWrites_ returns earlier and changes nothing.
    if (notAnswering_)
        return {false, "the keychain has not answered yet", FleetKit::FleetSecretProblem::notAnswered};
    return {};
}

std::map<std::string, std::string> InMemoryFleetSecrets::items() const {
    std::lock_guard lock(mutex_);
    return items_;
}

void InMemoryFleetSecrets::setFailReads(bool fail) {
    std::lock_guard lock(mutex_);
    failReads_ = fail;
}

void InMemoryFleetSecrets::setFailWrites(bool fail) {
    std::lock_guard lock(mutex_);
    failWrites_ = fail;
}

void InMemoryFleetSecrets::setFailureKind(FleetKit::FleetSecretProblem problem) {
    std::lock_guard lock(mutex_);
    failureKind_ = problem;
}

void InMemoryFleetSecrets::setNotAnswering(bool notAnswering) {
    std::lock_guard lock(mutex_);
    notAnswering_ = notAnswering;
}

void InMemoryFleetSecrets::setHeld(bool held) {
    std::lock_guard lock(mutex_);
    held_ = held;
    released_.notify_all();
}

} // namespace OrvaneTesting
