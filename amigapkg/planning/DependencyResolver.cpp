#include "amigapkg/planning/DependencyResolver.hpp"

#include <string_view>
#include <unordered_map>

namespace AmigaPkg::DependencyResolver {

namespace {

using Entry = PackageIndex::Entry;

const std::string kSelection = "(selection)";

int minCPULevel(const Entry& e) {
    if (!e.requirements || !e.requirements->minCPU)
        return -1;
    return cpuLevel(*e.requirements->minCPU).value_or(-1);
}

const Entry* chooseProvider(const std::vector<const Entry*>& providers, std::optional<int> level) {
    // A provider whose minCPU has no level always passes; one with a level passes only when the
    // given CPU reaches it. When none passes, all are candidates.
    auto passes = [&](const Entry* p) {
        const int need = minCPULevel(*p);
        return need < 0 || (level && *level >= need);
    };
    bool anyPasses = false;
    for (const Entry* p : providers)
        anyPasses = anyPasses || passes(p);
    // The highest minCPU level wins; the first in index order among equals (a stable sort, then the
    // first).
    const Entry* best = nullptr;
    int bestLevel = -2;
    for (const Entry* p : providers) {
        if (anyPasses && !passes(p))
            continue;
        const int l = minCPULevel(*p);
        if (l > bestLevel) {
            best = p;
            bestLevel = l;
        }
    }
    return best;
}

} // namespace

std::optional<int> cpuLevel(std::string_view cpu) {
    static const std::unordered_map<std::string_view, int> levels = {
        {"68000", 0}, {"68010", 1}, {"68020", 2}, {"68030", 3}, {"68040", 4}, {"68060", 5}, {"68080", 6}};
    const auto it = levels.find(cpu);
    if (it == levels.end())
        return std::nullopt;
    return it->second;
}

Resolution resolve(const std::vector<std::string>& selected, const PackageIndex& index,
                   const std::optional<std::string>& cpu) {
    std::unordered_map<std::string_view, const Entry*> byID;
    std::unordered_map<std::string_view, std::vector<const Entry*>> providers;
    byID.reserve(index.packages.size());
    for (const auto& e : index.packages) {
        byID.try_emplace(e.id, &e);
        for (const auto& name : e.provides)
            providers[name].push_back(&e);
    }
    const std::optional<int> level = cpu ? cpuLevel(*cpu) : std::nullopt;

    enum class State { inProgress, finished };
    std::unordered_map<std::string_view, State> state;
    state.reserve(index.packages.size());
    Resolution result;

    struct Frame {
        const Entry* entry;
        size_t nextDep;
    };
    std::vector<Frame> stack;

    // Starts the visit of `id` on behalf of `requester`, unless it is done, under way or unknown.
    auto enter = [&](std::string_view id, const std::string& requester) {
        if (state.contains(id))
            return; // finished, or a cycle closing here
        const auto it = byID.find(id);
        if (it == byID.end()) {
            result.unresolved.push_back({requester, std::string(id)});
            return;
        }
        state.emplace(it->second->id, State::inProgress);
        stack.push_back({it->second, 0});
    };

    for (const auto& id : selected) {
        enter(id, kSelection);
        while (!stack.empty()) {
            Frame& top = stack.back();
            const Entry& e = *top.entry;
            if (top.nextDep == e.deps.size()) {
                state[e.id] = State::finished;
                result.ordered.push_back(e.id);
                stack.pop_back();
                continue;
            }
            const auto& dep = e.deps[top.nextDep++];
            if (byID.contains(dep.id)) {
                enter(dep.id, e.id);
            } else if (const auto p = providers.find(dep.id); p != providers.end() && !p->second.empty()) {
                enter(chooseProvider(p->second, level)->id, e.id);
            } else {
                result.unresolved.push_back({e.id, dep.id});
            }
        }
    }
    return result;
}

} // namespace AmigaPkg::DependencyResolver
