/*
 * Words lists of names for messages: renamedForAmigaDOSClause wraps the shortened list from
 * firstFewNames in a clause that still gives the full count.
 */
#include "buildkit/model/NameLists.hpp"

#include "buildkit/model/Localization.hpp"

namespace BuildKit {

namespace {
constexpr size_t namesShown = 3;
}

std::string firstFewNames(const std::vector<std::string>& names) {
    std::string text;
    for (size_t i = 0; i < names.size() && i < namesShown; ++i)
        text += (i ? ", " : "") + names[i];
    // Exactly three names get no suffix. Above three the unsigned subtraction cannot wrap, and the
    // cast gives the type %lld expects.
    if (names.size() > namesShown)
        text += localized(" and %lld more", {static_cast<long long>(names.size() - namesShown)});
    return text;
}

std::string renamedForAmigaDOSClause(const std::vector<std::string>& renames) {
    if (renames.empty())
        return {};
    return localized(", %lld renamed for AmigaDOS (%@)",
                     {static_cast<long long>(renames.size()), firstFewNames(renames)});
}

} // namespace BuildKit
