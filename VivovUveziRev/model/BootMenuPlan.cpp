#include "VivovUveziRev/model/BootMenuPlan.hpp"

namespace VivovUveziRev {

std::string BootMenuPlan::Entry::storedName() const {
    for (const Member& m : members)
        if (m.isBoot)
            return m.storedName;
    return partitionName;
}

bool BootMenuPlan::Entry::isGroup() const {
    for (const Member& m : members)
        if (m.storedName != m.runtimeName)
            return true;
    return false;
}

std::string BootMenuPlan::cardName(const std::string& name) const {
    const auto it = cardNames.find(name);
    return it == cardNames.end() ? name : it->second;
}

} // namespace VivovUveziRev
