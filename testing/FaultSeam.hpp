#pragma once

#include <cstdint>
#include <functional>

namespace OrvaneTesting {

// Runs `attempt` once with the host-call fault seam only counting (n = 0), then once for each
// call n that first run made, with the nth call after `arm()` failing as a failing disk would.
// `attempt` calls `arm()` where the calls it means begin, after its own setup. The seam is off
// again after each attempt, also when one throws; a first run that made no call fails the test.
void failEachCallInTurn(const std::function<void(uint64_t n, const std::function<void()>& arm)>& attempt);

// Runs `work` with the seam as the caller armed it, then turns the seam off. True when `work`
// threw; a throw while no call was failed fails the test, as work that fails without a disk fault
// fails for a reason of its own.
bool threwForTheFault(const std::function<void()>& work);

} // namespace OrvaneTesting
