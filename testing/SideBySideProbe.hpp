#pragma once

#include <condition_variable>
#include <mutex>

namespace OrvaneTesting {

// Shows whether calls run side by side: each call made through `during` waits until another
// call is under way too. Made one after another, the first would wait for good; the wait is
// bounded by the hang limit only so that a broken build does not hang the suite, and then
// `waitedInVain` tells so.
class SideBySideProbe {
public:
    template <typename Call> auto during(Call&& call) {
        arrive();
        struct Leave {
            SideBySideProbe& probe;
            ~Leave() { probe.leave(); }
        } leave{*this};
        return call();
    }
    int mostAtOnce() const;
    bool waitedInVain() const;

private:
    void arrive();
    void leave();

    mutable std::mutex lock_;
    std::condition_variable changed_;
    int inFlight_ = 0;
    int mostAtOnce_ = 0;
    bool waitedInVain_ = false;
};

} // namespace OrvaneTesting
