/*
 * Checks the install order and the unresolved list that `DependencyResolver::resolve` returns.
 * Small graphs are written as `Spec` rows, which `indexOf` turns into a `PackageIndex`. A table
 * pins exact results for chosen cases, a seeded generator checks general rules on random graphs
 * with cycles, and a very long chain checks depth. The generated test works out its expectations
 * from the same `Spec` rows that built the index, so it needs no second resolver.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "amigapkg/planning/DependencyResolver.hpp"

using namespace AmigaPkg;
using DependencyResolver::Unresolved;

namespace {

// One package in short form. The defaults let a row stop after `deps` when the package provides
// nothing and asks for no CPU.
struct Spec {
    std::string id;
    std::vector<std::string> deps;
    std::vector<std::string> provides = {};
    std::optional<std::string> minCPU = std::nullopt;
};

// Keeps the rows' order and any repeated ids, since the table has a case where the first of two
// equal ids must win.
PackageIndex indexOf(const std::vector<Spec>& specs) {
    PackageIndex index;
    for (const auto& s : specs) {
        PackageIndex::Entry e;
        e.id = s.id;
        e.version = "1";
        for (const auto& d : s.deps)
            e.deps.push_back({d, "999"}); // a minimum version never changes the result
        e.provides = s.provides;
        // `requirements` stays unset without a minimum CPU, so the resolver also meets entries
        // that have no requirements at all.
        if (s.minCPU) {
            e.requirements = PackageIndex::Requirements{};
            e.requirements->minCPU = s.minCPU;
        }
        index.packages.push_back(std::move(e));
    }
    return index;
}

using Ids = std::vector<std::string>;

} // namespace

TEST(DependencyResolver, ExampleTable) {
    // D is reached through both B and C but must be listed once, ahead of both.
    const std::vector<Spec> diamond = {{"A", {"B", "C"}}, {"B", {"D"}}, {"C", {"D"}}, {"D", {}}};
    // Three providers of N: P1 without a minimum, P2 from 68020, P3 from 68060. The CPU decides
    // between them: 68030 gives P2, since P3 asks for more, 68060 gives P3, and no CPU or one
    // without a level gives P1.
    const std::vector<Spec> virt = {
        {"A", {"N"}}, {"P1", {}, {"N"}}, {"P2", {}, {"N"}, "68020"}, {"P3", {}, {"N"}, "68060"}};
    // Without P1, a 68000 meets neither minimum. The table still expects a provider, P3, rather
    // than an unresolved name.
    const std::vector<Spec> cpuOnly = {{"A", {"N"}}, {"P2", {}, {"N"}, "68020"}, {"P3", {}, {"N"}, "68060"}};
    // PPC as a minimum has no level to compare, so it does not rule the provider out: even a 68000
    // gets it ahead of P2.
    const std::vector<Spec> ppc = {{"A", {"N"}}, {"P2", {}, {"N"}, "68020"}, {"PPC", {}, {"N"}, "PPC"}};
    // `unresolved` pairs the requester with the missing name, and a selected id that is not in the
    // index has "(selection)" as its requester. Repeated requests stay repeated in the list.
    struct Case {
        const char* what;
        std::vector<Spec> index;
        Ids selected;
        std::optional<std::string> cpu;
        Ids ordered;
        std::vector<Unresolved> unresolved;
    };
    const std::vector<Case> cases = {
        {"diamond", diamond, {"A"}, std::nullopt, {"D", "B", "C", "A"}, {}},
        {"selected twice", diamond, {"A", "A"}, std::nullopt, {"D", "B", "C", "A"}, {}},
        {"dependency selected after", {{"A", {"B"}}, {"B", {}}}, {"A", "B"}, std::nullopt, {"B", "A"}, {}},
        {"cycle", {{"A", {"B"}}, {"B", {"A"}}}, {"A"}, std::nullopt, {"B", "A"}, {}},
        {"self cycle", {{"A", {"A"}}}, {"A"}, std::nullopt, {"A"}, {}},
        {"unknown selection", diamond, {"X"}, std::nullopt, {}, {{"(selection)", "X"}}},
        {"unknown selection twice",
         diamond,
         {"X", "X"},
         std::nullopt,
         {},
         {{"(selection)", "X"}, {"(selection)", "X"}}},
        {"missing dependency",
         {{"A", {"B", "X", "X"}}, {"B", {}}},
         {"A"},
         std::nullopt,
         {"B", "A"},
         {{"A", "X"}, {"A", "X"}}},
        {"virtual, CPU 68030", virt, {"A"}, "68030", {"P2", "A"}, {}},
        {"virtual, CPU 68060", virt, {"A"}, "68060", {"P3", "A"}, {}},
        {"virtual, no CPU", virt, {"A"}, std::nullopt, {"P1", "A"}, {}},
        {"virtual, unknown CPU", virt, {"A"}, "PPC", {"P1", "A"}, {}},
        {"virtual, none passes", cpuOnly, {"A"}, "68000", {"P3", "A"}, {}},
        {"virtual, levelless minCPU passes", ppc, {"A"}, "68000", {"PPC", "A"}, {}},
        {"virtual, 68080 is level 6",
         {{"A", {"N"}}, {"P5", {}, {"N"}, "68060"}, {"P6", {}, {"N"}, "68080"}},
         {"A"},
         "68080",
         {"P6", "A"},
         {}},
        {"an entry beats a provider",
         {{"A", {"N"}}, {"P", {}, {"N"}}, {"N", {}}},
         {"A"},
         std::nullopt,
         {"N", "A"},
         {}},
        {"first of duplicate ids",
         {{"A", {"B"}}, {"B", {}}, {"A", {"C"}}, {"C", {}}},
         {"A"},
         std::nullopt,
         {"B", "A"},
         {}},
        {"ids are exact", {{"a", {}}}, {"A"}, std::nullopt, {}, {{"(selection)", "A"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = DependencyResolver::resolve(c.selected, indexOf(c.index), c.cpu);
        EXPECT_EQ(r.ordered, c.ordered);
        EXPECT_EQ(r.unresolved, c.unresolved);
    }
    EXPECT_EQ(DependencyResolver::cpuLevel("68080"), 6);
    // Only exact known names have a level: a model outside the list or a trailing space gives no
    // value instead of a nearest match.
    EXPECT_EQ(DependencyResolver::cpuLevel("68050"), std::nullopt);
    EXPECT_EQ(DependencyResolver::cpuLevel("68020 "), std::nullopt);
}

// Builds 40 random graphs and checks rules instead of fixed orders: no package twice, selected
// packages present, dependencies first unless a cycle prevents it, and the exact set of unresolved
// pairs.
TEST(DependencyResolver, GeneratedGraphsKeepDependenciesFirst) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        // The standard fixes the output of `mt19937`, and the raw values are reduced with `%`
        // instead of a library distribution, so the seed in the trace is enough to rebuild a
        // failing graph.
        std::mt19937 rng(seed);
        const int n = 60;
        std::vector<Spec> specs;
        for (int i = 0; i < n; ++i) {
            // The number in the id is the row's position in `specs`. The checks below rely on this
            // to get from an id back to its row.
            Spec s{"p" + std::to_string(i), {}};
            for (int d = static_cast<int>(rng() % 5); d > 0; --d) {
                // Of ten kinds, one is a name that no package has, one a virtual name and eight a
                // real package. The first letters p, v and m tell them apart later.
                const auto kind = rng() % 10;
                if (kind == 0)
                    s.deps.push_back("missing" + std::to_string(rng() % 3));
                else if (kind == 1)
                    s.deps.push_back("virtual" + std::to_string(rng() % 3));
                else
                    s.deps.push_back("p" + std::to_string(rng() % n)); // cycles included
            }
            // About one package in six provides a virtual name, and never more than one, which is
            // why the checks look only at `provides[0]`.
            if (rng() % 6 == 0) {
                s.provides = {"virtual" + std::to_string(rng() % 3)};
                const char* cpus[] = {"68000", "68020", "68040", "68060", "PPC"};
                if (rng() % 2)
                    s.minCPU = cpus[rng() % 5];
            }
            specs.push_back(std::move(s));
        }
        const PackageIndex index = indexOf(specs);
        Ids selected;
        // One to six selections, repeats allowed; "ghost" is in no graph, so it has to come back
        // unresolved.
        for (int k = static_cast<int>(rng() % 6) + 1; k > 0; --k)
            selected.push_back(rng() % 8 == 0 ? "ghost" : "p" + std::to_string(rng() % n));
        const std::optional<std::string> cpu = rng() % 2 ? std::optional<std::string>("68030") : std::nullopt;
        const auto r = DependencyResolver::resolve(selected, index, cpu);

        std::map<std::string, size_t> position;
        // `emplace` reports false for an id already in the map, which catches a package listed
        // twice.
        for (size_t i = 0; i < r.ordered.size(); ++i)
            ASSERT_TRUE(position.emplace(r.ordered[i], i).second) << r.ordered[i] << " appears twice";
        // Only names some package of this graph really provides. A virtual name left without a
        // provider counts as missing below.
        std::set<std::string> virtuals;
        for (const auto& s : specs)
            virtuals.insert(s.provides.begin(), s.provides.end());
        std::vector<Unresolved> expectedUnresolved;
        std::set<std::string> reached;
        for (const auto& id : selected) {
            // One pair per occurrence, so selecting "ghost" twice expects two.
            if (!id.starts_with("p"))
                expectedUnresolved.push_back({"(selection)", id});
            else
                EXPECT_TRUE(position.contains(id)) << id;
        }
        // Walks only the packages the resolver listed, because the dependencies of a package that
        // was never reached must not be reported.
        for (const auto& id : r.ordered) {
            const Spec& s = specs[std::stoul(id.substr(1))];
            for (const auto& dep : s.deps) {
                if (dep.starts_with("p")) {
                    // A dependency comes first, unless it closes a cycle back to a package under way.
                    ASSERT_TRUE(position.contains(dep)) << id << " -> " << dep;
                    // A package that depends on itself has equal positions and passes here without
                    // a search.
                    if (position[dep] > position[id]) {
                        // Then `id` must be reachable from `dep`: the edge closed a cycle.
                        std::vector<std::string> todo = {dep};
                        // Without `seen` the search would go round a cycle for ever.
                        std::set<std::string> seen;
                        bool found = false;
                        while (!todo.empty() && !found) {
                            const std::string cur = todo.back();
                            todo.pop_back();
                            if (cur == id)
                                found = true;
                            if (found || !seen.insert(cur).second)
                                continue;
                            // Follows any provider of a virtual name, not just the one the
                            // resolver picked, so the search accepts every cycle that could
                            // explain the order. A missing name matches no provider and ends that
                            // path.
                            for (const auto& next : specs[std::stoul(cur.substr(1))].deps)
                                if (next.starts_with("p"))
                                    todo.push_back(next);
                                else
                                    for (const auto& p : specs) // through any provider of a name
                                        if (!p.provides.empty() && p.provides[0] == next)
                                            todo.push_back(p.id);
                        }
                        EXPECT_TRUE(found) << id << " before its dependency " << dep << " without a cycle";
                    }
                } else if (virtuals.contains(dep)) {
                    // Some provider of the name is installed before the dependant, or under way.
                    bool provided = false;
                    // Being listed is enough: a cycle may put the provider after the package that
                    // needs it, so positions are not compared.
                    for (const auto& p : specs)
                        if (!p.provides.empty() && p.provides[0] == dep && position.contains(p.id))
                            provided = true;
                    EXPECT_TRUE(provided) << id << " -> " << dep;
                } else {
                    // A package that names the same missing dependency twice adds two pairs, as in
                    // the table's "missing dependency" case.
                    expectedUnresolved.push_back({id, dep});
                }
            }
        }
        // Every unresolved pair is expected; selection misses come in selection order. Pairs of
        // dependants come in visiting order, so compare as multisets.
        auto key = [](const Unresolved& u) { return u.requestedBy + ">" + u.missing; };
        // Multisets drop the order but keep the counts, so a pair reported once too often still
        // fails.
        std::multiset<std::string> got, want;
        for (const auto& u : r.unresolved)
            got.insert(key(u));
        for (const auto& u : expectedUnresolved)
            want.insert(key(u));
        EXPECT_EQ(got, want);
    }
}

// Each package needs the next, so p0 can only be placed after 99,999 others. A resolver that made
// one nested call per dependency would need a stack that deep.
TEST(DependencyResolver, ChainOfAHundredThousandPackagesResolves) {
    const int n = 100000;
    PackageIndex index;
    index.packages.resize(n);
    for (int i = 0; i < n; ++i) {
        index.packages[i].id = "p" + std::to_string(i);
        // The last package gets no dependency; otherwise the chain would end in a missing name and
        // `unresolved` would not be empty.
        if (i + 1 < n)
            index.packages[i].deps.push_back({"p" + std::to_string(i + 1), std::nullopt});
    }
    const auto r = DependencyResolver::resolve({"p0"}, index);
    ASSERT_EQ(r.ordered.size(), static_cast<size_t>(n));
    EXPECT_EQ(r.ordered.front(), "p99999");
    EXPECT_EQ(r.ordered.back(), "p0");
    EXPECT_TRUE(r.unresolved.empty());
}
