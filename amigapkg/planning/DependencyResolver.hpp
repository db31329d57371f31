#pragma once

#include <optional>
#include <string>
#include <vector>

#include "amigapkg/index/PackageIndex.hpp"

namespace AmigaPkg {

// Turns the packages a user chose into an install order in which every dependency comes before
// the packages that need it, and lists the dependencies nothing satisfies.
namespace DependencyResolver {

struct Unresolved {
    std::string requestedBy; // a package id, or "(selection)"
    std::string missing;
    bool operator==(const Unresolved&) const = default;
};

struct Resolution {
    std::vector<std::string> ordered;
    std::vector<Unresolved> unresolved;
};

// "68000" is 0 up to "68080" at 6 (there is no 68050 or 68070); other names have no level.
std::optional<int> cpuLevel(std::string_view cpu);

// A depth-first post-order over `deps`, selected ids in the given order, each id once. A cycle is
// cut where it closes. A dependency naming an entry is that entry; otherwise a provider of the name
// is chosen: the most demanding variant `cpu` can run. Never fails; chains of any length are
// followed without recursion.
Resolution resolve(const std::vector<std::string>& selected, const PackageIndex& index,
                   const std::optional<std::string>& cpu = std::nullopt);

} // namespace DependencyResolver

} // namespace AmigaPkg
